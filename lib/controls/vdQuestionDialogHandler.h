// Shows the program's questions (vdQuestionHandler.h) in the question dialogs: the question's picture, its
// text, its buttons in order, its look (dialogFlags: no close box, mascot). The installer calls
// installQuestionDialogs() at start, once the QApplication exists, in place of installQtQuestionHandler.
#pragma once

#include <memory>

#include "lib/common/vdQuestionHandler.h"

namespace vd {

class TvdQuestionDialogHandler : public IQuestionHandler {
 public:
  // Shows the question over the active window and answers the result of the button pressed. Its default
  // answer's button is the one Enter presses; a question without a cancel answer has no close box, and
  // closing the dialog otherwise (its close box or Escape) answers its cancel result. A question asked on a
  // worker thread is shown on the user-interface thread through the dispatcher (vdDispatcher.h); without a
  // QApplication it gets its safe answer (safeAnswer).
  int ask(const TQuestion& question) override;
};

// Makes a TvdQuestionDialogHandler the handler every question goes through.
void installQuestionDialogs();

}  // namespace vd

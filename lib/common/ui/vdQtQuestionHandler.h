// The program's question handler: shows every question of the program (vdQuestionHandler.h) as a modal Qt
// message box owned by the active window. Call installQtQuestionHandler() at start, once the QApplication
// exists; a question asked on a worker thread is shown on the user-interface thread.
#pragma once

#include "lib/common/vdQuestionHandler.h"

namespace vd {

class TQtQuestionHandler : public IQuestionHandler {
 public:
  // Shows the question and answers the result of the button pressed; Escape and the close box answer the
  // question's cancel result, and are refused when it has none. Without a QApplication nothing can be
  // shown, and the question gets its safe answer (safeAnswer).
  int ask(const TQuestion& question) override;
};

// Makes a TQtQuestionHandler the handler every question goes through.
void installQtQuestionHandler();

}  // namespace vd

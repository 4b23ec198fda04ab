// Puts the list dialogs into the memo: "Bullets and Numbering..." opens the numbering and bullets gallery
// (and from it the customize-list and bullet character dialogs) on the caret's list and the current text
// and paragraph styles. The memo installs it with its features; a host may replace the context's
// OnBulletsDialog.
#pragma once

#include "lib/richmemo/vdRichMemoContext.h"

namespace vd {

// Sets the context's OnBulletsDialog to the numbering and bullets dialog.
class TvdRichMemoListDialogs final : public IvdRichMemoFeature {
 public:
  void Install(TvdRichMemoContext& context) override;
};

}  // namespace vd

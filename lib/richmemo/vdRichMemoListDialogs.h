// Puts the list dialogs into the memo: "Bullets and Numbering..." opens the numbering and bullets gallery
// (and from it the customize-list and bullet character dialogs) on the caret's list and the current text
// and paragraph styles. The memo installs it in its constructor; a host may replace OnBulletsDialog.
#pragma once

namespace vd {

class TvdRichMemo;

// Sets the memo's OnBulletsDialog to the numbering and bullets dialog.
void installRichMemoListDialogs(TvdRichMemo& memo);

}  // namespace vd

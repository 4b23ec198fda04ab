// The memo module's process-wide parts: its start-up (help-link handlers, the colour buttons' first
// pictures), the pictures of the colour buttons, the smiley export mode, the configuration keys of the two
// default-font switches and the memo's paste test. The current colours are each memo's own
// (TvdRichMemoContext::Colours).
#pragma once

#include <QImage>

#include <cstdint>
#include <functional>
#include <string_view>

#include "lib/common/configuration.h"

namespace vd {

class TvdRichMemo;
class TvdRichMemoManager;
struct TEditUrlRec;

// Once per process, on the first memo: registers the help-link handlers with the link handler and draws
// the colour buttons' pictures of a new memo's colours into the shared image list. Calling it again does
// nothing.
void initializeRichMemoModule();

inline constexpr std::u16string_view kTypingUseDefFontKey = u"editor:general:TypingUseDefFont";
inline constexpr std::u16string_view kPastingUseDefFontKey = u"editor:general:PastingUseDefFont";

// The text colour picture: a bar in the colour under a bold "A" (black drawn as RGB 1), on clBtnFace.
QImage makeForegroundColorImage(TColor color);
// The picture a colour button shows for its colour (slot rmiTextColor, rmiHighlight or rmiParaColor): the
// text colour picture without its clBtnFace, or the button's own picture over a framed bar in the colour
// (an empty frame for none); transparent around. A null picture for another slot.
QImage colorButtonImage(int slot, TColor color);

// The smiley image server's address that mode 2 puts before a smiley's file name (setting
// "editor:Smiles:ImageServer").
std::u16string smileyImageServer();

// The help-link dialog that edits a help link ("<prefix>topic=anchor") of a memo: (the memo manager with
// its help topics and prefix, var link record; its Text is the start text). It stores the answer in the
// record. The link dialogs of the memo install it; until then help links are edited like other links.
using TvdEditHelpLinkDialog = std::function<void(TvdRichMemoManager& manager, TEditUrlRec& rec)>;
void setEditHelpLinkDialog(TvdEditHelpLinkDialog dialog);

// What the clipboard holds for the memo, asked of the clipboard once after each of its changes: a format the
// memo pastes (its own, RTF, HTML, text, a picture), and files.
struct TvdClipboardOffer {
  bool MemoFormat = false;
  bool Urls = false;
};
const TvdClipboardOffer& clipboardOffer();

}  // namespace vd

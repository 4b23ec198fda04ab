// The memo module's process-wide parts: its start-up (help-link handlers, the colour pictures), the current
// colours every memo's colour buttons share, the smiley export mode, the configuration keys of the two
// default-font switches and the memo's paste test.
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
// the colour pictures. Calling it again does nothing.
void initializeRichMemoModule();

inline constexpr std::u16string_view kTypingUseDefFontKey = u"editor:general:TypingUseDefFont";
inline constexpr std::u16string_view kPastingUseDefFontKey = u"editor:general:PastingUseDefFont";

// The current colours of the colour commands, shared by all memos.
TColor currentTextColor();
void setCurrentTextColor(TColor color);
TColor currentHighlightColor();
void setCurrentHighlightColor(TColor color);
TColor currentParaColor();
void setCurrentParaColor(TColor color);

// The toolbar pictures of the three colour buttons (redrawn whenever their colour changes).
const QImage& textColorImage();
const QImage& highlightColorImage();
const QImage& paraColorImage();
// The text colour picture: a bar in the colour under a bold "A" (black drawn as RGB 1).
QImage makeForegroundColorImage(TColor color);
// A bar in the colour (none for clNone) under the source picture, on the mask colour 0x05455B.
QImage makeColorImage(const QImage& source, TColor color);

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

// Small things the memo control, its editor and the paste-special dialog share: the clipboard formats the
// memo can paste, in order of preference, with a description of each; whether a font family has Hebrew
// glyphs; the character sets of the memo's automatic lists, autocorrection and link detection; and the
// shared 16x16 image list of the memo's command pictures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class QIcon;
class QImage;

namespace vd {

class TvdImageList;

// The memo's own clipboard format (its VDF tag text) and the other named formats it knows.
inline constexpr std::u16string_view kRichMemoClipboardFormatName = u"Vendalore RichMemo Format";
inline constexpr std::u16string_view kHtmlTextClipboardFormatName = u"text/html";
inline constexpr std::u16string_view kHtmlClipboardFormatName = u"HTML Format";
inline constexpr std::u16string_view kRtfClipboardFormatName = u"Rich Text Format";
inline constexpr std::u16string_view kRichViewClipboardFormatName = u"RichView Format";
inline constexpr std::u16string_view kUrlClipboardFormatName = u"UniformResourceLocator";

// The numbers of the named formats (registered on first use; the same number for the life of the process).
uint32_t CF_RICHMEMO();
uint32_t CF_HTMLTEXT();
uint32_t CF_HTML();
uint32_t CF_RTF();
uint32_t CF_RICHVIEW();
uint32_t CF_URL();

// The formats the memo pastes, best first: its own, RTF, "HTML Format", "text/html", Unicode text, text,
// bitmap.
using TvdClipboardFormats = std::array<uint32_t, 7>;
// Fills the paste priority list (done once on first use; calling it again changes nothing).
void setupClipboardFormats();
const TvdClipboardFormats& pasteClipboardFormats();
// Whether the memo pastes `format` (one of the priority list).
bool isInClipboardFormats(uint32_t format);
// The paste-special description of a format; empty for a format the memo does not describe.
void getClipboardFormatDescription(uint32_t format, std::u16string& description);

// True when the system has at least one font of the family (name cut to 31 characters) with Hebrew
// glyphs; false for an empty name or when there is no GUI application to ask.
bool IsFontHebrew(std::u16string_view familyName);

// Characters that start an automatic list when typed at a paragraph's start: "-", en dash, em dash, "*".
extern const std::array<char16_t, 4> vdListStartChars;
// The bullets of automatic lists: "-", en dash, em dash, middle dot.
inline constexpr char16_t vdBulletChar1 = u'-';
inline constexpr char16_t vdBulletChar2 = u'\u2013';
inline constexpr char16_t vdBulletChar3 = u'\u2014';
inline constexpr char16_t vdBulletChar4 = u'\u00B7';
// Apostrophes: grave accent, apostrophe, right single quotation mark.
extern const std::u16string_view vdApostropheChars;
// Brackets and operators.
extern const std::u16string_view vdBracketChars;
// Characters that end a word for autocorrection and link detection.
extern const std::u16string_view vdWordDelimiters;
// The fonts of list markers; only the first is named.
extern const std::array<std::u16string_view, 4> vdBulletFontNames;

// The process-wide 16x16 image list of the memo's command pictures (the toolbar and the actions take
// their pictures from it), made on first use and freed at program end, and one picture index per command
// picture. The pictures are compiled into the program (":/richmemo/images/<name>.png", one per slot below), so
// the memo needs no icon theme where it runs; a slot whose picture is missing keeps the index -1 and its
// command shows its caption.
enum TvdRichMemoImage : int {
  rmiTemplateCommands, rmiBold, rmiItalic, rmiUnderline, rmiFontGrow, rmiFontShrink, rmiAlignLeft,
  rmiAlignCenter, rmiAlignRight, rmiLeftToRight, rmiRightToLeft, rmiDecreaseIndent, rmiIncreaseIndent,
  rmiNumbering, rmiBullets, rmiTextColor, rmiHighlight, rmiSmile, rmiFormatPainter, rmiTemplates,
  rmiClearFormatting, rmiChangeCase, rmiTables, rmiSearchText, rmiInsertImage, rmiEditURL, rmiEditHelpLink,
  rmiMiscellaneous, rmiCloseSearch, rmiShowReplace, rmiParaColor, rmiDocumentColor, rmiBackgroundImage,
  rmiSetupTemplates, rmiUndo, rmiRedo, rmiCut, rmiCopy, rmiPaste, rmiPasteSpecial, rmiSelectAll,
  rmiInsertTable, rmiVisitLink, rmiCopyURL, rmiOpenFile, rmiSaveFile, rmiAddToDictionary,
  kRichMemoImageCount
};
static_assert(kRichMemoImageCount == 47);
TvdImageList* richMemoImages();
extern std::array<int, kRichMemoImageCount> richMemoImageIndexes;
// The resource name of a slot's picture ("bold" for rmiBold); empty outside the slots.
std::string_view richMemoImageName(int slot);
// Puts a new picture into a slot (the colour commands redraw theirs): replaces the slot's picture, or adds
// one when the slot had none.
void setRichMemoImage(int slot, const QImage& picture);
// The slot's current picture as an icon; a null icon for a slot without one.
QIcon richMemoIcon(int slot);
// The slot's picture as compiled in (before any redraw); a null picture when there is none.
QImage richMemoImageResource(int slot);

}  // namespace vd

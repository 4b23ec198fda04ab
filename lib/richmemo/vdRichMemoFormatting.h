// The memo's text and paragraph formatting. A formatting command never edits a style in place: the command's
// tag and a data byte are packed into one value and handed to the editor's style conversion, which asks the
// memo once for every text (or paragraph) style of the selection; the memo answers with a style that differs
// only in what the command changes, found in the style sheet or added to it. The font commands also apply to
// the word at the caret when nothing is selected, and to the list markers of the selected paragraphs.
//
//   InstallRichMemoFormatting(memo);   // done by every memo: its formatting hooks and the editor's conversions
//   memo.ActionByTag(kCmdBold)->trigger();
//   ConvertMemoSelection(memo, createValueFromTagAndData(kCmdFontSetSize, 14));
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vd {

class TFontInfo;
class TParaInfo;
class TvdRichMemo;
class TvdRichMemoCommandAction;

// Text-style commands the memo uses besides its actions' tags.
inline constexpr int kCmdFontSetSize = 0x71006;
inline constexpr int kCmdFontSetName = 0x71007;
inline constexpr int kCmdFontAssignDialog = 0x71008;
inline constexpr int kCmdTextLeftToRight = 0x7100C;
inline constexpr int kCmdTextRightToLeft = 0x7100D;
inline constexpr int kCmdHyperlink = 0x7100E;
// Paragraph-style commands besides the actions' tags.
inline constexpr int kCmdParaAssignDialog = 0x72008;
// The paragraph-colour "None" action: no background (the picker's colour is kCmdParaColor).
inline constexpr int kCmdParaColorCurrent = 0x72010;

// The kinds of marker-font changes of ApplyNumberingBulletsStyleConversion.
enum TvdMarkerFontChange { mfcName = 0, mfcSize = 1, mfcColor = 2, mfcBold = 3, mfcItalic = 4 };

// What a memo keeps between formatting commands and keystrokes.
class TvdRichMemoFormatState : public QObject {
 public:
  explicit TvdRichMemoFormatState(QObject* parent);
  // Font names handed to the font-name conversion by slot number ("slot=name"); a slot lives for one command.
  std::vector<std::pair<std::u16string, std::u16string>> FontNameSlots;
  uint8_t FontNameSlotCounter = 0;
  // The font and paragraph that the "assign the dialog ..." commands take (no dialog sets them here).
  std::unique_ptr<TFontInfo> DialogFont;
  std::unique_ptr<TParaInfo> DialogPara;
  // The bullet list style applied last (its style name).
  std::u16string LastBulletStyle;
  // Milliseconds of the Format Painter's previous click.
  int64_t PainterLastClick = 0;
  // Key-down state the typing and word checks read.
  bool KeyWasTabOrEnter = false;
  bool WordCheckPending = false;
  bool CheckingPreviousLine = false;
  bool ChangingText = false;
  // A text-style conversion value the next load into the memo's editor runs over the loaded text (-1 none).
  int AfterLoadConversion = -1;
};
// The memo's formatting state (made with the memo by InstallRichMemoFormatting; made on first use otherwise).
TvdRichMemoFormatState& FormatState(TvdRichMemo& memo);

// Gives the memo its formatting: the font, paragraph, list, size, name and Format Painter hooks, the
// editor's text, paragraph and marker-font conversions, its key-down handling and its after-load style
// re-application.
void InstallRichMemoFormatting(TvdRichMemo& memo);

// ---- The conversions (the editor asks them through its conversion events) ----------------------------------

// The text style to use instead of `styleNo` for the command value; `styleNo` itself when nothing changes
// (wrong memo type, read-only, protected styles, invalid numbers).
int ConvertTextStyle(TvdRichMemo& memo, int styleNo, bool toText, int value);
int ConvertParaStyle(TvdRichMemo& memo, int paraNo, int value);
// Changes the marker font of a list style's level for a font command value.
void ConvertMarkerFont(TvdRichMemo& memo, int listNo, int value, int level);
// Changes the marker fonts of the list paragraphs of the selection (kind: TvdMarkerFontChange).
void ApplyNumberingBulletsStyleConversion(TvdRichMemo& memo, int kind, int data, const std::u16string& name,
                                          int size);
// Converts the selection (or the typing style) with the value, as one undo step.
void ConvertMemoSelection(TvdRichMemo& memo, int value);
void ConvertMemoParagraphs(TvdRichMemo& memo, int value);

// A working copy of a text (paragraph) style of the memo's sheet: not standard, reading direction made valid;
// the text copy is Unicode and based on the copied style. Null for no such style.
std::unique_ptr<TFontInfo> requestFontInfo(TvdRichMemo& memo, int styleNo);
std::unique_ptr<TParaInfo> requestParaInfo(TvdRichMemo& memo, int paraNo);
// Sets the style's font name: a Hebrew font becomes the last Hebrew font; a right-to-left style takes the
// last Hebrew font instead of any other.
void SetFont(TFontInfo& style, const std::u16string& name);
// The last Hebrew font a style took ("Tahoma" at start).
std::u16string& LastHebrewFont();

// ---- Commands ----------------------------------------------------------------------------------------------

void ExecuteFontCommand(TvdRichMemo& memo, TvdRichMemoCommandAction& action);
void ExecuteParagraphCommand(TvdRichMemo& memo, TvdRichMemoCommandAction& action);
// The size box (4 to 255; other texts change nothing) and the font-name box (names of its list only).
void ApplyFontSize(TvdRichMemo& memo, const std::u16string& text);
void ApplyFontName(TvdRichMemo& memo, const std::u16string& name);
// "Format Painter": arms the painter with the caret's format for one use (a double click: until clicked again)
// or disarms it.
void onFormatPainterClick(TvdRichMemo& memo, TvdRichMemoCommandAction& action);
// Runs the memo's text-style conversion for `value` over the whole document, with the editor's conversion
// event pointed to the memo's for the duration (and restored); the selection stays. One undo step.
void ReapplyMemoStyleConversion(TvdRichMemo& memo, int value);
// Asks for a conversion over the text of the next load into the memo's editor; the after-load step runs it
// (RunStyleConversionAfterLoad) and forgets it.
void RequestStyleConversionAfterLoad(TvdRichMemo& memo, int value);
void RunStyleConversionAfterLoad(TvdRichMemo& memo);

}  // namespace vd

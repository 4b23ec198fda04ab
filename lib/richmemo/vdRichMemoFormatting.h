// The memo's text and paragraph formatting. A formatting command never edits a style in place: the command's
// tag and a data byte are packed into one value and handed to the editor's style conversion, which asks the
// memo once for every text (or paragraph) style of the selection; the memo answers with a style that differs
// only in what the command changes, found in the style sheet or added to it. The font commands also apply to
// the word at the caret when nothing is selected, and to the list markers of the selected paragraphs.
//
//   memo.ActionByTag(kCmdBold)->trigger();      // the memo installs the formatting feature at its start
//   ConvertMemoSelection(memo.Context(), createValueFromTagAndData(kCmdFontSetSize, 14));
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/richmemo/vdRichMemoContext.h"

namespace vd {

class TFontInfo;
class TParaInfo;
class TvdRichMemoContext;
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

// The memo's formatting feature: the font, paragraph, size, name, paragraph colour picker and Format Painter
// handlers and the editor's text, paragraph and marker-font conversions; its state refresh checks the font
// style, alignment and reading-direction actions from the caret.
class TvdRichMemoFormatting final : public IvdRichMemoFeature {
 public:
  void Install(TvdRichMemoContext& context) override;
  void RefreshState(TvdRichMemoContext& context) override;
};

// ---- The conversions (the editor asks them through its conversion events) ----------------------------------

// The text style to use instead of `styleNo` for the command value; `styleNo` itself when nothing changes
// (wrong memo type, read-only, protected styles, invalid numbers).
int ConvertTextStyle(TvdRichMemoContext& context, int styleNo, bool toText, int value);
int ConvertParaStyle(TvdRichMemoContext& context, int paraNo, int value);
// Changes the marker font of a list style's level for a font command value.
void ConvertMarkerFont(TvdRichMemoContext& context, int listNo, int value, int level);
// Changes the marker fonts of the list paragraphs of the selection (kind: TvdMarkerFontChange).
void ApplyNumberingBulletsStyleConversion(TvdRichMemoContext& context, int kind, int data, const std::u16string& name,
                                          int size);
// Converts the selection (or the typing style) with the value, as one undo step.
void ConvertMemoSelection(TvdRichMemoContext& context, int value);
void ConvertMemoParagraphs(TvdRichMemoContext& context, int value);

// A working copy of a text (paragraph) style of the memo's sheet: not standard, reading direction made valid;
// the text copy is Unicode and based on the copied style. Null for no such style.
std::unique_ptr<TFontInfo> requestFontInfo(TvdRichMemoContext& context, int styleNo);
std::unique_ptr<TParaInfo> requestParaInfo(TvdRichMemoContext& context, int paraNo);
// Sets the style's font name: a Hebrew font becomes the last Hebrew font; a right-to-left style takes the
// last Hebrew font instead of any other.
void SetFont(TFontInfo& style, const std::u16string& name, std::u16string& lastHebrewFont);

// ---- Commands ----------------------------------------------------------------------------------------------

void ExecuteFontCommand(TvdRichMemoContext& context, TvdRichMemoCommandAction& action);
void ExecuteParagraphCommand(TvdRichMemoContext& context, TvdRichMemoCommandAction& action);
// The paragraph colour picker's choice (its change handler): the colour becomes current, and the selected
// paragraphs take it as their background when the memo may edit.
void SetParagraphColor(TvdRichMemoContext& context);
// The size box (4 to 255; other texts change nothing) and the font-name box (names of its list only).
void ApplyFontSize(TvdRichMemoContext& context, const std::u16string& text);
void ApplyFontName(TvdRichMemoContext& context, const std::u16string& name);
// "Format Painter": arms the painter with the caret's format for one use (a double click: until clicked again)
// or disarms it.
void onFormatPainterClick(TvdRichMemoContext& context, TvdRichMemoCommandAction& action);
// Runs the memo's text-style conversion for `value` over the whole document, with the editor's conversion
// event pointed to the memo's for the duration (and restored); the selection stays. One undo step.
void ReapplyMemoStyleConversion(TvdRichMemoContext& context, int value);
// Asks for a conversion over the text of the next load into the memo's editor; the after-load step runs it
// (RunStyleConversionAfterLoad) and forgets it.
void RequestStyleConversionAfterLoad(TvdRichMemoContext& context, int value);
void RunStyleConversionAfterLoad(TvdRichMemoContext& context);

}  // namespace vd

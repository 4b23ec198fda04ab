// The memo's text and paragraph formatting: the conversion answers, the font and paragraph commands with
// their word extension and list-marker fonts, the size and font-name boxes and the Format Painter's click.
#include "lib/richmemo/vdRichMemoFormatting.h"

#include <QAbstractUndoItem>
#include <QApplication>
#include <QPointer>
#include <QStringListModel>
#include <QStyleHints>
#include <QTextCursor>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "lib/common/vdScopeGuard.h"
#include "lib/controls/vdColorComboBoxPicker.h"
#include "lib/controls/vdFontPicker.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richmemo/edit/vdRichMemo_Utils.h"
#include "lib/richmemo/vdRichMemoContext.h"
#include "lib/richmemo/vdRichMemoFormatWords.h"
#include "lib/richmemo/vdRichMemoGlobals.h"
#include "lib/richmemo/vdRichMemoLists.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/ui/RichViewEdit.h"

namespace vd {

namespace {

constexpr TColor kLinkBlue = 0xFF0000;  // TColor is BGR
constexpr TColor kLinkRed = 0x0000FF;

// Callers use Editor() and Style() without further null tests once this returned true, so both
// checks must stay here.
bool canConvert(TvdRichMemoContext& context) {
  TvdRichViewEdit* editor = context.Editor();
  return context.memoType == rmtRichViewEdit && editor && editor->Style() && !editor->ReadOnly();
}

// Backgrounds use this: the "default" colour is stored as clNone, meaning no background at all.
TColor plainColor(TColor color) { return color == clDefault ? clNone : color; }

// Adds the underline to the existing style bits, so a bold link stays bold. Conversions that
// overwrite the whole font call this again for links, as they would otherwise look like plain
// text.
void linkLook(TFontInfo& style) {
  style.Color = kLinkBlue;
  style.Style |= fsUnderline;
  style.JumpCursor = 101;
  style.HoverColor = kLinkRed;
}

// Replaces all style bits rather than merging them, but leaves background, direction and the link
// flag as they were.
void takeFont(TFontInfo& style, const TFont& font) {
  style.FontName = font.Name;
  style.Size = font.Size;
  style.Style = font.Style;
  style.Color = static_cast<TColor>(font.Color);
}

// The last argument asks for removal: setBit(styles, fsBold, true) clears bold and false sets it.
// This matches the command data, where 1 means remove.
void setBit(TFontStyles& styles, unsigned bit, bool remove) {
  if (remove)
    styles &= ~bit;
  else
    styles |= bit;
}

// A result of 0 tells callers that the command is not a style toggle, and ExecuteFontCommand then
// relies on the action's own check instead.
unsigned fontBitOf(int tag) {
  switch (tag) {
    case kCmdBold:
      return fsBold;
    case kCmdItalic:
      return fsItalic;
    case kCmdUnderline:
      return fsUnderline;
    default:
      return 0;
  }
}

// The comparison ignores case, so "arial" matches a listed "Arial". Without a font box, or with an
// empty name, nothing counts as listed.
bool fontNameListed(TvdRichMemoContext& context, const std::u16string& name) {
  TvdSpTBXFontPicker* combo = context.FontNameCombo;
  if (!combo || name.empty()) return false;
  return combo->Strings().stringList().contains(QString::fromStdU16String(name), Qt::CaseInsensitive);
}

// The font name a slot number stands for; empty when the slot is not there.
std::u16string slotName(TvdRichMemoContext& context, uint8_t slot) {
  // Slots are keyed by the decimal text of their number, so slot 7 is looked up as "7".
  // ApplyFontName builds its key in the same way, and the two must stay alike.
  const std::u16string key = QString::number(slot).toStdU16String();
  for (const auto& [k, v] : context.Format.FontNameSlots)
    if (k == key) return v;
  return {};
}

// Tells markers made of digits or letters from bullets and other kinds, since a name or italic
// change is meant for the former only.
bool isNumberedLevel(const TRVListLevel& level) {
  switch (level.ListType) {
    case rvlstDecimal:
    case rvlstLowerAlpha:
    case rvlstUpperAlpha:
    case rvlstLowerRoman:
    case rvlstUpperRoman:
      return true;
    default:
      return false;
  }
}

// A font command applied to the word at the caret when nothing is selected: the word is selected for the
// command, and the caret put back at the same character afterwards (also when the command fails).
class WordExtension {
 public:
  // Stays inactive when something is selected or the caret is in no word; the command then works
  // on the selection or caret as it is. When active it blocks updates, so the temporary selection
  // is not shown, and the destructor must release that block.
  explicit WordExtension(TvdRichMemoContext& context) : editor_(context.Editor()) {
    int start = 0, end = 0;
    if (!editor_ || !WordAroundCaret(*editor_, start, end)) return;
    active_ = true;
    caret_ = editor_->textCursor().position();
    editor_->BeginUpdate();
    QTextCursor c = editor_->textCursor();
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    editor_->setTextCursor(c);
  }
  // The saved position is still right because font commands change styles and not characters.
  // Setting it without an anchor also drops the temporary selection.
  ~WordExtension() {
    if (!active_) return;
    QTextCursor c = editor_->textCursor();
    c.setPosition(caret_);
    editor_->setTextCursor(c);
    editor_->EndUpdate();
  }
  WordExtension(const WordExtension&) = delete;
  WordExtension& operator=(const WordExtension&) = delete;

 private:
  TvdRichViewEdit* editor_;
  bool active_ = false;
  int caret_ = 0;
};

// Whether the caret's text carries the font command's style bit (what the action's check shows).
bool caretHasBit(TvdRichMemoContext& context, int tag) {
  // Reads the style at the caret itself, so the answer does not depend on whether the action's
  // check has already flipped.
  const unsigned bit = fontBitOf(tag);
  TvdRichViewEdit* editor = context.Editor();
  if (!bit || !editor) return false;
  const TFontInfo* style = editor->Style()->TextStyles.Item(editor->CurTextStyleNo());
  return style && (style->Style & bit);
}

// Marker fonts live in the list styles, which the document's undo does not know: a font command that changed
// them puts their levels from before and after on the document's undo stack, in the command's undo step.
class ListLevelsUndo : public QAbstractUndoItem {
 public:
  using Levels = std::vector<std::vector<TRVListLevel>>;
  // Holds full copies of the levels for both directions, so undo and redo just write one of them
  // back and need no knowledge of the command. The editor is held weakly because the undo stack
  // may outlive it.
  ListLevelsUndo(TvdRichViewEdit* editor, Levels before, Levels after)
      : editor_(editor), before_(std::move(before)), after_(std::move(after)) {}
  void undo() override { put(before_); }
  void redo() override { put(after_); }

 private:
  void put(const Levels& levels) {
    if (!editor_ || !editor_->Style()) return;
    TRVStyle& sheet = *editor_->Style();
    // The number of list styles may differ from when the copies were taken, so only indexes
    // present on both sides are written.
    const int count = std::min<int>(sheet.ListStyles.Count(), static_cast<int>(levels.size()));
    for (int i = 0; i < count; ++i) sheet.ListStyles[i].Levels = levels[i];
    sheet.Changed();
    editor_->Document().Touch();
    editor_->viewport()->update();
  }
  QPointer<TvdRichViewEdit> editor_;
  Levels before_, after_;
};

ListLevelsUndo::Levels listLevels(const TRVStyle& sheet) {
  ListLevelsUndo::Levels out;
  for (int i = 0; i < sheet.ListStyles.Count(); ++i) out.push_back(sheet.ListStyles[i].Levels);
  return out;
}

// Keeps the marker fonts' change of one command undoable (the command's undo group must be open).
class MarkerFontsUndo {
 public:
  // Takes its snapshot at construction, so it has to be created before the first marker change of
  // the command.
  explicit MarkerFontsUndo(TvdRichViewEdit* editor) : editor_(editor) {
    if (editor_ && editor_->Style()) before_ = listLevels(*editor_->Style());
  }
  // Compares the levels at the end of the command with the snapshot and adds an undo item only if
  // they differ, so commands that touch no marker leave no empty step.
  ~MarkerFontsUndo() {
    if (!editor_ || !editor_->Style()) return;
    ListLevelsUndo::Levels after = listLevels(*editor_->Style());
    // With fewer styles than before, the indexes no longer pair up, and nothing is recorded.
    if (after.size() < before_.size()) return;
    after.resize(before_.size());  // styles added meanwhile are new and need no undo
    if (after == before_) return;
    // The document's undo stack takes ownership of the item, so it is not deleted here.
    editor_->document()->appendUndoItem(new ListLevelsUndo(editor_, std::move(before_), std::move(after)));
  }
  MarkerFontsUndo(const MarkerFontsUndo&) = delete;
  MarkerFontsUndo& operator=(const MarkerFontsUndo&) = delete;

 private:
  TvdRichViewEdit* editor_;
  ListLevelsUndo::Levels before_;
};

// The paragraph colour picker's colour becomes the memo's current paragraph colour (and its picture's).
void takeParaPickerColor(TvdRichMemoContext& context) {
  context.SetCurrentParaColor(context.ParaColorPicker->SelectedColor());
}

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// A Hebrew font is applied and also remembered. Any other font chosen for right-to-left text gives
// way to the remembered Hebrew one, while left-to-right text takes the name as given.
void SetFont(TFontInfo& style, const std::u16string& name, std::u16string& lastHebrewFont) {
  std::u16string chosen = name;
  if (IsFontHebrew(name))
    lastHebrewFont = name;
  else if (style.BiDiMode == rvbdRightToLeft)
    chosen = lastHebrewFont;
  style.FontName = chosen;
}

// Returns a private copy to edit, or null when there is no editor, sheet or such style. The
// sheet's own entry must not be edited directly, because other text uses the same number. The copy
// remembers its origin in BaseStyleNo.
std::unique_ptr<TFontInfo> requestFontInfo(TvdRichMemoContext& context, int styleNo) {
  TvdRichViewEdit* editor = context.Editor();
  const TRVStyle* sheet = editor ? editor->Style() : nullptr;
  const TFontInfo* style = sheet ? sheet->TextStyles.Item(styleNo) : nullptr;
  if (!style) return nullptr;
  auto copy = sheet->CreateTextStyle();
  copy->Assign(*style);
  copy->Standard = false;
  copy->Unicode = true;
  copy->BaseStyleNo = styleNo;
  validateRVInfoBidiMode(*copy, rvbdUnspecified);
  return copy;
}

// The paragraph counterpart of requestFontInfo, with the same null cases; the caller edits the
// copy and then looks for a match or appends it.
std::unique_ptr<TParaInfo> requestParaInfo(TvdRichMemoContext& context, int paraNo) {
  TvdRichViewEdit* editor = context.Editor();
  const TRVStyle* sheet = editor ? editor->Style() : nullptr;
  const TParaInfo* para = sheet ? sheet->ParaStyles.Item(paraNo) : nullptr;
  if (!para) return nullptr;
  auto copy = sheet->CreateParaStyle();
  copy->Assign(*para);
  copy->Standard = false;
  validateRVInfoBidiMode(*copy, rvbdUnspecified);
  return copy;
}

// ---- Conversions --------------------------------------------------------------------------------------------

int ConvertTextStyle(TvdRichMemoContext& context, int styleNo, bool toText, int value) {
  // The result is the number the text should take from now on. Returning styleNo itself means "no
  // change", which is the answer for refused, invalid and protected cases alike.
  if (!canConvert(context) || styleNo < 0 || value < 0) return styleNo;
  TRVStyle& sheet = *context.Editor()->Style();
  const TFontInfo* old = sheet.TextStyles.Item(styleNo);
  if (!old) return styleNo;
  if (old->Protection & rvprStyleProtect) return styleNo;
  // These styles resist just the conversions with toText false; with toText true they are
  // converted like others.
  if (!toText && (old->Protection & rvprDoNotAutoSwitch)) return styleNo;
  std::unique_ptr<TFontInfo> copy = requestFontInfo(context, styleNo);
  uint8_t data = 0;
  const int tag = getTagAndDataFromValue(value, data);
  // While the memo types in its default font, several commands change that font along with the
  // text, so that what is typed next matches. Null means the text alone is changed.
  TFontInfo* typing = context.TypingUseDefFont ? context.TypingFont.get() : nullptr;
  TvdRichMemoFormatState& state = context.Format;
  switch (tag) {
    case kCmdBold:
    case kCmdItalic:
    case kCmdUnderline:
      // Data 1 removes the bit and anything else sets it, so a whole selection ends up alike
      // instead of each run being toggled separately.
      setBit(copy->Style, fontBitOf(tag), data == 1);
      if (typing) setBit(typing->Style, fontBitOf(tag), data == 1);
      break;
    case kCmdFontGrow:
      copy->Size += 1;
      if (typing) typing->Size += 1;
      break;
    case kCmdFontShrink:
      copy->Size = std::max(4, copy->Size - 1);
      if (typing) typing->Size = std::max(4, copy->Size - 1);
      break;
    case kCmdFontSetSize:
      // The size travels in the value's data byte, so it cannot exceed 255, and anything below 4
      // is raised to 4.
      copy->Size = std::max<int>(4, data);
      if (typing) typing->Size = copy->Size;
      break;
    case kCmdFontSetName: {
      const std::u16string name = slotName(context, data);
      const bool found = !name.empty() && fontNameListed(context, name);
      // Even if the slot is gone or the name is not listed, SetFont still runs with the current
      // name, which lets right-to-left text pick up the remembered Hebrew font. The typing font
      // changes only for a name that was found.
      SetFont(*copy, found ? name : copy->FontName, state.LastHebrewFont);
      if (typing && found) typing->FontName = name;
      break;
    }
    case kCmdFontAssignDialog:
      if (state.DialogFont) copy->Assign(*state.DialogFont);
      break;
    case kCmdTextColor:
      copy->Color = context.Colours().Text;
      if (typing) typing->Color = copy->Color;
      break;
    case kCmdTextLeftToRight:
      copy->BiDiMode = rvbdLeftToRight;
      break;
    case kCmdTextRightToLeft:
      copy->BiDiMode = rvbdRightToLeft;
      // The direction is set first because SetFont looks at it: with right-to-left in place, a
      // font that is not Hebrew is exchanged for the remembered one.
      SetFont(*copy, copy->FontName, state.LastHebrewFont);
      break;
    case kCmdHyperlink:
      // Data 1 turns the link back into text with the memo's default colour and no underline.
      // Other style bits such as bold survive in both directions.
      if (data == 1) {
        copy->Jump = false;
        copy->Color = static_cast<TColor>(context.defaultFont.Color);
        copy->Style &= ~fsUnderline;
      } else {
        copy->Jump = true;
        linkLook(*copy);
      }
      break;
    case kCmdHighlight:
      copy->BackColor = plainColor(context.Colours().Highlight);
      break;
    case kCmdClearFormatting:
      takeFont(*copy, context.defaultFont);
      if (typing) takeFont(*typing, context.defaultFont);
      copy->BackColor = plainColor(context.defaultBackColor);
      // Clearing resets the look but not the link itself, so a link gets its colours and underline
      // back.
      if (copy->Jump) linkLook(*copy);
      break;
    case kCmdTypingDefaultFont:
      // Assign overwrites everything, so direction and link flag are saved first and restored
      // after it; otherwise links would turn into plain text and right-to-left text would lose its
      // direction.
      if (const TFontInfo* font = context.TypingFont.get()) {
        const TRVBiDiMode mode = copy->BiDiMode;
        const bool jump = copy->Jump;
        copy->TFontInfo::Assign(*font);
        copy->BiDiMode = mode;
        copy->Jump = jump;
        copy->BaseStyleNo = styleNo;
        copy->Standard = false;
        if (jump) linkLook(*copy);
      }
      break;
    case kCmdFormatPainterApply:
      // If the painter holds no valid style, the copy stays unchanged and the search below can
      // settle on an equal existing style.
      if (const TFontInfo* painter = sheet.TextStyles.Item(context.PainterTextStyle)) copy->Assign(*painter);
      break;
    default:
      break;
  }
  // Looks for an equal style before adding one, so repeated commands do not keep growing the
  // sheet. BaseStyleNo is left out of the comparison because it was just set to styleNo and would
  // hide matches that came from another style.
  const int found = sheet.TextStyles.FindSuchStyle(*copy, {rvfiBaseStyleNo}, styleNo);
  if (found >= 0) return found;
  copy->Unicode = true;
  copy->Standard = false;
  validateRVInfoBidiMode(*copy, rvbdUnspecified);
  return sheet.TextStyles.Append(std::move(copy));
}

// Works like ConvertTextStyle: edit a copy, reuse an equal paragraph style or append a new one,
// and return its number. An unchanged paraNo is the answer when nothing may be converted.
int ConvertParaStyle(TvdRichMemoContext& context, int paraNo, int value) {
  if (!canConvert(context) || paraNo < 0 || value < 0) return paraNo;
  TRVStyle& sheet = *context.Editor()->Style();
  const TParaInfo* old = sheet.ParaStyles.Item(paraNo);
  if (!old || (old->Options & rvpaoDoNotWantReturns)) return paraNo;
  std::unique_ptr<TParaInfo> copy = requestParaInfo(context, paraNo);
  uint8_t data = 0;
  const int tag = getTagAndDataFromValue(value, data);
  switch (tag) {
    case kCmdAlignLeft:
      copy->Alignment = rvaLeft;
      break;
    case kCmdAlignCenter:
      copy->Alignment = rvaCenter;
      break;
    case kCmdAlignRight:
      copy->Alignment = rvaRight;
      break;
    case kCmdLeftToRight:
      copy->Alignment = rvaLeft;
      copy->BiDiMode = rvbdLeftToRight;
      std::swap(copy->LeftIndent, copy->RightIndent);
      break;
    case kCmdRightToLeft:
      copy->Alignment = rvaRight;
      copy->BiDiMode = rvbdRightToLeft;
      std::swap(copy->LeftIndent, copy->RightIndent);
      break;
    case kCmdParaAssignDialog:
      if (const auto& dialog = context.Format.DialogPara) copy->Assign(*dialog);
      break;
    case kCmdParaColor:
      if (context.ParaColorPicker) {
        copy->Background.Color = plainColor(context.ParaColorPicker->SelectedColor());
        // Tells runParagraphCommand that at least one paragraph took the picker's colour; this
        // runs once per converted style, so the toolbar work is left to that caller.
        context.Format.ParaPickerColorApplied = true;
      }
      break;
    case kCmdParaColorCurrent:
      // The "None" action ("No background Color") is the only one with this tag: the paragraphs lose their
      // background rather than take the current colour again.
      copy->Background.Color = clNone;
      break;
    default:
      break;
  }
  validateRVInfoBidiMode(*copy, rvbdUnspecified);
  const int found = sheet.ParaStyles.FindSuchStyle(*copy, {}, paraNo);
  if (found >= 0) return found;
  copy->Standard = false;
  return sheet.ParaStyles.Append(std::move(copy));
}

// Unlike the text and paragraph conversions this edits the list style in place, so any paragraph
// using that list and level shows the new marker font. Undoing it depends on a MarkerFontsUndo
// alive in the calling command.
void ConvertMarkerFont(TvdRichMemoContext& context, int listNo, int value, int level) {
  if (!canConvert(context) || listNo < 0 || value < 0) return;
  TRVStyle& sheet = *context.Editor()->Style();
  TRVListInfo* list = sheet.ListStyles.Item(listNo);
  if (!list || level < 0 || level >= static_cast<int>(list->Levels.size())) return;
  TRVMarkerFont& font = list->Levels[level].Font;
  uint8_t data = 0;
  const int tag = getTagAndDataFromValue(value, data);
  switch (tag) {
    case kCmdBold:
    case kCmdItalic:
    case kCmdUnderline:
      setBit(font.Style, fontBitOf(tag), data == 1);
      break;
    case kCmdFontGrow:
      font.Size += 1;
      break;
    case kCmdFontShrink:
      font.Size = std::max(4, font.Size - 1);
      break;
    case kCmdFontSetSize:
      font.Size = std::max<int>(4, data);
      break;
    case kCmdFontSetName: {
      const std::u16string name = slotName(context, data);
      // An unknown slot or unlisted name leaves the marker's font alone, and no Hebrew
      // substitution is made for markers.
      if (!name.empty() && fontNameListed(context, name)) font.Name = name;
      break;
    }
    case kCmdFontAssignDialog:
      if (const auto& dialog = context.Format.DialogFont) {
        font.Name = dialog->FontName;
        font.Size = dialog->Size;
        font.Style = dialog->Style;
        font.Color = dialog->Color;
        font.Charset = dialog->Charset;
      }
      break;
    case kCmdTextColor:
      font.Color = context.Colours().Text;
      break;
    default:
      // Commands without a marker meaning leave here, so the sheet is not reported as changed for
      // them.
      return;
  }
  sheet.Changed();
}

void ApplyNumberingBulletsStyleConversion(TvdRichMemoContext& context, int kind, int data, const std::u16string& name,
                                          int size) {
  TvdRichViewEdit* editor = context.Editor();
  // Only past this test may the editor pointer be used; it covers the null case too.
  if (!canConvert(context)) return;
  TRVStyle& sheet = *editor->Style();
  int item = 0, offset = 0;
  TCustomRVData* container = editor->GetCaretData(item, offset);
  if (!container) return;
  // Selection ends come as document positions, while markers are found through items, so both ends
  // are converted before the paragraphs are compared.
  const QTextCursor c = editor->textCursor();
  int startItem = 0, startOffset = 0, endItem = 0, endOffset = 0;
  if (!container->FindPosition(c.selectionStart(), startItem, startOffset) ||
      !container->FindPosition(c.selectionEnd(), endItem, endOffset))
    return;
  const int firstPara = getFirstParaItemNo(container, startItem);
  const int lastPara = getFirstParaItemNo(container, endItem);
  // A selection inside one paragraph changes no marker.
  if (firstPara < 0 || firstPara == lastPara) return;
  editor->BeginUpdate();
  bool changed = false;
  // Each step jumps from a paragraph's first item to the item after its last one. With paragraphs
  // in items 0-2, 3 and 4-6, p takes the values 0, 3 and 4.
  for (int p = firstPara; p <= lastPara && p < container->ItemCount(); p = container->GetLastParaItem(p) + 1) {
    int listNo = -1, level = 0, start = 1;
    bool reset = false;
    // Paragraphs without a list marker are passed over.
    if (!container->GetListMarkerInfo(p, listNo, level, start, reset)) continue;
    TRVListInfo* list = sheet.ListStyles.Item(listNo);
    if (!list || level < 0 || level >= static_cast<int>(list->Levels.size())) continue;
    // This refers to the sheet's own level, so several selected paragraphs of one list write it
    // repeatedly. That is harmless because each kind sets a fixed value and none adds to the
    // previous one.
    TRVListLevel& lv = list->Levels[level];
    switch (kind) {
      case mfcName:
        // Bullets are skipped, as their character may exist only in their own symbol font.
        if (isNumberedLevel(lv)) lv.Font.Name = name;
        break;
      case mfcSize:
        lv.Font.Size = std::max(1, size);
        break;
      case mfcColor:
        lv.Font.Color = static_cast<TColor>(data);
        break;
      case mfcBold:
        // Nonzero data removes the bit, the same convention as in the command values.
        setBit(lv.Font.Style, fsBold, data != 0);
        break;
      case mfcItalic:
        if (isNumberedLevel(lv)) setBit(lv.Font.Style, fsItalic, data != 0);
        break;
      default:
        break;
    }
    changed = true;
  }
  if (changed) {
    sheet.Changed();
    // Marker sizes and fonts affect the layout, so the text is laid out again, once for the whole
    // selection and before updates are released.
    editor->Format();
  }
  editor->EndUpdate();
}

// Hands the value to the editor, which calls back through OnStyleConversion for the styles
// involved; Install connects that to ConvertTextStyle. The state update afterwards lets buttons
// and boxes follow the new style.
void ConvertMemoSelection(TvdRichMemoContext& context, int value) {
  TvdRichViewEdit* editor = context.Editor();
  if (!editor) return;
  editor->BeginUndoGroup();
  editor->ApplyStyleConversion(value);
  editor->EndUndoGroup();
  context.RequestStateUpdate();
}

// The same path for paragraphs, answered by ConvertParaStyle through OnParaStyleConversion.
void ConvertMemoParagraphs(TvdRichMemoContext& context, int value) {
  TvdRichViewEdit* editor = context.Editor();
  if (!editor) return;
  editor->BeginUndoGroup();
  editor->ApplyParaStyleConversion(value);
  editor->EndUndoGroup();
  context.RequestStateUpdate();
}

// ---- Commands -----------------------------------------------------------------------------------------------

void ExecuteFontCommand(TvdRichMemoContext& context, TvdRichMemoCommandAction& action) {
  if (!context.CanApplyCommand(&action)) return;
  const int tag = action.Tag;
  // The command's data: 1 removes what the caret's text has (what the action's check shows), 0 adds it.
  const bool checked = fontBitOf(tag) ? caretHasBit(context, tag) : action.isChecked();
  // The check was read above, before WordExtension moves the selection, so it describes the text
  // at the user's caret.
  TvdRichViewEdit* editor = context.Editor();
  editor->BeginUndoGroup();
  // These three locals are destroyed in reverse order, and that order matters: the caret is put
  // back first, then the marker levels are compared and recorded, and the undo group closes last.
  // Declaring the guard later would leave the marker change outside the command's undo step.
  TScopeGuard endUndoGroupOnExit([editor] { editor->EndUndoGroup(); });
  MarkerFontsUndo markers(editor);
  WordExtension word(context);
  // Markers are handled separately from the text and only for selections over several paragraphs.
  // On bold text, checked is true, so 1 is passed and bold is taken off markers and text together.
  if (tag == kCmdBold) ApplyNumberingBulletsStyleConversion(context, mfcBold, checked ? 1 : 0, {}, 0);
  if (tag == kCmdItalic) ApplyNumberingBulletsStyleConversion(context, mfcItalic, checked ? 1 : 0, {}, 0);
  if (tag == kCmdTextColor)
    ApplyNumberingBulletsStyleConversion(context, mfcColor, static_cast<int>(context.Colours().Text), {}, 0);
  ConvertMemoSelection(context, createValueFromTagAndData(tag, checked ? 1 : 0));
}

namespace {

// `pickerColorIsCurrent`: the picker's change made its colour current already.
void runParagraphCommand(TvdRichMemoContext& context, TvdRichMemoCommandAction& action, bool pickerColorIsCurrent) {
  // Stops before an undo group is opened, so a command that cannot apply leaves no trace.
  if (!context.CanApplyCommand(&action)) return;
  TvdRichViewEdit* editor = context.Editor();
  editor->BeginUndoGroup();
  TScopeGuard endUndoGroupOnExit([editor] { editor->EndUndoGroup(); });
  // Indent commands do their work here, on the indent or list level. The conversion that follows
  // has no case for their tags and leaves the paragraph formatting as it is.
  if (action.Tag == kCmdIncreaseIndent || action.Tag == kCmdDecreaseIndent) {
    int key = 0;
    IncreaseDecreaseParaIndentOrListLevel(context, action.Tag, false, key);
  }
  // Cleared first so that a flag left from an earlier conversion cannot be taken for this
  // command's result.
  context.Format.ParaPickerColorApplied = false;
  ConvertMemoParagraphs(context, createValueFromTagAndData(action.Tag, 0));
  // Making a colour current redraws its picture on the memo's toolbar: once for the command, and only when a
  // paragraph took the colour (the command over nothing it can colour leaves the current colour alone).
  if (context.Format.ParaPickerColorApplied && !pickerColorIsCurrent) takeParaPickerColor(context);
  context.Format.ParaPickerColorApplied = false;
}

}  // namespace

void ExecuteParagraphCommand(TvdRichMemoContext& context, TvdRichMemoCommandAction& action) {
  runParagraphCommand(context, action, false);
}

void SetParagraphColor(TvdRichMemoContext& context) {
  if (!context.ParaColorPicker) return;
  // The colour becomes current even where the memo cannot apply it now.
  takeParaPickerColor(context);
  // Passing true keeps the command from making the colour current a second time, which would
  // redraw the toolbar picture again.
  if (TvdRichMemoCommandAction* color = context.ActionByTag(kCmdParaColor)) runParagraphCommand(context, *color, true);
}

// Takes the text of the size box; surrounding spaces are accepted, while anything that is not a
// whole number is ignored without a message.
void ApplyFontSize(TvdRichMemoContext& context, const std::u16string& text) {
  TvdRichViewEdit* editor = context.Editor();
  if (!canConvert(context) || !editor->Style()->TextStyles.IsValid(editor->CurTextStyleNo())) return;
  bool ok = false;
  const int size = QString::fromStdU16String(text).trimmed().toInt(&ok);
  // The upper limit comes from the one-byte data field: 300 would be cut to 44 in the cast below.
  if (!ok || size < 4 || size > 255) return;
  editor->BeginUndoGroup();
  TScopeGuard endUndoGroupOnExit([editor] { editor->EndUndoGroup(); });
  // Created after the undo guard and before the word selection, for the same teardown order as in
  // ExecuteFontCommand.
  MarkerFontsUndo markers(editor);
  WordExtension word(context);
  ApplyNumberingBulletsStyleConversion(context, mfcSize, 0, {}, size);
  ConvertMemoSelection(context, createValueFromTagAndData(kCmdFontSetSize, static_cast<uint8_t>(size)));
}

void ApplyFontName(TvdRichMemoContext& context, const std::u16string& name) {
  TvdRichViewEdit* editor = context.Editor();
  // Only names from the font box are accepted, because the conversion checks the list again and
  // would ignore others anyway.
  if (!fontNameListed(context, name)) return;
  if (!canConvert(context) || !editor->Style()->TextStyles.IsValid(editor->CurTextStyleNo())) return;
  TvdRichMemoFormatState& state = context.Format;
  // A command value has room for one byte of data and not for a name, so the name is parked in a
  // numbered slot and the number is sent. With counter 7, slot "7" holds the name until the
  // conversion has looked it up.
  const uint8_t slot = state.FontNameSlotCounter;
  const std::u16string key = QString::number(slot).toStdU16String();
  // The slot lives for this command only, whatever happens.
  TScopeGuard dropSlotOnExit([&state, &key] {
    // This guard is declared before the others and thus runs last, when no conversion needs the
    // slot any more. Removing the entry also keeps a reused number from finding an old name.
    ++state.FontNameSlotCounter;  // an unsigned byte: 255 wraps to 0
    auto& entries = state.FontNameSlots;
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const auto& s) { return s.first == key; }),
                  entries.end());
  });
  editor->BeginUndoGroup();
  TScopeGuard endUndoGroupOnExit([editor] { editor->EndUndoGroup(); });
  MarkerFontsUndo markers(editor);
  WordExtension word(context);
  // Must come before the conversion below, which finds the name through this slot.
  state.FontNameSlots.emplace_back(key, name);
  ApplyNumberingBulletsStyleConversion(context, mfcName, 0, name, 0);
  ConvertMemoSelection(context, createValueFromTagAndData(kCmdFontSetName, slot));
}

// Handles single and double clicks on the painter. A single click copies the format for one use, a
// quick second click keeps the painter on, and a further click turns it off. Without text at the
// caret there is no format to copy, so the painter is switched off.
void onFormatPainterClick(TvdRichMemoContext& context, TvdRichMemoCommandAction& action) {
  TvdRichViewEdit* editor = context.Editor();
  if (!editor) return;
  TvdRichMemoFormatState& state = context.Format;
  int item = 0, offset = 0;
  TCustomRVData* data = editor->GetCaretData(item, offset);
  const bool textAtCaret = data && data->ItemCount() > 0 && item >= 0 && item < data->ItemCount() &&
                           data->GetItemStyle(item) >= 0 && !data->GetItemText(item).empty();
  if (!textAtCaret) {
    action.setChecked(false);
    context.ResetFormatPainter();
    if (context.PainterItem) context.PainterItem->setChecked(false);
    return;
  }
  // The action flipped its check when it was triggered.
  const bool nowChecked = action.isChecked();
  const int64_t now = nowMs();
  const int64_t interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  bool capture = false;
  // The test for 0 covers the first click ever: the steady clock may still be small, and the
  // difference alone could pass for a double click.
  if (now - state.PainterLastClick > interval || state.PainterLastClick == 0) {
    if (nowChecked) {
      context.PainterOnce = true;
      capture = true;
    } else {
      context.ResetFormatPainter();
    }
  } else if (!nowChecked || context.PainterOnce) {
    // The second click of a double click has just unchecked the action, so it is checked again.
    // With an interval of 400 ms, clicks at 10000 and 10200 arrive here and the painter stays on
    // for repeated use.
    action.setChecked(true);
    context.PainterOnce = false;
    capture = true;
  } else {
    // A quick click that left the action checked while no single use was pending ends the
    // painting.
    action.setChecked(false);
    context.ResetFormatPainter();
  }
  if (capture) {
    const bool once = context.PainterOnce;
    int startItem = 0, startOffset = 0, endItem = 0, endOffset = 0;
    const QTextCursor c = editor->textCursor();
    // The format comes from where the selection starts, which need not be where the caret stands;
    // the caret's item is the fallback.
    if (!data->FindPosition(c.selectionStart(), startItem, startOffset)) startItem = item;
    (void)endItem;
    (void)endOffset;
    const int kind = data->GetItemStyle(startItem);
    // An item with a negative style number is not text, for instance a list marker, so the
    // editor's current text style is used for it.
    context.PainterTextStyle = kind >= 0 ? kind : editor->CurTextStyleNo();
    context.PainterParaStyle = data->GetItemPara(startItem);
    int listNo = -1, level = -1, start = 1;
    bool reset = false;
    if (data->GetListMarkerInfo(startItem, listNo, level, start, reset)) {
      context.PainterListNo = listNo;
      context.PainterListLevel = level;
    } else {
      // -1 in both fields records that the source paragraph has no list marker.
      context.PainterListNo = context.PainterListLevel = -1;
    }
    context.PainterOnce = once;
  }
  // Stored on every click that reached this point, so the next one is measured against it.
  state.PainterLastClick = now;
  // The separate painter item mirrors the action's final state, which may differ from the one the
  // click produced.
  if (context.PainterItem) context.PainterItem->setChecked(action.isChecked());
}

// Applies one command value to the entire text while keeping the user's selection. The editor's
// conversion handler is replaced by ConvertTextStyle for the duration and put back afterwards, so
// it also works with another handler, or none, installed.
void ReapplyMemoStyleConversion(TvdRichMemoContext& context, int value) {
  TvdRichViewEdit* editor = context.Editor();
  if (!editor || value < 0) return;
  auto saved = std::move(editor->OnStyleConversion);
  editor->OnStyleConversion = [&context](int styleNo, int command, bool toText) {
    return ConvertTextStyle(context, styleNo, toText, command);
  };
  const QTextCursor keep = editor->textCursor();
  editor->BeginUpdate();
  editor->BeginUndoGroup();
  editor->selectAll();
  editor->ApplyStyleConversion(value);
  // The user's selection returns before updates are released, so the temporary select-all is not
  // shown.
  editor->setTextCursor(keep);
  editor->EndUndoGroup();
  editor->EndUpdate();
  editor->OnStyleConversion = std::move(saved);
}

// Only notes the value; a second request before the load ends replaces the first.
void RequestStyleConversionAfterLoad(TvdRichMemoContext& context, int value) {
  context.Format.AfterLoadConversion = value;
}

void RunStyleConversionAfterLoad(TvdRichMemoContext& context) {
  TvdRichMemoFormatState& state = context.Format;
  const int value = state.AfterLoadConversion;
  // Reset to -1, meaning nothing pending, before the conversion runs, so one request is carried
  // out once and not again at the next load.
  state.AfterLoadConversion = -1;
  if (value >= 0) ReapplyMemoStyleConversion(context, value);
}

// ---- Installing ---------------------------------------------------------------------------------------------

void TvdRichMemoFormatting::Install(TvdRichMemoContext& context) {
  // The context's hooks are set first and do not need an editor yet, since their handlers fetch it
  // when called.
  context.OnFontCommand = [](TvdRichMemoContext& c, TvdRichMemoCommandAction& a) { ExecuteFontCommand(c, a); };
  context.OnParagraphCommand = [](TvdRichMemoContext& c, TvdRichMemoCommandAction& a) {
    ExecuteParagraphCommand(c, a);
  };
  context.OnFontSize = [](TvdRichMemoContext& c, int size) {
    ApplyFontSize(c, QString::number(size).toStdU16String());
  };
  context.OnFontName = [](TvdRichMemoContext& c, const std::u16string& name) { ApplyFontName(c, name); };
  context.OnFormatPainterClick = [](TvdRichMemoContext& c, TvdRichMemoCommandAction& a) { onFormatPainterClick(c, a); };
  // The picker and editor callbacks keep this plain pointer, so the context has to live at least
  // as long as they can fire.
  TvdRichMemoContext* owner = &context;
  if (context.ParaColorPicker)
    context.ParaColorPicker->OnChange = [owner](TSpTBXColorPickerSubMenuItem&) { SetParagraphColor(*owner); };
  TvdRichViewEdit* editor = context.Editor();
  if (!editor) return;
  editor->OnStyleConversion = [owner](int styleNo, int command, bool toText) {
    return ConvertTextStyle(*owner, styleNo, toText, command);
  };
  editor->OnParaStyleConversion = [owner](int paraNo, int command) {
    return ConvertParaStyle(*owner, paraNo, command);
  };
  // The editor passes level before command while ConvertMarkerFont expects the value before the
  // level. Both are ints, so a mix-up would compile without complaint.
  editor->OnMarkerFontConversion = [owner](int listNo, int level, int command) {
    ConvertMarkerFont(*owner, listNo, command, level);
  };
}

// Sets the checks of the formatting actions from the styles at the caret. Without a style sheet
// the checks keep their last state.
void TvdRichMemoFormatting::RefreshState(TvdRichMemoContext& context) {
  const TvdRichViewEdit* editor = context.Editor();
  const TRVStyle* sheet = editor ? editor->Style() : nullptr;
  if (!sheet) return;
  const TFontInfo* text = sheet->TextStyles.Item(editor->CurTextStyleNo());
  const TParaInfo* para = sheet->ParaStyles.Item(editor->CurParaStyleNo());
  auto check = [&context](int tag, bool on) {
    if (TvdRichMemoCommandAction* action = context.ActionByTag(tag)) action->setChecked(on);
  };
  // A missing text style shows as no bold, italic or underline; a missing paragraph style shows as
  // left-aligned and left-to-right.
  const TFontStyles fontStyle = text ? text->Style : 0;
  check(kCmdBold, (fontStyle & fsBold) != 0);
  check(kCmdItalic, (fontStyle & fsItalic) != 0);
  check(kCmdUnderline, (fontStyle & fsUnderline) != 0);
  const TRVAlignment alignment = para ? para->Alignment : rvaLeft;
  // Justified text has no action among these, so it is shown as left-aligned.
  check(kCmdAlignLeft, alignment == rvaLeft || alignment == rvaJustify);
  check(kCmdAlignCenter, alignment == rvaCenter);
  check(kCmdAlignRight, alignment == rvaRight);
  const bool rightToLeft = para && para->BiDiMode == rvbdRightToLeft;
  check(kCmdLeftToRight, !rightToLeft);
  check(kCmdRightToLeft, rightToLeft);
}

}  // namespace vd

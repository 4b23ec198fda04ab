#include "lib/richview/vdRVAfterLoadEdit.h"

#include <unicode/uchar.h>

#include <QTextCursor>
#include <type_traits>
#include <vector>

#include "lib/common/vdSymbolFonts.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/vdRVDocumentCaret.h"
#include "lib/richview/vdRVReadContext.h"

namespace vd {

namespace {

const TRVFontInfoProperties kIgnoreBaseAndDirection{rvfiBaseStyleNo, rvfiBiDiMode};
// The memo's command value (command 0x7100C, data 0) that gives text the right-to-left look.
constexpr int kRightToLeftPrefixConversion = 0x7100C << 8;

int addStyleCopy(TRVStyle& sheet, const TFontInfo& source, TRVBiDiMode mode) {
  std::unique_ptr<TFontInfo> copy = source.Clone();
  copy->Unicode = true;
  copy->Standard = false;
  copy->BiDiMode = mode;
  return sheet.TextStyles.AddCopy(*copy);
}

// Every item of a text style above 0 takes style 0 or the right-to-left default, links the left-to-right or
// right-to-left link style, by the reading direction of its old style; items of a style without one keep it.
void SetDefFontStyleInRVData(const TRVStyle& sheet, TCustomRVData& data, int ltrDefault, int rtlLink, int ltrLink,
                             int rtlDefault) {
  for (int i = 0; i < data.ItemCount(); ++i) {
    const int kind = data.GetItemStyle(i);
    if (kind == rvsTable) {
      TRVTableItemInfo* table = data.GetTable(i);
      for (int r = 0; table && r < table->RowCount(); ++r)
        for (int c = 0; c < table->ColCount(); ++c)
          if (TRVTableCellData* cell = table->Cells(r, c))
            SetDefFontStyleInRVData(sheet, *cell, ltrDefault, rtlLink, ltrLink, rtlDefault);
      continue;
    }
    if (kind <= 0 || !sheet.TextStyles.IsValid(kind)) continue;
    const TRVBiDiMode mode = sheet.TextStyles[kind].BiDiMode;
    if (mode == rvbdUnspecified) continue;
    const bool rtl = mode == rvbdRightToLeft;
    const bool link = !data.GetItemTag(i).empty();
    data.SetItemTextStyle(i, link ? (rtl ? rtlLink : ltrLink) : (rtl ? rtlDefault : ltrDefault));
  }
}

void reduceToDefaultFont(TRVDocument& document) {
  TRVStyle& sheet = *document.Style();
  if (sheet.TextStyles.Count() == 0) return;
  const std::unique_ptr<TFontInfo> base = sheet.TextStyles[0].Clone();

  int rtlDefault = -1;
  for (int i = 1; i < sheet.TextStyles.Count() && rtlDefault < 0; ++i)
    if (sheet.TextStyles[i].IsEqual(*base, kIgnoreBaseAndDirection)) rtlDefault = i;
  if (rtlDefault < 0 || sheet.TextStyles[rtlDefault].BiDiMode != rvbdRightToLeft)
    rtlDefault = addStyleCopy(sheet, *base, rvbdRightToLeft);

  std::unique_ptr<TFontInfo> linkStyle = base->Clone();
  linkStyle->Color = 0xFF0000;       // blue
  linkStyle->Style |= fsUnderline;
  linkStyle->JumpCursor = 101;       // the hand
  linkStyle->HoverColor = 0x0000FF;  // red
  linkStyle->Jump = true;
  linkStyle->Unicode = true;
  linkStyle->BiDiMode = rvbdLeftToRight;
  int ltrLink = sheet.TextStyles.FindSuchStyle(*linkStyle);
  if (ltrLink < 0) ltrLink = addStyleCopy(sheet, *linkStyle, rvbdLeftToRight);

  int rtlLink = -1;
  for (int i = ltrLink + 1; i < sheet.TextStyles.Count() && rtlLink < 0; ++i)
    if (sheet.TextStyles[i].IsEqual(sheet.TextStyles[ltrLink], kIgnoreBaseAndDirection)) rtlLink = i;
  if (rtlLink < 0 || sheet.TextStyles[rtlLink].BiDiMode != rvbdRightToLeft) {
    const std::unique_ptr<TFontInfo> ltr = sheet.TextStyles[ltrLink].Clone();
    rtlLink = addStyleCopy(sheet, *ltr, rvbdRightToLeft);
  }

  for (int i = 0; i < sheet.ListStyles.Count(); ++i) {
    for (TRVListLevel& level : sheet.ListStyles[i].Levels) {
      // A bullet in a symbol font is a code of that font: in the default face it would be another character
      // (Symbol's bullet a middle dot), so such a marker keeps its face and takes only the size and colour.
      if (SymbolFontOf(level.Font.Name) == TSymbolFont::None) {
        level.Font.Name = base->FontName;
        level.Font.Style = base->Style;
        level.Font.Charset = base->Charset;
      }
      level.Font.Size = base->Size;
      level.Font.Color = base->Color;
    }
  }
  SetDefFontStyleInRVData(sheet, document, 0, rtlLink, ltrLink, rtlDefault);
  document.RefreshFormats();
}

// The paragraphs and lines of the document as (first item, last item).
std::vector<std::pair<int, int>> lines(const TCustomRVData& data, bool paragraphsOnly) {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < data.ItemCount(); ++i) {
    const bool starts = paragraphsOnly ? data.IsParaStart(i) : data.IsFromNewLine(i);
    if (starts || out.empty()) out.emplace_back(i, i);
    else out.back().second = i;
  }
  return out;
}

std::u16string lineText(const TCustomRVData& data, int first, int last) {
  std::u16string text;
  for (int i = first; i <= last; ++i) text += data.GetItemText(i);
  return text;
}

void cutAtSeparator(TRVDocument& doc, const TvdRichViewLoaderParameters& options) {
  const std::u16string separator = options.LinePrefix + options.SeparatorText + options.LineSuffix;
  const auto paragraphs = lines(doc, true);
  for (auto it = paragraphs.rbegin(); it != paragraphs.rend(); ++it) {
    if (lineText(doc, it->first, it->second) != separator) continue;
    doc.DeleteItems(it->first, doc.ItemCount() - it->first);
    if (doc.ItemCount() == 0) doc.AddText(u"", 0, 0);
    return;
  }
}

enum TCharClass { ccPass, ccLeftToRight, ccDigit, ccRightToLeft, ccNeutral };

TCharClass classOf(char16_t c) {
  switch (u_charDirection(c)) {
    case U_LEFT_TO_RIGHT:
      return ccLeftToRight;
    case U_EUROPEAN_NUMBER:
    case U_ARABIC_NUMBER:
      return ccDigit;
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
      return ccRightToLeft;
    case U_OTHER_NEUTRAL:
      return ccNeutral;
    default:
      return ccPass;
  }
}

bool takesAffix(const TCustomRVData& data, int item) {
  const int kind = data.GetItemStyle(item);
  return kind >= 0 || kind == rvsListMarker || kind == rvsTab;
}

// The steps below edit either an editor that shows the document or a caret of a document that no view shows
// (TRVDocumentCaret), with the same edits.
template <class TEdit>
void insertAt(TEdit& editor, int item, int offset, const std::u16string& text) {
  editor.SetCaret(item, offset);
  editor.ApplyTextStyle(0);
  editor.InsertText(text);
}

template <class TEdit>
void addPrefixAndSuffix(TEdit& editor, const TvdRichViewLoaderParameters& options, const IvdRVReadContext* context) {
  TRVDocument& doc = editor.Document();
  const TRVStyle& sheet = *editor.Style();
  const auto units = lines(doc, false);
  for (auto it = units.rbegin(); it != units.rend(); ++it) {
    const int first = it->first, last = it->second;
    if (first == last && doc.IsTextItem(first) && doc.GetItemText(first).empty()) continue;
    const int paraNo = doc.GetItemPara(first);
    const bool rtl = sheet.ParaStyles.IsValid(paraNo) && sheet.ParaStyles[paraNo].BiDiMode == rvbdRightToLeft;
    if (!rtl) {
      if (!options.LineSuffix.empty() && takesAffix(doc, last))
        insertAt(editor, last, doc.GetOffsAfterItem(last), options.LineSuffix);
      if (!options.LinePrefix.empty() && takesAffix(doc, first)) {
        const int offset = doc.GetItemStyle(first) == rvsListMarker ? 1 : doc.GetOffsBeforeItem(first);
        insertAt(editor, first, offset, options.LinePrefix);
      }
      continue;
    }
    // Right to left: the suffix goes where the first item's text begins to read, the prefix where the last
    // item's text ends, judged by the first deciding character of each.
    if (!options.LineSuffix.empty() && doc.IsTextItem(first) && !doc.GetItemText(first).empty()) {
      const std::u16string text = doc.GetItemText(first);
      bool atEnd = true;
      for (char16_t c : text) {
        const TCharClass cls = classOf(c);
        if (cls == ccLeftToRight || cls == ccDigit) break;
        if (cls == ccRightToLeft || cls == ccNeutral) {
          atEnd = false;
          break;
        }
      }
      insertAt(editor, first, atEnd ? doc.GetOffsAfterItem(first) : doc.GetOffsBeforeItem(first), options.LineSuffix);
    }
    int end = first;  // the suffix may have split the first item: the line's end is found again
    while (end + 1 < doc.ItemCount() && !doc.IsFromNewLine(end + 1)) ++end;
    if (!options.LinePrefix.empty() && doc.IsTextItem(end) && !doc.GetItemText(end).empty()) {
      const std::u16string text = doc.GetItemText(end);
      bool atStart = true;
      for (auto c = text.rbegin(); c != text.rend(); ++c) {
        const TCharClass cls = classOf(*c);
        if (cls == ccLeftToRight) break;
        if (cls == ccRightToLeft || cls == ccNeutral) {
          atStart = false;
          break;
        }
      }
      insertAt(editor, end, atStart ? doc.GetOffsBeforeItem(end) : doc.GetOffsAfterItem(end), options.LinePrefix);
      // A prefix after right-to-left text takes the memo's right-to-left look: its style conversion runs
      // over the inserted text. Only the memo's editor has that conversion.
      if constexpr (std::is_same_v<TEdit, TRichViewEdit>) {
        if (!atStart && context && editor.OnStyleConversion) {
          int item = 0, offset = 0, endItem = 0, endOffset = 0;
          editor.GetSelectionBounds(item, offset, endItem, endOffset);
          const int length = static_cast<int>(options.LinePrefix.size());
          if (doc.IsTextItem(endItem) && endOffset - length >= doc.GetOffsBeforeItem(endItem)) {
            editor.SetSelectionBounds(endItem, endOffset - length, endItem, endOffset);
            editor.ApplyStyleConversion(kRightToLeftPrefixConversion);
          }
        }
      }
    }
  }
}

// A text of any format at the caret, the caret after it.
void insertLoadedText(TRichViewEdit& editor, const std::u16string& text) { rvInsertIntoEditor(editor, text, true); }
void insertLoadedText(TRVDocumentCaret& caret, const std::u16string& text) { rvInsertAtCaret(caret, text, true); }

template <class TEdit>
void addHeader(TEdit& editor, const std::u16string& header) {
  TRVDocument& doc = editor.Document();
  editor.SetCaret(0, doc.GetOffsBeforeItem(0));
  if (doc.GetItemStyle(0) == rvsListMarker) {
    editor.InsertParagraph();
    editor.SetCaret(0, doc.GetOffsBeforeItem(0));
    insertLoadedText(editor, header);
    editor.SetCaret(0, doc.GetOffsBeforeItem(0));
    editor.RemoveLists();
    return;
  }
  const int paraNo = doc.GetItemPara(0);
  insertLoadedText(editor, header);
  editor.ApplyParaStyle(paraNo);
}

void addFooter(TRichViewEdit& editor, const std::u16string& footer) {
  rvAppendToEditor(editor, footer, false);
}

void addFooter(TRVDocumentCaret& caret, const std::u16string& footer) {
  QTextCursor end = caret.textCursor();
  end.movePosition(QTextCursor::End);
  caret.setTextCursor(end);
  rvInsertAtCaret(caret, footer, true);
}

// The memo's typing style stays its own: the loaded text moves off style 0, and the first two empty
// paragraph starts of other styles take it.
void keepTypingStyle(TRVDocument& doc) {
  detachDefaultTextStyle(doc);
  int seen = 0;
  for (int i = 0; i < doc.ItemCount() && seen < 2; ++i) {
    if (!doc.IsParaStart(i)) continue;
    ++seen;
    if (doc.GetItemStyle(i) > 0 && doc.GetItemText(i).empty()) doc.SetItemTextStyle(i, 0);
  }
}

bool keepsTypingStyle(const TvdRichViewLoaderParameters& options, const IvdRVReadContext* context) {
  return context && context->KeepsTypingStyle() && options.DefaultFont;
}

template <class TEdit>
void afterLoadEdit(TEdit& editor, const TvdRichViewLoaderParameters& options, const IvdRVReadContext* context) {
  TRVDocument& doc = editor.Document();
  if (options.KeepParagraphStyle && options.DefaultFont) reduceToDefaultFont(doc);
  if (!options.SeparatorText.empty()) cutAtSeparator(doc, options);
  if (!options.LinePrefix.empty() || !options.LineSuffix.empty()) addPrefixAndSuffix(editor, options, context);
  if (!options.HeaderText.empty()) addHeader(editor, options.HeaderText);
  if (doc.ItemCount() > 0 && !doc.IsParaStart(0)) doc.SetItemBreaks(0, true, false);
  if (!options.FooterText.empty()) addFooter(editor, options.FooterText);
  if (keepsTypingStyle(options, context)) {
    keepTypingStyle(doc);
    editor.Format();
  }
}

}  // namespace

void rvAfterLoadEditDocument(TRVDocument& doc, const TvdRichViewLoaderParameters& options,
                             const IvdRVReadContext* context) {
  if (!doc.Style() || doc.ItemCount() == 0) return;
  TRVDocumentCaret caret(doc);
  afterLoadEdit(caret, options, context);
}

void rvAfterLoadEdit(TRichViewEdit& editor, TvdRichViewLoaderParameters& options, const IvdRVReadContext* context) {
  if (!editor.Style() || editor.ItemCount() == 0) return;
  editor.BeginUpdate();
  struct TEndUpdate {
    TRichViewEdit& editor;
    ~TEndUpdate() { editor.EndUpdate(); }
  } endUpdate{editor};
  afterLoadEdit(editor, options, context);
}

}  // namespace vd

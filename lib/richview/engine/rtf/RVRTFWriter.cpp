/*
 * Turns a rich-view document or table cell into RTF text. The body is built before the header,
 * because walking the items is what gives each font and colour its number; list definitions come
 * even earlier, as they name fonts too. The text is then joined in the order readers need: fonts,
 * colours, lists, body. Content is walked paragraph by paragraph, and tables call back into the
 * same walk for their cells, with a depth that grows by one per nested table. Pixel measures are
 * converted to twips on the way out.
 */
#include "lib/richview/engine/rtf/RVRTFWriter.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <map>
#include <unordered_map>

#include "lib/common/vdLocaleInfo.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/rtf/RTFWriting.h"
#include "platform/CodePage.h"

namespace vd {

namespace {

using rtf::AppendRTFText;

// A twip is 1/1440 inch, so 15 per pixel takes the screen as 96 pixels an inch: 96 pixels give
// 1440.
int twips(int pixels) { return pixels * 15; }

// Serves one save: the font and colour numbers it gives out fit only the header built by the same
// object. It keeps a reference to the style sheet, which must outlive it.
class TWriter {
 public:
  explicit TWriter(const TRVStyle& sheet) : sheet_(sheet) {}

  std::string document(const TCustomRVData& data);

 private:
  int font(const std::u16string& name, int charset);
  int color(TColor c);
  unsigned codePage(int charset) const;
  // `depth`: 0 for the document, 1 in a table's cell, 2 and more in the cells of tables nested in cells.
  void container(const TCustomRVData& data, int depth, std::string& out);
  void paragraphProps(int paraNo, const TRVMarkerItemInfo* marker, int depth, std::string& out);
  void charProps(int styleNo, std::string& out);
  void text(const std::u16string& text, int styleNo, std::string& out);
  void picture(const TRVGraphicItemInfo& item, std::string& out);
  void table(const TRVTableItemInfo& table, int depth, std::string& out);
  void listTables(std::string& out);
  std::u16string markerText(const TRVMarkerItemInfo& marker) const;

  const TRVStyle& sheet_;
  std::vector<std::pair<std::u16string, int>> fonts_;
  std::vector<TColor> colors_;
  // The tables' numbers by entry: every run asks, so a document of many fonts or colours must not walk them.
  std::map<std::pair<std::u16string, int>, int> fontNumbers_;
  std::unordered_map<TColor, int> colorNumbers_;
};

// Returns the font's zero-based number, adding it on first use. The new number is the vector's
// size before the append, so map and vector must grow together. The charset is part of the key:
// one name with two charsets makes two entries, since text is encoded by the charset of its font
// entry.
int TWriter::font(const std::u16string& name, int charset) {
  const auto [at, added] = fontNumbers_.try_emplace({name, charset}, static_cast<int>(fonts_.size()));
  if (added) fonts_.emplace_back(name, charset);
  return at->second;
}

// Numbers start at 1, because entry 0 of the colour table is the automatic colour. Callers take a
// result of 0 as "write no colour word".
int TWriter::color(TColor c) {
  if (c == clNone || c < 0) return 0;  // none, or a system colour: automatic
  const auto [at, added] = colorNumbers_.try_emplace(c, static_cast<int>(colors_.size()) + 1);
  if (added) colors_.push_back(c);
  return at->second;
}

// The default and symbol charsets, values outside 0 to 255 and charsets without a usable code page
// fall back to the system code page, the same one the header names in \ansicpg. Font names and
// text runs both choose their encoding here, so they stay in step with the \fcharset written for
// the font.
unsigned TWriter::codePage(int charset) const {
  unsigned cp = 0;
  if (charset != DEFAULT_CHARSET && charset != SYMBOL_CHARSET && charset >= 0 && charset <= 255 &&
      CharSet2CodePage(static_cast<uint8_t>(charset), cp) && platform::isValidCodePage(cp))
    return cp;
  return platform::systemCodePage();
}

// Starts from \plain, so a run inherits nothing from the one before and only settings that differ
// from the defaults need a word.
void TWriter::charProps(int styleNo, std::string& out) {
  const TFontInfo* s = sheet_.TextStyles.Item(styleNo);
  if (!s) s = sheet_.TextStyles.Item(0);
  out += "\\plain";
  if (!s) return;
  out += "\\f" + std::to_string(font(s->FontName, s->Charset));
  // \fs counts half points: size 10 is written as \fs20. The lower bound keeps a zero or negative
  // size from reaching the file.
  out += "\\fs" + std::to_string(std::max(1, s->Size) * 2);
  if (s->Style & fsBold) out += "\\b";
  if (s->Style & fsItalic) out += "\\i";
  if (s->Style & fsUnderline) out += "\\ul";
  if (s->Style & fsStrikeOut) out += "\\strike";
  if (int c = color(s->Color)) out += "\\cf" + std::to_string(c);
  if (int c = color(s->BackColor)) out += "\\chcbpat" + std::to_string(c);
  if (s->VShift > 0) out += "\\super";
  if (s->VShift < 0) out += "\\sub";
  if (s->CharSpacing) out += "\\expndtw" + std::to_string(twips(s->CharSpacing));
  if (s->BiDiMode == rvbdRightToLeft) out += "\\rtlch";
  if (s->BiDiMode == rvbdLeftToRight) out += "\\ltrch";
  // The space ends the last control word; without it a run starting with a letter or digit would
  // be read as part of that word. Readers swallow it, so it adds nothing to the text.
  out += ' ';
}

void TWriter::text(const std::u16string& value, int styleNo, std::string& out) {
  const TFontInfo* s = sheet_.TextStyles.Item(styleNo);
  AppendRTFText(out, value, codePage(s ? s->Charset : DEFAULT_CHARSET));
}

// The table words of a paragraph at that depth: a nested table's paragraphs name their depth.
std::string inTable(int depth) {
  if (depth <= 0) return {};
  return depth == 1 ? "\\intbl" : "\\intbl\\itap" + std::to_string(depth);
}

// Writes the paragraph's settings after a \pard that clears those of the previous paragraph. A
// paragraph with a valid list level takes its left and first-line indents from that level instead
// of from its paragraph style.
void TWriter::paragraphProps(int paraNo, const TRVMarkerItemInfo* marker, int depth, std::string& out) {
  out += "\\pard";
  out += inTable(depth);
  const TParaInfo* p = sheet_.ParaStyles.Item(paraNo);
  if (!p) p = sheet_.ParaStyles.Item(0);
  if (!p) return;
  static constexpr const char* kAlign[] = {"\\ql", "\\qr", "\\qc", "\\qj"};
  // Indexed by the alignment's value, so the array must keep the enumeration's order. Values past
  // rvaJustify become left aligned.
  out += kAlign[p->Alignment <= rvaJustify ? p->Alignment : 0];
  const TRVListInfo* list = marker ? sheet_.ListStyles.Item(marker->ListNo) : nullptr;
  if (list && marker->Level >= 0 && marker->Level < static_cast<int>(list->Levels.size())) {
    const TRVListLevel& level = list->Levels[marker->Level];
    // \fi is relative to \li, hence the difference: a left indent of 48 pixels with the marker at
    // 24 gives \li720\fi-360, a hanging marker.
    out += "\\li" + std::to_string(twips(level.LeftIndent)) +
           "\\fi" + std::to_string(twips(level.MarkerIndent - level.LeftIndent));
  } else {
    if (p->LeftIndent) out += "\\li" + std::to_string(twips(p->LeftIndent));
    if (p->FirstIndent) out += "\\fi" + std::to_string(twips(p->FirstIndent));
  }
  if (p->RightIndent) out += "\\ri" + std::to_string(twips(p->RightIndent));
  if (p->SpaceBefore) out += "\\sb" + std::to_string(twips(p->SpaceBefore));
  if (p->SpaceAfter) out += "\\sa" + std::to_string(twips(p->SpaceAfter));
  switch (p->LineSpacingType) {
    case rvlsPercent:
      // With \slmult1 a single line is 240, so 150 percent becomes \sl360. 100 percent is the
      // default after \pard and is left out.
      if (p->LineSpacing != 100) out += "\\sl" + std::to_string(p->LineSpacing * 240 / 100) + "\\slmult1";
      break;
    case rvlsLineHeightAtLeast:
    case rvlsSpaceBetween:
      // A positive \sl with \slmult0 is a minimum height, which the text may exceed.
      out += "\\sl" + std::to_string(twips(p->LineSpacing)) + "\\slmult0";
      break;
    case rvlsLineHeightExact:
      // The minus sign makes the height exact: 20 pixels become \sl-300.
      out += "\\sl-" + std::to_string(twips(p->LineSpacing)) + "\\slmult0";
      break;
  }
  if (p->BiDiMode == rvbdRightToLeft) out += "\\rtlpar";
  if (p->BiDiMode == rvbdLeftToRight) out += "\\ltrpar";
  if (p->Options & rvpaoKeepLinesTogether) out += "\\keep";
  if (p->Options & rvpaoKeepWithNext) out += "\\keepn";
  if (int c = color(p->Background.Color)) out += "\\cbpat" + std::to_string(c);
  if (p->Border.Style != rvbNone && p->Border.VisibleBorders.Bottom) {
    out += "\\brdrb\\brdrs\\brdrw" + std::to_string(std::max(1, p->Border.Width) * 15);
    if (int c = color(p->Border.Color)) out += "\\brdrcf" + std::to_string(c);
  }
  if (marker && list) {
    // ListNo counts from 0 and \ls from 1; the override table in listTables() uses the same shift,
    // so both must change together.
    out += "\\ls" + std::to_string(marker->ListNo + 1) + "\\ilvl" + std::to_string(marker->Level);
  }
  out += ' ';
}

// Returns the text as last numbered, which is why document() updates the numbering before the body
// is written.
std::u16string TWriter::markerText(const TRVMarkerItemInfo& marker) const { return marker.MarkerText; }

// Encodes the picture as PNG in hexadecimal. An empty image or a failed encoding returns before
// anything is appended, so no half-open group is left. \picw and \pich hold the image's own
// pixels, the goal words its displayed size in twips: an image 200 pixels wide shown at 100 gives
// \picw200 and \picwgoal1500.
void TWriter::picture(const TRVGraphicItemInfo& item, std::string& out) {
  if (item.Image.isNull()) return;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!item.Image.save(&buffer, "PNG")) return;
  const int w = item.ImageWidth > 0 ? item.ImageWidth : item.Image.width();
  const int h = item.ImageHeight > 0 ? item.ImageHeight : item.Image.height();
  out += "{\\pict\\pngblip\\picw" + std::to_string(item.Image.width()) + "\\pich" +
         std::to_string(item.Image.height()) + "\\picwgoal" + std::to_string(twips(w)) + "\\pichgoal" +
         std::to_string(twips(h)) + "\n";
  static constexpr char kHex[] = "0123456789abcdef";
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out += kHex[b >> 4];
    out += kHex[b & 15];
    // A line break after 64 bytes, or 128 digits, keeps lines short; readers ignore breaks inside
    // picture data.
    if (i % 64 == 63) out += '\n';
  }
  out += "}";
}

// Each pass of the outer loop writes one paragraph and moves past its last item. Together with
// table() this is recursive: the document is depth 0, its tables and their cells' paragraphs depth
// 1, a table inside such a cell depth 2.
void TWriter::container(const TCustomRVData& data, int depth, std::string& out) {
  const bool inCell = depth > 0;
  const int count = data.ItemCount();
  for (int i = 0; i < count;) {
    // One paragraph: items i..last.
    int last = i;
    while (last + 1 < count && !data.IsParaStart(last + 1)) ++last;
    if (const TRVTableItemInfo* t = data.GetTable(i)) {
      // No \par follows a table, since its last row mark already ends it.
      table(*t, depth + 1, out);
      i = last + 1;
      continue;
    }
    const TRVMarkerItemInfo* marker = data.GetItemAs<TRVMarkerItemInfo>(i);
    // A break, or a rule of a kind of its own (a page's), alone in its paragraph.
    if (data.GetItemAs<TRVBreakItemInfo>(i) && i == last) {
      // The rule is written as the bottom border of an empty paragraph, at least one pixel thick.
      const auto* rule = data.GetItemAs<TRVBreakItemInfo>(i);
      out += "\\pard";
      out += inTable(depth);
      out += "\\brdrb\\brdrs\\brdrw" + std::to_string(std::max(1, static_cast<int>(rule->LineWidth)) * 15);
      if (int c = color(rule->Color)) out += "\\brdrcf" + std::to_string(c);
      out += ' ';
    } else {
      paragraphProps(data.GetItemPara(i), marker, depth, out);
    }
    if (marker) {
      // The marker as text for readers without lists.
      out += "{\\listtext\\pard\\plain ";
      AppendRTFText(out, markerText(*marker), platform::systemCodePage());
      out += "\\tab}";
    }
    for (int k = i; k <= last; ++k) {
      const int kind = data.GetItemStyle(k);
      // The first item is left out because its break is the start of the paragraph itself, already
      // made by the previous \par or cell mark.
      if (k > i && data.IsLineBreak(k)) out += "\\line ";
      if (kind >= 0) {
        const std::u16string tag = data.GetItemTag(k);
        // The pieces of a word the document split go as the one text they were read as.
        std::u16string value = data.GetItemText(k);
        // Moves k along with the pieces: for a word held in items 4 to 6, value gets all three
        // texts and k ends at 6, so the outer loop goes on with 7. Style and tag are those of the
        // first piece. The bound by `last` keeps the join inside the paragraph.
        for (const int lastPiece = std::min(last, LastPieceOfWord(data, k)); k < lastPiece;)
          value += data.GetItemText(++k);
        const TFontInfo* s = sheet_.TextStyles.Item(kind);
        // A link needs both a style marked as a jump and a target in the tag. The run then goes
        // into the field's result group, and the two braces added after it close that group and
        // the field.
        const bool link = s && s->Jump && !tag.empty();
        if (link) {
          out += "{\\field{\\*\\fldinst HYPERLINK \"";
          AppendRTFText(out, tag, platform::systemCodePage());
          out += "\"}{\\fldrslt";
        }
        // The group confines the run's character settings to the run.
        out += '{';
        charProps(kind, out);
        text(value, kind, out);
        out += '}';
        if (link) out += "}}";
      } else if (kind == rvsTab) {
        out += '{';
        charProps(data.GetItemTextStyle(k), out);
        out += "\\tab}";
      } else if (const auto* graphic = data.GetItemAs<TRVGraphicItemInfo>(k)) {
        picture(*graphic, out);
      }
    }
    i = last + 1;
    // The last paragraph of a cell ends with the cell.
    if (!(inCell && i >= count)) out += "\\par\n";
  }
}

// A table at `depth` 1 is written as rows of \cell ended by \row after their \trowd; a table nested in a
// cell (depth 2 and more) as readers of nested tables expect: its paragraphs carry \itap, its cells end with
// \nestcell and each row's definition follows its cells in a \nesttableprops group ended by \nestrow.
void TWriter::table(const TRVTableItemInfo& t, int depth, std::string& out) {
  const bool nested = depth > 1;
  const int rows = t.RowCount(), cols = t.ColCount();
  // Column widths: from cells that span one column, an inch where none says.
  std::vector<int> widths(cols, 0);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      if (const TRVTableCellData* cell = t.Cells(r, c); cell && cell->ColSpan() == 1 && cell->BestWidth > 0)
        widths[c] = std::max(widths[c], cell->BestWidth);
  // Running sums in twips, with column c between edges[c] and edges[c + 1]. Widths of 100, none
  // and 50 pixels give 0, 1500, 2940 and 3690.
  std::vector<int> edges(cols + 1, 0);
  for (int c = 0; c < cols; ++c) edges[c + 1] = edges[c] + (widths[c] > 0 ? twips(widths[c]) : 1440);
  // The cell that covers each place of the grid.
  auto originOf = [&](int r, int c) -> const TRVTableCellData* {
    // Searches up and to the left for a cell whose spans reach this place. A cell at row 0, column
    // 1 spanning two rows and two columns covers row 1, column 2, as 0 + 2 > 1 and 1 + 2 > 2. A
    // place that nothing covers gives null.
    for (int rr = r; rr >= 0; --rr)
      for (int cc = c; cc >= 0; --cc)
        if (const TRVTableCellData* cell = t.Cells(rr, cc);
            cell && rr + cell->RowSpan() > r && cc + cell->ColSpan() > c)
          return cell;
    return nullptr;
  };
  // Borders as word processors write them: the table's edges on the row, each cell's four sides on the cell.
  auto border = [&](std::string_view word, bool shown, int width, TColor colour) {
    std::string b = "\\";
    b += word;
    if (!shown) return b + "\\brdrnone";
    b += "\\brdrs\\brdrw" + std::to_string(std::max(1, width) * 15);
    if (int k = color(colour)) b += "\\brdrcf" + std::to_string(k);
    return b;
  };
  for (int r = 0; r < rows; ++r) {
    // Kept apart from the output because its place differs: before the cells in an outer table,
    // after them in a nested one.
    std::string rowDef = "\\trowd\\trgaph108\\trleft0";
    if (t.BorderWidth > 0)
      for (std::string_view edge : {"trbrdrt", "trbrdrl", "trbrdrb", "trbrdrr"})
        rowDef += border(edge, true, t.BorderWidth, t.BorderColor);
    std::vector<std::pair<const TRVTableCellData*, bool>> cells;  // the cell, whether it continues one above
    for (int c = 0; c < cols;) {
      const TRVTableCellData* cell = originOf(r, c);
      const int span = cell ? cell->ColSpan() : 1;
      // A cell merged over three rows is \clvmgf in its first row and \clvmrg in the next two. Its
      // content is written in the first row only; the others get an empty paragraph.
      const bool continued = cell && cell->Row() < r;
      if (cell && cell->RowSpan() > 1) rowDef += continued ? "\\clvmrg" : "\\clvmgf";
      if (cell) {
        if (int k = color(cell->Color)) rowDef += "\\clcbpat" + std::to_string(k);
        if (cell->VAlign == rvvaMiddle) rowDef += "\\clvertalc";
        if (cell->VAlign == rvvaBottom) rowDef += "\\clvertalb";
        if (t.CellBorderWidth > 0) {
          // The cell's own border colour wins over the table's, which serves when the cell has
          // none.
          const TColor colour = cell->BorderColor != clNone ? cell->BorderColor : t.CellBorderColor;
          const TRVBooleanRect& shown = cell->VisibleBorders;
          rowDef += border("clbrdrt", shown.Top, t.CellBorderWidth, colour) +
                    border("clbrdrl", shown.Left, t.CellBorderWidth, colour) +
                    border("clbrdrb", shown.Bottom, t.CellBorderWidth, colour) +
                    border("clbrdrr", shown.Right, t.CellBorderWidth, colour);
        }
      }
      // \cellx closes the definition of one cell, so all its properties must be written before it.
      // It gives the right edge: a cell at column 1 spanning two ends at edges[3]. The bound keeps
      // a span that runs past the grid within the array.
      rowDef += "\\cellx" + std::to_string(edges[std::min(cols, c + std::max(1, span))]);
      // One entry for each \cellx, so the row gets as many cell marks as definitions. A cell
      // spanning columns counts once in both.
      cells.emplace_back(cell, continued);
      c += std::max(1, span);
    }
    if (!nested) out += rowDef + '\n';
    for (const auto& [cell, continued] : cells) {
      if (cell && !continued && cell->ItemCount() > 0) {
        container(*cell, depth, out);
        // A cell that ends with a table ends with a paragraph of its own after it.
        if (cell->GetTable(cell->ItemCount() - 1)) out += "\\pard" + inTable(depth) + ' ';
      } else {
        // An empty or continued cell still needs a paragraph of the right depth for its mark to
        // end.
        out += "\\pard" + inTable(depth) + ' ';
      }
      out += nested ? "\\nestcell\n" : "\\cell\n";
    }
    // Readers that know nested tables use the \nesttableprops group; the \nonesttables group gives
    // the others a paragraph end instead.
    if (nested)
      out += "{\\*\\nesttableprops" + rowDef + "\\nestrow}{\\nonesttables\\par}\n";
    else
      out += "\\row\n";
  }
}

// Writes a definition for each list style, then an override for each, since paragraphs refer to
// overrides by \ls and not to the lists directly.
void TWriter::listTables(std::string& out) {
  if (sheet_.ListStyles.Count() == 0) return;
  out += "{\\*\\listtable\n";
  for (int i = 0; i < sheet_.ListStyles.Count(); ++i) {
    const TRVListInfo& list = sheet_.ListStyles[i];
    out += "{\\list\\listtemplateid" + std::to_string(i + 1) + "\\listsimple0";
    // RTF has nine list levels, 0 to 8; deeper ones are dropped.
    for (size_t k = 0; k < list.Levels.size() && k < 9; ++k) {
      const TRVListLevel& level = list.Levels[k];
      int nfc = 0;
      switch (level.ListType) {
        case rvlstUpperRoman:
          nfc = 1;
          break;
        case rvlstLowerRoman:
          nfc = 2;
          break;
        case rvlstUpperAlpha:
          nfc = 3;
          break;
        case rvlstLowerAlpha:
          nfc = 4;
          break;
        case rvlstDecimal:
        case rvlstImageListCounter:
          nfc = 0;
          break;
        default:
          // Every other list type is written as a bullet, whose format text is used as it stands,
          // without looking for level numbers.
          nfc = 23;
          break;
      }
      out += "\n{\\listlevel\\levelnfc" + std::to_string(nfc) + "\\levelnfcn" + std::to_string(nfc) +
             "\\leveljc0\\levelstartat" + std::to_string(level.StartFrom) + "\\levelfollow0";
      // The level text: its length, then the text with the level numbers as characters 0 to 8.
      std::u16string format = level.FormatStringW;
      if (format.empty()) {
        // The cast keeps bytes from 0x80 up from turning negative where char is signed: 0xB7 must
        // become character 0xB7, which is later written back as the same byte.
        for (char ch : level.FormatString) format.push_back(static_cast<unsigned char>(ch));
      }
      std::u16string textW;
      std::string numbers;
      if (nfc == 23) {
        textW = format;
      } else {
        // The engine's format ("%s" the next level from the first, "%N:s" level N, "%%" a percent sign)
        // becomes RTF level text: each number a character 0 to 8 naming its level, its place listed in
        // \levelnumbers.
        int next = 0;
        // For the second level, "%s.%s." becomes the characters 0, '.', 1, '.', with the numbers
        // at places 1 and 3: \leveltext is \'04\'00.\'01. and \levelnumbers is \'01\'03.
        for (size_t p = 0; p < format.size(); ++p) {
          if (format[p] != u'%') {
            textW.push_back(format[p]);
            continue;
          }
          size_t q = p + 1;
          int index = -1;
          if (q < format.size() && format[q] >= u'0' && format[q] <= u'9') {
            index = 0;
            // The cap stops a long row of digits from overflowing; anything above 8 is dropped
            // below anyway.
            while (q < format.size() && format[q] >= u'0' && format[q] <= u'9')
              index = std::min(index * 10 + (format[q++] - u'0'), 100);
            if (q < format.size() && format[q] == u':') ++q;
          }
          if (q < format.size() && format[q] == u's') {
            // Only a plain %s moves the counter on; one with an explicit level leaves it alone.
            if (index < 0) index = next++;
            // A reference to a level deeper than this one, or past 8, is dropped from the text,
            // though its characters are still consumed.
            if (index <= static_cast<int>(k) && index <= 8) {
              // Places count from 1, because the length character stands before the text.
              const size_t place = textW.size() + 1;
              numbers += "\\'";
              numbers += "0123456789abcdef"[(place >> 4) & 15];
              numbers += "0123456789abcdef"[place & 15];
              textW.push_back(static_cast<char16_t>(index));
            }
            p = q;
          } else if (q < format.size() && format[q] == u'%') {
            textW.push_back(u'%');
            p = q;
          } else {
            // Not a known form, so the percent sign is kept and p stays on it; the characters
            // after it are then read as ordinary text.
            textW.push_back(u'%');
          }
        }
      }
      out += "{\\leveltext\\'";
      // The length goes out as two hex digits, so the text is cut at 255 characters and the loop
      // below writes just that many.
      const size_t length = std::min<size_t>(textW.size(), 255);
      out += "0123456789abcdef"[length >> 4];
      out += "0123456789abcdef"[length & 15];
      const bool eightBit = level.FormatStringW.empty();
      for (size_t p = 0; p < length; ++p) {
        const char16_t ch = textW[p];
        // Level numbers must go out as raw \'xx bytes, not as text. So must the upper half of an
        // 8-bit format, whose bytes have meaning in the level's own font and would be changed by a
        // conversion through the system code page.
        if (ch < 10 || (eightBit && ch >= 0x80 && ch <= 0xFF)) {
          out += "\\'";
          out += "0123456789abcdef"[ch >> 4];
          out += "0123456789abcdef"[ch & 15];
        } else {
          AppendRTFText(out, std::u16string(1, ch), platform::systemCodePage());
        }
      }
      out += ";}{\\levelnumbers" + numbers + ";}";
      const bool ownFont = !(level.Font == TRVListLevel::DefaultFont());
      // A bullet names its font even when it is the default, since the font decides which sign its
      // character shows.
      if (ownFont || nfc == 23) out += "\\f" + std::to_string(font(level.Font.Name, level.Font.Charset));
      out += "\\fi" + std::to_string(twips(level.MarkerIndent - level.LeftIndent)) + "\\li" +
             std::to_string(twips(level.LeftIndent)) + "}";
    }
    out += "\\listid" + std::to_string(i + 1) + "}\n";
  }
  out += "}\n{\\*\\listoverridetable\n";
  for (int i = 0; i < sheet_.ListStyles.Count(); ++i)
    out += "{\\listoverride\\listid" + std::to_string(i + 1) + "\\listoverridecount0\\ls" + std::to_string(i + 1) +
           "}\n";
  out += "}\n";
}

// Assembles the file; the lists and the body must both be complete before the font and colour
// tables are written from what they collected.
std::string TWriter::document(const TCustomRVData& data) {
  data.Document().UpdateNumbering();
  // The body first: it finds the fonts and colours that the header lists.
  std::string lists, body;
  listTables(lists);
  container(data, 0, body);
  // \deff0 below names font 0, so the table needs an entry even when no text or list asked for
  // one.
  if (fonts_.empty()) font(u"Arial", DEFAULT_CHARSET);
  std::string out = "{\\rtf1\\ansi\\ansicpg" + std::to_string(platform::systemCodePage()) + "\\deff0\\uc1\n{\\fonttbl";
  for (size_t i = 0; i < fonts_.size(); ++i) {
    out += "{\\f" + std::to_string(i) + "\\fnil\\fcharset" + std::to_string(fonts_[i].second) + ' ';
    // The name is encoded in the code page of the charset declared just before it, by which
    // readers decode it.
    AppendRTFText(out, fonts_[i].first, codePage(fonts_[i].second));
    out += ";}";
  }
  // The lone semicolon is entry 0, the automatic colour, and is what makes the numbers from
  // color() start at 1.
  out += "}\n{\\colortbl;";
  for (TColor c : colors_) {
    // Red is in the lowest byte: 0x0080FF is written as red 255, green 128, blue 0.
    out += "\\red" + std::to_string(c & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) + "\\blue" +
           std::to_string((c >> 16) & 0xFF) + ';';
  }
  out += "}\n";
  out += lists;
  out += body;
  out += "}\n";
  return out;
}

}  // namespace

// Returns an empty string when the data has no style sheet, as fonts, paragraphs and lists are all
// looked up there.
std::string SaveRTF(const TCustomRVData& data) {
  const TRVStyle* sheet = data.GetRVStyle();
  if (!sheet) return {};
  RVCheckCellBounds(data);
  TWriter writer(*sheet);
  return writer.document(data);
}

}  // namespace vd

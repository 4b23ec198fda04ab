/*
 * Writes a document's items and its style sheet as plain text with a fixed field order, so that
 * two dumps can be compared line by line. DumpDocument joins DumpItems and DumpStyles; the item
 * part updates the numbering and then hands over to dumpItems, which calls itself for table cells.
 * The output string is passed down by reference and grows in document order. Text values go
 * through quote and colours through hex, which keeps a record on one line whatever its text holds.
 */
#include "lib/richview/engine/RVDump.h"

#include <QString>
#include <cstdio>

#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVTable.h"

namespace vd {

namespace {

std::string dumpUtf8(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }

// Works on UTF-8 bytes, which is sound because the bytes of a multi-byte character are 0x80 or
// above and cannot match an escaped one.
std::string quote(const std::u16string& s) {
  std::string out = "\"";
  for (char ch : dumpUtf8(s)) {
    // Just the backslash is added here; the character itself follows at the end of the loop, so
    // a"b becomes a\"b between the outer quotes.
    if (ch == '"' || ch == '\\') out += '\\';
    if (ch == '\n') {
      out += "\\n";
      continue;
    }
    if (ch == '\r') {
      out += "\\r";
      continue;
    }
    if (ch == '\t') {
      out += "\\t";
      continue;
    }
    out += ch;
  }
  return out + "\"";
}

// The unsigned cast prints negative colours in two's complement, so -1 gives FFFFFFFF and 255
// gives 000000FF. Eight digits and the terminator fit the buffer.
std::string hex(TColor c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(c));
  return buf;
}

std::string kindName(int kind) {
  switch (kind) {
    case rvsBreak:
      return "break";
    case rvsCheckpoint:
      return "checkpoint";
    case rvsPicture:
      return "picture";
    case rvsHotspot:
      return "hotspot";
    case rvsComponent:
      return "control";
    case rvsBullet:
      return "bullet";
    case rvsHotPicture:
      return "hotpicture";
    case rvsListMarker:
      return "marker";
    case rvsTab:
      return "tab";
    case rvsTable:
      return "table";
    default:
      // Text items have no kind constant: their kind is the text style number, zero or above. An
      // unlisted negative kind is printed with its number, so the dump still tells such kinds
      // apart.
      return kind >= 0 ? "text" : "kind" + std::to_string(kind);
  }
}

// Item numbers restart at 0 in each cell; the indent shows which container they belong to. Cell
// lines sit two spaces deeper than their table and the cell's items four.
void dumpItems(const TCustomRVData& data, const std::string& indent, std::string& out) {
  const int count = data.ItemCount();
  for (int i = 0; i < count; ++i) {
    const int kind = data.GetItemStyle(i);
    out += indent + "item " + std::to_string(i) + " " + kindName(kind);
    // Paragraph start wins over line break, so an item for which both hold shows P.
    out += data.IsParaStart(i) ? " P" : data.IsLineBreak(i) ? " L" : " -";
    // For text the kind already is the style number; other kinds are asked for the text style they
    // carry.
    out += " style=" + std::to_string(kind >= 0 ? kind : data.GetItemTextStyle(i));
    out += " para=" + std::to_string(data.GetItemPara(i));
    const std::u16string tag = data.GetItemTag(i);
    const std::u16string name = data.GetItemName(i);
    // Tag and name are left out when empty, so a missing field in the dump means an empty value.
    if (!tag.empty()) out += " tag=" + quote(tag);
    if (!name.empty()) out += " name=" + quote(name);
    if (kind >= 0) out += " text=" + quote(data.GetItemText(i));
    if (kind == rvsTab && !data.GetTabLeader(i).empty()) out += " leader=" + quote(data.GetTabLeader(i));
    if (TCustomRVItemInfo* item = data.GetItem(i)) out += item->DumpProperties();
    out += "\n";
    if (TRVTableItemInfo* table = data.GetTable(i)) {
      for (int r = 0; r < table->RowCount(); ++r)
        for (int c = 0; c < table->ColCount(); ++c) {
          TRVTableCellData* cell = table->Cells(r, c);
          // Grid positions without a cell of their own are skipped, leaving a gap in the row and
          // column numbers.
          if (!cell) continue;
          out += indent + "  cell " + std::to_string(r) + "," + std::to_string(c) +
                 " span=" + std::to_string(cell->RowSpan()) + "x" + std::to_string(cell->ColSpan()) +
                 " color=" + hex(cell->Color) + " valign=" + std::to_string(cell->VAlign) +
                 " width=" + std::to_string(cell->BestWidth) + "\n";
          dumpItems(*cell, indent + "    ", out);
        }
    }
  }
}

}  // namespace

std::string DumpItems(const TCustomRVData& data) {
  // Runs before anything is printed, and once per dump, since the recursion goes through dumpItems
  // and not through here.
  data.Document().UpdateNumbering();
  std::string out;
  dumpItems(data, "", out);
  return out;
}

// Styles are listed by index, the same numbers that the style= and para= fields of the item lines
// refer to.
std::string DumpStyles(const TRVStyle& sheet) {
  std::string out;
  for (int i = 0; i < sheet.TextStyles.Count(); ++i) {
    const TFontInfo& s = sheet.TextStyles[i];
    out += "text " + std::to_string(i) + " font=" + quote(s.FontName) + " size=" + std::to_string(s.Size) +
           " style=" + std::to_string(s.Style) + " color=" + hex(s.Color) + " back=" + hex(s.BackColor) +
           " charset=" + std::to_string(s.Charset) + " unicode=" + std::to_string(s.Unicode) +
           " bidi=" + std::to_string(s.BiDiMode) + " jump=" + std::to_string(s.Jump) +
           " hover=" + hex(s.HoverColor) + " hoverback=" + hex(s.HoverBackColor) +
           " cursor=" + std::to_string(s.JumpCursor) + " vshift=" + std::to_string(s.VShift) +
           " spacing=" + std::to_string(s.CharSpacing) + " protection=" + std::to_string(s.Protection) +
           " base=" + std::to_string(s.BaseStyleNo) + " next=" + std::to_string(s.NextStyleNo) +
           " standard=" + std::to_string(s.Standard) + s.DumpExtra() + "\n";
  }
  for (int i = 0; i < sheet.ParaStyles.Count(); ++i) {
    const TParaInfo& p = sheet.ParaStyles[i];
    const TRVBorder& b = p.Border;
    // Slashes join values that belong together: line spacing with its type, and the border's
    // style, colour and width.
    out += "para " + std::to_string(i) + " align=" + std::to_string(p.Alignment) +
           " first=" + std::to_string(p.FirstIndent) + " left=" + std::to_string(p.LeftIndent) +
           " right=" + std::to_string(p.RightIndent) + " before=" + std::to_string(p.SpaceBefore) +
           " after=" + std::to_string(p.SpaceAfter) + " spacing=" + std::to_string(p.LineSpacing) + "/" +
           std::to_string(p.LineSpacingType) + " bidi=" + std::to_string(p.BiDiMode) +
           " options=" + std::to_string(p.Options) + " back=" + hex(p.Background.Color) +
           " border=" + std::to_string(b.Style) + "/" + hex(b.Color) + "/" + std::to_string(b.Width) +
           " base=" + std::to_string(p.BaseStyleNo) + " next=" + std::to_string(p.NextParaNo) +
           " standard=" + std::to_string(p.Standard) + p.DumpExtra() + "\n";
  }
  for (int i = 0; i < sheet.ListStyles.Count(); ++i) {
    const TRVListInfo& l = sheet.ListStyles[i];
    out += "list " + std::to_string(i) + " levels=" + std::to_string(l.Levels.size()) +
           " standard=" + std::to_string(l.Standard) + l.DumpExtra() + "\n";
    for (size_t k = 0; k < l.Levels.size(); ++k) {
      const TRVListLevel& v = l.Levels[k];
      std::u16string format8(v.FormatString.begin(), v.FormatString.end());
      // Where char is signed, copying byte 0xE9 into a 16-bit unit gives 0xFFE9; the cast brings
      // it back to 0x00E9. Each byte thus prints as the code point of the same value, with no code
      // page involved.
      for (auto& ch : format8) ch = static_cast<unsigned char>(ch);
      out += "  level " + std::to_string(k) + " type=" + std::to_string(v.ListType) +
             " format=" + quote(format8) + " formatW=" + quote(v.FormatStringW) + " font=" +
             quote(v.Font.Name) + "/" + std::to_string(v.Font.Size) + "/" + std::to_string(v.Font.Style) + "/" +
             hex(v.Font.Color) + "/" + std::to_string(v.Font.Charset) + " start=" + std::to_string(v.StartFrom) +
             " first=" + std::to_string(v.FirstIndent) + " left=" + std::to_string(v.LeftIndent) +
             " marker=" + std::to_string(v.MarkerIndent) + " align=" + std::to_string(v.MarkerAlignment) +
             " options=" + std::to_string(v.Options) + "\n";
    }
  }
  return out;
}

std::string DumpDocument(const TCustomRVData& data) {
  std::string out = DumpItems(data);
  // Without a style sheet even the "styles" heading is missing, so the dump ends with the items.
  if (const TRVStyle* sheet = data.GetRVStyle()) out += "styles\n" + DumpStyles(*sheet);
  return out;
}

}  // namespace vd

#include "lib/richview/engine/rtf/RVRTFReader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <map>
#include <set>
#include <span>

#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVTable.h"

namespace vd {

static_assert(rtf::TRTFLimits{}.MaxTableDepth == kRVMostNestedTables, "the writers check the nesting the reader keeps");

namespace {

using namespace rtf;

// Twips to the style sheet's pixels (96 per inch).
int px(int twips) { return twips >= 0 ? (twips + 7) / 15 : -((-twips + 7) / 15); }

struct TBuildError {
  std::string Message;
};

// The columns of a table: every cell edge of every row.
struct TGrid {
  std::vector<int> Edges;
  int column(int edge) const {
    return static_cast<int>(std::lower_bound(Edges.begin(), Edges.end(), edge) - Edges.begin());
  }
};

// A border's width in the sheet's pixels: at least one for a border shown, one where the file gives none.
int borderPixels(const TRTFBorder& border) { return border.Width > 0 ? std::max(1, px(border.Width)) : 1; }

// The table's own border: the widest edge of any row that shows one.
void tableEdges(TRVTableItemInfo& table, const TRTFTable& t) {
  for (const TRTFRow& row : t.Rows)
    for (const TRTFBorder* edge : {&row.Edges.Top, &row.Edges.Left, &row.Edges.Bottom, &row.Edges.Right}) {
      if (!edge->Shown) continue;
      if (table.BorderWidth == 0 && edge->Color != clNone) table.BorderColor = edge->Color;
      table.BorderWidth = std::max(table.BorderWidth, borderPixels(*edge));
    }
}

// A cell's borders: its own (\clbrdr*), or, where the cell names none, its row's edges and the lines between
// cells (\trbrdr*), as word processors draw them. The table's cell border width is the widest shown.
void cellBorders(TRVTableItemInfo& table, TRVTableCellData& target, const TRTFRow& row, const TRTFCell& cell,
                 bool firstRow, bool lastRow, bool firstCell, bool lastCell) {
  const TRTFBorders& b = cell.Borders;
  const bool own = b.Top.Given || b.Left.Given || b.Bottom.Given || b.Right.Given;
  const TRTFBorder* top = own ? &b.Top : firstRow ? &row.Edges.Top : &row.InsideH;
  const TRTFBorder* left = own ? &b.Left : firstCell ? &row.Edges.Left : &row.InsideV;
  const TRTFBorder* bottom = own ? &b.Bottom : lastRow ? &row.Edges.Bottom : &row.InsideH;
  const TRTFBorder* right = own ? &b.Right : lastCell ? &row.Edges.Right : &row.InsideV;
  target.VisibleBorders = {left->Shown, top->Shown, right->Shown, bottom->Shown};
  for (const TRTFBorder* side : {top, left, bottom, right}) {
    if (!side->Shown) continue;
    if (side->Color != clNone && target.BorderColor == clNone) target.BorderColor = side->Color;
    table.CellBorderWidth = std::max(table.CellBorderWidth, borderPixels(*side));
  }
}

TGrid gridOf(const TRTFTable& table) {
  std::set<int> edges;
  for (const TRTFRow& row : table.Rows) {
    int x = row.Left;
    edges.insert(x);
    for (const TRTFCell& cell : row.Cells) {
      x = std::max(cell.Right, x + 1);
      edges.insert(x);
    }
  }
  TGrid grid;
  grid.Edges.assign(edges.begin(), edges.end());
  return grid;
}

class TBuilder {
 public:
  TBuilder(TRVStyle& sheet, const TRTFDocument& doc, const TRVRTFLimits& limits)
      : sheet_(sheet), doc_(doc), limits_(limits), textStyles_(doc.CharFormats.size(), -1) {}

  // Decodes the pictures and checks the tables (nested ones included, with the cells `into` already holds);
  // throws TBuildError beyond a limit.
  void prepare(const TCustomRVData& into);
  void addBlocks(TCustomRVData& into, std::span<const TRTFBlock> blocks);

 private:
  int textStyle(int format);
  int paraStyle(TRTFParaFormat format, bool list, bool rule);
  int listStyle(int overrideNumber);
  void addParagraph(TCustomRVData& into, const TRTFParagraph& p);
  void addText(TCustomRVData& into, std::u16string_view text, int style, bool& first, bool& lineBreak, int paraNo,
               const std::u16string& link);
  void addTable(TCustomRVData& into, const TRTFTable& table);
  void checkTables(const std::vector<TRTFBlock>& blocks, int64_t& cells) const;
  QImage decode(const TRTFPicture& picture);

  TRVStyle& sheet_;
  const TRTFDocument& doc_;
  const TRVRTFLimits& limits_;
  std::vector<int> textStyles_;
  std::map<int, int> lists_;                  // \ls number -> list style (-1 none)
  std::set<std::pair<int, int>> restarted_;  // (\ls, level) whose start override was used
  std::vector<QImage> images_;
};

void TBuilder::checkTables(const std::vector<TRTFBlock>& blocks, int64_t& cells) const {
  for (const TRTFBlock& block : blocks) {
    if (!block.Table) continue;
    const TGrid grid = gridOf(*block.Table);
    const int64_t columns = std::max<int64_t>(1, static_cast<int64_t>(grid.Edges.size()) - 1);
    if (columns * static_cast<int64_t>(block.Table->Rows.size()) > limits_.MaxTableCells)
      throw TBuildError{"A table in the RTF text has more than " + std::to_string(limits_.MaxTableCells) +
                        " cells."};
    cells += columns * static_cast<int64_t>(block.Table->Rows.size());
    for (const TRTFRow& row : block.Table->Rows)
      for (const TRTFCell& cell : row.Cells) checkTables(cell.Blocks, cells);
  }
}

void TBuilder::prepare(const TCustomRVData& into) {
  int64_t cells = 0;
  checkTables(doc_.Blocks, cells);
  // The document's own bound, checked here so that a read it would stop halfway is refused whole.
  const TRVDocument& document = into.Document();
  if (cells > 0 && document.CellCount() + cells > document.CellLimits.PerDocument)
    throw TBuildError{"The document's tables would have more than " +
                      std::to_string(document.CellLimits.PerDocument) + " cells."};
  images_.reserve(doc_.Pictures.size());
  for (const TRTFPicture& picture : doc_.Pictures) images_.push_back(decode(picture));
}

// A picture beyond the bounds does not cost the rest of the file: one that decodes within the pixel bound is
// scaled down to the side bound, a larger one is left out, as a damaged one is.
QImage TBuilder::decode(const TRTFPicture& picture) {
  QByteArray bytes = QByteArray::fromRawData(picture.Data.data(), static_cast<qsizetype>(picture.Data.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, picture.Format == TRTFPicture::Png ? "png" : "jpeg");
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return {};  // not a picture of its kind: left out
  if (int64_t{size.width()} * size.height() > limits_.MaxPicturePixels) return {};
  QImage image;
  if (!reader.read(&image)) return {};
  const int side = std::max(1, limits_.MaxPictureSide);
  if (image.width() > side || image.height() > side) {
    const double scale =
        std::min(static_cast<double>(side) / image.width(), static_cast<double>(side) / image.height());
    const QSize fitted(std::clamp(static_cast<int>(image.width() * scale), 1, side),
                       std::clamp(static_cast<int>(image.height() * scale), 1, side));
    image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return image;
}

int TBuilder::textStyle(int format) {
  if (format < 0 || format >= static_cast<int>(textStyles_.size())) format = 0;
  if (doc_.CharFormats.empty()) return 0;
  int& cached = textStyles_[format];
  if (cached >= 0) return cached;
  const TRTFCharFormat& f = doc_.CharFormats[format];
  std::unique_ptr<TFontInfo> style = sheet_.CreateTextStyle();
  if (!f.FontName.empty()) style->FontName = f.FontName;
  // Where the font is missing, the text shows in a face of the kind the font table gives it, so that a
  // monospaced or serif font stays so.
  static constexpr const char16_t* kGenericFamilies[] = {nullptr,    u"serif", u"sans-serif", u"monospace",
                                                         u"cursive", nullptr,  nullptr};
  if (const char16_t* generic = kGenericFamilies[f.FontFamily]) style->FallbackFontName = generic;
  style->Size = std::max(1, (f.SizeHalfPoints + 1) / 2);
  style->Style = (f.Bold ? fsBold : 0) | (f.Italic ? fsItalic : 0) | (f.Underline ? fsUnderline : 0) |
                 (f.StrikeOut ? fsStrikeOut : 0);
  style->Color = f.Color == clNone ? rvclWindowText : f.Color;
  style->BackColor = f.BackColor;
  style->Charset = f.Charset;
  style->Unicode = true;
  style->VShift = f.VShift;
  style->CharSpacing = px(f.CharSpacing);
  style->BiDiMode = f.Direction == rtfdRightToLeft   ? rvbdRightToLeft
                    : f.Direction == rtfdLeftToRight ? rvbdLeftToRight
                                                     : rvbdUnspecified;
  style->Jump = !f.Link.empty();
  style->Standard = false;
  cached = sheet_.TextStyles.FindSuchStyle(*style, {rvfiBaseStyleNo});
  if (cached < 0) cached = sheet_.TextStyles.Append(std::move(style));
  return cached;
}

int TBuilder::paraStyle(TRTFParaFormat f, bool list, bool rule) {
  std::unique_ptr<TParaInfo> p = sheet_.CreateParaStyle();
  static constexpr TRVAlignment kAlign[] = {rvaLeft, rvaRight, rvaCenter, rvaJustify};
  p->Alignment = kAlign[f.Align];
  if (!list) {  // a list paragraph's indents are its level's
    p->LeftIndent = px(f.LeftIndent);
    p->RightIndent = px(f.RightIndent);
    p->FirstIndent = px(f.FirstIndent);
  }
  p->SpaceBefore = px(f.SpaceBefore);
  p->SpaceAfter = px(f.SpaceAfter);
  if (f.LineSpacing != 0 && f.LineSpacingMultiple) {
    p->LineSpacingType = rvlsPercent;
    p->LineSpacing = std::max(1, (std::abs(f.LineSpacing) * 100 + 120) / 240);
  } else if (f.LineSpacing > 0) {
    p->LineSpacingType = rvlsLineHeightAtLeast;
    p->LineSpacing = px(f.LineSpacing);
  } else if (f.LineSpacing < 0) {
    p->LineSpacingType = rvlsLineHeightExact;
    p->LineSpacing = px(-f.LineSpacing);
  }
  p->BiDiMode = f.Direction == rtfdRightToLeft   ? rvbdRightToLeft
                : f.Direction == rtfdLeftToRight ? rvbdLeftToRight
                                                 : rvbdUnspecified;
  p->Options = (f.KeepTogether ? rvpaoKeepLinesTogether : 0) | (f.KeepWithNext ? rvpaoKeepWithNext : 0);
  p->Background.Color = f.Background;
  if (f.BorderBottom && !rule) {
    p->Border.Style = rvbSingle;
    p->Border.Color = f.BorderColor == clNone ? rvclWindowText : f.BorderColor;
    p->Border.VisibleBorders = {false, false, false, true};
  }
  p->Standard = false;
  int index = sheet_.ParaStyles.FindSuchStyle(*p, {rvpiBaseStyleNo});
  if (index < 0) index = sheet_.ParaStyles.Append(std::move(p));
  return index;
}

TRVListLevel levelOf(const TRTFListLevel& l) {
  TRVListLevel level;
  switch (l.NumberFormat) {
    case 1:
      level.ListType = rvlstUpperRoman;
      break;
    case 2:
      level.ListType = rvlstLowerRoman;
      break;
    case 3:
      level.ListType = rvlstUpperAlpha;
      break;
    case 4:
      level.ListType = rvlstLowerAlpha;
      break;
    case 23:
    case 255:
      level.ListType = rvlstBullet;
      break;
    default:
      level.ListType = rvlstDecimal;
      break;
  }
  level.StartFrom = l.StartAt;
  level.LeftIndent = std::max(0, px(l.LeftIndent));
  level.MarkerIndent = std::max(0, px(l.LeftIndent + l.FirstIndent));
  level.FirstIndent = 0;
  if (!l.FontName.empty()) {
    level.Font.Name = l.FontName;
    level.Font.Charset = l.Charset;
  }
  if (level.ListType == rvlstBullet) {
    std::u16string text;
    for (char16_t c : l.Text)
      if (c >= 10) text.push_back(c);
    bool eightBit = true;
    for (char16_t& c : text) {
      if (c >= 0xF000 && c <= 0xF0FF) c = static_cast<char16_t>(c - 0xF000);  // a symbol font's character
      if (c > 0xFF) eightBit = false;
    }
    if (eightBit) {
      level.FormatString.assign(text.begin(), text.end());
      level.FormatStringW.clear();
    } else {
      level.ListType = rvlstUnicodeBullet;
      level.FormatString.clear();
      level.FormatStringW = text;
    }
  } else {
    // The level text names each number by its level ("\'00.\'01." is "1.2."), so the format names it too:
    // a plain "%s" would count levels from the first and number an inner item with an outer counter.
    std::u16string text;
    bool ascii = true;
    for (char16_t c : l.Text) {
      if (c < 10) {
        text += u"%";
        text.push_back(static_cast<char16_t>(u'0' + c));
        text += u":s";
      } else {
        if (c == u'%') text.push_back(u'%');
        text.push_back(c);
        if (c >= 0x80) ascii = false;
      }
    }
    if (ascii) {
      level.FormatString.assign(text.begin(), text.end());
    } else {
      level.FormatString.clear();
      level.FormatStringW = text;
    }
  }
  return level;
}

int TBuilder::listStyle(int overrideNumber) {
  auto it = lists_.find(overrideNumber);
  if (it != lists_.end()) return it->second;
  int index = -1;
  const TRTFListOverride* o = doc_.FindOverride(overrideNumber);
  const TRTFList* list = o ? doc_.FindList(o->ListId) : nullptr;
  if (list && !list->Levels.empty()) {
    std::unique_ptr<TRVListInfo> style = sheet_.CreateListStyle();
    for (const TRTFListLevel& l : list->Levels) style->Levels.push_back(levelOf(l));
    style->Standard = false;
    // Each \ls numbers on its own, so it gets a list style of its own.
    index = sheet_.ListStyles.Append(std::move(style));
  }
  lists_[overrideNumber] = index;
  return index;
}

void TBuilder::addText(TCustomRVData& into, std::u16string_view text, int style, bool& first, bool& lineBreak,
                       int paraNo, const std::u16string& link) {
  // A tab character in the text is a tab item.
  while (!text.empty()) {
    const size_t tab = text.find(u'\t');
    const std::u16string_view part = text.substr(0, tab);
    if (!part.empty()) {
      if (lineBreak) {
        into.AddLineBreak(part, style, link);
      } else {
        into.AddText(part, style, first ? paraNo : -1, link);
      }
      first = lineBreak = false;
    }
    if (tab == std::u16string_view::npos) break;
    if (lineBreak) into.AddLineBreak(u"", style);
    into.AddTab(style, first ? paraNo : -1);
    first = lineBreak = false;
    text.remove_prefix(tab + 1);
  }
}

void TBuilder::addParagraph(TCustomRVData& into, const TRTFParagraph& p) {
  const int listNo = p.Format.ListOverride != 0 ? listStyle(p.Format.ListOverride) : -1;
  const bool rule = listNo < 0 && p.Inlines.empty() && p.Format.BorderBottom;
  const int paraNo = paraStyle(p.Format, listNo >= 0, rule);
  if (rule) {
    into.AddBreak(1, rvbsLine, p.Format.BorderColor, paraNo);
    return;
  }
  bool first = true, lineBreak = false;
  if (listNo >= 0) {
    const int levels = static_cast<int>(sheet_.ListStyles[listNo].Levels.size());
    const int level = std::min(p.Format.ListLevel, levels - 1);
    int start = 1;
    bool reset = false;
    if (const TRTFListOverride* o = doc_.FindOverride(p.Format.ListOverride)) {
      auto s = o->StartAt.find(level);
      if (s != o->StartAt.end() && restarted_.insert({p.Format.ListOverride, level}).second) {
        start = s->second;
        reset = true;
      }
    }
    into.AddListMarker(listNo, level, start, reset, paraNo);
    first = false;
  }
  for (const TRTFInline& item : p.Inlines) {
    const std::u16string& link = doc_.CharFormats[item.Format].Link;
    switch (item.Kind) {
      case TRTFInline::rtfiText:
        addText(into, item.Text, textStyle(item.Format), first, lineBreak, paraNo, link);
        break;
      case TRTFInline::rtfiTab:
        addText(into, u"\t", textStyle(item.Format), first, lineBreak, paraNo, link);
        break;
      case TRTFInline::rtfiLineBreak:
        if (first) into.AddText(u"", textStyle(item.Format), paraNo);
        else if (lineBreak) into.AddLineBreak(u"", textStyle(item.Format));
        first = false;
        lineBreak = true;
        break;
      case TRTFInline::rtfiPicture: {
        const QImage& image = images_[item.Picture];
        if (image.isNull()) break;
        if (lineBreak) into.AddLineBreak(u"", textStyle(item.Format));
        const int index = into.AddPicture(u"", image, first ? paraNo : -1, link);
        first = lineBreak = false;
        const TRTFPicture& picture = doc_.Pictures[item.Picture];
        auto* graphic = into.GetItemAs<TRVGraphicItemInfo>(index);
        if (graphic && picture.GoalWidth > 0 && picture.GoalHeight > 0) {
          const int w = px(static_cast<int>(int64_t{picture.GoalWidth} * picture.ScaleX / 100));
          const int h = px(static_cast<int>(int64_t{picture.GoalHeight} * picture.ScaleY / 100));
          if (w != image.width() || h != image.height()) {
            graphic->ImageWidth = std::clamp(w, 1, limits_.MaxPictureSide);
            graphic->ImageHeight = std::clamp(h, 1, limits_.MaxPictureSide);
            into.ItemChanged(index);
          }
        }
        break;
      }
    }
  }
  if (lineBreak) into.AddLineBreak(u"", textStyle(p.MarkFormat));
  if (first) into.AddText(u"", textStyle(p.MarkFormat), paraNo);
}

void TBuilder::addTable(TCustomRVData& into, const TRTFTable& t) {
  const TGrid grid = gridOf(t);
  const int columns = std::max(1, static_cast<int>(grid.Edges.size()) - 1);
  const int rows = static_cast<int>(t.Rows.size());
  // Written in place and filled there: a table built apart gives each cell a document of its own until the
  // table is added, and is then copied; that cost some 20 KB a cell at the peak of a read.
  TRVTableItemInfo* table = into.AddTable(rows, columns, 0);
  struct TMerge {
    int Row, Col, ColSpan, RowSpan;
  };
  std::vector<TMerge> merges;
  std::map<int, size_t> open;  // column -> the vertical merge that starts above in it
  for (int r = 0; r < rows; ++r) {
    const TRTFRow& row = t.Rows[r];
    int x = row.Left;
    int lastOrigin = -1;  // merge index of the last cell of this row
    std::map<int, size_t> stillOpen;
    for (const TRTFCell& cell : row.Cells) {
      const int left = x;
      x = std::max(cell.Right, x + 1);
      const int c0 = std::min(grid.column(left), columns - 1);
      const int c1 = std::max(c0 + 1, std::min(grid.column(x), columns));
      if (cell.Merged && lastOrigin >= 0) {  // \clmrg: joins the cell before it
        merges[lastOrigin].ColSpan = c1 - merges[lastOrigin].Col;
        continue;
      }
      if (cell.VMerged) {
        auto above = open.find(c0);
        if (above != open.end() && merges[above->second].ColSpan == c1 - c0) {
          ++merges[above->second].RowSpan;
          stillOpen[c0] = above->second;
          continue;
        }
      }
      merges.push_back({r, c0, c1 - c0, 1});
      lastOrigin = static_cast<int>(merges.size()) - 1;
      if (cell.VMergeFirst) stillOpen[c0] = merges.size() - 1;
      TRVTableCellData* target = table->Cells(r, c0);
      if (!target) continue;
      cellBorders(*table, *target, row, cell, r == 0, r == rows - 1, left == row.Left, &cell == &row.Cells.back());
      target->Color = cell.Back;
      target->VAlign = cell.VAlign == 1 ? rvvaMiddle : cell.VAlign == 2 ? rvvaBottom : rvvaTop;
      target->BestWidth = px(x - left);
      std::span<const TRTFBlock> blocks = cell.Blocks;
      // RTF ends a cell with a paragraph, so a cell that ends with a nested table ends with an empty one after
      // it: the cell's end, not content (the table ends the cell here).
      if (blocks.size() >= 2 && blocks[blocks.size() - 2].Table && !blocks.back().Table) {
        const TRTFParagraph& last = blocks.back().Paragraph;
        if (last.Inlines.empty() && last.Format.ListOverride == 0 && !last.Format.BorderBottom)
          blocks = blocks.first(blocks.size() - 1);
      }
      addBlocks(*target, blocks);
    }
    open = std::move(stillOpen);
  }
  tableEdges(*table, t);
  int merged = 0;
  for (const TMerge& m : merges) {
    if (m.ColSpan == 1 && m.RowSpan == 1) continue;
    if (++merged > limits_.MaxMergedCells) break;
    (void)table->MergeCells(m.Row, m.Col, m.ColSpan, m.RowSpan);
  }
  // Cells the rows did not fill still need a paragraph.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      if (TRVTableCellData* cell = table->Cells(r, c); cell && cell->ItemCount() == 0) cell->AddText(u"", 0, 0);
  // The looks of the table and its cells were set as they came.
  table->Changed();
}

void TBuilder::addBlocks(TCustomRVData& into, std::span<const TRTFBlock> blocks) {
  for (const TRTFBlock& block : blocks) {
    if (block.Table) {
      addTable(into, *block.Table);
    } else {
      addParagraph(into, block.Paragraph);
    }
  }
}

}  // namespace

rtf::TRTFReadResult LoadRTF(TCustomRVData& data, std::string_view bytes, const TRVRTFLimits& limits) {
  // A table the document would refuse is refused by the reader, before the file is read whole.
  TRVRTFLimits bounded = limits;
  bounded.MaxTableCells =
      static_cast<int>(std::min<int64_t>(limits.MaxTableCells, data.Document().CellLimits.PerTable));
  TRTFDocument doc;
  TRTFReadResult result = ReadRTF(bytes, doc, bounded);
  if (!result) return result;
  TRVStyle* sheet = data.GetRVStyle();
  if (!sheet) {
    result.Ok = false;
    result.Error = "The document has no style sheet.";
    return result;
  }
  TBuilder builder(*sheet, doc, bounded);
  try {
    builder.prepare(data);
  } catch (const TBuildError& e) {
    result.Ok = false;
    result.Error = e.Message;
    return result;
  }
  const bool mode = data.ParagraphMode();
  data.SetParagraphMode(true);
  {
    // One edit: a document shown in an editor would otherwise tell the editor of every paragraph, and each
    // notice asks for the whole item list again.
    TRVBulkEdit bulk(data.Document());
    builder.addBlocks(data, doc.Blocks);
  }
  data.SetParagraphMode(mode);
  return result;
}

}  // namespace vd

#include "lib/richview/html/filler/old_htmlFillData.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVTable.h"

namespace vd::oldhtml {

// ---- Counts -----------------------------------------------------------------------------------------------

void TFillCounts::Add(int64_t items, int64_t listItems, int64_t cells, double height, double characters,
                      bool paragraphStart) {
  Items += items;
  ListItems += listItems;
  Cells += cells;
  if (height < 0 || !Document) {
    // What goes is mostly what just came (the empty item a line break leaves, which the text after it takes
    // over): it leaves the stretch being counted too.
    Lines.height += height;
    if (height < 0) {
      Lines.stretchHeight = std::max(0.0, Lines.stretchHeight + height);
      Lines.paragraph = std::max(0.0, Lines.paragraph + height);
    }
  } else if (height > 0 || characters > 0) {
    Document->CountHeight(Lines, height, characters, paragraphStart);
  }
  if (!Document || (items <= 0 && listItems <= 0 && cells <= 0 && height <= 0)) return;
  // In the order the document checks them as the items go in.
  const TRVItemLimits& limits = Document->ItemLimits;
  if (ListItems > limits.ListItems) RVRefuse(TRVBound::ListItems, limits.ListItems);
  if (Items > limits.Items) RVRefuse(TRVBound::Items, limits.Items);
  if (int64_t bound = 0; !Document->HeightFits(Lines, bound)) RVRefuse(TRVBound::Height, bound);
  if (Cells > Document->CellLimits.PerDocument) RVRefuse(TRVBound::DocumentCells, Document->CellLimits.PerDocument);
}

void TFillCounts::AddTables(int64_t tables) {
  Tables += tables;
  if (Document && tables > 0 && Tables > Document->CellLimits.Tables)
    RVRefuse(TRVBound::Tables, Document->CellLimits.Tables);
}

double TFillCounts::LineHeight(int styleNo) const { return Document ? Document->LineHeight(styleNo) : 0; }

double TFillCounts::CharWidth(int styleNo) const { return Document ? Document->CharWidth(styleNo) : 0; }

double TFillCounts::TableHeight(const TFillTable& table) const {
  return Document ? Document->TableHeight(table.RowCount(), table.CellPadding, table.BorderWidth,
                                          std::max(table.CellHSpacing, table.CellVSpacing))
                  : 0;
}

// ---- Containers -------------------------------------------------------------------------------------------

TFillData::~TFillData() {
  if (Counts) Counts->Add(-items_, -listItems_, 0, -height_);
}

void TFillData::count(const TFillItem& item, int sign) {
  if (!Counts) return;
  // As the document counts them: a table is no item of its own (its cells count), its rows are its height;
  // a paragraph or line is a line at its first item's font, made taller by taller text that joins it (the
  // space above a paragraph is left out, as a paragraph's style may change before the page ends).
  const int64_t items = item.Table ? 0 : 1;
  const int64_t markers = item.StyleNo == rvsListMarker ? 1 : 0;
  double height = 0;
  if (CountsLines && item.Table) height = Counts->TableHeight(*item.Table);
  else if (CountsLines && (item.ParaStart || item.LineBreak))
    height = Counts->LineHeight(item.StyleNo >= 0 ? item.StyleNo : 0);
  Counts->Add(sign * items, sign * markers, 0, sign * height, 0, item.Table || item.ParaStart);
  items_ += sign * items;
  listItems_ += sign * markers;
  height_ += sign * height;
  // The lines its text wraps into count when it goes in; only empty items leave a page's own lines, so what
  // wrapped stays counted until the container goes.
  if (CountsLines && sign > 0) {
    if (item.Table || item.ParaStart || item.LineBreak) {
      lineWidth_ = 0;
      lineHeight_ = height;
    }
    if (item.IsText()) countWidth(item.StyleNo, item.Text.size());
  }
}

void TFillData::countWidth(int styleNo, size_t characters) {
  if (!Counts || !CountsLines || characters == 0) return;
  const double line = Counts->LineHeight(styleNo);
  double height = 0;
  // Qt makes a line as tall as the tallest text on it; the lines text wraps into hold its style only.
  if (line > lineHeight_) {
    height += line - lineHeight_;
    lineHeight_ = line;
  }
  lineWidth_ += static_cast<double>(characters) * Counts->CharWidth(styleNo);
  const double wraps = std::floor(lineWidth_ / kRVHeightWrapWidth);
  if (wraps > 0) {
    lineWidth_ -= wraps * kRVHeightWrapWidth;
    lineHeight_ = line;
    height += wraps * line;
  }
  // The characters count with the lines they stand on, for the density the height bounds ask of long texts.
  Counts->Add(0, 0, 0, height, static_cast<double>(characters), false);
  height_ += height;
}

void TFillData::TextGrew(size_t characters) {
  if (!Items.empty() && Items.back().IsText()) countWidth(Items.back().StyleNo, characters);
}

void TFillData::HandCountsTo(TFillData& other) {
  other.items_ += std::exchange(items_, 0);
  other.listItems_ += std::exchange(listItems_, 0);
  other.height_ += std::exchange(height_, 0);
}

TFillItem& TFillData::Append(TFillItem item, int paraNo, bool force) {
  const bool empty = Items.empty();
  const bool afterFullWidth = !empty && Items.back().FullWidth();
  bool newParagraph = empty || afterFullWidth || item.FullWidth();
  bool lineBreak = false;
  if (paraNo >= 0 && !newParagraph) {
    if (ParagraphMode || force)
      newParagraph = true;
    else
      lineBreak = true;
  }
  item.ParaStart = newParagraph;
  item.LineBreak = lineBreak;
  if (newParagraph && paraNo >= 0)
    item.ParaNo = paraNo;
  else
    item.ParaNo = empty ? std::max(paraNo, 0) : Items.back().ParaNo;
  count(item, 1);
  Items.push_back(std::move(item));
  return Items.back();
}

void TFillData::DeleteLast() {
  count(Items.back(), -1);
  Items.pop_back();
}

void TFillData::Delete(int index) {
  count(Items[static_cast<size_t>(index)], -1);
  Items.erase(Items.begin() + index);
}

void TFillData::Clear() {
  for (const TFillItem& item : Items) count(item, -1);
  Items.clear();
}

TFillItem& TFillData::AddText(std::u16string_view text, int styleNo, int paraNo, std::u16string_view tag) {
  TFillItem item;
  item.StyleNo = styleNo;
  item.Text = text;
  item.Tag = tag;
  return Append(std::move(item), paraNo);
}

TFillItem& TFillData::AddLineBreak(std::u16string_view text, int styleNo, int paraNo) {
  TFillItem item;
  item.StyleNo = styleNo;
  item.Text = text;
  if (Items.empty()) return Append(std::move(item), paraNo);
  const bool saved = ParagraphMode;
  ParagraphMode = false;
  TFillItem& added = Append(std::move(item), std::max(paraNo, 0));
  ParagraphMode = saved;
  return added;
}

TFillItem& TFillData::AddTab(int textStyleNo, int paraNo) {
  TFillItem item;
  item.StyleNo = textStyleNo;
  item.Tab = true;
  return Append(std::move(item), paraNo);
}

TFillItem& TFillData::AddObject(std::unique_ptr<TCustomRVItemInfo> object, int paraNo, std::u16string_view tag,
                                std::u16string_view name, bool force) {
  TFillItem item;
  item.StyleNo = object->StyleNo;
  item.Object = std::move(object);
  item.Tag = tag;
  item.Name = name;
  return Append(std::move(item), paraNo, force);
}

// ---- Tables -----------------------------------------------------------------------------------------------

TFillCell* TFillTable::Cell(int row, int col) {
  if (row < 0 || row >= RowCount() || col < 0 || col >= ColCount()) return nullptr;
  TFillCell& cell = Rows[static_cast<size_t>(row)][static_cast<size_t>(col)];
  return cell.Data ? &cell : nullptr;
}

TFillTable::TFillTable(TFillCounts* counts) : Counts(counts) {
  if (Counts) Counts->AddTables(1);
}

TFillTable::~TFillTable() {
  if (!Counts) return;
  Counts->Add(0, 0, -static_cast<int64_t>(RowCount()) * ColCount(), 0);
  Counts->AddTables(-1);
}

int64_t TFillTable::cellBound() const {
  return Counts && Counts->Document ? Counts->Document->CellLimits.PerTable : TRVCellLimits{}.PerTable;
}

void TFillTable::AddRow() {
  const int cols = std::max(ColCount(), 1);
  if (static_cast<int64_t>(RowCount() + 1) * cols > cellBound()) RVRefuse(TRVBound::TableCells, cellBound());
  if (Counts) Counts->Add(0, 0, cols, 0);
  Rows.emplace_back();
  Rows.back().resize(static_cast<size_t>(cols));
  for (TFillCell& cell : Rows.back()) cell.Data->Counts = Counts;
}

void TFillTable::AddColumn() {
  if (Rows.empty()) {
    AddRow();
    return;
  }
  if (static_cast<int64_t>(RowCount()) * (ColCount() + 1) > cellBound()) RVRefuse(TRVBound::TableCells, cellBound());
  if (Counts) Counts->Add(0, 0, RowCount(), 0);
  for (auto& row : Rows) row.emplace_back().Data->Counts = Counts;
}

void TFillTable::DeleteRow(int row) {
  if (row < 0 || row >= RowCount()) return;
  // A cell merged across the row loses that row; one merged into the row from above keeps its place.
  for (int c = 0; c < ColCount(); ++c)
    for (int r = 0; r < row; ++r) {
      TFillCell& cell = Rows[static_cast<size_t>(r)][static_cast<size_t>(c)];
      if (cell.Data && r + cell.RowSpan > row) cell.RowSpan = std::max(1, cell.RowSpan - 1);
    }
  std::vector<TFillCell>& doomed = Rows[static_cast<size_t>(row)];
  if (row + 1 < RowCount())
    for (int c = 0; c < ColCount(); ++c) {
      TFillCell& cell = doomed[static_cast<size_t>(c)];
      if (cell.Data && cell.RowSpan > 1) {
        // The cell below takes over the rest of the span.
        TFillCell& below = Rows[static_cast<size_t>(row + 1)][static_cast<size_t>(c)];
        below = std::move(cell);
        below.RowSpan -= 1;
      }
    }
  if (Counts) Counts->Add(0, 0, -ColCount(), 0);
  Rows.erase(Rows.begin() + row);
}

bool TFillTable::Merge(int row, int col, int colSpan, int rowSpan) {
  if (row < 0 || col < 0 || colSpan < 1 || rowSpan < 1 || row + rowSpan > RowCount() || col + colSpan > ColCount())
    return false;
  if (!Cell(row, col)) return false;
  // Spans are bounded by the filler, so a merged cell that could overlap starts at most that far away.
  const int reach = 256;
  for (int r = std::max(0, row - reach); r < row + rowSpan; ++r)
    for (int c = std::max(0, col - reach); c < col + colSpan; ++c) {
      TFillCell* cell = Cell(r, c);
      if (!cell) continue;
      const bool inside = r >= row && c >= col;
      const bool overlaps = r + cell->RowSpan > row && c + cell->ColSpan > col;
      if (!inside && overlaps) return false;
      if (inside && (r + cell->RowSpan > row + rowSpan || c + cell->ColSpan > col + colSpan)) return false;
    }
  if (colSpan == 1 && rowSpan == 1) return true;
  TFillCell& target = Rows[static_cast<size_t>(row)][static_cast<size_t>(col)];
  for (int r = row; r < row + rowSpan; ++r)
    for (int c = col; c < col + colSpan; ++c) {
      if (r == row && c == col) continue;
      TFillCell& cell = Rows[static_cast<size_t>(r)][static_cast<size_t>(c)];
      if (cell.Data) {
        for (TFillItem& item : cell.Data->Items) target.Data->Items.push_back(std::move(item));
        cell.Data->HandCountsTo(*target.Data);
        cell.Data.reset();
      }
    }
  target.ColSpan = colSpan;
  target.RowSpan = rowSpan;
  return true;
}

// ---- Into the engine --------------------------------------------------------------------------------------

namespace {

void writeTable(TFillTable& source, TCustomRVData& target, int paraNo);

void addItems(TFillData& source, TCustomRVData& target) {
  for (TFillItem& item : source.Items) {
    if (item.Table) {
      if (item.Table->RowCount() == 0 || item.Table->ColCount() == 0) continue;
      target.SetParagraphMode(true);
      writeTable(*item.Table, target, item.ParaNo);
      continue;
    }
    int para = -1;
    if (item.ParaStart) {
      target.SetParagraphMode(true);
      para = item.ParaNo;
    } else if (item.LineBreak) {
      target.SetParagraphMode(false);
      para = item.ParaNo;
    }
    if (item.Object)
      target.AddItem(std::move(item.Object), para, item.Tag, item.Name);
    else if (item.Tab)
      target.AddTab(item.StyleNo, para);
    else
      target.AddText(item.Text, item.StyleNo, para, item.Tag);
  }
  target.SetParagraphMode(true);
}

// The table goes into the document empty and its cells are filled where they stay, so a cell's content is
// written once however deep the tables nest (a table built apart would be copied in, and each nesting level
// would copy it again). Its look is set before it goes in, so that the document makes its Qt formats once.
// The cell bounds of the document apply when it is added.
void writeTable(TFillTable& source, TCustomRVData& target, int paraNo) {
  auto made = std::make_unique<TRVTableItemInfo>(source.RowCount(), source.ColCount(), target.GetRVStyle());
  made->BorderWidth = source.BorderWidth;
  made->BorderStyle = source.BorderStyle;
  made->BorderColor = source.BorderColor;
  made->BorderLightColor = source.BorderLightColor;
  made->BorderHSpacing = source.BorderHSpacing;
  made->BorderVSpacing = source.BorderVSpacing;
  made->CellBorderWidth = source.CellBorderWidth;
  made->CellBorderStyle = source.CellBorderStyle;
  made->CellBorderColor = source.CellBorderColor;
  made->CellBorderLightColor = source.CellBorderLightColor;
  made->CellPadding = source.CellPadding;
  made->CellHSpacing = source.CellHSpacing;
  made->CellVSpacing = source.CellVSpacing;
  made->Color = source.Color;
  made->BestWidth = source.BestWidth;
  made->BackgroundImage = source.BackgroundImage;
  made->BackgroundStyle = source.BackgroundStyle;
  for (int r = 0; r < source.RowCount(); ++r)
    for (int c = 0; c < source.ColCount(); ++c) {
      TFillCell* cell = source.Cell(r, c);
      TRVTableCellData* written = made->Cells(r, c);
      if (!cell || !written) continue;
      written->Color = cell->Color;
      written->BorderColor = cell->BorderColor;
      written->BorderLightColor = cell->BorderLightColor;
      written->VisibleBorders = cell->VisibleBorders;
      written->BestWidth = cell->BestWidth;
      written->BestHeight = cell->BestHeight;
      written->VAlign = cell->VAlign;
      written->SetBackgroundImage(cell->BackgroundImage);
      written->BackgroundStyle = cell->BackgroundStyle;
    }
  TRVTableItemInfo* table = target.AddTable(std::move(made), paraNo);
  for (int r = 0; r < source.RowCount(); ++r)
    for (int c = 0; c < source.ColCount(); ++c)
      if (TFillCell* cell = source.Cell(r, c); cell && (cell->ColSpan > 1 || cell->RowSpan > 1))
        table->MergeCells(r, c, cell->ColSpan, cell->RowSpan);
  for (int r = 0; r < source.RowCount(); ++r)
    for (int c = 0; c < source.ColCount(); ++c) {
      TFillCell* cell = source.Cell(r, c);
      TRVTableCellData* written = table->Cells(r, c);
      if (cell && written) addItems(*cell->Data, *written);
    }
}

}  // namespace

void Materialize(TFillData& source, TCustomRVData& target) { addItems(source, target); }

}  // namespace vd::oldhtml

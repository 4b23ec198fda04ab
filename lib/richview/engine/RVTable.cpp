#include "lib/richview/engine/RVTable.h"

#include <QTextCursor>
#include <QTextDocument>

#include "lib/common/vdExceptions.h"
#include "lib/richview/engine/RVFormats.h"
#include "lib/richview/engine/RVProps.h"

namespace vd {

// Cells -----------------------------------------------------------------------------------------------------

TRVTableCellData::TRVTableCellData(TRVTableItemInfo* table, TRVStyle* style) : table_(table), style_(style) {}

TRVTableCellData::~TRVTableCellData() = default;

TRVDocument& TRVTableCellData::Document() const {
  if (table_->owner_) return *table_->owner_;
  if (!staging_) staging_ = std::make_unique<TRVDocument>(style_);
  return *staging_;
}

bool TRVTableCellData::IsRootContainer() const { return table_->owner_ == nullptr; }

QTextTableCell TRVTableCellData::Cell() const {
  if (!table_->owner_ || !table_->qtable_) return {};
  return table_->qtable_->cellAt(row_, col_);
}

// Tables ----------------------------------------------------------------------------------------------------

namespace {
// The per-table bound of a table that belongs to no document yet.
void checkTableCells(int64_t cells, const TRVDocument* owner) {
  const int64_t bound = owner ? owner->CellLimits.PerTable : TRVCellLimits{}.PerTable;
  if (cells > bound) RVRefuse(TRVBound::TableCells, bound);
}
}  // namespace

TRVTableItemInfo::TRVTableItemInfo(int rows, int cols, TRVStyle* style) : TCustomRVItemInfo(rvsTable), style_(style) {
  if (rows < 0 || cols < 0 || rows > 100000 || cols > 10000) throw EArgumentException("Invalid parameters.");
  checkTableCells(static_cast<int64_t>(rows) * cols, nullptr);
  cells_.resize(rows);
  for (auto& row : cells_)
    for (int c = 0; c < cols; ++c) row.push_back(std::make_unique<TRVTableCellData>(this, style_));
  renumber();
}

TRVTableItemInfo::~TRVTableItemInfo() = default;

TRVTableCellData* TRVTableItemInfo::Cells(int row, int col) const {
  if (row < 0 || row >= RowCount() || col < 0 || col >= ColCount()) return nullptr;
  return cells_[row][col].get();
}

void TRVTableItemInfo::renumber() {
  for (int r = 0; r < RowCount(); ++r)
    for (int c = 0; c < ColCount(); ++c)
      if (auto& cell = cells_[r][c]) {
        cell->row_ = r;
        cell->col_ = c;
        cell->InvalidateItems();
      }
}

namespace {
TRVStyle* styleFor(TRVDocument* owner, TRVStyle* style) { return owner ? owner->Style() : style; }

// A fresh cell of an added table: its one empty block holds no item yet.
void markCellVoid(QTextTable* table, int row, int col) {
  QTextCursor c = table->cellAt(row, col).firstCursorPosition();
  QTextBlockFormat f;
  f.setProperty(rvprop::Void, true);
  c.setBlockFormat(f);
  // Qt gives a new cell's block the character format of the cell it copies the row or column from.
  if (!rvprop::IsCellStart(c.block())) c.setBlockCharFormat(QTextCharFormat());
}
}  // namespace

void TRVTableItemInfo::InsertRows(int index, int count) {
  if (count <= 0) return;
  index = std::clamp(index, 0, RowCount());
  if (qtable_)
    keepLabelsInFormats(index < RowCount() ? qtable_->cellAt(index, 0).firstPosition() : qtable_->lastPosition());
  const int cols = std::max(ColCount(), 1);
  const int64_t added = static_cast<int64_t>(count) * cols;
  checkTableCells(static_cast<int64_t>(RowCount()) * cols + added, owner_);
  if (owner_ && qtable_) owner_->ReserveCells(added, static_cast<int64_t>(RowCount()) * cols + added);
  std::vector<std::vector<std::unique_ptr<TRVTableCellData>>> rows(count);
  for (auto& row : rows)
    for (int c = 0; c < cols; ++c) row.push_back(std::make_unique<TRVTableCellData>(this, styleFor(owner_, style_)));
  if (owner_ && qtable_) {
    qtable_->insertRows(index, count);
    for (int r = index; r < index + count; ++r)
      for (int c = 0; c < cols; ++c) markCellVoid(qtable_, r, c);
  }
  cells_.insert(cells_.begin() + index, std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  renumber();
}

void TRVTableItemInfo::InsertCols(int index, int count) {
  if (count <= 0) return;
  keepLabelsInFormats();
  index = std::clamp(index, 0, ColCount());
  const int64_t added = static_cast<int64_t>(count) * RowCount();
  checkTableCells(static_cast<int64_t>(RowCount()) * ColCount() + added, owner_);
  if (owner_ && qtable_) owner_->ReserveCells(added, static_cast<int64_t>(RowCount()) * ColCount() + added);
  if (owner_ && qtable_) qtable_->insertColumns(index, count);
  for (int r = 0; r < RowCount(); ++r) {
    auto& row = cells_[r];
    for (int k = 0; k < count; ++k)
      row.insert(row.begin() + index + k, std::make_unique<TRVTableCellData>(this, styleFor(owner_, style_)));
    if (owner_ && qtable_)
      for (int k = 0; k < count; ++k) markCellVoid(qtable_, r, index + k);
  }
  renumber();
}

void TRVTableItemInfo::DeleteRows(int index, int count) {
  if (index < 0 || count <= 0 || index >= RowCount()) return;
  keepLabelsInFormats();
  count = std::min(count, RowCount() - index);
  if (owner_ && qtable_) qtable_->removeRows(index, count);
  cells_.erase(cells_.begin() + index, cells_.begin() + index + count);
  renumber();
}

void TRVTableItemInfo::DeleteCols(int index, int count) {
  if (index < 0 || count <= 0 || index >= ColCount()) return;
  keepLabelsInFormats();
  count = std::min(count, ColCount() - index);
  if (owner_ && qtable_) qtable_->removeColumns(index, count);
  for (auto& row : cells_) row.erase(row.begin() + index, row.begin() + index + count);
  renumber();
}

bool TRVTableItemInfo::MergeCells(int row, int col, int colSpan, int rowSpan) {
  if (row < 0 || col < 0 || colSpan < 1 || rowSpan < 1 || row + rowSpan > RowCount() || col + colSpan > ColCount())
    return false;
  TRVTableCellData* target = cells_[row][col].get();
  if (!target) return false;
  // Every cell of the range must lie inside it, merged ones included.
  for (int r = 0; r < RowCount(); ++r)
    for (int c = 0; c < ColCount(); ++c) {
      TRVTableCellData* cell = cells_[r][c].get();
      if (!cell) continue;
      const bool inside = r >= row && r < row + rowSpan && c >= col && c < col + colSpan;
      const bool overlaps = r < row + rowSpan && r + cell->rowSpan_ > row && c < col + colSpan &&
                            c + cell->colSpan_ > col;
      if (!inside && overlaps) return false;
      if (inside && (r + cell->rowSpan_ > row + rowSpan || c + cell->colSpan_ > col + colSpan)) return false;
    }
  if (colSpan == 1 && rowSpan == 1) return true;
  if (!owner_) {
    for (int r = row; r < row + rowSpan; ++r)
      for (int c = col; c < col + colSpan; ++c) {
        if (r == row && c == col) continue;
        if (auto& cell = cells_[r][c]) {
          target->AppendFrom(*cell);
          cell.reset();
        }
      }
  } else {
    if (qtable_) {
      keepLabelsInFormats(qtable_->cellAt(row, col).firstPosition());
      qtable_->mergeCells(row, col, rowSpan, colSpan);
    }
    for (int r = row; r < row + rowSpan; ++r)
      for (int c = col; c < col + colSpan; ++c)
        if (!(r == row && c == col)) cells_[r][c].reset();
  }
  target->rowSpan_ = rowSpan;
  target->colSpan_ = colSpan;
  renumber();
  return true;
}

void TRVTableItemInfo::attach(TRVDocument* owner, QTextTable* table) {
  owner_ = owner;
  qtable_ = table;
  for (int r = 0; r < RowCount(); ++r)
    for (int c = 0; c < ColCount(); ++c)
      if (TRVTableCellData* cell = cells_[r][c].get())
        if (cell->rowSpan_ > 1 || cell->colSpan_ > 1) table->mergeCells(r, c, cell->rowSpan_, cell->colSpan_);
  for (int r = 0; r < RowCount(); ++r)
    for (int c = 0; c < ColCount(); ++c)
      if (TRVTableCellData* cell = cells_[r][c].get()) {
        std::unique_ptr<TRVDocument> staging = std::move(cell->staging_);
        cell->InvalidateItems();
        if (staging && staging->ItemCount() > 0) cell->AppendFrom(*staging);
      }
  applyFormats();
}

void TRVTableItemInfo::Changed() { applyFormats(); }

void TRVTableItemInfo::keepLabelsInFormats(int from) {
  if (owner_ && qtable_ && owner_->HasLabelsFrom(from)) owner_->WriteLabelsIntoFormats();
}

void TRVTableItemInfo::applyFormats() {
  if (!owner_ || !qtable_) return;
  QTextTableFormat f = rvformat::TableFormat(*this);
  const QTextTableFormat old = qtable_->format();
  for (int p : {rvprop::ItemId, rvprop::ParaNo, rvprop::Tag, rvprop::Name})
    if (old.hasProperty(p)) f.setProperty(p, old.property(p));
  f.setColumns(old.columns());
  qtable_->setFormat(f);
  // A cell's format holds what sets it apart from the table's (Qt keeps a cell's spans itself): the padding
  // is the table's, top alignment is Qt's own, an edge without a border needs no style or colour, and black
  // is the colour Qt draws a border in when it is given none. Qt reads a cell's format many times over in
  // every layout, so each property less is time saved. Cells that look alike share one format.
  struct Look {
    TColor color, borderColor;
    TRVVAlign valign;
    TRVBooleanRect borders;
    QTextTableCellFormat format;
  };
  std::vector<Look> looks;
  const double border = CellBorderWidth;
  auto formatOf = [&](const TRVTableCellData& cell) -> const QTextTableCellFormat& {
    for (const Look& look : looks)
      if (look.color == cell.Color && look.borderColor == cell.BorderColor && look.valign == cell.VAlign &&
          look.borders == cell.VisibleBorders)
        return look.format;
    QTextTableCellFormat cf;
    if (cell.Color != clNone) cf.setBackground(rvformat::ToQColor(cell.Color));
    if (cell.VAlign == rvvaMiddle) cf.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    if (cell.VAlign == rvvaBottom) cf.setVerticalAlignment(QTextCharFormat::AlignBottom);
    const QColor color = rvformat::ToQColor(cell.BorderColor != clNone ? cell.BorderColor : CellBorderColor, Qt::black);
    const bool black = color == QColor(Qt::black);
    const bool visible[4] = {cell.VisibleBorders.Left, cell.VisibleBorders.Top, cell.VisibleBorders.Right,
                             cell.VisibleBorders.Bottom};
    const QTextFormat::Property width[4] = {QTextFormat::TableCellLeftBorder, QTextFormat::TableCellTopBorder,
                                            QTextFormat::TableCellRightBorder, QTextFormat::TableCellBottomBorder};
    const QTextFormat::Property style[4] = {QTextFormat::TableCellLeftBorderStyle, QTextFormat::TableCellTopBorderStyle,
                                            QTextFormat::TableCellRightBorderStyle,
                                            QTextFormat::TableCellBottomBorderStyle};
    const QTextFormat::Property brushes[4] = {
        QTextFormat::TableCellLeftBorderBrush, QTextFormat::TableCellTopBorderBrush,
        QTextFormat::TableCellRightBorderBrush, QTextFormat::TableCellBottomBorderBrush};
    for (int edge = 0; edge < 4; ++edge) {
      const bool drawn = visible[edge] && border > 0;
      cf.setProperty(width[edge], drawn ? border : 0.0);
      if (!drawn) continue;
      cf.setProperty(style[edge], QTextFrameFormat::BorderStyle_Solid);
      if (!black) cf.setProperty(brushes[edge], QBrush(color));
    }
    looks.push_back({cell.Color, cell.BorderColor, cell.VAlign, cell.VisibleBorders, cf});
    return looks.back().format;
  };
  for (int r = 0; r < RowCount(); ++r)
    for (int c = 0; c < ColCount(); ++c)
      if (TRVTableCellData* cell = cells_[r][c].get()) qtable_->cellAt(r, c).setFormat(formatOf(*cell));
}

std::unique_ptr<TRVTableItemInfo> TRVTableItemInfo::adopt(TRVDocument* owner, QTextTable* table,
                                                          const TRVTableItemInfo* look) {
  auto made = std::make_unique<TRVTableItemInfo>(0, 0, owner->Style());
  // Attached from the start: its cells are the QTextTable's.
  made->owner_ = owner;
  made->qtable_ = table;
  made->cells_.resize(table->rows());
  for (int r = 0; r < table->rows(); ++r)
    for (int c = 0; c < table->columns(); ++c) {
      const QTextTableCell cell = table->cellAt(r, c);
      if (cell.row() != r || cell.column() != c) {
        made->cells_[r].push_back(nullptr);
        continue;
      }
      auto data = std::make_unique<TRVTableCellData>(made.get(), owner->Style());
      data->rowSpan_ = cell.rowSpan();
      data->colSpan_ = cell.columnSpan();
      if (look)
        if (TRVTableCellData* from = look->Cells(r, c)) {
          data->Color = from->Color;
          data->BorderColor = from->BorderColor;
          data->BorderLightColor = from->BorderLightColor;
          data->VisibleBorders = from->VisibleBorders;
          data->BestWidth = from->BestWidth;
          data->BestHeight = from->BestHeight;
          data->VAlign = from->VAlign;
          data->BackgroundImage = from->BackgroundImage;
          data->BackgroundStyle = from->BackgroundStyle;
          data->SetParagraphMode(from->ParagraphMode());
        }
      made->cells_[r].push_back(std::move(data));
    }
  if (look) made->copyLook(*look);
  made->renumber();
  return made;
}

void TRVTableItemInfo::copyLook(const TRVTableItemInfo& source) {
  BorderWidth = source.BorderWidth;
  BorderStyle = source.BorderStyle;
  BorderColor = source.BorderColor;
  BorderLightColor = source.BorderLightColor;
  BorderHSpacing = source.BorderHSpacing;
  BorderVSpacing = source.BorderVSpacing;
  CellBorderWidth = source.CellBorderWidth;
  CellBorderStyle = source.CellBorderStyle;
  CellBorderColor = source.CellBorderColor;
  CellBorderLightColor = source.CellBorderLightColor;
  CellPadding = source.CellPadding;
  CellHSpacing = source.CellHSpacing;
  CellVSpacing = source.CellVSpacing;
  Color = source.Color;
  BestWidth = source.BestWidth;
  BackgroundImage = source.BackgroundImage;
  BackgroundStyle = source.BackgroundStyle;
}

std::unique_ptr<TRVTableItemInfo> TRVTableItemInfo::LookCopy() const {
  auto copy = std::make_unique<TRVTableItemInfo>(RowCount(), ColCount(), owner_ ? owner_->Style() : style_);
  copy->copyLook(*this);
  for (int r = 0; r < RowCount(); ++r)
    for (int c = 0; c < ColCount(); ++c)
      if (TRVTableCellData* cell = Cells(r, c)) {
        copy->MergeCells(r, c, cell->colSpan_, cell->rowSpan_);
        TRVTableCellData* target = copy->Cells(r, c);
        target->Color = cell->Color;
        target->BorderColor = cell->BorderColor;
        target->BorderLightColor = cell->BorderLightColor;
        target->VisibleBorders = cell->VisibleBorders;
        target->BestWidth = cell->BestWidth;
        target->BestHeight = cell->BestHeight;
        target->VAlign = cell->VAlign;
        target->BackgroundImage = cell->BackgroundImage;
        target->BackgroundStyle = cell->BackgroundStyle;
        target->SetParagraphMode(cell->ParagraphMode());
      }
  return copy;
}

std::unique_ptr<TCustomRVItemInfo> TRVTableItemInfo::Clone() const {
  auto copy = std::make_unique<TRVTableItemInfo>(RowCount(), ColCount(), owner_ ? owner_->Style() : style_);
  copy->BorderWidth = BorderWidth;
  copy->BorderStyle = BorderStyle;
  copy->BorderColor = BorderColor;
  copy->BorderLightColor = BorderLightColor;
  copy->BorderHSpacing = BorderHSpacing;
  copy->BorderVSpacing = BorderVSpacing;
  copy->CellBorderWidth = CellBorderWidth;
  copy->CellBorderStyle = CellBorderStyle;
  copy->CellBorderColor = CellBorderColor;
  copy->CellBorderLightColor = CellBorderLightColor;
  copy->CellPadding = CellPadding;
  copy->CellHSpacing = CellHSpacing;
  copy->CellVSpacing = CellVSpacing;
  copy->Color = Color;
  copy->BestWidth = BestWidth;
  copy->BackgroundImage = BackgroundImage;
  copy->BackgroundStyle = BackgroundStyle;
  for (int r = 0; r < RowCount(); ++r)
    for (int c = 0; c < ColCount(); ++c)
      if (TRVTableCellData* cell = Cells(r, c)) copy->MergeCells(r, c, cell->colSpan_, cell->rowSpan_);
  for (int r = 0; r < RowCount(); ++r)
    for (int c = 0; c < ColCount(); ++c)
      if (TRVTableCellData* cell = Cells(r, c)) {
        TRVTableCellData* target = copy->Cells(r, c);
        target->Color = cell->Color;
        target->BorderColor = cell->BorderColor;
        target->BorderLightColor = cell->BorderLightColor;
        target->VisibleBorders = cell->VisibleBorders;
        target->BestWidth = cell->BestWidth;
        target->BestHeight = cell->BestHeight;
        target->VAlign = cell->VAlign;
        target->BackgroundImage = cell->BackgroundImage;
        target->BackgroundStyle = cell->BackgroundStyle;
        target->SetParagraphMode(cell->ParagraphMode());
        target->AppendFrom(*cell);
      }
  return copy;
}

std::string TRVTableItemInfo::DumpProperties() const {
  char buf[160];
  std::snprintf(buf, sizeof buf, " rows=%d cols=%d border=%d cellborder=%d padding=%d color=%08X width=%d",
                RowCount(), ColCount(), BorderWidth, CellBorderWidth, CellPadding, static_cast<unsigned>(Color),
                BestWidth);
  return buf;
}

}  // namespace vd

namespace vd::rvformat {

QTextTableFormat TableFormat(const TRVTableItemInfo& table) {
  QTextTableFormat f;
  f.setBorder(table.BorderWidth > 0 ? table.BorderWidth : (table.CellBorderWidth > 0 ? 0.0 : 0.0));
  f.setBorderStyle(table.BorderWidth > 0 ? QTextFrameFormat::BorderStyle_Solid : QTextFrameFormat::BorderStyle_None);
  f.setBorderBrush(ToQColor(table.BorderColor, Qt::black));
  f.setCellPadding(table.CellPadding);
  f.setCellSpacing(std::max(table.CellHSpacing, table.CellVSpacing));
  f.setBorderCollapse(false);
  if (table.Color != clNone) f.setBackground(ToQColor(table.Color));
  if (table.BestWidth > 0)
    f.setWidth(QTextLength(QTextLength::FixedLength, table.BestWidth));
  else if (table.BestWidth < 0)
    f.setWidth(QTextLength(QTextLength::PercentageLength, -table.BestWidth));
  return f;
}

}  // namespace vd::rvformat

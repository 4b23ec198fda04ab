#include "lib/richview/engine/RVTable.h"

#include <algorithm>

#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextDocument>

#include "lib/common/vdExceptions.h"
#include "lib/richview/engine/RVFormats.h"
#include "lib/richview/engine/RVProps.h"

namespace vd {

// Cells -----------------------------------------------------------------------------------------------------

TRVTableCellData::TRVTableCellData(TRVTableItemInfo* table) : table_(table) {}

TRVTableCellData::~TRVTableCellData() = default;

TRVDocument& TRVTableCellData::Document() const {
  if (table_->owner_) return *table_->owner_;
  // A table belongs to no document until it is added, and its cells are made with its style sheet till then.
  if (!staging_) staging_ = std::make_unique<TRVDocument>(table_->style_);
  return *staging_;
}

const QImage& TRVTableCellData::BackgroundImage() const {
  static const QImage none;
  return backgroundImage_ ? *backgroundImage_ : none;
}

void TRVTableCellData::SetBackgroundImage(const QImage& image) {
  if (image.isNull())
    backgroundImage_.reset();
  else
    backgroundImage_ = std::make_unique<QImage>(image);
}

bool TRVTableCellData::IsRootContainer() const { return table_->owner_ == nullptr; }

QTextTableCell TRVTableCellData::Cell() const {
  if (!table_->owner_ || !table_->qtable_) return {};
  return table_->qtable_->cellAt(row_, col_);
}

// Tables ----------------------------------------------------------------------------------------------------

// A cell's Qt format as worked out last in a pass over cells: from the format a cell had and the looks of the
// cell and the table. (Only for one pass: a look with a system colour depends on the palette of the moment.)
struct TRVTableItemInfo::CellFormatMemo {
  struct Key {
    int rowSpan = 0, colSpan = 0;
    TColor color = clNone, borderColor = clNone, cellBorderColor = clNone;
    TRVBooleanRect borders;
    TRVVAlign valign = rvvaTop;
    int cellBorderWidth = 0;
    bool operator==(const Key&) const = default;
  };
  struct Look {
    Key key;
    QTextTableCellFormat format;
    int index = -1;  // the index of the format a cell got from it, once one has
  };
  std::vector<Look> looks;
};

namespace {
// The per-table bound of a table that belongs to no document yet.
void checkTableCells(int64_t cells, const TRVDocument* owner) {
  const int64_t bound = owner ? owner->CellLimits.PerTable : TRVCellLimits{}.PerTable;
  if (cells > bound) RVRefuse(TRVBound::TableCells, bound);
}
}  // namespace

TRVTableItemInfo::TRVTableItemInfo(int rows, int cols, TRVStyle* style) : TCustomRVItemInfo(rvsTable), style_(style) {
  if (rows < 0 || cols < 0) throw EArgumentException("Invalid parameters.");
  // Rows and columns have no bound of their own: Qt lays out a wide table in the time a tall one of as many
  // cells takes. A table without columns still holds its rows.
  checkTableCells(static_cast<int64_t>(std::max(rows, 1)) * std::max(cols, 1), nullptr);
  cells_.resize(rows);
  // Each row holds exactly its cells (grown one by one, a row of 17 would hold room for 32).
  for (auto& row : cells_) {
    row.reserve(cols);
    for (int c = 0; c < cols; ++c) row.push_back(std::make_unique<TRVTableCellData>(this));
  }
  renumber();
}

TRVTableItemInfo::~TRVTableItemInfo() = default;

TRVTableCellData* TRVTableItemInfo::Cells(int row, int col) const {
  if (row < 0 || row >= RowCount() || col < 0 || col >= ColCount()) return nullptr;
  return cells_[row][col].get();
}

void TRVTableItemInfo::renumber(int fromRow) {
  for (int r = std::max(fromRow, 0); r < RowCount(); ++r)
    for (int c = 0; c < ColCount(); ++c)
      if (auto& cell = cells_[r][c]) {
        cell->row_ = r;
        cell->col_ = c;
        cell->InvalidateItems();
      }
}

void TRVTableItemInfo::InsertRows(int index, int count) {
  if (count <= 0) return;
  index = std::clamp(index, 0, RowCount());
  const int at =
      qtable_ ? (index < RowCount() ? qtable_->cellAt(index, 0).firstPosition() : qtable_->lastPosition()) : 0;
  if (qtable_) keepLabelsInFormats(at);
  const int cols = std::max(ColCount(), 1);
  const int64_t added = static_cast<int64_t>(count) * cols;
  checkTableCells(static_cast<int64_t>(RowCount()) * cols + added, owner_);
  if (owner_ && qtable_) owner_->ReserveCells(added, static_cast<int64_t>(RowCount()) * cols + added);
  std::vector<std::vector<std::unique_ptr<TRVTableCellData>>> rows(count);
  for (auto& row : rows) {
    row.reserve(cols);
    for (int c = 0; c < cols; ++c) row.push_back(std::make_unique<TRVTableCellData>(this));
  }
  if (owner_ && qtable_) {
    TCustomRVData::changeInsideTable(*this, at, [&] {
      qtable_->insertRows(index, count);
      CellFormatMemo memo;
      for (int r = index; r < index + count; ++r)
        for (int c = 0; c < cols; ++c) freshCell(*rows[r - index][c], r, c, memo);
    });
  }
  cells_.insert(cells_.begin() + index, std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  followSpans(true, index, count);
  // The rows above keep their numbers and places: a table read row by row would otherwise renumber all its
  // cells for every row.
  renumber(index);
}

void TRVTableItemInfo::InsertCols(int index, int count) {
  if (count <= 0) return;
  keepLabelsInFormats();
  index = std::clamp(index, 0, ColCount());
  const int64_t added = static_cast<int64_t>(count) * RowCount();
  checkTableCells(static_cast<int64_t>(RowCount()) * ColCount() + added, owner_);
  if (owner_ && qtable_) owner_->ReserveCells(added, static_cast<int64_t>(RowCount()) * ColCount() + added);
  std::vector<std::vector<std::unique_ptr<TRVTableCellData>>> columns(RowCount());
  for (auto& row : columns)
    for (int k = 0; k < count; ++k) row.push_back(std::make_unique<TRVTableCellData>(this));
  if (owner_ && qtable_) {
    TCustomRVData::changeInsideTable(*this, qtable_->firstPosition(), [&] {
      qtable_->insertColumns(index, count);
      CellFormatMemo memo;
      for (int r = 0; r < RowCount(); ++r)
        for (int k = 0; k < count; ++k) freshCell(*columns[r][k], r, index + k, memo);
    });
  }
  for (int r = 0; r < RowCount(); ++r)
    cells_[r].insert(cells_[r].begin() + index, std::make_move_iterator(columns[r].begin()),
                     std::make_move_iterator(columns[r].end()));
  followSpans(false, index, count);
  renumber();
}

void TRVTableItemInfo::DeleteRows(int index, int count) {
  if (index < 0 || count <= 0 || index >= RowCount()) return;
  keepLabelsInFormats();
  count = std::min(count, RowCount() - index);
  if (owner_ && qtable_) removeFromQt(true, index, count);
  followSpans(true, index, -count);
  renumber(index);
}

void TRVTableItemInfo::DeleteCols(int index, int count) {
  if (index < 0 || count <= 0 || index >= ColCount()) return;
  keepLabelsInFormats();
  count = std::min(count, ColCount() - index);
  if (owner_ && qtable_) removeFromQt(false, index, count);
  followSpans(false, index, -count);
  renumber();
}

void TRVTableItemInfo::removeFromQt(bool rows, int index, int count) {
  // Qt narrows a merged cell by one for each removal however many of its lines go, and one that starts in a
  // removed line it keeps in the wrong place. So lines go one by one, and a merged cell starting in the line is
  // first moved to the line after it: split off that line, the rest merged again, its content moved along.
  for (int k = 0; k < count; ++k) {
    const int breadth = rows ? qtable_->columns() : qtable_->rows();
    for (int b = 0; b < breadth; ++b) {
      const QTextTableCell qcell = rows ? qtable_->cellAt(index, b) : qtable_->cellAt(b, index);
      const int start = rows ? qcell.row() : qcell.column(), span = rows ? qcell.rowSpan() : qcell.columnSpan();
      if (start != index || span < 2) continue;
      const int row = qcell.row(), col = qcell.column(), rowSpan = qcell.rowSpan(), colSpan = qcell.columnSpan();
      if (rows) {
        qtable_->splitCell(row, col, 1, colSpan);
        qtable_->mergeCells(row + 1, col, rowSpan - 1, colSpan);
      } else {
        qtable_->splitCell(row, col, rowSpan, 1);
        qtable_->mergeCells(row, col + 1, rowSpan, colSpan - 1);
      }
      const QTextTableCell from = qtable_->cellAt(row, col);
      QTextCursor content(qtable_->document());
      content.setPosition(from.firstPosition());
      content.setPosition(from.lastPosition(), QTextCursor::KeepAnchor);
      QTextCursor to = (rows ? qtable_->cellAt(row + 1, col) : qtable_->cellAt(row, col + 1)).firstCursorPosition();
      to.insertFragment(content.selection());
    }
    if (rows)
      qtable_->removeRows(index, 1);
    else
      qtable_->removeColumns(index, 1);
  }
}

void TRVTableItemInfo::followSpans(bool rows, int index, int count) {
  const int removed = std::max(-count, 0);
  const auto at = [&](int along, int across) -> std::unique_ptr<TRVTableCellData>& {
    return rows ? cells_[along][across] : cells_[across][along];
  };
  const int length = rows ? RowCount() : ColCount(), breadth = rows ? ColCount() : RowCount();
  for (int a = 0; a < length; ++a)
    for (int b = 0; b < breadth; ++b) {
      TRVTableCellData* cell = at(a, b).get();
      if (!cell) continue;
      int& span = rows ? cell->rowSpan_ : cell->colSpan_;
      const int crossSpan = rows ? cell->colSpan_ : cell->rowSpan_;
      if (count > 0) {
        // New lines inside a merged cell widen it; their cells are covered by it.
        if (a >= index || a + span <= index) continue;
        span += count;
        for (int k = index; k < index + count; ++k)
          for (int j = b; j < b + crossSpan && j < breadth; ++j) at(k, j).reset();
        continue;
      }
      // Removed lines narrow a merged cell; one that starts in them and reaches past them now starts at the
      // first line after them.
      const int cut = std::max(0, std::min(a + span, index + removed) - std::max(a, index));
      if (cut == 0 || cut == span) continue;
      span -= cut;
      if (a >= index) at(index + removed, b) = std::move(at(a, b));
    }
  if (removed > 0) {
    if (rows)
      cells_.erase(cells_.begin() + index, cells_.begin() + index + removed);
    else
      for (auto& row : cells_) row.erase(row.begin() + index, row.begin() + index + removed);
  }
  if (!owner_ || !qtable_) return;
  // The table's own cells are what shows and what is saved: the record follows them, a cell Qt holds that the
  // record lacks included.
  const int qrows = qtable_->rows(), qcols = qtable_->columns();
  for (int r = 0; r < RowCount() && r < qrows; ++r)
    for (int c = 0; c < static_cast<int>(cells_[r].size()) && c < qcols; ++c) {
      const QTextTableCell qcell = qtable_->cellAt(r, c);
      auto& cell = cells_[r][c];
      if (qcell.row() != r || qcell.column() != c) {
        cell.reset();
        continue;
      }
      if (!cell) cell = std::make_unique<TRVTableCellData>(this);
      cell->rowSpan_ = qcell.rowSpan();
      cell->colSpan_ = qcell.columnSpan();
    }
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
      const int at = qtable_->cellAt(row, col).firstPosition();
      keepLabelsInFormats(at);
      TCustomRVData::changeInsideTable(*this, at, [&] { qtable_->mergeCells(row, col, rowSpan, colSpan); });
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
  CellFormatMemo memo;
  for (int r = 0; r < RowCount(); ++r)
    for (int c = 0; c < ColCount(); ++c)
      if (TRVTableCellData* cell = cells_[r][c].get()) applyCellFormat(*cell, qtable_->cellAt(r, c), memo);
}

void TRVTableItemInfo::freshCell(const TRVTableCellData& cell, int row, int col, CellFormatMemo& memo) {
  const QTextTableCell qcell = qtable_->cellAt(row, col);
  // Not where Qt widened a merged cell over the new row or column instead.
  if (qcell.row() == row && qcell.column() == col) applyCellFormat(cell, qcell, memo);
  QTextCursor c = qcell.firstCursorPosition();
  QTextBlockFormat f;
  f.setProperty(rvprop::Void, true);
  c.setBlockFormat(f);
}

// A cell's format holds what sets it apart from the table's (Qt keeps a cell's spans itself): the padding is
// the table's, top alignment is Qt's own, a background of the table's colour shows the table's (Qt paints the
// table's first, under every cell), an edge without a border needs nothing (Qt reads an edge's width only when
// it has a style), and black is the colour Qt draws a border in when it is given none. Qt reads a cell's
// format many times over in every layout, copying it whole each time, so each property less is time saved.
QTextTableCellFormat TRVTableItemInfo::cellFormatOf(const TRVTableCellData& cell) const {
  QTextTableCellFormat cf;
  if (cell.Color != clNone && cell.Color != Color) cf.setBackground(rvformat::ToQColor(cell.Color));
  if (cell.VAlign == rvvaMiddle) cf.setVerticalAlignment(QTextCharFormat::AlignMiddle);
  if (cell.VAlign == rvvaBottom) cf.setVerticalAlignment(QTextCharFormat::AlignBottom);
  const double border = CellBorderWidth;
  const QColor color = rvformat::ToQColor(cell.BorderColor != clNone ? cell.BorderColor : CellBorderColor, Qt::black);
  const bool black = color == QColor(Qt::black);
  const bool visible[4] = {cell.VisibleBorders.Left, cell.VisibleBorders.Top, cell.VisibleBorders.Right,
                           cell.VisibleBorders.Bottom};
  const QTextFormat::Property width[4] = {QTextFormat::TableCellLeftBorder, QTextFormat::TableCellTopBorder,
                                          QTextFormat::TableCellRightBorder, QTextFormat::TableCellBottomBorder};
  const QTextFormat::Property style[4] = {QTextFormat::TableCellLeftBorderStyle, QTextFormat::TableCellTopBorderStyle,
                                          QTextFormat::TableCellRightBorderStyle,
                                          QTextFormat::TableCellBottomBorderStyle};
  const QTextFormat::Property brushes[4] = {QTextFormat::TableCellLeftBorderBrush, QTextFormat::TableCellTopBorderBrush,
                                            QTextFormat::TableCellRightBorderBrush,
                                            QTextFormat::TableCellBottomBorderBrush};
  for (int edge = 0; edge < 4; ++edge) {
    if (!visible[edge] || border <= 0) continue;
    cf.setProperty(width[edge], border);
    cf.setProperty(style[edge], QTextFrameFormat::BorderStyle_Solid);
    if (!black) cf.setProperty(brushes[edge], QBrush(color));
  }
  return cf;
}

void TRVTableItemInfo::applyCellFormat(const TRVTableCellData& cell, QTextTableCell qcell, CellFormatMemo& memo) {
  // The cells of a table mostly share a few looks: in a pass over them each look's format is worked out once,
  // and a cell that has it already is left alone (Qt's format index holds the spans too, so an equal index is
  // an equal format). The spans are the record's, which follow Qt's (asking Qt copies the cell's format): were
  // they ever to differ, the cell's index would differ from the look's and the cell would get its format.
  const CellFormatMemo::Key key{cell.rowSpan_, cell.colSpan_,      cell.Color,  cell.BorderColor,
                                CellBorderColor, cell.VisibleBorders, cell.VAlign, CellBorderWidth};
  auto look = std::find_if(memo.looks.begin(), memo.looks.end(), [&](const auto& l) { return l.key == key; });
  if (look == memo.looks.end())
    look = memo.looks.insert(memo.looks.end(), CellFormatMemo::Look{key, cellFormatOf(cell), -1});
  if (look->index >= 0 && qcell.tableCellFormatIndex() == look->index) return;
  qcell.setFormat(look->format);
  look->index = qcell.tableCellFormatIndex();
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
      auto data = std::make_unique<TRVTableCellData>(made.get());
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
          data->SetBackgroundImage(from->BackgroundImage());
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
        target->SetBackgroundImage(cell->BackgroundImage());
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
        target->SetBackgroundImage(cell->BackgroundImage());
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

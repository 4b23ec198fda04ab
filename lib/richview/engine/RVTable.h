// Tables of the item layer. A table is made free-standing, its cells filled like any container, and then
// added to a document or cell (TCustomRVData::AddTable); from then on its cells are ranges of that
// document's QTextDocument and everything done to them shows at once.
//
// How to use it:
//   auto table = std::make_unique<TRVTableItemInfo>(2, 3, &sheet);
//   table->Cells(0, 0)->AddText(u"A1", 0, 0);
//   table->MergeCells(1, 0, 2, 1);            // row 1: columns 0 and 1 become one cell
//   table->BorderWidth = 1; table->Cells(0, 1)->Color = 0x00FFFF;
//   TRVTableItemInfo* t = doc.AddTable(std::move(table));
//   t->Cells(1, 1) == nullptr                 // merged away
// A reader writes tables in place instead: doc.AddTable(rows, cols) adds the empty table, then its cells are
// filled there (MergeCells before filling), so nothing is copied, however deep the tables nest.
#pragma once

#include <QImage>
#include <QPointer>
#include <QTextFormat>
#include <memory>
#include <vector>

#include "lib/richview/engine/RVData.h"

namespace vd {

class TRVTableItemInfo;

// A table cell: a container of its own. A page of small tables holds one for each of its cells, so the
// members stand in an order that leaves no gaps, and what cells seldom have is held only when they have it.
class TRVTableCellData : public TCustomRVData {
 public:
  explicit TRVTableCellData(TRVTableItemInfo* table);
  ~TRVTableCellData() override;

  TRVDocument& Document() const override;
  TRVTableItemInfo* ParentTable() const override { return table_; }
  int Row() const { return row_; }
  int Col() const { return col_; }
  int ColSpan() const { return colSpan_; }
  int RowSpan() const { return rowSpan_; }

  TRVVAlign VAlign = rvvaTop;
  TBackgroundStyle BackgroundStyle = bsNoBitmap;
  TRVBooleanRect VisibleBorders;
  TColor Color = clNone;
  TColor BorderColor = clNone;
  TColor BorderLightColor = clNone;
  int BestWidth = 0;   // pixels; negative: percent of the table
  int BestHeight = 0;
  // The cell's background picture (a null image: none).
  const QImage& BackgroundImage() const;
  void SetBackgroundImage(const QImage& image);

 protected:
  bool IsRootContainer() const override;
  QTextTableCell Cell() const override;

 private:
  friend class TRVTableItemInfo;
  friend class TCustomRVData;
  int row_ = 0, col_ = 0, rowSpan_ = 1, colSpan_ = 1;
  TRVTableItemInfo* table_;
  // The cell's own document while the table is free-standing (made with the table's style sheet), made when
  // first needed.
  mutable std::unique_ptr<TRVDocument> staging_;
  std::unique_ptr<QImage> backgroundImage_;
};

class TRVTableItemInfo : public TCustomRVItemInfo {
 public:
  TRVTableItemInfo(int rows, int cols, TRVStyle* style = nullptr);
  ~TRVTableItemInfo() override;

  int RowCount() const { return static_cast<int>(cells_.size()); }
  int ColCount() const { return cells_.empty() ? 0 : static_cast<int>(cells_[0].size()); }
  // The cell at (row, col); null when it is merged into another cell or outside the table.
  TRVTableCellData* Cells(int row, int col) const;

  // Structure. Each keeps the table rectangular: new rows get ColCount cells, new columns a cell per row.
  void InsertRows(int index, int count);
  void InsertCols(int index, int count);
  void DeleteRows(int index, int count);
  void DeleteCols(int index, int count);
  // Merges the cells covering rowSpan rows and colSpan columns from (row, col) into the top-left one; the
  // others' content goes into it. False when the range leaves the table or cuts through a merged cell.
  bool MergeCells(int row, int col, int colSpan, int rowSpan);

  // Look.
  int BorderWidth = 0;
  TRVBorderStyle BorderStyle = rvbSingle;
  TColor BorderColor = rvclWindowText;
  TColor BorderLightColor = rvclWindowText;
  int BorderHSpacing = 2;
  int BorderVSpacing = 2;
  int CellBorderWidth = 0;
  TRVBorderStyle CellBorderStyle = rvbSingle;
  TColor CellBorderColor = rvclWindowText;
  TColor CellBorderLightColor = rvclWindowText;
  int CellPadding = 1;
  int CellHSpacing = 2;
  int CellVSpacing = 2;
  TColor Color = clNone;
  int BestWidth = 0;  // pixels; negative: percent of the available width
  QImage BackgroundImage;
  TBackgroundStyle BackgroundStyle = bsNoBitmap;

  // After changing the look or a cell's look of an added table.
  void Changed();

  // The document the table was added to (null while free-standing) and its QTextTable.
  TRVDocument* OwnerDocument() const { return owner_; }
  QTextTable* TextTable() const { return qtable_; }

  std::unique_ptr<TCustomRVItemInfo> Clone() const override;
  // A free-standing table of the same shape and look, with empty cells.
  std::unique_ptr<TRVTableItemInfo> LookCopy() const;
  bool FullWidth() const override { return true; }
  std::string DumpProperties() const override;

 private:
  friend class TCustomRVData;
  friend class TRVDocument;
  friend class TRVTableCellData;
  void attach(TRVDocument* owner, QTextTable* table);
  // A table object for a QTextTable that came with copied content (cells already in place).
  static std::unique_ptr<TRVTableItemInfo> adopt(TRVDocument* owner, QTextTable* table, const TRVTableItemInfo* look);
  void copyLook(const TRVTableItemInfo& source);
  void applyFormats();
  // The cell format worked out last in a pass over cells (applyCellFormat).
  struct CellFormatMemo;
  // The Qt format that shows a cell's look, and the look of one cell into its Qt cell's format.
  QTextTableCellFormat cellFormatOf(const TRVTableCellData& cell) const;
  void applyCellFormat(const TRVTableCellData& cell, QTextTableCell qcell, CellFormatMemo& memo);
  // A cell of a row or column just added: its look, and its one empty block holding no item yet. Qt gives the
  // cells of a row added at the table's end the format of the table's end, which is no cell's: an item's format
  // would be written into it, a format of its own for every such cell.
  void freshCell(const TRVTableCellData& cell, int row, int col, CellFormatMemo& memo);
  void renumber(int fromRow = 0);
  // Keeps the record's merged cells as Qt keeps its own after `count` rows (or columns) were inserted at
  // `index` (count > 0) or removed there (count < 0: it removes them from the record; Qt's table has already lost
  // them): lines added inside a merged cell widen it, removed ones narrow it. An added table then takes the spans
  // and the merged-away places from its QTextTable.
  void followSpans(bool rows, int index, int count);
  // Removes `count` rows (or columns) at `index` from the QTextTable, merged cells kept whole.
  void removeFromQt(bool rows, int index, int count);
  // Rows, columns and merges move the characters of cells in ways the document's labels kept beside the text
  // do not follow: they go into the formats first, unless all of them lie before `from`, the first position
  // the change moves (a reader adding rows or merging cells ahead of what it filled moves none).
  void keepLabelsInFormats(int from = 0);
  TRVStyle* style_;
  TRVDocument* owner_ = nullptr;
  TCustomRVData* container_ = nullptr;  // the container it was added to (null: not known, e.g. an editor's insert)
  QPointer<QTextTable> qtable_;
  std::vector<std::vector<std::unique_ptr<TRVTableCellData>>> cells_;
};

namespace rvformat {
// The Qt format of a table: its borders, spacing, background and width.
QTextTableFormat TableFormat(const TRVTableItemInfo& table);
}  // namespace rvformat

}  // namespace vd

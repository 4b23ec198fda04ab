#include "lib/richview/engine/RVTable.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>
#include <memory>
#include <string>

#include "lib/richview/engine/RVData.h"

namespace vd {
namespace {

// A 4x4 table with one merged cell, changed in rows or columns after it was made.
struct SpanCase {
  const char* name;
  int row, col, rowSpan, colSpan;                 // the merged cell
  void (*change)(TRVTableItemInfo&);              // a row or column inserted or deleted
  int wantRow, wantCol, wantRowSpan, wantColSpan;  // where the merged cell is after it
};

const SpanCase kSpanCases[] = {
    {"DeleteRowInsideRowSpan", 0, 1, 3, 1, [](TRVTableItemInfo& t) { t.DeleteRows(1, 1); }, 0, 1, 2, 1},
    {"DeleteFirstRowOfRowSpan", 1, 1, 3, 1, [](TRVTableItemInfo& t) { t.DeleteRows(1, 1); }, 1, 1, 2, 1},
    {"DeleteTwoRowsOfRowSpan", 0, 0, 3, 2, [](TRVTableItemInfo& t) { t.DeleteRows(1, 2); }, 0, 0, 1, 2},
    {"DeleteColInsideColSpan", 1, 0, 1, 3, [](TRVTableItemInfo& t) { t.DeleteCols(1, 1); }, 1, 0, 1, 2},
    {"DeleteFirstColOfColSpan", 2, 1, 2, 3, [](TRVTableItemInfo& t) { t.DeleteCols(1, 1); }, 2, 1, 2, 2},
    {"InsertRowInsideRowSpan", 0, 2, 3, 2, [](TRVTableItemInfo& t) { t.InsertRows(1, 1); }, 0, 2, 4, 2},
    {"InsertColInsideColSpan", 1, 0, 2, 3, [](TRVTableItemInfo& t) { t.InsertCols(2, 2); }, 1, 0, 2, 5},
    {"InsertRowAboveRowSpan", 1, 1, 2, 1, [](TRVTableItemInfo& t) { t.InsertRows(1, 1); }, 2, 1, 2, 1},
};

class RVTableSpansTest : public testing::TestWithParam<SpanCase> {};

std::unique_ptr<TRVTableItemInfo> mergedTable(const SpanCase& c) {
  auto table = std::make_unique<TRVTableItemInfo>(4, 4);
  for (int r = 0; r < 4; ++r)
    for (int col = 0; col < 4; ++col) table->Cells(r, col)->AddText(std::u16string(1, u'a' + r * 4 + col), 0, 0);
  EXPECT_TRUE(table->MergeCells(c.row, c.col, c.colSpan, c.rowSpan));
  return table;
}

// Every place of the record holds a cell exactly where Qt's table has one start, with Qt's spans.
void expectRecordIsQts(const TRVTableItemInfo& t) {
  const QTextTable* q = t.TextTable();
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(t.RowCount(), q->rows());
  ASSERT_EQ(t.ColCount(), q->columns());
  for (int r = 0; r < t.RowCount(); ++r)
    for (int c = 0; c < t.ColCount(); ++c) {
      SCOPED_TRACE(testing::Message() << "cell " << r << "," << c);
      const QTextTableCell qcell = q->cellAt(r, c);
      const bool starts = qcell.row() == r && qcell.column() == c;
      TRVTableCellData* cell = t.Cells(r, c);
      ASSERT_EQ(cell != nullptr, starts);
      if (!cell) continue;
      EXPECT_EQ(cell->RowSpan(), qcell.rowSpan());
      EXPECT_EQ(cell->ColSpan(), qcell.columnSpan());
      EXPECT_EQ(cell->Row(), r);
      EXPECT_EQ(cell->Col(), c);
    }
}

void expectMerged(const TRVTableItemInfo& t, const SpanCase& c) {
  TRVTableCellData* cell = t.Cells(c.wantRow, c.wantCol);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->RowSpan(), c.wantRowSpan);
  EXPECT_EQ(cell->ColSpan(), c.wantColSpan);
}

TEST_P(RVTableSpansTest, RecordKeepsQtsSpansInAnAddedTable) {
  const SpanCase& c = GetParam();
  TRVDocument doc;
  doc.AddText(u"before", 0, 0);
  TRVTableItemInfo* table = doc.AddTable(mergedTable(c));
  doc.AddText(u"after", 0, 0);
  c.change(*table);
  expectRecordIsQts(*table);
  expectMerged(*table, c);
  // The text after the table is where the document's record says.
  const int last = doc.ItemCount() - 1;
  EXPECT_EQ(doc.GetItemText(last), u"after");
  const QTextBlock block = doc.Qt()->findBlock(doc.PositionOf(last, 1));
  EXPECT_EQ(block.text(), QStringLiteral("after"));
  // The merged cell keeps its text and its record (the one its look is kept in).
  TRVTableCellData* merged = table->Cells(c.wantRow, c.wantCol);
  EXPECT_EQ(merged->GetItemText(0).substr(0, 1), std::u16string(1, u'a' + c.row * 4 + c.col));
  EXPECT_EQ(merged->ItemCount(), c.rowSpan * c.colSpan);  // one paragraph for each cell merged into it
}

TEST_P(RVTableSpansTest, FreeStandingTableChangesItsSpansAsQtWould) {
  const SpanCase& c = GetParam();
  auto table = mergedTable(c);
  c.change(*table);
  expectMerged(*table, c);
  TRVDocument doc;
  TRVTableItemInfo* added = doc.AddTable(std::move(table));
  expectRecordIsQts(*added);
  expectMerged(*added, c);
}

INSTANTIATE_TEST_SUITE_P(Cases, RVTableSpansTest, testing::ValuesIn(kSpanCases),
                         [](const testing::TestParamInfo<SpanCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vd

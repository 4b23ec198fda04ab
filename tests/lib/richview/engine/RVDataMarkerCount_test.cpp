// Adding items after a list marker: the layout numbers the list while the new characters go in, and the
// item list must still count each item once.
#include <gtest/gtest.h>

#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/RVTable.h"

namespace vd {
namespace {

TEST(RVDataMarkerCount, ItemsAfterAMarkerAreCountedOnce) {
  TRVStyle sheet;
  sheet.ListStyles.Add().AddLevel();
  TRVDocument doc(&sheet);
  doc.AddText(u"before", 0, 0);
  doc.AddListMarker(0, 0, 1, false, 0);
  EXPECT_EQ(doc.AddText(u"item", 0), 2);
  EXPECT_EQ(doc.ItemCount(), 3);
  doc.AddTab(0);
  EXPECT_EQ(doc.ItemCount(), 4);
  const std::string incremental = DumpItems(doc);
  doc.InvalidateItems();
  EXPECT_EQ(DumpItems(doc), incremental);
}

// Markers and tables keep the item list current as they are added (reading the whole container again after
// each made building a long document quadratic); what it holds is what a fresh reading gives, with and
// without a layout, in the document and in cells.
TEST(RVDataMarkerCount, MarkersAndTablesKeepTheItemListCurrent) {
  for (const bool laidOut : {false, true}) {
    SCOPED_TRACE(laidOut ? "laid out" : "no layout");
    TRVStyle sheet;
    sheet.ListStyles.Add().AddLevel();
    TRVDocument doc(&sheet);
    if (laidOut) doc.Qt()->setTextWidth(300);
    auto nested = std::make_unique<TRVTableItemInfo>(1, 2, &sheet);
    nested->Cells(0, 0)->AddText(u"inner", 0, 0);
    auto table = std::make_unique<TRVTableItemInfo>(2, 2, &sheet);
    table->Cells(0, 0)->AddText(u"a", 0, 0);
    table->Cells(1, 1)->AddTable(std::move(nested), 0);
    doc.AddTable(std::move(table), 0);
    doc.AddListMarker(0, 0, 1, false, 0);
    doc.AddText(u"item", 0);
    doc.AddTable(std::make_unique<TRVTableItemInfo>(1, 1, &sheet), 0);
    doc.AddTable(std::make_unique<TRVTableItemInfo>(1, 1, &sheet), 0);
    doc.AddText(u"", 0, 0);
    doc.AddTable(std::make_unique<TRVTableItemInfo>(1, 1, &sheet), 0);
    doc.AddListMarker(0, 0, 1, false, 0);
    doc.AddText(u"after", 0);
    TRVTableItemInfo* last = doc.GetTable(doc.ItemCount() - 3);
    ASSERT_TRUE(last);
    last->Cells(0, 0)->AddListMarker(0, 0, 1, false, 0);
    last->Cells(0, 0)->AddText(u"in a cell", 0);
    last->Cells(0, 0)->AddTable(std::make_unique<TRVTableItemInfo>(1, 1, &sheet), 0);
    const std::string incremental = DumpItems(doc);
    doc.InvalidateItems();
    for (int i = 0; i < doc.ItemCount(); ++i)
      if (TRVTableItemInfo* t = doc.GetTable(i))
        for (int r = 0; r < t->RowCount(); ++r)
          for (int c = 0; c < t->ColCount(); ++c)
            if (TRVTableCellData* cell = t->Cells(r, c)) cell->InvalidateItems();
    EXPECT_EQ(DumpItems(doc), incremental);
    EXPECT_EQ(doc.ItemCount(), 9) << incremental;
  }
}

}  // namespace
}  // namespace vd

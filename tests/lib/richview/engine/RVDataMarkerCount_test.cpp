// Adding items after a list marker: the layout numbers the list while the new characters go in, and the
// item list must still count each item once.
#include <gtest/gtest.h>

#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVDump.h"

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

}  // namespace
}  // namespace vd

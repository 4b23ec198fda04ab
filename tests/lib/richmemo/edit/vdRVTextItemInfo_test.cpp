// Marked ranges of a text item, found by position from the last range to the first, and the memo
// document's records staying with their items.
#include <gtest/gtest.h>

#include "lib/richmemo/edit/vdRVTextItemInfo.h"
#include "lib/richmemo/edit/vdRichViewEditRVData.h"

namespace vd {
namespace {

TEST(VdRVTextItemInfoTest, FindRange) {
  TvdRVTextItemInfo info;
  int start = 0, length = 0, index = 0;
  EXPECT_FALSE(info.FindRange(0, start, length, index)) << "no list";
  EXPECT_EQ(start, -1);
  EXPECT_EQ(length, -1);
  EXPECT_EQ(index, -1);
  info.Ranges.emplace();
  EXPECT_FALSE(info.FindRange(0, start, length, index)) << "empty list";
  info.Ranges->push_back({2, 3});  // 2..5
  info.Ranges->push_back({4, 4});  // 4..8, overlaps the first
  struct Case {
    int position, start, length, index;
    const char* why;
  } cases[] = {
      {1, -1, -1, -1, "before every range"},
      {2, 2, 3, 0, "a range's start"},
      {3, 2, 3, 0, "inside the first only"},
      {4, 4, 4, 1, "in both: the last wins"},
      {8, 4, 4, 1, "a range's end is inside"},
      {9, -1, -1, -1, "after every range"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(info.FindRange(c.position, start, length, index), c.index >= 0) << c.why;
    EXPECT_EQ(start, c.start) << c.why;
    EXPECT_EQ(length, c.length) << c.why;
    EXPECT_EQ(index, c.index) << c.why;
  }
}

TEST(VdRVTextItemInfoTest, RecordsStayWithTheirItems) {
  TvdRichViewEditRVData doc;
  doc.AddText(u"first", 0, 0);
  doc.AddPicture(u"p", QImage(4, 4, QImage::Format_RGB32));
  doc.AddText(u"second", 0);
  EXPECT_EQ(doc.GetTextItemInfo(1), nullptr) << "not a text item";
  TvdRVTextItemInfo* second = doc.GetTextItemInfo(2);
  ASSERT_NE(second, nullptr);
  second->Ranges.emplace().push_back({1, 2});
  EXPECT_NE(doc.GetTextItemInfo(0), second);
  // The item moves to index 1 when the one before goes; its record goes with it.
  doc.DeleteItems(1, 1);
  ASSERT_EQ(doc.GetItemText(1), u"second");
  EXPECT_EQ(doc.GetTextItemInfo(1), second);
}

}  // namespace
}  // namespace vd

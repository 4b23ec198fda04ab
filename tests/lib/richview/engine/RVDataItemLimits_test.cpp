// The item bounds of a document: an item or list item past a bound is refused with a message that names it,
// and the document stays as it was; items removed make room again.
#include "lib/richview/engine/RVData.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lib/richview/engine/RVTable.h"

namespace vd {
namespace {

TEST(RVDataItemLimitsTest, ItemsPastABoundAreRefusedByName) {
  struct Case {
    const char* what;
    std::function<void(TRVDocument&)> add;
    const char* message;  // null: within the bounds
  };
  const auto listItems = [](int count) {
    return [count](TRVDocument& d) {
      for (int i = 0; i < count; ++i) {
        d.AddListMarker(0, 0, 1, false, 0);
        d.AddText(u"item", 0);
      }
    };
  };
  const Case cases[] = {
      {"three list items", listItems(3), nullptr},
      {"a fourth list item", listItems(4), "The document has more than 3 list items."},
      {"ten items", [](TRVDocument& d) { for (int i = 0; i < 10; ++i) d.AddText(u"x", 0, 0); }, nullptr},
      {"an eleventh item", [](TRVDocument& d) { for (int i = 0; i < 11; ++i) d.AddText(u"x", 0, 0); },
       "The document has more than 10 items."},
      {"a long word counts its pieces",
       [](TRVDocument& d) {
         d.AddText(u"x", 0, 0);
         d.AddText(std::u16string(10 * kRVLongestUnbrokenRun, u'a'), 0, 0);
       },
       "The document has more than 10 items."},
      {"items in cells count",
       [](TRVDocument& d) {
         TRVTableItemInfo* table = d.AddTable(1, 1, 0);
         for (int i = 0; i < 11; ++i) table->Cells(0, 0)->AddText(u"x", 0, 0);
       },
       "The document has more than 10 items."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRVStyle sheet;
    sheet.ListStyles.Add().AddLevel();
    TRVDocument doc(&sheet);
    doc.ItemLimits = {10, 3};
    std::string message;
    try {
      TRVBulkEdit edit(doc);
      c.add(doc);
    } catch (const ERVItemLimit& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message ? c.message : "");
  }
}

TEST(RVDataItemLimitsTest, RemovedItemsMakeRoom) {
  TRVDocument doc;
  doc.ItemLimits = {5, 5};
  for (int i = 0; i < 5; ++i) doc.AddText(u"x", 0, 0);
  EXPECT_THROW(doc.AddText(u"y", 0, 0), ERVItemLimit);
  const int before = doc.ItemCount();
  doc.DeleteItems(0, 2);
  EXPECT_EQ(doc.ItemCount(), before - 2);
  doc.AddText(u"y", 0, 0);
  doc.AddText(u"z", 0, 0);
  EXPECT_EQ(doc.ItemCount(), 5);
  EXPECT_THROW(doc.AddText(u"w", 0, 0), ERVItemLimit);
}

}  // namespace
}  // namespace vd

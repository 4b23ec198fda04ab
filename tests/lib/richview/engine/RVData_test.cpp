// The item layer: items added through it read back as added, with their flags, styles, tags and kinds;
// tables keep their cells; copies dump the same.
#include "lib/richview/engine/RVData.h"

#include <gtest/gtest.h>

#include <QTextDocument>

#include "lib/common/vdExceptions.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/RVTable.h"
#include "tests/lib/richview/engine/SampleDocument.h"

namespace vd {
namespace {

// AddText returns the index of the new item, so the checks also pin the numbering. Its third
// argument decides the paragraph: 0 opens a new one, while -1, or leaving it out, continues the
// current one. That is why "world" and "link" stay on the line of "Hello ".
TEST(RVDataTest, TextItemsKeepTheirStylesFlagsAndTags) {
  TRVStyle sheet;
  sheet.TextStyles.Add().Style = fsBold;
  TRVDocument doc(&sheet);
  EXPECT_EQ(doc.ItemCount(), 0);
  EXPECT_EQ(doc.AddText(u"Hello ", 0, 0), 0);
  EXPECT_EQ(doc.AddText(u"world", 1), 1);
  EXPECT_EQ(doc.AddText(u"link", 0, -1, u"http://example.com/"), 2);
  EXPECT_EQ(doc.AddLineBreak(u"second line", 1), 3);
  EXPECT_EQ(doc.AddText(u"next paragraph", 0, 0), 4);
  ASSERT_EQ(doc.ItemCount(), 5);
  EXPECT_EQ(doc.GetItemText(0), u"Hello ");
  EXPECT_EQ(doc.GetItemText(1), u"world");
  EXPECT_EQ(doc.GetItemStyle(1), 1);
  EXPECT_TRUE(doc.IsParaStart(0));
  EXPECT_FALSE(doc.IsFromNewLine(1));
  EXPECT_EQ(doc.GetItemTag(2), u"http://example.com/");
  EXPECT_TRUE(doc.IsLineBreak(3));
  EXPECT_FALSE(doc.IsParaStart(3));
  EXPECT_EQ(doc.GetItemText(3), u"second line");
  EXPECT_TRUE(doc.IsParaStart(4));
  // Plain text writes \r\n for a line break and a paragraph end alike. Only Qt's raw text keeps
  // them apart, as U+2028 and U+2029.
  EXPECT_EQ(doc.GetPlainText(), u"Hello worldlink\r\nsecond line\r\nnext paragraph");
  EXPECT_EQ(doc.Qt()->toRawText(), QString::fromUtf16(u"Hello worldlink\u2028second line\u2029next paragraph"));
}

using test::shape;

// In the shape string "|" opens a paragraph, "/" a line, and each item has its own brackets. An
// item without characters must still hold its index, since the SetItemText calls below address
// items by number.
TEST(RVDataTest, EmptyItemsKeepTheirPlace) {
  TRVDocument doc;
  doc.AddText(u"", 0, 0);         // an empty paragraph
  doc.AddText(u"", 0, 0);         // another, then text continues it
  doc.AddText(u"after", 0);
  doc.AddLineBreak(u"", 0);       // an empty line
  doc.AddText(u"", 0);            // an empty item inside the line
  doc.AddText(u"end", 0);
  EXPECT_EQ(shape(doc), "|[]|[][after]/[][][end]");
  doc.SetItemText(4, u"filled");
  EXPECT_EQ(shape(doc), "|[]|[][after]/[][filled][end]");
  // Emptying an item that had text does not remove it: the count stays at six, and index 0 below
  // still means the first paragraph.
  doc.SetItemText(2, u"");
  EXPECT_EQ(shape(doc), "|[]|[][]/[][filled][end]");
  doc.SetItemText(0, u"first");
  EXPECT_EQ(shape(doc), "|[first]|[][]/[][filled][end]");
}

TEST(RVDataTest, ParagraphModeOffTurnsParagraphsIntoLines) {
  TRVDocument doc;
  doc.SetParagraphMode(false);
  doc.AddText(u"a", 0, 0);  // the first item still starts the paragraph
  doc.AddText(u"b", 0, 0);
  // The mode is still off here, yet "c" opens a paragraph, because a break shares its paragraph
  // with nothing after it.
  doc.AddBreak();           // full width: a paragraph of its own
  doc.AddText(u"c", 0, 0);
  doc.SetParagraphMode(true);
  doc.AddText(u"d", 0, 0);
  EXPECT_EQ(shape(doc), "|[a]/[b]|<-1>|[c]|[d]");
}

TEST(RVDataTest, DeleteItemsAndBreaks) {
  struct Case {
    int first, count;
    const char* expected;
  };
  const Case cases[] = {
      {1, 1, "|[a]|[c][d]/[e]|[f]"},        // a whole paragraph
      {2, 1, "|[a]|[b]|[d]/[e]|[f]"},       // the first item of a paragraph: the next one opens it
      {3, 2, "|[a]|[b]|[c]|[f]"},           // the rest of a paragraph, its line break included
      {4, 1, "|[a]|[b]|[c][d]|[f]"},        // a line
      {0, 6, ""},                            // everything
      {5, 1, "|[a]|[b]|[c][d]/[e]"},        // the last paragraph
  };
  // Each case builds its own document, since a deletion shifts the indexes of the items behind it.
  for (const Case& c : cases) {
    TRVDocument doc;
    doc.AddText(u"a", 0, 0);
    doc.AddText(u"b", 0, 0);
    doc.AddText(u"c", 0, 0);
    doc.AddText(u"d", 0);
    doc.AddLineBreak(u"e", 0);
    doc.AddText(u"f", 0, 0);
    ASSERT_EQ(shape(doc), "|[a]|[b]|[c][d]/[e]|[f]");
    doc.DeleteItems(c.first, c.count);
    EXPECT_EQ(shape(doc), c.expected) << c.first << "+" << c.count;
  }
  TRVDocument doc;
  doc.AddText(u"a", 0, 0);
  doc.AddText(u"b", 0);
  doc.AddText(u"c", 0);
  doc.SetItemBreaks(1, true, false);
  EXPECT_EQ(shape(doc), "|[a]|[b][c]");
  doc.SetItemBreaks(2, false, true);
  EXPECT_EQ(shape(doc), "|[a]|[b]/[c]");
  // Clearing the paragraph start of "b" joins it to "a" but leaves the line break in front of "c",
  // which belongs to another item.
  doc.SetItemBreaks(1, false, false);
  EXPECT_EQ(shape(doc), "|[a][b]/[c]");
  doc.SetItemBreaks(2, false, false);
  EXPECT_EQ(shape(doc), "|[a][b][c]");
  doc.SetItemBreaks(2, false, true);
  // A paragraph start replaces the line break set just before; the item never shows both.
  doc.SetItemBreaks(2, true, false);
  EXPECT_EQ(shape(doc), "|[a][b]|[c]");
  EXPECT_EQ(doc.GetPlainText(), u"ab\r\nc");
}

TEST(RVDataTest, StylesTagsAndParagraphsOfItems) {
  TRVStyle sheet;
  sheet.TextStyles.Add().Jump = true;
  sheet.ParaStyles.Add().Alignment = rvaCenter;
  TRVDocument doc(&sheet);
  doc.AddText(u"one", 0, 0);
  doc.AddTab(1, -1, u".");
  doc.AddText(u"two", 0);
  doc.SetItemTextStyle(2, 1);
  doc.SetItemTag(2, u"target");
  doc.SetItemName(0, u"first");
  // The paragraph style belongs to the whole paragraph: setting it through item 2 also changes
  // what item 0 reports.
  doc.SetItemPara(2, 1);
  // For a tab GetItemStyle gives the item kind, so its text style has to be read with
  // GetItemTextStyle.
  EXPECT_EQ(doc.GetItemStyle(1), rvsTab);
  EXPECT_EQ(doc.GetItemTextStyle(1), 1);
  EXPECT_EQ(doc.GetTabLeader(1), u".");
  EXPECT_EQ(doc.GetItemStyle(2), 1);
  EXPECT_EQ(doc.GetItemTag(2), u"target");
  EXPECT_EQ(doc.GetItemName(0), u"first");
  EXPECT_EQ(doc.GetItemPara(0), 1);
  EXPECT_EQ(doc.GetItemText(1), u"\t");
  // Positions: offsets 1..length+1 in text, 0..1 elsewhere.
  EXPECT_EQ(doc.GetOffsAfterItem(0), 4);
  EXPECT_EQ(doc.GetOffsAfterItem(1), 1);
  int item = -1, offset = -1;
  // Offset 2 lies between "t" and "w", inside the item, so the position cannot be taken for a
  // neighbour's edge.
  ASSERT_TRUE(doc.FindPosition(doc.PositionOf(2, 2), item, offset));
  EXPECT_EQ(item, 2);
  EXPECT_EQ(offset, 2);
  EXPECT_THROW(doc.GetItemText(3), EListError);
}

TEST(RVDataTest, TablesKeepTheirCellsAndGrow) {
  TRVDocument doc;
  doc.AddText(u"before", 0, 0);
  auto table = std::make_unique<TRVTableItemInfo>(1, 2);
  table->Cells(0, 0)->AddText(u"x", 0, 0);
  // Ownership moves to the document, so the test goes on with the returned pointer.
  TRVTableItemInfo* added = doc.AddTable(std::move(table));
  doc.AddText(u"after", 0, 0);
  EXPECT_EQ(shape(doc), "|[before]|<-60>|[after]");
  EXPECT_EQ(added->OwnerDocument(), &doc);
  added->Cells(0, 1)->AddText(u"y", 0, 0);
  added->InsertRows(1, 1);
  added->Cells(1, 0)->AddText(u"z", 0, 0);
  EXPECT_EQ(shape(*added->Cells(0, 0)), "|[x]");
  EXPECT_EQ(shape(*added->Cells(0, 1)), "|[y]");
  EXPECT_EQ(shape(*added->Cells(1, 0)), "|[z]");
  EXPECT_EQ(added->Cells(1, 1)->ItemCount(), 0);
  EXPECT_TRUE(added->MergeCells(1, 0, 2, 1));
  // A cell swallowed by a merge reads as null, so code walking the cells must check for it.
  EXPECT_EQ(added->Cells(1, 1), nullptr);
  // The block would cover rows 0 and 1 of column 1, but (1,1) already belongs to the cell at
  // (1,0). The merge is refused with false.
  EXPECT_FALSE(added->MergeCells(0, 1, 1, 2));  // would cut the merged cell
  // Cells of a row are parted by a tab and the swallowed cell adds none. The row end after "z" and
  // the paragraph break before "after" together give the blank line.
  EXPECT_EQ(doc.GetPlainText(), u"before\r\nx\ty\r\nz\r\n\r\nafter");
  doc.DeleteItems(1, 1);
  EXPECT_EQ(shape(doc), "|[before]|[after]");
}

}  // namespace
}  // namespace vd

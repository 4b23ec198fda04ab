// How items are stored: Qt holds one format per text style in use (not one per item), neighbouring items of
// one style stay apart through every change the item layer makes, and item identities stay with their items
// while the text is edited through Qt (as an editor does), with undo bringing the items back.
#include <gtest/gtest.h>

#include <QTextCursor>
#include <QTextDocument>
#include <functional>

#include "lib/richview/engine/RVChangeLog.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/RVTable.h"
#include "tests/lib/richview/engine/SampleDocument.h"

namespace vd {
namespace {

using test::shape;

class RVDataStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sheet.TextStyles.Add().Style = fsBold;
    sheet.TextStyles.Add().Style = fsItalic;
  }
  TRVStyle sheet;
};

TEST_F(RVDataStorageTest, OneFormatPerStyleInUse) {
  TRVDocument doc(&sheet);
  for (int i = 0; i < 3000; ++i) doc.AddText(u"run ", i % 3, i % 7 == 0 ? 0 : -1);
  // Neighbours of one style, a link and tabs.
  for (int i = 0; i < 300; ++i) {
    doc.AddText(u"same ", 1);
    doc.AddText(u"same ", 1);
    doc.AddText(u"link", 0, -1, u"http://example.com/");
    doc.AddTab(2);
  }
  EXPECT_EQ(doc.ItemCount(), 3000 + 1200);
  EXPECT_EQ(doc.GetItemText(3000), u"same ");
  EXPECT_EQ(doc.GetItemText(3001), u"same ");
  // Three styles, up to three marks each, the link's and the tab's: a handful, whatever the item count.
  EXPECT_LT(doc.Qt()->allFormats().size(), 30);
}

TEST_F(RVDataStorageTest, NeighboursOfOneStyleStayApart) {
  struct Case {
    const char* what;
    std::function<void(TRVDocument&)> change;
    const char* expected;
  };
  const Case cases[] = {
      {"the item between them deleted", [](TRVDocument& d) { d.DeleteItems(1, 1); }, "|[a][c][d]|[e]"},
      {"the middle item takes their style", [](TRVDocument& d) { d.SetItemTextStyle(1, 0); }, "|[a][b][c][d]|[e]"},
      {"a paragraph joined to the one before", [](TRVDocument& d) { d.SetItemBreaks(4, false, false); },
       "|[a][b][c][d][e]"},
      {"a line break taken out", [](TRVDocument& d) {
         d.SetItemBreaks(4, false, true);
         d.SetItemBreaks(4, false, false);
       }, "|[a][b][c][d][e]"},
      {"the tag of one changed to its neighbour's", [](TRVDocument& d) { d.SetItemTag(3, u"t"); },
       "|[a][b][c][d]|[e]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRVDocument doc(&sheet);
    doc.AddText(u"a", 0, 0);
    doc.AddText(u"b", 1);
    doc.AddText(u"c", 0, -1, u"t");
    doc.AddText(u"d", 0);
    doc.AddText(u"e", 0, 0);
    ASSERT_EQ(shape(doc), "|[a][b][c][d]|[e]");
    c.change(doc);
    EXPECT_EQ(shape(doc), c.expected);
    const std::string kept = DumpItems(doc);
    doc.InvalidateItems();
    EXPECT_EQ(DumpItems(doc), kept);
  }
}

// Edits through Qt, as the editor makes them, on a laid-out document.
TEST_F(RVDataStorageTest, IdentitiesStayWithTheirItemsWhileEditing) {
  TRVDocument doc(&sheet);
  doc.Qt()->documentLayout();  // Qt tells the range of a change only to a document with a layout
  doc.Qt()->setTextWidth(400);
  doc.AddText(u"Hello ", 0, 0);
  doc.AddText(u"bold", 1);
  doc.AddText(u" world", 0);
  doc.AddText(u"Second paragraph", 2, 0);
  auto table = doc.AddTable(1, 1, 0);
  table->Cells(0, 0)->AddText(u"cell", 0, 0);
  doc.AddText(u"After the table", 0, 0);
  const std::string before = DumpItems(doc);
  std::vector<int64_t> ids;
  for (int i = 0; i < doc.ItemCount(); ++i) ids.push_back(doc.GetItemId(i));
  auto idsNow = [&] {
    std::vector<int64_t> out;
    for (int i = 0; i < doc.ItemCount(); ++i) out.push_back(doc.GetItemId(i));
    return out;
  };

  // Typing at the end of "bold" extends it; every item keeps its identity.
  QTextCursor c(doc.Qt());
  c.setPosition(doc.PositionOf(1, doc.GetOffsAfterItem(1)));
  c.insertText(QStringLiteral("er"));
  EXPECT_EQ(doc.GetItemText(1), u"bolder");
  EXPECT_EQ(idsNow(), ids);
  // Typing in a cell and in the paragraph after the table.
  c.setPosition(table->Cells(0, 0)->PositionOf(0, 1));
  c.insertText(QStringLiteral("a "));
  c.setPosition(doc.PositionOf(5, 1));
  c.insertText(QStringLiteral("Just "));
  EXPECT_EQ(table->Cells(0, 0)->GetItemText(0), u"a cell");
  EXPECT_EQ(doc.GetItemText(5), u"Just After the table");
  EXPECT_EQ(idsNow(), ids);
  // A paragraph split: the left part keeps the identity, the right part is a new item.
  c.setPosition(doc.PositionOf(3, 7));
  c.insertBlock();
  ASSERT_EQ(doc.ItemCount(), 7);
  EXPECT_EQ(doc.GetItemText(3), u"Second");
  EXPECT_EQ(doc.GetItemText(4), u" paragraph");
  EXPECT_EQ(doc.GetItemId(3), ids[3]);
  EXPECT_NE(doc.GetItemId(4), ids[3]);
  EXPECT_EQ(doc.GetItemId(6), ids[5]);
  // Undo brings the items back as they were.
  doc.Qt()->undo();  // the split
  doc.Qt()->undo();  // "Just "
  doc.Qt()->undo();  // "a "
  doc.Qt()->undo();  // "er"
  EXPECT_EQ(DumpItems(doc), before);
}

// Keys typed between two readings of the items, more of them than one change each: the next reading brings the
// list up to date from the change log, reading again only the paragraphs the keys touched (never the whole
// document), and every item keeps its identity. Past what the log keeps, the list is read whole.
TEST_F(RVDataStorageTest, ManyChangesBetweenReadingsReadOnlyWhatTheyTouched) {
  struct Case {
    const char* what;
    int keys;
    bool spread;  // typed in the first and the third paragraph by turns, rather than at one place
    bool whole;   // the list is read whole
  };
  const Case cases[] = {
      {"one key", 1, false, false},
      {"more keys than the log once kept (64)", 100, false, false},
      {"in two paragraphs by turns", 100, true, false},
      {"as many as the log keeps", static_cast<int>(TRVChangeLog::kKept), false, false},
      {"more than the log keeps", static_cast<int>(TRVChangeLog::kKept) + 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRVDocument doc(&sheet);
    doc.Qt()->documentLayout();  // Qt tells the range of a change only to a document with a layout
    doc.Qt()->setTextWidth(400);
    for (int i = 0; i < 200; ++i) {
      doc.AddText(u"paragraph ", 0, 0);
      doc.AddText(u"bold", 1);
      doc.AddText(u" end", 0);
    }
    std::vector<int64_t> ids;
    for (int i = 0; i < doc.ItemCount(); ++i) ids.push_back(doc.GetItemId(i));
    // Positions taken before the keys: asking the items between the keys would read them after every key.
    const int firstAt = doc.PositionOf(0, 2), thirdAt = doc.PositionOf(6, 2);
    const uint64_t wholeBefore = doc.WholeReadings();
    QTextCursor typing(doc.Qt());
    for (int k = 0; k < c.keys; ++k) {
      const bool third = c.spread && k % 2 == 1;
      typing.setPosition(third ? thirdAt + (k + 1) / 2 : firstAt);
      typing.insertText(QStringLiteral("x"));
    }
    ASSERT_EQ(doc.ItemCount(), 600);
    EXPECT_EQ(doc.WholeReadings() - wholeBefore, c.whole ? 1u : 0u);
    const int first = c.spread ? c.keys - c.keys / 2 : c.keys;
    EXPECT_EQ(doc.GetItemText(0).size(), std::u16string(u"paragraph ").size() + first);
    if (c.spread) EXPECT_EQ(doc.GetItemText(6).size(), std::u16string(u"paragraph ").size() + c.keys / 2);
    EXPECT_EQ(doc.GetItemText(599), u" end");
    if (!c.whole)
      for (int i = 0; i < doc.ItemCount(); ++i) ASSERT_EQ(doc.GetItemId(i), ids[i]) << "item " << i;
    // The list as a whole reading gives it.
    const std::string kept = DumpItems(doc);
    doc.InvalidateItems();
    EXPECT_EQ(DumpItems(doc), kept);
  }
}

// Typing outside a document's tables and list items moves the lists of the cells along without reading them
// again, and keeps the list numbers without working them out again over every list item and cell: a key costs
// the paragraphs it touched, not the document. A key in a cell reads that cell again (and no other); a list item
// taken out numbers the lists again.
TEST_F(RVDataStorageTest, TypingElsewhereKeepsTheCellsAndTheListNumbers) {
  TRVListLevel& level = sheet.ListStyles.Add().AddLevel();
  level.ListType = rvlstDecimal;
  level.FormatString = "%s.";
  TRVDocument doc(&sheet);
  doc.Qt()->documentLayout();  // Qt tells the range of a change only to a document with a layout
  doc.Qt()->setTextWidth(400);
  doc.AddText(u"Before", 0, 0);
  for (int i = 0; i < 3; ++i) {
    doc.AddListMarker(0, 0, 1, false, 0);
    doc.AddText(u"item", 0);
  }
  TRVTableItemInfo* table = doc.AddTable(2, 2, 0);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c)
      table->Cells(r, c)->AddText(u"cell " + std::u16string(1, u'0' + r) + std::u16string(1, u'0' + c), 0, 0);
  doc.AddText(u"After", 0, 0);
  doc.AddListMarker(0, 0, 1, false, 0);
  doc.AddText(u"last item", 0);

  const auto markers = [&doc] {
    doc.UpdateNumbering();
    std::vector<std::u16string> texts;
    for (int i = 0; i < doc.ItemCount(); ++i)
      if (const auto* marker = doc.GetItemAs<TRVMarkerItemInfo>(i)) texts.push_back(marker->MarkerText);
    return texts;
  };
  // Each cell's text, item identity and the character at its first item's position.
  const auto cells = [&] {
    std::vector<std::string> out;
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) {
        const TRVTableCellData* cell = table->Cells(r, c);
        out.push_back(QString::fromStdU16String(cell->GetItemText(0)).toStdString() + "#" +
                      std::to_string(cell->GetItemId(0)) + "@" +
                      QString(doc.Qt()->characterAt(cell->PositionOf(0, 1))).toStdString());
      }
    return out;
  };
  const std::vector<std::u16string> numbered = markers();
  ASSERT_EQ(numbered, (std::vector<std::u16string>{u"1.", u"2.", u"3.", u"4."}));
  const std::vector<std::string> cellsBefore = cells();
  const uint64_t walks = doc.NumberingWalks(), cellReadings = doc.CellReadings();

  QTextCursor typing(doc.Qt());
  for (int k = 0; k < 5; ++k) {
    typing.setPosition(doc.PositionOf(0, doc.GetOffsAfterItem(0)));  // after "Before"
    typing.insertText(QStringLiteral("x"));
    typing.setPosition(doc.PositionOf(doc.ItemCount() - 3, 1));  // before "After"
    typing.insertText(QStringLiteral("y"));
    EXPECT_EQ(markers(), numbered);
    EXPECT_EQ(cells(), cellsBefore);
  }
  EXPECT_EQ(doc.GetItemText(0), u"Beforexxxxx");
  EXPECT_EQ(doc.GetItemText(doc.ItemCount() - 3), u"yyyyyAfter");
  EXPECT_EQ(doc.NumberingWalks(), walks);
  EXPECT_EQ(doc.CellReadings(), cellReadings);

  // A key in a cell: that cell is read again, the others move along.
  typing.setPosition(table->Cells(0, 1)->PositionOf(0, 1));
  typing.insertText(QStringLiteral("z"));
  EXPECT_EQ(table->Cells(0, 1)->GetItemText(0), u"zcell 01");
  std::vector<std::string> expected = cellsBefore;
  expected[1] = "zcell 01#" + std::to_string(table->Cells(0, 1)->GetItemId(0)) + "@z";
  EXPECT_EQ(cells(), expected);
  EXPECT_EQ(doc.CellReadings(), cellReadings + 1);
  EXPECT_EQ(markers(), numbered);

  // The second list item's paragraph taken out: the numbers are worked out again.
  const TRVItemSpan second = doc.ItemSpan(3);
  typing.setPosition(second.Start - 1);
  typing.setPosition(doc.ItemSpan(4).End, QTextCursor::KeepAnchor);
  typing.removeSelectedText();
  EXPECT_EQ(markers(), (std::vector<std::u16string>{u"1.", u"2.", u"3."}));
  EXPECT_GT(doc.NumberingWalks(), walks);
}

// A link's target goes with its characters through the edits an editor makes through Qt: what is typed into a
// link, what is left of it after part of it is deleted and both halves of a paragraph split inside it are the
// link still; undo brings back what was there, the targets with it, and redo the edit again.
TEST_F(RVDataStorageTest, LinkTargetsStayWithTheirTextWhileEditing) {
  // Text and target of every item, "|" before a paragraph.
  auto links = [](const TRVDocument& doc) {
    std::string out;
    for (int i = 0; i < doc.ItemCount(); ++i) {
      if (doc.IsParaStart(i)) out += "|";
      out += "[" + QString::fromStdU16String(doc.GetItemText(i)).toStdString();
      const std::u16string tag = doc.GetItemTag(i);
      if (!tag.empty()) out += " -> " + QString::fromStdU16String(tag).toStdString();
      out += "]";
    }
    return out;
  };
  auto erase = [](QTextCursor& c, int from, int to) {
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    c.removeSelectedText();
  };
  struct Case {
    const char* what;
    std::function<void(TRVDocument&, QTextCursor&)> edit;
    const char* expected;
  };
  const Case cases[] = {
      {"typed into the link",
       [](TRVDocument& d, QTextCursor& c) {
         c.setPosition(d.PositionOf(1, 5));
         c.insertText(QStringLiteral("new "));
       },
       "|[See ][the new order -> o][ or ][plan -> p]"},
      {"its first part deleted",
       [&](TRVDocument& d, QTextCursor& c) { erase(c, d.PositionOf(1, 1), d.PositionOf(1, 5)); },
       "|[See ][order -> o][ or ][plan -> p]"},
      {"deleted from the text before it into it",
       [&](TRVDocument& d, QTextCursor& c) { erase(c, d.PositionOf(0, 3), d.PositionOf(1, 5)); },
       "|[Se][order -> o][ or ][plan -> p]"},
      {"its paragraph split inside it",
       [](TRVDocument& d, QTextCursor& c) {
         c.setPosition(d.PositionOf(1, 5));
         c.insertBlock();
       },
       "|[See ][the  -> o]|[order -> o][ or ][plan -> p]"},
      {"the text between two links deleted",
       [&](TRVDocument& d, QTextCursor& c) { erase(c, d.PositionOf(2, 1), d.PositionOf(3, 1)); },
       "|[See ][the order -> o][plan -> p]"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TRVDocument doc(&sheet);
    doc.Qt()->documentLayout();  // Qt tells the range of a change only to a document with a layout
    doc.Qt()->setTextWidth(400);
    doc.AddText(u"See ", 0, 0);
    doc.AddText(u"the order", 1, -1, u"o");
    doc.AddText(u" or ", 0);
    doc.AddText(u"plan", 1, -1, u"p");
    const std::string before = DumpItems(doc);
    ASSERT_EQ(links(doc), "|[See ][the order -> o][ or ][plan -> p]");
    QTextCursor c(doc.Qt());
    k.edit(doc, c);
    EXPECT_EQ(links(doc), k.expected);
    doc.Qt()->undo();
    EXPECT_EQ(DumpItems(doc), before);
    doc.Qt()->redo();
    EXPECT_EQ(links(doc), k.expected);
  }
}

// A read-only view's document keeps the tags and names of its text items beside the text: Qt holds one format
// per style however many link targets there are, and every reading and change of the item layer, and the Qt
// edits that move text around the items, give what the same document gives with them in the formats.
TEST_F(RVDataStorageTest, TagsKeptBesideTheTextReadAndChangeAsInFormats) {
  constexpr int kLinks = 60;
  auto fill = [](TRVDocument& d) {
    d.AddText(u"See ", 0, 0);
    for (int i = 0; i < kLinks; ++i) {
      const std::u16string n = QString::number(i).toStdU16String();
      const std::u16string target = i % 7 == 3 ? u"http://example.com/again" : u"http://example.com/" + n;
      d.AddText(u"link " + n, 1, -1, target);
      d.AddText(u" and ", 0);
    }
    d.AddText(u"", 1, -1, u"empty");
    d.AddLineBreak(u"line", 1, u"on a new line");
    d.AddTab(0);
    d.AddText(u"x", 1, 0, u"paragraph start");
    TRVTableItemInfo* table = d.AddTable(2, 2, 0);
    table->Cells(1, 1)->AddText(u"last", 1, 0, u"last cell");  // moved along as the first cell fills
    table->Cells(0, 0)->AddText(u"cell", 1, 0, u"in a cell");
    // A table whose cells were filled before it went in, with what follows it.
    auto filled = std::make_unique<TRVTableItemInfo>(1, 2);
    filled->Cells(0, 1)->AddText(u"filled", 1, 0, u"in a filled cell");
    d.AddTable(std::move(filled), 0);
    d.AddText(u"after", 1, 0, u"after the table");
    d.AddText(u"", 1, 0, u"empty paragraph");
    d.AddText(u"end", 0, 0);
  };
  // Items of the sample after the links: the empty link, the line, the tab, "x", the table.
  constexpr int kEmpty = 1 + 2 * kLinks, kLine = kEmpty + 1, kTab = kLine + 1, kX = kTab + 1, kTable = kX + 1;
  auto tableOf = [](TRVDocument& d) { return d.GetTable(kTable); };
  // Qt's typing at (item, offset) in the format of `formatItem`'s characters.
  auto typeAt = [](TRVDocument& d, int item, int offset, int formatItem, const QString& text) {
    QTextCursor format(d.Qt());
    format.setPosition(d.PositionOf(formatItem, 1) + 1);
    QTextCursor c(d.Qt());
    c.setPosition(d.PositionOf(item, offset));
    c.insertText(text, format.charFormat());
  };
  struct Case {
    const char* what;
    std::function<void(TRVDocument&)> change;
    bool bulk = false;
  };
  const Case cases[] = {
      {"as built", [](TRVDocument&) {}},
      {"built in one bulk edit", [](TRVDocument&) {}, true},
      {"tags and names set", [](TRVDocument& d) {
         d.SetItemTag(3, u"changed");
         d.SetItemTag(9, u"changed");
         d.SetItemName(1, u"named");
         d.SetItemTag(5, u"");
         d.SetItemTag(kTab, u"a tab's");
         d.SetItemTag(2, u"was plain");
       }},
      {"a link's text set", [](TRVDocument& d) { d.SetItemText(3, u"new text"); }},
      {"the text between two links deleted", [](TRVDocument& d) { d.DeleteItems(2, 1); }},
      {"a paragraph joined to the one before", [](TRVDocument& d) { d.SetItemBreaks(kX, false, false); }},
      {"cells merged and rows added while reading (Qt tells no ranges then)", [&](TRVDocument& d) {
         TRVBulkEdit bulk(d);
         tableOf(d)->MergeCells(0, 1, 1, 2);  // the cell with a link goes up, past the one before it
         tableOf(d)->InsertRows(0, 1);
       }},
      {"written into the formats (an editor takes it)", [](TRVDocument& d) { d.SetLabelsBeside(false); }},
      {"typed before a link in the text's format", [&](TRVDocument& d) { typeAt(d, 5, 1, 4, "more "); }},
      {"typed at a link's start in its format", [&](TRVDocument& d) { typeAt(d, 5, 1, 5, "the "); }},
      {"typed into a cell before a link", [&](TRVDocument& d) {
         QTextCursor c(d.Qt());
         c.setPosition(tableOf(d)->Cells(0, 0)->PositionOf(0, 1));
         c.insertBlock();
       }},
      {"a link deleted in Qt", [](TRVDocument& d) {
         QTextCursor c(d.Qt());
         c.setPosition(d.PositionOf(3, 1));
         c.setPosition(d.PositionOf(3, d.GetOffsAfterItem(3)), QTextCursor::KeepAnchor);
         c.removeSelectedText();
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TRVDocument inFormats(&sheet), beside(&sheet);
    beside.SetLabelsBeside(true);
    for (TRVDocument* d : {&inFormats, &beside}) {
      d->Qt()->documentLayout();  // Qt tells the range of a change only to a document with a layout
      d->Qt()->setTextWidth(400);
      if (k.bulk) {
        TRVBulkEdit bulk(*d);
        fill(*d);
      } else {
        fill(*d);
      }
    }
    ASSERT_EQ(DumpItems(beside), DumpItems(inFormats));
    EXPECT_EQ(beside.GetItemTag(1 + 2 * 58), u"http://example.com/58");
    EXPECT_EQ(beside.GetItemTag(1 + 2 * 59), u"http://example.com/again");
    // Three styles with up to three marks, a tab and the cells' and paragraphs' own: not one per target.
    EXPECT_LT(beside.Qt()->allFormats().size(), 40);
    EXPECT_GT(inFormats.Qt()->allFormats().size(), kLinks / 2);
    k.change(inFormats);
    k.change(beside);
    const std::string expected = DumpItems(inFormats);
    EXPECT_EQ(DumpItems(beside), expected);
    beside.InvalidateItems();
    EXPECT_EQ(DumpItems(beside), expected);
  }
}

}  // namespace
}  // namespace vd

// Building a document as a reader does: one bulk edit without undo history, tables written in place (nested
// ones too) with the same items as tables built apart and added, and the bounds on table cells.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/RVProps.h"
#include "lib/richview/engine/RVTable.h"
#include "tests/lib/richview/engine/SampleDocument.h"

namespace vd {
namespace {

// Every container's item list read afresh.
void forgetItemLists(TCustomRVData& data) {
  data.InvalidateItems();
  for (int i = 0; i < data.ItemCount(); ++i)
    if (TRVTableItemInfo* table = data.GetTable(i))
      for (int r = 0; r < table->RowCount(); ++r)
        for (int c = 0; c < table->ColCount(); ++c)
          if (TRVTableCellData* cell = table->Cells(r, c)) forgetItemLists(*cell);
}

// Text, a list, a table of `depth` levels nested in its last cell, text after it.
void fillNestedApart(TCustomRVData& into, int depth, TRVStyle* sheet) {
  into.AddText(u"level " + std::u16string(1, char16_t(u'0' + depth)), 0, 0);
  into.AddListMarker(0, 0, 1, false, 0);
  into.AddText(u"listed", 1);
  if (depth > 0) {
    auto table = std::make_unique<TRVTableItemInfo>(1, 2, sheet);
    table->Cells(0, 0)->AddText(u"left", 2, 0);
    fillNestedApart(*table->Cells(0, 1), depth - 1, sheet);
    into.AddTable(std::move(table), 0);
  }
  into.AddText(u"after", 0, 0);
}

void fillNestedInPlace(TCustomRVData& into, int depth) {
  into.AddText(u"level " + std::u16string(1, char16_t(u'0' + depth)), 0, 0);
  into.AddListMarker(0, 0, 1, false, 0);
  into.AddText(u"listed", 1);
  if (depth > 0) {
    TRVTableItemInfo* table = into.AddTable(1, 2, 0);
    // The container's list stays current while the cells fill: asking for it costs nothing here and shows
    // a wrong record at once.
    ASSERT_EQ(into.GetItemStyle(into.ItemCount() - 1), rvsTable);
    table->Cells(0, 0)->AddText(u"left", 2, 0);
    fillNestedInPlace(*table->Cells(0, 1), depth - 1);
  }
  into.AddText(u"after", 0, 0);
}

class RVDataBulkTest : public ::testing::Test {
 protected:
  void SetUp() override { test::fillSampleStyles(sheet); }
  TRVStyle sheet;
};

// A document filled in place (in a bulk edit or item by item, with a layout or without) reads as `expected`,
// from the lists kept while it was filled and from lists read afresh.
void expectFilledInPlaceAs(const std::string& expected, TRVStyle& sheet,
                           const std::function<void(TRVDocument&)>& fillInPlace) {
  for (const bool bulk : {false, true}) {
    for (const bool laidOut : {false, true}) {
      SCOPED_TRACE(std::string(bulk ? "bulk" : "item by item") + (laidOut ? ", laid out" : ""));
      TRVDocument doc(&sheet);
      if (laidOut) doc.Qt()->setTextWidth(400);
      {
        std::optional<TRVBulkEdit> edit;
        if (bulk) edit.emplace(doc);
        fillInPlace(doc);
      }
      const std::string incremental = DumpItems(doc);
      EXPECT_EQ(incremental, expected);
      forgetItemLists(doc);
      EXPECT_EQ(DumpItems(doc), incremental);
    }
  }
}

TEST_F(RVDataBulkTest, TablesWrittenInPlaceReadAsTablesBuiltApart) {
  TRVDocument apart(&sheet);
  fillNestedApart(apart, 4, &sheet);
  expectFilledInPlaceAs(DumpItems(apart), sheet, [](TRVDocument& doc) { fillNestedInPlace(doc, 4); });
}

// What a document holds, item by item (with where each item lies) and in its QTextDocument (each block's format
// and each run's text and format): two documents built apart hold the same when these are equal.
std::string itemsAndSpans(const TCustomRVData& data) {
  std::string out = DumpItems(data);
  for (int i = 0; i < data.ItemCount(); ++i) {
    const TRVItemSpan span = data.ItemSpan(i);
    out += std::to_string(span.Start) + "-" + std::to_string(span.End) + (data.ContinuesWord(i) ? "c " : " ");
  }
  return out;
}

bool sameQtContent(const QTextDocument& a, const QTextDocument& b) {
  if (a.toPlainText() != b.toPlainText() || a.blockCount() != b.blockCount()) return false;
  for (QTextBlock x = a.begin(), y = b.begin(); x.isValid() && y.isValid(); x = x.next(), y = y.next()) {
    if (x.blockFormat() != y.blockFormat() || x.charFormat() != y.charFormat()) return false;
    auto i = x.begin(), j = y.begin();
    for (; !i.atEnd() && !j.atEnd(); ++i, ++j)
      if (i.fragment().text() != j.fragment().text() || i.fragment().charFormat() != j.fragment().charFormat())
        return false;
    if (!i.atEnd() || !j.atEnd()) return false;
  }
  return true;
}

TEST_F(RVDataBulkTest, ParagraphsAddedTogetherAreParagraphsAddedOneByOne) {
  const std::u16string longWord(3 * kRVLongestUnbrokenRun, u'w');
  struct Case {
    const char* what;
    std::function<void(TRVDocument&)> before;  // what the document holds first
    std::vector<std::u16string> texts;
  };
  const auto nothing = [](TRVDocument&) {};
  const Case cases[] = {
      {"into an empty document", nothing, {u"one", u"two words", u"three"}},
      {"after text", [](TRVDocument& d) { d.AddText(u"first", 1, 0); }, {u"one", u"two", u"three", u"four"}},
      {"after an empty paragraph", [](TRVDocument& d) { d.AddText(u"", 0, 0); }, {u"one", u"two"}},
      {"after a table",
       [](TRVDocument& d) {
         d.AddText(u"first", 0, 0);
         d.AddTable(1, 2, 0)->Cells(0, 0)->AddText(u"cell", 0, 0);
       },
       {u"one", u"two"}},
      {"after a rule", [](TRVDocument& d) { d.AddBreak(); }, {u"one", u"two"}},
      {"with empty texts", [](TRVDocument& d) { d.AddText(u"first", 0, 0); }, {u"one", u"", u"two", u"", u""}},
      {"with a word too long to lay out whole",
       [](TRVDocument& d) { d.AddText(u"first", 0, 0); },
       {u"one", longWord, u"two", u"three " + longWord, u"four"}},
      {"as lines while paragraphs are off",
       [](TRVDocument& d) {
         d.AddText(u"first", 0, 0);
         d.SetParagraphMode(false);
       },
       {u"one", u"two", u"three"}},
  };
  for (const Case& c : cases) {
    for (const bool bulk : {false, true}) {
      for (const bool laidOut : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (bulk ? ", bulk" : ", item by item") + (laidOut ? ", laid out" : ""));
        TRVDocument oneByOne(&sheet), together(&sheet);
        for (TRVDocument* doc : {&oneByOne, &together}) {
          if (laidOut) doc->Qt()->setTextWidth(400);
          std::optional<TRVBulkEdit> edit;
          if (bulk) edit.emplace(*doc);
          c.before(*doc);
          // A text after them joins the last paragraph, whichever way it went in.
          if (doc == &oneByOne) {
            for (const std::u16string& text : c.texts) doc->AddText(text, 2, 1);
          } else {
            std::vector<std::u16string_view> views(c.texts.begin(), c.texts.end());
            const int last = doc->AddTextParagraphs(views, 2, 1);
            EXPECT_EQ(last, doc->ItemCount() - 1);
          }
          doc->AddText(u"after", 2);
        }
        const std::string expected = itemsAndSpans(oneByOne);
        EXPECT_EQ(itemsAndSpans(together), expected);
        EXPECT_TRUE(sameQtContent(*together.Qt(), *oneByOne.Qt()));
        forgetItemLists(together);
        EXPECT_EQ(itemsAndSpans(together), expected);
      }
    }
  }
}

TEST_F(RVDataBulkTest, ParagraphsAddedTogetherAreRefusedWhereTheBoundIs) {
  // The bound refuses the fourth paragraph: the three before it are in the document, as when they went in one
  // by one.
  const std::vector<std::u16string_view> texts = {u"one", u"two", u"three", u"four", u"five"};
  for (const bool together : {false, true}) {
    SCOPED_TRACE(together ? "together" : "one by one");
    TRVDocument doc(&sheet);
    doc.ItemLimits.Items = 4;
    std::string refusal;
    try {
      TRVBulkEdit edit(doc);
      doc.AddText(u"first", 0, 0);
      if (together) {
        doc.AddTextParagraphs(texts, 0, 0);
      } else {
        for (std::u16string_view text : texts) doc.AddText(text, 0, 0);
      }
    } catch (const ERVItemLimit& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal, "The document has more than 4 items.");
    EXPECT_EQ(doc.GetPlainText(), u"first\r\none\r\ntwo\r\nthree");
    const std::string items = itemsAndSpans(doc);
    forgetItemLists(doc);
    EXPECT_EQ(itemsAndSpans(doc), items);
  }
}

TEST_F(RVDataBulkTest, ABulkEditIsOneEditWithoutUndoHistory) {
  TRVDocument doc(&sheet);
  doc.AddText(u"before", 0, 0);
  ASSERT_TRUE(doc.Qt()->isUndoAvailable());
  int edits = 0;
  QObject::connect(doc.Qt(), &QTextDocument::contentsChanged, [&] { ++edits; });
  {
    TRVBulkEdit edit(doc);
    {
      TRVBulkEdit inner(doc);  // nested: still the same edit
      test::fillSampleDocument(doc);
    }
    EXPECT_TRUE(doc.InBulkEdit());
    doc.AddText(u"last", 0, 0);
    EXPECT_EQ(edits, 0);
  }
  EXPECT_EQ(edits, 1);
  EXPECT_FALSE(doc.InBulkEdit());
  EXPECT_FALSE(doc.Qt()->isUndoAvailable());
  EXPECT_TRUE(doc.Qt()->isUndoRedoEnabled());
  TRVDocument plain(&sheet);
  plain.AddText(u"before", 0, 0);
  test::fillSampleDocument(plain);
  plain.AddText(u"last", 0, 0);
  EXPECT_EQ(DumpItems(doc), DumpItems(plain));
  // Editing after the load is undone step by step again.
  doc.SetItemText(0, u"changed");
  EXPECT_TRUE(doc.Qt()->isUndoAvailable());
}

std::vector<int64_t> itemIds(const TCustomRVData& data) {
  std::vector<int64_t> ids;
  for (int i = 0; i < data.ItemCount(); ++i) ids.push_back(data.GetItemId(i));
  return ids;
}

// Text in runs, paragraphs and lines, a list.
void fillRuns(TCustomRVData& into) {
  for (int i = 0; i < 20; ++i) {
    into.AddText(u"paragraph ", 0, i % 2);
    into.AddText(u"bold", 1);
    into.AddText(u" and a link", 3, -1, u"http://example.com/");
    if (i % 5 == 0) into.AddLineBreak(u"a second line", 0);
    if (i % 7 == 0) {
      into.AddListMarker(0, 0, 1, false, 0);
      into.AddText(u"listed", 2);
    }
  }
}

// The item layer keeps its lists current while a bulk edit goes on; at the end they stay (a long load is not
// read through again), with the items' identities, unless something else changed the text meanwhile or
// tables went in (Qt places them when the edit ends). A refresh of the looks changes no item either.
TEST_F(RVDataBulkTest, ListsKeptDuringABulkEditStayAfterIt) {
  enum Meanwhile { kNothing, kEditAround, kTable };
  for (const bool laidOut : {false, true}) {
    for (const Meanwhile meanwhile : {kNothing, kEditAround, kTable}) {
      SCOPED_TRACE(std::string(laidOut ? "laid out, " : "no layout, ") + std::to_string(meanwhile));
      TRVDocument doc(&sheet);
      if (laidOut) doc.Qt()->setTextWidth(400);
      std::vector<int64_t> ids;
      {
        TRVBulkEdit edit(doc);
        if (meanwhile == kTable) fillNestedInPlace(doc, 2);
        fillRuns(doc);
        ids = itemIds(doc);
        if (meanwhile == kEditAround) {
          QTextCursor around(doc.Qt());
          around.movePosition(QTextCursor::End);
          around.insertText(QStringLiteral(" and more"));
        }
      }
      const std::string kept = DumpItems(doc);
      if (meanwhile == kNothing) {
        EXPECT_EQ(itemIds(doc), ids);
      }
      if (meanwhile == kEditAround) {
        EXPECT_EQ(doc.GetItemText(doc.ItemCount() - 1), u" and a link and more");
      }
      forgetItemLists(doc);
      EXPECT_EQ(DumpItems(doc), kept);

      const std::vector<int64_t> before = itemIds(doc);
      sheet.TextStyles[0].Size += 2;
      doc.RefreshFormats();
      sheet.TextStyles[0].Size -= 2;
      QTextCursor shown(doc.Qt());
      shown.setPosition(1);
      EXPECT_EQ(shown.charFormat().fontPointSize(), sheet.TextStyles[0].Size + 2);
      EXPECT_EQ(itemIds(doc), before);
      EXPECT_EQ(DumpItems(doc), kept);
    }
  }
}

// Text, a table of four rows (the first empty, the third one merged cell) with a table of `depth - 1` levels like
// it in its last cell, text after it.
void fillGrowingApart(TCustomRVData& into, int depth, TRVStyle* sheet) {
  into.AddText(u"level " + std::u16string(1, char16_t(u'0' + depth)), 0, 0);
  into.AddText(u"bold", 1);
  if (depth > 0) {
    auto table = std::make_unique<TRVTableItemInfo>(4, 2, sheet);
    table->Cells(1, 0)->AddText(u"first", 2, 0);
    table->Cells(1, 1)->AddText(u"second", 2, 0);
    table->MergeCells(2, 0, 2, 1);
    table->Cells(2, 0)->AddText(u"merged", 1, 0);
    table->Cells(3, 0)->AddText(u"left", 0, 0);
    fillGrowingApart(*table->Cells(3, 1), depth - 1, sheet);
    into.AddTable(std::move(table), 0);
  }
  into.AddText(u"after", 0, 0);
}

// The same written in place as a reader writes it: the table starts with one row and gets the others as the text
// reaches them (a row put before the others too), merged before it is filled. The items before the table keep
// their identities throughout: the list they are in stays current, never read again.
void fillGrowingInPlace(TCustomRVData& into, int depth) {
  into.AddText(u"level " + std::u16string(1, char16_t(u'0' + depth)), 0, 0);
  into.AddText(u"bold", 1);
  const std::vector<int64_t> before = itemIds(into);
  if (depth > 0) {
    TRVTableItemInfo* table = into.AddTable(1, 2, 0);
    table->Cells(0, 0)->AddText(u"first", 2, 0);
    table->Cells(0, 1)->AddText(u"second", 2, 0);
    table->InsertRows(1, 1);
    table->InsertRows(0, 1);
    table->MergeCells(2, 0, 2, 1);
    table->Cells(2, 0)->AddText(u"merged", 1, 0);
    table->InsertRows(3, 1);
    table->Cells(3, 0)->AddText(u"left", 0, 0);
    fillGrowingInPlace(*table->Cells(3, 1), depth - 1);
  }
  into.AddText(u"after", 0, 0);
  const std::vector<int64_t> now = itemIds(into);
  EXPECT_EQ(std::vector<int64_t>(now.begin(), now.begin() + 2), before) << "level " << depth;
}

TEST_F(RVDataBulkTest, EmptinessIsToldAsTheItemCountWouldTellIt) {
  // Read after a bulk edit with a table, whose lists are not current: the test reads only up to a first item,
  // and must agree with a full reading.
  struct Case {
    std::function<void(TRVDocument&)> fill;
    bool documentEmpty;
    bool firstCellEmpty;  // when the document ends with a table
    const char* why;
  };
  const Case cases[] = {
      {[](TRVDocument&) {}, true, false, "nothing added"},
      {[](TRVDocument& doc) { doc.AddText(u"", 0, 0); }, false, false, "an empty paragraph is an item"},
      {[](TRVDocument& doc) { doc.AddTable(1, 2, 0); }, false, true, "a table alone, its cells empty"},
      {[](TRVDocument& doc) { doc.AddTable(1, 1, 0)->Cells(0, 0)->AddText(u"a", 0, 0); }, false, false,
       "a table with text in its cell"},
      {[](TRVDocument& doc) { doc.AddTable(1, 1, 0)->Cells(0, 0)->AddTable(1, 1, 0); }, false, false,
       "a cell that holds only a table"},
  };
  for (const Case& c : cases) {
    TRVDocument doc(&sheet);
    {
      TRVBulkEdit bulk(doc);
      c.fill(doc);
    }
    const bool empty = doc.IsEmpty();
    TRVTableItemInfo* table = nullptr;
    bool cellEmpty = false;
    if (!empty && doc.GetItemStyle(doc.ItemCount() - 1) == rvsTable) {
      table = doc.GetTable(doc.ItemCount() - 1);
      doc.Touch();  // the cell's list is no longer current either
      cellEmpty = table->Cells(0, 0)->IsEmpty();
    }
    EXPECT_EQ(empty, c.documentEmpty) << c.why;
    EXPECT_EQ(empty, doc.ItemCount() == 0) << c.why;
    if (table) {
      EXPECT_EQ(cellEmpty, c.firstCellEmpty) << c.why;
      EXPECT_EQ(cellEmpty, table->Cells(0, 0)->ItemCount() == 0) << c.why;
    }
  }
}

TEST_F(RVDataBulkTest, TablesGrowingInPlaceKeepTheListsAroundThemCurrent) {
  TRVDocument apart(&sheet);
  fillGrowingApart(apart, 3, &sheet);
  expectFilledInPlaceAs(DumpItems(apart), sheet, [](TRVDocument& doc) { fillGrowingInPlace(doc, 3); });
}

// Cells of rows and columns added later are cells like those the table was made with: the same items for the
// same additions (an empty item at a cell's start, text, a paragraph after it), and a cell's format that no
// item's format was written into (Qt gives the cells of a row added at a table's end the format of the table's
// end, which is no cell's; each item format written there stayed in the document as a format of its own).
TEST_F(RVDataBulkTest, CellsAddedLaterAreLikeTheFirstOnes) {
  auto fill = [](TRVTableItemInfo& table) {
    for (int r = 0; r < table.RowCount(); ++r)
      for (int c = 0; c < table.ColCount(); ++c) {
        TRVTableCellData& cell = *table.Cells(r, c);
        if ((r + c) % 2 == 0) {
          cell.AddText(u"", 0, 0);
        } else {
          cell.AddText(u"text", 1, 0);
        }
        cell.AddText(u"next", 0, 0);
      }
  };
  TRVDocument whole(&sheet);
  whole.AddText(u"before", 0, 0);
  fill(*whole.AddTable(3, 3, 0));
  whole.AddText(u"after", 0, 0);
  for (const bool bulk : {false, true}) {
    SCOPED_TRACE(bulk ? "bulk" : "item by item");
    TRVDocument grown(&sheet);
    {
      std::optional<TRVBulkEdit> edit;
      if (bulk) edit.emplace(grown);
      grown.AddText(u"before", 0, 0);
      TRVTableItemInfo* table = grown.AddTable(1, 1, 0);
      table->InsertRows(1, 2);
      table->InsertCols(1, 2);
      fill(*table);
      grown.AddText(u"after", 0, 0);
    }
    EXPECT_EQ(DumpItems(grown), DumpItems(whole));
    // Every cell keeps a cell's format of its own look, which holds no item: one format for all of them here.
    std::set<int> formats;
    QTextTable* qtable = grown.GetTable(1)->TextTable();
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        const QTextTableCell cell = qtable->cellAt(r, c);
        EXPECT_TRUE(rvprop::IsCellStart(cell.firstCursorPosition().block())) << r << "," << c;
        EXPECT_FALSE(cell.format().hasProperty(rvprop::StyleNo)) << r << "," << c;
        formats.insert(cell.tableCellFormatIndex());
      }
    EXPECT_EQ(formats.size(), 1u);
  }
}

// The tables of a document, nested ones included, are bounded too (Qt lays a document of many tables out in a
// time that grows with the square of their number): a table past the bound is refused by name, a removed one
// makes room, and a writer refuses a document that holds more than its reader would take.
TEST_F(RVDataBulkTest, TheTablesOfADocumentAreBounded) {
  TRVDocument doc(&sheet);
  doc.CellLimits = {100, 250, 3};
  doc.AddText(u"text", 0, 0);
  TRVTableItemInfo* first = doc.AddTable(1, 1, 0);
  first->Cells(0, 0)->AddTable(1, 1, 0);
  doc.AddTable(1, 2, 0);
  try {
    doc.AddTable(1, 1, 0);
    ADD_FAILURE() << "a fourth table was added";
  } catch (const ERVCellLimit& e) {
    EXPECT_STREQ(e.what(), "The document has more than 3 tables.");
  }
  EXPECT_EQ(doc.TableCount(), 3);
  EXPECT_THROW(RVCheckCellBounds(doc, TRVCellLimits{100, 250, 2}), ERVCellLimit);
  EXPECT_NO_THROW(RVCheckCellBounds(doc, TRVCellLimits{100, 250, 3}));
  doc.DeleteItems(doc.ItemCount() - 1, 1);
  EXPECT_NO_THROW(doc.AddTable(1, 1, 0)) << "a removed table makes room";
}

TEST_F(RVDataBulkTest, CellBoundsRefuseTablesClearly) {
  TRVDocument doc(&sheet);
  doc.CellLimits = {100, 250};
  doc.AddText(u"text", 0, 0);
  const std::string before = DumpItems(doc);
  struct Case {
    int rows, cols;
    bool accepted;
    const char* why;
  };
  const Case cases[] = {
      {10, 11, false, "one table past the per-table bound"},
      {10, 10, true, "at the per-table bound"},
      {10, 10, true, "200 in all"},
      {7, 8, false, "256 in all: past the document's bound"},
      {5, 10, true, "250 in all: at the document's bound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const int count = doc.ItemCount();
    if (c.accepted) {
      EXPECT_NO_THROW(doc.AddTable(c.rows, c.cols, 0));
      EXPECT_EQ(doc.ItemCount(), count + 1);
    } else {
      EXPECT_THROW(doc.AddTable(c.rows, c.cols, 0), ERVCellLimit);
      EXPECT_EQ(doc.ItemCount(), count);
    }
  }
  EXPECT_EQ(doc.CellCount(), 250);
  // Nested tables count in the same bound, and so do rows added later.
  TRVTableItemInfo* first = doc.GetTable(1);
  ASSERT_NE(first, nullptr);
  EXPECT_THROW(first->Cells(0, 0)->AddTable(1, 1, 0), ERVCellLimit);
  EXPECT_THROW(first->InsertRows(0, 1), ERVCellLimit);
  EXPECT_EQ(first->RowCount(), 10);
  // A table removed gives its cells back.
  doc.DeleteItems(1, 1);
  EXPECT_EQ(doc.CellCount(), 150);
  EXPECT_NO_THROW(first = doc.AddTable(10, 10, 0));
  EXPECT_THROW(first->InsertCols(0, 1), ERVCellLimit);
  EXPECT_EQ(first->ColCount(), 10);
  try {
    doc.AddTable(1, 1, 0);
    ADD_FAILURE() << "a table past the bound was added";
  } catch (const ERVCellLimit& e) {
    EXPECT_STREQ(e.what(), "The document's tables have more than 250 cells.");
  }
  // A table built apart is held to the default per-table bound.
  EXPECT_THROW(TRVTableItemInfo(1000, 501, &sheet), ERVCellLimit);
  (void)before;
}

}  // namespace
}  // namespace vd

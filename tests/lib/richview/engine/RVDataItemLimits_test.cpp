// The item bounds of a document: an item or list item past a bound is refused with a message that names it,
// and the document stays as it was; items removed make room again. Likewise lines past the height bound.
#include "lib/richview/engine/RVData.h"

#include <gtest/gtest.h>

#include <cmath>

#include <functional>
#include <string>

#include "lib/richview/engine/RVTable.h"

namespace vd {
namespace {

// The message of the bound `add` passes in one bulk edit of `doc`; empty when it passes none.
std::string refusalOf(TRVDocument& doc, const std::function<void(TRVDocument&)>& add) {
  try {
    TRVBulkEdit edit(doc);
    add(doc);
  } catch (const ERVItemLimit& e) {
    return e.what();
  }
  return {};
}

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
    EXPECT_EQ(refusalOf(doc, c.add), c.message ? c.message : "");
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

TEST(RVDataItemLimitsTest, LinesPastTheHeightBoundAreRefused) {
  // The bound is ten lines of the first text style, whatever the text (no allowance for dense text); the
  // second style's font is four times as large, and the second paragraph style has two lines' space above it.
  struct Case {
    const char* what;
    std::function<void(TRVDocument&)> add;
    bool refused;
  };
  // Words of text style 0 as wide as `lines` wrapped lines.
  const auto text = [](TRVDocument& d, double lines) {
    const auto characters = static_cast<size_t>(lines * kRVHeightWrapWidth / d.CharWidth(0));
    std::u16string words;
    while (words.size() < characters) words += u"word ";
    words.resize(characters);
    return words;
  };
  const auto wide = [text](double lines) { return [text, lines](TRVDocument& d) { d.AddText(text(d, lines), 0, 0); }; };
  const auto paragraphs = [](int count, int styleNo = 0, int paraNo = 0) {
    return [count, styleNo, paraNo](TRVDocument& d) {
      for (int i = 0; i < count; ++i) d.AddText(u"line", styleNo, paraNo);
    };
  };
  const Case cases[] = {
      {"ten paragraphs", paragraphs(10), false},
      {"an eleventh paragraph", paragraphs(11), true},
      {"line breaks are lines",
       [](TRVDocument& d) {
         d.AddText(u"first", 0, 0);
         for (int i = 0; i < 10; ++i) d.AddLineBreak(u"next", 0);
       },
       true},
      {"items that go on a line are not",
       [](TRVDocument& d) {
         for (int i = 0; i < 10; ++i) {
           d.AddText(u"start", 0, 0);
           for (int k = 0; k < 5; ++k) d.AddText(u" more", 0);
         }
       },
       false},
      {"a line of a larger font is taller", paragraphs(3, 1), true},
      // Two lines with a small first item and large text after it are as tall as the large text, three are
      // more than the bound.
      {"a line is as tall as its tallest text",
       [](TRVDocument& d) {
         for (int i = 0; i < 3; ++i) {
           d.AddText(u".", 0, 0);
           d.AddText(u"X", 1);
         }
       },
       true},
      {"two such lines are within the bound",
       [](TRVDocument& d) {
         for (int i = 0; i < 2; ++i) {
           d.AddText(u".", 0, 0);
           d.AddText(u"X", 1);
         }
       },
       false},
      // Text is counted wrapped at kRVHeightWrapWidth by the average width of its characters.
      {"a paragraph as wide as nine and a half lines is ten", wide(9.5), false},
      {"a paragraph as wide as ten and a half lines is eleven", wide(10.5), true},
      {"text that goes on a line wraps with it",
       [text](TRVDocument& d) {
         d.AddText(u"start", 0, 0);
         for (int i = 0; i < 2; ++i) d.AddText(text(d, 5.5), 0);
       },
       true},
      {"a table's rows are lines",
       [](TRVDocument& d) {
         d.AddText(u"before", 0, 0);
         d.AddTable(10, 2, 0);
       },
       true},
      {"a table's rows are as tall as their padding too",
       [](TRVDocument& d) {
         auto table = std::make_unique<TRVTableItemInfo>(4, 1, d.Style());
         table->CellPadding = static_cast<int>(d.LineHeight(0));
         d.AddTable(std::move(table), 0);
       },
       true},
      {"the space above a paragraph counts", paragraphs(4, 0, 1), true},
      {"lines in a cell stand beside those of the next cell",
       [](TRVDocument& d) {
         TRVTableItemInfo* table = d.AddTable(1, 2, 0);
         for (int i = 0; i < 20; ++i) table->Cells(0, i % 2)->AddText(u"cell line", 0, 0);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRVStyle sheet;
    sheet.TextStyles.Add().Size = sheet.TextStyles[0].Size * 4;
    TRVDocument doc(&sheet);
    const double line = doc.LineHeight(0);
    sheet.ParaStyles.Add().SpaceBefore = static_cast<int>(2 * line);
    ASSERT_GT(line, 0);
    ASSERT_GT(doc.LineHeight(1), 3 * line);
    doc.ItemLimits.Height = doc.ItemLimits.TextHeight = static_cast<int64_t>(10 * line);
    EXPECT_EQ(refusalOf(doc, c.add), c.refused ? "The document's lines are more than " +
                                                     std::to_string(doc.ItemLimits.Height) + " pixels tall."
                                               : "");
  }
}

TEST(RVDataItemLimitsTest, OnlyDenseTextGoesOnPastTheHeightBound) {
  // Lines of a log file make Qt's layout steps short; empty and short lines make them tall. Past Height only
  // the first go on, as far as TextHeight.
  const std::u16string logLine = u"2026-12-17 09:41:07 INFO [worker-3] order 104233 for customer 55121 done";
  const auto lines = [](int count, const std::u16string& text) {
    return [count, text](TRVDocument& d) {
      for (int i = 0; i < count; ++i) d.AddText(text, 0, 0);
    };
  };
  struct Case {
    const char* what;
    std::vector<std::function<void(TRVDocument&)>> add;
    int64_t bound;  // the bound the lines pass, in lines (0: none)
  };
  const Case cases[] = {
      {"short lines stop at Height", {lines(3600, u"line")}, 3000},
      {"empty lines stop at Height", {lines(3600, u"")}, 3000},
      {"log lines go on past it", {lines(3600, logLine)}, 0},
      {"log lines stop at TextHeight", {lines(6600, logLine)}, 6000},
      {"a stretch of empty lines near Height stops them",
       {lines(1200, logLine), lines(4000, u""), lines(500, logLine)},
       3000},
      {"a few empty lines among them do not", {lines(300, u""), lines(3300, logLine)}, 0},
      // A view narrower than the counted width makes them taller: past Height too, stretches are checked.
      {"a stretch of empty lines past Height stops them", {lines(3300, logLine), lines(1500, u"")}, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRVDocument doc;
    // Bounds of 3000 and 6000 lines.
    const auto line = static_cast<int64_t>(doc.LineHeight(0));
    doc.ItemLimits.Height = 3000 * line;
    doc.ItemLimits.TextHeight = 6000 * line;
    const std::string expected =
        c.bound ? "The document's lines are more than " + std::to_string(c.bound * line) + " pixels tall." : "";
    EXPECT_EQ(refusalOf(doc,
                        [&c](TRVDocument& d) {
                          for (const auto& add : c.add) add(d);
                        }),
              expected);
  }
}

// How dense is dense enough: text whose layout steps of 200,000 characters span at most 90,000 pixels, as
// lines of 40 characters in the memo's font (16 pixels) and in Arial (18 pixels) do, which Qt shows to their
// end; steps of 100,000 pixels stalled Qt. One paragraph is laid out in one step, whatever it holds.
TEST(RVDataItemLimitsTest, LinesOfFortyCharactersInTheMemosFontGoOnPastTheHeightBound) {
  TRVDocument probe;
  const double line = probe.LineHeight(0);
  struct Case {
    const char* what;
    double charactersPerPixel;
    bool refused;
  } cases[] = {
      {"40 characters in 16 pixels: steps of 80,000 pixels", 40.0 / 16, false},
      {"40 characters in 18 pixels: steps of 89,000 pixels", 40.0 / 18, false},
      {"steps of 100,000 pixels", 200000.0 / 100000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRVDocument doc;
    doc.ItemLimits.Height = static_cast<int64_t>(3000 * line);
    doc.ItemLimits.TextHeight = static_cast<int64_t>(6000 * line);
    const std::u16string text(static_cast<size_t>(std::ceil(c.charactersPerPixel * line)), u'x');
    const std::string refusal = refusalOf(doc, [&text](TRVDocument& d) {
      for (int i = 0; i < 3600; ++i) d.AddText(text, 0, 0);
    });
    EXPECT_EQ(!refusal.empty(), c.refused) << refusal << " (" << text.size() << " characters a line of "
                                          << line << " pixels)";
  }
  // The same dense lines in one paragraph, joined by line breaks.
  TRVDocument doc;
  doc.ItemLimits.Height = static_cast<int64_t>(3000 * line);
  doc.ItemLimits.TextHeight = static_cast<int64_t>(6000 * line);
  const std::u16string text(static_cast<size_t>(std::ceil(40.0 / 16 * line)), u'x');
  EXPECT_EQ(refusalOf(doc,
                      [&text](TRVDocument& d) {
                        d.AddText(text, 0, 0);
                        for (int i = 0; i < 3600; ++i) d.AddLineBreak(text, 0);
                      }),
            "The document's lines are more than " + std::to_string(static_cast<int64_t>(3000 * line)) +
                " pixels tall.");
}

TEST(RVDataItemLimitsTest, RemovedLinesMakeRoom) {
  TRVDocument doc;
  doc.ItemLimits.Height = static_cast<int64_t>(5 * doc.LineHeight(0));
  for (int i = 0; i < 5; ++i) doc.AddText(u"x", 0, 0);
  EXPECT_THROW(doc.AddText(u"y", 0, 0), ERVItemLimit);
  doc.DeleteItems(0, 2);
  doc.AddText(u"y", 0, 0);
  doc.AddText(u"z", 0, 0);
  EXPECT_EQ(doc.ItemCount(), 5);
  EXPECT_THROW(doc.AddText(u"w", 0, 0), ERVItemLimit);
}

TEST(RVDataItemLimitsTest, TheWritersCheckTheCellBoundsAReaderApplies) {
  // A document may hold more than a reader takes when its own bounds were widened; the check before a save
  // finds each table, nested ones included, against the bounds given.
  TRVDocument doc;
  doc.CellLimits = {1000, 1000};
  TRVTableItemInfo* outer = doc.AddTable(2, 3, 0);
  outer->Cells(1, 2)->AddTable(2, 2, 0);
  doc.AddTable(1, 4, 0);
  const struct {
    const char* why;
    TRVCellLimits bounds;
    const char* refusal;  // null: within
  } cases[] = {
      {"within both bounds", {6, 14}, nullptr},
      {"a table past the per-table bound", {5, 100}, "A table has more than 5 cells."},
      {"the tables together, the nested one included, past the document's bound",
       {6, 13},
       "The document's tables have more than 13 cells."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::string refusal;
    try {
      RVCheckCellBounds(doc, c.bounds);
    } catch (const ERVCellLimit& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal, c.refusal ? c.refusal : "");
  }
}

}  // namespace
}  // namespace vd

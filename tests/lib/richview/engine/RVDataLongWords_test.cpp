// Words too long to lay out whole: the item layer hands them to Qt in pieces with a split between them, and
// reads the pieces back as items that continue the word, whose texts join to the text that was added.
#include "lib/richview/engine/RVData.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "lib/richview/engine/RVProps.h"
#include "lib/richview/engine/RVTable.h"

namespace vd {
namespace {

constexpr int kLongest = kRVLongestUnbrokenRun;

std::u16string letters(size_t count, char16_t first = u'a') {
  std::u16string out(count, first);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<char16_t>(first + i % 26);
  return out;
}

// The items of a container by their text lengths: "|" before a paragraph start, "/" before a line break, "+"
// before an item that continues a word, a non-text item as "<kind>".
std::string pieces(const TCustomRVData& data) {
  std::string out;
  for (int i = 0; i < data.ItemCount(); ++i) {
    if (data.IsParaStart(i)) out += "|";
    if (data.IsLineBreak(i)) out += "/";
    if (data.ContinuesWord(i)) out += "+";
    if (data.GetItemStyle(i) >= 0)
      out += std::to_string(data.GetItemText(i).size()) + " ";
    else
      out += "<" + std::to_string(data.GetItemStyle(i)) + "> ";
  }
  return out;
}

int splitsIn(const TRVDocument& doc) { return static_cast<int>(doc.Qt()->toRawText().count(QChar(rvprop::SplitChar))); }

TEST(RVDataLongWordsTest, LongRunsGoInAsPiecesThatJoinToTheText) {
  struct Case {
    const char* what;
    std::function<void(TCustomRVData&)> add;
    std::string expected;
  };
  const std::u16string blanks = [] {
    std::u16string s;
    while (s.size() < 5000) s += u"word ";
    return s;
  }();
  const std::u16string ideographs = [] {
    std::u16string s;
    for (int i = 0; i < 3000; ++i) s += static_cast<char16_t>(0x4E00 + i % 500);
    return s;
  }();
  // After one letter, so that a piece of the longest length would end inside a pair.
  const std::u16string pairs = [] {
    std::u16string s = u"x";
    for (int i = 0; i < 1500; ++i) s += u"\U0001D41A";  // a letter of two units, between which nothing wraps
    return s;
  }();
  const std::u16string marks = [] {
    std::u16string s = u"x";
    for (int i = 0; i < 1500; ++i) s += u"e\u0301";  // each letter with its accent
    return s;
  }();
  const std::u16string nbsp = letters(600) + u"\u00A0" + letters(600);
  const Case cases[] = {
      {"a word of 2.5 thousand letters", [](TCustomRVData& d) { d.AddText(letters(2500), 0, 0); },
       "|1000 +1000 +500 "},
      {"exactly the longest run", [](TCustomRVData& d) { d.AddText(letters(kLongest), 0, 0); }, "|1000 "},
      {"one more", [](TCustomRVData& d) { d.AddText(letters(kLongest + 1), 0, 0); }, "|1000 +1 "},
      {"a run that goes on across items of other styles",
       [](TCustomRVData& d) {
         d.AddText(letters(600), 0, 0);
         d.AddText(letters(600), 1);
         d.AddText(letters(1000), 0);
       },
       "|600 400 +200 800 +200 "},
      {"a run that ends where the next text begins", [](TCustomRVData& d) {
         d.AddText(letters(1000), 0, 0);
         d.AddText(letters(10), 0);
       },
       "|1000 +10 "},
      {"blanks between words", [&](TCustomRVData& d) { d.AddText(blanks, 0, 0); }, "|5000 "},
      {"ideographs, which wrap between any two", [&](TCustomRVData& d) { d.AddText(ideographs, 0, 0); },
       "|3000 "},
      {"a no-break space is no place to wrap", [&](TCustomRVData& d) { d.AddText(nbsp, 0, 0); },
       "|1000 +201 "},
      {"never inside a surrogate pair", [&](TCustomRVData& d) { d.AddText(pairs, 0, 0); }, "|1001 +1000 +1000 "},
      {"never before a letter's accent", [&](TCustomRVData& d) { d.AddText(marks, 0, 0); }, "|1001 +1000 +1000 "},
      {"a line break, a tab and an object start a new run",
       [](TCustomRVData& d) {
         d.AddText(letters(900), 0, 0);
         d.AddLineBreak(letters(900), 0);
         d.AddTab(0);
         d.AddText(letters(900), 0);
         d.AddBreak();
         d.AddText(letters(900), 0, 0);
       },
       "|900 /900 <-14> 900 |<-1> |900 "},
      {"a new paragraph starts a new run",
       [](TCustomRVData& d) {
         d.AddText(letters(900), 0, 0);
         d.AddText(letters(900), 0, 0);
       },
       "|900 |900 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRVStyle sheet;
    sheet.TextStyles.Add();
    TRVDocument doc(&sheet);
    {
      TRVBulkEdit edit(doc);
      c.add(doc);
    }
    EXPECT_EQ(pieces(doc), c.expected);
    // Read again from the QTextDocument, the items are the same.
    const std::u16string text = doc.GetPlainText();
    doc.InvalidateItems();
    EXPECT_EQ(pieces(doc), c.expected);
    EXPECT_EQ(doc.GetPlainText(), text);
    EXPECT_EQ(splitsIn(doc), static_cast<int>(std::count(c.expected.begin(), c.expected.end(), '+')));
  }
}

TEST(RVDataLongWordsTest, PiecesKeepTheTextTheTagAndThePositions) {
  for (const bool beside : {false, true}) {
    SCOPED_TRACE(beside ? "labels beside the text" : "labels in formats");
    TRVStyle sheet;
    sheet.TextStyles.Add().Jump = true;
    TRVDocument doc(&sheet);
    doc.SetLabelsBeside(beside);
    const std::u16string word = letters(2100);
    {
      TRVBulkEdit edit(doc);
      doc.AddText(u"see ", 0, 0);
      doc.AddText(word, 1, -1, u"http://example.com/long");
      doc.AddText(u" end", 0);
    }
    ASSERT_EQ(pieces(doc), "|4 1000 +1000 +100 4 ");
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(doc.GetItemTag(i), u"http://example.com/long") << i;
    EXPECT_EQ(LastPieceOfWord(doc, 1), 3);
    EXPECT_EQ(LastPieceOfWord(doc, 0), 0);
    EXPECT_EQ(doc.GetPlainText(), u"see " + word + u" end");
    // The split is no item's: a position on it is the end of the piece before, the next one the start of the
    // piece after it.
    const int split = doc.ItemSpan(1).End;
    int item = -1, offset = -1;
    ASSERT_TRUE(doc.FindPosition(split, item, offset));
    EXPECT_EQ(item, 1);
    EXPECT_EQ(offset, kLongest + 1);
    ASSERT_TRUE(doc.FindPosition(split + 1, item, offset));
    EXPECT_EQ(item, 2);
    EXPECT_EQ(offset, 1);
    EXPECT_EQ(doc.PositionOf(2, 1), split + 1);
    // A piece of another tag is another word.
    doc.SetItemTag(3, u"http://example.com/other");
    EXPECT_EQ(LastPieceOfWord(doc, 1), 2);
  }
}

// A pass that reads the texts of a long paragraph's pieces from one copy of it reads what a piece by piece
// read gives, also after a change made in the middle of it.
TEST(RVDataLongWordsTest, ATextReadingReadsWhatTheItemsHold) {
  TRVDocument doc;
  const std::u16string word = letters(100 * kLongest + 10);
  {
    TRVBulkEdit edit(doc);
    doc.AddText(u"see ", 0, 0);
    doc.AddText(word, 0);
    doc.AddText(u"next", 0, 0);
  }
  auto texts = [&doc] {
    std::vector<std::u16string> out;
    for (int i = 0; i < doc.ItemCount(); ++i) out.push_back(doc.GetItemText(i));
    return out;
  };
  const std::vector<std::u16string> apart = texts();
  ASSERT_GT(apart.size(), 100u);
  const TRVTextReading reading(doc);
  EXPECT_EQ(texts(), apart);
  doc.SetItemText(50, u"changed");
  std::vector<std::u16string> changed = apart;
  changed[50] = u"changed";
  EXPECT_EQ(texts(), changed);
  doc.SetItemText(60, letters(kLongest, u'b'));  // as long as it was
  changed[60] = letters(kLongest, u'b');
  EXPECT_EQ(texts(), changed);
}

TEST(RVDataLongWordsTest, CellsSplitTheirWordsToo) {
  TRVDocument doc;
  {
    TRVBulkEdit edit(doc);
    TRVTableItemInfo* table = doc.AddTable(1, 2, 0);
    table->Cells(0, 0)->AddText(letters(1500), 0, 0);
    table->Cells(0, 1)->AddText(u"short", 0, 0);
    doc.AddText(letters(1500), 0, 0);
  }
  EXPECT_EQ(pieces(*doc.GetTable(0)->Cells(0, 0)), "|1000 +500 ");
  EXPECT_EQ(pieces(doc), "|<-60> |1000 +500 ");
  // Laid out, the document keeps its items and its height grows with its lines.
  doc.Qt()->setTextWidth(300);
  EXPECT_GT(doc.Qt()->documentLayout()->documentSize().height(), 100);
  EXPECT_EQ(pieces(doc), "|<-60> |1000 +500 ");
}

}  // namespace
}  // namespace vd

// The word items of a word that formatting splits over several items, and the word split that leaves
// addresses out.
#include "lib/richmemo/edit/vdRichMemoSpellingItems.h"

#include <gtest/gtest.h>

#include "lib/richmemo/edit/vdRichMemoException.h"
#include "lib/richmemo/edit/vdRichMemoWords.h"
#include "lib/richmemo/edit/vdRichViewEdit.h"

namespace vd {
namespace {

class VdSpellingItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    edit = std::make_unique<TvdRichViewEdit>();
    while (edit->Style()->TextStyles.Count() < 2) edit->Style()->TextStyles.Add();
    edit->Style()->TextStyles[1].Style = fsBold;
  }
  std::vector<int> collected(int item) {
    TvdRichMemoSpellingItemList list;
    bool found = false;
    CollectWordItems(&edit->Document(), item, found, &list, nullptr);
    std::vector<int> numbers;
    for (const auto& entry : list) numbers.push_back(entry->ItemNo);
    return numbers;
  }
  std::unique_ptr<TvdRichViewEdit> edit;
};

TEST_F(VdSpellingItemsTest, CollectsTheItemsOfOneWord) {
  TRVDocument& doc = edit->Document();
  doc.AddText(u"one tw", 0, 0);  // 0: ends inside the word
  doc.AddText(u"o", 1);          // 1: bold middle
  doc.AddText(u"rd three", 0);   // 2: the word's end and more
  doc.AddText(u" four", 1);      // 3: begins with a delimiter
  doc.AddText(u"next", 0, 0);    // 4: a new paragraph
  struct Case {
    int item;
    std::vector<int> items;
  };
  const Case cases[] = {
      {1, {0, 1, 2}},  // from the middle, both ways until an item holds a delimiter
      {0, {0, 1, 2}},
      {2, {0, 1, 2}},
      {3, {3}},        // begins and ends without a word to share
      {4, {4}},        // a paragraph start does not look back
  };
  for (const Case& c : cases) EXPECT_EQ(collected(c.item), c.items) << c.item;

  // Bad parameters raise; an item that is not there gives nothing.
  TvdRichMemoSpellingItemList list;
  bool found = false;
  EXPECT_THROW(CollectWordItems(&doc, -1, found, &list, nullptr), VDRichMemoException);
  EXPECT_THROW(CollectWordItems(nullptr, 0, found, &list, nullptr), VDRichMemoException);
  EXPECT_THROW(CollectWordItems(&doc, 0, found, nullptr, nullptr), VDRichMemoException);
  EXPECT_FALSE(CollectWordItems(&doc, 99, found, &list, nullptr));
  EXPECT_FALSE(found);
}

TEST_F(VdSpellingItemsTest, SplitLeavesAddressesOutAndMarksDelimiters) {
  TRVDocument& doc = edit->Document();
  doc.AddText(u"see www.example.com/pagge now", 0, 0);
  doc.AddText(u"word", 0, 0);
  doc.AddText(u"", 0, 0);
  TvdRichMemoSpellingItemList list;
  for (int i = 0; i < 3; ++i)
    list.push_back(std::make_unique<TvdRichMemoSpellingItem>(&doc, i, doc.GetItem(i), doc.GetItemText(i)));
  EXPECT_EQ(parseTextItems(list), 3);
  std::vector<std::u16string> words;
  for (int i = 0; i < list[0]->Words().Count(); ++i) words.push_back(list[0]->Words()[i].Text());
  EXPECT_EQ(words, (std::vector<std::u16string>{u"see", u"now"}));
  EXPECT_TRUE(list[0]->Words().HasDelimiter);
  EXPECT_FALSE(list[1]->Words().HasDelimiter);
  EXPECT_EQ(list[1]->Words()[0].Start, 1);
  EXPECT_EQ(list[1]->Words()[0].Length, 4);
  EXPECT_EQ(list[2]->Words().Count(), 0);
  // A word added without an item belongs to the list's item; a list needs an item.
  EXPECT_EQ(list[1]->Words().Add(1, 2).Item, list[1].get());
  EXPECT_THROW(TvdRichMemoSpellingWordList(nullptr), VDRichMemoException);
}

TEST_F(VdSpellingItemsTest, WordRectangleLiesOnItsLine) {
  TRVDocument& doc = edit->Document();
  doc.AddText(u"alpha beta", 0, 0);
  doc.AddText(u"gamma", 1, 0);
  edit->resize(400, 200);
  edit->show();
  const QRect alpha = getRVWordRect(edit.get(), &doc, 1, 0, 5);
  const QRect beta = getRVWordRect(edit.get(), &doc, 7, 0, 4);
  const QRect gamma = getRVWordRect(edit.get(), &doc, 1, 1, 5);
  EXPECT_GT(alpha.width(), 0);
  EXPECT_GT(alpha.height(), 0);
  EXPECT_GT(beta.left(), alpha.right());
  EXPECT_EQ(beta.top(), alpha.top());
  EXPECT_GE(gamma.top(), alpha.bottom());
  EXPECT_TRUE(getRVWordRect(edit.get(), &doc, 1, 5, 2).isNull()) << "no such item";
  EXPECT_TRUE(getRVWordRect(nullptr, &doc, 1, 0, 2).isNull());
}

}  // namespace
}  // namespace vd

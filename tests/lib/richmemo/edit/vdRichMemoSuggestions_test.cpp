// Suggestions for the word under the caret through the memo manager's hunspell dictionaries, the menu
// items, and the replacement that keeps the word's style and capital.
#include "lib/richmemo/edit/vdRichMemoSuggestions.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <filesystem>

#include "lib/richmemo/edit/vdRichViewEdit.h"
#include "lib/richmemo/edit/vdRichViewEditSpelling.h"
#include "platform/SpecialFolders.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

// Runs the suggestions object against a real editor and real hunspell data, so the tests skip
// where no en_US dictionary is installed. The fixture links that dictionary into a sandbox program
// folder, loads the shared memo manager, then builds the editor, the spelling pass and the
// suggestions, the later ones taking pointers to the earlier. Each test places the caret and calls
// UpdateSuggestions before it reads the word, the range or the menu items, or picks a replacement,
// because these reflect the last update.
class VdMemoSuggestionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path system = "/usr/share/hunspell";
    // The skip returns from SetUp at once, yet gtest still calls TearDown, so that has to cope
    // with members that were never created.
    if (!std::filesystem::exists(system / "en_US.dic")) GTEST_SKIP() << "no en_US dictionary";
    sandbox = std::make_unique<test::TestSandbox>();
    const std::filesystem::path program = sandbox->root() / "program";
    std::filesystem::create_directories(program / "AddictDictionaries");
    for (const char* file : {"en_US.aff", "en_US.dic"})
      std::filesystem::create_symlink(system / file, program / "AddictDictionaries" / file);
    // The folder has to be set before the load, since the dictionaries were linked beneath it.
    platform::setProgramFolder(program);
    getRichMemoManager().LoadDictionaries();
    edit = std::make_unique<TvdRichViewEdit>();
    while (edit->Style()->TextStyles.Count() < 2) edit->Style()->TextStyles.Add();
    edit->Style()->TextStyles[1].Style = fsBold;
    edit->resize(400, 200);
    edit->show();
    spelling = std::make_unique<TvdRichViewEditSpellingThread>(edit.get());
    suggestions = std::make_unique<TvdMemoSuggestions>(edit.get(), spelling.get());
  }
  void TearDown() override {
    // Released in the reverse order of creation, because suggestions was given raw pointers to the
    // other two and spelling one to the editor.
    suggestions.reset();
    spelling.reset();
    edit.reset();
    // The sandbox is null only after a skip. Otherwise the shared manager is freed, so that the
    // next test loads its dictionaries from its own sandbox.
    if (sandbox) {
      freeRichMemoManager();
      platform::setProgramFolder({});
    }
  }
  // Flattens the menu to numbers that can be compared: a separator becomes -2, any other item
  // gives the tag kept in its data.
  std::vector<int> tags() const {
    std::vector<int> result;
    for (QAction* item : suggestions->MenuItems()) result.push_back(item->isSeparator() ? -2 : item->data().toInt());
    return result;
  }
  std::unique_ptr<test::TestSandbox> sandbox;
  std::unique_ptr<TvdRichViewEdit> edit;
  std::unique_ptr<TvdRichViewEditSpellingThread> spelling;
  std::unique_ptr<TvdMemoSuggestions> suggestions;
};

TEST_F(VdMemoSuggestionsTest, WholeWordAcrossStylesIsSuggestedAndReplacedInOneStep) {
  TRVDocument& doc = edit->Document();
  doc.AddText(u"we ", 0, 0);
  doc.AddText(u"rec", 1);
  doc.AddText(u"ieve it", 0);
  edit->ClearUndo();
  spelling->SetActive(true);
  ASSERT_TRUE(spelling->RunPass());
  edit->SetCaret(2, 2);  // inside the plain half
  bool marked = false;
  QPoint point;
  suggestions->UpdateSuggestions(marked, point);
  EXPECT_TRUE(marked);
  EXPECT_EQ(suggestions->Suggestions.Word, u"recieve");
  // "we " fills positions 0 to 2, so the word starts at 3 and its seven letters end before 10; the
  // end is exclusive.
  EXPECT_EQ(suggestions->MenuWordRange.Start, 3);
  EXPECT_EQ(suggestions->MenuWordRange.End, 10);
  const auto& items = suggestions->Suggestions.Items;
  ASSERT_LE(items.size(), 6u);
  const auto found = std::find(items.begin(), items.end(), u"receive");
  ASSERT_NE(found, items.end());
  EXPECT_EQ(tags().back(), kAddToDictionaryTag);
  // A suggestion is clicked by its index in Items; the assertion above makes sure the index is
  // valid.
  suggestions->SuggestionClick(int(found - items.begin()));
  EXPECT_EQ(edit->toPlainText(), QStringLiteral("we receive it"));
  // The pieces "rec" and "ieve" have become one item, in the bold of "rec" although the caret
  // stood in the plain half.
  EXPECT_EQ(doc.GetItemText(1), u"receive");
  EXPECT_EQ(doc.GetItemStyle(1), 1);  // the word's style: its first character's
  edit->undo();
  EXPECT_EQ(edit->toPlainText(), QStringLiteral("we recieve it"));
}

TEST_F(VdMemoSuggestionsTest, CapitalIsKeptAndCorrectWordsOfferNoAddItem) {
  edit->Document().AddText(u"Teh cat.", 0, 0);
  edit->SetCaret(0, 2);
  bool marked = false;
  QPoint point;
  suggestions->UpdateSuggestions(marked, point);
  EXPECT_EQ(suggestions->Suggestions.Word, u"Teh");
  // Fixes the list by hand, so the outcome does not depend on what the dictionary offers for
  // "Teh".
  suggestions->Suggestions.Items = {u"the"};
  EXPECT_FALSE(suggestions->ReplaceWithSuggestion(u"tea"));  // not a suggestion
  EXPECT_TRUE(suggestions->ReplaceWithSuggestion(u"the"));
  EXPECT_EQ(edit->toPlainText(), QStringLiteral("The cat."));

  QTextCursor inCat = edit->textCursor();
  // In "The cat." the c is at position 4, so 5 lies between c and a.
  inCat.setPosition(5);  // in "cat": correct, no "Add to Dictionary"
  edit->setTextCursor(inCat);
  suggestions->UpdateSuggestions(marked, point);
  EXPECT_EQ(suggestions->Suggestions.Word, u"cat");
  for (int tag : tags()) EXPECT_NE(tag, kAddToDictionaryTag);

  edit->SetSelectionBounds(0, 1, 0, 4);  // a selection: nothing is suggested
  suggestions->UpdateSuggestions(marked, point);
  // The menu is not empty here: it holds a single disabled item tagged -1.
  EXPECT_EQ(tags(), std::vector<int>{-1});
  EXPECT_FALSE(suggestions->MenuItems().front()->isEnabled());
}

TEST_F(VdMemoSuggestionsTest, AddToDictionaryRemovesTheMarksEverywhere) {
  edit->Document().AddText(u"zorblax and zorblax", 0, 0);
  spelling->SetActive(true);
  ASSERT_TRUE(spelling->RunPass());
  ASSERT_EQ(spelling->Marks().size(), 2u);
  edit->SetCaret(0, 2);
  bool marked = false;
  QPoint point;
  suggestions->UpdateSuggestions(marked, point);
  ASSERT_EQ(tags().back(), kAddToDictionaryTag);
  suggestions->SuggestionClick(kAddToDictionaryTag);
  // The click was made on the first "zorblax" only; after another pass both marks must be gone, as
  // the shared manager now accepts the word.
  ASSERT_TRUE(spelling->RunPass());
  EXPECT_TRUE(spelling->Marks().empty());
  EXPECT_TRUE(getRichMemoManager().CheckWord(u"zorblax"));
}

}  // namespace
}  // namespace vd

// Typing into a memo: corrections of finished words (capitals, the autocorrection list, abbreviations), one
// undo step each; the typing direction from the keyboard layout; the spelling pass over a loaded document
// while the user types; the suggestion items; the search bar, replace all and the case commands.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <filesystem>
#include <fstream>

#include "lib/richmemo/edit/vdRichMemoSuggestions.h"
#include "lib/richmemo/edit/vdRichViewEditSpelling.h"
#include "lib/richmemo/spell/vdRichMemoManager.h"
#include "lib/richmemo/spell/vdWordCharacters.h"
#include "lib/richmemo/edit/vdRichMemoSearch.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoActionTable.h"
#include "lib/richmemo/vdRichMemoTyping.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "platform/SpecialFolders.h"
#include "tests/lib/richmemo/MemoTestSupport.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

const fs::path kDebianDictionaries = "/usr/share/hunspell";

std::u16string textOf(const TvdRichMemo& memo) { return memo.Editor()->toPlainText().toStdU16String(); }

// Types characters that QTest's key table does not know (Hebrew letters) as key events with their text.
void typeText(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

// A program folder whose dictionary folder holds Debian's en_US dictionary, an autocorrection list and an
// abbreviation list; the memo manager is made afresh on it.
class MemoTypingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kDebianDictionaries / "en_US.dic")) GTEST_SKIP() << "Debian's en_US dictionary is missing";
    freeRichMemoManager();
    program_ = sandbox_.root() / "program";
    const fs::path folder = program_ / "AddictDictionaries";
    fs::create_directories(folder);
    for (const char* extension : {".aff", ".dic"})
      fs::create_symlink(kDebianDictionaries / (std::string("en_US") + extension),
                         folder / (std::string("en_US") + extension));
    std::ofstream(folder / "autocorrect.adu") << "teh=the\nadn=and\ndont=don't\nrecieve=receive\n";
    std::ofstream(folder / "abbrev.ada") << "approx\netc\n";
    platform::setProgramFolder(program_);
    memo = test::makeShownMemo();
    typing = memo->Typing();
  }
  void TearDown() override {
    memo.reset();
    freeRichMemoManager();
    platform::setProgramFolder({});
  }
  void clear() {
    memo->Editor()->Clear();
    memo->Editor()->setFocus();
    test::settle();
  }
  // Lets the spelling pass run its slices until it is idle.
  bool waitIdle(int ms = 20000) {
    return QTest::qWaitFor([&] { return typing->SpellingThread()->Idle(); }, ms);
  }

  test::TestSandbox sandbox_;
  fs::path program_;
  std::unique_ptr<TvdRichMemo> memo;
  TvdRichMemoTyping* typing = nullptr;
};

TEST_F(MemoTypingTest, FinishedWordsAreCorrectedAsTyped) {
  struct Case {
    const char* typed;
    const char16_t* expected;
  };
  const Case cases[] = {
      {"teh cat ", u"The cat "},                     // a sentence start, then the list's entry capitalised
      {"I saw teh cat adn dog ", u"I saw the cat and dog "},
      {"TEH ", u"THE "},                             // typed in capitals: the entry in capitals
      {"THis is ", u"This is "},                     // two initial capitals
      {"THIS TH ", u"THIS TH "},                     // more than two capitals; too short
      {"cAPS lock ", u"Caps lock "},                 // typed with Caps Lock on
      {"It works. hello there", u"It works. Hello there"},
      {"Done! why? yes ", u"Done! Why? Yes "},
      {"See e.g. hello ", u"See e.g. hello "},       // short abbreviation pattern
      {"Page 3. hello ", u"Page 3. hello "},         // a full stop after a digit
      {"Costs approx. twenty ", u"Costs approx. twenty "},  // a known abbreviation
      {"www is ", u"www is "},                       // never capitalised
      {"teh2 is ", u"teh2 is "},                     // a word with a digit is left alone
      {"I dont know ", u"I don't know "},
      {"He said: teh, end.", u"He said: the, end."},
  };
  for (const Case& c : cases) {
    clear();
    QTest::keyClicks(memo->Editor(), QString::fromUtf8(c.typed));
    EXPECT_EQ(textOf(*memo), c.expected) << c.typed;
  }
  // A new paragraph begins a sentence when the previous one ended one.
  clear();
  QTest::keyClicks(memo->Editor(), "One.");
  QTest::keyClick(memo->Editor(), Qt::Key_Return);
  QTest::keyClicks(memo->Editor(), "two");
  QTest::keyClick(memo->Editor(), Qt::Key_Return);
  QTest::keyClicks(memo->Editor(), "three ");
  EXPECT_EQ(textOf(*memo), u"One.\nTwo\nthree ");
  // With AutoIndent, Enter repeats the leading tabs and blanks.
  clear();
  memo->Context().AutoIndent = true;
  memo->Editor()->Document().AddTab(0, 0);
  memo->Editor()->Document().AddText(u" Indented", 0);
  memo->Editor()->SetCaret(1, 10);
  QTest::keyClick(memo->Editor(), Qt::Key_Return);
  QTest::keyClicks(memo->Editor(), "next");
  EXPECT_EQ(textOf(*memo), u"\t Indented\n\t next");
}

TEST_F(MemoTypingTest, EachCorrectionIsOneUndoStep) {
  QTest::keyClicks(memo->Editor(), "We saw teh");
  QTest::keyClick(memo->Editor(), Qt::Key_Space);
  ASSERT_EQ(textOf(*memo), u"We saw the ");
  memo->Undo();
  EXPECT_EQ(textOf(*memo), u"We saw teh ");
  memo->Redo();
  EXPECT_EQ(textOf(*memo), u"We saw the ");
  // Capitalising and the list's entry at once are one step too.
  clear();
  QTest::keyClicks(memo->Editor(), "teh ");
  ASSERT_EQ(textOf(*memo), u"The ");
  memo->Undo();
  EXPECT_EQ(textOf(*memo), u"teh ");
  // Undoing a correction once more takes the typing away.
  memo->Undo();
  EXPECT_NE(textOf(*memo), u"teh ");
}

TEST_F(MemoTypingTest, ReplacingWordOfTwoFormatsInOtherCaseKeepsBoth) {
  TRVDocument& doc = memo->Editor()->Document();
  TRVStyle& sheet = *memo->Editor()->Style();
  TFontInfo bold;
  bold.Assign(sheet.TextStyles[0]);
  bold.Style = fsBold;
  const int boldNo = sheet.TextStyles.FindOrAdd(bold);
  memo->Editor()->Clear();
  doc.AddText(u"ab", 0, 0);
  doc.AddText(u"cd end", boldNo);
  memo->Editor()->SetCaret(0, 1);
  TWordInfo word = WordAt(doc, 0, 1);
  ASSERT_EQ(word.Text, u"abcd");
  EXPECT_TRUE(typing->ReplaceWord(word, u"ABCD"));
  EXPECT_EQ(doc.GetItemText(0), u"AB");
  EXPECT_EQ(doc.GetItemTextStyle(1), boldNo);
  EXPECT_EQ(doc.GetItemText(1), u"CD end");
  EXPECT_FALSE(typing->ReplaceWord(word, u"ABCD")) << "the same text changes nothing";
}

TEST_F(MemoTypingTest, DirectionFollowsTheKeyboardLayout) {
  bool capsLock = false;
  memo->Context().CapitalizeSentences = false;
  typing->KeyboardLocale = [] { return QLocale(QLocale::Hebrew, QLocale::Israel); };
  typing->CapsLockOn = [&] { return capsLock; };
  TvdRichViewEdit& edit = *memo->Editor();
  const auto direction = [&] { return edit.Style()->TextStyles[edit.CurTextStyleNo()].BiDiMode; };

  // A Latin letter is left to right whatever the layout; a blank with the Hebrew layout switches.
  QTest::keyClicks(&edit, "a");
  EXPECT_EQ(direction(), rvbdLeftToRight);
  QTest::keyClicks(&edit, " ");
  EXPECT_EQ(direction(), rvbdRightToLeft);
  // Hebrew letters and digits inside them stay right to left.
  typeText(&edit, QString::fromUtf16(u"\u05E9\u05DC"));
  QTest::keyClicks(&edit, "12");
  EXPECT_EQ(direction(), rvbdRightToLeft);
  EXPECT_EQ(textOf(*memo), u"a \u05E9\u05DC12");

  // With Caps Lock on (and Shift up) punctuation keeps left to right; Shift down gives right to left.
  clear();
  capsLock = true;
  QTest::keyClicks(&edit, "b,");
  EXPECT_EQ(direction(), rvbdLeftToRight);
  QTest::keyClick(&edit, Qt::Key_Exclam, Qt::ShiftModifier);
  EXPECT_EQ(direction(), rvbdRightToLeft);

  // A Latin layout keeps left to right.
  clear();
  capsLock = false;
  typing->KeyboardLocale = [] { return QLocale(QLocale::English, QLocale::UnitedStates); };
  QTest::keyClicks(&edit, "c d.");
  EXPECT_EQ(direction(), rvbdLeftToRight);
}

TEST_F(MemoTypingTest, UndoAfterTypingInANewDirectionRemovesTheTypedText) {
  typing->KeyboardLocale = [] { return QLocale(QLocale::Hebrew, QLocale::Israel); };
  typing->CapsLockOn = [] { return false; };
  TvdRichViewEdit& edit = *memo->Editor();
  edit.Clear();
  // A right-to-left paragraph whose last Latin word is followed by a blank.
  TRVStyle& sheet = *edit.Style();
  TParaInfo rtl;
  rtl.Assign(sheet.ParaStyles[0]);
  rtl.BiDiMode = rvbdRightToLeft;
  const int rtlPara = sheet.ParaStyles.FindOrAdd(rtl);
  edit.Document().AddText(u"abc ", 0, rtlPara);
  edit.Format();
  edit.SetCaret(0, 5);
  edit.ClearUndo();
  typing->CapsLockOn = [] { return true; };  // the blank below must not switch by itself
  typeText(&edit, QString::fromUtf16(u"\u05D0"));
  EXPECT_EQ(textOf(*memo), u"abc \u05D0");
  // The blank before the Hebrew letter took the new direction with it.
  int i1, o1, i2, o2;
  edit.SetSelectionBounds(0, 4, 0, 5);
  edit.GetSelectionBounds(i1, o1, i2, o2);
  EXPECT_EQ(sheet.TextStyles[edit.Document().GetItemTextStyle(i2)].BiDiMode, rvbdRightToLeft);
  edit.SetCaret(edit.ItemCount() - 1, 2);
  memo->Undo();
  EXPECT_EQ(textOf(*memo), u"abc ");
  EXPECT_EQ(sheet.TextStyles[edit.Document().GetItemTextStyle(0)].BiDiMode, rvbdLeftToRight)
      << "the blank's direction went with the letter";
}

// A document of some thousand words with misspellings: the marks equal the engine's own check of every word,
// and keys typed while the pass runs all arrive.
TEST_F(MemoTypingTest, SpellingPassOverALoadedDocumentWhileTyping) {
  const std::u16string words[] = {u"the",   u"quick", u"brown", u"fox",    u"jumpz", u"over",  u"lazy",
                                  u"dogg",  u"and",   u"then",  u"walked", u"home",  u"wiht", u"friends"};
  std::u16string text;
  for (int i = 0; i < 3000; ++i) {
    text += words[i % std::size(words)];
    text += (i % 12 == 11) ? u".\n" : u" ";
  }
  TvdRichViewEdit& edit = *memo->Editor();
  edit.Clear();
  edit.InsertText(text);
  edit.ClearUndo();
  edit.SetCaret(0, 1);
  test::settle();
  // Typing while the pass is at work: every key arrives.
  QElapsedTimer clock;
  clock.start();
  QTest::keyClicks(&edit, "Start ");
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 2);
    QTest::keyClick(&edit, Qt::Key_X);
  }
  QTest::keyClick(&edit, Qt::Key_Space);
  EXPECT_LT(clock.elapsed(), 5000) << "typing waited for the pass";
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(textOf(*memo).substr(0, 27), u"Start xxxxxxxxxxxxxxxxxxxx ");

  TvdRichMemoManager& manager = getRichMemoManager();
  std::vector<std::u16string> expected;
  const std::u16string all = textOf(*memo);
  size_t i = 0;
  while (i < all.size()) {
    while (i < all.size() && charIsDelimiter(all[i])) ++i;
    const size_t start = i;
    while (i < all.size() && !charIsDelimiter(all[i])) ++i;
    if (i > start && !manager.CheckWord(all.substr(start, i - start))) expected.push_back(all.substr(start, i - start));
  }
  std::vector<std::u16string> marked;
  for (const auto& mark : typing->SpellingThread()->Marks()) marked.push_back(mark.Text);
  EXPECT_EQ(marked.size(), expected.size());
  EXPECT_EQ(marked, expected);
  EXPECT_GT(marked.size(), 600u);
  EXPECT_EQ(marked.front(), u"xxxxxxxxxxxxxxxxxxxx");
}

TEST_F(MemoTypingTest, SuggestionItemsReplaceTheWordKeepingItsStyle) {
  TvdRichViewEdit& edit = *memo->Editor();
  TRVStyle& sheet = *edit.Style();
  TFontInfo bold;
  bold.Assign(sheet.TextStyles[0]);
  bold.Style = fsBold;
  const int boldNo = sheet.TextStyles.FindOrAdd(bold);
  edit.Clear();
  edit.Document().AddText(u"A ", 0, 0);
  edit.Document().AddText(u"wrod", boldNo);
  edit.Document().AddText(u" here.", 0);
  edit.Format();
  test::settle();

  QMenu menu;
  menu.addAction(QStringLiteral("Copy"));
  ASSERT_GT(typing->AddSuggestionItems(menu, 3), 0);
  const QList<QAction*> items = menu.actions();
  std::vector<std::u16string> offered;
  for (const std::u16string& s : typing->Suggestions()->Suggestions.Items) offered.push_back(s);
  TSuggestionsStringList engine;
  getRichMemoManager().GetSuggestions(u"wrod", engine);
  ASSERT_FALSE(engine.Items.empty());
  EXPECT_EQ(offered.front(), engine.Items.front());
  EXPECT_TRUE(items.front()->font().bold());
  EXPECT_EQ(items.last()->text(), QStringLiteral("Copy"));
  EXPECT_TRUE(items[items.size() - 2]->isSeparator());
  bool addToDictionary = false;
  for (QAction* item : items) addToDictionary = addToDictionary || item->text() == QStringLiteral("Add to Dictionary");
  EXPECT_TRUE(addToDictionary);

  QAction* word = nullptr;
  for (QAction* item : items)
    if (item->text() == QStringLiteral("word")) word = item;
  ASSERT_NE(word, nullptr);
  word->trigger();
  EXPECT_EQ(textOf(*memo), u"A word here.");
  EXPECT_EQ(edit.Document().GetItemText(1), u"word");
  EXPECT_EQ(edit.Document().GetItemTextStyle(1), boldNo);

  // With a selection nothing is offered.
  QMenu other;
  edit.SetSelectionBounds(0, 1, 0, 2);
  EXPECT_EQ(typing->AddSuggestionItems(other, 3), 0);
}

TEST_F(MemoTypingTest, SearchBarReplaceAllAndCaseCommands) {
  int beeps = 0;
  memo->OnBeep = [&](TvdRichMemo&) { ++beeps; };
  TvdRichViewEdit& edit = *memo->Editor();
  edit.Clear();
  edit.InsertText(u"one cat, two Cat, concat cat.");
  edit.ClearUndo();
  edit.SetCaret(0, 1);

  QTest::keyClick(&edit, Qt::Key_F, Qt::ControlModifier);
  test::settle();
  ASSERT_TRUE(memo->SearchPanel()->isVisible());
  EXPECT_TRUE(memo->ActionByTag(kCmdSearchText)->isChecked());
  // An empty search beeps and moves nothing.
  QTest::keyClick(memo->SearchEdit(), Qt::Key_Return);
  EXPECT_EQ(beeps, 1);
  EXPECT_FALSE(edit.SelectionExists());

  // Ctrl+R shows the replace row: the bar doubles its height and the search box keeps the focus; again hides
  // it.
  EXPECT_FALSE(memo->ReplaceEdit()->isVisible());
  QTest::keyClick(memo->SearchEdit(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(memo->SearchPanel()->height(), 64);
  EXPECT_TRUE(memo->ReplaceEdit()->isVisible());
  EXPECT_TRUE(memo->ShowReplaceButton()->isChecked());
  EXPECT_TRUE(memo->SearchEdit()->hasFocus());

  // Whole words, any case, downwards: three of four.
  memo->SearchEdit()->setText(QStringLiteral("cat"));
  memo->ReplaceEdit()->setText(QStringLiteral("dog"));
  memo->WholeWordBox()->setChecked(true);
  QTest::mouseClick(memo->ReplaceAllButton(), Qt::LeftButton);
  EXPECT_EQ(textOf(*memo), u"one dog, two dog, concat dog.");
  EXPECT_EQ(beeps, 2) << "Replace All ends with a beep";
  memo->Undo();
  EXPECT_EQ(textOf(*memo), u"one cat, two Cat, concat cat.") << "one undo step";

  // Upwards and case sensitive from the end: the lower-case whole words only.
  edit.SetCaret(edit.ItemCount() - 1, int(edit.Document().GetItemText(edit.ItemCount() - 1).size()) + 1);
  memo->DirectionCombo()->setCurrentIndex(0);
  memo->CaseSensitiveBox()->setChecked(true);
  QTest::mouseClick(memo->ReplaceAllButton(), Qt::LeftButton);
  EXPECT_EQ(textOf(*memo), u"one dog, two Cat, concat dog.");
  // Search finds, then finds nothing more and beeps.
  memo->SearchEdit()->setText(QStringLiteral("Cat"));
  memo->WholeWordBox()->setChecked(false);
  memo->DirectionCombo()->setCurrentIndex(1);
  edit.SetCaret(0, 1);
  const int before = beeps;
  QTest::mouseClick(memo->SearchButton(), Qt::LeftButton);
  int shownStart = -1, shownEnd = -1;
  ASSERT_TRUE(MemoShownMatch(edit, shownStart, shownEnd));
  QTextCursor shown(edit.document());
  shown.setPosition(shownStart);
  shown.setPosition(shownEnd, QTextCursor::KeepAnchor);
  EXPECT_EQ(shown.selectedText(), QStringLiteral("Cat"));
  EXPECT_EQ(beeps, before);
  QTest::mouseClick(memo->SearchButton(), Qt::LeftButton);
  EXPECT_EQ(beeps, before + 1);

  // Ctrl+F in the bar closes it; the find action's check follows.
  memo->SearchEdit()->setFocus();
  QTest::keyClick(memo->SearchEdit(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_FALSE(memo->SearchPanel()->isVisible());
  EXPECT_FALSE(memo->ActionByTag(kCmdSearchText)->isChecked());

  // Shift+F3 cycles: capitalised, capitals, lower case.
  edit.Clear();
  edit.InsertText(u"hello world");
  edit.SelectAll();
  const char16_t* cycle[] = {u"Hello World", u"HELLO WORLD", u"hello world"};
  for (const char16_t* expected : cycle) {
    edit.setFocus();
    QTest::keyClick(&edit, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(textOf(*memo), expected);
  }
  // Shift+F4: Latin keys typed for Hebrew, and back.
  edit.Clear();
  edit.InsertText(u"akuo");
  edit.SelectAll();
  QTest::keyClick(&edit, Qt::Key_F4, Qt::ShiftModifier);
  const std::u16string hebrew = textOf(*memo);
  EXPECT_NE(hebrew, u"akuo");
  EXPECT_TRUE(std::any_of(hebrew.begin(), hebrew.end(), [](char16_t c) { return c >= 0x05D0 && c <= 0x05EA; }));
  edit.SelectAll();
  QTest::keyClick(&edit, Qt::Key_F4, Qt::ShiftModifier);
  EXPECT_EQ(textOf(*memo), u"akuo");
}

TEST_F(MemoTypingTest, ScreenshotWithSearchBarAndMarkedWord) {
  TvdRichViewEdit& edit = *memo->Editor();
  edit.Clear();
  edit.InsertText(u"This sentense has one spelling mistake.\nThe search bar is open below.");
  edit.SetCaret(0, 1);
  memo->ToggleSearchBar();
  memo->SearchEdit()->setText(QStringLiteral("search"));
  memo->SearchButtonClick(255);
  ASSERT_TRUE(waitIdle());
  test::settle();
  const auto marks = typing->SpellingThread()->Marks();
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].Text, u"sentense");
  const QString path = test::writeScreenshot(*memo, QStringLiteral("richmemo-typing-searchbar"));
  EXPECT_TRUE(QFile::exists(path));
}

}  // namespace
}  // namespace vd

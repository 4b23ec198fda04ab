// The spelling pass over the memo editor's document: marks equal the engine's check of every word, the word
// being typed, links and read-only editors are left alone, and marking never touches the document.
#include "lib/richmemo/edit/vdRichViewEditSpelling.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "lib/richmemo/edit/vdRichViewEdit.h"
#include "lib/richmemo/spell/vdRichMemoManager.h"
#include "lib/richmemo/spell/vdWordCharacters.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVTable.h"
#include "platform/SpecialFolders.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

// Correct words: the lower-case words of this list.
bool smallDictionary(std::u16string_view word) {
  static const std::set<std::u16string> known{u"the", u"cat", u"sat", u"on", u"mat", u"start", u"link", u"word"};
  return known.count(std::u16string(word)) > 0;
}

// Lets the pass run its slices until it is idle.
bool waitIdle(TvdRichViewEditSpellingThread& spelling, int ms = 20000) {
  return QTest::qWaitFor([&] { return spelling.Idle(); }, ms);
}

std::vector<std::u16string> markedTexts(const TvdRichViewEditSpellingThread& spelling) {
  std::vector<std::u16string> texts;
  for (const auto& mark : spelling.Marks()) texts.push_back(mark.Text);
  return texts;
}

class VdSpellingPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    edit = std::make_unique<TvdRichViewEdit>();
    TRVStyle& sheet = *edit->Style();
    while (sheet.TextStyles.Count() < 3) sheet.TextStyles.Add();
    sheet.TextStyles[1].Style = fsBold;
    sheet.TextStyles[2].Jump = true;
    edit->resize(400, 300);
    edit->show();
  }
  std::unique_ptr<TvdRichViewEdit> edit;
};

TEST_F(VdSpellingPassTest, MarksMisspeltWordsAcrossItemsAndSkipsLinks) {
  TRVDocument& doc = edit->Document();
  doc.AddText(u"the cat xat on the ", 0, 0);
  doc.AddText(u"ma", 1);        // "mat" half bold, half plain: one correct word
  doc.AddText(u"t zzat", 0);
  doc.AddText(u" qqq", 2, -1, u"http://x");  // a link: never marked
  doc.AddText(u"sa", 0, 0);      // "sax" split: one misspelt word, both parts marked
  doc.AddText(u"x", 1);
  edit->ClearUndo();
  const uint64_t revision = doc.Revision();
  TvdRichViewEditSpellingThread spelling(edit.get(), smallDictionary);
  spelling.SetActive(true);
  ASSERT_TRUE(waitIdle(spelling));
  EXPECT_EQ(markedTexts(spelling), (std::vector<std::u16string>{u"xat", u"zzat", u"sa", u"x"}));
  // Marks live beside the document: no change, nothing to undo.
  EXPECT_EQ(doc.Revision(), revision);
  EXPECT_FALSE(edit->CanUndo());
  int wavy = 0;
  for (const auto& selection : edit->extraSelections())
    if (selection.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline) ++wavy;
  EXPECT_EQ(wavy, 4);
}

// A word over many items (formatting changing with every few letters, or a word too long to lay out whole,
// which the document holds in pieces) is one word: checked once for all its items, each of its parts marked,
// and a long word's pieces under one wave.
TEST_F(VdSpellingPassTest, AWordOverManyItemsIsCheckedOnce) {
  TRVDocument& doc = edit->Document();
  doc.AddText(u"the ", 0, 0);
  for (int i = 0; i < 40; ++i) doc.AddText(u"xyz", i % 2);  // "xyzxyz...": 40 items, one word
  doc.AddText(u" cat ", 0);
  std::u16string longWord;
  for (int i = 0; longWord.size() < 3 * kRVLongestUnbrokenRun + 10; ++i) longWord += u"qwerty"[i % 6];
  doc.AddText(longWord + u" mat", 0);
  std::map<std::u16string, int> checks;
  TvdRichViewEditSpellingThread spelling(edit.get(), [&checks](std::u16string_view word) {
    ++checks[std::u16string(word)];
    return smallDictionary(word);
  });
  spelling.SetActive(true);
  ASSERT_TRUE(waitIdle(spelling));
  std::u16string formatted;
  for (int i = 0; i < 40; ++i) formatted += u"xyz";
  EXPECT_EQ(checks[formatted], 1);
  EXPECT_EQ(checks[longWord], 1);
  for (const auto& [word, count] : checks) EXPECT_EQ(count, 1) << QString::fromStdU16String(word).toStdString();
  const std::vector<std::u16string> marked = markedTexts(spelling);
  std::u16string joined;
  for (const std::u16string& part : marked) joined += part;
  EXPECT_EQ(joined, formatted + longWord);
  EXPECT_EQ(marked.size(), 40u + 4u);  // every item's part, the long word's four pieces among them
  int waves = 0;
  for (const auto& selection : edit->extraSelections())
    if (selection.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline) ++waves;
  EXPECT_EQ(waves, 40 + 1);
  // The parts of an item still name their whole word.
  for (int i = 0; i < doc.ItemCount(); ++i)
    for (const TvdSpellingWordPart& word : SpellingWordsOfItem(doc, i))
      if (word.Length < static_cast<int>(word.Word.size())) {
        EXPECT_TRUE(word.Word == formatted || word.Word == longWord) << i;
      }
}

TEST_F(VdSpellingPassTest, TypedWordIsMarkedOnlyAfterTheCaretLeavesIt) {
  TRVDocument& doc = edit->Document();
  doc.AddText(u"start ", 0, 0);
  TvdRichViewEditSpellingThread spelling(edit.get(), smallDictionary);
  spelling.SetActive(true);
  ASSERT_TRUE(waitIdle(spelling));
  edit->setFocus();
  edit->SetCaret(0, 7);
  QTest::keyClicks(edit.get(), "wrng");
  ASSERT_TRUE(waitIdle(spelling));
  EXPECT_EQ(doc.GetItemText(0), u"start wrng");
  EXPECT_TRUE(markedTexts(spelling).empty());
  edit->SetCaret(0, 1);
  ASSERT_TRUE(waitIdle(spelling));
  EXPECT_EQ(markedTexts(spelling), (std::vector<std::u16string>{u"wrng"}));
  // Correcting the word removes its mark.
  edit->SetCaret(0, 11);
  QTest::keyClick(edit.get(), Qt::Key_Backspace);
  QTest::keyClicks(edit.get(), "d");
  edit->SetCaret(0, 1);
  ASSERT_TRUE(waitIdle(spelling));
  EXPECT_EQ(markedTexts(spelling), (std::vector<std::u16string>{u"wrnd"}));
}

TEST_F(VdSpellingPassTest, TextTypedIntoAnEmptyEditorIsChecked) {
  TvdRichViewEditSpellingThread spelling(edit.get(), smallDictionary);
  spelling.SetActive(true);
  edit->setFocus();
  QTest::keyClicks(edit.get(), "the wrng cat");
  QTest::keyClick(edit.get(), Qt::Key_Return);
  QTest::keyClicks(edit.get(), "bda");
  ASSERT_TRUE(waitIdle(spelling));
  EXPECT_EQ(markedTexts(spelling), (std::vector<std::u16string>{u"wrng"}));  // "bda" is being typed
  edit->SetCaret(0, 1);
  ASSERT_TRUE(waitIdle(spelling));
  EXPECT_EQ(markedTexts(spelling), (std::vector<std::u16string>{u"wrng", u"bda"}));
}

TEST_F(VdSpellingPassTest, ReadOnlyHiddenOrInactiveEditorsAreNotChecked) {
  edit->Document().AddText(u"bad wrds", 0, 0);
  TvdRichViewEditSpellingThread spelling(edit.get(), smallDictionary);
  edit->SetReadOnly(true);
  spelling.SetActive(true);
  EXPECT_FALSE(spelling.RunPass());
  EXPECT_TRUE(markedTexts(spelling).empty());
  edit->SetReadOnly(false);
  spelling.RestartCheck();
  ASSERT_TRUE(waitIdle(spelling));
  EXPECT_EQ(markedTexts(spelling).size(), 2u);

  spelling.ClearAllMarks();
  spelling.SetActive(false);
  spelling.RestartCheck();  // ignored while inactive
  QApplication::processEvents();
  EXPECT_TRUE(markedTexts(spelling).empty());
  edit->hide();
  spelling.SetActive(true);
  EXPECT_FALSE(spelling.RunPass());
}

// In a long text the editor draws the marks of what it shows (and a screen around it): every key moves each of
// the editor's extra selections, so a text full of marks must not hand it all of them. Scrolled, the marks of
// the text that comes into view show.
TEST_F(VdSpellingPassTest, TheEditorDrawsTheMarksOfTheTextItShows) {
  TRVDocument& doc = edit->Document();
  constexpr int kParagraphs = 400;
  for (int i = 0; i < kParagraphs; ++i) doc.AddText(u"the cat sat on the xat", 0, 0);
  edit->Format();
  TvdRichViewEditSpellingThread spelling(edit.get(), smallDictionary);
  spelling.SetActive(true);
  ASSERT_TRUE(waitIdle(spelling));
  ASSERT_EQ(spelling.Marks().size(), size_t(kParagraphs));
  const auto wavesAt = [&](int paragraph) {
    const int start = doc.PositionOf(paragraph, 20);  // "xat"
    int count = 0, total = 0;
    for (const auto& selection : edit->extraSelections()) {
      if (selection.format.underlineStyle() != QTextCharFormat::SpellCheckUnderline) continue;
      ++total;
      if (selection.cursor.selectionStart() == start) ++count;
    }
    return std::pair(count, total);
  };
  EXPECT_EQ(wavesAt(0).first, 1) << "the first paragraph shows its mark";
  EXPECT_GT(wavesAt(0).second, 0);
  EXPECT_LT(wavesAt(0).second, kParagraphs / 4) << "not every mark of the text";
  edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
  QApplication::processEvents();
  EXPECT_EQ(wavesAt(kParagraphs - 1).first, 1) << "the last paragraph's mark shows once it is in view";
  EXPECT_EQ(wavesAt(0).first, 0);
}

TEST_F(VdSpellingPassTest, TableCellsAreChecked) {
  TRVDocument& doc = edit->Document();
  doc.AddText(u"the", 0, 0);
  auto table = std::make_unique<TRVTableItemInfo>(1, 2);
  auto* added = doc.AddTable(std::move(table), 0);
  added->Cells(0, 0)->AddText(u"cat qwx", 0, 0);
  added->Cells(0, 1)->AddText(u"mat", 0, 0);
  TvdRichViewEditSpellingThread spelling(edit.get(), smallDictionary);
  spelling.SetActive(true);
  ASSERT_TRUE(spelling.RunPass());
  EXPECT_EQ(markedTexts(spelling), (std::vector<std::u16string>{u"qwx"}));
}

// A table read as text (as the memo reads a page's tables) is one long paragraph: a row a line, a tab between
// cells. The pass marks the misspelt words of its cells, and however many slices it takes it copies the
// paragraph once: a copy in each slice cost the whole paragraph for every few cells, and the pass over a long
// table never ended.
TEST_F(VdSpellingPassTest, ATableReadAsTextIsCheckedInSlicesFromOneCopyOfItsParagraph) {
  TRVDocument& doc = edit->Document();
  constexpr int kRows = 3000;
  {
    TRVBulkEdit bulk(doc);
    for (int r = 0; r < kRows; ++r) {
      if (r == 0)
        doc.AddText(u"cat", 0, 0);
      else
        doc.AddLineBreak(u"cat", 0);
      doc.AddTab(0);
      doc.AddText(r % 100 == 7 ? u"qwx" : u"mat", 0);
      doc.AddTab(0);
      doc.AddText(u"sat on", 0);
    }
  }
  ASSERT_EQ(edit->document()->blockCount(), 1);
  TvdRichViewEditSpellingThread spelling(edit.get(), smallDictionary);
  spelling.SliceMilliseconds = 1;
  const int64_t copies = doc.ParagraphCopies();
  spelling.SetActive(true);
  ASSERT_TRUE(waitIdle(spelling, 60000));
  EXPECT_EQ(markedTexts(spelling), std::vector<std::u16string>(kRows / 100, u"qwx"));
  EXPECT_LE(doc.ParagraphCopies() - copies, 1);
  // An edit has the cells it touched checked again.
  doc.SetItemText(2, u"qwx");
  ASSERT_TRUE(waitIdle(spelling, 60000));
  EXPECT_EQ(markedTexts(spelling).size(), static_cast<size_t>(kRows / 100 + 1));
  // The pass holds its reading of the document from slice to slice: the document may go in the middle of it.
  spelling.ClearAllMarks();
  QCoreApplication::processEvents();  // the pass's first slice
  ASSERT_FALSE(spelling.Idle());
  edit->SetDocument(nullptr);
  edit->Document().AddText(u"the cat qwx", 0, 0);
  ASSERT_TRUE(waitIdle(spelling, 60000));
  EXPECT_EQ(markedTexts(spelling), std::vector<std::u16string>{u"qwx"});
}

// After a whole pass, what is typed (in a paragraph, in a table cell) is checked on its own: the marks of the
// rest stay, and only the words of the items typed in are checked again.
TEST_F(VdSpellingPassTest, TypingAfterAWholePassChecksWhatWasTyped) {
  TRVDocument& doc = edit->Document();
  for (int i = 0; i < 20; ++i) doc.AddText(u"the cat sat on xmat", 0, 0);
  TRVTableItemInfo* table = doc.AddTable(2, 2, 0);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) table->Cells(r, c)->AddText(u"cat qwx", 0, 0);
  doc.AddText(u"the mat", 0, 0);
  std::map<std::u16string, int> checks;
  TvdRichViewEditSpellingThread spelling(edit.get(), [&checks](std::u16string_view word) {
    ++checks[std::u16string(word)];
    return smallDictionary(word);
  });
  spelling.SetActive(true);
  ASSERT_TRUE(waitIdle(spelling));
  ASSERT_EQ(markedTexts(spelling).size(), 24u);
  checks.clear();
  edit->setFocus();
  const struct {
    const char* where;
    std::function<void()> caret;
    const char* typed;
    const char16_t* marked;
  } cases[] = {
      {"a paragraph", [&] { edit->SetCaret(3, 1); }, "wrng ", u"wrng"},
      {"a table cell", [&] { edit->setTextCursor([&] {
                              QTextCursor c = edit->textCursor();
                              c.setPosition(table->Cells(1, 0)->PositionOf(0, 5));
                              return c;
                            }()); }, "bda ", u"bda"},
  };
  size_t marks = 24;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    c.caret();
    QTest::keyClicks(edit.get(), c.typed);
    edit->SetCaret(doc.ItemCount() - 1, 1);  // the caret leaves the typed word
    ASSERT_TRUE(waitIdle(spelling));
    const std::vector<std::u16string> marked = markedTexts(spelling);
    ASSERT_EQ(marked.size(), ++marks);
    EXPECT_NE(std::find(marked.begin(), marked.end(), std::u16string(c.marked)), marked.end());
    // The typed item's words, its neighbours' and the word the caret left: not the document's 100 words.
    int checked = 0;
    for (const auto& [word, count] : checks) checked += count;
    EXPECT_LT(checked, 40) << "words checked again";
    checks.clear();
  }
}

// Several thousand words through the memo manager's hunspell dictionaries: the marked words are exactly the
// words its CheckWord rejects.
TEST(VdSpellingPassDictionaryTest, MarkedWordsEqualTheEnginesCheck) {
  const std::filesystem::path system = "/usr/share/hunspell";
  if (!std::filesystem::exists(system / "en_US.dic")) GTEST_SKIP() << "no en_US dictionary";
  test::TestSandbox sandbox;
  const std::filesystem::path program = sandbox.root() / "program";
  std::filesystem::create_directories(program / "AddictDictionaries");
  for (const char* file : {"en_US.aff", "en_US.dic"})
    std::filesystem::create_symlink(system / file, program / "AddictDictionaries" / file);
  platform::setProgramFolder(program);
  TvdRichMemoManager& manager = getRichMemoManager();
  manager.LoadDictionaries();

  const std::vector<std::u16string> vocabulary{u"The",    u"quick",   u"brown", u"fox",    u"jumps", u"over",
                                               u"lazy",   u"dog",     u"recieve", u"teh",  u"colour", u"don't",
                                               u"Paris",  u"wrod",    u"memo",  u"NASA",   u"abc123", u"seperate",
                                               u"it's",   u"Vendalore"};
  TvdRichViewEdit edit;
  edit.resize(400, 300);
  edit.show();
  TRVDocument& doc = edit.Document();
  std::u16string paragraph;
  int words = 0;
  for (int p = 0; p < 60; ++p) {
    paragraph.clear();
    for (int w = 0; w < 50; ++w, ++words) {
      paragraph += vocabulary[(p * 7 + w * 3) % vocabulary.size()];
      paragraph += (w % 9 == 8) ? u". " : u" ";
    }
    doc.AddText(paragraph, 0, 0);
  }
  ASSERT_EQ(words, 3000);
  TvdRichViewEditSpellingThread spelling(&edit);
  spelling.SetActive(true);
  ASSERT_TRUE(waitIdle(spelling, 60000));

  std::vector<std::u16string> expected;
  for (int i = 0; i < doc.ItemCount(); ++i)
    for (const TvdSpellingWordPart& word : SpellingWordsOfItem(doc, i))
      if (!manager.CheckWord(word.Word)) expected.push_back(word.Word);
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(markedTexts(spelling), expected);
  edit.hide();
  freeRichMemoManager();
  platform::setProgramFolder({});
}

}  // namespace
}  // namespace vd

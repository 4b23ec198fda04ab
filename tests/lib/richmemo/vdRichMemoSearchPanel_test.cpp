// The memo's search bar as a user works it: keys go where the focus is, buttons are clicked; what the bar
// finds is shown, never left as a selection that the next key would type over.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "lib/common/vdScriptedQuestions.h"
#include "lib/richmemo/edit/vdRichMemoSearch.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "tests/lib/richmemo/MemoTestSupport.h"

namespace vd {
namespace {

// A key as the user types it: to whatever has the focus.
void typeKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  QTest::keyClick(focus, key, modifiers);
  test::settle();
}

void typeIntoFocus(const char* text) {
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  QTest::keyClicks(focus, text);
  test::settle();
}

std::u16string documentText(const TvdRichMemo& memo) { return memo.Editor()->Document().GetPlainText(); }

class RichMemoSearchPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memo = test::makeShownMemo();
    TRVDocument& doc = memo->Editor()->Document();
    doc.AddText(u"The fox and the dog.", 0, 0);
    doc.AddText(u"A fox again, and one more fox.", 0, 0);
    memo->Editor()->Format();
    memo->Editor()->SetCaret(0, 1);
    test::settle();
  }

  // The match the bar shows, as document positions; {-1, -1} when none.
  std::pair<int, int> shownMatch() const {
    int start = -1, end = -1;
    if (!MemoShownMatch(*memo->Editor(), start, end)) return {-1, -1};
    return {start, end};
  }

  std::unique_ptr<TvdRichMemo> memo;
};

TEST_F(RichMemoSearchPanelTest, EnterFindsTheNextMatchAndKeysStayInTheBar) {
  const std::u16string before = documentText(*memo);
  typeKey(Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(memo->SearchEdit()->hasFocus());
  typeIntoFocus("fox");
  typeKey(Qt::Key_Return);
  // The first "fox" is shown; the focus stays in the bar and the editor holds no selection.
  EXPECT_TRUE(memo->SearchEdit()->hasFocus());
  EXPECT_EQ(shownMatch(), std::make_pair(4, 7));
  EXPECT_FALSE(memo->Editor()->textCursor().hasSelection());
  test::writeScreenshot(*memo, QStringLiteral("richmemo-search-match"));

  // A second and third Enter go on to the next matches and change nothing.
  typeKey(Qt::Key_Return);
  EXPECT_EQ(shownMatch(), std::make_pair(23, 26));
  typeKey(Qt::Key_Enter);
  EXPECT_EQ(shownMatch(), std::make_pair(47, 50));
  EXPECT_EQ(documentText(*memo), before);
  EXPECT_TRUE(memo->SearchEdit()->hasFocus());

  // The button searches too, upwards when the direction says so.
  memo->DirectionCombo()->setCurrentIndex(0);
  QTest::mouseClick(memo->SearchButton(), Qt::LeftButton);
  EXPECT_EQ(shownMatch(), std::make_pair(23, 26));
  EXPECT_TRUE(memo->SearchEdit()->hasFocus());

  // Typed characters go into the bar, not over the match.
  typeIntoFocus("es");
  EXPECT_EQ(memo->SearchEdit()->text(), QStringLiteral("foxes"));
  EXPECT_EQ(documentText(*memo), before);

  // Back in the editor the caret stands at the match (before it, upwards); typing inserts there and the
  // highlight goes.
  typeKey(Qt::Key_Escape);
  ASSERT_TRUE(memo->Editor()->hasFocus());
  typeIntoFocus("X");
  EXPECT_EQ(documentText(*memo), u"The fox and the dog.\r\nA Xfox again, and one more fox.");
  EXPECT_EQ(shownMatch(), std::make_pair(-1, -1));
}

TEST_F(RichMemoSearchPanelTest, ReplaceShowsItsRowAndReplacesTheShownMatch) {
  auto questions = std::make_shared<TScriptedQuestionHandler>();
  questions->answerDefault("richmemo.replacedAll");
  TQuestionHandlerScope scope(questions);
  typeKey(Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(memo->SearchPanel()->isVisible());
  EXPECT_FALSE(memo->ReplaceEdit()->isVisible());
  typeIntoFocus("fox");
  typeKey(Qt::Key_Return);
  EXPECT_EQ(shownMatch(), std::make_pair(4, 7));

  // "Replace..." shows the row and takes the focus into its box: the replacement typed next lands there.
  QTest::mouseClick(memo->ShowReplaceButton(), Qt::LeftButton);
  test::settle();
  EXPECT_TRUE(memo->ReplaceEdit()->isVisible());
  EXPECT_TRUE(memo->ReplaceButton()->isVisible());
  EXPECT_TRUE(memo->ReplaceAllButton()->isVisible());
  EXPECT_TRUE(memo->ShowReplaceButton()->isChecked());
  EXPECT_EQ(memo->SearchPanel()->height(), 64);
  // The second row lies inside the grown bar.
  EXPECT_LE(memo->ReplaceButton()->geometry().bottom(), memo->SearchPanel()->height());
  EXPECT_LE(memo->ReplaceEdit()->geometry().bottom(), memo->SearchPanel()->height());
  typeIntoFocus("cat");
  EXPECT_EQ(memo->ReplaceEdit()->text(), QStringLiteral("cat"));
  EXPECT_EQ(memo->SearchEdit()->text(), QStringLiteral("fox"));
  test::writeScreenshot(*memo, QStringLiteral("richmemo-search-replace"));
  // "Replace" takes the match that is shown, not the next one.
  QTest::mouseClick(memo->ReplaceButton(), Qt::LeftButton);
  EXPECT_EQ(documentText(*memo), u"The cat and the dog.\r\nA fox again, and one more fox.");
  QTest::mouseClick(memo->ReplaceAllButton(), Qt::LeftButton);
  EXPECT_EQ(documentText(*memo), u"The cat and the dog.\r\nA cat again, and one more cat.");

  // A second click hides the row, the bar shrinks again and the search box has the focus; a third shows it
  // once more.
  QTest::mouseClick(memo->ShowReplaceButton(), Qt::LeftButton);
  test::settle();
  EXPECT_FALSE(memo->ReplaceEdit()->isVisible());
  EXPECT_FALSE(memo->ReplaceButton()->isVisible());
  EXPECT_FALSE(memo->ShowReplaceButton()->isChecked());
  EXPECT_EQ(memo->SearchPanel()->height(), 32);
  EXPECT_TRUE(memo->SearchEdit()->hasFocus());
  QTest::mouseClick(memo->ShowReplaceButton(), Qt::LeftButton);
  test::settle();
  EXPECT_TRUE(memo->ReplaceEdit()->isVisible());
  EXPECT_EQ(memo->SearchPanel()->height(), 64);
  EXPECT_TRUE(memo->ReplaceEdit()->hasFocus());
  // Ctrl+R toggles it as the button does, from either box, and leaves the focus in the search box.
  typeKey(Qt::Key_R, Qt::ControlModifier);
  EXPECT_FALSE(memo->ReplaceEdit()->isVisible());
  EXPECT_EQ(memo->SearchPanel()->height(), 32);
  EXPECT_TRUE(memo->SearchEdit()->hasFocus());
  typeKey(Qt::Key_R, Qt::ControlModifier);
  EXPECT_TRUE(memo->ReplaceEdit()->isVisible());
  EXPECT_TRUE(memo->SearchEdit()->hasFocus());
}

// "Replace..." clicked while the person was in the text: the replacement goes into the replace box, and the
// text stays as it was.
TEST_F(RichMemoSearchPanelTest, ReplaceClickedFromTheTextTakesTheTypingIntoItsBox) {
  const std::u16string before = documentText(*memo);
  typeKey(Qt::Key_F, Qt::ControlModifier);
  typeIntoFocus("dog");
  QTest::mouseClick(memo->Editor()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  test::settle();
  ASSERT_TRUE(memo->Editor()->hasFocus());
  QTest::mouseClick(memo->ShowReplaceButton(), Qt::LeftButton);
  test::settle();
  typeIntoFocus("cat");
  EXPECT_EQ(memo->ReplaceEdit()->text(), QStringLiteral("cat"));
  EXPECT_EQ(memo->SearchEdit()->text(), QStringLiteral("dog"));
  EXPECT_EQ(documentText(*memo), before);
  test::writeScreenshot(*memo, QStringLiteral("richmemo-search-replace-from-text"));
}

// Replace All as the person works it: every occurrence in the text wherever the caret stands, or only those in
// the selection the person made; one Ctrl+Z takes it all back; the memo says how many it replaced.
TEST_F(RichMemoSearchPanelTest, ReplaceAllReplacesEveryOccurrenceAndSaysHowMany) {
  auto questions = std::make_shared<TScriptedQuestionHandler>();
  questions->answerDefault("richmemo.replacedAll");
  TQuestionHandlerScope scope(questions);
  const auto said = [&] {
    const std::vector<TQuestion> asked = questions->asked();
    return asked.empty() ? std::u16string() : asked.back().text;
  };
  const auto toEditor = [&] {
    QTest::mouseClick(memo->Editor()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    test::settle();
    ASSERT_TRUE(memo->Editor()->hasFocus());
  };
  const auto replaceAll = [&] {
    QTest::mouseClick(memo->ReplaceAllButton(), Qt::LeftButton);
    test::settle();
  };
  memo->Editor()->Clear();
  memo->Editor()->Document().AddText(u"apple one. apple two.", 0, 0);
  memo->Editor()->Document().AddText(u"Apple three, pineapple four.", 0, 0);
  memo->Editor()->Format();
  memo->Editor()->ClearUndo();
  test::settle();
  const std::u16string before = documentText(*memo);
  int beeps = 0;
  memo->OnBeep = [&](TvdRichMemo&) { ++beeps; };

  // The caret after the first "apple"; the search box, then the replace row.
  toEditor();
  typeKey(Qt::Key_Home, Qt::ControlModifier);
  for (int i = 0; i < 5; ++i) typeKey(Qt::Key_Right);
  typeKey(Qt::Key_F, Qt::ControlModifier);
  typeIntoFocus("apple");
  QTest::mouseClick(memo->ShowReplaceButton(), Qt::LeftButton);
  test::settle();
  ASSERT_TRUE(memo->ReplaceEdit()->hasFocus());
  typeIntoFocus("plum");
  replaceAll();
  EXPECT_EQ(documentText(*memo), u"plum one. plum two.\r\nplum three, pineplum four.");
  ASSERT_EQ(questions->timesAsked("richmemo.replacedAll"), 1);
  EXPECT_EQ(said(), u"Replaced 4 occurrences of \"apple\".");
  // The caret stays after the word it stood after, nothing selected.
  EXPECT_FALSE(memo->Editor()->textCursor().hasSelection());
  EXPECT_EQ(memo->Editor()->textCursor().position(), 4);
  test::writeScreenshot(*memo, QStringLiteral("richmemo-replace-all"));

  // One undo step takes every replacement back.
  toEditor();
  typeKey(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(documentText(*memo), before);
  EXPECT_FALSE(memo->Editor()->CanUndo());

  // The bar's switches: case and whole words, the direction no matter.
  memo->DirectionCombo()->setCurrentIndex(0);
  QTest::mouseClick(memo->CaseSensitiveBox(), Qt::LeftButton, {}, QPoint(4, memo->CaseSensitiveBox()->height() / 2));
  QTest::mouseClick(memo->WholeWordBox(), Qt::LeftButton, {}, QPoint(4, memo->WholeWordBox()->height() / 2));
  ASSERT_TRUE(memo->CaseSensitiveBox()->isChecked());
  ASSERT_TRUE(memo->WholeWordBox()->isChecked());
  replaceAll();
  EXPECT_EQ(documentText(*memo), u"plum one. plum two.\r\nApple three, pineapple four.");
  EXPECT_EQ(said(), u"Replaced 2 occurrences of \"apple\".");
  toEditor();
  typeKey(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(documentText(*memo), before);
  QTest::mouseClick(memo->CaseSensitiveBox(), Qt::LeftButton, {}, QPoint(4, memo->CaseSensitiveBox()->height() / 2));
  ASSERT_FALSE(memo->CaseSensitiveBox()->isChecked());

  // A selection from the second "apple" of the first line to the end of "Apple three": only those two.
  toEditor();
  typeKey(Qt::Key_Home, Qt::ControlModifier);
  for (int i = 0; i < 11; ++i) typeKey(Qt::Key_Right);
  for (int i = 0; i < 22; ++i) typeKey(Qt::Key_Right, Qt::ShiftModifier);
  ASSERT_EQ(memo->Editor()->textCursor().selectedText(), QStringLiteral("apple two.\u2029Apple three"));
  replaceAll();
  EXPECT_EQ(documentText(*memo), u"apple one. plum two.\r\nplum three, pineapple four.");
  EXPECT_EQ(said(), u"Replaced 2 occurrences of \"apple\".");
  // The selection holds what it held, replaced.
  EXPECT_EQ(memo->Editor()->textCursor().selectedText(), QStringLiteral("plum two.\u2029plum three"));
  toEditor();
  typeKey(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(documentText(*memo), before);

  // A selection that is just one occurrence (as a search shows it, or the word that filled the box) does not
  // narrow Replace All.
  typeKey(Qt::Key_Home, Qt::ControlModifier);
  for (int i = 0; i < 5; ++i) typeKey(Qt::Key_Right, Qt::ShiftModifier);
  replaceAll();
  EXPECT_EQ(documentText(*memo), u"plum one. plum two.\r\nplum three, pineapple four.");
  EXPECT_EQ(questions->timesAsked("richmemo.replacedAll"), 4);

  // Nothing to replace: the beep that ends Replace All, no message.
  QTest::mouseClick(memo->SearchEdit(), Qt::LeftButton);
  memo->SearchEdit()->selectAll();
  typeIntoFocus("cherry");
  const int beepsBefore = beeps;
  replaceAll();
  EXPECT_EQ(beeps, beepsBefore + 1);
  EXPECT_EQ(questions->timesAsked("richmemo.replacedAll"), 4);
  EXPECT_TRUE(questions->unscripted().empty());
}

TEST_F(RichMemoSearchPanelTest, CheckBoxLabelsAreWhole) {
  memo->ShowSearchPanel();
  test::settle();
  for (QCheckBox* box : {memo->CaseSensitiveBox(), memo->WholeWordBox()}) {
    SCOPED_TRACE(box->text().toStdString());
    EXPECT_GE(box->width(), box->sizeHint().width());
  }
  EXPECT_LT(memo->CaseSensitiveBox()->geometry().right(), memo->WholeWordBox()->geometry().left());
}

}  // namespace
}  // namespace vd

/*
 * Checks a memo whose text may carry its reading order as a direction prefix. With the order in
 * the text switched on, setting a text takes the prefix off, applies it and gives it back on
 * reading; without it the prefix is simply dropped. Copying and pasting carry the order through
 * the program's clipboard, which outlives a single memo, so the tests fill it before they paste.
 * Key and focus events are sent straight to the memo, without relying on real keyboard focus.
 */
#include "lib/controls/vdEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTextCursor>

#include "lib/common/configuration.h"
#include "lib/text/ui/vdBiDiText.h"

namespace vd {
namespace {

// The characters are Latin and digits, so a right-to-left result can come only from the prefix.
const std::u16string kRtlText = std::u16string(kBiDiPrefixRightToLeft) + u"abc 12";

class MemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initializeConfiguration();
    // The configuration is global and one test leaves another value in it, so each test starts
    // from "0" whatever ran before.
    setConf(u"COM:editInitialInputOrder", u"0");
  }
  void selectRange(int start, int end) {
    QTextCursor cursor = memo.textCursor();
    // The first position sets the anchor and the second extends from it, with the end left out:
    // (0, 3) selects "abc" of "abc 12".
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    memo.setTextCursor(cursor);
  }
  TvdMemo memo;
};

TEST_F(MemoTest, OrderInTextTravelsWithTheTextUntilTheUserEdits) {
  memo.SetInputOrderInText(true);
  int changes = 0;
  QObject::connect(&memo, &TvdCustomMemo::Changed, [&] { ++changes; });
  memo.SetText(kRtlText);
  EXPECT_EQ(memo.GetInputOrder(), eioRightToLeft);
  EXPECT_EQ(memo.shownText(), u"abc 12") << "the prefix is not shown";
  EXPECT_EQ(memo.GetText(), kRtlText) << "the text as set comes back, prefix included";
  EXPECT_EQ(changes, 1);

  memo.moveCursor(QTextCursor::End);
  memo.insertPlainText(QStringLiteral("3"));
  EXPECT_EQ(changes, 2);
  // After an edit the text is put together anew, so its order and its characters are compared
  // separately and not against a fixed prefix.
  std::u16string edited = memo.GetText();
  EXPECT_EQ(vdBiDiStringGetReadingOrder(edited), roRightToLeft);
  EXPECT_EQ(vdBiDiStringWithoutDirectionPrefix(edited), u"abc 123");
}

TEST_F(MemoTest, WithoutOrderInTextThePrefixIsDroppedAndTheOrderStays) {
  memo.SetText(kRtlText);
  EXPECT_EQ(memo.shownText(), u"abc 12");
  EXPECT_EQ(memo.GetInputOrder(), eioLeftToRight);
  memo.moveCursor(QTextCursor::End);
  memo.insertPlainText(QStringLiteral("3"));
  EXPECT_EQ(memo.GetText(), u"abc 123");
}

TEST_F(MemoTest, LinesGoThroughTheTextSetter) {
  memo.SetInputOrderInText(true);
  memo.SetLines({QString::fromStdU16String(kRtlText), QStringLiteral("second")});
  EXPECT_EQ(memo.GetInputOrder(), eioRightToLeft);
  EXPECT_EQ(memo.shownText(), u"abc 12\nsecond");
  // The memo is still right-to-left here, yet an empty text comes back really empty, without a
  // prefix of its own.
  memo.SetLines({});
  EXPECT_EQ(memo.GetText(), u"");
}

TEST_F(MemoTest, CopyCarriesTheReadingOrderAndPasteIntoAnEmptyMemoAppliesIt) {
  memo.SetInputOrderInText(true);
  memo.SetText(kRtlText);
  selectRange(0, 3);
  ASSERT_TRUE(memo.CopyToClipboard());
  std::u16string copied;
  ASSERT_TRUE(vdBiDiStringGetClipboardText(copied));
  EXPECT_EQ(vdBiDiStringGetReadingOrder(copied), roRightToLeft);
  EXPECT_EQ(vdBiDiStringWithoutDirectionPrefix(copied), u"abc");

  // An empty memo takes over the order of the pasted text, and its cursor ends behind the three
  // characters.
  TvdMemo target;
  target.SetInputOrderInText(true);
  ASSERT_TRUE(target.PasteFromClipboard());
  EXPECT_EQ(target.GetInputOrder(), eioRightToLeft);
  EXPECT_EQ(target.shownText(), u"abc");
  EXPECT_EQ(target.textCursor().position(), 3);

  // Into the middle of a text only the characters go; the order stays.
  TvdMemo middle;
  middle.SetInputOrderInText(true);
  middle.SetText(u"xyz");
  QTextCursor cursor = middle.textCursor();
  cursor.setPosition(1);
  middle.setTextCursor(cursor);
  ASSERT_TRUE(middle.PasteFromClipboard());
  EXPECT_EQ(middle.shownText(), u"xabcyz");
  EXPECT_EQ(middle.GetInputOrder(), eioLeftToRight);
  // Pasted at position 1, three characters move the cursor to 4; a prefix counted as text would
  // shift it further.
  EXPECT_EQ(middle.textCursor().position(), 4);
}

TEST_F(MemoTest, KeysCutAndPasteThroughTheProgramsClipboard) {
  memo.SetText(u"hello world");
  // Six characters take the space along, which explains the trailing space after the paste.
  selectRange(0, 6);
  QKeyEvent cut(QEvent::KeyPress, Qt::Key_X, Qt::ControlModifier);
  QApplication::sendEvent(&memo, &cut);
  EXPECT_EQ(memo.shownText(), u"world");
  memo.moveCursor(QTextCursor::End);
  QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
  QApplication::sendEvent(&memo, &paste);
  EXPECT_EQ(memo.shownText(), u"worldhello ");

  // A read-only memo copies but neither cuts nor pastes.
  memo.setReadOnly(true);
  selectRange(0, 5);
  QApplication::sendEvent(&memo, &cut);
  EXPECT_EQ(memo.shownText(), u"worldhello ");
  // The clipboard still holds the first cut and not "world", so the refused cut did not act as a
  // copy either.
  std::u16string copied;
  ASSERT_TRUE(vdBiDiStringGetClipboardText(copied));
  EXPECT_EQ(copied, u"hello ");
}

TEST_F(MemoTest, NothingSelectedCopiesNothing) {
  memo.SetText(u"abc");
  EXPECT_FALSE(memo.CopyToClipboard());
  EXPECT_FALSE(memo.CutToClipboard());
  EXPECT_EQ(memo.shownText(), u"abc");
}

TEST_F(MemoTest, InitialInputOrderFromTheConfiguration) {
  struct Case {
    const char16_t* setting;
    const char16_t* text;
    TvdInputOrder order;
  } cases[] = {
      {u"2", u"", eioRightToLeft},
      {u"2", u"abc", eioRightToLeft},
      {u"1", u"", eioLeftToRight},
  };
  for (const Case& c : cases) {
    setConf(u"COM:editInitialInputOrder", c.setting);
    TvdMemo fresh;
    fresh.SetInputOrderInText(true);
    // Puts in the characters without any prefix, so the order found after show() comes from the
    // setting.
    fresh.setShownText(c.text);
    fresh.show();
    EXPECT_EQ(fresh.GetInputOrder(), c.order) << "setting " << QString::fromUtf16(c.setting).toStdString();
  }
  // Without the order in the text the setting does not apply.
  setConf(u"COM:editInitialInputOrder", u"2");
  TvdMemo plain;
  plain.show();
  EXPECT_EQ(plain.GetInputOrder(), eioLeftToRight);
}

TEST_F(MemoTest, ShiftReleasedUnderCtrlOwesOneChangeOnFocus) {
  int changes = 0;
  QObject::connect(&memo, &TvdCustomMemo::Changed, [&] { ++changes; });
  // Delivered with the state before the release; Qt answers the state after it (Ctrl alone).
  QKeyEvent shiftUp(QEvent::KeyRelease, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
  // Releasing Shift with Ctrl held only marks the change as pending; the signal follows when the
  // memo next gets the focus, and that clears the mark.
  QApplication::sendEvent(&memo, &shiftUp);
  EXPECT_TRUE(memo.data().inputOrderChanged);
  QFocusEvent focus(QEvent::FocusIn);
  QApplication::sendEvent(&memo, &focus);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(memo.data().inputOrderChanged);

  QApplication::sendEvent(&memo, &shiftUp);
  // A letter released after the Shift drops the pending change, so the next focus event adds
  // nothing and the count stays at 1.
  QKeyEvent letterUp(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
  QApplication::sendEvent(&memo, &letterUp);
  EXPECT_FALSE(memo.data().inputOrderChanged);
  QApplication::sendEvent(&memo, &focus);
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace vd

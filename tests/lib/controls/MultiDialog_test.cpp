/*
 * Checks the message dialog both through the blocking call, which answers the index of the pressed
 * button or -1 when dismissed, and on forms set up directly without being shown. For the blocking
 * call, the action that ends the dialog is handed over beforehand, because the call returns only
 * after the dialog has been answered. Forms built directly are released by each test through Free.
 */
#include "lib/controls/MultiDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>

#include "tests/lib/controls/DialogTestSupport.h"

namespace vd {
namespace {

// Runs the dialog once per button and expects the loop's index back. The first button must be the
// default and hold the focus each time, whichever one is then clicked.
TEST(MultiDialog, AnswersThePressedButtonsIndex) {
  const std::vector<std::u16string> captions = {u"Register", u"Unregister", u"Skip"};
  for (int pressed = 0; pressed < 3; ++pressed) {
    test::whenShown<TfrmIdentityDialog>([&](TfrmIdentityDialog& form) {
      ASSERT_EQ(form.Buttons().size(), 3u);
      EXPECT_TRUE(form.Buttons()[0]->isDefault());
      EXPECT_EQ(form.focusWidget(), form.Buttons()[0]);
      EXPECT_EQ(form.windowTitle(), QStringLiteral("Confirmation"));
      form.Buttons()[static_cast<size_t>(pressed)]->click();
    });
    EXPECT_EQ(vdMultiDialog(u"Register the libraries?", 3, captions), pressed);
  }
}

TEST(MultiDialog, EscapeAndTheCloseBoxAnswerMinusOne) {
  test::whenShown<TfrmIdentityDialog>([](TfrmIdentityDialog& form) { test::pressKey(form, Qt::Key_Escape); });
  EXPECT_EQ(vdMultiDialog(u"Library \"x.so\" could not be registered.", 1, {u"OK"}), -1);
  test::whenShown<TfrmIdentityDialog>([](TfrmIdentityDialog& form) { form.close(); });
  EXPECT_EQ(vdMultiDialog(u"All libraries were successfully registered.", 2, {u"OK"}), -1);
}

TEST(MultiDialog, KindsSetCaptionAndPicture) {
  // Kind 7 has no caption of its own and takes this name, followed by a space, so it has to be set
  // before Setup runs.
  QApplication::setApplicationDisplayName(QStringLiteral("Vendalore"));
  struct Case {
    uint8_t kind;
    QString caption;
    bool picture;
  } cases[] = {{0, "Warning", true},
               {1, "Error", true},
               {2, "Information", true},
               {3, "Confirmation", true},
               {7, "Vendalore ", false}};
  for (const Case& c : cases) {
    auto* form = vdCreateForm<TfrmIdentityDialog>(nullptr);
    form->Setup(u"Message", c.kind, {u"OK"});
    EXPECT_EQ(form->windowTitle(), c.caption) << int(c.kind);
    EXPECT_EQ(!form->Image->pixmap().isNull(), c.picture) << int(c.kind);
    EXPECT_EQ(form->Memo->toPlainText(), QStringLiteral("Message"));
    EXPECT_TRUE(form->Memo->isReadOnly());
    TvdCustomForm::Free(form);
  }
}

TEST(MultiDialog, LongMessagesWidenTheMemoAndShortCaptionsShareOneWidth) {
  auto* form = vdCreateForm<TfrmIdentityDialog>(nullptr);
  std::u16string longText;
  // 60 times five characters gives a 300 character message, too long for the memo's minimum width.
  for (int i = 0; i < 60; ++i) longText += u"word ";
  form->Setup(longText, 2, {u"OK", u"A rather long caption for a button"});
  const int lineHeight = QFontMetrics(form->Memo->font()).boundingRect(QStringLiteral("A")).height();
  // The memo is 5 pixels taller than its text, so what remains must be a whole number of line
  // heights, as checked below.
  const int linesHeight = form->Memo->height() - 5;
  ASSERT_GT(linesHeight, 0);
  // Integer division: a memo 299 wide with 100 of text height gives 2 and fails, while 300 gives 3
  // and passes.
  EXPECT_GE(form->Memo->width() / linesHeight, 3);
  EXPECT_EQ((form->Memo->width() - form->Memo->minimumWidth()) % 50, 0) << "the memo grows in steps of 50";
  EXPECT_EQ(linesHeight % lineHeight, 0);
  // Every button has the same width, and they are stacked from the top of their panel.
  const auto& buttons = form->Buttons();
  EXPECT_EQ(buttons[0]->width(), buttons[1]->width());
  EXPECT_EQ(buttons[0]->y(), 10);
  // Below the first button's top margin of 10 and its height comes a gap of 5; with a height of 25
  // the second would start at 40.
  EXPECT_EQ(buttons[1]->y(), 10 + buttons[0]->height() + 5);
  EXPECT_GE(form->width(), buttons[1]->x() + buttons[1]->width());
  TvdCustomForm::Free(form);

  // Short captions: (width div 100) * 60.
  form = vdCreateForm<TfrmIdentityDialog>(nullptr);
  form->Setup(u"Short", 2, {u"OK"});
  // The division comes first and drops the remainder: a form 250 wide gives 2 * 60 = 120, not 150.
  EXPECT_EQ(form->Buttons()[0]->width(), form->width() / 100 * 60);
  TvdCustomForm::Free(form);
}

TEST(MultiDialog, EmptyMessageStillGivesADialog) {
  test::whenShown<TfrmIdentityDialog>([](TfrmIdentityDialog& form) {
    EXPECT_GT(form.Memo->width(), 0);
    form.Buttons()[0]->click();
  });
  EXPECT_EQ(vdMultiDialog(u"", 2, {u"OK"}), 0);
  test::whenShown<TfrmIdentityDialog>([](TfrmIdentityDialog& form) { form.close(); });
  // With no captions there is no button to press, so closing is the only way out used here and the
  // answer is -1.
  EXPECT_EQ(vdMultiDialog(u"No buttons", 7, {}), -1);
}

}  // namespace
}  // namespace vd

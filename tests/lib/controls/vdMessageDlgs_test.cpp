/*
 * Drives the message dialogs in two ways: vdCreateMessageDialog builds a form that is measured
 * without being run, and the vdMessageDlg functions run a modal dialog whose answer is compared.
 * The modal call blocks, so the action that ends the dialog is registered first and runs while the
 * dialog is up. Expected positions are recomputed from the font's average character width, as
 * units of a quarter of that width.
 */
#include "lib/controls/vdMessageDlgs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <functional>

#include "lib/controls/vdGraphicsTypes.h"
#include "tests/lib/controls/DialogTestSupport.h"

namespace vd {
namespace {

using test::pressKey;

// Call this before the blocking vdMessageDlg call. The action has to end the dialog, or that call
// does not return.
void whenDialogShown(const std::function<void(TvdDialogForm& form)>& act) { test::whenShown<TvdDialogForm>(act); }

// Looks a button up by its object name, such as "Yes", not by its caption "&Yes". The result is
// null when the dialog has no such button.
TvdDialogButton* button(QWidget& form, const char* name) {
  return form.findChild<TvdDialogButton*>(QString::fromLatin1(name));
}

int screenWidth() { return QGuiApplication::primaryScreen()->geometry().width(); }

// Builds a dialog for inspection and frees it afterwards.
struct BuiltDialog {
  BuiltDialog(const std::u16string& message, const std::u16string& second, TMsgDlgType type, TMsgDlgButtons buttons)
      : form(vdCreateMessageDialog(message, second, type, 0, buttons)) {}
  // The form lives only as long as this struct, so pointers to its buttons and labels must not be
  // kept beyond it.
  ~BuiltDialog() { TvdCustomForm::Free(form); }
  TvdDialogForm* form;
};

TEST(MessageDialog, YesIsDefaultAndNoIsCancel) {
  const BuiltDialog dialog(u"Delete the file?", u"", mtConfirmation, mbYesNo);
  TvdDialogButton* yes = button(*dialog.form, "Yes");
  TvdDialogButton* no = button(*dialog.form, "No");
  ASSERT_TRUE(yes != nullptr && no != nullptr);
  EXPECT_TRUE(yes->Default());
  EXPECT_TRUE(no->Cancel());
  EXPECT_FALSE(yes->Cancel());
  EXPECT_EQ(yes->Caption(), u"&Yes");
  EXPECT_EQ(dialog.form->windowTitle(), QStringLiteral("Confirm"));

  // A case either names a button to click or, with press null, gives a key to send, so one table
  // covers both ways of answering.
  struct Case {
    const char* press;
    int key;
    int answer;
  };
  const Case cases[] = {
      {"Yes", 0, mrYes}, {"No", 0, mrNo}, {nullptr, Qt::Key_Escape, mrNo}, {nullptr, Qt::Key_Return, mrYes}};
  for (const Case& c : cases) {
    whenDialogShown([c](TvdDialogForm& form) {
      if (c.press != nullptr) {
        button(form, c.press)->click();
      } else {
        pressKey(form, c.key);
      }
    });
    EXPECT_EQ(vdMessageDlg(u"Delete the file?", mtConfirmation, mbYesNo), c.answer);
  }
}

TEST(MessageDialog, OKAloneIsDefaultAndCancel) {
  // Here the text is the second message and the main one is empty, the reverse of the test above.
  const BuiltDialog dialog(u"", u"Saved.", mtInformation, msgDlgButton(mbOK));
  TvdDialogButton* ok = button(*dialog.form, "OK");
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->Default());
  EXPECT_TRUE(ok->Cancel());
  whenDialogShown([](TvdDialogForm& form) { pressKey(form, Qt::Key_Escape); });
  EXPECT_EQ(vdMessageDlg(u"Saved.", mtError, 4), mrOk) << "the buttons value 4 is OK alone";
}

TEST(MessageDialog, ButtonsInKindOrderCentredBelowTheTexts) {
  // Help is put into the set first and YesToAll last, yet the expected row is Abort, Retry,
  // Ignore, YesToAll, Help: the place comes from the kind of button, not from the order of
  // combining.
  const TMsgDlgButtons set = msgDlgButton(mbHelp) | mbAbortRetryIgnore | msgDlgButton(mbYesToAll);
  const BuiltDialog dialog(u"Main", u"Second", mtWarning, set);
  TvdDialogForm& form = *dialog.form;
  const char* order[] = {"Abort", "Retry", "Ignore", "YesToAll", "Help"};
  const QSize units = GetAveCharSize(QFontMetrics(form.font()));
  const int width = button(form, "Abort")->width();
  // 75 units is the least width. With an average character width of 8 pixels that is 75 * 8 / 4 =
  // 150.
  EXPECT_GE(width, MulDiv(75, units.width(), 4));
  const int spacing = MulDiv(4, units.width(), 4);
  for (size_t i = 1; i < std::size(order); ++i) {
    ASSERT_NE(button(form, order[i]), nullptr) << order[i];
    // Buttons share one width and stand one spacing apart: with width 150 and spacing 8, each
    // starts 158 pixels after the one before it.
    EXPECT_EQ(button(form, order[i])->x(), button(form, order[i - 1])->x() + width + spacing);
    EXPECT_EQ(button(form, order[i])->width(), width);
  }
  // The centred row counts 20 units more than the buttons and gaps. With the numbers above it is 5
  // * 150 + 4 * 8 + 40 = 822, so in a form 1000 wide Abort starts at 89 and the last button ends
  // at 871.
  const int row = 5 * width + 4 * spacing + MulDiv(20, units.width(), 4);
  EXPECT_EQ(button(form, "Abort")->x(), (form.width() - row) / 2);
  EXPECT_EQ(button(form, "Retry")->ModalResult(), mrRetry);
  // With mrNone as its result, a click on Help does not end the modal dialog, which the last part
  // of this test relies on.
  EXPECT_EQ(button(form, "Help")->ModalResult(), mrNone);
  EXPECT_TRUE(button(form, "Retry")->Default()) << "no OK or Yes: Retry";
  EXPECT_FALSE(button(form, "Abort")->Cancel()) << "no Cancel, No or OK: no cancel button";
  const QLabel* second = form.findChild<QLabel*>(QStringLiteral("SecondMessage"));
  ASSERT_NE(second, nullptr);
  EXPECT_GT(button(form, "Abort")->y(), second->geometry().bottom());
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Warning"));

  whenDialogShown([](TvdDialogForm& form) {
    button(form, "Help")->click();
    EXPECT_TRUE(form.isVisible()) << "Help does nothing";
    button(form, "Ignore")->click();
  });
  EXPECT_EQ(vdMessageDlg(u"Main", u"Second", mtWarning, set, 0), mrIgnore);
}

TEST(MessageDialog, LongTextsWrap) {
  std::u16string longText;
  for (int i = 0; i < 80; ++i) longText += u"word ";
  const BuiltDialog dialog(longText, longText, mtError, msgDlgButton(mbOK));
  const QLabel* message = dialog.form->Message;
  const QLabel* second = dialog.form->findChild<QLabel*>(QStringLiteral("SecondMessage"));
  ASSERT_TRUE(message != nullptr && second != nullptr);
  EXPECT_LE(message->width(), screenWidth() / 2);
  // Lines break between words, so the label may stay up to 60 pixels short of the limit. On a
  // screen 1920 wide it must be 901 to 960.
  EXPECT_GT(message->width(), screenWidth() / 2 - 60);
  EXPECT_GT(message->height(), 2 * QFontMetrics(message->font()).height());
  // Within a third of the screen or the width the main text already needs, whichever is larger.
  const QSize units = GetAveCharSize(QFontMetrics(dialog.form->font()));
  // The icon column is the 32 pixel picture plus a gap of 10 units, so 52 pixels with an average
  // width of 8.
  const int iconWidth = MulDiv(10, units.width(), 4) + 32;
  EXPECT_LE(second->width(), std::max(screenWidth() / 3, message->width()));
  EXPECT_GT(second->width(), message->width() - 60);
  EXPECT_LE(second->geometry().right(), dialog.form->width());
  // Margin plus icon column: 16 + 52 = 68 for an average width of 8. The second text is indented
  // by another 20 pixels, to 88.
  EXPECT_EQ(message->x(), MulDiv(8, units.width(), 4) + iconWidth);
  EXPECT_EQ(second->x(), message->x() + MulDiv(10, units.width(), 4));
}

TEST(MessageDialog, CustomTypeHasNoIconAndTheApplicationsTitle) {
  // Set before the dialog is built, because a custom dialog takes its title from the application,
  // whereas mtError brings its own.
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Vendalore Install/Update"));
  const BuiltDialog custom(u"Text", u"", mtCustom, msgDlgButton(mbOK));
  EXPECT_EQ(custom.form->findChild<QLabel*>(QStringLiteral("Image")), nullptr);
  EXPECT_EQ(custom.form->windowTitle(), QStringLiteral("Vendalore Install/Update"));
  // Without an icon there is no icon column either, so the text starts right at the margin of 8
  // units.
  EXPECT_EQ(custom.form->Message->x(), MulDiv(8, GetAveCharSize(QFontMetrics(custom.form->font())).width(), 4));
  const BuiltDialog error(u"Text", u"", mtError, msgDlgButton(mbOK));
  const QLabel* image = error.form->findChild<QLabel*>(QStringLiteral("Image"));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size(), QSize(32, 32));
  EXPECT_EQ(error.form->windowTitle(), QStringLiteral("Error"));
  EXPECT_GE(error.form->Message->height(), 0);
}

TEST(MessageDialog, EmptyTextsAndNoButtonsStillMakeADialog) {
  const BuiltDialog empty(u"", u"", mtInformation, 0);
  EXPECT_GT(empty.form->width(), 0);
  EXPECT_GT(empty.form->height(), 32);
  EXPECT_TRUE(empty.form->findChildren<TvdDialogButton*>().isEmpty());
  // With no button to click, the action has to close the form to end the modal call.
  whenDialogShown([](TvdDialogForm& form) { form.close(); });
  EXPECT_EQ(vdMessageDlg(u"", mtCustom, 0), mrCancel) << "the close box answers mrCancel";
}

TEST(MessageDialog, ShownWhereAskedOrCentred) {
  struct Case {
    int x;
    int y;
  };
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // Each axis is decided by itself: zero or more is used as given, a negative value centres. The
  // case 25, -1 gives x 25 and a centred y.
  for (const Case c : {Case{40, 30}, Case{-1, -1}, Case{25, -1}}) {
    SCOPED_TRACE(c.x);
    whenDialogShown([c, screen](TvdDialogForm& form) {
      // Worked out here because the size of the form is known only once it exists. A form 300 wide
      // on a screen 1920 wide is centred at 810.
      const int centredX = (screen.width() - form.width()) / 2;
      const int centredY = (screen.height() - form.height()) / 2;
      EXPECT_EQ(form.x(), c.x >= 0 ? c.x : centredX);
      EXPECT_EQ(form.y(), c.y >= 0 ? c.y : centredY);
      button(form, "OK")->click();
    });
    EXPECT_EQ(vdMessageDlgPosHelp(u"Here", u"", mtInformation, msgDlgButton(mbOK), 0, c.x, c.y, u""), mrOk);
  }
}

TEST(MessageDialog, RightToLeftPlacesTheTextsAtTheRightMargin) {
  // The direction applies to the whole application, so it is put back at the end, after the inner
  // block has freed the dialog.
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  {
    const BuiltDialog dialog(u"\u05E9\u05DC\u05D5\u05DD", u"\u05E2\u05D5\u05DC\u05DD", mtWarning,
                             msgDlgButton(mbOK));
    TvdDialogForm& form = *dialog.form;
    const QSize units = GetAveCharSize(QFontMetrics(form.font()));
    const int margin = MulDiv(8, units.width(), 4);
    const int spacing = MulDiv(10, units.width(), 4);
    const int iconWidth = spacing + 32;
    const QLabel* second = form.findChild<QLabel*>(QStringLiteral("SecondMessage"));
    ASSERT_NE(second, nullptr);
    // The mirror image of the left-to-right layout, so right edges are compared. In a form 400
    // wide with an average width of 8, the main text ends at 400 - 16 - 52 = 332 and the second at
    // 312.
    EXPECT_EQ(form.Message->x() + form.Message->width(), form.width() - margin - iconWidth);
    EXPECT_EQ(second->x() + second->width(), form.width() - margin - iconWidth - spacing);
    // Texts laid out from the right must not run past the left edge.
    EXPECT_GE(form.Message->x(), 0);
    EXPECT_GE(second->x(), 0);
  }
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST(MessageDialog, WritesAScreenshot) {
  whenDialogShown([](TvdDialogForm& form) {
    // The picture has to be taken before the click, which ends the dialog.
    EXPECT_TRUE(form.grab().toImage().save(
        test::pictureFile("message_dialog.png")));
    button(form, "Cancel")->click();
  });
  EXPECT_EQ(vdMessageDlg(u"The file could not be saved.", u"The folder is write-protected. Choose another folder.",
                         mtError, mbOKCancel, 0),
            mrCancel);
}

TEST(MessageDialog, AverageCharacterSize) {
  const QFontMetrics metrics(QFont(QStringLiteral("DejaVu Sans"), 10));
  const QSize size = GetAveCharSize(metrics);
  // The advance of all 52 letters in one string, divided as integers: a string 400 pixels wide
  // gives 7, not 8.
  EXPECT_EQ(size.width(),
            metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52);
  EXPECT_EQ(size.height(), metrics.height());
}

}  // namespace
}  // namespace vd

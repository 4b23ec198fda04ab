// The memo's small dialogs, driven offscreen while they run modally: paste special (the clipboard's formats,
// "Paste Extra"), the hyperlink dialog and the help-topic dialog (filtering, the answer), with screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "lib/richmemo/dialogs/vdRichMemo_InputDlg.h"
#include "lib/richmemo/dialogs/vdRichMemo_InputDlg2.h"
#include "lib/richmemo/dialogs/vdRichMemo_frmCharactersGrid.h"
#include "lib/richmemo/dialogs/vdRichMemo_frmListsLevels.h"
#include "lib/richmemo/dialogs/vdRichMemo_frmNumberingBullets.h"
#include "lib/richmemo/dialogs/vdRichMemo_frmPasteSpecial.h"
#include "lib/richmemo/edit/vdRichMemo_Utils.h"
#include "lib/richmemo/vdRichMemoMime.h"
#include "lib/text/ui/vdClipboard.h"
#include "tests/lib/controls/ScreenFitChecks.h"
#include "tests/lib/richmemo/DialogTestSupport.h"
#include "tests/lib/richmemo/MemoTestSupport.h"

namespace vd {
namespace {

// Runs `act` on the form of that class once it is the modal window (checked every 10 ms, 3 s at most).
template <class Form>
void whenShown(std::function<void(Form&)> act, int triesLeft = 300) {
  // The first try is queued with no delay and the later ones 10 ms apart. It has to be armed
  // before the call that opens the dialog, because that call blocks and the timer fires inside the
  // dialog's own event loop. `act` is captured by value since this function has returned by then;
  // what a caller's `act` refers to must live until the dialog closes.
  QTimer::singleShot(triesLeft == 300 ? 0 : 10, [act, triesLeft] {
    // The cast gives null both when no modal window is up and when it is of another class, so
    // either case just means another try.
    auto* form = qobject_cast<Form*>(QApplication::activeModalWidget());
    if (form && form->isVisible()) {
      // This runs while the opening call is still waiting, so `act` has to click a button that
      // closes the dialog for the test to go on.
      act(*form);
    } else if (triesLeft > 0) {
      whenShown<Form>(act, triesLeft - 1);
    } else {
      // After 300 retries no further timer is set, so the wait ends with a recorded failure
      // instead of polling forever.
      ADD_FAILURE() << "the dialog did not show";
    }
  });
}

// The captions in row order, so that a comparison checks the order as well as the content.
QStringList listLines(const QListWidget& list) {
  QStringList out;
  for (int i = 0; i < list.count(); ++i) out << list.item(i)->text();
  return out;
}

// ---- Paste special --------------------------------------------------------------------------------------

TEST(RichMemoPasteSpecialDialog, APictureAloneListsOneLineWithoutPasteExtra) {
  // The clipboard takes ownership of the data in setMimeData, so it is not deleted here.
  auto* data = new QMimeData;
  QImage picture(3, 3, QImage::Format_RGB32);
  picture.fill(Qt::green);
  data->setImageData(picture);
  QGuiApplication::clipboard()->setMimeData(data);
  whenShown<TfrmPasteAs>([](TfrmPasteAs& form) {
    EXPECT_EQ(listLines(*form.lbxFormats), QStringList{"Bitmap"});
    EXPECT_FALSE(form.cbPasteExtra->isEnabled());
    EXPECT_FALSE(form.pnlPasteExtra->isVisible());
    EXPECT_EQ(form.height(), TfrmPasteAs::kShortHeight);
    form.btnOK->click();
  });
  // Each value starts out different from what is expected back: `extra` must be turned off and
  // `end` emptied by the call, while `start` must survive it.
  uint32_t format = 0;
  bool extra = true;
  std::u16string start = u"kept", before, after, end = u"x";
  ASSERT_TRUE(ExecutePasteAs(format, extra, start, before, after, end));
  EXPECT_EQ(format, CF_BITMAP);
  EXPECT_FALSE(extra);
  EXPECT_EQ(start, u"kept");  // set only with paste extra
  EXPECT_TRUE(end.empty());
}

TEST(RichMemoPasteSpecialDialog, ListsTheMemosFormatsInTheClipboardsOrderAndReturnsPasteExtra) {
  auto* data = new QMimeData;
  data->setData(kRichMemoMimeType, "<vdf>x</vdf>");
  data->setData(QStringLiteral("text/rtf"), "{\\rtf1 x}");
  data->setData(QStringLiteral("application/x-unknown"), "?");
  data->setHtml(QStringLiteral("<b>x</b>"));
  data->setText(QStringLiteral("x"));
  QGuiApplication::clipboard()->setMimeData(data);
  whenShown<TfrmPasteAs>([](TfrmPasteAs& form) {
    const QStringList names = listLines(*form.lbxFormats);
    // Five MIME types went in and five lines come out, but not one for one: the unknown type gets
    // no line, and the plain text gets two, Unicode and plain.
    EXPECT_EQ(names.size(), 5) << names.join(u',').toStdString();
    for (const char* name : {"Vendalore RichMemo Format", "Rich Text Format", "text/html", "Unformatted Unicode Text",
                             "Unformatted Text"})
      EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
    // The first row is already chosen when the dialog opens, and its description filled in, before
    // the user touches the list.
    EXPECT_EQ(form.lbxFormats->currentRow(), 0);
    EXPECT_FALSE(form.lbDescription->text().isEmpty());
    // Unicode text with "Paste Extra": the group shows, the form grows, the line-start edit has the focus.
    form.lbxFormats->setCurrentRow(static_cast<int>(names.indexOf(QStringLiteral("Unformatted Unicode Text"))));
    // The checks follow the row change directly, with no event processing between, so the
    // description and the check box must be updated by the selection signal itself.
    EXPECT_EQ(form.lbDescription->text(),
              QStringLiteral("Inserts the contents of the Clipboard as unicode text without any formatting."));
    ASSERT_TRUE(form.cbPasteExtra->isEnabled());
    form.cbPasteExtra->click();
    EXPECT_TRUE(form.pnlPasteExtra->isVisible());
    EXPECT_EQ(form.height(), TfrmPasteAs::kTallHeight);
    EXPECT_EQ(form.focusWidget(), form.edLineStarts);
    form.edLineStarts->setText(QStringLiteral("| "));
    form.memTextBefore->setPlainText(QStringLiteral("begin"));
    form.memTextAfter->setPlainText(QStringLiteral("end"));
    test::writeScreenshot(form, QStringLiteral("memo-paste-special"));
    form.btnOK->click();
  });
  uint32_t format = 0;
  bool extra = false;
  std::u16string start, before, after, end;
  ASSERT_TRUE(ExecutePasteAs(format, extra, start, before, after, end));
  EXPECT_EQ(format, CF_UNICODETEXT);
  EXPECT_TRUE(extra);
  EXPECT_EQ(start, u"| ");
  EXPECT_EQ(before, u"begin");
  EXPECT_EQ(after, u"end");
}

TEST(RichMemoPasteSpecialDialog, AnEmptyClipboardConfirmsWithFormatZeroAndCancelAnswersFalse) {
  // The clipboard is shared by all tests of the process; empty data replaces whatever an earlier
  // test left there.
  QGuiApplication::clipboard()->setMimeData(new QMimeData);
  whenShown<TfrmPasteAs>([](TfrmPasteAs& form) {
    EXPECT_EQ(form.lbxFormats->count(), 0);
    form.btnOK->click();
  });
  // 99 and true can't be mistaken for the answer, so the zero and the false below prove that OK
  // wrote them even with no row to choose.
  uint32_t format = 99;
  bool extra = true;
  std::u16string start, before, after, end;
  EXPECT_TRUE(ExecutePasteAs(format, extra, start, before, after, end));
  EXPECT_EQ(format, 0u);
  EXPECT_FALSE(extra);
  whenShown<TfrmPasteAs>([](TfrmPasteAs& form) { form.btnCancel->click(); });
  EXPECT_FALSE(ExecutePasteAs(format, extra, start, before, after, end));
}

// ---- Hyperlink dialog --------------------------------------------------------------------------------------

TEST(RichMemoHyperlinkDialog, AnswersTheTextAndTargetTheUserGave) {
  struct Case {
    const char* name;
    bool readOnly;
    QString typedText;   // null: left alone
    QString typedURL;
    bool ok;
    std::u16string text, url;
    // Tells whether the text changed, not the target: in "text left alone" the URL goes from "old"
    // to the mail address and this still is false.
    bool changed;
  };
  // Every case starts from the text "link" and the URL "old". "LINK" therefore differs only in
  // letter case and counts as a change, an empty URL is accepted as an answer, and a cancelled
  // dialog leaves both values as they were although both edits were typed into.
  const Case cases[] = {
      {"both edited", false, "Our site", "https://example.com/", true, u"Our site", u"https://example.com/", true},
      {"letter case counts", false, "LINK", "", true, u"LINK", u"", true},
      {"text left alone", false, QString(), "mailto:a@b.test", true, u"link", u"mailto:a@b.test", false},
      {"read-only text", true, QString(), "https://x.test/", true, u"link", u"https://x.test/", false},
      {"cancelled", false, "ignored", "ignored", false, u"link", u"old", false},
  };
  for (const Case& c : cases) {
    // Capturing the case by reference is fine because the dialog opens and closes within this same
    // turn of the loop.
    whenShown<TvdChangeURLForm>([&c](TvdChangeURLForm& form) {
      EXPECT_EQ(form.windowTitle(), QStringLiteral("Create or change hyperlink")) << c.name;
      EXPECT_EQ(form.edText->isEnabled(), !c.readOnly) << c.name;
      EXPECT_EQ(form.edText->maxLength(), 255);
      EXPECT_EQ(form.edURL->maxLength(), 255);
      // A null string is not the same as an empty one: null skips the edit, while "" would clear
      // it.
      if (!c.typedText.isNull()) form.edText->setText(c.typedText);
      form.edURL->setText(c.typedURL);
      (c.ok ? form.btnOK : form.btnCancel)->click();
    });
    // Starts as true so that the cases expecting false, the cancelled one included, show that the
    // call resets it.
    bool changed = true;
    std::u16string text = u"link", url = u"old";
    EXPECT_EQ(vdRichMemoChangeURLQuery(changed, text, url, c.readOnly), c.ok) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(url, c.url) << c.name;
    EXPECT_EQ(changed, c.changed) << c.name;
  }
}

TEST(RichMemoHyperlinkDialog, BrowsingGivesAFileAddressOfThePathAsChosenAndLongTextsAreCut) {
  whenShown<TvdChangeURLForm>([](TvdChangeURLForm& form) {
    // The hook answers with a fixed path, so no file chooser has to be driven. `folder` is false
    // for the menu's first action and true for its second, and returning true means that a path
    // was chosen.
    form.OnBrowse = [](bool folder, std::u16string& path) {
      path = folder ? u"/home/user/My Folder" : u"/home/user/My Folder/a file.txt";
      return true;
    };
    ASSERT_EQ(form.browseMenu->actions().size(), 2);
    EXPECT_EQ(form.browseMenu->actions()[0]->text(), QStringLiteral("Select file.."));
    form.browseMenu->actions()[0]->trigger();
    EXPECT_EQ(form.edURL->text(), QStringLiteral("file:///home/user/My Folder/a file.txt"));
    form.browseMenu->actions()[1]->trigger();
    EXPECT_EQ(form.edURL->text(), QStringLiteral("file:///home/user/My Folder"));
    form.edText->clear();
    QTest::keyClicks(form.edText, QString(300, u'x'));
    // Of the 300 letters typed, those past the edit's maximum length of 255 are dropped.
    EXPECT_EQ(form.edText->text().size(), 255);
    form.edText->setText(QStringLiteral("Vendalore"));
    form.edURL->setText(QStringLiteral("https://www.vendalore.com/"));
    test::writeScreenshot(form, QStringLiteral("memo-hyperlink-dialog"));
    form.btnOK->click();
  });
  bool changed = false;
  std::u16string text, url;
  ASSERT_TRUE(vdRichMemoChangeURLQuery(changed, text, url, false));
  EXPECT_EQ(url, u"https://www.vendalore.com/");
}

// ---- Help-topic dialog -------------------------------------------------------------------------------------

const std::vector<std::u16string> kTopics = {
    u"intro.htm=Introduction", u"install.htm=Installing the client", u"intro2.htm=Introduction to mail",
    u"update.htm=Updating",    u"plain.htm",
};

// The filter hides rows instead of removing them, so hidden ones are skipped here to get what the
// user sees, in tree order.
QStringList visibleTitles(const QTreeWidget& tree) {
  QStringList out;
  for (int i = 0; i < tree.topLevelItemCount(); ++i)
    if (!tree.topLevelItem(i)->isHidden()) out << tree.topLevelItem(i)->text(0);
  return out;
}

// Red is the dialog's sign that only a beginning of the typed text matches a title.
bool treeIsRed(const QTreeWidget& tree) { return tree.palette().color(QPalette::Base) == QColor(255, 0, 0); }

TEST(RichMemoHelpTopicDialog, OpensOnTheLinksTopicAndAnswersTheChosenOne) {
  whenShown<TfrmEditHelpLink>([](TfrmEditHelpLink& form) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Select help topic:"));
    // The part of the link after "=" becomes the edit's text, and that text filters the tree at
    // once: two titles begin with "Introduction".
    EXPECT_EQ(form.edTopic->text(), QStringLiteral("Introduction"));
    EXPECT_EQ(visibleTitles(*form.VST), (QStringList{"Introduction", "Introduction to mail"}));
    EXPECT_FALSE(treeIsRed(*form.VST));
    EXPECT_GE(form.width(), helpTopicDialogWidth());
    // Down moves to the next title that begins with the text.
    QTest::keyClick(form.edTopic, Qt::Key_Down);
    EXPECT_EQ(form.VST->currentItem()->text(0), QStringLiteral("Introduction to mail"));
    test::writeScreenshot(form, QStringLiteral("memo-help-topic-dialog"));
    form.btnOK->click();
  });
  TEditUrlRec link;
  // A link is the prefix "hlp:" followed by a whole entry of the topic list, file and title. The
  // answer below is built the same way from the entry that Down moved to.
  link.URL = u"hlp:intro.htm=Introduction";
  link.Text = u"see";
  ASSERT_TRUE(EditHelpLink(kTopics, u"hlp:", link, u""));
  EXPECT_EQ(link.URL, u"hlp:intro2.htm=Introduction to mail");
}

TEST(RichMemoHelpTopicDialog, FiltersByTheLongestBeginningATitleHasOnRed) {
  struct Case {
    const char* typed;
    QStringList visible;
    bool red;
  };
  // "Introx" begins no title, but "Intro" begins two, so those two show on red. For "zzz" not even
  // "z" fits, which leaves an empty beginning: everything shows, without red, just as for empty
  // text. "UPD" shows that letter case is ignored, and "plain.htm", an entry without "=", serves
  // as its own title.
  const Case cases[] = {
      {"inst", {"Installing the client"}, false},
      {"UPD", {"Updating"}, false},
      {"Introx", {"Introduction", "Introduction to mail"}, true},
      {"zzz", {"Introduction", "Installing the client", "Introduction to mail", "Updating", "plain.htm"}, false},
      {"", {"Introduction", "Installing the client", "Introduction to mail", "Updating", "plain.htm"}, false},
  };
  whenShown<TfrmEditHelpLink>([&cases](TfrmEditHelpLink& form) {
    // One dialog serves all the cases, so each text must be filtered against the full list and not
    // against the rows the previous text left visible.
    for (const Case& c : cases) {
      form.edTopic->setText(QString::fromLatin1(c.typed));
      EXPECT_EQ(visibleTitles(*form.VST), c.visible) << c.typed;
      EXPECT_EQ(treeIsRed(*form.VST), c.red) << c.typed;
      ASSERT_NE(form.VST->currentItem(), nullptr) << c.typed;
      // The first visible row becomes the current one, so OK has a topic to answer with.
      EXPECT_EQ(form.VST->currentItem()->text(0), c.visible.first()) << c.typed;
    }
    form.btnCancel->click();
  });
  TEditUrlRec link;
  link.URL = u"hlp:";
  EXPECT_FALSE(EditHelpLink(kTopics, u"hlp:", link, u""));
  EXPECT_EQ(link.URL, u"hlp:");
  EXPECT_FALSE(link.Changed);
  // The same rule without the dialog: five of the six letters are the longest beginning that some
  // title has.
  EXPECT_EQ(GetStartTextMask(u"Introx", kTopics), u"Intro");
  // Without topics or prefix nothing is shown.
  EXPECT_FALSE(EditHelpLink({}, u"hlp:", link, u""));
  // No whenShown is armed for this call or the one before it, so a dialog that did open would have
  // nothing to close it.
  EXPECT_FALSE(EditHelpLink(kTopics, u"", link, u""));
}

TEST(RichMemoHelpTopicDialog, NeverGetsNarrowerThanTheWidestTitleSeen) {
  // A single title of 120 wide letters forces the dialog to grow.
  const std::vector<std::u16string> wide = {u"w.htm=" + std::u16string(120, u'W')};
  int first = 0;
  whenShown<TfrmEditHelpLink>([&first](TfrmEditHelpLink& form) {
    first = form.width();
    form.btnCancel->click();
  });
  TEditUrlRec link;
  link.URL = u"hlp:";
  EditHelpLink(wide, u"hlp:", link, u"");
  // The width is read with no dialog open: it is kept between calls, which is what lets the next
  // dialog start from it.
  EXPECT_GT(helpTopicDialogWidth(), 300);
  // `first` is copied here, so this has to come after the first dialog has run and filled it in.
  // The topics are now the short ones, and the width must still not shrink.
  whenShown<TfrmEditHelpLink>([first](TfrmEditHelpLink& form) {
    EXPECT_GE(form.width(), first);
    form.btnCancel->click();
  });
  EditHelpLink(kTopics, u"hlp:", link, u"");
}

// ---- Small and scaled screens ----------------------------------------------------------------------------

// Every dialog of the memo, on a small screen and on a scaled one: its whole frame on the screen, each of its
// buttons within reach of the mouse (scrolled to where the dialog scrolls); Cancel, clicked, answers it.
// Paste special opens its tall "Paste Extra" panel first.
TEST(RichMemoDialogsOnASmallScreen, FitWithEveryButtonInReach) {
  // Gives paste special a text line to choose; "Paste Extra" is opened on that line below.
  QGuiApplication::clipboard()->setText(QStringLiteral("plain text to paste"));
  // `className` finds the dialog once it is up, `picture` begins the screenshot's name, and `run`
  // opens the dialog, blocks until it closes and answers whether it was confirmed.
  struct Dialog {
    const char* className;
    const char* picture;
    std::function<bool()> run;
  };
  const Dialog dialogs[] = {
      {TfrmRichMemoListLevels::staticMetaObject.className(), "memo-list-levels",
       [] {
         TvdRVListInfo list;
         return executeRichMemoListLevelsDialog(list);
       }},
      {TfrmRichMemoCharactersGrid::staticMetaObject.className(), "memo-characters-grid",
       [] {
         QFont font(QStringLiteral("DejaVu Sans"));
         char16_t character = u'A';
         return executeRichMemoCharactersGrid(font, character);
       }},
      {TfrmRichMemoNumberingBullets::staticMetaObject.className(), "memo-numbering-bullets",
       [] {
         TvdRVListInfo list;
         bool newList = false;
         int start = 1;
         bool useStart = false;
         return executeRichMemoNumberingBulletsDialog(list, TvdRVFontInfo(), TvdRVParaInfo(), newList, start, useStart);
       }},
      {TfrmPasteAs::staticMetaObject.className(), "memo-paste-special",
       [] {
         uint32_t format = 0;
         bool extra = false;
         std::u16string lineStart, before, after, lineEnd;
         return ExecutePasteAs(format, extra, lineStart, before, after, lineEnd);
       }},
      {TfrmEditHelpLink::staticMetaObject.className(), "memo-help-topic",
       [] {
         TEditUrlRec link;
         return EditHelpLink(kTopics, u"hlp:", link, u"");
       }},
      {TvdChangeURLForm::staticMetaObject.className(), "memo-hyperlink",
       [] {
         bool changed = false;
         std::u16string text = u"link", url = u"https://example.com/";
         return vdRichMemoChangeURLQuery(changed, text, url, false);
       }},
  };
  for (const Dialog& dialog : dialogs) {
    // The dialog is opened anew for each screen, so no size or scroll position carries over from
    // the one before.
    for (const test::TSmallScreen& screen : test::kSmallScreens) {
      SCOPED_TRACE(std::string(dialog.className) + " on " + screen.name);
      // Needed beside the result of run(): false is also what a dialog that never opened can
      // answer, as the help-topic dialog does without topics.
      bool shown = false;
      test::whenModalDialog(dialog.className, [&](QWidget& form) {
        shown = true;
        // Fits the form into the pretended screen's area instead of the real one. The pointer is
        // tested first so that a form without a fit object fails the next line and does not crash.
        if (TDialogFit* fit = test::dialogFit(form)) fit->fitInto(screen.area);
        EXPECT_NE(test::dialogFit(form), nullptr);
        // The panel is opened after the fitting, so the checks below also cover a form that has
        // grown since.
        if (auto* paste = qobject_cast<TfrmPasteAs*>(&form)) {
          // The plain text line, clicked, then "Paste Extra".
          const QList<QListWidgetItem*> plain =
              paste->lbxFormats->findItems(QStringLiteral("Unformatted Unicode Text"), Qt::MatchExactly);
          if (!plain.isEmpty()) {
            // The click goes to the row's rectangle within the viewport, so the row has to be
            // scrolled into view first.
            paste->lbxFormats->scrollToItem(plain.first());
            QTest::mouseClick(paste->lbxFormats->viewport(), Qt::LeftButton, {},
                              paste->lbxFormats->visualItemRect(plain.first()).center());
          }
          // Clicks near the left edge, on the box itself: a check box ignores clicks beyond its
          // box and label, where the centre of a wide one may lie.
          QTest::mouseClick(paste->cbPasteExtra, Qt::LeftButton, {}, QPoint(6, paste->cbPasteExtra->height() / 2));
          EXPECT_TRUE(paste->pnlPasteExtra->isVisibleTo(paste)) << "the tall panel is open";
        }
        // Lets pending layout and resize events run, so that the frame and the buttons are
        // measured in their final places.
        QApplication::processEvents();
        EXPECT_TRUE(screen.area.contains(test::outerRect(form))) << "the frame, title bar included, lies on the screen";
        QPushButton* cancel = nullptr;
        for (QPushButton* button : form.findChildren<QPushButton*>()) {
          // Buttons the dialog itself hides need not be reachable.
          if (!button->isVisibleTo(&form)) continue;
          EXPECT_TRUE(test::reachable(*button, screen.area)) << button->text().toStdString();
          if (button->text() == QStringLiteral("Cancel")) cancel = button;
        }
        if (screen.area.height() != 400)
          test::saveScreen(form, screen.area, std::string(dialog.picture) + "-" + screen.name);
        EXPECT_NE(cancel, nullptr);
        if (cancel != nullptr) {
          QTest::mouseClick(cancel, Qt::LeftButton);
        } else {
          // Without a Cancel button the form is still closed, so run() returns and the failure is
          // reported instead of the test hanging.
          qobject_cast<QDialog*>(&form)->reject();
        }
      });
      // Blocks until the callback above has closed the dialog; only then is `shown` meaningful.
      EXPECT_FALSE(dialog.run()) << "Cancel answers";
      EXPECT_TRUE(shown);
    }
  }
}

}  // namespace
}  // namespace vd

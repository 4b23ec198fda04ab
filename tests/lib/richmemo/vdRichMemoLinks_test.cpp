// Links in the memo: making, editing (the command and Shift+click through the hyperlink dialog), removing and
// visiting them (only web and mail addresses open), help links, addresses turned into links after a load and
// while typing, and the hint over a link.
#include "lib/richmemo/vdRichMemoLinks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "lib/common/vdQuestionHandler.h"
#include "lib/common/vdScriptedQuestions.h"
#include "lib/common/vdStreams.h"
#include "lib/controls/HtmlHelp.h"
#include "lib/richmemo/dialogs/vdRichMemo_InputDlg.h"
#include "lib/richmemo/spell/vdRichMemoManager.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richview/engine/RVStyle.h"
#include "lib/text/vdLinksHandler.h"
#include "tests/lib/controls/DesktopOpenerRecorder.h"
#include "tests/lib/richmemo/MemoTestSupport.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

// Must be called before the code that opens the dialog. A modal dialog runs its own event loop and
// holds its caller until it closes, so the timer set here fires inside that loop and act fills in
// and closes the form from there. The form is looked for at once and then every 10 ms, up to 300
// more times, so about three seconds pass before the failure is recorded.
template <class Form>
void whenShownLink(std::function<void(Form&)> act, int triesLeft = 300) {
  // The default count of 300 marks the first call, which waits only for the event loop to turn.
  // act is captured by value because this function has returned by the time the timer fires.
  QTimer::singleShot(triesLeft == 300 ? 0 : 10, [act, triesLeft] {
    // The cast gives null when no modal widget is active or when it is one of another class; both
    // count as "not yet" and use up a try.
    auto* form = qobject_cast<Form*>(QApplication::activeModalWidget());
    if (form && form->isVisible()) {
      act(*form);
    } else if (triesLeft > 0) {
      whenShownLink<Form>(act, triesLeft - 1);
    } else {
      ADD_FAILURE() << "the dialog did not show";
    }
  });
}

// The document's runs: "text" or "text[target]" for link items, "|" between paragraphs.
std::string runs(const TvdRichMemo& memo) {
  const TRVDocument& doc = memo.Editor()->Document();
  const TRVStyle& sheet = *doc.Style();
  std::string out;
  for (int i = 0; i < doc.ItemCount(); ++i) {
    // Items of one paragraph are parted by "/", so a link in the middle of a line reads "see /our
    // site[target]/ here". A "/" inside an address looks the same as this separator.
    if (i > 0) out += doc.IsParaStart(i) ? "|" : "/";
    out += QString::fromStdU16String(doc.GetItemText(i)).toStdString();
    const int kind = doc.GetItemStyle(i);
    // A negative style is no index into TextStyles, so it is tested first; such an item adds just
    // its text.
    if (kind >= 0 && sheet.TextStyles[kind].Jump)
      out += "[" + QString::fromStdU16String(doc.GetItemTag(i)).toStdString() + "]";
  }
  return out;
}

// Selects the characters [from, to) of the memo's text.
void select(TvdRichMemo& memo, int from, int to) {
  // textCursor() hands out a copy, so the editor's selection changes only at setTextCursor.
  // Positions count characters through the whole document, unlike SetCaret, which takes an item
  // and an offset in it.
  QTextCursor c = memo.Editor()->textCursor();
  c.setPosition(from);
  c.setPosition(to, QTextCursor::KeepAnchor);
  memo.Editor()->setTextCursor(c);
}

TEST(RichMemoLinks, ApplyingMakesRemovesAndRetargetsLinksAsOneUndoStep) {
  TvdRichMemo memo;
  memo.Editor()->InsertText(u"see our site here");
  // "see " takes positions 0 to 3, so "our site" is [4, 12). Linking it splits the single run into
  // three items, of which item 1 is the link.
  select(memo, 4, 12);
  memoApplyLink(memo.Context(), u"", u"https://example.com/");
  EXPECT_EQ(runs(memo), "see /our site[https://example.com/]/ here");
  const TRVStyle& sheet = *memo.Editor()->Style();
  const TFontInfo& link = sheet.TextStyles[memo.Editor()->Document().GetItemStyle(1)];
  EXPECT_TRUE(link.Jump);
  EXPECT_TRUE(link.Style & fsUnderline);
  EXPECT_EQ(link.Color, TColor(0xFF0000));
  EXPECT_EQ(link.HoverColor, TColor(0x0000FF));
  EXPECT_TRUE(link.Unicode);
  EXPECT_FALSE(link.Standard);
  // One undo must take back the split, the style and the target together, which leaves the text as
  // a single run again.
  memo.Editor()->undo();
  EXPECT_EQ(runs(memo), "see our site here");
  // The link has to be back for the next step, which replaces the text of an existing link.
  memo.Editor()->redo();

  // A new text replaces the selection and becomes the link.
  select(memo, 4, 12);
  // "the site" is as long as "our site", eight characters, so [4, 12) still covers the link in the
  // step after this one.
  memoApplyLink(memo.Context(), u"the site", u"https://example.com/");
  EXPECT_EQ(runs(memo), "see /the site[https://example.com/]/ here");
  // Without url the link goes; the text stays.
  select(memo, 4, 12);
  memoApplyLink(memo.Context(), u"", u"");
  EXPECT_EQ(memo.Editor()->Document().GetPlainText(), u"see the site here");
  // Only the absence of a target is checked here, so the plain text may stay split into several
  // runs.
  EXPECT_EQ(runs(memo).find('['), std::string::npos);
  // At a caret without selection the address itself becomes the text.
  memo.Editor()->SetCaret(0, 1);
  memoApplyLink(memo.Context(), u"", u"mailto:a@b.test");
  EXPECT_EQ(memo.Editor()->Document().GetPlainText().substr(0, 15), u"mailto:a@b.test");
  // A read-only memo is left alone.
  memo.SetreadOnly(true);
  // Selecting still works in a read-only memo, so the refusal has to come from memoApplyLink. No
  // earlier target contains "x.test", which makes the search below conclusive.
  select(memo, 0, 6);
  memoApplyLink(memo.Context(), u"", u"https://x.test/");
  EXPECT_EQ(runs(memo).find("x.test"), std::string::npos);
}

// The memo is shown because the click needs real coordinates from the laid out text.
TEST(RichMemoLinks, ShiftClickEditsTheLinkInTheDialogAndEncodesTheNewTarget) {
  auto memo = test::makeShownMemo();
  memo->Editor()->InsertText(u"go to our site now");
  select(*memo, 6, 14);
  memoApplyLink(memo->Context(), u"", u"https://example.com/");
  // The caret is put away from the link, so the dialog can get the link only from the place
  // clicked.
  memo->Editor()->SetCaret(0, 1);
  QTextCursor inLink = memo->Editor()->textCursor();
  // "our site" is [6, 14), so 9 lies inside it, just after "our". Only this copy of the cursor
  // moves; the editor's caret stays at the start.
  inLink.setPosition(9);
  const QPoint at = memo->Editor()->cursorRect(inLink).center();
  whenShownLink<TvdChangeURLForm>([](TvdChangeURLForm& form) {
    EXPECT_EQ(form.edText->text(), QStringLiteral("our site"));
    EXPECT_EQ(form.edURL->text(), QStringLiteral("https://example.com/"));
    form.edURL->setText(QStringLiteral("https://example.com/a b/\u00E9"));
    form.btnOK->click();
  });
  QTest::mouseClick(memo->Editor()->viewport(), Qt::LeftButton, Qt::ShiftModifier, at);
  // The blank becomes %20 and é becomes its two UTF-8 bytes, %C3%A9, while the colon and slashes
  // stay as they are. The text field was not touched, so the visible text is the same.
  EXPECT_EQ(runs(*memo), "go to /our site[https://example.com/a%20b/%C3%A9]/ now");

  // The command with the URL cleared removes the link.
  memo->Editor()->SetCaret(1, 3);
  whenShownLink<TvdChangeURLForm>([](TvdChangeURLForm& form) {
    // The dialog shows the target decoded, although the document keeps it encoded.
    EXPECT_EQ(form.edURL->text(), QStringLiteral("https://example.com/a b/\u00E9"));
    form.edURL->clear();
    form.btnOK->click();
  });
  memoEditLink(memo->Context(), kCmdEditURL);
  EXPECT_EQ(runs(*memo).find('['), std::string::npos);
  EXPECT_EQ(memo->Editor()->Document().GetPlainText(), u"go to our site now");
}

TEST(RichMemoLinks, ANewHelpLinkStartsWithTheHelpPrefix) {
  auto memo = test::makeShownMemo();
  memo->Editor()->InsertText(u"topic");
  memo->Editor()->SelectAll();
  // Cancel must leave the text without a link, even though the field already holds the prefix.
  whenShownLink<TvdChangeURLForm>([](TvdChangeURLForm& form) {
    EXPECT_EQ(form.edURL->text(), QStringLiteral("hlp:"));
    form.btnCancel->click();
  });
  memoEditLink(memo->Context(), kCmdEditHelpLink);
  EXPECT_EQ(runs(*memo), "topic");
}

TEST(RichMemoLinks, VisitingOpensOnlyWebAndMailAddresses) {
  std::vector<std::u16string> opened;
  // The opener is replaced for the whole process and refers to the local list, so the previous one
  // is put back before this test ends.
  const TLinkShellOpen previous = setLinkShellOpen([&opened](const std::u16string& url) {
    opened.push_back(url);
    return true;
  });
  auto questions = std::make_shared<TScriptedQuestionHandler>();
  questions->answerDefault("richmemo.linkRefused");
  TQuestionHandlerScope scope(questions);
  TvdRichMemo memo;
  memo.Editor()->InsertText(u"web file");
  select(memo, 0, 3);
  memoApplyLink(memo.Context(), u"", u"https://example.com/");
  select(memo, 4, 8);
  // A file target may be given to a link; the refusal comes only when the link is visited.
  memoApplyLink(memo.Context(), u"", u"file:///etc/passwd");
  memo.Editor()->SetCaret(0, 2);
  memo.VisitLink();
  // The two links part the text into "web", " " and "file", so item 2 is the file link.
  memo.Editor()->SetCaret(2, 2);
  memo.VisitLink();
  setLinkShellOpen(previous);
  EXPECT_EQ(opened, std::vector<std::u16string>{u"https://example.com/"});
  EXPECT_EQ(questions->timesAsked("richmemo.linkRefused"), 1);
}

TEST(RichMemoLinks, AddressesInTheTextBecomeLinks) {
  TvdRichMemo memo;
  memo.Editor()->InsertText(u"write to a@b.test or see https://x.test/p now");
  convertTextLinksToHyperlinks(*memo.Editor());
  // A mail address gets "mailto:" in its target only, while a web address is its own target.
  EXPECT_EQ(runs(memo), "write to /a@b.test[mailto:a@b.test]/ or see /https://x.test/p[https://x.test/p]/ now");
}

TEST(RichMemoLinks, ALoadedTextsAddressesBecomeLinksOnlyWithAutoTextToLink) {
  for (bool on : {true, false}) {
    TvdRichMemo memo;
    // The setting is read during the load, so it has to be set before LoadFromStream.
    memo.AutoTextToLink = on;
    const std::string text = "see https://x.test/ or mail a@b.test";
    TMemoryStream stream;
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    // Writing leaves the position at the end of the stream; without going back the load would find
    // nothing to read.
    stream.SetPosition(0);
    memo.LoadFromStream(stream);
    // Comparing with the flag checks both directions: a link when it is on, none when it is off.
    EXPECT_EQ(runs(memo).find("[https://x.test/]") != std::string::npos, on) << runs(memo);
    EXPECT_EQ(runs(memo).find("[mailto:a@b.test]") != std::string::npos, on) << runs(memo);
  }
}

TEST(RichMemoLinks, ATypedAddressBecomesALinkAtTheBlankAfterIt) {
  TvdRichMemo memo;
  memo.Editor()->InsertText(u"see https://x.test/ ");
  // The check is called directly here, and its result tells whether a link was made. The next test
  // reaches it through real key presses.
  EXPECT_TRUE(CheckTypedLink(memo.Context()));
  EXPECT_EQ(runs(memo), "see /https://x.test/[https://x.test/]/ ");
  // Typing goes on in plain text.
  memo.Editor()->InsertText(u"next");
  EXPECT_EQ(runs(memo), "see /https://x.test/[https://x.test/]/ next");
  memo.Editor()->InsertText(u" ");
  // The word before this blank is "next", no address, and the link made earlier is not counted
  // again.
  EXPECT_FALSE(CheckTypedLink(memo.Context()));
}

TEST(RichMemoLinks, TypingABlankAfterAnAddressLinksIt) {
  auto memo = test::makeShownMemo();
  memo->Editor()->setFocus();
  QTest::keyClicks(memo->Editor(), "See https://x.test/");
  EXPECT_EQ(runs(*memo), "See https://x.test/") << "no link before the blank";
  QTest::keyClicks(memo->Editor(), " next");
  EXPECT_EQ(runs(*memo), "See /https://x.test/[https://x.test/]/ next");
  // Editing the visible address edits the link's target.
  QTextCursor inside = memo->Editor()->textCursor();
  inside.setPosition(4 + 14);  // before the address's last "/"
  memo->Editor()->setTextCursor(inside);
  QTest::keyClicks(memo->Editor(), "ab");
  EXPECT_EQ(runs(*memo), "See /https://x.testab/[https://x.testab/]/ next");
}

TEST(RichMemoLinks, TheHintShowsATargetThatDiffersFromTheText) {
  TvdRichMemo memo;
  memo.Editor()->InsertText(u"https://x.test/ and site");
  select(memo, 0, 15);
  memoApplyLink(memo.Context(), u"", u"https://x.test/");
  // The address is [0, 15) and " and " is [15, 20), so "site" starts at 20 and becomes item 2.
  select(memo, 20, 24);
  memoApplyLink(memo.Context(), u"", u"https://x.test/a%20b");
  const TRVDocument& doc = memo.Editor()->Document();
  const TRVStyle& sheet = *memo.Editor()->Style();
  // No hint where the target equals the visible text, nor for item 1, which is no link; item 2
  // shows its target decoded.
  EXPECT_EQ(linkItemHint(doc, sheet, 0), u"");
  EXPECT_EQ(linkItemHint(doc, sheet, 2), u"https://x.test/a b");
  EXPECT_EQ(linkItemHint(doc, sheet, 1), u"");
}

// Loading a document turns no part of a word into a link, whatever its format: a scheme counts only at the
// start of a word and with an address after it, also where formatting splits the word.
TEST(RichMemoLinks, LoadingLinksOnlyWholeAddresses) {
  const test::TestSandbox sandbox;
  const std::filesystem::path folder = sandbox.root();
  const auto write = [&](const char* name, const std::string& bytes) {
    const std::filesystem::path file = folder / name;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before a memo loads it.
    std::ofstream(file, std::ios::binary) << bytes;
    return file.u16string();
  };
  const std::string words =
      "Profile: Smith. Http: none, news: later, mailto: nobody, ftp: off, Prefile:x myhttp://x.test";
  std::u16string vdf;
  {
    // A VDF of the same words, written by the memo itself.
    TvdRichMemo writer;
    writer.Editor()->InsertText(QString::fromStdString(words + " see http://x.test/ now").toStdU16String());
    vdf = (folder / "words.vdf").u16string();
    writer.SaveToFile(vdf, kSaveVDF);
  }
  const struct {
    const char* format;
    std::u16string file;
  } cases[] = {
      {"text", write("words.txt", words + " see http://x.test/ now")},
      {"HTML", write("words.html", "<html><body><p>" + words + " see http://x.test/ now</p></body></html>")},
      {"RTF", write("words.rtf", "{\\rtf1\\ansi{\\fonttbl{\\f0 Tahoma;}}\\f0 " + words +
                                     " see {\\b Pro}file://x.test http://x.test/ now\\par}")},
      {"VDF", vdf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    TvdRichMemo memo;
    // With the setting off no format would get a link, and the counts below would say nothing
    // about the word rules.
    ASSERT_TRUE(memo.AutoTextToLink);
    memo.LoadFromFile(c.file);
    const std::string text = runs(memo);
    EXPECT_NE(text.find("Profile: Smith"), std::string::npos) << text;
    // The one address of the text is its one link.
    EXPECT_EQ(std::count(text.begin(), text.end(), '['), 1) << text;
    EXPECT_NE(text.find("http://x.test/[http://x.test/]"), std::string::npos) << text;
  }
}

// A help link's topic opens in the program's help viewer, read out of the product's compiled help file: the person
// puts the caret on the link, opens the memo's context menu with Ctrl+Space and chooses "Visit link". The help
// file is not handed to the desktop (where its topic would be lost).
TEST(RichMemoLinks, AHelpLinkOpensItsTopicInTheHelpViewer) {
  const std::filesystem::path help = test::sourceFolder(__FILE__) / "spell" / "data" / "help" / "vendaloreQuick.chm";
  test::DesktopOpenerRecorder desktop;
  auto memo = test::makeShownMemo();
  getRichMemoManager().ReadHelpTopics(help.u16string(), u"toc.hhc", u"vdhelp:");
  memo->Editor()->InsertText(u"see tasks, send");
  select(*memo, 4, 9);
  // A help target is the prefix, the page with an optional "#" part, and a title after "=". The
  // viewer's topic has neither the "#" part nor the title, as the expected "/messages.htm" shows.
  memoApplyLink(memo->Context(), u"", u"vdhelp:tasks.htm=Action items & tasks");
  select(*memo, 11, 15);
  memoApplyLink(memo->Context(), u"", u"vdhelp:messages.htm#send=Messages");
  ASSERT_EQ(runs(*memo),
            "see /tasks[vdhelp:tasks.htm=Action items & tasks]/, /send[vdhelp:messages.htm#send=Messages]");
  struct Case {
    int item;  // the link's item: the caret goes inside it
    std::u16string topic;
    QString title;
  } cases[] = {{1, u"/tasks.htm", QStringLiteral("Tasks")}, {3, u"/messages.htm", QStringLiteral("Messages")}};
  for (const Case& c : cases) {
    // Key events and the context menu depend on the focus, which the viewer opened in the previous
    // round may have taken.
    QApplication::setActiveWindow(memo.get());
    memo->Editor()->setFocus();
    memo->Editor()->SetCaret(c.item, 2);
    test::settle();
    QTest::keyClick(memo->Editor(), Qt::Key_Space, Qt::ControlModifier);
    QMenu* menu = memo->ContextMenu();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu)) << "Ctrl+Space opens the context menu";
    QAction* visit = nullptr;
    // The item is found by its caption and must be visible, since a hidden action has no place to
    // click.
    for (QAction* item : menu->actions())
      if (item->text() == QStringLiteral("Visit link") && item->isVisible()) visit = item;
    ASSERT_NE(visit, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(visit).center());
    test::settle();
    // The viewer is asked for anew in each round, so no pointer is kept from one topic to the
    // next.
    TvdHelpViewer* viewer = HelpViewer();
    ASSERT_NE(viewer, nullptr) << "the help viewer shows the topic";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    EXPECT_EQ(viewer->CurrentTopic(), c.topic);
    EXPECT_EQ(viewer->windowTitle(), c.title);
    EXPECT_TRUE(viewer->Browser()->toPlainText().contains(QStringLiteral("Vendalore help page.")));
  }
  test::writeScreenshot(*HelpViewer(), QStringLiteral("richmemo-help-link-topic"));
  EXPECT_TRUE(desktop.opened().empty()) << "the help file did not go to the desktop";
  CloseHelp();
  QApplication::processEvents();
  // The manager is shared by the whole process, so the help file and prefix set above are replaced
  // for the tests that follow.
  getRichMemoManager().ReadHelpTopics(u"", u"", u"");
}

}  // namespace
}  // namespace vd

/*
 * Tests the web browser control on a shown widget, with everything that would leave the program
 * caught on the way out. Questions are answered by a script, opened addresses and exception
 * reports are collected in lists, and pictures come from a handler that writes files of one
 * colour. Tests load a page from text, act on it with real mouse, key and menu events, and compare
 * the page and those lists. The event handlers are plain function members that often capture a
 * test's locals, so they must not be called after those locals are gone.
 */
#include "lib/integration/ui/vdWebBrowser.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/common/tools.h"
#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdScriptedQuestions.h"
#include "lib/common/vdStreams.h"
#include "platform/ShellOpen.h"
#include "tests/lib/controls/ScreenFitChecks.h"
#include "tests/lib/integration/IntegrationSandbox.h"

namespace vd {
namespace {

using test::narrow;

QString qtPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Runs the event loop until the condition holds (false after the timeout).
bool processUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
  return QTest::qWaitFor(condition, timeoutMs);
}

// A browser on screen (offscreen), with the program's questions scripted, the desktop's opener and the
// exception report slots recorded, and pictures that the picture handler writes into the sandbox.
class WebBrowserTest : public test::IntegrationSandbox {
 protected:
  void SetUp() override {
    IntegrationSandbox::SetUp();
    questions_ = std::make_shared<TScriptedQuestionHandler>();
    scope_.emplace(questions_);
    // The opener is shared by the whole process. The earlier one is kept for TearDown, and until
    // then clicked links land in a list instead of a real browser. Returning true reports the
    // address as opened.
    previousOpener_ = platform::setDesktopOpener([this](const std::string& target) {
      opened_.push_back(target);
      return true;
    });
    // Both kinds of report go into one list, so a test can count them without knowing which hook
    // was used.
    setExceptionReportHooks([this](const Exception& error) { reports_.push_back(error.message()); },
                            [this](const std::string& text) { reports_.push_back(text); });
    // Created after the scripted questions, the opener and the hooks, so that whatever it does is
    // already recorded.
    browser_ = std::make_unique<TvdWebBrowserSimple>();
    browser_->resize(400, 300);
    // The clicks and grabs below need a widget that has been laid out.
    browser_->show();
  }
  void TearDown() override {
    // The browser goes first, while the hooks and the opener that it may still use are in place.
    browser_.reset();
    clearExceptionReportHooks();
    platform::setDesktopOpener(previousOpener_);
    scope_.reset();
    IntegrationSandbox::TearDown();
  }

  // A picture handler that answers a file of one colour for every name, and records the names asked.
  void answerPictures(QColor colour) {
    // The file is named after the number of names asked so far: 1.png, then 2.png. Clearing asked_
    // starts again at 1.png and overwrites the earlier file. The handler answers through fileName
    // and leaves the graphic untouched.
    browser_->OnLoadImage = [this, colour](TObject*, const std::string& location, std::unique_ptr<TvdGraphic>&,
                                           std::u16string& fileName) {
      asked_.push_back(location);
      const auto file = root() / "pictures" / (std::to_string(asked_.size()) + ".png");
      std::filesystem::create_directories(file.parent_path());
      QImage picture(40, 40, QImage::Format_RGB32);
      picture.fill(colour);
      if (!picture.save(qtPath(file), "PNG")) return false;
      fileName = file.u16string();
      return true;
    };
  }

  // How many pixels of the control's picture have that colour.
  int pixelsOf(QColor colour) {
    // Handles pending layout and paint events first, so that the grab shows the page just loaded.
    QApplication::processEvents();
    const QImage shot = browser_->grab().toImage();
    int count = 0;
    // Only exact matches count; smoothed edge pixels do not.
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x)
        if (shot.pixelColor(x, y) == colour) ++count;
    return count;
  }

  // Clicks the middle of the character at that position of the page (a letter or a picture).
  void clickAt(int position) {
    // The middle lies between the left edge of this character and that of the next. With left
    // edges at 10 and 18 and a line from 5 to 25, the click goes to (14, 15). The next character
    // has to be on the same line, or the middle is wrong. The rectangles are in viewport
    // coordinates, so the viewport gets the click.
    QTextCursor cursor(browser_->document());
    cursor.setPosition(position);
    QRect rect = browser_->cursorRect(cursor);
    cursor.movePosition(QTextCursor::NextCharacter);
    const QRect next = browser_->cursorRect(cursor);
    const QPoint middle((rect.left() + next.left()) / 2, (rect.top() + rect.bottom()) / 2);
    QTest::mouseClick(browser_->viewport(), Qt::LeftButton, Qt::NoModifier, middle);
  }
  // The position of the first occurrence of a text on the page.
  int positionOf(const QString& text) { return static_cast<int>(browser_->toPlainText().indexOf(text)); }

  std::shared_ptr<TScriptedQuestionHandler> questions_;
  std::optional<TQuestionHandlerScope> scope_;
  platform::DesktopOpener previousOpener_;
  std::vector<std::string> opened_;
  std::vector<std::string> reports_;
  std::vector<std::string> asked_;
  std::unique_ptr<TvdWebBrowserSimple> browser_;
};

TEST(WebBrowserFlags, OptionsGiveThePublishedFlags) {
  // Each option is turned into a set of one and has to yield exactly its own bit.
  struct Case {
    TvdWebBrowserDownloadControlOption option;
    uint32_t flag;
  } cases[] = {{wbdcDownloadImages, 0x10},        {wbdcDontExecuteScripts, 0x80},
               {wbdcDontExecuteActiveX, 0x200},   {wbdcDontDownloadFrame, 0x1000},
               {wbdcEnableUrlIfEncodingUTF8, 0x40000}, {wbdcForceOfflineMode, 0x10000000},
               {wbdcWorkOffline, 0x80000000}};
  for (const auto& c : cases) EXPECT_EQ(DownloadControlFlags(wbdc(c.option)), c.flag) << int(c.option);
  EXPECT_EQ(DownloadControlFlags(0), 0u);
  // Three options, three bits: 0x1 + 0x4 + 0x8 = 0xD.
  EXPECT_EQ(HostFlags(wbui(wbuiDisableTextSelect) | wbui(wbuiDontUse3DBorders) | wbui(wbuiDontUseScrollBars)), 0xDu);
}

TEST_F(WebBrowserTest, StartsOfflineWithPicturesAndNoFlags) {
  // Options and flags are two separate sets; the flags are worked out from the options.
  EXPECT_EQ(browser_->DownloadControlOptions(),
            wbdc(wbdcDownloadImages) | wbdc(wbdcDownloadVideos) | wbdc(wbdcDownloadBGSounds));
  EXPECT_EQ(browser_->DownloadControlFlags(), DLCTL_DLIMAGES | DLCTL_VIDEOS | DLCTL_BGSOUNDS);
  EXPECT_EQ(browser_->HostFlags(), 0u);
  EXPECT_EQ(browser_->Zoom(), 100);
  // The text browser's own following of links stays off, so that clicks take the control's path.
  EXPECT_FALSE(browser_->openLinks());
}

TEST_F(WebBrowserTest, EmptyTextClearsThePage) {
  int completed = 0;
  // Counts the runs of the page processing, to tell the two ways of loading apart.
  browser_->OnProcessingComplete = [&](TvdWebBrowserSimple*) { ++completed; };
  ASSERT_EQ(browser_->LoadFromString(u"<html><body><p>Hello</p></body></html>"), S_OK);
  EXPECT_EQ(completed, 1);
  EXPECT_TRUE(browser_->toPlainText().contains(QStringLiteral("Hello")));

  EXPECT_EQ(browser_->LoadFromString(u""), S_OK);
  EXPECT_EQ(completed, 1) << "no pre-processing for an empty text";
  EXPECT_TRUE(browser_->toPlainText().isEmpty());
  std::u16string html;
  browser_->GetHTML(html);
  // Even a cleared page gives a complete, empty document and not an empty string.
  EXPECT_EQ(narrow(html), "<html><head></head><body></body></html>");
}

TEST_F(WebBrowserTest, PicturesComeThroughTheHandler) {
  answerPictures(QColor(255, 0, 0));
  // One picture with a folder in its address and one from the web. The handler must be asked for
  // the first only, and by its bare file name.
  ASSERT_EQ(browser_->LoadFromString(u"<html><body><p>Before</p><img src=\"folder/pic.png\" width=40 height=40>"
                                     u"<img src=\"http://example.com/remote.png\" width=40 height=40></body></html>"),
            S_OK);
  ASSERT_EQ(asked_, std::vector<std::string>{"pic.png"}) << "a web address is never offered to the handler";
  std::u16string html;
  browser_->GetHTML(html);
  // The page's own picture address has been replaced by that of the file the handler wrote.
  EXPECT_NE(narrow(html).find("file://"), std::string::npos) << narrow(html);
  // The picture measures 40 by 40, so at least 1600 pixels must have its colour.
  EXPECT_GE(pixelsOf(QColor(255, 0, 0)), 40 * 40) << "the picture is shown";

  // Without the picture option the page shows no pictures.
  browser_->SetDownloadControlOptions(0);
  asked_.clear();
  // A new colour, so that nothing left of the red picture could be mistaken for this one.
  answerPictures(QColor(0, 0, 255));
  ASSERT_EQ(browser_->LoadFromString(u"<html><body><img src=\"pic.png\" width=40 height=40></body></html>"), S_OK);
  EXPECT_EQ(pixelsOf(QColor(0, 0, 255)), 0);
}

TEST_F(WebBrowserTest, ScriptsNeverRunAndAreRemovedWhenSwitchedOff) {
  const std::u16string page = u"<html><body><p>Text</p><script>document.write('RAN')</script></body></html>";
  ASSERT_EQ(browser_->LoadFromString(page), S_OK);
  // Neither the script's output nor its source text may appear on the page, as both contain RAN.
  EXPECT_FALSE(browser_->toPlainText().contains(QStringLiteral("RAN")));

  // Added to the options already set, so that pictures stay on.
  browser_->SetDownloadControlOptions(browser_->DownloadControlOptions() | wbdc(wbdcDontExecuteScripts));
  ASSERT_EQ(browser_->LoadFromString(page), S_OK);
  std::u16string html;
  browser_->GetHTML(html);
  // Looks for the bare word, so the test page must not use it in its visible text.
  EXPECT_EQ(narrow(html).find("script"), std::string::npos) << narrow(html);
}

TEST_F(WebBrowserTest, PrintsToPdf) {
  answerPictures(QColor(0, 128, 0));
  std::u16string page = u"<html><body><h1>Registration</h1><img src=\"logo.png\" width=40 height=40>";
  // Enough paragraphs to overflow one sheet, which the page count below relies on.
  for (int n = 0; n < 200; ++n) page += u"<p>A line of the agreement that fills the pages.</p>";
  page += u"</body></html>";
  ASSERT_EQ(browser_->LoadFromString(page), S_OK);

  const auto pdf = root() / "out" / "page.pdf";
  std::filesystem::create_directories(pdf.parent_path());
  // Set on the control's own printer, so Print writes a file and no real printer is needed.
  browser_->Printer().setOutputFormat(QPrinter::PdfFormat);
  browser_->Printer().setOutputFileName(qtPath(pdf));
  ASSERT_TRUE(browser_->Print(false, u"Online Registration"));

  const std::string bytes = readFile(pdf);
  ASSERT_GT(bytes.size(), 2000u);
  EXPECT_EQ(bytes.substr(0, 4), "%PDF");
  size_t pages = 0;
  // The line break in the search text keeps the "/Type /Pages" node of the page tree out of the
  // count.
  for (size_t at = bytes.find("/Type /Page\n"); at != std::string::npos; at = bytes.find("/Type /Page\n", at + 1))
    ++pages;
  EXPECT_GT(pages, 1u) << "a long page is printed on several sheets";
  const QPageLayout layout = browser_->Printer().pageLayout();
  // Compared with a tolerance, because converting margins between units rounds them.
  EXPECT_NEAR(layout.margins(QPageLayout::Inch).left(), 0.4, 0.01);
  EXPECT_NEAR(layout.margins(QPageLayout::Inch).top(), 0.4, 0.01);

  // The document command prints as well.
  std::filesystem::remove(pdf);
  // The file was deleted just before, so if it exists afterwards this command wrote it. The
  // printer still has the file name set above.
  EXPECT_EQ(browser_->ExecCommand(OLECMDID_PRINT, OLECMDEXECOPT_DONTPROMPTUSER, QString(), nullptr), S_OK);
  EXPECT_TRUE(std::filesystem::exists(pdf));
}

TEST_F(WebBrowserTest, PreviewShowsThePagesAndQueuedJobsRunOnce) {
  ASSERT_EQ(browser_->LoadFromString(u"<html><body><p>Preview me</p></body></html>"), S_OK);
  int previews = 0;
  bool pagesShown = false;
  // PrintPreview does not return while its dialog is open, so a timer has to look for the dialog
  // and close it.
  QTimer closer;
  closer.setInterval(10);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
    // Nothing is open yet, or it is some other window; the next tick looks again.
    if (!dialog) return;
    ++previews;
    // The preview asks for the pages when it is shown.
    pagesShown = pagesShown || dialog->findChild<QWidget*>() != nullptr;
    // It fits a small screen as every dialog does.
    if (TDialogFit* fit = test::dialogFit(*dialog)) {
      // A small screen is simulated by passing its rectangle, so the result does not depend on the
      // real screen.
      fit->fitInto(QRect(0, 0, 640, 400));
      EXPECT_TRUE(QRect(0, 0, 640, 400).contains(test::outerRect(*dialog)));
    } else {
      ADD_FAILURE() << "the preview does not fit itself to the screen";
    }
    // Closes the dialog as a cancel, which is why PrintPreview returns false below.
    dialog->reject();
  });
  closer.start();
  EXPECT_FALSE(browser_->PrintPreview(u"Title")) << "a cancelled preview printed nothing";
  EXPECT_EQ(previews, 1);
  EXPECT_TRUE(pagesShown);

  auto& manager = TvdWebBrowserPrintPreviewHelperManager::Instance();
  // Queueing only stores the job; it runs later from the event loop, which is why both are still
  // pending at the count below.
  manager.QueueJob(browser_.get(), u"Queued");
  auto gone = std::make_unique<TvdWebBrowserSimple>();
  manager.QueueJob(gone.get(), u"Gone");
  // The browser is destroyed with its job still queued. The job stays in the count until its turn
  // comes and then has to be dropped without touching the browser.
  gone.reset();
  EXPECT_EQ(manager.PendingJobs(), 2);
  // The closer timer is still running and cancels the queued preview as well; without it this wait
  // would hang on the open dialog.
  ASSERT_TRUE(processUntil([&] { return manager.PendingJobs() == 0; }));
  // One preview from the direct call and one from the queue; a third would belong to the destroyed
  // browser.
  EXPECT_EQ(previews, 2) << "the job of the destroyed browser is dropped";
}

TEST_F(WebBrowserTest, LinkClicksGoThroughTheHandler) {
  answerPictures(QColor(0, 0, 0));
  const std::u16string page =
      u"<html><body><p><a href=\"https://example.com/more\"><img src=\"pic.png\" width=40 height=40></a></p>"
      u"<p><a href=\"http://example.com/text\">TextLink</a></p></body></html>";
  // The disable flag starts as false, or as true when scripts are off, and the handler may change
  // it; the link opens only if it ends as false. In the last row it starts true, the handler
  // writes false, and the link opens. In the row before there is no handler, so it stays true and
  // nothing opens.
  struct Case {
    const char* what;
    bool scriptsOff;
    std::optional<bool> handlerSets;  // nothing: no handler
    bool startsDisabled;
    bool opened;
  } cases[] = {
      {"no handler", false, std::nullopt, false, true},
      {"handler lets it go", false, false, false, true},
      {"handler disables", false, true, false, false},
      {"scripts off: disabled unless the handler clears it", true, std::nullopt, true, false},
      {"scripts off, handler clears", true, false, true, true},
  };
  for (const auto& c : cases) {
    browser_->SetDownloadControlOptions(wbdc(wbdcDownloadImages) | (c.scriptsOff ? wbdc(wbdcDontExecuteScripts) : 0));
    std::vector<std::string> clicked;
    bool startedDisabled = false;
    // Drops the handler of the round before, which refers to that round's locals.
    browser_->OnLinkClick = nullptr;
    if (c.handlerSets) {
      browser_->OnLinkClick = [&, sets = *c.handlerSets](TvdWebBrowserSimple*, const std::u16string& link,
                                                         bool& disable) {
        clicked.push_back(narrow(link));
        // Noted before it is overwritten, to show what the control proposed.
        startedDisabled = disable;
        disable = sets;
      };
    }
    ASSERT_EQ(browser_->LoadFromString(page), S_OK);
    opened_.clear();
    clickAt(0);  // the picture inside the first link
    if (c.handlerSets) {
      ASSERT_EQ(clicked, std::vector<std::string>{"https://example.com/more"}) << c.what;
      EXPECT_EQ(startedDisabled, c.startsDisabled) << c.what;
    }
    EXPECT_EQ(opened_, c.opened ? std::vector<std::string>{"https://example.com/more"} : std::vector<std::string>{})
        << c.what;
  }
  // The last handler refers to locals of the loop, so it must be gone before the next click.
  browser_->OnLinkClick = nullptr;
  browser_->SetDownloadControlOptions(wbdc(wbdcDownloadImages));
  ASSERT_EQ(browser_->LoadFromString(page), S_OK);
  opened_.clear();
  // Two characters in, on the "x" of TextLink, well inside the link.
  clickAt(positionOf(QStringLiteral("TextLink")) + 2);
  EXPECT_EQ(opened_, std::vector<std::string>{"http://example.com/text"});
  // Not one of the web links, opened or disabled, may raise the refusal question.
  EXPECT_EQ(questions_->timesAsked("webBrowser.navigationRefused"), 0);
}

TEST_F(WebBrowserTest, OtherAddressesAreRefusedAndSaid) {
  // Scripted once for all the refusals that follow.
  questions_->answerDefault("webBrowser.navigationRefused");
  // A script, a local file, a mail address, another protocol and a relative address: everything
  // here that is neither http nor https nor about:.
  const char* refused[] = {"javascript:alert(1)", "file:///etc/passwd", "mailto:someone@example.com",
                           "ftp://example.com/file", "other.htm"};
  int expectedQuestions = 0;
  for (const char* address : refused) {
    const std::u16string page =
        u"<html><body><p><a href=\"" + platform::toWide(address) + u"\">Link</a></p></body></html>";
    ASSERT_EQ(browser_->LoadFromString(page), S_OK);
    opened_.clear();
    clickAt(positionOf(QStringLiteral("Link")) + 1);
    EXPECT_TRUE(opened_.empty()) << address;
    // The count goes up by exactly one per click, from 1 to 5, so a missing question and a doubled
    // one both fail.
    EXPECT_EQ(questions_->timesAsked("webBrowser.navigationRefused"), ++expectedQuestions) << address;
  }
  const auto asked = questions_->asked();
  ASSERT_FALSE(asked.empty());
  EXPECT_NE(narrow(asked.back().text).find("other.htm"), std::string::npos) << "the message names the address";

  // about: links show the empty page.
  ASSERT_EQ(browser_->LoadFromString(u"<html><body><p><a href=\"about:blank\">Blank</a></p></body></html>"), S_OK);
  clickAt(positionOf(QStringLiteral("Blank")) + 1);
  EXPECT_TRUE(browser_->toPlainText().isEmpty());
  // Still 5: the empty page is an allowed target and asks nothing.
  EXPECT_EQ(questions_->timesAsked("webBrowser.navigationRefused"), expectedQuestions);

  // The owner cannot send the control anywhere but to the empty page.
  ASSERT_EQ(browser_->LoadFromString(u"<html><body><p>Kept</p></body></html>"), S_OK);
  std::vector<QString> signalled;
  // Connected only now, so the refused clicks above are not in the list.
  QObject::connect(browser_.get(), &TvdWebBrowserSimple::navigationRefused,
                   [&](const QString& address, const QString&) { signalled.push_back(address); });
  // A refused call leaves the page as it was, and is both signalled and reported.
  EXPECT_FALSE(browser_->NavigateTo(u"https://example.com/"));
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(browser_->toPlainText().contains(QStringLiteral("Kept")));
  ASSERT_EQ(signalled.size(), 1u);
  // Exactly one report, so the five refused clicks above added none; those were told by a question
  // instead.
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find("https://example.com/"), std::string::npos);
  // Nor can the text browser's own navigation go anywhere.
  writeFile(root() / "page.htm", "<html><body><p>Other</p></body></html>");
  // Goes around NavigateTo through the base class, with a file that does exist, so that only the
  // refusal can keep it from loading.
  browser_->setSource(QUrl::fromLocalFile(qtPath(root() / "page.htm")));
  EXPECT_EQ(reports_.size(), 2u);
  EXPECT_TRUE(browser_->toPlainText().contains(QStringLiteral("Kept")));
  EXPECT_TRUE(opened_.empty());

  EXPECT_TRUE(browser_->NavigateTo(u"about:blank"));
  EXPECT_TRUE(browser_->toPlainText().isEmpty());
}

TEST_F(WebBrowserTest, ContextMenuAsksTheOwnerFirst) {
  answerPictures(QColor(0, 0, 0));
  ASSERT_EQ(browser_->LoadFromString(u"<html><body><p><a href=\"https://example.com/\">LinkText</a> plain "
                                     u"<img src=\"pic.png\" width=40 height=40></p></body></html>"),
            S_OK);
  std::vector<TvdWebBrowserElement> elements;
  bool startedDisabled = false;
  bool allow = false;
  // The menu is off unless the owner clears the flag: it arrives as true, and with allow unset the
  // handler leaves it true.
  browser_->OnContextMenu = [&](TvdWebBrowserSimple*, const TvdWebBrowserElement& element, bool& disable) {
    elements.push_back(element);
    startedDisabled = disable;
    disable = !allow;
  };
  // Aims 3 pixels to the right of the character's left edge, so that the point falls on the
  // character and not between two. The event carries the point both in viewport and in screen
  // coordinates. sendEvent delivers it at once, so the handler has run when this returns.
  auto menuAt = [&](int position) {
    QTextCursor cursor(browser_->document());
    cursor.setPosition(position);
    const QRect rect = browser_->cursorRect(cursor);
    const QPoint point(rect.left() + 3, rect.center().y());
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, browser_->viewport()->mapToGlobal(point));
    QApplication::sendEvent(browser_->viewport(), &event);
  };
  menuAt(positionOf(QStringLiteral("LinkText")) + 1);
  ASSERT_EQ(elements.size(), 1u);
  EXPECT_TRUE(startedDisabled);
  EXPECT_EQ(narrow(elements[0].linkAddress), "https://example.com/");
  EXPECT_TRUE(elements[0].imageSource.empty());

  // A picture takes up one character of the text, the object replacement character, which gives
  // its position.
  const int picture = static_cast<int>(browser_->toPlainText().indexOf(QChar(QChar::ObjectReplacementCharacter)));
  ASSERT_GE(picture, 0);
  menuAt(picture);
  ASSERT_EQ(elements.size(), 2u);
  // The element names the file that the handler supplied, not the address written in the page.
  EXPECT_NE(narrow(elements[1].imageSource).find("file://"), std::string::npos);

  // Allowed: the control's own menu opens (closed again by a timer).
  allow = true;
  menuAt(positionOf(QStringLiteral("plain")) + 1);
  EXPECT_EQ(elements.size(), 3u);
  // Waits for the menu instead of expecting it right away, then closes it so that no popup is left
  // over for later tests.
  ASSERT_TRUE(processUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
  QApplication::activePopupWidget()->close();
}

TEST_F(WebBrowserTest, KeysReachTheOwnerFirst) {
  ASSERT_EQ(browser_->LoadFromString(u"<html><body><p>Select me</p></body></html>"), S_OK);
  std::vector<int> downs, ups;
  bool consume = true;
  browser_->OnKeyDown = [&](TvdWebBrowserSimple*, int& key, Qt::KeyboardModifiers shift) {
    if (key != Qt::Key_A) return;  // the Ctrl key itself comes too
    downs.push_back(shift);
    // Setting the key to 0 is how the owner consumes it.
    if (consume) key = 0;
  };
  browser_->OnKeyUp = [&](TvdWebBrowserSimple*, int& key, Qt::KeyboardModifiers shift) {
    if (key == Qt::Key_A) ups.push_back(shift);
  };
  browser_->setFocus();
  QTest::keyClick(browser_.get(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_FALSE(browser_->textCursor().hasSelection()) << "a consumed key does not reach the page";
  consume = false;
  QTest::keyClick(browser_.get(), Qt::Key_A, Qt::ControlModifier);
  // The same key now selects all, so the empty selection before was due to the handler.
  EXPECT_EQ(browser_->textCursor().selectedText(), QStringLiteral("Select me"));
  EXPECT_EQ(downs, (std::vector<int>{Qt::ControlModifier, Qt::ControlModifier}));
  // The key-up arrives both times, even when the key-down was consumed.
  EXPECT_EQ(ups, (std::vector<int>{Qt::ControlModifier, Qt::ControlModifier}));
}

TEST_F(WebBrowserTest, ZoomIsLimitedAndScalesTheText) {
  // Sizes are worked out from this base and not from the current size. With a base of 10 points,
  // 1500 is cut to 1000 percent and gives 100 points, and the 50 percent that follows gives 5
  // points and not 50.
  const qreal base = browser_->font().pointSizeF();
  ASSERT_GT(base, 0);
  browser_->SetZoom(1500, false);
  EXPECT_EQ(browser_->Zoom(), 1000);
  EXPECT_NEAR(browser_->font().pointSizeF(), base * 10, 0.01);
  // Called through the interface, to check that it leads to the same zoom.
  IvdWebBrowserZoom& zoom = *browser_;
  EXPECT_EQ(zoom.SetZoom(50), S_OK);
  EXPECT_NEAR(browser_->font().pointSizeF(), base / 2, 0.01);
  QVariant current;
  // The last argument returns the zoom in force after the change.
  EXPECT_EQ(browser_->ExecCommand(OLECMDID_OPTICAL_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER, 200, &current), S_OK);
  EXPECT_EQ(current.toInt(), 200);
  // Values below the range are raised to 0. The font still needs a size above zero, since Qt
  // accepts only positive point sizes.
  browser_->SetZoom(-5, false);
  EXPECT_EQ(browser_->Zoom(), 0);
  EXPECT_GT(browser_->font().pointSizeF(), 0) << "text stays readable at zoom 0";

  ASSERT_EQ(browser_->LoadFromString(u"<html><body><p>Page</p></body></html>"), S_OK);
  browser_->SetZoom(120, true);
  EXPECT_TRUE(browser_->toPlainText().isEmpty()) << "reload blank clears the page";
}

TEST_F(WebBrowserTest, CommandsAndMessages) {
  ASSERT_EQ(browser_->LoadFromString(u"<html><body><p>All of it</p></body></html>"), S_OK);
  EXPECT_EQ(browser_->ExecCommand(OLECMDID_SELECTALL, OLECMDEXECOPT_DODEFAULT, {}, nullptr), S_OK);
  EXPECT_EQ(browser_->textCursor().selectedText(), QStringLiteral("All of it"));
  // A command number that the control does not support gets an error code of its own, not a
  // general failure.
  EXPECT_EQ(browser_->ExecCommand(99, OLECMDEXECOPT_DODEFAULT, {}, nullptr), OLECMDERR_E_NOTSUPPORTED);

  questions_->answer("webBrowser.message", IDNO);
  EXPECT_EQ(browser_->ShowMessage(u"Leave the page?", u"Page", MB_YESNO), IDNO);
  EXPECT_EQ(browser_->ShowMessage(u"", u"Page", MB_OK), 0) << "no text, no message";
  browser_->SetGeneralOptions(wbgo(wbgoDontShowMessages));
  EXPECT_EQ(browser_->ShowMessage(u"Quiet", u"Page", MB_OK), 0);
  // Of the three messages only the first reached the question handler; the empty one and the one
  // silenced by the option did not.
  EXPECT_EQ(questions_->timesAsked("webBrowser.message"), 1);
}

TEST_F(WebBrowserTest, StreamsOptionsAndAssign) {
  // Starts with the UTF-8 byte-order mark, which shows the encoding. The text is split after \x9F
  // because the "e" that follows would otherwise be read as one more hex digit.
  TStringStream utf8("\xEF\xBB\xBF<html><body><p>Gr\xC3\xBC\xC3\x9F" "e</p></body></html>");
  ASSERT_EQ(browser_->LoadFromStream(utf8), S_OK);
  EXPECT_TRUE(browser_->toPlainText().contains(QStringLiteral(u"Grüße")));
  TStringStream empty;
  // Unlike an empty text, which clears the page and succeeds, an empty stream is an error.
  EXPECT_EQ(browser_->LoadFromStream(empty), E_FAIL);

  browser_->SetDownloadControlOptions(wbdc(wbdcDontExecuteActiveX) | wbdc(wbdcDontDownloadActiveX) |
                                      wbdc(wbdcDownloadImages));
  const std::vector<std::u16string> list{u"example.com"};
  // Setting a list removes both ActiveX options that were just set and keeps the picture option.
  browser_->SetActiveXWhiteList(&list);
  EXPECT_EQ(browser_->DownloadControlOptions(), wbdc(wbdcDownloadImages)) << "a white list allows ActiveX";
  ASSERT_NE(browser_->ActiveXWhiteList(), nullptr);
  EXPECT_EQ(*browser_->ActiveXWhiteList(), list);
  // The option can be set again while the list is there, and taking the list away must not change
  // it.
  browser_->SetDownloadControlOptions(wbdc(wbdcDontExecuteActiveX));
  browser_->SetActiveXWhiteList(nullptr);
  EXPECT_EQ(browser_->ActiveXWhiteList(), nullptr);
  EXPECT_EQ(browser_->DownloadControlOptions(), wbdc(wbdcDontExecuteActiveX)) << "dropping the list leaves the options";

  browser_->SetUserInterfaceOptions(wbui(wbuiDisableTextSelect) | wbui(wbuiDontUseScrollBars));
  browser_->OnLinkClick = [](TvdWebBrowserSimple*, const std::u16string&, bool&) {};
  // A fresh control with default options, so each value checked below must have come through
  // Assign.
  TvdWebBrowserSimple copy;
  copy.Assign(*browser_);
  EXPECT_EQ(copy.DownloadControlOptions(), wbdc(wbdcDontExecuteActiveX));
  EXPECT_EQ(copy.UserInterfaceOptions(), wbui(wbuiDisableTextSelect) | wbui(wbuiDontUseScrollBars));
  // Copying the options must also bring what follows from them: the host flags, the scroll bars
  // and the text selection.
  EXPECT_EQ(copy.HostFlags(), DOCHOSTUIFLAG_DIALOG | DOCHOSTUIFLAG_SCROLL_NO);
  EXPECT_EQ(copy.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_FALSE(copy.textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_TRUE(static_cast<bool>(copy.OnLinkClick));
  // A handler that the source never had stays empty in the copy.
  EXPECT_FALSE(static_cast<bool>(copy.OnContextMenu));
}

}  // namespace
}  // namespace vd

/*
 * Checks what becomes of an exception nobody caught: dropped, written to a report file, shown in a
 * dialog, or passed on to the error-report form. ApplicationHandleException makes that choice,
 * ShowExceptionDialog opens the dialog directly, and HandleThreadException brings a worker's
 * exception over to the user interface thread. Since the dialogs are modal, a test installs its
 * callback with watchModals before the call, and the callback inspects the window and closes it.
 * Message boxes are answered and recorded by questions_, while report files and queued reports are
 * read back from the fixture.
 */
#include "lib/integration/ui/ExceptDlg.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "lib/common/vdMM_Utils.h"
#include "lib/integration/ui/ExceptSend.h"
#include "platform/CodePage.h"
#include "qern/src/QERNExceptions.h"
#include "tests/lib/controls/ScreenFitChecks.h"
#include "tests/lib/integration/ui/ReportUiFixture.h"

namespace vd {
namespace {

using test::ReportUiTest;

// make_exception_ptr stores a copy of the static type E, so the concrete class has to be passed.
// Through a reference to a base class the derived part would be cut off and the exception would
// take another road.
template <class E>
std::exception_ptr raised(const E& error) {
  return std::make_exception_ptr(error);
}

std::string narrow(const std::u16string& text) { return platform::fromWide(text, platform::CP_UTF8); }

class ExceptDlgTest : public ReportUiTest {};

TEST_F(ExceptDlgTest, EachKindOfExceptionTakesItsRoad) {
  struct Case {
    std::exception_ptr exception;
    const char* reported;  // the report's visible flag, or nullptr for no report
    const char* shown;     // the class of the window shown, or nullptr for none
    const char* why;
  };
  const Case cases[] = {
      {raised(EAbort()), nullptr, nullptr, "a silent abort"},
      {raised(EListError("List index out of bounds (3)")), "False", nullptr, "a programming error: reported only"},
      {raised(std::out_of_range("vector::_M_range_check")), "False", nullptr, "the C++ kind of the same"},
      {raised(QERNConnectException("socket is not active")), nullptr, "vd::TfrmSendException",
       "a lost connection: the error-report form"},
      {raised(EConvertError("'x' is not a number")), "True", "vd::TExceptionDialog", "reported and shown"},
      {raised(VDUserException("Please enter a name")), nullptr, "vd::TExceptionDialog", "meant for the user"},
      {raised(std::runtime_error("plain")), "True", "vd::TExceptionDialog", "any other exception"},
      {raised(42), "True", "vd::TExceptionDialog", "not even an exception class"},
  };
  for (const auto& c : cases) {
    // Reports are counted for each case, so those of the case before must be gone.
    removeReportFiles();
    std::string shown;
    std::string prefix;
    // The callback has to end the window, as the modal call would not return otherwise. If no
    // window opens, shown stays empty, which is what the cases without a window expect.
    watchModals([&](QWidget& window) {
      shown = window.metaObject()->className();
      if (auto* form = qobject_cast<TfrmSendException*>(&window)) prefix = form->SubjectPrefix();
      static_cast<TvdCustomForm&>(window).SetModalResult(mrCancel);
    });
    ApplicationHandleException(c.exception);
    stopWatching();
    const auto files = reportFiles();
    if (c.reported == nullptr) {
      EXPECT_TRUE(files.empty()) << c.why;
    } else {
      ASSERT_EQ(files.size(), 1u) << c.why;
      // The flag says whether the user saw the exception: "False" for those that are reported
      // silently, "True" for those that also get a dialog.
      EXPECT_EQ(files[0].visible, c.reported) << c.why;
    }
    EXPECT_EQ(shown, c.shown ? c.shown : "") << c.why;
    if (c.shown != nullptr && std::string(c.shown) == "vd::TfrmSendException") {
      EXPECT_EQ(prefix, "socket is not active") << "the message is the subject's prefix";
    }
  }
  // The flag has to be down again after the last dialog, or the next exception would be sent to
  // the standard box.
  EXPECT_FALSE(ExceptionDialogShowing());
}

TEST_F(ExceptDlgTest, AnExceptionWhileTheDialogIsOpenGoesToTheStandardBox) {
  // The answer is set beforehand because the box comes up in the middle of the first dialog.
  questions_->answerDefault("integration.exception");
  watchModals([&](QWidget& window) {
    if (auto* dialog = qobject_cast<TExceptionDialog*>(&window)) {
      EXPECT_TRUE(ExceptionDialogShowing());
      // Called from within the modal loop of the first dialog, this must not open a second
      // TExceptionDialog on top of it.
      ApplicationHandleException(raised(EConvertError("second")));
      dialog->SetModalResult(mrOk);
    }
  });
  ApplicationHandleException(raised(EConvertError("first")));
  EXPECT_EQ(questions_->timesAsked("integration.exception"), 1);
  ASSERT_EQ(questions_->asked().size(), 1u);
  // The box shows the message as it is, whereas the dialog would have turned it into "second."
  // with a full stop.
  EXPECT_EQ(narrow(questions_->asked()[0].text), "second");
  EXPECT_EQ(reportFiles().size(), 2u) << "both are reported";
}

TEST_F(ExceptDlgTest, TheMessageEndsInOneFullStopAndBreaksLinesWithCrLf) {
  TExceptionDialog dialog;
  // A lone CR or LF becomes CR LF, and an existing CR LF is not doubled. The full stop goes to the
  // very end: the trailing CR of the fourth case first becomes a line break, and the stop then
  // stands on a line of its own.
  const std::pair<const char*, const char16_t*> cases[] = {
      {"Cannot open file", u"Cannot open file."},
      {"Cannot open file.", u"Cannot open file."},
      {"first\nsecond", u"first\r\nsecond."},
      {"first\r\nsecond\r", u"first\r\nsecond\r\n."},
      {"", u"."},
  };
  for (const auto& [message, shown] : cases) {
    dialog.SetException(raised(Exception(message)), "");
    EXPECT_EQ(dialog.MessageText(), shown) << message;
  }
}

TEST_F(ExceptDlgTest, DetailsHoldTheReportAndFoldAway) {
  std::u16string copied;
  watchModals([&](QWidget& window) {
    auto& dialog = static_cast<TExceptionDialog&>(window);
    // The details arrive some time after the dialog opens, so events are processed until they are
    // there.
    ASSERT_TRUE(processUntil([&] { return dialog.DetailsBuilt(); }));
    EXPECT_TRUE(dialog.OkBtn->isEnabled());
    EXPECT_TRUE(dialog.SendBtn->isVisible());
    const QString details = dialog.DetailsMemo->toPlainText();
    EXPECT_TRUE(details.contains("Exception class: EConvertError")) << details.toStdString();
    EXPECT_TRUE(details.contains("Exception message: bad value"));
    EXPECT_TRUE(details.contains("RAW STACK LIST"));

    EXPECT_FALSE(dialog.DetailsVisible()) << "the details start hidden";
    EXPECT_EQ(dialog.DetailsBtn->text(), "&Details >>");
    EXPECT_EQ(dialog.height(), 119);
    EXPECT_FALSE(dialog.DetailsMemo->isVisible());
    dialog.DetailsBtn->click();
    EXPECT_TRUE(dialog.DetailsVisible());
    EXPECT_EQ(dialog.DetailsBtn->text(), "<< &Details");
    EXPECT_EQ(dialog.height(), 266);
    EXPECT_TRUE(dialog.DetailsMemo->isVisible());
    // Stands for the user dragging the dialog larger. The height has to be remembered on folding:
    // 266 becomes 400, folds to 119 and returns to 400, not to the initial 266.
    dialog.resize(dialog.width(), 400);
    dialog.DetailsBtn->click();
    EXPECT_EQ(dialog.height(), 119);
    dialog.DetailsBtn->click();
    EXPECT_EQ(dialog.height(), 400) << "the details come back at the size the user gave them";

    dialog.CopyReportToClipboard();
    copied = QGuiApplication::clipboard()->text().toStdU16String();
    dialog.OkBtn->click();
  });
  ShowExceptionDialog(raised(EConvertError("bad value")));
  // Also proves that the dialog appeared at all. Without it none of the checks in the callback
  // would have run, and the test would pass with nothing tested.
  ASSERT_FALSE(copied.empty());
  EXPECT_EQ(copied.rfind(u"bad value.\r\n\r\n", 0), 0u) << "message, empty line, report";
  EXPECT_NE(copied.find(u"Exception class: EConvertError\r\n"), std::u16string::npos);
}

TEST_F(ExceptDlgTest, SendHandsTheMessageAndTheReportToTheErrorReportForm) {
  std::string prefix;
  // The callback runs once for each of two windows. Nothing but the click on Send closes the
  // first, so that click has to end the dialog as well as lead to the form.
  watchModals([&](QWidget& window) {
    if (auto* dialog = qobject_cast<TExceptionDialog*>(&window)) {
      ASSERT_TRUE(processUntil([&] { return dialog->DetailsBuilt(); }));
      dialog->SendBtn->click();
    } else if (auto* form = qobject_cast<TfrmSendException*>(&window)) {
      prefix = form->SubjectPrefix();
      form->mmDescription->setPlainText("It happened on saving");
      form->cbAttachScreenshot->setChecked(false);
      form->btnSend->click();
    }
  });
  ShowExceptionDialog(raised(EConvertError("bad value")));
  // From the dialog the subject has a fixed prefix. A lost connection, which opens the form
  // directly, uses the exception's message instead.
  EXPECT_EQ(prefix, "New bug");
  ASSERT_EQ(manager_->Count(), 1u);
  const auto folders = queuedFolders();
  ASSERT_EQ(folders.size(), 1u);
  pugi::xml_document report;
  ASSERT_TRUE(report.load_file((folders[0] / "report").c_str()));
  const std::string exception =
      report.child("report").find_child_by_attribute("info", "name", "Exception").text().get();
  // The form receives the text as the dialog showed it, with the full stop added, and not the raw
  // message of the exception.
  EXPECT_EQ(exception, "bad value.\n");
  const std::string log = readFile(folders[0] / "log.txt");
  EXPECT_NE(log.find("Exception class: EConvertError\r\n"), std::string::npos) << "the details are the log";
}

// On a small screen and on a scaled one, the dialog with its details open and the report form it leads to lie
// whole on the screen, their buttons within reach; clicked, they answer.
TEST_F(ExceptDlgTest, TheDialogAndTheReportFormFitASmallOrScaledScreen) {
  for (const test::TSmallScreen& screen : test::kSmallScreens) {
    SCOPED_TRACE(screen.name);
    int windows = 0;
    const auto fits = [&](QWidget& window, const std::vector<QPushButton*>& buttons, const std::string& picture) {
      ++windows;
      // The guard keeps a window without a TDialogFit from crashing the test, and the next line
      // reports it as a failure.
      if (TDialogFit* fit = test::dialogFit(window)) fit->fitInto(screen.area);
      EXPECT_NE(test::dialogFit(window), nullptr);
      // The new geometry takes effect through events, so these have to run before anything is
      // measured.
      QApplication::processEvents();
      EXPECT_TRUE(screen.area.contains(test::outerRect(window))) << "the frame, title bar included, lies on the screen";
      for (QPushButton* button : buttons)
        EXPECT_TRUE(test::reachable(*button, screen.area)) << button->text().toStdString();
      if (screen.area.height() != 400) test::saveScreen(window, screen.area, picture + "-" + screen.name);
    };
    watchModals([&](QWidget& window) {
      if (auto* dialog = qobject_cast<TExceptionDialog*>(&window)) {
        ASSERT_TRUE(processUntil([&] { return dialog->DetailsBuilt(); }));
        // Opened before measuring, because the dialog is at its tallest with the details showing.
        QTest::mouseClick(dialog->DetailsBtn, Qt::LeftButton);
        EXPECT_TRUE(dialog->DetailsMemo->isVisible());
        fits(*dialog, {dialog->OkBtn, dialog->DetailsBtn, dialog->SendBtn}, "exception-dialog");
        QTest::mouseClick(dialog->SendBtn, Qt::LeftButton);
      } else if (auto* form = qobject_cast<TfrmSendException*>(&window)) {
        fits(*form, {form->btnSend, form->btnCancel}, "exception-report");
        QTest::mouseClick(form->btnCancel, Qt::LeftButton);
      }
    });
    ShowExceptionDialog(raised(EConvertError("bad value")));
    stopWatching();
    // One dialog and one form. A smaller count would mean that a window never came up and its
    // checks were skipped.
    EXPECT_EQ(windows, 2);
    EXPECT_EQ(manager_->Count(), 0u) << "the report form was cancelled";
  }
}

TEST_F(ExceptDlgTest, AFatalOutOfMemoryEndsTheProcessWithCode203) {
  int haltedWith = 0;
  // Replaces the real end of the process by a note of the code, without which the test program
  // itself would end here.
  setProcessHalt([&](int code) { haltedWith = code; });
  questions_->answerDefault("integration.fatalError");
  watchModals([](QWidget& window) { static_cast<TvdCustomForm&>(window).SetModalResult(mrOk); });
  ShowExceptionDialog(raised(EOutOfMemoryFatal(SOutOfMemoryFatal)));
  // The hook refers to a local variable, so it must be removed before the test returns.
  setProcessHalt({});
  EXPECT_EQ(haltedWith, 203);
  ASSERT_EQ(questions_->asked().size(), 1u);
  EXPECT_EQ(questions_->asked()[0].caption, u"Fatal Error");
  EXPECT_EQ(questions_->asked()[0].text,
            u"The Vendalore system is currently unstable and will be terminated.\r\n"
            u"If the problem persists, please contact Vendalore Live Support.");

  haltedWith = 0;
  // The callback installed above is still active and closes this dialog too.
  ShowExceptionDialog(raised(EOutOfMemory("Out of memory")));
  EXPECT_EQ(haltedWith, 0) << "only the fatal kind ends the program";
}

TEST_F(ExceptDlgTest, AWorkerThreadsExceptionIsShownOnTheUserInterfaceThread) {
  std::string details;
  bool onMainThread = false;
  watchModals([&](QWidget& window) {
    auto& dialog = static_cast<TExceptionDialog&>(window);
    onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    processUntil([&] { return dialog.DetailsBuilt(); });
    details = dialog.DetailsMemo->toPlainText().toStdString();
    dialog.SetModalResult(mrOk);
  });
  std::thread worker([] {
    try {
      throw EConvertError("in the worker");
    } catch (...) {
      // current_exception is valid only inside the handler, so the exception is picked up here,
      // along with the label that the report gives as the thread.
      HandleThreadException(std::current_exception(), "4711 downloader");
    }
  });
  // The main thread processes no events while it waits here, so HandleThreadException must return
  // without waiting for the dialog. If it did wait, both threads would block each other.
  worker.join();
  // The dialog opens from this event loop, on the main thread, after the worker has already ended.
  ASSERT_TRUE(processUntil([&] { return !details.empty(); }));
  EXPECT_TRUE(onMainThread);
  EXPECT_NE(details.find("Thread: 4711 downloader"), std::string::npos) << details;
}

TEST_F(ExceptDlgTest, ReportsNameTheScreenAlsoWhenBuiltOnAWorkerThread) {
  const QSize size = QGuiApplication::primaryScreen()->size();
  const std::string expected = "Display        : " + std::to_string(size.width()) + "x" +
                               std::to_string(size.height()) + " pixels, " +
                               std::to_string(QGuiApplication::primaryScreen()->depth()) + " bpp";
  TReportLines lines;
  // A worker thread may not query the screen through the GUI classes, so the report has to rely on
  // what was recorded earlier.
  std::thread worker([&] { buildExceptionLog(nullptr, TReportInfo{}, lines); });
  worker.join();
  EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
  UnInitializeHandler();
  // The same lines are passed again, and the check below finds no Display line in them, so the
  // function has to replace the old content and not append to it.
  buildExceptionLog(nullptr, TReportInfo{}, lines);
  EXPECT_EQ(std::find_if(lines.begin(), lines.end(), [](const auto& line) { return line.rfind("Display", 0) == 0; }),
            lines.end())
      << "without the handlers the report knows no screen";
  // Puts the handlers back for the tests that run after this one in the same process.
  InitializeHandler();
}

}  // namespace
}  // namespace vd

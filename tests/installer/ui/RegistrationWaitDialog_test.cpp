#include "installer/ui/RegistrationWaitDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "lib/common/ui/vdQtDispatcher.h"
#include "lib/controls/vdProgress.h"

namespace vd {
namespace {

using namespace std::chrono_literals;

TEST(RegistrationWaitDialog, ShowsUntilTheReplyArrives) {
  installQtDispatcher();
  QString caption, text;
  int position = -1;
  bool sawModal = false;
  TRequestTransport transport{registrationWaitDialog(),
                              // A GET that takes a while, so that the dialog is up when its reply is handed over.
                              [&](const std::string& url, std::string& reply, std::stop_token) {
                                std::this_thread::sleep_for(300ms);
                                reply = "+srv\ndb\n" + url.substr(url.find("email=") + 6);
                                return true;
                              },
                              {}};
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (auto* form = qobject_cast<TfrmVDProgress*>(QApplication::activeModalWidget())) {
      sawModal = true;
      caption = form->windowTitle();
      text = form->TextLabel()->text();
      position = form->ProgressBar()->value();
    }
  });
  probe.start(10);
  TResolveRequest request(u"reg.example", u"443", true);
  request.transport = transport;
  request.addParam(u"email", u"joe");
  const TServerResult result = request.execute(false);
  probe.stop();
  EXPECT_EQ(result.flags, rfExists);
  EXPECT_EQ(result.user, u"joe");
  EXPECT_TRUE(sawModal);
  EXPECT_EQ(caption, "Please Wait...");
  EXPECT_EQ(text, "Connecting to the Vendalore Server");
  EXPECT_EQ(position, 1);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the reply ended the dialog";
}

TEST(RegistrationWaitDialog, AReplyBeforeTheShowEndsItAtOnce) {
  TRegistrationWaitDialog dialog;
  dialog.close();
  dialog.showModal();  // returns at once
  EXPECT_FALSE(dialog.form()->isVisible());
}

// A quiet request's wait shows nothing: the windows there go on with their timers but take no input, a window
// opened meanwhile (a question the close asks) takes its own, and the input comes back once the wait ends, by
// the reply (answering true) or by the program's end, which leaves every loop (false: the request stops).
TEST(RegistrationWaitDialog, AQuietWaitShowsNothingAndTakesNoInputUntilItEnds) {
  struct Case {
    const char* what;
    bool programEnd;
  };
  for (const Case& c : {Case{"ended by the reply", false}, Case{"ended by the program's end", true}}) {
    SCOPED_TRACE(c.what);
    QLineEdit before;
    before.show();
    std::unique_ptr<QLineEdit> opened;
    TRegistrationWaitDialog wait(false);
    EXPECT_EQ(wait.form(), nullptr);
    int ticks = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    ticking.start(10);
    bool modal = true;
    QTimer::singleShot(200, [&] {
      modal = QApplication::activeModalWidget() != nullptr;
      QTest::keyClicks(&before, QStringLiteral("a"));
      QTest::mouseDClick(&before, Qt::LeftButton);
      opened = std::make_unique<QLineEdit>();
      opened->show();
      QTest::keyClicks(opened.get(), QStringLiteral("b"));
      if (c.programEnd) {
        QCoreApplication::exit(0);
      } else {
        wait.close();
      }
    });
    const auto started = std::chrono::steady_clock::now();
    const bool answered = wait.showModal();
    const auto took = std::chrono::steady_clock::now() - started;
    ticking.stop();
    if (c.programEnd) {
      // No main loop to leave here: run one for a moment, so that later loops run again.
      QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
      QCoreApplication::exec();
    }
    EXPECT_EQ(answered, !c.programEnd);
    EXPECT_LT(took, 2s);
    EXPECT_GE(ticks, 10) << "the timers stood still";
    EXPECT_FALSE(modal) << "nothing modal is shown";
    EXPECT_EQ(before.text(), QString()) << "a window there took input during the wait";
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->text(), QStringLiteral("b")) << "a window opened during the wait took no input";
    QTest::keyClicks(&before, QStringLiteral("c"));
    EXPECT_EQ(before.text(), QStringLiteral("c")) << "the input did not come back";
  }
}

}  // namespace
}  // namespace vd

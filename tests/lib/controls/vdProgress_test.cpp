/*
 * Tests the modal progress dialog together with TvdProgressSource, through which a worker thread
 * reports text and position and learns of a cancel. The fixture installs a dispatcher that carries
 * a worker's calls to the Qt event loop of the test. ShowModal, and ShowProgress without a form,
 * block until the dialog ends, so whenModal is armed beforehand and acts from inside the dialog's
 * loop.
 */
#include "lib/controls/vdProgress.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "lib/common/vdDispatcher.h"

namespace vd {
namespace {

// Worker threads reach the Qt event loop of the test, as the program's Qt dispatcher does.
class QtLoopDispatcher : public IvdDispatcher {
 public:
  void synchronize(TDispatcherTask task) override {
    // The user-interface thread runs the task directly: a blocking queued call to its own thread
    // would wait for itself for ever.
    if (isUIThread()) {
      task();
      return;
    }
    // The caller waits until the task has run, so the reference to task stays valid.
    QMetaObject::invokeMethod(qApp, [&task] { task(); }, Qt::BlockingQueuedConnection);
  }
  // Does not wait for the task, so it is moved into the queued call instead of being referred to.
  void post(TDispatcherTask task) override { QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection); }
  // The wait time is ignored and the result is 0 whether or not events were handled.
  int processPending(std::chrono::milliseconds) override {
    QCoreApplication::processEvents();
    return 0;
  }
  bool isUIThread() const override { return QThread::currentThread() == qApp->thread(); }
};

class ProgressTest : public ::testing::Test {
 protected:
  ProgressTest() { previous_ = setDispatcher(&dispatcher_); }
  // Queued calls are delivered while this dispatcher is still installed. The previous one is put
  // back before the member dispatcher_ is destroyed.
  ~ProgressTest() override {
    QCoreApplication::processEvents();
    setDispatcher(previous_);
  }

  // Runs `step` on the user-interface thread once the modal dialog shows.
  static void whenModal(std::function<void(TfrmVDProgress*)> step) {
    // Owned by the application, so the timer is still freed if no dialog ever shows.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll, step] {
      if (auto* dialog = qobject_cast<TfrmVDProgress*>(QApplication::activeModalWidget())) {
        poll->deleteLater();
        // Stopped before the step runs, because a step may run the event loop itself and the timer
        // would then start it a second time.
        poll->stop();
        step(dialog);
      }
    });
    poll->start(10);
  }

  QtLoopDispatcher dispatcher_;
  IvdDispatcher* previous_ = nullptr;
};

TEST_F(ProgressTest, AWorkerReportsProgressAndTheUserCancels) {
  TvdProgressSource source;
  int cancelEvents = 0;
  source.OnCancel = [&](TvdProgressSource*) { ++cancelEvents; };
  // Atomic because the worker writes these two while the user-interface thread reads.
  std::atomic<bool> halfWay{false};
  std::atomic<int> stoppedAt{-1};
  std::thread worker([&] {
    for (int i = 0; i <= 1000; ++i) {
      if (source.Cancelled()) {
        stoppedAt = i;
        return;
      }
      // The position stays at 50 while the loop goes on. The 1001 rounds of 5 ms last at least
      // five seconds, so the worker is still busy when the user cancels.
      source.SetPosition(std::min(i, 50));
      if (i == 50) {
        source.SetText(u"Half way");
        halfWay = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  int seenPosition = -1;
  QString seenText;
  whenModal([&](TfrmVDProgress* dialog) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return halfWay.load(); }, 10000));
    // Waiting keeps the event loop running, which lets the worker's reports reach the bar. The
    // flag alone does not prove that the dialog shows them yet.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->ProgressBar()->value() == 50; }, 10000));
    seenPosition = dialog->ProgressBar()->value();
    seenText = dialog->TextLabel()->text();
    EXPECT_EQ(source.Dialog(), dialog);
    dialog->CancelButton()->click();
  });
  const bool finished =
      TfrmVDProgress::ShowProgress(nullptr, u"Please Wait...", u"Working", 0, 50, 0, true, false, &source);
  // Joined before the checks and before source goes out of scope, as the worker uses both source
  // and stoppedAt.
  worker.join();
  EXPECT_FALSE(finished) << "cancelled";
  EXPECT_EQ(seenPosition, 50);
  EXPECT_EQ(seenText, "Half way");
  EXPECT_TRUE(source.Cancelled());
  EXPECT_EQ(cancelEvents, 1);
  EXPECT_GE(stoppedAt.load(), 0) << "the worker saw the cancel and stopped early";
  EXPECT_EQ(source.Dialog(), nullptr) << "the freed dialog is forgotten";
}

TEST_F(ProgressTest, TheWorkersCompletionEndsTheDialogWithOk) {
  std::thread worker;
  whenModal([&](TfrmVDProgress* dialog) {
    // Started from the step, so the dialog surely exists. The result is set through synchronize
    // because widgets may be touched only on the user-interface thread.
    worker = std::thread([dialog] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      vdDispatcher().synchronize([dialog] { dialog->SetModalResult(mrOk); });
    });
  });
  EXPECT_TRUE(TfrmVDProgress::ShowProgress(nullptr, u"Please Wait...", u"Sending", 0, 2, 1, true, true, nullptr));
  worker.join();
}

TEST_F(ProgressTest, TheRegistrationSendersDialogCannotBeClosedByTheUser) {
  auto* form = vdCreateForm<TfrmVDProgress>();
  // Given an existing form, the call shows it and returns false without waiting for an answer, so
  // the state can be checked before ShowModal runs it.
  EXPECT_FALSE(TfrmVDProgress::ShowProgress(form, u"Please Wait...", u"Connecting to the Vendalore Server", 0, 2, 1,
                                            false, true, nullptr));
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->height(), 100);
  EXPECT_FALSE(form->CancelAllowed());
  EXPECT_TRUE(form->CancelButton()->isHidden());
  EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowCloseButtonHint)) << "no close box";
  EXPECT_EQ(form->ProgressBar()->value(), 1);
  EXPECT_EQ(form->windowTitle(), "Please Wait...");
  // Hidden first so that ShowModal can bring the form up again as a modal one.
  form->hide();

  std::thread worker;
  whenModal([&](TfrmVDProgress* dialog) {
    EXPECT_FALSE(dialog->close()) << "the system's close is refused";
    QTest::keyClick(dialog, Qt::Key_F4, Qt::AltModifier);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible()) << "Alt+F4 and Escape do nothing";
    worker = std::thread([dialog] { vdDispatcher().synchronize([dialog] { dialog->SetModalResult(mrOk); }); });
  });
  EXPECT_EQ(form->ShowModal(), mrOk) << "only the reply ends it";
  worker.join();
  TvdCustomForm::Free(form);
}

TEST_F(ProgressTest, WithCancelAllowedTheSystemsCloseCancels) {
  auto* form = vdCreateForm<TfrmVDProgress>();
  TvdProgressSource source;
  TfrmVDProgress::ShowProgress(form, u"c", u"t", 0, 10, 0, true, false, &source);
  // 25 pixels more than the 100 of the dialog that does not allow Cancel.
  EXPECT_EQ(form->height(), 125);
  form->hide();
  whenModal([](TfrmVDProgress* dialog) { EXPECT_TRUE(dialog->close()); });
  EXPECT_EQ(form->ShowModal(), mrCancel);
  // The system's close reaches the source as a cancel too, so a worker polling it would stop.
  EXPECT_TRUE(source.Cancelled());
  EXPECT_FALSE(form->Cancelled()) << "only the button marks the dialog itself";
  TvdCustomForm::Free(form);
}

TEST_F(ProgressTest, TheSourceIsAskedBeforeTheModalShow) {
  auto* form = vdCreateForm<TfrmVDProgress>();
  TvdProgressSource source;
  bool stop = false;
  // Runs before the dialog shows: it finds the dialog's "Connecting" and 3, and leaves
  // "Downloading" and 7, which the modal step then reads. As stop is captured by reference,
  // setting it later makes the same handler refuse to go on.
  source.OnUpdate = [&](TvdProgressSource* sender, bool& continueRun) {
    EXPECT_EQ(sender->Text(), u"Connecting");
    EXPECT_EQ(sender->Position(), 3) << "the dialog's values are pushed in first";
    sender->SetText(u"Downloading");
    sender->SetPosition(7);
    continueRun = !stop;
  };
  TfrmVDProgress::ShowProgress(form, u"c", u"Connecting", 0, 10, 3, false, false, &source);
  form->hide();
  whenModal([](TfrmVDProgress* dialog) {
    EXPECT_EQ(dialog->TextLabel()->text(), "Downloading");
    EXPECT_EQ(dialog->ProgressBar()->value(), 7);
    dialog->SetModalResult(mrOk);
  });
  EXPECT_EQ(form->ShowModal(), mrOk);

  stop = true;
  // The handler expects "Connecting" and 3 on each run, so the values changed by the first run are
  // put back.
  form->TextLabel()->setText("Connecting");
  form->ProgressBar()->setValue(3);
  EXPECT_EQ(form->ShowModal(), mrCancel) << "the source said stop: the dialog ends before it shows";
  EXPECT_FALSE(form->isVisible());
  TvdCustomForm::Free(form);
}

TEST_F(ProgressTest, ASourceThatGoesIsForgotten) {
  auto* form = vdCreateForm<TfrmVDProgress>();
  {
    // The source lives only in this block, while the form outlasts it. The form must drop its
    // pointer when the source is destroyed.
    TvdProgressSource source;
    TfrmVDProgress::ShowProgress(form, u"c", u"t", 0, 10, 0, true, false, &source);
    EXPECT_EQ(form->Source(), &source);
  }
  EXPECT_EQ(form->Source(), nullptr);
  // With no source to tell, the click still marks the dialog itself as cancelled.
  form->CancelButton()->click();
  EXPECT_TRUE(form->Cancelled());
  TvdCustomForm::Free(form);
}

TEST_F(ProgressTest, AScreenshotForTheEye) {
  const char* folder = std::getenv("VD_GRAB_DIR");
  if (folder == nullptr) GTEST_SKIP() << "set VD_GRAB_DIR to keep a picture of the dialog";
  auto* form = vdCreateForm<TfrmVDProgress>();
  TfrmVDProgress::ShowProgress(form, u"Please Wait...", u"Connecting to the Vendalore Server", 0, 2, 1, true, true,
                               nullptr);
  // save() does not create folders, so the one named by the variable must already exist.
  ASSERT_TRUE(form->grab().save(QString::fromUtf8(folder) + "/progress.png"));
  TvdCustomForm::Free(form);
}

}  // namespace
}  // namespace vd

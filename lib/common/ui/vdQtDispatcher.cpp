/*
 * Runs tasks on the thread of the Qt application object by queuing them in its event loop.
 * synchronize waits for its task and hands back its exception, whereas post returns at once and
 * reports one. Both count queued tasks in ran_, from which processPending works out how many ran.
 * The application must exist before a dispatcher is created.
 */
#include "lib/common/ui/vdQtDispatcher.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <exception>
#include <utility>

#include "lib/common/vdExceptionHooks.h"

namespace vd {

namespace {

constexpr const char* kNoApplication = "The user-interface thread no longer takes tasks";

QCoreApplication* application() { return QCoreApplication::instance(); }

}  // namespace

TvdQtDispatcher::TvdQtDispatcher() {
  if (application() == nullptr) throw EDispatcherClosed(kNoApplication);
}

bool TvdQtDispatcher::isUIThread() const {
  QCoreApplication* app = application();
  return app != nullptr && QThread::currentThread() == app->thread();
}

void TvdQtDispatcher::synchronize(TDispatcherTask task) {
  if (isUIThread()) {
    // Run directly, because a blocking queued call to the current thread would deadlock. Such a
    // task is not counted in ran_.
    task();
    return;
  }
  QCoreApplication* app = application();
  if (app == nullptr) throw EDispatcherClosed(kNoApplication);
  std::exception_ptr error;
  bool ran = false;
  const bool queued = QMetaObject::invokeMethod(
      app,
      [&] {
        ran = true;
        ++ran_;
        try {
          task();
        } catch (...) {
          // Carried over to the waiting thread, since an exception must not pass through Qt's
          // event loop.
          error = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  // The application object went away before it got to the task.
  if (!queued || !ran) throw EDispatcherClosed(kNoApplication);
  if (error) std::rethrow_exception(error);
}

void TvdQtDispatcher::post(TDispatcherTask task) {
  QCoreApplication* app = application();
  // Without an application the task is dropped silently, whereas synchronize throws.
  if (app == nullptr) return;
  QMetaObject::invokeMethod(
      app,
      [this, task = std::move(task)] {
        ++ran_;
        try {
          task();
        } catch (...) {
          reportExceptionTakeCurrent();
        }
      },
      Qt::QueuedConnection);
}

int TvdQtDispatcher::processPending(std::chrono::milliseconds maxWait) {
  if (!isUIThread()) return 0;
  const int before = ran_.load();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  if (ran_.load() == before && maxWait.count() > 0) {
    // Wait for the next event, but no longer than maxWait: the timer is an event of its own.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(static_cast<int>(maxWait.count()));
    // Any event ends the wait, so the result can be 0 before maxWait has passed.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return ran_.load() - before;
}

void installQtDispatcher() {
  // Never deleted, because queued tasks hold a pointer to it.
  static TvdQtDispatcher* dispatcher = new TvdQtDispatcher;
  setDispatcher(dispatcher);
}

}  // namespace vd

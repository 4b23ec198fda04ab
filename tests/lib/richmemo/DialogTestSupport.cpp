/*
 * Drives a modal dialog from a repeating timer: the caller arms it before opening the dialog, and
 * the dialog's own event loop then fires the ticks that look for it.
 */
#include "tests/lib/richmemo/DialogTestSupport.h"

#include <gtest/gtest.h>

#include <QDialog>

#include "tests/lib/richmemo/MemoTestSupport.h"

namespace vd::test {

void whenModalDialog(const char* className, std::function<void(QWidget& dialog)> step) {
  auto* timer = new QTimer(qApp);
  auto tries = std::make_shared<int>(0);
  const std::string wanted = className;
  QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, wanted, step] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal->inherits(wanted.c_str()) && modal->isVisible()) {
      // Stopped before the step runs, because a step with an event loop of its own would otherwise
      // let the timer fire again.
      timer->stop();
      timer->deleteLater();
      QApplication::setActiveWindow(modal);
      step(*modal);
      return;
    }
    if (++*tries > 2000) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal " << wanted << " came up";
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    }
  });
  timer->start(5);
}

QString writeDialogScreenshot(QWidget& widget, const QString& name) { return writeScreenshot(widget, name); }

}  // namespace vd::test

/*
 * Builds the starting state for a memo test and saves widget pictures; makeShownMemo ends with
 * settle, so events posted by showing and focusing are handled before the test goes on.
 */
#include "tests/lib/richmemo/MemoTestSupport.h"

#include <QCoreApplication>
#include <QDir>

#include "lib/richview/engine/ui/RichViewEdit.h"
#include "tests/support/TestSandbox.h"

namespace vd::test {

std::unique_ptr<TvdRichMemo> makeShownMemo() {
  auto memo = std::make_unique<TvdRichMemo>();
  memo->resize(640, 400);
  memo->show();
  QApplication::setActiveWindow(memo.get());
  memo->Editor()->setFocus();
  settle();
  return memo;
}

void settle() {
  // Several rounds, because handling one event can post another.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

QString writeScreenshot(QWidget& widget, const QString& name) {
  const QString path = QString::fromStdString(picturePath(name.toStdString() + ".png").string());
  widget.grab().save(path);
  return path;
}

}  // namespace vd::test

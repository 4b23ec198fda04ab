#include "installer/ui/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace vd {
namespace {

// The frame a window manager adds, assumed until the window shows with its own.
constexpr QMargins kAssumedFrame(4, 30, 4, 4);
// The least a form shrinks to on a tiny screen.
constexpr QSize kSmallest(240, 160);

}  // namespace

TScreenFit::TScreenFit(QWidget& form, QSize designed, std::function<bool()> wanted)
    : QObject(&form), form_(form), designed_(designed), wanted_(std::move(wanted)) {
  form_.installEventFilter(this);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    connect(screen, &QScreen::availableGeometryChanged, this, [this] { fit(); });
  }
  fit();
}

void TScreenFit::fit() {
  const QWindow* window = form_.windowHandle();
  const QScreen* screen = window != nullptr ? window->screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) fitInto(screen->availableGeometry());
}

void TScreenFit::fitInto(const QRect& available) {
  if ((wanted_ && !wanted_()) || available.isEmpty()) return;
  // Qt measures in device-independent pixels, so a scaled screen offers less room here and the form, at
  // its designed size, grows on it as the screen's scale says.
  const QRect outer = form_.frameGeometry();
  const QRect inner = form_.geometry();
  QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                 outer.bottom() - inner.bottom());
  if (frame.isNull() && !form_.isVisible()) frame = kAssumedFrame;
  const QSize room = available.size().shrunkBy(frame);
  const QSize size = designed_.boundedTo(room).expandedTo(kSmallest);
  form_.setFixedSize(size);
  const QSize outerSize = size.grownBy(frame);
  QPoint topLeft = available.topLeft() + QPoint((available.width() - outerSize.width()) / 2,
                                                (available.height() - outerSize.height()) / 2);
  // The title bar stays on the screen even when the form is larger than the screen.
  topLeft.setX(std::max(topLeft.x(), available.left()));
  topLeft.setY(std::max(topLeft.y(), available.top()));
  form_.move(topLeft);
}

bool TScreenFit::eventFilter(QObject* watched, QEvent* event) {
  // The window manager's frame is known once the window shows; fit again with it.
  if (watched == &form_ && event->type() == QEvent::Show && !fittedWhenShown_) {
    fittedWhenShown_ = true;
    QTimer::singleShot(0, this, [this] { fit(); });
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace vd

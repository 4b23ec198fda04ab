#include "lib/controls/vdScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace vd {
namespace {

// The frame a window manager adds, assumed until the window shows with its own.
constexpr QMargins kAssumedFrame(4, 30, 4, 4);
// The least a form shrinks to on a tiny screen.
constexpr QSize kSmallest(240, 160);

// Platforms that draw no window frames, so that none is to be assumed.
bool framelessPlatform() {
  const QString name = QGuiApplication::platformName();
  return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}

}  // namespace

TScreenFit::TScreenFit(QWidget& form, QSize designed, std::function<bool()> wanted, bool fixed)
    : QObject(&form), form_(form), designed_(designed), wanted_(std::move(wanted)), fixed_(fixed) {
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

QMargins TScreenFit::frame() const {
  const QRect outer = form_.frameGeometry();
  const QRect inner = form_.geometry();
  const QMargins known(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                       outer.bottom() - inner.bottom());
  // A window manager reparents the window into its frame some time after the show; until then Qt knows no
  // frame, and a form fitted without one would have its title bar above the screen.
  if (known.isNull() && (!form_.isVisible() || !framelessPlatform())) return kAssumedFrame;
  return known;
}

void TScreenFit::fitInto(const QRect& available) {
  if ((wanted_ && !wanted_()) || available.isEmpty()) return;
  area_ = available;
  // Qt measures in device-independent pixels, so a scaled screen offers less room here and the form, at
  // its designed size, grows on it as the screen's scale says.
  const QMargins frame = this->frame();
  fittedFrame_ = frame;
  const QSize room = available.size().shrunkBy(frame);
  const QSize size = designed_.boundedTo(room).expandedTo(kSmallest);
  if (fixed_) {
    form_.setFixedSize(size);
  } else {
    // A form whose content asks more than the room gives way.
    form_.setMinimumSize(form_.minimumSize().boundedTo(size));
    form_.resize(size);
  }
  const QSize outerSize = size.grownBy(frame);
  QPoint topLeft = available.topLeft() + QPoint((available.width() - outerSize.width()) / 2,
                                                (available.height() - outerSize.height()) / 2);
  // The title bar stays on the screen even when the form is larger than the screen.
  topLeft.setX(std::max(topLeft.x(), available.left()));
  topLeft.setY(std::max(topLeft.y(), available.top()));
  form_.move(topLeft);
}

bool TScreenFit::eventFilter(QObject* watched, QEvent* event) {
  // The window manager's frame comes after the show and may differ from the one assumed: fit again with it.
  if (watched == &form_ && !area_.isEmpty() &&
      (event->type() == QEvent::Show || event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
      frame() != fittedFrame_) {
    fitInto(area_);
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace vd

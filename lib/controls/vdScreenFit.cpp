#include "lib/controls/vdScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QSizeGrip>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>
#include <vector>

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

// Windows the window manager draws no frame around.
bool frameless(const QWidget& window) {
  const Qt::WindowFlags flags = window.windowFlags();
  const Qt::WindowType type = window.windowType();
  return (flags & (Qt::FramelessWindowHint | Qt::BypassWindowManagerHint)) != 0 || type == Qt::Popup ||
         type == Qt::ToolTip || type == Qt::SplashScreen;
}

QMargins frameOf(const QWidget& window) {
  const QRect outer = window.frameGeometry();
  const QRect inner = window.geometry();
  const QMargins known(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                       outer.bottom() - inner.bottom());
  // A window manager reparents the window into its frame some time after the show; until then Qt knows no
  // frame, and a form fitted without one would have its title bar above the screen.
  if (known.isNull() && !frameless(window) && (!window.isVisible() || !framelessPlatform())) return kAssumedFrame;
  return known;
}

// Where a window of the outer size goes so that it lies in the area, moved as little as it can be; the
// title bar stays on the screen even when the window is larger than it.
QPoint inside(QPoint topLeft, QSize outerSize, const QRect& area) {
  topLeft.setX(std::max(std::min(topLeft.x(), area.right() + 1 - outerSize.width()), area.left()));
  topLeft.setY(std::max(std::min(topLeft.y(), area.bottom() + 1 - outerSize.height()), area.top()));
  return topLeft;
}

bool fitsIn(QSize size, QSize room) { return size.width() <= room.width() && size.height() <= room.height(); }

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

QMargins TScreenFit::frame() const { return frameOf(form_); }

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
  const QPoint centred = available.topLeft() + QPoint((available.width() - outerSize.width()) / 2,
                                                      (available.height() - outerSize.height()) / 2);
  form_.move(inside(centred, outerSize, available));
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

// ---- TDialogFit ----------------------------------------------------------------------------------------------

TDialogFit::TDialogFit(QWidget& dialog) : QObject(&dialog), dialog_(dialog) {
  dialog_.installEventFilter(this);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    connect(screen, &QScreen::availableGeometryChanged, this, [this] {
      if (dialog_.isVisible() && pinned_.isEmpty()) {
        fitSize();
        place(false);
      }
    });
  }
}

void TDialogFit::fitInto(const QRect& available) {
  pinned_ = available;
  if (!dialog_.isVisible()) return;
  fitSize();
  place(false);
}

QMargins TDialogFit::frame() const { return frameOf(dialog_); }

QScrollArea* TDialogFit::Scroller() const { return static_cast<QScrollArea*>(scroller_.data()); }

QRect TDialogFit::area() const {
  if (!pinned_.isEmpty()) return pinned_;
  // The screen it opens on: its owner's, else the one it stands on.
  const QWidget* owner = dialog_.parentWidget() != nullptr ? dialog_.parentWidget()->window() : nullptr;
  const QScreen* screen = owner != nullptr && owner->isVisible() ? owner->screen() : dialog_.screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

QSize TDialogFit::leastSize() const {
  QSize least;
  if (const QLayout* layout = dialog_.layout()) {
    least = layout->totalMinimumSize();
  } else {
    // Controls at fixed places: as far as they reach.
    const QRect reach = dialog_.childrenRect();
    least = reach.isEmpty() ? QSize(0, 0) : QSize(reach.right() + 1, reach.bottom() + 1);
  }
  // A least size the dialog's code set counts too, unless it fixed the size (that is its design, not a need).
  if (originalMinimum_.width() != originalMaximum_.width())
    least.setWidth(std::max(least.width(), originalMinimum_.width()));
  if (originalMinimum_.height() != originalMaximum_.height()) {
    least.setHeight(std::max(least.height(), originalMinimum_.height()));
  }
  return least;
}

QSize TDialogFit::withScrollBars(QSize target, QSize room) const {
  // A scroll bar takes room from the side it scrolls across: that side grows by it where the screen has room,
  // so that a dialog scrolled only downwards needs no sideways scrolling (and the other way round).
  const int bar = scroller_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller_);
  bool down = false;
  bool across = false;
  for (int round = 0; round < 2; ++round) {
    across = wanted_.width() > target.width() - (down ? bar : 0);
    down = wanted_.height() > target.height() - (across ? bar : 0);
    target = QSize(wanted_.width() + (down ? bar : 0), wanted_.height() + (across ? bar : 0)).boundedTo(room);
  }
  return target;
}

void TDialogFit::fitSize() {
  const QRect available = area();
  if (available.isEmpty() || !wanted_.isValid()) return;
  if (!limitsKept_) {
    originalMinimum_ = dialog_.minimumSize();
    originalMaximum_ = dialog_.maximumSize();
    limitsKept_ = true;
  }
  fittedFrame_ = frame();
  const QSize room = available.size().shrunkBy(fittedFrame_);
  QSize target = wanted_.boundedTo(room).expandedTo(kSmallest.boundedTo(wanted_));
  fitting_ = true;
  if (target == wanted_) {
    // Room for the whole design: the dialog as its code made it.
    if (limitsChanged_) {
      dialog_.setMinimumSize(originalMinimum_);
      dialog_.setMaximumSize(originalMaximum_);
      limitsChanged_ = false;
    }
  } else {
    if (scroller_ == nullptr && !fitsIn(leastSize(), target)) putContentInScroller();
    if (scroller_ != nullptr) target = withScrollBars(target, room);
    // The dialog may now be as small as the target; where its code fixed a side, no larger than designed.
    QSize largest = originalMaximum_;
    if (originalMinimum_.width() == originalMaximum_.width()) largest.setWidth(wanted_.width());
    if (originalMinimum_.height() == originalMaximum_.height()) largest.setHeight(wanted_.height());
    const QSize least = scroller_ != nullptr ? kSmallest.boundedTo(target) : leastSize().boundedTo(target);
    dialog_.setMinimumSize(least);
    dialog_.setMaximumSize(largest.expandedTo(target));
    limitsChanged_ = true;
  }
  // Controls at fixed places keep the room they were placed in.
  if (content_ != nullptr && !contentLaidOut_) content_->setMinimumSize(wanted_);
  if (dialog_.size() != target) dialog_.resize(target);
  fitted_ = dialog_.size();
  fitting_ = false;
}

void TDialogFit::place(bool centre) {
  const QRect available = area();
  if (available.isEmpty()) return;
  const QMargins frame = this->frame();
  const QSize outerSize = dialog_.size().grownBy(frame);
  QPoint topLeft = dialog_.pos();  // the frame's top left for a top-level window
  if (centre) {
    // Where Qt would put it: over its owner when the owner shows, else in the middle of the area.
    const QWidget* owner = dialog_.parentWidget() != nullptr ? dialog_.parentWidget()->window() : nullptr;
    const QRect over = owner != nullptr && owner->isVisible() ? owner->frameGeometry() : available;
    topLeft = over.center() - QPoint(outerSize.width() / 2, outerSize.height() / 2);
  }
  const QPoint placed = inside(topLeft, outerSize, available);
  // Placed here, the dialog does not place itself (Qt centres one that was not moved) with a frame of its guess.
  if (placed == dialog_.pos() && (!centre || dialog_.testAttribute(Qt::WA_Moved))) return;
  fitting_ = true;
  dialog_.move(placed);
  fitting_ = false;
  if (centre) {
    // As Qt does after it centred a dialog: not a place of its own, so that it is centred again when it shows
    // again; unless its code placed it meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this, placed] {
          if (dialog_.pos() == placed) dialog_.setAttribute(Qt::WA_Moved, false);
        },
        Qt::QueuedConnection);
  }
}

void TDialogFit::putContentInScroller() {
  QWidget* focused = QApplication::focusWidget();
  const bool focusInside = focused != nullptr && dialog_.isAncestorOf(focused);
  // What each control showed as before it moves: a new parent hides it.
  std::vector<std::pair<QWidget*, bool>> controls;
  for (QObject* child : dialog_.children()) {
    auto* control = qobject_cast<QWidget*>(child);
    if (control == nullptr || control->isWindow() || qobject_cast<QSizeGrip*>(control) != nullptr) continue;
    controls.emplace_back(control, control->isHidden());
  }

  content_ = new QWidget;
  content_->setObjectName(QStringLiteral("fitContent"));
  if (QLayout* layout = dialog_.layout()) {
    // Taken over with the controls it places.
    content_->setLayout(layout);
    contentLaidOut_ = true;
  }
  for (const auto& [control, hidden] : controls) {
    if (control->parentWidget() == &dialog_) {
      const QRect place = control->geometry();
      control->setParent(content_);
      control->setGeometry(place);
    }
    control->setVisible(!hidden);
  }
  auto* scroller = new QScrollArea(&dialog_);
  scroller->setObjectName(QStringLiteral("fitScroller"));
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setWidgetResizable(true);
  scroller->setWidget(content_);
  auto* around = new QVBoxLayout(&dialog_);
  around->setContentsMargins(0, 0, 0, 0);
  around->addWidget(scroller);
  scroller_ = scroller;
  for (QSizeGrip* grip : dialog_.findChildren<QSizeGrip*>(QString(), Qt::FindDirectChildrenOnly)) grip->raise();
  if (dialog_.isVisible()) scroller->show();
  // A control reached by a key (a mnemonic, Tab) comes into sight.
  if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    connect(application, &QApplication::focusChanged, scroller, [scroller](QWidget*, QWidget* now) {
      if (now != nullptr && scroller->widget() != nullptr && scroller->widget()->isAncestorOf(now)) {
        scroller->ensureWidgetVisible(now);
      }
    });
  }
  if (focusInside) focused->setFocus(Qt::OtherFocusReason);
}

bool TDialogFit::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &dialog_ || fitting_ || !dialog_.isWindow()) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Show:
      if (event->spontaneous()) break;
      // Its code may have sized it anew while it was hidden.
      if (!wanted_.isValid() || dialog_.size() != fitted_) wanted_ = dialog_.size();
      fitSize();
      // Before the dialog places itself: one that was not given a place is centred as Qt would, within the
      // area; one that was is moved no further than onto the screen.
      place(!dialog_.testAttribute(Qt::WA_Moved));
      break;
    case QEvent::Resize:
    case QEvent::Move:
      if (!dialog_.isVisible() || !wanted_.isValid()) break;
      if (!event->spontaneous()) {
        // The dialog's own code: a new size is its new design; a new place stays on the screen.
        if (event->type() == QEvent::Resize) {
          wanted_ = static_cast<QResizeEvent*>(event)->size();
          fitSize();
        }
        place(false);
      } else if (frame() != fittedFrame_) {
        // The window manager's frame came, or changed: fitted again with it. A place the person drags the
        // window to is theirs.
        fitSize();
        place(false);
      }
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace vd

/*
 * Floats a translucent, click-through window over the centre of a host widget and cycles an image
 * list's frames in it. Event filters on the host and its top-level window call reposition, which
 * hides the window when it has to move and leaves a single-shot timer to show it again. redraw
 * blends the current frame with the mask into composite_ and clips the window to the host's
 * visible part; paintEvent only copies that image. StartAnimation has no effect until SetFrames
 * has supplied a non-empty list.
 */
#include "lib/controls/vdAnimatedWindow.h"

#include <QEvent>
#include <QPainter>

#include "lib/controls/vdImageList.h"

namespace vd {

namespace {
constexpr int kShowDelayMs = 300;
}

// Alpha comes from the mask alone, as the mean of its three channels; a null mask gives an opaque
// frame. A mask pixel (255, 128, 1) gives 384 / 3 = 128.
QImage ComposeAnimationFrame(const QImage& frame, const QImage& mask) {
  const QImage source = frame.convertToFormat(QImage::Format_RGB32);
  QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
  const QImage alphaSource = mask.isNull() ? QImage() : mask.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < source.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    // A row below a shorter mask gets no mask line and so ends up transparent, not opaque.
    const auto* alphaLine = alphaSource.isNull() || y >= alphaSource.height()
                                ? nullptr
                                : reinterpret_cast<const QRgb*>(alphaSource.constScanLine(y));
    auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < source.width(); ++x) {
      int alpha = 255;
      if (alphaLine != nullptr && x < alphaSource.width()) {
        const QRgb m = alphaLine[x];
        alpha = (qRed(m) + qGreen(m) + qBlue(m)) / 3;
      } else if (!alphaSource.isNull()) {
        alpha = 0;  // beyond a smaller mask
      }
      const QRgb p = in[x];
      // The premultiplied format wants colours already scaled by alpha: red 200 at alpha 128 is
      // stored as 100.
      out[x] = qRgba(alpha * qRed(p) / 255, alpha * qGreen(p) / 255, alpha * qBlue(p) / 255, alpha);
    }
  }
  return result;
}

TAnimatedWindow::TAnimatedWindow(QWidget* owner)
    // A tool-tip window: a popup that no platform activates when it shows.
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                         Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  showTimer_.setSingleShot(true);
  connect(&showTimer_, &QTimer::timeout, this, [this] { showAfterMoves(); });
}

TAnimatedWindow::~TAnimatedWindow() {
  // Takes the event filters off; given null, SetHost returns before it redraws or repositions.
  SetHost(nullptr);
}

void TAnimatedWindow::SetAnimationInterval(int value) {
  interval_ = value;
  // Before setUp has made the timer, the value just waits in interval_.
  if (timer_ != nullptr) timer_->setInterval(value);
}

void TAnimatedWindow::SetFrames(TvdImageList* value) {
  frames_ = value;
  frameIndex_ = 0;
  frameCount_ = value != nullptr ? value->Count() : 0;
  setUp();
}

void TAnimatedWindow::SetMask(TvdImageList* value) {
  mask_ = value;
  redraw();
}

TColor TAnimatedWindow::TransparentColor() const {
  // The first frame's top-left pixel takes precedence over the stored colour.
  if (frames_ != nullptr && frames_->Count() > 0) {
    const QImage first = frames_->GetImage(0);
    if (!first.isNull()) return fromQColor(first.pixelColor(0, 0));
  }
  return transparentColor_;
}

void TAnimatedWindow::SetTransparentColor(TColor value) {
  if (value == transparentColor_) return;
  transparentColor_ = value;
  redraw();
}

void TAnimatedWindow::SetTransparentWindow(uint8_t value) {
  opacity_ = value;
  setWindowOpacity(value / 255.0);
}

bool TAnimatedWindow::setUp() {
  if (frames_ == nullptr || frames_->Count() == 0) return false;
  resize(frames_->Width(), frames_->Height());
  // Made once; a later setUp keeps the timer and leaves it running if it was.
  if (timer_ == nullptr) {
    timer_ = new QTimer(this);
    timer_->setInterval(interval_);
    connect(timer_, &QTimer::timeout, this, [this] { nextFrame(); });
  }
  // About 71% opaque (180 / 255). Each successful setUp applies it again, so another opacity must
  // be set after SetFrames.
  SetTransparentWindow(180);
  redraw();
  return true;
}

void TAnimatedWindow::hook(QWidget* widget) {
  if (widget != nullptr && widget != this) widget->installEventFilter(this);
}

void TAnimatedWindow::unhook(QWidget* widget) {
  if (widget != nullptr) widget->removeEventFilter(this);
}

void TAnimatedWindow::SetHost(QWidget* host) {
  unhook(host_);
  unhook(hostForm_);
  host_ = nullptr;
  hostForm_ = nullptr;
  if (host == nullptr) return;
  host_ = host;
  hook(host);
  QWidget* form = host->window();
  // For a host inside this very window hostForm_ stays null, and reposition then does nothing.
  if (form != this) {
    hostForm_ = form;
    // A host that is itself the top-level window already has the filter, but hostForm_ must still
    // name it for shouldShow.
    if (form != host) hook(form);
  }
  redraw();
  reposition();
}

void TAnimatedWindow::StartAnimation() {
  if (timer_ == nullptr && !setUp()) return;
  // Set before reposition, because shouldShow tests it.
  animating_ = true;
  reposition();
  timer_->start();
}

void TAnimatedWindow::StopAnimation() {
  if (timer_ == nullptr) return;
  timer_->stop();
  animating_ = false;
  reposition();
}

void TAnimatedWindow::nextFrame() {
  if (!animating_) return;
  // Wraps around: three frames run 0, 1, 2, 0.
  frameIndex_ = frameCount_ > 0 ? (frameIndex_ + 1) % frameCount_ : 0;
  redraw();
}

void TAnimatedWindow::redraw() {
  if (frames_ == nullptr || frames_->Count() == 0) return;
  // The list may have shrunk since SetFrames counted it, so the index is held to the current last
  // image.
  const QImage frame = frames_->GetImage(std::min(frameIndex_, frames_->Count() - 1));
  const QImage mask = mask_ != nullptr && mask_->Count() > 0 ? mask_->GetImage(0) : QImage();
  composite_ = ComposeAnimationFrame(frame, mask);

  // Never outside the host's visible part: the host and each of its parents clip it.
  if (host_ != nullptr) {
    // In screen coordinates first: the window's own place is the one it was last moved to.
    QRegion visible(QRect(QPoint(-100000, -100000), QSize(200000, 200000)));
    for (QWidget* control = host_; control != nullptr; control = control->parentWidget()) {
      visible &= QRect(control->mapToGlobal(QPoint(0, 0)), control->size());
      // A window may have a parent widget too, but is not clipped by it, so the walk ends here.
      if (control->isWindow()) break;
    }
    // Masks use the window's own coordinates: with the window at (500, 300), a visible area
    // starting at (520, 290) now starts at (20, -10), which cuts off the left 20 columns.
    visible.translate(-pos());
    clippedAway_ = visible.isEmpty();
    if ((QRegion(rect()) - visible).isEmpty()) {
      clearMask();
    } else {
      // An empty mask would mean none: a single pixel, left unpainted, stands for nothing.
      setMask(clippedAway_ ? QRegion(0, 0, 1, 1) : visible);
    }
  }
  update();
}

bool TAnimatedWindow::shouldShow() const {
  return host_ != nullptr && hostForm_ != nullptr && host_->isVisible() && hostForm_->isActiveWindow() && animating_;
}

void TAnimatedWindow::reposition() {
  if (repositioning_ || host_ == nullptr || hostForm_ == nullptr) return;
  // Turns away nested calls that events raised by the hide or move below could cause.
  repositioning_ = true;
  const bool show = shouldShow();
  const QRect area = host_->rect();
  const QPoint centre(area.x() + area.width() / 2, area.y() + area.height() / 2);
  // A 200 × 100 host and a 32 × 32 window give (100 - 16, 50 - 16) = (84, 34) within the host,
  // then mapped to the screen.
  const QPoint target = host_->mapToGlobal(centre - QPoint(width() / 2, height() / 2));
  // A hidden window enters here even when already in place, since the timer is what brings it
  // back. Each further call while hidden restarts the delay.
  if (show && (!isVisible() || pos() != target)) {
    // Hidden while the host moves; back 300 ms after the last move.
    showTimer_.start(kShowDelayMs);
    hide();
    move(target);
  } else if (!show && isVisible()) {
    hide();
  }
  // The clip depends on the window's position, so it is worked out again after the move.
  redraw();
  repositioning_ = false;
}

void TAnimatedWindow::showAfterMoves() {
  if (isVisible() || host_ == nullptr || hostForm_ == nullptr) return;
  // Tested again because the host may have been hidden or deactivated, or the animation stopped,
  // during the delay.
  if (shouldShow()) {
    redraw();
    show();
  }
}

bool TAnimatedWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == host_ || watched == hostForm_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::WindowActivate:
      case QEvent::WindowDeactivate:
        reposition();
        break;
      default:
        break;
    }
  }
  // The events are only observed; they still reach the host and its form.
  return QWidget::eventFilter(watched, event);
}

void TAnimatedWindow::paintEvent(QPaintEvent*) {
  if (composite_.isNull() || clippedAway_) return;
  QPainter painter(this);
  // Replaces the pixels, alpha included, instead of blending them over what the window held
  // before.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(0, 0, composite_);
}

// Centres a new window on the screen point (x, y) and shows its first frame; starting the
// animation is left to the caller. Returns null without frames. The host, as Qt parent, deletes
// the window; with a null host that falls to the caller.
TAnimatedWindow* ShowAnimatedWindowHere(QWidget* host, int x, int y, TvdImageList* frames, TvdImageList* mask) {
  if (frames == nullptr || frames->Count() == 0) return nullptr;
  auto* window = new TAnimatedWindow(host);
  window->SetHost(host);
  window->SetFrames(frames);
  window->SetMask(mask);
  // Needs the size that SetFrames took from the image list.
  window->move(x - window->width() / 2, y - window->height() / 2);
  window->show();
  return window;
}

}  // namespace vd

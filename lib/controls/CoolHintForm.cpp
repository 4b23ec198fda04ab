#include "lib/controls/CoolHintForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

#include "lib/common/vdLocale.h"
#include "lib/controls/vdDesktopActivation.h"
#include "lib/controls/vdGraphicsTypes.h"
#include "lib/controls/vdImageList.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

constexpr int kDesignWidth = 257;
constexpr int kDesignHeight = 92;
constexpr int kGlyphSize = 18;

QPointer<TCoolHintForm> g_coolHint;

QRect screenGeometry() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
}

// The close glyph: normal, under the pointer, pressed.
QImage closeGlyph(int state) {
  QImage image(kGlyphSize, kGlyphSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  if (state > 0) {
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.setBrush(state == 1 ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xC8, 0xC8, 0xC8));
    painter.drawRect(1, 1, kGlyphSize - 3, kGlyphSize - 3);
  }
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(state == 0 ? QColor(0x70, 0x70, 0x70) : QColor(0x20, 0x20, 0x20), 2));
  painter.drawLine(QPointF(5.5, 5.5), QPointF(12.5, 12.5));
  painter.drawLine(QPointF(12.5, 5.5), QPointF(5.5, 12.5));
  return image;
}

// The events by which keys reach a window: typed keys, and the mnemonics and shortcuts they make.
bool isKeyEvent(QEvent::Type type) {
  return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride ||
         type == QEvent::Shortcut;
}

// Whether a window of the application that a person sees shows (a minimized one still has its taskbar
// entry). The notification icon's own window sits inside the notification area: it is the place the question
// points to, not a window that would ask instead.
bool applicationWindowVisible() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->isVisible() || qobject_cast<TCoolHintForm*>(widget) != nullptr) continue;
    if (IsNotificationIconWindow(widget)) continue;
    const Qt::WindowType type = widget->windowType();
    if (type == Qt::Window || type == Qt::Dialog) return true;
  }
  return false;
}

}  // namespace

// ---- TMImage --------------------------------------------------------------------------------------------

void TMImage::enterEvent(QEnterEvent* event) {
  if (OnMouseEnter) OnMouseEnter(this);
  QLabel::enterEvent(event);
}

void TMImage::leaveEvent(QEvent* event) {
  if (OnMouseLeave) OnMouseLeave(this);
  QLabel::leaveEvent(event);
}

void TMImage::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && OnMouseDown) OnMouseDown(this);
  QLabel::mousePressEvent(event);
}

void TMImage::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) OnClick(this);
}

// ---- TCoolHintForm --------------------------------------------------------------------------------------

TCoolHintForm::TCoolHintForm(QWidget* owner) : TvdForm(owner) {
  // An ordinary window, not a tool window, so that the desktop's window switcher and taskbar list it while it
  // waits for the answer: window managers leave tool windows out of both, and Qt makes a tool window transient
  // for its hidden leader window, whose transients some switchers hide. Until the person brings it forward the
  // window system is asked not to give it the keyboard at all.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, toQColor(clInfoBk));
  colours.setColor(QPalette::WindowText, toQColor(clInfoText));
  setPalette(colours);
  setAutoFillBackground(true);
  QFont hintFont(QStringLiteral("MS Sans Serif"));
  hintFont.setPixelSize(11);
  setFont(hintFont);
  resize(kDesignWidth, kDesignHeight);

  panel_ = new QWidget(this);
  panel_->setObjectName(QStringLiteral("Panel1"));
  image_ = new QLabel(panel_);
  image_->setObjectName(QStringLiteral("Image1"));
  label_ = new QLabel(panel_);
  label_->setObjectName(QStringLiteral("Label1"));
  label_->setWordWrap(true);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  yes_ = new QPushButton(QStringLiteral("&Yes"), panel_);
  yes_->setObjectName(QStringLiteral("SpTBXYes"));
  yes_->setToolTip(QStringLiteral("Close hint window"));
  yes_->setDefault(true);
  no_ = new QPushButton(QStringLiteral("&No"), panel_);
  no_->setObjectName(QStringLiteral("SpTBXNo"));
  no_->setToolTip(QStringLiteral("Send messge and close hint window"));
  connect(yes_, &QPushButton::clicked, this, [this] { SpTBXYesClick(); });
  connect(no_, &QPushButton::clicked, this, [this] { SpTBXNoClick(); });

  const QRect screen = screenGeometry();
  halfScreenWidth_ = screen.width() / 2;
  halfScreenHeight_ = screen.height() / 2;
  rightToLeft_ = vdLocale().RightToLeftInterface();
  if (rightToLeft_) label_->setLayoutDirection(Qt::RightToLeft);

  closeGlyph_ = new TMImage(panel_);
  closeGlyph_->setObjectName(QStringLiteral("CloseGlyph"));
  closeGlyph_->setFixedSize(kGlyphSize, kGlyphSize);
  closeGlyph_->setPixmap(QPixmap::fromImage(closeGlyph(0)));
  closeGlyph_->OnMouseEnter = [](TMImage* glyph) { glyph->setPixmap(QPixmap::fromImage(closeGlyph(1))); };
  closeGlyph_->OnMouseDown = [](TMImage* glyph) { glyph->setPixmap(QPixmap::fromImage(closeGlyph(2))); };
  closeGlyph_->OnMouseLeave = [](TMImage* glyph) { glyph->setPixmap(QPixmap::fromImage(closeGlyph(0))); };
  closeGlyph_->OnClick = [this](TMImage*) { no_->click(); };
  layoutChildren();

  // The person may also ask for the hint through the desktop (its window switcher, a taskbar or pager): that
  // brings it forward as a click on it does. The window manager's own focus as it appears is no such request.
  // Once forward, the window manager's answer to the hint's own activation is not asked again (each would ask
  // for the next), nor taken for a focus of the window manager's own.
  new TAskedActivationWatch(
      this,
      [this] {
        if (!broughtForward_) BringForward();
      },
      [this] { return broughtForward_; });

  // A press anywhere on the hint brings it forward; keys that reach it before that are not the person's
  // answer (a window system may activate it regardless of what it was asked).
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(application, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
      if (window != nullptr && window != windowHandle()) typingWindow_ = window;
    });
  }
}

void TCoolHintForm::layoutChildren() {
  const int w = width();
  const int h = height();
  // Anchored on every side: 6 pixels from the left, 5 from the right, and as high as the form less 25.
  panel_->setGeometry(6, panelTop_, std::max(w - 11, 0), std::max(h - 25, 0));
  const int pw = panel_->width();
  const int ph = panel_->height();
  const int labelWidth = std::max(pw - 39 - 31, 0);
  image_->setGeometry(rightToLeft_ ? pw - 2 - 32 : 2, 7, 32, 32);
  label_->setGeometry(rightToLeft_ ? pw - 39 - labelWidth : 39, 5, labelWidth, std::max(ph - 15, 0));
  yes_->setGeometry(pw - 64 - 50, ph - 20, 50, 20);
  no_->setGeometry(pw - 6 - 50, ph - 20, 50, 20);
  closeGlyph_->move(rightToLeft_ ? 0 : pw - 3 - kGlyphSize, 0);
  yes_->raise();
  no_->raise();
  closeGlyph_->raise();
}

void TCoolHintForm::resizeEvent(QResizeEvent* event) {
  TvdForm::resizeEvent(event);
  layoutChildren();
}

void TCoolHintForm::ShowAt(int x, int y, int imageIndex, TvdImageList* images, const std::string& text) {
  placing_ = true;
  if (target_.kind() == TCoolHintTarget::Kind::okOnly) {
    yes_->hide();
    no_->setText(QStringLiteral("Ok"));
  } else if (target_.kind() == TCoolHintTarget::Kind::noButtons) {
    yes_->hide();
    no_->hide();
  }

  const QRect screen = screenGeometry();
  x = std::clamp(x, 0, screen.width() - 1);
  y = std::clamp(y, 0, screen.height() - 1);
  const bool right = x >= halfScreenWidth_;
  const bool bottom = y >= halfScreenHeight_;
  const int quadrant = (right ? 1 : 0) + (bottom ? 2 : 0);
  const int w = std::min(width(), right ? x : screen.width() - x);
  const int h = std::min(height(), bottom ? y : screen.height() - y);
  const int left = right ? x - w - 1 : x;
  const int top = bottom ? y - h - 1 : y;
  resize(w, h);

  setTabOrder(no_, yes_);
  QString shown = QString::fromStdU16String(platform::toWide(text));
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar(u'\r'), QChar(u'\n'));
  label_->setText(shown);
  // What the switcher and the taskbar show for it: the question on one line.
  setWindowTitle(shown.simplified());
  shapeFor(quadrant);
  if (images != nullptr) image_->setPixmap(images->GetPixmap(imageIndex));

  move(screen.left() + left, screen.top() + top);
  // The keyboard stays where the person types until they bring the hint forward.
  broughtForward_ = false;
  acceptFocus(false);
  if (QWindow* focused = QGuiApplication::focusWindow(); focused != nullptr && focused != windowHandle()) {
    typingWindow_ = focused;
  }
  show();
  raise();
  placing_ = false;
}

void TCoolHintForm::BringForward() {
  if (!isVisible()) return;
  const bool wasForward = broughtForward_;
  broughtForward_ = true;
  acceptFocus(true);
  if (!wasForward) {
    QPushButton* first = !yes_->isHidden() ? yes_ : !no_->isHidden() ? no_ : nullptr;
    if (first != nullptr) first->setFocus(Qt::ActiveWindowFocusReason);
  }
  if (isActiveWindow()) return;
  // Until the window system answers, a report that the hint lost the keyboard is about the time before (Qt tells
  // it a moment late); a request it leaves unanswered is given up.
  const quint64 request = ++activationRequest_;
  QTimer::singleShot(kActivationAnswerMs, this, [this, request] {
    if (request != activationRequest_) return;
    activationRequest_ = 0;
    if (!isActiveWindow()) {
      broughtForward_ = false;
      acceptFocus(false);
    }
  });
  // The window manager may have minimized the hint or hidden it to show the desktop: asked as a taskbar asks for
  // the person, it shows the hint again and gives it the keyboard. Qt's own activation waits for a hidden window
  // to be shown, which nothing does then.
  if (RequestActivationForPerson(this)) return;
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

void TCoolHintForm::acceptFocus(bool accept) {
  const Qt::WindowFlags flags =
      accept ? windowFlags() & ~Qt::WindowDoesNotAcceptFocus : windowFlags() | Qt::WindowDoesNotAcceptFocus;
  if (flags == windowFlags()) return;
  // Told to the shown window as it stands: setWindowFlags would make the window anew and hide it.
  overrideWindowFlags(flags);
  if (QWindow* window = windowHandle()) window->setFlags(flags);
}

void TCoolHintForm::handBackActivation() {
  // After the activation is over, so that the window system is not asked to activate inside its own report.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (broughtForward_ || !isVisible()) return;
        if (typingWindow_ != nullptr && typingWindow_->isVisible()) typingWindow_->requestActivate();
      },
      Qt::QueuedConnection);
}

bool TCoolHintForm::event(QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::MouseButtonPress) BringForward();
  if (!broughtForward_ && isKeyEvent(type)) {
    event->accept();
    return true;
  }
  const bool handled = TvdForm::event(event);
  if (type == QEvent::WindowActivate) activationRequest_ = 0;
  if (type == QEvent::WindowActivate && !broughtForward_) handBackActivation();
  if (type == QEvent::WindowDeactivate && broughtForward_ && activationRequest_ == 0) {
    // The person turned to something else: the hint waits again to be brought forward.
    broughtForward_ = false;
    acceptFocus(false);
  }
  return handled;
}

void TCoolHintForm::keyPressEvent(QKeyEvent* event) {
  // Escape is the close glyph's key (a dialog would only reject, which the hint refuses, and leave its
  // default button to the next key). Only keys of a hint brought forward get here.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    closeGlyph_->OnClick(closeGlyph_);
    return;
  }
  TvdForm::keyPressEvent(event);
}

bool TCoolHintForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched != this && watched->isWidgetType()) {
    if (event->type() == QEvent::MouseButtonPress) BringForward();
    if (!broughtForward_ && isKeyEvent(event->type())) {
      event->accept();
      return true;
    }
  }
  return TvdForm::eventFilter(watched, event);
}

void TCoolHintForm::shapeFor(int quadrant) {
  quadrant_ = quadrant;
  const int w = width();
  const int h = height();
  switch (quadrant) {
    case 0:
      tail_ = {QPoint(15, 15), QPoint(15, 0), QPoint(40, 15)};
      break;
    case 1:
      tail_ = {QPoint(w - 15, 15), QPoint(w - 15, 0), QPoint(w - 40, 15)};
      break;
    case 2:
      tail_ = {QPoint(22, h - 17), QPoint(22, h), QPoint(40, h - 17)};
      break;
    default:
      tail_ = {QPoint(w - 22, h - 17), QPoint(w - 22, h), QPoint(w - 40, h - 17)};
      break;
  }
  const bool tailOnTop = quadrant < 2;
  balloon_ = tailOnTop ? QRect(QPoint(1, 15), QPoint(w - 1, h - 1)) : QRect(QPoint(1, 1), QPoint(w, h - 15));
  panelTop_ = tailOnTop ? 20 : 5;

  // The window's shape: the rounded rectangle (corners 21 x 21, right and bottom edges exclusive) and the tail.
  QPainterPath outline;
  outline.addRoundedRect(QRectF(balloon_.left(), balloon_.top(), balloon_.right() - balloon_.left(),
                                balloon_.bottom() - balloon_.top()),
                         10.5, 10.5);
  QRegion region(outline.toFillPolygon().toPolygon());
  region += QRegion(QPolygon({tail_[0], tail_[1], tail_[2]}), Qt::WindingFill);
  setMask(region);
  layoutChildren();
  update();
}

void TCoolHintForm::paintEvent(QPaintEvent* event) {
  TvdForm::paintEvent(event);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  // The outline's pixels run from the left and top edges to two short of the right and bottom ones.
  painter.setPen(QPen(Qt::black, 1));
  painter.drawRoundedRect(QRectF(balloon_.left() + 0.5, balloon_.top() + 0.5, balloon_.right() - 2 - balloon_.left(),
                                 balloon_.bottom() - 2 - balloon_.top()),
                          11.5, 11.5);
  // The outline opens where the tail joins it.
  const int step = tail_[2].x() >= tail_[0].x() ? 1 : -1;
  painter.setPen(QPen(palette().color(QPalette::Window), 1));
  painter.drawLine(QPointF(tail_[0]) + QPointF(0.5, 0.5), QPointF(tail_[2] + QPoint(step, 0)) + QPointF(0.5, 0.5));
  painter.setPen(QPen(Qt::black, 2));
  const QPoint tip = tail_[1] + QPoint(0, 1);
  painter.drawPolyline(QPolygon({tail_[0], tip, tail_[2]}));
}

void TCoolHintForm::moveEvent(QMoveEvent* event) {
  TvdForm::moveEvent(event);
  if (placing_) return;
  // Moved from outside: the tail follows the quadrant of the new place.
  const QRect screen = screenGeometry();
  const QPoint at = pos() - screen.topLeft();
  shapeFor((at.x() >= halfScreenWidth_ ? 1 : 0) + (at.y() >= halfScreenHeight_ ? 2 : 0));
}

void TCoolHintForm::answer(std::uintptr_t wParam) {
  const QPointer<TCoolHintForm> self(this);
  if (target_.kind() == TCoolHintTarget::Kind::window && target_.receiver()) {
    target_.receiver()(kCoolHintAnswerMessage, wParam, 0);
  }
  if (self == nullptr) return;
  closingAllowed_ = true;
  close();
}

void TCoolHintForm::SpTBXYesClick() { answer(1); }
void TCoolHintForm::SpTBXNoClick() { answer(0); }

void TCoolHintForm::closeEvent(QCloseEvent* event) {
  if (!closingAllowed_) {
    event->ignore();
    return;
  }
  TvdForm::closeEvent(event);
}

void TCoolHintForm::reject() {
  if (closingAllowed_) TvdForm::reject();
}

// ---- Routines -------------------------------------------------------------------------------------------

namespace {

// No panel on the desktop: beside the icons when their place is known (above them in the lower half, below
// them in the upper), else the work area's corner where the notification area sits on such desktops, the
// bottom right one (bottom left in right-to-left reading). The same corner every time, so the tail always
// points the same way.
QPoint besideIconsWithoutPanel(const QRect& workArea, const QRect& icons) {
  if (icons.isValid() && !icons.isEmpty() && workArea.intersects(icons)) {
    const bool lower = icons.center().y() >= workArea.center().y();
    return {std::clamp(icons.center().x(), workArea.left(), workArea.right()),
            std::clamp(lower ? icons.top() - 10 : icons.bottom() + 10, workArea.top(), workArea.bottom())};
  }
  const bool rightToLeft = QGuiApplication::layoutDirection() == Qt::RightToLeft;
  return {rightToLeft ? workArea.left() : workArea.right(), workArea.bottom()};
}

}  // namespace

QPoint GetPosVDTrayOn(const QRect& screen, const QRect& workArea, const QRect& notificationIcons) {
  QPoint point(workArea.left() + workArea.width() / 2, workArea.top() + workArea.height() / 2);
  // The desktop's panel: the strip of the screen that the work area leaves out.
  QRect panel;
  if (workArea.bottom() < screen.bottom()) {
    panel = QRect(QPoint(screen.left(), workArea.bottom() + 1), screen.bottomRight());
  } else if (workArea.top() > screen.top()) {
    panel = QRect(screen.topLeft(), QPoint(screen.right(), workArea.top() - 1));
  } else if (workArea.right() < screen.right()) {
    panel = QRect(QPoint(workArea.right() + 1, screen.top()), screen.bottomRight());
  } else if (workArea.left() > screen.left()) {
    panel = QRect(screen.topLeft(), QPoint(workArea.left() - 1, screen.bottom()));
  } else {
    return besideIconsWithoutPanel(workArea, notificationIcons);
  }
  const bool horizontal = panel.width() > panel.height();
  QRect icons = notificationIcons;
  if (!icons.isValid() || icons.isEmpty()) {
    // Unknown: the end of the panel, where notification areas sit (its left end in right-to-left reading).
    const bool rightToLeft = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    if (horizontal) {
      const int side = panel.height();
      icons = QRect(rightToLeft ? panel.left() : panel.right() + 1 - side, panel.top(), side, side);
    } else {
      const int side = panel.width();
      icons = QRect(panel.left(), panel.bottom() + 1 - side, side, side);
    }
  }
  const auto middle = [](int left, int rightExclusive) { return (std::abs(left) + rightExclusive) / 2; };
  if (horizontal) {
    point.setY(point.y() < panel.top() ? panel.top() - 10 : panel.bottom() + 1 + 10);
    point.setX(middle(icons.left(), icons.right() + 1));
  } else {
    point.setX(middle(panel.left(), panel.right() + 1));
    point.setY(icons.top() - 10);
  }
  point.rx() += point.x() < workArea.left() + workArea.width() / 2 ? -22 : 22;
  return point;
}

QPoint GetPosVDTray(const QRect& notificationIcons) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return {};
  return GetPosVDTrayOn(screen->geometry(), screen->availableGeometry(), notificationIcons);
}

TCoolHintForm* ShowCoolHintHere(TCoolHintTarget target, int x, int y, int imageIndex, TvdImageList* images,
                                 const std::string& text) {
  if (applicationWindowVisible()) return nullptr;
  auto* form = vdCreateForm<TCoolHintForm>();
  g_coolHint = form;
  form->SetTarget(std::move(target));
  form->ShowAt(x, y, imageIndex, images, text);
  return form;
}

TCoolHintForm* CurrentCoolHint() { return g_coolHint; }

void CloseCoolHint() {
  TCoolHintForm* form = g_coolHint;
  if (form == nullptr) return;
  g_coolHint = nullptr;
  form->SetTarget(TCoolHintTarget::OkOnly());
  form->SpTBXNoClick();  // sends nothing now, allows closing and closes
  form->Release();
}

}  // namespace vd

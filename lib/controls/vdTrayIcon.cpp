/*
 * Puts an application's icon into the notification area through QSystemTrayIcon and lets the
 * application hide behind it. Desktop reports arrive through the shell's callbacks, are turned
 * into Windows message codes by trayActivated, and are acted on in HandleTrayMessage, which fires
 * events, opens menus and hides or restores the main form. Setters store their value and pass it
 * on only while it matters: the icon must be active, added and, for animation, running. The
 * visibility set and the two hidden flags are shared state: hiding and restoring change them, and
 * addIcon reads them to decide whether the icon may appear.
 */
#include "lib/controls/vdTrayIcon.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include <algorithm>
#include <utility>

#include "lib/controls/vdDesktopActivation.h"
#include "lib/controls/vdImageList.h"
#include "platform/CodePage.h"

namespace vd {

// ---- TvdTrayIconShell -----------------------------------------------------------------------------------

TvdTrayIconShell::TvdTrayIconShell(QObject* parent) : QObject(parent) {}

// The test for an application object comes first, because Qt can answer the tray question only
// once a GUI application exists.
bool TvdTrayIconShell::Available() {
  return QGuiApplication::instance() != nullptr && QSystemTrayIcon::isSystemTrayAvailable();
}

// The request is recorded before any tray object is looked for, so the accessors answer the same
// with or without a notification area. The tray object is made at most once: Delete only hides it,
// and a later Add shows it again.
void TvdTrayIconShell::Add(const QIcon& icon, const QString& tip) {
  icon_ = icon;
  tip_ = tip;
  shown_ = true;
  ++addCount_;
  // Where a notification area may still come, the icon waits for it rather than being given up.
  if (tray_ == nullptr && (Available() || NotificationAreaCanAppearLater())) {
    tray_ = new QSystemTrayIcon(this);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      // The callback is looked up when the report comes, so it may be set or replaced after the
      // icon was added.
      if (OnActivated) OnActivated(static_cast<int>(reason));
    });
    connect(tray_, &QSystemTrayIcon::messageClicked, this, [this] {
      if (OnBalloonClicked) OnBalloonClicked();
    });
  }
  if (tray_ != nullptr) {
    tray_->setIcon(icon);
    tray_->setToolTip(tip);
    tray_->show();
  }
}

void TvdTrayIconShell::SetIcon(const QIcon& icon) {
  icon_ = icon;
  if (tray_ != nullptr) tray_->setIcon(icon);
}

void TvdTrayIconShell::SetTip(const QString& tip) {
  tip_ = tip;
  if (tray_ != nullptr) tray_->setToolTip(tip);
}

void TvdTrayIconShell::Delete() {
  shown_ = false;
  if (tray_ != nullptr) tray_->hide();
}

// Title and text are recorded before the checks, so BalloonTitle and BalloonText tell the last
// request even when nothing could be shown.
void TvdTrayIconShell::ShowBalloon(const QString& title, const QString& text, TBalloonHintIcon kind, int timeoutMs) {
  balloonTitle_ = title;
  balloonText_ = text;
  if (tray_ == nullptr || !shown_ || (title.isEmpty() && text.isEmpty())) return;
  static constexpr QSystemTrayIcon::MessageIcon icons[] = {QSystemTrayIcon::NoIcon, QSystemTrayIcon::Information,
                                                           QSystemTrayIcon::Warning, QSystemTrayIcon::Critical};
  // The enum value is the index into the table; a value above bitError is brought down to it and
  // shows the critical icon instead of reading past the end.
  tray_->showMessage(title, text, icons[std::min<int>(kind, bitError)], timeoutMs);
}

QRect TvdTrayIconShell::Geometry() const { return tray_ != nullptr && shown_ ? tray_->geometry() : QRect(); }

// ---- TvdTrayIcon ----------------------------------------------------------------------------------------

namespace {

// These limits are applied with QString::left, so they count UTF-16 units, not bytes of the system
// code page.
constexpr int kTipLength = 127;
constexpr int kBalloonTitleLength = 63;
constexpr int kBalloonTextLength = 255;

// Whatever is not a left or right message counts as the middle button, so callers must pass button
// messages only.
Qt::MouseButton buttonOf(unsigned message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
      return Qt::LeftButton;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
      return Qt::RightButton;
    default:
      return Qt::MiddleButton;
  }
}

}  // namespace

// The callbacks and timer connections capture this object. That holds because the shell and the
// timers are its own members and cannot outlive it.
TvdTrayIcon::TvdTrayIcon(QObject* owner) : QObject(owner), shell_(this) {
  if (auto* widget = qobject_cast<QWidget*>(owner)) mainForm_ = widget->window();
  animationTimer_.setInterval(delay_);
  connect(&animationTimer_, &QTimer::timeout, this, [this] { AnimationTick(); });
  balloonTimer_.setSingleShot(true);
  connect(&balloonTimer_, &QTimer::timeout, this, [this] { HideBalloon(); });
  clickTimer_.setSingleShot(true);
  connect(&clickTimer_, &QTimer::timeout, this, [this] { ClickTimerFired(); });
  shell_.OnActivated = [this](int reason) { trayActivated(reason); };
  // Qt reports a clicked balloon without a position or keys, so the cursor is read here and the
  // shift state is left empty.
  shell_.OnBalloonClicked = [this] { HandleTrayMessage(NIN_BALLOONUSERCLICK, QCursor::pos(), {}); };
}

TvdTrayIcon::~TvdTrayIcon() {
  clickTimer_.stop();
  balloonTimer_.stop();
  deactivate();
}

// updateIcon has to run before activate, because addIcon hands over shownIcon_ as it stands.
// Calling addIcon again at the end does no harm: it returns at once when the icon is already in or
// the component is inactive.
void TvdTrayIcon::Loaded() {
  updateIcon();
  if (active_) activate();
  if (!hasVisibility(visibility_, tvVisibleTaskBar)) {
    if (mainForm_ != nullptr) mainForm_->hide();
    hiddenAtLoad_ = true;
    // With tvAutoHideIcon the icon belongs to the hidden application, which it now is.
    addIcon();
  }
}

// Moves the event filter from the old form to the new one while the component is active. The old
// form may have been destroyed meanwhile, in which case the QPointer is null and there is nothing
// to unhook.
void TvdTrayIcon::SetMainForm(QWidget* form) {
  const bool wasHooked = hooked_;
  if (wasHooked && mainForm_ != nullptr) mainForm_->removeEventFilter(this);
  mainForm_ = form;
  if (wasHooked && form != nullptr) form->installEventFilter(this);
}

void TvdTrayIcon::SetActive(bool value) {
  if (value == active_) return;
  active_ = value;
  if (value) {
    activate();
  } else {
    deactivate();
  }
}

void TvdTrayIcon::activate() {
  if (!hooked_ && mainForm_ != nullptr) mainForm_->installEventFilter(this);
  // Set even when there is no form yet, so that SetMainForm installs the filter on a form given
  // later.
  hooked_ = true;
  addIcon();
}

void TvdTrayIcon::deactivate() {
  stopAnimation();
  if (hooked_ && mainForm_ != nullptr) mainForm_->removeEventFilter(this);
  hooked_ = false;
  removeIcon();
}

// Only the wish is kept for certain here: startAnimation does nothing before the icon is added,
// and addIcon then starts the animation from animated_.
void TvdTrayIcon::SetAnimated(bool value) {
  animated_ = value;
  if (value) {
    startAnimation();
  } else {
    stopAnimation();
  }
}

// A negative delay is kept as given for Delay(), but the timer gets 0, which makes it fire
// whenever the event loop is free.
void TvdTrayIcon::SetDelay(int value) {
  delay_ = value;
  animationTimer_.setInterval(std::max(value, 0));
  if (animating_) {
    stopAnimation();
    startAnimation();
  }
}

void TvdTrayIcon::SetIcon(const QIcon& value) {
  icon_ = value;
  updateIcon();
}

void TvdTrayIcon::SetIconIndex(int value) {
  iconIndex_ = value;
  updateIcon();
}

void TvdTrayIcon::SetIcons(TvdImageList* value) {
  icons_ = value;
  updateIcon();
}

void TvdTrayIcon::SetHint(std::string value) {
  hint_ = std::move(value);
  // Sent at once: the notification areas here report no pointer moves over the icon to wait for.
  if (added_) shell_.SetTip(shownTip());
}

// Without a "|" find answers npos and substr takes the whole hint. With "Setup|Copying files" the
// tip is "Setup".
QString TvdTrayIcon::shownTip() const {
  const std::string shortHint = hint_.substr(0, hint_.find('|'));
  return QString::fromStdU16String(platform::toWide(shortHint)).left(kTipLength);
}

// Picks the first source that applies: the image at iconIndex_, then the single icon, then the
// application's icon. The choice is stored even while no icon is added, so that the next addIcon
// shows it.
void TvdTrayIcon::updateIcon() {
  if (icons_ != nullptr && icons_->HasIndex(iconIndex_)) {
    shownIcon_ = QIcon(icons_->GetPixmap(iconIndex_));
  } else if (!icon_.isNull()) {
    shownIcon_ = icon_;
  } else {
    shownIcon_ = QGuiApplication::windowIcon();
  }
  if (added_) shell_.SetIcon(shownIcon_);
}

void TvdTrayIcon::addIcon() {
  if (added_ || !active_) return;
  if (hasVisibility(visibility_, tvAutoHideIcon) && ApplicationVisible()) return;
  // Must be set before startAnimation, which refuses to run while the icon is not added.
  added_ = true;
  shell_.Add(shownIcon_, shownTip());
  if (animated_) startAnimation();
}

// Stopping the animation leaves animated_ alone, so the icon moves again when it is next added.
void TvdTrayIcon::removeIcon() {
  if (!added_) return;
  added_ = false;
  stopAnimation();
  shell_.Delete();
}

void TvdTrayIcon::startAnimation() {
  if (!added_ || animating_) return;
  animating_ = true;
  animationTimer_.start();
}

void TvdTrayIcon::stopAnimation() {
  animationTimer_.stop();
  animating_ = false;
}

void TvdTrayIcon::AnimationTick() {
  if (!added_ || icons_ == nullptr || icons_->Count() == 0) return;
  if (autoAnimate_) {
    const int count = icons_->Count();
    // Clamping keeps count - base at 1 or more, so the remainder below is defined. With 5 images
    // and base 2, index 0 jumps to 2, then follow 3, 4 and 2 again; a negative index starts at 0.
    const int base = std::clamp(animationIconBase_, 0, count - 1);
    // The cycle runs over the images from the base to the last.
    iconIndex_ = iconIndex_ < 0 ? 0 : iconIndex_ < base ? base : base + (iconIndex_ - base + 1) % (count - base);
    updateIcon();
  }
  // Called without AutoAnimate as well, so a handler can choose the image itself at each tick.
  if (OnAnimate) OnAnimate(this, iconIndex_);
}

// Acts only on the bits that changed, and only while active; otherwise the set is just stored. The
// two differences are taken before anything is hidden or restored, because HideApplication and
// RestoreApplication change the tvVisibleTaskBar bit themselves. The final set can therefore
// differ from the value passed in: adding tvAutoHide to a visible application hides it and clears
// that bit.
void TvdTrayIcon::SetVisibility(TTrayVisibilities value) {
  const TTrayVisibilities previous = visibility_;
  visibility_ = value;
  if (!active_) return;
  const TTrayVisibilities added = value & ~previous;
  const TTrayVisibilities removed = previous & ~value;
  if ((added & tv(tvAutoHide)) != 0 && ApplicationVisible()) HideApplication();
  if ((added & tv(tvVisibleTaskBar)) != 0) {
    RestoreApplication();
  } else if ((removed & tv(tvVisibleTaskBar)) != 0) {
    HideApplication();
  }
  if ((added & tv(tvAutoHideIcon)) != 0 && !IsApplicationMinimized()) removeIcon();
  if ((removed & tv(tvAutoHideIcon)) != 0 && !IsApplicationMinimized()) addIcon();
}

bool TvdTrayIcon::IsApplicationMinimized() const {
  return hiddenToTray_ || (mainForm_ != nullptr && mainForm_->isMinimized());
}

bool TvdTrayIcon::ApplicationVisible() const { return !hiddenAtLoad_ && !IsApplicationMinimized(); }

// The hidden flag must be set before addIcon is called, since with tvAutoHideIcon that method
// refuses while the application still counts as visible. A form that is already minimized does not
// need the flag.
void TvdTrayIcon::HideApplication() {
  // Minimized first (hidden to the notification area counts as minimized), then out of the taskbar. With
  // Snap the main form went with it on Windows; here the main form is the application's window anyway.
  if (ApplicationVisible()) hiddenToTray_ = true;
  if (mainForm_ != nullptr) mainForm_->hide();
  visibility_ &= static_cast<TTrayVisibilities>(~tv(tvVisibleTaskBar));
  if (hasVisibility(visibility_, tvAutoHideIcon)) addIcon();
}

// Both flags are cleared, whether the application was hidden by Loaded or later. The icon goes
// last, after the form is back on the screen.
void TvdTrayIcon::RestoreApplication() {
  hiddenAtLoad_ = false;
  hiddenToTray_ = false;
  visibility_ |= tv(tvVisibleTaskBar);
  if (mainForm_ != nullptr) {
    mainForm_->showNormal();
    mainForm_->raise();
    mainForm_->activateWindow();
  }
  if (hasVisibility(visibility_, tvAutoHideIcon)) removeIcon();
}

bool TvdTrayIcon::eventFilter(QObject* watched, QEvent* event) {
  // The state is tested again when the delayed call runs, as the form may have been restored or
  // destroyed by then. The call is bound to this object and is dropped if the component goes
  // first.
  if (watched == mainForm_ && event->type() == QEvent::WindowStateChange && mainForm_->isMinimized() && active_ &&
      hasVisibility(visibility_, tvAutoHide)) {
    // The minimizing goes on as usual; the hiding follows it.
    QTimer::singleShot(0, this, [this] {
      if (mainForm_ != nullptr && mainForm_->isMinimized()) HideApplication();
    });
  }
  return QObject::eventFilter(watched, event);
}

void TvdTrayIcon::ShowBalloonHint(const std::u16string& title, const std::u16string& text, TBalloonHintIcon kind,
                                  int timeoutMs, bool closeEarlier) {
  if (closeEarlier) HideBalloon();
  balloonShown_.start();
  // Whole seconds are kept: 2500 ms becomes 2, and NIN_BALLOONTIMEOUT then hides the balloon from
  // 3000 ms on, because the comparison there is strict.
  balloonTimeoutSeconds_ = timeoutMs / 1000;
  const QString shownTitle = QString::fromStdU16String(title).left(kBalloonTitleLength);
  const QString shownText = QString::fromStdU16String(text).left(kBalloonTextLength);
  shell_.ShowBalloon(shownTitle, shownText, kind, timeoutMs);
  // An empty title and text are a request to take one balloon away, so the count goes down but not
  // below zero.
  if (shownTitle.isEmpty() && shownText.isEmpty()) {
    balloonCount_ = std::max(balloonCount_ - 1, 0);
  } else {
    ++balloonCount_;
  }
  if (timeoutMs < 10000 && !shownText.isEmpty()) balloonTimer_.start(std::max(timeoutMs, 0));
  if (OnBalloonShow) OnBalloonShow(this);
}

// Sends one empty request more than the balloons counted, so at least one goes out even at zero.
// It calls the shell directly, which leaves OnBalloonShow silent and the count untouched until it
// is reset.
void TvdTrayIcon::HideBalloon() {
  balloonTimer_.stop();
  for (int i = balloonCount_; i >= 0; --i) shell_.ShowBalloon({}, {}, bitNone, 5000);
  balloonCount_ = 0;
}

void TvdTrayIcon::popUp(QMenu* menu, QPoint at) {
  if (menu != nullptr) menu->popup(at);
}

// A handler that sets handled to true takes over completely, and the popup menu stays closed.
void TvdTrayIcon::contextPopup(QPoint cursor) {
  bool handled = false;
  if (OnContextPopup) OnContextPopup(this, cursor, handled);
  if (!handled) popUp(popupMenu_, cursor);
}

void TvdTrayIcon::HandleTrayMessage(unsigned message, QPoint cursor, TTrayShift shift) {
  switch (message) {
    case WM_CONTEXTMENU:
    case NIN_KEYSELECT:
      contextPopup(cursor);
      break;
    case WM_MOUSEMOVE:
      if (OnMouseMove) OnMouseMove(this, shift, cursor);
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      // A release counts as a click only after a press. A double-click message sets no press, so
      // the release that ends a double click starts no new click.
      buttonWentDown_ = true;
      if (OnMouseDown) OnMouseDown(this, buttonOf(message), shift, cursor);
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      const Qt::MouseButton button = buttonOf(message);
      const bool left = button == Qt::LeftButton;
      // With OnClick set a click of any button is worth waiting for; otherwise only a left click
      // that opens a menu, restores or hides is.
      const bool meaningful =
          OnClick || (left && (dropDownMenu_ != nullptr || hasVisibility(visibility_, tvRestoreClick) ||
                               hasVisibility(visibility_, tvMinimizeClick)));
      if (buttonWentDown_ && meaningful) {
        clickButton_ = button;
        clickShift_ = shift;
        clickPosition_ = cursor;
        // The click is held back for the double-click interval. A second click in that time
        // updates the button and position but does not prolong the wait.
        if (!clickPending_) {
          clickPending_ = true;
          clickTimer_.start(QApplication::doubleClickInterval());
        }
      }
      buttonWentDown_ = false;
      if (OnMouseUp) OnMouseUp(this, button, shift, cursor);
      break;
    }
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
      // Cancels the single click that the first half of the double click started, so the two
      // actions never both run.
      clickTimer_.stop();
      clickPending_ = false;
      if (OnDblClick) {
        OnDblClick(this);
        break;
      }
      if (message != WM_LBUTTONDBLCLK) break;
      // The default action runs before the visibility is looked at, so a change it makes to the
      // main form decides which branch follows.
      if (popupMenu_ != nullptr && popupMenu_->defaultAction() != nullptr) popupMenu_->defaultAction()->trigger();
      if (ApplicationVisible()) {
        if (hasVisibility(visibility_, tvMinimizeDbClick)) HideApplication();
      } else if (hasVisibility(visibility_, tvRestoreDbClick)) {
        RestoreApplication();
      }
      break;
    case NIN_BALLOONHIDE:
      try {
        if (OnBalloonHide) OnBalloonHide(this);
      } catch (...) {
      }
      break;
    case NIN_BALLOONTIMEOUT:
      if (balloonShown_.isValid() && balloonShown_.elapsed() / 1000 > balloonTimeoutSeconds_) HideBalloon();
      break;
    case NIN_BALLOONUSERCLICK:
      // An exception from the handler is swallowed so that the balloon is still taken away below.
      try {
        if (OnBalloonClick) OnBalloonClick(this);
      } catch (...) {
      }
      HideBalloon();
      break;
    default:
      break;
  }
}

void TvdTrayIcon::ClickTimerFired() {
  // Cleared before the handler and the menu run, so that a click arriving during them can start a
  // new wait.
  clickPending_ = false;
  if (OnClick) OnClick(this);
  if (clickButton_ == Qt::LeftButton) popUp(dropDownMenu_, clickPosition_);
  if (ApplicationVisible()) {
    if (hasVisibility(visibility_, tvMinimizeClick)) HideApplication();
  } else if (hasVisibility(visibility_, tvRestoreClick)) {
    RestoreApplication();
  }
}

// The icon is first marked as removed, because addIcon returns at once while added_ is true.
void TvdTrayIcon::HandleTaskbarCreated() {
  removeIcon();
  if (active_) addIcon();
}

void TvdTrayIcon::trayActivated(int reason) {
  const QPoint cursor = QCursor::pos();
  const TTrayShift shift{QGuiApplication::queryKeyboardModifiers(), QGuiApplication::mouseButtons()};
  switch (static_cast<QSystemTrayIcon::ActivationReason>(reason)) {
    case QSystemTrayIcon::Trigger:
      // Qt reports a whole click as one event, while HandleTrayMessage needs the press before the
      // release to accept it, so both are sent.
      HandleTrayMessage(WM_LBUTTONDOWN, cursor, shift);
      HandleTrayMessage(WM_LBUTTONUP, cursor, shift);
      break;
    case QSystemTrayIcon::DoubleClick:
      HandleTrayMessage(WM_LBUTTONDBLCLK, cursor, shift);
      break;
    case QSystemTrayIcon::MiddleClick:
      HandleTrayMessage(WM_MBUTTONDOWN, cursor, shift);
      HandleTrayMessage(WM_MBUTTONUP, cursor, shift);
      break;
    case QSystemTrayIcon::Context:
      HandleTrayMessage(WM_CONTEXTMENU, cursor, shift);
      break;
    default:
      break;
  }
}

}  // namespace vd

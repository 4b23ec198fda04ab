// The application's icon in the desktop's notification area: it animates from an image list, shows the
// hint as its tool tip, turns clicks into events and menus, can hide the application there when it is
// minimized and bring it back on a click. The installer's background mode shows its progress only through
// it. Set the properties, then call Loaded once; the desktop's reports reach HandleTrayMessage.
#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>

class QSystemTrayIcon;
class QWidget;

namespace vd {

class TvdImageList;

enum TTrayVisibility : uint8_t {
  tvVisibleTaskBar,   // the application has its taskbar entry (its main form shows)
  tvVisibleTaskList,  // kept for the forms that set it; no task list to leave here
  tvAutoHide,         // minimizing the application hides it to the notification area
  tvAutoHideIcon,     // the icon shows only while the application is hidden or minimized
  tvVisibleDesign,    // kept for the forms that set it; there is no design time here
  tvRestoreClick,     // a click restores the hidden application
  tvRestoreDbClick,   // a double click restores it
  tvMinimizeClick,    // a click hides the visible application
  tvMinimizeDbClick,  // a double click hides it
};
// A set of TTrayVisibility, one bit each.
using TTrayVisibilities = uint16_t;
inline constexpr TTrayVisibilities tv(TTrayVisibility value) { return static_cast<TTrayVisibilities>(1u << value); }
inline constexpr bool hasVisibility(TTrayVisibilities set, TTrayVisibility value) { return (set & tv(value)) != 0; }

// The callback messages of the notification area, with the numbers Windows gives them.
inline constexpr unsigned kTrayCallbackMessage = 0x0401;  // WM_USER + 1
inline constexpr unsigned WM_CONTEXTMENU = 0x007B;
inline constexpr unsigned WM_MOUSEMOVE = 0x0200;
inline constexpr unsigned WM_LBUTTONDOWN = 0x0201;
inline constexpr unsigned WM_LBUTTONUP = 0x0202;
inline constexpr unsigned WM_LBUTTONDBLCLK = 0x0203;
inline constexpr unsigned WM_RBUTTONDOWN = 0x0204;
inline constexpr unsigned WM_RBUTTONUP = 0x0205;
inline constexpr unsigned WM_RBUTTONDBLCLK = 0x0206;
inline constexpr unsigned WM_MBUTTONDOWN = 0x0207;
inline constexpr unsigned WM_MBUTTONUP = 0x0208;
inline constexpr unsigned WM_MBUTTONDBLCLK = 0x0209;
inline constexpr unsigned NIN_KEYSELECT = 0x0401;
inline constexpr unsigned NIN_BALLOONSHOW = 0x0402;
inline constexpr unsigned NIN_BALLOONHIDE = 0x0403;
inline constexpr unsigned NIN_BALLOONTIMEOUT = 0x0404;
inline constexpr unsigned NIN_BALLOONUSERCLICK = 0x0405;

// The keys and mouse buttons held when a report came.
struct TTrayShift {
  Qt::KeyboardModifiers keys;
  Qt::MouseButtons buttons;
};

enum TBalloonHintIcon : uint8_t { bitNone, bitInfo, bitWarning, bitError };

// What the notification area shows of the icon. It keeps the component's requests and passes them on to
// QSystemTrayIcon when the desktop has a notification area or may still get one (the icon then docks when it
// comes), so that the component works the same (and can be tested) without one.
class TvdTrayIconShell : public QObject {
  Q_OBJECT

 public:
  explicit TvdTrayIconShell(QObject* parent = nullptr);

  void Add(const QIcon& icon, const QString& tip);
  void SetIcon(const QIcon& icon);
  void SetTip(const QString& tip);
  void Delete();
  // An empty title and text take the balloons away.
  void ShowBalloon(const QString& title, const QString& text, TBalloonHintIcon kind, int timeoutMs);

  bool Shown() const { return shown_; }
  const QIcon& Icon() const { return icon_; }
  const QString& Tip() const { return tip_; }
  const QString& BalloonTitle() const { return balloonTitle_; }
  const QString& BalloonText() const { return balloonText_; }
  // How often the icon was added since the component was made.
  int AddCount() const { return addCount_; }
  // The icon's place on the screen; empty when the desktop does not tell.
  QRect Geometry() const;
  // A notification area exists on this desktop.
  static bool Available();

  // The desktop's reports: a click, double click, middle click or context request, a balloon clicked.
  std::function<void(int reason)> OnActivated;
  std::function<void()> OnBalloonClicked;

 private:
  QSystemTrayIcon* tray_ = nullptr;
  bool shown_ = false;
  QIcon icon_;
  QString tip_;
  QString balloonTitle_;
  QString balloonText_;
  int addCount_ = 0;
};

class TvdTrayIcon : public QObject {
  Q_OBJECT

 public:
  using TAnimateEvent = std::function<void(TvdTrayIcon* sender, int index)>;
  using TNotifyEvent = std::function<void(TvdTrayIcon* sender)>;
  using TMouseEvent = std::function<void(TvdTrayIcon* sender, Qt::MouseButton, TTrayShift, QPoint)>;
  using TMouseMoveEvent = std::function<void(TvdTrayIcon* sender, TTrayShift, QPoint)>;
  using TContextPopupEvent = std::function<void(TvdTrayIcon* sender, QPoint, bool& handled)>;

  // Owned by the owner; a widget owner's window is the main form.
  explicit TvdTrayIcon(QObject* owner = nullptr);
  // Stops the timers and takes the icon away.
  ~TvdTrayIcon() override;

  // After the properties are set: shows the right icon, activates when Active is set, and without
  // tvVisibleTaskBar hides the main form and remembers that it did.
  void Loaded();

  // The form that stands for the application: hidden and restored by the component, watched for its
  // minimizing.
  QWidget* MainForm() const { return mainForm_; }
  void SetMainForm(QWidget* form);

  bool Active() const { return active_; }
  void SetActive(bool value);
  bool Animated() const { return animated_; }
  void SetAnimated(bool value);
  // The icon used when no image of Icons applies (the application's icon when empty).
  const QIcon& Icon() const { return icon_; }
  void SetIcon(const QIcon& value);
  int IconIndex() const { return iconIndex_; }
  void SetIconIndex(int value);
  int AnimationIconBase() const { return animationIconBase_; }
  void SetAnimationIconBase(int value) { animationIconBase_ = value; }
  bool AutoAnimate() const { return autoAnimate_; }
  void SetAutoAnimate(bool value) { autoAnimate_ = value; }
  TvdImageList* Icons() const { return icons_; }
  void SetIcons(TvdImageList* value);
  // The tool tip, in the system code page; its short part (before "|") shows, at most 127 characters.
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string value);
  // Shown on a single left click, and as the context menu.
  QMenu* DropDownMenu() const { return dropDownMenu_; }
  void SetDropDownMenu(QMenu* menu) { dropDownMenu_ = menu; }
  QMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(QMenu* menu) { popupMenu_ = menu; }
  // The animation's interval in milliseconds; 100.
  int Delay() const { return delay_; }
  void SetDelay(int value);
  bool Snap() const { return snap_; }
  void SetSnap(bool value) { snap_ = value; }
  // [tvVisibleTaskBar, tvVisibleTaskList, tvAutoHide] at first.
  TTrayVisibilities Visibility() const { return visibility_; }
  void SetVisibility(TTrayVisibilities value);

  // Shows a balloon beside the icon; a timeout below 10 seconds is kept by a timer of the component.
  void ShowBalloonHint(const std::u16string& title, const std::u16string& text, TBalloonHintIcon kind,
                       int timeoutMs, bool closeEarlier);
  void HideBalloon();

  // The main form is minimized, or hidden to the notification area.
  bool IsApplicationMinimized() const;
  // The component has not hidden the application and it is not minimized.
  bool ApplicationVisible() const;
  // Hides the application to the notification area (with tvAutoHideIcon the icon appears).
  void HideApplication();
  // Brings the hidden application back.
  void RestoreApplication();

  // A report of the notification area (the callback message's code), the cursor and the keys held.
  void HandleTrayMessage(unsigned message, QPoint cursor, TTrayShift shift);
  // The notification area was made anew: the icon goes back in while the component is active.
  void HandleTaskbarCreated();

  bool IconAdded() const { return added_; }
  bool Animating() const { return animating_; }
  TvdTrayIconShell& Shell() { return shell_; }

  TAnimateEvent OnAnimate;
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnBalloonShow;
  TNotifyEvent OnBalloonHide;
  TNotifyEvent OnBalloonClick;
  TContextPopupEvent OnContextPopup;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The timers' work: one animation step, a click that no double click followed.
  void AnimationTick();
  void ClickTimerFired();

 private:
  void activate();
  void deactivate();
  void addIcon();
  void removeIcon();
  void startAnimation();
  void stopAnimation();
  void updateIcon();
  QString shownTip() const;
  void contextPopup(QPoint cursor);
  void popUp(QMenu* menu, QPoint at);
  void trayActivated(int reason);

  TvdTrayIconShell shell_;
  QPointer<QWidget> mainForm_;
  QPointer<TvdImageList> icons_;
  QPointer<QMenu> dropDownMenu_;
  QPointer<QMenu> popupMenu_;
  QIcon icon_;
  QIcon shownIcon_;
  std::string hint_;
  int iconIndex_ = 0;
  int animationIconBase_ = 0;
  int delay_ = 100;
  TTrayVisibilities visibility_ = tv(tvVisibleTaskBar) | tv(tvVisibleTaskList) | tv(tvAutoHide);
  bool active_ = false;
  bool animated_ = false;
  bool autoAnimate_ = true;
  bool snap_ = false;

  bool added_ = false;
  bool animating_ = false;
  bool hooked_ = false;
  bool hiddenAtLoad_ = false;
  bool hiddenToTray_ = false;
  bool clickPending_ = false;
  bool buttonWentDown_ = false;
  Qt::MouseButton clickButton_ = Qt::NoButton;
  TTrayShift clickShift_{};
  QPoint clickPosition_;
  int balloonCount_ = 0;
  QElapsedTimer balloonShown_;
  int balloonTimeoutSeconds_ = 0;
  QTimer animationTimer_;
  QTimer balloonTimer_;
  QTimer clickTimer_;
};

}  // namespace vd

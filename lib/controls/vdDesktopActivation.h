// What the desktop's window system tells beyond Qt's own reports, for a window that appears without taking
// the keyboard (the question beside the notification area): when the person asks for it through the desktop (a
// window switcher, a taskbar, a pager), how to ask for it on the person's behalf whatever the window manager did
// with it, whether a notification area can still appear, and which of the program's top-level widgets only carries
// its notification icon. Only X11 says more than Qt; elsewhere the watch reports nothing and a click on the window
// stays the road to it.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QWidget;

namespace vd {

// Calls onAsked on the user-interface thread, once the window system's report is handled, each time the
// window system passes on an activation of the window that the person asked for. The focus a window manager
// gives a window on its own as it maps it is not such a request and is not reported. broughtForward tells whether
// the person has already brought the window forward and its activation is under way: whatever focus the window
// manager then gives it is taken as the answer to that. Lives as long as its parent (the watched window,
// typically).
class TAskedActivationWatch : public QObject {
  Q_OBJECT

 public:
  TAskedActivationWatch(QWidget* window, std::function<void()> onAsked, std::function<bool()> broughtForward = {});
  ~TAskedActivationWatch() override;

  // Whether this desktop reports such requests at all.
  bool Reports() const { return filter_ != nullptr; }

 private:
  class Filter;
  std::unique_ptr<Filter> filter_;
};

// Asks the window manager to bring the window forward with the keyboard on behalf of the person, as a taskbar does
// when they click the window's entry: a window the window manager minimized, or hid to show the desktop, comes back
// too. False where the window system takes no such request; the caller then shows and activates the window itself.
bool RequestActivationForPerson(QWidget* window);

// Whether a notification area that appears after the program started still gets an icon shown before it (the
// icon then waits for it instead of being given up).
bool NotificationAreaCanAppearLater();

// Whether a top-level widget is Qt's own window of a notification icon: embedded into the notification area, it
// is no window a person sees as one of the program's.
bool IsNotificationIconWindow(const QWidget* widget);

}  // namespace vd

// A desktop of its own for a test that needs a real window system where CI has no display: an X server in
// memory (Xvfb, on a display number it picks free itself, so that tests running at once each have theirs), a
// window manager and, when asked, a notification area (trayer). Each runs as a child process that is ended by its
// process id when its owner goes. The programs' settings and caches stay in the test's temporary folder.
#pragma once

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace vd::test {

// One child program, ended (asked first, then killed) when this goes.
class TDesktopProgram {
 public:
  TDesktopProgram() = default;
  TDesktopProgram(const TDesktopProgram&) = delete;
  TDesktopProgram& operator=(const TDesktopProgram&) = delete;
  ~TDesktopProgram() { Stop(); }

  // False with the reason in error when the program could not be started.
  bool Start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
             QString& error);
  void Stop();
  bool Running() const { return process_ != nullptr && process_->state() == QProcess::Running; }
  QProcess* Process() const { return process_.get(); }

 private:
  std::unique_ptr<QProcess> process_;
};

// The desktops a test can ask for, each as a person has it:
// - openbox: the window manager alone; a notification area comes when the test starts one (TTestNotificationArea);
// - xfwm4: Xfce's window manager (with its settings service on a session bus of the desktop's own) and a tint2
//   panel at the bottom with a taskbar and a notification area;
// - icewm: IceWM with its own taskbar and notification area at the bottom;
// - fluxbox: fluxbox with its own toolbar (a window list and a notification area) at the bottom;
// - lxpanel: openbox with an lxpanel panel at the bottom (taskbar, notification area and the button that
//   minimizes every window), as an LXDE desktop has it;
// - none: the X server alone, where a test itself stands for a window manager when it needs one.
enum class TTestWindowManager { openbox, xfwm4, icewm, fluxbox, lxpanel, none };

// "openbox", "xfwm4", "icewm", "fluxbox", "lxpanel", "none": for test names and messages.
const char* WindowManagerName(TTestWindowManager windowManager);
inline void PrintTo(TTestWindowManager windowManager, std::ostream* out) { *out << WindowManagerName(windowManager); }

class TTestDesktop {
 public:
  explicit TTestDesktop(TTestWindowManager windowManager = TTestWindowManager::openbox) : kind_(windowManager) {}

  // Starts the X server, the window manager and its panel, and waits until the window manager manages the screen
  // and the panel stands in its place; see Error() when not.
  bool Start();
  const QString& Error() const { return error_; }
  // ":N".
  const QString& Display() const { return display_; }
  // The system's environment for programs on this desktop: its display, Qt's X11 platform, and the desktop
  // programs' settings and caches in the test's temporary folder.
  QProcessEnvironment Environment() const;

 private:
  // The environment of the desktop's own programs: Environment() with their home folder in the temporary one.
  QProcessEnvironment programEnvironment() const;
  bool startSessionBus(QProcessEnvironment& environment);
  bool startWindowManager(const QProcessEnvironment& environment);
  bool startPanel(const QProcessEnvironment& environment);
  bool startTint2(const QProcessEnvironment& environment);
  bool startLxpanel(const QProcessEnvironment& environment);
  bool waitUntil(const char* what, const TDesktopProgram& program, const std::function<bool()>& ready);

  TTestWindowManager kind_;
  QString error_;
  QString display_;
  QString home_;
  QTemporaryDir folder_{QDir::tempPath() + "/desktop-XXXXXX"};
  // Ended in the reverse order: the panel, the window manager, the settings service, the bus, the server.
  TDesktopProgram server_;
  TDesktopProgram sessionBus_;
  TDesktopProgram settings_;
  TDesktopProgram windowManager_;
  TDesktopProgram panel_;
};

// A notification area docked at the bottom right of the screen of the environment's display (DISPLAY), as a
// desktop's panel would have it: it takes the strip it stands on out of the work area.
class TTestNotificationArea {
 public:
  // Starts it and waits until the screen has a notification area; see Error() when not.
  bool Start();
  void Stop() { program_.Stop(); }
  const QString& Error() const { return error_; }

 private:
  QString error_;
  TDesktopProgram program_;
};

// Runs a desktop tool (xdotool, wmctrl) on the environment's display with the arguments and waits for it; false
// when it failed.
bool RunDesktopTool(const QString& program, const QStringList& arguments);
// The 32-bit values (atoms, windows, cardinals) of a window's property on the connection's display; none when
// the window or the property is missing.
std::vector<uint32_t> WindowProperty32(xcb_connection_t* connection, xcb_window_t window, const char* name);
inline bool RunXdotool(const QStringList& arguments) { return RunDesktopTool("xdotool", arguments); }
// Whether the window manager of the connection's display has taken the window on, done with it as with any new
// window: it lists it among the windows it manages, says it is in the normal state, has said how wide its frame
// is, and shows it in that frame (the window's parent is the frame, not the root, and the window is viewable).
// Until then a request about the window (a taskbar's, a window list's) can meet a window manager still busy with
// the window, which carries it out only partly.
bool TakenOnByWindowManager(xcb_connection_t* connection, xcb_window_t window);
// Tells whether a client of the display of the environment (DISPLAY) holds the keyboard, so that a typed key goes
// to it rather than to the window with the focus: a window manager carrying out a key of its own, its switcher
// open, or still handling a key or click of the person's (a loaded one can hold it well after its windows changed).
// It never takes the keyboard itself, not even for an instant: a window manager that grabs the keyboard for its
// switcher while someone else holds it is refused and drops the key (openbox, IceWM), as if never pressed.
class TKeyboardProbe {
 public:
  TKeyboardProbe();
  TKeyboardProbe(const TKeyboardProbe&) = delete;
  TKeyboardProbe& operator=(const TKeyboardProbe&) = delete;
  ~TKeyboardProbe();

  // False also when the display cannot be reached.
  bool HeldByAClient();

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  // A window of the probe's own whose property changes tell the server's time.
  xcb_window_t clock_ = XCB_WINDOW_NONE;
};
// Waits, at most timeoutMs, until TakenOnByWindowManager holds and this program (whose window it is, on Qt's own
// connection) has handled what the window manager did with the window meanwhile (its own offer of the keyboard to
// a new window, which the window answers); false when not.
bool WaitUntilTakenOn(xcb_connection_t* connection, xcb_window_t window, int timeoutMs);

}  // namespace vd::test

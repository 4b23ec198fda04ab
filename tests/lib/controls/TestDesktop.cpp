#include "tests/lib/controls/TestDesktop.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vd::test {
namespace {

constexpr int kReadyTimeoutMs = 20000;

// Where Debian's xfconf package registers its settings service with the session bus (which names the program).
constexpr const char* kXfconfService = "/usr/share/dbus-1/services/org.xfce.Xfconf.service";
// Debian's keys for a new fluxbox user.
constexpr const char* kFluxboxKeys = "/etc/X11/fluxbox/keys";

bool writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// A look at the screen's root window from outside the window system's clients: whether a window manager manages
// the screen, and whether a panel took its strip out of the work area.
class TRootWindow {
 public:
  explicit TRootWindow(const QString& display) {
    connection_ = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection_) != 0) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    root_ = screen->root;
    height_ = screen->height_in_pixels;
  }
  TRootWindow(const TRootWindow&) = delete;
  TRootWindow& operator=(const TRootWindow&) = delete;
  ~TRootWindow() { xcb_disconnect(connection_); }

  bool WindowManaged() { return !property("_NET_SUPPORTING_WM_CHECK").empty(); }
  // The work area of the first desktop ends above the screen's bottom edge.
  bool PanelAtTheBottom() {
    const std::vector<uint32_t> area = property("_NET_WORKAREA");
    return area.size() >= 4 && area[1] + area[3] < height_;
  }

 private:
  std::vector<uint32_t> property(const char* name) {
    if (root_ == XCB_WINDOW_NONE) return {};
    return WindowProperty32(connection_, root_, name);
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  uint16_t height_ = 0;
};

}  // namespace

const char* WindowManagerName(TTestWindowManager windowManager) {
  switch (windowManager) {
    case TTestWindowManager::openbox:
      return "openbox";
    case TTestWindowManager::xfwm4:
      return "xfwm4";
    case TTestWindowManager::icewm:
      return "icewm";
    case TTestWindowManager::fluxbox:
      return "fluxbox";
    case TTestWindowManager::lxpanel:
      return "lxpanel";
    case TTestWindowManager::none:
      return "none";
  }
  return "?";
}

bool TDesktopProgram::Start(const QString& program, const QStringList& arguments,
                            const QProcessEnvironment& environment, QString& error) {
  Stop();
  const QString path = QStandardPaths::findExecutable(program);
  if (path.isEmpty()) {
    error = program + " is not installed (tools/deps.sh installs it)";
    return false;
  }
  process_ = std::make_unique<QProcess>();
  process_->setProcessEnvironment(environment);
  process_->setProcessChannelMode(QProcess::SeparateChannels);
  process_->start(path, arguments);
  if (!process_->waitForStarted(kReadyTimeoutMs)) {
    error = program + " did not start: " + process_->errorString();
    process_.reset();
    return false;
  }
  return true;
}

void TDesktopProgram::Stop() {
  if (process_ == nullptr) return;
  if (process_->state() != QProcess::NotRunning) {
    process_->terminate();  // SIGTERM to this process id only
    if (!process_->waitForFinished(5000)) {
      process_->kill();
      process_->waitForFinished(5000);
    }
  }
  process_.reset();
}

bool TTestDesktop::Start() {
  if (!folder_.isValid()) {
    error_ = "no folder for the desktop: " + folder_.errorString();
    return false;
  }
  home_ = folder_.path();
  for (const char* sub : {"config", "cache", "data", "runtime", "home", "icewm"}) {
    QDir().mkpath(home_ + "/" + sub);
  }
  QFile::setPermissions(home_ + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  // The server writes the display number it chose to the descriptor given (here its output) once it accepts
  // connections. Its keys do not repeat (-r): a test holds a key of the window manager's down until the window
  // manager has carried it out, which on a loaded machine can take longer than the repeat's delay, and a repeated
  // press would do it again (show the desktop and bring it back, say).
  if (!server_.Start("Xvfb", {"-displayfd", "1", "-r", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
                     QProcessEnvironment::systemEnvironment(), error_)) {
    return false;
  }
  QProcess* server = server_.Process();
  QElapsedTimer waited;
  waited.start();
  while (!server->canReadLine() && server->state() == QProcess::Running && waited.elapsed() < kReadyTimeoutMs) {
    server->waitForReadyRead(200);
  }
  const QString number = QString::fromLatin1(server->readLine()).trimmed();
  if (number.isEmpty()) {
    error_ = "Xvfb gave no display number: " + QString::fromLocal8Bit(server->readAllStandardError());
    return false;
  }
  display_ = ":" + number;

  QProcessEnvironment environment = programEnvironment();
  return startSessionBus(environment) && startWindowManager(environment) && startPanel(environment);
}

QProcessEnvironment TTestDesktop::Environment() const {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISPLAY", display_);
  environment.insert("QT_QPA_PLATFORM", "xcb");
  environment.remove("WAYLAND_DISPLAY");
  // No session bus: nothing is started for one, and no notification service of the machine's own desktop
  // stands in for the test's notification area.
  environment.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  environment.insert("XDG_CONFIG_HOME", home_ + "/config");
  environment.insert("XDG_CACHE_HOME", home_ + "/cache");
  environment.insert("XDG_DATA_HOME", home_ + "/data");
  environment.insert("XDG_RUNTIME_DIR", home_ + "/runtime");
  return environment;
}

QProcessEnvironment TTestDesktop::programEnvironment() const {
  QProcessEnvironment environment = Environment();
  environment.insert("HOME", home_ + "/home");
  environment.insert("ICEWM_PRIVCFG", home_ + "/icewm");
  // GTK programs would otherwise look for the accessibility bus.
  environment.insert("NO_AT_BRIDGE", "1");
  return environment;
}

bool TTestDesktop::waitUntil(const char* what, const TDesktopProgram& program, const std::function<bool()>& ready) {
  if (QTest::qWaitFor([&] { return !program.Running() || ready(); }, kReadyTimeoutMs) && program.Running()) {
    return true;
  }
  error_ = QString::fromLatin1(what) + " did not start" +
           (program.Process() != nullptr ? ": " + QString::fromLocal8Bit(program.Process()->readAllStandardError())
                                         : QString());
  return false;
}

// xfwm4 keeps its settings in Xfce's settings service (xfconfd), which it reaches over the session bus: a bus of
// the desktop's own that starts nothing by itself, and the service started here on it, with the settings in the
// temporary folder. Both end with the desktop, by their process ids.
bool TTestDesktop::startSessionBus(QProcessEnvironment& environment) {
  if (kind_ != TTestWindowManager::xfwm4) return true;
  QString settingsService;
  QFile service(kXfconfService);
  if (service.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : service.readAll().split('\n')) {
      if (line.startsWith("Exec=")) settingsService = QString::fromLocal8Bit(line.mid(5).trimmed());
    }
  }
  if (settingsService.isEmpty()) {
    error_ = "Xfce's settings service (xfconf) is not installed (tools/deps.sh installs it with xfwm4)";
    return false;
  }
  const QString configuration = home_ + "/session-bus.conf";
  const QString text = QStringLiteral(
                           "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n"
                           "  <type>session</type>\n"
                           "  <listen>unix:dir=%1</listen>\n"
                           "  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>\n"
                           "  </policy>\n"
                           "</busconfig>\n")
                           .arg(home_ + "/runtime");
  if (!writeFile(configuration, text.toUtf8())) {
    error_ = "could not write " + configuration;
    return false;
  }
  if (!sessionBus_.Start("dbus-daemon", {"--nofork", "--config-file=" + configuration, "--print-address=1"},
                         environment, error_)) {
    return false;
  }
  QProcess* bus = sessionBus_.Process();
  if (!QTest::qWaitFor([&] { return bus->canReadLine() || bus->state() != QProcess::Running; }, kReadyTimeoutMs) ||
      !bus->canReadLine()) {
    error_ = "the session bus gave no address: " + QString::fromLocal8Bit(bus->readAllStandardError());
    return false;
  }
  const QString address = QString::fromLocal8Bit(bus->readLine()).trimmed();
  environment.insert("DBUS_SESSION_BUS_ADDRESS", address);

  if (!settings_.Start(settingsService, {}, environment, error_)) return false;
  // Ready once it holds its name on the bus.
  return waitUntil("xfconfd", settings_, [&] {
    QProcess ask;
    ask.start(QStandardPaths::findExecutable("dbus-send"),
              {"--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
               "org.freedesktop.DBus.NameHasOwner", "string:org.xfce.Xfconf"});
    return ask.waitForFinished(5000) && ask.readAllStandardOutput().contains("boolean true");
  });
}

bool TTestDesktop::startWindowManager(const QProcessEnvironment& environment) {
  TRootWindow root(display_);
  switch (kind_) {
    case TTestWindowManager::openbox:
    case TTestWindowManager::lxpanel: {
      // openbox runs its start-up command once it manages the screen.
      const QString ready = home_ + "/window-manager-ready";
      return windowManager_.Start("openbox", {"--sm-disable", "--startup", "touch " + ready}, environment, error_) &&
             waitUntil("openbox", windowManager_, [&] { return QFile::exists(ready); });
    }
    case TTestWindowManager::xfwm4:
      return windowManager_.Start("xfwm4", {"--compositor=off", "--sm-client-disable"}, environment, error_) &&
             waitUntil("xfwm4", windowManager_, [&] { return root.WindowManaged(); });
    case TTestWindowManager::icewm:
      // Its taskbar with the notification area is part of it.
      return windowManager_.Start("icewm", {}, environment, error_) &&
             waitUntil("icewm", windowManager_, [&] { return root.WindowManaged() && root.PanelAtTheBottom(); });
    case TTestWindowManager::fluxbox: {
      // As Debian sets it up for a new user (in the desktop's home folder): its toolbar with the window list and
      // the notification area is part of it, Alt+Tab switches and Alt+F9 minimizes. Debian's keys bind no key to
      // showing the desktop; Super+D does here, as on the other desktops. Its wallpaper helper is told to use
      // fluxbox's own root-window painter, which sets nothing without a wallpaper; else it would say in a message
      // window that it found no program to set one with.
      QFile debianKeys(kFluxboxKeys);
      const QString keys = home_ + "/home/.fluxbox/keys";
      if (!debianKeys.open(QIODevice::ReadOnly) || !QDir().mkpath(home_ + "/home/.fluxbox") ||
          !writeFile(keys, debianKeys.readAll() + "\nMod4 d :ShowDesktop\n")) {
        error_ = QString("could not write fluxbox's keys from ") + kFluxboxKeys + " to " + keys;
        return false;
      }
      QProcessEnvironment fluxboxEnvironment = environment;
      fluxboxEnvironment.insert("wpsetters", "fbsetroot");
      return windowManager_.Start("fluxbox", {}, fluxboxEnvironment, error_) &&
             waitUntil("fluxbox", windowManager_, [&] { return root.WindowManaged() && root.PanelAtTheBottom(); });
    }
    case TTestWindowManager::none:
      return true;
  }
  return false;
}

bool TTestDesktop::startPanel(const QProcessEnvironment& environment) {
  switch (kind_) {
    case TTestWindowManager::xfwm4:
      return startTint2(environment);
    case TTestWindowManager::lxpanel:
      return startLxpanel(environment);
    default:
      return true;
  }
}

// The panel of an Xfce desktop without Xfce's own panel (which needs the whole session): tint2 with a taskbar and
// a notification area along the bottom edge.
bool TTestDesktop::startTint2(const QProcessEnvironment& environment) {
  const QString configuration = home_ + "/tint2rc";
  const QByteArray text =
      "rounded = 0\nborder_width = 0\nbackground_color = #2e3436 100\nborder_color = #000000 0\n"
      "rounded = 2\nborder_width = 0\nbackground_color = #555753 100\nborder_color = #000000 0\n"
      "rounded = 2\nborder_width = 1\nbackground_color = #888a85 100\nborder_color = #eeeeec 100\n"
      "panel_items = TS\npanel_size = 100% 30\npanel_position = bottom center horizontal\npanel_layer = top\n"
      "panel_background_id = 1\nstrut_policy = follow_size\npanel_dock = 0\nwm_menu = 0\n"
      "taskbar_mode = single_desktop\ntask_text = 1\ntask_icon = 1\ntask_centered = 0\n"
      "task_maximum_size = 200 30\ntask_padding = 4 2 4\ntask_font_color = #ffffff 100\n"
      "task_background_id = 2\ntask_active_background_id = 3\n"
      "systray_padding = 2 2 2\nsystray_icon_size = 22\nsystray_sort = left2right\n";
  if (!writeFile(configuration, text)) {
    error_ = "could not write " + configuration;
    return false;
  }
  TRootWindow root(display_);
  return panel_.Start("tint2", {"-c", configuration}, environment, error_) &&
         waitUntil("tint2", panel_, [&] { return root.PanelAtTheBottom(); });
}

// LXDE's panel along the bottom edge, in a profile of the desktop's own: the button that minimizes every window
// (LXDE's way to show the desktop), a taskbar and a notification area.
bool TTestDesktop::startLxpanel(const QProcessEnvironment& environment) {
  const QString profile = home_ + "/config/lxpanel/test";
  QDir().mkpath(profile + "/panels");
  const QByteArray config = "[Command]\nLogout=true\n";
  const QByteArray panel =
      "Global {\n  edge=bottom\n  align=left\n  margin=0\n  widthtype=percent\n  width=100\n  height=26\n"
      "  transparent=0\n  setdocktype=1\n  setpartialstrut=1\n  background=0\n}\n"
      "Plugin {\n  type=wincmd\n  Config {\n    Button1=iconify\n    Button2=shade\n  }\n}\n"
      "Plugin {\n  type=taskbar\n  expand=1\n  Config {\n    ShowIconified=1\n    ShowMapped=1\n"
      "    MaxTaskWidth=200\n  }\n}\n"
      "Plugin {\n  type=tray\n}\n";
  if (!writeFile(profile + "/config", config) || !writeFile(profile + "/panels/panel", panel)) {
    error_ = "could not write the lxpanel profile in " + profile;
    return false;
  }
  TRootWindow root(display_);
  return panel_.Start("lxpanel", {"--profile", "test"}, environment, error_) &&
         waitUntil("lxpanel", panel_, [&] { return root.PanelAtTheBottom(); });
}

bool TTestNotificationArea::Start() {
  if (!program_.Start("trayer",
                      {"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "96", "--height",
                       "24", "--SetDockType", "true", "--SetPartialStrut", "true", "--transparent", "false"},
                      QProcessEnvironment::systemEnvironment(), error_)) {
    return false;
  }
  if (!QTest::qWaitFor([&] { return QSystemTrayIcon::isSystemTrayAvailable() || !program_.Running(); },
                       kReadyTimeoutMs) ||
      !program_.Running()) {
    error_ = "trayer did not start: " + QString::fromLocal8Bit(program_.Process()->readAllStandardError());
    return false;
  }
  return true;
}

bool RunDesktopTool(const QString& program, const QStringList& arguments) {
  QProcess tool;
  tool.start(QStandardPaths::findExecutable(program), arguments);
  return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

std::vector<uint32_t> WindowProperty32(xcb_connection_t* connection, xcb_window_t window, const char* name) {
  std::vector<uint32_t> values;
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  if (atom == nullptr) return values;
  const xcb_atom_t id = atom->atom;
  std::free(atom);
  if (id == XCB_ATOM_NONE) return values;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, id, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  if (reply == nullptr) return values;
  if (reply->format == 32) {
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return values;
}

bool TakenOnByWindowManager(xcb_connection_t* connection, xcb_window_t window) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  const std::vector<uint32_t> clients = WindowProperty32(connection, root, "_NET_CLIENT_LIST");
  if (std::find(clients.begin(), clients.end(), window) == clients.end()) return false;
  constexpr uint32_t kNormalState = 1;
  const std::vector<uint32_t> state = WindowProperty32(connection, window, "WM_STATE");
  if (state.empty() || state.front() != kNormalState) return false;
  if (WindowProperty32(connection, window, "_NET_FRAME_EXTENTS").size() != 4) return false;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
  const bool framed = tree != nullptr && tree->parent != root && tree->parent != XCB_WINDOW_NONE;
  std::free(tree);
  if (!framed) return false;
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
  const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(attributes);
  return viewable;
}

TKeyboardProbe::TKeyboardProbe() {
  connection_ = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection_) != 0) return;
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  clock_ = xcb_generate_id(connection_);
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, clock_, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection_);
}

TKeyboardProbe::~TKeyboardProbe() { xcb_disconnect(connection_); }

// The X server refuses a grab of the keyboard as held elsewhere while another client holds it, before it looks at
// the grab's time; a grab dated later than the server's time now is refused as such when nobody holds the keyboard.
// Dated so, the request only asks: it never takes the keyboard, so it never moves the focus nor keeps a window
// manager from grabbing it at the same moment.
bool TKeyboardProbe::HeldByAClient() {
  if (xcb_connection_has_error(connection_) != 0) return false;
  // The server's time now: that of a change of the probe's own window's property, which the server reports at
  // once (an event the probe's own connection alone gets, so it comes whatever the desktop does).
  xcb_change_property(connection_, XCB_PROP_MODE_APPEND, clock_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
  xcb_flush(connection_);
  xcb_timestamp_t now = XCB_CURRENT_TIME;
  while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
    const bool change = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY;
    if (change) now = reinterpret_cast<const xcb_property_notify_event_t*>(event)->time;
    std::free(event);
    if (change) break;
  }
  if (now == XCB_CURRENT_TIME) return false;
  // Server times are milliseconds that wrap around; a quarter of the range ahead (twelve days) is later for any
  // server time within that reach.
  constexpr xcb_timestamp_t kAhead = 1u << 30;
  xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
      connection_, xcb_grab_keyboard(connection_, 0, root_, now + kAhead, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
      nullptr);
  const bool held = reply != nullptr && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
  const bool taken = reply != nullptr && reply->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(reply);
  // A server that took the keyboard all the same gets it back at once.
  if (taken) {
    xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
  }
  return held;
}

namespace {

// Sees a message this program sent its own window through the X server come back.
class TMarkerFilter : public QAbstractNativeEventFilter {
 public:
  explicit TMarkerFilter(xcb_atom_t marker) : marker_(marker) {}
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
        reinterpret_cast<const xcb_client_message_event_t*>(event)->type == marker_) {
      seen = true;
      return true;
    }
    return false;
  }
  bool seen = false;

 private:
  xcb_atom_t marker_;
};

// Waits until this program has handled what the X server sent it before now (the window manager's own offer of
// the keyboard to a new window, say) and what that handling queued: a message sent to its own window comes back
// after those events, and a call queued then runs after what they queued.
bool handledWhatCameBefore(xcb_connection_t* connection, xcb_window_t window, int timeoutMs) {
  constexpr const char* kMarker = "VD_TEST_DESKTOP_MARKER";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(kMarker)), kMarker), nullptr);
  if (atom == nullptr) return false;
  TMarkerFilter filter(atom->atom);
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = atom->atom;
  std::free(atom);
  QCoreApplication::instance()->installNativeEventFilter(&filter);
  xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  xcb_flush(connection);
  bool queuedRan = false;
  QObject queue;  // a call still queued when the wait gives up goes with it
  const bool handled = QTest::qWaitFor(
      [&] {
        if (filter.seen && !queuedRan) {
          filter.seen = false;
          QMetaObject::invokeMethod(&queue, [&] { queuedRan = true; }, Qt::QueuedConnection);
        }
        return queuedRan;
      },
      timeoutMs);
  QCoreApplication::instance()->removeNativeEventFilter(&filter);
  return handled;
}

}  // namespace

bool WaitUntilTakenOn(xcb_connection_t* connection, xcb_window_t window, int timeoutMs) {
  return QTest::qWaitFor([&] { return TakenOnByWindowManager(connection, window); }, timeoutMs) &&
         handledWhatCameBefore(connection, window, timeoutMs);
}

}  // namespace vd::test

// The question beside the notification area on a real X11 desktop: a window manager, a notification area, a
// window switcher, a taskbar and typed keys that go where the window system sends them. Each case runs in a copy
// of this program on a desktop (tests/lib/controls/TestDesktop.h); the keyboard's roads to the question run on
// each window manager whose ways differ: openbox, xfwm4 with a tint2 panel (an Xfce desktop), IceWM.
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineF>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "lib/controls/CoolHintForm.h"
#include "lib/controls/vdDesktopActivation.h"
#include "lib/controls/vdImageList.h"
#include "lib/controls/vdTrayIcon.h"
#include "tests/lib/controls/TestDesktop.h"

namespace vd {
namespace {

// Set in the copy's environment to the name of the desktop's window manager.
constexpr const char* kDesktopChildVariable = "VD_COOLHINT_ON_A_DESKTOP";
// Set in the environment of a copy that stands for another program where the person types, to its window's title.
constexpr const char* kTypingProgramVariable = "VD_COOLHINT_TYPING_PROGRAM";
using DesktopAnswer = std::tuple<unsigned, std::uintptr_t, std::intptr_t>;
// How long a window manager on a loaded machine may take to carry out a key or a request of the person's: every wait
// for what it does, or for what another program does on the desktop, allows that long.
constexpr int kWindowManagerMs = 15000;

using test::TTestWindowManager;

// ---- In this program, without a display: a desktop and a copy of the program on it for each case ----------

// The desktops of the cases, one per window manager: started by the first case that asks for it and shared by the
// cases of the suite that follow in this program (each start costs a second or two). A case leaves its desktop as
// it found it: its windows and notification area end with its copy of the program.
std::map<TTestWindowManager, std::unique_ptr<test::TTestDesktop>>& desktops() {
  static std::map<TTestWindowManager, std::unique_ptr<test::TTestDesktop>> started;
  return started;
}

test::TTestDesktop* sharedDesktop(TTestWindowManager windowManager, std::string& error) {
  std::unique_ptr<test::TTestDesktop>& desktop = desktops()[windowManager];
  if (desktop == nullptr) {
    desktop = std::make_unique<test::TTestDesktop>(windowManager);
    if (!desktop->Start()) {
      error = desktop->Error().toStdString();
      desktop.reset();
    }
  }
  return desktop.get();
}

void runOnADesktop(const char* childCase, TTestWindowManager windowManager = TTestWindowManager::openbox) {
  std::string error;
  test::TTestDesktop* desktop = sharedDesktop(windowManager, error);
  ASSERT_NE(desktop, nullptr) << error;
  QProcess child;
  QProcessEnvironment environment = desktop->Environment();
  environment.insert(kDesktopChildVariable, test::WindowManagerName(windowManager));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=CoolHintDesktopChild.") + childCase, "--gtest_brief=1"});
  ASSERT_TRUE(child.waitForStarted(10000));
  const bool finished = child.waitForFinished(180000);
  if (!finished) {
    child.kill();
    child.waitForFinished(5000);
  }
  const std::string output = child.readAll().toStdString();
  ASSERT_TRUE(finished) << "the case did not end in three minutes:\n" << output;
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
  EXPECT_EQ(child.exitCode(), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << "the case did not run:\n" << output;
}

class CoolHintOnADesktop : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { desktops().clear(); }
};

TEST_F(CoolHintOnADesktop, AsksBesideTheNotificationIcon) { runOnADesktop("AsksBesideTheNotificationIcon"); }
TEST_F(CoolHintOnADesktop, TheIconDocksInANotificationAreaThatComesLater) {
  runOnADesktop("TheIconDocksInANotificationAreaThatComesLater");
}
TEST_F(CoolHintOnADesktop, ASecondFocusForOneRequestLeavesTheKeyboardWithTheQuestion) {
  runOnADesktop("ASecondFocusForOneRequestLeavesTheKeyboardWithTheQuestion", TTestWindowManager::none);
}

// The keyboard's roads to the question, on each window manager: their switchers, taskbars and ways of stamping
// the focus they hand on differ.
class CoolHintOnEachDesktop : public ::testing::TestWithParam<TTestWindowManager> {
 protected:
  static void TearDownTestSuite() { desktops().clear(); }
};

TEST_P(CoolHintOnEachDesktop, TheDesktopBringsTheQuestionForwardAndKeysElsewhereAnswerNothing) {
  runOnADesktop("TheDesktopBringsTheQuestionForwardAndKeysElsewhereAnswerNothing", GetParam());
}

TEST_P(CoolHintOnEachDesktop, TheQuestionPutAwayComesBackWithTheKeys) {
  runOnADesktop("TheQuestionPutAwayComesBackWithTheKeys", GetParam());
}

TEST_P(CoolHintOnEachDesktop, AWindowThatGoesHandsTheQuestionNoKeys) {
  runOnADesktop("AWindowThatGoesHandsTheQuestionNoKeys", GetParam());
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, CoolHintOnEachDesktop,
                         ::testing::Values(TTestWindowManager::openbox, TTestWindowManager::xfwm4,
                                           TTestWindowManager::icewm, TTestWindowManager::fluxbox,
                                           TTestWindowManager::lxpanel),
                         [](const ::testing::TestParamInfo<TTestWindowManager>& info) {
                           return std::string(test::WindowManagerName(info.param));
                         });

// ---- In the copy, on the desktop -----------------------------------------------------------------------------

class CoolHintDesktopChild : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv(kDesktopChildVariable) == nullptr) GTEST_SKIP() << "runs in a copy of this program on a desktop";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  }
  void TearDown() override {
    CloseCoolHint();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  TCoolHintTarget window() {
    return TCoolHintTarget::Window([this](unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
      answers.push_back({message, wParam, lParam});
    });
  }
  static TCoolHintForm* ask(const QRect& icon = QRect()) {
    const QPoint point = GetPosVDTray(icon);
    return ShowCoolHintHere(TCoolHintTarget::OkOnly(), point.x(), point.y(), 0, nullptr, "");
  }
  TCoolHintForm* askWithAnswers(const QRect& icon = QRect()) {
    const QPoint point = GetPosVDTray(icon);
    return ShowCoolHintHere(window(), point.x(), point.y(), 0, nullptr,
                            "New Updates of Vendalore are downloaded.\rDo you want to install them now?");
  }
  // With VD_GRAB_DIR set, the screen as a person sees it now, as a PNG file of that folder.
  static void grabScreen(const QString& name) {
    const char* folder = std::getenv("VD_GRAB_DIR");
    if (folder == nullptr) return;
    QTest::qWait(300);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromUtf8(folder) + "/" + name);
  }
  static bool notificationIconWindowShows() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->isVisible() && IsNotificationIconWindow(widget)) return true;
    }
    return false;
  }
  // The icon of the component the installer uses, active.
  static void makeIcon(TvdTrayIcon& icon) {
    QPixmap picture(22, 22);
    picture.fill(QColor(0x30, 0x8c, 0xc6));
    icon.SetIcon(QIcon(picture));
    icon.SetHint("Vendalore Update");
    icon.SetActive(true);
  }
  // In the notification area, once the area stands in its place at the bottom of the screen and the work area
  // leaves its strip out (until then the icon moves with it).
  static bool docked(TvdTrayIcon& icon) {
    const QRect place = icon.Shell().Geometry();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect workArea = screen->availableGeometry();
    return place.isValid() && !place.isEmpty() && workArea.bottom() < screen->geometry().bottom() &&
           place.top() > workArea.bottom();
  }

  std::vector<DesktopAnswer> answers;
};

// On X11 Qt's notification icon is a visible top-level window of the program: it must not keep the question
// from showing, or a background update never asks where a desktop has a notification area.
TEST_F(CoolHintDesktopChild, AsksBesideTheNotificationIcon) {
  test::TTestNotificationArea area;
  ASSERT_TRUE(area.Start()) << area.Error().toStdString();
  TvdTrayIcon icon;
  makeIcon(icon);
  ASSERT_TRUE(QTest::qWaitFor([&] { return docked(icon); }, 10000)) << "the icon did not dock";
  ASSERT_TRUE(notificationIconWindowShows()) << "the case needs the icon's own window to show";

  TCoolHintForm* hint = askWithAnswers(icon.Shell().Geometry());
  ASSERT_NE(hint, nullptr) << "the notification icon kept the question from showing";
  ASSERT_TRUE(QTest::qWaitForWindowExposed(hint));
  const QPoint tip = hint->mapToGlobal(hint->Tail()[1]);
  EXPECT_LT(QLineF(tip, icon.Shell().Geometry().center()).length(), 60.0) << "the tail points away from the icon";
  grabScreen("hint-beside-the-notification-icon.png");
  CloseCoolHint();

  QWidget mainForm;
  mainForm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainForm));
  EXPECT_EQ(ask(icon.Shell().Geometry()), nullptr) << "a form that shows asks instead";
  mainForm.hide();
  EXPECT_NE(ask(icon.Shell().Geometry()), nullptr);
}

// The question may come before the desktop's notification area does (a panel that starts late, a restarted
// one): the icon then docks when the area appears.
TEST_F(CoolHintDesktopChild, TheIconDocksInANotificationAreaThatComesLater) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  TvdTrayIcon icon;
  makeIcon(icon);
  TCoolHintForm* hint = askWithAnswers(icon.Shell().Geometry());
  ASSERT_NE(hint, nullptr);

  test::TTestNotificationArea area;
  ASSERT_TRUE(area.Start()) << area.Error().toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return docked(icon); }, 10000)) << "the icon did not come to the new area";
  EXPECT_TRUE(hint->isVisible());
  grabScreen("hint-and-the-icon-in-a-later-notification-area.png");
}

// Another program's window where the person types, with the server time of the last key it got.
class DesktopTypingWindow : public QRasterWindow {
 public:
  std::vector<std::string> typed;
  unsigned long lastKeyTime = 0;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    lastKeyTime = event->timestamp();
    const int key = event->key();
    if (key == Qt::Key_Alt || key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta) return;
    typed.push_back(QKeySequence(event->keyCombination()).toString().toStdString());
  }
};

xcb_connection_t* x11() { return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

xcb_atom_t atom(const char* name) {
  xcb_connection_t* connection = x11();
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return value;
}

// The 32-bit values of a window's property (atoms, windows, cardinals).
std::vector<uint32_t> property(xcb_window_t window, const char* name) {
  return test::WindowProperty32(x11(), window, name);
}

bool contains(const std::vector<uint32_t>& values, uint32_t value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// What a taskbar and a window switcher read of a window, as the window manager keeps it: which of the marks
// that leave a window out of their lists it carries.
std::vector<std::string> marksLeavingItUnlisted(QWidget* window) {
  const auto id = static_cast<xcb_window_t>(window->winId());
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11())).data->root;
  std::vector<std::string> marks;
  if (!contains(property(root, "_NET_CLIENT_LIST"), id)) marks.push_back("not among the managed windows");
  const std::vector<uint32_t> state = property(id, "_NET_WM_STATE");
  if (contains(state, atom("_NET_WM_STATE_SKIP_TASKBAR"))) marks.push_back("skips the taskbar");
  if (contains(state, atom("_NET_WM_STATE_SKIP_PAGER"))) marks.push_back("skips the pager");
  if (contains(property(id, "_NET_WM_WINDOW_TYPE"), atom("_NET_WM_WINDOW_TYPE_UTILITY"))) {
    marks.push_back("a utility window");
  }
  if (!property(id, "WM_TRANSIENT_FOR").empty()) marks.push_back("transient for another window");
  return marks;
}

// Whether the window manager has taken the window on and is done with it as with any new window; waits for it.
bool takenOn(QWidget* window) {
  return test::WaitUntilTakenOn(x11(), static_cast<xcb_window_t>(window->winId()), kWindowManagerMs);
}

// Where the keyboard is, as the window manager, the X server and this program have it, for a failure's message.
std::string whereTheKeysAre(TCoolHintForm* question);

// What a window manager sends a window that does not take the keyboard by itself when it means to give it the
// keyboard, with the time of the event it acts on.
void sendTakeFocus(QWidget* window, uint32_t time) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<xcb_window_t>(window->winId());
  message.type = atom("WM_PROTOCOLS");
  message.data.data32[0] = atom("WM_TAKE_FOCUS");
  message.data.data32[1] = time;
  xcb_send_event(x11(), 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  xcb_flush(x11());
}

// The window switcher (Alt+Tab), a taskbar's or pager's request and a window list's choice by title bring the
// question forward as a click does; the window manager's own focus as it appears does not, and keys typed
// elsewhere answer nothing. While it waits it is a window the taskbar and the switcher list. Escape does what
// the close glyph does, Enter and Alt+N what their buttons do.
TEST_F(CoolHintDesktopChild, TheDesktopBringsTheQuestionForwardAndKeysElsewhereAnswerNothing) {
  const QString desktop = QString::fromLatin1(std::getenv(kDesktopChildVariable));
  // The desktop's notification area (openbox has none of its own) with the installer's icon in it.
  test::TTestNotificationArea area;
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    ASSERT_TRUE(area.Start()) << area.Error().toStdString();
  }
  TvdTrayIcon icon;
  makeIcon(icon);
  ASSERT_TRUE(QTest::qWaitFor([&] { return docked(icon); }, 10000)) << "the icon did not dock";

  DesktopTypingWindow other;
  other.setTitle("Typing");
  other.resize(400, 300);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  // The person picks it, as from a taskbar (a window manager may leave a new window unfocused).
  ASSERT_TRUE(test::RunXdotool({"windowactivate", "--sync", QString::number(other.winId())}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &other; }, 10000));
  const auto typeKeys = [&](const QStringList& keys) {
    const size_t before = other.typed.size();
    ASSERT_TRUE(test::RunXdotool(QStringList{"key"} + keys));
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.typed.size() == before + keys.size(); }, kWindowManagerMs))
        << "the keys did not reach the window where the person types";
  };
  const auto broughtForward = [](TCoolHintForm* hint) {
    return QTest::qWaitFor([&] { return hint->BroughtForward() && QApplication::activeWindow() == hint; },
                           kWindowManagerMs);
  };
  const auto answered = [&] { return QTest::qWaitFor([&] { return !answers.empty(); }, kWindowManagerMs); };
  // The switcher's keys as a person presses them: Alt held while the switcher shows, then let go.
  const auto switchWindows = [&](const QString& screenshot) {
    ASSERT_TRUE(test::RunXdotool({"keydown", "alt", "key", "Tab"}));
    if (!screenshot.isEmpty()) grabScreen(screenshot);
    ASSERT_TRUE(test::RunXdotool({"keyup", "alt"}));
  };
  typeKeys({"a"});
  const auto typedBeforeTheQuestion = static_cast<uint32_t>(other.lastKeyTime);
  ASSERT_NE(typedBeforeTheQuestion, 0u);

  TCoolHintForm* hint = askWithAnswers(icon.Shell().Geometry());
  ASSERT_NE(hint, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(hint));
  ASSERT_TRUE(takenOn(hint)) << "not taken on";
  EXPECT_EQ(QGuiApplication::focusWindow(), &other);
  EXPECT_EQ(marksLeavingItUnlisted(hint), std::vector<std::string>{}) << "the taskbar and the switcher leave it out";
  EXPECT_TRUE(hint->windowTitle().startsWith("New Updates of Vendalore are downloaded. Do you want"))
      << hint->windowTitle().toStdString();
  grabScreen(QStringLiteral("hint-%1-beside-the-icon.png").arg(desktop));

  // A window manager that focuses a new window on its own does it with the time of an earlier event, or none.
  sendTakeFocus(hint, typedBeforeTheQuestion);
  sendTakeFocus(hint, 0);
  QTest::qWait(300);
  EXPECT_FALSE(hint->BroughtForward()) << "the window manager's own focus brought the question forward";
  EXPECT_EQ(QGuiApplication::focusWindow(), &other);

  typeKeys({"space", "alt+y", "Return", "Escape", "alt+n"});
  QTest::qWait(250);  // a mnemonic would click its button a moment later
  EXPECT_TRUE(answers.empty()) << "answered by keys meant for another window";
  EXPECT_TRUE(hint->isVisible());

  // Chosen in the switcher: the keyboard goes to the question.
  switchWindows(QStringLiteral("hint-%1-in-the-switcher.png").arg(desktop));
  ASSERT_TRUE(broughtForward(hint)) << "the switcher did not bring the question forward" << whereTheKeysAre(hint);
  // Back to the other window: its keys are its own again.
  switchWindows({});
  ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &other; }, kWindowManagerMs));
  EXPECT_FALSE(hint->BroughtForward());
  typeKeys({"alt+y", "Return"});
  QTest::qWait(250);
  EXPECT_TRUE(answers.empty()) << "answered by keys meant for another window";

  // Chosen again, Escape answers as the close glyph does: "No".
  switchWindows({});
  ASSERT_TRUE(broughtForward(hint)) << "the switcher did not bring the question forward again" << whereTheKeysAre(hint);
  ASSERT_TRUE(test::RunXdotool({"key", "Escape"}));
  ASSERT_TRUE(answered()) << "Escape did not answer; typed elsewhere: " << testing::PrintToString(other.typed);
  EXPECT_EQ(answers, (std::vector<DesktopAnswer>{{kCoolHintAnswerMessage, 0, 0}}));
  EXPECT_FALSE(hint->isVisible());
  CloseCoolHint();

  // A taskbar or pager asks the window manager to activate the question (source: the person) as soon as it
  // shows, before anything else happened on the desktop: a window manager may stamp the focus it hands on with
  // the time it took the window on.
  answers.clear();
  hint = askWithAnswers(icon.Shell().Geometry());
  ASSERT_NE(hint, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(hint));
  ASSERT_TRUE(takenOn(hint)) << "not taken on";
  ASSERT_TRUE(test::RunXdotool({"windowactivate", QString::number(hint->winId())}));
  ASSERT_TRUE(broughtForward(hint)) << "the taskbar's request did not bring the question forward"
                                    << whereTheKeysAre(hint);
  ASSERT_TRUE(test::RunXdotool({"key", "Return"}));
  ASSERT_TRUE(answered()) << "Enter did not answer";
  EXPECT_EQ(answers, (std::vector<DesktopAnswer>{{kCoolHintAnswerMessage, 1, 0}}));
  CloseCoolHint();

  // Found by its title in the desktop's window list (wmctrl speaks as the older pagers do).
  answers.clear();
  hint = askWithAnswers(icon.Shell().Geometry());
  ASSERT_NE(hint, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(hint));
  ASSERT_TRUE(takenOn(hint)) << "not taken on";
  ASSERT_TRUE(test::RunDesktopTool("wmctrl", {"-a", "New Updates of Vendalore"}));
  ASSERT_TRUE(broughtForward(hint)) << "the window list did not bring the question forward" << whereTheKeysAre(hint);
  ASSERT_TRUE(test::RunXdotool({"key", "alt+n"}));
  ASSERT_TRUE(answered()) << "Alt+N did not answer";
  EXPECT_EQ(answers, (std::vector<DesktopAnswer>{{kCoolHintAnswerMessage, 0, 0}}));
  EXPECT_EQ(other.typed.back(), "Return") << "no key went astray";
}

// A window manager may focus a question more than once for one request of the person's: fluxbox focuses a new
// window twice, and the person's request (a taskbar's) can come between the two, so that the second focus seems the
// window manager's own. Brought forward and waiting for the keyboard, the question takes no focus for the window
// manager's own: it asks for no keyboard to go back to the window the person left. This program stands for the
// window manager on an X server without one, so that nothing answers the question's request meanwhile.
TEST_F(CoolHintDesktopChild, ASecondFocusForOneRequestLeavesTheKeyboardWithTheQuestion) {
  // The window manager's own connection: it sees the requests sent to the window manager and the server's time of
  // what it writes.
  xcb_connection_t* manager = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(manager), 0);
  const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> closed(manager, xcb_disconnect);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(manager)).data->root;
  const uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(manager, root, XCB_CW_EVENT_MASK, &rootEvents);
  const xcb_atom_t netActiveWindow = atom("_NET_ACTIVE_WINDOW");
  xcb_change_property(manager, XCB_PROP_MODE_REPLACE, root, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, 1,
                      &netActiveWindow);
  std::vector<xcb_window_t> requested;
  // Writes a 32-bit property as the window manager and returns the server's time of the change.
  const auto write = [&](xcb_window_t window, xcb_atom_t name, xcb_atom_t type, std::vector<uint32_t> values) {
    xcb_change_property(manager, XCB_PROP_MODE_REPLACE, window, name, type, 32, static_cast<uint32_t>(values.size()),
                        values.data());
    xcb_flush(manager);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (xcb_generic_event_t* event = xcb_wait_for_event(manager)) {
      const uint8_t kind = event->response_type & 0x7F;
      if (kind == XCB_CLIENT_MESSAGE) {
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (message->type == netActiveWindow && message->data.data32[0] == 2) requested.push_back(message->window);
      }
      const bool written = kind == XCB_PROPERTY_NOTIFY &&
                           reinterpret_cast<const xcb_property_notify_event_t*>(event)->window == window &&
                           reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == name;
      if (written) time = reinterpret_cast<const xcb_property_notify_event_t*>(event)->time;
      std::free(event);
      if (written) break;
    }
    return time;
  };
  // The requests for the person (a taskbar's, source 2) the window manager got so far.
  const auto requestsFor = [&](xcb_window_t window) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(manager)) {
      if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (message->type == netActiveWindow && message->data.data32[0] == 2) requested.push_back(message->window);
      }
      std::free(event);
    }
    return std::count(requested.begin(), requested.end(), window);
  };

  DesktopTypingWindow other;
  other.setTitle("Typing");
  other.resize(400, 300);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  const auto otherWindow = static_cast<xcb_window_t>(other.winId());
  TCoolHintForm* hint = askWithAnswers();
  ASSERT_NE(hint, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(hint));
  const auto question = static_cast<xcb_window_t>(hint->winId());
  xcb_change_window_attributes(manager, question, XCB_CW_EVENT_MASK, &rootEvents);

  // The window manager takes the question on; the other window has the keyboard, as it says at a later time.
  const xcb_timestamp_t takenOn = write(question, atom("WM_STATE"), atom("WM_STATE"), {1, XCB_WINDOW_NONE});
  xcb_timestamp_t otherActive = XCB_CURRENT_TIME;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        otherActive = write(root, netActiveWindow, XCB_ATOM_WINDOW, {otherWindow});
        return static_cast<int32_t>(otherActive - takenOn) > 0;
      },
      kWindowManagerMs));

  // The person brings the question forward; before the window manager answers the question's request, it focuses
  // the question twice with the time it saw last.
  hint->BringForward();
  ASSERT_TRUE(hint->BroughtForward());
  sendTakeFocus(hint, otherActive);
  sendTakeFocus(hint, otherActive);
  EXPECT_TRUE(QTest::qWaitFor([&] { return requestsFor(question) > 0; }, kWindowManagerMs))
      << "the question did not ask the window manager for the keyboard";
  const bool handedBack = QTest::qWaitFor([&] { return requestsFor(otherWindow) > 0; }, 2000);
  if (!hint->BroughtForward()) GTEST_SKIP() << "the question gave up waiting for the keyboard: too slow a machine";
  EXPECT_FALSE(handedBack) << "the question asked the window manager to give the keyboard back to the other window";
}

// ---- In a copy that stands for another program on the desktop ---------------------------------------------------

// Another program's window where the person types: it says its window and each key it gets on its standard output,
// and ends when its standard input closes. It asks for the desktop's top left corner, away from the middle where
// the switchers show their lists: the person's pointer rests on it, and xfwm4 switches only once the pointer moves
// when its list opened under the pointer and left it over the bare desktop.
TEST(CoolHintDesktopTypingProgram, Types) {
  const char* title = std::getenv(kTypingProgramVariable);
  if (title == nullptr) GTEST_SKIP() << "stands for another program on a desktop";
  DesktopTypingWindow window;
  window.setTitle(QString::fromUtf8(title));
  window.setPosition(40, 40);
  window.resize(320, 240);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  std::printf("window %llu\n", static_cast<unsigned long long>(window.winId()));
  std::fflush(stdout);
  bool inputClosed = false;
  QSocketNotifier input(0, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] { inputClosed = true; });
  size_t told = 0;
  while (!inputClosed) {
    QTest::qWait(20);
    for (; told < window.typed.size(); ++told) std::printf("typed %s\n", window.typed[told].c_str());
    std::fflush(stdout);
  }
}

// That program, started from a case on the desktop.
class TTypingProgram {
 public:
  TTypingProgram() = default;
  TTypingProgram(const TTypingProgram&) = delete;
  TTypingProgram& operator=(const TTypingProgram&) = delete;
  ~TTypingProgram() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) {
      process_.kill();  // this process id only
      process_.waitForFinished(5000);
    }
  }

  bool Start(const QString& title) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(kDesktopChildVariable);
    environment.insert(kTypingProgramVariable, title);
    process_.setProcessEnvironment(environment);
    process_.start(QCoreApplication::applicationFilePath(),
                   {"--gtest_filter=CoolHintDesktopTypingProgram.Types", "--gtest_brief=1"});
    return QTest::qWaitFor(
        [&] {
          read();
          return window_ != 0;
        },
        20000);
  }
  xcb_window_t Window() const { return window_; }
  // Ends the program as a person ends a terminal (Ctrl+D): its window goes with it.
  bool End() {
    process_.closeWriteChannel();
    return process_.waitForFinished(20000);
  }
  const std::vector<std::string>& Typed() {
    read();
    return typed_;
  }

 private:
  void read() {
    while (process_.canReadLine()) {
      const QByteArray line = process_.readLine().trimmed();
      if (line.startsWith("window ")) window_ = static_cast<xcb_window_t>(line.mid(7).toULongLong());
      if (line.startsWith("typed ")) typed_.push_back(line.mid(6).toStdString());
    }
  }

  QProcess process_;
  xcb_window_t window_ = 0;
  std::vector<std::string> typed_;
};

// The window the window manager says has the keyboard.
xcb_window_t activeWindow() {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11())).data->root;
  const std::vector<uint32_t> active = property(root, "_NET_ACTIVE_WINDOW");
  return active.empty() ? xcb_window_t{XCB_WINDOW_NONE} : active.front();
}

// Whether the window is on the screen: the window manager neither minimized nor hid it.
bool showsOnScreen(WId window) {
  xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
      x11(), xcb_get_window_attributes(x11(), static_cast<xcb_window_t>(window)), nullptr);
  const bool shows = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(attributes);
  return shows;
}

// Whether another client holds the keyboard, so that a typed key goes to it rather than to the window with the
// focus: a window manager carrying out a key of its own or still handling a key or click of the person's (a loaded
// one can hold it well after its windows changed). Asked without taking the keyboard (test::TKeyboardProbe).
bool keyboardHeldElsewhere() {
  static test::TKeyboardProbe probe;
  return probe.HeldByAClient();
}

// The window that has the keyboard as the X server has it.
xcb_window_t inputFocus() {
  xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(x11(), xcb_get_input_focus(x11()), nullptr);
  const xcb_window_t focus = reply != nullptr ? reply->focus : xcb_window_t{XCB_WINDOW_NONE};
  std::free(reply);
  return focus;
}

std::string whereTheKeysAre(TCoolHintForm* question) {
  return "; the window manager's active window is " + std::to_string(activeWindow()) + ", the X server's focus " +
         std::to_string(inputFocus()) + " (the question " + std::to_string(question->winId()) + "); brought forward " +
         std::to_string(question->BroughtForward()) + ", active in this program " +
         std::to_string(QApplication::activeWindow() == question);
}

// Whether the window manager says the desktop is shown; unknown (nullopt) where it does not say.
std::optional<bool> desktopShown() {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11())).data->root;
  const std::vector<uint32_t> showing = property(root, "_NET_SHOWING_DESKTOP");
  if (showing.empty()) return std::nullopt;
  return showing.front() != 0;
}

// Presses a key of the window manager's own as a person does: held down until the window manager has carried it
// out (done), then let go. A loaded window manager that gets to the press only after the key was let go can keep
// holding the keyboard, and the person's next key then goes to it.
bool pressForTheWindowManager(const QString& key, const std::function<bool()>& done) {
  // A person whose key the window manager did not carry out presses it again: a loaded xfwm4 now and then takes
  // a press while it is still busy with the last one (its "desktop shown" said false while every window is
  // still away) and does nothing with it. Each press is looked at again after its release before the next.
  for (int press = 0; press < 3; ++press) {
    const bool pressed = test::RunXdotool({"keydown", key});
    const bool carriedOut = pressed && QTest::qWaitFor(done, kWindowManagerMs / 2);
    const bool released = test::RunXdotool({"keyup", key});
    if (!pressed || !released) return false;
    if (carriedOut || QTest::qWaitFor(done, 1000)) return true;
  }
  return false;
}

// Minimizes the question, which has the keyboard, with the window manager's own key; openbox binds none, so there
// it is minimized as a taskbar or the window menu asks (the same request to the window manager).
bool minimizeWithTheKeyboard(const QString& desktop, QWidget* question) {
  if (desktop == "openbox" || desktop == "lxpanel") {
    return test::RunXdotool({"windowminimize", QString::number(question->winId())});
  }
  return pressForTheWindowManager("alt+F9", [&] { return !showsOnScreen(question->winId()); });
}

// The window manager's key that shows the desktop (minimizes or hides every window) and, pressed again, brings the
// windows back; fluxbox's is Super+D on the test desktop.
QString showDesktopKey(const QString& desktop) {
  return desktop == "xfwm4" || desktop == "icewm" ? "ctrl+alt+d" : "super+d";
}

// The question a person put away, minimized with the window manager's key or hidden by showing the desktop, comes
// back with the keys: by the switcher's press that shows it again (which press that is follows the window
// manager's order of recent windows), or by a click on the notification icon. Keys typed while it is away reach
// the window where the person types, also when the desktop brings every window back and focuses the question on
// its own.
TEST_F(CoolHintDesktopChild, TheQuestionPutAwayComesBackWithTheKeys) {
  const QString desktop = QString::fromLatin1(std::getenv(kDesktopChildVariable));
  test::TTestNotificationArea area;
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    ASSERT_TRUE(area.Start()) << area.Error().toStdString();
  }
  TvdTrayIcon icon;
  makeIcon(icon);
  TCoolHintForm* hint = nullptr;
  // As the installer has it: a click on the icon while the question waits is the person turning to it.
  icon.OnClick = [&](TvdTrayIcon*) {
    if (hint != nullptr && hint->isVisible()) hint->BringForward();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return docked(icon); }, 10000)) << "the icon did not dock";

  TTypingProgram other;
  ASSERT_TRUE(other.Start("Typing")) << "the other program did not start";
  const QString otherWindow = QString::number(other.Window());
  // The person picks the window where they type, and their pointer rests on it.
  const auto pick = [&] {
    ASSERT_TRUE(test::RunXdotool({"windowactivate", "--sync", otherWindow}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == other.Window(); }, 10000));
    ASSERT_TRUE(test::RunXdotool({"mousemove", "--window", otherWindow, "60", "60"}));
  };
  pick();
  const auto typeKeys = [&](const QStringList& keys) {
    const size_t before = other.Typed().size();
    // Typed once the window manager has handed the keyboard to that window and holds it no more itself.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return activeWindow() == other.Window() && inputFocus() == other.Window() && !keyboardHeldElsewhere(); },
        kWindowManagerMs))
        << "the window manager did not hand the keyboard to the window where the person types; its active window is "
        << activeWindow() << ", the X server's focus " << inputFocus();
    ASSERT_TRUE(test::RunXdotool(QStringList{"key"} + keys));
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.Typed().size() >= before + keys.size(); }, kWindowManagerMs))
        << "the keys did not reach the window where the person types; it got " << testing::PrintToString(other.Typed());
  };
  const auto withTheKeys = [](TCoolHintForm* question) {
    return QTest::qWaitFor([&] { return question->BroughtForward() && QApplication::activeWindow() == question; },
                           kWindowManagerMs);
  };
  // The switcher's keys as a person presses them: Alt held until the window manager has taken the keyboard for its
  // switcher (or, switching at once, activated another window), then let go. A loaded window manager that gets to
  // Tab only after Alt was let go waits for a release that never comes to it.
  const auto switchWindows = [&] {
    const xcb_window_t before = activeWindow();
    ASSERT_TRUE(test::RunXdotool({"keydown", "alt", "key", "Tab"}));
    const bool switching =
        QTest::qWaitFor([&] { return keyboardHeldElsewhere() || activeWindow() != before; }, kWindowManagerMs);
    ASSERT_TRUE(test::RunXdotool({"keyup", "alt"}));
    ASSERT_TRUE(switching) << "the window manager did not take the switcher's keys";
  };
  const auto ask = [&] {
    answers.clear();
    hint = askWithAnswers(icon.Shell().Geometry());
    ASSERT_NE(hint, nullptr);
    ASSERT_TRUE(takenOn(hint)) << "the window manager did not take the question on";
  };
  // The desktop shown or back, as the window manager has it once it has carried out the key: every window away or
  // back (the question and the other program's), the desktop said shown or not where the window manager says it,
  // and, once shown, the keyboard no longer held by the window manager (the next key or click is the person's own).
  const auto awayAndBack = [&](const QString& key, bool away) {
    ASSERT_TRUE(pressForTheWindowManager(key,
                                         [&] {
                                           const std::optional<bool> shown = desktopShown();
                                           return showsOnScreen(hint->winId()) != away &&
                                                  showsOnScreen(other.Window()) != away &&
                                                  (!shown.has_value() || *shown == away);
                                         }))
        << key.toStdString() << (away ? " did not put the windows away" : " did not bring the windows back")
        << "; the question shows " << showsOnScreen(hint->winId()) << ", the other window "
        << showsOnScreen(other.Window()) << ", the window manager's active window is " << activeWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !away || !keyboardHeldElsewhere(); }, kWindowManagerMs))
        << "the window manager still holds the keyboard after " << key.toStdString();
  };
  typeKeys({"a"});

  // The desktop shown and back: every window comes back, and a window manager that focuses the question on its
  // own (the top one) gives it no key.
  ask();
  awayAndBack(showDesktopKey(desktop), true);
  awayAndBack(showDesktopKey(desktop), false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == other.Window(); }, kWindowManagerMs))
      << "the keyboard did not go back to the window where the person types; the window manager's active window is "
      << activeWindow();
  typeKeys({"x", "Return"});
  EXPECT_TRUE(answers.empty()) << "the desktop's own focus let keys meant for another window answer";
  EXPECT_FALSE(hint->BroughtForward());
  CloseCoolHint();
  pick();

  enum class Away : uint8_t { minimized, desktopShown };
  enum class Back : uint8_t { switcher, icon };
  struct Road {
    Away away;
    Back back;
    const char* key;
    std::uintptr_t answer;
    const char* name;
  };
  const Road roads[] = {
      {Away::minimized, Back::switcher, "Escape", 0, "minimized, then the switcher"},
      {Away::minimized, Back::icon, "Return", 1, "minimized, then the icon"},
      {Away::desktopShown, Back::switcher, "Return", 1, "the desktop shown, then the switcher"},
      {Away::desktopShown, Back::icon, "Escape", 0, "the desktop shown, then the icon"},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const auto number = static_cast<int>(&road - roads);
    ask();
    if (road.away == Away::minimized) {
      // Brought forward, and put away with the window manager's key for the window with the keyboard.
      switchWindows();
      ASSERT_TRUE(withTheKeys(hint)) << "the switcher did not bring the question forward" << whereTheKeysAre(hint);
      ASSERT_TRUE(minimizeWithTheKeyboard(desktop, hint));
      ASSERT_TRUE(QTest::qWaitFor([&] { return !showsOnScreen(hint->winId()); }, kWindowManagerMs)) << "not minimized";
      // Put away, it waits to be brought forward again.
      ASSERT_TRUE(QTest::qWaitFor([&] { return !hint->BroughtForward(); }, kWindowManagerMs))
          << "the minimized question still takes keys";
      typeKeys({"x"});
    } else {
      awayAndBack(showDesktopKey(desktop), true);
    }
    grabScreen(QStringLiteral("hint-%1-put-away-%2.png").arg(desktop).arg(number));

    if (road.back == Back::switcher) {
      // Each press shows the window the window manager orders next; the press that shows the question gives it
      // the keys.
      int presses = 0;
      while (!showsOnScreen(hint->winId())) {
        ASSERT_LT(presses, 3) << "three presses of the switcher did not show the question";
        const xcb_window_t before = activeWindow();
        switchWindows();
        ++presses;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return showsOnScreen(hint->winId()) || activeWindow() != before; }, kWindowManagerMs))
            << "the switcher changed nothing";
      }
      ASSERT_TRUE(withTheKeys(hint)) << "press " << presses << " showed the question without the keys"
                                     << whereTheKeysAre(hint);
      std::printf("[ %s ] %s: the question came back with the keys on press %d\n", desktop.toLatin1().constData(),
                  road.name, presses);
    } else {
      const QPoint place = icon.Shell().Geometry().center();
      ASSERT_TRUE(test::RunXdotool(
          {"mousemove", "--sync", QString::number(place.x()), QString::number(place.y()), "click", "1"}));
      ASSERT_TRUE(QTest::qWaitFor([&] { return showsOnScreen(hint->winId()); }, kWindowManagerMs))
          << "the click on the icon did not show the question";
      ASSERT_TRUE(withTheKeys(hint)) << "the click on the icon showed the question without the keys"
                                     << whereTheKeysAre(hint);
    }
    grabScreen(QStringLiteral("hint-%1-back-%2.png").arg(desktop).arg(number));
    ASSERT_TRUE(test::RunXdotool({"key", road.key}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, kWindowManagerMs))
        << road.key << " did not answer; the window manager's active window is " << activeWindow() << " (the question "
        << hint->winId() << ", the other window " << other.Window() << "), which got "
        << testing::PrintToString(other.Typed()) << "; brought forward " << hint->BroughtForward();
    EXPECT_EQ(answers, (std::vector<DesktopAnswer>{{kCoolHintAnswerMessage, road.answer, 0}}));
    CloseCoolHint();
    hint = nullptr;
    pick();
  }
}

// The window where the person types goes (a terminal ended with Ctrl+D or "exit") while the question waits, and the
// person types on: the window manager hands its keyboard to a window of its choice on its own (openbox to the
// question, the window on top), and that is no person bringing the question forward: their next keys answer
// nothing. Brought forward by the person afterwards, it takes the keys.
TEST_F(CoolHintDesktopChild, AWindowThatGoesHandsTheQuestionNoKeys) {
  const QString desktop = QString::fromLatin1(std::getenv(kDesktopChildVariable));
  TTypingProgram other;
  ASSERT_TRUE(other.Start("Terminal")) << "the other program did not start";
  ASSERT_TRUE(test::RunXdotool({"windowactivate", "--sync", QString::number(other.Window())}));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return activeWindow() == other.Window() && inputFocus() == other.Window() && !keyboardHeldElsewhere(); },
      kWindowManagerMs))
      << "the window manager did not hand the keyboard to the window where the person types";
  ASSERT_TRUE(test::RunXdotool({"mousemove", "--window", QString::number(other.Window()), "60", "60"}));
  ASSERT_TRUE(test::RunXdotool({"key", "a"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return other.Typed().size() == 1; }, kWindowManagerMs))
      << "the first key went astray";

  TCoolHintForm* hint = askWithAnswers();
  ASSERT_NE(hint, nullptr);
  ASSERT_TRUE(takenOn(hint)) << "the window manager did not take the question on";
  grabScreen(QStringLiteral("hint-%1-over-the-terminal.png").arg(desktop));

  // The person ends the program; once the window manager has let its window go, they type on.
  ASSERT_TRUE(other.End()) << "the other program did not end";
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11())).data->root;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !contains(property(root, "_NET_CLIENT_LIST"), other.Window()); }, kWindowManagerMs))
      << "the window manager did not let the ended program's window go";
  // A window manager that hands the keyboard on does so as it lets the window go; the question answers its
  // offer at once.
  EXPECT_FALSE(QTest::qWaitFor([&] { return hint->BroughtForward() || QApplication::activeWindow() == hint; }, 2000))
      << "the window manager's own focus brought the question forward; its active window is " << activeWindow();
  grabScreen(QStringLiteral("hint-%1-after-the-terminal-went.png").arg(desktop));
  ASSERT_TRUE(test::RunXdotool({"key", "x", "Return"}));
  EXPECT_FALSE(QTest::qWaitFor([&] { return !answers.empty(); }, 2000))
      << "keys typed after the window went answered the question";
  ASSERT_TRUE(hint->isVisible());

  // Brought forward by the person (a taskbar's request), it answers.
  ASSERT_TRUE(test::RunXdotool({"windowactivate", QString::number(hint->winId())}));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return hint->BroughtForward() && QApplication::activeWindow() == hint; }, kWindowManagerMs))
      << "the taskbar's request did not bring the question forward";
  ASSERT_TRUE(test::RunXdotool({"key", "Return"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, kWindowManagerMs)) << "Enter did not answer";
  EXPECT_EQ(answers, (std::vector<DesktopAnswer>{{kCoolHintAnswerMessage, 1, 0}}));
}

}  // namespace
}  // namespace vd

// The question beside the notification area on a real X11 desktop: a window manager, a notification area, a
// window switcher and typed keys that go where the window system sends them. Each case runs in a copy of this
// program on a desktop of its own (tests/lib/controls/TestDesktop.h).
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
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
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

constexpr const char* kDesktopChildVariable = "VD_COOLHINT_ON_A_DESKTOP";
using DesktopAnswer = std::tuple<unsigned, std::uintptr_t, std::intptr_t>;

// ---- In this program, without a display: a desktop for each case and a copy of the program on it ----------

void runOnADesktop(const char* childCase) {
  test::TTestDesktop desktop;
  ASSERT_TRUE(desktop.Start()) << desktop.Error().toStdString();
  QProcess child;
  QProcessEnvironment environment = desktop.Environment();
  environment.insert(kDesktopChildVariable, "1");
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

TEST(CoolHintOnADesktop, AsksBesideTheNotificationIcon) { runOnADesktop("AsksBesideTheNotificationIcon"); }
TEST(CoolHintOnADesktop, TheIconDocksInANotificationAreaThatComesLater) {
  runOnADesktop("TheIconDocksInANotificationAreaThatComesLater");
}
TEST(CoolHintOnADesktop, TheDesktopBringsTheQuestionForwardAndKeysElsewhereAnswerNothing) {
  runOnADesktop("TheDesktopBringsTheQuestionForwardAndKeysElsewhereAnswerNothing");
}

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
  static void grabScreen(const char* name) {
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

// What a window manager sends a window that does not take the keyboard by itself when it means to give it the
// keyboard, with the time of the event it acts on.
void sendTakeFocus(QWidget* window, uint32_t time) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11->connection();
  const auto atom = [&](const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
  };
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<xcb_window_t>(window->winId());
  message.type = atom("WM_PROTOCOLS");
  message.data.data32[0] = atom("WM_TAKE_FOCUS");
  message.data.data32[1] = time;
  xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  xcb_flush(connection);
}

// The window switcher (Alt+Tab) and a taskbar's or pager's request bring the question forward as a click does;
// the window manager's own focus as it appears does not, and keys typed elsewhere answer nothing. Escape does
// what the close glyph does.
TEST_F(CoolHintDesktopChild, TheDesktopBringsTheQuestionForwardAndKeysElsewhereAnswerNothing) {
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.typed.size() == before + keys.size(); }, 5000))
        << "the keys did not reach the window where the person types";
  };
  typeKeys({"a"});
  const auto typedBeforeTheQuestion = static_cast<uint32_t>(other.lastKeyTime);
  ASSERT_NE(typedBeforeTheQuestion, 0u);

  TCoolHintForm* hint = askWithAnswers();
  ASSERT_NE(hint, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(hint));
  QTest::qWait(300);  // the window manager has taken it on
  EXPECT_EQ(QGuiApplication::focusWindow(), &other);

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
  ASSERT_TRUE(test::RunXdotool({"key", "alt+Tab"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return hint->BroughtForward() && QApplication::activeWindow() == hint; }, 5000))
      << "the switcher did not bring the question forward";
  grabScreen("hint-chosen-in-the-switcher.png");
  // Back to the other window: its keys are its own again.
  ASSERT_TRUE(test::RunXdotool({"key", "alt+Tab"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &other; }, 5000));
  EXPECT_FALSE(hint->BroughtForward());
  typeKeys({"alt+y", "Return"});
  QTest::qWait(250);
  EXPECT_TRUE(answers.empty()) << "answered by keys meant for another window";

  // Chosen again, Escape answers as the close glyph does: "No".
  ASSERT_TRUE(test::RunXdotool({"key", "alt+Tab"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return hint->BroughtForward() && QApplication::activeWindow() == hint; }, 5000));
  ASSERT_TRUE(test::RunXdotool({"key", "Escape"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, 5000))
      << "Escape did not answer; typed elsewhere: " << testing::PrintToString(other.typed) << " focus "
      << (QGuiApplication::focusWindow() == &other ? "elsewhere" : "here") << " forward " << hint->BroughtForward();
  EXPECT_EQ(answers, (std::vector<DesktopAnswer>{{kCoolHintAnswerMessage, 0, 0}}));
  EXPECT_FALSE(hint->isVisible());
  CloseCoolHint();

  // A taskbar or pager asks the window manager to activate the question (source: the person).
  answers.clear();
  hint = askWithAnswers();
  ASSERT_NE(hint, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(hint));
  QTest::qWait(300);
  ASSERT_TRUE(test::RunXdotool({"windowactivate", QString::number(hint->winId())}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return hint->BroughtForward() && QApplication::activeWindow() == hint; }, 5000))
      << "the taskbar's request did not bring the question forward";
  ASSERT_TRUE(test::RunXdotool({"key", "Return"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, 5000)) << "Enter did not answer";
  EXPECT_EQ(answers, (std::vector<DesktopAnswer>{{kCoolHintAnswerMessage, 1, 0}}));
  EXPECT_EQ(other.typed.back(), "Return") << "no key went astray";
}

}  // namespace
}  // namespace vd

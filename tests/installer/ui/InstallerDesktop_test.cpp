// The installer's windows on a real X11 desktop with a taskbar: each one carries the product's icon in the
// window system (_NET_WM_ICON), which the taskbar, the window switcher and the title bar draw beside its title.
// Each case runs in a copy of this program on a desktop (tests/lib/controls/TestDesktop.h: xfwm4 with a tint2
// panel whose taskbar shows the windows' icons, and IceWM with its own taskbar), where a person's clicks come
// through xdotool.
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "installer/ui/InstallerPictures.h"
#include "installer/ui/InstallerStartup.h"
#include "installer/ui/RegistrationOnline.h"
#include "installer/ui/VendaloreUpdater.h"
#include "lib/common/WideRegistry.h"
#include "lib/controls/CoolHintForm.h"
#include "lib/controls/vdDialogButtons.h"
#include "lib/integration/sysintCommon.h"
#include "platform/SpecialFolders.h"
#include "qern/src/QERNSocketConnector.h"
#include "tests/lib/controls/TestDesktop.h"
#include "tests/support/TestSandbox.h"
#include "tools/updaterun/StubProcess.h"
#include "tools/updaterun/UpdateScenario.h"

namespace vd::test {
namespace {

namespace fs = std::filesystem;

// Set in the copy's environment to the name of the desktop's window manager.
constexpr const char* kDesktopChildVariable = "VD_INSTALLER_ON_A_DESKTOP";

// ---- In this program, without a display: a desktop and a copy of the program on it for each case ----------

std::map<TTestWindowManager, std::unique_ptr<TTestDesktop>>& desktops() {
  static std::map<TTestWindowManager, std::unique_ptr<TTestDesktop>> started;
  return started;
}

void runOnADesktop(const char* childCase, TTestWindowManager windowManager) {
  std::unique_ptr<TTestDesktop>& desktop = desktops()[windowManager];
  if (desktop == nullptr) {
    desktop = std::make_unique<TTestDesktop>(windowManager);
    if (!desktop->Start()) {
      const std::string error = desktop->Error().toStdString();
      desktop.reset();
      FAIL() << error;
    }
  }
  QProcess child;
  QProcessEnvironment environment = desktop->Environment();
  environment.insert(kDesktopChildVariable, WindowManagerName(windowManager));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=InstallerDesktopChild.") + childCase, "--gtest_brief=1"});
  ASSERT_TRUE(child.waitForStarted(10000));
  const bool finished = child.waitForFinished(240000);
  if (!finished) {
    child.kill();
    child.waitForFinished(5000);
  }
  const std::string output = child.readAll().toStdString();
  ASSERT_TRUE(finished) << "the case did not end in four minutes:\n" << output;
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
  EXPECT_EQ(child.exitCode(), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << "the case did not run:\n" << output;
}

class InstallerOnEachDesktop : public ::testing::TestWithParam<TTestWindowManager> {
 protected:
  static void TearDownTestSuite() { desktops().clear(); }
};

TEST_P(InstallerOnEachDesktop, EveryWindowOfAnUnattendedUpdateCarriesTheProductIcon) {
  runOnADesktop("EveryWindowOfAnUnattendedUpdateCarriesTheProductIcon", GetParam());
}

TEST_P(InstallerOnEachDesktop, TheMainFormAndTheRegistrationWizardCarryTheProductIcon) {
  runOnADesktop("TheMainFormAndTheRegistrationWizardCarryTheProductIcon", GetParam());
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, InstallerOnEachDesktop,
                         ::testing::Values(TTestWindowManager::xfwm4, TTestWindowManager::icewm),
                         [](const ::testing::TestParamInfo<TTestWindowManager>& info) {
                           return std::string(WindowManagerName(info.param));
                         });

// ---- In the copy, on the desktop -----------------------------------------------------------------------------

// The icons a window gives the window system: each is a width, a height and that many ARGB pixels.
std::vector<QImage> windowIcons(QWidget& window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  std::vector<QImage> icons;
  if (connection == nullptr) return icons;
  const char name[] = "_NET_WM_ICON";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr);
  if (atom == nullptr) return icons;
  const xcb_atom_t id = atom->atom;
  std::free(atom);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, static_cast<xcb_window_t>(window.winId()), id, XCB_ATOM_CARDINAL, 0, 1 << 20),
      nullptr);
  if (reply == nullptr) return icons;
  if (reply->format == 32) {
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    const size_t count = static_cast<size_t>(xcb_get_property_value_length(reply)) / 4;
    for (size_t at = 0; at + 2 <= count;) {
      const uint32_t width = values[at], height = values[at + 1];
      at += 2;
      if (width == 0 || height == 0 || width > 1024 || height > 1024 || at + size_t(width) * height > count) break;
      QImage icon(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) icon.setPixel(static_cast<int>(x), static_cast<int>(y), values[at++]);
      icons.push_back(icon);
    }
  }
  std::free(reply);
  return icons;
}

// How many pixels of the icon differ from the picture (colour where the picture is opaque, and transparency).
int differingPixels(const QImage& icon, const QImage& picture) {
  int differing = 0;
  for (int y = 0; y < icon.height(); ++y) {
    for (int x = 0; x < icon.width(); ++x) {
      const QColor a = QColor::fromRgba(icon.pixel(x, y)), b = QColor::fromRgba(picture.pixel(x, y));
      if (std::abs(a.alpha() - b.alpha()) > 8 ||
          (b.alpha() == 255 && (std::abs(a.red() - b.red()) > 8 || std::abs(a.green() - b.green()) > 8 ||
                                std::abs(a.blue() - b.blue()) > 8)))
        ++differing;
    }
  }
  return differing;
}

// Whether the icons are the product's: every size the window gives is the product's mark, drawn at that size
// (the application's icon) or made from the program's icon resource (the installer's forms), and the usual sizes
// a taskbar takes are among them.
::testing::AssertionResult carriesTheProductIcon(QWidget& window) {
  const std::vector<QImage> icons = windowIcons(window);
  if (icons.empty()) return ::testing::AssertionFailure() << "no icon in the window system";
  const QIcon fromResource = iconFromResource(installerIconResource());
  std::set<int> sizes;
  for (const QImage& icon : icons) {
    sizes.insert(icon.width());
    int least = icon.width() * icon.height();
    for (const QIcon& product : {installerIcon(), fromResource}) {
      const QImage mark = product.pixmap(icon.size()).toImage().convertToFormat(QImage::Format_ARGB32);
      if (mark.size() == icon.size()) least = std::min(least, differingPixels(icon, mark));
    }
    if (least > icon.width() * icon.height() / 50)
      return ::testing::AssertionFailure() << "the " << icon.width() << "-pixel icon is not the product's mark";
  }
  for (const int size : {16, 32, 48})
    if (sizes.count(size) == 0) return ::testing::AssertionFailure() << "no icon of " << size << " pixels";
  return ::testing::AssertionSuccess();
}

class InstallerDesktopChild : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv(kDesktopChildVariable) == nullptr) GTEST_SKIP() << "runs in a copy of this program on a desktop";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    program_ = sandbox_.root() / "program";
    fs::create_directories(program_);
    platform::setProgramFolder(program_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::current_path(startFolder_, ec);
    platform::setProgramFolder({});
    setQERNTrustedCAFile({});
  }

  // With VD_GRAB_DIR set, the screen as a person sees it now, as a PNG file of that folder.
  static void grabScreen(const std::string& name) {
    const char* folder = std::getenv("VD_GRAB_DIR");
    if (folder == nullptr) return;
    QTest::qWait(400);
    const std::string manager = std::getenv(kDesktopChildVariable);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromUtf8(folder) + "/" +
                                                         QString::fromStdString(manager + "-" + name));
  }
  // A person's click in the middle of the widget.
  static void click(QWidget& widget) {
    const QPoint centre = widget.mapToGlobal(widget.rect().center());
    EXPECT_TRUE(RunXdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y())}));
    EXPECT_TRUE(RunXdotool({"click", "1"}));
  }
  static TvdDialogButton* buttonWithCaption(QWidget& form, std::u16string_view caption) {
    for (TvdDialogButton* button : form.findChildren<TvdDialogButton*>())
      if (button->Caption() == caption) return button;
    return nullptr;
  }
  static void acceptLicence() {
    TWideRegistry registry;
    ASSERT_TRUE(registry.OpenKey(u"\\Software\\Vendalore\\login", true));
    registry.WriteString(u"licenceReaded", u"1");
  }

  TestSandbox sandbox_;
  fs::path program_;
  const fs::path startFolder_ = fs::current_path();
};

// An unattended update whose program folder cannot be written: the question "Can't install or update", the
// question beside the notification area whether to install, the question to close the running client. The
// person answers each with a click; each shows the product's icon.
TEST_F(InstallerDesktopChild, EveryWindowOfAnUnattendedUpdateCarriesTheProductIcon) {
  TUpdateScenario scenario(sandbox_.root() / "update");
  scenario.start();
  platform::setProgramFolder(scenario.programFolder());
  acceptLicence();
  TStubProcess olderClient(scenario.installedPath("Vendalore.exe"));

  TInstallerStartOptions given;
  given.programName = kInstallerProgramName;
  given.arguments = {"update",
                     "background",
                     "host=" + std::string(TUpdateScenario::kHost),
                     "port=" + std::to_string(scenario.port()),
                     "db=" + std::string(TUpdateScenario::kDatabase),
                     "sender=Vendalore.exe"};
  given.adjustServices = [](TUpdaterServices& services) { services.ownFileName = kInstallerProgramName; };
  given.osVersion = [] { return osUnknown; };
  given.canInstall = [] { return false; };

  std::set<std::string> seen;
  std::vector<std::string> failures;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible() || window->windowHandle() == nullptr || !window->windowHandle()->isExposed()) continue;
      // Clicked once the window manager is done taking it on, as a person sees it.
      xcb_connection_t* connection = qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
      if (!TakenOnByWindowManager(connection, static_cast<xcb_window_t>(window->winId()))) continue;
      std::string what;
      QWidget* answer = nullptr;
      if (auto* hint = dynamic_cast<TCoolHintForm*>(window)) {
        what = "the install question";
        answer = hint->SpTBXYes();
      } else if (TvdDialogButton* go = buttonWithCaption(*window, u"Continue this installation process")) {
        what = "Can't install or update";
        answer = go;
      } else if (window->windowTitle() == QStringLiteral("Installing Updates")) {
        what = "the question to close the client";
        for (TvdDialogButton* button : window->findChildren<TvdDialogButton*>())
          if (button->ModalResult() == mrYes) answer = button;
        if (answer == nullptr) continue;
      } else {
        continue;
      }
      if (seen.count(what) != 0) continue;
      seen.insert(what);
      watch.stop();
      const ::testing::AssertionResult icon = carriesTheProductIcon(*window);
      if (!icon) failures.push_back(what + ": " + icon.message());
      std::string file = what;
      for (char& c : file) c = c == ' ' ? '-' : c == '\'' ? '_' : c;
      grabScreen(file + ".png");
      click(*answer);
      watch.start();
      return;
    }
  });
  watch.start(50);
  bool timedOut = false;
  QTimer::singleShot(std::chrono::seconds(150), [&] {
    timedOut = true;
    QCoreApplication::exit(1);
  });
  int code = -1;
  {
    TInstallerStartup startup(given);
    ASSERT_TRUE(startup.start());
    code = startup.run();
  }
  watch.stop();
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(code, 0);
  for (const char* window : {"Can't install or update", "the install question", "the question to close the client"})
    EXPECT_EQ(seen.count(window), 1u) << window << " did not show";
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

// The first page of an installation, and the registration wizard of "/register".
TEST_F(InstallerDesktopChild, TheMainFormAndTheRegistrationWizardCarryTheProductIcon) {
  TUpdateScenario scenario(sandbox_.root() / "update");
  scenario.start();
  platform::setProgramFolder(scenario.programFolder());
  for (const char* mode : {"", "/register"}) {
    SCOPED_TRACE(mode);
    TInstallerStartOptions given;
    given.programName = kInstallerProgramName;
    if (*mode != '\0') given.arguments = {mode};
    given.canInstall = [] { return true; };
    TInstallerStartup startup(given);
    ASSERT_TRUE(startup.start());
    QWidget* window = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          window = *mode != '\0' ? static_cast<QWidget*>(TfrmRegistrationOnline::instance()) : startup.form();
          return window != nullptr && window->isVisible() && window->windowHandle() != nullptr &&
                 window->windowHandle()->isExposed();
        },
        20000));
    EXPECT_TRUE(carriesTheProductIcon(*window));
    grabScreen(*mode != '\0' ? "registration-wizard.png" : "main-form.png");
  }
}

}  // namespace
}  // namespace vd::test

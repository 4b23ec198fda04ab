// vendalore-install-demo: the installer program's start-up, main form and windows on one unattended update of
// an older Vendalore installation, as the client starts it with `update background`. Everything happens in a
// fresh folder under the system's temporary folder: the older installation (its client running),
// "connections.xml", and the loopback QERN test server (TLS on an odd port, with a test CA made for the run)
// serving the version list and the sample packages. The installer runs hidden behind its notification-area
// icon, downloads the packages, asks beside the notification area whether to install them now (the
// demonstration answers yes, as the user would), asks to close the running client (yes), installs, and starts
// the new client. With a display the windows show on it; without one (or with a DISPLAY whose X server does not
// answer) Qt draws them offscreen.
// --interactive leaves every answer to the user at the screen. Each step is printed, then a summary that
// checks the result; the exit code is 0 when every check holds.
#include <stdlib.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "installer/package/vdufPackage.h"
#include "installer/ui/InstallerStartup.h"
#include "installer/ui/VendaloreUpdater.h"
#include "installer/update/DownloadRun.h"
#include "lib/common/WideRegistry.h"
#include "lib/common/vdScriptedQuestions.h"
#include "lib/controls/CoolHintForm.h"
#include "platform/Sandbox.h"
#include "platform/SpecialFolders.h"
#include "platform/StopSignals.h"
#include "platform/display/Display.h"
#include "tools/installdemo/RegistrationDemo.h"
#include "tools/updaterun/HeadlessRunHost.h"
#include "tools/updaterun/StubProcess.h"
#include "tools/updaterun/UpdateScenario.h"

namespace {

namespace fs = std::filesystem;
using namespace vd;
using namespace vd::test;

const char kUsage[] =
    "usage: vendalore-install-demo [--keep] [--interactive] [--register]\n"
    "\n"
    "Runs the installer on one unattended update (`update background`) of an older Vendalore installation\n"
    "against the bundled QERN test server and sample packages, in a fresh folder under the temporary folder.\n"
    "With a display that answers, the installer's windows show there, otherwise offscreen. --interactive\n"
    "leaves the questions to you; --keep leaves the folder for a look afterwards. --register runs the\n"
    "installer with /register instead: the online-registration wizard registers a new account with the\n"
    "registration service's stand-in while the installer installs the packages, then starts the client.\n";

struct TDemoOptions {
  bool keep = false;
  bool interactive = false;
  bool registration = false;
};

std::string fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The installer's steps as its main form shows them: run states and the download list's rows.
class TProgressPrinter {
 public:
  explicit TProgressPrinter(TVendaloreUpdater& form) : form_(form) {}
  void poll() {
    if (form_.runState() == state_) return;
    state_ = form_.runState();
    std::cout << "  run state: " << runStateName(state_) << "\n";
  }

 private:
  TVendaloreUpdater& form_;
  TRunState state_ = TRunState::idle;
};

int runDemo(const fs::path& root, const TDemoOptions& demo) {
  const auto started = std::chrono::steady_clock::now();
  TUpdateScenario scenario(root / "update");
  scenario.start();
  const fs::path program = scenario.programFolder();
  platform::setProgramFolder(program);
  {
    // The older installation's user accepted the licence when it was installed.
    TWideRegistry registry;
    registry.OpenKey(u"\\Software\\Vendalore\\login", true);
    registry.WriteString(u"licenceReaded", u"1");
  }
  TStubProcess olderClient(scenario.installedPath(kClientFileName));
  std::cout << "== The older installation in " << program.string() << ", its client running (process "
            << olderClient.pid() << ")\n"
            << "== The server: QERN test server on " << TUpdateScenario::kHost << ":" << scenario.port()
            << " (TLS; certificates of a test CA made for this run), " << scenario.packages.size()
            << " packages in its version list\n"
            << "== The installer (" << QGuiApplication::platformName().toStdString() << " display)\n";

  auto answers = std::make_shared<TScriptedQuestionHandler>();
  answers->answer("installer.closeClient", mrYes)
      .answer("installer.fileLocked", mrYes)
      .answer("installer.closeApplication", mrYes)
      .answer("installer.officeRunning", mrOk)
      .answerDefault("installer.connectionError")
      .answerDefault("installer.clientStillRunning");
  std::unique_ptr<TQuestionHandlerScope> scripted;
  if (!demo.interactive) {
    scripted = std::make_unique<TQuestionHandlerScope>(std::make_shared<TPrintingQuestionHandler>(answers, std::cout));
  }

  TInstallerStartOptions options;
  options.arguments = {"update",
                       "background",
                       "host=" + std::string(TUpdateScenario::kHost),
                       "port=" + std::to_string(scenario.port()),
                       "db=" + std::string(TUpdateScenario::kDatabase),
                       "sender=Vendalore.exe",
                       "param=/session=`Demo company` /user=anna"};
  options.questionDialogs = demo.interactive;
  options.programName = kInstallerProgramName;
  options.adjustServices = [](TUpdaterServices& services) { services.ownFileName = kInstallerProgramName; };
  std::cout << "  command line:";
  for (const std::string& argument : options.arguments) std::cout << " [" << argument << "]";
  std::cout << "\n";

  TInstallerStartup startup(options);
  if (!startup.start() || startup.form() == nullptr) {
    std::cout << "The installer ended at its start.\n";
    return 1;
  }
  TVendaloreUpdater& form = *startup.form();
  TProgressPrinter printer(form);
  bool hintSeen = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    printer.poll();
    TCoolHintForm* hint = form.installHint();
    if (hintSeen || hint == nullptr || !hint->isVisible()) return;
    hintSeen = true;
    std::cout << "  beside the notification area: \"" << printable(hint->Label1()->text().toStdU16String())
              << "\"\n";
    if (demo.interactive) return;
    // On a screen the question stays a moment so that it can be seen.
    const bool offscreen = QGuiApplication::platformName() == QStringLiteral("offscreen");
    QTimer::singleShot(offscreen ? 0 : 2500, &form, [&form] {
      if (TCoolHintForm* shown = form.installHint()) {
        std::cout << "  answered: Yes\n";
        shown->SpTBXYesClick();
      }
    });
  });
  watch.start(20);
  bool timedOut = false;
  QTimer::singleShot(std::chrono::minutes(demo.interactive ? 30 : 2), [&] {
    timedOut = true;
    QCoreApplication::exit(1);
  });
  const int exitCode = startup.run();
  watch.stop();
  printer.poll();
  const std::string parameters = form.commandLine().clientParameters();

  std::cout << "== Summary\n";
  int failures = 0;
  auto check = [&](bool holds, const std::string& what) {
    std::cout << (holds ? "  ok      " : "  FAILED  ") << what << "\n";
    failures += holds ? 0 : 1;
  };
  check(!timedOut, "the installer ended by itself");
  check(exitCode == kExitSucceeded, "the installer's exit code: " + std::to_string(exitCode) + " (0: updated)");
  check(hintSeen, "it asked beside the notification area whether to install now");
  for (const TSamplePackage& package : scenario.packages) {
    for (const TSampleFile& file : package.files) {
      if (file.installed && *file.installed == file.content) continue;
      if (!package.byDefault && !file.installed) continue;
      if (package.id == "oldplugin") continue;
      check(fileBytes(scenario.installedPath(file.target)) == file.content, "placed byte for byte: " + file.target);
    }
  }
  check(olderClient.waitForEnd(5000), "the older client was ended after the question");
  const auto arguments = TUpdateScenario::waitForRecord(scenario.clientRecord(), std::chrono::seconds(5));
  std::string shown;
  for (const std::string& argument : arguments.value_or(std::vector<std::string>{})) shown += " [" + argument + "]";
  check(arguments && *arguments == splitParameters(parameters), "the new client was started:" + shown);
  bool allTls = !scenario.server().sessions().empty();
  for (const QernSessionRecord& session : scenario.server().sessions()) allTls = allTls && session.tls;
  check(allTls, "every connection to the server used TLS");

  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::cout << (failures == 0 ? "The installer's update succeeded" : "The installer's update FAILED") << " in "
            << elapsed.count() << " ms.\n";
  return failures == 0 ? 0 : 1;
}

// Qt's offscreen display says what it cannot do (window masks, raising windows) on every window; that is no
// news for the demonstration.
void quietOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QStringLiteral("This plugin does not support")) ||
      message.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
    return;
  }
  std::cerr << qFormatLogMessage(type, context, message).toStdString() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::cout.setf(std::ios::unitbuf);
  TDemoOptions demo;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keep") == 0) {
      demo.keep = true;
    } else if (std::strcmp(argv[i], "--interactive") == 0) {
      demo.interactive = true;
    } else if (std::strcmp(argv[i], "--register") == 0) {
      demo.registration = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << "vendalore-install-demo: unknown argument \"" << argv[i] << "\"\n" << kUsage;
      return 2;
    }
  }
  // A DISPLAY whose X server does not answer is no display (Qt would abort on it): the windows are drawn
  // offscreen then too, unless a platform was chosen by hand.
  if (demo.interactive && !platform::hasDisplay()) {
    std::cerr << "vendalore-install-demo: --interactive needs a display that answers (DISPLAY or WAYLAND_DISPLAY)\n";
    return 2;
  }
  platform::drawOffscreenWithoutDisplay();
  if (platform::displayState() == platform::TDisplayState::unreachable) {
    std::cerr << "vendalore-install-demo: the display \"" << std::getenv("DISPLAY") << "\" (DISPLAY) does not answer\n";
    return 2;
  }
  qInstallMessageHandler(quietOffscreenNotes);

  std::unique_ptr<platform::TDemoSandbox> sandbox;
  try {
    sandbox = std::make_unique<platform::TDemoSandbox>("vendalore-install-demo", demo.keep);
  } catch (const std::exception& error) {
    std::cerr << "vendalore-install-demo: " << error.what() << "\n";
    return 2;
  }
  const fs::path& root = sandbox->root();

  // The demonstration runs in a process of its own that this one guards: however it ends (Ctrl+C, SIGTERM, a
  // crash or its own end), every process it started ends, and only then does the folder go (it holds the test
  // CA's private keys), when nothing writes there any more.
  const int result = platform::runGuarded([&] {
    int code = 2;
    QApplication::setApplicationName(QString::fromLatin1(kInstallerProgramName));
    QApplication application(argc, argv);
    try {
      code = demo.registration ? runRegistrationDemo(root, demo.interactive) : runDemo(root, demo);
    } catch (const std::exception& error) {
      std::cerr << "vendalore-install-demo: " << error.what() << "\n";
    }
    return code;
  });
  return result;
}

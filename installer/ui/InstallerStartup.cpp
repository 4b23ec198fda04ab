#include "installer/ui/InstallerStartup.h"

#include <QApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <system_error>

#include "installer/ui/ApplicationWindow.h"
#include "installer/ui/ConnectionWizard.h"
#include "installer/ui/InstallerPictures.h"
#include "installer/ui/RegistrationOnline.h"
#include "installer/ui/RegistrationWaitDialog.h"
#include "installer/ui/VendaloreUpdater.h"
#include "installer/update/ConnectionTester.h"
#include "installer/update/DownloadRun.h"
#include "installer/update/InstallerFramework.h"
#include "installer/update/UpdateSession.h"
#include "lib/common/tools.h"
#include "lib/common/ui/vdQtDispatcher.h"
#include "lib/common/vdConfinedFolder.h"
#include "lib/common/vdQuestionHandler.h"
#include "lib/controls/OnlineSupport.h"
#include "lib/controls/vdQuestionDialogHandler.h"
#include "lib/integration/SendEMails.h"
#include "lib/integration/sysintCommon.h"
#include "lib/integration/ui/ExceptDlg.h"
#include "lib/integration/vdExceptionReporter.h"
#include "lib/integration/vdLibraries.h"
#include "lib/integration/vdLocUtils.h"
#include "lib/integration/vdOutlookAPI.h"
#include "lib/integration/vdRunAs.h"
#include "lib/richview/html/qt/QtFontService.h"
#include "platform/CodePage.h"
#include "platform/Identity.h"
#include "platform/SpecialFolders.h"
#include "platform/StopSignals.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

// Hands every question on to the handler it wraps, and writes each error and warning the program shows to
// standard error as well, so that a script that started the installer (an unattended update above all)
// learns why it ended without a person at the screen.
class TStandardErrorEcho : public IQuestionHandler {
 public:
  explicit TStandardErrorEcho(std::shared_ptr<IQuestionHandler> shown) : shown_(std::move(shown)) {}
  int ask(const TQuestion& question) override {
    if (question.kind == TQuestionKind::error || question.kind == TQuestionKind::warning) {
      std::u16string text = question.text;
      if (!question.detail.empty()) text += u" (" + question.detail + u")";
      std::string line = platform::fromWide(text, platform::CP_UTF8);
      for (char& c : line) {
        if (c == '\r' || c == '\n') c = ' ';
      }
      std::fprintf(stderr, "%s: %s\n", kInstallerProgramName, line.c_str());
      std::fflush(stderr);
    }
    return shown_->ask(question);
  }

 private:
  std::shared_ptr<IQuestionHandler> shown_;
};

std::vector<std::u16string> wideArguments(const std::vector<std::string>& arguments) {
  std::vector<std::u16string> wide;
  wide.reserve(arguments.size());
  for (const std::string& argument : arguments) wide.push_back(platform::toWide(argument));
  return wide;
}

}  // namespace

std::optional<TFileVersion> parseFileVersion(std::string_view text) {
  uint16_t parts[4] = {};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (at == end || *at != '.') return std::nullopt;
      ++at;
    }
    const auto [next, error] = std::from_chars(at, end, parts[i]);
    if (error != std::errc() || next == at) return std::nullopt;
    at = next;
  }
  if (at != end) return std::nullopt;
  return TFileVersion{parts[0], parts[1], parts[2], parts[3]};
}

TProgramResourceLoader installProductIcon() {
  QApplication::setWindowIcon(installerIcon());
  return setProgramResourceLoader([](std::string_view name) -> std::optional<std::vector<uint8_t>> {
    // Resource names are matched ignoring case, as the system's resources are.
    if (QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()))
            .compare(QLatin1String(kFormIconResource), Qt::CaseInsensitive) == 0)
      return installerIconResource();
    return std::nullopt;
  });
}

TInstallerStartup::TInstallerStartup(TInstallerStartOptions options) : options_(std::move(options)) {
  if (options_.programName.empty()) options_.programName = platform::executablePath().stem().string();
  previousIcon_ = QApplication::windowIcon();
  previousResources_ = installProductIcon();

  // What the modules of the program set up before its start proper.
  installExceptionReporter();
  InitializeHandler();
  installQtDispatcher();
  if (options_.questionDialogs) installQuestionDialogs();
  // The proxy login window that the connection pool opens when a connect through a proxy fails.
  proxyLoginWindow_.emplace();
  // Without a handler the questions go to standard error already.
  if (std::shared_ptr<IQuestionHandler> shown = questionHandler()) {
    echo_ = std::make_unique<TQuestionHandlerScope>(std::make_shared<TStandardErrorEcho>(std::move(shown)));
  }
  setLibrariesCommandLine(wideArguments(options_.arguments));
  setProgramLanguageVersion(options_.version.empty() ? readPEFileVersion(platform::executablePath())
                                                     : parseFileVersion(options_.version));
  initializeOutlookAPI();
}

TInstallerStartup::~TInstallerStartup() {
  // The wizard uses the main form's link: it goes first.
  if (TfrmRegistrationOnline* wizard = TfrmRegistrationOnline::instance()) TvdCustomForm::Free(wizard);
  if (form_ != nullptr) TvdCustomForm::Free(form_.data());
  if (applicationWindow_ != nullptr) TvdCustomForm::Free(applicationWindow_.data());
  mailQueue_.reset();
  stopInstallerFramework();
  proxyLoginWindow_.reset();
  echo_.reset();
  setProgramResourceLoader(std::move(previousResources_));
  QApplication::setWindowIcon(previousIcon_);
  UnInitializeHandler();
  uninstallExceptionReporter();
}

fs::path TInstallerStartup::programFolder() const { return platform::specialFolder(platform::SpecialFolder::program); }

bool TInstallerStartup::start() {
  if (!checkAccess()) return false;
  setUpLanguages();

  // The framework ends the program (a server that refuses this client) through the message loop.
  const std::string application = startInstallerFramework(kProductName, options_.version, [] {
    if (QCoreApplication* application = QCoreApplication::instance()) {
      QMetaObject::invokeMethod(application, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    }
  });
  setSupportApplicationName(platform::toWide(application));

  createMailQueue();

  QGuiApplication::setApplicationDisplayName(QString::fromLatin1(kInstallerTitle));
  // The forms end the program themselves; a hidden main form or a closed hint must not end it.
  QGuiApplication::setQuitOnLastWindowClosed(false);

  createForms();
  return true;
}

bool TInstallerStartup::checkAccess() {
  const std::uint8_t system = options_.osVersion ? options_.osVersion() : GetCurrentOSVersion();
  if (system == osWinVista) return true;
  if (options_.canInstall ? options_.canInstall() : ICanToInstall()) return true;

  std::u16string noElevation;
  const bool canElevate = RunAsAvailable(&noElevation);
  TQuestion question;
  question.id = kQuestionCantInstall;
  question.kind = TQuestionKind::question;
  question.caption = u"Question";
  question.text = u"Can't install or update";
  question.buttons = {{u"Continue this installation process", kAccessContinue},
                      {u"No, exit installation", kAccessExit}};
  question.defaultResult = kAccessContinue;
  if (canElevate) {
    question.buttons.push_back({u"Yes, run as Administrator", kAccessElevate});
    // Closing the question without a button counts as the third button.
    question.cancelResult = kAccessElevate;
  } else {
    // A button that could only do nothing is not offered; the question says why, and closing it exits.
    question.detail = noElevation;
    question.cancelResult = kAccessExit;
  }
  const int answer = askQuestion(question);
  // A stop while the question waited ended its dialog: no answer, and nothing is started.
  if (stopped_) return false;
  if (answer == kAccessContinue) return true;
  if (answer != kAccessElevate || !canElevate) return false;

  // Run elevated with the same arguments, each passed on as it was given, and wait for that program's end: it
  // does the installation, and its exit code is this program's.
  const fs::path program = platform::executablePath();
  TRunAsDetails details;
  const int result =
      RunAs(program.u16string(), program.parent_path().u16string(), wideArguments(options_.arguments), &details);
  if (result == runAsStarted) {
    elevatedExitCode_ = details.exitCode;
    return false;
  }
  TQuestion failed;
  failed.id = kQuestionElevationFailed;
  failed.kind = TQuestionKind::error;
  failed.caption = u"Error";
  failed.text = u"The installer was not run as Administrator.";
  failed.detail = details.reason;
  failed.buttons = {{u"OK", mrOk}};
  failed.defaultResult = failed.cancelResult = mrOk;
  askQuestion(failed);
  return false;
}

bool TInstallerStartup::setUpLanguages() {
  languagesRefused_.clear();
  // Reached from the program folder one level at a time: a "languages" or "build" planted there as a link is
  // refused, so that nothing is made in a folder it leads to.
  const auto refuse = [this](const TConfinedFolder::TOpened& opened) {
    languagesRefused_ = "The language files are not used: " + opened.why() + ".";
    std::fprintf(stderr, "%s: %s\n", kInstallerProgramName, languagesRefused_.c_str());
    return false;
  };
  const TConfinedFolder program = TConfinedFolder::openNamed(programFolder());
  const TConfinedFolder::TOpened languages = program.openBelow(kLanguagesFolderName, false);
  if (languages.refused()) return refuse(languages);
  if (languages.outcome != TConfinedFolderOpening::opened) return false;
  const fs::path folder = programFolder() / kLanguagesFolderName;
  std::error_code ec;
  languageFile_ = folder / (options_.programName + ".NTV");
  if (!fs::is_regular_file(languageFile_, ec)) {
    languageFile_ += ".lng";
    if (!fs::is_regular_file(languageFile_, ec)) return false;
  }
  const TConfinedFolder::TOpened build = languages.folder.openBelow(kLanguagesBuildFolderName, true);
  if (build.refused()) return refuse(build);
  try {
    localizer_.setup(languageFile_, folder, folder / kLanguagesBuildFolderName);
  } catch (const ELocalizerError&) {
    // The program goes on untranslated.
    return false;
  }
  return true;
}

void TInstallerStartup::createMailQueue() {
  if (MailSendingManager() != nullptr) return;
  const fs::path prefix = installerWorkingFolder() / "mailTransfer" / "sendReport-";
  mailQueue_ = std::make_unique<TMailSendingManager>(prefix.u16string(), options_.reportMailServer);
}

void TInstallerStartup::createForms() {
  applicationWindow_ = vdCreateForm<TfrmApplicationWindow>();

  TUpdaterServices services;
  services.arguments = options_.arguments;
  services.newConnection = [](IConnectionTester& tester) { return getNewConnection(tester); };
  services.localizer = localizer_.hooks();
  services.runOnlineRegistration = [this](TInstalationLink& link) {
    TRegistrationWizardOptions wizard;
    for (const auto& [locale, name] : localizer_.languageNames()) wizard.languages.push_back({locale, name});
    wizard.translate = [this](std::u16string_view english) { return localizer_.translate(english); };
    wizard.fonts = std::make_shared<const oldhtml::TQtFontService>();
    wizard.transport.waitDialog = registrationWaitDialog();
    runOnlineRegistration(link, std::move(wizard));
  };
  if (options_.adjustServices) options_.adjustServices(services);

  // The main form's start logic expects the program's folder as the current one.
  std::error_code ec;
  fs::current_path(programFolder(), ec);
  // A start that fails (EInstallerFailure from the session) deletes the half-made form on its way out.
  std::unique_ptr<TVendaloreUpdater> form(new TVendaloreUpdater(std::move(services)));
  form->AfterConstruction();
  form_ = form.release();
}

void TInstallerStartup::stop() {
  stopped_ = true;
  if (form_ != nullptr) {
    form_->terminateApplication();
    return;
  }
  // A question of the start (its dialog's loop), or the main form being made: every loop ends now, and what
  // asked goes no further (run() ends the form's steps).
  QCoreApplication::exit(kExitSucceeded);
}

int TInstallerStartup::run() {
  if (form_ == nullptr) return kExitSucceeded;
  // Stopped while the main form was being made.
  if (stopped_ && !form_->terminating()) form_->terminateApplication();
  if (!form_->terminating()) QApplication::exec();
  if (form_ == nullptr) return kExitSucceeded;
  // An error that ended the run was shown, and so said on standard error too (TStandardErrorEcho).
  return form_->exitCode();
}

int runInstaller(TInstallerStartOptions options) {
  // SIGINT and SIGTERM only write to a pipe that the event loop watches: the program then ends in order, on
  // this thread, whatever it was doing (the signals' own handling comes back at the end).
  platform::TStopSignals stopSignals;
  TInstallerStartup startup(std::move(options));
  std::unique_ptr<QSocketNotifier> stopWatch;
  if (stopSignals.descriptor() >= 0) {
    stopWatch = std::make_unique<QSocketNotifier>(stopSignals.descriptor(), QSocketNotifier::Read);
    QObject::connect(stopWatch.get(), &QSocketNotifier::activated, [&stopSignals, &startup] {
      if (stopSignals.takeSignal() != 0) startup.stop();
    });
  }
  try {
    if (!startup.start()) {
      // The program run as Administrator did the work; otherwise the user chose to end, or elevation did not
      // happen (the user was told why).
      if (const std::optional<int> elevated = startup.elevatedExitCode()) return *elevated;
      if (startup.stopped()) return kExitSucceeded;
      std::fprintf(stderr, "%s: the program folder %s cannot be written\n", kInstallerProgramName,
                   platform::specialFolder(platform::SpecialFolder::program).string().c_str());
      return kExitFailed;
    }
    return startup.run();
  } catch (const EInstallerFailure& failure) {
    // Shown, and so said on standard error too.
    errorMessage(kQuestionInstallerFailed, platform::toWide(failure.what(), platform::CP_UTF8));
    return kExitFailed;
  }
}

}  // namespace vd

// The installer's start: what the program does between making its application object and running the
// message loop. First the process-wide services (exception reports, the dispatcher, the question dialogs, the
// proxy login window, the libraries' command line, the language files' version, the Outlook bridge), then in
// order: the write-access check, the language files, the framework, the error reports' mail queue, the
// application's title, the hidden application window and the main form, whose creation runs the installer's own
// start logic. main() calls runInstaller; tests and the demonstration drive TInstallerStartup with services of
// their own.
#pragma once

#include <QIcon>
#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/LanguageFolders.h"
#include "installer/CustomInstallerForm.h"
#include "installer/ui/ApplicationWindow.h"
#include "installer/ui/InstallerLocalizer.h"
#include "installer/ui/VendaloreUpdater.h"
#include "installer/update/ui/ProxyLoginWindow.h"
#include "lib/common/vdPEFile.h"
#include "lib/common/vdQuestionHandler.h"

namespace vd {

class TMailSendingManager;

inline constexpr char kInstallerProgramName[] = "VendaloreInstall";
inline constexpr char kInstallerTitle[] = "Vendalore Install/Update";
inline constexpr char kProductName[] = "Vendalore";
// The mail server that error reports go to (a setting).
inline constexpr char kDefaultReportMailServer[] = "mail.vendalore.com";

// The write-access question and its answers.
inline constexpr char kQuestionCantInstall[] = "installer.cantInstall";
inline constexpr int kAccessContinue = 5;
inline constexpr int kAccessElevate = 6;
inline constexpr int kAccessExit = 7;
// The installer could not be run as Administrator (the user cancelled the authentication, or was not allowed).
inline constexpr char kQuestionElevationFailed[] = "installer.elevationFailed";

// What the start-up is given. Every member has a working default for the program itself.
struct TInstallerStartOptions {
  // The command line without the program's own name.
  std::vector<std::string> arguments;
  // The program's version ("1.0.0.0"), which its file carries; empty: the program file's own.
  std::string version;
  // The program's file name without extension, which names its language file; empty: the running program's.
  std::string programName;
  std::string reportMailServer = kDefaultReportMailServer;
  // False when the caller has installed its own question handler (a test or an unattended run).
  bool questionDialogs = true;
  // The write test; empty: ICanToInstall().
  std::function<bool()> canInstall;
  // The system's version code; empty: GetCurrentOSVersion().
  std::function<std::uint8_t()> osVersion;
  // Last changes to the main form's services before the form is made.
  std::function<void(TUpdaterServices&)> adjustServices;
};

class TInstallerStartup {
 public:
  // Installs the process-wide services (the question dialogs unless told otherwise).
  explicit TInstallerStartup(TInstallerStartOptions options);
  // Frees the main form, the application window and the mail queue, and empties the report hooks.
  ~TInstallerStartup();
  TInstallerStartup(const TInstallerStartup&) = delete;
  TInstallerStartup& operator=(const TInstallerStartup&) = delete;

  // Every step up to the main form; false when the program ends at the write-access check.
  bool start();
  // The message loop until the application is told to end; not entered when the main form ended the program
  // while it was being made. The exit code: the update's outcome (exitCodeOf in installer/update/DownloadRun.h).
  int run();

  // A stop asked for from outside (SIGINT, SIGTERM): the program ends as closing its window ends it, every
  // step stopped with its clean-up (the lock let go, nothing half placed, the temporary files gone) and the
  // outcome as it stands (a stop is no failure). Before the main form stands, the start goes no further
  // (nothing is restarted elevated) and the program ends with kExitSucceeded.
  void stop();
  bool stopped() const { return stopped_; }

  // ---- The steps, for tests ----
  // The write-access check: true to go on; false when the user chose to exit or to run elevated (the program
  // has then run as Administrator, or the user was told why it did not). "Yes, run as Administrator" is offered
  // only where the program can be run so (RunAsAvailable); otherwise the question says why.
  bool checkAccess();
  // The exit code of the program that checkAccess ran as Administrator (which did the work); none when it did
  // not run.
  std::optional<int> elevatedExitCode() const { return elevatedExitCode_; }
  // Hands the languages folder to the localizer when it holds the program's language file; whether it did.
  // A "languages" or "languages/build" of the program folder that is a link is refused, never followed: the
  // program runs untranslated, and why is written to standard error (languagesRefused).
  bool setUpLanguages();
  // Why setUpLanguages refused the language folders; empty when it did not.
  const std::string& languagesRefused() const { return languagesRefused_; }
  // The language file looked for last (the ".NTV" name, or the ".NTV.lng" one when that was tried too).
  const std::filesystem::path& languageFile() const { return languageFile_; }

  TInstallerLocalizer& localizer() { return localizer_; }
  TfrmApplicationWindow* applicationWindow() const { return applicationWindow_; }
  TVendaloreUpdater* form() const { return form_; }
  // The mail queue made here; nil when one existed already or before start.
  TMailSendingManager* mailQueue() const { return mailQueue_.get(); }
  const TInstallerStartOptions& options() const { return options_; }

 private:
  void createMailQueue();
  void createForms();
  std::filesystem::path programFolder() const;

  TInstallerStartOptions options_;
  TInstallerLocalizer localizer_;
  std::filesystem::path languageFile_;
  std::string languagesRefused_;
  std::optional<int> elevatedExitCode_;
  bool stopped_ = false;
  std::unique_ptr<TMailSendingManager> mailQueue_;
  // The proxy login window the connection pool opens when the proxy asks for a login.
  std::optional<TProxyLoginWindow> proxyLoginWindow_;
  // What the start-up replaced to give every window the product's icon, put back when it ends.
  TProgramResourceLoader previousResources_;
  QIcon previousIcon_;
  // Errors and warnings shown are also written to standard error while the start-up lives.
  std::unique_ptr<TQuestionHandlerScope> echo_;
  // Either may be freed before the start-up ends (the form may release itself).
  QPointer<TfrmApplicationWindow> applicationWindow_;
  QPointer<TVendaloreUpdater> form_;
};

// Gives every window of the program the product's icon: the program's resource "FORM_ICO", which the installer's
// forms read, and the application's icon, which every other window (the questions, the hint beside the
// notification area, the dialogs) shows. The start-up calls it; answers the resource loader it replaced.
TProgramResourceLoader installProductIcon();

// The message of an error that ends the installer (EInstallerFailure), before it ends with kExitFailed.
inline constexpr char kQuestionInstallerFailed[] = "installer.failed";

// The whole program after its application object: start-up, message loop, end. The exit code: the update's
// outcome, or kExitFailed when the program folder cannot be written (after the write-access question) or an
// EInstallerFailure ended the start (its message is told through kQuestionInstallerFailed); both are also
// written to standard error. SIGINT and SIGTERM stop it in order (TInstallerStartup::stop) at any moment.
int runInstaller(TInstallerStartOptions options);

// "1.2.3.4" as a file version; nothing unless it is four numbers of 0..65535 separated by dots.
std::optional<TFileVersion> parseFileVersion(std::string_view text);

}  // namespace vd

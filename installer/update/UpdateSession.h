// The update session: one run of the installer from its command line to its end, without a screen. It reads
// the command line, resolves the server from "connections.xml" and the command line, keeps the company
// choice, decides whether this is a first installation, and owns the package model, the version downloader,
// the registration link and the download run, whose steps it runs one at a time. What happens is told to its
// observers (the main form, the download list, the headless demonstration, tests); the run's questions it
// asks through the question handler and answers back; what it needs of the program around it (the end of the
// program, the connection wizard, the window in front) it asks through TUpdateSessionFront, and the program
// ends where a step's end says so. The session is made, used and freed on the user-interface thread.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "installer/CompanyConnections.h"
#include "installer/InstallPackages.h"
#include "installer/InstallerCommandLine.h"
#include "installer/VersionDownloadRun.h"
#include "installer/registration/RegistrationLink.h"
#include "installer/update/DownloadRun.h"

namespace vd {

class IConnectionTester;
class IInstallerIntegration;
class TPackageModel;
class TQERNConnectorPool;
class TQERNVersionDownloadAdapter;

// "/forceversion" found a language folder that is a link and left it as it was.
inline constexpr char kQuestionForcedVersionRefused[] = "installer.forcedVersionRefused";

// What the session tells; every method has an empty default. Called on the user-interface thread.
class IUpdateSessionObserver : public IDownloadRowsObserver {
 public:
  virtual void runStateChanged(TRunState /*state*/) {}
  // The page to show: 0 welcome, 1 packages, 2 installation.
  virtual void pageRequested(int /*page*/) {}
  // The company list and the new-connection button are wanted on the welcome page.
  virtual void companyControlsRequested() {}
  // The companies were read again (companies(), selectedCompany()).
  virtual void companiesChanged() {}
  // The package model was built again from the version list.
  virtual void packageTreeReloaded() {}
  // Whether this is a first installation is known (modeWord()).
  virtual void modeDecided() {}
  // The install question beside the notification area; the answer goes to hintAnswered.
  virtual void installHintRequested(std::u16string_view /*text*/) {}
  virtual void installHintClosed() {}
  // An entry being unpacked (done of total bytes) or, with a negative total, being placed.
  virtual void unpackProgress(const std::string& /*targetName*/, int64_t /*done*/, int64_t /*total*/) {}
  // The run is over: the form goes, and the program ends next.
  virtual void closeForm() {}
  virtual void programEnding() {}
};

// What the session asks of the program around it. Every member has a default for a run without a screen.
struct TUpdateSessionFront {
  std::function<void()> bringToFront;
  // Ends the message loop (after the observers were told). Empty: nothing more.
  std::function<void()> terminateApplication;
  std::function<void()> rememberForegroundWindow;
  std::function<void()> restoreForegroundWindow;
  // The connection wizard over the tester: the new connection's name, empty when cancelled. Empty: no wizard,
  // which counts as cancelled.
  std::function<std::string(IConnectionTester& tester)> newConnection;
  // The language switch the registration wizard asks for. Empty: none.
  std::function<void(int locale)> switchLanguage;
};

struct TUpdateSessionOptions {
  // The command line without the program's own name.
  std::vector<std::string> arguments;
  // The installation. Empty: the platform's program folder.
  std::filesystem::path programFolder;
  // The installer's own executable's file name (self-update). Empty: the running program's.
  std::string ownFileName;
  // Makes the version downloader. Empty: the framework's (TQERNVersionDownloadAdapter).
  std::function<std::unique_ptr<IVersionDownloadRun>()> makeDownloader;
  // The per-package actions' integration. Empty: makeInstallerIntegration().
  std::unique_ptr<IInstallerIntegration> integration;
  // Program starts, setups, the process killer's settings and the run's dispatcher.
  TDownloadRunHooks runHooks;
  // Whether the TLS libraries can be used (else the plain port "7111"). Empty: true.
  std::function<bool()> tlsAvailable;
  // Whether Outlook is installed. Empty: isOutlookInstalled(); a failure counts as not installed.
  std::function<bool()> outlookInstalled;
  // The media probes of the package rules.
  TMediaNeeds::TProbes mediaProbes = TMediaNeeds::systemProbes();
};

// What the program does once the session has begun (begin()).
enum class TSessionStart : uint8_t {
  nothing,       // the pages wait for the user (or the run has already ended the program)
  showForm,      // a background run shows the form: the start was recorded too often, or it only updates
  startMainRun,  // a background update: download and install at once (kStartMainRun)
  registration,  // the registration wizard takes over; then announceRegistration()
};

// The registration wizard's restart of the computer was refused (or cannot be done here): the user is told why.
inline constexpr char kQuestionRestartFailed[] = "installer.restartFailed";

class TUpdateSession : private IDownloadRunEvents, private IRegistrationLinkHost {
 public:
  TUpdateSession(TUpdateSessionOptions options, TUpdateSessionFront front = {});
  ~TUpdateSession() override;
  TUpdateSession(const TUpdateSession&) = delete;
  TUpdateSession& operator=(const TUpdateSession&) = delete;

  // Observers are told in the order they were added; each must stay until removed or the session goes.
  void addObserver(IUpdateSessionObserver& observer);
  void removeObserver(IUpdateSessionObserver& observer);

  // ---- Start ----
  // Reads the command line (flags, language, background mode) and makes the media rules, the registration
  // link, the downloader, the package model and the run.
  void start();
  // A client that asked for "/forceVersion": its file and the files of "languages" and "languages/build" in the
  // program folder are deleted (the user is asked to stop a client that keeps its file, or that still runs
  // once its file went). A language folder that
  // is a link is not emptied, and that is said (kQuestionForcedVersionRefused; in a background run nobody
  // watches, a line on standard error). False when the user gave up (the program then ends).
  [[nodiscard]] bool prepareForcedVersion();
  // After the licence: makes the program folder current, reads the session's company name and the companies
  // (raises EAbort, with the program ending, when no connection can be had).
  void prepare();
  // Decides the first installation, asks for the first page, takes the command line's server and client,
  // and starts what the mode asks for (a "continue" run installs at once, as a step whose end `started` is
  // told). Then unpack progress reaches the observers.
  TSessionStart begin(std::function<void(std::exception_ptr error)> started = {});
  // Hands the partner name to the registration wizard and shows its first status.
  void announceRegistration();
  // The installer as the mail client ("mailto:") and the file types' associations.
  void registerMailClient();

  // ---- Companies and language ----
  // Reads "connections.xml" again (running the connection wizard when there is none); raises EAbort, with
  // the program ending, when no connection can be had. With takeValues (or no server yet) the chosen
  // company's server is taken.
  void loadCompanyConnections(bool takeValues);
  // The user chose the company at index.
  void chooseCompany(int index);
  // The New Connection button: the wizard, then the companies again with the new one chosen.
  void newConnection();
  void setLanguageCode(std::string code);

  // ---- Commands (the form's messages and buttons) ----
  // The end of a step: the error that ended it, none when it ended well; a step that ends the program has
  // ended it by then. Without one, the error is reported (an abort is silent).
  using TStepDone = std::function<void(std::exception_ptr error)>;
  // Whether leaving the welcome page fetches the version list: none yet, an empty one, or a forced check.
  [[nodiscard]] bool versionListNeedsFetch(bool forced) const;
  // Each command is a step that waits without holding the user-interface thread; one asked for while
  // another runs starts once that one has ended, in the order asked.
  // `fetched` is told whether the version list came (the tree is built from it then).
  void fetchVersionInformation(std::function<void(bool fetched)> fetched = {}, TStepDone done = {});
  void downloadAndInstall(int phase, TStepDone done = {});
  void hintAnswered(std::uintptr_t answer, TStepDone done = {});
  // Builds the package model again from the version list's file and tells the observers.
  void reloadPackageTree(TStepDone done = {});
  // The registration wizard's hand-over: stores its connection, fetches the version list, then the early
  // and the main run.
  void registrationRun(TStepDone done = {});
  // Whether a step runs or waits to run.
  bool busy() const { return stepRunning_ || !waitingSteps_.empty(); }
  // The form was shown or hidden: in background mode a hidden form means that nobody watches the run.
  void formShown(bool shown);
  // The Cancel button: stops the step that runs (its waits end, it goes back to the page); the steps asked for
  // after it still run. Nothing when no step runs.
  void cancel();
  // Ends the program: every step is stopped, the observers are told, then the front ends the message loop.
  void terminateApplication();

  // ---- State ----
  bool terminating() const { return terminating_; }
  // The run's outcome so far (succeeded before there is a run) and the program's exit code for it.
  [[nodiscard]] TRunOutcome outcome() const { return run_ != nullptr ? run_->outcome() : TRunOutcome::succeeded; }
  [[nodiscard]] int exitCode() const { return exitCodeOf(outcome()); }
  TRunState runState() const { return runState_; }
  const TInstallerCommandLine& commandLine() const { return commandLine_; }
  const TInstallerFlags& flags() const { return settings_.flags; }
  bool firstInstallation() const { return packageContext().firstInstallation; }
  // "Install" or "Update", once begun.
  const std::string& modeWord() const { return modeWord_; }
  const std::string& host() const { return settings_.host; }
  const std::string& database() const { return settings_.database; }
  const std::vector<TCompanyConnection>& companies() const { return companies_; }
  int selectedCompany() const { return selectedCompany_; }
  const std::filesystem::path& programFolder() const { return settings_.programFolder; }
  TDownloadRun* run() const { return run_.get(); }
  TPackageModel* model() const { return model_.get(); }
  IVersionDownloadRun* downloader() const { return downloader_.get(); }
  TRegistrationLink* link() const { return link_.get(); }
  // The rows of the download list as they show now.
  std::vector<TDownloadRow> rows() const;
  // What the connection wizard tests a new connection with: the downloader's pool when it is the
  // framework's, else a pool of the session's own.
  IConnectionTester& connectionTester();

 private:
  class TRowsRelay;

  template <class Call>
  void tell(Call&& call);
  // Runs the step once the steps before it have ended.
  void runStep(TTask<> step, TStepDone done);
  void startWaitingSteps();
  // A step of the run, and then what its end says the program does.
  TTask<> runAndEnd(TTask<TRunEnd> step);
  TTask<> fetchStep(std::function<void(bool fetched)> fetched);
  TTask<> reloadStep();
  TTask<TRunEnd> registrationStep();
  void closeForm();
  void closeInstallHint();
  // The package rules' context: the session's until start() hands it to the model, then the model's.
  TPackageContext& packageContext();
  const TPackageContext& packageContext() const;
  // The chosen company's index (-1: none), with whether the run has one.
  void selectCompany(int index);
  void leaveBackgroundMode();
  void takeCompanyValues(int index);
  std::string runConnectionWizard();
  // A warning the run goes on after: shown, or in a background run with the window hidden written to standard
  // error (TDownloadRunHooks::standardError).
  void tellWarning(const char* id, const std::string& text);

  // ---- IDownloadRunEvents ----
  void runStateChanged(TRunState state) override;
  void companyWanted() override;
  void packageTreeReloaded() override;
  void questionAsked(const TQuestion& question) override;
  void installHintRequested(std::u16string_view text) override;
  void installHintClosed() override;
  void bringToFront() override;
  void foregroundWindow(bool restore) override;
  void unpackProgress(const std::string& targetName, int64_t done, int64_t total) override;
  void showPage(int page);

  // ---- IRegistrationLinkHost ----
  bool tlsAvailable() override;
  void startRegistrationRun() override;
  void endRegistration() override;
  void switchLanguage(int locale) override;
  void startClient(std::string_view extraParameters) override;
  void restartWindows() override;

  TUpdateSessionOptions options_;
  TUpdateSessionFront front_;
  std::vector<IUpdateSessionObserver*> observers_;
  std::unique_ptr<TRowsRelay> rowsRelay_;
  // The server, client, flags and folders of the run: held here once; the run refers to them.
  TDownloadRunSettings settings_;
  TPackageContext packageContext_;

  TInstallerCommandLine commandLine_;
  std::unique_ptr<TMediaNeeds> media_;
  std::unique_ptr<TRegistrationLink> link_;
  std::unique_ptr<IVersionDownloadRun> downloader_;
  TQERNVersionDownloadAdapter* frameworkDownloader_ = nullptr;
  std::unique_ptr<TQERNConnectorPool> ownPool_;
  std::unique_ptr<IConnectionTester> tester_;
  std::unique_ptr<TPackageModel> model_;
  std::unique_ptr<IInstallerIntegration> integration_;
  std::unique_ptr<TDownloadRun> run_;
  std::vector<TCompanyConnection> companies_;
  bool unpackProgressRelayed_ = false;  // from the end of begin()

  int selectedCompany_ = -1;
  bool updateMode_ = false;
  bool outlookInstalled_ = false;
  bool terminating_ = false;
  bool formShown_ = true;  // whether somebody sees the program (formShown)
  std::string partnerName_;
  std::string connectionName_;
  std::string modeWord_;
  TRunState runState_ = TRunState::idle;

  struct TWaitingStep {
    TTask<> step;
    TStepDone done;
  };
  std::deque<TWaitingStep> waitingSteps_;
  bool stepRunning_ = false;
  std::stop_source runningStep_{std::nostopstate};  // the stop of the step that runs
  bool startingSteps_ = false;
  // Cleared when the session goes: an answer on its way then asks nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  TTaskScope steps_;  // last: it goes first, with the steps that still wait
};

// Whether the user accepted the licence: the per-user value "licenceReaded" holds 1 (0 when it is missing
// or no number).
int readLicenceAccepted();
void storeLicenceAccepted();
// The certificate authority (a PEM file) that the framework's TLS connections and the HTTPS requests trust
// beside the system's roots: "cafile=" on the command line, else the setting "trustedCAFile" under
// "\Software\Vendalore" (the user's, then the machine's). A relative name lies in the program folder. Empty
// when none is named.
inline constexpr char16_t kTrustedCAFileValue[] = u"trustedCAFile";
std::filesystem::path trustedCAFileSetting(const TInstallerCommandLine& commandLine,
                                           const std::filesystem::path& programFolder);
// Lets the program's embedded browser run in the newest mode: "Vendalore.exe" = 8888 under the machine's
// FEATURE_BROWSER_EMULATION keys that exist. Registry errors are ignored.
void setBrowserEmulation();

}  // namespace vd

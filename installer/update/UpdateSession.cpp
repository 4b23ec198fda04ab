#include "installer/update/UpdateSession.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "installer/InstallerIntegration.h"
#include "installer/InstallerStartInfo.h"
#include "installer/LanguageFolders.h"
#include "installer/PackageModel.h"
#include "installer/ProcessKiller.h"
#include "installer/package/vdufPackage.h"
#include "installer/package/vdufPlacement.h"
#include "installer/update/ConnectionTester.h"
#include "installer/update/QERNVersionDownloadAdapter.h"
#include "lib/common/WideRegistry.h"
#include "lib/common/commonFunctions.h"
#include "lib/common/tools.h"
#include "lib/common/vdConfinedFolder.h"
#include "lib/common/vdDebugMode.h"
#include "lib/common/vdDispatcher.h"
#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdExceptions.h"
#include "lib/common/vdHttpSend.h"
#include "lib/common/vdQuestionHandler.h"
#include "lib/integration/RegMailClient.h"
#include "lib/integration/registerExtension.h"
#include "platform/CodePage.h"
#include "platform/Identity.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "qern/src/QERNConnectorPool.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNSocketConnector.h"

namespace vd {
namespace fs = std::filesystem;

namespace {

// A client file smaller than this counts as no installation.
constexpr std::uintmax_t kMinimumClientSize = 2000000;

constexpr char16_t kSettingsKey[] = u"Software\\Vendalore";
constexpr char16_t kLoginKey[] = u"\\Software\\Vendalore\\login";
constexpr char16_t kSessionValue[] = u"session";
constexpr char16_t kLicenceValue[] = u"licenceReaded";
constexpr std::uint32_t kBrowserEmulation = 8888;
constexpr const char16_t* kBrowserEmulationKeys[] = {
    u"\\SOFTWARE\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION",
    u"\\SOFTWARE\\Wow6432Node\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION",
};

// The company the client last worked with (the per-user value "session"); empty when there is none.
std::string readSession() {
  try {
    TWideRegistry registry;
    if (!registry.OpenKeyReadOnly(kLoginKey) || !registry.ValueExists(kSessionValue)) return {};
    return platform::fromWide(registry.ReadString(kSessionValue));
  } catch (const ERegistryException&) {
    return {};
  }
}

// The installer's settings must be readable: an unattended run that read a damaged store as empty would take
// defaults nobody gave it (a licence not yet accepted, no company authority) and wait for a user who is not
// there. A store without the key is no damage.
void checkSettingsReadable() {
  const struct {
    platform::RegRoot root;
    const char* name;
  } hives[] = {{platform::RegRoot::CurrentUser, "HKEY_CURRENT_USER"},
               {platform::RegRoot::LocalMachine, "HKEY_LOCAL_MACHINE"}};
  for (const auto& hive : hives) {
    platform::RegKey key;
    platform::RegResult result =
        platform::RegKey::root(hive.root).open(kSettingsKey, platform::RegAccess::Read, key);
    if (result == platform::RegResult::FileNotFound) continue;
    std::vector<platform::RegValueInfo> values;
    if (result == platform::RegResult::Success) result = key.values(values);
    if (result == platform::RegResult::Success) continue;
    throw EInstallerFailure("The settings of Vendalore cannot be read: the registry store " + std::string(hive.name) +
                            " is damaged or cannot be opened (error " +
                            std::to_string(static_cast<std::uint32_t>(result)) + ").");
  }
}

// A company authority that was named but cannot be read would leave the run to fail later as a refused
// certificate, which reads like a network fault; it is said as what it is.
void checkTrustedCAFile(const fs::path& file) {
  std::error_code ec;
  std::ifstream in;
  if (fs::is_regular_file(file, ec)) in.open(file, std::ios::binary);
  if (!in || in.peek() == std::ifstream::traits_type::eof()) {
    throw EInstallerFailure("The trusted certificate authority file " + file.string() +
                            " is missing, empty or cannot be read.");
  }
  // Bytes that are no certificate would be refused only at the first connect, as the server's fault.
  if (!QERNFileHoldsCertificate(file)) {
    throw EInstallerFailure("The trusted certificate authority file " + file.string() + " holds no certificate.");
  }
}

}  // namespace

// The downloader's rows, handed on to every observer.
class TUpdateSession::TRowsRelay : public IDownloadRowsObserver {
 public:
  explicit TRowsRelay(TUpdateSession& session) : session_(session) {}
  void rowsCleared() override {
    session_.tell([](IUpdateSessionObserver& o) { o.rowsCleared(); });
  }
  void rowsAdded(const std::vector<TDownloadRow>& rows) override {
    session_.tell([&](IUpdateSessionObserver& o) { o.rowsAdded(rows); });
  }
  void rowsChanged(const std::vector<TDownloadRowChange>& changes) override {
    session_.tell([&](IUpdateSessionObserver& o) { o.rowsChanged(changes); });
  }
  void downloadProgress(bool shown, int64_t maximum, int64_t position) override {
    session_.tell([&](IUpdateSessionObserver& o) { o.downloadProgress(shown, maximum, position); });
  }

 private:
  TUpdateSession& session_;
};

TUpdateSession::TUpdateSession(TUpdateSessionOptions options, TUpdateSessionFront front)
    : options_(std::move(options)), front_(std::move(front)), rowsRelay_(std::make_unique<TRowsRelay>(*this)) {
  settings_.programFolder = options_.programFolder.empty()
                                ? platform::specialFolder(platform::SpecialFolder::program)
                                : options_.programFolder;
  settings_.clientPath = kClientFileName;
  packageContext_.programFolder = settings_.programFolder;
  packageContext_.languageCode = "ENU";
  setQERNApplicationModule("Installer");
}

TUpdateSession::~TUpdateSession() {
  // No report of the downloader may reach a session that is going.
  if (downloader_ != nullptr) downloader_->setRowsObserver(nullptr);
  observers_.clear();
  *alive_ = false;
  // The run tells nothing more; the steps that still wait are stopped (their waits end, a question of the
  // installation's thread gets its safe answer), then go with their work.
  if (run_ != nullptr) run_->close();
  waitingSteps_.clear();
  steps_.clear();
  run_.reset();
}

void TUpdateSession::addObserver(IUpdateSessionObserver& observer) { observers_.push_back(&observer); }

void TUpdateSession::removeObserver(IUpdateSessionObserver& observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), &observer), observers_.end());
}

template <class Call>
void TUpdateSession::tell(Call&& call) {
  // An observer may remove itself while it is told.
  const std::vector<IUpdateSessionObserver*> observers = observers_;
  for (IUpdateSessionObserver* observer : observers) {
    if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) call(*observer);
  }
}

// ---- Start ------------------------------------------------------------------------------------------------

void TUpdateSession::start() {
  // A "/quick=" company goes into this installation's "connections.xml".
  commandLine_.setQuickReader(
      [folder = settings_.programFolder](const std::string& fileName) { buildStartInfo(fileName, folder); });
  commandLine_.parse(options_.arguments);
  TInstallerFlags& flags = settings_.flags;
  flags = commandLine_.flags();
  flags.background = flags.registration || flags.background;
  commandLine_.setBackgroundMode(flags.background);
  if (flags.debug) setDebugMode(true);
  updateMode_ = flags.update;
  settings_.clientParameters = commandLine_.clientParameters();
  settings_.preferredPackagesMode = commandLine_.isPreferedPackagesMode();
  // A company's own certificate authority, trusted beside the system's roots (an unattended run cannot be
  // told of it any other way).
  checkSettingsReadable();
  const fs::path caFile = trustedCAFileSetting(commandLine_, settings_.programFolder);
  if (!caFile.empty()) {
    checkTrustedCAFile(caFile);
    setQERNTrustedCAFile(caFile);
    setHttpTrustedCAFile(caFile);
  }
  partnerName_ = readPartnerName(commandLine_);
  outlookInstalled_ = [this] {
    try {
      return options_.outlookInstalled ? options_.outlookInstalled() : isOutlookInstalled();
    } catch (...) {
      return false;
    }
  }();

  media_ = std::make_unique<TMediaNeeds>(options_.mediaProbes, flags.forceWmf, flags.forceFlash);
  IRegistrationLinkHost& linkHost = *this;
  link_ = std::make_unique<TRegistrationLink>(commandLine_, linkHost, *media_);
  const TDownloadLimits limits = readDownloadLimits();
  settings_.installationWait = std::chrono::seconds(limits.installationWaitSeconds);
  if (options_.makeDownloader) {
    downloader_ = options_.makeDownloader();
  } else {
    auto adapter = std::make_unique<TQERNVersionDownloadAdapter>();
    adapter->setLimits(limits);
    adapter->setOnProgress([this](int index, int count, std::int64_t position, std::int64_t total) {
      if (run_ != nullptr) run_->downloadProgress(index, count, position, total);
    });
    frameworkDownloader_ = adapter.get();
    downloader_ = std::move(adapter);
  }
  downloader_->setRowsObserver(rowsRelay_.get());

  // From here on the package rules' context is the model's.
  TPackageContext& context = packageContext_;
  context.registrationMode = flags.registration;
  context.outlookInstalled = outlookInstalled_;
  context.preferredPackagesMode = settings_.preferredPackagesMode;
  context.isPreferred = [this](std::string_view id) { return commandLine_.isPreferedPackage(id); };
  context.media = media_.get();
  model_ = std::make_unique<TPackageModel>(std::move(context), getApplicationWorkingDir(), downloader_.get());
  // A long list is read in turns, so that the window paints meanwhile.
  model_->setTurns({});

  integration_ = options_.integration != nullptr ? std::move(options_.integration) : makeInstallerIntegration();
  settings_.tlsAvailable = tlsAvailable();
  IDownloadRunEvents& runEvents = *this;
  run_ = std::make_unique<TDownloadRun>(settings_, runEvents, *downloader_, *model_, *integration_, *link_,
                                        options_.runHooks);
}

bool TUpdateSession::prepareForcedVersion() {
  // The client's file and the language folders of the program folder, which the start made the current one:
  // reached through the folder itself, so that a name there planted as a link is never followed.
  const TConfinedFolder program = TConfinedFolder::openNamed(settings_.programFolder);
  program.removeFile(kClientFileName);
  // A folder of that name is no client to stop. The file of a running client goes here (this system lets a
  // program's file be deleted while it runs), but the client still runs: it is asked about all the same.
  const fs::path client = settings_.programFolder / kClientFileName;
  const auto clientStays = [&program, &client] {
    const TConfinedEntryKind kind = program.kindOf(kClientFileName);
    return (kind != TConfinedEntryKind::missing && kind != TConfinedEntryKind::folder) ||
           !userProcessesOf(client).empty();
  };
  while (clientStays()) {
    if (!ask("installer.stopClient", u"Please stop Vendalore.exe")) {
      terminateApplication();
      closeForm();
      return false;
    }
    program.removeFile(kClientFileName);
  }
  for (const std::string& refused : emptyLanguageFolders(settings_.programFolder)) {
    tellWarning(kQuestionForcedVersionRefused, "The language files were not deleted: " + refused + ".");
  }
  return true;
}

void TUpdateSession::tellWarning(const char* id, const std::string& text) {
  // Nobody watches a background run with its window hidden: the line goes to whoever started it.
  if (settings_.flags.background && !settings_.flags.registration && !formShown_) {
    const std::string line = text;
    if (options_.runHooks.standardError) {
      options_.runHooks.standardError(line);
    } else {
      std::fprintf(stderr, "VendaloreInstall: %s\n", line.c_str());
    }
    return;
  }
  TQuestion question;
  question.id = id;
  question.kind = TQuestionKind::warning;
  question.caption = u"Warning";
  question.text = platform::toWide(text, platform::CP_UTF8);
  question.buttons = {{u"OK", mrOk}};
  question.defaultResult = mrOk;
  question.cancelResult = mrOk;
  askQuestion(question);
}

void TUpdateSession::prepare() {
  std::error_code ec;
  fs::current_path(settings_.programFolder, ec);
  settings_.ownFileName =
      options_.ownFileName.empty() ? platform::executablePath().filename().string() : options_.ownFileName;
  connectionName_ = readSession();
  loadCompanyConnections(false);
}

TSessionStart TUpdateSession::begin(TStepDone started) {
  std::error_code ec;
  const fs::path client = settings_.programFolder / kClientFileName;
  const std::uintmax_t clientSize = fs::is_regular_file(client, ec) ? fs::file_size(client, ec) : 0;
  const bool first = !fs::is_regular_file(client, ec) || clientSize < kMinimumClientSize || companies_.empty();
  packageContext().firstInstallation = first;
  modeWord_ = first ? "Install" : "Update";
  tell([](IUpdateSessionObserver& o) { o.modeDecided(); });

  const TInstallerFlags& flags = settings_.flags;
  if (updateMode_ && flags.background) {
    reloadPackageTree();
    showPage(2);
  } else if (updateMode_) {
    showPage(1);
  } else {
    showPage(0);
  }

  settings_.host = commandLine_.valueOr("host", settings_.host);
  settings_.port = commandLine_.valueOr("port", settings_.port);
  settings_.database = commandLine_.valueOr("db", settings_.database);
  settings_.clientPath =
      commandLine_.valueOr("sender", settings_.clientPath.empty() ? kClientFileName : settings_.clientPath);

  TSessionStart next = TSessionStart::nothing;
  if (flags.continueRun) {
    showPage(2);
    // What lies downloaded is known from the version list of the run that downloaded it; no list is fetched.
    reloadPackageTree();
    runStep(runAndEnd(run_->installDownloads()), std::move(started));
  } else if (flags.registration) {
    next = TSessionStart::registration;
  } else if (flags.background) {
    next = updateMode_ && !recordStart() ? TSessionStart::startMainRun : TSessionStart::showForm;
  }

  unpackProgressRelayed_ = true;
  return next;
}

void TUpdateSession::announceRegistration() {
  link_->setPartnerName(partnerName_);
  link_->showStatus(true, u"Prepared to download... (press \"Continue\")", 0, false, false);
}

void TUpdateSession::registerMailClient() {
  const std::u16string client = (settings_.programFolder / kClientFileName).u16string();
  const std::u16string runProgram = (settings_.programFolder / kRunProgramFileName).u16string();
  InstallMailClient(platform::RegRoot::LocalMachine, runProgram, u"%1", u"Vendalore", u"@" + client + u",-1", client,
                    0);
  PatchAssociations();
}

TPackageContext& TUpdateSession::packageContext() {
  return model_ != nullptr ? model_->context() : packageContext_;
}

const TPackageContext& TUpdateSession::packageContext() const {
  return model_ != nullptr ? model_->context() : packageContext_;
}

void TUpdateSession::selectCompany(int index) {
  selectedCompany_ = index;
  settings_.companySelected = index >= 0;
}

void TUpdateSession::leaveBackgroundMode() {
  settings_.flags.background = false;
  commandLine_.setBackgroundMode(false);
}

// ---- Companies and language -----------------------------------------------------------------------------

void TUpdateSession::loadCompanyConnections(bool takeValues) {
  if (settings_.flags.registration) return;
  companies_.clear();
  selectCompany(-1);
  tell([](IUpdateSessionObserver& o) { o.companiesChanged(); });
  std::error_code ec;
  if (!fs::exists(settings_.programFolder / kConnectionsFileName, ec)) {
    leaveBackgroundMode();
    if (runConnectionWizard().empty()) {
      terminateApplication();
      throw EAbort("");
    }
  }
  companies_ = loadConnections(settings_.programFolder);
  int selected = companies_.empty() ? -1 : 0;
  for (size_t i = 0; i < companies_.size(); ++i) {
    if (companies_[i].name == connectionName_) selected = static_cast<int>(i);
  }
  selectCompany(selected);
  tell([](IUpdateSessionObserver& o) { o.companiesChanged(); });
  if (companies_.empty() && settings_.flags.background) leaveBackgroundMode();
  if (takeValues || settings_.host.empty()) takeCompanyValues(selectedCompany_);
}

void TUpdateSession::takeCompanyValues(int index) {
  if (index < 0 || index >= static_cast<int>(companies_.size())) return;
  const TCompanyConnection& company = companies_[static_cast<size_t>(index)];
  settings_.host = company.host.value_or(settings_.host);
  settings_.port = company.port.value_or(settings_.port);
  settings_.database = company.database.value_or(settings_.database);
}

void TUpdateSession::chooseCompany(int index) {
  if (index < 0 || index >= static_cast<int>(companies_.size())) return;
  selectCompany(index);
  connectionName_ = companies_[static_cast<size_t>(index)].name;
  takeCompanyValues(index);
}

std::string TUpdateSession::runConnectionWizard() {
  if (!front_.newConnection || downloader_ == nullptr) return {};
  return front_.newConnection(connectionTester());
}

void TUpdateSession::newConnection() {
  const std::string name = runConnectionWizard();
  if (name.empty()) return;
  connectionName_ = name;
  loadCompanyConnections(true);
}

IConnectionTester& TUpdateSession::connectionTester() {
  if (tester_ == nullptr) {
    // The wizard's waits on the server are bounded as the update's are.
    TQERNLineLimits limits = wizardLineLimits(readDownloadLimits());
    if (frameworkDownloader_ != nullptr) {
      tester_ = std::make_unique<TQERNConnectionTester>(frameworkDownloader_->pool(), std::string(), std::move(limits));
    } else {
      // A downloader that is not the framework's has no pool; the wizard gets one of the session's own.
      ownPool_ = std::make_unique<TQERNConnectorPool>();
      tester_ = std::make_unique<TQERNConnectionTester>(*ownPool_, std::string(), std::move(limits));
    }
  }
  return *tester_;
}

void TUpdateSession::setLanguageCode(std::string code) { packageContext().languageCode = std::move(code); }

// ---- Commands ---------------------------------------------------------------------------------------------

bool TUpdateSession::versionListNeedsFetch(bool forced) const {
  const fs::path list = model_->versionListPath();
  std::error_code ec;
  if (!fs::is_regular_file(list, ec) || fs::file_size(list, ec) == 0) return true;
  return forced;
}

void TUpdateSession::fetchVersionInformation(std::function<void(bool fetched)> fetched, TStepDone done) {
  runStep(fetchStep(std::move(fetched)), std::move(done));
}

TTask<> TUpdateSession::fetchStep(std::function<void(bool fetched)> fetched) {
  TTask<bool> fetching = run_->fetchVersionInformation();
  const bool came = co_await fetching;
  if (fetched) fetched(came);
}

void TUpdateSession::downloadAndInstall(int phase, TStepDone done) {
  runStep(runAndEnd(run_->downloadAndInstall(phase)), std::move(done));
}

void TUpdateSession::hintAnswered(std::uintptr_t answer, TStepDone done) {
  // Whatever was answered, the question is over; the hint goes with it.
  closeInstallHint();
  runStep(runAndEnd(run_->hintAnswered(answer)), std::move(done));
}

void TUpdateSession::cancel() { runningStep_.request_stop(); }

void TUpdateSession::formShown(bool shown) {
  formShown_ = shown;
  if (run_ != nullptr) run_->formShown(shown);
}

void TUpdateSession::reloadPackageTree(TStepDone done) { runStep(reloadStep(), std::move(done)); }

TTask<> TUpdateSession::reloadStep() {
  if (model_ == nullptr) co_return;
  auto shown = whenDone<std::exception_ptr>(
      [this](TDone<std::exception_ptr> done) { model_->reloadTree(nullptr, std::move(done)); });
  const std::exception_ptr error = co_await shown;
  if (error) std::rethrow_exception(error);
  tell([](IUpdateSessionObserver& o) { o.packageTreeReloaded(); });
}

void TUpdateSession::registrationRun(TStepDone done) { runStep(runAndEnd(registrationStep()), std::move(done)); }

TTask<TRunEnd> TUpdateSession::registrationStep() {
  link_->showStatus(false, u"", 0, false, false);
  settings_.host = link_->host();
  settings_.port = link_->port();
  settings_.database = link_->database();
  if (!settings_.database.empty()) {
    storeConnection(settings_.programFolder, settings_.database, settings_.host, settings_.port, settings_.database);
  }
  loadCompanyConnections(false);
  std::error_code ec;
  if (settings_.flags.registration || !fs::exists(model_->versionListPath(), ec)) {
    TTask<bool> fetching = run_->fetchVersionInformation();
    co_await fetching;
  }
  TTask<TRunEnd> early = run_->downloadAndInstall(0);
  if (const TRunEnd end = co_await early; end != TRunEnd::goesOn) co_return end;
  // A stopped early run goes no further.
  auto asking = thisTaskStop();
  if (const std::stop_token stop = co_await asking; stop.stop_requested()) co_return TRunEnd::goesOn;
  // What the early run installed is current now.
  TTask<> refreshing = run_->refreshPackageTree();
  co_await refreshing;
  TTask<TRunEnd> main = run_->downloadAndInstall(1);
  co_return co_await main;
}

TTask<> TUpdateSession::runAndEnd(TTask<TRunEnd> step) {
  const TRunEnd end = co_await step;
  if (end == TRunEnd::closesAndEnds) closeForm();
  if (end != TRunEnd::goesOn) terminateApplication();
}

void TUpdateSession::runStep(TTask<> step, TStepDone done) {
  waitingSteps_.push_back({std::move(step), std::move(done)});
  startWaitingSteps();
}

void TUpdateSession::startWaitingSteps() {
  // A step that ends at once ends inside start: the next is started by the loop, not deeper on the stack.
  if (startingSteps_) return;
  startingSteps_ = true;
  while (!stepRunning_ && !waitingSteps_.empty() && !terminating_) {
    TWaitingStep next = std::move(waitingSteps_.front());
    waitingSteps_.pop_front();
    stepRunning_ = true;
    // Held before the step runs: Cancel stops it from its first moment on.
    runningStep_ = std::stop_source();
    steps_.start(
        std::move(next.step),
        [this, done = std::move(next.done)](std::exception_ptr error) {
          stepRunning_ = false;
          runningStep_ = std::stop_source(std::nostopstate);
          if (done) {
            done(error);
          } else {
            reportException(error);
          }
          startWaitingSteps();
        },
        runningStep_);
  }
  if (terminating_) waitingSteps_.clear();
  startingSteps_ = false;
}

void TUpdateSession::terminateApplication() {
  terminating_ = true;
  // No step waits on: no further download attempt starts, and no wait holds the end.
  steps_.requestStop();
  tell([](IUpdateSessionObserver& o) { o.programEnding(); });
  if (front_.terminateApplication) front_.terminateApplication();
}

std::vector<TDownloadRow> TUpdateSession::rows() const {
  return downloader_ != nullptr ? downloader_->rows() : std::vector<TDownloadRow>{};
}

// ---- What the run tells ---------------------------------------------------------------------------------

void TUpdateSession::runStateChanged(TRunState state) {
  runState_ = state;
  tell([state](IUpdateSessionObserver& o) { o.runStateChanged(state); });
}

void TUpdateSession::showPage(int page) {
  tell([page](IUpdateSessionObserver& o) { o.pageRequested(page); });
}

void TUpdateSession::companyWanted() {
  showPage(0);
  tell([](IUpdateSessionObserver& o) { o.companyControlsRequested(); });
}

void TUpdateSession::packageTreeReloaded() {
  tell([](IUpdateSessionObserver& o) { o.packageTreeReloaded(); });
}

void TUpdateSession::questionAsked(const TQuestion& question) {
  // Asked in a turn of its own: the dialog does not run inside the step that asked.
  IvdDispatcher& dispatcher = options_.runHooks.dispatcher != nullptr ? *options_.runHooks.dispatcher : vdDispatcher();
  dispatcher.post([this, alive = alive_, question] {
    if (!*alive) return;
    int answer = mrNone;
    try {
      answer = askQuestion(question);
    } catch (...) {
      run_->answerFailed(std::current_exception());
      return;
    }
    run_->answer(answer);
  });
}

void TUpdateSession::bringToFront() {
  if (front_.bringToFront) front_.bringToFront();
}

void TUpdateSession::closeForm() {
  tell([](IUpdateSessionObserver& o) { o.closeForm(); });
}

void TUpdateSession::installHintRequested(std::u16string_view text) {
  tell([text](IUpdateSessionObserver& o) { o.installHintRequested(text); });
}

void TUpdateSession::installHintClosed() { closeInstallHint(); }

void TUpdateSession::closeInstallHint() {
  tell([](IUpdateSessionObserver& o) { o.installHintClosed(); });
}

void TUpdateSession::foregroundWindow(bool restore) {
  const std::function<void()>& call = restore ? front_.restoreForegroundWindow : front_.rememberForegroundWindow;
  if (call) call();
}

bool TUpdateSession::tlsAvailable() { return options_.tlsAvailable ? options_.tlsAvailable() : true; }

void TUpdateSession::unpackProgress(const std::string& targetName, int64_t done, int64_t total) {
  if (!unpackProgressRelayed_) return;
  tell([&](IUpdateSessionObserver& o) { o.unpackProgress(targetName, done, total); });
}

// ---- What the registration link asks ------------------------------------------------------------------------

void TUpdateSession::startRegistrationRun() { registrationRun(); }

void TUpdateSession::endRegistration() {
  settings_.flags.registration = false;
  packageContext().registrationMode = false;
  // The person closed the wizard: a Cancel. The run's steps are told to stop before their downloads end, so
  // that a version list or package given up here counts as stopped, not as failed.
  terminateApplication();
  run_->stopDownloads();
}

void TUpdateSession::switchLanguage(int locale) {
  if (front_.switchLanguage) front_.switchLanguage(locale);
}

void TUpdateSession::startClient(std::string_view extraParameters) { run_->startClient(extraParameters); }

void TUpdateSession::restartWindows() {
  // A restart that the computer refused is told, and the wizard goes on (it starts the client).
  std::u16string reason;
  if (!WindowsExit(EWX_REBOOT | EWX_FORCE, &reason)) {
    TQuestion question;
    question.id = kQuestionRestartFailed;
    question.kind = TQuestionKind::error;
    question.caption = u"Error";
    question.text = u"The computer was not restarted.";
    question.detail = reason;
    question.buttons = {{u"OK", mrOk}};
    question.defaultResult = question.cancelResult = mrOk;
    askQuestion(question);
  }
}

// ---- Settings of the program --------------------------------------------------------------------------------

int readLicenceAccepted() {
  try {
    TWideRegistry registry;
    if (!registry.OpenKeyReadOnly(kLoginKey) || !registry.ValueExists(kLicenceValue)) return 0;
    return parseInteger(platform::fromWide(registry.ReadString(kLicenceValue))).value_or(0);
  } catch (const ERegistryException&) {
    return 0;
  }
}

void storeLicenceAccepted() {
  try {
    TWideRegistry registry;
    if (registry.OpenKey(kLoginKey, true)) registry.WriteString(kLicenceValue, u"1");
  } catch (const ERegistryException&) {
  }
}

fs::path trustedCAFileSetting(const TInstallerCommandLine& commandLine, const fs::path& programFolder) {
  std::string named = commandLine.valueOr("cafile", "");
  for (const platform::RegRoot root : {platform::RegRoot::CurrentUser, platform::RegRoot::LocalMachine}) {
    if (!named.empty()) break;
    try {
      TWideRegistry registry;
      registry.SetRootKey(root);
      if (registry.OpenKeyReadOnly(u"\\Software\\Vendalore") && registry.ValueExists(kTrustedCAFileValue)) {
        named = platform::fromWide(registry.ReadString(kTrustedCAFileValue));
      }
    } catch (const ERegistryException&) {
    }
  }
  if (named.empty()) return {};
  const fs::path file = pathFromText(named);
  return file.is_absolute() ? file : programFolder / file;
}

void setBrowserEmulation() {
  for (const char16_t* key : kBrowserEmulationKeys) {
    try {
      TWideRegistry registry;
      registry.SetRootKey(platform::RegRoot::LocalMachine);
      if (!registry.OpenKey(key, false)) continue;
      const std::uint32_t value = kBrowserEmulation;
      registry.PutData(u"Vendalore.exe", &value, sizeof value, rdInteger);
    } catch (const ERegistryException&) {
    }
  }
}

}  // namespace vd

/*
 * Drives an update session from the calling thread, with code in the place of the user and the
 * event loop. The constructor builds and starts the session and then connects the printing host to
 * it; run() goes through the stages of the update. Each asynchronous step gets stepEnded() as its
 * end callback, and waitForTheEnd then runs the dispatcher's tasks until the session is idle, the
 * program ends or time is up. An exception from a step travels through failure_ and comes out of
 * that wait.
 */
#include "tools/updaterun/HeadlessUpdate.h"

#include <optional>
#include <thread>
#include <utility>

#include "installer/InstallerIntegration.h"
#include "lib/common/vdDispatcher.h"
#include "platform/ProgramStart.h"

namespace vd::test {
namespace fs = std::filesystem;

namespace {

// The caller's integration, which the session does not own.
class TBorrowedIntegration : public IInstallerIntegration {
 public:
  // Holds a plain reference, so the caller's object must live as long as the session that owns
  // this wrapper.
  explicit TBorrowedIntegration(IInstallerIntegration& inner) : inner_(inner) {}
  fs::path getPluginDllFileName() override { return inner_.getPluginDllFileName(); }
  int TryAcceesToFile(const fs::path& file) override { return inner_.TryAcceesToFile(file); }
  bool RegisterMSOfficeSendToAddIn() override { return inner_.RegisterMSOfficeSendToAddIn(); }
  bool UnRegisterMSOfficeSentToAddIn() override { return inner_.UnRegisterMSOfficeSentToAddIn(); }
  bool registerLibraries(bool doRegister, bool silent) override {
    return inner_.registerLibraries(doRegister, silent);
  }
  int installCbFSDriver(const fs::path& x86, const fs::path& x64, const fs::path& ia64, bool& restartNeeded) override {
    return inner_.installCbFSDriver(x86, x64, ia64, restartNeeded);
  }
  int uninstallCbFSDriver(bool& restartNeeded) override { return inner_.uninstallCbFSDriver(restartNeeded); }

 private:
  IInstallerIntegration& inner_;
};

}  // namespace

THeadlessUpdate::THeadlessUpdate(THeadlessUpdateOptions options, std::ostream& out)
    : options_(std::move(options)), out_(out) {
  TUpdateSessionOptions session;
  session.arguments = options_.arguments;
  session.programFolder = options_.programFolder;
  if (options_.integration != nullptr)
    session.integration = std::make_unique<TBorrowedIntegration>(*options_.integration);
  session.runHooks = options_.hooks;
  // Replaces the copied hook with one that also prints. The caller's function is taken from
  // options_, not from session.runHooks, so the wrapper cannot end up calling itself.
  session.runHooks.actions.startProgram = [this, start = options_.hooks.actions.startProgram](
                                              const fs::path& program, const std::vector<std::string>& arguments) {
    // Without a caller's hook the program is really started. The line is printed after the attempt
    // because it also tells of a failure.
    const bool started = start ? start(program, arguments) : platform::startProgram(program, arguments).started();
    out_ << "[start] " << shownPath(program, options_.programFolder);
    for (const std::string& argument : arguments) out_ << " [" << argument << "]";
    out_ << (started ? "" : " (could not be started)") << "\n";
    return started;
  };
  session.outlookInstalled = [] { return false; };

  session_ = std::make_unique<TUpdateSession>(std::move(session));
  session_->start();
  session_->formShown(options_.formVisible);

  // The host needs the session's model and so comes after it. It is not yet an observer while
  // start() and formShown() run, so nothing they report is printed.
  host_ = std::make_unique<THeadlessRunHost>(out_, *session_->model(), options_.programFolder);
  host_->onTreeReloaded = [this] { printRows(); };
  host_->onInstallHint = [this] {
    const std::uintptr_t answer = options_.hintAnswer;
    if (options_.whileHintWaits) options_.whileHintWaits();
    out_ << "[user] answers the hint with " << answer << "\n";
    // Posted instead of called directly, so the session gets its answer in a later dispatcher task
    // and not inside its own call to the observer.
    vdDispatcher().post([this, answer] { session_->hintAnswered(answer, stepEnded()); });
  };
  session_->addObserver(*host_);
  session_->link()->attachWizard(host_.get());
}

THeadlessUpdate::~THeadlessUpdate() {
  // The order matters: host_ is declared after session_ and would be destroyed first. Detaching
  // the wizard and ending the session here keeps the host alive for as long as the session can
  // call it.
  session_->link()->detachWizard();
  session_.reset();
}

bool THeadlessUpdate::run() {
  session_->prepare();
  session_->begin(stepEnded());
  const TDownloadRunSettings& given = settings();
  out_ << "[installer] command line:";
  for (const std::string& argument : options_.arguments) out_ << " [" << argument << "]";
  out_ << "\n[installer] server " << given.host << ":" << given.port << ", database " << given.database
       << "; client " << given.clientPath << "\n";

  // A continued run has its work started by begin() already, so there is no list to fetch and no
  // choice to make; only the wait remains.
  if (session_->flags().continueRun) {
    waitForTheEnd();
    return true;
  }
  if (!fetchVersionInformation()) {
    out_ << "[installer] the version list could not be fetched: " << downloadRun().versionListError() << "\n";
    if (session_->flags().background) {
      // The program's background road goes on to the main run, as the message it posts at start asks.
      session_->downloadAndInstall(1, stepEnded());
      waitForTheEnd();
    }
    out_ << "[installer] exit code " << session_->exitCode() << "\n";
    return false;
  }
  for (const std::string& id : options_.uncheck) {
    TPackageTreeNode* node = model().findNode(id);
    // Skips unknown ids and packages that are not checked at this moment. A click toggles, so
    // without the test an id given twice could check its package again.
    if (node == nullptr || !node->isChecked()) continue;
    out_ << "[user] unchecks \"" << node->package->name() << "\"\n";
    if (model().clickCheck(*node)) {
      host_->printTree();
      printRows();
    }
  }
  // Goes straight to the host and only prints the page's name; the session is not told.
  host_->pageRequested(2);
  if (options_.pageTime.count() > 0) {
    out_ << "[user] reads the packages page for " << options_.pageTime.count() << " ms\n";
    // Blocks this thread, so tasks posted to the dispatcher meanwhile stay there until the next
    // wait.
    std::this_thread::sleep_for(options_.pageTime);
  }
  if (options_.whilePageShows) options_.whilePageShows();
  downloadAndInstallAgain();
  out_ << "[installer] exit code " << session_->exitCode() << "\n";
  return true;
}

bool THeadlessUpdate::fetchVersionInformation() {
  // Stays empty when the callback never comes, for instance after a time-out, and then counts as
  // not fetched.
  std::optional<bool> fetched;
  session_->fetchVersionInformation([&fetched](bool came) { fetched = came; }, stepEnded());
  waitForTheEnd();
  return fetched.value_or(false);
}

void THeadlessUpdate::downloadAndInstallAgain() {
  out_ << "[user] presses " << (model().downloadsAllPresent() ? "Install" : "Download") << "\n";
  session_->downloadAndInstall(1, stepEnded());
  waitForTheEnd();
  printRows();
}

TUpdateSession::TStepDone THeadlessUpdate::stepEnded() {
  return [this](std::exception_ptr error) {
    // Keeps the first error only, since later ones are often its consequences. waitForTheEnd
    // clears it as it throws, so the next wait starts without it.
    if (error && !failure_) failure_ = error;
  };
}

void THeadlessUpdate::waitForTheEnd() {
  // The limit holds for each call, not for the whole run. When it passes, the loop simply ends and
  // no exception is raised for it.
  const auto deadline = std::chrono::steady_clock::now() + options_.timeout;
  IvdDispatcher& dispatcher = vdDispatcher();
  // A step goes on in the dispatcher's tasks while it waits for the server, the installation's thread, the
  // client or a background setup; the run is over when no step runs and nothing is left to run.
  while (!host_->terminated() && std::chrono::steady_clock::now() < deadline) {
    const int ran = dispatcher.processPending(std::chrono::milliseconds(20));
    // Both conditions are needed: a busy session may be waiting for another thread while no task
    // is ready, and a task that has just run may have posted the next one.
    if (ran == 0 && !session_->busy()) break;
  }
  // An error that ended a step ends the caller's road as it would have ended the program's.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

std::vector<std::string> THeadlessUpdate::rowTexts() const {
  std::vector<std::string> rows;
  const std::vector<TDownloadRow> shown = session_->rows();
  const std::vector<TVersionDownloadEntry> entries = session_->downloader()->entries();
  for (size_t i = 0; i < shown.size(); ++i) {
    // Rows and entries are matched by position; a row without an entry shows an empty target.
    const std::string target = i < entries.size() ? entries[i].targetFile : std::string();
    rows.push_back(shown[i].displayName + " | " + target + " | " + shown[i].statusText);
  }
  return rows;
}

void THeadlessUpdate::printRows() {
  out_ << "[form] download list:\n";
  const std::vector<std::string> rows = rowTexts();
  if (rows.empty()) out_ << "         (empty)\n";
  for (const std::string& row : rows) out_ << "         " << row << "\n";
}

}  // namespace vd::test

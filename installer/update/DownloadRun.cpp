#include "installer/update/DownloadRun.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "installer/InstalationLink.h"
#include "installer/InstallPackages.h"
#include "installer/PackageModel.h"
#include "installer/package/vdufPlacement.h"
#include "installer/update/DesktopHeap.h"
#include "lib/common/WideRegistry.h"
#include "lib/common/simpleTools.h"
#include "lib/common/tools.h"
#include "lib/common/vdConfinedFolder.h"
#include "lib/common/vdDispatcher.h"
#include "lib/common/vdSafePaths.h"
#include "lib/common/vdScopeGuard.h"
#include "lib/common/vdStrUtils.h"
#include "platform/CodePage.h"
#include "platform/ProgramStart.h"
#include "qern/src/QERNFileVersions.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNVersionDownloader.h"

namespace vd {
namespace fs = std::filesystem;

namespace {

constexpr std::u16string_view kRetryStatus =
    u"Unable to connect to the Vendalore server. Please check your Internet connection. Click here to try again.";
// What the user is told when the server was reached but sent no usable list; the reason follows.
constexpr std::u16string_view kListRefusedStatus = u"The Vendalore server sent a version list that cannot be used:";
constexpr int kRetryTag = 1;
constexpr int kContinueWaitMs = 6000;
constexpr int kContinueStepMs = 100;
constexpr int kResumePauseMs = 500;
constexpr int kLockPauseMs = 50;
const std::string kRunProgramMissing =
    std::string("The program \"") + kRunProgramFileName + "\" that completes the installer's update is missing";

// The text with every "%s" replaced by the name.
std::u16string withName(std::u16string_view format, std::string_view name) {
  return WideReplaceStr(format, u"%s", platform::toWide(name));
}

// Equal ignoring the case of the ASCII letters, as the package model compares versions.
bool sameVersion(std::string_view a, std::string_view b) { return a.size() == b.size() && startsWith(a, b, false); }

// A version that orders by its numbers: digits in parts separated by dots ("2.0.1"), no size ("31b").
bool isOrderedVersion(std::string_view version) {
  if (version.empty() || version.front() == '.' || version.back() == '.') return false;
  return std::all_of(version.begin(), version.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

const TVersionDownloadEntry* findEntry(const std::vector<TVersionDownloadEntry>& entries, std::string_view target) {
  for (const TVersionDownloadEntry& entry : entries) {
    if (!entry.uninstall && isSameName(entry.targetFile, target)) return &entry;
  }
  return nullptr;
}

// Why the downloads ended: the downloader's reason when they ended for good (a stalled or crawling server, a
// run past its time, a package that keeps coming with a wrong length), what each failed row says, and which
// packages were not tried (the run ended before them): those did not fail, and say so. A row that waits
// again after an attempt that failed (the run ended before it came to it once more) was tried: it says how
// that attempt ended.
std::string downloadsStoppedText(const IVersionDownloadRun& downloader) {
  std::string text = downloader.stoppedReason();
  std::string notTried;
  for (const TDownloadRow& row : downloader.rows()) {
    if (row.state == TVersionDownloadState::waiting && !row.lastFailure.empty()) {
      text += (text.empty() ? "" : "; ") + row.displayName + ": " + row.lastFailure;
      continue;
    }
    if (row.state == TVersionDownloadState::waiting) {
      notTried += (notTried.empty() ? "" : ", ") + row.displayName;
      continue;
    }
    if (row.state != TVersionDownloadState::failed && row.state != TVersionDownloadState::canceled) continue;
    text += (text.empty() ? "" : "; ") + row.displayName + ": " + row.statusText;
  }
  if (!notTried.empty()) text += (text.empty() ? "not tried: " : "; not tried: ") + notTried;
  return text;
}

// Sets the run state back to idle when a download loop ends, also by an exception.
class TIdleOnExit {
 public:
  explicit TIdleOnExit(std::function<void()> setIdle) : setIdle_(std::move(setIdle)) {}
  ~TIdleOnExit() { setIdle_(); }
  TIdleOnExit(const TIdleOnExit&) = delete;
  TIdleOnExit& operator=(const TIdleOnExit&) = delete;

 private:
  std::function<void()> setIdle_;
};

}  // namespace

// A question of the installation's thread: the answer it waits for. Guarded by the run's workerQuestionLock_.
struct TDownloadRun::TWorkerQuestion {
  TAnswer answer;
  bool answered = false;
};

// Makes the working thread's stop the one its questions end on, for as long as it works.
class TDownloadRun::TWorkerStop {
 public:
  TWorkerStop(TDownloadRun& run, std::stop_token stop) : run_(run) {
    std::lock_guard guard(run_.workerQuestionLock_);
    run_.workerStop_ = std::move(stop);
  }
  ~TWorkerStop() {
    std::lock_guard guard(run_.workerQuestionLock_);
    run_.workerStop_ = {};
  }
  TWorkerStop(const TWorkerStop&) = delete;
  TWorkerStop& operator=(const TWorkerStop&) = delete;

 private:
  TDownloadRun& run_;
};

TDownloadRun::TDownloadRun(TDownloadRunSettings& settings, IDownloadRunEvents& events, IVersionDownloadRun& downloader,
                           TPackageModel& model, IInstallerIntegration& integration, TInstalationLink& link,
                           TDownloadRunHooks hooks)
    : settings_(settings),
      events_(events),
      downloader_(downloader),
      model_(model),
      link_(link),
      hooks_(std::move(hooks)),
      setups_([this](const std::string& action) { setupEnded(action); }),
      installation_(TPackageInstallationSettings{settings_.programFolder, settings_.flags.demo}, integration, setups_,
                    &link_, actionHooks(), placementContext()),
      installationLock_(settings_.programFolder) {}

TDownloadRun::~TDownloadRun() {
  close();
  killer_.reset();
}

IvdDispatcher& TDownloadRun::dispatcher() const {
  return hooks_.dispatcher != nullptr ? *hooks_.dispatcher : vdDispatcher();
}

void TDownloadRun::toUserInterface(std::function<void()> call) {
  dispatcher().post([alive = alive_, call = std::move(call)] {
    if (*alive) call();
  });
}

void TDownloadRun::close() {
  *alive_ = false;
  {
    std::lock_guard guard(workerQuestionLock_);
    closed_ = true;
  }
  workerAnswered_.notify_all();
}

TPackageActionHooks TDownloadRun::actionHooks() {
  TPackageActionHooks actions = hooks_.actions;
  // The actions run on the installation's thread; what they do to windows happens on the user-interface
  // thread, and the setup starts once the window in front has been remembered.
  if (!actions.rememberForegroundWindow) {
    actions.rememberForegroundWindow = [this] {
      (void)fromUserInterface(mrNone, [this](TDone<TAnswer> done) {
        events_.foregroundWindow(false);
        done({});
      });
    };
  }
  if (!actions.restoreForegroundWindow) {
    actions.restoreForegroundWindow = [this] { toUserInterface([this] { events_.foregroundWindow(true); }); };
  }
  if (!actions.ask) actions.ask = [this](const TQuestion& question) { return askFromWorker(question); };
  if (!actions.restartNeeded) actions.restartNeeded = [this] { toUserInterface([this] { link_.setForceReboot(); }); };
  return actions;
}

TPlacementContext TDownloadRun::placementContext() {
  TPlacementContext context = hooks_.placement;
  if (!context.progress) {
    context.progress = [this](const std::string& target, int64_t done, int64_t total) {
      toUserInterface([this, target, done, total] { events_.unpackProgress(target, done, total); });
    };
  }
  if (!context.askUser) context.askUser = [this](const TQuestion& question) { return askFromWorker(question); };
  return context;
}

void TDownloadRun::setRunState(TRunState state) {
  runState_ = state;
  if (*alive_) events_.runStateChanged(state);
}

void TDownloadRun::configurePool() { downloader_.setConnection(settings_.host, settings_.port, settings_.database); }

void TDownloadRun::makeProgramFolderCurrent() const {
  std::error_code ec;
  fs::current_path(settings_.programFolder, ec);
}

void TDownloadRun::pause(int milliseconds, const std::stop_token& stop) const {
  if (hooks_.actions.sleep) {
    hooks_.actions.sleep(milliseconds);
    return;
  }
  std::mutex lock;
  std::condition_variable_any woken;
  std::unique_lock guard(lock);
  woken.wait_for(guard, stop, std::chrono::milliseconds(milliseconds), [] { return false; });
}

bool TDownloadRun::start(const fs::path& program, const std::vector<std::string>& arguments) const {
  if (hooks_.actions.startProgram) return hooks_.actions.startProgram(program, arguments);
  return platform::startProgram(program, arguments).started();
}

// ---- Questions and messages -------------------------------------------------------------------------------

TTask<int> TDownloadRun::ask(TQuestion question) {
  auto answered = whenDone<TAnswer>([this, &question](TDone<TAnswer> done) {
    pendingAnswer_ = std::move(done);
    events_.questionAsked(question);
  });
  const TAnswer answer = co_await answered;
  if (answer.error) std::rethrow_exception(answer.error);
  co_return answer.result;
}

int TDownloadRun::askFromWorker(const TQuestion& question) {
  return fromUserInterface(safeAnswer(question), [this, question](TDone<TAnswer> done) {
    pendingAnswer_ = std::move(done);
    events_.questionAsked(question);
  });
}

int TDownloadRun::fromUserInterface(int otherwise, std::function<void(TDone<TAnswer>)> start) {
  auto waiting = std::make_shared<TWorkerQuestion>();
  std::unique_lock lock(workerQuestionLock_);
  const std::stop_token stop = workerStop_;
  if (closed_ || stop.stop_requested()) return otherwise;
  lock.unlock();
  toUserInterface([this, waiting, start = std::move(start)] {
    start([this, waiting](TAnswer answer) {
      {
        std::lock_guard guard(workerQuestionLock_);
        if (waiting->answered) return;
        waiting->answered = true;
        waiting->answer = std::move(answer);
      }
      workerAnswered_.notify_all();
    });
  });
  lock.lock();
  // The work's stop (Cancel, the program's end) or the run's close answers for the person: nothing waits for
  // this thread while it waits for the user-interface thread.
  workerAnswered_.wait(lock, stop, [&] { return waiting->answered || closed_; });
  if (!waiting->answered) {
    waiting->answered = true;  // an answer that comes later goes nowhere
    return otherwise;
  }
  const TAnswer answer = waiting->answer;
  lock.unlock();
  if (answer.error) std::rethrow_exception(answer.error);
  return answer.result;
}

void TDownloadRun::answer(int result) {
  if (TDone<TAnswer> done = std::exchange(pendingAnswer_, nullptr)) {
    // The run goes on in a turn of its own, not inside whoever answered; a run closed by then hears nothing
    // (the question of the installation's thread reaches into the run).
    toUserInterface([done = std::move(done), result] { done({result, nullptr}); });
  }
}

void TDownloadRun::answerFailed(std::exception_ptr error) {
  if (TDone<TAnswer> done = std::exchange(pendingAnswer_, nullptr)) {
    toUserInterface([done = std::move(done), error] { done({mrNone, error}); });
  }
}

void TDownloadRun::formShown(bool shown) { formShown_ = shown; }

// ---- Version list ---------------------------------------------------------------------------------------

TTask<bool> TDownloadRun::fetchVersionInformation() {
  auto asking = thisTaskStop();
  const std::stop_token stop = co_await asking;
  link_.showStatus(true, u"Downloading version information...", 0, false, false);
  if (!settings_.companySelected && !settings_.flags.registration) {
    events_.companyWanted();
    co_return false;
  }
  configurePool();
  setRunState(TRunState::fetchingVersionList);
  lastFetch_ = TListFetch::none;

  struct TFetched {
    bool fetched = false;
    std::string errorText;
  };
  TFetched result;
  {
    TIdleOnExit idle([this] { setRunState(TRunState::idle); });
    auto fetching = whenDone<TFetched>(
        [this](TDone<TFetched> done) {
          downloader_.downloadVersionList([done = std::move(done)](bool fetched, const std::string& errorText) {
            done({fetched, errorText});
          });
        },
        [this] { downloader_.cancelVersionList(); });
    result = co_await fetching;
    versionListError_ = result.fetched ? std::string() : result.errorText;
    if (result.fetched) {
      link_.showStatus(false, u"", 0, false, false);
      storeLastVersionRefresh(Now());
    }
  }
  if (result.fetched) {
    lastFetch_ = TListFetch::came;
    TTask<> rebuilding = rebuildTree(downloader_.takeFetchedVersionList());
    co_await rebuilding;
    co_return true;
  }

  events_.companyWanted();
  lastFetch_ = stop.stop_requested() ? TListFetch::stopped : TListFetch::failed;
  if (!result.errorText.empty()) {
    const std::u16string why = platform::toWide(result.errorText, platform::CP_UTF8);
    if (settings_.flags.registration) {
      if (downloader_.versionListRefused()) {
        link_.showStatus(true, std::u16string(kListRefusedStatus) + u" " + why + u". Click here to try again.",
                         kRetryTag, true, true);
      } else {
        link_.showStatus(true, kRetryStatus, kRetryTag, true, true);
      }
    } else if (!stop.stop_requested()) {
      // The user who cancelled the fetch knows why no list came: no error for it.
      TQuestion question;
      question.kind = TQuestionKind::error;
      question.buttons = {{u"OK", mrOk}};
      question.defaultResult = mrOk;
      question.cancelResult = mrOk;
      if (downloader_.versionListRefused()) {
        // The server was reached: what it sent is no version list, and the user is told what was wrong.
        question.id = kQuestionVersionListRefused;
        question.caption = u"Update Error";
        question.text = std::u16string(kListRefusedStatus) + u"\r\n" + why +
                        u".\r\nIf the problem persists, contact your local administrator or Vendalore Support Online "
                        u"Specialist.";
      } else {
        question.id = "installer.connectionError";
        question.caption = u"Connection Error";
        question.text =
            u"Unable to connect to the Vendalore server. Please check your Internet connection.\r\nIf the problem "
            u"persists, contact your Internet service provider, your local administrator or Vendalore Support "
            u"Online Specialist.";
        question.detail = why;
      }
      TTask<int> asking = ask(std::move(question));
      co_await asking;
    }
  }
  co_return false;
}

TTask<> TDownloadRun::rebuildTree(TVersionListDocument list, std::shared_ptr<const TPlacedVersions> placed) {
  auto shown = whenDone<std::exception_ptr>([this, &list, &placed](TDone<std::exception_ptr> done) {
    model_.reloadTree(std::move(list), std::move(done), std::move(placed));
  });
  const std::exception_ptr error = co_await shown;
  if (error) std::rethrow_exception(error);
  if (*alive_) events_.packageTreeReloaded();
}

TTask<> TDownloadRun::refreshPackageTree() {
  TTask<> rebuilding = rebuildTree(model_.versionList());
  co_await rebuilding;
}

// ---- Downloading ----------------------------------------------------------------------------------------

TTask<TRunEnd> TDownloadRun::downloadAndInstall(int phase) {
  TTask<TRunEnd> running = phase == 0 ? earlyRun() : mainRun();
  co_return co_await running;
}

TTask<bool> TDownloadRun::downloadAttempt() {
  // The stop cancels every row: a download's line is cut, and the attempt ends.
  auto attempt = whenDone<bool>([this](TDone<bool> done) { downloader_.downloadAll(std::move(done)); },
                                [this] { downloader_.cancelAll(); });
  co_return co_await attempt;
}

TTask<bool> TDownloadRun::downloadFolderWritable() {
  // Every download writes into "autoUpdater"; when the folder cannot take a file, every attempt would fail
  // on its first package, and the outcome would read like a network fault.
  const fs::path folder = settings_.programFolder / "autoUpdater";
  // Made and looked at through the program folder, never through a link in its place: the download step
  // itself refuses such a one, and says so.
  const TConfinedFolder::TOpened opened =
      TConfinedFolder::makeNamed(settings_.programFolder).openBelow("autoUpdater", true);
  if (opened.refused()) co_return true;
  std::error_code ec;
  if (opened.outcome != TConfinedFolderOpening::opened) {
    ec.assign(opened.error != 0 ? opened.error : ENOENT, std::generic_category());
  } else if (::faccessat(opened.folder.handle(), ".", W_OK | X_OK, 0) != 0) {
    ec.assign(errno, std::generic_category());
  }
  if (!ec) co_return true;
  failure_ = "The folder " + folder.string() + " cannot be written (" + ec.message() +
             "): no update can be downloaded or installed.";
  // The run ends after the message, which waits for a person: nobody else need wait for it.
  installationLock_.unlock();
  TTask<int> telling = ask(errorQuestion("installer.folderNotWritable", platform::toWide(failure_, platform::CP_UTF8)));
  co_await telling;
  co_return false;
}

bool TDownloadRun::watched() const { return !settings_.flags.background || settings_.flags.registration || formShown_; }

TTask<> TDownloadRun::tell(const char* id, std::u16string text) {
  if (watched()) {
    TTask<int> telling = ask(errorQuestion(id, text));
    co_await telling;
    co_return;
  }
  std::string line = platform::fromWide(text, platform::CP_UTF8);
  std::replace(line.begin(), line.end(), '\r', ' ');
  std::replace(line.begin(), line.end(), '\n', ' ');
  if (hooks_.standardError) {
    hooks_.standardError(line);
  } else {
    std::fprintf(stderr, "VendaloreInstall: %s\n", line.c_str());
  }
}

TTask<> TDownloadRun::tellDownloadsStopped() {
  const std::string reason = downloader_.stoppedReason();
  if (reason.empty()) co_return;
  TTask<int> telling = ask(errorQuestion(
      "installer.downloadsStopped", u"The update stops, as its downloads cannot go on:\r\n" +
                                        platform::toWide(reason, platform::CP_UTF8) + u"\r\nPlease try again later."));
  co_await telling;
}

TTask<bool> TDownloadRun::lockInstallation(bool downloadFollows) {
  if (installationLock_.held()) co_return true;
  auto asking = thisTaskStop();
  const std::stop_token stop = co_await asking;
  if (installationLock_.tryLock()) {
    if (!loadPlacedVersions()) {
      TTask<> telling = tellRecordFailure();
      co_await telling;
      co_return false;
    }
    decideWhatToPlace(downloadFollows);
    co_return true;
  }
  if (!installationLock_.failure().empty()) {
    TTask<> telling = tellLockFailure();
    co_await telling;
    co_return false;
  }
  const std::u16string longest = platform::toWide(durationText(settings_.installationWait));
  const std::u16string running = u"Another installation of Vendalore in this folder is running.";
  if (watched()) {
    TQuestion question;
    question.id = kQuestionAnotherInstallation;
    question.kind = TQuestionKind::information;
    question.caption = u"Installing Updates";
    question.text = running + u"\r\nThe update can go on when it has ended. Wait for it (at most " + longest + u")?";
    question.buttons = {{u"&Wait", mrRetry}, {u"Cancel", mrCancel}};
    question.defaultResult = mrRetry;
    question.cancelResult = mrCancel;
    TTask<int> waitOrNot = ask(std::move(question));
    if (co_await waitOrNot != mrRetry || stop.stop_requested()) co_return false;
  }
  link_.showStatus(true, u"Another installation of Vendalore in this folder is running. Waiting until it ends...", 0,
                   false, false);
  // The wait looks every moment whether the other installer has let go, on a thread of its own; the step's
  // stop (the Cancel button the form shows in this state, the program's end) ends it.
  TLockWait waited = TLockWait::stopped;
  {
    const TRunState before = runState_;
    setRunState(TRunState::waitingForInstallation);
    TScopeGuard stateBackOnExit([this, before] { setRunState(before); });
    const auto deadline = std::chrono::steady_clock::now() + settings_.installationWait;
    auto waiting = onWorkerThread(
        [this, deadline](std::stop_token stop) {
          while (!installationLock_.tryLock()) {
            if (!installationLock_.failure().empty()) return TLockWait::failed;
            if (stop.stop_requested()) return TLockWait::stopped;
            if (std::chrono::steady_clock::now() >= deadline) return TLockWait::ranOut;
            pause(kLockPauseMs, stop);
          }
          return TLockWait::taken;
        },
        dispatcher());
    waited = co_await waiting;
  }
  if (waited == TLockWait::stopped || (waited == TLockWait::taken && stop.stop_requested())) {
    // Stopped; a lock taken at that very moment goes again.
    link_.showStatus(false, u"", 0, false, false);
    installationLock_.unlock();
    co_return false;
  }
  if (waited == TLockWait::failed) {
    link_.showStatus(false, u"", 0, false, false);
    TTask<> telling = tellLockFailure();
    co_await telling;
    co_return false;
  }
  if (waited == TLockWait::ranOut) {
    // Whoever holds the lock (a hung installer, or a user who took it on purpose) must not hold this run
    // for ever: it ends as not downloaded, and a later run tries again.
    lockWaitRanOut_ = true;
    link_.showStatus(false, u"", 0, false, false);
    TTask<> telling = tell(kQuestionAnotherInstallationLasts, running + u" It did not end within " + longest +
                                                                  u", so this update stops. Please try again "
                                                                  u"later.");
    co_await telling;
    co_return false;
  }
  link_.showStatus(false, u"", 0, false, false);
  if (!loadPlacedVersions()) {
    TTask<> telling = tellRecordFailure();
    co_await telling;
    co_return false;
  }
  // What the other installer placed is left out by the same rule as on any taking of the lock: the tree and
  // the person's choices stay as they are.
  decideWhatToPlace(downloadFollows);
  co_return true;
}

TTask<> TDownloadRun::tellLockFailure() {
  // Without the lock another installer could place the same packages at the same time.
  failure_ = installationLock_.failure() + ". The update stops, so that no two installations place files at once.";
  TTask<> telling = tell(kQuestionInstallationLockFailed, platform::toWide(failure_, platform::CP_UTF8));
  co_await telling;
}

void TDownloadRun::letLockGoWhileAsking() { installationLock_.unlock(); }

TRunEnd TDownloadRun::backToThePage() {
  letLockGoWhileAsking();
  link_.showStatus(false, u"", 0, false, false);
  setRunState(TRunState::idle);
  return TRunEnd::goesOn;
}

TTask<TRunEnd> TDownloadRun::backToThePageAfterPlacing(TPlacedVersions before) {
  // The page shows what is still to do: the packages placed before the stop are current, the others wait in
  // "autoUpdater" for the next Install (the record is the one this run keeps while it holds the lock).
  if (!(placed_ == before)) {
    TTask<> refreshing = rebuildTree(model_.versionList(), std::make_shared<const TPlacedVersions>(placed_));
    co_await refreshing;
  }
  co_return backToThePage();
}

TTask<TRunEnd> TDownloadRun::earlyRun() {
  auto asking = thisTaskStop();
  const std::stop_token stop = co_await asking;
  // The rows are decided once the lock is held: the early run's list is made first.
  model_.buildEarlyRunDownloadList();
  TTask<bool> locking = lockInstallation(true);
  if (!co_await locking) co_return failure_.empty() ? TRunEnd::goesOn : TRunEnd::ends;
  TTask<bool> checking = downloadFolderWritable();
  if (!co_await checking) co_return TRunEnd::ends;
  configurePool();
  setRunState(TRunState::downloading);
  // Every package may come with the main run: the downloader answers each attempt over an empty list as not
  // all downloaded, but nothing failed to come.
  const bool nothingToFetch = downloader_.entries().empty();
  bool endsAfter = false;
  {
    TIdleOnExit idle([this] { setRunState(TRunState::idle); });
    for (int attempt = 1; attempt <= kDownloadAttempts; ++attempt) {
      TTask<bool> downloading = downloadAttempt();
      const bool arrived = co_await downloading;
      // Stopped, the downloads did not fail: the user (or the program's end) gave them up.
      downloadFailed_ = !arrived && !stop.stop_requested() && !nothingToFetch;
      if (arrived || stop.stop_requested()) break;
      // Attempts that nothing can change any more (see stoppedReason) count as used up.
      const bool lastAttempt = attempt == kDownloadAttempts || !downloader_.stoppedReason().empty();
      if (lastAttempt && !formShown_ && settings_.flags.background && !settings_.flags.registration) {
        endsAfter = true;
      }
      if (lastAttempt) break;
    }
  }
  if (stop.stop_requested()) co_return backToThePage();
  const std::vector<TVersionDownloadEntry> entries = downloader_.entries();
  const TPlacedVersions placedBefore = placed_;
  auto installing = onWorkerThread(
      [this, &entries](std::stop_token stop) {
        const TWorkerStop questionsStop(*this, stop);
        installEntries(entries, false, stop);
      },
      dispatcher());
  co_await installing;
  if (stop.stop_requested()) {
    TTask<TRunEnd> stopped = backToThePageAfterPlacing(placedBefore);
    co_return co_await stopped;
  }
  // The message waits for a person; the main run takes the lock again.
  if (notInstalledTold_ < notInstalled_.size()) letLockGoWhileAsking();
  TTask<> telling = tellNotInstalled();
  co_await telling;
  co_return endsAfter ? TRunEnd::ends : TRunEnd::goesOn;
}

TTask<TRunEnd> TDownloadRun::mainRun() {
  auto asking = thisTaskStop();
  const std::stop_token stop = co_await asking;
  if (connectionError() && settings_.flags.background && !settings_.flags.registration) {
    // The version list could not be fetched (the user has been told why): nothing new can have arrived,
    // so there is nothing to offer; the unattended run ends.
    co_return TRunEnd::ends;
  }
  if (!settings_.tlsAvailable) settings_.port = kPlainPort;
  TTask<bool> locking = lockInstallation(true);
  if (!co_await locking) {
    // The user stopped the wait: nothing was done, and an unattended run has nothing more to do.
    if (!failure_.empty()) co_return TRunEnd::ends;
    co_return settings_.flags.background && !formShown_ ? TRunEnd::ends : TRunEnd::goesOn;
  }
  if (!model_.downloadsAllPresent()) {
    TTask<bool> checking = downloadFolderWritable();
    if (!co_await checking) co_return TRunEnd::ends;
    configurePool();
    link_.showStatus(true, u"Starting download...", 0, false, false);
    setRunState(TRunState::downloading);
    TIdleOnExit idle([this] { setRunState(TRunState::idle); });
    for (int attempt = 1;; ++attempt) {
      TTask<bool> downloading = downloadAttempt();
      const bool arrived = co_await downloading;
      // Stopped, the downloads did not fail: the user (or the program's end) gave them up.
      downloadFailed_ = !arrived && !stop.stop_requested();
      if (stop.stop_requested()) co_return backToThePage();
      if (arrived) break;
      if (settings_.flags.registration || !settings_.flags.background) {
        // Nothing is installed now: another installer on this folder need not wait for this one.
        installationLock_.unlock();
        if (settings_.flags.registration) {
          link_.showStatus(true, kRetryStatus, kRetryTag, true, true);
        } else {
          TTask<> telling = tellDownloadsStopped();
          co_await telling;
        }
        co_return TRunEnd::goesOn;
      }
      // Attempts that nothing can change any more (see stoppedReason) count as used up.
      if (attempt >= kDownloadAttempts || !downloader_.stoppedReason().empty()) {
        if (formShown_) break;  // the user is watching: install what did arrive
        TTask<> telling = tell("installer.downloadsStopped",
                               u"The packages could not be downloaded: " +
                                   platform::toWide(downloadsStoppedText(downloader_), platform::CP_UTF8));
        co_await telling;
        co_return TRunEnd::ends;
      }
    }
  }

  if (!settings_.flags.background || settings_.flags.registration || formShown_) {
    TTask<TRunEnd> installing = installDownloads();
    co_return co_await installing;
  }
  if (downloader_.entries().empty()) {
    // The installation is current: there is nothing to offer, and the client that started the run goes on
    // as it is.
    co_return TRunEnd::ends;
  }
  if (const TVersionDownloadEntry* own = installerUpdateOfferedInVain()) {
    // All there is to install is an update of the installer that was offered before and could not complete
    // for want of the run program, which is still missing: the user is not asked again; the script is told.
    noteNotInstalled(*own, kRunProgramMissing);
    notInstalledTold_ = notInstalled_.size();
    TTask<> telling =
        tell("installer.packagesNotInstalled", platform::toWide(notInstalledName(*own) + ": " + kRunProgramMissing));
    co_await telling;
    co_return TRunEnd::ends;
  }
  hintAnswered_ = false;
  // The question waits for as long as the person takes; installDownloads takes the lock again.
  letLockGoWhileAsking();
  events_.installHintRequested(u"New Updates of Vendalore are downloaded.\rDo you want to install them now?");
  co_return TRunEnd::goesOn;
}

TTask<TRunEnd> TDownloadRun::hintAnswered(std::uintptr_t wParam) {
  if (hintAnswered_) co_return TRunEnd::goesOn;
  hintAnswered_ = true;
  if (wParam == 0) co_return TRunEnd::ends;
  events_.installHintClosed();
  TTask<TRunEnd> installing = installDownloads();
  co_return co_await installing;
}

void TDownloadRun::downloadProgress(int index, int count, int64_t position, int64_t total) {
  // The wizard's bar counts in int: larger sizes are halved together until they fit.
  while (total > std::numeric_limits<int>::max() || position > std::numeric_limits<int>::max()) {
    position /= 2;
    total /= 2;
  }
  link_.showProgress(index, count, static_cast<int>(position), static_cast<int>(total), u"Downloading components:",
                     false);
}

void TDownloadRun::stopDownloads() { downloader_.stopAll(); }

// ---- Installing -----------------------------------------------------------------------------------------

void TDownloadRun::installEntries(const std::vector<TVersionDownloadEntry>& entries, bool reportProgress,
                                  const std::stop_token& stop) {
  TScopeGuard programFolderCurrentOnExit([this] { makeProgramFolderCurrent(); });
  TScopeGuard savePlacedOnExit([this] {
    // Unsaved, the files placed now are fetched again by a later run; nothing is lost.
    if (placedChanged_) (void)placed_.save(settings_.programFolder);
  });
  const int count = static_cast<int>(entries.size());
  for (int index = 0; index < count && !stop.stop_requested(); ++index) {
    installOne(entries[index], stop);
    if (reportProgress) {
      toUserInterface(
          [this, index, count] { link_.showProgress(index, count, -1, -1, u"Installing components:", false); });
    }
  }
}

void TDownloadRun::enterInstalling() {
  if (!settings_.flags.registration) events_.bringToFront();
  setRunState(TRunState::installing);
}

TTask<TRunEnd> TDownloadRun::installDownloads() {
  auto asking = thisTaskStop();
  const std::stop_token stop = co_await asking;
  // Held already when this run downloaded; a "continue" run takes it here, before it places anything.
  TTask<bool> locking = lockInstallation(false);
  if (!co_await locking) co_return watched() && failure_.empty() ? TRunEnd::goesOn : TRunEnd::ends;
  enterInstalling();
  if (findEntry(downloader_.entries(), kClientFileName) != nullptr && clientRunning()) {
    TTask<TCloseAnswer> closing = askToCloseClient();
    switch (co_await closing) {
      case TCloseAnswer::clientStays: {
        TTask<TRunEnd> finishing = finishInstallation(false);
        co_return co_await finishing;
      }
      case TCloseAnswer::closing: {
        // The process killer's report says how it goes on, once: the client is gone and the downloads are
        // placed, or it stays and the installer ends. The step's stop tells the killer to stop, whose report
        // then ends the wait.
        auto killing = whenDone<int>([this](TDone<int> done) { killerEnded_ = std::move(done); },
                                     [this] {
                                       if (killer_ != nullptr) killer_->stop();
                                     });
        const int killed = co_await killing;
        if (stop.stop_requested()) co_return backToThePage();
        if (killed != pkProcessGone) {
          // The installer ends after the message, which waits for a person: nobody else need wait for it.
          installationLock_.unlock();
          const std::string name = clientName();
          TTask<int> telling = ask(errorQuestion(
              "installer.clientStillRunning",
              withName(u"%s is still running. Please close %s manually and restart the installer. Installer "
                       u"will now quit!",
                       name)));
          co_await telling;
          co_return TRunEnd::ends;
        }
        setRunState(TRunState::installing);
        auto pausing = onWorkerThread([this](std::stop_token stop) { pause(kResumePauseMs, stop); }, dispatcher());
        co_await pausing;
        if (stop.stop_requested()) co_return backToThePage();
        enterInstalling();
        break;
      }
      case TCloseAnswer::stopped:
        co_return backToThePage();
      case TCloseAnswer::gone:
        break;
    }
    // The lock went while the user was asked: it is taken again before anything is placed.
    TTask<bool> relocking = lockInstallation(false);
    if (!co_await relocking) {
      if (watched() && failure_.empty()) co_return backToThePage();
      co_return TRunEnd::ends;
    }
  }
  TTask<TRunEnd> placing = placeDownloads();
  co_return co_await placing;
}

TTask<TRunEnd> TDownloadRun::placeDownloads() {
  // What another installation did is left out of the list by now (decideWhatToPlace).
  std::vector<TVersionDownloadEntry> entries = downloader_.entries();
  // The rows are installed on a thread of their own: placing a file that is in use waits and asks, and the
  // window goes on meanwhile.
  const bool registration = settings_.flags.registration;
  auto asking = thisTaskStop();
  const std::stop_token stop = co_await asking;
  const TPlacedVersions placedBefore = placed_;
  auto placing = onWorkerThread(
      [this, &entries, registration](std::stop_token stop) {
        // A file in use is retried until it is free; once the step is stopped, no file is, and no further file
        // is placed.
        const TWorkerStop questionsStop(*this, stop);
        TSelfUpdate self = TSelfUpdate::none;
        if (!registration) {
          self = selfUpdate(entries, stop);
          if (self == TSelfUpdate::handedOver) return self;
          if (self == TSelfUpdate::notDone) {
            // What the self-update installed or kept back is not installed again with the rest.
            std::erase_if(entries, [this](const TVersionDownloadEntry& entry) {
              return !entry.uninstall && (isSameName(entry.targetFile, settings_.ownFileName) ||
                                          isSameName(entry.targetFile, kRunProgramFileName));
            });
          }
        }
        installEntries(entries, true, stop);
        return self;
      },
      dispatcher());
  if (co_await placing == TSelfUpdate::handedOver) co_return TRunEnd::ends;
  // What was placed is recorded; the rest waits in "autoUpdater" for the user to go on.
  if (stop.stop_requested()) {
    TTask<TRunEnd> stopped = backToThePageAfterPlacing(placedBefore);
    co_return co_await stopped;
  }

  if (settings_.flags.continueRun) {
    // Nothing is downloaded here: a package of the list that is not in "autoUpdater" is not installed, and
    // the user is told so instead of the run passing for complete.
    for (const TVersionDownloadEntry& entry : entries) {
      if (entry.uninstall || entry.state == TVersionDownloadState::downloaded) continue;
      noteNotInstalled(entry, {}, TNotInstalledKind::missing);
    }
  }
  // What could not be installed is told once the lock has gone (finishInstallation): the message waits for a
  // person.
  const std::vector<const TInstallPackage*> removals = model_.packagesToRemove();
  const bool demo = settings_.flags.demo;
  auto removing = onWorkerThread(
      [this, &removals, demo](std::stop_token stop) {
        const TWorkerStop questionsStop(*this, stop);
        if (!demo) adjustDesktopHeap();
        installation_.removeUncheckedPackages(removals, stop);
      },
      dispatcher());
  co_await removing;
  if (stop.stop_requested()) {
    TTask<TRunEnd> stopped = backToThePageAfterPlacing(placedBefore);
    co_return co_await stopped;
  }
  TTask<TRunEnd> finishing = finishInstallation(true);
  co_return co_await finishing;
}

void TDownloadRun::decideWhatToPlace(bool downloadFollows) {
  // Where each row was made from: its file's package in the tree shown, which looked at the target then.
  struct TMadeFrom {
    const TInstallPackage* package;
    size_t index;
  };
  std::unordered_map<const TInstallFile*, TMadeFrom> madeFrom;
  for (const auto& package : model_.packages()) {
    for (size_t i = 0; i < package->files().size(); ++i) {
      madeFrom.emplace(&package->files()[i], TMadeFrom{package.get(), i});
    }
  }
  std::vector<const TInstallFile*> leftOut;
  bool listAgain = false;
  for (const TVersionDownloadEntry& entry : downloader_.entries()) {
    if (entry.uninstall || entry.file == nullptr) continue;
    const auto made = madeFrom.find(entry.file);
    if (made == madeFrom.end()) continue;
    const TInstallPackage& package = *made->second.package;
    const size_t index = made->second.index;
    const TFileStamp then = index < package.installedStamps().size() ? package.installedStamps()[index] : TFileStamp{};
    const std::optional<std::string>& versionThen = package.installedVersions()[index];
    const TFileStamp now = installedStamp(settings_.programFolder, *entry.file);
    std::optional<std::string> versionNow = versionThen;
    bool replaced = now != then;
    if (replaced) {
      // A file placed again as it was is no other version.
      try {
        versionNow = installedVersion(settings_.programFolder, *entry.file, &placed_);
      } catch (const std::exception&) {
        versionNow.reset();  // another file, of a version that cannot be read
      }
      replaced = versionNow != versionThen || !now.exists;
    }
    // A file that is gone is placed, whoever removed it: the row brings it back.
    if (replaced && !now.exists) replaced = false;
    if (replaced && changedByNoInstallation(then, now, versionNow, *entry.file)) {
      // Somebody (a person, a program) changed the file, or gave its name another file, without an
      // installation: nobody installed anything, and the change stays; the package waits for the next run.
      leftOut.push_back(entry.file);
      std::string why = "the file was changed meanwhile, not by an installation, and the change stays";
      if (then.exists && now.device == then.device && now.inode == then.inode && now.size != then.size) {
        why += " (" + std::to_string(then.size) + " -> " + std::to_string(now.size) + " bytes)";
      }
      noteNotInstalled(entry, why, TNotInstalledKind::changedStands);
      continue;
    }
    if (!replaced) {
      // Nobody placed the target since (a record that went, or a file touched, is no placing): the row stands,
      // unless its kept package went meanwhile.
      std::error_code ec;
      if (entry.state != TVersionDownloadState::downloaded ||
          fs::is_regular_file(packageFilePath(settings_.programFolder, entry.packageName, entry.version), ec)) {
        continue;
      }
      if (downloadFollows) {
        listAgain = true;  // its row waits for the download again
        continue;
      }
      noteNotInstalled(entry, {}, TNotInstalledKind::missing);
      leftOut.push_back(entry.file);
      continue;
    }
    // Another installation placed the target since the row was made, perhaps from a newer list than this
    // run's: this run's version never goes over it.
    leftOut.push_back(entry.file);
    if (versionNow && sameVersion(*versionNow, entry.version)) {
      deletePackageOf(entry);  // this very version: done
      deleteOutdatedPackages(entry.packageName, *versionNow, true);
    } else if (versionNow && isLowerVersion(entry.version, *versionNow)) {
      noteNotInstalled(entry, "version " + *versionNow + " stands", TNotInstalledKind::newerStands);
      deletePackageOf(entry);
      deleteOutdatedPackages(entry.packageName, *versionNow, true);
    } else {
      noteNotInstalled(entry,
                       versionNow ? "another installation placed version " + *versionNow + " meanwhile, which stays"
                                  : "another installation placed another file meanwhile, which stays",
                       TNotInstalledKind::otherStands);
    }
  }
  // The rows are made again without those left out, with their states as "autoUpdater" holds them now.
  if (!leftOut.empty() || listAgain) model_.leaveOutOfDownloads(leftOut);
}

bool TDownloadRun::changedByNoInstallation(const TFileStamp& then, const TFileStamp& now,
                                           const std::optional<std::string>& versionNow,
                                           const TInstallFile& file) const {
  if (!now.exists) return false;
  // An installation records every file it places: a record that holds for the file as it stands says that one
  // placed it.
  try {
    if (placed_.versionOf(confinedPath(settings_.programFolder, file.name), file.name)) return false;
  } catch (const std::exception&) {
    return false;  // a name that leads elsewhere has no file here
  }
  // A placement always gives the name a new file: the same file with other content was written in place.
  if (then.exists && now.device == then.device && now.inode == then.inode) return true;
  // Another file known only by its size, which no installation recorded.
  return versionNow && versionNow->size() > 1 && versionNow->back() == 'b' &&
         std::all_of(versionNow->begin(), versionNow->end() - 1, [](char c) { return c >= '0' && c <= '9'; });
}

void TDownloadRun::deletePackageOf(const TVersionDownloadEntry& entry) const {
  const TConfinedFolder program = TConfinedFolder::openNamed(settings_.programFolder);
  if (!program.isOpen()) return;
  TConfinedFolder::TOpened autoUpdater = program.openBelow(kAutoUpdaterFolderName, false);
  if (autoUpdater.outcome != TConfinedFolderOpening::opened) return;
  (void)autoUpdater.folder.removeFile(packageFileNameOf(entry.packageName, entry.version));
}

void TDownloadRun::deleteOutdatedPackages(const std::string& packageName, const std::string& standing,
                                          bool standingToo) const {
  if (!isOrderedVersion(standing)) return;
  const TConfinedFolder program = TConfinedFolder::openNamed(settings_.programFolder);
  if (!program.isOpen()) return;
  TConfinedFolder::TOpened autoUpdater = program.openBelow(kAutoUpdaterFolderName, false);
  if (autoUpdater.outcome != TConfinedFolderOpening::opened) return;
  const std::optional<std::vector<TConfinedEntry>> entries = autoUpdater.folder.list();
  if (!entries) return;
  constexpr std::string_view kEnding = ".vduf";
  const std::string prefix = packageName + "-";
  for (const TConfinedEntry& kept : *entries) {
    if (kept.kind != TConfinedEntryKind::file || kept.name.size() <= prefix.size() + kEnding.size() ||
        !kept.name.starts_with(prefix) || !kept.name.ends_with(kEnding)) {
      continue;
    }
    const std::string version = kept.name.substr(prefix.size(), kept.name.size() - prefix.size() - kEnding.size());
    // The name must be the one this package and version are kept under: another package's name may begin
    // with this one's ("help-extra-1.0.vduf").
    if (!isOrderedVersion(version) || packageFileNameOf(packageName, version) != kept.name) continue;
    if (isLowerVersion(version, standing) || (standingToo && sameVersion(version, standing))) {
      (void)autoUpdater.folder.removeFile(kept.name);
    }
  }
}

bool TDownloadRun::loadPlacedVersions() {
  // Read once the lock is held: another installation may have placed files since the tree was built, and
  // none places any while this run holds it.
  placed_.load(settings_.programFolder);
  placedChanged_ = false;
  // A folder with something in it at a record's name keeps the record from ever being written: every later
  // run would download everything again, and offer again an update of the installer that cannot complete.
  const TConfinedFolder folder = TConfinedFolder::openNamed(settings_.programFolder);
  for (const char* name : {kPlacedVersionsFileName, kInstallerUpdateOfferedFileName}) {
    if (!folder.blockedByFolder(name)) continue;
    failure_ = "The installer's record \"" + (settings_.programFolder / name).string() +
               "\" cannot be written: a folder with something in it stands in its place. The update stops, so "
               "that later updates do not download and offer the same packages again.";
    return false;
  }
  return true;
}

TTask<> TDownloadRun::tellRecordFailure() {
  // The run ends after the message, which waits for a person: nobody else need wait for it.
  installationLock_.unlock();
  TTask<> telling = tell(kQuestionRecordNotWritable, platform::toWide(failure_, platform::CP_UTF8));
  co_await telling;
}

bool TDownloadRun::installOne(const TVersionDownloadEntry& entry, const std::stop_token& stop) {
  const TUnpackResult result = installation_.installEntry(entry, stop);
  const bool installed = result.placed;
  if (entry.uninstall || entry.state != TVersionDownloadState::downloaded) return installed;
  // Stopped before it was placed whole (it waits in "autoUpdater"), or before its library could be registered:
  // told as nothing, recorded as nothing, so that the next run places it (again) with its actions.
  if (result.stopped) return false;
  // A package that arrived whole but could not be unpacked or placed stays in "autoUpdater"; the user is
  // told which one, and the run counts as failed.
  if (installed) {
    forgetNotInstalled(entry);
    // The installer's own file went beside it as ".new"; the file under its name is still the old one.
    if (!isSameName(entry.targetFile, settings_.ownFileName)) {
      placed_.record(settings_.programFolder, entry.targetFile, entry.version);
      placedChanged_ = true;
      // Older packages of the file, kept from earlier runs, will never be placed now.
      deleteOutdatedPackages(entry.packageName, entry.version, false);
    }
  } else {
    noteNotInstalled(entry, result.error,
                     result.packageDeleted ? TNotInstalledKind::deleted
                     : result.unplaceable  ? TNotInstalledKind::unplaceable
                                           : TNotInstalledKind::kept);
  }
  return installed;
}

std::string TDownloadRun::notInstalledName(const TVersionDownloadEntry& entry) {
  return entry.targetFile + " (" + packageFileNameOf(entry.packageName, entry.version) + ")";
}

void TDownloadRun::noteNotInstalled(const TVersionDownloadEntry& entry, const std::string& error,
                                    TNotInstalledKind kind) {
  const std::string name = notInstalledName(entry);
  if (std::find(notInstalled_.begin(), notInstalled_.end(), name) != notInstalled_.end()) return;
  notInstalled_.push_back(name);
  notInstalledWhy_.push_back({error, kind});
}

void TDownloadRun::forgetNotInstalled(const TVersionDownloadEntry& entry) {
  const auto listed = std::find(notInstalled_.begin(), notInstalled_.end(), notInstalledName(entry));
  if (listed == notInstalled_.end()) return;
  const size_t index = static_cast<size_t>(listed - notInstalled_.begin());
  notInstalled_.erase(listed);
  notInstalledWhy_.erase(notInstalledWhy_.begin() + static_cast<std::ptrdiff_t>(index));
  if (index < notInstalledTold_) --notInstalledTold_;
}

TTask<> TDownloadRun::tellNotInstalled() {
  if (notInstalledTold_ >= notInstalled_.size()) co_return;
  // One paragraph for each fate, so that each says what became of its packages.
  const std::pair<TNotInstalledKind, std::u16string_view> paragraphs[] = {
      {TNotInstalledKind::kept,
       u"These updates could not be installed. They are kept and will be installed with the next update:"},
      {TNotInstalledKind::unplaceable,
       u"These updates could not be installed, and trying again will not change it: a file of theirs cannot be "
       u"placed on this computer. Their packages are kept in \"autoUpdater\":"},
      {TNotInstalledKind::deleted,
       u"These updates could not be installed because their packages are damaged. The packages were deleted and "
       u"will be downloaded again with the next update:"},
      {TNotInstalledKind::missing,
       u"These updates could not be installed because their packages are missing from \"autoUpdater\". They will "
       u"be downloaded with the next update:"},
      {TNotInstalledKind::otherStands,
       u"These updates were not installed because another installation placed another version of their files "
       u"meanwhile, which stays. They will be installed with the next update:"},
      {TNotInstalledKind::changedStands,
       u"These updates were not installed because their files were changed meanwhile, not by an installation, and "
       u"the changes stay. They will be installed with the next update:"},
      {TNotInstalledKind::newerStands,
       u"These updates were not installed because another installation placed a newer version of their files "
       u"meanwhile, which stays:"},
  };
  std::u16string text;
  for (const auto& [kind, heading] : paragraphs) {
    std::u16string list;
    for (size_t i = notInstalledTold_; i < notInstalled_.size(); ++i) {
      if (notInstalledWhy_[i].kind != kind) continue;
      list += u"\r\n" + platform::toWide(notInstalled_[i]);
      if (!notInstalledWhy_[i].error.empty()) list += u": " + platform::toWide(notInstalledWhy_[i].error);
    }
    if (list.empty()) continue;
    if (!text.empty()) text += u"\r\n\r\n";
    text += std::u16string(heading) + list;
  }
  // Newer versions that stand are no error: the installation is current.
  const bool onlyNewerStands =
      std::all_of(notInstalledWhy_.begin() + static_cast<std::ptrdiff_t>(notInstalledTold_), notInstalledWhy_.end(),
                  [](const TNotInstalledWhy& why) { return why.kind == TNotInstalledKind::newerStands; });
  notInstalledTold_ = notInstalled_.size();
  TQuestion question = errorQuestion("installer.packagesNotInstalled", text);
  if (onlyNewerStands) {
    question.kind = TQuestionKind::information;
    question.caption = u"Information";
  }
  TTask<int> telling = ask(std::move(question));
  co_await telling;
}

TRunOutcome TDownloadRun::outcome() const {
  if (!failure_.empty()) return TRunOutcome::failed;
  if (lastFetch_ == TListFetch::failed || downloadFailed_ || lockWaitRanOut_) return TRunOutcome::notDownloaded;
  // A newer version that another installation placed is no failure: the installation is not behind.
  if (std::any_of(notInstalledWhy_.begin(), notInstalledWhy_.end(),
                  [](const TNotInstalledWhy& why) { return why.kind != TNotInstalledKind::newerStands; })) {
    return TRunOutcome::notInstalled;
  }
  return TRunOutcome::succeeded;
}

const TVersionDownloadEntry* TDownloadRun::installerUpdateOfferedInVain() {
  const std::vector<TVersionDownloadEntry> entries = downloader_.entries();
  const TVersionDownloadEntry* own = nullptr;
  for (const TVersionDownloadEntry& entry : entries) {
    if (entry.uninstall) continue;
    if (settings_.ownFileName.empty() || !isSameName(entry.targetFile, settings_.ownFileName)) return nullptr;
    own = &entry;
  }
  std::error_code ec;
  if (own == nullptr || own->state != TVersionDownloadState::downloaded ||
      fs::is_regular_file(settings_.programFolder / kRunProgramFileName, ec)) {
    return nullptr;
  }
  const std::optional<std::string> offered =
      TConfinedFolder::openNamed(settings_.programFolder).readFile(kInstallerUpdateOfferedFileName, 4096);
  if (!offered || *offered != offeredText(*own)) return nullptr;
  // The entries are a copy made for this look: the run keeps the row it answers.
  offeredInVain_ = *own;
  return &offeredInVain_;
}

std::string TDownloadRun::offeredText(const TVersionDownloadEntry& entry) {
  return packageFileNameOf(entry.packageName, entry.version) + "\n";
}

TDownloadRun::TSelfUpdate TDownloadRun::selfUpdate(const std::vector<TVersionDownloadEntry>& entries,
                                                   const std::stop_token& stop) {
  const TVersionDownloadEntry* own = findEntry(entries, settings_.ownFileName);
  // An installer package that did not arrive is no update of the installer: the rest is installed as usual.
  if (settings_.ownFileName.empty() || own == nullptr || own->state != TVersionDownloadState::downloaded) {
    return TSelfUpdate::none;
  }
  // The run program replaces the installer with the ".new" file that placement writes beside it, so it must
  // be current before it is started.
  const fs::path runProgram = settings_.programFolder / kRunProgramFileName;
  {
    TScopeGuard programFolderCurrentOnExit([this] { makeProgramFolderCurrent(); });
    if (const TVersionDownloadEntry* runProgramEntry = findEntry(entries, kRunProgramFileName)) {
      installOne(*runProgramEntry, stop);
    }
    if (stop.stop_requested()) return TSelfUpdate::notDone;
    // Without the run program nobody would complete the replacement: the installer's package is kept for a
    // run that has one, and the other packages are installed now.
    std::error_code ec;
    if (!fs::is_regular_file(runProgram, ec)) {
      noteNotInstalled(*own, kRunProgramMissing);
      // A later background run does not offer this update again for nothing.
      const TConfinedFolder folder = TConfinedFolder::openNamed(settings_.programFolder);
      if (folder.isOpen()) (void)folder.replaceFile(kInstallerUpdateOfferedFileName, offeredText(*own));
      return TSelfUpdate::notDone;
    }
    // Placed whole, the new installer is handed over even when the stop came meanwhile: that is a moment.
    if (!installOne(*own, stop)) return TSelfUpdate::notDone;
  }
  if (!start(runProgram, {})) {
    // The new installer waits beside the running one, but nothing will put it in place.
    noteNotInstalled(*own, std::string("The program \"") + kRunProgramFileName +
                               "\" that completes the installer's update could not be started");
    return TSelfUpdate::notDone;
  }
  if (placedChanged_) (void)placed_.save(settings_.programFolder);  // the run program, placed just now
  return TSelfUpdate::handedOver;
}

// ---- The client -----------------------------------------------------------------------------------------

fs::path TDownloadRun::clientFile() const {
  const fs::path client = pathFromText(settings_.clientPath);
  return client.is_absolute() ? client : settings_.programFolder / client;
}

std::string TDownloadRun::clientName() const { return ExtractFileNameNoExt(settings_.clientPath); }

bool TDownloadRun::clientRunning() const { return !userProcessesOf(clientFile()).empty(); }

TTask<TDownloadRun::TCloseAnswer> TDownloadRun::askToCloseClient() {
  auto asking = thisTaskStop();
  const std::stop_token stop = co_await asking;
  // Whether the client runs, not whether its file is there: a running client's file may have gone
  // (/forceversion deletes it, and this system lets it).
  if (!clientRunning()) co_return TCloseAnswer::gone;
  if (settings_.flags.continueRun) {
    // The client that started a "continue" run closes itself: it gets a moment, looked at on a thread of its
    // own, which the step's stop (the Cancel button, the program's end) ends.
    auto waiting = onWorkerThread(
        [this, client = clientFile()](std::stop_token stop) {
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kContinueWaitMs);
          while (!userProcessesOf(client).empty() && std::chrono::steady_clock::now() < deadline &&
                 !stop.stop_requested()) {
            pause(kContinueStepMs, stop);
          }
        },
        dispatcher());
    co_await waiting;
  }
  if (stop.stop_requested()) co_return TCloseAnswer::stopped;
  // A client that closed itself meanwhile lets the installation go on at once.
  if (!clientRunning()) co_return TCloseAnswer::gone;

  const std::string name = clientName();
  TQuestion question;
  question.id = "installer.closeClient";
  question.kind = TQuestionKind::question;
  question.caption = u"Installing Updates";
  question.text = withName(
      u"New updates are ready to be installed.\r\nTo install the updates %s need to be closed.\r\nDo you want %s "
      u"to be closed automatically?",
      name);
  question.buttons = {{withName(u"No, I will close %s", name), mrNo},
                      {withName(u"Yes, close %s automatically", name), mrYes}};
  question.defaultResult = mrNo;
  // Closing the question without choosing must not end the user's client.
  question.cancelResult = mrNo;
  letLockGoWhileAsking();
  TTask<int> closeOrNot = ask(std::move(question));
  if (co_await closeOrNot != mrYes) co_return TCloseAnswer::clientStays;

  if (hooks_.broadcastCloseRequest) {
    hooks_.broadcastCloseRequest();
  } else {
    sendMessageToProcesses(0, 0);
  }
  setRunState(TRunState::waitingForClient);
  killer_ = std::make_unique<TProcessKiller>(
      clientFile(), [this](int code) { processKillerReport(code); }, hooks_.killer, &dispatcher());
  co_return TCloseAnswer::closing;
}

void TDownloadRun::processKillerReport(int code) {
  // The killer only reports; the step that waits for it decides, once.
  if (code == pkStillRunning) return;
  killer_.reset();
  if (TDone<int> ended = std::exchange(killerEnded_, nullptr)) ended(code);
}

bool TDownloadRun::startClient(std::string_view extraParameters) {
  if (settings_.flags.demo || settings_.preferredPackagesMode) return false;
  const fs::path client = clientFile();
  std::error_code ec;
  if (!fs::is_regular_file(client, ec)) return false;
  std::string parameters = settings_.clientParameters;
  parameters += ' ';
  parameters += extraParameters;
  // Run as root for the person who asked (pkexec): the client, a program with a window, is that person's,
  // never root's.
  if (const long person = platform::askingUser(); person >= 0) {
    platform::StartOptions options;
    options.asUser = person;
    return platform::startProgram(client, splitParameters(parameters), options).started();
  }
  return start(client, splitParameters(parameters));
}

// ---- Finishing ------------------------------------------------------------------------------------------

TTask<TRunEnd> TDownloadRun::finishInstallation(bool startClientAfter) {
  if (!setups_.allFinished()) {
    // A setup that ends while the packages are still being installed must not end the program before the
    // rest is in place: only the finish waits for the last one. Everything is placed by then: a stop ends
    // the wait, and the installation finishes without the client start that was to follow the setups.
    auto setupsEnd = whenDone<>(
        [this](TDone<> done) {
          finishPending_ = true;
          setupsEnded_ = std::move(done);
        },
        [this] {
          toUserInterface([this] {
            if (TDone<> ended = std::exchange(setupsEnded_, nullptr)) ended();
          });
        });
    co_await setupsEnd;
    auto asking = thisTaskStop();
    const std::stop_token stop = co_await asking;
    if (stop.stop_requested()) startClientAfter = false;
  }
  finishPending_ = false;
  // Everything is in place: another installer on this folder may go on while the client starts.
  installationLock_.unlock();
  TTask<> telling = tellNotInstalled();
  co_await telling;
  events_.foregroundWindow(true);
  link_.showProgress(-1, 0, 0, 0, u"Installation done", true);
  if (!connectionError()) link_.showStatus(true, u"Installation done", 0, false, true);
  installed_ = true;
  if (settings_.flags.registration) {
    setRunState(TRunState::idle);
    TTask<> refreshing = refreshPackageTree();
    co_await refreshing;
    co_return TRunEnd::goesOn;
  }
  if (startClientAfter) startClient({});
  co_return TRunEnd::closesAndEnds;
}

void TDownloadRun::setupEnded(const std::string& action) {
  if (!dispatcher().isUIThread()) {
    toUserInterface([this, action] { setupEnded(action); });
    return;
  }
  if (action == kActionFlashSetupAX) {
    link_.notifyFlashReady();
  } else if (action == kActionWmf9 || action == kActionWmf11) {
    link_.notifySoundReady();
  }
  if (!finishPending_ || !setups_.allFinished()) return;
  if (TDone<> ended = std::exchange(setupsEnded_, nullptr)) ended();
}

// ---- Helpers --------------------------------------------------------------------------------------------

std::vector<std::string> splitParameters(std::string_view parameters) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false;
  bool quoted = false;
  size_t i = 0;
  while (i < parameters.size()) {
    const char c = parameters[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (inArgument) arguments.push_back(std::move(current));
      current.clear();
      inArgument = false;
      ++i;
      continue;
    }
    inArgument = true;
    if (c == '\\') {
      size_t backslashes = 0;
      while (i < parameters.size() && parameters[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < parameters.size() && parameters[i] == '"') {
        current.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          current += '"';
          ++i;
        }
      } else {
        current.append(backslashes, '\\');
      }
      continue;
    }
    if (c == '"') {
      if (quoted && i + 1 < parameters.size() && parameters[i + 1] == '"') {
        current += '"';
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    current += c;
    ++i;
  }
  if (inArgument) arguments.push_back(std::move(current));
  return arguments;
}

void storeLastVersionRefresh(TDateTime time) {
  try {
    TWideRegistry registry;
    if (registry.OpenKey(kLastVersionRefreshKey, true)) {
      registry.WriteBinaryData(kLastVersionRefreshValue, &time, sizeof time);
    }
  } catch (const ERegistryException&) {
  }
}

std::optional<TDateTime> lastVersionRefresh() {
  try {
    TWideRegistry registry;
    if (!registry.OpenKeyReadOnly(kLastVersionRefreshKey)) return std::nullopt;
    TDateTime time = 0;
    if (registry.GetDataSize(kLastVersionRefreshValue) != sizeof time ||
        registry.ReadBinaryData(kLastVersionRefreshValue, &time, sizeof time) != sizeof time) {
      return std::nullopt;
    }
    return time;
  } catch (const ERegistryException&) {
    return std::nullopt;
  }
}

}  // namespace vd

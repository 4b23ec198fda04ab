// The sequence of one update: fetch the version list, download the package files in attempts, in background
// mode ask from the notification area, close a running client, update the installer itself through the run
// program, install the packages, raise the desktop heap, remove the unchecked packages, start the client
// again. The run is a worker that drives no window: its steps run on the user-interface thread and wait
// without holding it (lib/common/vdTask.h: the network on the framework's workers, the installation and the
// waits on threads of their own); it tells what happens (IDownloadRunEvents: run states, the package tree, a
// question with its choices, files placed, ...), takes the answers as messages (answer, formShown), and each
// step ends with what the program does next (TRunEnd), which its caller, the update session, does. A step
// stops on its task's stop token (the Cancel button stops the step that runs, the program's end every step):
// each of its waits ends on it, and the step goes back to the page. The version downloader is reached
// through IVersionDownloadRun.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "installer/InstallerCommandLine.h"
#include "installer/PackageInstallation.h"
#include "installer/PackageInstallers.h"
#include "installer/PlacedVersions.h"
#include "installer/ProcessKiller.h"
#include "installer/VersionDownloadRun.h"
#include "installer/package/InstallerOwnFiles.h"
#include "installer/update/InstallationLock.h"
#include "lib/common/vdDateUtils.h"
#include "lib/common/vdExceptions.h"
#include "lib/common/vdQuestionHandler.h"
#include "lib/common/vdTask.h"

namespace vd {

class IInstallerIntegration;
class IvdDispatcher;
class TInstalationLink;
class TPackageModel;

// The main form's run state; its controls follow it. Outside idle the form shows Cancel, which stops the step.
enum class TRunState : uint8_t {
  idle = 0,
  downloading = 1,
  installing = 2,
  waitingForClient = 3,
  fetchingVersionList = 4,
  waitingForInstallation = 5,  // another installer of the program folder holds the lock: the run waits for it
};

// What the run tells whoever shows it (the update session, which tells its observers), on the
// user-interface thread. Nothing here answers: the answer to a question comes back through
// TDownloadRun::answer, the one to the install question as the step TDownloadRun::hintAnswered.
class IDownloadRunEvents {
 public:
  virtual ~IDownloadRunEvents() = default;
  virtual void runStateChanged(TRunState state) = 0;
  // No company is chosen, or the server could not be reached: the welcome page with the company controls.
  virtual void companyWanted() = 0;
  // The package tree was built again (from a list just fetched, or after another installer's work).
  virtual void packageTreeReloaded() = 0;
  // A question for the user, with its identifier and choices.
  virtual void questionAsked(const TQuestion& question) = 0;
  // The install question beside the notification-area icon, and its end.
  virtual void installHintRequested(std::u16string_view text) = 0;
  virtual void installHintClosed() = 0;
  // The installation begins: the form comes to the front (outside registration mode).
  virtual void bringToFront() = 0;
  // Around a background setup's start the window in front is remembered (`restore` false), then brought back;
  // at the finish it comes to the front again when it still exists.
  virtual void foregroundWindow(bool restore) = 0;
  // An entry being unpacked (done of total bytes) or, with a negative total, placed.
  virtual void unpackProgress(const std::string& targetName, int64_t done, int64_t total) = 0;
};

// The run's server, client and flags. Its owner (the update session) keeps them, the run refers to them, so
// that a choice of the user (company, registration) is seen by the run at once.
struct TDownloadRunSettings {
  std::filesystem::path programFolder;
  std::string ownFileName;  // the installer's own executable's file name
  std::string host, port, database;
  bool companySelected = false;
  std::string clientPath = "Vendalore.exe";  // "sender=", relative to the program folder or absolute
  std::string clientParameters;              // "param=" with its backquotes made double quotes
  TInstallerFlags flags;                     // demo, registration, background, continueRun are used
  bool preferredPackagesMode = false;
  // Whether the TLS libraries can be used; without them downloads go to the plain port "7111".
  bool tlsAvailable = true;
  // The longest a run waits for another installer of the same program folder (installationWaitSeconds).
  std::chrono::seconds installationWait{300};
};

struct TDownloadRunHooks {
  // Program starts (the client, the run program, regsvr32), background setups and the other actions.
  TPackageActionHooks actions;
  // How packages are placed. The run fills what is empty: its unpack progress and its way of asking; the stop
  // is the step's. Tests set the lock test and a pause that costs nothing.
  TPlacementContext placement;
  // Asks running clients to close themselves; empty: the framework message (0, 0) to the other processes.
  std::function<void()> broadcastCloseRequest;
  TProcessKillerSettings killer;
  // Where the run's steps go on after a wait, and where the process killer reports; nil: vdDispatcher().
  IvdDispatcher* dispatcher = nullptr;
  // A line for whoever started a run that nobody watches (why it ended); empty: standard error.
  std::function<void(const std::string& line)> standardError;
};

// How a run of the installer ended, for scripts and the client that started the update.
enum class TRunOutcome : uint8_t {
  succeeded,      // updated, or nothing to do (also when the user chose to stop)
  failed,         // an error ended the installer (EInstallerFailure and the like)
  notDownloaded,  // the version list or a package could not be downloaded
  notInstalled,   // a package arrived but could not be installed; it is kept
};

// What the program does once a step of the run has ended.
enum class TRunEnd : uint8_t {
  goesOn,         // it waits for the user (or for the answer to the install question)
  ends,           // it ends, with the run's outcome as its exit code
  closesAndEnds,  // the installation is finished: the form closes, then the program ends
};

// The program's exit code for an outcome: the one table of the codes, which the README's table explains.
constexpr int exitCodeOf(TRunOutcome outcome) {
  constexpr int kCodes[] = {
      0,  // succeeded
      1,  // failed
      2,  // notDownloaded
      3,  // notInstalled
  };
  return kCodes[static_cast<size_t>(outcome)];
}

inline constexpr int kExitSucceeded = exitCodeOf(TRunOutcome::succeeded);
inline constexpr int kExitFailed = exitCodeOf(TRunOutcome::failed);
inline constexpr int kExitNotDownloaded = exitCodeOf(TRunOutcome::notDownloaded);
inline constexpr int kExitNotInstalled = exitCodeOf(TRunOutcome::notInstalled);

// An error that ends the installer before it could update anything (settings that cannot be read, a trusted
// authority's file that is missing): the program tells the user its message and ends with kExitFailed.
VD_DECLARE_EXCEPTION(EInstallerFailure, Exception);

// The message that the server's version list was refused for what it holds (not for the connection).
inline constexpr char kQuestionVersionListRefused[] = "installer.versionListRefused";

// The question an attended run asks when another installer holds the installation lock: Wait or Cancel.
inline constexpr char kQuestionAnotherInstallation[] = "installer.anotherInstallation";
inline constexpr char kQuestionAnotherInstallationLasts[] = "installer.anotherInstallationLasts";
// The message that the installation lock cannot be taken at all (the run ends rather than go on without it).
inline constexpr char kQuestionInstallationLockFailed[] = "installer.installationLockFailed";
// The message that a record of the installer cannot be written at all (a folder with something in it holds
// its name): the run ends rather than download and offer the same packages on every run.
inline constexpr char kQuestionRecordNotWritable[] = "installer.recordNotWritable";

// The attempts of a download before the run gives up.
inline constexpr int kDownloadAttempts = 20;
inline constexpr char kClientFileName[] = "Vendalore.exe";
inline constexpr char kRunProgramFileName[] = "VendaloreRun.exe";
inline constexpr char kPlainPort[] = "7111";

class TDownloadRun {
 public:
  // Everything given must outlive the run; the settings stay the caller's, read and changed in place.
  TDownloadRun(TDownloadRunSettings& settings, IDownloadRunEvents& events, IVersionDownloadRun& downloader,
               TPackageModel& model, IInstallerIntegration& integration, TInstalationLink& link,
               TDownloadRunHooks hooks = {});
  // Closes the run; the steps that still wait must be destroyed first (after close).
  ~TDownloadRun();
  TDownloadRun(const TDownloadRun&) = delete;
  TDownloadRun& operator=(const TDownloadRun&) = delete;

  TDownloadRunSettings& settings() { return settings_; }
  TPackageInstallation& installation() { return installation_; }
  TPackageInstallers& setups() { return setups_; }

  // ---- Steps: each waits without holding the user-interface thread; one runs at a time ----
  // Each step ends soon once its task's stop is requested (the Cancel button, the program's end): what it
  // waits for ends (the fetch and the downloads are cancelled, a wait for another installation or for the
  // client ends, a file in use is not tried again and no further file is placed), the lock goes, the run
  // state goes back to idle and the step ends as it goes on (the page waits for the user). Nothing is left
  // half placed, and the record of placed versions names what was placed. A stop is no failure: the outcome
  // stays as it was.
  // Fetches the version list and builds the package tree again from it; false (with the company wanted and
  // the user told) when no company is chosen or the server cannot be reached.
  TTask<bool> fetchVersionInformation();
  // Phase 0: the early run (required packages installed before the main run); phase 1: the main run.
  TTask<TRunEnd> downloadAndInstall(int phase);
  // The answer of the notification-area hint (message 15000): 0 ends the program, anything else installs.
  TTask<TRunEnd> hintAnswered(std::uintptr_t wParam);
  // Installs what has been downloaded: closes the client first (waiting for it to go), or updates the
  // installer itself, or installs every row, raises the desktop heap, removes the unchecked packages and
  // finishes with the client start once every background setup has ended.
  TTask<TRunEnd> installDownloads();
  // Builds the package tree again from the list it was read from (not the file again), and tells so.
  TTask<> refreshPackageTree();

  // ---- Messages ----
  // The answer to the question told last (questionAsked), or the error that asking it raised.
  void answer(int result);
  void answerFailed(std::exception_ptr error);
  // Whether the form shows: in background mode a hidden form means that nobody watches the run (it asks from
  // the notification area, and ends without asking where a shown one would ask). Shown until told.
  void formShown(bool shown);
  // The registration wizard closes: every download's worker is asked to stop.
  void stopDownloads();
  // Tells nothing more and asks nothing more: a question that the installation's thread waits for gets its
  // safe answer (as it does when the step's stop is requested).
  void close();

  // Starts the client with "param=" and the extra parameters as its arguments; nothing in demo and
  // preferred-packages mode or when the client's file is missing. True when it started.
  bool startClient(std::string_view extraParameters);
  // The downloader's progress, handed on to the registration wizard (a package over 2 GiB in proportion).
  void downloadProgress(int index, int count, int64_t position, int64_t total);

  TRunState runState() const { return runState_; }
  bool installed() const { return installed_; }
  // The last fetch of the version list brought none (it failed, or it was stopped).
  bool connectionError() const { return lastFetch_ == TListFetch::failed || lastFetch_ == TListFetch::stopped; }
  // The error text of the last fetch of the version list that failed; empty after one that worked.
  const std::string& versionListError() const { return versionListError_; }
  // The packages that arrived but could not be installed, as the user was told of them (target and package
  // file); they wait in "autoUpdater" for the next run.
  const std::vector<std::string>& notInstalled() const { return notInstalled_; }
  // What ended the run as an error (the user has been told); empty when nothing did.
  const std::string& failure() const { return failure_; }
  // The run's outcome so far: failed after a failure that ended the run, else notDownloaded while the version
  // list or the downloads failed last, else notInstalled when a package could not be installed.
  [[nodiscard]] TRunOutcome outcome() const;
  [[nodiscard]] int exitCode() const { return exitCodeOf(outcome()); }
  bool waitingForClient() const { return killer_ != nullptr; }
  // The installation is done but for the background setups, whose end the step waits for.
  bool waitingForSetups() const { return finishPending_; }
  // The client's executable (the program folder's when "sender=" is relative).
  std::filesystem::path clientFile() const;
  // The client's file name without folder and extension, as messages name it.
  std::string clientName() const;

 private:
  // gone: the client is not running (any more); closing: the process killer ends it and reports;
  // clientStays: the user keeps it; stopped: the step's stop ended the wait for it to close itself.
  enum class TCloseAnswer { gone, closing, clientStays, stopped };
  // How the last fetch of the version list ended; a stopped one is no failure of the run.
  enum class TListFetch { none, came, failed, stopped };
  // none: no update of the installer came; handedOver: the run program completes it and this run ends;
  // notDone: the installer stays as it is (the user is told why) and the other packages are installed.
  enum class TSelfUpdate { none, handedOver, notDone };
  // How a wait for another installation ended.
  enum class TLockWait { taken, stopped, ranOut, failed };
  // The answer to a question, or what asking it raised.
  struct TAnswer {
    int result = mrNone;
    std::exception_ptr error;
  };
  // A question of the installation's thread that waits for its answer.
  struct TWorkerQuestion;
  // While the installation's thread works: its stop ends the questions it asks.
  class TWorkerStop;
  // kept: the package waits in "autoUpdater" for the next run; unplaceable: kept too, but a file of it cannot be
  // placed however often it is tried (a name too long for the file system); deleted: it was damaged and is gone, the next
  // run downloads it again; missing: it never arrived (a "continue" run), the next run downloads it;
  // otherStands: another installation placed another (older) version of the file since the row was made,
  // which stays; a package that arrived is kept, and the next run installs the update; changedStands: the file
  // was changed (written in place, or given another file) by no installation since the row was made; the
  // change stays, and a package that arrived is kept for the next run;
  // newerStands: another installation placed a newer version of the file since the row was made, which
  // stays, and the package is deleted (the installation is not behind, so the run does not count it as failed).
  enum class TNotInstalledKind { kept, unplaceable, deleted, missing, otherStands, changedStands, newerStands };

  IvdDispatcher& dispatcher() const;
  // Runs the call on the user-interface thread later, unless the run is closed by then.
  void toUserInterface(std::function<void()> call);
  // Asks the user (questionAsked) and waits for the answer.
  TTask<int> ask(TQuestion question);
  // The same from the installation's thread, which waits; the safe answer once its work is stopped or the run
  // is closed.
  int askFromWorker(const TQuestion& question);
  // From the installation's thread: runs `start` on the user-interface thread and waits for what the
  // callback it gets brings; `otherwise` at once when the work's stop is requested or the run closes.
  int fromUserInterface(int otherwise, std::function<void(TDone<TAnswer>)> start);
  // Whether "autoUpdater" can take the downloads; when not, the user is told and the run fails.
  TTask<bool> downloadFolderWritable();
  // Takes the installation lock, waiting (on a thread of its own, at most settings().installationWait) while
  // another installer holds it. A watched run asks first whether to wait. Once the lock is taken, for the
  // first time or again, the placed versions are read and what is still to place is decided from them and
  // from the files as they stand (decideWhatToPlace), before anything is downloaded or placed. False when the
  // user cancelled, the step was stopped meanwhile (the wait shows as waitingForInstallation, with Cancel),
  // or the wait ran out (the run then ends as not downloaded, and the user or the script is told why), or
  // when the lock cannot be taken at all (the run fails: failure() says why, and it must end).
  // `downloadFollows`: the step downloads after it, so a row whose kept package went meanwhile is downloaded
  // again rather than told as missing.
  TTask<bool> lockInstallation(bool downloadFollows);
  // Tells why the installation lock cannot be taken, and notes it as the run's failure.
  TTask<> tellLockFailure();
  // Before a question that waits for a person, who may take their time: the lock goes, so that another
  // user's installer need not wait for the answer. lockInstallation takes it again before anything is
  // placed and decides again; what another installer placed meanwhile is then left out.
  void letLockGoWhileAsking();
  // A stopped step goes back to the page: the lock goes (taken again, and checked, before anything more is
  // placed), the run state becomes idle, and the program waits for the user.
  TRunEnd backToThePage();
  // The same once the step placed files: the package tree is built again, so that the page shows what is
  // still to do (unless nothing was placed since `before`).
  TTask<TRunEnd> backToThePageAfterPlacing(TPlacedVersions before);
  // Whether somebody watches the run: it is not a background run, or its window is shown.
  bool watched() const;
  // Tells why the run stops: a watched run on a dialog, one that nobody watches on standard error.
  TTask<> tell(const char* id, std::u16string text);
  // The user watching a run whose downloads ended for good is told why.
  TTask<> tellDownloadsStopped();
  TTask<bool> downloadAttempt();
  TTask<TRunEnd> earlyRun();
  TTask<TRunEnd> mainRun();
  // Builds the package tree again from the list and tells so; with `placed`, from that record of placed
  // versions instead of the program folder's file.
  TTask<> rebuildTree(TVersionListDocument list, std::shared_ptr<const TPlacedVersions> placed = nullptr);
  // The form comes to the front (outside registration) and the run state becomes installing.
  void enterInstalling();
  // The installation proper once no client is in the way: the self-update, every row, the desktop heap, the
  // removals and the finish.
  TTask<TRunEnd> placeDownloads();
  // Finishes once every background setup has ended: tells the wizard, and outside registration mode starts
  // the client when asked; the form then closes and the program ends.
  TTask<TRunEnd> finishInstallation(bool startClient);
  void configurePool();
  void setRunState(TRunState state);
  // On the installation's thread: installs the rows until the stop; the placed versions are saved at the end.
  void installEntries(const std::vector<TVersionDownloadEntry>& entries, bool reportProgress,
                      const std::stop_token& stop);
  // Reads the record of placed versions once the lock is held. False when a record of the installer cannot
  // be written at all (failure() says why, and the run must end).
  [[nodiscard]] bool loadPlacedVersions();
  // Tells why a record cannot be written, with the lock let go (the message waits for a person).
  TTask<> tellRecordFailure();
  // The one rule of what to place, applied whenever the lock has been taken (for the first time, after a
  // wait, or again after a question): each row's target as it stands now is compared with what stood there
  // when the package tree was read, which the row was made from. A file that nobody replaced since (a record
  // that went or a file touched changes nothing) leaves the row as it is. A file another installation placed
  // since is never overwritten with this run's version: this very version counts as done; a newer one stays,
  // and the user is told; another one stays, and the user is told, with the package kept for the next run. A
  // file changed by no installation (changedByNoInstallation) stays too, told as changed; a file that is gone
  // is placed. The packages of rows done or behind a newer version will never be
  // installed and are deleted. A row whose kept package went meanwhile is downloaded again when a download
  // follows, else told as missing. The rows left out are not downloaded either.
  void decideWhatToPlace(bool downloadFollows);
  // Whether the file at a row's target changed since the row was made (`then`) without an installation: no
  // record of placed versions holds for it (an installation records what it places), and it is the same file
  // written in place, or another file known only by its size.
  bool changedByNoInstallation(const TFileStamp& then, const TFileStamp& now,
                               const std::optional<std::string>& versionNow, const TInstallFile& file) const;
  // Deletes the row's package from "autoUpdater" (it will never be installed); nothing when it is not there.
  void deletePackageOf(const TVersionDownloadEntry& entry) const;
  // Deletes the packages kept in "autoUpdater" under the package name whose versions are lower than the one
  // that stands at their file now (and that one too, when `standingToo`): no run will place them. A version
  // that does not order (a size, anything but numbers and dots) and a name cut to fit are left alone.
  void deleteOutdatedPackages(const std::string& packageName, const std::string& standing, bool standingToo) const;
  // Installs one downloaded row; one that does not unpack is noted for the user, one that does is recorded
  // with its version (saved when installEntries ends). One that the stop kept from being placed whole is
  // neither: it waits in "autoUpdater".
  bool installOne(const TVersionDownloadEntry& entry, const std::stop_token& stop);
  TTask<> tellNotInstalled();
  static std::string notInstalledName(const TVersionDownloadEntry& entry);
  void noteNotInstalled(const TVersionDownloadEntry& entry, const std::string& error,
                        TNotInstalledKind kind = TNotInstalledKind::kept);
  void forgetNotInstalled(const TVersionDownloadEntry& entry);
  // On the installation's thread.
  TSelfUpdate selfUpdate(const std::vector<TVersionDownloadEntry>& entries, const std::stop_token& stop);
  // The installer's own row when it is all there is to install, it was offered before in vain (the record
  // kInstallerUpdateOfferedFileName names its package) and the run program is still missing; else nil.
  const TVersionDownloadEntry* installerUpdateOfferedInVain();
  static std::string offeredText(const TVersionDownloadEntry& entry);
  TTask<TCloseAnswer> askToCloseClient();
  bool clientRunning() const;
  void processKillerReport(int code);
  void setupEnded(const std::string& action);
  void makeProgramFolderCurrent() const;
  // A pause of a wait on a thread of its own; the stop ends it.
  void pause(int milliseconds, const std::stop_token& stop) const;
  bool start(const std::filesystem::path& program, const std::vector<std::string>& arguments) const;
  TPackageActionHooks actionHooks();
  TPlacementContext placementContext();

  TDownloadRunSettings& settings_;
  IDownloadRunEvents& events_;
  IVersionDownloadRun& downloader_;
  TPackageModel& model_;
  TInstalationLink& link_;
  TDownloadRunHooks hooks_;
  TPackageInstallers setups_;
  TPackageInstallation installation_;
  std::unique_ptr<TProcessKiller> killer_;
  TRunState runState_ = TRunState::idle;
  bool installed_ = false;
  TListFetch lastFetch_ = TListFetch::none;
  std::string versionListError_;
  std::string failure_;
  TPlacedVersions placed_;
  TInstallationLock installationLock_;
  bool placedChanged_ = false;
  bool downloadFailed_ = false;
  bool lockWaitRanOut_ = false;
  bool formShown_ = true;
  TVersionDownloadEntry offeredInVain_;
  std::vector<std::string> notInstalled_;
  struct TNotInstalledWhy {
    std::string error;
    TNotInstalledKind kind = TNotInstalledKind::kept;
  };
  std::vector<TNotInstalledWhy> notInstalledWhy_;  // beside notInstalled_: why each was not installed
  size_t notInstalledTold_ = 0;
  bool hintAnswered_ = false;
  bool finishPending_ = false;
  // Where the answer to the question told last goes; where the killer's last report and the end of the last
  // background setup go while a step waits for them.
  TDone<TAnswer> pendingAnswer_;
  TDone<int> killerEnded_;
  TDone<> setupsEnded_;
  // Cleared when the run closes: what it handed to the user-interface thread then runs nothing, and it tells
  // nothing more.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::mutex workerQuestionLock_;
  std::condition_variable_any workerAnswered_;  // an answer came, or the run closed
  bool closed_ = false;                         // guarded by workerQuestionLock_
  std::stop_token workerStop_;                  // the working thread's, while it works; guarded by the lock
};

// The parameters of a program start split into arguments as Windows programs read their command line:
// blanks and tabs separate, double quotes group (a doubled one inside quotes is a quote), and backslashes
// count only before a double quote (2n give n and the quote groups, 2n+1 give n and a literal quote).
std::vector<std::string> splitParameters(std::string_view parameters);

// The time of the last successful fetch of the version list: the per-user value "lastVersionRefresh" under
// "\Software\Vendalore" (a date-time stored as 8 binary bytes). Storing swallows registry errors.
inline constexpr char16_t kLastVersionRefreshKey[] = u"\\Software\\Vendalore";
inline constexpr char16_t kLastVersionRefreshValue[] = u"lastVersionRefresh";
void storeLastVersionRefresh(TDateTime time);
std::optional<TDateTime> lastVersionRefresh();

}  // namespace vd

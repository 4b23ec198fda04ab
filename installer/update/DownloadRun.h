// The sequence of one update, driven by the main form on the user-interface thread: fetch the version list,
// download the package files in attempts, in background mode ask from the notification area, close a running
// client, update the installer itself through the run program, install the packages, raise the desktop heap,
// remove the unchecked packages, start the client again and end. The main form implements IDownloadRunHost
// (its pages, controls and the application); the version downloader is reached through IVersionDownloadRun.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/InstallerCommandLine.h"
#include "installer/PackageInstallation.h"
#include "installer/PackageInstallers.h"
#include "installer/PlacedVersions.h"
#include "installer/update/InstallationLock.h"
#include "installer/ProcessKiller.h"
#include "installer/VersionDownloadRun.h"
#include "lib/common/vdDateUtils.h"
#include "lib/common/vdExceptions.h"

namespace vd {

class IInstallerIntegration;
class IvdDispatcher;
class TInstalationLink;
class TPackageModel;

// The main form's run state; its controls follow it.
enum class TRunState : uint8_t {
  idle = 0,
  downloading = 1,
  installing = 2,
  waitingForClient = 3,
  fetchingVersionList = 4,
};

// What the run asks of the main form.
class IDownloadRunHost {
 public:
  virtual ~IDownloadRunHost() = default;
  virtual void setRunState(TRunState state) = 0;
  // 0 welcome, 1 packages, 2 installation.
  virtual void showPage(int page) = 0;
  virtual void showCompanyControls() = 0;
  // Loads the version list again and shows the package tree (which rebuilds the download list).
  virtual void reloadPackageTree() = 0;
  // A version list was fetched: the package tree is built from the list as the downloader read it (none: from
  // the file) and shown. Default: reloadPackageTree.
  virtual void versionListFetched(TVersionListDocument /*list*/) { reloadPackageTree(); }
  virtual bool formVisible() = 0;
  virtual void bringToFront() = 0;
  virtual void processMessages() = 0;
  virtual void terminateApplication() = 0;
  virtual bool applicationTerminating() = 0;
  virtual void closeForm() = 0;
  // The hint window beside the notification-area icon with the install question; it answers through
  // TDownloadRun::hintAnswered. Closing it dispatches what its windows still have pending.
  virtual void showInstallHint(std::u16string_view text) = 0;
  virtual void closeInstallHint() = 0;
  // Around a background setup's start: the window in front is remembered and brought back; at the finish it
  // comes to the front again when it still exists.
  virtual void rememberForegroundWindow() = 0;
  virtual void restoreForegroundWindow() = 0;
  // Whether the TLS libraries can be used; without them downloads go to the plain port "7111".
  virtual bool tlsAvailable() = 0;
  // An entry being unpacked (done of total bytes) or, with a negative total, being placed. Default: nothing.
  virtual void unpackProgress(const std::string& /*targetName*/, int64_t /*done*/, int64_t /*total*/) {}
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
  // The longest a run waits for another installer of the same program folder (installationWaitSeconds).
  std::chrono::seconds installationWait{300};
};

struct TDownloadRunHooks {
  // Program starts (the client, the run program, regsvr32), background setups and the other actions.
  TPackageActionHooks actions;
  // How packages are placed. The run fills what is empty: the host's message pump, a pause that keeps it
  // running, the host's unpack progress and its own stop for the Cancel button. Tests set the lock test and
  // a pause that costs nothing.
  TPlacementContext placement;
  // Asks running clients to close themselves; empty: the framework message (0, 0) to the other processes.
  std::function<void()> broadcastCloseRequest;
  TProcessKillerSettings killer;
  IvdDispatcher* dispatcher = nullptr;  // the process killer's reports; nil: vdDispatcher()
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

// The attempts of a download before the run gives up.
inline constexpr int kDownloadAttempts = 20;
inline constexpr char kClientFileName[] = "Vendalore.exe";
inline constexpr char kRunProgramFileName[] = "VendaloreRun.exe";
inline constexpr char kPlainPort[] = "7111";
// In the program folder: the package of the installer's update that was offered and could not complete for
// want of the run program, so that later background runs do not offer it again.
inline constexpr char kInstallerUpdateOfferedFileName[] = "installerUpdateOffered.txt";

class TDownloadRun {
 public:
  // Everything given must outlive the run; the settings stay the caller's, read and changed in place.
  TDownloadRun(TDownloadRunSettings& settings, IDownloadRunHost& host, IVersionDownloadRun& downloader,
               TPackageModel& model, IInstallerIntegration& integration, TInstalationLink& link,
               TDownloadRunHooks hooks = {});
  ~TDownloadRun();
  TDownloadRun(const TDownloadRun&) = delete;
  TDownloadRun& operator=(const TDownloadRun&) = delete;

  TDownloadRunSettings& settings() { return settings_; }
  TPackageInstallation& installation() { return installation_; }
  // What the Cancel button sets while packages are placed.
  const TPlacementStop& placementStop() const { return placementStop_; }
  TPackageInstallers& setups() { return setups_; }

  // Fetches the version list and reloads the package tree; false (with the company controls shown and the
  // user told) when no company is chosen or the server cannot be reached.
  bool fetchVersionInformation();
  // Phase 0: the early run (required packages installed before the main run); phase 1: the main run.
  void downloadAndInstall(int phase);
  // The answer of the notification-area hint (message 15000): 0 ends the program, anything else installs.
  void hintAnswered(std::uintptr_t wParam);
  // Installs what has been downloaded: closes the client first, or updates the installer itself, or installs
  // every row, raises the desktop heap, removes the unchecked packages and finishes with the client start.
  void installDownloads();
  // Finishes once every background setup has ended (else when the last one ends): tells the wizard, and
  // outside registration mode starts the client when asked and ends the program.
  void finishInstallation(bool startClient);
  // Starts the client with "param=" and the extra parameters as its arguments; nothing in demo and
  // preferred-packages mode or when the client's file is missing. True when it started.
  bool startClient(std::string_view extraParameters);
  // The downloader's progress, handed on to the registration wizard (a package over 2 GiB in proportion).
  void downloadProgress(int index, int count, int64_t position, int64_t total);
  // The Cancel button: stops the downloads, the retries of a locked file, or the wait for the client.
  void cancelClicked();
  // The registration wizard closes: every download's worker is asked to stop.
  void stopDownloads();

  TRunState runState() const { return runState_; }
  bool installed() const { return installed_; }
  bool connectionError() const { return connectionError_; }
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
  // The client's executable (the program folder's when "sender=" is relative).
  std::filesystem::path clientFile() const;
  // The client's file name without folder and extension, as messages name it.
  std::string clientName() const;

 private:
  // gone: the client is not running (any more); closing: the process killer ends it and reports;
  // clientStays: the user keeps it; cancelled: the Cancel button stopped the wait for it to close itself.
  enum class TCloseAnswer { gone, closing, clientStays, cancelled };
  // none: no update of the installer came; handedOver: the run program completes it and this run ends;
  // notDone: the installer stays as it is (the user is told why) and the other packages are installed.
  enum class TSelfUpdate { none, handedOver, notDone };

  // Whether "autoUpdater" can take the downloads; when not, the user is told, the run fails and the
  // application ends.
  bool downloadFolderWritable();
  // Takes the installation lock, waiting (with the messages running, at most settings().installationWait)
  // while another installer holds it; then the package tree is built again from what that one left. A
  // watched run asks first whether to wait. False when the user cancelled, the application ends meanwhile
  // or the wait ran out (the run then ends as not downloaded, and the user or the script is told why).
  bool lockInstallation();
  // Whether somebody watches the run: it is not a background run, or its window is shown.
  bool watched();
  // Tells why the run stops: a watched run on a dialog, one that nobody watches on standard error.
  void tell(const char* id, const std::u16string& text);
  void earlyRun();
  // The form comes to the front (outside registration) and the run state becomes installing.
  void enterInstalling();
  // The installation proper once no client is in the way: the self-update, every row, the desktop heap, the
  // removals and the finish.
  void placeDownloads();
  void mainRun();
  void configurePool();
  void setRunState(TRunState state);
  void installEntries(const std::vector<TVersionDownloadEntry>& entries, bool reportProgress);
  void loadPlacedVersions();
  // Installs one downloaded row; one that does not unpack is noted for the user, one that does is recorded
  // with its version (saved when installEntries ends).
  bool installOne(const TVersionDownloadEntry& entry);
  void tellNotInstalled();
  static std::string notInstalledName(const TVersionDownloadEntry& entry);
  // kept: the package waits in "autoUpdater" for the next run; deleted: it was damaged and is gone, the next
  // run downloads it again; missing: it never arrived (a "continue" run), the next run downloads it.
  enum class TNotInstalledKind { kept, deleted, missing };
  void noteNotInstalled(const TVersionDownloadEntry& entry, const std::string& error,
                        TNotInstalledKind kind = TNotInstalledKind::kept);
  void forgetNotInstalled(const TVersionDownloadEntry& entry);
  TSelfUpdate selfUpdate(const std::vector<TVersionDownloadEntry>& entries);
  // The installer's own row when it is all there is to install, it was offered before in vain (the record
  // kInstallerUpdateOfferedFileName names its package) and the run program is still missing; else nil.
  const TVersionDownloadEntry* installerUpdateOfferedInVain();
  static std::string offeredText(const TVersionDownloadEntry& entry);
  TCloseAnswer askToCloseClient();
  bool clientRunning() const;
  void processKillerReport(int code);
  void setupEnded(const std::string& action);
  void makeProgramFolderCurrent() const;
  void sleep(int milliseconds) const;
  bool start(const std::filesystem::path& program, const std::vector<std::string>& arguments) const;
  TPlacementContext placementContext();

  TDownloadRunSettings& settings_;
  IDownloadRunHost& host_;
  IVersionDownloadRun& downloader_;
  TPackageModel& model_;
  TInstalationLink& link_;
  TDownloadRunHooks hooks_;
  TPackageInstallers setups_;
  TPlacementStop placementStop_;
  TPackageInstallation installation_;
  std::unique_ptr<TProcessKiller> killer_;
  TRunState runState_ = TRunState::idle;
  bool installed_ = false;
  bool connectionError_ = false;
  std::string versionListError_;
  std::string failure_;
  TPlacedVersions placed_;
  TInstallationLock installationLock_;
  bool placedChanged_ = false;
  bool downloadFailed_ = false;
  bool lockWaitRanOut_ = false;
  TVersionDownloadEntry offeredInVain_;
  std::vector<std::string> notInstalled_;
  struct TNotInstalledWhy {
    std::string error;
    TNotInstalledKind kind = TNotInstalledKind::kept;
  };
  std::vector<TNotInstalledWhy> notInstalledWhy_;  // beside notInstalled_: why each was not installed
  size_t notInstalledTold_ = 0;
  bool cancelRequested_ = false;
  bool hintAnswered_ = false;
  bool finishPending_ = false;
  bool finishStartsClient_ = false;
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

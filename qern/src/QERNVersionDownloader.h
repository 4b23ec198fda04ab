// The installer's downloader of the server's version list and of the chosen package files. The main form
// creates one TQERNVersionDownloader (it lives until the program ends), configures its pool, fills its list
// with addDownload/addUninstall and calls downloadVersionList and downloadAll on the user-interface thread;
// those start a worker thread and return at once: the worker reports its rows' states and progress, and at
// its end the result, through the dispatcher (vdDispatcher.h), so that the user interface goes on and the user
// can cancel meanwhile. Each package file travels with "DOWNLOAD", lands as "<name>-<version>.vduf.part"
// in the "autoUpdater" folder, and takes its final name only when the server's SHA-1 matches and its length
// is the one the version list gives. "autoUpdater" is opened once per download without following a link, and
// every file of the download is made, renamed and deleted through that descriptor.
//
// The rows and the progress bar are drawn by the installer's form through IQERNVersionDownloadView; the
// downloader calls it only on the user-interface thread.
//
// Stopping is one road, as with std::jthread: a worker has a stop source of its own, which a stop given to
// downloadVersionList or downloadAll requests too; a row's download has one that the worker's stop requests
// (and the row's cancel); the clients and their connectors are made under that stop, so that it cuts their
// lines at once, whatever they wait for (a host-name lookup, a connect, the server). Every wait of a worker,
// the pause between rows included, ends on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "lib/common/configuration.h"
#include "qern/src/QERNConnectorPool.h"

namespace vd {

class TConfinedFolder;
class TQERNVersionDownload;
class TQERNVersionDownloader;
class TQERNVersionDownloaderOfFile;
class TQERNVersionFileThread;
class TQERNVersionThread;

// ---- Texts ----------------------------------------------------------------------------------------------

inline constexpr const char* SQERNDownloadStateWaiting = "for download";
inline constexpr const char* SQERNDownloadStateDownloaded = "downloaded";
inline constexpr const char* SQERNDownloadStateCanceled = "canceled";
inline constexpr const char* SQERNDownloadStateFailed = "failed: ";
inline constexpr const char* SQERNDownloadStateUninstall = "uninstall";
inline constexpr const char* SQERNDuplicatePackage = "Error in the upadate data in VDUF ";
inline constexpr const char* SQERNCannotCreateLocalDir = "Cann't create local dir for store %s";
inline constexpr const char* SQERNServerFileDifferent = "Server file is different to received copy";
inline constexpr const char* SQERNCannotRenamePart = "Can't rename %s.part to %s";
inline constexpr const char* SQERNUnsafePackageName =
    "The package name \"%s\" and version \"%s\" do not make a file name inside \"autoUpdater\"";
inline constexpr const char* SQERNDownloaderBusy = "The version downloader is busy";
inline constexpr const char* SQERNVersionListCanceled = "The fetch of the version list was canceled";
inline constexpr const char* SQERNDownloadFolderRefused =
    "Refused the folder \"%s\": it leads to \"%s\", outside the program folder";
inline constexpr const char* SQERNPackageSizeDiffers =
    "The server sent %s bytes of a package that the version list gives as %s bytes";

inline constexpr const char* kQERNVersionDownloaderClientName = "versionsDownloader";
inline constexpr const char* kQERNAutoUpdaterFolder = "autoUpdater";
inline constexpr const char* kQERNPartEnding = ".part";
// The name of a package's file in "autoUpdater": package name, "-", version, ".vduf"; where that and the
// download's ending ".part" would pass the longest name the file system takes, the name and version are cut
// with a digest of the whole (fittingName), so a package named after a file of 255 characters downloads too.
// It says nothing of whether the name is safe to open; the downloader refuses one that would leave the folder.
std::string packageFileNameOf(std::string_view packageName, std::string_view version);
// How often a package that arrives with another length than the version list gives is downloaded: once more
// after the first (a line that cut it short may do better), never a third time.
inline constexpr int kQERNSizeMismatchesTried = 2;
// The largest chunk of a download.
inline constexpr std::int64_t kQERNDownloadBufferSize = 65535;

// ---- Row states and colours -----------------------------------------------------------------------------

enum TQERNVersionDownloadState : int {
  qvdWaiting = 0,      // "for download"
  qvdDownloading = 1,  // the progress bar shows instead of a text
  qvdDownloaded = 2,   // "downloaded" (or the file was already there)
  qvdCanceled = 3,
  qvdFailed = 4,       // "failed: " and the error text
  qvdUninstall = 5,    // a row for a package to remove; never downloaded
};

// Row colours (0x00BBGGRR); a downloading row sets none (clNone).
inline constexpr TColor kQERNRowColorBlack = 0x000000;
inline constexpr TColor kQERNRowColorBlue = 0xFF0000;
inline constexpr TColor kQERNRowColorRed = 0x0000FF;
inline constexpr TColor kQERNRowColorMaroon = 0x000080;

// ---- View -----------------------------------------------------------------------------------------------

// The tree control and the progress bar that show the download list. Every call comes on the user-interface
// thread. A downloader may have no view (nil): the list then works unseen.
class IQERNVersionDownloadView {
 public:
  virtual ~IQERNVersionDownloadView() = default;

  // A row for the new item; the answer is the view's handle of it, kept as the item's tree node.
  virtual void* addRow(TQERNVersionDownload& item) = 0;
  // Empties the tree.
  virtual void clearRows() = 0;
  virtual void setProgressVisible(bool visible) = 0;
  virtual void setProgress(std::int64_t maximum, std::int64_t position) = 0;
  virtual void repaintProgress() = 0;
  // Whether the item's row lies wholly inside the tree's client area.
  virtual bool isRowWhollyVisible(const TQERNVersionDownload& item) = 0;
  // Repaints the rows, so that their texts and colours follow the item states.
  virtual void invalidateRows() = 0;
  // Repaints the item's row, the one whose state or progress a worker reported. The default repaints all.
  virtual void invalidateRow(const TQERNVersionDownload& /*item*/) { invalidateRows(); }
};

// ---- One row --------------------------------------------------------------------------------------------

class TQERNVersionDownload : public TObject {
 public:
  TQERNVersionDownload(std::string displayName, std::string targetFile, std::string packageName, std::string version,
                       std::string furtherText, std::int64_t packedSize, std::int64_t fileSize, bool required,
                       bool uninstall);
  ~TQERNVersionDownload() override;

  bool required() const { return required_; }
  const std::string& displayName() const { return displayName_; }
  const std::string& targetFile() const { return targetFile_; }
  // As given, or the target's file name when none was given.
  const std::string& packageName() const { return packageName_; }
  const std::string& furtherText() const { return furtherText_; }
  const std::string& version() const { return version_; }
  std::int64_t packedSize() const { return packedSize_; }
  std::int64_t fileSize() const { return fileSize_; }
  bool uninstall() const { return uninstall_; }
  TQERNVersionDownloader* downloader() const { return downloader_; }
  void* packageObject() const { return packageObject_; }
  void setPackageObject(void* object) { packageObject_ = object; }
  void* treeNode() const { return treeNode_; }
  int state() const { return state_.load(); }
  std::string errorText() const;

  // On the worker: downloads the package file (uninstall rows do nothing) under a stop of its own, which
  // `stop` (the worker's) requests too. Ends as state 2, 3 (canceled: stopped) or 4 (failed, with the
  // message as the error text); never raises.
  void download(TQERNVersionThread* thread, std::stop_token stop = {});
  // State 1: the download's stop is requested, which cuts its line at once (also while it still logs in,
  // looks the server's name up or connects), and the row becomes canceled; state 0 becomes canceled; other
  // states stay.
  void cancel();
  // Canceled and failed rows (not uninstall rows) wait again, except a row that failed for good.
  void resetForRetry();
  // The server sent the package with another length than the version list gives twice: it would only do so
  // again, and the row is not downloaded again (by this downloader's list).
  bool failedForGood() const { return sizeMismatches_.load() >= kQERNSizeMismatchesTried; }
  // Stores the state and, while a worker runs the item, reports to the user-interface thread.
  void setState(int state);
  // On the worker: hands the progress to the user-interface thread when its whole percentage differs from
  // what the bar shows (or will show, once the reports on their way have run); nothing for a total of 0 or
  // less.
  void reportProgress(std::int64_t received, std::int64_t total);
  // The program folder + "autoUpdater" + package name + "-" + version + ".vduf". Raises EUnsafeFileName when
  // the name or the version holds a separator, "..", a drive or root form or a character a file name cannot
  // have, so that the file never lands outside "autoUpdater".
  std::filesystem::path getLocalFileName() const;
  // Whether the package file already in "autoUpdater" may stand for this row: a plain file there (never
  // through a link) of the size the version list gives (any size when it gives none).
  bool keptPackageTrusted() const;
  // The same, in "autoUpdater" opened already (closed: the folder is missing or was refused).
  bool keptPackageTrusted(const TConfinedFolder& folder) const;

 private:
  friend class TQERNVersionDownloader;
  friend class TQERNVersionDownloaderOfFile;
  // Moves 0 to 1 in one step, the download's stop with it; false when the row was canceled first.
  bool begin(const std::stop_source& stop);

  bool required_;
  std::string displayName_;
  std::string targetFile_;
  std::string packageName_;
  std::string furtherText_;
  std::string version_;
  std::int64_t packedSize_;
  std::int64_t fileSize_;
  bool uninstall_;
  TQERNVersionDownloader* downloader_ = nullptr;
  void* packageObject_ = nullptr;
  std::atomic<int> state_{qvdWaiting};
  mutable std::mutex lock_;  // the error text, the move to state 1 and the download's stop, against cancel
  std::string errorText_;
  std::stop_source downloadStop_;  // the running download's
  std::atomic<TQERNVersionThread*> thread_{nullptr};
  void* treeNode_ = nullptr;
  std::atomic<int> sizeMismatches_{0};
};

using TQERNVersionDownloadList = std::vector<std::unique_ptr<TQERNVersionDownload>>;

// ---- The downloader -------------------------------------------------------------------------------------

class TQERNVersionDownloader : public TObject {
 public:
  // (downloader, index of the current item, the list, position, total); on the user-interface thread.
  using TProgressEvent = std::function<void(TQERNVersionDownloader& downloader, int index,
                                            const TQERNVersionDownloadList& items, std::int64_t position,
                                            std::int64_t total)>;
  // The end of a fetch of the version list: whether it worked, and the error's text when not.
  using TListFetched = std::function<void(bool fetched, const std::string& errorText)>;
  // The end of a download run: allDownloaded().
  using TDownloaded = std::function<void(bool allDownloaded)>;

  // Creates its pool, then clear. The view may be nil.
  explicit TQERNVersionDownloader(IQERNVersionDownloadView* view);
  // Stops a worker that still runs (its row is canceled) and waits for it; what it reported meanwhile and
  // has not run yet is dropped.
  ~TQERNVersionDownloader() override;

  TQERNVersionDownload& addDownload(const std::string& displayName, const std::string& targetFile,
                                    const std::string& packageName, const std::string& version,
                                    const std::string& furtherText, std::int64_t packedSize, std::int64_t fileSize,
                                    bool required);
  TQERNVersionDownload& addUninstall(const std::string& displayName, const std::string& targetFile);
  // Raises Exception SQERNDuplicatePackage + package name when a download of the same package name is listed
  // (uninstall rows never collide), EUnsafeFileName for a name that cannot become a file in "autoUpdater";
  // otherwise appends the item with its first state (2 when a file it trusts is already there, 0 else, 5
  // for uninstall rows) and gives it a row.
  TQERNVersionDownload& add(std::unique_ptr<TQERNVersionDownload> item);
  // Around the adds of one rebuild of the list: "autoUpdater" is opened once for all of them rather than
  // once a row, so that a list of many rows is built in time linear in its rows. Calls nest; the folder is
  // closed when the outermost ends.
  void beginUpdate();
  void endUpdate();

  // Fetches "versions.xml" through the pool on a worker; `done` is told how it went, on the user-interface
  // thread through the dispatcher. Once `stop` is requested the fetch ends soon, as by cancelVersionList.
  // Raises EInvalidOperation while a worker runs.
  void downloadVersionList(TListFetched done, std::stop_token stop = {});
  // Stops the version list's fetch: its line is cut (also while it logs in), and `done` is told soon that it
  // failed. Nothing when no fetch runs.
  void cancelVersionList();
  // Resets canceled and failed rows, then downloads every row that can start, one after the other, on a
  // worker; `done` is told allDownloaded once it has ended, on the user-interface thread through the
  // dispatcher, after every report of the worker. Once `stop` is requested the worker ends soon: the row it
  // downloads is canceled, the rows not begun stay as they are. Raises EInvalidOperation while a worker
  // runs.
  void downloadAll(TDownloaded done, std::stop_token stop = {});
  // Whether a worker runs.
  bool busy() const { return busy_; }
  // The list is not empty and every row is downloaded or an uninstall row.
  bool allDownloaded() const;
  // Every waiting and downloading row becomes canceled (cancel), and a worker that downloads stops.
  void cancelAll();
  // Empties the tree, hides the progress bar and empties the list. Raises EInvalidOperation while a worker
  // runs.
  void clear();
  // Records a downloaded package for the installation: "local file*target folder" when the target file has a
  // folder other than the program folder (ignoring case), else the local file alone.
  void recordDownloadedFile(const std::filesystem::path& localFile, const std::string& targetFile);
  std::vector<std::string> downloadedFiles() const;

  // Row queries for the view.
  static std::string getStatusText(const TQERNVersionDownload& item);
  static TColor getStatusColor(const TQERNVersionDownload& item);
  static bool isDownloading(const TQERNVersionDownload& item) { return item.state() == qvdDownloading; }
  static bool canStart(const TQERNVersionDownload& item) {
    return !item.uninstall() && item.state() == qvdWaiting;
  }

  const TQERNVersionDownloadList& items() const { return items_; }
  TQERNVersionDownload* currentItem() const { return currentItem_.load(); }
  IQERNVersionDownloadView* view() const { return view_; }
  TQERNConnectorPool& pool() { return *pool_; }
  void setOnProgress(TProgressEvent event) { onProgress_ = std::move(event); }
  // Asked on the worker before each row that needs a download: true once the run may not wait for the
  // server any more (its lines' budget is used up). The download then ends, and the rows not begun stay
  // waiting, as not tried. Empty: the run is never over. Set while no worker runs.
  void setRunOver(std::function<bool()> runOver) { runOver_ = std::move(runOver); }
  bool runOver() const { return runOver_ && runOver_(); }

 private:
  friend class TQERNVersionDownload;
  friend class TQERNVersionThread;

  void setCurrentItem(TQERNVersionDownload* item, int index) {
    currentIndex_.store(index);
    currentItem_.store(item);
  }
  // Runs the report on the user-interface thread: at once there, else through the dispatcher (dropped once
  // the downloader is gone). A worker never waits for it.
  void report(std::function<void()> report);
  // A report of the bar as it was made: the row downloading then (nil: none), its place, whether it was
  // downloading, and the bytes.
  struct TShownProgress {
    TQERNVersionDownload* current = nullptr;
    int index = -1;
    bool downloading = false;
    std::int64_t position = 0;
    std::int64_t total = 0;
  };
  // On a worker: the item's state or progress for the bar, which is taken to show it from now on.
  void reportProgress(const TQERNVersionDownload& item, std::int64_t position, std::int64_t total);
  // On the user-interface thread: the bar, the reporting item's row and the progress event.
  void showProgress(const TQERNVersionDownload& item, const TShownProgress& shown);
  void fireProgress(int index, std::int64_t position, std::int64_t total);
  void checkNotBusy() const;
  // The whole percentage the bar shows now.
  std::int64_t shownPercent() const;

  TQERNVersionDownloadList items_;
  // The package names of the download rows, so that a duplicate is found without a pass over the rows.
  std::unordered_set<std::string> packageNames_;
  mutable std::mutex downloadedLock_;
  std::vector<std::string> downloadedFiles_;
  std::atomic<TQERNVersionDownload*> currentItem_{nullptr};
  std::atomic<int> currentIndex_{-1};  // the current item's place in the list
  int updateDepth_ = 0;
  // "autoUpdater" while an update lasts, opened at its first add; closed when missing or refused.
  std::unique_ptr<TConfinedFolder> updateFolder_;
  IQERNVersionDownloadView* view_;
  std::unique_ptr<TQERNConnectorPool> pool_;
  TProgressEvent onProgress_;
  std::function<bool()> runOver_;
  std::atomic<std::int64_t> barMaximum_{0};
  std::atomic<std::int64_t> barPosition_{0};
  bool busy_ = false;
  std::unique_ptr<TQERNVersionThread> downloadThread_;
  std::unique_ptr<TQERNVersionFileThread> listThread_;
  // Cleared when the downloader goes, so that reports and ends still on their way run nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// ---- The clients ----------------------------------------------------------------------------------------

// A client of the downloader's pool ("versionsDownloader") that fetches the version list or one package file,
// made under the stop of the work it serves: its connector's line is cut once that is requested.
class TQERNVersionDownloaderOfFile : public TQERNClient {
 public:
  // Attaches to the pool and logs in at once (the pool's login raises out of it).
  TQERNVersionDownloaderOfFile(TQERNConnectorPool* pool, bool compression, TQERNVersionDownload* item = nullptr,
                               std::stop_token stop = {});

  // The pool is letting go of its clients: the running exchange's line is cut.
  bool terminateWorkerThread() override;

  // The pool's downloadVersionsXML, then "QUIT".
  void downloadVersionList();
  // Downloads the package into getLocalFileName of the item (nothing when a file the item trusts is already
  // there); false when stopped. Raises on every failure, leaving no ".part" file behind; a package whose
  // length differs from the item's packed size (when it gives one) is such a failure. "autoUpdater" is
  // opened once for it (a link or a folder that lies elsewhere is refused), and the ".part" file and the
  // package are made, renamed and deleted only through that descriptor.
  bool downloadFile(TQERNVersionThread* thread, const std::string& packageName, const std::string& version);

  // The work's stop was requested.
  bool canceled() const { return stopToken().stop_requested(); }
  TQERNVersionDownload* item() const { return item_; }
  const std::filesystem::path& localFileName() const { return localFileName_; }

 private:
  void receivePackage(TQERNConnector& connector, const std::string& packageName, const std::string& version,
                      const TConfinedFolder& folder, const std::string& partName);

  TQERNVersionDownload* item_;
  std::filesystem::path localFileName_;
};

// ---- The workers ----------------------------------------------------------------------------------------

// Downloads the downloader's rows one after another, 100 ms apart, at the lowest priority; rows that need no
// download are passed at once. Like a std::jthread it has a stop source of its own, which the stop given to it
// requests too: once that is requested, the pause and the running row's download end at once (its line is
// cut) and no further row begins. Freed by the code that started it; the destructor requests the stop and
// waits for it (it never waits for the user-interface thread).
class TQERNVersionThread {
 public:
  // `ended` is called on the worker once the loop is over, however it ended.
  TQERNVersionThread(TQERNVersionDownloader& downloader, std::function<void()> ended = {},
                     std::stop_token stop = {});
  ~TQERNVersionThread();
  TQERNVersionThread(const TQERNVersionThread&) = delete;
  TQERNVersionThread& operator=(const TQERNVersionThread&) = delete;

  void resume();
  // Requests the stop: the row that downloads is canceled, and no further row begins.
  void terminate() { stop_.request_stop(); }
  bool terminated() const { return stop_.stop_requested(); }
  // Set however the loop ended.
  bool done() const { return done_.load(); }

  TQERNVersionDownloader& downloader() { return downloader_; }
  TQERNVersionDownload* currentItem() const { return currentItem_.load(); }
  // The progress last handed to the user-interface thread.
  std::int64_t position() const { return position_.load(); }
  std::int64_t total() const { return total_.load(); }
  void setProgress(std::int64_t position, std::int64_t total) {
    position_ = position;
    total_ = total;
  }

 private:
  friend class TQERNVersionDownload;
  void execute(std::stop_token stop);

  TQERNVersionDownloader& downloader_;
  std::function<void()> ended_;
  std::atomic<bool> done_{false};
  std::atomic<TQERNVersionDownload*> currentItem_{nullptr};
  std::atomic<std::int64_t> position_{0};
  std::atomic<std::int64_t> total_{0};
  std::stop_source stop_;
  std::optional<std::stop_callback<TQERNRequestStop>> outerStop_;
  std::thread thread_;
};

// Fetches the version list through the pool at the lowest priority. Like a std::jthread it has a stop source
// of its own, which the stop given to it requests too, and its client is made under it: the stop cuts the
// fetch's line at once (also while it logs in). Freed by the code that started it; the destructor requests
// the stop and waits for it, which then takes moments whatever the server does.
class TQERNVersionFileThread {
 public:
  // `ended` is called on the worker once the fetch is over, however it ended.
  explicit TQERNVersionFileThread(TQERNConnectorPool& pool, std::function<void()> ended = {},
                                  std::stop_token stop = {});
  ~TQERNVersionFileThread();
  TQERNVersionFileThread(const TQERNVersionFileThread&) = delete;
  TQERNVersionFileThread& operator=(const TQERNVersionFileThread&) = delete;

  void resume();
  // Requests the stop; the fetch then fails. From any thread.
  void cancel() { stop_.request_stop(); }
  bool terminated() const { return terminated_.load(); }
  bool success() const { return success_.load(); }
  // The failure's message; read it once the thread has terminated.
  const std::string& errorText() const { return errorText_; }

 private:
  void execute(std::stop_token stop);

  TQERNConnectorPool& pool_;
  std::function<void()> ended_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> success_{false};
  std::string errorText_;
  std::stop_source stop_;
  std::optional<std::stop_callback<TQERNRequestStop>> outerStop_;
  std::thread thread_;
};

}  // namespace vd

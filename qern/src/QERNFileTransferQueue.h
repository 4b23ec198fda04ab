// The file-transfer manager without its widgets: the queue of transfer requests, the worker threads that run
// them (one TQERNFileTransfer each), the rules of when a request starts, retries after lost connections, the
// actions on finished downloads, the speed and the queue file. The manager window (qern/src/ui) shows it and
// answers its questions through IQERNFileTransferView; tests drive it with a plain dispatcher.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qern/src/QERNFileTransferRequests.h"

namespace vd {

class TQERNConnectorPool;
class TQERNDatabaseOwner;
class TQERNFileTransfer;
class TQERNFileTransferThread;
class TQERNTrigger;
class TQERNUpdate;

// A queued download starts by itself only while fewer than this many transfers run.
inline constexpr int kQERNMaxBackgroundTransfers = 10;
// No request starts while more than this many run.
inline constexpr int kQERNMaxTransfers = 50;
// Connection losses tried again before the request fails for good.
inline constexpr int kQERNMaxTransferRetries = 20;
inline constexpr int kQERNSpeedBuckets = 20;
inline constexpr std::chrono::milliseconds kQERNProgressInterval{100};

inline constexpr const char* SQERNFTConnectionLost = "File delivery failed due to loss of internet connection";
inline constexpr const char* SQERNFTCanceledByUser = "Canceled by user";
inline constexpr const char* SQERNFTTransfering = "Transfering";
inline constexpr const char* SQERNFTNoHomeDirectory =
    "Connection is not initialized and file transfer cannot use home directory";
inline constexpr const char* SQERNFTUnknownOperation = "Unknown operation %s with file %s";
inline constexpr const char* SQERNFTServerDigestDifferent = "Server has received different";
inline constexpr const char* kQERNFTReportPrefix = "QERN:FT:";

// The process-wide synchronisation mode the client sets: in mode 2 every document with a size is fetched,
// otherwise only those without a version line.
int QERNFileSyncMode();
void setQERNFileSyncMode(int mode);

// Question identifiers of the manager's message boxes.
inline constexpr const char* kQuestionFTNoHomeDirectory = "qern.fileTransfer.noHomeDirectory";
inline constexpr const char* kQuestionFTUnknownOperation = "qern.fileTransfer.unknownOperation";

// What the queue asks of its window. Every call comes on the user-interface thread.
class IQERNFileTransferView {
 public:
  virtual ~IQERNFileTransferView() = default;
  // The list, counters or selection may have changed: rows, status bar and toolbar are shown again.
  virtual void transfersChanged() {}
  // Only positions changed: the rows are painted again.
  virtual void progressChanged() {}
  // The five-second timer runs exactly while requests exist.
  virtual void setTimerEnabled(bool /*on*/) {}
  // The save dialog with the proposed name; the chosen file, or empty when the user cancelled.
  virtual std::filesystem::path askSaveFileName(const std::u16string& proposedName) = 0;
};

// A listener of finished transfers (by server name).
class IQERNFileTransferListener {
 public:
  virtual ~IQERNFileTransferListener() = default;
  virtual void transferFinished(const std::string& serverName, bool isDownload) = 0;
};

// The name for a copy of a received file in the folder: the file name itself when no file of that name is
// there or it can be deleted, else the name with 1, 2, ... before the extension (report1.doc), the first that
// is free or can be deleted.
std::filesystem::path freeCopyName(const std::filesystem::path& folder, const std::u16string& fileName);

class TQERNFileTransferQueue {
 public:
  using TTransferListChangedEvent = std::function<void(TQERNFileTransferRequest* request, bool isDownload,
                                                       int added, const std::u16string& localName)>;
  using TOpenFileEvent = std::function<void(const std::filesystem::path& fileName, const std::string& serverName,
                                            bool& handled, const std::filesystem::path& modifiedPath)>;
  using TFileActionEvent = std::function<bool(const std::string& action, const std::string& serverName,
                                              const std::u16string& originalFileName, const std::u16string& localName)>;

  explicit TQERNFileTransferQueue(IQERNFileTransferView& view);
  // shutdown, then frees the requests.
  virtual ~TQERNFileTransferQueue();
  TQERNFileTransferQueue(const TQERNFileTransferQueue&) = delete;
  TQERNFileTransferQueue& operator=(const TQERNFileTransferQueue&) = delete;

  // Ends the worker threads (their transfers cancelled and freed), saves the queue and frees the triggers;
  // nothing runs afterwards. A class that replaces runTransfer calls it in its own destructor.
  void shutdown();

  // ---- The framework's operations ----

  // Every paused or failed request is queued again.
  void resumeAll();
  // With requests writes the queue file, without deletes it. Errors are reported (raised in strict mode).
  void saveQueue();
  // False when the stored file is missing. expectedSize -1: any size; 0: the size the local database records
  // for it ("documents" record of the server name), when it has one. A file of a positive size is valid when
  // no positive size is expected, else only at that size; an invalid file is deleted.
  bool isStoredFileValid(const std::string& serverName, std::int64_t expectedSize);
  // Unless the server name is already queued or running: an upload request of the user's file.
  void queueUpload(const std::string& recordServerId, const std::string& serverName, const std::string& recordId,
                   const std::string& recordTable, const std::u16string& originalFileName);
  // Keeps pool and database, makes the transfer folder, registers the triggers on "documents" and
  // "mailDocuments" with the database and loads the queue file.
  void initialize(TQERNConnectorPool* pool, TQERNDatabaseOwner* database);

  // Makes and queues a request (see the rules of starting). Nil when the server name cannot be a local file.
  TQERNFileTransferRequest* queueRequest(const std::string& recordServerId, const std::string& serverName,
                                         bool atFront, const std::string& saveToPath, bool deleteOnFinish,
                                         bool uploader, const std::string& action,
                                         const std::u16string& originalFileName);
  // A listed request of that name that is neither paused nor failed, or a running transfer of that name.
  bool isActive(const std::string& serverName) const;

  // ---- Toolbar commands ----

  void pause(TQERNFileTransferRequest* request);
  void cancel(TQERNFileTransferRequest* request);
  // Restore and Retry: starts the request unless it runs, clears its error text.
  void restore(TQERNFileTransferRequest* request);
  void cancelAll();
  void restoreAll();

  // ---- Timer ----

  // The five-second tick: starts the first waiting request when none runs and the pool is online, and
  // opens a new speed bucket while transfers run.
  void timerTick();
  bool timerEnabled() const { return timerEnabled_; }
  // "Speed: ..." text: bytes per second over the kept buckets, or "None".
  std::string speedText() const;

  // ---- State ----

  const std::vector<TQERNFileTransferRequest*>& requests() const { return requests_; }
  int indexOf(const TQERNFileTransferRequest* request) const;
  int runningCount() const;
  int uploadCount() const { return uploads_; }
  int downloadCount() const { return downloads_; }
  TQERNConnectorPool* pool() const { return pool_; }
  TQERNDatabaseOwner* database() const { return database_; }
  const std::filesystem::path& homeFolder() const { return homeFolder_; }
  std::filesystem::path queueFileName() const;
  // The user's modified copy of a server file (empty when it has none).
  std::filesystem::path modifiedCopyOf(const std::string& recordServerId, const std::string& serverName) const;
  void addListener(IQERNFileTransferListener* listener);
  void removeListener(IQERNFileTransferListener* listener);
  // A server name to download later with its local name (the client's synchronisation list).
  void addWaitingSync(const std::string& serverName, const std::u16string& localName);
  const std::vector<TQERNTrigger*>& triggers() const { return triggers_; }

  TTransferListChangedEvent OnTransferListChanged;
  TOpenFileEvent OnOpenFile;
  TFileActionEvent OnFileAction;

 protected:
  // Whether the pool has a connected client: queued downloads start by themselves only then.
  virtual bool poolOnline();
  // Runs one transfer on its worker thread (TQERNFileTransfer::run). A test may replace it.
  virtual void runTransfer(TQERNFileTransfer& transfer);

 private:
  friend class TQERNFileTransferThread;
  struct Alive;
  struct ProgressMessage {
    TQERNFileTransfer* transfer = nullptr;
    std::int64_t total = 0;
    std::int64_t position = 0;
  };
  struct SpeedBucket {
    std::chrono::steady_clock::time_point start;
    std::int64_t bytes = 0;
  };
  struct FileAction {
    std::string action;
    std::string serverName;
    std::u16string originalFileName;
    std::u16string localName;
    std::string saveToPath;
    std::string recordServerId;
  };

  // A new request for the server name, not yet listed; nil when the name cannot be a local file.
  TQERNFileTransferRequest* newRequest(const std::string& recordServerId, const std::string& serverName,
                                       const std::string& saveToPath, bool deleteOnFinish, bool uploader,
                                       const std::string& action, const std::u16string& originalFileName);
  void insertRequest(TQERNFileTransferRequest* request, bool atFront);
  // Lists the request and counts it; false (reported) when it was listed already.
  bool listRequest(TQERNFileTransferRequest* request, bool atFront);
  void startRequest(TQERNFileTransferRequest* request);
  void fillTransfer(TQERNFileTransfer& transfer, const TQERNFileTransferRequest& request);
  void removeRequest(TQERNFileTransferRequest* request);
  void requeue(TQERNFileTransferRequest* request);
  TQERNFileTransferRequest* firstWaiting() const;
  TQERNFileTransferRequest* findRequest(TQERNFileTransfer* transfer, const std::string& serverName) const;
  TQERNFileTransferThread* threadOf(const TQERNFileTransferRequest* request) const;
  void endThread(TQERNFileTransferThread* thread);
  void releaseTransfer(TQERNFileTransferRequest* request, TQERNFileTransfer* transfer);
  void changed();
  void setTimer(bool on);

  // On the worker thread.
  void progress(TQERNFileTransfer* sender, std::int64_t position, std::int64_t delta, std::int64_t total);
  // On the user-interface thread: message 0x387B.
  void applyProgress();
  void threadFinished(TQERNFileTransferThread* thread);
  void tellListeners(const std::string& serverName, bool isDownload);

  // A finished upload's record gets the file's "sha1" and "size" through the database's record change.
  void updateUploadedRecord(const TQERNFileTransferRequest& request);
  void queueAction(const TQERNFileTransferRequest& request);
  void runActions();
  void runAction(const FileAction& action);
  void openCopy(const FileAction& action, const std::filesystem::path& source);
  void saveCopy(const FileAction& action, const std::filesystem::path& source);

  void loadQueue();
  // A documents record changed (an insert without old values, an update with them): a stored file it now
  // lacks is fetched in the background.
  void documentChanged(const TQERNUpdate& change);
  void syncDocument(const std::string& serverName, const std::u16string& localName);
  // The "size" of the "documents" record of the server name in the local database; 0 when unknown.
  std::int64_t recordedSize(const std::string& serverName);

  IQERNFileTransferView& view_;
  std::shared_ptr<Alive> alive_;
  TQERNConnectorPool* pool_ = nullptr;
  TQERNDatabaseOwner* database_ = nullptr;
  std::filesystem::path homeFolder_;
  std::filesystem::path userFolder_;
  std::filesystem::path workingFolder_;
  std::vector<TQERNFileTransferRequest*> requests_;
  std::vector<std::unique_ptr<TQERNFileTransferThread>> threads_;
  std::deque<FileAction> actions_;
  bool actionsRunning_ = false;
  std::vector<IQERNFileTransferListener*> listeners_;
  std::map<std::string, std::u16string> waitingSync_;
  std::vector<TQERNTrigger*> triggers_;
  int uploads_ = 0;
  int downloads_ = 0;
  bool timerEnabled_ = false;
  bool shutDown_ = false;

  // Guarded by lock_ (the worker threads' progress).
  mutable std::mutex lock_;
  std::map<std::string, ProgressMessage> messages_;
  std::deque<SpeedBucket> speed_;
  std::chrono::steady_clock::time_point lastPost_{};
  bool postPending_ = false;
};

}  // namespace vd

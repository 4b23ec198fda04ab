/*
 * Queues uploads and downloads, runs them on worker threads and delivers what was downloaded. A
 * request enters through newRequest and insertRequest, startRequest gives it a transfer and a
 * thread, and the thread posts threadFinished, which retries, removes or reports the request and
 * starts the next one. Requests and threads are handled on the user-interface thread; workers
 * share just the speed and progress data with it, under lock_. initialize must come first, because
 * it sets the folders and reloads the saved queue. shutdown stops and joins the threads before it
 * frees their transfers and saves the requests.
 */
#include "qern/src/QERNFileTransferQueue.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "lib/common/tools.h"
#include "lib/common/vdDispatcher.h"
#include "lib/text/vdLinksHandler.h"
#include "platform/CodePage.h"
#include "platform/ThreadPriority.h"
#include "qern/src/QERNConnector.h"
#include "qern/src/QERNConnectorPool.h"
#include "qern/src/QERNDataLayer.h"
#include "qern/src/QERNDatabaseOwner.h"
#include "qern/src/QERNExceptionReports.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNFileTransfer.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNNotifications.h"
#include "qern/src/QERNSelectRequests.h"
#include "qern/src/QERNTriggers.h"
#include "qern/src/vdExtensionsManager.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

void reportFT(const std::string& text) { QERNreportInconsistency(std::string(kQERNFTReportPrefix) + text); }

// Replaces the first match and returns the text unchanged when there is none. runAction calls it
// twice to fill a message with two %s, the operation first and the file name second.
std::string replaceFirstText(std::string text, std::string_view what, std::string_view with) {
  const std::size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// The file part of a name, repaired so that it cannot name another folder; empty when nothing is left.
std::u16string safeFilePart(std::u16string_view name) {
  // Both kinds of separator count, so "a/b\c.doc" gives "c.doc", while a name that ends in a
  // separator leaves an empty part and is refused below.
  const std::size_t slash = name.find_last_of(u"\\/");
  std::u16string part(slash == std::u16string_view::npos ? name : name.substr(slash + 1));
  if (part.empty() || part == u"." || part == u"..") return {};
  try {
    fixFileNameVar(part);
  } catch (const EUnsafeFileName&) {
    // An empty result tells the caller to fall back on another name, as saveCopy and openCopy do
    // with the name of the source file.
    return {};
  }
  return part;
}

// Returns -1 when the size cannot be read, for example for a missing file. An empty file gives 0,
// so callers that test for "> 0" pass over both cases.
std::int64_t fileSizeOf(const fs::path& file) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  return error ? -1 : static_cast<std::int64_t>(size);
}

// Overwrites an existing target. An error from making the folder is not looked at here, since
// copy_file then fails and reports it through the result.
bool copyOver(const fs::path& source, const fs::path& target) {
  std::error_code error;
  if (!target.parent_path().empty()) fs::create_directories(target.parent_path(), error);
  return fs::copy_file(source, target, fs::copy_options::overwrite_existing, error) && !error;
}

}  // namespace

namespace {
// Atomic, so the mode can be set on one thread and read on another without a lock.
std::atomic<int> syncMode{0};
}  // namespace

// The value that matters in documentChanged is 2: new documents with a filled versionLine are then
// fetched as well.
int QERNFileSyncMode() { return syncMode.load(); }
void setQERNFileSyncMode(int mode) { syncMode = mode; }

// ---- The worker thread ----------------------------------------------------------------------------------

struct TQERNFileTransferQueue::Alive {
  // Posted calls reach the queue through this pointer. shutdown sets it to null, and since each
  // worker also holds a reference to this object, a successful weak_ptr lock does not yet mean
  // that the queue can be called: both have to be checked.
  TQERNFileTransferQueue* queue = nullptr;
};

// Runs one transfer after another: after each it posts "finished" to the user-interface thread and waits
// until the queue hands it the next request or ends it.
class TQERNFileTransferThread {
 public:
  // Creates no system thread yet. startRequest first puts the object into threads_ and calls
  // start() last, when the transfer's fields are filled.
  TQERNFileTransferThread(TQERNFileTransferQueue& queue, TQERNFileTransfer* transfer)
      : transfer(transfer), queue_(queue), alive_(queue.alive_) {}
  // Joins, because destroying a std::thread that is still joinable would terminate the program.
  ~TQERNFileTransferThread() { end(); }

  void start() { thread_ = std::thread([this] { execute(); }); }
  // Clears waiting: the thread runs its (new) transfer.
  void resume() {
    {
      // The flag changes under the lock, so the wake-up cannot fall between the worker's test of
      // waiting_ and its sleep. The same lock makes the transfer fields written before resume()
      // visible to the worker.
      std::lock_guard guard(lock_);
      waiting_ = false;
    }
    wake_.notify_all();
  }
  // Asks the thread to end after its current transfer, without waiting for it.
  void requestEnd() {
    {
      std::lock_guard guard(lock_);
      terminateRequested = true;
      waiting_ = false;
    }
    wake_.notify_all();
  }
  // Ends the thread and waits for it.
  void end() {
    // Blocks until the current transfer returns, so a caller in a hurry cancels or stops the
    // transfer first. It may be called again: after the join the thread is no longer joinable. The
    // worker must not call it on itself.
    requestEnd();
    if (thread_.joinable()) thread_.join();
  }

  // Not freed by this class: the queue releases it after the thread has been joined. The worker
  // reads it anew on each round, and the queue refills its fields between two rounds.
  TQERNFileTransfer* transfer;
  // Atomic because cancel() sets it without taking lock_. Set that way it does not wake a waiting
  // worker; threadFinished sees the flag and ends the thread.
  std::atomic<bool> terminateRequested{false};

 private:
  void execute() {
    // Transfers run behind the user interface and other programs.
    platform::setCurrentThreadLowestPriority();
    for (;;) {
      // A thread ended before its first run (a cancel right after the start) only says that it is done.
      if (!terminateRequested) runOnce(*transfer);
      {
        // waiting_ is set before the post. If the user-interface thread answers with resume()
        // before this worker has reached the wait below, waiting_ is already false again there and
        // the worker goes straight on; set after the post, it would overwrite that answer.
        std::lock_guard guard(lock_);
        waiting_ = true;
      }
      // The posted call may run after this thread has been ended, or after the queue's shutdown.
      // So it holds the queue weakly, and threadFinished looks the thread's address up in threads_
      // before it uses it.
      std::weak_ptr<TQERNFileTransferQueue::Alive> alive = alive_;
      vdDispatcher().post([alive, self = this] {
        if (auto held = alive.lock(); held && held->queue != nullptr) held->queue->threadFinished(self);
      });
      std::unique_lock guard(lock_);
      // The condition is tested before sleeping and after each wake-up, which covers both spurious
      // wake-ups and a request that came early.
      wake_.wait(guard, [this] { return !waiting_ || terminateRequested; });
      if (terminateRequested) break;
    }
  }

  // Turns a failed transfer into a state and an error text, which threadFinished reads later. An
  // exception that left the thread function would terminate the program.
  void runOnce(TQERNFileTransfer& current) {
    try {
      queue_.runTransfer(current);
    } catch (const std::exception& error) {
      // Tested first, because cutting the line of a transfer can itself surface as a connection
      // error, and that must not count as a lost connection to be retried.
      if (current.state == ftsCancelled) {
        current.errorText = SQERNFTCanceledByUser;
      } else if (dynamic_cast<const QERNConnectException*>(&error) != nullptr) {
        current.errorText = SQERNFTConnectionLost;
        // By now the transfer's own finishState may have set ftsFailed. The separate state is what
        // makes threadFinished count a retry instead of a final failure.
        current.state = ftsConnectionLost;
      } else {
        current.errorText = error.what();
        current.state = ftsFailed;
      }
    }
  }

  TQERNFileTransferQueue& queue_;
  // A shared reference of its own, so that the worker can make weak pointers for its posts without
  // reading the queue's member.
  std::shared_ptr<TQERNFileTransferQueue::Alive> alive_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable wake_;
  // True from the end of one transfer until resume() or requestEnd(); guarded by lock_.
  bool waiting_ = false;
};

// ---- TQERNFileTransferQueue -----------------------------------------------------------------------------

TQERNFileTransferQueue::TQERNFileTransferQueue(IQERNFileTransferView& view)
    : view_(view), alive_(std::make_shared<Alive>()) {
  alive_->queue = this;
}

// shutdown comes first because it saves the queue from requests_, which must therefore still be
// filled. The requests are freed after that.
TQERNFileTransferQueue::~TQERNFileTransferQueue() {
  shutdown();
  for (TQERNFileTransferRequest* request : requests_) request->Free();
  requests_.clear();
}

// Runs once; a second call, such as the one from the destructor, returns at once. shutDown_ also
// keeps startRequest from making new transfers and ends the loop in runActions.
void TQERNFileTransferQueue::shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  // Cleared before the threads are ended, so that a "finished" or progress post still in the
  // dispatcher finds no queue to call.
  alive_->queue = nullptr;
  for (auto& thread : threads_) {
    // Stopped, a transfer ends wherever it waits; the queue keeps it for the next start.
    if (thread->transfer != nullptr) thread->transfer->stop();
    // First every thread is told to stop and then, in a second loop, each is joined. The transfers
    // wind down at the same time instead of one after the other.
    thread->requestEnd();
  }
  for (auto& thread : threads_) {
    // The join has to come before Free below, since the worker uses the transfer until then.
    thread->end();
    TQERNFileTransfer* transfer = thread->transfer;
    thread->transfer = nullptr;
    if (transfer != nullptr) {
      transfer->disconnect();
      transfer->Free();
    }
  }
  threads_.clear();
  try {
    saveQueue();
  } catch (const std::exception& error) {
    // In strict mode saveQueue passes its exception on. It must stop here, because shutdown is
    // also called from the destructor, and an exception leaving that would terminate the program.
    QERNreportException(error, nullptr, false);
  }
  for (TQERNTrigger* trigger : triggers_) trigger->Free();
  triggers_.clear();
}

// Empty as long as initialize has found no stores folder; loadQueue and saveQueue then do nothing.
fs::path TQERNFileTransferQueue::queueFileName() const {
  return workingFolder_.empty() ? fs::path() : workingFolder_ / kQERNTransferQueueFileName;
}

fs::path TQERNFileTransferQueue::modifiedCopyOf(const std::string& recordServerId,
                                                const std::string& serverName) const {
  return modifiedCopyPath(userFolder_, recordServerId, serverName);
}

// Compares addresses without reading the request, so pause, cancel and restore can use it to turn
// away a pointer that is no longer listed.
int TQERNFileTransferQueue::indexOf(const TQERNFileTransferRequest* request) const {
  const auto found = std::find(requests_.begin(), requests_.end(), request);
  return found == requests_.end() ? -1 : static_cast<int>(found - requests_.begin());
}

// Counts threads, not requests: a thread whose transfer is done still counts until threadFinished
// has ended it.
int TQERNFileTransferQueue::runningCount() const { return static_cast<int>(threads_.size()); }

bool TQERNFileTransferQueue::poolOnline() { return pool_ != nullptr && pool_->hasConnectedClient(); }

// Called by runOnce on the worker thread, hence it touches nothing but the transfer. Exceptions go
// on to runOnce, which turns them into a state.
void TQERNFileTransferQueue::runTransfer(TQERNFileTransfer& transfer) { transfer.run(); }

// Null and a listener already registered are ignored, so one removeListener undoes any number of
// addListener calls.
void TQERNFileTransferQueue::addListener(IQERNFileTransferListener* listener) {
  if (listener != nullptr && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
    listeners_.push_back(listener);
  }
}

void TQERNFileTransferQueue::removeListener(IQERNFileTransferListener* listener) { std::erase(listeners_, listener); }

// Parks a download until documentChanged sees a change of this document whose old size was above
// 0. A second call for the same server name replaces the local name.
void TQERNFileTransferQueue::addWaitingSync(const std::string& serverName, const std::u16string& localName) {
  waitingSync_[serverName] = localName;
}

void TQERNFileTransferQueue::changed() { view_.transfersChanged(); }

// The view hears of real changes alone; setting the same value again has no effect.
void TQERNFileTransferQueue::setTimer(bool on) {
  if (timerEnabled_ == on) return;
  timerEnabled_ = on;
  view_.setTimerEnabled(on);
}

// ---- Initialising and the queue file --------------------------------------------------------------------

void TQERNFileTransferQueue::initialize(TQERNConnectorPool* pool, TQERNDatabaseOwner* database) {
  pool_ = pool;
  database_ = database;
  workingFolder_ = pool != nullptr ? pool->storesFolder() : fs::path();
  userFolder_ = pool != nullptr ? pool->databaseFolder() : fs::path();
  // Without a folder there are no triggers and no saved queue, and newRequest refuses whatever is
  // queued, because homeFolder_ stays empty.
  if (workingFolder_.empty()) {
    homeFolder_.clear();
    errorMessage(kQuestionFTNoHomeDirectory, platform::toWide(SQERNFTNoHomeDirectory));
    return;
  }
  homeFolder_ = workingFolder_ / kQERNStoredFilesFolderName;
  std::error_code error;
  fs::create_directories(homeFolder_, error);
  // Reported, but the work goes on: a download makes the folders it needs itself.
  if (error) reportFT("can't make the transfer folder " + homeFolder_.string() + ": " + error.message());
  // The test for an empty list keeps a second initialize from adding the triggers twice, which
  // would handle each change twice. shutdown frees them.
  if (database_ != nullptr && triggers_.empty()) {
    for (const char* table : {"documents", "mailDocuments"}) {
      triggers_.push_back(new TQERNTrigger(database_, table, 0, [this](TQERNTrigger&, const TQERNUpdate& change) {
        documentChanged(change);
      }));
    }
  }
  // Last, because loading resolves names inside homeFolder_ and may start transfers at once
  // through pool_.
  loadQueue();
}

// Reads the saved requests back. A missing file means an empty queue, and a file that cannot be
// read is reported, or raised in strict mode.
void TQERNFileTransferQueue::loadQueue() {
  const fs::path file = queueFileName();
  std::error_code error;
  if (file.empty() || !fs::exists(file, error)) return;
  std::vector<TQERNTransferQueueEntry> entries;
  try {
    entries = readTransferQueueFile(file);
  } catch (const std::exception& failure) {
    if (QERNStrictMode()) throw;
    QERNreportException(failure, nullptr, false);
    return;
  }
  for (const TQERNTransferQueueEntry& entry : entries) {
    // One try for each entry, so that a bad one is reported and the rest still load.
    try {
      fs::path local;
      try {
        const std::string name =
            entry.serverFileName.rfind("000000", 0) == 0 ? entry.serverFileName : fixFilePath(entry.serverFileName);
        local = TQERNFileTransfer::serverNameToLocalPath(homeFolder_, name);
      } catch (const std::exception& unsafe) {
        reportFT(std::string("dropped a queued transfer: ") + unsafe.what());
        continue;
      }
      const bool exists = fs::exists(local, error);
      // An upload needs its file in the transfer folder, and a download is pointless once the file
      // is there. So an upload without a file and a download with one are both dropped.
      if (entry.uploader ? !exists : exists) continue;
      TQERNFileTransferRequest* request =
          newRequest(entry.recordServerId, entry.serverFileName, entry.saveToPath, entry.deleteOnFinish,
                     entry.uploader, entry.action, entry.originalFileName);
      if (request == nullptr) continue;
      if (entry.state == ftrsPaused || entry.state == ftrsFailed) {
        // A transfer the user paused, or one that failed for good, stays so: it is not started behind the
        // user's back at the next start of the program.
        listRequest(request, false);
        // Set after listing, because listRequest reports a request whose state is not ftrsNew.
        request->state = entry.state;
      } else {
        // Entries saved as waiting or running start afresh as waiting, and may run right away.
        insertRequest(request, false);
      }
    } catch (const std::exception& failure) {
      QERNreportException(failure, nullptr, false);
    }
  }
  changed();
}

void TQERNFileTransferQueue::saveQueue() {
  const fs::path file = queueFileName();
  if (file.empty()) return;
  try {
    // An empty queue is stored as no file at all; otherwise finished requests from an older file
    // would come back at the next start.
    if (requests_.empty()) {
      std::error_code error;
      fs::remove(file, error);
      return;
    }
    std::vector<TQERNTransferQueueEntry> entries;
    entries.reserve(requests_.size());
    for (const TQERNFileTransferRequest* request : requests_) entries.push_back(queueEntryOf(*request));
    writeTransferQueueFile(file, entries);
  } catch (const std::exception& error) {
    if (QERNStrictMode()) throw;
    // A queue that could not be kept is said, not swallowed.
    QERNreportException(error, nullptr, false);
  }
}

// ---- Queuing and starting -------------------------------------------------------------------------------

TQERNFileTransferRequest* TQERNFileTransferQueue::newRequest(const std::string& recordServerId,
                                                             const std::string& serverName,
                                                             const std::string& saveToPath, bool deleteOnFinish,
                                                             bool uploader, const std::string& action,
                                                             const std::u16string& originalFileName) {
  // Makes a request without listing it. The caller gets null, after a report, when a name is
  // refused or the transfer folder is unknown; otherwise the request is the caller's until
  // listRequest takes it.
  std::string name = serverName;
  std::u16string original = originalFileName;
  fs::path local;
  try {
    if (name.rfind("000000", 0) != 0) name = fixFilePath(name);
    original = fixFilePath(original);
    if (homeFolder_.empty()) throw QERNException("the transfer folder is not known");
    // Whatever its form, a server name never leads out of the transfer folder.
    local = TQERNFileTransfer::serverNameToLocalPath(homeFolder_, name);
  } catch (const std::exception& error) {
    reportFT(std::string("can't queue ") + serverName + ": " + error.what());
    return nullptr;
  }
  // Created after the steps that can raise, so a refused name leaves nothing to free.
  auto* request = new TQERNFileTransferRequest();
  request->recordServerId = recordServerId;
  // The repaired name is stored, and it is this spelling that findRequest and isActive compare
  // with.
  request->serverName = name;
  request->saveToPath = saveToPath;
  request->deleteOnFinish = deleteOnFinish;
  request->uploader = uploader;
  request->action = action;
  request->originalFileName = original;
  request->localName = local.u16string();
  return request;
}

TQERNFileTransferRequest* TQERNFileTransferQueue::queueRequest(const std::string& recordServerId,
                                                               const std::string& serverName, bool atFront,
                                                               const std::string& saveToPath, bool deleteOnFinish,
                                                               bool uploader, const std::string& action,
                                                               const std::u16string& originalFileName) {
  // Returns null when newRequest refused the names. Otherwise the queue owns the request, which
  // may already be running when this returns.
  TQERNFileTransferRequest* request =
      newRequest(recordServerId, serverName, saveToPath, deleteOnFinish, uploader, action, originalFileName);
  if (request != nullptr) insertRequest(request, atFront);
  return request;
}

// Adds a request to the list without starting it; false when it was listed before. loadQueue uses
// it directly for paused and failed entries, which must stay still.
bool TQERNFileTransferQueue::listRequest(TQERNFileTransferRequest* request, bool atFront) {
  // Going from empty to filled switches the timer on and drops the old speed figures, so that the
  // idle time does not drag down the new average.
  if (requests_.empty()) {
    setTimer(true);
    std::lock_guard guard(lock_);
    speed_.clear();
  }
  if (indexOf(request) >= 0) {
    reportFT("Inserting transfer req. 2x. state:" + std::to_string(request->state));
    return false;
  }
  if (request->state != ftrsNew)
    reportFT("Incorrect state of trasnfer request state:" + std::to_string(request->state));
  if (atFront) {
    requests_.insert(requests_.begin(), request);
  } else {
    requests_.push_back(request);
  }
  // removeRequest lowers the same counter, chosen by the same flag, so uploader must not change
  // while a request is listed.
  ++(request->uploader ? uploads_ : downloads_);
  return true;
}

void TQERNFileTransferQueue::insertRequest(TQERNFileTransferRequest* request, bool atFront) {
  // A request listed twice keeps the one transfer it may have.
  if (!listRequest(request, atFront) && threadOf(request) != nullptr) return;
  request->state = ftrsWaiting;
  const int running = runningCount();
  // A background download needs a free background place and an online pool. Uploads, downloads
  // with another action and requests put at the front start regardless of both, up to
  // kQERNMaxTransfers threads. What does not start stays ftrsWaiting until threadFinished or
  // timerTick picks it.
  const bool startNow = (running < kQERNMaxBackgroundTransfers && poolOnline()) || request->uploader ||
                        !isBackgroundAction(request->action) || atFront;
  if (startNow && running < kQERNMaxTransfers) startRequest(request);
  changed();
}

// Serves a new transfer as well as one handed from a finished request to the next, so whatever
// depends on the request has to be set here, or the old request's value would remain. The state is
// left alone: run() resets it.
void TQERNFileTransferQueue::fillTransfer(TQERNFileTransfer& transfer, const TQERNFileTransferRequest& request) {
  transfer.localName = request.localName;
  transfer.originalFileName = request.originalFileName;
  transfer.serverName = request.serverName;
  transfer.action = request.action;
  transfer.deleteOnFinish = request.deleteOnFinish;
  transfer.uploader = request.uploader;
  transfer.saveToPath = platform::toWide(request.saveToPath);
  transfer.recordServerId = request.recordServerId;
  transfer.errorText.clear();
}

void TQERNFileTransferQueue::startRequest(TQERNFileTransferRequest* request) {
  // Without a pool or after shutdown nothing starts, and the request keeps its state.
  if (pool_ == nullptr || shutDown_) return;
  auto* transfer = new TQERNFileTransfer(pool_);
  fillTransfer(*transfer, *request);
  request->setTransfer(transfer);
  // Called on the worker thread. progress therefore just stores the figures and leaves the request
  // to applyProgress.
  transfer->OnProgress = [this](TQERNFileTransfer* sender, std::int64_t position, std::int64_t delta,
                                std::int64_t total) { progress(sender, position, delta, total); };
  request->state = ftrsRunning;
  request->errorText.clear();
  auto thread = std::make_unique<TQERNFileTransferThread>(*this, transfer);
  // Kept because the move on the next line empties the unique_ptr.
  TQERNFileTransferThread* started = thread.get();
  threads_.push_back(std::move(thread));
  if (OnTransferListChanged) OnTransferListChanged(request, !request->uploader, 1, request->localName);
  // The last step: the worker reads the transfer's fields without a lock, so they must be complete
  // before it starts.
  started->start();
}

// List order decides, so a request inserted at the front goes first. Paused and failed ones are
// passed over.
TQERNFileTransferRequest* TQERNFileTransferQueue::firstWaiting() const {
  for (TQERNFileTransferRequest* request : requests_) {
    if (request->state == ftrsWaiting) return request;
  }
  return nullptr;
}

TQERNFileTransferRequest* TQERNFileTransferQueue::findRequest(TQERNFileTransfer* transfer,
                                                              const std::string& serverName) const {
  // The transfer identifies the request best; the name is the fallback when no request holds that
  // transfer any more. The pointer is compared, not followed, so a progress message may name a
  // transfer that is already freed.
  if (transfer != nullptr) {
    for (TQERNFileTransferRequest* request : requests_) {
      if (request->transfer() == transfer) return request;
    }
  }
  for (TQERNFileTransferRequest* request : requests_) {
    if (request->serverName == serverName) return request;
  }
  return nullptr;
}

// Null when the request has no transfer, or when no thread works on its transfer.
TQERNFileTransferThread* TQERNFileTransferQueue::threadOf(const TQERNFileTransferRequest* request) const {
  TQERNObject* transfer = request->transfer();
  if (transfer == nullptr) return nullptr;
  for (const auto& thread : threads_) {
    if (thread->transfer == transfer) return thread.get();
  }
  return nullptr;
}

// Waits for the thread and destroys it: the pointer passed in is invalid afterwards. The transfer
// is not freed, so callers take its address first and release it after this call.
void TQERNFileTransferQueue::endThread(TQERNFileTransferThread* thread) {
  const auto found =
      std::find_if(threads_.begin(), threads_.end(), [&](const auto& held) { return held.get() == thread; });
  if (found == threads_.end()) return;
  // Moved out of the list before the join, so threads_ and runningCount no longer hold a thread
  // that is going away.
  std::unique_ptr<TQERNFileTransferThread> ended = std::move(*found);
  threads_.erase(found);
  ended->end();
}

// Must follow endThread, since the worker may use the transfer until it is joined. The request may
// be null, and its link is cleared only if it still points to this transfer.
void TQERNFileTransferQueue::releaseTransfer(TQERNFileTransferRequest* request, TQERNFileTransfer* transfer) {
  if (request != nullptr && request->transfer() == transfer) request->setTransfer(nullptr);
  if (transfer == nullptr) return;
  transfer->disconnect();
  transfer->Free();
}

void TQERNFileTransferQueue::removeRequest(TQERNFileTransferRequest* request) {
  const int index = indexOf(request);
  if (index < 0) {
    reportFT("the request you try to remove doesn't exists");
    return;
  }
  requests_.erase(requests_.begin() + index);
  --(request->uploader ? uploads_ : downloads_);
  // Called after the request has left the list but before it is freed, so a handler can still read
  // it. The 0 tells removal from the 1 that a start sends.
  if (OnTransferListChanged) OnTransferListChanged(request, !request->uploader, 0, request->localName);
  // The caller's pointer is invalid from here on; threadFinished sets its own to null for that
  // reason where it goes on using it.
  request->Free();
}

// Puts a listed request back to waiting and starts it at once when a background place is free;
// otherwise it waits for its turn.
void TQERNFileTransferQueue::requeue(TQERNFileTransferRequest* request) {
  request->state = ftrsWaiting;
  if (runningCount() < kQERNMaxBackgroundTransfers) startRequest(request);
}

// Paused and failed requests do not count. The threads are searched too, because a cancelled
// transfer is still at work until its thread finishes, although its request already says paused.
bool TQERNFileTransferQueue::isActive(const std::string& serverName) const {
  for (const TQERNFileTransferRequest* request : requests_) {
    if (request->serverName == serverName && request->state != ftrsPaused && request->state != ftrsFailed) return true;
  }
  for (const auto& thread : threads_) {
    if (thread->transfer != nullptr && thread->transfer->serverName == serverName) return true;
  }
  return false;
}

void TQERNFileTransferQueue::queueUpload(const std::string& recordServerId, const std::string& serverName,
                                         const std::string& recordId, const std::string& recordTable,
                                         const std::u16string& originalFileName) {
  // Stricter than isActive: any listed request for this name, a paused or failed one included,
  // prevents a second upload.
  for (const TQERNFileTransferRequest* request : requests_) {
    if (request->serverName == serverName) return;
  }
  if (isActive(serverName)) return;
  TQERNFileTransferRequest* request =
      queueRequest(recordServerId, serverName, false, "", false, true, "", originalFileName);
  if (request == nullptr) return;
  // Needed at the end of the upload, when updateUploadedRecord writes size and digest into this
  // record.
  request->recordId = recordId;
  request->recordTable = recordTable;
}

// Tells whether the stored copy can be used, and deletes one that cannot. With -1 existence is
// enough; 0 means "look the size up". A stored file of 500 bytes with 800 expected is removed and
// gives false. An empty file passes with -1 alone.
bool TQERNFileTransferQueue::isStoredFileValid(const std::string& serverName, std::int64_t expectedSize) {
  if (homeFolder_.empty()) return false;
  fs::path file;
  try {
    file = TQERNFileTransfer::serverNameToLocalPath(homeFolder_, serverName);
  } catch (const std::exception&) {
    return false;
  }
  const std::int64_t size = fileSizeOf(file);
  if (size < 0) return false;
  if (expectedSize == -1) return true;
  if (expectedSize == 0) expectedSize = recordedSize(serverName);
  // No size is known, neither from the caller nor from the database, so a file with content is
  // accepted.
  if (size > 0 && expectedSize <= 0) return true;
  if (size > 0 && size == expectedSize) return true;
  std::error_code error;
  fs::remove(file, error);
  return false;
}

// Returns 0 for "not known": no database, a failed query, or a value that is not a whole number.
std::int64_t TQERNFileTransferQueue::recordedSize(const std::string& serverName) {
  if (database_ == nullptr) return 0;
  try {
    TSelectRequest request("documents",
                           new TWhereItem("serverName", nullptr, serverName, "=", textEncodingOf(database_)),
                           new TChainItem("size", nullptr));
    const std::string text = selectValue(database_, request, false);
    std::int64_t size = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    // The text must be a number up to its last character: "120" gives 120, while "120x", an empty
    // text and a number too large for 64 bits give 0.
    return error == std::errc() && end == text.data() + text.size() ? size : 0;
  } catch (const std::exception& error) {
    QERNreportException(error, nullptr, false);
    return 0;
  }
}

// Called by the triggers. It serves a parked download first, and otherwise fetches a document
// whose size has just become known and whose file is not in the transfer folder yet.
void TQERNFileTransferQueue::documentChanged(const TQERNUpdate& change) {
  const TChainItem* values = change.valuesChain();
  const TChainItem* old = change.oldValues();
  if (values == nullptr) return;
  const TQERNTextEncoding encoding = textEncodingOf(database_);
  // Takes the leading digits and leaves 0 when there are none, so a missing or empty size reads as
  // "no content".
  const auto sizeOf = [encoding](const TChainItem* chain) {
    const std::string text = getChainValueNotNull(encoding, chain, "size");
    std::int64_t size = 0;
    std::from_chars(text.data(), text.data() + text.size(), size);
    return size;
  };
  const std::string serverName = getChainValueA(encoding, values, "serverName");
  if (old != nullptr && sizeOf(old) > 0) {
    if (const auto waiting = waitingSync_.find(serverName); waiting != waitingSync_.end()) {
      // Copied before the erase, which destroys the entry it comes from.
      const std::u16string localName = waiting->second;
      waitingSync_.erase(waiting);
      syncDocument(serverName, localName);
      return;
    }
  }
  if (getChainValue(encoding, values, "size", "\x01") == "\x01") return;  // the change does not touch the size
  if (QERNFileSyncMode() != 2 && !getChainValueNotNull(encoding, values, "versionLine").empty()) return;
  if (sizeOf(values) <= 0 || serverName.empty()) return;
  if (!homeFolder_.empty()) {
    try {
      std::error_code error;
      // The file is already there, so there is nothing to fetch.
      if (fs::exists(TQERNFileTransfer::serverNameToLocalPath(homeFolder_, serverName), error)) return;
    } catch (const std::exception&) {
      // An unsafe name is refused when it is queued.
    }
  }
  syncDocument(serverName, getChainValueW(encoding, values, "localName"));
}

// A download with kFTActionSync ends in the transfer folder, as runAction does nothing more for
// it. One already under way for the name makes a second needless.
void TQERNFileTransferQueue::syncDocument(const std::string& serverName, const std::u16string& localName) {
  if (isActive(serverName)) return;
  queueRequest("", serverName, false, "", false, false, kFTActionSync, localName);
}

// ---- Commands -------------------------------------------------------------------------------------------

void TQERNFileTransferQueue::resumeAll() {
  setTimer(!requests_.empty());
  // Walks a copy of the list, because requeue may start a transfer and so call a handler that
  // changes requests_.
  for (TQERNFileTransferRequest* request : std::vector(requests_)) {
    if (request->state == ftrsPaused || request->state == ftrsFailed) requeue(request);
  }
  changed();
}

// The transfer stops after its current chunk. Its thread then arrives in threadFinished with
// ftsCancelled, which is not treated as finished or failed, so the request remains listed as
// paused.
void TQERNFileTransferQueue::pause(TQERNFileTransferRequest* request) {
  if (indexOf(request) < 0) return;
  if (auto* transfer = dynamic_cast<TQERNFileTransfer*>(request->transfer())) transfer->cancel();
  request->state = ftrsPaused;
  changed();
}

// What happens depends on the request: with a thread at work it is stopped and kept as paused, a
// paused one stays as it is, and a waiting or failed one without a thread is removed and freed.
void TQERNFileTransferQueue::cancel(TQERNFileTransferRequest* request) {
  if (indexOf(request) < 0) return;
  if (TQERNFileTransferThread* thread = threadOf(request)) {
    thread->transfer->cancel();
    request->state = ftrsPaused;
    // The thread ends once its transfer has stopped; threadFinished then frees it.
    thread->terminateRequested = true;
  } else if (request->state == ftrsRunning || request->state == ftrsPaused) {
    request->state = ftrsPaused;
  } else {
    removeRequest(request);
  }
  changed();
}

void TQERNFileTransferQueue::restore(TQERNFileTransferRequest* request) {
  if (indexOf(request) < 0) return;
  // Starts at once, without the limits that insertRequest observes. While an old thread still
  // holds the request's transfer nothing starts, since a second transfer would write to the same
  // file.
  if (request->state != ftrsRunning && threadOf(request) == nullptr) startRequest(request);
  request->errorText.clear();
  changed();
}

void TQERNFileTransferQueue::cancelAll() {
  // From the last to the first: cancelling one removes at most that one, so the indices below stay.
  for (std::size_t i = requests_.size(); i > 0; --i) {
    if (i <= requests_.size()) cancel(requests_[i - 1]);
  }
}

void TQERNFileTransferQueue::restoreAll() {
  for (TQERNFileTransferRequest* request : std::vector(requests_)) {
    // Waiting requests are started too, not just the paused and failed ones that resumeAll takes.
    if (request->state != ftrsRunning) restore(request);
  }
}

// ---- Timer and speed ------------------------------------------------------------------------------------

void TQERNFileTransferQueue::timerTick() {
  if (pool_ == nullptr || QERNApplicationTerminating()) return;
  // Picks up progress messages that came too soon after the last post to get one of their own.
  applyProgress();
  // Gets a stalled queue going, for example once the pool is online again. One start is enough
  // here, because threadFinished goes on to the next waiting request.
  if (runningCount() == 0 && !requests_.empty() && poolOnline()) {
    if (TQERNFileTransferRequest* request = firstWaiting()) startRequest(request);
  }
  if (runningCount() > 0) {
    std::lock_guard guard(lock_);
    // The newest bucket is at the front, where progress adds its bytes; the oldest fall off at the
    // back, which keeps the average to recent ticks.
    speed_.push_front({std::chrono::steady_clock::now(), 0});
    while (speed_.size() > static_cast<std::size_t>(kQERNSpeedBuckets)) speed_.pop_back();
  }
  changed();
}

std::string TQERNFileTransferQueue::speedText() const {
  std::int64_t bytes = 0;
  std::int64_t seconds = 0;
  {
    std::lock_guard guard(lock_);
    if (!speed_.empty()) {
      for (const SpeedBucket& bucket : speed_) bytes += bucket.bytes;
      // Measured from the start of the oldest bucket. Buckets of 1000, 2000 and 3000 bytes, the
      // oldest begun 3 seconds ago, give 6000 / 3 = 2000 bytes per second.
      seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - speed_.back().start)
                    .count();
    }
  }
  // Below two seconds the average would jump about, and the test also rules out a division by
  // zero.
  if (seconds < 2 || runningCount() == 0) return "Speed: None";
  return "Speed: " + IntToGMKBytes(bytes / seconds) + "/sec";
}

// ---- Progress and finished transfers --------------------------------------------------------------------

void TQERNFileTransferQueue::progress(TQERNFileTransfer* sender, std::int64_t position, std::int64_t delta,
                                      std::int64_t total) {
  // Runs on the worker thread and may run on several at once. It changes shared members under
  // lock_ and leaves the requests and the view alone.
  if (QERNApplicationTerminating()) return;
  bool post = false;
  {
    std::lock_guard guard(lock_);
    if (speed_.empty()) speed_.push_front({std::chrono::steady_clock::now(), 0});
    speed_.front().bytes += delta;
    // One message for each server name: a newer one overwrites the older, so a slow user interface
    // gets the latest position and no backlog.
    ProgressMessage& message = messages_[sender->serverName];
    message.transfer = sender;
    message.total = total;
    message.position = position;
    // One post at a time, at most every 0.1 s; messages that come meanwhile wait for it (or for the next
    // one, or for the timer), so that several transfers running together all keep showing progress.
    const auto now = std::chrono::steady_clock::now();
    if (!postPending_ && now - lastPost_ >= kQERNProgressInterval) {
      lastPost_ = now;
      postPending_ = true;
      post = true;
    }
  }
  // Posted after lock_ is released, since applyProgress takes the same lock.
  if (post) {
    std::weak_ptr<Alive> alive = alive_;
    vdDispatcher().post([alive] {
      if (auto held = alive.lock(); held && held->queue != nullptr) held->queue->applyProgress();
    });
  }
}

void TQERNFileTransferQueue::applyProgress() {
  std::map<std::string, ProgressMessage> messages;
  {
    std::lock_guard guard(lock_);
    // The swap takes the messages out in one step, so the requests and the view are updated
    // without holding up the workers. Clearing postPending_ lets progress post again.
    messages.swap(messages_);
    postPending_ = false;
  }
  for (const auto& [serverName, message] : messages) {
    if (TQERNFileTransferRequest* request = findRequest(message.transfer, serverName)) {
      // The narrowing keeps the value, because a transfer refuses files above 0x7FFFFFFF bytes,
      // the largest 32-bit signed number.
      request->total = static_cast<std::int32_t>(message.total);
      request->position = static_cast<std::int32_t>(message.position);
    }
  }
  if (!messages.empty()) view_.progressChanged();
}

void TQERNFileTransferQueue::tellListeners(const std::string& serverName, bool isDownload) {
  // Walks a copy, so that a listener may remove itself while it is being told.
  for (IQERNFileTransferListener* listener : std::vector(listeners_))
    listener->transferFinished(serverName, isDownload);
}

// Runs on the user-interface thread after each transfer. It either hands the thread to the next
// waiting request or ends it, then settles the request by the transfer's last state, and runs the
// queued actions at the end.
void TQERNFileTransferQueue::threadFinished(TQERNFileTransferThread* thread) {
  applyProgress();
  const auto held =
      std::find_if(threads_.begin(), threads_.end(), [&](const auto& item) { return item.get() == thread; });
  // The thread may have been ended before this post ran; its address is then no longer listed and
  // must not be used.
  if (held == threads_.end()) return;
  TQERNFileTransfer* transfer = thread->transfer;
  TQERNFileTransferRequest* request = findRequest(transfer, transfer->serverName);
  if (thread->terminateRequested) {
    // Cancelled by the user: the request stays paused, the thread and its transfer go.
    endThread(thread);
    releaseTransfer(request, transfer);
    changed();
    return;
  }
  if (request == nullptr) {
    reportFT("Thread finished, but find request hasn't been found!");
    endThread(thread);
    releaseTransfer(nullptr, transfer);
    changed();
    return;
  }

  // The results are copied now, because the transfer is released, or refilled for another request,
  // further down.
  request->transferState = transfer->state;
  request->errorText = transfer->errorText;
  request->total = static_cast<std::int32_t>(transfer->totalSize.load());
  TQERNConnector* connector = transfer->connector();
  request->statusText = connector != nullptr ? connector->getStateText() : std::string(SQERNFTTransfering);
  const std::uint8_t state = request->transferState;
  // A cancelled transfer is left out, so pausing one does not start the next waiting request.
  const bool ended =
      state == ftsFinished || state == ftsConnectionLost || state == ftsFailed || state == ftsFinishedEmpty;

  // runningCount still includes this thread, hence "<=": if the limit were 2, this thread and one
  // other would pass.
  if (runningCount() <= kQERNMaxBackgroundTransfers && !requests_.empty() && !QERNApplicationTerminating() && ended &&
      poolOnline()) {
    // An upload, a failure or a download with a foreground action still needs its own handling
    // below, so the next request gets a new thread. This request is not ftrsWaiting, so
    // firstWaiting cannot return it.
    if (request->uploader || state != ftsFinished || !isBackgroundAction(request->action)) {
      if (TQERNFileTransferRequest* next = firstWaiting()) startRequest(next);
    } else if (TQERNFileTransferRequest* next = firstWaiting()) {
      tellListeners(request->serverName, true);
      // The finished background download hands its thread and transfer to the next waiting one. Its own
      // action (a copy to disk) still runs: the file must not be left undelivered.
      request->state = ftrsDone;
      // queueAction copies the values it needs, as removeRequest frees the request just below.
      if (fileSizeOf(fs::path(request->localName)) > 0) queueAction(*request);
      request->setTransfer(nullptr);
      removeRequest(request);
      next->setTransfer(transfer);
      // The worker is idle between its post and resume(), so the transfer can be refilled without
      // a lock. That has to be complete before resume().
      fillTransfer(*transfer, *next);
      next->state = ftrsRunning;
      if (OnTransferListChanged) OnTransferListChanged(next, !next->uploader, 1, next->localName);
      thread->resume();
      changed();
      // After the thread is under way, because an action may ask for a file name and take its
      // time.
      runActions();
      return;
    }
  }

  // From here on thread is invalid; state was copied above, and transfer lasts until
  // releaseTransfer.
  endThread(thread);
  releaseTransfer(request, transfer);
  switch (state) {
    case ftsFinished:
      request->state = ftrsDone;
      if (fileSizeOf(fs::path(request->localName)) > 0) {
        if (request->uploader) {
          // Takes the digest of the local copy that was sent, not of the user's original file.
          updateUploadedRecord(*request);
        } else {
          queueAction(*request);
        }
      }
      tellListeners(request->serverName, !request->uploader);
      break;
    case ftsConnectionLost:
    case ftsFailed:
    case ftsFinishedEmpty:
      request->state = ftrsFailed;
      request->statusText = request->errorText;
      if (state == ftsConnectionLost) {
        // Counted before the test: if the limit were 3, three lost connections would be tried
        // again and the fourth would fail.
        ++request->retries;
        if (request->retries <= kQERNMaxTransferRetries) {
          requeue(request);
        } else {
          // Makes the block below treat the exhausted request like any other failure.
          request->transferState = ftsFailed;
        }
      }
      if (request->transferState == ftsFailed) {
        if (!request->uploader && isBackgroundAction(request->action)) {
          removeRequest(request);
          // removeRequest has freed it, and the test after the switch must not read it.
          request = nullptr;
        } else if (request->errorText.find(SQERNFTServerDigestDifferent) != std::string::npos) {
          requeue(request);
        }
      }
      break;
    default:
      break;
  }
  // Finished requests leave the list here; failed ones that were kept stay visible with their
  // error text and can be restored.
  if (request != nullptr && request->state == ftrsDone) removeRequest(request);
  changed();
  runActions();
}

void TQERNFileTransferQueue::updateUploadedRecord(const TQERNFileTransferRequest& request) {
  // Does nothing unless queueUpload has named the record and the transfer had content.
  if (database_ == nullptr || request.recordTable.empty() || request.recordId.empty() || request.total <= 0) return;
  TChainItem* values = new TParamItem("sha1", new TParamItem("size", nullptr, std::int64_t{request.total}),
                                      getFileSHA1(fs::path(request.localName)));
  TChainItem* where = new TWhereItem("id", nullptr, request.recordId, "=");
  // The added references hold both chains until the releases at the end, also when changeRecord
  // raises.
  addRef(values);
  addRef(where);
  try {
    changeRecord(*database_, qaUpdate, request.recordTable, values, where);
  } catch (const std::exception& error) {
    QERNreportException(error, nullptr, false);
  }
  release(values);
  release(where);
}

// ---- Actions on finished downloads ----------------------------------------------------------------------

void TQERNFileTransferQueue::queueAction(const TQERNFileTransferRequest& request) {
  // Stored by value, since the request is usually freed before the action runs.
  actions_.push_back({request.action, request.serverName, request.originalFileName, request.localName,
                      request.saveToPath, request.recordServerId});
}

void TQERNFileTransferQueue::runActions() {
  // An action may lead back here, for instance if messages are handled while a question is open.
  // The inner call returns, and the outer loop takes whatever was added, so actions run one at a
  // time and in order.
  if (actionsRunning_) return;
  actionsRunning_ = true;
  while (!actions_.empty() && !shutDown_) {
    // Copied before the pop, which destroys the entry, and the pop comes before the run, so an
    // action that fails is not repeated.
    const FileAction action = actions_.front();
    actions_.pop_front();
    try {
      runAction(action);
    } catch (const EAbort&) {
    } catch (const std::exception& error) {
      QERNreportException(error, nullptr, true);
    }
  }
  actionsRunning_ = false;
}

void TQERNFileTransferQueue::runAction(const FileAction& action) {
  const fs::path modified = modifiedCopyOf(action.recordServerId, action.serverName);
  std::error_code error;
  // A copy modified locally goes before the stored file, so that saving or opening shows the
  // latest content.
  const fs::path source = !modified.empty() && fs::exists(modified, error) ? modified : fs::path(action.localName);
  // An empty action means "open".
  const std::string name = action.action.empty() ? std::string(kFTActionOpen) : action.action;
  if (name == kFTActionSave || name == kFTActionSaveToDisk) {
    saveCopy(action, source);
  } else if (name == kFTActionOpen) {
    openCopy(action, source);
  } else if (name == kFTActionOpenFromPath) {
    FileAction fromPath = action;
    // Ignores the source found above: the file at saveToPath is opened where it lies.
    openCopy(fromPath, fs::path(platform::toWide(action.saveToPath)));
  } else if (name == kFTActionStore || name == kFTActionSync) {
    // Kept in the transfer folder; nothing more to do.
  } else {
    const bool handled =
        OnFileAction && OnFileAction(name, action.serverName, action.originalFileName, action.localName);
    if (!handled) {
      std::string text = replaceFirstText(SQERNFTUnknownOperation, "%s", name);
      text = replaceFirstText(text, "%s", platform::fromWide(action.originalFileName));
      errorMessage(kQuestionFTUnknownOperation, platform::toWide(text));
    }
  }
}

// Finds the target in three steps: an existing folder gets the file under its own name, a full
// path is used as it stands for kFTActionSaveToDisk if its folder exists, and otherwise the view
// is asked.
void TQERNFileTransferQueue::saveCopy(const FileAction& action, const fs::path& source) {
  std::error_code error;
  const fs::path saveTo(platform::toWide(action.saveToPath));
  // The original name comes from the server: only its file part names the copy.
  std::u16string fileName = safeFilePart(action.originalFileName);
  if (fileName.empty()) fileName = safeFilePart(source.u16string());
  if (!saveTo.empty() && fs::is_directory(saveTo, error)) {
    if (!copyOver(source, saveTo / fileName)) reportFT("can't save " + (saveTo / fileName).string());
    return;
  }
  if (action.action == kFTActionSaveToDisk && !saveTo.empty() && saveTo.has_parent_path() &&
      fs::is_directory(saveTo.parent_path(), error)) {
    if (!copyOver(source, saveTo)) reportFT("can't save " + saveTo.string());
    return;
  }
  const fs::path chosen = view_.askSaveFileName(fileName);
  // No name was chosen, so nothing is saved and nothing is reported.
  if (chosen.empty()) return;
  if (!copyOver(source, chosen)) reportFT("can't save " + chosen.string());
}

// Opens a copy in the temporary folder, so that a program changing the file leaves the stored one
// alone. kFTActionOpenFromPath opens the given file itself.
void TQERNFileTransferQueue::openCopy(const FileAction& action, const fs::path& source) {
  fs::path target = source;
  if (action.action != kFTActionOpenFromPath) {
    fs::path folder = QERNApplication().temporaryFolder;
    // A subfolder for each record server keeps files of the same name from different servers
    // apart.
    if (!action.recordServerId.empty()) {
      const std::u16string sub = safeFilePart(platform::toWide(action.recordServerId));
      if (!sub.empty()) folder /= fs::path(sub);
    }
    std::u16string fileName = safeFilePart(action.originalFileName);
    if (fileName.empty()) fileName = safeFilePart(source.u16string());
    target = freeCopyName(folder, fileName);
    if (!copyOver(source, target)) {
      reportFT("can't copy " + source.string() + " to " + target.string());
      return;
    }
  }
  bool handled = false;
  if (OnOpenFile)
    OnOpenFile(target, action.serverName, handled, modifiedCopyOf(action.recordServerId, action.serverName));
  // The order of the offers matters: first the OnOpenFile handler, then the link handler, and the
  // extensions manager when neither took the file.
  if (handled) return;
  if (linkHandlerProceedURL(nullptr, target.u16string())) return;
  // Programs and scripts from the server are offered for saving, never run (unless the settings say so).
  getExtensionsManager().openFile(target.u16string());
}

fs::path freeCopyName(const fs::path& folder, const std::u16string& fileName) {
  const fs::path plain = folder / fs::path(fileName);
  std::error_code error;
  if (!fs::exists(plain, error) || fs::remove(plain, error)) return plain;
  const fs::path asPath(fileName);
  const std::u16string stem = asPath.stem().u16string();
  const std::u16string extension = asPath.extension().u16string();
  for (int n = 1;; ++n) {
    const fs::path candidate = folder / fs::path(stem + platform::toWide(std::to_string(n)) + extension);
    if (!fs::exists(candidate, error) || fs::remove(candidate, error)) return candidate;
  }
}

}  // namespace vd

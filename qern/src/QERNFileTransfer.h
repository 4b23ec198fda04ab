// One file moved between the local disk and the server over a connection of its own (connection kind
// "fileTransfer"): a download that resumes a partly received file, an upload that resumes a partly sent one,
// each checked by SHA-1 at the end. The file-transfer manager creates one TQERNFileTransfer per request, fills
// its fields and calls run() on a worker thread; cancel() may come from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "lib/common/vdDateUtils.h"
#include "qern/src/QERNConnectorPool.h"
#include "qern/src/QERNLists.h"

namespace vd {

// ---- Texts ----------------------------------------------------------------------------------------------

inline constexpr const char* SQERNCantMakeLocalCopy = "Can't make local copy of %s";
inline constexpr const char* SQERNFileDoesNotExist = "File does not exist";
inline constexpr const char* SQERNTransferDigestDifferent = "The server received a different file than the client";
inline constexpr const char* SQERNTransferTooLarge =
    "The file %s is too large to transfer: files of 2 GiB and more are not supported";
inline constexpr const char* SQERNInvalidServerFileName = "Invalid file name from the server: %s";
inline constexpr const char* SQERNTransferBadSize = "Invalid file size %s from the server";
inline constexpr const char* SQERNCantReplacePartial = "Can't replace the partial file %s";

// ---- Limits ---------------------------------------------------------------------------------------------

inline constexpr const char* kQERNFileTransferClientName = "fileTransfer";
// The wire carries sizes and offsets as 32-bit numbers: the largest file a transfer moves.
inline constexpr std::int64_t kQERNMaxTransferSize = 0x7FFFFFFF;
// A download chunk's length is a 16-bit word.
inline constexpr int kQERNDownloadChunkSize = 65535;
// How often one run tries a file again after a digest mismatch before it fails.
inline constexpr int kQERNTransferDigestAttempts = 3;
// The partial download beside the local file: localName + this ending.
inline constexpr char16_t kQERNTransferTempEnding[] = u".~temp";

// ---- States ---------------------------------------------------------------------------------------------

enum TQERNFileTransferState : std::uint8_t {
  ftsIdle = 0,            // ready to run (poolAttached)
  ftsRunning = 1,         // setFiles
  ftsFinished = 2,        // finishState; a download whose local file already exists
  ftsCopying = 4,         // copying originalFileName to localName before an upload
  ftsConnectionLost = 5,  // set by the manager's worker on a QERNConnectException
  ftsFailed = 6,
  ftsFinishedEmpty = 7,  // finished, but the file was empty
  ftsCancelled = 8,      // cancel requested, then cancelled
};

// ---- Free routines --------------------------------------------------------------------------------------

// The SHA-1 of the whole file (count -1) or of its first count bytes (the whole file when it is shorter), as
// 40 upper-case hexadecimal characters; empty when the file does not exist or cannot be read.
std::string getFileSHA1(const std::filesystem::path& fileName, std::int64_t count = -1);
// Whether an existing local file counts as already downloaded: always true.
bool checkLocalExistence();

// ---- TQERNFileTransfer ----------------------------------------------------------------------------------

class TQERNFileTransfer : public TQERNClient {
 public:
  // sender, position, bytes since the previous event, total; called on the transferring thread.
  using TProgressEvent =
      std::function<void(TQERNFileTransfer* sender, std::int64_t position, std::int64_t delta, std::int64_t total)>;

  // Bound to the pool with compression on, without connecting.
  explicit TQERNFileTransfer(TQERNConnectorPool* pool);
  // Unless the application is terminating: leaves the list of transfers and deletes the partial download.
  // Then disconnects.
  ~TQERNFileTransfer() override;

  std::string getClientName() const override { return kQERNFileTransferClientName; }
  // Reset: state 0, startTime now, running false, errorText empty.
  void poolAttached() override;
  // A pool that goes away cancels a running transfer and never frees it: the transfer belongs to whoever
  // created it (the manager and its worker thread), which frees it.
  bool terminateWorkerThread() override;

  const std::u16string& getLocalName() const { return localName; }
  void setLocalName(std::u16string name) { localName = std::move(name); }
  // Repairs the local name (folder part kept), takes both names when they differ ignoring case, then
  // running true and state 1.
  void setFiles(const std::string& serverName, std::u16string localName);

  // Performs the transfer the fields describe: false when it is already running or no logged-in connector
  // can be had. A digest mismatch is tried again up to kQERNTransferDigestAttempts times in all. Errors
  // (QERNServerException, QERNConnectException, QERNException) are raised to the caller.
  bool run();
  // The two exchanges; run calls them with the object's own fields.
  bool download(const std::string& recordServerId, const std::string& serverName, std::u16string localName);
  bool upload(const std::string& recordServerId, const std::string& serverName, std::u16string localName);
  // State 8; the running exchange stops after its current chunk and sends "QUIT".
  void cancel() { state = ftsCancelled; }
  // Ends the transfer for good (its queue or its pool goes): state 8, and its line is cut wherever it waits,
  // the host-name lookup, the connect and the server included, as a std::jthread's stop does.
  void stop() {
    cancel();
    ending_.request_stop();
  }
  // position := p; OnProgress once per whole-percentage step.
  void setProgress(std::int64_t position);
  // An exchange that did not succeed first fails (state 6) unless it was cancelled; then endTime now, running
  // false; state 1 becomes 2 (errorText empty, total above 0), 7 (errorText empty, total 0) or 6 (errorText set).
  void finishState(bool succeeded);
  // "QUIT" on the held connector, then it goes back to the pool; errors are ignored.
  void disconnect();

  // The relative local path of a server file name: leading digits of the file part become dated folders
  // (20081231report.doc -> 2008\12\31\report.doc). Raises QERNException SQERNInvalidServerFileName for a
  // name that would lead out of its folder (".." elements, a root, a drive), whatever its form, for one that
  // names no file below it ("." or "./" the folder itself, "a\." a folder), and for one with NUL, control
  // characters or, in the wide form, a surrogate without its pair.
  static std::u16string serverNameToPath(std::string_view serverName);
  // The local file of a server name inside the transfer folder (serverNameToPath, resolved inside it).
  // Raises as serverNameToPath does.
  static std::filesystem::path serverNameToLocalPath(const std::filesystem::path& folder,
                                                     std::string_view serverName);

  // ---- Fields (the manager fills and reads them) ----

  std::u16string localName;  // full local path (download target, or upload source in the transfer folder)
  TProgressEvent OnProgress;
  TDateTime startTime = 0;
  TDateTime endTime = 0;
  std::string serverName;          // the file's name on the server, sent on the wire
  std::u16string originalFileName;  // uploads: the user's file, first copied to localName
  std::string action;               // what the manager does with the file when done
  std::u16string saveToPath;        // target folder or file chosen by the user
  bool uploader = false;
  std::atomic<std::int64_t> totalSize{0};
  std::atomic<std::int64_t> position{0};  // bytes present so far, a resumed part included
  std::uint8_t percent = 0;
  std::atomic<bool> running{false};
  bool deleteOnFinish = false;  // uploads: delete originalFileName once copied
  std::string errorText;        // filled by the manager's worker
  std::atomic<std::uint8_t> state{ftsIdle};
  std::string recordServerId;  // kept, not sent
  std::int64_t lastProgressPosition = 0;
  std::u16string tempFileName;  // the partial download

 private:
  std::stop_source ending_;  // its connectors are made under it (stop)
};

// ---- The process-wide list of transfers -----------------------------------------------------------------

// Transfers that the program keeps beyond their requests (nothing here adds to it); a transfer leaves it
// when destroyed. At the end of the program freeQERNFileTransfers frees those it still holds.
class TQERNFileTransfererList {
 public:
  void add(TQERNFileTransfer* transfer);
  void remove(TQERNFileTransfer* transfer);
  bool contains(const TQERNFileTransfer* transfer) const;
  int count() const;

 private:
  friend void freeQERNFileTransfers();
  mutable TQERNNotifiedObjectListWithCS list_;
};

TQERNFileTransfererList& QERNFileTransfererList();
void freeQERNFileTransfers();

}  // namespace vd

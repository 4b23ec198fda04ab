// One queued file transfer of the file-transfer manager (TQERNFileTransferRequest) and the queue file
// "transfers.vdf" that keeps the queue from one run of the client to the next. Here too: where the user's
// modified copy of a server file lies (never outside its folder).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/vdExceptions.h"
#include "qern/src/QERNObjects.h"

namespace vd {

// The queue file could not be read or written.
VD_DECLARE_EXCEPTION(EQERNTransferQueueError, Exception);

inline constexpr const char* kQERNTransferQueueFileName = "transfers.vdf";
inline constexpr const char* kQERNStoredFilesFolderName = "storedFiles";
inline constexpr const char* kQERNModifiedFilesFolderName = "modifiedFiles";
// A queue file larger than this is refused before it is read.
inline constexpr std::uintmax_t kQERNMaxTransferQueueFileSize = 64ull * 1024 * 1024;

// Request states.
enum TQERNFileTransferRequestState : std::uint8_t {
  ftrsNew = 0,
  ftrsWaiting = 1,
  ftrsRunning = 2,
  ftrsPaused = 3,
  ftrsFailed = 4,
  ftrsDone = 5,
};

// Actions on a finished download.
inline constexpr const char* kFTActionOpen = "open";
inline constexpr const char* kFTActionSave = "save";
inline constexpr const char* kFTActionSaveToDisk = "savetodisk";
inline constexpr const char* kFTActionOpenFromPath = "openFromPath";
inline constexpr const char* kFTActionStore = "store";
inline constexpr const char* kFTActionSync = "sync";

// "sync", "store" and "savetodisk" run without the user waiting for them; they queue behind the ten
// transfers that may run at once.
bool isBackgroundAction(std::string_view action);

class TQERNFileTransferRequest : public TQERNObject {
 public:
  TQERNFileTransferRequest() = default;
  ~TQERNFileTransferRequest() override;

  // The transfer that runs the request (a TQERNFileTransfer), watched: cleared when it is destroyed.
  TQERNObject* transfer() const;
  void setTransfer(TQERNObject* transfer);
  void objectDestroyed(TQERNObject* other) override;

  std::uint8_t state = ftrsNew;
  std::string serverName;
  std::u16string originalFileName;
  std::u16string localName;
  std::string action;
  bool deleteOnFinish = false;
  std::string saveToPath;
  std::string recordServerId;
  std::string errorText;
  std::int32_t retries = 0;
  std::uint8_t transferState = 0;  // the transfer's last state
  std::string statusText;
  std::int32_t position = 0;
  std::int32_t total = 0;
  bool uploader = false;
  std::string recordTable;  // the record whose "sha1" and "size" follow a finished upload
  std::string recordId;

 private:
  TQERNObject* transfer_ = nullptr;
};

// One "file" element of the queue file.
struct TQERNTransferQueueEntry {
  std::u16string localName;
  std::u16string originalFileName;
  std::string serverFileName;
  std::string action;
  bool deleteOnFinish = false;
  bool uploader = false;
  std::string saveToPath;
  std::string recordServerId;
  // Written only for a paused or failed request ("state" element, 3 or 4), so that it comes back so;
  // readers that do not know the element queue it again.
  std::uint8_t state = ftrsWaiting;

  bool operator==(const TQERNTransferQueueEntry&) const = default;
};

TQERNTransferQueueEntry queueEntryOf(const TQERNFileTransferRequest& request);

// Writes the entries, in order, as the XML document "transfers" (UTF-8; 8-bit texts are converted from the
// system code page). A temporary file takes the old one's place by a rename. Raises EQERNTransferQueueError
// when the file cannot be written; the old file is then untouched.
void writeTransferQueueFile(const std::filesystem::path& file, const std::vector<TQERNTransferQueueEntry>& entries);
// Reads the entries of the file. An element without a server file name is dropped. Raises
// EQERNTransferQueueError for a missing, unreadable, too large or malformed file.
std::vector<TQERNTransferQueueEntry> readTransferQueueFile(const std::filesystem::path& file);

// The user's modified copy: user folder/"modifiedFiles"/recordServerId/serverName; empty when either name
// is empty or would lead out of the folder.
std::filesystem::path modifiedCopyPath(const std::filesystem::path& userFolder, const std::string& recordServerId,
                                       const std::string& serverName);

}  // namespace vd

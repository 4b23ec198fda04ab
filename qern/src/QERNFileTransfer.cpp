#include "qern/src/QERNFileTransfer.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

#include "lib/common/commonFunctions.h"
#include "lib/common/tools.h"
#include "lib/common/vdScopeGuard.h"
#include "lib/common/vdStreams.h"
#include "platform/CodePage.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNMessageDigests.h"
#include "qern/src/QERNTexts.h"
#include "qern/src/QERNValues.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kFileDigestPiece = 65535;

fs::path pathOf(const std::u16string& name) { return fs::path(name); }

bool fileExists(const std::u16string& name) {
  std::error_code error;
  return !name.empty() && fs::is_regular_file(pathOf(name), error);
}

std::string upperHex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

std::string displayName(const std::u16string& name) { return platform::fromWide(name); }

// The server's words for a digest that did not match (its own text, and the framework's).
bool isDigestMismatch(const std::string& message) {
  return message.find("received a different file") != std::string::npos ||
         message.find("Server has received different") != std::string::npos;
}

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Whether a relative path stays inside its folder: not empty, no root or drive, no element that climbs.
// Windows drops trailing dots and blanks from a name, so ". ." or "..." climbs there as ".." does.
bool staysInside(std::u16string_view path) {
  if (path.empty() || isSeparator(path.front())) return false;
  if (path.find(u':') != std::u16string_view::npos) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    const std::u16string_view element = path.substr(start, end - start);
    const bool onlyDotsAndBlanks =
        !element.empty() && element.find_first_not_of(u". ") == std::u16string_view::npos;
    if (onlyDotsAndBlanks && std::count(element.begin(), element.end(), u'.') >= 2) return false;
    start = end + 1;
  }
  return true;
}

// Whether the last element of a relative path names a file: not empty, and not made of dots and blanks
// alone (".", ". ", which name the folder itself, or "a\." its subfolder, as Windows reads them).
bool namesAFile(std::u16string_view path) {
  std::size_t start = path.size();
  while (start > 0 && !isSeparator(path[start - 1])) --start;
  return path.substr(start).find_first_not_of(u". ") != std::u16string_view::npos;
}

// Characters that no file name may hold: NUL (the system would cut the name there), control characters,
// and UTF-16 surrogates that are not a pair (no file system name can spell them).
bool hasInvalidCharacter(std::u16string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (c < u' ') return true;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return true;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

}  // namespace

// ---- Free routines --------------------------------------------------------------------------------------

std::string getFileSHA1(const fs::path& fileName, std::int64_t count) {
  std::error_code error;
  if (!fs::is_regular_file(fileName, error)) return {};
  try {
    TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
    TSHA1 digest;
    std::vector<std::uint8_t> buffer(kFileDigestPiece);
    std::int64_t left = count < 0 ? file.Size() : std::min(count, file.Size());
    while (left > 0) {
      const std::int64_t got = file.Read(buffer.data(), std::min(left, kFileDigestPiece));
      if (got <= 0) break;
      digest.Transform(buffer.data(), got);
      left -= got;
    }
    digest.Complete();
    return upperHex(digest.GetDigest());
  } catch (const EStreamError&) {
    return {};
  }
}

bool checkLocalExistence() { return true; }

// ---- TQERNFileTransfer ----------------------------------------------------------------------------------

TQERNFileTransfer::TQERNFileTransfer(TQERNConnectorPool* pool)
    : TQERNClient(kQERNFileTransferClientName, pool, true) {
  setStopToken(ending_.get_token());
  poolAttached();
}

TQERNFileTransfer::~TQERNFileTransfer() {
  try {
    if (!QERNApplicationTerminating()) {
      QERNFileTransfererList().remove(this);
      if (fileExists(tempFileName)) deleteFileEx(pathOf(tempFileName));
    }
    disconnect();
  } catch (...) {
  }
}

void TQERNFileTransfer::poolAttached() {
  state = ftsIdle;
  startTime = Now();
  running = false;
  errorText.clear();
}

bool TQERNFileTransfer::terminateWorkerThread() {
  if (running) stop();
  return true;
}

void TQERNFileTransfer::setFiles(const std::string& serverName, std::u16string localName) {
  fixFileNameVar(localName, true);
  if (!isSameName(localName, this->localName)) this->localName = std::move(localName);
  if (!isSameName(serverName, this->serverName)) this->serverName = serverName;
  running = true;
  state = ftsRunning;
}

void TQERNFileTransfer::setProgress(std::int64_t p) {
  position = p;
  const std::int64_t total = totalSize;
  // 64-bit arithmetic: p * 100 cannot overflow for any size a transfer accepts.
  const std::int64_t value = total > 0 ? std::clamp<std::int64_t>(p * 100 / total, 0, 100) : 0;
  const auto percentage = static_cast<std::uint8_t>(value);
  if (percentage == percent) return;
  percent = percentage;
  if (OnProgress) OnProgress(this, p, p - lastProgressPosition, total);
  lastProgressPosition = p;
}

void TQERNFileTransfer::finishState(bool succeeded) {
  if (!succeeded && state != ftsCancelled) state = ftsFailed;
  endTime = Now();
  running = false;
  if (state != ftsRunning) return;
  if (!errorText.empty()) {
    state = ftsFailed;
  } else {
    state = totalSize != 0 ? ftsFinished : ftsFinishedEmpty;
  }
}

void TQERNFileTransfer::disconnect() {
  TQERNConnector* line = connector();
  if (line == nullptr) return;
  try {
    line->quit();
  } catch (...) {
  }
  try {
    releaseConnector();
  } catch (...) {
  }
}

bool TQERNFileTransfer::run() {
  if (running) return false;
  poolAttached();
  if (TQERNConnector* line = connector(); line != nullptr && !line->isConnected()) releaseConnector();
  if (connector() == nullptr) {
    if (pool() == nullptr) return false;
    reconnect();
  }
  TQERNConnector* line = connector();
  if (line == nullptr || (!line->isConnected() && !line->ensureConnected())) return false;

  if (uploader) {
    const bool copyFirst = !isSameName(localName, originalFileName) && fileExists(originalFileName) &&
                           !fileExists(localName);
    if (copyFirst) {
      state = ftsCopying;
      setProgress(0);
      std::error_code error;
      const fs::path target = pathOf(localName);
      fs::create_directories(target.parent_path(), error);
      if (!fs::copy_file(pathOf(originalFileName), target, fs::copy_options::overwrite_existing, error) || error) {
        state = ftsFailed;
        setProgress(0);
        throw QERNException(formatQERNText(SQERNCantMakeLocalCopy, {displayName(originalFileName)}));
      }
      if (deleteOnFinish && fileExists(originalFileName)) deleteFileEx(pathOf(originalFileName));
    }
  }

  // A digest mismatch means the bytes went wrong on the way (or on disk); the file is sent or fetched again a
  // few times, and then the transfer fails, rather than looping on a file that never matches.
  for (int attempt = 1;; ++attempt) {
    try {
      return uploader ? upload(recordServerId, serverName, localName)
                      : download(recordServerId, serverName, localName);
    } catch (const QERNException& error) {
      if (!isDigestMismatch(error.what()) || attempt >= kQERNTransferDigestAttempts || state == ftsCancelled) {
        throw;
      }
      // A partial file whose bytes did not match cannot be resumed: fetch the whole file again.
      if (!uploader && fileExists(tempFileName)) deleteFileEx(pathOf(tempFileName));
      TQERNConnector* again = connector();
      if (again == nullptr || (!again->isConnected() && !again->ensureConnected())) throw;
    }
  }
}

bool TQERNFileTransfer::download(const std::string& recordServerId, const std::string& serverName,
                                 std::u16string localName) {
  fixFileNameVar(localName, true);
  std::error_code error;
  fs::create_directories(pathOf(localName).parent_path(), error);
  if (state == ftsCancelled) return true;

  setFiles(serverName, localName);
  std::vector<std::uint8_t> buffer(kQERNDownloadChunkSize);
  this->recordServerId = recordServerId;
  TSHA1 digest;

  if (fileExists(this->localName) && checkLocalExistence()) {
    state = ftsFinished;
    endTime = Now();
    running = false;
    return true;
  }

  tempFileName = this->localName + kQERNTransferTempEnding;
  std::int64_t offset = 0;
  for (int attempts = 0; fileExists(tempFileName) && attempts < 10; ++attempts) {
    const std::uintmax_t size = fs::file_size(pathOf(tempFileName), error);
    if (error) {
      tempFileName += u"x";
      continue;
    }
    offset = static_cast<std::int64_t>(size);
    break;
  }

  std::unique_ptr<TFileStream> file;
  bool succeeded = false;
  bool result = true;
  auto cleanUp = [&] {
    finishState(succeeded);
    file.reset();
    // Only a finished download replaces the local file; without a received file the local one is never
    // touched.
    if (succeeded && fileExists(tempFileName)) {
      if (fileExists(this->localName)) {
        if (fs::file_size(pathOf(this->localName), error) == fs::file_size(pathOf(tempFileName), error)) {
          deleteFileEx(pathOf(tempFileName));
        } else {
          deleteFileEx(pathOf(this->localName));
        }
      }
      if (fileExists(tempFileName)) {
        fs::rename(pathOf(tempFileName), pathOf(this->localName), error);
        if (error) state = ftsFailed;
      }
    }
  };

  TScopeGuard cleanUpOnExit([&] { cleanUp(); });
  TQERNConnector* line = connector();
  if (line == nullptr) throw QERNConnectException(SQERNSocketDisconnected);

  bool resumed = false;
  if (fileExists(tempFileName) && line->serverSubVersion() > 0 && offset > 0 && offset < kQERNMaxTransferSize) {
    line->writeString("RESUMEDOWNLOAD");
    line->writeString(serverName);
    line->writeIntAsString(offset);
    line->writeString(getFileSHA1(pathOf(tempFileName), -1));
    try {
      line->receiveOk();
      resumed = true;
    } catch (const QERNServerException&) {
      // The server cannot continue this partial file (changed on the server, or not the same bytes): it is
      // dropped and the file fetched whole on the same line, instead of failing every later try.
      deleteFileEx(pathOf(tempFileName));
    }
  }
  if (resumed) {
    file = std::make_unique<TFileStream>(pathOf(tempFileName), fmOpenReadWrite | fmShareDenyNone);
    file->Seek(offset, soBeginning);
  } else {
    offset = 0;
    // A partial file that cannot be resumed (a server without resume, an empty part) is replaced.
    if (fileExists(tempFileName)) deleteFileEx(pathOf(tempFileName));
    if (fileExists(tempFileName)) {
      throw QERNException(formatQERNText(SQERNCantReplacePartial, {displayName(tempFileName)}));
    }
    line->writeString("DOWNLOADFILE");
    line->writeString(serverName);
    line->receiveOk();
    fs::create_directories(pathOf(tempFileName).parent_path(), error);
    try {
      file = std::make_unique<TFileStream>(pathOf(tempFileName), fmCreate);
    } catch (const EFCreateError&) {
      tempFileName += u"xx";
      file = std::make_unique<TFileStream>(pathOf(tempFileName), fmCreate);
    }
  }

  const std::int64_t remaining = line->readIntAsString();
  if (remaining < 0) {
    line->disconnect();
    throw QERNException(formatQERNText(SQERNTransferBadSize, {std::to_string(remaining)}));
  }
  if (remaining > kQERNMaxTransferSize - offset) {
    // The answer's chunks are still on the way: the line cannot be used for anything else.
    line->disconnect();
    throw QERNException(formatQERNText(SQERNTransferTooLarge, {serverName}));
  }
  totalSize = remaining + offset;
  lastProgressPosition = offset;
  std::int64_t received = offset;
  std::uint16_t n = 0;
  do {
    setProgress(received);
    line = connector();
    if (line == nullptr) {
      result = false;
      break;
    }
    line->receiveOk();
    n = line->readWord();
    if (n > totalSize - received) {
      line->disconnect();
      throw QERNException(SQERNInvalidProtocolData);
    }
    if (n > 0) {
      line->readExactly(buffer.data(), n);
      file->WriteBuffer(buffer.data(), n);
      digest.Transform(buffer.data(), n);
    }
    received += n;
  } while (n != 0 && state != ftsCancelled);

  if (result && state == ftsCancelled) {
    // The partial file stays for a later resume.
    line->quit();
  } else if (result) {
    setProgress(totalSize);
    digest.Complete();
    std::uint8_t serverDigest[kSha1DigestSize];
    line->readExactly(serverDigest, kSha1DigestSize);
    line->receiveOk();
    if (!compareSha1(digest.GetDigest(), serverDigest)) throw QERNException(SQERNTransferDigestDifferent);
    succeeded = true;
  }
  return result;
}

bool TQERNFileTransfer::upload(const std::string& recordServerId, const std::string& serverName,
                               std::u16string localName) {
  if (state == ftsCancelled) return false;
  TQERNConnector* line = connector();
  if (line == nullptr) throw QERNConnectException(SQERNSocketDisconnected);
  const int chunkSize = std::clamp(line->getBlockSize(), 1, 0xFFFF);

  fixFileNameVar(localName, true);
  setFiles(serverName, localName);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(chunkSize));
  this->recordServerId = recordServerId;
  TSHA1 digest;
  std::unique_ptr<TFileStream> file;
  bool succeeded = false;
  TScopeGuard cleanUpOnExit([&] {
    // A failed upload must not read as finished to whoever looks at the state.
    finishState(succeeded);
    file.reset();
  });

  if (!fileExists(this->localName)) throw QERNException(SQERNFileDoesNotExist);
  file = std::make_unique<TFileStream>(pathOf(this->localName), fmOpenRead | fmShareDenyNone);
  const std::int64_t total = file->Size();
  if (total > kQERNMaxTransferSize) {
    throw QERNException(formatQERNText(SQERNTransferTooLarge, {displayName(this->localName)}));
  }
  totalSize = total;

  line->writeString("UPLOADFILE");
  line->writeString(serverName);
  line->writeIntAsString(total);
  std::int64_t offset = 0;
  switch (line->readStatus()) {
    case 1:
      break;
    case 2: {
      offset = line->readIntAsString();
      line->readString();  // the server's digest of its part; the final digest covers what is sent now
      if (offset >= total || offset < 0) offset = 0;
      file->Seek(offset, soBeginning);
      line->writeIntAsString(offset);
      line->receiveOk();
      break;
    }
    default:
      throw QERNException("");
  }

  lastProgressPosition = offset;
  std::int64_t sent = offset;
  std::int64_t count = 0;
  do {
    setProgress(sent);
    try {
      count = file->Read(buffer.data(), chunkSize);
      if (count < 0) throw EReadError("Stream read error");
    } catch (...) {
      line->writeByte(0);
      throw;
    }
    line->writeByte(1);
    line->writeWord(static_cast<std::uint16_t>(count));
    if (count > 0) {
      digest.Transform(buffer.data(), count);
      line->writeData(buffer.data(), count);
    }
    sent += count;
  } while (count != 0 && state != ftsCancelled);

  if (state == ftsCancelled) {
    line->quit();
  } else {
    setProgress(totalSize);
    digest.Complete();
    line->writeData(digest.GetDigest().data(), kSha1DigestSize);
    line->receiveOk();
  }
  succeeded = true;
  return true;
}

std::u16string TQERNFileTransfer::serverNameToPath(std::string_view serverName) {
  const std::u16string name = QERNWideToWide(serverName, false);
  const auto refuse = [&] {
    // The name as the message shows it: a NUL or control character would cut or garble the text.
    std::string shown(serverName);
    for (char& c : shown) {
      if (static_cast<unsigned char>(c) < 0x20) c = '?';
    }
    return QERNException(formatQERNText(SQERNInvalidServerFileName, {shown}));
  };
  if (hasInvalidCharacter(name)) throw refuse();
  std::size_t split = name.find_last_of(u"\\/");
  split = split == std::u16string::npos ? 0 : split + 1;
  const std::u16string folder = name.substr(0, split);
  const std::u16string filePart = name.substr(split);

  // Leading digits, never counting the last character.
  std::size_t digits = 0;
  while (digits + 1 < filePart.size() && filePart[digits] >= u'0' && filePart[digits] <= u'9') ++digits;
  std::u16string result;
  if (digits >= 8) {
    result = filePart.substr(0, 4) + u"\\" + filePart.substr(4, 2) + u"\\" + filePart.substr(6, 2) + u"\\" +
             filePart.substr(8);
  } else if (digits >= 6) {
    result = filePart.substr(0, 4) + u"\\" + filePart.substr(4, 2) + u"\\" + filePart.substr(6);
  } else if (digits >= 1) {
    result = filePart.substr(0, digits) + u"\\" + filePart.substr(digits);
  } else {
    result = filePart;
  }
  if (result.starts_with(u"0000\\00\\")) std::replace(result.begin(), result.end(), u'|', u'\\');
  result = folder + result;
  if (!staysInside(result) || !namesAFile(result)) throw refuse();
  return result;
}

fs::path TQERNFileTransfer::serverNameToLocalPath(const fs::path& folder, std::string_view serverName) {
  const std::u16string relative = serverNameToPath(serverName);
  fs::path result = folder;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = start;
    while (end < relative.size() && !isSeparator(relative[end])) ++end;
    const std::u16string element = relative.substr(start, end - start);
    if (!element.empty() && element != u".") result /= fs::path(element);
    start = end + 1;
  }
  return result;
}

// ---- The process-wide list of transfers -----------------------------------------------------------------

void TQERNFileTransfererList::add(TQERNFileTransfer* transfer) {
  if (transfer != nullptr && !contains(transfer)) list_.add(transfer);
}

void TQERNFileTransfererList::remove(TQERNFileTransfer* transfer) { list_.remove(transfer); }

bool TQERNFileTransfererList::contains(const TQERNFileTransfer* transfer) const {
  int index = -1;
  return list_.find(transfer, index);
}

int TQERNFileTransfererList::count() const {
  std::lock_guard guard(QERNGlobalLock());
  int live = 0;
  for (int i = 0; i < list_.count(); ++i) {
    if (list_.item(i) != nullptr) ++live;
  }
  return live;
}

TQERNFileTransfererList& QERNFileTransfererList() {
  // Never destroyed by the run time: the transfers it holds are freed by freeQERNFileTransfers while the
  // framework still stands.
  static auto* list = new TQERNFileTransfererList();
  return *list;
}

void freeQERNFileTransfers() {
  TQERNFileTransfererList& transfers = QERNFileTransfererList();
  for (;;) {
    TQERNObject* item = nullptr;
    {
      std::lock_guard guard(QERNGlobalLock());
      for (int i = 0; i < transfers.list_.count() && item == nullptr; ++i) item = transfers.list_.item(i);
      if (item != nullptr) transfers.list_.extract(item);
    }
    if (item == nullptr) break;
    delete static_cast<TQERNFileTransfer*>(item);
  }
}

}  // namespace vd

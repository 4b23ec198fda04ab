/*
 * Puts the typed package reads on top of POSIX file descriptors and reports failures as Windows
 * error codes. A file opened by name gets a stream that owns its descriptor, while one built over
 * a caller's stream merely borrows it; after that, both take the same path. The typed reads go
 * through ReadExact, which turns a short count into code 38, and a refusal by the system goes
 * through raiseFileError, which translates errno. With read-ahead the descriptor runs in front of
 * the reader, so writing and moving must first bring the two back together.
 */
#include "installer/package/vdufFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/WinCodes.h"

namespace vd {
namespace {

// A stream over a file descriptor that it owns, raising EFileError where the system refuses. A file opened
// only for reading is read ahead in blocks of 64 KiB, so that the many small reads of a package (a chunk's
// CRC, then its 4,096 bytes) do not each cost a call into the system.
class TOwnedHandleStream : public TStream {
 public:
  TOwnedHandleStream(int handle, bool readAhead) : handle_(handle) {
    if (readAhead) buffer_.resize(kReadAhead);
  }
  ~TOwnedHandleStream() override { ::close(handle_); }

  // Serves what is buffered first, then either reads straight into the caller's memory or refills
  // the buffer. A first read of 4 bytes fetches up to 65,536, and the 4,096 after it come from
  // memory. A count below the one asked for means the end of the file was reached.
  int64_t Read(void* buffer, int64_t count) override {
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
      if (bufferPos_ < bufferSize_) {
        int64_t n = std::min(bufferSize_ - bufferPos_, count - done);
        std::memcpy(out + done, buffer_.data() + bufferPos_, static_cast<size_t>(n));
        bufferPos_ += n;
        done += n;
        continue;
      }
      // The buffer is drained here, so reading past it keeps the bytes in order. Without
      // read-ahead its size is 0 and this branch is taken each time; the refill below would
      // otherwise ask for 0 bytes and mistake the answer for the end.
      if (count - done >= static_cast<int64_t>(buffer_.size())) {
        int64_t n = readSome(out + done, count - done);
        if (n == 0) break;
        done += n;
        continue;
      }
      bufferPos_ = 0;
      bufferSize_ = readSome(buffer_.data(), static_cast<int64_t>(buffer_.size()));
      if (bufferSize_ == 0) break;
    }
    return done;
  }

  int64_t Write(const void* buffer, int64_t count) override {
    dropReadAhead();
    int64_t done = 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (done < count) {
      // The system may take fewer bytes than offered, so the loop goes on from what was accepted.
      ssize_t n = ::write(handle_, in + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) raiseFileError(errno);
      if (n == 0) break;
      done += n;
    }
    return done;
  }

  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    // Asking for the position must not discard the buffer. After 4 bytes of a full buffer the
    // descriptor stands at 65,536 with 65,532 unread, which gives 4.
    if (origin == soCurrent && offset == 0) {
      // The position as the reader sees it lies behind what was read ahead.
      off_t current = ::lseek(handle_, 0, SEEK_CUR);
      if (current < 0) raiseFileError(errno);
      return current - (bufferSize_ - bufferPos_);
    }
    // A move relative to the current position counts from the descriptor, which must therefore
    // stand where the reader does.
    dropReadAhead();
    int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    off_t result = ::lseek(handle_, static_cast<off_t>(offset), whence);
    if (result < 0) raiseFileError(errno);
    return result;
  }

  int64_t Size() override {
    struct stat info {};
    if (::fstat(handle_, &info) != 0) raiseFileError(errno);
    return info.st_size;
  }

 private:
  static constexpr size_t kReadAhead = 65536;

  int64_t readSome(uint8_t* out, int64_t count) {
    for (;;) {
      ssize_t n = ::read(handle_, out, static_cast<size_t>(std::min<int64_t>(count, 1 << 30)));
      if (n >= 0) return n;
      if (errno != EINTR) raiseFileError(errno);
    }
  }

  // Moves the descriptor back to the reader's position.
  void dropReadAhead() {
    // The unread bytes are exactly how far the descriptor is ahead. A drained buffer needs no
    // system call.
    if (bufferPos_ < bufferSize_ && ::lseek(handle_, -(bufferSize_ - bufferPos_), SEEK_CUR) < 0) raiseFileError(errno);
    bufferPos_ = bufferSize_ = 0;
  }

  int handle_;
  std::vector<uint8_t> buffer_;  // empty: no read-ahead
  int64_t bufferPos_ = 0;
  int64_t bufferSize_ = 0;
};

std::string trimMessage(std::string text) {
  while (!text.empty()) {
    // Compared as unsigned, so that bytes above 127, as in UTF-8 text, are not negative and cut
    // off as control characters.
    unsigned char last = static_cast<unsigned char>(text.back());
    if (last > ' ' && last != '.') break;
    text.pop_back();
  }
  return text;
}

}  // namespace

EFileError::EFileError(int errorCode) : EFileError(errorCode, fileErrorText(errorCode)) {}

EFileError::EFileError(int errorCode, const std::string& message)
    : Exception(message, "EFileError"), errorCode_(errorCode) {}

std::string fileErrorText(int errorCode) {
  const char* text = nullptr;
  switch (errorCode) {
    case platform::ERROR_FILE_NOT_FOUND:
      text = "The system cannot find the file specified.";
      break;
    case platform::ERROR_PATH_NOT_FOUND:
      text = "The system cannot find the path specified.";
      break;
    case platform::ERROR_ACCESS_DENIED:
      text = "Access is denied.";
      break;
    case 32:
      text = "The process cannot access the file because it is being used by another process.";
      break;
    case ERROR_HANDLE_EOF:
      text = "Reached the end of the file.";
      break;
    case 80:
      text = "The file exists.";
      break;
    case 112:
      text = "There is not enough space on the disk.";
      break;
  }
  if (text == nullptr) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "File I/O error %d", errorCode);
    return buffer;
  }
  return trimMessage(text);
}

// Several errno values share one code, so the way back is ambiguous; an unlisted value becomes 31.
int windowsErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return platform::ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return platform::ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return platform::ERROR_ACCESS_DENIED;
    case EBUSY:
    case ETXTBSY:
      return 32;  // ERROR_SHARING_VIOLATION
    case EEXIST:
      return 80;  // ERROR_FILE_EXISTS
    case ENOSPC:
      return 112;  // ERROR_DISK_FULL
    case ENOMEM:
      return platform::ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
      return 206;  // ERROR_FILENAME_EXCED_RANGE
    case EINVAL:
      return platform::ERROR_INVALID_PARAMETER;
    default:
      return 31;  // ERROR_GEN_FAILURE
  }
}

// The code is translated but the text stays that of the errno: ENOSPC gives 112 with the system's
// own wording, not the one in fileErrorText.
void raiseFileError(int error) { throw EFileError(windowsErrorFromErrno(error), trimMessage(std::strerror(error))); }

TFile::TFile(const std::filesystem::path& fileName, TFileDisposition disposition, TFileAccess access,
             TFileSharing /*sharing*/) {
  int flags = O_CLOEXEC;
  switch (access) {
    case TFileAccess::read:
      flags |= O_RDONLY;
      break;
    case TFileAccess::write:
      flags |= O_WRONLY;
      break;
    case TFileAccess::readWrite:
      flags |= O_RDWR;
      break;
  }
  switch (disposition) {
    case TFileDisposition::createAlways:
      flags |= O_CREAT | O_TRUNC;
      break;
    case TFileDisposition::createNew:
      flags |= O_CREAT | O_EXCL;
      break;
    case TFileDisposition::openExisting:
      break;
    case TFileDisposition::openAlways:
      flags |= O_CREAT;
      break;
    case TFileDisposition::truncateExisting:
      flags |= O_TRUNC;
      break;
  }
  int handle;
  do {
    handle = ::open(fileName.c_str(), flags, 0666);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) raiseFileError(errno);
  // Windows refuses to open a folder as a file; so do we, rather than fail at the first read.
  struct stat info {};
  if (::fstat(handle, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(handle);
    // The value is passed outright because close may have changed errno. Callers see
    // ERROR_ACCESS_DENIED.
    raiseFileError(EISDIR);
  }
  // From here the stream closes the descriptor. Read-ahead is left to files that are only read.
  owned_ = std::make_unique<TOwnedHandleStream>(handle, access == TFileAccess::read);
  stream_ = owned_.get();
}

// owned_ stays empty, so destroying the object leaves the caller's stream alone.
TFile::TFile(TStream& stream) : stream_(&stream) {}

TFile::~TFile() = default;

int64_t TFile::Position() { return stream_->Position(); }

int64_t TFile::Size() { return stream_->Size(); }

void TFile::Seek(int64_t position) {
  if (stream_->Seek(position, soBeginning) != position) throw EFileError(ERROR_HANDLE_EOF);
}

int64_t TFile::Read(void* buffer, int64_t count) { return count <= 0 ? 0 : stream_->Read(buffer, count); }

void TFile::ReadExact(void* buffer, int64_t count) {
  // A negative count is compared as 0, matching what Read returns for it, and so succeeds without
  // reading.
  if (Read(buffer, count) != std::max<int64_t>(count, 0)) throw EFileError(ERROR_HANDLE_EOF);
}

uint8_t TFile::ReadByte() {
  uint8_t value;
  ReadExact(&value, 1);
  return value;
}

uint16_t TFile::ReadWord() {
  uint8_t bytes[2];
  ReadExact(bytes, 2);
  return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

uint32_t TFile::ReadDWord() {
  // Read in a statement of its own, since the operands of | have no fixed order of evaluation. The
  // bytes 00 01 00 02 give 1 << 16 | 2 = 65,538.
  uint32_t high = ReadWord();
  return high << 16 | ReadWord();
}

std::string TFile::ReadString16() {
  uint16_t length = ReadWord();
  // The position is already behind the length, so only the text's own bytes count: a length of 10
  // with 6 bytes left raises code 38.
  if (length > Size() - Position()) throw EFileError(ERROR_HANDLE_EOF);
  std::string text(length, '\0');
  ReadExact(text.data(), length);
  return text;
}

void TFile::WriteExact(const void* buffer, int64_t count) {
  // A stream that accepts fewer bytes without raising is reported as a full disk (112).
  if (count > 0 && stream_->Write(buffer, count) != count) throw EFileError(112);
}

}  // namespace vd

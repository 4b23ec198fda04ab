// A file with the typed reads that package files need: bytes, big-endian 16- and 32-bit values and texts
// with a 16-bit length. Open it by name, or over a stream someone else owns (a package held in memory).
// Every failure raises EFileError with a Windows error code, so callers written against Windows see the
// codes they expect; a read that comes up short raises code 38 (end of file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdStreams.h"

namespace vd {

inline constexpr int ERROR_HANDLE_EOF = 38;

// A failed file operation: the Windows error code and the system's text for it.
class EFileError : public Exception {
 public:
  // The text for the code (fileErrorText).
  explicit EFileError(int errorCode);
  EFileError(int errorCode, const std::string& message);
  int ErrorCode() const { return errorCode_; }

 private:
  int errorCode_;
};

// The system's text for a Windows error code, without trailing blanks, control characters and points;
// "File I/O error %d" for a code without one.
std::string fileErrorText(int errorCode);
// The Windows error code that corresponds to an errno value (ERROR_FILE_NOT_FOUND for ENOENT, ...).
int windowsErrorFromErrno(int error);
// Raises EFileError for an errno value: its Windows code and the system's text for the errno.
[[noreturn]] void raiseFileError(int error);

enum class TFileDisposition { createAlways, createNew, openExisting, openAlways, truncateExisting };
enum class TFileAccess { read, write, readWrite };
// Accepted for the Windows callers; this system has no mandatory sharing modes, so none is enforced.
enum class TFileSharing { none, read, write, readWrite };

class TFile {
 public:
  TFile(const std::filesystem::path& fileName, TFileDisposition disposition, TFileAccess access, TFileSharing sharing);
  // Reads and writes the stream, which must outlive the object.
  explicit TFile(TStream& stream);
  ~TFile();
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  int64_t Position();
  int64_t Size();
  void Seek(int64_t position);

  // Up to count bytes; the number actually read.
  int64_t Read(void* buffer, int64_t count);
  // Exactly count bytes, or EFileError 38.
  void ReadExact(void* buffer, int64_t count);
  uint8_t ReadByte();
  uint16_t ReadWord();   // big-endian
  uint32_t ReadDWord();  // big-endian: the high word first
  // A 16-bit big-endian length and that many bytes. The length is checked against the bytes left before
  // anything is allocated.
  std::string ReadString16();
  // Exactly count bytes, or EFileError.
  void WriteExact(const void* buffer, int64_t count);

 private:
  std::unique_ptr<TStream> owned_;
  TStream* stream_;
};

}  // namespace vd

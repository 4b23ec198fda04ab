/*
 * Byte streams over descriptors, named files, memory blocks and strings, all driven through the
 * virtual Read, Write and Seek of a common base. The base builds its size query, exact-count
 * transfers and stream-to-stream copy from those three calls. Memory streams keep pointer, size
 * and position in one class and the capacity in a growing subclass, where changes of capacity pass
 * through reallocate. Loading from and saving to a file goes through a local TFileStream that
 * closes when the call leaves.
 */
#include "lib/common/vdStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "lib/common/vdExceptions.h"

namespace vd {
namespace {

constexpr int64_t kCopyBufferSize = 0xF000;
// Memory blocks grow in steps of this many bytes at least, as the run time's memory stream does.
constexpr int64_t kMemoryDelta = 0x2000;

const char kReadError[] = "Stream read error";
const char kWriteError[] = "Stream write error";
const char kMemoryStreamError[] = "Out of memory while expanding memory stream";

// The reason texts that the Windows versions of these messages carry (without their final period), for the
// errors a file open meets; others keep the C library's text.
std::string osErrorText(int error, const std::filesystem::path& fileName) {
  switch (error) {
    case ENOENT: {
      // ENOENT covers both a missing file and a missing folder, so the disk is asked again to tell
      // them apart. For "missing/a.txt" the parent is no folder and the path text results; a bare
      // "a.txt" has an empty parent and gets the file text.
      std::error_code ec;
      auto parent = fileName.parent_path();
      if (!parent.empty() && !std::filesystem::is_directory(parent, ec))
        return "The system cannot find the path specified";
      return "The system cannot find the file specified";
    }
    case ENOTDIR:
      return "The system cannot find the path specified";
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return "Access is denied";
    case EEXIST:
      return "The file exists";
    case ENOSPC:
      return "There is not enough space on the disk";
    case EMFILE:
    case ENFILE:
      return "The system cannot open the file";
    case ENAMETOOLONG:
      return "The filename, directory name, or volume label syntax is incorrect";
    case EINVAL:
      return "The parameter is incorrect";
    default:
      return std::strerror(error);
  }
}

std::string fileErrorMessage(const char* what, const std::filesystem::path& fileName, int error) {
  std::error_code ec;
  auto full = std::filesystem::absolute(fileName, ec);
  if (ec) full = fileName;
  return std::string(what) + " \"" + full.lexically_normal().string() + "\". " + osErrorText(error, fileName);
}

// No memory stream is meant to hold a terabyte; larger requests fail with the stream's own error before
// they reach the allocator.
constexpr int64_t kLargestMemoryBlock = int64_t{1} << 40;

bool sizeFitsMemory(int64_t size) { return size >= 0 && size <= kLargestMemoryBlock; }

// Whole steps of kMemoryDelta; sizes too large to round are left for the allocator check to refuse.
int64_t roundedCapacity(int64_t size) {
  // 1 to 8192 bytes give 8192, 8193 give 16384, and 0 stays 0 so that reallocate frees the block.
  if (size <= 0 || size > std::numeric_limits<int64_t>::max() - kMemoryDelta) return size;
  return (size + kMemoryDelta - 1) / kMemoryDelta * kMemoryDelta;
}

// Positions saturate instead of overflowing when a caller seeks by an absurd offset.
int64_t saturatingAdd(int64_t a, int64_t b) {
  // Only operands of equal sign can overflow, so the sign of b alone tells which limit was passed.
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace

// --- TStream -----------------------------------------------------------------------------------------------

int64_t TStream::Size() {
  int64_t position = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) {}

std::string readRest(TStream& stream) {
  std::string bytes;
  // The expected length only sizes the reservation, capped at 64 MiB; the loop goes by what Read
  // answers. A pipe behind a THandleStream answers -1 to both calls, which gives 0 here and skips
  // the reservation.
  const int64_t expected = stream.Size() - stream.Position();
  constexpr int64_t kChunk = 65536;
  if (expected > 0) bytes.reserve(static_cast<size_t>(std::min<int64_t>(expected, int64_t{1} << 26)));
  char chunk[kChunk];
  for (;;) {
    const int64_t got = stream.Read(chunk, kChunk);
    if (got <= 0) return bytes;
    bytes.append(chunk, static_cast<size_t>(got));
  }
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // A count of 0 never reaches Read, so the buffer may then be null. After a short read the
  // position has already moved past the bytes that did arrive.
  if (count != 0 && Read(buffer, count) != count) throw EReadError(kReadError);
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(kWriteError);
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // Since 0 means the whole source, a caller with a computed count has to handle an empty range
  // itself.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  if (count <= 0) return 0;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, kCopyBufferSize)));
  int64_t left = count;
  // With 100000 bytes the buffer holds 61440 and the rounds move 61440 and 38560. A failure midway
  // leaves the finished rounds in this stream.
  while (left > 0) {
    int64_t n = std::min(left, static_cast<int64_t>(buffer.size()));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

// --- THandleStream -----------------------------------------------------------------------------------------

// The system moves at most about 2 GiB per call and may be interrupted, so both directions loop until the
// count is done, the end is reached or the descriptor fails; what was moved before a failure still counts.
int64_t THandleStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < count) {
    size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, 0x40000000));
    ssize_t n = ::read(handle_, out + done, chunk);
    // An interrupted call moved nothing, so done stays and the same range is asked for again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, 0x40000000));
    ssize_t n = ::write(handle_, in + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == soCurrent ? SEEK_CUR : origin == soEnd ? SEEK_END : SEEK_SET;
  off_t result = ::lseek(handle_, static_cast<off_t>(offset), whence);
  return result < 0 ? -1 : static_cast<int64_t>(result);
}

void THandleStream::SetSize(int64_t newSize) {
  // ftruncate does not touch the position, so it is this seek that puts it at the new size.
  Seek(newSize, soBeginning);
  if (newSize < 0 || ::ftruncate(handle_, static_cast<off_t>(newSize)) != 0) {
    int error = newSize < 0 ? EINVAL : errno;
    throw EOSError("System Error.  Code: " + std::to_string(error) + ".\r\n" + osErrorText(error, {}));
  }
}

// --- TFileStream -------------------------------------------------------------------------------------------

TFileStream::TFileStream(const std::filesystem::path& fileName, unsigned mode, unsigned rights)
    : THandleStream(-1), fileName_(fileName) {
  // All bits of fmCreate must be set. Its low two bits are 0, so it has to be told apart before
  // the access mode is looked at, or it would pass for fmOpenRead.
  const bool create = (mode & fmCreate) == fmCreate;
  int flags = O_CLOEXEC;
  if (create) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    switch (mode & 3) {
      case fmOpenRead: flags |= O_RDONLY; break;
      case fmOpenWrite: flags |= O_WRONLY; break;
      case fmOpenReadWrite: flags |= O_RDWR; break;
      default: throw EFOpenError(fileErrorMessage("Cannot open file", fileName, EINVAL));
    }
  }
  const char* what = create ? "Cannot create file" : "Cannot open file";
  auto fail = [&](int error) -> void {
    if (create) throw EFCreateError(fileErrorMessage(what, fileName, error));
    throw EFOpenError(fileErrorMessage(what, fileName, error));
  };
  if (fileName.empty()) fail(ENOENT);
  int fd;
  do {
    fd = ::open(fileName.c_str(), flags, static_cast<mode_t>(rights));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) fail(errno);
  // Linux opens folders for reading; Windows refuses them, and a stream over one would only fail later.
  struct stat info {};
  // The descriptor is not yet in handle_, and the destructor does not run for an object whose
  // constructor throws, so it must be closed by hand before fail.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    fail(EACCES);
  }
  handle_ = fd;
}

TFileStream::~TFileStream() {
  if (handle_ >= 0) ::close(handle_);
}

// --- TCustomMemoryStream -----------------------------------------------------------------------------------

void TCustomMemoryStream::SetPointer(void* memory, int64_t size) {
  // The old block is not freed and position_ is not adjusted; a subclass must see to both.
  memory_ = static_cast<uint8_t*>(memory);
  size_ = size;
}

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count) {
  if (position_ < 0 || count <= 0) return 0;
  // Size 10 and position 15 give -5, and nothing is copied.
  int64_t n = std::min(size_ - position_, count);
  if (n <= 0) return 0;
  std::memcpy(buffer, memory_ + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    // A negative position is stored and answered as it is; Read and TMemoryStream's Write then
    // move nothing until a later Seek brings it back to 0 or more.
    case soBeginning: position_ = offset; break;
    case soCurrent: position_ = saturatingAdd(position_, offset); break;
    case soEnd: position_ = saturatingAdd(size_, offset); break;
  }
  return position_;
}

void TCustomMemoryStream::SaveToStream(TStream& stream) {
  if (size_ != 0) stream.WriteBuffer(memory_, size_);
}

void TCustomMemoryStream::SaveToFile(const std::filesystem::path& fileName) {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

// --- TMemoryStream -----------------------------------------------------------------------------------------

TMemoryStream::~TMemoryStream() { std::free(Memory()); }

void TMemoryStream::reallocate(int64_t newCapacity) {
  if (newCapacity == capacity_) return;
  if (!sizeFitsMemory(newCapacity)) throw EStreamError(kMemoryStreamError);
  void* memory = Memory();
  if (newCapacity == 0) {
    std::free(memory);
    memory = nullptr;
  } else {
    memory = std::realloc(memory, static_cast<size_t>(newCapacity));
    // realloc leaves the old block valid when it fails, so the throw comes before any field
    // changes and the stream keeps its content.
    if (memory == nullptr) throw EStreamError(kMemoryStreamError);
  }
  capacity_ = newCapacity;
  // The block may have moved, so pointers taken from Memory() earlier are stale. Size() still
  // answers the old size here.
  SetPointer(memory, std::min(Size(), newCapacity));
}

// Raising the request to the size keeps the content whole; SetCapacity(0) thus only trims the
// spare room.
void TMemoryStream::SetCapacity(int64_t newCapacity) { reallocate(std::max(newCapacity, Size())); }

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) newSize = 0;
  int64_t oldSize = Size();
  reallocate(roundedCapacity(newSize));
  auto* memory = static_cast<uint8_t*>(Memory());
  // realloc does not clear new memory, and an earlier shrink can leave old bytes within the
  // capacity, so the added part is zeroed here.
  if (newSize > oldSize) std::memset(memory + oldSize, 0, static_cast<size_t>(newSize - oldSize));
  SetPointer(memory, newSize);
  if (position_ > newSize) position_ = newSize;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (position_ < 0 || count <= 0) return 0;
  int64_t end = 0;
  if (__builtin_add_overflow(position_, count, &end)) throw EStreamError(kMemoryStreamError);
  int64_t oldSize = Size();
  // With capacity 40960 and end 40961, a quarter more is 51200, which rounds up to 57344. A write
  // inside the old size skips all this and only overwrites.
  if (end > oldSize) {
    // Grow by a quarter at least, so that many small writes stay linear.
    if (end > capacity_) reallocate(roundedCapacity(std::max(end, capacity_ + capacity_ / 4)));
    auto* memory = static_cast<uint8_t*>(Memory());
    // Position 10 in a stream of 4 bytes, writing 3: end is 13, bytes 4 to 9 are zeroed and the
    // size becomes 13.
    if (position_ > oldSize) std::memset(memory + oldSize, 0, static_cast<size_t>(position_ - oldSize));
    SetPointer(memory, end);
  }
  std::memcpy(static_cast<uint8_t*>(Memory()) + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

void TMemoryStream::Clear() {
  reallocate(0);
  SetPointer(nullptr, 0);
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  int64_t count = stream.Size();
  // The size is set before the bytes arrive, so a source that runs short raises EReadError with
  // the old content already replaced.
  SetSize(count);
  if (count != 0) stream.ReadBuffer(Memory(), count);
}

void TMemoryStream::LoadFromFile(const std::filesystem::path& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

// --- TStringStream -----------------------------------------------------------------------------------------

int64_t TStringStream::Read(void* buffer, int64_t count) {
  int64_t n = std::min(Size() - position_, count);
  if (n <= 0) return 0;
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TStringStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Compared by subtraction so that the sum on the next line cannot overflow.
  if (count > static_cast<int64_t>(data_.max_size()) - position_) throw EWriteError(kWriteError);
  int64_t end = position_ + count;
  if (end > Size()) data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TStringStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soCurrent ? position_ : origin == soEnd ? Size() : 0;
  // In 10 bytes, -3 from soEnd gives 7, while 20 from soBeginning gives 10. This clamp keeps
  // writes free of gaps and ReadString's substr within range.
  position_ = std::clamp<int64_t>(saturatingAdd(base, offset), 0, Size());
  return position_;
}

void TStringStream::SetSize(int64_t newSize) {
  data_.resize(static_cast<size_t>(std::max<int64_t>(newSize, 0)));
  if (position_ > Size()) position_ = Size();
}

std::string TStringStream::ReadString(int64_t count) {
  // substr throws for a start past the size but allows one equal to it, so reading at the end
  // gives an empty string.
  int64_t n = std::max<int64_t>(std::min(count, Size() - position_), 0);
  std::string result = data_.substr(static_cast<size_t>(position_), static_cast<size_t>(n));
  position_ += n;
  return result;
}

}  // namespace vd

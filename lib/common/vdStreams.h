// The run time's stream classes: the abstract TStream with its checked buffer calls, streams over memory,
// over an 8-bit string and over files. Every reader and writer of bytes in the code base takes a TStream&;
// sizes, counts and positions are 64-bit throughout. Short reads and writes raise EReadError/EWriteError
// through ReadBuffer/WriteBuffer; files that cannot be opened raise EFOpenError/EFCreateError.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "lib/common/vdSystem.h"

namespace vd {

enum TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// File modes of TFileStream: one access mode combined with one share mode, or fmCreate (which may be combined
// with a share mode). Linux has no mandatory share modes: the share bits are accepted and not enforced.
inline constexpr unsigned fmCreate = 0xFF00;
inline constexpr unsigned fmOpenRead = 0x0000;
inline constexpr unsigned fmOpenWrite = 0x0001;
inline constexpr unsigned fmOpenReadWrite = 0x0002;
inline constexpr unsigned fmShareCompat = 0x0000;
inline constexpr unsigned fmShareExclusive = 0x0010;
inline constexpr unsigned fmShareDenyWrite = 0x0020;
inline constexpr unsigned fmShareDenyRead = 0x0030;
inline constexpr unsigned fmShareDenyNone = 0x0040;

class TStream : public TObject {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // Reads up to count bytes at the position and advances it; answers the number read (0 at the end and for
  // a count of 0 or less).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes up to count bytes at the position and advances it; answers the number written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; answers the new position (-1 when the stream refuses the move).
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  // The size, found by seeking to the end and back unless the stream knows it.
  virtual int64_t Size();
  // Sets the size where the stream supports it (nothing in the base).
  virtual void SetSize(int64_t newSize);

  // Exactly count bytes or EReadError "Stream read error".
  void ReadBuffer(void* buffer, int64_t count);
  // Exactly count bytes or EWriteError "Stream write error".
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from the source's position; a count of 0 copies the whole source from its start.
  // Answers the number of bytes copied; raises as ReadBuffer/WriteBuffer when the source runs short.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// The bytes from the stream's position to its end, read once in chunks, so that a stream whose size is wrong
// costs no more than its bytes; raises what the stream's reads raise.
std::string readRest(TStream& stream);

// A stream over an operating-system file descriptor that it does not own.
class THandleStream : public TStream {
 public:
  explicit THandleStream(int handle) : handle_(handle) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Truncates or extends the file (the new part reads as zeros); the position moves to the new size. Raises
  // EOSError when the file refuses.
  void SetSize(int64_t newSize) override;

  int Handle() const { return handle_; }

 protected:
  int handle_;
};

// A file opened by name with one of the fm* modes above; closed by the destructor.
class TFileStream : public THandleStream {
 public:
  // Raises EFCreateError "Cannot create file \"%s\". %s" or EFOpenError "Cannot open file \"%s\". %s" with
  // the full path and the system's reason. Folders are refused as Windows refuses them.
  TFileStream(const std::filesystem::path& fileName, unsigned mode, unsigned rights = 0666);
  ~TFileStream() override;

  const std::filesystem::path& FileName() const { return fileName_; }

 private:
  std::filesystem::path fileName_;
};

// A stream over a block of memory given by a subclass (SetPointer). Positions may lie past the end (reads
// there give nothing) and the block never grows here.
class TCustomMemoryStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }

  void* Memory() const { return memory_; }
  void SaveToStream(TStream& stream);
  void SaveToFile(const std::filesystem::path& fileName);

 protected:
  void SetPointer(void* memory, int64_t size);
  int64_t position_ = 0;

 private:
  uint8_t* memory_ = nullptr;
  int64_t size_ = 0;
};

// A growable stream held in memory. A write past the end extends it, filling any gap with zeros. Raises
// EStreamError "Out of memory while expanding memory stream" when it cannot grow.
class TMemoryStream : public TCustomMemoryStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;

  int64_t Write(const void* buffer, int64_t count) override;
  void SetSize(int64_t newSize) override;

  void Clear();
  // Replaces the content with the whole source (read from its start); the position stays where it was when
  // it still lies inside.
  void LoadFromStream(TStream& stream);
  void LoadFromFile(const std::filesystem::path& fileName);
  int64_t Capacity() const { return capacity_; }
  void SetCapacity(int64_t newCapacity);

 private:
  void reallocate(int64_t newCapacity);
  int64_t capacity_ = 0;
};

// A stream over an 8-bit string that it owns; the position stays within 0 and the size.
class TStringStream : public TStream {
 public:
  explicit TStringStream(std::string data = {}) : data_(std::move(data)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t newSize) override;

  // Up to count bytes from the position.
  std::string ReadString(int64_t count);
  void WriteString(std::string_view text) { Write(text.data(), static_cast<int64_t>(text.size())); }
  const std::string& DataString() const { return data_; }

 private:
  std::string data_;
  int64_t position_ = 0;
};

}  // namespace vd

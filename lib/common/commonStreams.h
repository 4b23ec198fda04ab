// Streams over data that someone else owns: TReferencedMemoryStream reads (and, when allowed, overwrites) a
// block of memory without copying or freeing it, and never grows it; TvdOleStream passes every call on to
// an IStream and checks each result through vdOleCheck.
#pragma once

#include <cstdint>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdOle.h"
#include "lib/common/vdStreams.h"

namespace vd {

VD_DECLARE_EXCEPTION(EReferencedMemoryStreamException, EStreamError);
inline constexpr const char* SStreamIsReadOnly = "Stream is read-only.";

class TReferencedMemoryStream : public TStream {
 public:
  // The memory must stay valid for size bytes while the stream is used; the position starts at 0.
  TReferencedMemoryStream(void* memory, bool readOnly, int64_t size);
  // Over memory that may not be changed: always read-only.
  TReferencedMemoryStream(const void* memory, int64_t size);

  // Up to count bytes from the position, never beyond the size; 0 without memory.
  int64_t Read(void* buffer, int64_t count) override;
  // Overwrites up to count bytes at the position, never beyond the size; 0 without memory. Raises
  // EReferencedMemoryStreamException "Stream is read-only." on a read-only stream.
  int64_t Write(const void* buffer, int64_t count) override;
  // From the beginning: the offset; from the current position: position + offset, stopping at the size; from
  // the end: size - offset (the offset counts backwards), stopping at 0. Never below 0.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }

  const void* Memory() const { return memory_; }
  bool ReadOnly() const { return readOnly_; }

 private:
  // The bytes between the position and the size that a transfer of count bytes may touch (0 when none).
  int64_t available(int64_t count) const;

  uint8_t* memory_;
  int64_t position_ = 0;
  bool readOnly_;
  int64_t size_;
};

class TvdOleStream : public TStream {
 public:
  // Holds a reference to the stream; a nil stream answers every call with E_POINTER.
  explicit TvdOleStream(IntfPtr<IStream> stream) : stream_(std::move(stream)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // The new position, or -1 when the check routine let a failure pass.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  const IntfPtr<IStream>& Stream() const { return stream_; }

 private:
  IntfPtr<IStream> stream_;
};

}  // namespace vd

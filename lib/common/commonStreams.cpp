/*
 * Moves bytes that live elsewhere, either in a caller's memory block or behind an IStream. For
 * memory, Read and Write share one position and copy only what available() grants, so Seek may
 * leave the position past the end. For an IStream the position is kept by the IStream itself, and
 * transferInPieces splits a 64-bit count into 32-bit calls.
 */
#include "lib/common/commonStreams.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vd {

// --- TReferencedMemoryStream -------------------------------------------------------------------------------

TReferencedMemoryStream::TReferencedMemoryStream(void* memory, bool readOnly, int64_t size)
    : memory_(static_cast<uint8_t*>(memory)), readOnly_(readOnly), size_(std::max<int64_t>(size, 0)) {}

// Dropping const is acceptable only because readOnly is passed as true: Write raises before it
// touches memory_.
TReferencedMemoryStream::TReferencedMemoryStream(const void* memory, int64_t size)
    : TReferencedMemoryStream(const_cast<void*>(memory), true, size) {}

int64_t TReferencedMemoryStream::available(int64_t count) const {
  if (memory_ == nullptr || position_ < 0 || position_ >= size_) return 0;
  // With size 10 and position 7, a count of 5 gives 3; a negative count gives 0.
  return std::clamp<int64_t>(count, 0, size_ - position_);
}

int64_t TReferencedMemoryStream::Read(void* buffer, int64_t count) {
  int64_t n = available(count);
  if (n > 0) {
    std::memcpy(buffer, memory_ + position_, static_cast<size_t>(n));
    position_ += n;
  }
  return n;
}

int64_t TReferencedMemoryStream::Write(const void* buffer, int64_t count) {
  if (readOnly_) throw EReferencedMemoryStreamException(SStreamIsReadOnly);
  int64_t n = available(count);
  if (n > 0) {
    std::memcpy(memory_ + position_, buffer, static_cast<size_t>(n));
    position_ += n;
  }
  return n;
}

int64_t TReferencedMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning:
      position_ = offset;
      break;
    case soCurrent:
      // Compared as a distance, so that no sum can overflow.
      position_ = offset > size_ - position_ ? size_ : position_ + offset;
      break;
    case soEnd:
      // For size 100, offset 30 gives 70, and offset 130 gives -30, which is raised to 0 below.
      // Only a hugely negative offset overflows, hence the largest position.
      if (__builtin_sub_overflow(size_, offset, &position_)) position_ = INT64_MAX;
      break;
  }
  if (position_ < 0) position_ = 0;
  return position_;
}

// --- TvdOleStream ------------------------------------------------------------------------------------------

namespace {

// IStream moves at most 4 GiB per call; larger counts are passed on in pieces until one comes back short.
template <class Call>
int64_t transferInPieces(int64_t count, Call call) {
  int64_t done = 0;
  while (done < count) {
    // A count of 5,000,000,000 goes out as 2,147,483,647 twice, then 705,032,706.
    auto piece = static_cast<uint32_t>(std::min<int64_t>(count - done, 0x7FFFFFFF));
    // Starts at 0 so that a nil stream, whose call never sets it, counts as a short piece and ends
    // the loop.
    uint32_t moved = 0;
    vdOleCheck(call(done, piece, &moved));
    done += std::min(moved, piece);
    if (moved < piece) break;
  }
  return done;
}

}  // namespace

int64_t TvdOleStream::Read(void* buffer, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  return transferInPieces(count, [&](int64_t done, uint32_t piece, uint32_t* moved) {
    return stream_ ? stream_->Read(out + done, piece, moved) : E_POINTER;
  });
}

int64_t TvdOleStream::Write(const void* buffer, int64_t count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  return transferInPieces(count, [&](int64_t done, uint32_t piece, uint32_t* moved) {
    return stream_ ? stream_->Write(in + done, piece, moved) : E_POINTER;
  });
}

int64_t TvdOleStream::Seek(int64_t offset, TSeekOrigin origin) {
  uint64_t newPosition = 0;
  // The origin's number is passed on as it is, so TSeekOrigin must count as IStream does: 0
  // beginning, 1 current, 2 end. IStream adds an offset from the end, where
  // TReferencedMemoryStream subtracts it.
  HRESULT result = stream_ ? stream_->Seek(offset, static_cast<uint32_t>(origin), &newPosition) : E_POINTER;
  vdOleCheck(result);
  return Failed(result) ? -1 : static_cast<int64_t>(newPosition);
}

}  // namespace vd

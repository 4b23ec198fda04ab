// For the loaders that read text their caller hands them: a read-only stream over the caller's memory, and
// the encoding number of this machine's UTF-16. Internal to lib/richview.
#pragma once

#include <bit>
#include <cstdint>

#include "lib/common/vdStreams.h"
#include "lib/richview/vdRVReadOptions.h"

namespace vd {

class TBorrowedMemoryStream : public TCustomMemoryStream {
 public:
  TBorrowedMemoryStream(const void* memory, int64_t size) { SetPointer(const_cast<void*>(memory), size); }
  int64_t Write(const void*, int64_t) override { return 0; }
};

inline constexpr int kNativeUTF16 =
    std::endian::native == std::endian::little ? kRVEncodingUTF16LE : kRVEncodingUTF16BE;

}  // namespace vd

// Arbitrary bytes into the PE reader: the version and the kind of executable, read from memory and from a
// file with the same bytes, which must agree. A damaged or hostile image may only answer "none".
#include "lib/common/vdPEFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// One in-memory file, rewritten for each input.
int memoryFile() {
  static const int fd = memfd_create("peversion_fuzz", MFD_CLOEXEC);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> image(data, size);
  const auto version = vd::readPEFileVersion(image);
  const auto type = vd::getBinaryType(image);

  const int fd = memoryFile();
  if (fd >= 0 && ftruncate(fd, 0) == 0 &&
      pwrite(fd, data, size, 0) == static_cast<ssize_t>(size)) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    require(vd::readPEFileVersion(std::filesystem::path(path)) == version);
    require(vd::getBinaryType(std::filesystem::path(path)) == type);
  }
  return 0;
}

// Arbitrary bytes as a compiled help file, read the way the memo reads its help: the structure check, then
// CHMLib on what passed it. A hostile file may only be refused: no hang (libFuzzer's time-out), no crash, no
// entry longer than the help reader takes, and the check must answer the same for the same bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/common/vdOle.h"
#include "lib/richmemo/spell/CompiledHelpCheck.h"
#include "lib/richmemo/spell/HtmlHelpProcessing.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// One in-memory file, rewritten for each input.
int memoryFile() {
  static const int fd = memfd_create("chmreader_fuzz", MFD_CLOEXEC);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memoryFile();
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  const std::string fault = vd::compiledHelpFault(fd, size);
  require(vd::compiledHelpFault(fd, size) == fault);
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const std::u16string file(path.begin(), path.end());
  for (const char16_t* inner : {u"/toc.hhc", u"/#SYSTEM"}) {
    try {
      const std::vector<uint8_t> bytes = vd::CHMReadInnerFile(file, inner, vd::kCHMReadTimeLimit, vd::TCHMWait::block);
      require(fault.empty());
      require(bytes.size() <= static_cast<size_t>(vd::kCHMMaxInnerFileSize));
    } catch (const vd::EOleSysError&) {
      // Refused: what a hostile file may get.
    }
  }
  return 0;
}

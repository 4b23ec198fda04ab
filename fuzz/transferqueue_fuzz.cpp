// Arbitrary bytes as a server file name and as the file-transfer queue file ("transfers.vdf"). A name maps
// to a file below the transfer folder or raises the framework's invalid-server-file-name error, never
// another one; every name the queue file gives is checked the same way, and the entries read are written
// and read back unchanged.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "qern/src/QERNFileTransfer.h"
#include "qern/src/QERNFileTransferRequests.h"
#include "qern/src/QERNExceptions.h"

namespace {

namespace fs = std::filesystem;

void require(bool condition) {
  if (!condition) std::abort();
}

// The run's own folder, removed when the fuzzer ends.
struct TFuzzFolder {
  TFuzzFolder() : path(fs::temp_directory_path() / ("transferqueue_fuzz-" + std::to_string(::getpid()))) {
    fs::create_directories(path);
  }
  ~TFuzzFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

const fs::path& folder() {
  static const TFuzzFolder made;
  return made.path;
}

void checkServerName(std::string_view name) {
  const fs::path home = "/transfer/storedFiles";
  fs::path local;
  try {
    local = vd::TQERNFileTransfer::serverNameToLocalPath(home, name);
  } catch (const vd::QERNException&) {
    return;
  }
  // A file strictly below the folder: no climbing, no root, no empty or "." last element.
  const fs::path relative = local.lexically_relative(home);
  require(!relative.empty() && relative.is_relative());
  for (const fs::path& element : relative) {
    require(element != ".." && element != "." && !element.empty());
  }
  require(local.native().find('\0') == std::string::npos);
  require(local.lexically_normal() == local);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  checkServerName(bytes);

  const fs::path file = folder() / "transfers.vdf";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<vd::TQERNTransferQueueEntry> entries;
  try {
    entries = vd::readTransferQueueFile(file);
  } catch (const vd::EQERNTransferQueueError&) {
    return 0;
  }
  for (const vd::TQERNTransferQueueEntry& entry : entries) {
    require(!entry.serverFileName.empty());
    checkServerName(entry.serverFileName);
  }
  vd::writeTransferQueueFile(file, entries);
  require(vd::readTransferQueueFile(file) == entries);
  return 0;
}

/*
 * Installs or removes a file-system driver through a replaceable driver interface and answers one
 * of the cbfs result codes. Both operations fetch the interface through driver(), enable the
 * load-driver privilege and then query the driver's status, in that order. An install goes ahead
 * only when the file's version is above that of the installed driver. The replacement interface is
 * shared state behind a mutex.
 */
#include "lib/integration/vdCbFS.h"

#include <filesystem>
#include <mutex>

#include "lib/common/commonFunctions.h"
#include "platform/MachineInfo.h"

namespace vd {

namespace {

std::mutex g_driverLock;
std::shared_ptr<platform::FileSystemDriver> g_driver;

// Answers an owning pointer, so an operation under way keeps its interface alive even if
// setCbFSDriverInterface swaps it meanwhile.
std::shared_ptr<platform::FileSystemDriver> driver() {
  std::lock_guard lock(g_driverLock);
  return g_driver ? g_driver : platform::systemFileSystemDriver();
}

}  // namespace

std::shared_ptr<platform::FileSystemDriver> setCbFSDriverInterface(
    std::shared_ptr<platform::FileSystemDriver> replacement) {
  std::lock_guard lock(g_driverLock);
  std::shared_ptr<platform::FileSystemDriver> previous = std::move(g_driver);
  g_driver = std::move(replacement);
  return previous;
}

TFileVersion cbfsVersionOf(uint32_t high, uint32_t low) {
  // The casts keep the low 16 bits: high 0x00050001 gives major 5, minor 1.
  return {static_cast<uint16_t>(high >> 16), static_cast<uint16_t>(high), static_cast<uint16_t>(low >> 16),
          static_cast<uint16_t>(low)};
}

int compareFileVersions(const TFileVersion& a, const TFileVersion& b) {
  const uint16_t left[4] = {a.Major, a.Minor, a.Release, a.Build};
  const uint16_t right[4] = {b.Major, b.Minor, b.Release, b.Build};
  for (int i = 0; i < 4; ++i)
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  return 0;
}

uint8_t installCbFSDriverFor(int architecture, const TCbFSDriverFiles& driverFiles, bool& restartNeeded) {
  // Cleared first, so every early return reports no restart.
  restartNeeded = false;
  // The architecture indexes the three-element file array below, so other values must be turned
  // away before that.
  if (architecture != platform::archX86 && architecture != platform::archX64 && architecture != platform::archIA64)
    return cbfsFailed;
  const std::u16string& selected = driverFiles[static_cast<std::size_t>(architecture)];
  const std::filesystem::path file{selected};
  std::error_code ec;
  if (selected.empty() || !std::filesystem::is_regular_file(file, ec)) return cbfsFailed;

  std::shared_ptr<platform::FileSystemDriver> cbfs = driver();
  if (!cbfs->enableLoadDriverPrivilege()) return cbfsNoPrivilege;
  platform::FileSystemDriverStatus status;
  if (cbfs->status(CbFSProductId, status) && status.installed) {
    TFileVersion fileVersion;
    getFileVersionW(file, fileVersion);
    // An equal version counts as installed too. If the status query fails or reports no driver,
    // the comparison is skipped and the install is tried.
    if (compareFileVersions(cbfsVersionOf(status.versionHigh, status.versionLow), fileVersion) >= 0)
      return cbfsAlreadyInstalled;
  }
  bool restart = false;
  if (!cbfs->install(file, CbFSProductId, restart)) return cbfsFailed;
  restartNeeded = restart;
  return cbfsDone;
}

uint8_t installCbFSDriver(const TCbFSDriverFiles& driverFiles, bool& restartNeeded) {
  return installCbFSDriverFor(getProcessorArchitecture(), driverFiles, restartNeeded);
}

uint8_t uninstallCbFSDriver(bool& restartNeeded) {
  restartNeeded = false;
  std::shared_ptr<platform::FileSystemDriver> cbfs = driver();
  if (!cbfs->enableLoadDriverPrivilege()) return cbfsNoPrivilege;
  platform::FileSystemDriverStatus status;
  bool restart = false;
  // The status query must succeed before the removal is tried; if either fails, the answer is
  // cbfsFailed and no restart is reported.
  if (!cbfs->status(CbFSProductId, status) || !cbfs->uninstall(CbFSProductId, restart)) return cbfsFailed;
  restartNeeded = restart;
  return cbfsDone;
}

}  // namespace vd

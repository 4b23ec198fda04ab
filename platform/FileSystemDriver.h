// The kernel file-system driver's user-mode calls (status, install, uninstall) and the privilege to load
// drivers, as the client's driver package needs them. Such a driver does not exist on this system: the
// default answers that it is not installed, and records each install or uninstall request
// (platform/NotDoneRequests.h, area "FileSystemDriver") before refusing it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vd::platform {

struct FileSystemDriverStatus {
  bool installed = false;
  uint32_t versionHigh = 0;  // major in the upper, minor in the lower half
  uint32_t versionLow = 0;   // release in the upper, build in the lower half
  uint32_t serviceState = 0;
};

class FileSystemDriver {
 public:
  virtual ~FileSystemDriver() = default;
  // Enables the load-driver privilege for the caller; false when the process cannot have it.
  virtual bool enableLoadDriverPrivilege() = 0;
  // False when the query itself failed.
  virtual bool status(std::string_view productId, FileSystemDriverStatus& status) = 0;
  virtual bool install(const std::filesystem::path& driverFile, std::string_view productId, bool& restartNeeded) = 0;
  virtual bool uninstall(std::string_view productId, bool& restartNeeded) = 0;
};

// The system's driver interface (see above).
std::shared_ptr<FileSystemDriver> systemFileSystemDriver();

}  // namespace vd::platform

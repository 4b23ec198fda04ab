// The lock of one installation among the installers of every user: a write lock on the lock file
// "VendaloreInstall.lock" in the program folder. Only those who may write the folder can take it: the file
// is made by an installer that writes the folder, readable and writable exactly by the classes of users who
// may write the folder (so a user who may only read the folder cannot open it at all), and the lock taken is
// one that needs the file open for writing. The file is opened through the folder's descriptor, never
// through a link, and a FIFO or anything else in its place is removed. The run holds the lock from its first
// download until it ends, so that a second installer on the same folder waits and then finds the work done
// instead of unpacking packages the first one is placing or has placed.
#pragma once

#include <filesystem>

#include "installer/package/InstallerOwnFiles.h"

namespace vd {

class TInstallationLock {
 public:
  explicit TInstallationLock(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~TInstallationLock();
  TInstallationLock(const TInstallationLock&) = delete;
  TInstallationLock& operator=(const TInstallationLock&) = delete;

  // Takes the lock without waiting; true when it is held (now or already). A folder or lock file that this
  // user cannot open cannot be shared with another installer either (such a user cannot install into the
  // folder): the lock counts as held.
  bool tryLock();
  void unlock();
  bool held() const { return held_; }

 private:
  std::filesystem::path folder_;
  int handle_ = -1;
  bool held_ = false;
};

}  // namespace vd

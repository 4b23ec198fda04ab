// The lock of one installation among the installers of every user: an advisory lock on the program folder
// itself, which any installer that can read the folder can take. The run holds it from its first download
// until it ends, so that a second installer on the same folder waits and then finds the work done instead of
// unpacking packages the first one is placing or has placed.
#pragma once

#include <filesystem>

namespace vd {

class TInstallationLock {
 public:
  explicit TInstallationLock(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~TInstallationLock();
  TInstallationLock(const TInstallationLock&) = delete;
  TInstallationLock& operator=(const TInstallationLock&) = delete;

  // Takes the lock without waiting; true when it is held (now or already). A folder that cannot be opened
  // cannot be shared with another installer either: the lock counts as held.
  bool tryLock();
  void unlock();
  bool held() const { return held_; }

 private:
  std::filesystem::path folder_;
  int handle_ = -1;
  bool held_ = false;
};

}  // namespace vd

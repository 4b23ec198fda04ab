// The lock of one installation among the installers of every user: a write lock on the lock file
// "VendaloreInstall.lock" in the program folder. Only those who may write the folder can take it: the file
// is made by an installer that writes the folder, readable and writable exactly by the classes of users who
// may write the folder (so a user who may only read the folder cannot open it at all), and the lock taken is
// one that needs the file open for writing. The file is opened through the folder's descriptor, never
// through a link. Whatever else stands at its name (a link, a FIFO, a socket, an empty folder) is put out of
// the way first; a lock file that others may open (and is not this user's to tighten in place), that has a
// second name (a hard link to some other file), or that somebody holds a read lock on (which no installer
// takes), is replaced by a new one while nobody can take it; new lock files that a killed installer left
// beside it are removed once the lock is held. The run holds the lock from its first download
// until it ends, so that a second installer on the same folder waits and then finds the work done instead of
// unpacking packages the first one is placing or has placed.
#pragma once

#include <filesystem>
#include <string>

#include "installer/package/InstallerOwnFiles.h"

namespace vd {

class TInstallationLock {
 public:
  explicit TInstallationLock(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~TInstallationLock();
  TInstallationLock(const TInstallationLock&) = delete;
  TInstallationLock& operator=(const TInstallationLock&) = delete;

  // Takes the lock without waiting; true when it is held (now or already). False while another installer
  // holds it, and also when the lock cannot be taken at all (failure() then says why, and the run must not
  // go on without it). A user who may not write the folder shares it with nobody (such a user cannot install
  // into it): the lock counts as held.
  bool tryLock();
  void unlock();
  bool held() const { return held_; }
  // Why the last tryLock could not take the lock other than for another holder; empty when it could, or when
  // it is only busy.
  const std::string& failure() const { return failure_; }

 private:
  std::filesystem::path folder_;
  int handle_ = -1;
  bool held_ = false;
  std::string failure_;
};

}  // namespace vd

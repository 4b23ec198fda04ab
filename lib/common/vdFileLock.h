// An exclusive lock that processes take on a lock file (flock) around a read-modify-write of a file that
// several programs change, such as the user's word list: take it before reading, keep it until the new file
// is in place. The lock ends with the object or with the process, however that ends.
#pragma once

#include <filesystem>

namespace vd {

class TFileLock {
 public:
  // Waits for the lock on the lock file, which is created when missing. When the lock file can be neither
  // opened nor created (a folder without write access), nothing is locked: ownsLock() is false and the caller
  // goes on as one process alone would.
  explicit TFileLock(const std::filesystem::path& lockFile);
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

  bool ownsLock() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace vd

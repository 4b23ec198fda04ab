// Files of the platform layer's cross-process objects in the sandbox's "runtime" folder (mutex lock files,
// the registered-message table): outside names turned into file names that stay inside their folder, and
// flock locks that end with their process. Used by the named mutexes and the window messages.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vd::platform {

// A file name for any name: ASCII letters, digits, '-', '_' and '.' stay, every other byte (a leading '.'
// too) becomes "%XX". Different names give different file names, and none is "", "." or ".." or holds a
// separator. An encoded name longer than 200 bytes is cut there and ends in "~" and a 64-bit hash of the
// whole name, so that it still fits a file system's 255-byte limit.
std::string safeFileName(std::string_view name);

enum class LockResult { locked, timeout, failed };

// An open file with an flock lock. The descriptor is never inherited by started programs, and closing it
// (or the end of the process) drops the lock. Two objects on the same file conflict even inside one
// process, as two handles of a Windows object would.
class LockFile {
 public:
  LockFile() = default;
  ~LockFile();
  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Opens the file for reading and writing, creating it (mode 0600) when missing. False on failure, with
  // the errno in error().
  bool open(const std::filesystem::path& path);
  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int error() const { return error_; }

  // Takes (or converts to) a shared or exclusive lock. timeoutMs 0 tries once; a negative timeout waits
  // without end.
  LockResult lock(bool exclusive, int timeoutMs);
  void unlock();
  void close();

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace vd::platform

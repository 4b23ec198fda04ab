/*
 * Opens or creates the lock file and holds an exclusive flock on it until the destructor closes
 * the descriptor.
 */
#include "lib/common/vdFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace vd {

TFileLock::TFileLock(const std::filesystem::path& lockFile) {
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return;
  int result;
  // A signal can interrupt the wait, so EINTR tries again.
  do {
    result = ::flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

TFileLock::~TFileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vd

#include "installer/update/InstallationLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vd {

TInstallationLock::~TInstallationLock() { unlock(); }

bool TInstallationLock::tryLock() {
  if (held_) return true;
  if (handle_ < 0) {
    // A first installation makes the folder anyway; two of them at once share it too.
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    handle_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle_ < 0) {
      held_ = true;
      return true;
    }
  }
  int result = 0;
  do {
    result = ::flock(handle_, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  // Only another holder keeps it; a file system without such locks has nobody to wait for.
  held_ = result == 0 || errno != EWOULDBLOCK;
  return held_;
}

void TInstallationLock::unlock() {
  if (handle_ >= 0) ::close(handle_);  // closing the folder's descriptor lets the lock go
  handle_ = -1;
  held_ = false;
}

}  // namespace vd

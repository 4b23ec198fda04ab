#include "installer/update/InstallationLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "lib/common/vdConfinedFolder.h"

namespace vd {

namespace {

// The lock file's permissions: read and write for the classes of users that may write the folder. Its group
// becomes the folder's when the folder's group may write it (the installer's user is one of that group when
// it made the file through that permission).
void shareWithTheFoldersWriters(int folder, int file) {
  struct stat info {};
  if (::fstat(folder, &info) != 0) return;
  mode_t mode = S_IRUSR | S_IWUSR;
  if ((info.st_mode & S_IWGRP) != 0 && ::fchown(file, static_cast<uid_t>(-1), info.st_gid) == 0) {
    mode |= S_IRGRP | S_IWGRP;
  }
  if ((info.st_mode & S_IWOTH) != 0) mode |= S_IROTH | S_IWOTH;
  ::fchmod(file, mode);
}

// The lock file opened for writing; -1 when it cannot be.
int openLockFile(const TConfinedFolder& folder) {
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  for (int attempt = 0; attempt < 4; ++attempt) {
    TOwnedDescriptor file(openAtRetrying(folder.handle(), kInstallationLockFileName, kFlags));
    if (file.get() >= 0) {
      struct stat info {};
      if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode)) return file.release();
      // A FIFO, a device: not the lock file.
      folder.removeFile(kInstallationLockFileName);
      continue;
    }
    if (errno == ELOOP) {
      folder.removeFile(kInstallationLockFileName);  // a link: removed, never followed
      continue;
    }
    if (errno != ENOENT) return -1;
    // Made readable by its maker alone, and opened up to the folder's writers once it is theirs.
    file.reset(
        openAtRetrying(folder.handle(), kInstallationLockFileName, kFlags | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR));
    if (file.get() >= 0) {
      shareWithTheFoldersWriters(folder.handle(), file.get());
      return file.release();
    }
    if (errno != EEXIST) return -1;  // another installer made it meanwhile: open that one
  }
  return -1;
}

}  // namespace

TInstallationLock::~TInstallationLock() { unlock(); }

bool TInstallationLock::tryLock() {
  if (held_) return true;
  if (handle_ < 0) {
    // A first installation makes the folder anyway; two of them at once share it too.
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    const TConfinedFolder folder = TConfinedFolder::openNamed(folder_);
    handle_ = folder.isOpen() ? openLockFile(folder) : -1;
    if (handle_ < 0) {
      held_ = true;
      return true;
    }
  }
  // A lock of the open file (not of the process), which needs the file open for writing.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int result = 0;
  do {
    result = ::fcntl(handle_, F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  // Only another holder keeps it; a file system without such locks has nobody to wait for.
  held_ = result == 0 || (errno != EAGAIN && errno != EACCES);
  return held_;
}

void TInstallationLock::unlock() {
  if (handle_ >= 0) ::close(handle_);  // closing the file's descriptor lets the lock go
  handle_ = -1;
  held_ = false;
}

}  // namespace vd

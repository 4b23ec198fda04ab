#include "installer/update/InstallationLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <vector>

#include "lib/common/vdConfinedFolder.h"

namespace vd {

namespace {

constexpr int kLockFileFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// How one look at the lock file ended. `again`: what stood at the name changed meanwhile (another installer
// made, replaced or removed it), and the next look sees what is there now.
enum class TLockFileTake { taken, busy, again, failed };

std::string systemError(int error) { return std::generic_category().message(error); }

// The lock file's permissions: read and write for the classes of users that may write the folder. Its group
// becomes the folder's when the folder's group may write it (the installer's user is one of that group when
// it made the file through that permission).
void shareWithTheFoldersWriters(const TConfinedFolder& folder, int file) {
  struct stat info {};
  if (::fstat(folder.handle(), &info) != 0) return;
  mode_t mode = S_IRUSR | S_IWUSR;
  if ((info.st_mode & S_IWGRP) != 0 && ::fchown(file, static_cast<uid_t>(-1), info.st_gid) == 0) {
    mode |= S_IRGRP | S_IWGRP;
  }
  if ((info.st_mode & S_IWOTH) != 0) mode |= S_IROTH | S_IWOTH;
  ::fchmod(file, mode);
}

// Whether users who may not write the folder may open the file: they could hold a read lock on it, which
// keeps every installer out.
bool openToOthers(const TConfinedFolder& folder, const struct stat& file) {
  struct stat info {};
  if (::fstat(folder.handle(), &info) != 0) return false;
  const bool othersWrite = (info.st_mode & S_IWOTH) != 0;
  if ((file.st_mode & (S_IROTH | S_IWOTH)) != 0 && !othersWrite) return true;
  const bool groupOpens = (file.st_mode & (S_IRGRP | S_IWGRP)) != 0;
  return groupOpens && !othersWrite && ((info.st_mode & S_IWGRP) == 0 || file.st_gid != info.st_gid);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the name still leads to the open file (nobody replaced it since it was opened).
bool nameLeadsTo(const TConfinedFolder& folder, const std::string& name, int file) {
  struct stat named {};
  struct stat opened {};
  return ::fstatat(folder.handle(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(file, &opened) == 0 &&
         sameFile(named, opened);
}

// A write lock on the whole open file (not the process's), which needs the file open for writing: 0 when
// taken, else the system's error (EAGAIN or EACCES: somebody holds a lock on it).
int writeLock(int file) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int result = 0;
  do {
    result = ::fcntl(file, F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

// Whether what keeps the write lock away is a read lock. Installers take only write locks, and none can be
// held beside a read lock: the file is held by no installer, but by somebody who keeps them all out.
bool heldByAReader(int file) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(file, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_RDLCK;
}

// A new lock file under a name of its own beside the lock file's, open and locked; -1 with errno set when
// it cannot be made.
int makeLockedLockFile(const TConfinedFolder& folder, std::string& name) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = std::string(kInstallationLockFileName) + ".new-";
    for (int i = 0; i < 8; ++i) name.push_back(kLetters[random() % (sizeof kLetters - 1)]);
    TOwnedDescriptor file(folder.openFile(name, kLockFileFlags | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR));
    if (file.get() < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    shareWithTheFoldersWriters(folder, file.get());
    if (const int error = writeLock(file.get()); error != 0) {
      folder.removeFile(name);
      // Another installer that clears away what killed ones left took it for such a file: a new name.
      if (error == EAGAIN || error == EACCES) continue;
      errno = error;
      return -1;
    }
    return file.release();
  }
  errno = EEXIST;
  return -1;
}

// Puts a new, locked lock file in the place of `judged` (what was found at the name: a link, a FIFO, a
// socket, a lock file that must not stay) in one step, so that the name never lacks a lock file that an
// installer may hold. When something else took the name meanwhile, it gets its name back.
TLockFileTake replaceLockFile(const TConfinedFolder& folder, const struct stat& judged, int& handle,
                              std::string& failure) {
  std::string aside;
  TOwnedDescriptor fresh(makeLockedLockFile(folder, aside));
  if (fresh.get() < 0) {
    failure = "a new lock file cannot be made beside it (" + systemError(errno) + ")";
    return TLockFileTake::failed;
  }
  if (!folder.exchange(aside, kInstallationLockFileName)) {
    const int error = errno;
    folder.removeFile(aside);
    if (error == ENOENT) return TLockFileTake::again;
    failure = "what stands at its name cannot be replaced (" + systemError(error) + ")";
    return TLockFileTake::failed;
  }
  struct stat moved {};
  if (::fstatat(folder.handle(), aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(moved, judged)) {
    folder.removeFile(aside);
    handle = fresh.release();
    return TLockFileTake::taken;
  }
  if (folder.exchange(aside, kInstallationLockFileName)) {
    struct stat own {};
    struct stat back {};
    if (::fstat(fresh.get(), &own) == 0 && ::fstatat(folder.handle(), aside.c_str(), &back, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(own, back)) {
      folder.removeFile(aside);
    }
  }
  return TLockFileTake::again;
}

// One look at the lock file: opens it (making it when missing, putting aside what is no lock file) and takes
// its lock.
TLockFileTake takeLockFile(const TConfinedFolder& folder, int& handle, std::string& failure) {
  TOwnedDescriptor file(folder.openFile(kInstallationLockFileName, kLockFileFlags));
  struct stat info {};
  if (file.get() < 0) {
    const int error = errno;
    if (error == ENOENT) {
      // Made readable by its maker alone, and opened up to the folder's writers once it is theirs.
      file.reset(folder.openFile(kInstallationLockFileName, kLockFileFlags | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR));
      if (file.get() < 0) {
        if (errno == EEXIST) return TLockFileTake::again;  // another installer made it meanwhile
        failure = "it cannot be made (" + systemError(errno) + ")";
        return TLockFileTake::failed;
      }
      shareWithTheFoldersWriters(folder, file.get());
    } else {
      if (::fstatat(folder.handle(), kInstallationLockFileName, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return TLockFileTake::again;
        failure = "it cannot be looked at (" + systemError(errno) + ")";
        return TLockFileTake::failed;
      }
      if (S_ISREG(info.st_mode)) {
        failure = "it cannot be opened (" + systemError(error) + ")";
        return TLockFileTake::failed;
      }
      if (S_ISDIR(info.st_mode)) {
        // Only an empty folder goes, and only a folder: a lock file made there meanwhile stays.
        if (folder.removeFolder(kInstallationLockFileName) || errno == ENOENT || errno == ENOTDIR) {
          return TLockFileTake::again;
        }
        failure = "a folder stands in its place and cannot be removed (" + systemError(errno) + ")";
        return TLockFileTake::failed;
      }
      // A link (never followed), a socket, a device.
      return replaceLockFile(folder, info, handle, failure);
    }
  }
  if (::fstat(file.get(), &info) != 0) {
    failure = "it cannot be looked at (" + systemError(errno) + ")";
    return TLockFileTake::failed;
  }
  if (!S_ISREG(info.st_mode)) return replaceLockFile(folder, info, handle, failure);  // a FIFO
  const int locked = writeLock(file.get());
  if (locked == EAGAIN || locked == EACCES) {
    if (heldByAReader(file.get())) return replaceLockFile(folder, info, handle, failure);
    return TLockFileTake::busy;
  }
  // Any other error: a file system without such locks has nobody to wait for.
  // Held, but perhaps of a file that another installer replaced while this one waited for it.
  if (!nameLeadsTo(folder, kInstallationLockFileName, file.get())) return TLockFileTake::again;
  if (::fstat(file.get(), &info) != 0) {
    failure = "it cannot be looked at (" + systemError(errno) + ")";
    return TLockFileTake::failed;
  }
  // A lock file with another name besides this one is no lock file an installer made (each makes its own,
  // with one name): it may be a hard link, planted by somebody who may write the folder, to another file of
  // the user who runs the installer, which must be neither changed nor kept locked. A new one takes its
  // place, and the other file keeps its other name as it was.
  if (info.st_nlink != 1) return replaceLockFile(folder, info, handle, failure);
  if (openToOthers(folder, info)) {
    if (info.st_uid == ::geteuid()) shareWithTheFoldersWriters(folder, file.get());
    if (::fstat(file.get(), &info) == 0 && openToOthers(folder, info)) {
      // Not this user's to change: a new one takes its place while this installer holds it.
      return replaceLockFile(folder, info, handle, failure);
    }
  }
  handle = file.release();
  return TLockFileTake::taken;
}

// Removes the new lock files that an installer killed while it swapped one in left beside the lock file
// ("VendaloreInstall.lock.new-" and eight letters). One that somebody holds a lock on belongs to an installer
// in the middle of its swap and stays; so does one that this user cannot open (its maker's next run removes
// it). Called while the lock is held, when no installer that keeps to the lock makes new lock files.
void removeLeftNewLockFiles(const TConfinedFolder& folder) {
  const std::string prefix = std::string(kInstallationLockFileName) + ".new-";
  const std::optional<std::vector<TConfinedEntry>> entries = folder.list();
  if (!entries) return;
  for (const TConfinedEntry& entry : *entries) {
    if (!entry.name.starts_with(prefix)) continue;
    struct stat info {};
    if (::fstatat(folder.handle(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode)) {
      // A link or a FIFO is no lock file anybody holds: only its name goes, never what it leads to.
      folder.removeFile(entry.name);
      continue;
    }
    TOwnedDescriptor file(folder.openFile(entry.name, kLockFileFlags));
    if (file.get() < 0 || writeLock(file.get()) != 0) continue;
    if (nameLeadsTo(folder, entry.name, file.get())) folder.removeFile(entry.name);
  }
}

}  // namespace

TInstallationLock::~TInstallationLock() { unlock(); }

bool TInstallationLock::tryLock() {
  failure_.clear();
  if (held_) return true;
  // A first installation makes the folder anyway; two of them at once share it too.
  const TConfinedFolder folder = TConfinedFolder::makeNamed(folder_);
  if (!folder.isOpen() || ::faccessat(folder.handle(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
    // This user cannot install into the folder, so there is nobody to keep apart from.
    held_ = true;
    return true;
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    switch (takeLockFile(folder, handle_, failure_)) {
      case TLockFileTake::taken:
        held_ = true;
        removeLeftNewLockFiles(folder);
        return true;
      case TLockFileTake::busy:
        return false;
      case TLockFileTake::again:
        continue;
      case TLockFileTake::failed:
        failure_ = "The installation lock \"" + (folder_ / kInstallationLockFileName).string() +
                   "\" cannot be taken: " + failure_;
        return false;
    }
  }
  failure_ = "The installation lock \"" + (folder_ / kInstallationLockFileName).string() +
             "\" cannot be taken: what stands at its name keeps changing";
  return false;
}

void TInstallationLock::unlock() {
  if (handle_ >= 0) ::close(handle_);  // closing the file's descriptor lets the lock go
  handle_ = -1;
  held_ = false;
}

}  // namespace vd

/*
 * Decides whether a file is free by combining a trial open, a lock attempt and a walk through
 * /proc. Both public functions reduce the path to its device and inode numbers and look for that
 * pair among other processes' descriptors and mappings, so a hard link or a second path to the
 * file is recognised too. Nothing stays locked afterwards, so an answer describes only the moment
 * of the call.
 */
#include "platform/FileInUse.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/WinCodes.h"

namespace vd::platform {

namespace {

namespace fs = std::filesystem;

// Lets only the numbered folders of /proc through; "self" must fail here, since it leads back to
// this process. The empty name needs its own test because the loop would accept it.
bool isPid(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (c < '0' || c > '9') return false;
  return true;
}

// Whether one of the process's open descriptors is the file.
bool hasOpen(const fs::path& processFolder, dev_t device, ino_t inode) {
  std::error_code ec;
  // A folder that cannot be read, because the process has ended or belongs to another user, sets
  // ec and counts as no match.
  for (fs::directory_iterator it(processFolder / "fd", ec), end; !ec && it != end; it.increment(ec)) {
    struct stat info {};
    if (::stat(it->path().c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode) return true;
  }
  return false;
}

// Whether the process has the file mapped (a loaded library or a mapped data file): the lines of "maps" name
// the device as "major:minor" in hexadecimal and the inode in decimal.
bool hasMapped(const fs::path& processFolder, dev_t device, ino_t inode) {
  std::ifstream maps(processFolder / "maps");
  std::string line;
  while (std::getline(maps, line)) {
    // address perms offset dev inode [path]
    std::size_t position = 0;
    // Three rounds step over address, perms and offset: in "7f00-7f10 r-xp 00000000 08:01 1234
    // /lib/x" position ends at "08:01", which gives major 8, minor 1 and node 1234.
    for (int field = 0; field < 3 && position != std::string::npos; ++field) {
      position = line.find(' ', position);
      if (position != std::string::npos) ++position;
    }
    if (position == std::string::npos) continue;
    char* end = nullptr;
    unsigned long major = std::strtoul(line.c_str() + position, &end, 16);
    if (*end != ':') continue;
    unsigned long minor = std::strtoul(end + 1, &end, 16);
    unsigned long long node = std::strtoull(end, &end, 10);
    // Anonymous mappings carry inode 0 and must not match.
    if (node != 0 && node == inode && major == ::major(device) && minor == ::minor(device)) return true;
  }
  return false;
}

bool usedByOther(dev_t device, ino_t inode) {
  const std::string self = std::to_string(getpid());
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // This process is left out because tryOpenExclusive still has its own descriptor on the file
    // open during the search.
    if (!isPid(name) || name == self) continue;
    if (hasOpen(it->path(), device, inode) || hasMapped(it->path(), device, inode)) return true;
  }
  return false;
}

int errorOfOpen(int error, const fs::path& file) {
  switch (error) {
    case ENOENT: {
      std::error_code ec;
      fs::path folder = file.parent_path();
      // A bare file name has an empty parent, meaning the current folder, so only the file can be
      // missing.
      return folder.empty() || fs::is_directory(folder, ec) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case ETXTBSY:
    case EBUSY:
      return ERROR_SHARING_VIOLATION;
    case ENAMETOOLONG:
      return ERROR_INVALID_NAME;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

}  // namespace

int tryOpenExclusive(const fs::path& file) {
  if (file.empty()) return ERROR_PATH_NOT_FOUND;
  // Without O_CREAT a missing file stays missing, and O_NONBLOCK keeps the open from waiting on a
  // pipe that has no reader.
  int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errorOfOpen(errno, file);
  int result = ERROR_SUCCESS;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    result = ERROR_ACCESS_DENIED;
  } else if (!S_ISREG(info.st_mode)) {
    result = ERROR_ACCESS_DENIED;
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    result = errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ERROR_ACCESS_DENIED;
  } else {
    ::flock(fd, LOCK_UN);
    // flock is advisory, so a program can have the file open without any lock; only this search
    // finds it.
    if (usedByOther(info.st_dev, info.st_ino)) result = ERROR_SHARING_VIOLATION;
  }
  ::close(fd);
  return result;
}

bool fileUsedByOtherProcess(const fs::path& file) {
  struct stat info {};
  // A file that cannot be examined, a missing one included, is answered as not in use.
  if (::stat(file.c_str(), &info) != 0) return false;
  return usedByOther(info.st_dev, info.st_ino);
}

}  // namespace vd::platform

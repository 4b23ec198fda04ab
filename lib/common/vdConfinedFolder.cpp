/*
 * Opens folders and hands out file operations on them through descriptors instead of paths. A
 * caller first gets a folder from openNamed, makeNamed, openInside, openBelow or openFolderOf; its
 * member functions then pass the stored descriptor to the *at system calls together with a single
 * name. Results come back as a descriptor, a bool, an optional or a TOpened, and many failures are
 * explained only by errno, so several methods save it before they clean up. TOwnedDescriptor
 * closes handles on early returns, and release() passes ownership on when a folder or a directory
 * listing takes the handle over.
 */
#include "lib/common/vdConfinedFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

namespace vd {
namespace fs = std::filesystem;

namespace {

// A name of the folder itself: one element, never a path that would pass through another folder (and a link
// there) on its way.
bool isOneName(const std::string& name) {
  // "a.txt" passes; "", ".", ".." and "sub/a.txt" do not. errno is set here so that callers can
  // simply return -1 or false and still give a reason.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  return true;
}

// Expects a mode read without following links, otherwise the link case could not occur. It never
// answers missing: the caller has to find that out from the failed stat.
TConfinedEntryKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return TConfinedEntryKind::file;
  if (S_ISDIR(mode)) return TConfinedEntryKind::folder;
  if (S_ISLNK(mode)) return TConfinedEntryKind::link;
  return TConfinedEntryKind::other;
}

}  // namespace

// Closes the old handle before taking the new one, so the argument must not be the handle already
// held. The destructor calls this with the default -1, which closes and leaves the object empty.
void TOwnedDescriptor::reset(int handle) {
  if (handle_ >= 0) ::close(handle_);
  handle_ = handle;
}

// Gives the handle up without closing it; the -1 left behind makes the destructor do nothing.
int TOwnedDescriptor::release() { return std::exchange(handle_, -1); }

// The mode only matters when the flags contain O_CREAT. Errors other than EINTR go back to the
// caller at once with errno untouched.
int openAtRetrying(int folder, const char* name, int flags, unsigned mode) {
  int handle;
  do {
    handle = ::openat(folder, name, flags, static_cast<mode_t>(mode));
  } while (handle < 0 && errno == EINTR);
  return handle;
}

std::string realPathOfDescriptor(int handle) {
  // On Linux this entry is a link to what the descriptor has open, so the answer comes from the
  // open folder and not from the name it was opened by.
  const std::string link = "/proc/self/fd/" + std::to_string(handle);
  std::string buffer(4096, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink adds no terminating zero and cuts a long path without an error. A result that fills
    // the buffer may therefore be cut: 4096 bytes read into 4096 lead to another try with 8192.
    if (static_cast<size_t>(n) < buffer.size()) return buffer.substr(0, static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

// Opens the parent first and then the name relative to it, so both the creation and the checks
// after a failed open refer to the same parent even if its path changes meanwhile.
TConfinedFolder::TOpened TConfinedFolder::openInside(const fs::path& parent, const std::string& name, bool make) {
  TOpened result;
  const fs::path path = parent / name;
  result.at = path;
  // Returns a reference to the local result; the caller's return statement moves from it before
  // the local goes away.
  auto failed = [&result](int error) -> TOpened&& {
    result.outcome = TConfinedFolderOpening::failed;
    result.error = error;
    return std::move(result);
  };
  // No O_NOFOLLOW here: the parent is taken as the caller names it, links included. Only the last
  // element is held to the stricter rule.
  TOwnedDescriptor parentFolder(openAtRetrying(AT_FDCWD, parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parentFolder.get() < 0) {
    // A missing parent counts as missing only when nothing was to be made. With make set it is a
    // failure, because just one level is created below and never the parent.
    if (errno == ENOENT && !make) {
      result.outcome = TConfinedFolderOpening::missing;
      return result;
    }
    return failed(errno);
  }
  // EEXIST is no error, since the folder may already be there. It may also be a file or a link
  // with that name, which the open that follows finds out.
  if (make && ::mkdirat(parentFolder.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return failed(errno);
  TOwnedDescriptor folder(
      openAtRetrying(parentFolder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) {
    // Saved at once, because the fstatat below may overwrite errno and the decisions after it
    // depend on why the open failed.
    const int error = errno;
    struct stat info {};
    // A link in its place is refused. So is a folder the open found to be a link (ELOOP, or ENOTDIR for a
    // link that must be a folder): something swapped the two between the open and this look.
    const bool metLink = error == ELOOP || error == ENOTDIR;
    if (::fstatat(parentFolder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(info.st_mode)) {
        std::error_code ignored;
        result.outcome = TConfinedFolderOpening::link;
        // Serves the message only and opens nothing. If the target cannot be resolved, the path
        // stays empty and why() leaves the "to" part out.
        result.realPath = fs::weakly_canonical(path, ignored).string();
        return result;
      }
      // A plain file also gives ENOTDIR, but it is no folder now either, so it goes on to failed.
      // Only a folder seen after a link error shows that the name changed in between.
      if (metLink && S_ISDIR(info.st_mode)) {
        result.outcome = TConfinedFolderOpening::swapped;
        return result;
      }
    }
    if (error == ENOENT && !make) {
      result.outcome = TConfinedFolderOpening::missing;
      return result;
    }
    return failed(error);
  }
  // Opened as an entry of the parent it lies there, unless something is mounted over it.
  const std::string parentReal = realPathOfDescriptor(parentFolder.get());
  result.realPath = realPathOfDescriptor(folder.get());
  // With the parent at "/opt/app" and the name "languages" the folder must be at
  // "/opt/app/languages". The name ".." would open "/opt", which differs from "/opt/app/..", and
  // is answered with outside.
  if (parentReal.empty() || result.realPath != (fs::path(parentReal) / name).string()) {
    result.outcome = TConfinedFolderOpening::outside;
    return result;
  }
  result.outcome = TConfinedFolderOpening::opened;
  result.at.clear();
  // release() must hand the handle over here; otherwise the local owner would close it on return
  // and the result would hold a dead descriptor.
  result.folder = TConfinedFolder(folder.release(), path);
  return result;
}

// Missing and failed are left out: there the folder was absent or the system said no, and nothing
// led elsewhere.
bool TConfinedFolder::TOpened::refused() const {
  return outcome == TConfinedFolderOpening::link || outcome == TConfinedFolderOpening::swapped ||
         outcome == TConfinedFolderOpening::outside;
}

std::string TConfinedFolder::TOpened::why() const {
  const std::string name = "\"" + at.string() + "\"";
  // The error number is used for failed alone and realPath for link and outside alone; the other
  // outcomes need just the path in `at`.
  switch (outcome) {
    case TConfinedFolderOpening::opened:
      return {};
    case TConfinedFolderOpening::missing:
      return name + " does not exist";
    case TConfinedFolderOpening::failed:
      return name + " cannot be opened (" + std::generic_category().message(error) + ")";
    case TConfinedFolderOpening::link:
      return name + " is a link" + (realPath.empty() ? std::string() : " to \"" + realPath + "\"") +
             ", which is never followed";
    case TConfinedFolderOpening::swapped:
      return name + " is a link (one took its place while it was opened), which is never followed";
    case TConfinedFolderOpening::outside:
      return name + " leads out of its folder" + (realPath.empty() ? std::string() : " to \"" + realPath + "\"");
  }
  return {};
}

TConfinedFolder::~TConfinedFolder() {
  if (handle_ >= 0) ::close(handle_);
}

// The source is left with -1, so that its destructor does not close the descriptor now owned here.
TConfinedFolder::TConfinedFolder(TConfinedFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

TConfinedFolder& TConfinedFolder::operator=(TConfinedFolder&& other) noexcept {
  // Without this check a self-assignment would close the very descriptor it is about to keep.
  if (this != &other) {
    if (handle_ >= 0) ::close(handle_);
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

int TConfinedFolder::release() { return std::exchange(handle_, -1); }

TConfinedFolder TConfinedFolder::openNamed(const fs::path& folder) {
  const int handle = openAtRetrying(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The caller reads errno to learn the reason, as makeNamed does to tell a missing folder from
  // one it may not open.
  if (handle < 0) return {};
  return TConfinedFolder(handle, folder);
}

TConfinedFolder TConfinedFolder::makeNamed(const fs::path& folder) {
  TConfinedFolder opened = openNamed(folder);
  // Creates folders only for ENOENT. With any other error, such as a refused permission, the
  // closed folder goes back with its errno.
  if (opened.isOpen() || errno != ENOENT) return opened;
  std::error_code ec;
  // The error code is dropped on purpose: the second open decides, and it succeeds too if another
  // process made the folder in the meantime.
  fs::create_directories(folder, ec);
  return openNamed(folder);
}

TConfinedFolder::TOpened TConfinedFolder::openBelow(const fs::path& relative, bool make) const {
  TOpened result;
  // Opening "." gives the walk a descriptor of its own that it can close level by level while this
  // folder stays open. If this folder is not open, the walk ends here with outcome failed.
  TOwnedDescriptor current(openAtRetrying(handle_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) {
    result.error = errno;
    return result;
  }
  fs::path reached = path_;
  // For "dlls/sub" the first round opens "dlls" from this folder and the second opens "sub" from
  // the "dlls" descriptor. `reached` grows along with it and serves as path and for messages.
  for (const fs::path& element : relative) {
    const std::string name = element.string();
    // A trailing slash yields an empty last element; it and "." stay on the same level.
    if (name.empty() || name == ".") continue;
    reached /= element;
    result.at = reached;
    // Refused by its spelling alone, so even "a/../b" is answered with outside, though it would
    // end up below this folder.
    if (name == "..") {
      result.outcome = TConfinedFolderOpening::outside;
      return result;
    }
    if (make && ::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
      result.error = errno;
      return result;
    }
    // O_NOFOLLOW at every element: the folder itself, never what a link in its place leads to.
    const int next = openAtRetrying(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The same sorting of errors as in openInside, but relative to the level reached so far.
    // `current` still holds that level and closes it on return.
    if (next < 0) {
      const int error = errno;
      struct stat info {};
      if (::fstatat(current.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) {
          std::error_code ignored;
          result.outcome = TConfinedFolderOpening::link;
          result.realPath = fs::weakly_canonical(reached, ignored).string();
          return result;
        }
        if ((error == ELOOP || error == ENOTDIR) && S_ISDIR(info.st_mode)) {
          result.outcome = TConfinedFolderOpening::swapped;
          return result;
        }
      }
      result.outcome = error == ENOENT && !make ? TConfinedFolderOpening::missing : TConfinedFolderOpening::failed;
      result.error = error;
      return result;
    }
    // The level above is closed only now, after the next one was opened from it, so at most two
    // levels are open at a time.
    current.reset(next);
  }
  result.outcome = TConfinedFolderOpening::opened;
  result.at.clear();
  result.folder = TConfinedFolder(current.release(), reached);
  return result;
}

TConfinedFolder::TOpened openFolderOf(const fs::path& root, const fs::path& file, std::string& name) {
  const fs::path normal = file.lexically_normal();
  name = normal.filename().string();
  // Worked out on the text alone. With root "/opt/app", the file "/opt/app/languages/en.txt" gives
  // "languages/en.txt" and the walk opens "languages"; "/opt/app/x.txt" leaves an empty parent,
  // which means the root itself. "/tmp/x" gives "../../tmp/x" and is opened as named.
  const fs::path relative = root.empty() ? fs::path() : normal.lexically_relative(root.lexically_normal());
  if (!relative.empty() && *relative.begin() != ".." && relative != ".") {
    // The root folder is a temporary that closes after this statement; the result stays valid
    // because openBelow works on its own descriptor.
    return TConfinedFolder::openNamed(root).openBelow(relative.parent_path(), false);
  }
  TConfinedFolder::TOpened result;
  result.folder = TConfinedFolder::openNamed(normal.parent_path());
  // This and the next statement read errno as openNamed left it, so no other system call may be
  // put between them.
  result.outcome = result.folder.isOpen() ? TConfinedFolderOpening::opened
                   : errno == ENOENT      ? TConfinedFolderOpening::missing
                                          : TConfinedFolderOpening::failed;
  result.error = result.folder.isOpen() ? 0 : errno;
  if (!result.folder.isOpen()) result.at = normal.parent_path();
  return result;
}

int TConfinedFolder::createFile(const std::string& name) const {
  if (!isOneName(name)) return -1;
  // An absent name is the normal case. EISDIR is what Linux answers for a folder, and only then is
  // the removal as an empty folder tried; errno then tells why that failed.
  if (::unlinkat(handle_, name.c_str(), 0) != 0 && errno != ENOENT) {
    // An empty folder in the way goes too; one with something in it stays, and so does this name.
    if (errno != EISDIR || ::unlinkat(handle_, name.c_str(), AT_REMOVEDIR) != 0) return -1;
  }
  // O_EXCL makes a new file or nothing: whatever took the name meanwhile is never opened.
  return openAtRetrying(handle_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
}

int TConfinedFolder::createUniqueFile(const std::string& prefix, std::string& name) const {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // isOneName would be too strict here: an empty prefix is fine, because the eight letters make a
  // full name of it. Only a slash could lead into another folder.
  if (prefix.find('/') != std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = prefix;
    // The size of kLetters counts its terminating zero, so 63 - 1 = 62 characters are drawn from
    // and the zero never gets into a name.
    for (int i = 0; i < 8; ++i) name.push_back(kLetters[random() % (sizeof kLetters - 1)]);
    const int handle =
        openAtRetrying(handle_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    // Only a name already taken is worth another draw. Other errors would come again with each
    // name, so they are returned right away.
    if (handle >= 0 || errno != EEXIST) return handle;
  }
  errno = EEXIST;
  return -1;
}

std::optional<std::string> TConfinedFolder::readFile(const std::string& name, std::int64_t most) const {
  if (handle_ < 0 || !isOneName(name)) return std::nullopt;
  // O_NONBLOCK: a FIFO in the file's place opens at once (and is then refused) instead of waiting for a
  // writer.
  TOwnedDescriptor file(openAtRetrying(handle_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  // Measures the open descriptor and not the name, so the file checked is the file read. A size of
  // exactly `most` is accepted, and an empty file gives an empty string, not nullopt.
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > most) {
    return std::nullopt;
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
    // The file grew after it was measured: it is not what was measured.
    if (static_cast<std::int64_t>(content.size()) > most) return std::nullopt;
  }
  return content;
}

bool TConfinedFolder::replaceFile(const std::string& name, std::string_view content) const {
  if (!isOneName(name)) return false;
  std::string temporary = name + ".tmp";
  // createFile also clears away a "<name>.tmp" left over from an earlier run that broke off.
  TOwnedDescriptor file(createFile(temporary));
  if (file.get() < 0 && (errno == ENOTEMPTY || errno == EEXIST)) {
    // A folder with something in it holds the temporary name: the content goes through a name of its own, so
    // that the file is still written.
    file.reset(createUniqueFile(temporary + "-", temporary));
  }
  if (file.get() < 0) return false;
  // The new file keeps the permissions of the plain file it replaces (others may share the folder's files).
  struct stat old {};
  // The mask drops the file type and keeps the permission bits: 0100640 becomes 0640. A link or a
  // missing old file leaves the new one with the permissions it was created with.
  if (::fstatat(handle_, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
    ::fchmod(file.get(), old.st_mode & 07777);
  }
  bool written = true;
  // write may take less than it was given: of 10 bytes the first call may store 4, and the next
  // one then writes 6 from offset 4. Empty content skips the loop and yields an empty file.
  for (size_t done = 0; written && done < content.size();) {
    const ssize_t n = ::write(file.get(), content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  // The content must reach the disk before the rename; otherwise a crash could leave the name on a
  // file whose data was never stored.
  written = written && ::fsync(file.get()) == 0;
  // Kept because closing the file may change errno before the failure is reported.
  const int error = errno;
  file.reset();
  if (written && renameFile(temporary, name)) return true;
  // An empty folder in the file's place goes, as createFile lets it go.
  if (written && (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST) &&
      ::unlinkat(handle_, name.c_str(), AT_REMOVEDIR) == 0 && renameFile(temporary, name)) {
    return true;
  }
  // If the content was written, errno still comes from the rename or the folder removal that
  // failed; otherwise the saved write error counts. It is set again after removeFile, which may
  // overwrite it.
  const int failure = written ? errno : error;
  removeFile(temporary);
  errno = failure;
  return false;
}

bool TConfinedFolder::blockedByFolder(const std::string& name) const {
  if (handle_ < 0 || !isOneName(name)) return false;
  TOwnedDescriptor folder(
      openAtRetrying(handle_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // Covers a missing name, a plain file and a link alike: none of them is a folder standing in the
  // way.
  if (folder.get() < 0) return false;
  DIR* entries = ::fdopendir(folder.get());
  if (entries == nullptr) return false;
  // Must come after the check above: when fdopendir fails it takes no ownership, and the local
  // owner still has to close the handle.
  folder.release();  // the listing owns it now
  bool blocked = false;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view entryName(entry->d_name);
    if (entryName != "." && entryName != "..") {
      blocked = true;
      break;
    }
  }
  ::closedir(entries);
  return blocked;
}

// A file already called `to` is replaced in one step, which is what replaceFile builds on.
bool TConfinedFolder::renameFile(const std::string& from, const std::string& to) const {
  return isOneName(from) && isOneName(to) && ::renameat(handle_, from.c_str(), handle_, to.c_str()) == 0;
}

bool TConfinedFolder::moveFileTo(const std::string& from, const TConfinedFolder& target, const std::string& to) const {
  return isOneName(from) && isOneName(to) && ::renameat(handle_, from.c_str(), target.handle_, to.c_str()) == 0;
}

bool TConfinedFolder::linkUnique(const std::string& name, const std::string& prefix, std::string& second) const {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  if (!isOneName(name) || prefix.find('/') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    second = prefix;
    for (int i = 0; i < 8; ++i) second.push_back(kLetters[random() % (sizeof kLetters - 1)]);
    // Without AT_SYMLINK_FOLLOW a link at the name gets the second name itself, never what it leads to.
    if (::linkat(handle_, name.c_str(), handle_, second.c_str(), 0) == 0) return true;
    // As in createUniqueFile, only a taken name leads to a new draw.
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

bool TConfinedFolder::exchange(const std::string& first, const std::string& second) const {
  // Both names must exist, as RENAME_EXCHANGE swaps two entries and creates none.
  return isOneName(first) && isOneName(second) &&
         ::renameat2(handle_, first.c_str(), handle_, second.c_str(), RENAME_EXCHANGE) == 0;
}

bool TConfinedFolder::removeFile(const std::string& name) const {
  return isOneName(name) && ::unlinkat(handle_, name.c_str(), 0) == 0;
}

bool TConfinedFolder::removeFolder(const std::string& name) const {
  return isOneName(name) && ::unlinkat(handle_, name.c_str(), AT_REMOVEDIR) == 0;
}

std::optional<std::int64_t> TConfinedFolder::fileSize(const std::string& name) const {
  struct stat info {};
  if (handle_ < 0 || !isOneName(name) || ::fstatat(handle_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(info.st_size);
}

// Any failure of the look answers missing, also a closed folder, a bad name or a refused
// permission. The answer alone does not prove that the name is free.
TConfinedEntryKind TConfinedFolder::kindOf(const std::string& name) const {
  struct stat info {};
  if (handle_ < 0 || !isOneName(name) || ::fstatat(handle_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return TConfinedEntryKind::missing;
  }
  return kindOfMode(info.st_mode);
}

std::optional<std::vector<TConfinedEntry>> TConfinedFolder::list() const {
  if (handle_ < 0) {
    errno = EBADF;
    return std::nullopt;
  }
  // A descriptor of its own: the listing moves its position and closes it.
  TOwnedDescriptor listing(openAtRetrying(handle_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing.get() < 0) return std::nullopt;
  DIR* entries = ::fdopendir(listing.get());
  if (entries == nullptr) return std::nullopt;
  listing.release();  // the listing owns it now
  std::vector<TConfinedEntry> result;
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // cleared here and again after each stored entry, because kindOf or an allocation may have set
  // it.
  errno = 0;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    TConfinedEntry found{std::string(name), TConfinedEntryKind::other};
    switch (entry->d_type) {
      case DT_REG:
        found.kind = TConfinedEntryKind::file;
        break;
      case DT_DIR:
        found.kind = TConfinedEntryKind::folder;
        break;
      case DT_LNK:
        found.kind = TConfinedEntryKind::link;
        break;
      case DT_UNKNOWN:
        found.kind = kindOf(found.name);  // a file system that does not say: looked at, never followed
        break;
      default:
        break;
    }
    result.push_back(std::move(found));
    errno = 0;
  }
  // Read before closedir can change it. A listing that broke off is dropped as a whole, so no
  // caller takes a part of the entries for all of them.
  const int error = errno;
  ::closedir(entries);
  if (error != 0) {
    errno = error;
    return std::nullopt;
  }
  return result;
}

int TConfinedFolder::openFile(const std::string& name, int flags, unsigned mode) const {
  if (!isOneName(name)) return -1;
  return openAtRetrying(handle_, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

bool TConfinedFolder::makeWritable(const std::string& name) const {
  if (!isOneName(name)) return false;
  // Opened as a path only (which needs no right on the file itself), never through a link, and changed through
  // that opening: the name swapped for a link meanwhile changes nothing else.
  TOwnedDescriptor file(openAtRetrying(handle_, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // Nothing to change when the owner has both rights. Otherwise they are added and the rest stays:
  // 0444 becomes 0644.
  if ((info.st_mode & (S_IRUSR | S_IWUSR)) == (S_IRUSR | S_IWUSR)) return true;
  // fchmod does not accept a descriptor opened with O_PATH, so the change goes through its entry
  // in /proc, which leads to the opened file itself.
  const std::string opened = "/proc/self/fd/" + std::to_string(file.get());
  return ::chmod(opened.c_str(), (info.st_mode & 07777) | S_IRUSR | S_IWUSR) == 0;
}

}  // namespace vd

// A folder of the program (the program folder, "autoUpdater", "languages") opened once, without following a
// link, and checked to lie where its name says: every file made, renamed, listed, measured or deleted there
// afterwards is named relative to this descriptor, so that a name swapped for a link meanwhile cannot lead any of
// it elsewhere. The program folder itself is opened as the program names it (openNamed, makeNamed); every folder
// below it is reached from it one level at a time (openBelow), and a link on the way is refused, never followed.
// Open a folder where a step first needs it and keep it for the whole step (a download, an unpacking). Move-only.
//
// The installer makes, removes, renames, lists and opens the files of its folders only through this class:
// tools/check-program-folder.py fails on such a call by a path anywhere in the installer's sources. Every name a
// member takes is one element of the folder ("a.txt", never "sub/a.txt"); any other name fails with EINVAL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

// What a name of a folder holds, looked at without following a link.
enum class TConfinedEntryKind {
  missing,
  file,  // a plain file
  folder,
  link,   // a symbolic link, whatever it leads to
  other,  // a FIFO, a socket, a device
};

struct TConfinedEntry {
  std::string name;
  TConfinedEntryKind kind = TConfinedEntryKind::missing;
};

// How opening a folder inside another one came out.
enum class TConfinedFolderOpening {
  opened,
  missing,  // it does not exist and was not to be made
  failed,   // the system refused (error holds errno)
  link,     // its name is a link; nothing was opened
  swapped,  // a link stood in its place while it was opened
  outside,  // it really lies elsewhere (something is mounted over it)
};

class TConfinedFolder {
 public:
  struct TOpened;

  TConfinedFolder() = default;
  // Takes over a folder descriptor opened elsewhere (the counterpart of release()).
  TConfinedFolder(int handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
  ~TConfinedFolder();
  TConfinedFolder(TConfinedFolder&& other) noexcept;
  TConfinedFolder& operator=(TConfinedFolder&& other) noexcept;
  TConfinedFolder(const TConfinedFolder&) = delete;
  TConfinedFolder& operator=(const TConfinedFolder&) = delete;

  // Opens the folder `name` (one element) of `parent`, making it when missing and `make` is set. Raises
  // nothing: the answer says what happened, and holds the folder only when it was opened.
  static TOpened openInside(const std::filesystem::path& parent, const std::string& name, bool make);
  // Opens a folder the program itself names (the program folder) as it is named; what lies in it is then
  // reached only through the descriptor. Not open when that failed (errno set).
  static TConfinedFolder openNamed(const std::filesystem::path& folder);
  // The same, making the folder and the folders above it first when they are missing (a first installation
  // makes its program folder).
  static TConfinedFolder makeNamed(const std::filesystem::path& folder);

  // Opens the folder `relative` below this one ("dlls/sub"; empty or "." for this folder itself) one element
  // at a time, each relative to the one before and never through a link: a link at any level answers `link`
  // (with `at` naming it), whatever it leads to, even a folder inside this one. Makes the missing folders
  // when `make` is set; a ".." element answers `outside`.
  TOpened openBelow(const std::filesystem::path& relative, bool make) const;

  bool isOpen() const { return handle_ >= 0; }
  int handle() const { return handle_; }
  // The path it was opened by, for messages.
  const std::filesystem::path& path() const { return path_; }
  // Hands the descriptor over to the caller, who closes it.
  int release();

  // A new file of that name (one element) for writing: whatever had the name goes first (a link or a FIFO
  // is removed, never followed or waited on). The descriptor, or -1 with errno set.
  // An empty folder in the way is removed too; one with something in it stays (-1, errno ENOTEMPTY).
  int createFile(const std::string& name) const;
  // A new file for writing under a name made of the prefix and eight letters that no file has; the name is
  // told in `name`. The descriptor, or -1 with errno set.
  int createUniqueFile(const std::string& prefix, std::string& name) const;
  // The whole content of a plain file of the folder of at most `most` bytes; nothing when the name is
  // missing, a link, a FIFO or anything else but a plain file, or larger. Never waits on what it opens.
  std::optional<std::string> readFile(const std::string& name, std::int64_t most) const;
  // Gives the name a new plain file with the content: written in full as "<name>.tmp" (made anew, see
  // createFile; "<name>.tmp-" and eight letters when a folder with something in it holds that name) and then
  // renamed over the name, so that the name holds the old content or the new one, never a part, and a link
  // or an empty folder at either name is replaced, never followed. The new file keeps the permissions of a
  // plain file it replaces. False with errno set when it failed; the
  // old file then stays.
  bool replaceFile(const std::string& name, std::string_view content) const;
  // Whether a folder with something in it holds the name: replaceFile cannot put it aside (an empty one it
  // removes), so the name can take no file.
  bool blockedByFolder(const std::string& name) const;
  // Renames a file of the folder within it; false with errno set when that failed.
  bool renameFile(const std::string& from, const std::string& to) const;
  // Gives the file of this folder the name `to` in the other folder (both open: neither is reached through a
  // path meanwhile); false with errno set when that failed (EXDEV: another file system).
  bool moveFileTo(const std::string& from, const TConfinedFolder& target, const std::string& to) const;
  // Gives the file of the folder (a plain file, never a link's target) a second name in it made of the prefix
  // and eight letters that no file has, told in `second`; the file then lives on under that name when another
  // one takes its first. False with errno set when that failed (a file system without such names: EPERM).
  bool linkUnique(const std::string& name, const std::string& prefix, std::string& second) const;
  // Swaps what the two names of the folder hold, in one step; false with errno set when that failed.
  bool exchange(const std::string& first, const std::string& second) const;
  // Deletes a file of the folder without following a link (a link goes itself, never what it leads to; a
  // folder stays); true when it was deleted.
  bool removeFile(const std::string& name) const;
  // Deletes an empty folder of the folder (a link or a file stays); true when it was deleted.
  bool removeFolder(const std::string& name) const;
  // The size of a plain file of the folder (a link or anything else counts as no file).
  std::optional<std::int64_t> fileSize(const std::string& name) const;
  // What the name holds; a link counts as a link, never as what it leads to.
  TConfinedEntryKind kindOf(const std::string& name) const;
  // The folder's entries ("." and ".." left out) in the order the system gives them, each with its kind;
  // nothing when the folder cannot be read (errno set).
  std::optional<std::vector<TConfinedEntry>> list() const;
  // Opens a file of the folder with the open flags (O_RDONLY, O_RDWR | O_CREAT | O_EXCL, ...); a link at the
  // name is never followed (O_NOFOLLOW is always added, and so is O_CLOEXEC). The descriptor, or -1 with errno
  // set.
  int openFile(const std::string& name, int flags, unsigned mode = 0) const;
  // Lets the owner read and write a plain file of the folder again (what clearing the read-only attribute is
  // on Windows); a link or anything else is left alone. True when the file may be written by its owner now.
  bool makeWritable(const std::string& name) const;

 private:
  int handle_ = -1;
  std::filesystem::path path_;
};

struct TConfinedFolder::TOpened {
  TConfinedFolderOpening outcome = TConfinedFolderOpening::failed;
  TConfinedFolder folder;    // open when outcome is opened
  int error = 0;             // errno for failed
  std::string realPath;      // where a link or the opened folder really leads, when known
  std::filesystem::path at;  // openBelow: the element that was a link or swapped, or that failed (its path)

  // Whether a link (or something mounted over a folder) stood on the way: the folder was refused.
  bool refused() const;
  // Why the folder was not opened, for a message: "\"<at>\" is a link to \"<where>\", which is never followed",
  // "... does not exist", "... cannot be opened (<error>)". Empty when it was opened.
  std::string why() const;
};

// The folder that holds `file`: reached from `root` one level at a time (openBelow) when the file's name lies
// below it, so that a folder on the way that is a link is refused; a file elsewhere has its folder opened as
// named. `name` receives the file's own name.
TConfinedFolder::TOpened openFolderOf(const std::filesystem::path& root, const std::filesystem::path& file,
                                      std::string& name);

// The real path of an open descriptor; empty when it cannot be told.
std::string realPathOfDescriptor(int handle);

// A descriptor closed when it goes or when another takes its place.
class TOwnedDescriptor {
 public:
  TOwnedDescriptor() = default;
  explicit TOwnedDescriptor(int handle) : handle_(handle) {}
  ~TOwnedDescriptor() { reset(); }
  TOwnedDescriptor(const TOwnedDescriptor&) = delete;
  TOwnedDescriptor& operator=(const TOwnedDescriptor&) = delete;
  void reset(int handle = -1);
  int release();
  int get() const { return handle_; }

 private:
  int handle_ = -1;
};

// openat, tried again while a signal interrupts it; -1 with errno set when it fails.
int openAtRetrying(int folder, const char* name, int flags, unsigned mode = 0);

}  // namespace vd

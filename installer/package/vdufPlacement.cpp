#include "installer/package/vdufPlacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "installer/package/InstallerOwnFiles.h"
#include "lib/common/vdConfinedFolder.h"
#include "lib/common/vdQuestionHandler.h"
#include "platform/CodePage.h"
#include "platform/Identity.h"
#include "platform/SpecialFolders.h"

namespace vd {
namespace fs = std::filesystem;

namespace {

constexpr int kRetryPause = 500;  // milliseconds between attempts
constexpr int kAttemptsPerQuestion = 10;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// ---- Target names ---------------------------------------------------------------------------------------

struct TParsedName {
  bool system = false;                // below the system folder instead of the program folder
  std::vector<std::string> elements;  // folders and file name, none of them "", "." or ".."
};

[[noreturn]] void refuseName(std::string_view name) {
  throw EUnsafeTargetName("Refused package entry \"" + pathFromText(name).string() +
                          "\": its target must lie inside the program folder");
}

bool isForbiddenCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 32 || c == ':' || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*';
}

// A folder (isFolder: may be empty or end in a separator) or a file name as packages give them.
TParsedName parseName(std::string_view name, bool isFolder) {
  TParsedName parsed;
  std::string_view rest = name;
  if (!isFolder) {
    for (std::string_view placeholder : {std::string_view("%SYSTEM%"), std::string_view("%SYSTEM32%")}) {
      if (rest.starts_with(placeholder)) {
        rest.remove_prefix(placeholder.size());
        if (rest.empty() || !isSeparator(rest.front())) refuseName(name);
        parsed.system = true;
        break;
      }
    }
    if (parsed.system) rest.remove_prefix(1);
    if (rest.empty() || isSeparator(rest.back())) refuseName(name);
  }
  // A leading separator is the root of a drive or of the file system; a placeholder inside the name would
  // have been expanded into the middle of a path.
  if (!rest.empty() && isSeparator(rest.front())) refuseName(name);
  if (rest.find("%SYSTEM%") != std::string_view::npos || rest.find("%SYSTEM32%") != std::string_view::npos) {
    refuseName(name);
  }
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = start;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    std::string_view element = rest.substr(start, end - start);
    if (element == "..") refuseName(name);
    for (char c : element) {
      if (isForbiddenCharacter(c)) refuseName(name);
    }
    if (!element.empty() && element != ".") parsed.elements.emplace_back(element);
    start = end + 1;
  }
  if (!isFolder && parsed.elements.empty()) refuseName(name);
  return parsed;
}

// ---- Retry rule -----------------------------------------------------------------------------------------

enum class TAttempt { done, failed, giveUp };

// Repeats the attempt while it fails: 500 ms apart while messages are processed, asking after every tenth
// failure whether to go on (Yes: ten more attempts, No: one last). The context's stop ends the retries.
// `lastError`, when given, holds the system's error of the last failed attempt, which the question names.
bool withRetries(const TPlacementContext& context, const fs::path& questionFile,
                 const std::function<TAttempt()>& attempt, const int* lastError = nullptr) {
  int failures = 0;
  int limit = kAttemptsPerQuestion;
  bool lastAttempt = false;
  for (;;) {
    switch (attempt()) {
      case TAttempt::done:
        return true;
      case TAttempt::giveUp:
        return false;
      case TAttempt::failed:
        break;
    }
    ++failures;
    if (lastAttempt || context.stopRequested()) return false;
    context.waitBetweenAttempts(kRetryPause);
    if (context.stopRequested()) return false;
    if (failures == limit) {
      if (context.ask(fileLockedQuestion(questionFile, lastError != nullptr ? *lastError : 0)) == IDYES) {
        limit += kAttemptsPerQuestion;
      } else {
        lastAttempt = true;
      }
    }
  }
}

bool copyDescriptor(int from, int to) {
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    ssize_t n = ::pread(from, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t written = 0; written < n;) {
      ssize_t w = ::write(to, buffer + written, static_cast<size_t>(n - written));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      written += w;
    }
    offset += n;
  }
}

// The permissions of a file that replaces nothing: the unpacked file's own, and where it may be read, also
// run when it is a program (an ELF image or a script). A package carries no permissions, and a client
// installed for the first time must start.
mode_t newFileMode(int source) {
  struct stat own {};
  if (::fstat(source, &own) != 0) return S_IRUSR | S_IWUSR;
  mode_t mode = (own.st_mode & 07777) | S_IWUSR;
  char head[4] = {};
  const ssize_t n = ::pread(source, head, sizeof head, 0);
  const bool program =
      (n == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) || (n >= 2 && head[0] == '#' && head[1] == '!');
  if (program) mode |= (mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2;
  return mode;
}

// ---- Keeping targets inside their folder ----------------------------------------------------------------

// Whether the path lies below the folder, going by the names alone.
bool liesBelow(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

// A path without trailing separators ("/a/b/" is "/a/b").
fs::path withoutTrailingSeparator(fs::path path) {
  path = path.lexically_normal();
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

// The folder a target may not leave: the system folder for a target below it, else the program folder.
struct TConfinement {
  fs::path root;
  const char* rootText;  // for messages
};

TConfinement confinementOf(const fs::path& target) {
  const fs::path normal = target.lexically_normal();
  TConfinement best{};
  const std::pair<platform::SpecialFolder, const char*> folders[] = {
      {platform::SpecialFolder::program, "the program folder"}, {platform::SpecialFolder::system, "the system folder"}};
  for (const auto& [kind, text] : folders) {
    const fs::path root = withoutTrailingSeparator(platform::specialFolder(kind));
    if (root.empty() || !liesBelow(normal, root)) continue;
    // The deeper of the two when one holds the other.
    if (root.native().size() > best.root.native().size()) best = {root, text};
  }
  if (best.root.empty()) {
    throw EUnsafeTargetName("Refused target \"" + target.string() + "\": it must lie inside the program folder");
  }
  return best;
}

bool realPathLiesIn(const std::string& path, const std::string& root) {
  if (path.empty() || root.empty() || !path.starts_with(root)) return false;
  return path.size() == root.size() || root.back() == '/' || path[root.size()] == '/';
}

enum class TFolderOpen { opened, missing, failed };

[[noreturn]] void refuseTarget(const fs::path& target, const std::string& why) {
  throw EUnsafeTargetName("Refused target \"" + target.string() + "\": " + why);
}

// Opens the target's folder, going down from the root one folder at a time (making the missing ones when
// `make` is set) without following a link at any level: a folder on the way that is a link refuses the
// target, whatever it leads to (outside, or back into the program folder, where it would let an entry
// reach a name the entry's own text does not show, such as the installer's lock). The folder opened must
// also really lie inside the root (nothing mounted over one on the way). It stays open, so what the check
// saw is what the caller writes into. `failed` counts as a locked target.
TFolderOpen openTargetFolder(const TConfinement& confinement, const fs::path& target, bool make,
                             TConfinedFolder& result) {
  const TConfinedFolder root =
      make ? TConfinedFolder::makeNamed(confinement.root) : TConfinedFolder::openNamed(confinement.root);
  if (!root.isOpen()) return errno == ENOENT && !make ? TFolderOpen::missing : TFolderOpen::failed;
  const std::string rootPath = realPathOfDescriptor(root.handle());
  if (rootPath.empty()) return TFolderOpen::failed;

  const fs::path folder = target.parent_path().lexically_normal().lexically_relative(confinement.root);
  if (!folder.empty() && *folder.begin() == "..") {
    refuseTarget(target, std::string("its folder leads out of ") + confinement.rootText);
  }
  TConfinedFolder::TOpened opened = root.openBelow(folder, make);
  const std::string element = opened.at.lexically_relative(confinement.root).string();
  switch (opened.outcome) {
    case TConfinedFolderOpening::opened:
      break;
    case TConfinedFolderOpening::missing:
      return TFolderOpen::missing;
    case TConfinedFolderOpening::failed:
      return TFolderOpen::failed;
    case TConfinedFolderOpening::link:
    case TConfinedFolderOpening::swapped:
      refuseTarget(target, "its folder \"" + element + "\" is a link, which placement never follows");
    case TConfinedFolderOpening::outside:
      refuseTarget(target, std::string("its folder leads out of ") + confinement.rootText);
  }
  const std::string real = realPathOfDescriptor(opened.folder.handle());
  if (!realPathLiesIn(real, rootPath)) {
    refuseTarget(target, "its folder leads to \"" + real + "\", outside " + confinement.rootText);
  }
  result = std::move(opened.folder);
  return TFolderOpen::opened;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the name in the folder is the open file itself and not a link or another file.
bool nameIsFile(const TConfinedFolder& folder, const std::string& name, const struct stat& file) {
  struct stat info {};
  return ::fstatat(folder.handle(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
         sameFile(info, file);
}

// A second name for the file at the name, beside it: the file lives on there once the new one takes the name.
// Where the file system has no second names, a copy of it. False with errno set when neither could be made.
bool keepReplacedFile(const TConfinedFolder& folder, const std::string& name, std::string& kept) {
  static constexpr std::string_view kMark = ".vdold-";
  static constexpr size_t kLetterCount = 8;  // what linkUnique and createUniqueFile add
  const std::string prefix =
      "." + fittingName(name, kLongestNameElement - 1 - kMark.size() - kLetterCount) + std::string(kMark);
  if (folder.linkUnique(name, prefix, kept)) return true;
  TOwnedDescriptor old(folder.openFile(name, O_RDONLY | O_NONBLOCK));
  if (old.get() < 0) return false;
  TOwnedDescriptor copy(folder.createUniqueFile(prefix, kept));
  if (copy.get() < 0) return false;
  struct stat info {};
  if (::fstat(old.get(), &info) == 0) ::fchmod(copy.get(), info.st_mode & 07777);
  if (copyDescriptor(old.get(), copy.get()) && ::fsync(copy.get()) == 0) return true;
  const int error = errno;
  copy.reset();
  folder.removeFile(kept);
  errno = error;
  return false;
}

// One attempt to give the target the source's content. On the same file system the source itself is
// renamed over the target (sourceMoved); on another one a copy beside the target is. The new file keeps the
// old target's permissions (made writable by its owner); see newFileMode for a new one. Only the file that
// was opened as the source ever takes the target's name: when its name was meanwhile given to something
// else, the data goes in by a copy from the open file. With an undo, the file replaced is kept under a second
// name first, and the placement is noted in it.
bool replaceTarget(int source, const TConfinedFolder& sourceFolder, const std::string& sourceName,
                   const TConfinement& confinement, const fs::path& target, bool& sourceMoved,
                   TPlacementUndo* undo) {
  TConfinedFolder folder;
  if (openTargetFolder(confinement, target, true, folder) != TFolderOpen::opened) return false;
  const std::string name = target.filename().string();
  struct stat old {};
  const bool replacesFile =
      ::fstatat(folder.handle(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
  const mode_t mode = replacesFile ? (old.st_mode & 07777) | S_IWUSR : newFileMode(source);

  // What stood there, while the package may still be put back; a name that held no plain file gets nothing
  // back but loses the new file.
  std::string kept;
  if (undo != nullptr && replacesFile && !keepReplacedFile(folder, name, kept)) return false;
  auto placed = [&](const struct stat& file) {
    if (undo != nullptr) {
      undo->add(std::move(folder), name, std::move(kept), static_cast<std::uint64_t>(file.st_dev),
                static_cast<std::uint64_t>(file.st_ino));
    }
    return true;
  };
  auto failed = [&] {
    const int error = errno;  // what failed, for the question; the clean-up must not change it
    if (!kept.empty()) folder.removeFile(kept);
    errno = error;
    return false;
  };

  ::fsync(source);
  ::fchmod(source, mode);
  struct stat own {};
  if (::fstat(source, &own) != 0) return failed();
  if (!sourceMoved && nameIsFile(sourceFolder, sourceName, own)) {
    if (sourceFolder.moveFileTo(sourceName, folder, name)) {
      sourceMoved = true;
      if (nameIsFile(folder, name, own)) return placed(own);
    } else if (errno != EXDEV) {
      return failed();
    }
  }

  // A new file of a name of its own beside the target, never through a link. The target's name is cut where
  // the whole would not fit in a name of the folder.
  static constexpr std::string_view kMark = ".vdnew-";
  static constexpr size_t kLetterCount = 8;  // what createUniqueFile adds
  const std::string fitting = fittingName(name, kLongestNameElement - 1 - kMark.size() - kLetterCount);
  std::string temporary;
  TOwnedDescriptor copy(folder.createUniqueFile("." + fitting + std::string(kMark), temporary));
  if (copy.get() < 0) return failed();
  ::fchmod(copy.get(), mode);
  struct stat copied {};
  bool ok = copyDescriptor(source, copy.get()) && ::fsync(copy.get()) == 0 && ::fstat(copy.get(), &copied) == 0;
  copy.reset();
  if (ok && folder.renameFile(temporary, name)) return placed(copied);
  const int error = errno;
  folder.removeFile(temporary);
  errno = error;
  return failed();
}

}  // namespace

// ---- Names ----------------------------------------------------------------------------------------------

fs::path pathFromText(std::string_view text) { return fs::path(platform::toWide(text)); }

std::string textFromPath(const fs::path& path) { return platform::fromWide(path.u16string()); }

void checkTargetName(std::string_view name) { parseName(name, false); }

void checkBaseFolder(std::string_view baseFolder) { parseName(baseFolder, true); }

fs::path absolutizePath(std::string_view baseFolder, std::string_view name) {
  const TParsedName base = parseName(baseFolder, true);
  const TParsedName parsed = parseName(name, false);
  if (!parsed.system) {
    std::string relative;
    for (const std::string& element : base.elements) relative += element + "\\";
    for (const std::string& element : parsed.elements) relative += element + "\\";
    relative.pop_back();
    if (const std::string own = installerOwnFileOf(relative); !own.empty()) {
      throw EUnsafeTargetName("Refused package entry \"" + pathFromText(name).string() +
                              "\": it would take the place of the installer's own \"" + own + "\"");
    }
  }
  fs::path result;
  if (parsed.system) {
    result = platform::specialFolder(platform::SpecialFolder::system);
  } else {
    result = platform::specialFolder(platform::SpecialFolder::program);
    for (const std::string& element : base.elements) result /= pathFromText(element);
  }
  for (const std::string& element : parsed.elements) result /= pathFromText(element);
  return result;
}

fs::path checkForExistingFileAndRename(const fs::path& target) {
  auto lower = [](std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  };
  if (lower(target.lexically_normal().string()) != lower(platform::executablePath().lexically_normal().string())) {
    return target;
  }
  fs::path diverted = target;
  diverted.replace_extension(".new");
  return diverted;
}

// ---- Placement ------------------------------------------------------------------------------------------

bool deleteFileSafe(const TPlacementContext& context, const fs::path& file) {
  const TConfinement confinement = confinementOf(file);
  const std::string name = file.filename().string();
  return withRetries(context, file, [&] {
    if (context.locked(file)) return TAttempt::failed;
    TConfinedFolder folder;
    switch (openTargetFolder(confinement, file, false, folder)) {
      case TFolderOpen::missing:
        return TAttempt::done;
      case TFolderOpen::failed:
        return TAttempt::failed;
      case TFolderOpen::opened:
        break;
    }
    return folder.removeFile(name) || errno == ENOENT ? TAttempt::done : TAttempt::failed;
  });
}

namespace {

// copyFileSafe with the source's whole path for the retry question and the lock test.
bool copyFrom(const TPlacementContext& context, const TConfinedFolder& sourceFolder, const std::string& sourceName,
              const fs::path& source, const fs::path& target, int* error, TPlacementUndo* undo) {
  const TConfinement confinement = confinementOf(target);
  TOwnedDescriptor input;
  bool opened = withRetries(context, source, [&] {
    if (context.locked(source)) return TAttempt::failed;
    // The unpacked file itself, never what a link in its place leads to.
    input.reset(sourceFolder.openFile(sourceName, O_RDONLY));
    if (input.get() < 0) return errno == ENOENT || errno == ELOOP ? TAttempt::giveUp : TAttempt::failed;
    struct stat info {};
    if (::fstat(input.get(), &info) != 0) return TAttempt::failed;
    return S_ISREG(info.st_mode) ? TAttempt::done : TAttempt::giveUp;
  });
  if (!opened) return false;

  bool sourceMoved = false;
  int lastError = 0;
  bool placed = withRetries(
      context, target,
      [&] {
        lastError = 0;
        if (context.locked(target)) return TAttempt::failed;
        if ((lastError = context.failureOf(target)) != 0) return TAttempt::failed;
        errno = 0;
        if (replaceTarget(input.get(), sourceFolder, sourceName, confinement, target, sourceMoved, undo)) {
          return TAttempt::done;
        }
        lastError = errno;
        return isRetryUseless(lastError) ? TAttempt::giveUp : TAttempt::failed;
      },
      &lastError);
  if (error != nullptr) *error = placed ? 0 : lastError;
  if (placed && !sourceMoved) {
    // The unpacked file's name, when it still names the file that was copied.
    struct stat own {};
    if (::fstat(input.get(), &own) == 0 && nameIsFile(sourceFolder, sourceName, own)) {
      sourceFolder.removeFile(sourceName);
    }
  }
  return placed;
}

}  // namespace

bool copyFileSafe(const TPlacementContext& context, const fs::path& source, const fs::path& target, int* error) {
  // The source's folder as the caller names it; the source itself is then reached only through it.
  const TConfinedFolder folder = TConfinedFolder::openNamed(source.has_parent_path() ? source.parent_path() : ".");
  // A target outside is refused as such, whatever the source.
  confinementOf(target);
  if (error != nullptr) *error = 0;
  if (!folder.isOpen()) return false;  // no folder, no source
  return copyFrom(context, folder, source.filename().string(), source, target, error, nullptr);
}

bool copyFileSafe(const TPlacementContext& context, const TConfinedFolder& sourceFolder, const std::string& sourceName,
                  const fs::path& target, int* error, TPlacementUndo* undo) {
  const fs::path source = fs::path(realPathOfDescriptor(sourceFolder.handle())) / sourceName;
  return copyFrom(context, sourceFolder, sourceName, source, target, error, undo);
}

// ---- Putting a package back -----------------------------------------------------------------------------

TPlacementUndo::~TPlacementUndo() { putBack(); }

void TPlacementUndo::add(TConfinedFolder folder, std::string name, std::string kept, std::uint64_t device,
                         std::uint64_t inode) {
  placed_.push_back({std::move(folder), std::move(name), std::move(kept), device, inode});
}

bool TPlacementUndo::putBack() {
  bool all = true;
  for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
    struct stat now {};
    const bool stillNew = ::fstatat(it->folder.handle(), it->name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                          static_cast<std::uint64_t>(now.st_dev) == it->device &&
                          static_cast<std::uint64_t>(now.st_ino) == it->inode;
    if (!stillNew) {
      // Somebody placed the name since: what stands stays, and the old file is of no use.
      if (!it->kept.empty()) it->folder.removeFile(it->kept);
      all = false;
      continue;
    }
    const bool back = it->kept.empty() ? it->folder.removeFile(it->name) : it->folder.renameFile(it->kept, it->name);
    all = all && back;
  }
  placed_.clear();
  return all;
}

void TPlacementUndo::commit() {
  for (const TPlaced& placed : placed_) {
    if (!placed.kept.empty()) placed.folder.removeFile(placed.kept);
  }
  placed_.clear();
}

bool isDiskFull(int error) { return error == ENOSPC || error == EDQUOT; }

bool isRetryUseless(int error) {
  return error == ENAMETOOLONG || error == EILSEQ || error == EINVAL || error == EFBIG;
}

std::string errorText(int error) { return std::generic_category().message(error); }

bool askToRetry(const fs::path& file, int error) { return askQuestion(fileLockedQuestion(file, error)) == IDYES; }

TQuestion fileLockedQuestion(const fs::path& file, int error) {
  TQuestion question;
  question.id = "installer.fileLocked";
  question.kind = TQuestionKind::error;
  question.caption = u"Error in update";
  if (isDiskFull(error)) {
    question.text =
        u"Automatic updater has problem to update one part of the application.\r\n"
        u"There is not enough space on the disk for the file \"" +
        file.u16string() +
        u"\".\r\n"
        u"Please make room on the disk (delete files you do not need, or empty the trash).\r\n"
        u"Retry the update?";
  } else {
    question.text =
        u"Automatic updater has problem to update one part of the application.\r\n"
        u"File \"" +
        file.u16string() +
        u"\" is still in use.\r\n"
        u"If it is an application, maybe it's still running. Please close the application.\r\n"
        u"If it is an ordinary file, maybe it's opened by other application. Please close the "
        u"application using this file.\r\n"
        u"If the problem persists, restart the computer.\r\n";
    // What the system said, when it said more than that the file is busy.
    if (error != 0 && error != EBUSY && error != ETXTBSY) {
      question.text += u"(The system says: " + platform::toWide(errorText(error)) + u".)\r\n";
    }
    question.text += u"Retry the update?";
  }
  question.buttons = {{u"&Yes", IDYES}, {u"&No", IDNO}};
  question.defaultResult = IDYES;
  return question;
}

}  // namespace vd

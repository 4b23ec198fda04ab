#include "installer/package/vdufPlacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "installer/package/vdufPackage.h"
#include "lib/common/vdQuestionHandler.h"
#include "platform/CodePage.h"
#include "platform/Identity.h"
#include "platform/SpecialFolders.h"

namespace vd {
namespace fs = std::filesystem;

namespace {

constexpr int kRetryPause = 500;  // milliseconds between attempts
constexpr int kAttemptsPerQuestion = 10;

std::mutex g_hooksLock;
TPlacementHooks g_hooks;
std::atomic<bool> g_cancelled{false};

TPlacementHooks currentHooks() {
  std::lock_guard lock(g_hooksLock);
  return g_hooks;
}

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
// failure whether to go on (Yes: ten more attempts, No: one last). The cancel flag stops the retries.
bool withRetries(const fs::path& questionFile, const std::function<TAttempt()>& attempt) {
  const TPlacementHooks hooks = currentHooks();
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
    if (lastAttempt || g_cancelled) return false;
    if (hooks.processMessages) hooks.processMessages();
    if (hooks.sleep) {
      hooks.sleep(kRetryPause);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPause));
    }
    if (g_cancelled) return false;
    if (failures == limit) {
      if (askToRetry(questionFile)) {
        limit += kAttemptsPerQuestion;
      } else {
        lastAttempt = true;
      }
    }
  }
}

bool lockedByHook(const TPlacementHooks& hooks, const fs::path& file) { return hooks.isLocked && hooks.isLocked(file); }

class TDescriptor {
 public:
  TDescriptor() = default;
  ~TDescriptor() { reset(); }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  void reset(int handle = -1) {
    if (handle_ >= 0) ::close(handle_);
    handle_ = handle;
  }
  int get() const { return handle_; }

 private:
  int handle_ = -1;
};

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

// One attempt to give the target the source's content. On the same file system the source itself is
// renamed over the target (sourceMoved); on another one a copy beside the target is. The new file keeps the
// old target's permissions (made writable by its owner); see newFileMode for a new one.
bool replaceTarget(int source, const fs::path& sourceName, const fs::path& target, bool& sourceMoved) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return false;
  struct stat old {};
  const bool replacesFile = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  const mode_t mode = replacesFile ? (old.st_mode & 07777) | S_IWUSR : newFileMode(source);

  ::fsync(source);
  ::fchmod(source, mode);
  if (::rename(sourceName.c_str(), target.c_str()) == 0) {
    sourceMoved = true;
    return true;
  }
  if (errno != EXDEV) return false;

  std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".vdnew-XXXXXX")).string();
  TDescriptor copy;
  copy.reset(::mkostemp(pattern.data(), O_CLOEXEC));
  if (copy.get() < 0) return false;
  ::fchmod(copy.get(), mode);
  bool ok = copyDescriptor(source, copy.get()) && ::fsync(copy.get()) == 0;
  copy.reset();
  if (ok && ::rename(pattern.c_str(), target.c_str()) == 0) return true;
  ::unlink(pattern.c_str());
  return false;
}

}  // namespace

// ---- Hooks and the cancel flag --------------------------------------------------------------------------

TPlacementHooks setPlacementHooks(TPlacementHooks hooks) {
  std::lock_guard lock(g_hooksLock);
  return std::exchange(g_hooks, std::move(hooks));
}

void cancelPlacement() { g_cancelled = true; }

bool placementCancelled() { return g_cancelled; }

// ---- Names ----------------------------------------------------------------------------------------------

fs::path pathFromText(std::string_view text) { return fs::path(platform::toWide(text)); }

std::string textFromPath(const fs::path& path) { return platform::fromWide(path.u16string()); }

void checkTargetName(std::string_view name) { parseName(name, false); }

fs::path absolutizePath(std::string_view baseFolder, std::string_view name) {
  const TParsedName base = parseName(baseFolder, true);
  const TParsedName parsed = parseName(name, false);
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

bool placeEntry(std::string_view baseFolder, TCompressFile& entry) {
  g_cancelled = false;
  entry.Target = checkForExistingFileAndRename(absolutizePath(baseFolder, entry.SourceName));
  entry.TargetName = textFromPath(entry.Target);
  reportUnpackProgress(entry.TargetName, -1, -1);
  return copyFileSafe(entry.TempFileName, entry.Target);
}

bool deleteFileSafe(const fs::path& file) {
  const TPlacementHooks hooks = currentHooks();
  return withRetries(file, [&] {
    if (lockedByHook(hooks, file)) return TAttempt::failed;
    return ::unlink(file.c_str()) == 0 || errno == ENOENT ? TAttempt::done : TAttempt::failed;
  });
}

bool copyFileSafe(const fs::path& source, const fs::path& target) {
  const TPlacementHooks hooks = currentHooks();
  TDescriptor input;
  bool opened = withRetries(source, [&] {
    if (lockedByHook(hooks, source)) return TAttempt::failed;
    input.reset(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (input.get() >= 0) return TAttempt::done;
    return errno == ENOENT ? TAttempt::giveUp : TAttempt::failed;
  });
  if (!opened) return false;

  bool sourceMoved = false;
  bool placed = withRetries(target, [&] {
    if (lockedByHook(hooks, target)) return TAttempt::failed;
    return replaceTarget(input.get(), source, target, sourceMoved) ? TAttempt::done : TAttempt::failed;
  });
  if (placed && !sourceMoved) ::unlink(source.c_str());
  return placed;
}

bool askToRetry(const fs::path& file) {
  TQuestion question;
  question.id = "installer.fileLocked";
  question.kind = TQuestionKind::error;
  question.caption = u"Error in update";
  question.text =
      u"Automatic updater has problem to update one part of the application.\r\n"
      u"File \"" +
      file.u16string() +
      u"\" is still in use.\r\n"
      u"If it is an application, maybe it's still running. Please close the application.\r\n"
      u"If it is an ordinary file, maybe it's opened by other application. Please close the "
      u"application using this file.\r\n"
      u"If the problem persists, restart the computer.\r\n"
      u"Retry the update?";
  question.buttons = {{u"&Yes", IDYES}, {u"&No", IDNO}};
  question.defaultResult = IDYES;
  return askQuestion(question) == IDYES;
}

}  // namespace vd

/*
 * Sorts a target into web address, mail link, file: URL or path, checks it by the rules of its
 * kind, then hands it to the desktop or starts it as a program. Only the path branch at the end of
 * shellOpen can start the target itself; the others end in openOnDesktop, which uses the installed
 * opener or xdg-open. The installed opener is shared state behind a mutex. Failures come back as
 * result codes.
 */
#include "platform/ShellOpen.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/ProgramStart.h"

namespace vd::platform {
namespace {

std::mutex g_openerLock;
DesktopOpener g_opener;  // empty: xdg-open

bool defaultOpener(const std::string& target) {
  const auto opener = findProgramInPath("xdg-open");
  return !opener.empty() && startProgram(opener, {target}).started();
}

bool openOnDesktop(const std::string& target) {
  DesktopOpener opener;
  {
    std::lock_guard lock(g_openerLock);
    // Copies the opener so that it runs without the lock: it may then call setDesktopOpener itself
    // without a deadlock, and a slow one holds up nobody.
    opener = g_opener;
  }
  return opener ? opener(target) : defaultOpener(target);
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = asciiLower(c);
  return out;
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The scheme of "scheme:rest" in lower case; none for a path. One letter and a colon is a drive, not a
// scheme.
std::optional<std::string> schemeOf(std::string_view text) {
  if (text.empty() || !isAlpha(text[0])) return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return i >= 2 ? std::optional(asciiLower(text.substr(0, i))) : std::nullopt;
    // A path such as "dir/a:b" stops here at the '/', before its colon is reached.
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

bool hasControlOrSpace(std::string_view text) {
  // As unsigned values the bytes of non-ASCII UTF-8 text lie above 0x7F and pass; as signed ones
  // they would be negative and count as control characters.
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7F) return true;
  }
  return false;
}

// "http://host..." or "https://host...": a host must follow, and nothing that a URL cannot hold.
bool isWebAddressOf(std::string_view url, std::string_view scheme) {
  const auto rest = url.substr(scheme.size() + 1);
  if (rest.size() < 3 || rest.substr(0, 2) != "//") return false;
  const char first = rest[2];
  return first != '/' && first != '?' && first != '#' && first != '@' && first != ':' &&
         !hasControlOrSpace(url);
}

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  c = asciiLower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The local path of "file:///path" or "file://localhost/path", percent-decoded; none for any other form
// (another host, a relative or query-bearing URL, bad escapes, a NUL byte).
std::optional<std::string> fileUrlPath(std::string_view url) {
  auto rest = url.substr(5);  // after "file:"
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);
  // "localhost/x" leaves "/x", whereas "localhostile/x" leaves "ile/x" and fails the test for a
  // leading slash.
  if (asciiLower(rest.substr(0, 9)) == "localhost") rest.remove_prefix(9);
  if (rest.empty() || rest[0] != '/') return std::nullopt;
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    // Tests the text before decoding, so "%3F" still yields a '?' that belongs to the file's name.
    if (c == '?' || c == '#' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    if (c != '%') {
      path += c;
      continue;
    }
    // Both digits must exist: in "/a%4" the '%' is at index 2 of 4 characters, and 2 + 2 >= 4
    // refuses it. "/%41" passes and gives 4 * 16 + 1 = 65, 'A'.
    if (i + 2 >= rest.size()) return std::nullopt;
    const int high = hexValue(rest[i + 1]);
    const int low = hexValue(rest[i + 2]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return path;
}

// stat follows symbolic links, so a link to a program counts as one. The test for a regular file
// keeps folders out, whose execute bit only means they may be entered.
bool isProgramFile(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// For a missing "/tmp/x.txt" the folder exists and the result is SE_ERR_FNF; if the folder is
// missing too, it is SE_ERR_PNF.
int missingResult(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path.parent_path(), ec) ? SE_ERR_FNF : SE_ERR_PNF;
}

int resultOfStartError(int error) {
  switch (error) {
    case ENOENT:
      return SE_ERR_FNF;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return SE_ERR_PNF;
    case ENOEXEC:
      return ERROR_BAD_FORMAT;
    case ENOMEM:
    case EAGAIN:
    case EMFILE:
    case ENFILE:
      return SE_ERR_OOM;
    default:
      // Takes in every error not named above, EACCES among them.
      return SE_ERR_ACCESSDENIED;
  }
}

int openDocument(const std::filesystem::path& path) {
  return openOnDesktop(path.string()) ? SHELL_OPEN_DONE : SE_ERR_NOASSOC;
}

}  // namespace

int shellOpen(const ShellRequest& request) {
  const std::string verb = asciiLower(request.verb);
  if (verb == "runas") return SE_ERR_ACCESSDENIED;
  if (!verb.empty() && verb != "open") return SE_ERR_NOASSOC;
  const std::string& file = request.file;
  if (file.empty()) return SE_ERR_FNF;
  // A NUL would end the text early wherever it is passed on as a C string, so the target opened
  // would differ from the one checked.
  if (file.find('\0') != std::string::npos) return SE_ERR_ACCESSDENIED;

  // The scheme is looked for before the file system, so a file named "ab:c" is refused as an
  // unknown scheme; "./ab:c" reaches it as a path.
  if (const auto scheme = schemeOf(file)) {
    if (*scheme == "http" || *scheme == "https") {
      if (!isWebAddressOf(file, *scheme)) return SE_ERR_ACCESSDENIED;
      return openOnDesktop(file) ? SHELL_OPEN_DONE : SE_ERR_NOASSOC;
    }
    if (*scheme == "mailto") {
      // A mail link goes to the user's mail program: an address must follow, and nothing that could read
      // as an option or a second argument.
      if (file.size() <= 7 || file[7] == '-' || hasControlOrSpace(file)) return SE_ERR_ACCESSDENIED;
      return openOnDesktop(file) ? SHELL_OPEN_DONE : SE_ERR_NOASSOC;
    }
    if (*scheme != "file") return SE_ERR_ACCESSDENIED;
    const auto local = fileUrlPath(file);
    if (!local) return SE_ERR_ACCESSDENIED;
    const std::filesystem::path path(*local);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return missingResult(path);
    // A link in a page must not run anything.
    if (isProgramFile(path)) return SE_ERR_ACCESSDENIED;
    return openDocument(path);
  }

  std::error_code ec;
  std::filesystem::path path(file);
  // The request's folder comes first, so "a.txt" with "/d" becomes "/d/a.txt"; the process's
  // current folder fills in only what is still relative after that.
  if (path.is_relative() && !request.directory.empty()) path = request.directory / path;
  path = std::filesystem::absolute(path, ec);  // an absolute path never reads as an option of the opener
  if (ec) return SE_ERR_PNF;
  if (!std::filesystem::exists(path, ec)) return missingResult(path);
  if (!isProgramFile(path)) return openDocument(path);

  StartOptions options;
  options.workingFolder = request.directory;
  options.onExit = request.onExit;
  const auto started = startProgram(path, request.parameters, options);
  return started.started() ? SHELL_OPEN_DONE : resultOfStartError(started.error);
}

int shellOpen(const std::string& file) {
  ShellRequest request;
  request.file = file;
  return shellOpen(request);
}

DesktopOpener setDesktopOpener(DesktopOpener opener) {
  std::lock_guard lock(g_openerLock);
  // After the swap the parameter holds the former opener, which is what the caller gets back.
  std::swap(g_opener, opener);
  return opener;
}

bool isWebAddress(std::string_view url) {
  const auto scheme = schemeOf(url);
  return scheme && (*scheme == "http" || *scheme == "https") && isWebAddressOf(url, *scheme);
}

int shellOpenWebAddress(const std::string& url) {
  // Must come before shellOpen, which would also accept paths, file: URLs and mail links.
  if (!isWebAddress(url)) return SE_ERR_ACCESSDENIED;
  return shellOpen(url);
}

}  // namespace vd::platform

#include "lib/common/commonFunctions.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

#include "lib/common/vdLocaleCompare.h"
#include "lib/common/vdScopeGuard.h"
#include "platform/CodePage.h"
#include "platform/Fonts.h"
#include "platform/Identity.h"
#include "platform/MachineInfo.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using platform::RegAccess;
using platform::RegKey;
using platform::RegResult;
using platform::RegRoot;

constexpr char kUTF8Mark[] = "\xEF\xBB\xBF";

// The bytes from the stream's position to its end; raises the stream's errors.
std::string readRestExactly(TStream& stream) {
  const int64_t count = stream.Size() - stream.Position();
  if (count <= 0) return {};
  std::string bytes(static_cast<size_t>(count), '\0');
  stream.ReadBuffer(bytes.data(), count);
  return bytes;
}

std::u16string utf16FromBytes(std::string_view bytes, bool bigEndian) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned first = static_cast<unsigned char>(bytes[2 * i]);
    const unsigned second = static_cast<unsigned char>(bytes[2 * i + 1]);
    text[i] = static_cast<char16_t>(bigEndian ? (first << 8 | second) : (first | second << 8));
  }
  return text;
}

// UTF-8 that is well-formed throughout; empty for any ill-formed sequence.
std::u16string strictUTF8(std::string_view bytes) {
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return {};
  std::u16string text(bytes.size(), u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(text.data(), static_cast<int32_t>(text.size()), &length, bytes.data(),
                static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return {};
  text.resize(static_cast<size_t>(length));
  return text;
}

// Unmarked UTF-16 little-endian is taken only with evidence that 8-bit text cannot give: a zero high byte.
// The system's statistical test alone reads some plain 8-bit sentences as UTF-16.
bool isUnmarkedUTF16(std::string_view bytes) {
  if (bytes.size() < 2 || bytes.size() % 2 != 0) return false;
  bool zeroHighByte = false;
  for (size_t i = 1; i < bytes.size() && !zeroHighByte; i += 2) zeroHighByte = bytes[i] == '\0';
  return zeroHighByte && IsUnicodeText(bytes.data(), static_cast<int64_t>(bytes.size()));
}

std::u16string decodeCodePageText(std::string_view bytes, unsigned codePage) {
  const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2 && byteAt(0) == 0xFF && byteAt(1) == 0xFE) return utf16FromBytes(bytes.substr(2), false);
  if (bytes.size() >= 2 && byteAt(0) == 0xFE && byteAt(1) == 0xFF) return utf16FromBytes(bytes.substr(2), true);
  if (bytes.substr(0, 3) == kUTF8Mark) return platform::toWide(bytes.substr(3), platform::CP_UTF8);
  if (isUnmarkedUTF16(bytes)) return utf16FromBytes(bytes, false);
  if (bytes.size() > 1 && IsUTF8String(bytes)) {
    auto text = strictUTF8(bytes);
    if (!text.empty()) return text;
  }
  return vdStringToWideStringEx(bytes, codePage);
}

// Creates a file that did not exist before: folder / (stem + 8 random hexadecimal digits + suffix). The open
// descriptor, or -1 with errno set.
int createUniqueFile(const fs::path& folder, std::string_view stem, std::string_view suffix, mode_t mode,
                     fs::path& created) {
  // Names nobody can guess, so that no one prepares a file of the next name in advance.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char unique[9];
    std::snprintf(unique, sizeof unique, "%08X", static_cast<unsigned>(random()));
    fs::path candidate = folder / (std::string(stem) + unique + std::string(suffix));
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      created = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Writes the text and forces it to the disk; the descriptor stays open (its lock with it).
bool writeAndSync(int fd, std::string_view text, bool withMark) {
  bool written = true;
  try {
    THandleStream stream(fd);
    saveStringToStream(text, stream, withMark);
  } catch (const EStreamError&) {
    written = false;
  }
  return ::fsync(fd) == 0 && written;
}

// A save names its temporary file "." + the file's name + "." + 8 hexadecimal digits + ".tmp".
bool isTemporaryNameOf(std::string_view entry, std::string_view prefix) {
  constexpr size_t kDigits = 8;
  constexpr std::string_view kSuffix = ".tmp";
  if (entry.size() != prefix.size() + kDigits + kSuffix.size() || entry.substr(0, prefix.size()) != prefix ||
      entry.substr(prefix.size() + kDigits) != kSuffix)
    return false;
  const std::string_view digits = entry.substr(prefix.size(), kDigits);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// Takes the lock that marks a temporary file as being written. A clean-up of another save may have opened the
// file just before and removed it once it got the lock: then the name is gone (or names another file) and
// false asks for a new temporary file. Where the file system has no locks the save goes on without one; no
// clean-up removes anything there either, since it needs the lock too.
bool lockOwnTemporary(int fd, const fs::path& name) {
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  struct stat own {}, named {};
  return ::fstat(fd, &own) == 0 && ::lstat(name.c_str(), &named) == 0 && own.st_dev == named.st_dev &&
         own.st_ino == named.st_ino;
}

// Removes the temporary files that earlier saves of the file left behind when they were killed or failed
// before their rename. A save in progress holds the lock of its temporary file until after the rename, so a
// file whose lock can be taken is left over; links, folders and names of other files are never touched.
void removeStaleTemporaries(const fs::path& folder, std::string_view prefix) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path candidate = it->path();
    if (!isTemporaryNameOf(candidate.filename().native(), prefix)) continue;
    const int fd = ::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat own {}, named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &own) == 0 && S_ISREG(own.st_mode) &&
        ::lstat(candidate.c_str(), &named) == 0 && own.st_dev == named.st_dev && own.st_ino == named.st_ino)
      ::unlink(candidate.c_str());
    ::close(fd);
  }
}

// Makes a rename in the folder survive a power loss. Some file systems cannot sync a folder; the new file is in
// place and readable either way, so this is not a failure of the save.
void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::u16string guidText(const TGUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2, g.D3, g.D4[0],
                g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  return platform::toWide(text);
}

void deleteKeyTreeAt(RegRoot root, const std::u16string& path) {
  const RegKey key = RegKey::root(root);
  if (key.exists(path)) key.deleteTree(path);
}

// The default value of a key below HKEY_CLASSES_ROOT; empty when the key or value is missing.
std::u16string classesDefault(const std::u16string& path) {
  RegKey key;
  std::u16string value;
  if (RegKey::root(RegRoot::ClassesRoot).open(path, RegAccess::Read, key) != RegResult::Success) return {};
  if (key.readString(u"", value) != RegResult::Success) return {};
  return value;
}

}  // namespace

// ---- Text to and from streams and files -----------------------------------------------------------------

void saveStringToStream(std::string_view text, TStream& stream, bool withMark) {
  if (text.empty()) return;
  if (withMark) stream.WriteBuffer(kUTF8Mark, 3);
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

bool saveStringToFile(std::string_view text, const std::filesystem::path& fileName, bool withMark) {
  if (fileName.empty() || !fileName.has_filename()) return false;
  // Through a link the file it points to is replaced, as writing through the link would change it.
  std::error_code ec;
  fs::path target = fs::canonical(fileName, ec);
  if (ec) target = fileName;
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) return false;

  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string prefix = "." + target.filename().string() + ".";
  removeStaleTemporaries(folder, prefix);
  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
    fd = createUniqueFile(folder, prefix, ".tmp", 0666, temporary);
    if (fd < 0) return false;
    if (!lockOwnTemporary(fd, temporary)) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return false;
  // The new file keeps the permissions of the one it replaces.
  bool done = !exists || ::fchmod(fd, existing.st_mode & 07777) == 0;
  done = writeAndSync(fd, text, withMark) && done;
  if (done) done = ::rename(temporary.c_str(), target.c_str()) == 0;
  if (done)
    syncFolder(folder);
  else
    ::unlink(temporary.c_str());
  // Closed only now: until the rename, the lock tells other saves that the temporary file is in use.
  ::close(fd);
  return done;
}

void saveWideStringToAnsiString(std::u16string_view text, std::string& result, bool utf8) {
  result.clear();
  if (text.empty()) return;
  result = utf8 ? kUTF8Mark + platform::fromWide(text, platform::CP_UTF8) : platform::fromWide(text);
}

int64_t loadStringFromStream(TStream* stream, std::string& text) {
  text.clear();
  if (stream == nullptr) return 0;
  try {
    text = readRestExactly(*stream);
  } catch (const EStreamError&) {
    text.clear();
    return 0;
  }
  return static_cast<int64_t>(text.size());
}

int64_t loadWideStringFromStream(TStream* stream, std::u16string& text) {
  text.clear();
  if (stream == nullptr) return 0;
  try {
    const int64_t count = (stream->Size() - stream->Position()) / 2;
    if (count <= 0) return 0;
    std::string bytes(static_cast<size_t>(count) * 2, '\0');
    stream->ReadBuffer(bytes.data(), count * 2);
    text = utf16FromBytes(bytes, false);
  } catch (const EStreamError&) {
    text.clear();
    return 0;
  }
  return static_cast<int64_t>(text.size());
}

int64_t loadWideStringFromStreamEx(TStream* stream, std::u16string& text, unsigned codePage) {
  text.clear();
  if (stream == nullptr) return 0;
  try {
    text = decodeCodePageText(readRestExactly(*stream), codePage);
  } catch (const EStreamError&) {
    text.clear();
    return -1;
  }
  return static_cast<int64_t>(text.size());
}

int getEncoding(const void* buffer, int64_t count) {
  if (buffer == nullptr) return encNoStream;
  const auto* b = static_cast<const unsigned char*>(buffer);
  if (count >= 4 && b[0] == 0x00 && b[1] == 0x00 && b[2] == 0xFE && b[3] == 0xFF) return encUTF32BE;
  if (count >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0x00 && b[3] == 0x00) return encUTF32LE;
  if (count >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return encUTF8;
  if (count >= 2 && b[0] == 0xFE && b[1] == 0xFF) return encUTF16BE;
  if (count >= 2 && b[0] == 0xFF && b[1] == 0xFE) return encUTF16LE;
  return encAnsi;
}

int getEncoding(TStream* stream) {
  if (stream == nullptr) return encNoStream;
  const int64_t start = stream->Position();
  unsigned char b[4] = {};
  const int64_t got = stream->Read(b, 4);
  const int code = getEncoding(b, got);
  int64_t markLength = 0;
  if (code == encUTF8) markLength = 3;
  if (code == encUTF16BE || code == encUTF16LE) markLength = 2;
  stream->SetPosition(start + markLength);
  if (code == encAnsi && got >= 2 && stream->Size() > 2 && b[0] != 0 && b[1] == 0) return encUTF16LE;
  return code;
}

// ---- Files ----------------------------------------------------------------------------------------------

bool deleteFileEx(const std::filesystem::path& fileName) {
  if (fileName.empty()) return false;
  std::error_code ec;
  const auto status = fs::symlink_status(fileName, ec);
  if (ec || !fs::exists(status) || fs::is_directory(status)) return false;
  return fs::remove(fileName, ec) && !ec;
}

std::u16string GetTempPath() {
  std::u16string folder = platform::specialFolder(platform::SpecialFolder::temp).u16string();
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  return folder.size() <= 1024 ? folder : std::u16string();
}

std::filesystem::path getTempFilePath(std::string_view prefix) {
  const std::u16string name = platform::toWide(prefix);
  if (name.find_first_of(std::u16string_view(u"/\\\0", 3)) != std::u16string::npos) return {};
  const fs::path folder = platform::specialFolder(platform::SpecialFolder::temp);
  fs::path created;
  const int fd = createUniqueFile(folder, fs::path(name).string(), ".tmp", 0600, created);
  if (fd < 0) return {};
  ::close(fd);
  return created;
}

void getFileVersionW(const std::filesystem::path& fileName, TFileVersion& version) {
  version = readPEFileVersion(fileName).value_or(TFileVersion{});
}

bool isEXEFileNoDamage(const std::filesystem::path& fileName) {
  const std::u16string extension = fileName.extension().u16string();
  if (!WideSameText(extension, u".exe")) return true;
  return getBinaryType(fileName).has_value();
}

// ---- COM registrations ----------------------------------------------------------------------------------

void deleteRegGuidKeyCompletely(std::u16string_view prefix, std::span<const TGUID> guids) {
  for (const TGUID& guid : guids) {
    const std::u16string key = std::u16string(prefix) + guidText(guid);
    deleteKeyTreeAt(RegRoot::ClassesRoot, key);
    deleteKeyTreeAt(RegRoot::CurrentUser, u"Software\\Classes\\" + key);
    // Where both the user and the machine had the key, the first deletion took the user's; the machine's
    // shows through now and goes too.
    deleteKeyTreeAt(RegRoot::ClassesRoot, key);
  }
}

void deleteRegTypeLibCompletely(const TGUID& guid) { deleteRegGuidKeyCompletely(u"TypeLib\\", {&guid, 1}); }

void deleteRegInterfaceCompletely(std::span<const TGUID> guids) {
  deleteRegGuidKeyCompletely(u"Interface\\", guids);
}

// ---- The machine ----------------------------------------------------------------------------------------

bool isWinNT() { return true; }
bool isWin2K() { return false; }

bool HasMMX() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("mmx");
#else
  return false;
#endif
}

bool isOutlookInstalled() {
  const std::u16string version = classesDefault(u"Outlook.Application\\CurVer");
  if (version.empty()) return false;
  const std::u16string classId = classesDefault(version + u"\\CLSID");
  if (classId.empty()) return false;
  const std::u16string server = classesDefault(u"CLSID\\" + classId + u"\\LocalServer32");
  if (server.empty()) return false;
  std::error_code ec;
  return fs::is_regular_file(fs::path(server), ec);
}

std::string GetIEVersion() {
  RegKey key;
  std::u16string version;
  if (RegKey::root(RegRoot::LocalMachine).open(u"Software\\Microsoft\\Internet Explorer", RegAccess::Read, key) !=
      RegResult::Success) {
    return {};
  }
  if (key.readString(u"Version", version) != RegResult::Success) return {};
  return platform::fromWide(version);
}

bool isAdministrator() { return platform::isAdministrator(); }

bool isRemoteSession() { return platform::isRemoteSession(); }

int getProcessorArchitecture() { return platform::processorArchitecture(); }

int getFontList(TTntStrings* list) {
  if (list == nullptr) return 0;
  std::vector<std::u16string> names;
  for (const std::string& family : platform::installedFontFamilies()) {
    std::u16string name = platform::toWide(family, platform::CP_UTF8);
    // Windows names its vertical-writing variants with a leading "@"; they are no choice for a picker.
    if (!name.empty() && name.front() != u'@') names.push_back(std::move(name));
  }
  std::stable_sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
    return localeCompareW(a, b, true) < 0;
  });
  list->BeginUpdate();
  TScopeGuard endUpdateOnExit([&] { list->EndUpdate(); });
  list->Clear();
  const std::u16string* previous = nullptr;
  for (const std::u16string& name : names) {
    if (previous != nullptr && WideSameText(*previous, name)) continue;
    list->Add(name);
    previous = &name;
  }
  if (auto* stringList = dynamic_cast<TTntStringList*>(list)) stringList->Sort();
  return list->Count();
}

}  // namespace vd

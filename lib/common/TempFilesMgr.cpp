/*
 * Hands out temporary names, records what it creates and deletes it later, testing each listed
 * path with isOwned first. The constructor fixes ownFolder_, the boundary for deletions, while
 * defaultTempDir_ may move within it. PrepareTempName either reserves a random name on disk, which
 * also lists it, or creates just the folders that a relative name needs; CreateTempFolder lists
 * its folder as well. A file with a relative name is not listed here, so the caller adds it
 * through FilesList.
 */
#include "lib/common/TempFilesMgr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <set>
#include <vector>

#include "lib/common/commonFunctions.h"

namespace vd {
namespace fs = std::filesystem;
namespace {

// Text that cannot become a path (a lone surrogate, a NUL) is refused.
bool toPath(std::u16string_view text, fs::path& path) {
  // A NUL would end the path early in the calls that take path.c_str(), and they would act on
  // another name.
  if (text.find(u'\0') != std::u16string_view::npos) return false;
  try {
    path = fs::path(std::u16string(text));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::u16string withDelimiter(std::u16string text) {
  if (text.empty() || text.back() != u'/') text += u'/';
  return text;
}

// A path without a trailing delimiter, so that its last element is its own name.
fs::path withoutDelimiter(fs::path path) {
  // The root "/" has no relative path and stays as it is; "/tmp/x/" ends in an empty element and
  // becomes "/tmp/x".
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

// 15 digits from the system's random source, so that nobody can guess the next name.
std::u16string randomDigits() {
  static thread_local std::random_device source;
  std::uniform_int_distribution<int> digit(0, 9);
  std::u16string digits;
  for (int k = 0; k < 15; ++k) digits += static_cast<char16_t>(u'0' + digit(source));
  return digits;
}

// Windows clears the read-only attribute of what it deletes; here a folder's entries can be removed once
// the folder itself may be written.
bool deleteTree(const fs::path& folder) {
  std::error_code ec;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
  std::vector<fs::directory_entry> entries;
  bool ok = true;
  // The entries are collected first, so the folder is not being read while its contents are
  // removed.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) ok = false;
  for (const fs::directory_entry& entry : entries) {
    const fs::file_status status = entry.symlink_status(ec);
    if (!ec && status.type() == fs::file_type::directory) {
      // The call stands before "&& ok" so that one failure does not keep the remaining entries
      // from being deleted.
      ok = deleteTree(entry.path()) && ok;
    } else {
      ok = deleteFileEx(entry.path()) && ok;
    }
  }
  return fs::remove(folder, ec) && !ec && ok;
}

}  // namespace

TTempFilesManager::TTempFilesManager(TComponent* owner) : TComponent(owner) {
  // Names that differ only in case are different files here, so the IndexOf in CreateTempFolder
  // must tell "A/" from "a/".
  foldersList_.SetCaseSensitive(true);
  filesList_.SetCaseSensitive(true);
  // Without a temporary folder nothing is owned, so nothing is ever deleted.
  fs::path temp;
  std::error_code ec;
  if (toPath(GetTempPath(), temp) && temp.is_absolute()) ownFolder_ = withoutDelimiter(fs::weakly_canonical(temp, ec));
  if (ec) ownFolder_.clear();
  if (!ownFolder_.empty()) defaultTempDir_ = withDelimiter(ownFolder_.u16string());
}

TTempFilesManager::~TTempFilesManager() {
  if (clearOnDestroy_) Clear(true);
}

bool TTempFilesManager::isOwned(const fs::path& path) const {
  if (ownFolder_.empty()) return false;
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return false;
  const fs::path resolved = withoutDelimiter(fs::weakly_canonical(absolute, ec));
  if (ec) return false;
  // Paths are compared element by element, not as text: with "/tmp/app" as the own folder,
  // "/tmp/app/x" is inside, "/tmp/app2" differs in its last element, and "/tmp/app" itself leaves
  // no candidate element, so the own folder does not pass.
  auto [own, candidate] = std::mismatch(ownFolder_.begin(), ownFolder_.end(), resolved.begin(), resolved.end());
  return own == ownFolder_.end() && candidate != resolved.end();
}

void TTempFilesManager::SetDefaultTempDir(std::u16string_view value) {
  std::error_code ec;
  fs::path current;
  if (!ownFolder_.empty() && (!toPath(defaultTempDir_, current) || !fs::is_directory(current, ec))) {
    fs::create_directories(ownFolder_, ec);
    defaultTempDir_ = withDelimiter(ownFolder_.u16string());
  }
  fs::path folder;
  if (value.empty() || !toPath(value, folder)) return;
  folder = withoutDelimiter(fs::absolute(folder, ec).lexically_normal());
  if (ec) return;
  const fs::path resolved = withoutDelimiter(fs::weakly_canonical(folder, ec));
  // The check comes before create_directories, so a refused value leaves no new folder on disk.
  if (ec || (resolved != ownFolder_ && !isOwned(folder))) return;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) return;
  defaultTempDir_ = withDelimiter(folder.u16string());
}

std::u16string TTempFilesManager::CreateTempFolder(std::u16string_view name) {
  std::u16string folder = PrepareTempName(name, true);
  if (folder.empty()) return {};
  folder = withDelimiter(std::move(folder));
  fs::path path;
  // PrepareTempName answers an absolute name unchanged, so the boundary is tested here before the
  // folder is listed.
  if (!toPath(folder, path) || !isOwned(path)) return {};
  // A name beginning with "." was already listed by reserveName.
  if (foldersList_.IndexOf(folder) < 0) foldersList_.Add(folder);
  return folder;
}

std::u16string TTempFilesManager::PrepareTempName(std::u16string_view name, bool isFolder) {
  if (name.empty()) return {};
  if (name.front() == u'.') return reserveName(name, isFolder);
  if (!IsRelativeName(name)) return std::u16string(name);

  std::u16string relative(name);
  std::replace(relative.begin(), relative.end(), u'\\', u'/');
  // The name "\a\b" has become "/a/b" by now and goes on as "a/b", below the default folder.
  relative.erase(0, relative.find_first_not_of(u'/'));
  fs::path path;
  if (!toPath(defaultTempDir_ + relative, path) || !isOwned(path)) return {};
  std::error_code ec;
  fs::create_directories(isFolder ? path : withoutDelimiter(path).parent_path(), ec);
  return path.u16string();
}

std::u16string TTempFilesManager::reserveName(std::u16string_view ending, bool isFolder) {
  if (defaultTempDir_.empty() || ending.find_first_of(u"/\\") != std::u16string_view::npos) return {};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::u16string name = defaultTempDir_ + randomDigits() + std::u16string(ending);
    fs::path path;
    if (!toPath(name, path)) return {};
    int created = -1;
    if (isFolder) {
      created = ::mkdir(path.c_str(), 0700);
    } else {
      // O_EXCL makes testing and creating one step: a name that exists, even as a link, fails with
      // EEXIST and is not opened. mkdir does the same for a folder.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd >= 0) {
        ::close(fd);
        created = 0;
      }
    }
    if (created == 0) {
      if (isFolder) {
        foldersList_.Add(withDelimiter(name));
        return withDelimiter(name);
      }
      filesList_.Add(name);
      return name;
    }
    // A name taken draws new digits; any other failure leaves the name as computed, as for a folder that
    // cannot be created.
    if (errno != EEXIST) return name;
  }
  return {};
}

bool TTempFilesManager::Clear(bool deleteFiles) {
  bool ok = true;
  if (deleteFiles) {
    std::set<std::u16string> done;
    for (int k = 0; k < filesList_.Count(); ++k) {
      const std::u16string file = filesList_.Get(k);
      if (!done.insert(file).second) continue;  // listed twice: it went the first time
      fs::path path;
      if (!toPath(file, path) || !isOwned(path) || !deleteFileEx(path)) ok = false;
    }
    // Files go first, as a listed file may lie in a listed folder that is removed here with its
    // contents.
    for (int k = 0; k < foldersList_.Count(); ++k) {
      if (!DeleteFolderTree(foldersList_.Get(k))) ok = false;
    }
  }
  filesList_.Clear();
  foldersList_.Clear();
  return ok;
}

bool TTempFilesManager::IsRelativeName(std::u16string_view name) {
  return name.find(u':') == std::u16string_view::npos && name.size() >= 2 && name.substr(0, 2) != u"\\\\" &&
         name.front() != u'/';
}

bool TTempFilesManager::DeleteFolderTree(std::u16string_view folder) {
  fs::path path;
  if (!toPath(folder, path)) return false;
  // Without the trailing "/" symlink_status looks at a link itself; with it the link would be
  // followed and its target taken for the folder.
  path = withoutDelimiter(path);
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() != fs::file_type::directory || !isOwned(path)) return false;
  return deleteTree(path);
}

TTempFilesManager& TempFilesManager() {
  static TTempFilesManager manager;
  return manager;
}

}  // namespace vd

#include "installer/PlacedVersions.h"

#include <sys/stat.h>

#include <charconv>
#include <sstream>
#include <system_error>

#include "lib/common/vdConfinedFolder.h"
#include "lib/common/vdSafePaths.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

std::string keyOf(std::string_view target) {
  std::string key(target);
  for (char& c : key) {
    if (c == '/') c = '\\';
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// Size and modification time of a regular file.
bool fileStamp(const fs::path& file, std::uintmax_t& size, std::int64_t& modified) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  size = static_cast<std::uintmax_t>(info.st_size);
  modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return true;
}

template <class Number>
bool readNumber(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

TFileStamp fileStampOf(const fs::path& file) {
  struct stat info {};
  TFileStamp stamp;
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return stamp;
  stamp.exists = true;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::uintmax_t>(info.st_size);
  return stamp;
}

void TPlacedVersions::load(const fs::path& programFolder) {
  records_.clear();
  // The program writes a line a placed file; a file far larger than any installation's record is not its own
  // and is read as no record (a file read again then counts by its version resource or size). So is a name
  // that is no plain file (a link, a FIFO): it is never followed or waited on.
  constexpr std::int64_t kMostBytes = std::int64_t{64} << 20;
  const std::optional<std::string> text =
      TConfinedFolder::openNamed(programFolder).readFile(kPlacedVersionsFileName, kMostBytes);
  if (!text) return;
  std::istringstream in(*text);
  std::string line;
  // A line: size, modification time, version and target, separated by tabs (a line end of CR LF as well).
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string_view rest(line);
    std::string_view fields[4];
    bool complete = true;
    for (int i = 0; i < 3 && complete; ++i) {
      const size_t tab = rest.find('\t');
      complete = tab != std::string_view::npos;
      if (!complete) break;
      fields[i] = rest.substr(0, tab);
      rest.remove_prefix(tab + 1);
    }
    fields[3] = rest;
    TRecord record;
    if (!complete || fields[2].empty() || fields[3].empty() || !readNumber(fields[0], record.size) ||
        !readNumber(fields[1], record.modified)) {
      continue;
    }
    record.version = std::string(fields[2]);
    records_[keyOf(fields[3])] = std::move(record);
  }
}

bool TPlacedVersions::save(const fs::path& programFolder) const {
  std::ostringstream text;
  for (const auto& [target, record] : records_) {
    text << record.size << '\t' << record.modified << '\t' << record.version << '\t' << target << '\n';
  }
  // Written as the other files of the folder are: a new plain file, never through a link or into a FIFO
  // planted at the record's names, then renamed into place.
  const TConfinedFolder folder = TConfinedFolder::openNamed(programFolder);
  return folder.isOpen() && folder.replaceFile(kPlacedVersionsFileName, text.str());
}

void TPlacedVersions::record(const fs::path& programFolder, std::string_view target, std::string_view version) {
  TRecord record;
  // Names with a line break or a tab cannot be written back; such a file is simply fetched again.
  if (target.find_first_of("\t\r\n") != std::string_view::npos ||
      version.find_first_of("\t\r\n") != std::string_view::npos || version.empty()) {
    return;
  }
  if (!isConfinedName(target) || !fileStamp(confinedPath(programFolder, target), record.size, record.modified)) {
    records_.erase(keyOf(target));
    return;
  }
  record.version = std::string(version);
  records_[keyOf(target)] = std::move(record);
}

std::optional<std::string> TPlacedVersions::versionOf(const fs::path& file, std::string_view target) const {
  const auto found = records_.find(keyOf(target));
  if (found == records_.end()) return std::nullopt;
  std::uintmax_t size = 0;
  std::int64_t modified = 0;
  if (!fileStamp(file, size, modified) || size != found->second.size || modified != found->second.modified) {
    return std::nullopt;
  }
  return found->second.version;
}

bool TPlacedVersions::sameRecord(const TPlacedVersions& other, std::string_view target) const {
  const auto mine = records_.find(keyOf(target));
  const auto theirs = other.records_.find(keyOf(target));
  if (mine == records_.end() || theirs == other.records_.end()) {
    return mine == records_.end() && theirs == other.records_.end();
  }
  return mine->second == theirs->second;
}

}  // namespace vd

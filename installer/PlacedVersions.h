// The versions the installation placed from the version list, kept beside the installed client in
// "placedVersions.txt". A file without a version resource is known only by its size ("150000b"); when the
// list names a version of its own for it ("2.0"), this record is what tells a file that an update placed
// from an older one, so that the next run does not take it for outdated and fetch it again. A record holds
// for a file only while its size and modification time are those it was placed with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "installer/package/InstallerOwnFiles.h"

namespace vd {

// What stands at a name: whether a file is there, which one and how long. A placement always gives the name
// a new file (it is renamed into place), so a file placed there since has another stamp; one only touched, or
// written in place with as many bytes, keeps its stamp and counts as the file that stood. What a run
// decided from is compared with it once it holds the installation lock.
struct TFileStamp {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uintmax_t size = 0;
  bool operator==(const TFileStamp& other) const = default;
};

// The stamp of the plain file at the path, never through a link at its last element; none (not existing)
// for anything else.
TFileStamp fileStampOf(const std::filesystem::path& file);

class TPlacedVersions {
 public:
  // Reads the program folder's record; a missing or unreadable one, or a name that is no plain file, gives
  // none; lines that do not read are left out.
  void load(const std::filesystem::path& programFolder);
  // Writes the record through a new temporary file beside it, renamed into place (a link or a FIFO at
  // either name is replaced, never written through); false when it could not be written (the files it
  // names are then fetched again by a later run, nothing worse).
  [[nodiscard]] bool save(const std::filesystem::path& programFolder) const;
  // Notes that the target (the list's name, relative to the program folder) now holds the version.
  void record(const std::filesystem::path& programFolder, std::string_view target, std::string_view version);
  // The version placed at the target when the file is still the one placed there; nothing otherwise.
  std::optional<std::string> versionOf(const std::filesystem::path& file, std::string_view target) const;
  // Whether this record and the other hold the same for the target (or neither holds anything): false once
  // somebody placed the target between the two readings.
  bool sameRecord(const TPlacedVersions& other, std::string_view target) const;
  bool empty() const { return records_.empty(); }
  bool operator==(const TPlacedVersions& other) const = default;

 private:
  struct TRecord {
    std::string version;
    std::uintmax_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since the epoch
    bool operator==(const TRecord& other) const = default;
  };
  std::unordered_map<std::string, TRecord> records_;  // by the target name in lower case, "\" for "/"
};

}  // namespace vd

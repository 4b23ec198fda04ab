// The spell checker's own word files, plain UTF-8 text with one entry a line (a byte-order mark and CR LF
// line ends are accepted, empty lines skipped): the user's word list, the abbreviation list (abbreviations
// after which a full stop does not end a sentence) and the autocorrection list ("typed=replacement").
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/vdExceptions.h"

namespace vd {

// A word file larger than this is refused as damaged.
inline constexpr int64_t kMaxWordFileSize = 32 * 1024 * 1024;

// The lines of a word file. False, and no lines, when the file does not exist. Raises EReadError when it
// exists but cannot be read or is larger than kMaxWordFileSize.
bool readWordFile(const std::filesystem::path& file, std::vector<std::u16string>& lines);
// Writes the lines, each ended by LF, replacing the file atomically (a temporary file that is renamed), so
// that a failed write leaves the old file whole. Raises EFCreateError when it cannot be written.
void writeWordFile(const std::filesystem::path& file, const std::vector<std::u16string>& lines);

// The abbreviation list; lookups are exact (case-sensitive).
class TAbbreviationList {
 public:
  // Replaces the list by the file's lines; a missing file gives an empty list. Raises as readWordFile.
  void LoadFromFile(const std::filesystem::path& file);
  bool Contains(std::u16string_view word) const;
  size_t Count() const { return words_.size(); }
  bool Enabled = true;

 private:
  std::set<std::u16string, std::less<>> words_;
};

// The autocorrection list: lines "typed=replacement" (split at the first "="; a word never holds one); lines
// without "=" or with an empty side are skipped, and of two lines for the same typed word the first counts.
class TAutoCorrectionList {
 public:
  void LoadFromFile(const std::filesystem::path& file);
  // The replacement of the typed word, looked up exactly; false when there is none.
  bool Find(std::u16string_view typed, std::u16string& replacement) const;
  size_t Count() const { return entries_.size(); }
  bool Enabled = true;

 private:
  std::map<std::u16string, std::u16string, std::less<>> entries_;
};

}  // namespace vd

/*
 * Reads and writes line-based UTF-8 word files and builds two lookup tables from them. Both
 * LoadFromFile methods empty their table, fetch the lines through readWordFile and fill the table
 * again, so a read that raises leaves the list empty rather than holding its old entries.
 */
#include "lib/richmemo/spell/vdSpellWordLists.h"

#include <fstream>
#include <iterator>

#include "lib/common/commonFunctions.h"
#include "platform/CodePage.h"

namespace vd {

bool readWordFile(const std::filesystem::path& file, std::vector<std::u16string>& lines) {
  lines.clear();
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (!std::filesystem::exists(status)) return false;
  const std::string name = file.string();
  if (!std::filesystem::is_regular_file(status)) throw EReadError("Cannot read the word file \"" + name + "\"");
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) throw EReadError("Cannot read the word file \"" + name + "\": " + ec.message());
  // Checked before the contents are read, so an oversized file is never brought into memory.
  if (size > static_cast<uintmax_t>(kMaxWordFileSize))
    throw EReadError("The word file \"" + name + "\" is too large (" + std::to_string(size) + " bytes)");

  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EReadError("Cannot read the word file \"" + name + "\"");
  std::string_view text(bytes);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line feed takes the rest of the text, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.push_back(platform::toWide(line, platform::CP_UTF8));
  }
  return true;
}

// An entry must not hold a line feed: "a\nb" would be read back as two entries. Empty entries are
// lost on reading.
void writeWordFile(const std::filesystem::path& file, const std::vector<std::u16string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += platform::fromWide(line, platform::CP_UTF8);
    text += '\n';
  }
  std::error_code ec;
  // The error code is not examined here; a folder that could not be made shows up when the save
  // below fails.
  if (!file.parent_path().empty()) std::filesystem::create_directories(file.parent_path(), ec);
  if (!saveStringToFile(text, file, false))
    throw EFCreateError("Cannot create file \"" + file.string() + "\"");
}

void TAbbreviationList::LoadFromFile(const std::filesystem::path& file) {
  std::vector<std::u16string> lines;
  words_.clear();
  readWordFile(file, lines);
  words_.insert(lines.begin(), lines.end());
}

bool TAbbreviationList::Contains(std::u16string_view word) const { return words_.find(word) != words_.end(); }

void TAutoCorrectionList::LoadFromFile(const std::filesystem::path& file) {
  std::vector<std::u16string> lines;
  entries_.clear();
  readWordFile(file, lines);
  for (const auto& line : lines) {
    const size_t split = line.find(u'=');
    // For "teh=the" the split is 3, giving "teh" and "the". "=the" has split 0, and in "teh="
    // split + 1 equals the size 4, so both are skipped.
    if (split == std::u16string::npos || split == 0 || split + 1 == line.size()) continue;
    entries_.emplace(line.substr(0, split), line.substr(split + 1));
  }
}

// When the word is not found, replacement keeps its former value.
bool TAutoCorrectionList::Find(std::u16string_view typed, std::u16string& replacement) const {
  const auto found = entries_.find(typed);
  if (found == entries_.end()) return false;
  replacement = found->second;
  return true;
}

}  // namespace vd

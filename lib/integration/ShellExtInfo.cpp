/*
 * Reads what HKEY_CLASSES_ROOT holds for a file ending and splits the texts found there. The
 * registry readers go in two steps: the default value of the ending's key names a class, and the
 * class's own keys give the description, icon entry and open command. ParseIconLocation and
 * SplitOpenCommand work on such texts without touching the registry, both through SplitStr.
 * ScanDir stands apart and searches a folder tree on disk.
 */
#include "lib/integration/ShellExtInfo.h"

#include <algorithm>
#include <climits>
#include <system_error>
#include <vector>

#include "lib/common/vdStrUtils.h"
#include "lib/integration/MiniReg.h"

namespace vd {

using platform::RegRoot;

namespace {

// A whole decimal number as the run time reads one: leading blanks skipped, an optional sign, digits to the
// end. Anything else, or a number beyond int, gives the fallback.
int textToIntDef(std::u16string_view text, int fallback) {
  size_t at = 0;
  while (at < text.size() && text[at] == u' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) negative = text[at++] == u'-';
  if (at == text.size()) return fallback;
  long long value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < u'0' || text[at] > u'9') return fallback;
    value = value * 10 + (text[at] - u'0');
    // One past INT_MAX is let through here because the sign is applied only afterwards:
    // "-2147483648" collects 2147483648 and is valid, while the same digits without the minus fail
    // the check below. Stopping here also keeps value far from overflow, however many digits
    // follow.
    if (value > static_cast<long long>(INT_MAX) + 1) return fallback;
  }
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) return fallback;
  return static_cast<int>(value);
}

std::u16string removeChar(std::u16string_view text, char16_t removed) {
  std::u16string result;
  result.reserve(text.size());
  for (char16_t c : text)
    if (c != removed) result += c;
  return result;
}

}  // namespace

void SplitStr(std::u16string_view separator, std::u16string& text, std::u16string& rest) {
  const size_t at = separator.empty() ? std::u16string::npos : text.find(separator);
  if (at == std::u16string::npos) {
    rest.clear();
    return;
  }
  // rest has to be taken before text is cut, since the cut drops it.
  rest = text.substr(at + separator.size());
  text.resize(at);
}

bool ScanDir(const std::filesystem::path& folder, std::u16string_view fileName, std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::vector<fs::directory_entry> entries;
  // The whole listing is collected before any subfolder is entered. A folder that cannot be read
  // ends the loop through the error code instead of an exception, so the search goes on with what
  // was listed.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    entries.push_back(*it);
  // The listing order of a folder is the file system's; sorted names make the search repeatable.
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
  const std::u16string wanted = WideUpperCase(fileName);
  for (const auto& entry : entries) {
    // A real folder is searched but never matched by its own name. A link to a folder falls to the
    // other branch, where only its name is compared.
    if (entry.is_directory(error) && !entry.is_symlink(error)) {
      if (ScanDir(entry.path(), fileName, path)) return true;
    } else if (WideUpperCase(entry.path().filename().u16string()) == wanted) {
      path = entry.path();
      return true;
    }
  }
  return false;
}

TShellIconLocation ParseIconLocation(std::u16string_view entry) {
  std::u16string file(entry), indexText;
  SplitStr(u",", file, indexText);
  // A quoted path: the quotes around it go (at most two, as the shell writes them).
  for (int removed = 0; removed < 2; ++removed) {
    const size_t quote = file.find(u'"');
    if (quote == std::u16string::npos) break;
    file.erase(quote, 1);
  }
  // The entry "C:\a.dll",-5 with its quotes gives C:\a.dll and -5; an entry without a comma leaves
  // indexText empty and so gets index 0.
  return {file, textToIntDef(indexText, 0)};
}

TShellOpenCommand SplitOpenCommand(std::u16string_view command) {
  TShellOpenCommand result;
  if (!command.empty() && command.front() == u'"') {
    const size_t closing = command.find(u'"', 1);
    if (closing == std::u16string_view::npos) {
      // No closing quote: the whole rest is the program.
      result.program = command.substr(1);
      return result;
    }
    result.program = command.substr(1, closing - 1);
    // The character after the closing quote is the blank that separates the parameters.
    if (closing + 2 < command.size()) result.parameters = removeChar(command.substr(closing + 2), u'"');
    return result;
  }
  // Here quotes in the parameters stay: notepad.exe "%1" gives notepad.exe and "%1" with its
  // quotes, whereas the quoted form above strips them.
  result.program = command;
  SplitStr(u" ", result.program, result.parameters);
  return result;
}

TShellClassInfo ReadShellClassInfo(std::u16string_view extension) {
  TShellClassInfo info;
  // A path ending in a backslash has an empty value name, which addresses the key's default value.
  info.className = regReadString(RegRoot::ClassesRoot, regPath({extension, u"\\"}));
  if (info.className.empty()) return info;
  info.description = regReadString(RegRoot::ClassesRoot, regPath({info.className, u"\\"}));
  info.iconEntry = regReadString(RegRoot::ClassesRoot, regPath({info.className, u"\\DefaultIcon\\"}));
  const std::u16string commandKey = regPath({info.className, u"\\Shell\\Open\\Command"});
  // The key is tested apart from its value, so a caller can tell a missing command key from one
  // whose default value is empty.
  info.hasOpenCommand = regKeyExists(RegRoot::ClassesRoot, commandKey);
  if (info.hasOpenCommand) info.openCommand = regReadString(RegRoot::ClassesRoot, commandKey + u"\\");
  return info;
}

std::u16string ReadRegisteredIconEntry(std::u16string_view extension) {
  const std::u16string className = regReadString(RegRoot::ClassesRoot, regPath({extension, u"\\"}));
  if (className.empty()) return {};
  std::u16string entry =
      regReadString(RegRoot::ClassesRoot, regPath({className, u"\\DefaultIcon\\"}));
  if (!entry.empty()) return entry;
  const std::u16string clsid = regReadString(RegRoot::ClassesRoot, regPath({className, u"\\CLSID\\"}));
  if (clsid.empty()) return {};
  return regReadString(RegRoot::ClassesRoot, regPath({u"CLSID\\", clsid, u"\\DefaultIcon\\"}));
}

}  // namespace vd

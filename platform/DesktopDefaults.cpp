/*
 * Registers programs with the desktop by editing text files under the user's data and config
 * homes, whose paths are worked out anew from the environment on every call. Installing an entry
 * checks its fields, composes the text in memory and hands it to replaceFile. Changing a default
 * reads mimeapps.list into lines, edits them through findKey and putFirst, and writes the result
 * the same way. No state is kept in memory between calls. Neither writer refreshes the MIME cache,
 * so a caller runs notifyDesktopAssociationsChanged after its changes.
 */
#include "platform/DesktopDefaults.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/ProgramStart.h"
#include "platform/Sandbox.h"

namespace vd::platform {

namespace {

namespace fs = std::filesystem;

// A variable set to the empty string counts as unset, so callers need only test for null.
const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The sandbox is asked first, so XDG variables inherited from the user's session cannot lead a
// test out of it.
fs::path xdgHome(const char* sandboxPart, const char* variable, const char* homeRelative) {
  if (environment("VENDALORE_ROOT")) return sandboxFolder(fs::path("xdg") / sandboxPart);
  // A relative value is passed over in favour of the folder under HOME, since it would otherwise
  // depend on the current directory.
  if (const char* value = environment(variable); value && fs::path(value).is_absolute()) return value;
  const char* home = environment("HOME");
  return fs::path(home ? home : "/") / homeRelative;
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// The string form of a desktop entry value: backslash, tab, line breaks escaped.
std::string escapeValue(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c == '\\')
      result += "\\\\";
    else if (c == '\t')
      result += "\\t";
    else
      result += c;
  }
  return result;
}

// Only a whole argument counts: "%u" is a field code, while "--url=%u" is literal text and has its
// percent sign doubled.
bool isFieldCode(std::string_view argument) {
  return argument == "%u" || argument == "%U" || argument == "%f" || argument == "%F";
}

// Replaces the file by the text through a temporary file beside it, so it is either wholly old or wholly new.
bool replaceFile(const fs::path& file, const std::string& text) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // The temporary file lies in the target's own folder because a rename replaces a file in one
  // step only within one file system. The process id keeps two processes from writing to the same
  // temporary file.
  fs::path temporary = file;
  temporary += ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushed before the test, so that a write error still held back in the buffer, such as a full
    // disk, is seen before the old file is replaced.
    out.flush();
    if (!out) {
      out.close();
      fs::remove(temporary, ec);
      return false;
    }
  }
  fs::rename(temporary, file, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

fs::path mimeAppsList() { return xdgConfigHome() / "mimeapps.list"; }

// A file that cannot be opened gives an empty list, so a missing mimeapps.list reads as one
// without sections. Carriage returns are dropped here, and lines written back end in a bare line
// feed.
std::vector<std::string> readLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The line index of `key=` inside `[section]`, or -1; `sectionEnd` is where a new key of the section goes
// (-1 when the section is missing).
struct KeyPlace {
  long line = -1;
  long sectionEnd = -1;
};

KeyPlace findKey(const std::vector<std::string>& lines, std::string_view section, std::string_view key) {
  KeyPlace place;
  bool inSection = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = trim(lines[i]);
    if (!line.empty() && line.front() == '[') {
      if (inSection) break;
      inSection = line == "[" + std::string(section) + "]";
      // Starts just below the header, so that a section without keys still has a place for one.
      if (inSection) place.sectionEnd = static_cast<long>(i) + 1;
      continue;
    }
    if (!inSection) continue;
    if (!line.empty() && line.front() != '#') place.sectionEnd = static_cast<long>(i) + 1;
    std::size_t equals = line.find('=');
    if (place.line < 0 && equals != std::string_view::npos && trim(line.substr(0, equals)) == key)
      place.line = static_cast<long>(i);
  }
  return place;
}

std::vector<std::string> splitList(std::string_view value) {
  std::vector<std::string> items;
  std::size_t start = 0;
  // An empty item is dropped, so the usual closing semicolon adds nothing: "a;b;" gives a and b.
  // The last piece sets start to one past the size, which ends the loop.
  while (start <= value.size()) {
    std::size_t end = value.find(';', start);
    if (end == std::string_view::npos) end = value.size();
    std::string_view item = trim(value.substr(start, end - start));
    if (!item.empty()) items.emplace_back(item);
    start = end + 1;
  }
  return items;
}

std::string valueOf(const std::string& line) {
  std::size_t equals = line.find('=');
  return equals == std::string::npos ? std::string() : std::string(trim(std::string_view(line).substr(equals + 1)));
}

// Puts the entry first in the key's list of the section, creating the key and the section when missing.
void putFirst(std::vector<std::string>& lines, std::string_view section, std::string_view key, std::string_view id) {
  // The place is looked up on every call, because an earlier insertion shifts the line numbers.
  // With "b;a;" in the list and a as the entry, the line becomes "a;b;": the entry's old position
  // is left out and the others keep their order.
  KeyPlace place = findKey(lines, section, key);
  std::vector<std::string> items;
  if (place.line >= 0) items = splitList(valueOf(lines[place.line]));
  std::string value(id);
  value += ';';
  for (const auto& item : items)
    if (item != id) value += item + ';';
  std::string line = std::string(key) + "=" + value;
  if (place.line >= 0) {
    lines[place.line] = line;
  } else if (place.sectionEnd >= 0) {
    lines.insert(lines.begin() + place.sectionEnd, line);
  } else {
    // A blank line sets the new section apart, unless the file is empty or already ends in one.
    if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + std::string(section) + "]");
    lines.push_back(line);
  }
}

}  // namespace

fs::path xdgDataHome() { return xdgHome("data", "XDG_DATA_HOME", ".local/share"); }
fs::path xdgConfigHome() { return xdgHome("config", "XDG_CONFIG_HOME", ".config"); }

// Quoting comes first and escapeValue last, because a reader undoes them in the opposite order.
// The argument a$b becomes "a\$b" in quotes, and the string form then doubles the backslash to
// "a\\$b".
std::string desktopExecLine(const std::vector<std::string>& exec) {
  static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string line;
  for (const auto& argument : exec) {
    if (!line.empty()) line += ' ';
    if (isFieldCode(argument)) {
      line += argument;
      continue;
    }
    std::string text;
    for (char c : argument) {
      if (c == '%') text += '%';
      text += c;
    }
    // An empty argument is written as a pair of quotes, otherwise it would vanish between the
    // spaces and the later arguments would move up.
    if (text.empty() || text.find_first_of(reserved) != std::string::npos) {
      std::string quoted = "\"";
      for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
      }
      text = quoted + "\"";
    }
    line += text;
  }
  return escapeValue(line);
}

fs::path desktopEntryPath(std::string_view id) { return xdgDataHome() / "applications" / std::string(id); }

bool installDesktopEntry(const DesktopEntry& entry) {
  // The id becomes a file name, so a slash is refused because it would point to another folder.
  if (entry.id.empty() || entry.id.find('/') != std::string::npos || entry.exec.empty()) return false;
  // Values stand on one line each, so a line break inside one would start a new key or section in
  // the entry.
  if (hasLineBreak(entry.id) || hasLineBreak(entry.name) || hasLineBreak(entry.comment) || hasLineBreak(entry.icon))
    return false;
  for (const auto& argument : entry.exec)
    if (hasLineBreak(argument)) return false;
  std::string mimeTypes;
  for (const auto& type : entry.mimeTypes) {
    // A semicolon separates types in the list, so one inside a type would split it in two.
    if (hasLineBreak(type) || type.find(';') != std::string::npos) return false;
    mimeTypes += type + ';';
  }
  std::ostringstream text;
  text << "[Desktop Entry]\n"
       << "Type=Application\n"
       << "Name=" << escapeValue(entry.name) << "\n";
  if (!entry.comment.empty()) text << "Comment=" << escapeValue(entry.comment) << "\n";
  text << "Exec=" << desktopExecLine(entry.exec) << "\n";
  if (!entry.icon.empty()) text << "Icon=" << escapeValue(entry.icon) << "\n";
  if (!mimeTypes.empty()) text << "MimeType=" << mimeTypes << "\n";
  text << "NoDisplay=true\n"
       << "Terminal=false\n";
  return replaceFile(desktopEntryPath(entry.id), text.str());
}

std::string defaultApplication(std::string_view mimeType) {
  std::vector<std::string> lines = readLines(mimeAppsList());
  KeyPlace place = findKey(lines, "Default Applications", mimeType);
  if (place.line < 0) return {};
  std::vector<std::string> items = splitList(valueOf(lines[place.line]));
  return items.empty() ? std::string() : items.front();
}

bool setDefaultApplication(std::string_view mimeType, std::string_view desktopId) {
  // An equals sign in the type would end the key early, and a semicolon in the id would make two
  // entries of it.
  if (mimeType.empty() || desktopId.empty() || hasLineBreak(mimeType) || hasLineBreak(desktopId) ||
      desktopId.find(';') != std::string_view::npos || mimeType.find('=') != std::string_view::npos)
    return false;
  fs::path file = mimeAppsList();
  std::vector<std::string> lines = readLines(file);
  // Both sections are edited in the same lines and written once, so the file never holds one
  // change without the other.
  putFirst(lines, "Default Applications", mimeType, desktopId);
  putFirst(lines, "Added Associations", mimeType, desktopId);
  std::string text;
  for (const auto& line : lines) text += line + '\n';
  return replaceFile(file, text);
}

bool notifyDesktopAssociationsChanged() {
  fs::path program = findProgramInPath("update-desktop-database");
  if (program.empty()) return false;
  fs::path folder = xdgDataHome() / "applications";
  std::error_code ec;
  fs::create_directories(folder, ec);
  StartOptions options;
  // The exit code tested below is the tool's own only once it has finished.
  options.wait = true;
  StartResult result = startProgram(program, {"-q", folder.string()}, options);
  return result.started() && result.exitCode == 0;
}

}  // namespace vd::platform

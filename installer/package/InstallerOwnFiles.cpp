#include "installer/package/InstallerOwnFiles.h"

#include <array>

#include "platform/Identity.h"

namespace vd {

namespace {

char ownNameLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ownNameSame(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ownNameLower(a[i]) != ownNameLower(b[i])) return false;
  }
  return true;
}

bool ownNameStarts(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && ownNameSame(text.substr(0, start.size()), start);
}

bool ownNameContains(std::string_view text, std::string_view part) {
  for (size_t at = 0; at + part.size() <= text.size(); ++at) {
    if (ownNameSame(text.substr(at, part.size()), part)) return true;
  }
  return false;
}

bool isOwnNameSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string installerOwnFileOf(std::string_view name) {
  if (ownNameStarts(name, "%SYSTEM")) return {};
  // Each element is looked at: a placement temporary lies beside its target in any folder, the rest lie in
  // the program folder itself (the first element).
  bool first = true;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !isOwnNameSeparator(name[end])) ++end;
    const std::string_view element = name.substr(start, end - start);
    start = end + 1;
    if (element.empty() || element == ".") continue;
    // Placement writes a new file as ".<target>.vdnew-" and letters beside the target before it takes its name.
    if (element.front() == '.' && ownNameContains(element, ".vdnew-")) return std::string(element);
    if (!first) continue;
    first = false;
    if (ownNameSame(element, kAutoUpdaterFolderName)) return kAutoUpdaterFolderName;
    // The file itself and the names it is written through, which all begin with its name and a full stop.
    for (std::string_view own : {std::string_view(kInstallationLockFileName), std::string_view(kPlacedVersionsFileName),
                                 std::string_view(kInstallerUpdateOfferedFileName)}) {
      if (ownNameSame(element, own) ||
          (ownNameStarts(element, own) && element.size() > own.size() && element[own.size()] == '.')) {
        return std::string(own);
      }
    }
    // An update of the installer's executable is placed beside it under its name with the extension ".new".
    const std::string diverted = platform::executablePath().filename().replace_extension(".new").string();
    if (ownNameSame(element, diverted)) return diverted;
  }
  return {};
}

}  // namespace vd

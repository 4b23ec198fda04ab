#include "lib/common/vdSafePaths.h"

#include <string>

#include "platform/CodePage.h"

namespace vd {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isForbidden(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 32 || c == ':' || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*';
}

// Calls take(element) for every element that names a folder or file; false when the name is refused.
template <class Take>
bool forEachElement(std::string_view name, Take take) {
  if (name.empty() || isSeparator(name.front()) || isSeparator(name.back())) return false;
  bool named = false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !isSeparator(name[end])) ++end;
    const std::string_view element = name.substr(start, end - start);
    if (element == "..") return false;
    for (char c : element) {
      if (isForbidden(c)) return false;
    }
    if (!element.empty() && element != ".") {
      take(element);
      named = true;
    }
    start = end + 1;
  }
  return named;
}

}  // namespace

bool isConfinedName(std::string_view name) noexcept {
  return forEachElement(name, [](std::string_view) {});
}

std::filesystem::path confinedPath(const std::filesystem::path& folder, std::string_view name) {
  std::filesystem::path result = folder;
  if (!forEachElement(name, [&](std::string_view element) { result /= platform::toWide(element); })) {
    throw EUnsafeFileName("The name \"" + platform::fromWide(platform::toWide(name), platform::CP_UTF8) +
                          "\" leads out of its folder");
  }
  return result;
}

}  // namespace vd

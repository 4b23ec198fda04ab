/*
 * Walks a name element by element, split at either slash, and lets one walk serve both the plain
 * check and the building of a path, so that the two always judge a name alike. Each accepted
 * element goes to a callback, which ignores it or appends it to the folder. Shortening a name that
 * is too long is a separate task and does not use the walk.
 */
#include "lib/common/vdSafePaths.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/CodePage.h"

namespace vd {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isForbidden(char c) {
  // A plain char may be signed, and bytes from 128 up would then compare as less than 32.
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
      // Elements before a refused one have already been taken: for "a/../b" the callback sees "a"
      // before false comes back, so a caller must drop what it has collected.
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

std::string fittingName(std::string_view name, size_t most) {
  if (name.size() <= most) return std::string(name);
  // FNV-1a over the whole name.
  std::uint64_t digest = 14695981039346656037ull;
  for (const char c : name) {
    digest ^= static_cast<unsigned char>(c);
    digest *= 1099511628211ull;
  }
  static constexpr size_t kDigestText = 1 + 16;
  // With most = 255, up to 238 bytes of the name stay in front of the 17 of the digest text.
  size_t keep = most > kDigestText ? most - kDigestText : 0;
  // Not inside a character of several bytes (UTF-8 continuation bytes are 10xxxxxx).
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  char hex[kDigestText + 1];
  std::snprintf(hex, sizeof hex, "~%016llx", static_cast<unsigned long long>(digest));
  return std::string(name.substr(0, keep)) + hex;
}

}  // namespace vd

#include "platform/KeyboardLayouts.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>

namespace vd::platform {
namespace {

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string> splitLayouts(std::string_view list) {
  std::vector<std::string> layouts;
  while (true) {
    const size_t comma = list.find(',');
    const std::string_view name = trimmed(list.substr(0, comma));
    if (!name.empty()) layouts.emplace_back(name);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return layouts;
}

// The value of XKBLAYOUT in a shell-style assignment file (XKBLAYOUT="us,il"); empty when it is not there.
std::string layoutLine(const std::filesystem::path& configFile) {
  std::ifstream in(configFile);
  std::string line;
  std::string value;
  while (std::getline(in, line)) {
    std::string_view text = trimmed(line);
    if (text.starts_with("export ")) text = trimmed(text.substr(7));
    if (!text.starts_with("XKBLAYOUT")) continue;
    text = trimmed(text.substr(9));
    if (!text.starts_with('=')) continue;
    text = trimmed(text.substr(1));
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
      text = text.substr(1, text.size() - 2);
    value = text;  // the last assignment wins, as in the shell
  }
  return value;
}

}  // namespace

std::vector<std::string> keyboardLayouts(const std::filesystem::path& configFile) {
  if (const char* fromEnvironment = std::getenv("XKB_DEFAULT_LAYOUT");
      fromEnvironment != nullptr && *fromEnvironment != '\0')
    return splitLayouts(fromEnvironment);
  return splitLayouts(layoutLine(configFile));
}

bool keyboardLayoutIsRTL(std::string_view layout) {
  // Hebrew and Arabic keyboards, the two right-to-left input languages the program reacts to (Persian and
  // Urdu layouts do not count, as on Windows).
  static constexpr std::array<std::string_view, 4> kRightToLeft = {"il", "ara", "sy", "iq"};
  const std::string_view name = trimmed(layout.substr(0, layout.find('(')));
  return std::find(kRightToLeft.begin(), kRightToLeft.end(), name) != kRightToLeft.end();
}

bool keyboardLayoutsHasRTL(const std::filesystem::path& configFile) {
  const std::vector<std::string> layouts = keyboardLayouts(configFile);
  return std::any_of(layouts.begin(), layouts.end(), [](const std::string& name) { return keyboardLayoutIsRTL(name); });
}

}  // namespace vd::platform

/*
 * Raises the second number of the SharedSection= setting, held in a registry string under
 * HKEY_LOCAL_MACHINE, to 8192. raisedSharedSection does the text work without touching the
 * registry; adjustDesktopHeap reads the value, hands it over and writes only when a new text comes
 * back. A value already at 8192 or above gives no text, so a second run changes nothing.
 */
#include "installer/update/DesktopHeap.h"

#include <vector>

#include "installer/InstallerCommandLine.h"
#include "lib/common/WideRegistry.h"

namespace vd {

namespace {

constexpr std::u16string_view kSetting = u"SharedSection=";
constexpr int kRaisedSize = 8192;
constexpr int kSmallestRaised = 3072;

char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

size_t findIgnoringCase(std::u16string_view text, std::u16string_view what) {
  if (what.size() > text.size()) return std::u16string_view::npos;
  for (size_t start = 0; start + what.size() <= text.size(); ++start) {
    size_t i = 0;
    while (i < what.size() && lowerAscii(text[start + i]) == lowerAscii(what[i])) ++i;
    if (i == what.size()) return start;
  }
  return std::u16string_view::npos;
}

std::optional<int> integerOf(std::u16string_view part) {
  std::string narrow;
  for (char16_t c : part) {
    // Refused before the cast, which would otherwise cut U+0131 down to 0x31, the digit 1.
    if (c > 0x7F) return std::nullopt;
    narrow += static_cast<char>(c);
  }
  return parseInteger(narrow);
}

}  // namespace

std::optional<std::u16string> raisedSharedSection(std::u16string_view text) {
  const size_t found = findIgnoringCase(text, kSetting);
  if (found == std::u16string_view::npos) return std::nullopt;
  const size_t start = found + kSetting.size();
  size_t end = text.find(u' ', start);
  if (end == std::u16string_view::npos) end = text.size();

  std::vector<std::u16string_view> parts;
  for (size_t from = start;;) {
    const size_t comma = text.find(u',', from);
    // A comma at or past the end belongs to a later setting, so the last part stops at the space.
    if (comma == std::u16string_view::npos || comma >= end) {
      parts.push_back(text.substr(from, end - from));
      break;
    }
    parts.push_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  if (parts.size() <= 2) return std::nullopt;
  const std::optional<int> first = integerOf(parts[0]);
  const std::optional<int> second = integerOf(parts[1]);
  const std::optional<int> third = integerOf(parts[2]);
  // The second number must lie in 3072 to 8191: 1024,20480,768 is left alone rather than lowered.
  if (!first || *first <= 0 || !third || *third <= 0 || !second || *second < kSmallestRaised ||
      *second >= kRaisedSize) {
    return std::nullopt;
  }

  std::u16string result(text.substr(0, start));
  result += parts[0];
  result += u',';
  for (char c : std::to_string(kRaisedSize)) result += static_cast<char16_t>(c);
  // Further parts are copied as they stand: "SharedSection=1024,3072,512 Windows=On" becomes
  // "SharedSection=1024,8192,512 Windows=On".
  for (size_t i = 2; i < parts.size(); ++i) {
    result += u',';
    result += parts[i];
  }
  result += text.substr(end);
  return result;
}

bool adjustDesktopHeap() {
  try {
    TWideRegistry registry;
    registry.SetRootKey(platform::RegRoot::LocalMachine);
    if (!registry.OpenKey(kSubSystemsKey, false)) return false;
    const TRegDataType type = registry.GetDataType(kSubSystemsValue);
    if (type != rdString && type != rdExpandString) return false;
    const std::optional<std::u16string> raised = raisedSharedSection(registry.ReadString(kSubSystemsValue));
    if (!raised) return false;
    // Written back under the type it was read with, so an expandable string stays expandable.
    if (type == rdExpandString) {
      registry.WriteExpandString(kSubSystemsValue, *raised);
    } else {
      registry.WriteString(kSubSystemsValue, *raised);
    }
    // True means the value was written; a registry exception on the way gives false.
    return true;
  } catch (const ERegistryException&) {
    return false;
  }
}

}  // namespace vd

/*
 * Converts GUIDs between their record form and the 38-character text in braces. Both directions
 * share one layout: D1 as eight digits, D2 and D3 as four each, then the bytes of D4 as pairs, two
 * before the last dash and six after it. The parser checks length, braces and dashes first, so the
 * digit reader can index the text without bounds checks.
 */
#include "lib/integration/vdGuidText.h"

#include <cstdio>

#include "lib/common/vdExceptions.h"

namespace vd {

namespace {

int hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// `digits` hexadecimal digits from the position; false when one is not a digit.
bool readHex(std::u16string_view text, std::size_t& position, int digits, uint32_t& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    int digit = hexDigit(text[position++]);
    if (digit < 0) return false;
    // Moves the earlier digits up one hexadecimal place: "1F" gives 1, then 1 * 16 + 15 = 31.
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return true;
}

}  // namespace

std::u16string GUIDToString(const TGUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2, g.D3, g.D4[0],
                g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  // 32 digits, four dashes and two braces make 38 characters; the terminator is not copied.
  return std::u16string(text, text + 38);
}

std::optional<TGUID> StringToGUID(std::u16string_view text) {
  if (text.size() != 38 || text.front() != u'{' || text.back() != u'}' || text[9] != u'-' || text[14] != u'-' ||
      text[19] != u'-' || text[24] != u'-')
    return std::nullopt;
  TGUID guid;
  std::size_t position = 1;
  uint32_t value = 0;
  if (!readHex(text, position, 8, value)) return std::nullopt;
  guid.D1 = value;
  ++position;
  if (!readHex(text, position, 4, value)) return std::nullopt;
  guid.D2 = static_cast<uint16_t>(value);
  ++position;
  if (!readHex(text, position, 4, value)) return std::nullopt;
  guid.D3 = static_cast<uint16_t>(value);
  ++position;
  for (int i = 0; i < 8; ++i) {
    if (i == 2) ++position;  // the dash before the last twelve digits
    if (!readHex(text, position, 2, value)) return std::nullopt;
    guid.D4[i] = static_cast<uint8_t>(value);
  }
  return guid;
}

TGUID GUIDOf(std::u16string_view text) {
  std::optional<TGUID> guid = StringToGUID(text);
  if (!guid) throw EConvertError("Invalid GUID: " + std::string(text.begin(), text.end()));
  return *guid;
}

}  // namespace vd

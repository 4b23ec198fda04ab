// Small helpers that both halves of the legacy HTML filler (the tag handlers and the engine objects) use.
// Internal to this folder; a file takes the names it uses with using-declarations.
#pragma once

#include <QString>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/richview/html/old_htmlDefinition.h"

namespace vd::oldhtml::fillerhelpers {

// Whether the tag symbol (opening or closing) is one of the block tags that end a paragraph.
inline bool isBlockSymbol(uint8_t s) {
  const uint8_t base = s >= kCloseOffset && s <= kCloseOffset + kLastPairedTag ? uint8_t(s - kCloseOffset) : s;
  switch (base) {
    case tsH1: case tsH2: case tsH3: case tsH4: case tsH5: case tsH6: case tsBODY: case tsPRE: case tsOL:
    case tsUL: case tsDIV: case tsBLOCKQUOTE: case tsP:
      return true;
    default:
      return false;
  }
}

inline std::string utf8(std::u16string_view s) { return QString::fromStdU16String(std::u16string(s)).toStdString(); }

// The text without the control characters and spaces at either end.
inline std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

inline std::u16string withoutLineBreaks(std::u16string s) {
  s.erase(std::remove_if(s.begin(), s.end(), [](char16_t c) { return c == '\r' || c == '\n'; }), s.end());
  return s;
}

}  // namespace vd::oldhtml::fillerhelpers

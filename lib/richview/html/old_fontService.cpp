/*
 * Provides font measurements by arithmetic alone, from a fixed list of family names, so results do
 * not depend on the fonts of the machine. Widths, ascent and descent all derive from the requested
 * height through metrics(), and textWidth() builds on that. The reported charset is settled
 * separately and can depend on the system code page.
 */
#include "lib/richview/html/old_fontService.h"

#include <algorithm>
#include <cstdlib>

#include "lib/common/vdLocaleInfo.h"
#include "platform/CodePage.h"

namespace vd::oldhtml {

namespace {

bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool isKnownCharset(uint8_t charset) {
  switch (charset) {
    case 0: case 2: case 77: case 128: case 129: case 130: case 134: case 136: case 161: case 162: case 163:
    case 177: case 178: case 186: case 204: case 222: case 238: case 255:
      return true;
    default:
      return false;
  }
}

}  // namespace

// A symbol family overrides whatever charset was asked for. The default charset is resolved
// through the system code page, and an unknown one becomes ANSI.
uint8_t reportedCharset(const IFontService& service, std::string_view family, uint8_t asked) {
  if (service.isSymbolFamily(family)) return kSymbolCharset;
  if (asked == kDefaultCharset) {
    uint8_t charset = kAnsiCharset;
    if (!CodePage2CharSet(platform::systemCodePage(), charset)) charset = kAnsiCharset;
    return charset;
  }
  return isKnownCharset(asked) ? asked : kAnsiCharset;
}

// A resolution of 0 or less becomes 96, and an empty list is replaced by the built-in families.
TFixedFontService::TFixedFontService(int ppi, std::vector<std::string> families)
    : ppi_(ppi > 0 ? ppi : 96), families_(std::move(families)) {
  if (families_.empty())
    families_ = {"Arial", "Arial Unicode MS", "Courier New", "Symbol", "Tahoma", "Times New Roman", "Verdana",
                 "Wingdings"};
}

bool TFixedFontService::isFamilyInstalled(std::string_view family) const {
  return std::any_of(families_.begin(), families_.end(), [&](const std::string& f) { return sameText(f, family); });
}

// An installed name comes back as asked. Three generic names map to a fixed family, but only if
// the list holds it; otherwise the result is empty.
std::string TFixedFontService::familyFor(std::string_view family) const {
  if (isFamilyInstalled(family)) return std::string(family);
  const char* kind = sameText(family, "monospace")    ? "Courier New"
                     : sameText(family, "serif")      ? "Times New Roman"
                     : sameText(family, "sans-serif") ? "Arial"
                                                      : nullptr;
  return kind && isFamilyInstalled(kind) ? kind : std::string();
}

std::string IFontService::familyFor(std::string_view family) const {
  return isFamilyInstalled(family) ? std::string(family) : std::string();
}

bool IsGenericFontFamily(std::string_view family) {
  for (const char* generic : {"serif", "sans-serif", "monospace", "cursive", "fantasy"})
    if (sameText(family, generic)) return true;
  return false;
}

bool TFixedFontService::isSymbolFamily(std::string_view family) const {
  return sameText(family, "Symbol") || sameText(family, "Wingdings") || sameText(family, "Webdings");
}

TFontMetrics TFixedFontService::metrics(const TFontRequest& font) const {
  TFontMetrics m;
  // Height 0 counts as -16. The 64-bit type keeps the negation below from overflowing, and the cap
  // of 100000 bounds the later sums.
  const int64_t height = font.height == 0 ? -16 : font.height;
  const int asked = static_cast<int>(std::min<int64_t>(height < 0 ? -height : height, 100000));
  int em = asked;
  // A positive height is the whole cell and a negative one the em size, with 15 percent between
  // them: 115 gives an em of 100, and -100 gives a cell of 115.
  if (font.height > 0) {
    m.height = asked;
    em = asked - (asked * 15 + 57) / 115;
  } else {
    m.height = asked + (asked * 15 + 50) / 100;
  }
  m.internalLeading = m.height - em;
  m.ascent = (m.height * 8 + 5) / 10;
  // Taken as the remainder, so ascent and descent add up to the height despite rounding: 18 splits
  // into 14 and 4.
  m.descent = m.height - m.ascent;
  m.externalLeading = 0;
  m.aveCharWidth = (em + 1) / 2 + (font.bold ? em / 10 : 0);
  m.maxCharWidth = em;
  m.charset = reportedCharset(*this, font.family, font.charset);
  return m;
}

// Each UTF-16 unit counts as one average width: three units at height -16, not bold, give 3 * 8 =
// 24.
int TFixedFontService::textWidth(std::u16string_view text, const TFontRequest& font) const {
  return static_cast<int>(text.size()) * metrics(font).aveCharWidth;
}

}  // namespace vd::oldhtml

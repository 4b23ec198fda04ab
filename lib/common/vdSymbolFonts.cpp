/*
 * Recognises two symbol fonts by family name and maps some of their glyph codes to ordinary
 * Unicode characters. A caller first turns the family into a TSymbolFont and then passes that with
 * each character; None leaves the character as it is. Nothing is stored between calls.
 */
#include "lib/common/vdSymbolFonts.h"

namespace vd {

namespace {

template <typename Char>
bool sameNameNoCase(std::basic_string_view<Char> family, std::string_view name) {
  if (family.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    // Only ASCII letters are folded. A negative char widens to a huge value here and so matches no
    // letter of the names compared.
    char32_t c = static_cast<char32_t>(family[i]);
    if (c >= U'A' && c <= U'Z') c += 32;
    const char32_t n = static_cast<unsigned char>(name[i]);
    if (c != (n >= U'A' && n <= U'Z' ? n + 32 : n)) return false;
  }
  return true;
}

template <typename Char>
TSymbolFont symbolFontOf(std::basic_string_view<Char> family) {
  if (sameNameNoCase(family, "Symbol")) return TSymbolFont::Symbol;
  if (sameNameNoCase(family, "Wingdings")) return TSymbolFont::Wingdings;
  return TSymbolFont::None;
}

}  // namespace

TSymbolFont SymbolFontOf(std::u16string_view family) { return symbolFontOf(family); }
TSymbolFont SymbolFontOf(std::string_view family) { return symbolFontOf(family); }

char16_t SymbolFontBullet(TSymbolFont font, char16_t code) {
  const bool byte = code <= 0xFF;
  const bool privateUse = code >= 0xF020 && code <= 0xF0FF;
  if (!byte && !privateUse) return code;
  // U+F0B7 and the byte 0xB7 both become 0xB7 and, in Symbol, give U+2022. Codes without an entry
  // answer the code itself, not this low byte, so a private-use character keeps its form.
  const char16_t glyph = static_cast<char16_t>(code & 0xFF);
  switch (font) {
    case TSymbolFont::Symbol:
      switch (glyph) {
        case 0xA8:
          return u'\u2666';  // black diamond suit
        case 0xB7:
          return u'\u2022';  // bullet
        default:
          return code;
      }
    case TSymbolFont::Wingdings:
      switch (glyph) {
        case 0x6C:
          return u'\u25CF';  // black circle
        case 0x6E:
          return u'\u25A0';  // black square
        case 0x71:
          return u'\u2751';  // shadowed white square
        case 0x75:
          return u'\u25C6';  // black diamond
        case 0x76:
          return u'\u2756';  // black diamond minus white X
        case 0x9F:
          return u'\u2022';  // bullet
        case 0xA7:
          return u'\u25AA';  // black small square
        case 0xA8:
          return u'\u25FB';  // white medium square
        case 0xD8:
          return u'\u27A2';  // arrowhead
        case 0xE0:
          return u'\u2192';  // rightwards arrow
        case 0xFC:
          return u'\u2714';  // heavy check mark
        default:
          return code;
      }
    case TSymbolFont::None:
      break;
  }
  return code;
}

}  // namespace vd

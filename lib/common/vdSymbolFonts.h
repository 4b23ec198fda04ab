// The symbol fonts other programs write bullets in: Symbol and Wingdings name their glyphs by the fonts' own
// codes (a byte, or its private-use form U+F020 to U+F0FF in Unicode text), which show as an empty box in any
// other font. Readers and the list markers turn the common bullets into the Unicode characters they stand for.
#pragma once

#include <cstdint>
#include <string_view>

namespace vd {

enum class TSymbolFont : uint8_t { None, Symbol, Wingdings };

// Which symbol font `family` names ("Symbol", "Wingdings", in any case); None for any other family.
TSymbolFont SymbolFontOf(std::u16string_view family);
TSymbolFont SymbolFontOf(std::string_view family);

// The Unicode character that `code` (a byte, or U+F0xx) stands for in `font` when it is one of the font's
// common bullets (Symbol's bullet stands for U+2022, Wingdings' square for U+25AA, ...); `code` itself
// otherwise.
char16_t SymbolFontBullet(TSymbolFont font, char16_t code);

}  // namespace vd

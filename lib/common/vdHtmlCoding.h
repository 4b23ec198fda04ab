// HTML at the borders of the document loaders and writers: escaping text for HTML, decoding character
// references (numeric ones and the HTML 4 Latin-1 names), and a font as CSS declarations.
// Call htmlCodeString/htmlCodeStringW on every value that goes into HTML text or an attribute.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vd {

// LF is dropped, CR becomes "<br>"; '"', "&", "'", "<", ">" and U+00A0 become "&quot;", "&amp;", "&#39;",
// "&lt;", "&gt;" and "&nbsp;"; a character above 254 (above 127 with numericForNonAscii) becomes "&#" + its
// decimal code point + ";" (a surrogate pair as one code point); any other character is written as its
// Latin-1 byte.
std::string htmlCodeString(std::u16string_view text, bool numericForNonAscii = false);
// The same with UTF-16 output: characters above 127 stay as they are unless numericForNonAscii is set.
std::u16string htmlCodeStringW(std::u16string_view text, bool numericForNonAscii = false);

// Decoding modes: which references are decoded.
inline constexpr int htmlDecodeAll = 0;
inline constexpr int htmlDecodeNumeric = 1;
inline constexpr int htmlDecodeNamed = 2;
inline constexpr int htmlDecodeAllAndRemoveTags = 3;  // UTF-16 form only; the 8-bit form treats it as 0

// Decodes "&#" decimal ";" and "&#x" hexadecimal ";" references and the named Latin-1 references ("&amp;",
// "&eacute;", ...). References without ";", unknown names and invalid numbers stay as they are. The 8-bit
// form decodes numbers from 32 up and writes each character in codePage (0: the system code page); a
// character that has no form there keeps its reference.
std::string htmlDeCodeStringA(std::string_view text, int mode = htmlDecodeAll, unsigned codePage = 0);
// UTF-16 form: a number above U+FFFF gives its surrogate pair. Mode 3 also removes every tag ("<" up to the
// next ">").
std::u16string htmlDeCodeStringW(std::u16string_view text, int mode = htmlDecodeAll);

// What FontToCSSStyle needs of a font.
struct TCssFont {
  std::u16string name;
  int32_t color = 0;  // red in the lowest byte, then green and blue
  int size = 10;      // points
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

// "font-family:<name>;color:#RRGGBB;font-size:<size>pt;" and then "font-weight:bold;", "font-style:italic;"
// and "text-decoration:underline;" as the font has them; with explicitNormals the absent ones are written
// as "font-weight:normal;", "font-style:normal;" and "text-decoration:none;". Empty without a font. The name
// is written in the system code page, without characters that could end the declaration, the style sheet or
// an HTML attribute.
std::string FontToCSSStyle(const TCssFont* font, bool explicitNormals);

// The red, green and blue bytes of the colour (red in the lowest byte) as six upper-case hexadecimal digits,
// with a leading "#" when asked.
std::string ColorToWebColor(int32_t color, bool withHash);

}  // namespace vd

// Decodes arbitrary UTF-16 text as HTML character references and checks that encoding a text and decoding
// it again gives the text back (cut at its first NUL, lone surrogates read as U+FFFD), with and without
// numeric references; also decodes the bytes as 8-bit text and strips characters HTML may not hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "lib/common/vdCharCollections.h"
#include "lib/text/htmlCommons.h"

namespace {

// What decoding the encoded text must give: the text up to its first NUL, with every lone surrogate
// replaced when the encoder wrote it as a number.
std::u16string expectedRoundTrip(std::u16string_view text, bool namedOnly) {
  text = text.substr(0, text.find(u'\0'));
  std::u16string out(text);
  if (namedOnly) return out;
  for (size_t i = 0; i < out.size(); ++i) {
    const char16_t c = out[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    if (high && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out[i] = u'\xFFFD';
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);

  vd::TWideCharCollection builder(0, 16);
  const std::u16string decoded = vd::HTMLEntityToString(text, &builder);
  // Decoding never lengthens a text: even a number that becomes a surrogate pair takes more than two units.
  if (decoded.size() > text.size()) std::abort();
  if (vd::HTMLEntityToString(text) != decoded) std::abort();

  for (const bool namedOnly : {false, true}) {
    const std::u16string encoded = vd::StringToHTMLEntity(text, false, namedOnly);
    if (vd::HTMLEntityToString(encoded) != expectedRoundTrip(text, namedOnly)) std::abort();
  }
  vd::StringToHTMLEntity(text, true, false);

  vd::HTMLEntityToString(std::string_view(reinterpret_cast<const char*>(data), size), 1252);

  std::u16string stripped = text;
  vd::CutUnallowCharsHTML(stripped);
  if (stripped.size() > text.size()) std::abort();
  return 0;
}

/*
 * Turns UTF-16 text into RTF source one code unit at a time, appending to the caller's string;
 * bytes past ASCII leave only as hex escapes.
 */
#include "lib/richview/rtf/RTFWriting.h"

#include "platform/CodePage.h"

namespace vd::rtf {

void AppendRTFText(std::string& out, std::u16string_view text, unsigned codePage) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char16_t c : text) {
    if (c == u'\\' || c == u'{' || c == u'}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x80) {
      out += static_cast<char>(c);
    } else if (c == u'\t') {
      out += "\\tab ";
    } else {
      out += "\\u" + std::to_string(c < 0x8000 ? static_cast<int>(c) : static_cast<int>(c) - 0x10000);
      bool usedDefault = false;
      std::string fallback;
      // Control characters and surrogate halves skip the conversion and get "?".
      if (c >= 0x80 && (c < 0xD800 || c > 0xDFFF))
        fallback = platform::fromWide(std::u16string_view(&c, 1), codePage, &usedDefault);
      if (fallback.size() == 1 && !usedDefault) {
        const auto b = static_cast<unsigned char>(fallback[0]);
        out += "\\'";
        out += kHex[b >> 4];
        out += kHex[b & 15];
      } else {
        out += '?';
      }
    }
  }
}

}  // namespace vd::rtf

// Conversion between 8-bit text in a Windows code page and UTF-16, for the memo's dictionaries and the text
// it exchanges in 8-bit form. Safe on any thread; code page 0 is the system code page.
#pragma once

#include <string>

namespace vd {

// 8-bit -> UTF-16. The output is emptied first. An empty input gives an empty output and false. A code page
// that cannot be converted gives false, or raises EConvertError when `raise` is set. Bytes without a
// mapping become U+FFFD.
bool convertStringToUnicode(const std::string& text, unsigned codePage, std::u16string& out,
                            bool raise = false);
// UTF-16 -> 8-bit, the same way; characters without a form in the code page become "?".
bool convertStringFromUnicode(const std::u16string& text, unsigned codePage, std::string& out,
                              bool raise = false);

}  // namespace vd

// Conversion between 8-bit text in a Windows code page and UTF-16, through ICU's Windows tables, so that the
// results are those of Windows whatever the machine's locale (in 1252, the undefined byte 0x81 maps to U+0081).
// One process-wide "system code page" (default 1252) stands for the ANSI code page of Windows.
#pragma once

#include <string>
#include <string_view>

namespace vd::platform {

inline constexpr unsigned CP_ACP = 0;     // the system code page
inline constexpr unsigned CP_UTF8 = 65001;
inline constexpr unsigned CP_UTF16 = 1200;  // UTF-16 little-endian, as a code page number

unsigned systemCodePage();
// Sets the system code page; false (and no change) when ICU has no table for it.
bool setSystemCodePage(unsigned codePage);
// True when ICU has a converter for the code page.
bool isValidCodePage(unsigned codePage);

// 8-bit -> UTF-16. codePage 0 means the system code page. Bytes without a mapping become U+FFFD (as
// MultiByteToWideChar without MB_ERR_INVALID_CHARS would give the default character). An unknown code page
// gives an empty result.
std::u16string toWide(std::string_view bytes, unsigned codePage = CP_ACP);

// UTF-16 -> 8-bit. Characters without a mapping become '?' (the Windows default character); when
// usedDefault is given it is set to whether that happened. An unknown code page gives an empty result.
std::string fromWide(std::u16string_view text, unsigned codePage = CP_ACP, bool* usedDefault = nullptr);

}  // namespace vd::platform

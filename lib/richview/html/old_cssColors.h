// The colour names the legacy style model reads: "transparent", the CSS 3 colour keywords and the CSS 2
// system colours, with their values as stored colours (BGR, red in the low byte; system colours as
// 0xFF000000 plus the Windows system colour index; "transparent" as the colour "none").
#pragma once

#include <cstdint>
#include <string_view>

namespace vd::oldhtml {

inline constexpr uint32_t kColorNone = 0x1FFFFFFF;
inline constexpr uint32_t kSystemColorBase = 0xFF000000;
inline constexpr uint32_t kColorFlagRGB = 0x02000000;  // read from rgb notation or hexadecimal text

// The value of a colour name, compared without regard to case; false when the name is none of the 176.
bool FindColorName(std::string_view name, uint32_t& color);
// The number of names in the list (176).
int ColorNameCount();

}  // namespace vd::oldhtml

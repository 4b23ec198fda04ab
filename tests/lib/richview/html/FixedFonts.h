// The font service the legacy HTML tests measure with: the fixed fonts at 96 pixels per inch, so every length
// and font of those tests comes out the same on every machine. One object for all of them (the test program
// is built in unity batches, where a copy per file would be defined twice).
#pragma once

#include "lib/richview/html/old_fontService.h"

namespace vd::oldhtml {

inline const TFixedFontService fixedFonts;

}  // namespace vd::oldhtml

// Word wrapping of UTF-16 text: replaces every hard line break by a chosen line-break string and, given a
// maximum column, breaks longer lines after spaces and punctuation, never inside a link that the link finder
// recognises. Call it to lay out plain text for fixed-width output (mail bodies, log and message texts).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vd {

// Every hard line break of `text` (CR LF, LF CR, a lone CR or LF, U+2028, U+2029) becomes `lineBreak`; with
// `maxColumn` above 0 each line longer than that is broken after a space or punctuation mark where one
// allows it. With `directionMarks`, every inserted break is followed by the line's paragraph direction mark
// (from two leading marks of the line) and the mark of the direction in effect at the break, so that each
// wrapped line keeps the reading direction of the text before it.
std::u16string WideWrapTextEx(std::u16string_view text, std::u16string_view lineBreak, int64_t maxColumn,
                              bool directionMarks);

}  // namespace vd

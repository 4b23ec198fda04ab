// Mirrors an HTML text for a program whose interface runs right to left: the body is marked right to left
// and the TD cells of every table row come in reverse order, so that tables laid out for left-to-right
// reading read the other way. Plain text surgery on the UTF-16 text (tags found without regard to case,
// nesting of equal tags counted); no parse tree is built. The HTML filler applies it to the whole page
// before reading when the locale watcher says the interface runs right to left.
//
// Positions are 1-based, as the text search below answers them; 0 means "not found".
#pragma once

#include <string>
#include <string_view>

namespace vd::oldhtml {

// The whole treatment: the body's direction, then every table.
std::u16string MirrorHtml(std::u16string_view text);

// The first occurrence of `pattern` (ASCII letters compared without regard to case) at or after `start`
// and before `end` (0: to the end); 0 for an empty pattern or text, a pattern longer than the text or a
// start outside the text.
size_t WidePosText(std::u16string_view pattern, std::u16string_view text, size_t start, size_t end = 0);
// Replaces `length` characters at `position` by `replacement`: a position below 1 counts as 1, one past the
// end inserts there, a length reaching past the end is cut to it. False (nothing changed) for an empty text
// or replacement or a length below 1.
bool ReplaceString(std::u16string& text, long long position, long long length, std::u16string_view replacement);
// Walks equal tags from `start` counting their nesting: kind 1 answers the position of the first open tag
// (at depth 1), kind 2 (called at an open tag) that of its matching close tag; 0 when the walk ends first
// or for another kind.
size_t GetTagPos(std::u16string_view text, size_t start, std::u16string_view openTag, int kind,
                 std::u16string_view closeTag);
// The row's TD cells in reverse order (TH cells keep their places, unmatched TDs are passed over).
std::u16string MirrorHtmlColumns(std::u16string_view row);

}  // namespace vd::oldhtml

// The character classes that split the memo's text into words and that the spell checker's word rules use:
// word delimiters, apostrophes, the characters of a word made only of delimiters, and the spelling
// delimiters that cut a text into the words the speller checks.
#pragma once

#include <string>
#include <string_view>

namespace vd {

// The 40 word delimiters: punctuation, blank, tab, no-break space, quotes, dashes and the ellipsis.
const std::u16string& WordDelimiters();
bool IsWordDelimiterWChar(char16_t c);
// The grave accent, "'" and U+2019.
bool IsApostropheWChar(char16_t c);
// True when every character is a word delimiter other than "?", or "@", or "'"; also for an empty text.
bool IsDelimitersWord(std::u16string_view text);
// A spelling delimiter: any character that is not a letter or a digit, except "'".
bool charIsDelimiter(char16_t c);

}  // namespace vd

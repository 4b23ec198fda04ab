// The memo's word rules for correcting as you type, on plain text: blanks, sentence ends and the delimiters
// inside a sentence, the sentence-start decision from the text before a word, and the letter-case
// corrections of a typed word (two initial capitals, a sentence's first letter, Caps Lock left on).
//
//   std::u16string fixed;
//   CheckUpperCase(kCorrectTwoInitialCaps, u"THis", false, fixed);   // true, fixed == u"This"
//   BeginsSentenceAfter(u"It works. ", isAbbreviation);              // true
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vd {

// Tab, blank and no-break space, recognised by the whole character.
bool IsSpacerChar(char16_t c);
// The apostrophe "'" belongs to words although it is not a letter.
bool charIsExceptionDelimiter(char16_t c);
// ".", "!" and "?".
bool IsSentenceEnd(char16_t c);
// The 17 delimiters that stand inside a sentence: brackets, separators, dashes and operators.
bool IsSentenceInternalDelimiter(char16_t c);
// Whether the text holds a spelling delimiter (charIsDelimiter), scanning from its start or from its end.
bool scanDelimiters(std::u16string_view text, bool forward);

// Whether a word begins a sentence, from the text of its paragraph before it: blanks are passed, and the
// first other character decides. A sentence end says yes, except a full stop after a digit, a full stop
// of the pattern "e.g.", and a full stop after a word that isAbbreviation knows (given without its full
// stop); any other character says no. Nothing but blanks before the word: the paragraph's start, yes.
bool BeginsSentenceAfter(std::u16string_view before,
                         const std::function<bool(std::u16string_view word)>& isAbbreviation = {});

// CheckUpperCase modes.
inline constexpr int kCorrectTwoInitialCaps = 0;
inline constexpr int kCapitalizeSentence = 1;
inline constexpr int kCorrectCapsLock = 2;

// The corrected word for a mode; false (and corrected untouched) when the word stays as it is.
//  0: two capitals at the start of a word of three letters or more: THis -> This.
//  1: a word without capitals that begins a sentence gets its first letter in upper case, except "http",
//     "https", "ftp", "www" and a two-character word ending in "!" or ".".
//  2: a word typed with Caps Lock on (one lower-case letter first, the rest capitals, three or more):
//     cAPS -> Caps.
bool CheckUpperCase(int mode, std::u16string_view word, bool beginsSentence, std::u16string& corrected);

}  // namespace vd

/*
 * Decides letter-case corrections and sentence starts from plain text alone; nothing is stored
 * between calls. The small predicates classify single characters. BeginsSentenceAfter walks
 * backwards from the word to the character that decides, and its answer is what CheckUpperCase
 * expects as beginsSentence. CheckUpperCase counts letters and capitals once, then lets the mode
 * accept or refuse the word, and writes the result out only when it differs from the input.
 */
#include "lib/richmemo/spell/vdAutoCorrection.h"

#include <unicode/uchar.h>

#include <array>

#include "lib/richmemo/spell/vdWordCharacters.h"

namespace vd {

namespace {

// A case mapping outside the 16-bit range would not fit one char16_t, so the character then stays
// as it is.
char16_t upper(char16_t c) {
  const UChar32 u = u_toupper(c);
  return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
}
char16_t lower(char16_t c) {
  const UChar32 u = u_tolower(c);
  return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
}

// A capital: a character equal to its upper case that is neither an apostrophe nor a word delimiter
// (digits count).
bool isCapital(char16_t c) { return c == upper(c) && !IsApostropheWChar(c) && !IsWordDelimiterWChar(c); }

}  // namespace

bool IsSpacerChar(char16_t c) { return c == u'\t' || c == u' ' || c == u'\u00A0'; }

bool charIsExceptionDelimiter(char16_t c) { return c == u'\''; }

bool IsSentenceEnd(char16_t c) { return c == u'.' || c == u'!' || c == u'?'; }

bool IsSentenceInternalDelimiter(char16_t c) {
  static constexpr std::u16string_view kInternal = u"();,:/\\<>[]~+-=\u2013\u2014";
  return kInternal.find(c) != std::u16string_view::npos;
}

// The direction changes where the search starts, and so how soon it ends, but not the answer.
bool scanDelimiters(std::u16string_view text, bool forward) {
  for (size_t i = 0; i < text.size(); ++i)
    if (charIsDelimiter(forward ? text[i] : text[text.size() - 1 - i])) return true;
  return false;
}

bool BeginsSentenceAfter(std::u16string_view before,
                         const std::function<bool(std::u16string_view word)>& isAbbreviation) {
  size_t i = before.size();
  while (i > 0 && IsSpacerChar(before[i - 1])) --i;
  if (i == 0) return true;
  const char16_t c = before[i - 1];
  if (!IsSentenceEnd(c)) return false;
  if (c != u'.') return true;
  const size_t stop = i - 1;  // the full stop
  // In "It costs 3. " the character before the stop is "3", so the next word is not taken for a
  // sentence start.
  if (stop > 0 && u_isdigit(before[stop - 1])) return false;
  // "e.g.": character, full stop, character, full stop.
  if (stop >= 3 && before[stop - 2] == u'.' && !charIsDelimiter(before[stop - 1]) && !charIsDelimiter(before[stop - 3]))
    return false;
  if (isAbbreviation) {
    // Walks back to the previous delimiter: for "see etc. " the callback gets "etc".
    size_t start = stop;
    while (start > 0 && !charIsDelimiter(before[start - 1])) --start;
    if (start < stop && isAbbreviation(before.substr(start, stop - start))) return false;
  }
  return true;
}

bool CheckUpperCase(int mode, std::u16string_view word, bool beginsSentence, std::u16string& corrected) {
  size_t length = 0, capitals = 0;
  size_t first = std::u16string_view::npos;  // the first capital
  for (size_t i = 0; i < word.size(); ++i) {
    if (IsWordDelimiterWChar(word[i])) continue;
    ++length;
    if (isCapital(word[i])) {
      ++capitals;
      if (first == std::u16string_view::npos) first = i;
    }
  }
  std::u16string result(word);
  switch (mode) {
    case kCorrectTwoInitialCaps: {
      // "THis" has length 4, capitals 2 and first 0, so index 1 is lowered. "THIS" has four
      // capitals and is refused.
      if (first == std::u16string_view::npos || capitals != 2 || length <= 2) return false;
      for (size_t i = 0; i < first; ++i)
        if (u_islower(word[i])) return false;
      if (first + 1 >= word.size() || !isCapital(word[first + 1])) return false;
      result[first + 1] = lower(word[first + 1]);
      break;
    }
    case kCapitalizeSentence: {
      if (!beginsSentence || capitals > 0 || word.empty()) return false;
      if (word.size() == 2 && (word[1] == u'!' || word[1] == u'.')) return false;
      std::u16string upperWord;
      // Compared in upper case, so that "http" and any other spelling without capitals match the
      // one list.
      for (char16_t c : word) upperWord += upper(c);
      for (std::u16string_view never : {u"HTTP", u"HTTPS", u"FTP", u"WWW"})
        if (upperWord == never) return false;
      result[0] = upper(word[0]);
      break;
    }
    case kCorrectCapsLock: {
      size_t p = 0;
      while (p < word.size() && !u_islower(word[p])) {
        if (isCapital(word[p])) return false;  // a capital comes first
        ++p;
      }
      // For "cAPS" p is 0, length 4 and capitals 3: exactly one letter is not a capital.
      if (p >= word.size() || length != capitals + 1 || length <= 2) return false;
      result[p] = upper(word[p]);
      for (size_t i = p + 1; i < word.size(); ++i) result[i] = lower(word[i]);
      break;
    }
    default: return false;
  }
  // Digits count as capitals but have no lower case: "A1bc" passes mode 0 and comes out unchanged,
  // which is no correction.
  if (result == word) return false;
  corrected = std::move(result);
  return true;
}

}  // namespace vd

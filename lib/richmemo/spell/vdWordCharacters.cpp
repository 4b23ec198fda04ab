/*
 * Tests single UTF-16 units against a fixed delimiter string for the word rules, and against ICU's
 * alphanumeric classes for the spelling split.
 */
#include "lib/richmemo/spell/vdWordCharacters.h"

#include <unicode/uchar.h>

namespace vd {

const std::u16string& WordDelimiters() {
  static const std::u16string delimiters =
      u"?#$%^_|&~ .;,:(){}\"/\\<>![]\u2018\u201C\u201D-+*=\u00A0\u201E`\t\u2013\u2014\u2026";
  return delimiters;
}

bool IsWordDelimiterWChar(char16_t c) { return WordDelimiters().find(c) != std::u16string::npos; }

bool IsApostropheWChar(char16_t c) { return c == u'`' || c == u'\'' || c == u'\u2019'; }

bool IsDelimitersWord(std::u16string_view text) {
  for (char16_t c : text) {
    const bool strict = (c != u'?' && IsWordDelimiterWChar(c)) || c == u'@' || c == u'\'';
    if (!strict) return false;
  }
  return true;
}

// The apostrophe stays inside a word, so "don't" is not cut, while "well-known" is cut at the
// hyphen.
bool charIsDelimiter(char16_t c) { return c != u'\'' && !u_isalnum(c); }

}  // namespace vd

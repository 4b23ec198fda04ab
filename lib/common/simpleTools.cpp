/*
 * Tests, cuts, joins and cleans short texts in both 8-bit and UTF-16 form. Both split functions
 * run through one template, splitInto, and differ only in the list they fill and in how they
 * choose to drop empty parts. The accent removal works on UTF-16 with ICU's normalizers, and the
 * 8-bit form converts to UTF-16 and back around it. Nothing here keeps state between calls.
 */
#include "lib/common/simpleTools.h"

#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <vector>

#include "lib/common/vdStrUtils.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

char asciiLowerByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// The run time's SameText: only the ASCII letters are compared without case.
bool sameTextAscii(std::string_view a, std::string_view b) {
  // The sizes must be compared first, because std::equal reads as many bytes from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return asciiLowerByte(x) == asciiLowerByte(y); });
}

// Parts are views into the text until the list's Add receives them. For "a,b,c" with maximum 2,
// "a" is added, the count reaches maximum - 1, and the rest "b,c" becomes the last part.
template <class List, class Char>
std::unique_ptr<List> splitInto(std::basic_string_view<Char> text, std::basic_string_view<Char> separator, bool trim,
                                int maximum, bool skipEmpty) {
  auto list = std::make_unique<List>();
  if (text.empty()) return list;
  auto add = [&](std::basic_string_view<Char> part) {
    if (trim) part = trimmedBlanks(part);
    // The test comes after trimming, so a part of blanks only counts as empty when trim is set.
    if (!(skipEmpty && part.empty())) list->Add(part);
  };
  if (separator.empty()) {
    add(text);
    return list;
  }
  size_t position = 0;
  for (;;) {
    // The count is that of the parts kept: empty parts that were dropped do not use up the
    // maximum. Zero or a negative maximum switches the limit off.
    if (maximum > 0 && list->Count() >= maximum - 1) {
      add(text.substr(position));
      break;
    }
    const size_t found = text.find(separator, position);
    if (found == std::basic_string_view<Char>::npos) {
      add(text.substr(position));
      break;
    }
    add(text.substr(position, found - position));
    // After a separator at the very end, position equals the text's size; the next round then
    // finds nothing and adds an empty part.
    position = found + separator.size();
  }
  return list;
}

// The combining marks that removeDiacritics takes off.
bool isRemovedMark(UChar32 c) {
  return c == 0x0301 || c == 0x0302 || c == 0x0306 || c == 0x0308 || c == 0x030A || c == 0x030C;
}

// Their spacing forms that an 8-bit code page holds as characters of their own.
bool isSpacingAccent(char16_t c) { return c == 0x02C7 || c == 0x02D8 || c == 0x02DA || c == 0x00B4; }

// The instances belong to ICU and must not be closed. Null means that ICU could not supply its
// normalization data.
const UNormalizer2* normalizer(bool compose) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* result = compose ? unorm2_getNFCInstance(&status) : unorm2_getNFDInstance(&status);
  return U_SUCCESS(status) ? result : nullptr;
}

}  // namespace

char BoolToChar(bool flag) { return flag ? 'T' : 'F'; }

bool startsWith(std::string_view text, std::string_view prefix, bool caseSensitive) {
  if (text.size() < prefix.size()) return false;
  const auto head = text.substr(0, prefix.size());
  return caseSensitive ? head == prefix : sameTextAscii(head, prefix);
}

bool startsWithW(std::u16string_view text, std::u16string_view prefix, bool caseSensitive) {
  return caseSensitive ? WideStartsStr(prefix, text) : WideStartsText(prefix, text);
}

bool endsWith(std::string_view text, std::string_view suffix, bool caseSensitive) {
  // Without this test the subtraction below would wrap around for a suffix longer than the text.
  if (text.size() < suffix.size()) return false;
  const auto tail = text.substr(text.size() - suffix.size());
  return caseSensitive ? tail == suffix : sameTextAscii(tail, suffix);
}

// Meant to be called repeatedly to eat a text from the left: "a;b" gives "a" and leaves "b". Only
// the part is trimmed, so blanks after the separator stay in the text for the next call.
std::string getStringPart(std::string& text, char separator, bool trim) {
  const size_t found = text.find(separator);
  std::string part;
  if (found == std::string::npos) {
    part = std::move(text);
    // A moved-from string has no guaranteed content, so it is emptied explicitly.
    text.clear();
  } else {
    part = text.substr(0, found);
    text.erase(0, found + 1);
  }
  return trim ? std::string(trimmedBlanks(std::string_view(part))) : part;
}

std::unique_ptr<TStringList> splitString(std::string_view text, std::string_view separator, bool trim, int maximum) {
  // trim is passed twice, the second time as skipEmpty: "a, ,b" gives only "a" and "b".
  return splitInto<TStringList>(text, separator, trim, maximum, trim);
}

std::unique_ptr<TTntStringList> splitStringW(std::u16string_view text, std::u16string_view separator, bool trim,
                                             int maximum, bool skipEmpty) {
  return splitInto<TTntStringList>(text, separator, trim, maximum, skipEmpty);
}

std::u16string joinStringsW(const TTntStrings& list, std::u16string_view separator, bool includeEmpty) {
  std::u16string result;
  bool first = true;
  for (int i = 0; i < list.Count(); ++i) {
    const std::u16string item = list.Get(i);
    if (item.empty() && !includeEmpty) continue;
    // A flag is needed instead of asking whether the result is empty: with includeEmpty, the items
    // "" and "a" must give the separator and then "a".
    if (!first) result += separator;
    result += item;
    first = false;
  }
  return result;
}

std::string removeChars(std::string_view text, std::string_view characters) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (characters.find(c) == std::string_view::npos) result += c;
  }
  return result;
}

// The length stays the same, so a CR LF pair becomes two blanks.
std::string RemoveCR(std::string_view text) {
  std::string result(text);
  std::replace_if(result.begin(), result.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return result;
}

bool isEmptyString(std::string_view text) { return text.empty() || (text.size() == 1 && text[0] == '\0'); }

bool isEmptyString(std::u16string_view text) { return text.empty() || (text.size() == 1 && text[0] == u'\0'); }

std::u16string removeDiacriticsW(std::u16string_view text) {
  const UNormalizer2* decompose = normalizer(false);
  const UNormalizer2* compose = normalizer(true);
  if (decompose == nullptr || compose == nullptr) return std::u16string(text);
  std::u16string result;
  result.reserve(text.size());
  // Character by character, so that the characters that keep their accents stay exactly as they were.
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    UChar32 c = 0;
    U16_NEXT(text.data(), i, text.size(), c);
    const std::u16string_view original = text.substr(start, i - start);
    // A mark that stands as its own character is dropped here, which also covers text that arrives
    // already decomposed.
    if (isRemovedMark(c)) continue;
    UChar decomposed[32];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = unorm2_getDecomposition(decompose, c, decomposed, 32, &status);
    // A negative length is ICU's answer for a character without a decomposition, such as a plain
    // letter.
    if (U_FAILURE(status) || length <= 0) {
      result += original;
      continue;
    }
    std::u16string kept;
    for (int32_t k = 0; k < length;) {
      UChar32 part = 0;
      U16_NEXT(decomposed, k, length, part);
      if (!isRemovedMark(part)) {
        char16_t units[2];
        int32_t count = 0;
        U16_APPEND_UNSAFE(units, count, part);
        kept.append(units, count);
      }
    }
    // Nothing was taken off, so the original units are copied instead of a recomposed form that
    // might differ from them.
    if (kept.size() == static_cast<size_t>(length)) {
      result += original;
      continue;
    }
    // Put the accents that stay back on the letter.
    UChar composed[32];
    // ICU functions do nothing when the status already holds a failure, so it is reset. For
    // U+1E09, c with cedilla and acute, the cedilla is kept and composing gives U+00E7.
    status = U_ZERO_ERROR;
    const int32_t composedLength =
        unorm2_normalize(compose, kept.data(), static_cast<int32_t>(kept.size()), composed, 32, &status);
    if (U_SUCCESS(status) && composedLength >= 0) {
      result.append(composed, composed + composedLength);
    } else {
      result += kept;
    }
  }
  return result;
}

std::string removeDiacriticsA(std::string_view text) {
  std::u16string wide = removeDiacriticsW(platform::toWide(text));
  // These spacing characters have no canonical decomposition into a mark, so removeDiacriticsW
  // leaves them and they are filtered out here.
  std::erase_if(wide, isSpacingAccent);
  return platform::fromWide(wide);
}

}  // namespace vd

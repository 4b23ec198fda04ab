/*
 * Works on 8-bit text of the system code page and on UTF-16 text: search, replacement, case,
 * quotes, splitting, editing and guesses about encodings. Positions in text are 1-based, with 0
 * for not found, and a start below 1 counts as 1. The 8-bit caseless search and the wide
 * replacement rely on case mappings that keep the length, so an index in the mapped copy also
 * holds in the original. The 8-bit mapping uses a table cached for one code page and shared
 * between threads.
 */
#include "lib/common/vdStrUtils.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>
#include <type_traits>

#include "platform/CodePage.h"

namespace vd {
namespace {

// ---- Code-page helpers ----------------------------------------------------------------------------------

// Lead bytes of the double-byte Windows code pages, as the system reports them; every other code page that
// the system uses for 8-bit text has one byte per character.
bool isLeadByte(unsigned codePage, unsigned char b) {
  switch (codePage) {
    case 932:  // Japanese (Shift-JIS)
      // The gap from 0xA0 to 0xDF holds single-byte characters such as half-width katakana, which
      // must advance by one byte.
      return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:  // Simplified Chinese (GBK)
    case 949:  // Korean (Unified Hangul)
    case 950:  // Traditional Chinese (Big5)
      return b >= 0x81 && b <= 0xFE;
    case 1361:  // Korean (Johab)
      return (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xDE) || (b >= 0xE0 && b <= 0xF9);
    default:
      return false;
  }
}

// 0x84 is a lead byte in every double-byte code page above.
bool isDoubleByteCodePage(unsigned codePage) { return isLeadByte(codePage, 0x84); }

// Length in bytes of the character that starts at `i`: 2 for a lead byte with a byte after it, else 1.
size_t ansiCharLength(unsigned codePage, std::string_view s, size_t i) {
  // A lead byte at the very end counts as one byte, so a loop that adds this length cannot step
  // past the text.
  return (i + 1 < s.size() && isLeadByte(codePage, static_cast<unsigned char>(s[i]))) ? 2 : 1;
}

// Upper- and lower-case forms of every single-byte character of one code page. A byte keeps its value when
// its mapped character has no single-byte form in the code page (the system's CharUpperBuffA keeps the
// length of the text too).
struct AnsiCaseTable {
  // The code page the table was built for; ansiCaseTable builds a new one when the system's
  // differs.
  unsigned codePage = 0;
  std::array<char, 256> upper{};
  std::array<char, 256> lower{};
};

// In code page 1252 the byte 0xE9 maps to U+00C9 and becomes 0xC9, while the micro sign 0xB5 maps
// to a Greek capital without a byte there and stays 0xB5.
char mapAnsiByte(unsigned codePage, char16_t wide, char original, UChar32 (*map)(UChar32)) {
  const UChar32 mapped = map(wide);
  if (mapped == wide || mapped > 0xFFFF) return original;
  bool usedDefault = false;
  const std::u16string mappedText(1, static_cast<char16_t>(mapped));
  const std::string bytes = platform::fromWide(mappedText, codePage, &usedDefault);
  // Converting back catches a conversion that put a merely similar character in place of the
  // mapped one without reporting it.
  if (usedDefault || bytes.size() != 1 || platform::toWide(bytes, codePage) != mappedText) return original;
  return bytes[0];
}

// The shared pointer keeps a table alive for a caller still using it when another thread replaces
// the cached one. The lock covers both the check and the building, so two threads do not build at
// once.
std::shared_ptr<const AnsiCaseTable> ansiCaseTable() {
  static std::mutex mutex;
  static std::shared_ptr<const AnsiCaseTable> cached;
  const unsigned codePage = platform::systemCodePage();
  std::lock_guard<std::mutex> lock(mutex);
  if (cached && cached->codePage == codePage) return cached;
  auto table = std::make_shared<AnsiCaseTable>();
  table->codePage = codePage;
  for (unsigned b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    table->upper[b] = table->lower[b] = byte;
    // ASCII is mapped by arithmetic and needs no conversion.
    if (b < 0x80) {
      table->upper[b] = (b >= 'a' && b <= 'z') ? static_cast<char>(b - 32) : byte;
      table->lower[b] = (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : byte;
      continue;
    }
    // A lead byte is no character by itself, so it keeps the identity mapping set above, as does a
    // byte that does not convert to exactly one unit.
    if (isLeadByte(codePage, static_cast<unsigned char>(b))) continue;
    const std::u16string wide = platform::toWide(std::string_view(&byte, 1), codePage);
    if (wide.size() != 1) continue;
    table->upper[b] = mapAnsiByte(codePage, wide[0], byte, u_toupper);
    table->lower[b] = mapAnsiByte(codePage, wide[0], byte, u_tolower);
  }
  cached = table;
  return cached;
}

// Upper-cases 8-bit text of the system code page in place; double-byte characters stay as they are.
void ansiUpperInPlace(std::string& text) {
  const auto table = ansiCaseTable();
  // Taken from the table, not asked again, so that character lengths and case mapping belong to
  // the same code page.
  const unsigned codePage = table->codePage;
  for (size_t i = 0; i < text.size();) {
    const size_t n = ansiCharLength(codePage, text, i);
    // A second byte can look like a letter: in code page 932 the bytes 83 61 are one character,
    // and changing 0x61 to 0x41 would make it another.
    if (n == 1) text[i] = table->upper[static_cast<unsigned char>(text[i])];
    i += n;
  }
}

// ---- Case of UTF-16 text --------------------------------------------------------------------------------

// Simple case mapping by code point; a character whose mapping would change the number of UTF-16 units (or
// a lone surrogate) is kept, so positions in the text stay valid.
std::u16string mapWideCase(std::u16string_view text, UChar32 (*map)(UChar32)) {
  std::u16string out(text);
  for (size_t i = 0; i < out.size();) {
    UChar32 c = out[i];
    size_t units = 1;
    // A surrogate pair is joined so that letters beyond U+FFFF are mapped too.
    if (U16_IS_LEAD(out[i]) && i + 1 < out.size() && U16_IS_TRAIL(out[i + 1])) {
      c = U16_GET_SUPPLEMENTARY(out[i], out[i + 1]);
      units = 2;
    } else if (U16_IS_SURROGATE(out[i])) {
      ++i;
      continue;
    }
    const UChar32 mapped = map(c);
    if (mapped != c && static_cast<size_t>(U16_LENGTH(mapped)) == units) {
      if (units == 1) {
        out[i] = static_cast<char16_t>(mapped);
      } else {
        out[i] = U16_LEAD(mapped);
        out[i + 1] = U16_TRAIL(mapped);
      }
    }
    i += units;
  }
  return out;
}

// Simple folding gives one code point for one, unlike full folding, which turns a sharp s into
// "ss". Texts of different lengths therefore cannot be equal.
UChar32 foldSimple(UChar32 c) { return u_foldCase(c, U_FOLD_CASE_DEFAULT); }

// One UTF-16 unit folded for caseless comparison; surrogates compare as they are.
char16_t foldUnit(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  // Letters beyond U+FFFF that differ in case thus compare as different, although mapWideCase does
  // map them.
  if (U16_IS_SURROGATE(c)) return c;
  const UChar32 folded = foldSimple(c);
  return folded <= 0xFFFF ? static_cast<char16_t>(folded) : c;
}

// Both pointers must have n readable units; callers compare the sizes first.
bool sameUnitsIgnoreCase(const char16_t* a, const char16_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i] && foldUnit(a[i]) != foldUnit(b[i])) return false;
  }
  return true;
}

// ---- Character sets -------------------------------------------------------------------------------------

template <typename Char>
std::bitset<256> makeCharSet(std::basic_string_view<Char> members) {
  std::bitset<256> set;
  for (Char c : members) {
    // Where char is signed, bytes from 0x80 up are negative; the unsigned type gives them their
    // codes 128 to 255.
    const auto code = static_cast<std::make_unsigned_t<Char>>(c);
    // Members from 256 up are dropped, so a delimiter such as U+3000 has no effect.
    if (code < 256) set.set(code);
  }
  return set;
}

inline bool inCharSet(const std::bitset<256>& set, char16_t c) { return c < 256 && set.test(c); }

// ---- Quoted strings -------------------------------------------------------------------------------------

// The text between the opening quote text[0] and its closing quote, with doubled quotes made single; empty
// when the closing quote is missing. `charLength` gives the length of the character at an index, so that a
// double-byte character whose second byte equals the quote is skipped whole.
template <typename Char, typename CharLength>
std::basic_string<Char> extractQuoted(std::basic_string_view<Char> text, CharLength charLength) {
  // The text must not be empty. With a double quote as text[0], "a""b"c gives a"b: the doubled
  // quote becomes one, and what follows the closing quote is dropped.
  const Char quote = text[0];
  std::basic_string<Char> out;
  for (size_t i = 1; i < text.size();) {
    if (text[i] == quote) {
      if (i + 1 < text.size() && text[i + 1] == quote) {
        out.push_back(quote);
        i += 2;
        continue;
      }
      return out;
    }
    const size_t n = charLength(i);
    out.append(text.substr(i, n));
    i += n;
  }
  // The same result as for an empty quoted text, so the callers have to tell the two cases apart.
  return {};
}

// A null buffer or a count of zero or less becomes an empty view, which spares the copy functions
// their own checks.
std::string_view bufferView(const char* buffer, int64_t n) {
  return (buffer == nullptr || n <= 0) ? std::string_view() : std::string_view(buffer, static_cast<size_t>(n));
}

std::u16string_view bufferView(const char16_t* buffer, int64_t n) {
  return (buffer == nullptr || n <= 0) ? std::u16string_view()
                                       : std::u16string_view(buffer, static_cast<size_t>(n));
}

// Keeps the low byte of each unit, without any code page. A positive asciiCase raises ASCII
// letters, a negative one lowers them, and 0 leaves them. Case is applied after the cut: U+0141
// becomes 0x41, and then "a" when lowering.
std::string lowBytes(const char16_t* buffer, int64_t n, int asciiCase) {
  const std::u16string_view wide = bufferView(buffer, n);
  std::string out(wide.size(), '\0');
  for (size_t i = 0; i < wide.size(); ++i) {
    char c = static_cast<char>(wide[i] & 0xFF);
    if (asciiCase > 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (asciiCase < 0 && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    out[i] = c;
  }
  return out;
}

}  // namespace

// ---- Search and comparison ------------------------------------------------------------------------------

int64_t WidePosStr(std::u16string_view sub, std::u16string_view text, int64_t start) {
  if (sub.empty() || text.empty() || sub.size() > text.size()) return 0;
  if (start < 1) start = 1;
  if (static_cast<uint64_t>(start) > text.size()) return 0;
  // The search begins at index start - 1 and the result is counted from the start of the text: "b"
  // in "abcb" from 3 gives 4.
  const size_t found = text.find(sub, static_cast<size_t>(start - 1));
  return found == std::u16string_view::npos ? 0 : static_cast<int64_t>(found) + 1;
}

int64_t WidePosText(std::u16string_view sub, std::u16string_view text, int64_t start) {
  if (sub.empty() || text.empty() || sub.size() > text.size()) return 0;
  if (start < 1) start = 1;
  if (static_cast<uint64_t>(start) > text.size()) return 0;
  const char16_t first = foldUnit(sub[0]);
  // Cannot wrap below zero, since a longer sub has already returned. When start lies beyond the
  // last fitting place, the loop does not run.
  const size_t last = text.size() - sub.size();
  for (size_t i = static_cast<size_t>(start - 1); i <= last; ++i) {
    // Comparing the folded first unit, computed once, rules out most places cheaply.
    if (foldUnit(text[i]) == first && sameUnitsIgnoreCase(text.data() + i, sub.data(), sub.size())) {
      return static_cast<int64_t>(i) + 1;
    }
  }
  return 0;
}

bool WideContainsText(std::u16string_view text, std::u16string_view sub) { return WidePosText(sub, text, 0) > 0; }

int64_t AnsiPosStr(std::string_view sub, std::string_view text, int64_t start) {
  if (sub.empty() || text.empty()) return 0;
  if (start < 1) start = 1;
  if (static_cast<uint64_t>(start) > text.size()) return 0;
  const unsigned codePage = platform::systemCodePage();
  const bool doubleByte = isDoubleByteCodePage(codePage);
  // The start should be the first byte of a character, as the steps are counted from there. Adding
  // the sizes instead of subtracting them also covers a sub longer than the text.
  for (size_t i = static_cast<size_t>(start - 1); i + sub.size() <= text.size();) {
    if (text.compare(i, sub.size(), sub) == 0) return static_cast<int64_t>(i) + 1;
    // Stepping by whole characters keeps a match from starting at the second byte of a double-byte
    // character.
    i += doubleByte ? ansiCharLength(codePage, text, i) : 1;
  }
  return 0;
}

// Upper-casing in place keeps every byte position, so the result is valid in the text as passed.
int64_t AnsiPosText(std::string_view sub, std::string_view text, int64_t start) {
  std::string upperSub(sub);
  std::string upperText(text);
  ansiUpperInPlace(upperSub);
  ansiUpperInPlace(upperText);
  return AnsiPosStr(upperSub, upperText, start);
}

std::u16string WideStringReplace(std::u16string_view text, std::u16string_view oldPattern,
                                 std::u16string_view newPattern, unsigned flags) {
  if (oldPattern.empty() || text.empty()) return std::u16string(text);
  // Simple case mapping keeps every length, so positions found in the upper-cased copy are positions in the
  // text itself.
  std::u16string searchText;
  std::u16string searchPattern;
  if (flags & rfIgnoreCase) {
    searchText = WideUpperCase(text);
    searchPattern = WideUpperCase(oldPattern);
  }
  const std::u16string_view haystack = (flags & rfIgnoreCase) ? std::u16string_view(searchText) : text;
  const std::u16string_view needle = (flags & rfIgnoreCase) ? std::u16string_view(searchPattern) : oldPattern;

  std::u16string out;
  out.reserve(text.size());
  size_t from = 0;
  while (from <= haystack.size()) {
    const size_t found = haystack.find(needle, from);
    if (found == std::u16string_view::npos) break;
    // The search runs on the haystack, but the pieces come from the text itself, so the parts
    // between matches keep their letter case.
    out.append(text.substr(from, found - from));
    out.append(newPattern);
    // The search goes on behind the match and does not look at inserted text: replacing "a" by
    // "aa" in "aba" gives "aabaa" and ends.
    from = found + needle.size();
    if (!(flags & rfReplaceAll)) break;
  }
  // Adds the rest after the last replacement, or the whole text when nothing matched.
  out.append(text.substr(std::min(from, text.size())));
  return out;
}

std::u16string WideReplaceStr(std::u16string_view text, std::u16string_view oldPattern,
                              std::u16string_view newPattern) {
  return WideStringReplace(text, oldPattern, newPattern, rfReplaceAll);
}

bool WideSameStr(std::u16string_view a, std::u16string_view b) { return a == b; }

// The size check comes first because sameUnitsIgnoreCase reads that many units from both texts.
bool WideSameText(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && sameUnitsIgnoreCase(a.data(), b.data(), a.size());
}

bool WideStartsStr(std::u16string_view prefix, std::u16string_view text) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool WideStartsText(std::u16string_view prefix, std::u16string_view text) {
  // An empty prefix matches any text.
  return text.size() >= prefix.size() && WideSameText(prefix, text.substr(0, prefix.size()));
}

bool AnsiStartsStr(std::string_view prefix, std::string_view text) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool AnsiStartsText(std::string_view prefix, std::string_view text) {
  if (text.size() < prefix.size()) return false;
  if (prefix.empty()) return true;
  // The text is cut by the prefix's byte count before widening, so the letters are compared with
  // Unicode folding and not with the 8-bit case table.
  return WideSameText(platform::toWide(prefix), platform::toWide(text.substr(0, prefix.size())));
}

// The count sets the range; a NUL inside it is compared like any other unit and does not end the
// search.
bool WideContainsChar(const char16_t* chars, char16_t c, int64_t count) {
  if (chars == nullptr || count <= 0) return false;
  return std::find(chars, chars + count, c) != chars + count;
}

int64_t WideRPosChars(std::u16string_view text, std::u16string_view charSet) {
  const auto set = makeCharSet(charSet);
  // Counting i from the size down to 1 avoids an unsigned index below zero and makes i the 1-based
  // result: "a.b.c" with "." gives 4.
  for (size_t i = text.size(); i > 0; --i) {
    if (inCharSet(set, text[i - 1])) return static_cast<int64_t>(i);
  }
  return 0;
}

// ---- Copying and case -----------------------------------------------------------------------------------

std::string CopyStrA(const char* buffer, int64_t n) { return std::string(bufferView(buffer, n)); }

std::u16string CopyStrW(const char16_t* buffer, int64_t n) { return std::u16string(bufferView(buffer, n)); }

std::string CopyStrWA(const char16_t* buffer, int64_t n) { return lowBytes(buffer, n, 0); }
// Changes ASCII letters alone, whereas upperCopyStrA follows the case table of the system code
// page.
std::string upperCopyStrWA(const char16_t* buffer, int64_t n) { return lowBytes(buffer, n, 1); }
std::string lowerCopyStrWA(const char16_t* buffer, int64_t n) { return lowBytes(buffer, n, -1); }

std::string upperCopyStrA(const char* buffer, int64_t n) {
  std::string out(bufferView(buffer, n));
  ansiUpperInPlace(out);
  return out;
}

std::u16string upperCopyStrW(const char16_t* buffer, int64_t n) { return WideUpperCase(bufferView(buffer, n)); }
std::u16string lowerCopyStrW(const char16_t* buffer, int64_t n) { return WideLowerCase(bufferView(buffer, n)); }

// WideStringReplace depends on this keeping the length; a full mapping that lengthens text would
// shift its positions.
std::u16string WideUpperCase(std::u16string_view text) { return mapWideCase(text, u_toupper); }
std::u16string WideLowerCase(std::u16string_view text) { return mapWideCase(text, u_tolower); }

// Independent of code page and locale; bytes outside A to Z stay as they are.
std::string asciiLowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

char16_t WideUpCase(char16_t c) {
  // Half of a surrogate pair has no case by itself.
  if (U16_IS_SURROGATE(c)) return c;
  const UChar32 mapped = u_toupper(c);
  return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : c;
}

char16_t WideLoCase(char16_t c) {
  if (U16_IS_SURROGATE(c)) return c;
  const UChar32 mapped = u_tolower(c);
  return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : c;
}

std::u16string vdStringToWideStringEx(std::string_view text, unsigned codePage) {
  std::u16string wide = platform::toWide(text, codePage);
  // An empty result for text that is not empty is taken as a failed conversion, and the ANSI code
  // page is tried instead.
  if (!text.empty() && wide.empty()) wide = platform::toWide(text, platform::CP_ACP);
  return wide;
}

// ---- Dequoting, splitting, editing ----------------------------------------------------------------------

std::string AnsiDequotedStr(std::string_view text, std::string_view quotes) {
  if (text.empty() || quotes.find(text[0]) == std::string_view::npos) return std::string(text);
  const unsigned codePage = platform::systemCodePage();
  std::string extracted =
      extractQuoted<char>(text, [&](size_t i) { return ansiCharLength(codePage, text, i); });
  if (!extracted.empty()) return extracted;
  // Two equal quotes are a properly quoted empty text. In the other cases with nothing extracted,
  // such as a missing closing quote, the text is returned unchanged.
  if (text.size() == 2 && text[1] == text[0]) return {};
  return std::string(text);
}

std::u16string WideDequotedStr(std::u16string_view text, std::u16string_view quotes) {
  if (text.empty() || !inCharSet(makeCharSet(quotes), text[0])) return std::u16string(text);
  std::u16string extracted = extractQuoted<char16_t>(text, [](size_t) { return size_t{1}; });
  if (!extracted.empty()) return extracted;
  // Here a lone quote, or any text that begins with two quotes and yields nothing, gives an empty
  // result; AnsiDequotedStr returns a lone quote unchanged.
  if (text.size() < 2 || text[1] == text[0]) return {};
  return std::u16string(text);
}

TUnicodeStringDynArray SplitWideString(std::u16string_view text, std::u16string_view delimiters) {
  TUnicodeStringDynArray parts;
  const auto set = makeCharSet(delimiters);
  size_t partStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (inCharSet(set, text[i])) {
      parts.emplace_back(text.substr(partStart, i - partStart));
      partStart = i + 1;
    }
  }
  // An empty part is kept between delimiters but not at the end: "a,,b," gives "a", "" and "b".
  // Empty text gives no parts.
  if (partStart < text.size()) parts.emplace_back(text.substr(partStart));
  return parts;
}

void WideInsert(std::u16string_view sub, std::u16string& text, int64_t position) {
  if (sub.empty()) return;
  const int64_t length = static_cast<int64_t>(text.size());
  // A position below 1 inserts at the front, one past the end appends.
  position = std::clamp<int64_t>(position, 1, length + 1);
  text.insert(static_cast<size_t>(position - 1), sub);
}

void WideDelete(std::u16string& text, int64_t position, int64_t count) {
  if (count <= 0 || position > static_cast<int64_t>(text.size())) return;
  // The count is not reduced for the skipped positions: deleting 3 from position 0 of "abcd"
  // leaves "d". A count beyond the end is cut by erase.
  if (position < 1) position = 1;
  text.erase(static_cast<size_t>(position - 1), static_cast<size_t>(count));
}

// ---- Encodings and numbers ------------------------------------------------------------------------------

void swapEndian(void* buffer, int64_t size) {
  // Tested before the buffer, so an odd size throws even when the buffer is null.
  if (size % 2 != 0) throw ESwapEndianException("The size of the value to be swapped must be devidable by 2.");
  if (buffer == nullptr || size <= 0) return;
  auto* bytes = static_cast<unsigned char*>(buffer);
  // Reverses the whole run as one value: 01 02 03 04 becomes 04 03 02 01. An array of values would
  // have its order reversed too.
  std::reverse(bytes, bytes + size);
}

void swapEndian(uint16_t& value) { value = static_cast<uint16_t>((value >> 8) | (value << 8)); }

void swapEndian(uint32_t& value) {
  // Moves each byte to its mirrored place: 0x11223344 becomes 0x44332211.
  value = (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) | (value << 24);
}

// Guesses from up to 256 units whether a buffer holds little-endian UTF-16; one of four signs is
// enough. A buffer under two bytes gives false.
bool IsUnicodeText(const void* buffer, int64_t size) {
  if (buffer == nullptr || size < 2) return false;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  // The system leaves a final NUL byte out of the count so that a terminated 8-bit text does not look like
  // a UTF-16 unit with a zero high byte.
  int64_t length = size;
  if (bytes[length - 1] == 0) --length;
  // An odd last byte is left out by the division.
  const int64_t units = std::min<int64_t>(length / 2, 256);

  const unsigned first = bytes[0] | (bytes[1] << 8);
  const bool signature = first == 0xFEFF;

  // Sum of the changes of the low and of the high bytes from one unit to the next: Latin text in UTF-16
  // varies in its low bytes only, 8-bit text read as UTF-16 varies in both.
  uint64_t lowDiff = 0;
  uint64_t highDiff = 0;
  // Starting from 0 makes the first unit count with its full value. The 8-bit text "Hell" reads as
  // 0x6548 and 0x6C6C, so both sums are 72 + 36 = 108 and 101 + 7 = 108, and no test holds.
  unsigned lastLow = 0;
  unsigned lastHigh = 0;
  bool controls = false;
  for (int64_t i = 0; i < units; ++i) {
    const unsigned low = bytes[2 * i];
    const unsigned high = bytes[2 * i + 1];
    lowDiff += low > lastLow ? low - lastLow : lastLow - low;
    highDiff += high > lastHigh ? high - lastHigh : lastHigh - high;
    lastLow = low;
    lastHigh = high;
    // The whole unit is compared, so two 8-bit blanks, read as 0x2020, do not count as a blank.
    const unsigned unit = low | (high << 8);
    if (unit == 0x0D || unit == 0x0A || unit == 0x09 || unit == 0x20 || unit == 0x3000) controls = true;
  }
  const bool ascii16 = lowDiff < 127 && highDiff == 0;
  // Covers longer text, whose low bytes soon add up to 127 or more: the high bytes must then
  // change by less than a third as much.
  const bool statistics = 3 * highDiff < lowDiff;
  return signature || ascii16 || statistics || controls;
}

bool IsUnicodeString(std::string_view s) { return IsUnicodeText(s.data(), static_cast<int64_t>(s.size())); }

// Counts characters by their lead bytes, up to the six-byte forms. The bytes after a lead byte are
// skipped without a check; a stray continuation byte or a character cut off at the end gives -1.
int64_t UTF8Length(std::string_view s) {
  int64_t count = 0;
  for (size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    size_t length;
    if (lead < 0x80) {
      length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
    } else if ((lead & 0xFC) == 0xF8) {
      length = 5;
    } else if ((lead & 0xFE) == 0xFC) {
      length = 6;
    } else {
      return -1;
    }
    if (length > s.size() - i) return -1;
    i += length;
    ++count;
  }
  return count;
}

// Empty text, a single character and a failed count give false; plain ASCII of two or more
// characters gives true.
bool IsUTF8String(std::string_view s) { return UTF8Length(s) > 1; }

bool TryHexStrToInt(std::string_view text, uint32_t& value) {
  if (text.empty()) return false;
  // An odd number of digits is rounded up to whole bytes: "ABC" takes two bytes and gives 0xABC,
  // while nine digits need five and are refused.
  const size_t digits = text.size() + (text.size() % 2);
  if (digits / 2 > 4) return false;
  auto digitValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  uint32_t result = 0;
  for (char c : text) {
    const int d = digitValue(c);
    if (d < 0) return false;
    result = (result << 4) | static_cast<uint32_t>(d);
  }
  // Set on success alone, so the caller's value survives a failure. Signs and prefixes such as
  // "0x" are refused as non-digits.
  value = result;
  return true;
}

std::string CreateGUID(TGUID* guid) {
  static std::mutex mutex;
  static std::random_device device;
  TGUID g;
  {
    // The random device is shared by all callers, so reading it needs the lock.
    std::lock_guard<std::mutex> lock(mutex);
    g.D1 = device();
    const uint32_t second = device();
    g.D2 = static_cast<uint16_t>(second >> 16);
    g.D3 = static_cast<uint16_t>(second);
    const uint32_t third = device();
    const uint32_t fourth = device();
    for (int i = 0; i < 4; ++i) {
      g.D4[i] = static_cast<uint8_t>(third >> (8 * i));
      g.D4[4 + i] = static_cast<uint8_t>(fourth >> (8 * i));
    }
  }
  // A random (version 4) GUID of the standard variant, as the system creates them.
  g.D3 = static_cast<uint16_t>((g.D3 & 0x0FFF) | 0x4000);
  // The two top bits become 10, so the fourth group of the text starts with 8, 9, A or B.
  g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);
  if (guid != nullptr) *guid = g;
  // The text takes 38 characters and a NUL.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2, g.D3,
                g.D4[0], g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  return text;
}

std::string CreateComponentGUIDName() {
  // A GUID may begin with a digit, which a component name may not; the letter in front prevents
  // that. The result has 33 characters.
  std::string name = "A";
  for (char c : CreateGUID()) {
    if (c != '{' && c != '}' && c != '-') name.push_back(c);
  }
  return name;
}

// ---- Line direction -------------------------------------------------------------------------------------

int GetParBiDi(std::u16string_view text) {
  auto isMark = [](char16_t c) { return c == kLeftToRightMark || c == kRightToLeftMark; };
  // Both of the first two characters must be marks, but they may differ; the first decides.
  if (text.size() < 2 || !isMark(text[0]) || !isMark(text[1])) return bdNone;
  return text[0] == kLeftToRightMark ? bdLeftToRight : bdRightToLeft;
}

int GetTextBiDi(std::u16string_view text) {
  // Searching from the end makes the last mark in the text win.
  for (size_t i = text.size(); i > 0; --i) {
    if (text[i - 1] == kLeftToRightMark) return bdLeftToRight;
    if (text[i - 1] == kRightToLeftMark) return bdRightToLeft;
  }
  return bdNone;
}

namespace {

template <class Char>
std::basic_string_view<Char> trimmedBlanksOf(std::basic_string_view<Char> text) {
  // Control characters and NUL count as blanks too. Without the unsigned cast, bytes from 0x80 up
  // could be negative and would be trimmed as well.
  auto isBlank = [](Char c) { return static_cast<std::make_unsigned_t<Char>>(c) <= ' '; };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

// The result points into the caller's text and must not outlive it.
std::string_view trimmedBlanks(std::string_view text) { return trimmedBlanksOf(text); }
std::u16string_view trimmedBlanks(std::u16string_view text) { return trimmedBlanksOf(text); }

// Takes errno numbers, which the generic category describes.
std::string errnoText(int error) { return std::generic_category().message(error); }

}  // namespace vd

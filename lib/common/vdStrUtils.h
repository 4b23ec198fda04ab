// The plain string routines that the whole system calls for 8-bit and UTF-16 text: searching, comparing,
// replacing, copying from buffers, case mapping, dequoting, splitting, editing, byte-order swapping, UTF-8
// and UTF-16 detection, hexadecimal conversion and unique names. Positions are 1-based characters (UTF-16
// units or bytes); 8-bit text is in the system code page of platform/CodePage.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/common/commonTypes.h"
#include "lib/common/vdExceptions.h"

namespace vd {

// Raised by swapEndian for a size that is not a whole number of 2-byte units.
VD_DECLARE_EXCEPTION(ESwapEndianException, Exception);

// Character sets are passed as the string of their members; only members below U+0100 count, and only
// characters of the text below U+0100 can be members.

// ---- Search and comparison ------------------------------------------------------------------------------

// Case-sensitive search of `sub` in `text` from `start` (below 1 counts as 1); 0 when either is empty, `sub`
// is longer than `text`, the start lies past the text, or nothing is found.
int64_t WidePosStr(std::u16string_view sub, std::u16string_view text, int64_t start = 1);
inline int64_t WidePos(std::u16string_view sub, std::u16string_view text, int64_t start = 1) {
  return WidePosStr(sub, text, start);
}
// The same ignoring letter case.
int64_t WidePosText(std::u16string_view sub, std::u16string_view text, int64_t start = 1);
bool WideContainsText(std::u16string_view text, std::u16string_view sub);

// 8-bit search from `start` (below 1 counts as 1) that never matches inside a double-byte character of the
// system code page; 0 when `sub` or `text` is empty or the start lies past the text.
int64_t AnsiPosStr(std::string_view sub, std::string_view text, int64_t start = 1);
// The same on upper-cased copies of both.
int64_t AnsiPosText(std::string_view sub, std::string_view text, int64_t start = 1);

// Flags of WideStringReplace.
inline constexpr unsigned rfReplaceAll = 1;
inline constexpr unsigned rfIgnoreCase = 2;
// `text` with the first (rfReplaceAll: every) occurrence of `oldPattern` replaced by `newPattern`. With
// rfIgnoreCase the search ignores letter case and the rest of the text keeps its own. An empty pattern
// changes nothing.
std::u16string WideStringReplace(std::u16string_view text, std::u16string_view oldPattern,
                                 std::u16string_view newPattern, unsigned flags);
// Replaces every occurrence, case-sensitively.
std::u16string WideReplaceStr(std::u16string_view text, std::u16string_view oldPattern,
                              std::u16string_view newPattern);

bool WideSameStr(std::u16string_view a, std::u16string_view b);
bool WideSameText(std::u16string_view a, std::u16string_view b);
// Whether `text` begins with `prefix` (an empty prefix begins everything); the Text forms ignore case.
bool WideStartsStr(std::u16string_view prefix, std::u16string_view text);
bool WideStartsText(std::u16string_view prefix, std::u16string_view text);
bool AnsiStartsStr(std::string_view prefix, std::string_view text);
bool AnsiStartsText(std::string_view prefix, std::string_view text);

// Whether `c` is among the first `count` characters of `chars`; false for no array or count <= 0.
bool WideContainsChar(const char16_t* chars, char16_t c, int64_t count);
// Position of the last character of `text` that is in `charSet`; 0 when none.
int64_t WideRPosChars(std::u16string_view text, std::u16string_view charSet);

// ---- Copying and case -----------------------------------------------------------------------------------

// Exactly `n` characters from the buffer, embedded NULs kept; empty for n <= 0 or no buffer.
std::string CopyStrA(const char* buffer, int64_t n);
std::u16string CopyStrW(const char16_t* buffer, int64_t n);
// `n` 8-bit characters made of the low byte of each UTF-16 unit; the upper/lower forms also map the ASCII
// letters.
std::string CopyStrWA(const char16_t* buffer, int64_t n);
std::string upperCopyStrWA(const char16_t* buffer, int64_t n);
std::string lowerCopyStrWA(const char16_t* buffer, int64_t n);
// Copies, then maps the letter case as the system does for the whole buffer.
std::string upperCopyStrA(const char* buffer, int64_t n);
std::u16string upperCopyStrW(const char16_t* buffer, int64_t n);
std::u16string lowerCopyStrW(const char16_t* buffer, int64_t n);

// Simple (one character to one character) case mapping, as Windows does it; the length never changes.
std::u16string WideUpperCase(std::u16string_view text);
std::u16string WideLowerCase(std::u16string_view text);
// One character; unchanged when it has no single-unit mapping.
char16_t WideUpCase(char16_t c);
char16_t WideLoCase(char16_t c);
// Only the ASCII letters A-Z lowered, every other byte kept, whatever the code page or locale: for protocol
// words, host names and keys that must compare the same everywhere.
std::string asciiLowerCase(std::string_view text);

// 8-bit text through `codePage`; when that gives nothing for a non-empty text (unknown code page), through
// the system code page.
std::u16string vdStringToWideStringEx(std::string_view text, unsigned codePage);

// ---- Dequoting, splitting, editing ----------------------------------------------------------------------

// When the first character is one of `quotes`, the text up to the matching closing quote with doubled quotes
// made single. When that yields nothing (no closing quote, or an empty quoted string) the text is returned
// unchanged, except that a text of exactly two quote characters gives the empty string.
std::string AnsiDequotedStr(std::string_view text, std::string_view quotes);
// The same for UTF-16, except that an empty extraction gives the empty string for a text shorter than two
// characters or one whose first two characters are both the quote.
std::u16string WideDequotedStr(std::u16string_view text, std::u16string_view quotes);

// Splits at every character of `delimiters`: consecutive delimiters give empty parts and a leading one an
// empty first part; a trailing delimiter gives no empty last part; an empty text gives no parts.
TUnicodeStringDynArray SplitWideString(std::u16string_view text, std::u16string_view delimiters);

// Inserts `sub` at `position`, clamped to 1 .. length + 1.
void WideInsert(std::u16string_view sub, std::u16string& text, int64_t position);
// Deletes up to `count` characters at `position` (below 1 counts as 1); nothing past the end or for
// count <= 0.
void WideDelete(std::u16string& text, int64_t position, int64_t count);
// The run time's Trim: blanks and control characters (every unit up to ' ') off both ends.
std::string_view trimmedBlanks(std::string_view text);
std::u16string_view trimmedBlanks(std::u16string_view text);

// ---- Encodings and numbers ------------------------------------------------------------------------------

// Reverses the order of `size` bytes in place; raises ESwapEndianException for an odd size.
void swapEndian(void* buffer, int64_t size);
void swapEndian(uint16_t& value);
void swapEndian(uint32_t& value);

// The system's heuristic for unmarked UTF-16 little-endian text: a byte-order mark, text of Latin-1
// characters with little variation, high bytes that vary much less than low bytes, or a UTF-16 blank,
// tab, CR or LF. Looks at the first 256 units only; false for fewer than 2 bytes.
bool IsUnicodeText(const void* buffer, int64_t size);
bool IsUnicodeString(std::string_view s);
// Number of UTF-8 sequences by their lead bytes (continuation bytes are not examined); -1 for a byte that
// cannot lead a sequence or a last sequence that runs past the end.
int64_t UTF8Length(std::string_view s);
// UTF8Length(s) > 1.
bool IsUTF8String(std::string_view s);

// Reads hexadecimal digits (either case; an odd count as if a "0" stood in front) as a big-endian number of
// up to 4 bytes. False for an empty text, a bad digit, or more than 4 bytes; `value` is set only on success.
bool TryHexStrToInt(std::string_view text, uint32_t& value);

// A GUID in the Windows layout.
struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};
};
// A new random GUID as text in braces ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case); the GUID
// itself goes to `guid` when given.
std::string CreateGUID(TGUID* guid = nullptr);
// "A" followed by the 32 hexadecimal digits of a new GUID: usable as a unique component name.
std::string CreateComponentGUIDName();

inline int32_t IntMin(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t IntMax(int32_t a, int32_t b) { return a > b ? a : b; }
inline uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }
inline int32_t IfThen(bool condition, int32_t a, int32_t b) { return condition ? a : b; }
inline std::u16string IfThen(bool condition, const std::u16string& a, const std::u16string& b) {
  return condition ? a : b;
}
// Assigns `value` to `target` and returns it, so that an assignment can sit inside an expression.
template <typename T>
T assignVar(const T& value, T& target) {
  target = value;
  return value;
}

// ---- Line direction -------------------------------------------------------------------------------------

// Direction values and the marks that set them.
inline constexpr int bdLeftToRight = 0;
inline constexpr int bdRightToLeft = 1;
inline constexpr int bdNone = 2;
inline constexpr char16_t kLeftToRightMark = u'\u200E';
inline constexpr char16_t kRightToLeftMark = u'\u200F';

// The paragraph direction that two leading direction marks give; bdNone unless the text starts with two.
int GetParBiDi(std::u16string_view text);
// The direction of the last direction mark in the text; bdNone when there is none.
int GetTextBiDi(std::u16string_view text);

// ---- System texts ---------------------------------------------------------------------------------------

// The system's words for an errno value ("No such file or directory").
std::string errnoText(int error);

}  // namespace vd

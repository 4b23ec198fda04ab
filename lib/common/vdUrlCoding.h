// Percent-encoding and decoding of URLs (UTF-8 for UTF-16 text) and the test whether a URL's host is on an
// allow-list. URLEncodeW is for a whole link target (its reserved characters stay); a value that goes into a
// URL (a query value, a path segment) takes URLEncodeValueW, which leaves only the unreserved characters.
#pragma once

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

// A set of 8-bit characters (bytes 0-255).
using TAnsiCharSet = std::bitset<256>;

// The bytes URLEncodeA writes as escapes: 0-32, '"', '%', '<', '>', '\', '`' and 127-255. Everything else,
// "#", "&", "+", "/", ":", "=", "?", "@" included, is written as it is.
const TAnsiCharSet& URLEscapeSet();
// Every byte outside the unreserved set A-Z, a-z, 0-9, "-", ".", "_", "~".
const TAnsiCharSet& URLValueEscapeSet();

// Writes prefix (unless it is 0), the high digit (when twoDigits or value > 15) and the low digit, in upper
// case, to output; returns how many characters it wrote (at most 3).
int AnsiCharToHex(unsigned char value, char* output, char prefix, bool twoDigits);

// Every byte of the escape set becomes escapeChar and two upper-case hexadecimal digits.
std::string EncodeTripletA(std::string_view text, char escapeChar, const TAnsiCharSet& escapeSet);
// Every escapeChar followed by two hexadecimal digits (either case) becomes that byte; any other escapeChar
// stays as it is.
std::string DecodeTripletA(std::string_view text, char escapeChar);

std::string URLEncodeA(std::string_view text);
// UTF-8 first (a lone surrogate becomes U+FFFD), then URLEncodeA.
std::string URLEncodeW(std::u16string_view text);
std::string URLEncodeValueA(std::string_view text);
std::string URLEncodeValueW(std::u16string_view text);

std::string URLDecodeA(std::string_view text);
// Decoded, then read as UTF-8; bytes that are not valid UTF-8 are read in the system code page instead.
std::u16string URLDecodeW(std::string_view text);
// The text unchanged when it holds a character above U+007E (it was never encoded), else URLDecodeW of it.
std::u16string URLDecodeWSafe(std::u16string_view text);
// True when the text holds only characters up to U+007E, at least one "%", and decodes to valid, non-empty
// UTF-8.
bool IsURLEncodedW(std::u16string_view text);

// True when the URL's host is one of the list's entries or a sub-domain of one, ignoring case ("youtube.com"
// allows "http://www.youtube.com/v/x" but not "http://evil.example/?youtube.com"). Entries of fewer than 2
// characters are ignored; a leading "." of an entry is ignored. An empty URL or one without a host gives false.
bool IsBaseURLInWhiteList(std::u16string_view url, const std::vector<std::u16string>& whiteList);

}  // namespace vd

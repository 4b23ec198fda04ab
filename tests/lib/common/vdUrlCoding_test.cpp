/*
 * Checks percent-encoding and decoding of URLs in 8-bit and UTF-16 forms, the test for text that
 * is already encoded, and the matching of a URL's host against a white list. The wide encoders
 * escape the UTF-8 bytes of the text; the wide decoder undoes one level of escapes, then reads the
 * bytes as UTF-8 or, failing that, in code page 1252. Expected values follow Python's urllib, and
 * the tables name the points where the results differ.
 */
#include "lib/common/vdUrlCoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vd {
namespace {

// URLEncodeW equals Python's urllib.parse.quote(text, safe="!#$&'()*+,/:;=?@[]^{|}"): that safe set plus
// the unreserved characters is exactly what the URL escape set leaves alone.
TEST(URLEncodeW, EncodesLikePythonQuoteWithTheReservedCharactersSafe) {
  struct Case {
    std::u16string input;
    std::string expected;
    const char* why;
  };
  // The character U+00E9 is the two UTF-8 bytes C3 A9, hence %C3%A9. The NUL case passes its
  // length of 3, since a string built from the pointer alone would stop at the NUL. The lone
  // surrogate's literal is split in two, because the hex escape would otherwise take the c after
  // it as one more digit.
  const Case cases[] = {
      {u"a b/\u00E9", "a%20b/%C3%A9", "space and UTF-8 bytes are escaped, the slash stays"},
      {u"http://x.com/a b?q=1&r=\"2\"#f", "http://x.com/a%20b?q=1&r=%222%22#f", "a whole URL keeps its structure"},
      {u"<>\\`%", "%3C%3E%5C%60%25", "the characters that are never safe in a URL"},
      {std::u16string(u"\x7F\0\x1F", 3), "%7F%00%1F", "control characters, NUL included"},
      {u"\U0001F600", "%F0%9F%98%80", "a surrogate pair is one UTF-8 sequence"},
      {u"~-._", "~-._", "unreserved characters"},
      {u"\u00A0", "%C2%A0", "no-break space"},
      {u"ab\xD800" u"c", "ab%EF%BF%BDc", "a lone surrogate becomes U+FFFD (Python's quote raises)"},
      {u"", "", "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(URLEncodeW(c.input), c.expected) << c.why;
  // No conversion to UTF-8 happens here: the single byte E9 gives %E9, where the wide form gives
  // %C3%A9 for the same letter.
  EXPECT_EQ(URLEncodeA("a b\xE9"), "a%20b%E9") << "the 8-bit form escapes bytes as they are";
}

// URLEncodeValueW equals Python's urllib.parse.quote(text, safe="").
TEST(URLEncodeValueW, LeavesOnlyUnreservedCharacters) {
  struct Case {
    std::u16string input;
    std::string expected;
  };
  // A value must not break the URL it is put into, so the separators that URLEncodeW leaves alone
  // are escaped here: & becomes %26, = becomes %3D and / becomes %2F.
  const Case cases[] = {
      {u"a b&c=d/\u00E9~", "a%20b%26c%3Dd%2F%C3%A9~"},
      {u"A-Z_a.z~0", "A-Z_a.z~0"},
      {u"100%", "100%25"},
      {u"?#[]@!$&'()*+,;=", "%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D"},
      {u"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(URLEncodeValueW(c.input), c.expected);
  EXPECT_EQ(URLEncodeValueA("a+b\xFF"), "a%2Bb%FF");
}

TEST(EncodeTripletA, EscapesTheGivenSetWithTheGivenCharacter) {
  TAnsiCharSet set;
  // The escape character belongs in the set itself. Left as it is, a literal = followed by two
  // hexadecimal digits would be decoded as an escape.
  set.set('=');
  set.set(0xFF);
  EXPECT_EQ(EncodeTripletA("a=b\xFF", '=', set), "a=3Db=FF");
  // =3D gives back the =, =FF the high byte, and the last =, with no digits after it, stays as it
  // is.
  EXPECT_EQ(DecodeTripletA("a=3Db=FF=", '='), "a=b\xFF=");
}

TEST(AnsiCharToHex, WritesPrefixAndDigitsAsAsked) {
  struct Case {
    unsigned char value;
    char prefix;
    // Without this flag a value below 16 gets one digit: 0x0A gives A instead of 0A. 0xAB needs
    // two digits either way. A prefix of 0 means that none is written.
    bool twoDigits;
    std::string expected;
  };
  const Case cases[] = {
      {0x0A, '%', true, "%0A"}, {0x0A, '%', false, "%A"}, {0x0A, 0, false, "A"},
      {0xAB, 0, false, "AB"},   {0x00, 0, true, "00"},    {0xFF, '$', false, "$FF"},
  };
  for (const auto& c : cases) {
    // Room for the prefix and two digits, with one byte to spare.
    char buffer[4] = {};
    int written = AnsiCharToHex(c.value, buffer, c.prefix, c.twoDigits);
    // The text is taken by the returned count, so the check does not depend on a terminating NUL.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(written)), c.expected);
  }
}

// URLDecodeA equals Python's urllib.parse.unquote_to_bytes(text).
TEST(URLDecodeA, DecodesValidEscapesAndLeavesOthers) {
  struct Case {
    std::string input;
    std::string expected;
    const char* why;
  };
  // A % that does not start a full escape is copied and reading goes on at the next character: in
  // %%41 the first % stays and %41 gives A. Decoded text is not decoded again, so %2541 ends as
  // %41.
  const Case cases[] = {
      {"%41%4a%4A", "AJJ", "digits in either case"},
      {"%", "%", "a lone %"},
      {"%4", "%4", "a % with one digit at the end"},
      {"%4G", "%4G", "a % with a non-hexadecimal digit"},
      {"100%", "100%", "a % at the end"},
      {"a+b", "a+b", "+ is not a space in a URL path"},
      {"%%41", "%A", "the second % starts the escape"},
      {"%2541", "%41", "one pass"},
      {"%00%FF", std::string("\0\xFF", 2), "NUL and high bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(URLDecodeA(c.input), c.expected) << c.why;
}

// URLDecodeW equals Python's urllib.parse.unquote(text) where the bytes are valid UTF-8.
TEST(URLDecodeW, ReadsUTF8OrElseTheSystemCodePage) {
  struct Case {
    std::string input;
    std::u16string expected;
    const char* why;
  };
  // In caf%E9 the byte E9 opens a three-byte UTF-8 sequence that never follows, so the text is
  // read in 1252. ED A0 80 would spell the surrogate U+D800, which UTF-8 forbids; in 1252 the
  // three bytes are three characters. C0 AF would be a slash written in two bytes where one is
  // enough.
  const Case cases[] = {
      {"caf%C3%A9", u"caf\u00E9", "UTF-8"},
      {"%F0%9F%98%80", u"\U0001F600", "four-byte UTF-8 gives a surrogate pair"},
      {"a%20b", u"a b", "plain ASCII"},
      {"", u"", "empty"},
      {"%00", std::u16string(1, u'\0'), "NUL is valid UTF-8"},
      {"caf%E9", u"caf\u00E9", "not UTF-8: read in 1252 (Python writes U+FFFD)"},
      {"%ED%A0%80", u"\u00ED\u00A0\u20AC", "an encoded surrogate is not UTF-8 (Python: three U+FFFD)"},
      {"%C0%AF", u"\u00C0\u00AF", "an overlong form is not UTF-8 (Python: two U+FFFD)"},
      {"%81", u"\u0081", "1252's undefined byte maps to U+0081, as on Windows (Python: U+FFFD)"},
  };
  for (const auto& c : cases) EXPECT_EQ(URLDecodeW(c.input), c.expected) << c.why;
}

TEST(URLDecodeWSafe, LeavesTextThatWasNeverEncoded) {
  struct Case {
    std::u16string input;
    std::u16string expected;
  };
  // An encoder would have escaped a raw U+00E9 or U+007F, so text that holds one is returned
  // unchanged, its %20 or %41 included. U+007F may still come out of decoding, as a%7Fb shows.
  const Case cases[] = {
      {u"caf%C3%A9", u"caf\u00E9"},
      {u"caf\u00E9%20", u"caf\u00E9%20"},
      {u"a%7Fb", u"a\u007Fb"},
      {u"\u007F%41", u"\u007F%41"},
  };
  for (const auto& c : cases) EXPECT_EQ(URLDecodeWSafe(c.input), c.expected);
}

TEST(IsURLEncodedW, NeedsASCIIAPercentAndValidUTF8) {
  struct Case {
    std::u16string input;
    bool expected;
    const char* why;
  };
  // Three conditions hold together: no character above U+007E, at least one %, and decoded bytes
  // that are valid UTF-8. A true answer does not promise that decoding changes the text, as 100%
  // shows.
  const Case cases[] = {
      {u"a%20b", true, "an escape"},
      {u"ab", false, "no %"},
      {u"%E9", false, "decodes to bytes that are not UTF-8"},
      {u"\u00E9%20", false, "a character above U+007E"},
      {u"%C3%A9", true, "UTF-8"},
      {u"100%", true, "a % that escapes nothing still counts; the text decodes to itself"},
      {u"", false, "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(IsURLEncodedW(c.input), c.expected) << c.why;
}

// The host each case is judged by agrees with Python's urllib.parse.urlsplit(url).hostname, except where
// "why" says otherwise.
TEST(IsBaseURLInWhiteList, MatchesHostNamesNotTextEndings) {
  const std::vector<std::u16string> list = {u"youtube.com", u"x", u".vimeo.com"};
  struct Case {
    std::u16string url;
    bool expected;
    const char* why;
  };
  const Case cases[] = {
      {u"http://www.youtube.com/v/abc", true, "a sub-domain"},
      {u"http://youtube.com", true, "the host itself"},
      {u"HTTP://WWW.YouTube.COM/v/x", true, "case is ignored"},
      {u"https://www.youtube.com:443/x", true, "a port"},
      {u"http://user:pw@www.youtube.com/", true, "user information"},
      {u"//www.youtube.com/v/x", true, "no scheme, but an authority"},
      {u"http://player.vimeo.com/video/1", true, "an entry with a leading dot"},
      {u"http://vimeo.com/1", true, "the domain of an entry with a leading dot"},
      {u"http://youtube.com./x", true, "a trailing dot (Python keeps it in the host name)"},
      {u" http://www.youtube.com/ ", true, "blanks around the URL"},
      {u"www.youtube.com/v/x", true, "no scheme at all: the text up to the path (Python finds no host)"},
      {u"http://notyoutube.com/", false, "the entry ends the host but is not a domain of it"},
      {u"http://evil.example/?u=youtube.com", false, "the entry ends the URL, not the host"},
      {u"http://evil.example#youtube.com", false, "the entry in the fragment"},
      {u"http://youtube.com.evil.example/", false, "the entry at the start of the host"},
      {u"http://youtube.com@evil.example/", false, "the entry as user information"},
      {u"javascript:alert(1)//youtube.com", false, "a scheme without a host"},
      {u"http://a.x/", false, "entries of fewer than 2 characters are ignored"},
      {u"", false, "an empty URL"},
      {u"http://youtube.com\\@evil.example/", true,
       "a backslash ends the host as in browsers, which load youtube.com (Python: evil.example)"},
  };
  for (const auto& c : cases) EXPECT_EQ(IsBaseURLInWhiteList(c.url, list), c.expected) << c.why;
  EXPECT_FALSE(IsBaseURLInWhiteList(u"http://www.youtube.com/", {})) << "an empty list allows nothing";
}

}  // namespace
}  // namespace vd

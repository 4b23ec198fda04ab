/*
 * Pins down how tags are found in HTML text, how a charset named in a META tag becomes a code
 * page, and how a byte stream becomes UTF-16 text. Tables of cases drive the larger tests, and the
 * scanner and charset tables run over narrow text and again over the same text widened, against
 * one set of expected values. Two ways of counting meet here: SimpleTagScan gives a zero-based
 * start and a length, while SearchTag and SearchMetaTagCharset give one-based first and last
 * characters. The stream tests compare with literals or with fixture files, and several expect the
 * system code page to decode bytes as Windows-1252 does.
 */
#include "lib/text/htmlLoading.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/common/vdStreams.h"
#include "platform/CodePage.h"
#include "tests/lib/text/TextTestData.h"

namespace vd {
namespace {

using namespace std::string_literals;

// Holds the fixture pairs: for each base name a .html file with the raw page and a .utf16le file
// with the text expected from it.
const std::filesystem::path kCharsetData = test::textTestData("charset");
using test::readTestFile;

// Joins byte pairs with the low byte first, so E9 05 gives U+05E9. The casts to unsigned char keep
// a byte such as E9 from being sign-extended to FFE9 where char is signed. A last byte without a
// partner is dropped, and a byte order mark would stay in the result as U+FEFF, so the expected
// files must not begin with one if the loader strips it.
std::u16string fromUtf16le(const std::string& bytes) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return text;
}

// Copies one char to one UTF-16 unit with no decoding, which is right for ASCII only.
std::u16string widen(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

// One scan from position 0 and its expected outcome. An empty attribute asks for the tag name
// alone. When found is false, value, start and length are not compared.
struct ScanCase {
  const char* why;
  std::string text;
  const char* tag;
  const char* attribute;
  bool found;
  std::string value;       // as written
  size_t start;            // index of "<"
  size_t length;           // "<" to just after ">"
};

// Both forms of the scanner must agree on every case.
TEST(SimpleTagScan, FindsTagsAndAttributesAsWritten) {
  // Offsets are counted by hand from the text. In the unclosed comment case, "<!-- " takes 5
  // characters and the first META 16, so the first ">" is at index 20 and the scan goes on at 21,
  // where the second META starts. The closed comment hides the same META but ends with " -->",
  // which puts the next tag at 25. The NUL case needs the s suffix, since a plain literal would be
  // cut at the NUL and "<i>" would never reach the scanner.
  const ScanCase cases[] = {
      {"plain tag with a double-quoted value", "x<meta content=\"a b\">y", "meta", "content", true,
       "\"a b\"", 1, 20},
      {"single quotes are kept", "<META NAME='x'>", "meta", "name", true, "'x'", 0, 15},
      {"attribute name compared without case", "<p ID=7>", "P", "id", true, "7", 0, 8},
      {"tag without the attribute is passed over", "<meta name=a><meta content=b>", "META", "content", true,
       "b", 13, 16},
      {"no attribute asked: first tag of the name", "<b><i>", "I", "", true, "", 3, 3},
      {"a comment hides the tag", "<!-- <meta content=x> --><meta content=y>", "meta", "content", true, "y", 25,
       16},
      {"an unclosed comment ends after the next >", "<!-- <meta content=x><meta content=y>", "meta", "content",
       true, "y", 21, 16},
      {"a quoted > does not end the tag", "<a title=\"1>2\" href=u>", "a", "href", true, "u", 0, 22},
      {"doubled quote does not end the value", "<a title=\"say \"\"hi\"\"\" x=1>", "a", "x", true, "1", 0, 26},
      {"DOCTYPE with a quoted > is skipped", "<!DOCTYPE html \"a>b\"><meta content=c>", "meta", "content", true,
       "c", 21, 16},
      {"CDATA-like section is skipped to its >", "<![CDATA[<meta content=x>]]><meta content=y>", "meta",
       "content", true, "y", 28, 16},
      {"closing tag is a different name", "</meta><meta content=z>", "meta", "content", true, "z", 7, 16},
      {"attribute without value before a letter", "<td nowrap class=c>", "td", "nowrap", true, "", 0, 19},
      {"attribute without value before /", "<br clear/>", "br", "clear", true, "", 0, 11},
      {"stray token after a name drops the attribute", "<a b \"c\" d=e>", "a", "b", false, "", 0, 0},
      {"unquoted value ends at white space", "<a href=x/y title=t>", "a", "href", true, "x/y", 0, 20},
      {"a < that starts no tag is text", "a < b <i>", "i", "", true, "", 6, 3},
      {"tag at the end of the text without >", "<meta content=x", "meta", "content", true, "x", 0, 15},
      {"the text ends at a NUL", "<b>\0<i>"s, "i", "", false, "", 0, 0},
      {"no such tag", "<html><body>", "meta", "", false, "", 0, 0},
      {"empty text", "", "meta", "", false, "", 0, 0},
  };
  for (const auto& c : cases) {
    size_t position = 0;
    std::string value;
    // 99 is a start and length that no case expects, so a scan that reports success without
    // setting them fails the comparison.
    size_t length = 99;
    size_t start = 99;
    EXPECT_EQ(SimpleTagScan(c.text, position, c.tag, c.attribute, value, length, start), c.found) << c.why;
    if (c.found) {
      EXPECT_EQ(value, c.value) << c.why;
      EXPECT_EQ(start, c.start) << c.why;
      EXPECT_EQ(length, c.length) << c.why;
      // The scan leaves position just after the tag, which is what lets a caller pass it straight
      // back in to find the next one. For the tag at index 13 with length 16 that is 29.
      EXPECT_EQ(position, c.start + c.length) << c.why;
    }

    // Built from iterators, so an embedded NUL is carried over. The texts are ASCII, so each char
    // becomes one unit and the same offsets hold for both forms.
    std::u16string wideText(c.text.begin(), c.text.end());
    size_t widePosition = 0;
    std::u16string wideValue;
    size_t wideLength = 0;
    size_t wideStart = 0;
    // The tag and attribute names stay narrow here; only the text and the returned value are wide.
    EXPECT_EQ(SimpleTagScan(wideText, widePosition, c.tag, c.attribute, wideValue, wideLength, wideStart),
              c.found)
        << c.why;
    if (c.found) {
      EXPECT_EQ(wideValue, widen(c.value)) << c.why;
      EXPECT_EQ(wideStart, c.start) << c.why;
      EXPECT_EQ(wideLength, c.length) << c.why;
    }
  }
}

TEST(SimpleTagScan, WalksEveryTagOfANameInTurn) {
  const std::string text = "<img src=1><p><IMG src='2'><img alt=x><img src=3>";
  // Both input and output: each call resumes where the last one stopped, so it is set once, before
  // the loop. Resetting it inside would find the first tag forever.
  size_t position = 0;
  std::string value;
  size_t length = 0;
  size_t start = 0;
  std::vector<std::string> found;
  while (SimpleTagScan(text, position, "img", "src", value, length, start)) found.push_back(value);
  // The image with only an alt attribute is passed over within a call and adds no entry. Quotes
  // are part of the returned value, hence "'2'".
  EXPECT_EQ(found, (std::vector<std::string>{"1", "'2'", "3"}));
  // The call that finds nothing more has moved position to the end of the text.
  EXPECT_EQ(position, text.size());
}

// An unclosed comment runs to the next ">", which here swallows the META; with no ">" at all every "<!--"
// reads as a tag. Either way the scan is one pass, however many comments there are.
TEST(SimpleTagScan, ManyUnclosedCommentsAreOnePass) {
  std::string text;
  // Makes 200000 * 7 = 1.4 million characters. Looking for the missing end of the comment anew at
  // each "<!--" would take over a hundred billion steps, so a scan that lost its single pass would
  // show up as a test that hardly ends.
  for (int i = 0; i < 200000; ++i) text += "<!-- x ";
  size_t position = 0;
  std::string value;
  size_t length = 0;
  size_t start = 0;
  EXPECT_FALSE(SimpleTagScan(text, position, "meta", "", value, length, start));
  EXPECT_EQ(position, text.size());
  size_t end = 0;
  std::string charset;
  // The only ">" in this text is the META's own, so the first comment takes the META with it.
  EXPECT_FALSE(SearchMetaTagCharset(text + "<meta charset=utf-8>", start, end, charset));
  // Here "-->" closes the first comment, and the META after it is seen.
  EXPECT_TRUE(SearchMetaTagCharset(text + "--><meta charset=utf-8>", start, end, charset));
  EXPECT_EQ(charset, "utf-8");
}

TEST(SimpleTagAttributesScan, ReadsPairsUntilTheTagEnds) {
  const std::string text = "<a href=\"x\" target=_blank nowrap data-x:y_z='q'>rest";
  // The attribute scan does not read the tag name; the caller must place position behind it, here
  // after "<a".
  size_t position = 2;  // after the name
  std::vector<TSimpleTagAttributeA> attributes;
  // ASSERT rather than EXPECT, because the lines below index the vector and a short result must
  // stop the test.
  ASSERT_EQ(SimpleTagAttributesScan(text, position, attributes), 4u);
  EXPECT_EQ(attributes[0].name, "href");
  EXPECT_EQ(attributes[0].value, "\"x\"");
  EXPECT_EQ(attributes[1].value, "_blank");
  EXPECT_EQ(attributes[2].name, "nowrap");
  EXPECT_EQ(attributes[2].value, "");
  EXPECT_EQ(attributes[3].name, "data-x:y_z");
  // Position stays on the ">" and not behind it, unlike after SimpleTagScan.
  EXPECT_EQ(text[position], '>');

  // The Hebrew letter checks that the wide form hands on non-ASCII values unchanged.
  const std::u16string wide = u"<x a=1 b=\"\u05D0\"/>";
  size_t widePosition = 2;
  std::vector<TSimpleTagAttributeW> wideAttributes;
  ASSERT_EQ(SimpleTagAttributesScan(wide, widePosition, wideAttributes), 2u);
  EXPECT_EQ(wideAttributes[1].value, u"\"\u05D0\"");
  // The "/" of an empty-element tag is left unread too, and is not taken for an attribute.
  EXPECT_EQ(wide.substr(widePosition), u"/>");
}

TEST(SearchTag, CountsFromOne) {
  size_t start = 0;
  size_t end = 0;
  EXPECT_TRUE(SearchTag("ab<BODY class=x>text", "body", start, end));
  // "<" is at index 2, so start is 3. The tag has 14 characters and its ">" is at index 15, so end
  // is 16: both ends are inclusive.
  EXPECT_EQ(start, 3u);
  EXPECT_EQ(end, 16u);
  EXPECT_FALSE(SearchTag("<html>", "body", start, end));
  // A miss must clear the 3 and 16 left by the call above. Counting from one leaves 0 free to mean
  // that nothing was found.
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 0u);
}

// Unlike in ScanCase, the expected charset is compared for misses as well, where it must be empty.
struct MetaCase {
  const char* why;
  std::string text;
  bool found;
  std::string charset;
};

TEST(SearchMetaTagCharset, FindsTheFirstMetaThatNamesACharset) {
  // The name is cut out of the content value without surrounding blanks, so "CHARSET = koi8-r "
  // gives "koi8-r". A META that yields no name does not end the search; the next one is tried.
  const MetaCase cases[] = {
      {"http-equiv form", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">", true,
       "windows-1251"},
      {"white space around =", "<meta content='text/html; CHARSET = koi8-r '>", true, "koi8-r"},
      {"HTML 5 charset attribute", "<meta charset=\"utf-8\">", true, "utf-8"},
      {"HTML 5 charset attribute unquoted before />", "<meta charset=utf-8/>", true, "utf-8"},
      {"content without charset is passed over", "<meta content=\"text/html\"><meta content=\"x;charset=cp1255\">",
       true, "cp1255"},
      {"charset without = gives nothing for that tag", "<meta content=\"charset utf-8\"><meta charset=latin1>",
       true, "latin1"},
      {"a ; ends the name", "<meta content=\"text/html;charset=utf-8;\">", true, "utf-8"},
      {"empty name is none", "<meta content=\"text/html; charset=\">", false, ""},
      {"META in a comment is not seen", "<!-- <meta charset=cp1251> -->", false, ""},
      {"other tags do not count", "<link charset=utf-8><p content='charset=x'>", false, ""},
  };
  for (const auto& c : cases) {
    size_t start = 0;
    size_t end = 0;
    std::string charset;
    EXPECT_EQ(SearchMetaTagCharset(c.text, start, end, charset), c.found) << c.why;
    EXPECT_EQ(charset, c.charset) << c.why;
    std::u16string wide(c.text.begin(), c.text.end());
    // Wide text still reports its charset as a narrow string.
    EXPECT_EQ(SearchMetaTagCharset(wide, start, end, charset), c.found) << c.why;
    EXPECT_EQ(charset, c.charset) << c.why;
  }
  size_t start = 0;
  size_t end = 0;
  std::string charset;
  ASSERT_TRUE(SearchMetaTagCharset("<p>x<meta charset=a>", start, end, charset));
  // The META covers indexes 4 to 19, which gives 5 and 20 in the one-based, inclusive counting of
  // SearchTag.
  EXPECT_EQ(start, 5u);
  EXPECT_EQ(end, 20u);
}

// The order of choice is a known charset named in the text, then the default passed in, then, if
// that default is 0, the system code page.
TEST(GetCodePageFromMetaTag, GivesThePageOrTheDefault) {
  const std::string mimeThenCharset = "<meta http-equiv=content-type content=\"text/html; charset=windows-1251\">";
  EXPECT_EQ(GetCodePageFromMetaTag(mimeThenCharset, 0), 1251u);
  EXPECT_EQ(GetCodePageFromMetaTag(u"<meta charset='ISO-8859-8-I'>", 0), 28598u);
  EXPECT_EQ(GetCodePageFromMetaTag("<meta charset=utf-8>", 0), 65001u);
  EXPECT_EQ(GetCodePageFromMetaTag("<meta charset=shift_jis>", 0), 932u);
  EXPECT_EQ(GetCodePageFromMetaTag("<p>no meta</p>", 1255), 1255u);
  EXPECT_EQ(GetCodePageFromMetaTag("<meta charset=no-such-set>", 1255), 1255u) << "unknown names are none";
  EXPECT_EQ(GetCodePageFromMetaTag("<p>no meta</p>", 0), platform::systemCodePage());
  // Read byte by byte, a page cannot be UTF-16; a UTF-16 text can.
  EXPECT_EQ(GetCodePageFromMetaTag("<meta charset=utf-16>", 0), 65001u);
  EXPECT_EQ(GetCodePageFromMetaTag(u"<meta charset=utf-16le>", 0), 1200u);

  TMimeChar set{};
  EXPECT_TRUE(GetMimeCharFromMetaTag(mimeThenCharset, set));
  EXPECT_EQ(set, TMimeChar::CP1251);
  // The return value alone tells an unknown name from a known one; what is left in set is not
  // checked.
  EXPECT_FALSE(GetMimeCharFromMetaTag("<meta charset=bogus>", set));
}

struct LoadCase {
  const char* file;
  unsigned codePage;  // the page the loader reports
};

// The expected texts are what ICU's uconv reads from each page in its declared encoding
// (data/charset/make_charset_fixtures.sh).
TEST(LoadHTMLfromStream, ReadsPagesAsUconvDoes) {
  // The code pages are fixed numbers, and the no-meta row expects 1252 whatever the system code
  // page is, so that row depends on the machine's setting if the loader falls back to it.
  const LoadCase cases[] = {
      {"cp1251-http-equiv", 1251}, {"cp1255-meta-charset", 1255}, {"iso-8859-8-i", 28598},
      {"shift-jis", 932},          {"euc-jp", 20932},             {"koi8-r", 20866},
      {"latin1", 28591},           {"greek-after-comment", 1253}, {"no-meta", 1252},
      {"utf16-meta-on-utf8", 65001}, {"utf8-bom-wins", 65001},     {"utf16le-bom", 1200},
      {"utf16be-bom", 1201},
  };
  for (const auto& c : cases) {
    TStringStream stream(readTestFile(kCharsetData / (std::string(c.file) + ".html")));
    unsigned codePage = 0;
    std::u16string text;
    LoadHTMLfromStream(stream, codePage, text);
    EXPECT_EQ(codePage, c.codePage) << c.file;
    EXPECT_EQ(text, fromUtf16le(readTestFile(kCharsetData / (std::string(c.file) + ".utf16le")))) << c.file;
  }
}

TEST(LoadHTMLfromStream, ReadsFromThePositionAndSurvivesOddShapes) {
  TStringStream stream("skip<p>caf\xE9</p>");
  // Loading starts at the stream's current position, so "skip" must not appear in the result.
  stream.SetPosition(4);
  unsigned codePage = 0;
  std::u16string text;
  LoadHTMLfromStream(stream, codePage, text);
  EXPECT_EQ(text, u"<p>caf\u00E9</p>");

  // The literal is split because "\xFE" followed directly by A would be read as one longer hex
  // escape. The bytes are FF FE 41 00 42: the mark is removed, 41 00 gives "A" and 42 has no
  // partner.
  TStringStream odd("\xFF\xFE" "A\0B"s);
  LoadHTMLfromStream(odd, codePage, text);
  EXPECT_EQ(text, u"A") << "an odd last byte of UTF-16 is dropped";

  TStringStream empty("");
  // The text and code page variables still hold earlier results, so this also shows that an empty
  // stream overwrites both.
  LoadHTMLfromStream(empty, codePage, text);
  EXPECT_EQ(text, u"");
  EXPECT_EQ(codePage, platform::systemCodePage());

  TStringStream bomOnly("\xFE\xFF");
  LoadHTMLfromStream(bomOnly, codePage, text);
  EXPECT_EQ(text, u"");
  // The mark alone settles the code page, even with no text behind it.
  EXPECT_EQ(codePage, 1201u);
}

TEST(HTMLStream2WideString, ReadsTheGivenEncoding) {
  struct Case {
    // 2, 3 and 4 fix the encoding, while the rows with 0 and 1 leave it to be worked out from the
    // bytes.
    int encoding;
    std::string bytes;
    std::u16string expected;
    const char* why;
  };
  // The UTF-8 check covers the whole text: a lone EF makes the valid pair C3 A9 come out as two
  // characters instead of U+00E9. C0 AF would be an overlong "/" and ED A0 80 would be U+D800, so
  // both go through the code page byte by byte. Turning 80 into U+20AC needs a system code page
  // that maps it as Windows-1252 does.
  const Case cases[] = {
      {2, "\xD7\xA9\xE2\x82\xAC", u"\u05E9\u20AC", "UTF-8"},
      {3, "\x05\xE9\x00<"s, u"\u05E9<", "UTF-16 big-endian"},
      {4, "\xE9\x05<\x00"s, u"\u05E9<", "UTF-16 little-endian"},
      {1, "<meta charset=windows-1255>\xF9", u"<meta charset=windows-1255>\u05E9", "the META charset"},
      {0, "caf\xE9", u"caf\u00E9", "no charset and no UTF-8: the system code page"},
      {1, "<p>caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80</p>", u"<p>caf\u00E9 \u20AC \U0001F600</p>",
       "no charset named and well-formed UTF-8: UTF-8, as browsers read it"},
      {1, "<meta charset=windows-1252>caf\xC3\xA9", u"<meta charset=windows-1252>caf\u00C3\u00A9",
       "a named charset wins over the bytes"},
      {1, "caf\xC3\xA9 na\xEFve", u"caf\u00C3\u00A9 na\u00EFve", "one byte that is no UTF-8 keeps the code page"},
      {1, "\xC0\xAF", u"\u00C0\u00AF", "an overlong form is no UTF-8"},
      {1, "\xED\xA0\x80", u"\u00ED\u00A0\u20AC", "nor is a surrogate"},
      {1, "caf\xC3", u"caf\u00C3", "nor a sequence cut at the end"},
  };
  for (const auto& c : cases) {
    TStringStream stream(c.bytes);
    std::u16string text;
    HTMLStream2WideString(stream, c.encoding, text);
    EXPECT_EQ(text, c.expected) << "encoding " << c.encoding << ": " << c.why;
  }
}

TEST(HTMLStream2WideString, ReadsAMemoryStreamFromItsPositionAsAnyOtherStream) {
  // A stream over memory is read in place; what it gives and where it leaves the stream are those of a read
  // through Read.
  const std::string bytes = "<p>caf\xC3\xA9 \xE2\x82\xAC</p>";
  const int64_t size = static_cast<int64_t>(bytes.size());
  struct Case {
    int64_t from;
    std::u16string expected;
    int64_t positionAfter;
    const char* why;
  };
  // The text is 16 bytes long, so the last row starts at 21 and must stay there, not be pulled
  // back to 16. Positions count bytes: 3 skips "<p>".
  const Case cases[] = {
      {0, u"<p>caf\u00E9 \u20AC</p>", size, "the whole text"},
      {3, u"caf\u00E9 \u20AC</p>", size, "the rest after what was read before"},
      {size, u"", size, "nothing left at the end"},
      {size + 5, u"", size + 5, "a position past the end stays"},
  };
  for (const auto& c : cases) {
    TMemoryStream memory;
    memory.WriteBuffer(bytes.data(), size);
    // Writing moves the position on, so it is set again from the beginning before the read under
    // test.
    memory.Seek(c.from, soBeginning);
    // Starts non-empty so that the rows with nothing to read prove the result is replaced, not
    // left alone or appended to.
    std::u16string text = u"left over";
    HTMLStream2WideString(memory, 2, text);
    EXPECT_EQ(text, c.expected) << c.why;
    EXPECT_EQ(memory.Position(), c.positionAfter) << c.why;
  }
}

}  // namespace
}  // namespace vd

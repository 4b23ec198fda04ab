/*
 * Checks the conversion between plain text and HTML text, plus two helpers that write fonts and
 * colours as CSS. Encoding replaces markup characters and, depending on the output type and the
 * numeric flag, other characters by references. Decoding reads references in a single pass and
 * leaves anything it cannot resolve as it stands. The W forms work on UTF-16, while the 8-bit
 * decoder also takes a code page that decides which characters can be written. A mode argument
 * selects numeric references, named ones or both, and in the wide form can also remove tags.
 */
#include "lib/common/vdHtmlCoding.h"

#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace vd {
namespace {

// Expected values agree with Python's html.unescape() unless "why" says where and why they differ.
struct DecodeCase {
  std::u16string input;
  std::u16string expected;
  const char* why;
};

TEST(htmlDeCodeStringW, DecodesReferencesLikePythonWhereTheFormsAgree) {
  // Code points above U+FFFF need two units. For 128512, which is 0x1F600, subtracting 0x10000
  // leaves 0xF600; its upper ten bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
  // In "&amp;amp;" the first five characters become "&" and the remaining "amp;" is copied without
  // another look.
  const DecodeCase cases[] = {
      {u"a &amp; b", u"a & b", "the plain case"},
      {u"&AMP;", u"&", "markup names match in any case"},
      {u"&Eacute;&eacute;", u"\u00C9\u00E9", "letter names keep their case"},
      {u"&EACUTE;", u"&EACUTE;", "a letter name in the wrong case is not a reference"},
      {u"&unknown;", u"&unknown;", "an unknown name stays with its &"},
      {u"&#9786;", u"\u263A", "decimal reference"},
      {u"&#x263A;", u"\u263A", "hexadecimal reference"},
      {u"&#X263a;", u"\u263A", "hexadecimal reference with capital X and mixed-case digits"},
      {u"&#128512;", u"\U0001F600", "above U+FFFF: the surrogate pair, not the low 16 bits"},
      {u"&#00065;", u"A", "leading zeros"},
      {u"&lt;b&gt;", u"<b>", "escaped markup is decoded, not removed"},
      {u"&nbsp;", u"\u00A0", "no-break space"},
      {u"&frac14;&sup2;", u"\u00BC\u00B2", "names with digits"},
      {u"&szlig;", u"\u00DF", "sharp s"},
      {u"&thorn;&THORN;&Thorn;", u"\u00FE\u00DE&Thorn;", "thorn in both exact cases only"},
      {u"AT&T", u"AT&T", "an & that starts no reference"},
      {u"x&", u"x&", "& at the end"},
      {u"&&amp;", u"&&", "the second & starts the reference"},
      {u"&#;", u"&#;", "no digits"},
      {u"&#x;", u"&#x;", "no hexadecimal digits"},
      {u"&amp;amp;", u"&amp;", "one pass: a decoded & starts nothing"},
      {u"", u"", "empty text"},
  };
  for (const auto& c : cases) EXPECT_EQ(htmlDeCodeStringW(c.input), c.expected) << c.why;
}

TEST(htmlDeCodeStringW, DiffersFromPythonOnPurpose) {
  // In "&eth&eth;" the first name runs into an & before any ';', so it is copied and reading
  // starts afresh at the second. 1114112 is 0x110000, one above the last code point, and the
  // twenty nines do not fit even in 64 bits.
  const DecodeCase cases[] = {
      {u"&#9786", u"&#9786", "without ';' a reference stays (Python also takes HTML5's missing-';' forms)"},
      {u"&copy", u"&copy", "without ';' a name stays"},
      {u"&eth&eth;", u"&eth\u00F0", "only the reference with ';' is decoded"},
      {u"&hellip;", u"&hellip;", "only the HTML 4 Latin-1 names (Python knows all of HTML5)"},
      {u"&SZLIG;", u"\u00DF", "symbol names and szlig match in any case (HTML5 has no SZLIG)"},
      {u"&Amp;", u"&", "markup names match in any case (HTML5 only has amp and AMP)"},
      {u"&#128;", u"\u0080", "the number is the code point (Python maps 128-159 through windows-1252)"},
      {u"&#1114112;", u"&#1114112;", "beyond U+10FFFF the reference stays (Python writes U+FFFD)"},
      {u"&#99999999999999999999;", u"&#99999999999999999999;", "a number too large stays, without overflow"},
      {u"&#0;", u"&#0;", "no NUL is made: it would cut the text short (Python writes U+FFFD)"},
      {u"&#55357;", std::u16string(1, char16_t(0xD83D)),
       "a surrogate number gives that unit, so that htmlCodeStringW output comes back (Python: U+FFFD)"},
  };
  for (const auto& c : cases) EXPECT_EQ(htmlDeCodeStringW(c.input), c.expected) << c.why;
}

TEST(htmlDeCodeStringW, ModesChooseWhatIsDecoded) {
  struct ModeCase {
    std::u16string input;
    int mode;
    std::u16string expected;
    const char* why;
  };
  // Mode 7 is none of the named modes and behaves like decoding everything. With tag removal, only
  // a < present in the input can open a tag: "&lt;" yields a < that stays, while the literal <br>
  // goes.
  const ModeCase cases[] = {
      {u"&amp;&#233;", htmlDecodeNumeric, u"&amp;\u00E9", "numeric only"},
      {u"&#233;&#233", htmlDecodeNumeric, u"\u00E9&#233", "a numeric reference without ';' stays"},
      {u"&amp;&#233;", htmlDecodeNamed, u"&&#233;", "named only"},
      {u"&amp;&#233;", 7, u"&\u00E9", "other modes decode both"},
      {u"x<i>y</i>z", htmlDecodeAllAndRemoveTags, u"xyz", "tags between letters go"},
      {u"1 &lt; 2 <br>&amp; 3", htmlDecodeAllAndRemoveTags, u"1 < 2 & 3", "a decoded < starts no tag"},
      {u"a < b", htmlDecodeAllAndRemoveTags, u"a < b", "an unclosed < is text, nothing is lost"},
      {u"<a>b < c", htmlDecodeAllAndRemoveTags, u"b < c", "a closed tag goes, a later unclosed < stays"},
      {u"x<i>y", htmlDecodeAll, u"x<i>y", "tags stay in mode 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(htmlDeCodeStringW(c.input, c.mode), c.expected) << c.why;
}

// Expected bytes are Python's html.unescape(input).encode(code page) unless "why" says otherwise.
TEST(htmlDeCodeStringA, WritesCharactersInTheGivenCodePage) {
  // mode comes last and has a default, so only the cases about modes need to give it.
  struct Case {
    std::string input;
    unsigned codePage;
    std::string expected;
    const char* why;
    int mode = htmlDecodeAll;
  };
  // A character is written only if the code page has a form for it; otherwise the whole reference
  // is copied. The same &eacute; becomes \xE9 in 1252 and stays as text in 1251. The lower limit
  // is 32: &#31; stays, and &#32; becomes a space.
  const Case cases[] = {
      {"caf&eacute;", 1252, "caf\xE9", "a named reference"},
      {"&#8364;", 1252, "\x80", "the euro sign has its own byte in 1252"},
      {"&#1078;", 1251, "\xE6", "Cyrillic in 1251"},
      {"&#12354;", 932, "\x82\xA0", "one character, two bytes in 932"},
      {"&#128512;", 65001, "\xF0\x9F\x98\x80", "above U+FFFF in UTF-8"},
      {"&#x263A;", 65001, "\xE2\x98\xBA", "hexadecimal reference"},
      {"&amp;&lt;&gt;&quot;", 932, "&<>\"", "markup characters in a double-byte code page"},
      {"&eacute;", 1251, "&eacute;", "no form in 1251: the reference stays (Python raises)"},
      {"&#9786;", 1252, "&#9786;", "no form in 1252: the reference stays rather than its low byte ':'"},
      {"&#31;&#32;", 1252, "&#31; ", "numbers below 32 are not decoded in 8-bit text"},
      {"x<i>y</i>", 1252, "x<i>y</i>", "the 8-bit form never removes tags", htmlDecodeAllAndRemoveTags},
      {"&amp;&#233;", 1252, "&amp;\xE9", "numeric only", htmlDecodeNumeric},
      {"&amp;&#233;", 1252, "&&#233;", "named only", htmlDecodeNamed},
  };
  for (const auto& c : cases) EXPECT_EQ(htmlDeCodeStringA(c.input, c.mode, c.codePage), c.expected) << c.why;
}

TEST(htmlDeCodeStringA, CodePageZeroIsTheSystemCodePage) {
  // The system code page is process-wide, so the test starts from 1252, switches to 1251 and sets
  // 1252 again at the end.
  ASSERT_EQ(platform::systemCodePage(), 1252u);
  EXPECT_EQ(htmlDeCodeStringA("&#8364;&amp;"), "\x80&");
  ASSERT_TRUE(platform::setSystemCodePage(1251));
  EXPECT_EQ(htmlDeCodeStringA("&#1078;"), "\xE6");
  ASSERT_TRUE(platform::setSystemCodePage(1252));
}

// Python's html.unescape() of every expected output gives the input back (apart from CR/LF and the
// deliberate forms named in "why"); Python's html.escape() writes "'" as "&#x27;" where we write "&#39;".
TEST(htmlCodeString, EscapesMarkupAndNonLatin1Characters) {
  struct Case {
    std::u16string input;
    bool numeric;
    std::string expected;
    const char* why;
  };
  const Case cases[] = {
      {u"a\r\nb", false, "a<br>b", "CR becomes <br>, LF is dropped"},
      {u"\u263A", false, "&#9786;", "above 254: numeric"},
      {u"<a href=\"x\">Tom & Jerry's</a>", false,
       "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;", "every markup character, ' included"},
      {u"caf\u00E9", false, "caf\xE9", "Latin-1 characters as their byte"},
      {u"caf\u00E9", true, "caf&#233;", "numeric for non-ASCII"},
      {u"\u00FE\u00FF", false, "\xFE&#255;", "254 and below stay bytes, 255 and above are numeric"},
      {u"1\u00A02", false, "1&nbsp;2", "no-break space by name (Python's escape leaves it)"},
      {u"\U0001F600", false, "&#128512;", "a surrogate pair is one code point"},
      {std::u16string(1, char16_t(0xD800)), false, "&#55296;", "a lone surrogate keeps its number"},
      {u"", false, "", "empty text"},
  };
  for (const auto& c : cases) EXPECT_EQ(htmlCodeString(c.input, c.numeric), c.expected) << c.why;
}

TEST(htmlCodeStringW, KeepsNonAsciiUnlessNumericIsAsked) {
  struct Case {
    std::u16string input;
    bool numeric;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"caf\u00E9 \u263A & co", false, u"caf\u00E9 \u263A &amp; co"},
      {u"caf\u00E9 \u263A", true, u"caf&#233; &#9786;"},
      {u"\U0001F600", false, u"\U0001F600"},
      {u"\U0001F600", true, u"&#128512;"},
      {u"\u00A0\u00A0", true, u"&nbsp;&nbsp;"},
      {u"\"'\r\n", false, u"&quot;&#39;<br>"},
  };
  for (const auto& c : cases) EXPECT_EQ(htmlCodeStringW(c.input, c.numeric), c.expected);
}

TEST(htmlCodeStringW, DecodingGivesTheTextBack) {
  // The texts contain no CR or LF, since encoding turns CR into <br> and drops LF, which decoding
  // does not undo. Text that already looks escaped must survive too: "&amp;" is encoded as
  // "&amp;amp;", and one decoding pass gives "&amp;" again. The lone 0xDC00 travels as &#56320;
  // when numeric is on.
  const std::u16string texts[] = {
      u"Tom & Jerry's <b>\"quoted\"</b>",
      u"caf\u00E9 \u00A0 \u263A \U0001F600 &amp; &#39;",
      u"lone \xDC00 surrogate",
  };
  for (const auto& text : texts) {
    EXPECT_EQ(htmlDeCodeStringW(htmlCodeStringW(text, false)), text);
    EXPECT_EQ(htmlDeCodeStringW(htmlCodeStringW(text, true)), text);
  }
}

TEST(FontToCSSStyle, WritesTheDeclarationsOfTheFont) {
  TCssFont font;
  font.name = u"Tahoma";
  font.color = 0x0000FF;  // red
  font.size = 9;
  EXPECT_EQ(FontToCSSStyle(&font, false), "font-family:Tahoma;color:#FF0000;font-size:9pt;");
  // With true, styles that are off are written out as normal or none; with false they are left
  // out. Once all three are on, both calls give the same text.
  EXPECT_EQ(FontToCSSStyle(&font, true),
            "font-family:Tahoma;color:#FF0000;font-size:9pt;font-weight:normal;font-style:normal;"
            "text-decoration:none;");
  font.bold = font.italic = font.underline = true;
  const std::string styled =
      "font-family:Tahoma;color:#FF0000;font-size:9pt;font-weight:bold;font-style:italic;"
      "text-decoration:underline;";
  EXPECT_EQ(FontToCSSStyle(&font, false), styled);
  EXPECT_EQ(FontToCSSStyle(&font, true), styled);
  // A null font is accepted and gives an empty style.
  EXPECT_EQ(FontToCSSStyle(nullptr, true), "");
}

TEST(FontToCSSStyle, AFontNameCannotEndTheStyle) {
  TCssFont font;
  // The quote, semicolon, brace and angle brackets are dropped, while letters and the slash stay.
  // The colour and size in the result are the defaults of TCssFont.
  font.name = u"Evil\";}</style><script>x\u00E9";
  EXPECT_EQ(FontToCSSStyle(&font, false), "font-family:Evil/stylescriptx\xE9;color:#000000;font-size:10pt;");
}

TEST(ColorToWebColor, RedIsTheLowestByte) {
  // The bytes are written lowest first: 0x56, 0x34, 0x12 gives 563412.
  EXPECT_EQ(ColorToWebColor(0x123456, true), "#563412");
  EXPECT_EQ(ColorToWebColor(0x00FF00, false), "00FF00");
  // The top byte is ignored, so 0xFF0000FF gives the same red as 0x0000FF.
  EXPECT_EQ(ColorToWebColor(static_cast<int32_t>(0xFF0000FFu), true), "#FF0000");
}

}  // namespace
}  // namespace vd

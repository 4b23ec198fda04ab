/*
 * Tests the helpers that tell text formats apart, recognise right-to-left text, turn plain links
 * into anchors and convert between HTML font sizes and real ones. The sniffers run on sample files
 * as well as on short strings, in 8-bit and UTF-16 form, and the answers must agree. The text
 * helpers take their whole input as arguments. The font scale is different: PreComputeFontSizes
 * stores a base that later DFtoF and FtoDF calls read, so the order of calls matters there.
 */
#include "lib/text/tagUtils.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/common/vdCharCollections.h"
#include "lib/common/vdVariant.h"
#include "platform/CodePage.h"
#include "tests/lib/text/TextTestData.h"

namespace vd {
namespace {

using namespace std::string_literals;

// Set up before main runs, so the path is ready when the first test starts.
const std::filesystem::path kSniffData = test::textTestData("sniff");
using test::readTestFile;

enum class Format { VDF, RTF, HTML, Plain };

// The order in which the loaders try the sniffers: VDF, RTF, HTML, else plain text.
template <class Text>
Format sniff(const Text& text) {
  if (isVDF(text)) return Format::VDF;
  // RTF must be tried before HTML. isRTF looks at the very start, while isHTML searches the first
  // 4,096 characters and would accept an RTF letter that mentions <html> in its text.
  if (isRTF(text)) return Format::RTF;
  if (isHTML(text)) return Format::HTML;
  return Format::Plain;
}

TEST(FormatSniffing, TellsRealSamplesApart) {
  struct Sample {
    const char* file;
    Format format;
    const char* why;
  };
  const Sample samples[] = {
      {"libffi-introduction.html", Format::HTML, "DOCTYPE and a comment before <html>"},
      {"json-c-readme.html", Format::HTML, "XHTML start tag with attributes"},
      {"adduser-home.html", Format::HTML, "HTML 5 page"},
      {"wordpad-letter.rtf", Format::RTF, "RTF header; an <html> in its text does not make it HTML"},
      {"upper-case.rtf", Format::RTF, "control words in capitals"},
      {"note.vdf", Format::VDF, "styles, paragraph and entities"},
      {"table.vdf", Format::VDF, "upper-case root, table, list, smiley"},
      {"mixed-case.vdf", Format::VDF, "root in mixed case"},
      {"notes.txt", Format::Plain, "mentions the VDF root and RTF only in its middle"},
      {"blank-before-vdf.txt", Format::Plain, "a blank in front of <vdf>"},
      {"bom-before-vdf.txt", Format::Plain, "a byte-order mark in front of <vdf>"},
      {"late-html-tag.txt", Format::Plain, "<html> after the first 4,096 characters"},
  };
  for (const auto& sample : samples) {
    const std::string bytes = readTestFile(kSniffData / sample.file);
    EXPECT_EQ(sniff(std::string_view(bytes)), sample.format) << sample.file << ": " << sample.why;
    // Code page 1252 has one byte for each character, so the wide text has the same length and the
    // 4,096 character window covers the same part of the sample.
    const std::u16string wide = platform::toWide(bytes, 1252);
    EXPECT_EQ(sniff(std::u16string_view(wide)), sample.format) << sample.file << " (UTF-16): " << sample.why;
    // The plain pointer form is checked too. The sample may be of another format, so what has to
    // match is whether both sides say VDF.
    EXPECT_EQ(sniff(bytes.c_str()) == Format::VDF, sample.format == Format::VDF) << sample.file;
  }
}

TEST(IsHTML, StartTagAndItsEnd) {
  struct Case {
    const char* why;
    std::string text;
    bool html;
    int64_t end;  // string forms: characters up to and including ">" plus one
  };
  // "<html>" has 6 characters, so its end is 7. The two window rows sit on either side of the
  // limit: 4,089 blanks put the ">" at character 4,095 and give 4,096, while 4,090 blanks and the
  // longer tag put it at 4,098, out of reach. A quote that is not closed hides the ">" and gives
  // no tag at all.
  const Case cases[] = {
      {"bare start tag", "<html>", true, 7},
      {"any case, anywhere in the first 4,096", "text <HtMl lang=en>", true, 20},
      {"a quoted > does not close the tag", "<html title=\"a>b\">", true, 19},
      {"single quotes too", "<html title='a>b' x>", true, 21},
      {"an apostrophe inside double quotes is text", "<html title=\"it's\">", true, 20},
      {"no > at all", "<html", false, 0},
      {"quote never closed", "<html title=\"a>", false, 0},
      {"closing tag is no start tag", "</html>", false, 0},
      {"a space breaks the name", "< html>", false, 0},
      {"the > must lie within the first 4,096 characters", std::string(4090, ' ') + "<html  >", false, 0},
      {"start tag just inside the window", std::string(4089, ' ') + "<html>", true, 4096},
      {"empty", "", false, 0},
  };
  for (const auto& c : cases) {
    // Starting at -1 shows that the function writes the end on failure too, where 0 is expected.
    int64_t end = -1;
    EXPECT_EQ(isHTML(c.text, end), c.html) << c.why;
    EXPECT_EQ(end, c.end) << c.why;
    const std::u16string wide(c.text.begin(), c.text.end());
    EXPECT_EQ(isHTML(wide, end), c.html) << c.why;
    EXPECT_EQ(end, c.end) << c.why;
    int64_t pointerEnd = -1;
    EXPECT_EQ(isHTML(c.text.data(), static_cast<int64_t>(c.text.size()), pointerEnd), c.html) << c.why;
    // For "<html>" the string forms give 7 and the pointer form gives 6. On failure both give 0,
    // so the difference must not be subtracted there.
    EXPECT_EQ(pointerEnd, c.html ? c.end - 1 : 0) << "pointer forms count without the extra one: " << c.why;
  }
  int64_t end = 0;
  EXPECT_FALSE(isHTML(static_cast<const char*>(nullptr), 10, end));
  // Five characters cover "<html" and leave out the ">" that stands right behind them in memory.
  EXPECT_FALSE(isHTML("<html>", 5, end)) << "the length limits the read";
}

TEST(IsVDFAndIsRTF, LookOnlyAtTheFirstCharacters) {
  EXPECT_TRUE(isVDF("<VDF>"));
  EXPECT_TRUE(isVDF(u"<vdf>"));
  // Four characters decide, so whatever follows "<vdf" is not looked at.
  EXPECT_TRUE(isVDF(std::string_view("<vDfX")));
  EXPECT_FALSE(isVDF("<vd")) << "three characters are not VDF";
  EXPECT_FALSE(isVDF(std::u16string_view(u"<vd")));
  // The explicit length keeps the NUL in the view. It stands where the "f" should be and must
  // count as a mismatch.
  EXPECT_FALSE(isVDF(std::string_view("<vd\0f", 5)));
  EXPECT_FALSE(isVDF(static_cast<const char16_t*>(nullptr)));
  EXPECT_TRUE(isRTF("{\\RTF1"));
  EXPECT_TRUE(isRTF(u"{\\rtf"));
  EXPECT_FALSE(isRTF("{\\rt"));
  // A single blank in front is enough to refuse the text, since nothing is skipped.
  EXPECT_FALSE(isRTF(" {\\rtf1"));
}

TEST(IsRightToLeftPlainTxt, EveryLetterHebrewOrArabic) {
  struct Case {
    const char* why;
    TMimeChar charset;
    std::u16string text;
    bool rtl;
  };
  // Two conditions must hold: the charset can carry such text, and the text has at least one
  // letter with none from another script. Digits, blanks and punctuation do not count either way.
  // U+1D400 takes two UTF-16 units, and the pair has to be read as one letter for the row to be
  // false.
  const Case cases[] = {
      {"Hebrew letters and digits in a Hebrew page", TMimeChar::CP1255, u"\u05E9\u05DC\u05D5\u05DD 123", true},
      {"one Latin letter", TMimeChar::CP1255, u"\u05E9\u05DC\u05D5\u05DD a", false},
      {"no letters", TMimeChar::CP1255, u"123 !?", false},
      {"Arabic in UTF-8", TMimeChar::UTF_8, u"\u0645\u0631\u062D\u0628\u0627.", true},
      {"Hebrew in the ISO set", TMimeChar::ISO_8859_8, u"\u05E2\u05D1\u05E8\u05D9\u05EA", true},
      {"Hebrew text in a Western page", TMimeChar::CP1252, u"\u05E9\u05DC\u05D5\u05DD", false},
      {"Hebrew points are no letters", TMimeChar::CP1255, u"\u05E9\u05B8\u05C1", true},
      {"a letter beyond the BMP", TMimeChar::UTF_8, u"\u05D0\U0001D400", false},
      {"empty", TMimeChar::UTF_8, u"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsRightToLeftPlainTxt(c.charset, c.text), c.rtl) << c.why;

  EXPECT_TRUE(CanRightToLeftTxt(TMimeChar::CP1256));
  EXPECT_TRUE(CanRightToLeftTxt(TMimeChar::UTF_8));
  EXPECT_FALSE(CanRightToLeftTxt(TMimeChar::UCS_2));
  EXPECT_FALSE(CanRightToLeftTxt(TMimeChar::CP1251));
}

TEST(ReplaceAllLinksInWString, AnchorsPlainLinksOnly) {
  struct Case {
    const char* why;
    std::u16string text;
    bool encode;
    std::u16string expected;
  };
  // The address goes into the anchor twice: HREF keeps its escapes, while the visible text is
  // decoded for reading. "%22%3E" would become a quote and ">" there, so the decoded text is
  // encoded again as "&quot;&gt;". Links that already stand in an HREF or between anchor tags are
  // left alone, otherwise anchors would end up inside anchors.
  const Case cases[] = {
      {"a plain URL becomes an anchor", u"see http://example.com/a now", false,
       u"see <a HREF=\"http://example.com/a\">http://example.com/a</a> now"},
      {"text around it is encoded when asked", u"a<b http://x.org/ \u00E9", true,
       u"a&lt;b <a HREF=\"http://x.org/\">http://x.org/</a> &eacute;"},
      {"the host prefix gets its scheme", u"www.example.com", false,
       u"<a HREF=\"http://www.example.com\">http://www.example.com</a>"},
      {"an existing HREF stays", u"<a href=\"http://x.org/\">site</a>", false,
       u"<a href=\"http://x.org/\">site</a>"},
      {"an existing anchor's text stays", u"<a href=#top>http://x.org/ </a>", false,
       u"<a href=#top>http://x.org/ </a>"},
      {"text between links is encoded", u"http://a.org/ & http://b.org/", true,
       u"<a HREF=\"http://a.org/\">http://a.org/</a> &amp; <a HREF=\"http://b.org/\">http://b.org/</a>"},
      {"HREF without an <a before it is no anchor", u"href=http://x.org/", false,
       u"href=<a HREF=\"http://x.org/\">http://x.org/</a>"},
      {"decoded escapes cannot open markup", u"http://x.org/%22%3E%3Cb%3E", false,
       u"<a HREF=\"http://x.org/%22%3E%3Cb%3E\">http://x.org/&quot;&gt;&lt;b&gt;</a>"},
      {"no link", u"nothing here", true, u"nothing here"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceAllLinksInWString(c.text, c.encode), c.expected) << c.why;
}

TEST(ReplaceAllLinksInWStringWithAHREF, AnchorsEveryLinkAndAppends) {
  TWideCharCollection builder(16, 16);
  builder.Append(u"> ");
  // This variant does not look for existing anchors. The "<a href=" is treated as text and
  // encoded, and the address in it still becomes a link that ends before ">". The "> " added
  // earlier stays in front, because the result is appended.
  ReplaceAllLinksInWStringWithAHREF(u"<a href=http://x.org/>\u00A0\u05D0", builder, true);
  EXPECT_EQ(builder.GetText(true),
            u"> &lt;a href=<a HREF=\"http://x.org/\">http://x.org/</a>&gt;&nbsp;&#1488;");
}

TEST(FontSizeScale, RescalesAroundSizeThree) {
  // The base is the size that HTML size 3 stands for, and the others scale with it. At base 10,
  // size 6 of the second scale becomes 24 x 10 / 12 = 20.
  PreComputeFontSizes(12);
  EXPECT_EQ(DFtoF(1, false), 7);
  EXPECT_EQ(DFtoF(7, false), 36);
  EXPECT_EQ(DFtoF(0, false), 7) << "sizes are clamped";
  EXPECT_EQ(DFtoF(9, false), 36);
  PreComputeFontSizes(10);
  EXPECT_EQ(DFtoF(6, true), 20);
  EXPECT_EQ(DFtoF(3, true), 10);
  EXPECT_EQ(DFtoF(3, false), 10);
  PreComputeFontSizes(9);
  // 14 x 9 / 12 = 10.5 and 18 x 9 / 12 = 13.5: halves go to the even neighbour.
  EXPECT_EQ(DFtoF(4, false), 10);
  EXPECT_EQ(DFtoF(5, false), 14);

  // The base is still 9 from the checks above, so it is set back before the reverse direction is
  // tested.
  PreComputeFontSizes(12);
  EXPECT_EQ(FtoDF(12, false), 3);
  // The answer is the smallest HTML size that is at least as large as the font: 13 lies above 12,
  // so it takes size 4, which is 14.
  EXPECT_EQ(FtoDF(13, false), 4);
  EXPECT_EQ(FtoDF(1, false), 1);
  EXPECT_EQ(FtoDF(24, false), 6);
  EXPECT_EQ(FtoDF(25, false), 7) << "size 7 is the answer for anything above size 6";
  // The second scale at base 12: 8, 10, 12, 14, 18, 24, 36.
  EXPECT_EQ(FtoDF(9, true), 2);
  EXPECT_EQ(DFtoF(1, true), 8);
}

TEST(CheckVariant, EmptyAndNullAreNotValues) {
  EXPECT_FALSE(CheckVariant(Variant()));
  EXPECT_FALSE(CheckVariant(Variant::Null()));
  // Zero and an empty string are values like others. What counts is whether the variant holds
  // something, not what it holds.
  EXPECT_TRUE(CheckVariant(Variant(0)));
  EXPECT_TRUE(CheckVariant(Variant(std::u16string())));
}

}  // namespace
}  // namespace vd

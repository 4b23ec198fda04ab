/*
 * Checks the conversion of byte strings between character sets and the lookups that lead to a set
 * from a Windows page number or a charset name. The tests are tables of rows run through one
 * function each, with the row's reason or input as the failure message. One test chains the
 * functions as a caller would: a UTF-16 character becomes two bytes, high one first, and these are
 * converted into the set found for a page number. The tests share no state and can run in any
 * order.
 */
#include "lib/text/codepages.h"

#include <gtest/gtest.h>

#include <string>

namespace vd {
namespace {

using namespace std::string_literals;

// Callers pass identifiers as numbers (the base library's entity decoding passes 25 for UCS-2).
static_assert(static_cast<int>(TMimeChar::UCS_2) == 25);
// More values are pinned here, so an enumerator inserted ahead of one of them stops the build
// instead of shifting the numbers unnoticed.
static_assert(static_cast<int>(TMimeChar::CP1252) == 15);
static_assert(static_cast<int>(TMimeChar::UTF_8) == 27);
static_assert(static_cast<int>(TMimeChar::UCS_2LE) == 30);

// Both texts are std::string because they may hold NUL bytes. Such rows need the s suffix: without
// it "\x00\xE9" would end at its first byte and arrive empty.
struct ConversionCase {
  const char* why;
  std::string input;
  TMimeChar from;
  TMimeChar to;
  std::string expected;
};

// Expected bytes were taken from Python's codecs for the same character sets.
TEST(CharsetConversion, ConvertsBetweenSets) {
  // UCS_2 input has the high byte first, so 20 AC is U+20AC; UCS_2LE has it last, so E9 00 is
  // U+00E9. The surrogate row joins D83D and DE00 to U+1F600, which takes the four UTF-8 bytes F0
  // 9F 98 80.
  const ConversionCase cases[] = {
      {"UCS-2 letter to its Windows page", "\x00\xE9"s, TMimeChar::UCS_2, TMimeChar::CP1252, "\xE9"},
      {"euro sign lives at 0x80 in 1252", "\x20\xAC"s, TMimeChar::UCS_2, TMimeChar::CP1252, "\x80"},
      {"euro sign lives at 0xA4 in 8859-15", "\x20\xAC"s, TMimeChar::UCS_2, TMimeChar::ISO_8859_15, "\xA4"},
      {"UTF-8 target", "\x20\xAC"s, TMimeChar::UCS_2, TMimeChar::UTF_8, "\xE2\x82\xAC"},
      {"Hebrew page", "\x05\xD0"s, TMimeChar::UCS_2, TMimeChar::CP1255, "\xE0"},
      {"Hebrew ISO set", "\x05\xD0"s, TMimeChar::UCS_2, TMimeChar::ISO_8859_8, "\xE0"},
      {"Japanese double-byte page", "\x30\x42"s, TMimeChar::UCS_2, TMimeChar::CP932, "\x82\xA0"},
      {"Japanese EUC", "\x30\x42"s, TMimeChar::UCS_2, TMimeChar::EUC_JP, "\xA4\xA2"},
      {"Polish letter in the DOS page", "\x01\x42"s, TMimeChar::UCS_2, TMimeChar::CP852, "\x88"},
      {"Cyrillic page to UTF-8", "\xC0\xC1", TMimeChar::CP1251, TMimeChar::UTF_8, "\xD0\x90\xD0\x91"},
      {"KOI8-R to the Windows Cyrillic page", "\xE1", TMimeChar::KOI8_R, TMimeChar::CP1251, "\xC0"},
      {"little-endian UTF-16 source", "\xE9\x00"s, TMimeChar::UCS_2LE, TMimeChar::CP1252, "\xE9"},
      {"surrogate pair to UTF-8", "\xD8\x3D\xDE\x00"s, TMimeChar::UCS_2, TMimeChar::UTF_8,
       "\xF0\x9F\x98\x80"},
      {"Chinese GB18030", "\xD6\xD0\xCE\xC4", TMimeChar::GB18030, TMimeChar::BIG5, "\xA4\xA4\xA4\xE5"},
      {"undefined 1252 byte keeps the Windows mapping", "\x81", TMimeChar::CP1252, TMimeChar::UCS_2,
       "\x00\x81"s},
      {"character without a form gives nothing", "\x00\xE9"s, TMimeChar::UCS_2, TMimeChar::CP1251, ""},
      {"emoji has no form in 1252", "\xD8\x3D\xDE\x00"s, TMimeChar::UCS_2, TMimeChar::CP1252, ""},
      {"unmappable characters are left out, the rest stays", "\x00\x61\x04\x16\x00\x62"s, TMimeChar::UCS_2,
       TMimeChar::ISO_8859_1, "ab"},
      {"invalid source bytes are left out", "a\xFFz", TMimeChar::UTF_8, TMimeChar::CP1252, "az"},
      {"incomplete last UCS-2 unit is dropped", "\x00\x41\x00"s, TMimeChar::UCS_2, TMimeChar::CP1252, "A"},
      {"same set returns the bytes unchanged", "a\xFF", TMimeChar::UTF_8, TMimeChar::UTF_8, "a\xFF"},
      {"a set this build cannot convert gives nothing", "abc", TMimeChar::CP895, TMimeChar::CP1252, ""},
      {"empty input", "", TMimeChar::CP1252, TMimeChar::UTF_8, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CharsetConversion(c.input, c.from, c.to), c.expected) << c.why;
  }
}

// 20,000 bytes go in and 20,000 come out, as U+00E9 takes two bytes in both sets. A conversion
// done in pieces that lost or split a character at a seam would differ here.
TEST(CharsetConversion, LongTextIsConvertedWhole) {
  std::string ucs2;
  for (int i = 0; i < 10000; ++i) ucs2 += "\x00\xE9"s;
  std::string expected;
  for (int i = 0; i < 10000; ++i) expected += "\xC3\xA9";
  EXPECT_EQ(CharsetConversion(ucs2, TMimeChar::UCS_2, TMimeChar::UTF_8), expected);
}

// Page 0 gives the same set as 1200, little-endian UTF-16, while 1201 is the big-endian one. Pages
// without a set, here 437 and 99999, fall back to ISO_8859_1.
TEST(CPToMimeChar, MapsWindowsCodePages) {
  const struct {
    unsigned codePage;
    TMimeChar expected;
  } cases[] = {
      {0, TMimeChar::UCS_2LE},         {1200, TMimeChar::UCS_2LE},      {1201, TMimeChar::UCS_2},
      {1250, TMimeChar::CP1250},       {1252, TMimeChar::CP1252},       {1255, TMimeChar::CP1255},
      {1258, TMimeChar::CP1258},       {28591, TMimeChar::ISO_8859_1},  {28595, TMimeChar::ISO_8859_5},
      {28600, TMimeChar::ISO_8859_10}, {28605, TMimeChar::ISO_8859_15}, {65001, TMimeChar::UTF_8},
      {932, TMimeChar::CP932},         {936, TMimeChar::CP936},         {20866, TMimeChar::KOI8_R},
      {852, TMimeChar::CP852},         {866, TMimeChar::CP866},         {54936, TMimeChar::GB18030},
      {437, TMimeChar::ISO_8859_1},    {99999, TMimeChar::ISO_8859_1},
  };
  for (const auto& c : cases) EXPECT_EQ(CPToMimeChar(c.codePage), c.expected) << c.codePage;
}

// What the base library's 8-bit entity decoding does with one character: two big-endian bytes from
// WideToString, converted into the set of the target code page; empty when the page lacks the character.
TEST(CharsetConversion, OneCharacterIntoACodePage) {
  // The source set must be UCS_2 to match the byte order of WideToString: U+00E9 becomes 00 E9,
  // which UCS_2LE would read as U+E900.
  EXPECT_EQ(CharsetConversion(WideToString(u"\u00E9"), TMimeChar::UCS_2, CPToMimeChar(1252)), "\xE9");
  EXPECT_EQ(CharsetConversion(WideToString(u"\u0416"), TMimeChar::UCS_2, CPToMimeChar(1251)), "\xC6");
  EXPECT_EQ(CharsetConversion(WideToString(u"\u00E9"), TMimeChar::UCS_2, CPToMimeChar(1251)), "");
  EXPECT_EQ(CharsetConversion(WideToString(u"\u3042"), TMimeChar::UCS_2, CPToMimeChar(932)), "\x82\xA0");
}

// Several sets can share a page, as UCS_2LE and UTF_16LE share 1200, so the page alone does not
// tell which set it came from. A set without a page gives 0.
TEST(MimeCharToCP, GivesTheWindowsPageOfASet) {
  const struct {
    TMimeChar set;
    unsigned codePage;
  } cases[] = {
      {TMimeChar::CP1251, 1251},     {TMimeChar::ISO_8859_8, 28598}, {TMimeChar::UTF_8, 65001},
      {TMimeChar::UCS_2LE, 1200},    {TMimeChar::UCS_2, 1201},       {TMimeChar::UTF_16LE, 1200},
      {TMimeChar::SHIFT_JIS, 932},   {TMimeChar::CP932, 932},        {TMimeChar::EUC_JP, 20932},
      {TMimeChar::KOI8_R, 20866},    {TMimeChar::BIG5, 950},         {TMimeChar::JAVA, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(MimeCharToCP(c.set), c.codePage) << static_cast<int>(c.set);
  // Every page that names a set leads back to a page of the same set.
  for (unsigned page : {1250u, 1255u, 28591u, 20866u, 936u, 950u, 51949u, 65001u}) {
    // Sets are compared, not page numbers, because a page need not come back as itself: 0 maps to
    // UCS_2LE, and that maps to 1200.
    EXPECT_EQ(CPToMimeChar(MimeCharToCP(CPToMimeChar(page))), CPToMimeChar(page)) << page;
  }
}

// An unknown name also returns ISO_8859_1, the answer for "latin1", so only the flag tells the two
// apart.
TEST(GetCPFromID, ReadsCharsetNamesAndTheirAliases) {
  const struct {
    const char* name;
    bool known;
    TMimeChar set;
  } cases[] = {
      {"windows-1251", true, TMimeChar::CP1251}, {"CP1251", true, TMimeChar::CP1251},
      {" utf-8 ", true, TMimeChar::UTF_8},       {"UTF8", true, TMimeChar::UTF_8},
      {"latin1", true, TMimeChar::ISO_8859_1},   {"ISO-8859-8-I", true, TMimeChar::ISO_8859_8},
      {"koi8-r", true, TMimeChar::KOI8_R},       {"Shift_JIS", true, TMimeChar::SHIFT_JIS},
      {"utf-16le", true, TMimeChar::UCS_2LE},    {"gb18030", true, TMimeChar::GB18030},
      {"no-such-set", false, TMimeChar::ISO_8859_1}, {"", false, TMimeChar::ISO_8859_1},
      {"utf-8,version=1", false, TMimeChar::ISO_8859_1},
      {"us-ascii", false, TMimeChar::ISO_8859_1},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected answer, so a call that leaves the flag untouched
    // fails.
    bool known = !c.known;
    EXPECT_EQ(GetCPFromID(c.name, &known), c.set) << c.name;
    EXPECT_EQ(known, c.known) << c.name;
  }
  EXPECT_EQ(GetCPFromID(std::string(1000, 'a')), TMimeChar::ISO_8859_1);
}

TEST(WideToString, WritesTwoBytesHighFirst) {
  // The literal is split after \x00 because a hex escape takes all the hex digits that follow:
  // "\x00A" would be the single byte 0A.
  EXPECT_EQ(WideToString(u"A\u00E9\u20AC"),
            "\x00"
            "A\x00\xE9\x20\xAC"s);
  EXPECT_EQ(WideToString(u""), "");
  // A NUL unit is text like any other and gives two zero bytes. It is built by count because the
  // literal u"\0" would end at once and arrive empty.
  EXPECT_EQ(WideToString(std::u16string(1, u'\0')), "\x00\x00"s);
}

}  // namespace
}  // namespace vd

/*
 * Checks the string helpers for both UTF-16 and 8-bit text: searching, replacing, comparing,
 * copying, case mapping, dequoting, splitting, in-place editing and a few format detectors. Many
 * tests put their inputs and expected results in a table and run it through one loop, and the why
 * text of a row is printed when that row fails. Positions in text count from 1, and 0 means not
 * found. The 8-bit cases above 0x7F expect 1252 as the system code page, which is shared state, so
 * a test that changes it must put it back before the next one runs.
 */
#include "lib/common/vdStrUtils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/CodePage.h"

namespace vd {
namespace {

using namespace std::string_literals;

// Switches the system code page for one test and puts the default back afterwards.
class CodePageScope {
 public:
  // A constructor cannot return the result of the switch, so it is kept for ok(). The test has to
  // ask for it before relying on the new page.
  explicit CodePageScope(unsigned codePage) { ok_ = platform::setSystemCodePage(codePage); }
  // Sets 1252 rather than the page found on construction, so scopes must not be nested: leaving
  // the inner one would not bring back the page of the outer one.
  ~CodePageScope() { platform::setSystemCodePage(1252); }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

TEST(vdStrUtils, WidePosFindsWithAndWithoutCase) {
  struct Case {
    std::u16string sub, text;
    // A hit is counted from the beginning of the text, not from start: "a" in "aXa" searched from
    // 2 gives 3, not 2.
    int64_t start, exact, ignoringCase;
    const char* why;
  };
  // The row with embedded NULs needs the s suffix, which takes the length from the literal. Built
  // from a plain pointer, the strings would shrink to "b" and "ab", still give 2, and the row
  // would prove nothing.
  const Case cases[] = {
      {u"AB", u"xaby", 1, 0, 2, "only the caseless search matches other letter case"},
      {u"ab", u"xaby", 1, 2, 2, "same case"},
      {u"ab", u"xaby", 0, 2, 2, "a start below 1 counts as 1"},
      {u"ab", u"xaby", 3, 0, 0, "the match lies before the start"},
      {u"ab", u"xaby", 5, 0, 0, "a start beyond the length finds nothing"},
      {u"y", u"xaby", 4, 4, 4, "the last character from the last position"},
      {u"a", u"aXa", 2, 3, 3, "the search begins at the start position"},
      {u"", u"xaby", 1, 0, 0, "an empty sub is never found"},
      {u"ab", u"", 1, 0, 0, "nothing is found in an empty text"},
      {u"abc", u"ab", 1, 0, 0, "a sub longer than the text"},
      {u"\u00C4B", u"x\u00E4by", 1, 0, 2, "letters above ASCII are matched caselessly"},
      {u"\u0416", u"\u0436\u0416", 1, 2, 1, "Cyrillic"},
      {u"b\0c"s, u"ab\0c"s, 1, 2, 2, "embedded NULs are characters like any other"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WidePosStr(c.sub, c.text, c.start), c.exact) << c.why;
    // WidePos is held to the same column as WidePosStr, so the two must agree on every row,
    // including the clamped and the out-of-range starts.
    EXPECT_EQ(WidePos(c.sub, c.text, c.start), c.exact) << c.why;
    EXPECT_EQ(WidePosText(c.sub, c.text, c.start), c.ignoringCase) << c.why;
  }
  EXPECT_TRUE(WideContainsText(u"Hello World", u"WORLD"));
  EXPECT_FALSE(WideContainsText(u"Hello World", u"Worlds"));
}

TEST(vdStrUtils, AnsiPosSearchesBytesOfTheSystemCodePage) {
  struct Case {
    std::string sub, text;
    int64_t start, exact, ignoringCase;
    const char* why;
  };
  // Some literals are split after a hex escape because B and b are hex digits themselves and would
  // be read as part of it. In that row 0xE4 upper-cases to 0xC4 and b to B, so the caseless search
  // matches at byte 2 while the exact one finds nothing.
  const Case cases[] = {
      {"c", "abc", 3, 3, 3, "one-character sub at the end, searched from the last position"},
      {"c", "abc", 4, 0, 0, "a start beyond the length"},
      {"B", "abc", -5, 0, 2, "start below 1; only the caseless search matches"},
      {"\xC4" "B", "x\xE4" "by", 1, 0, 2, "1252 letters are upper-cased through the code page"},
      {"\x9F", "a\xFF", 1, 0, 2, "y with diaeresis upper-cases to 0x9F in 1252"},
      {"", "abc", 1, 0, 0, "an empty sub is never found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnsiPosStr(c.sub, c.text, c.start), c.exact) << c.why;
    EXPECT_EQ(AnsiPosText(c.sub, c.text, c.start), c.ignoringCase) << c.why;
  }
}

TEST(vdStrUtils, AnsiRoutinesNeverMatchInsideADoubleByteCharacter) {
  CodePageScope japanese(932);
  // Ends the test at once when the page cannot be set, since the results below hold only while
  // 0x83 is read as the first half of a two-byte character.
  ASSERT_TRUE(japanese.ok());
  // Katakana A is 0x83 0x41 in Shift-JIS: its second byte is the letter "A".
  EXPECT_EQ(AnsiPosStr("A", "\x83" "AA"), 3);
  // The bytes are 0x83 0x41 0x61. A caseless search byte by byte would stop at 0x41 and answer 2;
  // stepping over the pair leaves the real "a" at 3.
  EXPECT_EQ(AnsiPosText("a", "\x83" "Aa"), 3);
  // Small katakana A is 0x83 0x40: its second byte must not close a quote "@".
  EXPECT_EQ(AnsiDequotedStr("@\x83" "@x@", "@"), "\x83" "@x");
  // Here 0x61 is the second byte of a pair and not the letter "a". Upper-casing it to 0x41 would
  // turn the character into a different one.
  EXPECT_EQ(upperCopyStrA("\x83" "a", 2), "\x83" "a");
}

TEST(vdStrUtils, WideStringReplaceHonoursItsFlags) {
  struct Case {
    std::u16string text, oldPattern, newPattern;
    // A set of bits: 0 means case-sensitive and first occurrence only, and each flag lifts one of
    // these limits independently of the other.
    unsigned flags;
    std::u16string expected;
    const char* why;
  };
  const Case cases[] = {
      {u"aXa", u"a", u"bb", rfReplaceAll, u"bbXbb", "every occurrence"},
      {u"aXa", u"a", u"bb", 0, u"bbXa", "without the replace-all flag only the first"},
      {u"AxA", u"a", u"b", rfReplaceAll, u"AxA", "case-sensitive by default"},
      {u"AxA", u"a", u"b", rfReplaceAll | rfIgnoreCase, u"bxb", "ignoring case"},
      {u"Hello, HELLO!", u"hello", u"bye", rfReplaceAll | rfIgnoreCase, u"bye, bye!",
       "the text around the matches keeps its case"},
      {u"aaa", u"aa", u"b", rfReplaceAll, u"ba", "matches do not overlap"},
      {u"aa", u"a", u"aa", rfReplaceAll, u"aaaa", "the new text is not searched again"},
      {u"abc", u"", u"x", rfReplaceAll, u"abc", "an empty pattern changes nothing"},
      {u"abc", u"b", u"", rfReplaceAll, u"ac", "an empty new text deletes"},
      {u"", u"a", u"b", rfReplaceAll, u"", "empty text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideStringReplace(c.text, c.oldPattern, c.newPattern, c.flags), c.expected) << c.why;
  }
  // WideReplaceStr takes no flags and replaces every occurrence.
  EXPECT_EQ(WideReplaceStr(u"aXa", u"a", u"bb"), u"bbXbb");
}

TEST(vdStrUtils, ComparesAndTestsPrefixes) {
  struct Case {
    std::u16string a, b;
    bool sameStr, sameText, startsStr, startsText;
    const char* why;
  };
  // starts* test whether b begins with a.
  const Case cases[] = {
      {u"abc", u"abc", true, true, true, true, "equal"},
      {u"abc", u"ABC", false, true, false, true, "differ in case only"},
      {u"ab", u"ABC", false, false, false, true, "prefix in other case"},
      {u"abc", u"ab", false, false, false, false, "text shorter than the prefix"},
      {u"", u"abc", false, false, true, true, "an empty prefix begins everything"},
      {u"", u"", true, true, true, true, "both empty"},
      {u"\u00E9t\u00E9", u"\u00C9T\u00C9", false, true, false, true, "accented letters"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideSameStr(c.a, c.b), c.sameStr) << c.why;
    EXPECT_EQ(WideSameText(c.a, c.b), c.sameText) << c.why;
    EXPECT_EQ(WideStartsStr(c.a, c.b), c.startsStr) << c.why;
    EXPECT_EQ(WideStartsText(c.a, c.b), c.startsText) << c.why;
  }
  // The prefix comes first and the text second, in the 8-bit functions as in the wide ones.
  EXPECT_TRUE(AnsiStartsStr("ab", "abc"));
  EXPECT_FALSE(AnsiStartsStr("AB", "abc"));
  // 0xE9 upper-cases to 0xC9 only through the code page, so this line depends on 1252 being in
  // force; ASCII-only folding would answer false.
  EXPECT_TRUE(AnsiStartsText("\xC9T", "\xE9t\xE9"));
  EXPECT_TRUE(AnsiStartsText("", "x"));
  EXPECT_FALSE(AnsiStartsText("abcd", "abc"));
}

TEST(vdStrUtils, FindsCharactersInArraysAndSets) {
  const char16_t chars[] = {u'a', u'b', u'c'};
  EXPECT_TRUE(WideContainsChar(chars, u'b', 3));
  EXPECT_FALSE(WideContainsChar(chars, u'c', 2)) << "only the first count characters";
  EXPECT_FALSE(WideContainsChar(chars, u'a', 0));
  // A null array is answered with false even though the count claims three characters.
  EXPECT_FALSE(WideContainsChar(nullptr, u'a', 3));

  // The result is the last position holding any member of the set: the dot is at 2 and the comma
  // at 4, so 4 is returned, whatever the order of the set.
  EXPECT_EQ(WideRPosChars(u"a.b,c", u".,"), 4);
  EXPECT_EQ(WideRPosChars(u"abc", u".,"), 0);
  EXPECT_EQ(WideRPosChars(u"", u"."), 0);
  EXPECT_EQ(WideRPosChars(u"a\u00A0b", u"\u00A0"), 2) << "members up to U+00FF";
  EXPECT_EQ(WideRPosChars(u"a\u0100b", u"\u0100"), 0) << "characters above U+00FF are never members";
}

TEST(vdStrUtils, CopiesFromBuffers) {
  const char bytes[] = {'a', '\0', 'b'};
  // The expected string is built with an explicit length too; without it, it would end at the NUL
  // and be just "a".
  EXPECT_EQ(CopyStrA(bytes, 3), std::string(bytes, 3)) << "embedded NULs are kept";
  EXPECT_EQ(CopyStrA(bytes, 0), "");
  EXPECT_EQ(CopyStrA(bytes, -1), "");
  EXPECT_EQ(CopyStrA(nullptr, 5), "");

  const char16_t wide[] = {u'a', u'\0', u'\u0141', u'z', u'\u00E9'};
  EXPECT_EQ(CopyStrW(wide, 2), std::u16string(wide, 2));
  EXPECT_EQ(CopyStrW(nullptr, 2), u"");
  // The upper byte of each unit is dropped without any conversion, so U+0141 becomes 0x41, the
  // letter "A", and U+00E9 becomes 0xE9.
  EXPECT_EQ(CopyStrWA(wide, 5), std::string("a\0\x41z\xE9", 5)) << "low byte of every unit";
  // 0xE9 stays as it is instead of becoming 0xC9, although the code page has that capital: this
  // function, unlike upperCopyStrA, changes only a to z.
  EXPECT_EQ(upperCopyStrWA(wide, 5), std::string("A\0\x41Z\xE9", 5)) << "ASCII letters only";
  EXPECT_EQ(lowerCopyStrWA(u"AZ\u00C9", 3), "az\xC9");
}

TEST(vdStrUtils, MapsCaseOneCharacterAtATime) {
  struct Case {
    std::u16string text, upper, lower;
    const char* why;
  };
  const Case cases[] = {
      {u"Hello", u"HELLO", u"hello", "ASCII"},
      {u"stra\u00DFe", u"STRA\u00DFE", u"stra\u00DFe", "sharp s keeps its one character"},
      {u"\u00E9\u0436\u03C3", u"\u00C9\u0416\u03A3", u"\u00E9\u0436\u03C3", "Latin-1, Cyrillic, Greek"},
      {u"\U00010428", u"\U00010400", u"\U00010428", "surrogate pairs map as one character"},
      {u"a\xD800z", u"A\xD800Z", u"a\xD800z", "a lone surrogate stays"},
      {u"", u"", u"", "empty"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideUpperCase(c.text), c.upper) << c.why;
    EXPECT_EQ(WideLowerCase(c.text), c.lower) << c.why;
    EXPECT_EQ(upperCopyStrW(c.text.data(), static_cast<int64_t>(c.text.size())), c.upper) << c.why;
    // Runs on the upper-case text, so that there is something to lower in every row with letters,
    // and takes WideLowerCase as the measure: the pointer version and the string version must
    // agree.
    EXPECT_EQ(lowerCopyStrW(c.upper.data(), static_cast<int64_t>(c.upper.size())), WideLowerCase(c.upper))
        << c.why;
  }
  EXPECT_EQ(WideUpCase(u'a'), u'A');
  EXPECT_EQ(WideLoCase(u'\u0416'), u'\u0436');
  EXPECT_EQ(WideUpCase(u'1'), u'1');
  // A single unit from a surrogate pair has no case of its own. Only the functions that see the
  // whole pair can map it.
  EXPECT_EQ(WideUpCase(u'\xD801'), u'\xD801');

  // 1252: y with diaeresis has its capital at 0x9F; the capital of micro sign is not in 1252 and stays.
  EXPECT_EQ(upperCopyStrA("a\xE9\xFF\xB5\x9A", 5), "A\xC9\x9F\xB5\x8A");
  // The count limits what is read: two of the three characters are copied and the "c" is left out.
  EXPECT_EQ(upperCopyStrA("abc", 2), "AB");
}

TEST(vdStrUtils, ConvertsWithACodePageAndFallsBackToTheSystemOne) {
  // The same byte 0xCF is used in both calls because the pages differ on it: 1251 has a Cyrillic
  // capital there and 1252 has U+00CF, so the result shows which page was used.
  EXPECT_EQ(vdStringToWideStringEx("\xCF", 1251), u"\u041F");
  EXPECT_EQ(vdStringToWideStringEx("\xCF", 12345), u"\u00CF") << "unknown code page: system code page";
  EXPECT_EQ(vdStringToWideStringEx("", 1251), u"");
}

TEST(vdStrUtils, DequotesAnsiText) {
  struct Case {
    std::string text, expected;
    const char* why;
  };
  // The second argument is a set of possible quotes; the first character of the text picks one,
  // and only that one can close it. In "'it''s'" the doubled quote inside gives one quote and the
  // last one closes, leaving "it's". Without a closing quote the text comes back whole, opening
  // quote included.
  const Case cases[] = {
      {"'abc'", "abc", "quoted"},
      {"\"abc\"", "abc", "the other quote of the set"},
      {"'it''s'", "it's", "doubled quotes become one"},
      {"'abc'def", "abc", "text after the closing quote is dropped"},
      {"'abc", "'abc", "no closing quote: unchanged"},
      {"''", "", "two quotes: the empty string"},
      {"\"'", "\"'", "two different quote characters are no quoted string"},
      {"'", "'", "a single quote"},
      {"abc", "abc", "not quoted"},
      {"", "", "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(AnsiDequotedStr(c.text, "'\""), c.expected) << c.why;
}

TEST(vdStrUtils, DequotesWideText) {
  struct Case {
    std::u16string text, expected;
    const char* why;
  };
  // The wide version does not follow the 8-bit one on short input: a lone quote gives the empty
  // string here, while AnsiDequotedStr returns it unchanged. One cannot be replaced by the other.
  const Case cases[] = {
      {u"'abc'", u"abc", "quoted"},
      {u"'it''s'", u"it's", "doubled quotes become one"},
      {u"'abc", u"'abc", "no closing quote and the second character is no quote: unchanged"},
      {u"''abc", u"", "the first two characters are both the quote"},
      {u"''", u"", "two quotes"},
      {u"'", u"", "shorter than two characters"},
      {u"x'", u"x'", "not quoted"},
      {u"\u00AB'", u"\u00AB'", "a character that is not in the set"},
  };
  for (const auto& c : cases) EXPECT_EQ(WideDequotedStr(c.text, u"'\""), c.expected) << c.why;
  EXPECT_EQ(WideDequotedStr(u"\u00ABa\u00AB", u"\u00AB"), u"a") << "quotes up to U+00FF";
}

TEST(vdStrUtils, SplitsAtEveryDelimiter) {
  struct Case {
    std::u16string text, delimiters;
    TUnicodeStringDynArray expected;
    const char* why;
  };
  // A piece ends at each delimiter, and what follows the last one counts only if it is not empty.
  // So ",a,,b," gives four pieces and not five, "," gives one empty piece, and an empty text gives
  // none.
  const Case cases[] = {
      {u",a,,b,", u",", {u"", u"a", u"", u"b"}, "leading, doubled and trailing delimiters"},
      {u"", u",", {}, "empty text"},
      {u"abc", u",", {u"abc"}, "no delimiter"},
      {u",", u",", {u""}, "a lone delimiter"},
      {u"a;b,c", u",;", {u"a", u"b", u"c"}, "several delimiters"},
      {u"a\u0100b", u"\u0100", {u"a\u0100b"}, "characters above U+00FF are never delimiters"},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitWideString(c.text, c.delimiters), c.expected) << c.why;
  std::u16string many;
  // Each round adds one piece, and the trailing comma adds none, so 120 rounds must give exactly
  // 120.
  for (int i = 0; i < 120; ++i) many += u"x,";
  EXPECT_EQ(SplitWideString(many, u",").size(), 120u);
}

TEST(vdStrUtils, InsertsAndDeletesWithClampedPositions) {
  struct InsertCase {
    std::u16string sub, text;
    int64_t position;
    std::u16string expected;
  };
  // A position below 1 inserts at the front, and one beyond the length appends: 4 and 99 both give
  // "abcX" for a text of three characters.
  const InsertCase inserts[] = {
      {u"X", u"abc", 2, u"aXbc"},  {u"X", u"abc", 0, u"Xabc"}, {u"X", u"abc", 4, u"abcX"},
      {u"X", u"abc", 99, u"abcX"}, {u"", u"abc", 2, u"abc"},   {u"X", u"", 1, u"X"},
  };
  for (const auto& c : inserts) {
    // WideInsert changes its argument in place, so it works on a copy of the constant table entry.
    std::u16string text = c.text;
    WideInsert(c.sub, text, c.position);
    EXPECT_EQ(text, c.expected) << "position " << c.position;
  }
  struct DeleteCase {
    std::u16string text;
    int64_t position, count;
    std::u16string expected;
  };
  // Only the low end of the position is clamped: 0 deletes from the first character, but 5 in a
  // text of four deletes nothing. A count that is too large stops at the end of the text, and a
  // zero or negative one has no effect.
  const DeleteCase deletes[] = {
      {u"abcd", 2, 2, u"ad"}, {u"abcd", 0, 1, u"bcd"}, {u"abcd", 3, 99, u"ab"},
      {u"abcd", 5, 1, u"abcd"}, {u"abcd", 2, 0, u"abcd"}, {u"abcd", 2, -1, u"abcd"},
  };
  for (const auto& c : deletes) {
    std::u16string text = c.text;
    WideDelete(text, c.position, c.count);
    EXPECT_EQ(text, c.expected) << "position " << c.position << " count " << c.count;
  }
}

TEST(vdStrUtils, SwapsByteOrder) {
  unsigned char bytes[] = {1, 2, 3, 4};
  swapEndian(bytes, 4);
  // The whole buffer is reversed, 1 2 3 4 to 4 3 2 1, not swapped in pairs, which would leave 2 in
  // front.
  EXPECT_EQ(bytes[0], 4);
  EXPECT_EQ(bytes[3], 1);
  swapEndian(bytes, 0);
  EXPECT_EQ(bytes[0], 4);
  try {
    swapEndian(bytes, 3);
    FAIL() << "an odd size must raise";
  } catch (const ESwapEndianException& e) {
    // The message is compared letter for letter, so its wording in the library cannot change
    // without this line.
    EXPECT_STREQ(e.what(), "The size of the value to be swapped must be devidable by 2.");
  }
  // The size has to be checked before the first byte moves; a swap of three bytes would have put
  // another value here.
  EXPECT_EQ(bytes[0], 4) << "nothing is swapped for an odd size";

  uint16_t word = 0x1234;
  swapEndian(word);
  // The typed overloads take the size from the argument: the bytes 12 34 become 34 12.
  EXPECT_EQ(word, 0x3412);
  uint32_t dword = 0x12345678;
  swapEndian(dword);
  EXPECT_EQ(dword, 0x78563412u);
}

TEST(vdStrUtils, RecognisesUnmarkedUtf16LikeTheSystem) {
  // Gives the raw bytes of the units in the byte order of the machine, two for each unit, so that
  // UTF-16 can be passed off as 8-bit text.
  auto utf16 = [](std::u16string_view s) {
    return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
  };
  struct Case {
    std::string bytes;
    bool expected;
    const char* why;
  };
  // The expected answers include the statistical mistake on 8-bit text, so a stricter detection
  // would fail here. The text with the byte-order mark has three bytes, which shows that an odd
  // length alone does not rule UTF-16 out.
  const Case cases[] = {
      {utf16(u"Hello"), true, "Latin text in UTF-16 varies in its low bytes only"},
      {utf16(u"a b"), true, "a UTF-16 blank"},
      {"\xFF\xFEz", true, "byte-order mark"},
      {"Hello world", false, "plain 8-bit text"},
      {"Bush hid the facts", true, "the system's statistics take this 8-bit text for UTF-16"},
      {"a", false, "fewer than two bytes"},
      {"", false, "empty"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsUnicodeString(c.bytes), c.expected) << c.why;
    EXPECT_EQ(IsUnicodeText(c.bytes.data(), static_cast<int64_t>(c.bytes.size())), c.expected) << c.why;
  }
  EXPECT_FALSE(IsUnicodeText(nullptr, 4));
}

TEST(vdStrUtils, CountsUtf8Sequences) {
  struct Case {
    std::string text;
    // Counts sequences, not bytes, and is -1 for malformed text: 0xC3 0xA9 0xE2 0x82 0xAC are five
    // bytes but a length of 2. In all rows isUtf8 is true exactly when the length is above 1.
    int64_t length;
    bool isUtf8;
    const char* why;
  };
  const Case cases[] = {
      {"a", 1, false, "a single ASCII character is not taken for UTF-8"},
      {"ab", 2, true, "two ASCII characters are"},
      {"\xC3\xA9", 1, false, "one two-byte sequence"},
      {"\xC3\xA9\xE2\x82\xAC", 2, true, "two- and three-byte sequences"},
      {"a\xC3", -1, false, "the last sequence runs past the end"},
      {"\x80x", -1, false, "a continuation byte cannot lead"},
      {"\xFE", -1, false, "0xFE leads nothing"},
      {"\xF8\x80\x80\x80\x80" "a", 2, true, "five-byte sequences are counted"},
      {"", 0, false, "empty"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UTF8Length(c.text), c.length) << c.why;
    EXPECT_EQ(IsUTF8String(c.text), c.isUtf8) << c.why;
  }
}

TEST(vdStrUtils, ReadsHexadecimalNumbers) {
  struct Case {
    std::string text;
    bool ok;
    uint32_t value;
  };
  // Digits are read as one number, so an odd count is fine and leading zeros add nothing: "0102"
  // is 0x102, or 258. Nine digits are refused, as they do not fit into 32 bits.
  const Case cases[] = {
      {"f", true, 15},          {"FF", true, 255},     {"0102", true, 258},
      {"123", true, 0x123},     {"ffffffff", true, 0xFFFFFFFFu},
      {"zz", false, 0},         {"0g", false, 0},      {"", false, 0},
      {"123456789", false, 0},
  };
  for (const auto& c : cases) {
    // 77 is no expected value in the table, so a failing call that stored 0 or a partial result
    // would show.
    uint32_t value = 77;
    EXPECT_EQ(TryHexStrToInt(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 77u) << c.text << ": untouched on failure";
  }
}

bool isUpperHex(std::string_view s) {
  // The empty string needs its own test: find_first_not_of returns npos for it as well and would
  // let it pass.
  return !s.empty() && s.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

TEST(vdStrUtils, CreatesUniqueGuidsAndNames) {
  TGUID guid;
  const std::string text = CreateGUID(&guid);
  // Must stop the test on failure, because the checks below index fixed places up to 24 and
  // beyond. The 38 characters are 32 digits, four dashes and two braces.
  ASSERT_EQ(text.size(), 38u) << text;
  EXPECT_EQ(text.front(), '{');
  EXPECT_EQ(text.back(), '}');
  for (size_t dash : {9u, 14u, 19u, 24u}) EXPECT_EQ(text[dash], '-') << text;
  // Each pair holds the start and length of a group of digits, counted from 0 with the brace at 0;
  // the lengths 8, 4, 4, 4 and 12 add up to 32.
  for (auto [from, count] : {std::pair{1, 8}, {10, 4}, {15, 4}, {20, 4}, {25, 12}}) {
    EXPECT_TRUE(isUpperHex(std::string_view(text).substr(from, count))) << text;
  }
  EXPECT_EQ(text[15], '4') << "a random GUID";
  // The two top bits of this digit are fixed as 10, which leaves 8, 9, A and B.
  EXPECT_NE(std::string("89AB").find(text[20]), std::string::npos) << "of the standard variant";
  char d1[9];
  // Padding to eight digits matters: a first field with leading zeros would otherwise print
  // shorter than the group in the text. The buffer has room for these digits and the final NUL.
  std::snprintf(d1, sizeof d1, "%08X", guid.D1);
  EXPECT_EQ(text.substr(1, 8), d1) << "the GUID given back is the one in the text";
  EXPECT_NE(CreateGUID(), text);

  const std::string name = CreateComponentGUIDName();
  // One letter and the 32 digits without braces or dashes, so the name never begins with a digit.
  EXPECT_EQ(name.size(), 33u) << name;
  EXPECT_EQ(name[0], 'A');
  EXPECT_TRUE(isUpperHex(std::string_view(name).substr(1))) << name;
  EXPECT_NE(CreateComponentGUIDName(), name);
}

TEST(vdStrUtils, ReadsLineDirectionFromMarks) {
  struct Case {
    std::u16string text;
    // GetParBiDi needs two marks at the very start and takes the first, while GetTextBiDi takes
    // the last mark anywhere in the text. With a left-to-right and then a right-to-left mark in
    // front, the two therefore disagree.
    int paragraph, last;
    const char* why;
  };
  const Case cases[] = {
      {u"\u200F\u200Fabc", bdRightToLeft, bdRightToLeft, "two right-to-left marks"},
      {u"\u200E\u200Fabc", bdLeftToRight, bdRightToLeft, "the first of the two marks decides"},
      {u"\u200Fabc\u200E", bdNone, bdLeftToRight, "one leading mark is no paragraph direction"},
      {u"\u200F", bdNone, bdRightToLeft, "a single character"},
      {u"abc", bdNone, bdNone, "no marks"},
      {u"", bdNone, bdNone, "empty"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetParBiDi(c.text), c.paragraph) << c.why;
    EXPECT_EQ(GetTextBiDi(c.text), c.last) << c.why;
  }
}

}  // namespace
}  // namespace vd

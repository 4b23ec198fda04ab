/*
 * Pins down the small text helpers: affix tests, splitting and joining, removing characters,
 * emptiness and stripping accents. Most tests run a table of cases whose last field says why the
 * case exists and is printed on failure. Many helpers come as an 8-bit and a UTF-16 form, and the
 * cases show where the two differ. The 8-bit accent test depends on the system code page, which
 * the whole process shares, so it has to be put back afterwards.
 */
#include "lib/common/simpleTools.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/CodePage.h"

namespace vd {
namespace {

using namespace std::string_literals;

template <class List>
auto listValuesOf(const List& list) {
  // Takes the element type from the list, so one helper serves 8-bit and UTF-16 lists. Get has to
  // return by value, since a vector cannot hold references.
  std::vector<decltype(list.Get(0))> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list.Get(i));
  return items;
}

using Parts = std::vector<std::string>;
using WideParts = std::vector<std::u16string>;

TEST(simpleTools, BoolToChar) {
  EXPECT_EQ(BoolToChar(true), 'T');
  EXPECT_EQ(BoolToChar(false), 'F');
}

TEST(simpleTools, PrefixAndSuffixTests) {
  struct Case {
    std::string text, affix;
    bool starts, startsIgnoringCase, ends, endsIgnoringCase;
    const char* why;
  };
  const Case cases[] = {
      {"report.txt", ".txt", false, false, true, true, "a matching suffix"},
      {"report.txt", ".TXT", false, false, false, true, "other case matches only without case"},
      {"Report.txt", "rep", false, true, false, false, "a prefix in other case"},
      {"ab", "abc", false, false, false, false, "a text shorter than the affix"},
      {"abc", "", true, true, true, true, "an empty affix"},
      {"\xC4x", "\xE4", false, false, false, false, "8-bit text ignores the case of ASCII letters only"},
  };
  // With true as third argument the case has to match, with false it is ignored.
  for (const auto& c : cases) {
    EXPECT_EQ(startsWith(c.text, c.affix, true), c.starts) << c.why;
    EXPECT_EQ(startsWith(c.text, c.affix, false), c.startsIgnoringCase) << c.why;
    EXPECT_EQ(endsWith(c.text, c.affix, true), c.ends) << c.why;
    EXPECT_EQ(endsWith(c.text, c.affix, false), c.endsIgnoringCase) << c.why;
  }
  // The same pair of letters as the bytes C4 and E4 in the table above, which do not match there.
  EXPECT_TRUE(startsWithW(u"\u00C4rger", u"\u00E4r", false)) << "UTF-16 text ignores the case of every letter";
  EXPECT_FALSE(startsWithW(u"\u00C4rger", u"\u00E4r", true));
  EXPECT_FALSE(startsWithW(u"a", u"ab", false));
}

TEST(simpleTools, GetStringPartTakesTheFirstPartOff) {
  std::string text = " a ;b;c";
  // The text is changed in place: the part and its separator go, and only the part is trimmed. An
  // empty text also returns an empty part, so a loop must test the text and not the part to know
  // when to stop.
  EXPECT_EQ(getStringPart(text, ';', true), "a");
  EXPECT_EQ(text, "b;c");
  EXPECT_EQ(getStringPart(text, ';', false), "b");
  EXPECT_EQ(getStringPart(text, ';', false), "c") << "without a separator the whole text is the part";
  EXPECT_EQ(text, "");
  EXPECT_EQ(getStringPart(text, ';', false), "");
  text = " x ";
  EXPECT_EQ(getStringPart(text, ';', false), " x ");
}

TEST(simpleTools, SplitString) {
  struct Case {
    std::string text, separator;
    bool trim;
    int maximum;
    Parts expected;
    const char* why;
  };
  // The maximum counts the rest as a part, so 2 splits once, 1 does not split at all and 0 sets no
  // limit.
  const Case cases[] = {
      {"a;b;c", ";", false, 2, {"a", "b;c"}, "the last part holds the unsplit rest"},
      {"a;b;c", ";", false, 0, {"a", "b", "c"}, "no maximum"},
      {"a;b;c", ";", false, 1, {"a;b;c"}, "a maximum of one part"},
      {" a ; ;b ;", ";", true, 0, {"a", "b"}, "trim trims and drops empty parts"},
      {"a;;b;", ";", false, 0, {"a", "", "b", ""}, "without trim empty parts stay"},
      {"", ";", false, 0, {}, "an empty text has no parts"},
      {"a\r\nb", "\r\n", false, 0, {"a", "b"}, "a separator of two characters"},
      {"a;b", "", false, 0, {"a;b"}, "an empty separator leaves the text whole"},
      {"x;a; b ", ";", true, 2, {"x", "a; b"}, "the rest is trimmed as a part"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listValuesOf(*splitString(c.text, c.separator, c.trim, c.maximum)), c.expected) << c.why;
  }
}

TEST(simpleTools, SplitStringWTrimsAndSkipsSeparately) {
  struct Case {
    std::u16string text;
    bool trim, skipEmpty;
    int maximum;
    WideParts expected;
    const char* why;
  };
  // Trimming and skipping are separate switches here, whereas trim in splitString also drops the
  // empty parts. Blanks count as content unless trim is on, so skip alone keeps the part that
  // holds one blank.
  const Case cases[] = {
      {u"a,,b", false, true, 0, {u"a", u"b"}, "skip empty drops the empty part"},
      {u"a,,b", false, false, 0, {u"a", u"", u"b"}, "without skip it stays"},
      {u"a,b,", false, true, 0, {u"a", u"b"}, "no empty last part with skip"},
      {u"a,b,", true, true, 0, {u"a", u"b"}, "no empty last part with skip and trim"},
      {u"a,b,", false, false, 0, {u"a", u"b", u""}, "an empty last part without skip"},
      {u" a , ,b", true, false, 0, {u"a", u"", u"b"}, "trim alone keeps the emptied part"},
      {u" a , ,b", false, true, 0, {u" a ", u" ", u"b"}, "skip alone keeps blanks"},
      {u"a,b,c", false, false, 2, {u"a", u"b,c"}, "maximum"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listValuesOf(*splitStringW(c.text, u",", c.trim, c.maximum, c.skipEmpty)), c.expected) << c.why;
  }
}

TEST(simpleTools, JoinStringsW) {
  TTntStringList list;
  for (auto item : {u"a", u"", u"b", u""}) list.Add(item);
  // With true, four items always get three separators, even around empty ones. With false an empty
  // item is passed over together with its separator.
  EXPECT_EQ(joinStringsW(list, u", ", true), u"a, , b, ");
  EXPECT_EQ(joinStringsW(list, u", ", false), u"a, b") << "empty items get no separator";
  TTntStringList onlyEmpty;
  onlyEmpty.Add(u"");
  EXPECT_EQ(joinStringsW(onlyEmpty, u",", false), u"");
  EXPECT_EQ(joinStringsW(TTntStringList(), u",", true), u"");
}

TEST(simpleTools, RemovingCharactersAndLineBreaks) {
  // The second argument is a set of single characters, not a text to search for.
  EXPECT_EQ(removeChars("a-b_c-", "-_"), "abc");
  EXPECT_EQ(removeChars("abc", ""), "abc");
  // The s suffix keeps the NUL inside the string; a plain literal would be read only up to it.
  EXPECT_EQ(removeChars("a\0b"s, "\0"s), "ab");
  // Each CR and each LF becomes a blank of its own, so CR LF leaves two and the length stays the
  // same.
  EXPECT_EQ(RemoveCR("a\r\nb\nc\r"), "a  b c ");
}

TEST(simpleTools, IsEmptyString) {
  EXPECT_TRUE(isEmptyString(std::string_view()));
  // One NUL counts as empty but two do not, so looking at the first character alone is not enough;
  // the length counts too.
  EXPECT_TRUE(isEmptyString("\0"s));
  EXPECT_FALSE(isEmptyString("\0\0"s));
  EXPECT_FALSE(isEmptyString(" "));
  EXPECT_TRUE(isEmptyString(std::u16string_view()));
  EXPECT_TRUE(isEmptyString(u"\0"s));
  EXPECT_FALSE(isEmptyString(u"a"));
}

TEST(simpleTools, RemoveDiacriticsW) {
  struct Case {
    std::u16string text, expected;
    const char* why;
  };
  const Case cases[] = {
      {u"\u010C\u00E9\u0161\u016F\u0148\u00E2\u0103\u00FC", u"Cesunaau",
       "caron, acute, ring, circumflex, breve, diaeresis"},
      {u"\u00E7\u00E0\u0151\u00F1", u"\u00E7\u00E0\u0151\u00F1", "cedilla, grave, double acute and tilde stay"},
      {u"e\u0301", u"e", "an accent already apart from its letter"},
      {u"\u01D8", u"u", "two removed accents on one letter"},
      {u"\u1E09", u"\u00E7", "the cedilla stays when the acute goes, put back on the letter"},
      {u"\u1EA5", u"a", "Vietnamese circumflex and acute"},
      {u"x\U0001F600y", u"x\U0001F600y", "characters outside the BMP pass unchanged"},
      {u"", u"", "empty"},
  };
  for (const auto& c : cases) {
    const std::u16string result = removeDiacriticsW(c.text);
    EXPECT_EQ(result, c.expected) << c.why;
    // Splitting letters from their accents makes a text longer for a while. A cedilla that was not
    // joined to its letter again would take two units in place of one and show up here.
    EXPECT_LE(result.size(), c.text.size()) << c.why;
  }
}

TEST(simpleTools, RemoveDiacriticsAWorksInTheSystemCodePage) {
  // A failed ASSERT_TRUE leaves the function at once, yet the destructor still runs, so later
  // tests find code page 1252 again.
  struct Restore {
    ~Restore() { platform::setSystemCodePage(1252); }
  } restore;
  ASSERT_TRUE(platform::setSystemCodePage(1250));
  // "Příliš žluťoučký kůň" in the Central European code page, and a lone spacing caron and acute.
  EXPECT_EQ(removeDiacriticsA("P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2 \xA1\xB4"), "Prilis zlutoucky kun ");
  // Byte A1 was removed as a caron a moment ago and has to survive now, so the set of accents must
  // follow the code page in force at the time of the call.
  ASSERT_TRUE(platform::setSystemCodePage(1252));
  // In the Western code page A1, A2 and B0 are the inverted exclamation mark, the cent and the degree sign:
  // they are characters of their own, not accents.
  EXPECT_EQ(removeDiacriticsA("\xA1Ol\xE9! 20\xB0 5\xA2 \xB4"), "\xA1Ole! 20\xB0 5\xA2 ");
}

}  // namespace
}  // namespace vd

/*
 * Checks the conversion between byte strings in a code page and UTF-16 text, in both directions.
 * The result tells whether a conversion took place, and the text comes back through an output
 * parameter. A failure gives false and an empty output, or an exception when the caller asks for
 * one. Code page 0 depends on a process-wide setting, which the test that changes it sets again
 * before its checks.
 */
#include "lib/text/vdMultiLanguages.h"

#include "lib/common/vdExceptions.h"
#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace vd {
namespace {

using namespace std::string_literals;

// Expected bytes were taken from Python's codecs for the same code pages.
TEST(vdMultiLanguages, ConvertsBothWays) {
  const struct {
    const char* why;
    unsigned codePage;
    // May contain NUL bytes: the UTF-16 row needs the s suffix, as a plain literal would end after
    // "A".
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"Western page", 1252, "caf\xE9", u"caf\u00E9"},
      {"Cyrillic page", 1251, "\xC6", u"\u0416"},
      {"Hebrew page", 1255, "\xE0", u"\u05D0"},
      {"UTF-8", 65001, "\xE2\x82\xAC", u"\u20AC"},
      {"UTF-16 as a code page", 1200, "A\x00"s, u"A"},
      // Twice as many bytes as characters: the whole text comes back, not the first 1.2 bytes per character.
      {"double-byte page", 932, "\x93\xFA\x96\x7B\x8C\xEA\x83\x65\x83\x4C\x83\x58\x83\x67",
       u"\u65E5\u672C\u8A9E\u30C6\u30AD\u30B9\u30C8"},
  };
  // Each row is run in both directions, so its bytes and its text must match exactly one to one.
  for (const auto& c : cases) {
    std::u16string wide;
    EXPECT_TRUE(convertStringToUnicode(c.bytes, c.codePage, wide)) << c.why;
    EXPECT_EQ(wide, c.text) << c.why;
    std::string narrow;
    EXPECT_TRUE(convertStringFromUnicode(c.text, c.codePage, narrow)) << c.why;
    EXPECT_EQ(narrow, c.bytes) << c.why;
  }
}

// Both give false and an emptied output, in both directions.
TEST(vdMultiLanguages, EmptyTextOrUnknownCodePageGiveFalse) {
  const struct {
    const char* why;
    std::string bytes;
    std::u16string text;
    unsigned codePage;
  } cases[] = {
      {"empty text", "", u"", 1252},
      {"code page without a converter", "abc", u"abc", 12345},
  };
  for (const auto& c : cases) {
    // Filled beforehand, to show that a failed call empties the output and does not leave the old
    // text.
    std::u16string wide = u"old";
    EXPECT_FALSE(convertStringToUnicode(c.bytes, c.codePage, wide)) << c.why;
    EXPECT_EQ(wide, u"") << c.why;
    std::string narrow = "old";
    EXPECT_FALSE(convertStringFromUnicode(c.text, c.codePage, narrow)) << c.why;
    EXPECT_EQ(narrow, "") << c.why;
  }
}

TEST(vdMultiLanguages, CodePageZeroIsTheSystemCodePage) {
  ASSERT_TRUE(platform::setSystemCodePage(1251));
  std::u16string wide;
  std::string narrow;
  EXPECT_TRUE(convertStringToUnicode("\xC6", 0, wide));
  EXPECT_TRUE(convertStringFromUnicode(u"\u0416", 0, narrow));
  // Set before the results are checked, so that later tests do not run with the Cyrillic page.
  platform::setSystemCodePage(1252);
  EXPECT_EQ(wide, u"\u0416");
  EXPECT_EQ(narrow, "\xC6");
}

TEST(vdMultiLanguages, UnmappedCharactersAreSubstituted) {
  std::string narrow;
  // Code page 1252 has no place for U+0416. The result is still true, so a caller is not told
  // about the loss.
  EXPECT_TRUE(convertStringFromUnicode(u"a\u0416b", 1252, narrow));
  EXPECT_EQ(narrow, "a?b");
}

TEST(vdMultiLanguages, UnknownCodePageRaisesWhenAsked) {
  std::u16string wide;
  std::string narrow;
  // The last argument turns the false result for an unknown code page into an exception.
  EXPECT_THROW(convertStringToUnicode("abc", 12345, wide, true), EConvertError);
  EXPECT_THROW(convertStringFromUnicode(u"abc", 12345, narrow, true), EConvertError);
}

}  // namespace
}  // namespace vd

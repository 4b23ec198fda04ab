#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace vd::platform {
namespace {

struct RoundTripCase {
  unsigned codePage;
  std::string bytes;
  std::u16string wide;
  const char* why;
};

TEST(CodePage, ConvertsLikeWindows) {
  const RoundTripCase cases[] = {
      {1252, "abc", u"abc", "ASCII is the same everywhere"},
      {1252, "\x80", u"\u20AC", "euro sign sits at 0x80 in 1252, not in Latin-1"},
      {1252, "\x81", u"\u0081", "undefined bytes of 1252 map to the C1 control as Windows does"},
      {1255, "\xF9\xEC\xE5\xED", u"\u05E9\u05DC\u05D5\u05DD", "Hebrew"},
      {1251, "\xCF\xF0\xE8", u"\u041F\u0440\u0438", "Cyrillic"},
      {65001, "\xE2\x82\xAC", u"\u20AC", "UTF-8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toWide(c.bytes, c.codePage), c.wide) << c.why;
    EXPECT_EQ(fromWide(c.wide, c.codePage), c.bytes) << c.why;
  }
}

TEST(CodePage, LongTextsConvertWholeAcrossPieces) {
  // Conversion runs in pieces; a multi-byte character and an unmappable one must survive a piece's edge
  // wherever it falls.
  std::string bytes;
  std::u16string wide;
  for (int i = 0; i < 30000; ++i) {
    bytes += i % 3 == 0 ? "a" : "\x82\xA0";  // Shift-JIS HIRAGANA LETTER A
    wide += i % 3 == 0 ? u"a" : u"\u3042";
  }
  EXPECT_TRUE(toWide(bytes, 932) == wide);
  EXPECT_TRUE(fromWide(wide, 932) == bytes);
  bool usedDefault = false;
  const std::string latin = fromWide(wide + u"\u05D0", 1252, &usedDefault);
  EXPECT_TRUE(usedDefault);
  EXPECT_EQ(latin.size(), wide.size() + 1);
}

TEST(CodePage, UnmappableCharactersBecomeQuestionMarks) {
  bool usedDefault = false;
  EXPECT_EQ(fromWide(u"a\u05D0b", 1252, &usedDefault), "a?b");
  EXPECT_TRUE(usedDefault);
  EXPECT_EQ(fromWide(u"ab", 1252, &usedDefault), "ab");
  EXPECT_FALSE(usedDefault);
}

TEST(CodePage, SystemCodePageDrivesDefaultConversions) {
  ASSERT_EQ(systemCodePage(), 1252u);
  EXPECT_EQ(toWide("\xE0"), u"\u00E0");
  ASSERT_TRUE(setSystemCodePage(1255));
  EXPECT_EQ(toWide("\xE0"), u"\u05D0");
  EXPECT_FALSE(setSystemCodePage(99999)) << "an unknown page leaves the setting alone";
  EXPECT_EQ(systemCodePage(), 1255u);
  ASSERT_TRUE(setSystemCodePage(1252));
}

TEST(CodePage, UnknownPageAndEmptyInputGiveEmptyResults) {
  EXPECT_EQ(toWide("abc", 99999), u"");
  EXPECT_EQ(fromWide(u"abc", 99999), "");
  EXPECT_EQ(toWide("", 1252), u"");
  EXPECT_FALSE(isValidCodePage(99999));
  EXPECT_TRUE(isValidCodePage(1250));
}

}  // namespace
}  // namespace vd::platform

#include "lib/common/vdLocaleCompare.h"

#include <gtest/gtest.h>

#include <string>

namespace vd {
namespace {

int signOf(int v) { return (v > 0) - (v < 0); }

TEST(vdLocaleCompare, OrdersLikeADictionary) {
  struct Case {
    std::u16string a, b;
    bool ignoreCase;
    int expected;
  } cases[] = {
      {u"apple", u"Banana", false, -1},  // letters before case: not code-unit order
      {u"apple", u"Banana", true, -1},
      {u"a", u"A", false, -1},           // lower case first when case counts
      {u"a", u"A", true, 0},
      {u"\u00e9t\u00e9", u"ETE", true, 1},  // accents count even ignoring case
      {u"\u00e9t\u00e9", u"\u00c9T\u00c9", true, 0},
      {u"e", u"\u00e9", false, -1},
      {u"\u00e9", u"f", false, -1},      // an accented letter sorts with its letter
      {u"item2", u"item10", false, 1},   // digits one by one
      {u"", u"a", false, -1},
      {u"abc", u"abc", false, 0},
      // Characters the collation ignores still keep different keys apart.
      {u"a\u0001b", u"ab", false, -1},
      {u"a\u0001b", u"ab", true, -1},
      {std::u16string(u"a\0b", 3), u"ab", true, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(signOf(localeCompareW(c.a, c.b, c.ignoreCase)), c.expected)
        << std::string(c.a.begin(), c.a.end()) << " / " << std::string(c.b.begin(), c.b.end());
    EXPECT_EQ(signOf(localeCompareW(c.b, c.a, c.ignoreCase)), -c.expected);
  }
}

TEST(vdLocaleCompare, EightBitTextIsReadInTheSystemCodePage) {
  // 0xE9 is "é" in 1252, so it sorts between "e" and "f".
  EXPECT_LT(localeCompareA("e", "\xE9", false), 0);
  EXPECT_LT(localeCompareA("\xE9", "f", false), 0);
  EXPECT_EQ(localeCompareA("\xE9T\xE9", "\xC9t\xC9", true), 0);
  EXPECT_LT(localeCompareA("apple", "Banana", false), 0);
  // Bytes without a character in 1252 (0x81, 0x8D) still make different keys.
  EXPECT_NE(localeCompareA("a\x81", "a\x8D", false), 0);
}

}  // namespace
}  // namespace vd

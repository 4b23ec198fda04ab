/*
 * Checks conversion between floating-point values and text in both directions, with the round trip
 * as the main rule. The decimal separator is an argument, independent of the C library's locale,
 * and LocaleDecimalSeparator supplies the one of the user's locale. Tests that change process-wide
 * locale state put it back at their end.
 */
#include "lib/common/vdFloatText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "lib/common/vdLocaleInfo.h"

namespace vd {
namespace {

TEST(vdFloatText, TheShortestTextReadsBackToTheSameValue) {
  struct Case {
    long double value;
    std::string text;
  } cases[] = {
      {0.1L, "0.1"},   {1.5L, "1.5"},         {-0.0L, "-0"}, {42, "42"},
      {1e100L, "1E+100"}, {0.1L + 0.2L, ""},  // no short form: as many digits as it takes
      {std::numeric_limits<long double>::denorm_min(), ""},
      {std::numeric_limits<long double>::max(), ""},
  };
  for (const auto& c : cases) {
    const std::string text = FloatToText(c.value);
    // Where the text is empty only the round trip is checked.
    if (!c.text.empty()) {
      EXPECT_EQ(text, c.text);
    }
    long double back = 7;
    ASSERT_TRUE(TextToFloat(text, back)) << text;
    EXPECT_EQ(back, c.value) << text;
    // -0 compares equal to 0, so the sign needs its own check.
    EXPECT_EQ(std::signbit(back), std::signbit(c.value));
  }
  EXPECT_EQ(FloatToText(2.25L, ','), "2,25");
  // Widening the double 0.1 gives a different long double than 0.1L, so it takes 20 digits to tell
  // them apart.
  EXPECT_EQ(FloatToText(static_cast<long double>(0.1)), "0.10000000000000000555");  // the double, exactly
  EXPECT_EQ(DoubleToText(0.1), "0.1");
  EXPECT_EQ(DoubleToText(-1.5e-300, ','), "-1,5E-300");
  EXPECT_EQ(FloatToText(HUGE_VALL), "INF");
  long double value = 0;
  EXPECT_TRUE(TextToFloat("NAN", value));
  EXPECT_TRUE(std::isnan(value));
}

TEST(vdFloatText, ReadingAcceptsOnlyFloatsWithTheGivenSeparator) {
  struct Case {
    const char* text;
    char separator;
    bool ok;
    long double value;
  } cases[] = {
      {" 1.5 ", '.', true, 1.5L}, {"+2", '.', true, 2}, {"1,5", ',', true, 1.5L}, {"-3E-2", '.', true, -0.03L},
      {"1,5", '.', false, 0},     {"1.5", ',', false, 0}, {"", '.', false, 0},   {"1e", '.', false, 0},
      {"0x10", '.', false, 0},    {"abc", '.', false, 0}, {"--1", '.', false, 0}, {"1 2", '.', false, 0},
  };
  for (const auto& c : cases) {
    long double value = 99;
    EXPECT_EQ(TextToFloat(c.text, value, c.separator), c.ok) << c.text;
    // A refused text leaves the output untouched, here at 99.
    EXPECT_EQ(value, c.ok ? c.value : 99) << c.text;
  }
  // The C library's locale plays no part.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  // setlocale returns null where this locale is not installed, and the checks are then skipped.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
    long double value = 0;
    EXPECT_TRUE(TextToFloat("0.5", value));
    EXPECT_EQ(value, 0.5L);
    EXPECT_EQ(FloatToText(0.5L), "0.5");
  }
  std::setlocale(LC_NUMERIC, previous.c_str());
}

TEST(vdFloatText, TheDecimalSeparatorIsTheUserLocales) {
  const LCID previous = userDefaultLCID();
  EXPECT_EQ(LocaleDecimalSeparator(), '.');
  ASSERT_TRUE(setUserDefaultLCID(1031));  // de-DE
  EXPECT_EQ(LocaleDecimalSeparator(), ',');
  setUserDefaultLCID(previous);
}

}  // namespace
}  // namespace vd

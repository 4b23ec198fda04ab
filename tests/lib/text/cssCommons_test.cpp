/*
 * Checks the tables of CSS names and the readers of single CSS values: numbers with units, colours
 * and the built-in style sheet. Lookups are tried in both directions, name to number and number to
 * name, and the numbers are checked for the fixed spacing that other code calculates with. The
 * value readers return whether the text was readable and hand the result back through reference
 * parameters. What those parameters hold after a failure is checked just where a caller can rely
 * on it.
 */
#include "lib/text/cssCommons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/lib/text/TextTestData.h"

namespace vd {
namespace {

using test::ascii;

// Each lookup answers an unmatched name with the number just past its table, so the plain numbers
// here also pin the table sizes: media types end at 9 and properties at 96. A prefix such as
// "font-fac" is no match.
TEST(cssCommons, LooksUpNamesWithoutRegardToCase) {
  EXPECT_EQ(GetCSSAtRuleSymbol("charset"), cssAtCharset);
  EXPECT_EQ(GetCSSAtRuleSymbol("Font-Face"), cssAtFontFace);
  EXPECT_EQ(GetCSSAtRuleSymbol("font-fac"), cssAtUnknown);
  EXPECT_EQ(GetCSSAtRuleSymbol(""), cssAtUnknown);
  EXPECT_EQ(GetCSSMediaTypeSymbol("PRINT"), cssMediaPrint);
  EXPECT_EQ(GetCSSMediaTypeSymbol("tv"), 9);
  EXPECT_EQ(GetCSSMediaTypeSymbol("paper"), 10);
  EXPECT_EQ(GetCSSShorthandSymbol("Border-Top"), cssShortBorderTop);
  EXPECT_EQ(GetCSSShorthandSymbol("border-top-width"), cssShortUnknown);
  EXPECT_EQ(GetCSSPropertySymbol("FONT-SIZE"), cssPropFontSize);
  EXPECT_EQ(GetCSSPropertySymbol("reorder"), 96);
  EXPECT_EQ(GetCSSPropertySymbol("margin"), cssPropUnknown) << "a shorthand is no plain property";
  EXPECT_EQ(GetCSSPropertySymbol("unknown-prop"), 97);
  TCSSKeywordNumber keyword;
  EXPECT_TRUE(GetCSSKeywordSymbol("Message-Box", keyword));
  EXPECT_EQ(keyword, 175);
  EXPECT_TRUE(GetCSSKeywordSymbolW(u"INHERIT", keyword));
  EXPECT_EQ(keyword, cssKwInherit);
  // A failed lookup still writes the keyword: cssKwInherit from the call before must not survive
  // it.
  EXPECT_FALSE(GetCSSKeywordSymbolW(u"b\u00F6ld", keyword));
  EXPECT_EQ(keyword, cssKwUnknown);
  EXPECT_EQ(GetCSSSelectorPseudo(u"First-Child"), cssPseudoFirstChild);
  EXPECT_EQ(GetCSSSelectorPseudo(u"after"), 12);
  EXPECT_EQ(GetCSSSelectorPseudo(u"nth-child"), cssPseudoUnknown);
}

// Every number must lead to a name that leads back to the same number. A name listed twice would
// fail at one of its positions, since a lookup can return just one of them. At-rules are counted
// from cssAtCharset because 0 has no name.
TEST(cssCommons, EnumerationsFollowTheTables) {
  for (int p = 0; p < cssPropUnknown; ++p) EXPECT_EQ(GetCSSPropertySymbol(GetCSSPropertyName(p)), p);
  for (int s = 0; s < cssShortUnknown; ++s) EXPECT_EQ(GetCSSShorthandSymbol(GetCSSShorthandName(s)), s);
  for (int m = 0; m < cssMediaUnknown; ++m) EXPECT_EQ(GetCSSMediaTypeSymbol(GetCSSMediaTypeName(m)), m);
  for (int k = 0; k < cssKwUnknown; ++k) {
    TCSSKeywordNumber keyword;
    ASSERT_TRUE(GetCSSKeywordSymbol(GetCSSKeywordName(k), keyword)) << k;
    EXPECT_EQ(keyword, k);
  }
  for (int a = cssAtCharset; a < cssAtUnknown; ++a) EXPECT_EQ(GetCSSAtRuleSymbol(GetCSSAtRuleName(a)), a);
  EXPECT_STREQ(GetCSSAtRuleName(cssAtUnknown), "");
  EXPECT_STREQ(GetCSSAtRuleName(0), "");
  EXPECT_STREQ(GetCSSPropertyName(cssPropUnknown), "");
  EXPECT_STREQ(GetCSSKeywordName(-1), "");
  // Code computes a side's property from its group: sides in order, groups 4 apart.
  const char* sides[] = {"top", "right", "bottom", "left"};
  // For left, side is 3: cssPropBorderTopWidth + 3 is border-left-width, + 7 border-left-color and
  // + 11 border-left-style.
  for (int side = 0; side < 4; ++side) {
    const std::string s = sides[side];
    EXPECT_STREQ(GetCSSPropertyName(cssPropMarginTop + side), ("margin-" + s).c_str());
    EXPECT_STREQ(GetCSSPropertyName(cssPropBorderTopWidth + side), ("border-" + s + "-width").c_str());
    EXPECT_STREQ(GetCSSPropertyName(cssPropBorderTopWidth + 4 + side), ("border-" + s + "-color").c_str());
    EXPECT_STREQ(GetCSSPropertyName(cssPropBorderTopWidth + 8 + side), ("border-" + s + "-style").c_str());
  }
}

TEST(cssCommons, KeywordsAllowedPerProperty) {
  struct Case {
    int property;
    int keyword;
    bool accepted;
  };
  // inherit is accepted by color although transparent is not. An unknown property takes bold, as
  // there is no list to refuse it, but never cssKwUnknown, which is no keyword at all.
  const Case cases[] = {
      {cssPropCursor, cssKwWait, true},          {cssPropCursor, cssKwBold, false},
      {cssPropFontWeight, cssKwBolder, true},    {cssPropColor, cssKwInherit, true},
      {cssPropColor, cssKwTransparent, false},   {cssPropBorderLeftStyle, cssKwGroove, true},
      {cssPropOutlineStyle, cssKwGroove, true},  {cssPropMarginLeft, cssKwAuto, true},
      {cssPropPaddingLeft, cssKwAuto, false},    {cssPropDisplay, cssKwTableCaption, true},
      {cssPropTextAlignLast, cssKwJustify, true}, {cssPropOutlineColor, cssKwInvert, true},
      {cssPropUnknown, cssKwBold, true},         {cssPropUnknown, cssKwUnknown, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CSSPropertyAcceptsKeyword(c.property, c.keyword), c.accepted)
        << GetCSSPropertyName(c.property) << " " << GetCSSKeywordName(c.keyword);
  }
}

TEST(cssCommons, ReadsNumbersWithUnits) {
  struct Case {
    std::u16string text;
    bool number;
    double value;
    uint8_t unit;
    const char* why;
  };
  // The return value says whether a number was read, and the unit says how the text went on.
  // cssUnitNone is a bare number; cssUnitNotLength stands both for a number with an unreadable
  // rest and for no number, so a caller needs both answers.
  const Case cases[] = {
      {u"12PX", true, 12, cssUnitPx, "units in either case"},
      {u"12", true, 12, cssUnitNone, "no unit"},
      {u"12 px", true, 12, cssUnitNotLength, "a space before the unit"},
      {u"12pxx", true, 12, cssUnitNotLength, "no such unit"},
      {u"1.2.3", false, 0, cssUnitNotLength, "two points"},
      {u"-.5em", true, -0.5, cssUnitEm, "sign and leading point"},
      {u"+3%", true, 3, cssUnitPercent, "percent"},
      {u"5.", true, 5, cssUnitNone, "a point without fraction"},
      {u"1.17Cm", true, 1.17, cssUnitCm, "fraction"},
      {u"2in", true, 2, cssUnitIn, ""},
      {u"2mm", true, 2, cssUnitMm, ""},
      {u"2pt", true, 2, cssUnitPt, ""},
      {u"2pc", true, 2, cssUnitPc, ""},
      {u"2ex", true, 2, cssUnitEx, ""},
      {u"", false, 0, cssUnitNotLength, "empty"},
      {u"px", false, 0, cssUnitNotLength, "no number"},
      {u"-", false, 0, cssUnitNotLength, "a sign alone"},
      {u"-x", false, 0, cssUnitNotLength, "a sign before no digit"},
      {u" 1", false, 0, cssUnitNotLength, "no leading space"},
  };
  for (const auto& c : cases) {
    // Start values that no row expects, so a parameter left unwritten shows up. The unit has to be
    // written even when there is no number; the value is compared just on success.
    double value = -1;
    uint8_t unit = 99;
    EXPECT_EQ(PropertyStrValueToFloat(c.text, value, unit), c.number) << c.why;
    EXPECT_EQ(unit, c.unit) << c.why;
    if (c.number) {
      EXPECT_DOUBLE_EQ(value, c.value) << c.why;
    }
  }
  double value = 0;
  uint8_t unit = 0;
  // 1 with 400 zeros lies above the largest double, about 1.8e308, and still counts as a number,
  // giving infinity. The second text, 1e-401, is below the smallest double and gives 0.
  EXPECT_TRUE(PropertyStrValueToFloat(u"1" + std::u16string(400, u'0'), value, unit));
  EXPECT_TRUE(std::isinf(value)) << "too large for a double";
  EXPECT_TRUE(PropertyStrValueToFloat(u"0." + std::u16string(400, u'0') + u"1", value, unit));
  EXPECT_EQ(value, 0) << "too small for a double";
}

TEST(cssCommons, ReadsANumberAndAdvances) {
  const std::u16string text = u"12.5px 3";
  const char16_t* position = text.c_str();
  double value = 0;
  // Reading stops at the first character that cannot belong to the number: after "12.5" the
  // position is 4, on the p, so the next read fails there.
  ASSERT_TRUE(PWideStrToFloat(position, value));
  EXPECT_DOUBLE_EQ(value, 12.5);
  EXPECT_EQ(position - text.c_str(), 4);
  EXPECT_FALSE(PWideStrToFloat(position, value));
  EXPECT_EQ(position - text.c_str(), 4) << "a failed read leaves the position";
  const std::u16string twoPoints = u"1.2.3";
  position = twoPoints.c_str();
  // A second point spoils the whole number; it is not read as 1.2 with a rest, and the position
  // stays at the start.
  EXPECT_FALSE(PWideStrToFloat(position, value));
  EXPECT_EQ(position, twoPoints.c_str());
}

TEST(cssCommons, ReadsColours) {
  struct Case {
    std::u16string text;
    bool colour;
    uint32_t value;
    const char* why;
  };
  // The value is laid out as flag, blue, green, red: #1A2 doubles its digits to red 11, green AA,
  // blue 22 and gives 0x0222AA11. 50% of 255 is 127.5, which rounds to the even 128, or 80. A
  // system colour has the top bit set and its index below.
  const Case cases[] = {
      {u"#fff", true, 0x02FFFFFF, "three digits, each times 17"},
      {u"#1A2", true, 0x0222AA11, "red in the low byte"},
      {u"#123456", true, 0x02563412, "six digits"},
      {u"#ffff", false, 0, "four digits"},
      {u"#ggg", false, 0, "not hexadecimal"},
      {u"#fff ", false, 0, "nothing may follow"},
      {u"#", false, 0, "no digits"},
      {u"RGB( 50% , 0 ,255 )", true, 0x02FF0080, "percent, upper case, spaces"},
      {u"rgb(1,2,3)", true, 0x02030201, "plain numbers"},
      {u"rgb(1,2,3) x", false, 0, "text after the closing bracket"},
      {u"rgb(1,2,3)  ", true, 0x02030201, "white space after it"},
      {u"rgb(256,0,0)", true, 0x02000000, "a component keeps its low 8 bits"},
      {u"rgb(-1,0,0)", true, 0x020000FF, "also below 0"},
      {u"rgb(0.5,1.5,2.5)", true, 0x02020200, "halves round to even"},
      {u"rgb(100%,150%,0%)", true, 0x0200FFFF, "100 percent and more are 255"},
      {u"rgb(1,2)", false, 0, "two components"},
      {u"rgb(1,2,3", false, 0, "no closing bracket"},
      {u"rgb(1,2,x)", false, 0, "no number"},
      {u"rgb(1e3,0,0)", false, 0, "no exponents"},
      {u"rgb(" + std::u16string(30, u'9') + u",0,0)", false, 0, "a component beyond any range"},
      {u"Red", true, 0x000000FF, "a name, without the flag"},
      {u"ButtonFace", true, 0x8000000F, "a system colour"},
      {u"threedface", true, 0x8000000F, "the same index under another name"},
      {u"cornflower", true, 0x00ED9564, "the table's own spelling"},
      {u"cornflowerblue", false, 0, "which is not CSS's"},
      {u"r\u00E9d", false, 0, "no such name"},
      {u"", false, 0, "empty"},
  };
  for (const auto& c : cases) {
    uint32_t value = 0;
    EXPECT_EQ(PropertyStrValueToColor(c.text, value), c.colour) << c.why;
    if (c.colour) {
      EXPECT_EQ(value, c.value) << c.why;
    }
  }
}

TEST(cssCommons, DefaultStyleSheet) {
  const std::string css = GetDefaultCSS();
  // rfind with position 0 can match at the very start only, so this tests a prefix.
  EXPECT_EQ(css.rfind("html, address", 0), 0u);
  EXPECT_NE(css.find("h1              { font-size: 2em; margin: .67em 0 }"), std::string::npos);
  EXPECT_NE(css.find("BDO[DIR=\"rtl\"]"), std::string::npos);
  EXPECT_NE(css.find("@media print"), std::string::npos);
  // The wide sheet must be the same text with each byte widened to one unit.
  EXPECT_EQ(GetDefaultCSSWide(), ascii(css));
}

}  // namespace
}  // namespace vd

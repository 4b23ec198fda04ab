/*
 * Checks the variant's type tags, its text form and its conversions to numbers and booleans. The
 * table covers construction and text for many types; the lines after it cover reading a value as
 * another type, including text that is no number.
 */
#include "lib/common/vdVariant.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/CodePage.h"
#include "tests/lib/common/ExceptionText.h"

namespace vd {
namespace {

TEST(vdVariant, KindsTextsAndNumbers) {
  struct Case {
    Variant value;
    TVarType type;
    std::string text;
    // True for integers of up to 32 bits; the 64-bit integer and the boolean do not count.
    bool isInt;
  } cases[] = {
      {Variant(), varEmpty, "", false},
      {Variant::Null(), varNull, "", false},
      {Variant(int32_t{-5}), varInteger, "-5", true},
      {Variant::OfInteger(varByte, 300), varByte, "44", true},  // cut to the type's width
      {Variant::OfInteger(varLongWord, -1), varLongWord, "4294967295", true},
      {Variant(int64_t{1} << 40), varInt64, "1099511627776", false},
      {Variant(0.1), varDouble, "0.1", false},
      {Variant::OfFloat(varCurrency, 1.23456), varCurrency, "1.2346", false},
      {Variant::OfFloat(varDate, 45658.5), varDate, "2025-01-01 12:00:00", false},
      {Variant(true), varBoolean, "True", false},
      {Variant(u"\u00E9"), varOleStr, "\xE9", false},
      {Variant("abc"), varString, "abc", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.VarType(), c.type) << c.text;
    EXPECT_EQ(c.value.AsString(), c.text);
    EXPECT_EQ(VarIsInt(c.value), c.isInt) << c.text;
  }
  EXPECT_EQ(Variant(u"42").AsInt64(), 42);
  // True reads as -1, the automation value with all bits set, not as 1.
  EXPECT_EQ(Variant(true).AsInt64(), -1);
  EXPECT_TRUE(Variant(u"true").AsBoolean());
  EXPECT_FALSE(Variant(0.0).AsBoolean());
  EXPECT_DOUBLE_EQ(Variant("2.5").AsDouble(), 2.5);
  // The message names Double as the target although an integer was asked for.
  EXPECT_EQ(test::exceptionText([] { Variant(u"x").AsInt64(); }),
            "EConvertError: Could not convert variant of type (String) into type (Double): 'x'");
  EXPECT_TRUE(VarIsFloat(Variant::OfFloat(varSingle, 1)));
  // A date is made from a floating-point number too, but does not count as one.
  EXPECT_FALSE(VarIsFloat(Variant::OfFloat(varDate, 1)));
}

}  // namespace
}  // namespace vd

/*
 * Checks type descriptions at run time: sets turned into text and back, ordinals cut to a type's
 * width, names looked up for values, and properties reached by name. The set table runs its cases
 * in both directions, so the writer and the parser are held to one text form. The property test
 * works on TNamed, whose property list ties a name to a getter and, for Caption, a setter.
 */
#include "lib/common/vdTypeInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/lib/common/ExceptionText.h"
#include "tests/lib/common/StorageSample.h"

namespace vd {
namespace {

using test::exceptionText;

TEST(vdTypeInfo, SetsReadBackFromTheirTextWithRanges) {
  const TTypeInfo& kinds = test::TypeInfoSampleKinds();
  // The cases below keep the address of this object, so it has to live until the loop is done.
  const TTypeInfo chars = makeSetTypeInfo("TChars", TypeInfoChar());
  struct Case {
    const TTypeInfo* type;
    TvdSet value;
    // A run of neighbours is written as first..last, so 0, 1, 2, 3 and 7 give [0..3, 7]. In a
    // character set the blank and the quote come out as #32 and #39, the letters in quotes.
    std::string text;
  } cases[] = {
      {&kinds, TvdSet(), "[]"},
      {&kinds, TvdSet().set(test::skRed).set(test::skBlue), "[skRed, skBlue]"},
      {&kinds, TvdSet().set(test::skGreen).set(test::skBlue).set(test::skWhite), "[skGreen..skWhite]"},
      {&test::TypeInfoDigits(), TvdSet().set(0).set(1).set(2).set(3).set(7), "[0..3, 7]"},
      {&chars, TvdSet().set('a').set('b').set('c').set(' ').set('\''), "[#32, #39, 'a'..'c']"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SetToString(*c.type, c.value), c.text);
    EXPECT_EQ(StringToSet(*c.type, c.text), c.value) << c.text;
  }
  EXPECT_EQ(SetToString(kinds, TvdSet().set(test::skRed), false), "skRed");
  // The parser takes text without brackets, with stray blanks, in another order and in another
  // letter case.
  EXPECT_EQ(StringToSet(kinds, " skblue ,SKRED "), TvdSet().set(test::skRed).set(test::skBlue));
  EXPECT_EQ(exceptionText([&] { StringToSet(test::TypeInfoDigits(), "[10]"); }),
            "EConvertError: Invalid set element: 10");
  int low = 0;
  int high = 0;
  // Doubles are not ordinal, so a set of them has no element range and the call reports false.
  EXPECT_FALSE(SetElementRange(makeSetTypeInfo("TFloats", TypeInfoDouble()), low, high));
}

TEST(vdTypeInfo, OrdinalsKeepTheirTypesWidthAndNames) {
  // Values wrap as in the type's own storage: 300 - 256 = 44 here, and 200 - 256 = -56 for the
  // signed byte below.
  EXPECT_EQ(ordinalFit(TypeInfoByte(), 300), 44);
  EXPECT_EQ(ordinalFit(TypeInfoShortInt(), 200), -56);
  EXPECT_EQ(ordinalFit(TypeInfoCardinal(), -1), 4294967295LL);
  EXPECT_EQ(ordinalFit(TypeInfoInt64(), INT64_MIN), INT64_MIN);
  EXPECT_EQ(GetEnumName(test::TypeInfoSampleKind(), 2), "skBlue");
  // A value without a name gives its number as text; the reverse lookup below answers -1 for an
  // unknown name.
  EXPECT_EQ(GetEnumName(test::TypeInfoSampleKind(), 9), "9");
  EXPECT_EQ(GetEnumValue(test::TypeInfoSampleKind(), "SKWHITE"), 3);
  EXPECT_EQ(GetEnumValue(test::TypeInfoSampleKind(), "skPink"), -1);
  EXPECT_TRUE(isBooleanType(TypeInfoBoolean()));
  EXPECT_TRUE(isBooleanType(TypeInfoWordBool()));
  EXPECT_FALSE(isBooleanType(test::TypeInfoSampleKind()));
  EXPECT_TRUE(isDateTimeType(TypeInfoDateTime()));
  EXPECT_FALSE(isDateTimeType(TypeInfoDouble()));
  int64_t value = 0;
  EXPECT_TRUE(IdentToInt(test::TypeInfoSampleColor(), "clwhite", value));
  EXPECT_EQ(value, 0xFFFFFF);
  std::string name;
  EXPECT_FALSE(IntToIdent(test::TypeInfoSampleColor(), 5, name));
}

class TNamed : public IvdPublished {
 public:
  virtual ~TNamed() = default;
  const std::u16string& Caption() const { return caption_; }
  void SetCaption(std::u16string_view value) { caption_ = value; }
  int Size() const { return size_; }
  // The list is built on the first call and shared by all objects of the class. That works because
  // it holds member pointers, not addresses inside one object.
  const TPropList& PublishedProps() const override {
    static const TPropList props = {
        publishedProperty<TNamed>("Caption", TypeInfoUnicodeString(), &TNamed::Caption, &TNamed::SetCaption),
        publishedProperty<TNamed>("Size", TypeInfoInteger(), &TNamed::Size),
    };
    return props;
  }

 private:
  std::u16string caption_;
  int size_ = 3;
};

TEST(vdTypeInfo, PropertiesAreFoundByNameAndSetThroughTheirSetters) {
  TNamed named;
  const TPropInfo* caption = FindPublishedProp(named, "caption");
  ASSERT_NE(caption, nullptr);
  SetPropValue(named, *caption, std::u16string(u"Title"));
  EXPECT_EQ(named.Caption(), u"Title");
  EXPECT_EQ(GetWideStrProp(named, *caption), u"Title");
  const TPropInfo* size = FindPublishedProp(named, "Size");
  EXPECT_EQ(GetOrdProp(named, *size), 3);
  SetPropValue(named, *size, int64_t{9});  // no setter: nothing happens
  EXPECT_EQ(named.Size(), 3);
  EXPECT_EQ(FindPublishedProp(named, "Missing"), nullptr);
  EXPECT_EQ(GetFloatProp(named, *size), 0);  // another kind reads as nothing
}

}  // namespace
}  // namespace vd

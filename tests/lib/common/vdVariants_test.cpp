/*
 * Checks how variants become automation arguments and how such arguments are read back as wide or
 * 8-bit text. vdOleVarFromVarOverride fills a VARIANTARG; varArgToStrInternal and the two try
 * functions read one by its type tag, by value or through references. Ownership differs between
 * the tests: a converted argument owns its string and has to be cleared, while the arguments made
 * by StringArgs point at text which that struct keeps and frees.
 */
#include "lib/common/vdVariants.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/lib/common/ExceptionText.h"

namespace vd {
namespace {

using test::exceptionText;

// Clears the variant when the test leaves, so that strings it owns are freed.
struct OwnedVariant {
  VARIANTARG v;
  ~OwnedVariant() { VariantClear(v); }
};

// Reads an argument with a default given, which makes types other than strings go through the
// standard conversion. The default's text itself comes back for a null, so the result shows
// whether the argument was null or merely empty.
std::u16string textWithDefault(const VARIANTARG& arg) {
  std::u16string text;
  const std::u16string fallback = u"<default>";
  EXPECT_TRUE(varArgToStrInternal(arg, nullptr, &text, &fallback, nullptr));
  return text;
}

TEST(vdOleVarFromVarOverride, KeepsUnsignedAnd64BitIntegersAndConvertsTheRestAsTheRunTimeDoes) {
  struct Case {
    const char* what;
    Variant source;
    VARTYPE vt;
    std::u16string text;  // read back from the automation argument
  };
  // Byte, word and short integer are widened to VT_I4, which holds all their values. A long word
  // stays unsigned, because 4294967295 does not fit a signed 32-bit integer, and a 64-bit integer
  // stays VT_I8 even when it is as small as -5. In the 8-bit text, E9 and 80 are read in code page
  // 1252 as é and €.
  const std::vector<Case> cases = {
      {"long word at its maximum", Variant::OfInteger(varLongWord, 4294967295), VT_UI4, u"4294967295"},
      {"small long word", Variant::OfInteger(varLongWord, 5), VT_UI4, u"5"},
      {"64-bit integer", Variant(int64_t{1} << 40), VT_I8, u"1099511627776"},
      {"64-bit integer that fits 32 bits", Variant(int64_t{-5}), VT_I8, u"-5"},
      {"small integer", Variant::OfInteger(varSmallint, -2), VT_I2, u"-2"},
      {"integer", Variant(int32_t{-7}), VT_I4, u"-7"},
      {"short integer", Variant::OfInteger(varShortInt, -5), VT_I4, u"-5"},
      {"byte", Variant::OfInteger(varByte, 200), VT_I4, u"200"},
      {"word", Variant::OfInteger(varWord, 65535), VT_I4, u"65535"},
      {"true", Variant(true), VT_BOOL, u"True"},
      {"false", Variant(false), VT_BOOL, u"False"},
      {"double", Variant(1.5), VT_R8, u"1.5"},
      {"single", Variant::OfFloat(varSingle, 0.25), VT_R4, u"0.25"},
      {"currency", Variant::OfFloat(varCurrency, 12.5), VT_CY, u"12.5"},
      {"UTF-16 text", Variant(u"Grüße €"), VT_BSTR, u"Grüße €"},
      {"8-bit text", Variant(std::string("caf\xE9 \x80")), VT_BSTR, u"café €"},
      {"empty text", Variant(u""), VT_BSTR, u""},
      {"empty", Variant(), VT_EMPTY, u""},
      {"null", Variant::Null(), VT_NULL, u"<default>"},
  };
  for (const Case& c : cases) {
    // A new argument for each case, so that no tag is left from the case before and the string is
    // freed at the end of the pass.
    OwnedVariant arg;
    vdOleVarFromVarOverride(arg.v, c.source);
    EXPECT_EQ(arg.v.vt, c.vt) << c.what;
    EXPECT_EQ(textWithDefault(arg.v), c.text) << c.what;
  }
}

TEST(vdOleVarFromVarOverride, StoresTheValuesInTheArgumentsOwnLayout) {
  // One argument is used for all the conversions, so each call also has to replace what the last
  // one left there.
  OwnedVariant arg;
  vdOleVarFromVarOverride(arg.v, Variant::OfInteger(varLongWord, 4294967295));
  EXPECT_EQ(arg.v.ulVal, 4294967295u);
  vdOleVarFromVarOverride(arg.v, Variant(int64_t{1} << 40));
  EXPECT_EQ(arg.v.llVal, int64_t{1} << 40);
  vdOleVarFromVarOverride(arg.v, Variant(true));
  // Automation's true is -1 in a 16-bit field, not 1.
  EXPECT_EQ(arg.v.boolVal, -1);
  vdOleVarFromVarOverride(arg.v, Variant::OfFloat(varCurrency, 1.2345));
  // Currency is an integer that counts ten-thousandths: 1.2345 * 10000 = 12345.
  EXPECT_EQ(arg.v.cyVal, 12345);
  vdOleVarFromVarOverride(arg.v, Variant::OfFloat(varDate, 45000.5));
  EXPECT_EQ(arg.v.vt, VT_DATE);
  EXPECT_EQ(arg.v.date, 45000.5);
  // A string argument is replaced by the next conversion without leaking (the sanitizer checks).
  vdOleVarFromVarOverride(arg.v, Variant(u"first"));
  vdOleVarFromVarOverride(arg.v, Variant(u"second"));
  EXPECT_EQ(std::u16string(arg.v.bstrVal, SysStringLen(arg.v.bstrVal)), u"second");
}

TEST(BSTR, KeepsItsLengthAndEmbeddedNuls) {
  // The length 3 is given because a string built from the pointer alone would end at the embedded
  // NUL.
  BSTR text = SysAllocString(std::u16string(u"a\0b", 3));
  EXPECT_EQ(SysStringLen(text), 3u);
  // A terminating NUL stands after the counted characters, at index 3, and is not part of the
  // length.
  EXPECT_EQ(text[3], u'\0');
  SysFreeString(text);
  // Without a source the two characters are still allocated, and the test expects them to be zero.
  BSTR zeroed = SysAllocStringLen(nullptr, 2);
  EXPECT_EQ(std::u16string(zeroed, 2), std::u16string(2, u'\0'));
  SysFreeString(zeroed);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  // This many two-byte characters need 8589934590 bytes, more than the 32-bit byte count in front
  // of a BSTR can hold, so the call has to give null and not a block of a wrapped size.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFF), nullptr);
}

// Tells of its own destruction through a flag that belongs to the test. The flag is held by
// reference, so it has to outlive the object.
class CountedInterface : public TInterfacedObject {
 public:
  explicit CountedInterface(bool& destroyed) : destroyed_(destroyed) {}
  ~CountedInterface() override { destroyed_ = true; }

 private:
  bool& destroyed_;
};

TEST(VariantClear, ReleasesAnInterfaceItHolds) {
  bool destroyed = false;
  VARIANTARG arg;
  arg.vt = VT_UNKNOWN;
  arg.punkVal = new CountedInterface(destroyed);
  // This is the reference the argument holds. VariantClear gives it back, and as no other is held
  // the object is destroyed.
  arg.punkVal->_AddRef();
  VariantClear(arg);
  EXPECT_TRUE(destroyed);
  // The tag is reset as well, so the argument no longer claims the released pointer.
  EXPECT_EQ(arg.vt, VT_EMPTY);
}

// Argument variants of every string kind, each pointing at text of its own.
struct StringArgs {
  BSTR bstr = SysAllocString(u"Grüße \U0001F600");
  char narrow[8] = "caf\xE9";
  char16_t wide[8] = u"wide";
  std::string program = "program \xE9";
  // The by-reference kinds need the address of a pointer, so the pointers are members and live as
  // long as the text they point at.
  char* narrowPointer = narrow;
  char16_t* widePointer = wide;
  // Target of the VT_VARIANT case. It is a member because the argument that make returns points at
  // it; another call for that type overwrites it.
  VARIANTARG inner;
  ~StringArgs() { SysFreeString(bstr); }

  // Builds an argument that borrows this object's text. It must not be cleared, as the destructor
  // frees the BSTR, and it is valid only while this object lives.
  VARIANTARG make(VARTYPE vt) {
    VARIANTARG arg;
    arg.vt = vt;
    // The by-reference flag is masked off here, so that both forms of a type share a case and the
    // flag then picks the field.
    switch (vt & VT_TYPEMASK) {
      case VT_BSTR:
        if (vt & VT_BYREF) arg.pbstrVal = &bstr; else arg.bstrVal = bstr;
        break;
      case VT_LPSTR:
        if (vt & VT_BYREF) arg.ppszVal = &narrowPointer; else arg.pszVal = narrow;
        break;
      case VT_LPWSTR:
        if (vt & VT_BYREF) arg.ppwszVal = &widePointer; else arg.pwszVal = wide;
        break;
      // A program string is held by address in either form, so the by-reference flag makes no
      // difference here.
      case varString:
        arg.pstrVal = &program;
        break;
      case VT_VARIANT:
        // The inner argument is itself by reference, so the reader has to go from the outer
        // argument to the inner one, then to the BSTR variable, then to its text.
        inner = make(VT_BSTR | VT_BYREF);
        arg.pvarVal = &inner;
        break;
    }
    return arg;
  }
};

TEST(tryVarArgToWideStr, ReadsEveryStringKindByValueAndByReference) {
  StringArgs args;
  struct Case {
    VARTYPE vt;
    std::u16string wide;
    std::string narrow;
  };
  // The emoji has no place in the 8-bit code page and becomes one ?, although it takes two UTF-16
  // units. The narrow literals are split before the e, which the hex escape would otherwise take
  // as a digit.
  const std::vector<Case> cases = {
      {VT_BSTR, u"Grüße \U0001F600", "Gr\xFC\xDF" "e ?"},
      {VT_BSTR | VT_BYREF, u"Grüße \U0001F600", "Gr\xFC\xDF" "e ?"},
      {VT_LPSTR, u"café", "caf\xE9"},
      {VT_LPSTR | VT_BYREF, u"café", "caf\xE9"},
      {VT_LPWSTR, u"wide", "wide"},
      {VT_LPWSTR | VT_BYREF, u"wide", "wide"},
      {varString, u"program é", "program \xE9"},
      {varString | VT_BYREF, u"program é", "program \xE9"},
      {VT_VARIANT | VT_BYREF, u"Grüße \U0001F600", "Gr\xFC\xDF" "e ?"},
  };
  for (const Case& c : cases) {
    const VARIANTARG arg = args.make(c.vt);
    // Both outputs start with other text, so the test also shows that it is replaced and not added
    // to.
    std::u16string wide = u"old";
    std::string narrow = "old";
    EXPECT_TRUE(tryVarArgToWideStr(arg, wide)) << c.vt;
    EXPECT_EQ(wide, c.wide) << c.vt;
    EXPECT_TRUE(tryVarArgToStr(arg, narrow)) << c.vt;
    EXPECT_EQ(narrow, c.narrow) << c.vt;
  }
}

TEST(tryVarArgToWideStr, ANilStringIsEmptyAndOtherTypesGiveFalseAndAnEmptyText) {
  struct Case {
    const char* what;
    VARIANTARG arg;
    bool result;
  };
  VARIANTARG nilBstr;
  nilBstr.vt = VT_BSTR;
  VARIANTARG nilLpstr;
  nilLpstr.vt = VT_LPSTR;
  VARIANTARG integer;
  integer.vt = VT_I4;
  integer.lVal = 42;
  VARIANTARG empty;
  VARIANTARG nilReference;
  // A reference that points nowhere has no string to read and gives false, whereas a nil string
  // held by value is a valid empty text and gives true.
  nilReference.vt = VT_BSTR | VT_BYREF;
  VARIANTARG nilVariantReference;
  nilVariantReference.vt = VT_VARIANT | VT_BYREF;
  VARIANTARG loop;  // a reference to itself
  loop.vt = VT_VARIANT | VT_BYREF;
  // The table holds a copy of this argument that points back here, so this variable has to outlive
  // the loop. The reader must give up after some number of steps, or it would follow the reference
  // for ever.
  loop.pvarVal = &loop;
  const std::vector<Case> cases = {
      {"nil BSTR", nilBstr, true},
      {"nil 8-bit C string", nilLpstr, true},
      {"integer", integer, false},
      {"empty", empty, false},
      {"nil reference", nilReference, false},
      {"nil variant reference", nilVariantReference, false},
      {"looping reference", loop, false},
  };
  for (const Case& c : cases) {
    std::u16string wide = u"old";
    std::string narrow = "old";
    EXPECT_EQ(tryVarArgToWideStr(c.arg, wide), c.result) << c.what;
    // The old text must be gone in the failing cases too, so a caller that ignores the result does
    // not see a stale value.
    EXPECT_EQ(wide, u"") << c.what;
    EXPECT_EQ(tryVarArgToStr(c.arg, narrow), c.result) << c.what;
    EXPECT_EQ(narrow, "") << c.what;
  }
}

TEST(varArgToStrInternal, FillsOnlyTheWideOutputWhenBothAreGiven) {
  StringArgs args;
  const VARIANTARG arg = args.make(VT_LPSTR);
  std::string narrow = "untouched";
  std::u16string wide;
  // With two outputs given, the wide one wins and the 8-bit one is not touched.
  EXPECT_TRUE(varArgToStrInternal(arg, &narrow, &wide, nullptr, nullptr));
  EXPECT_EQ(wide, u"café");
  EXPECT_EQ(narrow, "untouched");
  // With no output at all there is nothing to fill, and the call reports false.
  EXPECT_FALSE(varArgToStrInternal(arg, nullptr, nullptr, nullptr, nullptr));
}

TEST(varArgToStrInternal, OtherTypesUseTheStandardConversionWhenADefaultIsGiven) {
  const std::u16string wideDefault = u"wide défault";
  const std::string narrowDefault = "narrow d\xE9" "fault";
  VARIANTARG integer;
  integer.vt = VT_I4;
  integer.lVal = 42;
  int32_t referenced = -9;
  VARIANTARG integerReference;
  integerReference.vt = VT_I4 | VT_BYREF;
  integerReference.byref = &referenced;
  VARIANTARG huge;
  huge.vt = VT_UI8;
  // The largest unsigned value shows a wrong signed reading at once, as it would come out as -1.
  huge.ullVal = UINT64_MAX;
  VARIANTARG null;
  null.vt = VT_NULL;
  VARIANTARG nullThroughReference;
  nullThroughReference.vt = VT_VARIANT | VT_BYREF;
  nullThroughReference.pvarVal = &null;
  VARIANTARG empty;
  VARIANTARG boolean;
  boolean.vt = VT_BOOL;
  boolean.boolVal = -1;

  struct Case {
    const char* what;
    const VARIANTARG* arg;
    const std::u16string* wideDefault;
    const std::string* narrowDefault;
    std::u16string wide;
    std::string narrow;
  };
  // The default's text is used for a null alone: the integer still gives 42 and the empty argument
  // an empty text. Either width of default serves either output, so the wide default also turns up
  // as 8-bit text.
  const std::vector<Case> cases = {
      {"integer, wide default", &integer, &wideDefault, nullptr, u"42", "42"},
      {"integer, 8-bit default", &integer, nullptr, &narrowDefault, u"42", "42"},
      {"integer by reference", &integerReference, &wideDefault, nullptr, u"-9", "-9"},
      {"unsigned 64-bit", &huge, &wideDefault, nullptr, u"18446744073709551615", "18446744073709551615"},
      {"boolean", &boolean, &wideDefault, nullptr, u"True", "True"},
      {"empty", &empty, &wideDefault, nullptr, u"", ""},
      {"null, wide default", &null, &wideDefault, nullptr, u"wide défault", "wide d\xE9" "fault"},
      {"null, 8-bit default", &null, nullptr, &narrowDefault, u"narrow défault", "narrow d\xE9" "fault"},
      {"null by reference", &nullThroughReference, &wideDefault, nullptr, u"wide défault",
       "wide d\xE9" "fault"},
  };
  // Each case is read twice, once for each output width, with the same defaults.
  for (const Case& c : cases) {
    std::u16string wide;
    std::string narrow;
    EXPECT_TRUE(varArgToStrInternal(*c.arg, nullptr, &wide, c.wideDefault, c.narrowDefault)) << c.what;
    EXPECT_EQ(wide, c.wide) << c.what;
    EXPECT_TRUE(varArgToStrInternal(*c.arg, &narrow, nullptr, c.wideDefault, c.narrowDefault)) << c.what;
    EXPECT_EQ(narrow, c.narrow) << c.what;
  }
}

TEST(varArgToStrInternal, TypesWithoutATextFormRaiseTheCastError) {
  // A default is given on purpose: it does not keep these types from raising the error.
  const std::u16string fallback = u"x";
  VARIANTARG unknown;
  unknown.vt = VT_UNKNOWN;
  VARIANTARG array;
  array.vt = VT_ARRAY | VT_I4;
  VARIANTARG nilNumberReference;
  // The pointer is left nil, so the conversion has to notice that before it reads the number.
  nilNumberReference.vt = VT_I4 | VT_BYREF;
  std::u16string wide;
  std::string narrow;
  // The target named in the message follows the output asked for: OleStr for wide text, String for
  // 8-bit text.
  EXPECT_EQ(exceptionText([&] { varArgToStrInternal(unknown, nullptr, &wide, &fallback, nullptr); }),
            "EVariantTypeCastError: Could not convert variant of type (Unknown) into type (OleStr)");
  EXPECT_EQ(exceptionText([&] { varArgToStrInternal(array, &narrow, nullptr, &fallback, nullptr); }),
            "EVariantTypeCastError: Could not convert variant of type (Array Integer) into type (String)");
  EXPECT_EQ(exceptionText([&] { varArgToStrInternal(nilNumberReference, nullptr, &wide, &fallback, nullptr); }),
            "EVariantTypeCastError: Could not convert variant of type (ByRef Integer) into type (OleStr)");
}

}  // namespace
}  // namespace vd

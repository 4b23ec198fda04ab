// Late-bound calls with typed arguments and typed result places: every argument kind into its dispatch
// argument, every result variant into the places it may fill, and back again through an echoing server.
#include "lib/integration/vdComObjCall.h"

#include <gtest/gtest.h>

#include <cstring>

#include "lib/integration/vdAPIExceptions.h"
#include "lib/integration/vdComObj.h"
#include "tests/lib/integration/ComTestServers.h"

namespace vd {
namespace {

using test::DISPID_answer;
using test::DISPID_echo;
using test::TTestServer;

// Turns a value into its bytes in memory, so that one table can hold expected results of many
// types and compare each with a raw place.
template <class T>
std::vector<uint8_t> bytesOf(T value) {
  std::vector<uint8_t> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  // An Extended holds 10 bytes; the rest of its storage is padding.
  if constexpr (std::is_same_v<T, long double>) bytes.resize(10);
  return bytes;
}

// Writes all 64 bits at once. The narrower members share that storage and are read from its low
// bytes on a little-endian machine, so -1 serves as a 32-bit integer and as a true Boolean alike.
VARIANTARG variantOf(VARTYPE vt, int64_t bits) {
  VARIANTARG v;
  v.vt = vt;
  v.llVal = bits;
  return v;
}
VARIANTARG realOf(VARTYPE vt, double value) {
  VARIANTARG v;
  v.vt = vt;
  // A float and a double have different bit patterns, so a single needs its own member. A date is
  // stored as a double and takes the other branch.
  if (vt == VT_R4) {
    v.fltVal = static_cast<float>(value);
  } else {
    v.dblVal = value;
  }
  return v;
}
// The variant only points at the place, which must outlive every call that uses it.
VARIANTARG refOf(VARTYPE vt, void* place) {
  VARIANTARG v;
  v.vt = vt | VT_BYREF;
  v.byref = place;
  return v;
}
// Gives the text of the raised exception for comparison. Another exception type passes through and
// fails the test by itself, and a call that raises nothing yields a text that matches no expected
// message.
std::string messageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EvdComObjException& e) {
    return e.what();
  }
  return "(nothing raised)";
}

class ComObjCallTest : public ::testing::Test {
 protected:
  // Server and client live in one process: the test sets answers and reads received arguments
  // directly on the server, while the calls go through the wrapper.
  IntfPtr<TTestServer> server = vdNewAutoObject<TTestServer>();
  IntfPtr<TvdIDispatchWrapper> client = test::wrapServer(server);

  // Answers the variant through the server into the place.
  HRESULT answer(const VARIANTARG& value, const TTypeInfo& placeType, void* place) {
    server->answer = OleVariant(value);
    return client->CallNoArgs(DISPID_answer, placeType, place);
  }
};

TEST_F(ComObjCallTest, EveryArgumentKindBecomesItsDispatchArgument) {
  // Both are static because the lambdas in the table capture nothing and yet name them; a plain
  // local could not be used there by address.
  static int32_t referenced = 5;
  static const char* pointed = "pointed";
  auto object = vdNewAutoObject<TvdAutoIntfObject>();
  IntfPtr<IUnknown> unknown(static_cast<IDispatch*>(object.get()));
  struct Case {
    const char* why;
    // The asked type and the value form one pair of the argument list; the expected type is what
    // the server should see, which may differ from the asked one.
    TVarRec type;
    TVarRec value;
    VARTYPE expectedType;
    std::function<bool(const VARIANTARG&)> holds;
  };
  // The kind of the value leads and the asked type only refines it. An integer stays VT_I4 even
  // when VT_I2 is asked for, so 70000 arrives whole though it exceeds 16 bits. A floating value
  // turns into a single or a date on request, but 2.5 with VT_I4 stays the double 2.5 and is not
  // rounded.
  const Case cases[] = {
      {"an integer is a 32-bit integer", int32_t{VT_I4}, int32_t{-5}, VT_I4,
       [](const VARIANTARG& a) { return a.lVal == -5; }},
      {"whatever integer type was asked for", int32_t{VT_I2}, int32_t{70000}, VT_I4,
       [](const VARIANTARG& a) { return a.lVal == 70000; }},
      {"true is -1", int32_t{VT_BOOL}, true, VT_BOOL, [](const VARIANTARG& a) { return a.boolVal == -1; }},
      {"false is 0", int32_t{VT_BOOL}, false, VT_BOOL, [](const VARIANTARG& a) { return a.boolVal == 0; }},
      {"a character is a byte", int32_t{VT_UI1}, 'A', VT_UI1, [](const VARIANTARG& a) { return a.bVal == 65; }},
      {"a floating value is a double", int32_t{VT_R8}, 1.5, VT_R8, [](const VARIANTARG& a) { return a.dblVal == 1.5; }},
      {"or a single when asked", int32_t{VT_R4}, 1.5, VT_R4, [](const VARIANTARG& a) { return a.fltVal == 1.5f; }},
      {"or a date when asked", int32_t{VT_DATE}, 45000.25, VT_DATE,
       [](const VARIANTARG& a) { return a.date == 45000.25; }},
      {"a double for other asked types", int32_t{VT_I4}, 2.5, VT_R8,
       [](const VARIANTARG& a) { return a.dblVal == 2.5; }},
      {"8-bit strings become UTF-16 strings", int32_t{VT_BSTR}, std::string("K\xF6ln"), VT_BSTR,
       [](const VARIANTARG& a) { return std::u16string(a.bstrVal) == u"K\u00F6ln"; }},
      {"an empty 8-bit string is no string", int32_t{VT_BSTR}, std::string(), VT_BSTR,
       [](const VARIANTARG& a) { return a.bstrVal == nullptr; }},
      {"null-terminated 8-bit text", int32_t{VT_BSTR}, "abc", VT_BSTR,
       [](const VARIANTARG& a) { return std::u16string(a.bstrVal) == u"abc"; }},
      {"null-terminated UTF-16 text", int32_t{VT_BSTR}, u"wide", VT_BSTR,
       [](const VARIANTARG& a) { return std::u16string(a.bstrVal) == u"wide"; }},
      {"a UTF-16 string", int32_t{VT_BSTR}, std::u16string(u"\u03A9mega"), VT_BSTR,
       [](const VARIANTARG& a) { return std::u16string(a.bstrVal) == u"\u03A9mega"; }},
      {"an empty UTF-16 string is no string", int32_t{VT_BSTR}, std::u16string(), VT_BSTR,
       [](const VARIANTARG& a) { return a.bstrVal == nullptr; }},
      {"by reference the pointer itself", int32_t{VT_I4 | VT_BYREF}, static_cast<void*>(&referenced), VT_I4 | VT_BYREF,
       [](const VARIANTARG& a) { return a.byref == &referenced; }},
      {"a pointer keeps the asked type", int32_t{VT_LPSTR}, static_cast<void*>(const_cast<char*>(pointed)), VT_LPSTR,
       [](const VARIANTARG& a) { return a.pszVal == pointed; }},
      {"currency", int32_t{VT_CY}, TvdCurrency{12345}, VT_CY, [](const VARIANTARG& a) { return a.cyVal == 12345; }},
      {"a variant is passed whole", int32_t{VT_VARIANT}, OleVariant(u"v"), VT_BSTR,
       [](const VARIANTARG& a) { return std::u16string(a.bstrVal) == u"v"; }},
      {"an interface is IUnknown", int32_t{VT_UNKNOWN}, unknown, VT_UNKNOWN,
       [&](const VARIANTARG& a) { return unknownOf(a.punkVal) == unknown.get(); }},
      {"or IDispatch when asked", int32_t{VT_DISPATCH}, unknown, VT_DISPATCH,
       [&](const VARIANTARG& a) {
         // Both sides are brought to IDispatch before comparing, since pointers to different bases
         // of one object need not be equal.
         return dynamic_cast<IDispatch*>(a.punkVal) == static_cast<IDispatch*>(object.get());
       }},
      {"a 64-bit integer", int32_t{VT_I8}, int64_t{1} << 40, VT_I8,
       [](const VARIANTARG& a) { return a.llVal == int64_t{1} << 40; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    OleVariant out;
    ASSERT_EQ(client->Call(DISPID_echo, {c.type, c.value}, TypeInfoOleVariant(), &out), S_OK);
    // The server keeps the arguments of the latest call only, so the count is one in each round
    // and does not grow with the table.
    ASSERT_EQ(server->received.size(), 1u);
    const VARIANTARG& arg = server->received[0].get();
    EXPECT_EQ(arg.vt, c.expectedType);
    EXPECT_TRUE(c.holds(arg));
  }
}

TEST_F(ComObjCallTest, ArgumentsArriveInTheirOrder) {
  OleVariant out;
  // The standard dispatch layout carries arguments last first, so the order has to be turned round
  // on the way. Three different types make a slip visible: a list left reversed would show VT_BOOL
  // in front.
  ASSERT_EQ(client->Call(DISPID_echo,
                         {int32_t{VT_I4}, int32_t{1}, int32_t{VT_BSTR}, std::string("two"), int32_t{VT_BOOL}, true},
                         TypeInfoOleVariant(), &out),
            S_OK);
  ASSERT_EQ(server->received.size(), 3u);
  EXPECT_EQ(server->received[0].vt(), VT_I4);
  EXPECT_EQ(server->received[1].vt(), VT_BSTR);
  EXPECT_EQ(server->received[2].vt(), VT_BOOL);
}

TEST_F(ComObjCallTest, BadArgumentListsRaiseBeforeAnythingIsCalled) {
  OleVariant out;
  // The list is read as pairs of type and value, so the third entry is a type without a value.
  EXPECT_EQ(messageOf([&] { client->Call(DISPID_echo, {int32_t{VT_I4}, int32_t{1}, int32_t{VT_I4}},
                                         TypeInfoOleVariant(), &out); }),
            "The count of parameters must be even.");
  EXPECT_EQ(messageOf([&] {
              client->Call(DISPID_echo, {std::string("VT_I4"), int32_t{1}}, TypeInfoOleVariant(), &out);
            }),
            "Invalid type of the passed parameter type.");
  // The value of a by-reference argument is used as an address, so the plain integer 1 has to be
  // refused rather than passed on as one.
  EXPECT_EQ(messageOf([&] { client->Call(DISPID_echo, {int32_t{VT_I4 | VT_BYREF}, int32_t{1}}, TypeInfoOleVariant(),
                                         &out); }),
            "Parameters passed by reference must be pointers.");
  // The list is checked before the call goes out, so a bad list has no effect on the server.
  EXPECT_EQ(server->calls, 0);
}

TEST_F(ComObjCallTest, NumericResultsFillTheirPlaces) {
  static int32_t referencedInteger = -7;
  static VARIANTARG referencedVariant = variantOf(VT_I4, 7);
  // Four names fit in one byte, so this enumeration has a one-byte place; 3 is its last value.
  const TTypeInfo colour = makeEnumTypeInfo("TColourKind", {"red", "green", "blue", "grey"});
  double date = 45000.5;
  int64_t dateBits;
  // Takes the eight bytes of the double as they are. The date case with an Int64 place expects
  // this pattern, not the number 45000.
  std::memcpy(&dateBits, &date, sizeof dateBits);
  struct Case {
    const char* why;
    VARIANTARG answer;
    const TTypeInfo* place;
    std::vector<uint8_t> expected;
  };
  // Integers are cut to the width of the place: 300 is 0x12C and leaves 0x2C, which is 44, in a
  // Byte; 2^32 + 5 leaves 5 in an Integer. Currency counts ten-thousandths, so 1.23456 becomes
  // 12345.6 and rounds to 12346. A Comp holds a whole number and 2.5 gives 3, where rounding
  // halves to even would give 2. True is 1 in a Boolean but has all bits set in the three other
  // Boolean types.
  const Case cases[] = {
      {"-1 into a Cardinal", variantOf(VT_I4, -1), &TypeInfoCardinal(), bytesOf(uint32_t{4294967295u})},
      {"-1 into an Int64", variantOf(VT_I4, -1), &TypeInfoInt64(), bytesOf(int64_t{-1})},
      {"an unsigned 32-bit value is not sign-extended", variantOf(VT_UI4, 0xFFFFFFFFu), &TypeInfoInt64(),
       bytesOf(int64_t{4294967295})},
      {"a small integer into a Byte is cut", variantOf(VT_I2, 300), &TypeInfoByte(), bytesOf(uint8_t{44})},
      {"a byte into a Smallint", variantOf(VT_UI1, 200), &TypeInfoSmallInt(), bytesOf(int16_t{200})},
      {"a short integer into a Shortint", variantOf(VT_I1, -3), &TypeInfoShortInt(), bytesOf(int8_t{-3})},
      {"a word into a Word", variantOf(VT_UI2, 65535), &TypeInfoWord(), bytesOf(uint16_t{65535})},
      {"a 64-bit integer into an Integer", variantOf(VT_I8, (int64_t{1} << 32) + 5), &TypeInfoInteger(),
       bytesOf(int32_t{5})},
      {"an unsigned 64-bit integer", variantOf(VT_UI8, 42), &TypeInfoInt64(), bytesOf(int64_t{42})},
      {"an enumeration by its size", variantOf(VT_I4, 3), &colour, bytesOf(uint8_t{3})},
      {"1.23456 into Currency", realOf(VT_R8, 1.23456), &TypeInfoCurrency(), bytesOf(int64_t{12346})},
      {"a double into a Single", realOf(VT_R8, 0.5), &TypeInfoSingle(), bytesOf(0.5f)},
      {"a double into a Double", realOf(VT_R8, 0.1), &TypeInfoDouble(), bytesOf(0.1)},
      {"a double into an Extended", realOf(VT_R8, 0.25), &TypeInfoExtended(), bytesOf(static_cast<long double>(0.25))},
      {"a double into a Comp", realOf(VT_R8, 2.5), &TypeInfoComp(), bytesOf(int64_t{3})},
      {"a double into a Real", realOf(VT_R8, -4.75), &TypeInfoReal(), bytesOf(-4.75)},
      {"a single into a Double", realOf(VT_R4, 0.75), &TypeInfoDouble(), bytesOf(0.75)},
      {"currency into Currency", variantOf(VT_CY, 98765), &TypeInfoCurrency(), bytesOf(int64_t{98765})},
      {"a date into a TDateTime", realOf(VT_DATE, date), &TypeInfoDateTime(), bytesOf(date)},
      {"a date into an integer keeps its bits", realOf(VT_DATE, date), &TypeInfoInt64(), bytesOf(dateBits)},
      {"true into a Boolean is 1", variantOf(VT_BOOL, -1), &TypeInfoBoolean(), bytesOf(uint8_t{1})},
      {"true into a WordBool is -1", variantOf(VT_BOOL, -1), &TypeInfoWordBool(), bytesOf(int16_t{-1})},
      {"true into a LongBool is -1", variantOf(VT_BOOL, -1), &TypeInfoLongBool(), bytesOf(int32_t{-1})},
      {"true into a ByteBool is -1", variantOf(VT_BOOL, -1), &TypeInfoByteBool(), bytesOf(int8_t{-1})},
      {"false into a Boolean is 0", variantOf(VT_BOOL, 0), &TypeInfoBoolean(), bytesOf(uint8_t{0})},
      {"an integer by reference", refOf(VT_I4, &referencedInteger), &TypeInfoInteger(), bytesOf(int32_t{-7})},
      {"a variant by reference", refOf(VT_VARIANT, &referencedVariant), &TypeInfoInteger(), bytesOf(int32_t{7})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    alignas(16) uint8_t place[32];
    // A known fill makes stray writes visible. The array is larger than any expected value and
    // aligned for a long double.
    std::memset(place, 0xAB, sizeof place);
    ASSERT_EQ(answer(c.answer, *c.place, place), S_OK);
    EXPECT_EQ(std::vector<uint8_t>(place, place + c.expected.size()), c.expected);
    // An Extended is left out because storing one may also touch the padding after its 10 bytes.
    // The type is recognised by the address of its description, which works because the function
    // returns the same object at each call.
    if (c.place != &TypeInfoExtended()) {
      EXPECT_EQ(place[c.expected.size()], 0xAB) << "nothing written past the place";
    }
  }
}

TEST_F(ComObjCallTest, TextResultsFillEitherStringKind) {
  // The program's 8-bit string variant holds only a pointer to this object, so it has to stay in
  // place until the loop below is done.
  std::string narrowSource = "Gr\xFC\xDF";  // in the system code page
  struct Case {
    const char* why;
    OleVariant answer;
    std::string expectedNarrow;
    std::u16string expectedWide;
  };
  // Each source is read into both kinds of string, so the conversion is tested in both directions:
  // U+00F6 becomes the single byte F6, and the bytes FC and DF become U+00FC and U+00DF.
  std::vector<Case> cases;
  cases.push_back({"a UTF-16 string", OleVariant(u"K\u00F6ln"), "K\xF6ln", u"K\u00F6ln"});
  {
    OleVariant lpwstr;
    // Type and pointer are set by hand because the text is a literal and not an allocated string.
    // The cast only drops const; nothing may write through the pointer.
    lpwstr.get().vt = VT_LPWSTR;
    lpwstr.get().pwszVal = const_cast<char16_t*>(u"wide text");
    cases.push_back({"null-terminated UTF-16 text", lpwstr, "wide text", u"wide text"});
  }
  {
    OleVariant lpstr;
    lpstr.get().vt = VT_LPSTR;
    lpstr.get().pszVal = const_cast<char*>("narrow");
    cases.push_back({"null-terminated 8-bit text", lpstr, "narrow", u"narrow"});
  }
  {
    OleVariant program;
    program.get().vt = varString;
    program.get().pstrVal = &narrowSource;
    cases.push_back({"the program's 8-bit string", program, "Gr\xFC\xDF", u"Gr\u00FC\u00DF"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Declared inside the loop, so that text left by one case cannot pass for the result of the
    // next.
    std::string narrow;
    std::u16string wide, unicode;
    ASSERT_EQ(answer(c.answer.get(), TypeInfoAnsiString(), &narrow), S_OK);
    ASSERT_EQ(answer(c.answer.get(), TypeInfoWideString(), &wide), S_OK);
    ASSERT_EQ(answer(c.answer.get(), TypeInfoUnicodeString(), &unicode), S_OK);
    EXPECT_EQ(narrow, c.expectedNarrow);
    EXPECT_EQ(wide, c.expectedWide);
    EXPECT_EQ(unicode, c.expectedWide);
  }
}

TEST_F(ComObjCallTest, InterfaceVariantAndEmptyResults) {
  auto dispatchObject = vdNewAutoObject<TvdAutoIntfObject>();
  IntfPtr<ICreateErrorInfo> plain;  // an object without IDispatch
  ASSERT_EQ(CreateErrorInfo(plain), S_OK);

  IntfPtr<IUnknown> unknown;
  IntfPtr<IDispatch> dispatch;
  const OleVariant asDispatch(static_cast<IDispatch*>(dispatchObject.get()), VT_DISPATCH);
  // An interface place accepts a dispatch variant as well, and the pointer that comes back must be
  // the IUnknown of the very same object.
  ASSERT_EQ(answer(asDispatch.get(), TypeInfoIInterface(), &unknown), S_OK);
  EXPECT_EQ(unknown.get(), static_cast<IUnknown*>(dispatchObject.get()));
  ASSERT_EQ(answer(asDispatch.get(), TypeInfoIDispatch(), &dispatch), S_OK);
  EXPECT_EQ(dispatch.get(), static_cast<IDispatch*>(dispatchObject.get()));

  const OleVariant asUnknown(static_cast<IDispatch*>(dispatchObject.get()), VT_UNKNOWN);
  // Emptied first, because the pointer from the step above is the expected one and would hide a
  // call that wrote nothing.
  dispatch.reset();
  ASSERT_EQ(answer(asUnknown.get(), TypeInfoIDispatch(), &dispatch), S_OK);
  EXPECT_EQ(dispatch.get(), static_cast<IDispatch*>(dispatchObject.get())) << "it answers IDispatch";
  const OleVariant plainUnknown(static_cast<ICreateErrorInfo*>(plain.get()), VT_UNKNOWN);
  // The place still holds the object of the step before, so the call has to clear it. A missing
  // interface is no error here: the result is S_OK and the caller must test the pointer.
  ASSERT_EQ(answer(plainUnknown.get(), TypeInfoIDispatch(), &dispatch), S_OK);
  EXPECT_FALSE(dispatch) << "an IDispatch place stays empty for an object without it";

  OleVariant whole;
  // The temporary variant lives until the end of the whole expression, which covers the call that
  // reads it.
  ASSERT_EQ(answer(OleVariant(u"all of it").get(), TypeInfoOleVariant(), &whole), S_OK);
  EXPECT_EQ(std::u16string(whole.get().bstrVal), u"all of it");
  // The place holds a string from the step above, and the integer has to replace it, type
  // included.
  ASSERT_EQ(answer(OleVariant(int32_t{4}).get(), TypeInfoVariant(), &whole), S_OK);
  EXPECT_EQ(whole.vt(), VT_I4);

  // Neither type carries a value, so the call succeeds and leaves the place alone. A caller that
  // needs a defined value must set it beforehand, as with 99 here.
  for (VARTYPE nothing : {VT_EMPTY, VT_NULL}) {
    int32_t untouched = 99;
    ASSERT_EQ(answer(variantOf(nothing, 0), TypeInfoInteger(), &untouched), S_OK);
    EXPECT_EQ(untouched, 99);
  }
}

TEST_F(ComObjCallTest, ResultsThatDoNotFitTheirPlaceRaise) {
  static int32_t referenced = 1;
  auto object = vdNewAutoObject<TvdAutoIntfObject>();
  const OleVariant dispatch(static_cast<IDispatch*>(object.get()), VT_DISPATCH);
  const OleVariant text(u"1");
  struct Case {
    const char* why;
    VARIANTARG answer;
    const TTypeInfo* place;
    std::string message;
  };
  // The number in the message is the variant type in hexadecimal: VT_BOOL is 11 and shows as B,
  // VT_INT is 22 and shows as 16, and an integer by reference shows as 4003 with the reference
  // flag included. Kinds are not converted into each other, even where no digits would be lost:
  // the integer 1 does not go into a Double, nor a double into a TDateTime.
  const Case cases[] = {
      {"an integer into a WideString", variantOf(VT_I4, 1), &TypeInfoWideString(),
       "Invalid type(s) for result output [varType = 3]."},
      {"an integer into a Double", variantOf(VT_I4, 1), &TypeInfoDouble(),
       "Invalid type(s) for result output [varType = 3]."},
      {"a string into an Integer", text.get(), &TypeInfoInteger(),
       "Invalid type(s) for result output [varType = 8]."},
      {"currency into a Double", variantOf(VT_CY, 1), &TypeInfoDouble(),
       "Invalid type(s) for result output [varType = 6]."},
      {"a Boolean into an Integer", variantOf(VT_BOOL, -1), &TypeInfoInteger(),
       "Invalid type(s) for result output [varType = B]."},
      {"a double into a TDateTime", realOf(VT_R8, 1), &TypeInfoDateTime(),
       "Invalid type(s) for result output [varType = 5]."},
      {"an error code", variantOf(VT_ERROR, 1), &TypeInfoInteger(), "Invalid type(s) for result output [varType = A]."},
      {"VT_INT is not among the integers", variantOf(VT_INT, 1), &TypeInfoInteger(),
       "Invalid type(s) for result output [varType = 16]."},
      {"a dispatch into a string", dispatch.get(), &TypeInfoAnsiString(),
       "Invalid type(s) for result output [varType = 9]."},
      {"an integer by reference into a string", refOf(VT_I4, &referenced), &TypeInfoAnsiString(),
       "Invalid type(s) for result output [varType = 4003]."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    alignas(16) uint8_t place[32] = {};
    std::string narrow;
    std::u16string wide;
    // A string place is written as a string object, so it needs a real one; the zeroed bytes serve
    // only for the plain types. A new row with another string type needs its own branch here.
    void* target = c.place == &TypeInfoAnsiString() ? static_cast<void*>(&narrow)
                   : c.place == &TypeInfoWideString() ? static_cast<void*>(&wide)
                                                      : static_cast<void*>(place);
    EXPECT_EQ(messageOf([&] { answer(c.answer, *c.place, target); }), c.message);
  }
}

TEST_F(ComObjCallTest, VariantsReferringToVariantsStopAfterTenLevels) {
  // Entries 0 to 10 each refer to the next one and entry 11 holds the integer. A limit is needed
  // because a variant that refers to itself would otherwise be followed without end.
  std::vector<VARIANTARG> chain(12);
  chain.back() = variantOf(VT_I4, 1);
  // Stores addresses of elements, so the vector must not grow after this line.
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) chain[i] = refOf(VT_VARIANT, &chain[i + 1]);
  int32_t value = 0;
  EXPECT_EQ(messageOf([&] { answer(chain[0], TypeInfoInteger(), &value); }), "Too much recursive calls.");
  // The levels count the variants passed through: from entry 2 to entry 11 there are ten, the last
  // allowed number, while starting at entry 0 makes twelve.
  EXPECT_EQ(answer(chain[2], TypeInfoInteger(), &value), S_OK) << "ten levels still convert";
  EXPECT_EQ(value, 1);
}

TEST_F(ComObjCallTest, ArgumentsComeBackAsTheyWentThroughAnEcho) {
  auto object = vdNewAutoObject<TvdAutoIntfObject>();
  // Every variable starts with a value that fails its check, so a place that was not written
  // cannot pass for a good result.
  int32_t integer = 0;
  bool boolean = false;
  uint8_t byte = 0;
  double real = 0;
  float single = 0;
  std::string narrow;
  std::u16string wide;
  int64_t currency = 0, big = 0;
  double date = 0;
  OleVariant variant;
  IntfPtr<IUnknown> unknown;
  struct Case {
    const char* why;
    TvdArgList args;
    const TTypeInfo* place;
    // Takes no argument because each lambda captures its own variable by reference and looks at it
    // after the call.
    std::function<bool()> check;
  };
  // Each row sends a value out as an argument and takes it back as a result, so an error in either
  // direction shows. The 8-bit text is written as two literals because a hexadecimal escape runs
  // on as long as hex digits follow, and the "e" would become part of it.
  const Case cases[] = {
      {"integer", {int32_t{VT_I4}, int32_t{-123456}}, &TypeInfoInteger(), [&] { return integer == -123456; }},
      {"Boolean", {int32_t{VT_BOOL}, true}, &TypeInfoBoolean(), [&] { return boolean; }},
      {"character", {int32_t{VT_UI1}, 'z'}, &TypeInfoByte(), [&] { return byte == 'z'; }},
      {"double", {int32_t{VT_R8}, 3.25}, &TypeInfoDouble(), [&] { return real == 3.25; }},
      {"single", {int32_t{VT_R4}, 3.25}, &TypeInfoSingle(), [&] { return single == 3.25f; }},
      {"date", {int32_t{VT_DATE}, 45123.75}, &TypeInfoDateTime(), [&] { return date == 45123.75; }},
      {"8-bit string", {int32_t{VT_BSTR}, std::string("Stra\xDF" "e")}, &TypeInfoAnsiString(),
       [&] { return narrow == "Stra\xDF" "e"; }},
      {"UTF-16 string", {int32_t{VT_BSTR}, std::u16string(u"\u05E9\u05DC\u05D5\u05DD")}, &TypeInfoWideString(),
       [&] { return wide == u"\u05E9\u05DC\u05D5\u05DD"; }},
      {"currency", {int32_t{VT_CY}, TvdCurrency{-50000}}, &TypeInfoCurrency(), [&] { return currency == -50000; }},
      {"64-bit integer", {int32_t{VT_I8}, int64_t{-(int64_t{1} << 50)}}, &TypeInfoInt64(),
       [&] { return big == -(int64_t{1} << 50); }},
      {"variant", {int32_t{VT_VARIANT}, OleVariant(u"whole")}, &TypeInfoOleVariant(),
       [&] { return variant.vt() == VT_BSTR && std::u16string(variant.get().bstrVal) == u"whole"; }},
      {"interface", {int32_t{VT_UNKNOWN}, IntfPtr<IUnknown>(static_cast<IDispatch*>(object.get()))},
       &TypeInfoIInterface(), [&] { return unknown.get() == static_cast<IUnknown*>(object.get()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Finds the variable that fits the place type. Whatever matches no branch ends at the
    // interface pointer, so a row with a new place type needs a branch of its own, or its result
    // would be written over that pointer.
    void* place = c.place == &TypeInfoInteger()       ? static_cast<void*>(&integer)
                  : c.place == &TypeInfoBoolean()     ? static_cast<void*>(&boolean)
                  : c.place == &TypeInfoByte()        ? static_cast<void*>(&byte)
                  : c.place == &TypeInfoDouble()      ? static_cast<void*>(&real)
                  : c.place == &TypeInfoSingle()      ? static_cast<void*>(&single)
                  : c.place == &TypeInfoDateTime()    ? static_cast<void*>(&date)
                  : c.place == &TypeInfoAnsiString()  ? static_cast<void*>(&narrow)
                  : c.place == &TypeInfoWideString()  ? static_cast<void*>(&wide)
                  : c.place == &TypeInfoCurrency()    ? static_cast<void*>(&currency)
                  : c.place == &TypeInfoInt64()       ? static_cast<void*>(&big)
                  : c.place == &TypeInfoOleVariant()  ? static_cast<void*>(&variant)
                                                      : static_cast<void*>(&unknown);
    ASSERT_EQ(client->Call(DISPID_echo, c.args, *c.place, place), S_OK);
    EXPECT_TRUE(c.check());
  }
}

}  // namespace
}  // namespace vd

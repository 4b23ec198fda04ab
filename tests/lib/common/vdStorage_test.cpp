/*
 * Exercises the registry-backed settings storage by writing through it and inspecting the raw
 * registry values, or by planting raw values and reading them through it. Paths are first reduced
 * to a plain form, then counted from a root and a current path, and possibly handed to another
 * storage that serves part of the tree. On top of single values stand sets, lists, collections and
 * whole objects, which become folders of values. Options choose between text and binary forms for
 * writing, while reading accepts several forms whatever the option.
 */
#include "lib/common/vdStorage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/common/vdRegistryStorage.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "tests/lib/common/ExceptionText.h"
#include "tests/lib/common/RegistryPeek.h"
#include "tests/lib/common/StorageSample.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

using platform::RegAccess;
using platform::RegKey;
using platform::RegResult;
using platform::RegRoot;
using platform::RegType;
using platform::RegValue;
using test::exceptionText;

using test::narrow;

RegKey userKey(std::u16string_view path) { return test::createKey(RegRoot::CurrentUser, path); }

// Reads around the storage under test, so that an error made alike in writing and reading can't
// hide. A value that isn't there comes back with the type None.
RegValue stored(std::u16string_view key, std::u16string_view name) {
  return test::stored(RegRoot::CurrentUser, key, name);
}

// A value of another type yields a marker text, so a check on the text fails visibly when the
// storage chose a number or binary form.
std::u16string storedText(std::u16string_view key, std::u16string_view name) {
  const RegValue value = stored(key, name);
  return value.type == RegType::Sz ? platform::decodeRegString(value.data) : u"<not a string>";
}

// A key that can't be opened gives an empty list, the same as a key without values. The names keep
// the order in which the registry lists them, and the tests compare that order too.
std::vector<std::u16string> valueNames(std::u16string_view key) {
  std::vector<std::u16string> names;
  RegKey opened;
  std::vector<platform::RegValueInfo> values;
  if (RegKey::root(RegRoot::CurrentUser).open(key, RegAccess::Read, opened) == RegResult::Success &&
      opened.values(values) == RegResult::Success) {
    for (const auto& v : values) names.push_back(v.name);
  }
  return names;
}

class StorageTest : public testing::Test {
 protected:
  StorageTest() { storage.SetRoot(u"Software\\Test"); }

  // Declared before the storage, so it is built first and destroyed last, and the storage lives
  // wholly within the sandbox.
  test::TestSandbox sandbox;
  TvdAppRegistryStorage storage;
};

// The parts are joined from left to right and dots are resolved on the joined path. For "a\b" and
// "..\c" the ".." removes "b", which leaves "a\c". In "a" with "....\b" the four dots would climb
// three levels, but only "a" is there to remove, so the result is "b".
TEST(vdStorage, OptimizePathsClimbsDotsAndRestartsAtAbsoluteParts) {
  struct Case {
    std::vector<std::u16string> paths;
    std::u16string expected;
  } cases[] = {
      {{u"a\\b", u"..\\c"}, u"a\\c"},
      {{u"a", u"\\x\\y"}, u"x\\y"},           // a later absolute part starts afresh
      {{u"a\\b\\c", u"..."}, u"a"},           // n dots climb n - 1 levels
      {{u"", u""}, u""},
      {{}, u""},
      {{u"\\a\\\\b\\"}, u"a\\b"},             // empty elements dropped, no leading or trailing "\"
      {{u"a\\.\\b"}, u"a\\b"},
      {{u"a", u"..", u".."}, u""},            // never above the root
      {{u"a", u"....\\b"}, u"b"},
      {{u"\\x", u"y"}, u"x\\y"},              // the first path's "\" changes nothing
      {{u"a", u"\\b", u"c"}, u"b\\c"},
      {{u" "}, u""},                          // blank is empty
      {{u"a b\\c"}, u"a b\\c"},
  };
  for (const auto& c : cases) EXPECT_EQ(narrow(OptimizePaths(c.paths)), narrow(c.expected));
}

TEST_F(StorageTest, AbsolutePathsCountFromTheRootAndRelativeOnesFromTheCurrentPath) {
  storage.SetRoot(u"Software\\Vendalore\\Dialogs");
  // A relative current path is kept below the root. "FavFolders" is therefore looked up below
  // "OpenDialog", while "\X" skips "OpenDialog" but not the root.
  storage.SetPath(u"OpenDialog");
  EXPECT_EQ(narrow(storage.GetAbsolutePath(u"FavFolders")), "Software\\Vendalore\\Dialogs\\OpenDialog\\FavFolders");
  EXPECT_EQ(narrow(storage.GetAbsolutePath(u"\\X")), "Software\\Vendalore\\Dialogs\\X");
  EXPECT_EQ(narrow(storage.GetAbsolutePath(u"..\\Y")), "Software\\Vendalore\\Dialogs\\Y");
  // Four climbs meet only one level, "OpenDialog", and the rest have no effect. The root is a
  // floor that no path can get below.
  EXPECT_EQ(narrow(storage.GetAbsolutePath(u"..\\..\\..\\..\\Z")), "Software\\Vendalore\\Dialogs\\Z");
  // With an empty root an absolute path is returned without a leading "\", since the registry key
  // is opened relative to its hive.
  storage.SetRoot(u"");
  EXPECT_EQ(narrow(storage.GetAbsolutePath(u"\\X\\.\\Y")), "X\\Y");
}

TEST_F(StorageTest, ValuesLandWhereThePathsSay) {
  storage.SetPath(u"Current");
  storage.WriteInteger(u"A", 1);             // relative
  storage.WriteInteger(u"..\\B", 2);         // one level up: the root
  storage.WriteInteger(u"\\Abs\\C", 3);      // from the root
  // "Sub" is entered and left again before "D", so the value lands in "Current" and no "Sub" is
  // part of its path.
  storage.WriteInteger(u"Sub\\.\\..\\D", 4);
  storage.WriteInteger(u"\\..\\..\\E", 5);   // cannot climb above the root
  EXPECT_EQ(stored(u"Software\\Test\\Current", u"A").data, platform::encodeRegDword(1));
  EXPECT_EQ(stored(u"Software\\Test", u"B").data, platform::encodeRegDword(2));
  EXPECT_EQ(stored(u"Software\\Test\\Abs", u"C").data, platform::encodeRegDword(3));
  EXPECT_EQ(stored(u"Software\\Test\\Current", u"D").data, platform::encodeRegDword(4));
  EXPECT_EQ(stored(u"Software\\Test", u"E").data, platform::encodeRegDword(5));
  // The absolute and the relative spelling must reach the same value while "Current" is the
  // current path. The default 0 differs from the stored 1, so a missed value would show.
  EXPECT_EQ(storage.ReadInteger(u"\\Current\\A", 0), 1);
  EXPECT_EQ(storage.ReadInteger(u"A", 0), 1);
}

TEST_F(StorageTest, PathsThatNameNoValueAreInvalid) {
  // Each of these reduces to nothing: "a\.." enters "a" and leaves it again. No last element
  // remains to serve as the value's name, so reading raises the error instead of giving the
  // default, and writing raises it as well.
  for (const char16_t* path : {u"", u".", u"..", u"\\", u"a\\.."}) {
    EXPECT_EQ(exceptionText([&] { storage.ReadInteger(path, 0); }), "EvdStorageAppStorageError: Invalid path")
        << narrow(path);
    EXPECT_EQ(exceptionText([&] { storage.WriteString(path, u"x"); }), "EvdStorageAppStorageError: Invalid path");
  }
}

// Writing uses the first word of the true or false list, and reading compares with every word in
// any letter case. A text that is no word is tried as an integer, where nonzero means true, and
// what is neither gives the default.
TEST_F(StorageTest, BooleansAreWrittenAsTheFirstWordAndReadByEveryWord) {
  storage.WriteBoolean(u"T", true);
  storage.WriteBoolean(u"F", false);
  EXPECT_EQ(narrow(storedText(u"Software\\Test", u"T")), "TRUE");
  EXPECT_EQ(narrow(storedText(u"Software\\Test", u"F")), "FALSE");

  const RegKey key = userKey(u"Software\\Test");
  struct Case {
    std::u16string text;
    bool defaultValue;
    bool expected;
  } cases[] = {
      {u"yes", false, true}, {u"Y", false, true},   {u"true", false, true}, {u"N", true, false},
      {u"no", true, false},  {u"7", false, true},   // not a word: the integer form
      {u"0", true, false},   {u"maybe", true, true}, {u"maybe", false, false}, {u"", true, true},
  };
  for (const auto& c : cases) {
    key.writeString(u"V", c.text);
    EXPECT_EQ(storage.ReadBoolean(u"V", c.defaultValue), c.expected) << narrow(c.text);
  }
  // A boolean written as a number reads as that number whatever the default.
  for (bool defaultValue : {false, true}) {
    key.writeDword(u"D", 0);
    EXPECT_FALSE(storage.ReadBoolean(u"D", defaultValue));
    key.writeDword(u"D", 1);
    EXPECT_TRUE(storage.ReadBoolean(u"D", defaultValue));
  }
  EXPECT_TRUE(storage.ReadBoolean(u"Missing", true));

  // The option governs writing only: the value becomes a Dword, and reading finds the right answer
  // from the stored type.
  storage.StorageOptions().SetBooleanAsString(false);
  storage.WriteBoolean(u"N", true);
  EXPECT_EQ(stored(u"Software\\Test", u"N").type, RegType::Dword);
  EXPECT_TRUE(storage.ReadBoolean(u"N", false));
}

// Text booleans need a word for each result. As soon as one list is empty the option reads false,
// and it can't be switched on until there are words again.
TEST(vdStorageOptions, BooleanAsStringNeedsBothFirstWords) {
  TvdAppStorageOptions options;
  EXPECT_TRUE(options.BooleanAsString());
  EXPECT_EQ(narrow(options.DefaultTrueString()), "TRUE");
  options.SetBooleanStringTrueValues(u"");
  EXPECT_FALSE(options.BooleanAsString());
  // The true list is still empty here, so the request has no effect.
  options.SetBooleanAsString(true);
  EXPECT_FALSE(options.BooleanAsString());
  // Blanks around a word are ignored when words are picked or compared, yet the list itself is
  // kept as given, as the check on the copy shows.
  options.SetBooleanStringTrueValues(u" Ja , J");
  options.SetBooleanAsString(true);
  EXPECT_TRUE(options.BooleanAsString());
  EXPECT_EQ(narrow(options.DefaultTrueString()), "Ja");
  EXPECT_TRUE(options.IsValueTrueString(u"j"));
  // The text must equal one whole word. "Ja," does occur within the list's text but is no word of
  // it, so a plain substring search would be wrong.
  EXPECT_FALSE(options.IsValueTrueString(u"Ja,"));

  TvdAppStorageOptions copy;
  copy.Assign(&options);
  EXPECT_EQ(narrow(copy.BooleanStringTrueValues()), " Ja , J");
  EXPECT_TRUE(copy.BooleanAsString());
  // The options publish their properties like any stored object. The count and the last name pin
  // down the published list, so adding, removing or reordering a property shows up here.
  EXPECT_EQ(TvdCustomAppStorage::PublishedCount(&options), 10);
  EXPECT_EQ(TvdCustomAppStorage::PublishedName(&options, 9), "DefaultIfValueNotExists");
}

// The elements count from zero in the order skRed, skGreen, skBlue, skWhite. Text is matched as a
// name first without regard to case, then as a number, and a number outside the type gives the
// default.
TEST_F(StorageTest, EnumerationsAreWrittenByNameAndReadByNameOrNumber) {
  const TTypeInfo& kind = test::TypeInfoSampleKind();
  storage.WriteEnumeration(u"E", kind, test::skBlue);
  EXPECT_EQ(narrow(storedText(u"Software\\Test", u"E")), "skBlue");
  EXPECT_EQ(storage.ReadEnumeration(u"E", kind, test::skRed), test::skBlue);

  const RegKey key = userKey(u"Software\\Test");
  struct Case {
    std::u16string text;
    int64_t expected;
  } cases[] = {
      {u"SKGREEN", test::skGreen},
      {u"3", test::skWhite},  // an integer text
      {u"9", test::skRed},    // no element of the type: the default
      {u"-1", test::skRed},
      {u"junk", test::skRed},
  };
  for (const auto& c : cases) {
    key.writeString(u"E", c.text);
    EXPECT_EQ(storage.ReadEnumeration(u"E", kind, test::skRed), c.expected) << narrow(c.text);
  }
  // With names switched off the ordinal is written as a Dword, so skGreen becomes 1.
  storage.StorageOptions().SetEnumerationAsString(false);
  storage.WriteEnumeration(u"N", kind, test::skGreen);
  EXPECT_EQ(stored(u"Software\\Test", u"N").data, platform::encodeRegDword(1));

  storage.WriteEnumeration(u"B", TypeInfoBoolean(), 1);  // booleans go as booleans
  EXPECT_EQ(narrow(storedText(u"Software\\Test", u"B")), "TRUE");
  // The stored word "TRUE" is read through a different boolean type and still gives 1. The result
  // doesn't depend on which boolean type wrote the value.
  EXPECT_EQ(storage.ReadEnumeration(u"B", TypeInfoLongBool(), 0), 1);

  // Only ordinal types can go through the enumeration calls. Floats and strings are rejected
  // before the stored value matters, so not even the default is returned.
  EXPECT_EQ(exceptionText([&] { storage.ReadEnumeration(u"B", TypeInfoDouble(), 0); }),
            "EvdStorageAppStorageError: Invalid type");
  EXPECT_EQ(exceptionText([&] { storage.WriteEnumeration(u"B", TypeInfoUnicodeString(), 0); }),
            "EvdStorageAppStorageError: Invalid type");
}

// A type may attach names to some of its integers. A named number is stored as its name and any
// other as a Dword, so both forms can occur for the same property and both must be readable.
TEST_F(StorageTest, IntegersWithNamedConstantsUseTheNames) {
  const TTypeInfo& color = test::TypeInfoSampleColor();
  storage.WriteEnumeration(u"C", color, 0x0000FF);
  EXPECT_EQ(narrow(storedText(u"Software\\Test", u"C")), "clRed");
  storage.WriteEnumeration(u"Other", color, 0x123456);  // no name: the number
  EXPECT_EQ(stored(u"Software\\Test", u"Other").type, RegType::Dword);
  const RegKey key = userKey(u"Software\\Test");
  key.writeString(u"C", u"CLWHITE");
  EXPECT_EQ(storage.ReadEnumeration(u"C", color, 0), 0xFFFFFF);
  // Text that matches no constant is read as a number, so "42" gives 42 and not the default 0.
  key.writeString(u"C", u"42");
  EXPECT_EQ(storage.ReadEnumeration(u"C", color, 0), 42);
  // With the option off even a named number is written as a Dword, replacing the text stored under
  // the same name.
  storage.StorageOptions().SetTypedIntegerAsString(false);
  storage.WriteEnumeration(u"C", color, 0x0000FF);
  EXPECT_EQ(stored(u"Software\\Test", u"C").type, RegType::Dword);
  // Characters go as their codes; values are cut to the type's width.
  storage.WriteEnumeration(u"Ch", TypeInfoWideChar(), 0x05D0);
  EXPECT_EQ(storage.ReadEnumeration(u"Ch", TypeInfoWideChar(), 0), 0x05D0);
  // 300 is 0x12C, whose low byte 0x2C is 44. That is below 128, so the signed and the unsigned
  // byte type give the same result.
  storage.WriteInteger(u"Wide", 300);
  EXPECT_EQ(storage.ReadEnumeration(u"Wide", TypeInfoByte(), 0), 44);
  EXPECT_EQ(storage.ReadEnumeration(u"Wide", TypeInfoShortInt(), 0), 44);
}

// By default a set becomes a folder with one boolean per possible element, which lets a reader
// tell a false element from one that was not stored. With the option on it becomes a single
// bracketed text.
TEST_F(StorageTest, SetsAreFoldersOfBooleansOrOneText) {
  const TTypeInfo& kinds = test::TypeInfoSampleKinds();
  const TvdSet value = TvdSet().set(test::skRed).set(test::skBlue);
  storage.WriteSet(u"Kinds", kinds, value);
  // One value per element, each present even when false.
  EXPECT_EQ(valueNames(u"Software\\Test\\Kinds"),
            (std::vector<std::u16string>{u"skRed", u"skGreen", u"skBlue", u"skWhite"}));
  EXPECT_EQ(narrow(storedText(u"Software\\Test\\Kinds", u"skGreen")), "FALSE");
  EXPECT_EQ(storage.ReadSet(u"Kinds", kinds, TvdSet()), value);

  // Elements of an integer set have no names, so the value name is built from the number, starting
  // with "Int_0".
  storage.WriteSet(u"Digits", test::TypeInfoDigits(), TvdSet().set(1));
  EXPECT_EQ(valueNames(u"Software\\Test\\Digits").front(), u"Int_0");
  const TTypeInfo chars = makeSetTypeInfo("TChars", TypeInfoChar());
  // Value names ignore letter case: a small letter has a name of its own, apart from its capital.
  const TvdSet letters = TvdSet().set(' ').set('a').set('B').set('\\');
  storage.WriteSet(u"Chars", chars, letters);
  EXPECT_EQ(narrow(storedText(u"Software\\Test\\Chars", u"Char#32")), "TRUE");
  EXPECT_EQ(narrow(storedText(u"Software\\Test\\Chars", u"Char#97")), "TRUE");
  EXPECT_EQ(narrow(storedText(u"Software\\Test\\Chars", u"Char_A")), "FALSE");
  EXPECT_EQ(narrow(storedText(u"Software\\Test\\Chars", u"Char_B")), "TRUE");
  EXPECT_EQ(storage.ReadSet(u"Chars", chars, TvdSet()), letters);

  storage.StorageOptions().SetSetAsString(true);
  // Neighbouring elements are joined to a range: 3, 4 and 5 become "3..5", while 0 and 9 stand
  // alone.
  storage.WriteSet(u"Text", test::TypeInfoDigits(), TvdSet().set(0).set(3).set(4).set(5).set(9));
  EXPECT_EQ(narrow(storedText(u"Software\\Test", u"Text")), "[0, 3..5, 9]");
  EXPECT_EQ(storage.ReadSet(u"Text", test::TypeInfoDigits(), TvdSet()),
            TvdSet().set(0).set(3).set(4).set(5).set(9));
  // One unknown name spoils the whole text: skRed is valid, but no partial set is returned. The
  // error reaches the caller unless DefaultIfReadConvertError is set, and then the caller's
  // default is returned whole.
  userKey(u"Software\\Test").writeString(u"Bad", u"[skRed, skPurple]");
  EXPECT_EQ(exceptionText([&] { storage.ReadSet(u"Bad", kinds, TvdSet()); }),
            "EConvertError: Invalid set element: skPurple");
  storage.StorageOptions().SetDefaultIfReadConvertError(true);
  EXPECT_EQ(storage.ReadSet(u"Bad", kinds, TvdSet().set(test::skWhite)), TvdSet().set(test::skWhite));

  // A set needs an ordinal element type. The check comes even for an empty set, where no element
  // would have to be named.
  const TTypeInfo floats = makeSetTypeInfo("TFloats", TypeInfoDouble());
  EXPECT_EQ(exceptionText([&] { storage.WriteSet(u"X", floats, TvdSet()); }),
            "EvdStorageAppStorageError: Unknown base type for given set");
}

TEST_F(StorageTest, FloatsKeepEveryBitInBothForms) {
  // 3.4e-4940 and 1.18e4932 lie far outside the range of a double, and a third has no finite
  // binary form. A detour through double, or too few digits in the text form, would change them.
  const long double values[] = {0.1L, -0.0L, 1e300L, 1.0L / 3, 3.4e-4940L, 1.18e4932L, 42};
  for (bool asString : {false, true}) {
    storage.StorageOptions().SetFloatAsString(asString);
    for (long double v : values) {
      storage.WriteFloat(u"F", v);
      EXPECT_EQ(stored(u"Software\\Test", u"F").type, asString ? RegType::Sz : RegType::Binary);
      // The default 7 is none of the values, so a failed read can't pass for a good one.
      EXPECT_EQ(storage.ReadFloat(u"F", 7), v) << static_cast<double>(v) << " as string " << asString;
    }
  }
  // The loop ended with the text form switched on. The text has just as many digits as are needed
  // to get the same value back, not the full expansion of the binary number.
  storage.WriteFloat(u"Short", 0.1L);
  EXPECT_EQ(narrow(storedText(u"Software\\Test", u"Short")), "0.1");

  const RegKey key = userKey(u"Software\\Test");
  key.writeString(u"Comma", u"1,5");  // the other separator reads too
  EXPECT_EQ(storage.ReadFloat(u"Comma", 0), 1.5L);
  storage.StorageOptions().SetFloatAsString(false);
  EXPECT_EQ(storage.ReadFloat(u"Comma", 0), 1.5L);  // a float stored as text
  key.writeString(u"Junk", u"abc");
  key.writeDword(u"Dword", 5);
  // This replaces the text "0.1" under the same name with three bytes, too few for any stored
  // float.
  key.writeBinary(u"Short", std::vector<uint8_t>{1, 2, 3});
  for (const char16_t* name : {u"Junk", u"Dword", u"Short", u"Missing"}) {
    EXPECT_EQ(storage.ReadFloat(name, 2.5L), 2.5L) << narrow(name);  // never garbage, never an error
  }
}

// The date is written year first whatever the local settings, and the milliseconds are added only
// when they aren't zero. Reading is strict, so a text that doesn't fit exactly gives the default.
TEST_F(StorageTest, DateTimesAreInternationalTextsWithTheirMilliseconds) {
  const TDateTime plain = EncodeDateTime(2025, 1, 2, 3, 4, 5, 0);
  const TDateTime precise = EncodeDateTime(2025, 1, 2, 3, 4, 5, 678);
  storage.WriteDateTime(u"Plain", plain);
  storage.WriteDateTime(u"Precise", precise);
  EXPECT_EQ(narrow(storedText(u"Software\\Test", u"Plain")), "2025-01-02 03:04:05");
  EXPECT_EQ(narrow(storedText(u"Software\\Test", u"Precise")), "2025-01-02 03:04:05.678");
  // The text is taken apart and the number computed anew from its fields, so a tiny rounding
  // difference is allowed. The binary form further down must match exactly.
  EXPECT_DOUBLE_EQ(storage.ReadDateTime(u"Plain", 0), plain);
  EXPECT_DOUBLE_EQ(storage.ReadDateTime(u"Precise", 0), precise);
  const RegKey key = userKey(u"Software\\Test");
  // In order: a day that February lacks, a second with one digit, a letter behind the
  // milliseconds, and an empty text. All four must give the default 1.5.
  for (const char16_t* text : {u"2024-02-30 10:00:00", u"2024-02-01 10:00:0", u"2024-02-01 10:00:00.12x", u""}) {
    key.writeString(u"Bad", text);
    EXPECT_EQ(storage.ReadDateTime(u"Bad", 1.5), 1.5) << narrow(text);
  }
  storage.StorageOptions().SetDateTimeAsString(false);
  storage.WriteDateTime(u"Binary", precise);
  EXPECT_EQ(stored(u"Software\\Test", u"Binary").type, RegType::Binary);
  EXPECT_EQ(storage.ReadDateTime(u"Binary", 0), precise);
}

TEST_F(StorageTest, TextsComeBackExactly) {
  const std::u16string texts[] = {u"", u"x", u"last char", u"\u05E9\u05DC\u05D5\u05DD \u20AC",
                                  std::u16string(u"in\0side", 7)};
  for (const auto& text : texts) {
    storage.WriteString(u"S", text);
    // The default is a text of its own, so a stored empty text can be told from a missing value.
    EXPECT_EQ(storage.ReadString(u"S", u"default"), text);
  }
  // Data written by others: a text without its terminating NUL keeps its last character.
  const RegKey key = userKey(u"Software\\Test");
  const std::vector<uint8_t> noNul = {'a', 0, 'b', 0};
  key.setValue(u"Raw", RegType::Sz, noNul);
  EXPECT_EQ(narrow(storage.ReadString(u"Raw")), "ab");
  // Binary data is taken as UTF-16 text, here two units. A Dword is not turned into digits and
  // gives the default instead.
  key.setValue(u"Bin", RegType::Binary, noNul);
  EXPECT_EQ(narrow(storage.ReadString(u"Bin")), "ab");
  key.writeDword(u"Dword", 3);
  EXPECT_EQ(narrow(storage.ReadString(u"Dword", u"d")), "d");
  EXPECT_EQ(narrow(storage.ReadString(u"Missing", u"d")), "d");
  // Even with this option off, a missing text still gives the caller's default.
  storage.StorageOptions().SetDefaultIfValueNotExists(false);
  EXPECT_EQ(narrow(storage.ReadString(u"Missing", u"d")), "d");
}

// An 8-bit text is stored as a string when the system code page can carry its bytes there and
// back, and as raw binary when it can't. Reading looks at the stored type, so the caller gets the
// same bytes either way.
TEST_F(StorageTest, EightBitTextsComeBackByteForByte) {
  std::string every;
  for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
  storage.WriteAnsiString(u"A", every);
  EXPECT_EQ(stored(u"Software\\Test", u"A").type, RegType::Sz);  // 1252 carries every byte
  EXPECT_EQ(storage.ReadAnsiString(u"A"), every);

  // The code page is shared by the whole process, so the old one is kept and put back at the end
  // for the tests that follow.
  const unsigned previous = platform::systemCodePage();
  ASSERT_TRUE(platform::setSystemCodePage(932));
  const std::string valid = "\x93\xfa\x96\x7b";  // two Japanese characters
  // In code page 932 the byte 0x81 needs a trail byte, and 0x20 can't be one. Converting this text
  // to Unicode and back would not return the same bytes, which is why it must go as Binary.
  const std::string broken = "a\x81\x20\xff";      // a lead byte without its trail byte
  storage.WriteAnsiString(u"Valid", valid);
  storage.WriteAnsiString(u"Broken", broken);
  EXPECT_EQ(stored(u"Software\\Test", u"Valid").type, RegType::Sz);
  EXPECT_EQ(stored(u"Software\\Test", u"Broken").type, RegType::Binary);
  EXPECT_EQ(storage.ReadAnsiString(u"Valid"), valid);
  EXPECT_EQ(storage.ReadAnsiString(u"Broken"), broken);
  platform::setSystemCodePage(previous);
}

TEST_F(StorageTest, AShorterListReplacesALongerOneCompletely) {
  TTntStringList five;
  for (const char16_t* s : {u"a", u"b", u"c", u"d", u"e"}) five.Add(s);
  storage.WriteStringList(u"List", five);
  TTntStringList three;
  for (const char16_t* s : {u"x", u"", u"z"}) three.Add(s);  // an empty item stays an item
  // Five items are on record from the first write. Item3 and Item4 must be deleted, as leftovers
  // would otherwise stay in the folder beyond the new Count of 3.
  storage.WriteStringList(u"List", three);
  EXPECT_EQ(valueNames(u"Software\\Test\\List"), (std::vector<std::u16string>{u"Count", u"Item0", u"Item1", u"Item2"}));
  EXPECT_EQ(stored(u"Software\\Test\\List", u"Count").data, platform::encodeRegDword(3));
  TTntStringList back;
  back.Add(u"kept");
  // The result is the number of items read, not the size of the list. Three items join the one
  // already there, giving four, and passing true empties the list first.
  EXPECT_EQ(storage.ReadStringList(u"List", back), 3);
  EXPECT_EQ(back.Count(), 4);  // added to what the list held
  EXPECT_EQ(storage.ReadStringList(u"List", back, true), 3);
  EXPECT_TRUE(back.Equals(three));
  EXPECT_TRUE(storage.ListExists(u"List"));

  TStringList untouched;
  untouched.Add("mine");
  // A list that isn't stored leaves the target alone even when clearing is requested, and the
  // result is then the target's own count, here 1. Callers can so fill in their defaults before
  // reading.
  EXPECT_EQ(storage.ReadStringList(u"NoList", untouched, true), 1);
  EXPECT_EQ(untouched.Get(0), "mine");
  EXPECT_FALSE(storage.ListExists(u"NoList"));

  TStringList ansi;
  // Empty items at both ends must be kept as items, and the byte 0xE9 checks that 8-bit lists keep
  // characters outside ASCII.
  for (const char* s : {"", "caf\xE9", ""}) ansi.Add(s);
  storage.WriteStringList(u"Ansi", ansi);
  TStringList ansiBack;
  EXPECT_EQ(storage.ReadStringList(u"Ansi", ansiBack), 3);
  EXPECT_TRUE(ansiBack.Equals(ansi));
}

// Writing a list touches its count and its items through paths built from the list's own. Each of
// these must stay absolute, or the items would land below "Elsewhere" while the count lies
// elsewhere.
TEST_F(StorageTest, AListAtAnAbsolutePathStaysThereWhenACurrentPathIsSet) {
  storage.SetPath(u"Elsewhere");
  TTntStringList list;
  list.Add(u"one");
  storage.WriteStringList(u"\\Lists\\L", list);
  EXPECT_EQ(narrow(storedText(u"Software\\Test\\Lists\\L", u"Item0")), "one");
  EXPECT_EQ(stored(u"Software\\Test\\Lists\\L", u"Count").data, platform::encodeRegDword(1));
  TTntStringList back;
  EXPECT_EQ(storage.ReadStringList(u"\\Lists\\L", back), 1);
  EXPECT_EQ(narrow(back.Get(0)), "one");
}

TEST_F(StorageTest, ListCallbacksSeeEveryIndexAndTheDeletedOnes) {
  // A bare count stands for an older list of four entries. Writing two entries calls the writer
  // for 0 and 1 and passes the surplus range, 2 to 3 inclusive, to the deleter.
  storage.WriteInteger(u"L\\Count", 4);
  std::vector<int> written;
  int deletedFirst = -1;
  int deletedLast = -1;
  storage.WriteList(
      u"L", nullptr, 2, u"Entry",
      [&](TvdCustomAppStorage&, const std::u16string& path, TObject*, int index, const std::u16string& name) {
        EXPECT_EQ(narrow(path), "L");
        EXPECT_EQ(narrow(name), "Entry");
        written.push_back(index);
      },
      [&](TvdCustomAppStorage&, const std::u16string&, TObject*, int first, int last, const std::u16string&) {
        deletedFirst = first;
        deletedLast = last;
      });
  EXPECT_EQ(written, (std::vector<int>{0, 1}));
  EXPECT_EQ(deletedFirst, 2);
  EXPECT_EQ(deletedLast, 3);
  int reads = 0;
  // The new count 2 was stored by WriteList itself, so the reader is called twice and not four
  // times. The callbacks alone decide what an entry holds; none is stored here.
  EXPECT_EQ(storage.ReadList(u"L", nullptr, u"Entry", [&](auto&, auto&, auto*, int, auto&) { ++reads; }), 2);
  EXPECT_EQ(reads, 2);
}

TEST_F(StorageTest, ATreeOfEveryKindOfPropertyComesBack) {
  test::TSample written;
  test::fillSample(written);
  storage.WriteObject(u"Tree", &written);
  test::TSample back;
  // Reading an object must replace the string list's contents. If the items were only added,
  // "stale" would show up among the differences.
  back.Lines->Add("stale");
  storage.ReadObject(u"Tree", &back);
  EXPECT_EQ(test::sampleDifferences(written, back), "");
  // Where the values are: one per property, lists and objects as folders.
  EXPECT_EQ(narrow(storedText(u"Software\\Test\\Tree", u"Color")), "clRed");
  EXPECT_EQ(narrow(storedText(u"Software\\Test\\Tree", u"Kind")), "skBlue");
  // This is one beyond 2 to the power of 53 in size, which a double can't hold exactly. The 64-bit
  // number is stored as decimal text and keeps its last digit.
  EXPECT_EQ(narrow(storedText(u"Software\\Test\\Tree", u"Big")), "-9007199254740993");
  EXPECT_EQ(stored(u"Software\\Test\\Tree\\Items\\Item1", u"Width").data, platform::encodeRegDword(-1));
  EXPECT_EQ(stored(u"Software\\Test\\Tree\\Child", u"Zoom").type, RegType::Binary);
}

// The translation runs for each property name in both directions, so the same handler must be set
// for reading or the value would be sought under its untranslated name.
TEST_F(StorageTest, ObjectsSkipNamesAndTranslateThem) {
  test::TSample written;
  test::fillSample(written);
  storage.OnTranslatePropertyName = [](TvdCustomAppStorage&, TObject*, std::u16string& name, bool) {
    if (name == u"Count") name = u"Number";
  };
  TStringList skip;
  skip.Add("title");  // letter case ignored
  storage.WriteObject(u"Obj", &written, true, &skip);
  EXPECT_EQ(stored(u"Software\\Test\\Obj", u"Number").data, platform::encodeRegDword(-123456));
  // The type None means that no such value exists: a skipped property isn't written at all, rather
  // than written empty.
  EXPECT_EQ(stored(u"Software\\Test\\Obj", u"Title").type, RegType::None);
  test::TSample back;
  storage.ReadObject(u"Obj", &back);
  EXPECT_EQ(back.Count, -123456);
  EXPECT_EQ(back.Title, u"");

  // Without recursion, nested objects and collections stay alone; string lists still go.
  test::TSample flat;
  // The same stored data is read with recursion off. The items are in the storage, so the count of
  // 0 shows that they were left out on reading.
  storage.ReadObject(u"Obj", &flat, false);
  EXPECT_EQ(flat.Items->Count(), 0);
  EXPECT_EQ(flat.Lines->Count(), 4);
}

// An object that stores itself. It receives the path it was written to and must build its own
// value names below it; its published Value isn't stored unless the marker class is added.
class THandled : public TPersistent, public IvdAppStorageHandler {
 public:
  std::u16string seenPath;
  int32_t Value = 5;
  void ReadFromStorage(TvdCustomAppStorage& storage, const std::u16string& basePath) override {
    seenPath = basePath;
    // The default 0 differs from the initial 5, so the test can tell a value that was read from
    // one that was not found.
    Value = storage.ReadInteger(basePath + u"\\Own", 0);
  }
  void WriteToStorage(TvdCustomAppStorage& storage, const std::u16string& basePath) override {
    storage.WriteInteger(basePath + u"\\Own", Value);
  }
  const TPropList& PublishedProps() const override {
    // Built once on first use and shared by all instances, since the list describes the class and
    // is returned by reference.
    static const TPropList props = {publishedField<THandled>("Value", TypeInfoInteger(), &THandled::Value)};
    return props;
  }
};

class THandledWithProps : public THandled, public IvdAppStoragePublishedProps {};

TEST_F(StorageTest, HandlersStoreThemselvesAndThePublishedMarkerAddsTheProperties) {
  THandled handled;
  storage.WriteObject(u"H", &handled);
  EXPECT_EQ(valueNames(u"Software\\Test\\H"), std::vector<std::u16string>{u"Own"});
  THandled back;
  storage.ReadObject(u"H", &back);
  EXPECT_EQ(narrow(back.seenPath), "H");
  EXPECT_EQ(back.Value, 5);

  THandledWithProps both;
  storage.WriteObject(u"B", &both);
  // The order shows that the handler writes first and the published properties follow.
  EXPECT_EQ(valueNames(u"Software\\Test\\B"), (std::vector<std::u16string>{u"Own", u"Value"}));
}

class TBrittleItem : public TCollectionItem {
 public:
  explicit TBrittleItem(TCollection* collection) : TCollectionItem(collection) {}
  int32_t Width = 0;
  // The range check comes before the assignment, so a refused value leaves Width as it was. The
  // exception is what makes reading this item fail.
  void SetWidth(int32_t value) {
    if (value < 0) throw EConvertError("negative width");
    Width = value;
  }
  int32_t GetWidth() const { return Width; }
  const TPropList& PublishedProps() const override {
    static const TPropList props = {
        publishedProperty<TBrittleItem>("Width", TypeInfoInteger(), &TBrittleItem::GetWidth, &TBrittleItem::SetWidth)};
    return props;
  }
};

// One bad item must not cost the others. The setter throws for the -1 of Item1, that item is
// removed again, and the width 3 of Item2 moves up to index 1.
TEST_F(StorageTest, ACollectionItemThatFailsToReadIsDropped) {
  storage.WriteInteger(u"C\\Count", 3);
  storage.WriteInteger(u"C\\Item0\\Width", 1);
  storage.WriteInteger(u"C\\Item1\\Width", -1);
  storage.WriteInteger(u"C\\Item2\\Width", 3);
  TCollection collection(TCollection::itemClass<TBrittleItem>());
  // The result is the stored count of 3, although only two items are kept, so it can't serve as a
  // loop bound for the collection.
  EXPECT_EQ(storage.ReadCollection(u"C", collection, true), 3);
  ASSERT_EQ(collection.Count(), 2);
  EXPECT_EQ(static_cast<TBrittleItem*>(collection.Items(1))->Width, 3);
}

TEST_F(StorageTest, AReadOnlyStorageIgnoresWritesAndDeletions) {
  storage.WriteInteger(u"Keep", 1);
  // From here on, writes and deletions are dropped without an error, so callers needn't check the
  // flag. Reading goes on as before, which is how the checks below see that nothing changed.
  storage.SetReadOnly(true);
  storage.WriteInteger(u"Keep", 2);
  storage.WriteString(u"New", u"x");
  storage.DeleteValue(u"Keep");
  storage.DeleteSubTree(u"Keep");
  TTntStringList list;
  list.Add(u"x");
  storage.WriteStringList(u"List", list);
  EXPECT_EQ(storage.ReadInteger(u"Keep", 0), 1);
  EXPECT_FALSE(storage.HasValue(u"New"));
  EXPECT_FALSE(storage.ListExists(u"List"));
}

TEST_F(StorageTest, ValuesFoldersAndDeletion) {
  storage.WriteInteger(u"F\\Sub\\V", 1);
  storage.WriteInteger(u"F\\W", 2);
  EXPECT_TRUE(storage.HasValue(u"F\\W"));
  // Values and folders are separate questions: "Sub" exists but only as a folder, and "W" only as
  // a value.
  EXPECT_FALSE(storage.HasValue(u"F\\Sub"));
  EXPECT_TRUE(storage.IsFolder(u"F\\Sub"));
  EXPECT_FALSE(storage.IsFolder(u"F\\W"));
  storage.DeleteValue(u"F\\W");
  EXPECT_FALSE(storage.HasValue(u"F\\W"));
  storage.DeleteValue(u"F\\W");  // already gone: nothing
  // "F" still holds "Sub" with a value in it, so the deletion has to work through the levels
  // below.
  storage.DeleteSubTree(u"F");
  EXPECT_FALSE(storage.IsFolder(u"F"));
}

// ---- Sub-storages --------------------------------------------------------------------------------------

class SubStorageTest : public StorageTest {
 protected:
  // Sets up three separate roots: paths below "a" go to the first storage, except those below
  // "a\b\c", which go to the second. The name "First" is needed for the display name of an entry.
  SubStorageTest() {
    first.SetRoot(u"Software\\First");
    second.SetRoot(u"Software\\Second");
    first.SetName("First");
    // A root path may lie above an existing one, not below it: "a\b\c" comes first.
    auto* abc = storage.SubStorages().Add();
    // The separators at both ends are dropped when the path is set, so it reads back as "a\b\c".
    abc->SetRootPath(u"\\a\\b\\c\\");
    abc->SetAppStorage(&second);
    auto* a = storage.SubStorages().Add();
    a->SetRootPath(u"a");
    a->SetAppStorage(&first);
  }
  // Members of the derived fixture are destroyed before those of its base, so both serving
  // storages go while the main storage, whose entries refer to them, still exists.
  TvdAppRegistryStorage first;
  TvdAppRegistryStorage second;
};

TEST_F(SubStorageTest, TheLongestRootPathAboveThePathServesIt) {
  EXPECT_EQ(narrow(storage.SubStorages().Items(0)->RootPath()), "a\\b\\c");
  struct Case {
    std::u16string path;
    TvdCustomAppStorage* expected;
    std::string targetPath;
  } cases[] = {
      {u"a\\b\\c\\d", &second, "\\d"},
      {u"A\\B\\C\\x\\y", &second, "\\x\\y"},  // letter case ignored
      {u"a\\b\\x", &first, "\\b\\x"},
      {u"a", &storage, "\\a"},               // equal to a root path: not below it
      {u"ab\\c", &storage, "\\ab\\c"},
  };
  for (const auto& c : cases) {
    TvdCustomAppStorage* target = nullptr;
    std::u16string targetPath;
    // The matched root path is cut off and the rest is given as an absolute path for the target:
    // "a\b\x" lies below "a", which leaves "\b\x". Whole elements are compared, so "ab\c" isn't
    // below "a". Without a match the storage serves the path itself.
    storage.ResolvePath(c.path, target, targetPath);
    EXPECT_EQ(target, c.expected) << narrow(c.path);
    EXPECT_EQ(narrow(targetPath), c.targetPath);
  }
  storage.WriteInteger(u"a\\b\\c\\d", 4);
  storage.WriteInteger(u"a\\x", 1);
  EXPECT_EQ(stored(u"Software\\Second", u"d").data, platform::encodeRegDword(4));
  EXPECT_EQ(stored(u"Software\\First", u"x").data, platform::encodeRegDword(1));
  EXPECT_EQ(storage.ReadInteger(u"a\\b\\c\\d", 0), 4);
  // The climbs take the path back to plain "a", which names an ordinary value. The default of 0 is
  // acceptable here; only an error would not be.
  EXPECT_EQ(exceptionText([&] { storage.ReadInteger(u"a\\b\\c\\..\\..\\..\\a", 0); }), "no exception");
}

TEST_F(SubStorageTest, RootPathsMustNotLieBelowEachOther) {
  // A new root path may be neither equal to an existing one nor below it, letter case ignored. So
  // "a\b" fails because of "a", and "A" because it is the same path.
  auto* item = storage.SubStorages().Add();
  EXPECT_EQ(exceptionText([&] { item->SetRootPath(u"a\\b"); }),
            "EvdStorageAppStorageError: 'a\\b' is not a unique root path");
  EXPECT_EQ(exceptionText([&] { item->SetRootPath(u"A"); }),
            "EvdStorageAppStorageError: 'A' is not a unique root path");
  EXPECT_EQ(exceptionText([&] { item->SetRootPath(u"x"); }), "no exception");
  storage.SubStorages().Delete(1);  // "a" goes; a root above "a\b\c" is allowed
  EXPECT_EQ(exceptionText([&] { item->SetRootPath(u"a"); }), "no exception");
  EXPECT_EQ(item->DisplayName(), "TvdAppSubStorage");  // no storage yet
  item->SetAppStorage(&first);
  EXPECT_EQ(item->DisplayName(), "\\a=First");
}

// Resolving a path would never end if a storage could reach itself through its sub-storages.
// Setting the storage of an entry therefore looks through the whole chain and refuses the link
// that would close a circle.
TEST_F(SubStorageTest, StoragesCannotServeThemselves) {
  auto* item = storage.SubStorages().Add();
  item->SetRootPath(u"self");
  EXPECT_EQ(exceptionText([&] { item->SetAppStorage(&storage); }),
            "EvdStorageAppStorageError: Circular reference of storages");
  // The main storage already refers to the first one, so this link back would close a circle of
  // two.
  auto* back = first.SubStorages().Add();
  back->SetRootPath(u"loop");
  EXPECT_EQ(exceptionText([&] { back->SetAppStorage(&storage); }),
            "EvdStorageAppStorageError: Circular reference of storages");
  TvdAppRegistryStorage third;
  auto* deeper = second.SubStorages().Add();
  deeper->SetRootPath(u"deeper");
  deeper->SetAppStorage(&third);
  // The search goes through the second storage to the third, which is two links away. That depth
  // is needed to refuse the link from the third storage back to the main one.
  EXPECT_TRUE(storage.ContainsStorage(&third));
  auto* loop = third.SubStorages().Add();
  loop->SetRootPath(u"up");
  EXPECT_EQ(exceptionText([&] { loop->SetAppStorage(&storage); }),
            "EvdStorageAppStorageError: Circular reference of storages");
  third.SubStorages().Clear();
  second.SubStorages().Clear();
}

TEST_F(StorageTest, DestroyingAServingStorageRemovesItsEntries) {
  // Made on the heap so that it can be freed while the storage that refers to it is still alive.
  auto* served = new TvdAppRegistryStorage;
  auto* one = storage.SubStorages().Add();
  one->SetRootPath(u"one");
  one->SetAppStorage(served);
  auto* two = storage.SubStorages().Add();
  two->SetRootPath(u"two");
  two->SetAppStorage(served);
  two->SetAppStorage(nullptr);  // the other entry still uses it: the notice stays
  two->SetAppStorage(served);
  // Removes one of the two entries that share the storage. The main storage must still be told
  // when the served one goes, so that the entry left over disappears too.
  storage.SubStorages().Delete(1);
  TComponent::Free(served);
  EXPECT_EQ(storage.SubStorages().Count(), 0);

  SetDefaultAppStorage(&storage);
  auto* other = new TvdAppRegistryStorage;
  // Setting a new default replaces the old one. Only the current default counts when it is freed:
  // the pointer then goes back to null and doesn't dangle.
  SetDefaultAppStorage(other);
  EXPECT_EQ(DefaultAppStorage(), other);
  TComponent::Free(other);
  EXPECT_EQ(DefaultAppStorage(), nullptr);
}

TEST(vdStorageDefault, TheProcessWideStorageReadsAndWritesStrings) {
  test::TestSandbox sandbox;
  EXPECT_EQ(DefaultAppStorage(), nullptr);
  {
    // The storage lives only in this inner scope. Leaving it destroys the default storage, and the
    // check afterwards expects null.
    TvdAppRegistryStorage storage;
    storage.SetRoot(u"Software\\Vendalore");
    SetDefaultAppStorage(&storage);
    DefaultAppStorage()->WriteString(u"DefaultSpellLang", u"English");
    EXPECT_EQ(narrow(DefaultAppStorage()->ReadString(u"DefaultSpellLang", u"")), "English");
  }
  EXPECT_EQ(DefaultAppStorage(), nullptr);
}

}  // namespace
}  // namespace vd

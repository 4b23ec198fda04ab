/*
 * Checks TWideRegistry from two sides: tests change keys through it and look at the result through
 * the platform's RegKey, or seed data with RegKey and read it back through the class. The fixture
 * gives each test its own sandbox and a registry object that starts at the current-user root with
 * no key open. Relative paths depend on the key opened last, so the order of OpenKey and CloseKey
 * calls decides what a later path means. Failures show up either as a false, empty or zero result
 * or as an ERegistryException whose text is compared whole.
 */
#include "lib/common/WideRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "tests/lib/common/ExceptionText.h"
#include "tests/lib/common/RegistryPeek.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

using platform::RegAccess;
using platform::RegKey;
using platform::RegRoot;
using platform::RegType;
using test::exceptionText;

using test::narrow;

RegKey createUserKey(std::u16string_view path) { return test::createKey(RegRoot::CurrentUser, path); }

class WideRegistryTest : public testing::Test {
 protected:
  // Declared before the registry object, so it is set up first and torn down last; the registry
  // never runs without it.
  test::TestSandbox sandbox;
  TWideRegistry registry;
};

TEST_F(WideRegistryTest, RelativeKeysOpenBelowTheCurrentKey) {
  ASSERT_TRUE(registry.OpenKey(u"Software\\Vendalore", true));
  EXPECT_EQ(narrow(registry.CurrentPath()), "Software\\Vendalore");
  ASSERT_TRUE(registry.OpenKey(u"Sub", true));  // relative to the current key
  EXPECT_EQ(narrow(registry.CurrentPath()), "Software\\Vendalore\\Sub");
  EXPECT_TRUE(RegKey::root(RegRoot::CurrentUser).exists(u"Software\\Vendalore\\Sub"));
  ASSERT_TRUE(registry.OpenKey(u"\\Software", false));  // a leading "\" counts from the root
  EXPECT_EQ(narrow(registry.CurrentPath()), "Software");
  EXPECT_FALSE(registry.OpenKey(u"Missing", false));
  EXPECT_EQ(narrow(registry.CurrentPath()), "Software");  // a failed open keeps the current key
  EXPECT_TRUE(registry.KeyExists(u"Vendalore\\Sub"));
  // KeyExists resolves paths as OpenKey does: with Software current, "Vendalore\Sub" is found
  // below it, while the leading "\" looks for Vendalore directly below the root.
  EXPECT_FALSE(registry.KeyExists(u"\\Vendalore"));
  registry.CloseKey();
  EXPECT_EQ(narrow(registry.CurrentPath()), "");
  EXPECT_TRUE(registry.KeyExists(u"Software\\Vendalore"));

  // The keys made so far belong to the current-user root, so the same path must be absent after
  // the switch.
  registry.SetRootKey(RegRoot::LocalMachine);
  EXPECT_FALSE(registry.KeyExists(u"Software\\Vendalore"));
  EXPECT_TRUE(registry.CreateKey(u"Software\\Machine"));
  EXPECT_TRUE(RegKey::root(RegRoot::LocalMachine).exists(u"Software\\Machine"));
}

TEST_F(WideRegistryTest, StringsKeepTheirTypeAndStopAtTheirFirstNul) {
  ASSERT_TRUE(registry.OpenKey(u"Software\\T", true));
  registry.WriteString(u"S", u"\u05E9\u05DC\u05D5\u05DD");
  registry.WriteExpandString(u"E", u"%SystemRoot%\\x");
  registry.WriteString(u"Empty", u"");
  EXPECT_EQ(registry.ReadString(u"S"), u"\u05E9\u05DC\u05D5\u05DD");
  EXPECT_EQ(registry.GetDataType(u"S"), rdString);
  EXPECT_EQ(registry.GetDataType(u"E"), rdExpandString);
  EXPECT_EQ(narrow(registry.ReadString(u"E")), "%SystemRoot%\\x");
  EXPECT_EQ(registry.ReadString(u"Empty"), u"");
  EXPECT_EQ(registry.ReadString(u"Missing"), u"");
  // The size counts bytes and includes the terminator: four UTF-16 units plus one NUL, 5 * 2 = 10.
  // The -1 for a missing value tells it apart from an empty one, which ReadString does not do.
  EXPECT_EQ(registry.GetDataSize(u"S"), 10);
  EXPECT_EQ(registry.GetDataSize(u"Missing"), -1);
  EXPECT_FALSE(registry.ValueExists(u"Missing"));

  const RegKey key = createUserKey(u"Software\\T");
  // Read as little-endian UTF-16 this is 'a', NUL, 'b', with no terminator after the 'b'. The read
  // has to end at the NUL in the middle, not at the end of the data.
  const std::vector<uint8_t> twoTexts = {'a', 0, 0, 0, 'b', 0};
  key.setValue(u"Nul", RegType::Sz, twoTexts);
  EXPECT_EQ(narrow(registry.ReadString(u"Nul")), "a");
  key.writeDword(u"D", 1);
  EXPECT_EQ(registry.GetDataType(u"D"), rdInteger);
  // A missing value reads as empty text, but a value that exists with a non-text type raises.
  EXPECT_EQ(exceptionText([&] { registry.ReadString(u"D"); }), "ERegistryException: Invalid data type for 'D'");
  key.writeQword(u"Q", 1);
  EXPECT_EQ(registry.GetDataType(u"Q"), rdUnknown);
}

TEST_F(WideRegistryTest, BinaryDataMustFitTheBuffer) {
  ASSERT_TRUE(registry.OpenKey(u"Software\\T", true));
  const uint8_t data[] = {1, 2, 3};
  registry.WriteBinaryData(u"B", data, sizeof data);
  uint8_t buffer[3] = {};
  EXPECT_EQ(registry.ReadBinaryData(u"B", buffer, sizeof buffer), 3);
  EXPECT_EQ(buffer[2], 3);
  // Two bytes of room for three bytes of data: the call raises instead of handing back a truncated
  // value.
  EXPECT_EQ(exceptionText([&] { registry.ReadBinaryData(u"B", buffer, 2); }),
            "ERegistryException: Invalid data type for 'B'");
  // Zero bytes and no exception, so a missing value looks the same as one with empty data.
  EXPECT_EQ(registry.ReadBinaryData(u"Missing", buffer, sizeof buffer), 0);
  registry.WriteString(u"S", u"x");
  EXPECT_EQ(exceptionText([&] { registry.ReadBinaryData(u"S", buffer, sizeof buffer); }),
            "ERegistryException: Invalid data type for 'S'");
  createUserKey(u"Software\\T").writeQword(u"Q", 5);  // untyped for this class: readable as bytes
  uint8_t wide[8] = {};
  EXPECT_EQ(registry.ReadBinaryData(u"Q", wide, sizeof wide), 8);
  // The number is stored low byte first, so the 5 arrives in the first of the eight bytes.
  EXPECT_EQ(wide[0], 5);
}

TEST_F(WideRegistryTest, FailuresRaiseTheRegistryMessages) {
  EXPECT_EQ(exceptionText([&] { registry.WriteString(u"V", u"x"); }),  // no key open
            "ERegistryException: Failed to set data for 'V'");
  uint8_t buffer[4];
  TRegDataType type = rdUnknown;
  EXPECT_EQ(exceptionText([&] { registry.GetData(u"V", buffer, 4, type); }),
            "ERegistryException: Failed to get data for 'V'");
  // This switch is not part of the registry object, so the test has to turn it back itself. Only
  // EXPECT checks stand in between; a failing ASSERT would return early and leave the hive
  // read-only.
  ASSERT_TRUE(platform::setMachineHiveReadOnly(true));
  registry.SetRootKey(RegRoot::LocalMachine);
  EXPECT_EQ(exceptionText([&] { registry.CreateKey(u"Software\\Denied"); }),
            "ERegistryException: Failed to create key Software\\Denied");
  // The same refusal is reported differently here: CreateKey raises, while OpenKey returns false
  // even when asked to create.
  EXPECT_FALSE(registry.OpenKey(u"Software\\Denied", true));
  platform::setMachineHiveReadOnly(false);
}

TEST_F(WideRegistryTest, KeyNamesAndInformation) {
  // Created out of alphabetical order, with one grandchild. Only the direct children a, b and c
  // may be counted, and "a" must come first although "b" was made before it.
  for (const char16_t* path : {u"Software\\K\\b", u"Software\\K\\a", u"Software\\K\\c\\deep"}) createUserKey(path);
  createUserKey(u"Software\\K").writeString(u"Value", u"12345");
  ASSERT_TRUE(registry.OpenKeyReadOnly(u"Software\\K"));
  EXPECT_EQ(registry.Access(), KEY_READ);
  TTntStringList names;
  names.Add(u"old");
  // The list is emptied before it is filled; with "old" still in it the count would be 4.
  registry.GetKeyNames(names);
  ASSERT_EQ(names.Count(), 3);
  EXPECT_EQ(narrow(names.Get(0)), "a");
  TStringList ansiNames;
  registry.GetKeyNames(ansiNames);
  EXPECT_EQ(ansiNames.Count(), 3);
  TRegKeyInfo info;
  ASSERT_TRUE(registry.GetKeyInfo(info));
  EXPECT_EQ(info.NumSubKeys, 3);
  EXPECT_EQ(info.NumValues, 1);
  // The name length counts characters without a terminator ("Value" is 5), while the data length
  // counts bytes with it: (5 + 1) * 2 = 12.
  EXPECT_EQ(info.MaxValueLen, 5);
  EXPECT_EQ(info.MaxDataLen, 12);
  EXPECT_EQ(exceptionText([&] { registry.WriteString(u"Value", u"x"); }),
            "ERegistryException: Failed to set data for 'Value'");
}

TEST_F(WideRegistryTest, DeleteKeyTakesTheWholeTree) {
  for (const char16_t* path : {u"Software\\D\\a\\b", u"Software\\D\\a\\c", u"Software\\D\\d"}) {
    createUserKey(path).writeDword(u"v", 1);
  }
  EXPECT_TRUE(registry.DeleteKey(u"Software\\D"));
  EXPECT_FALSE(registry.KeyExists(u"Software\\D"));
  // Deleting a key that is no longer there returns false and does not raise.
  EXPECT_FALSE(registry.DeleteKey(u"Software\\D"));
}

TEST_F(WideRegistryTest, MoveKeyCopiesEverythingAndNeverOverwrites) {
  const RegKey old = createUserKey(u"Software\\Old");
  old.writeString(u"", u"default only");
  createUserKey(u"Software\\Old\\Sub").writeDword(u"n", 7);
  createUserKey(u"Software\\Only").writeString(u"", u"just the default");

  // The last argument decides whether the source is deleted after the copy; the later move of
  // Software\Only passes false and must leave its source in place.
  registry.MoveKey(u"Software\\Old", u"Software\\New", true);
  EXPECT_FALSE(registry.KeyExists(u"Software\\Old"));
  ASSERT_TRUE(registry.OpenKey(u"Software\\New", false));
  EXPECT_EQ(narrow(registry.ReadString(u"")), "default only");
  ASSERT_TRUE(registry.OpenKey(u"Sub", false));
  EXPECT_TRUE(registry.ValueExists(u"n"));
  // Without this the next OpenKey would look for its path below Software\New\Sub, the key opened
  // last.
  registry.CloseKey();

  // A key whose only value is the unnamed one keeps it too.
  registry.MoveKey(u"Software\\Only", u"Software\\Moved", false);
  ASSERT_TRUE(registry.OpenKey(u"Software\\Moved", false));
  EXPECT_EQ(narrow(registry.ReadString(u"")), "just the default");
  registry.CloseKey();
  EXPECT_TRUE(registry.KeyExists(u"Software\\Only"));

  // Onto an existing key: nothing changes.
  createUserKey(u"Software\\Target").writeString(u"mine", u"kept");
  // Deletion is requested, yet the source has to survive, because nothing was copied. The missing
  // unnamed value below shows that the two keys were not merged either.
  registry.MoveKey(u"Software\\Only", u"Software\\Target", true);
  EXPECT_TRUE(registry.KeyExists(u"Software\\Only"));
  ASSERT_TRUE(registry.OpenKey(u"Software\\Target", false));
  EXPECT_FALSE(registry.ValueExists(u""));
  EXPECT_EQ(narrow(registry.ReadString(u"mine")), "kept");
}

}  // namespace
}  // namespace vd

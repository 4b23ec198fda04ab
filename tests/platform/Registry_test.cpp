/*
 * Exercises the registry emulation, which keeps a hive in an SQLite file inside the test sandbox,
 * through RegKey handles. Most checks write through one handle and read back through another, or
 * compare a text dump of a tree taken before and after an operation. The fixture supplies root
 * handles for the user's hive, the machine's hive and the merged classes view over both. A derived
 * fixture damages the user's hive with SQL from its own connection, after the keys it needs have
 * been made. The last test starts peer processes that write into the same hive and are kept in
 * step by named signals.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/CodePage.h"
#include "platform/Sandbox.h"
#include "tests/platform/PeerProcess.h"
#include "tests/support/TestSandbox.h"

namespace vd::platform {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// RegResult itself and not in the unnamed one below. Failures then print the numeric code.
void PrintTo(RegResult result, std::ostream* os) { *os << "RegResult " << static_cast<std::uint32_t>(result); }

namespace {

using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::u16string>;
constexpr RegResult OK = RegResult::Success;
constexpr RegAccess RW = RegAccess::ReadWrite;

// Widens char by char, which is right for 7-bit text only; a byte above 0x7F would not become the
// character it encodes.
std::u16string ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// Everything below a key as text (names, types, bytes), to compare before and after.
std::string dump(const RegKey& key, const std::string& indent = "") {
  // Lists a key's values first and then descends into its subkeys, indenting two more spaces per
  // level. Both come in enumeration order, so two trees compare equal only if their values were
  // also first written in the same order. A key with no values and no subkeys gives an empty
  // string. The checks are EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  std::string out;
  std::vector<RegValueInfo> values;
  EXPECT_EQ(key.values(values), OK);
  for (const auto& info : values) {
    RegValue value;
    EXPECT_EQ(key.queryValue(info.name, value), OK);
    out += indent + fromWide(info.name, CP_UTF8) + " (" + std::to_string(static_cast<int>(value.type)) + "):";
    for (auto b : value.data) out += " " + std::to_string(b);
    out += "\n";
  }
  Strings names;
  EXPECT_EQ(key.subKeyNames(names), OK);
  for (const auto& name : names) {
    RegKey sub;
    EXPECT_EQ(key.open(name, RegAccess::Read, sub), OK);
    out += indent + "[" + fromWide(name, CP_UTF8) + "]\n" + dump(sub, indent + "  ");
  }
  return out;
}

// Shared base of the registry tests. The root handles are made before the test body runs, often
// before the hive file exists, and stay usable when a test removes or replaces that file.
class RegistryTest : public testing::Test {
 protected:
  // Creates the missing keys along the path, or opens the key if it is already there, so tests
  // also use it to get a write handle to an existing key.
  RegKey make(const RegKey& base, std::u16string_view path) {
    RegKey key;
    EXPECT_EQ(base.create(path, RW, key), OK) << fromWide(path, CP_UTF8);
    return key;
  }
  // Opens a fresh read handle for the lookup, so it sees what is stored and not what some other
  // handle remembers. A missing key, a missing value and a value that is not text all give the
  // marker, which keeps them apart from an empty string. An empty path reads from the base key
  // itself.
  std::u16string text(const RegKey& base, std::u16string_view path, std::u16string_view name) {
    RegKey key;
    std::u16string value;
    if (base.open(path, RegAccess::Read, key) != OK || key.readString(name, value) != OK) return u"<none>";
    return value;
  }

  // Declared before the root handles, so it is set up before they are made and torn down after
  // they are gone.
  test::TestSandbox sandbox_;
  RegKey hkcu = RegKey::root(RegRoot::CurrentUser);
  RegKey hklm = RegKey::root(RegRoot::LocalMachine);
  RegKey hkcr = RegKey::root(RegRoot::ClassesRoot);
};

TEST_F(RegistryTest, TypedValuesRoundTripInTheWindowsLayouts) {
  RegKey key = make(hkcu, u"Software\\Vendalore\\Types");
  ASSERT_EQ(key.writeString(u"Sz", u"Caf\u00E9"), OK);
  ASSERT_EQ(key.writeExpandString(u"Expand", u"%TEMP%"), OK);
  ASSERT_EQ(key.writeMultiString(u"Multi", {u"a", u"bc"}), OK);
  ASSERT_EQ(key.writeDword(u"Dword", 0xDEADBEEFu), OK);
  ASSERT_EQ(key.writeQword(u"Qword", 0x1122334455667788ull), OK);
  ASSERT_EQ(key.writeBinary(u"Binary", Bytes{0, 1, 0xFF}), OK);
  ASSERT_EQ(key.setValue(u"None", RegType::None, Bytes{7}), OK);
  // The empty name addresses the key's default value, which is stored and read like a named one.
  ASSERT_EQ(key.writeString(u"", u"default"), OK);

  struct Case {
    const char16_t* name;
    RegType type;
    Bytes bytes;
  };
  // Text takes two bytes per character plus a two-byte NUL, so the four characters of Sz make 10
  // bytes. Numbers lie low byte first: 0xDEADBEEF starts with EF.
  const Case cases[] = {
      {u"Sz", RegType::Sz, {'C', 0, 'a', 0, 'f', 0, 0xE9, 0, 0, 0}},
      {u"Expand", RegType::ExpandSz, {'%', 0, 'T', 0, 'E', 0, 'M', 0, 'P', 0, '%', 0, 0, 0}},
      {u"Multi", RegType::MultiSz, {'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 0, 0}},
      {u"Dword", RegType::Dword, {0xEF, 0xBE, 0xAD, 0xDE}},
      {u"Qword", RegType::Qword, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
      {u"Binary", RegType::Binary, {0, 1, 0xFF}},
      {u"None", RegType::None, {7}},
      {u"", RegType::Sz, {'d', 0, 'e', 0, 'f', 0, 'a', 0, 'u', 0, 'l', 0, 't', 0, 0, 0}},
  };
  // Reads the raw bytes before the typed readers are tried, so a mistake made alike in writing and
  // reading cannot cancel itself out.
  for (const auto& c : cases) {
    RegValue raw;
    ASSERT_EQ(key.queryValue(c.name, raw), OK) << fromWide(c.name, CP_UTF8);
    EXPECT_EQ(raw.type, c.type) << fromWide(c.name, CP_UTF8);
    EXPECT_EQ(raw.data, c.bytes) << fromWide(c.name, CP_UTF8);
  }

  std::u16string s;
  EXPECT_EQ(key.readString(u"Sz", s), OK);
  EXPECT_EQ(s, u"Caf\u00E9");
  EXPECT_EQ(key.readString(u"Expand", s), OK);
  EXPECT_EQ(s, u"%TEMP%") << "REG_EXPAND_SZ reads as text, not expanded";
  EXPECT_EQ(key.readString(u"", s), OK);
  EXPECT_EQ(s, u"default");
  Strings multi;
  EXPECT_EQ(key.readMultiString(u"Multi", multi), OK);
  EXPECT_EQ(multi, (Strings{u"a", u"bc"}));
  std::uint32_t dword = 0;
  EXPECT_EQ(key.readDword(u"Dword", dword), OK);
  EXPECT_EQ(dword, 0xDEADBEEFu);
  std::uint64_t qword = 0;
  EXPECT_EQ(key.readQword(u"Qword", qword), OK);
  EXPECT_EQ(qword, 0x1122334455667788ull);
  Bytes binary;
  EXPECT_EQ(key.readBinary(u"Binary", binary), OK);
  EXPECT_EQ(binary, (Bytes{0, 1, 0xFF}));
}

TEST_F(RegistryTest, TypedReadsCheckTypeAndSize) {
  RegKey key = make(hkcu, u"Software\\Checks");
  ASSERT_EQ(key.writeString(u"Text", u"42"), OK);
  ASSERT_EQ(key.writeDword(u"Number", 42), OK);
  // setValue stores the bytes as given without comparing their number to the type, which is how a
  // two-byte DWORD gets in. The typed reader has to check the size itself.
  ASSERT_EQ(key.setValue(u"Short", RegType::Dword, Bytes{1, 2}), OK);
  ASSERT_EQ(key.setValue(u"Untyped", RegType::None, Bytes{1}), OK);

  std::uint32_t dword = 0;
  std::uint64_t qword = 0;
  std::u16string text;
  Bytes bytes;
  // A wrong type and a wrong size have different answers: UnsupportedType when the stored type
  // does not fit the reader, InvalidData when the type fits but the data does not. Untyped data is
  // not accepted as binary.
  EXPECT_EQ(key.readDword(u"Text", dword), RegResult::UnsupportedType);
  EXPECT_EQ(key.readQword(u"Number", qword), RegResult::UnsupportedType);
  EXPECT_EQ(key.readString(u"Number", text), RegResult::UnsupportedType);
  EXPECT_EQ(key.readBinary(u"Untyped", bytes), RegResult::UnsupportedType);
  EXPECT_EQ(key.readDword(u"Short", dword), RegResult::InvalidData) << "a DWORD of 2 bytes";
  EXPECT_EQ(key.readString(u"Missing", text), RegResult::FileNotFound);
  EXPECT_EQ(key.readString(u"", text), RegResult::FileNotFound) << "no default value was set";
  EXPECT_FALSE(key.valueExists(u"Missing"));

  // The inner empty string would end the list on reading, so the write is refused before anything
  // is stored.
  EXPECT_EQ(key.writeMultiString(u"Multi", {u"a", u"", u"b"}), RegResult::InvalidParameter);
  EXPECT_FALSE(key.valueExists(u"Multi")) << "a refused write writes nothing";
  // The limit is inclusive: a name of exactly kMaxValueNameLength units is stored, one unit more
  // is refused.
  EXPECT_EQ(key.writeString(std::u16string(kMaxValueNameLength + 1, u'n'), u"x"), RegResult::InvalidParameter);
  EXPECT_EQ(key.writeString(std::u16string(kMaxValueNameLength, u'n'), u"x"), OK);

  // RegQueryValueEx into a caller's buffer.
  std::uint8_t small[2] = {};
  std::uint8_t large[8] = {};
  RegType type = RegType::None;
  std::uint64_t size = 0;
  // A buffer that is too small still yields the type and the full size of 4, so a caller can
  // allocate and ask again.
  EXPECT_EQ(key.queryValue(u"Number", type, small, size), RegResult::MoreData);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(type, RegType::Dword);
  EXPECT_EQ(key.queryValue(u"Number", type, large, size), OK);
  EXPECT_EQ(size, 4u);
  // The low byte comes first, so the 42 sits in the first byte of the buffer.
  EXPECT_EQ(large[0], 42);
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  struct Case {
    const char16_t* stored;
    const char16_t* asked;
    bool same;
    const char* why;
  };
  // One spelling serves as both key name and value name, so the two kinds of lookup are held to
  // the same folding rule.
  const Case cases[] = {
      {u"MyApp", u"MYAPP", true, "ASCII"},
      {u"\u00C4rger", u"\u00E4RGER", true, "Latin-1 letters"},
      {u"\u0414\u043E\u043C", u"\u0434\u041E\u041C", true, "Cyrillic"},
      {u"\u03A3\u03C3", u"\u03C2\u03A3", true, "Greek sigma and final sigma"},
      {u"Stra\u00DFe", u"STRASSE", false, "no expansion of \u00DF, as on Windows"},
      {u"A", u"\u00C0", false, "accents count"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A parent of its own for each case keeps the count and the names below free of keys from
    // earlier cases.
    RegKey parent = make(hkcu, u"Software\\Case" + ascii(std::to_string(n++)));
    RegKey stored = make(parent, c.stored);
    ASSERT_EQ(stored.writeDword(c.stored, 1), OK);
    EXPECT_EQ(parent.exists(c.asked), c.same);
    EXPECT_EQ(stored.valueExists(c.asked), c.same);
    if (!c.same) continue;

    // Starts as true so that the check below proves create wrote false for a key that was already
    // there.
    bool created = true;
    RegKey again;
    ASSERT_EQ(parent.create(c.asked, RW, again, &created), OK);
    EXPECT_FALSE(created);
    // Written through the second handle under the other spelling. The first handle must then see a
    // single value, with the new number 2 under the old name.
    ASSERT_EQ(again.writeDword(c.asked, 2), OK);
    Strings names;
    ASSERT_EQ(parent.subKeyNames(names), OK);
    EXPECT_EQ(names, Strings{c.stored}) << "the key keeps the case it was created with";
    std::vector<RegValueInfo> values;
    ASSERT_EQ(stored.values(values), OK);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, c.stored) << "the value keeps its first name";
    std::uint32_t value = 0;
    EXPECT_EQ(stored.readDword(c.stored, value), OK);
    EXPECT_EQ(value, 2u);
  }
}

TEST_F(RegistryTest, KeyPathsToleratePaddingAndRespectWindowsLimits) {
  RegKey key;
  // Leading, doubled and trailing separators are dropped, so the stored path has just its two
  // names.
  ASSERT_EQ(hkcu.create(u"\\Software\\\\Padded\\", RW, key), OK);
  EXPECT_EQ(key.path(), u"Software\\Padded");
  EXPECT_TRUE(hkcu.exists(u"software\\padded\\"));
  EXPECT_TRUE(hkcu.exists(u"\\\\SOFTWARE\\PADDED"));

  // The limit counts one name and not the whole path: the longest allowed name is accepted even
  // with Software in front of it.
  EXPECT_EQ(hkcu.create(u"Software\\" + std::u16string(kMaxKeyNameLength, u'k'), RW, key), OK);
  EXPECT_EQ(hkcu.create(u"Software\\" + std::u16string(kMaxKeyNameLength + 1, u'k'), RW, key),
            RegResult::InvalidParameter);

  RegKey untouched;
  // A failed open must not leave a usable handle behind, since callers may test isOpen instead of
  // the result.
  EXPECT_EQ(hkcu.open(u"Software\\Missing", RegAccess::Read, untouched), RegResult::FileNotFound);
  EXPECT_FALSE(untouched.isOpen());
  RegKey closed;
  std::u16string text;
  EXPECT_EQ(closed.readString(u"x", text), RegResult::InvalidHandle);
  EXPECT_EQ(closed.open(u"x", RegAccess::Read, key), RegResult::InvalidHandle);
  // The cast makes a root outside the three used here. Asking for it gives a closed handle.
  EXPECT_FALSE(RegKey::root(static_cast<RegRoot>(0x80000003u)).isOpen()) << "HKEY_USERS is not kept";
}

TEST_F(RegistryTest, EnumerationListsKeysSortedAndValuesInWriteOrder) {
  RegKey key = make(hkcu, u"Software\\List");
  for (auto name : {u"beta", u"_under", u"Alpha", u"gamma", u"ALPHA2"}) make(key, name);
  // The second z rewrites the first one. It must neither add a fourth value nor move to the end.
  for (auto name : {u"z", u"a", u"M", u"z"}) ASSERT_EQ(key.writeString(name, name), OK);

  // Sorted by upper-case code units, as Windows lists them: "_" (0x5F) comes after the letters.
  const Strings expectedKeys = {u"Alpha", u"ALPHA2", u"beta", u"gamma", u"_under"};
  Strings names;
  ASSERT_EQ(key.subKeyNames(names), OK);
  EXPECT_EQ(names, expectedKeys);
  Strings byIndex;
  std::u16string name;
  std::uint32_t i = 0;
  // Indexes run from 0 without gaps until NoMoreItems. Any other failure stops the test through
  // the ASSERT, so the loop cannot spin on a repeated error.
  for (RegResult r; (r = key.enumKey(i, name)) != RegResult::NoMoreItems; ++i) {
    ASSERT_EQ(r, OK);
    byIndex.push_back(name);
  }
  EXPECT_EQ(byIndex, expectedKeys);

  Strings valueNames;
  RegValueInfo info;
  for (i = 0; key.enumValue(i, info) == OK; ++i) valueNames.push_back(info.name);
  EXPECT_EQ(valueNames, (Strings{u"z", u"a", u"M"})) << "a value written again keeps its place";
  ASSERT_EQ(key.enumValue(0, info), OK);
  EXPECT_EQ(info.type, RegType::Sz);
  // One character and its NUL: 2 * 1 + 2 bytes.
  EXPECT_EQ(info.size, 4u);

  RegKeyInfo keyInfo;
  ASSERT_EQ(key.queryInfo(keyInfo), OK);
  EXPECT_EQ(keyInfo.subKeys, 5u);
  // Name lengths are counted in characters, here those of ALPHA2 and _under, while maxValueLength
  // below is in bytes.
  EXPECT_EQ(keyInfo.maxSubKeyLength, 6u);
  EXPECT_EQ(keyInfo.values, 3u);
  EXPECT_EQ(keyInfo.maxValueNameLength, 1u);
  EXPECT_EQ(keyInfo.maxValueLength, 4u);
  // The number is the distance from 1601, where a FILETIME starts, to 1970 in steps of 100
  // nanoseconds.
  EXPECT_GT(keyInfo.lastWriteTime, 116444736000000000ull) << "a FILETIME after 1970";

  // A listing is not kept past a change, whichever handle made it.
  RegKey other;
  // A second handle to the same key, opened under another spelling. What it writes must show
  // through the first handle, whose listing has already been read.
  ASSERT_EQ(hkcu.open(u"SOFTWARE\\LIST", RW, other), OK);
  ASSERT_EQ(other.writeBinary(u"longer name", Bytes(100)), OK);
  make(other, u"Delta");
  // Delta sorts after Alpha, ALPHA2 and beta, which puts it at index 3 and moves gamma to 4.
  ASSERT_EQ(key.enumKey(3, name), OK);
  EXPECT_EQ(name, u"Delta");
  ASSERT_EQ(key.queryInfo(keyInfo), OK);
  EXPECT_EQ(keyInfo.subKeys, 6u);
  EXPECT_EQ(keyInfo.values, 4u);
  EXPECT_EQ(keyInfo.maxValueNameLength, 11u);
  EXPECT_EQ(keyInfo.maxValueLength, 100u);
}

TEST_F(RegistryTest, DeleteKeyNeedsALeafAndDeleteTreeTakesAll) {
  RegKey tree = make(hkcu, u"Software\\Tree");
  ASSERT_EQ(make(tree, u"A\\A1").writeDword(u"v", 1), OK);
  ASSERT_EQ(make(tree, u"B").writeDword(u"v", 2), OK);
  ASSERT_EQ(tree.writeDword(u"own", 3), OK);

  // deleteKey refuses while a subkey exists, so A1 has to go before A can.
  EXPECT_EQ(tree.deleteKey(u"A"), RegResult::KeyHasChildren);
  EXPECT_TRUE(tree.exists(u"A\\A1"));
  EXPECT_EQ(tree.deleteKey(u"a\\a1"), OK);
  EXPECT_EQ(tree.deleteKey(u"A"), OK);
  EXPECT_FALSE(tree.exists(u"A"));
  EXPECT_EQ(tree.deleteKey(u"Missing"), RegResult::FileNotFound);

  make(tree, u"C\\C1\\C2");
  EXPECT_EQ(tree.deleteTree(u"C"), OK);
  EXPECT_FALSE(tree.exists(u"C"));

  // With no subkey, RegDeleteTree empties the key and keeps it.
  EXPECT_EQ(tree.deleteTree(), OK);
  // The key itself stays, while its own value and the remaining subkey B are gone, as the empty
  // dump shows.
  EXPECT_TRUE(hkcu.exists(u"Software\\Tree"));
  EXPECT_EQ(dump(tree), "");

  EXPECT_EQ(hkcu.deleteKey(u""), RegResult::AccessDenied) << "a root key cannot go";
  RegKey readOnly;
  ASSERT_EQ(hkcu.open(u"Software", RegAccess::Read, readOnly), OK);
  // Tree has no subkeys left at this point, so the refusal comes from the read-only handle and not
  // from children.
  EXPECT_EQ(readOnly.deleteKey(u"Tree"), RegResult::AccessDenied);

  // A handle whose key went answers KeyDeleted.
  ASSERT_EQ(hkcu.deleteTree(u"Software\\Tree"), OK);
  std::u16string text;
  RegKey sub;
  // The handle was opened before the deletion and still remembers its key. Reads, writes and
  // creating below it must fail alike; a create that rebuilt the path would bring the deleted key
  // back.
  EXPECT_EQ(tree.writeString(u"x", u"y"), RegResult::KeyDeleted);
  EXPECT_EQ(tree.readString(u"own", text), RegResult::KeyDeleted);
  EXPECT_EQ(tree.create(u"New", RW, sub), RegResult::KeyDeleted);
  EXPECT_FALSE(hkcu.exists(u"Software\\Tree")) << "nothing was created below the deleted key";
}

TEST_F(RegistryTest, CopyTreeCopiesEverythingIntoTheDestination) {
  RegKey source = make(hkcu, u"Software\\Source");
  ASSERT_EQ(source.writeString(u"", u"default"), OK);
  ASSERT_EQ(source.writeDword(u"Number", 7), OK);
  ASSERT_EQ(make(source, u"Sub\\Deep").writeBinary(u"Bytes", Bytes{1, 2, 3}), OK);
  ASSERT_EQ(make(source, u"Sub").writeMultiString(u"List", {u"x", u"y"}), OK);
  // Taken before any copy, since the source later gets a copy of itself inside and would no longer
  // match.
  const std::string original = dump(source);

  RegKey copy = make(hklm, u"Software\\Copy");
  ASSERT_EQ(hkcu.copyTree(u"Software\\Source", copy), OK);
  EXPECT_EQ(dump(copy), original) << "types and bytes across hives";

  // The destination keeps what it holds; values of the same name are replaced.
  RegKey merged = make(hkcu, u"Software\\Merged");
  ASSERT_EQ(merged.writeString(u"Keep", u"k"), OK);
  // Differs from Number in case and type. The copy replaces it as the same value, so the text
  // becomes a DWORD of 7.
  ASSERT_EQ(merged.writeString(u"number", u"replaced"), OK);
  // An empty path copies the source key itself: its values and subkeys go straight into the
  // destination, without a key named Source.
  ASSERT_EQ(source.copyTree(u"", merged), OK);
  EXPECT_EQ(text(merged, u"", u"Keep"), u"k");
  std::uint32_t number = 0;
  EXPECT_EQ(merged.readDword(u"Number", number), OK);
  EXPECT_EQ(number, 7u);
  EXPECT_TRUE(merged.exists(u"Sub\\Deep"));

  // Into its own subtree: the source is read whole first.
  RegKey inside = make(source, u"Sub\\Deep\\Copy");
  // The empty Copy key already exists when the source is read, so it may turn up once more inside
  // the result. Content below that second Copy would mean that the copy had read its own output.
  ASSERT_EQ(source.copyTree(u"", inside), OK);
  EXPECT_EQ(text(source, u"Sub\\Deep\\Copy", u""), u"default");
  EXPECT_TRUE(source.exists(u"Sub\\Deep\\Copy\\Sub\\Deep"));
  EXPECT_FALSE(source.exists(u"Sub\\Deep\\Copy\\Sub\\Deep\\Copy\\Sub"));

  EXPECT_EQ(hkcu.copyTree(u"Software\\Missing", copy), RegResult::FileNotFound);
  RegKey readOnly;
  ASSERT_EQ(hkcu.open(u"Software\\Merged", RegAccess::Read, readOnly), OK);
  // The source handle may write, but it is the destination's access that counts.
  EXPECT_EQ(source.copyTree(u"", readOnly), RegResult::AccessDenied);
}

TEST_F(RegistryTest, ClassesRootShowsTheUserOverTheMachine) {
  // Sets up the kinds of overlap: .txt in both hives with different spelling and values, Shared in
  // both with different subkeys, and one key that exists in a single hive on either side.
  RegKey machineTxt = make(hklm, u"Software\\Classes\\.txt");
  ASSERT_EQ(machineTxt.writeString(u"", u"txtfile"), OK);
  ASSERT_EQ(machineTxt.writeString(u"Content Type", u"text/plain"), OK);
  ASSERT_EQ(make(hklm, u"Software\\Classes\\MachineOnly").writeString(u"", u"m"), OK);
  make(hklm, u"Software\\Classes\\Shared\\FromMachine");
  ASSERT_EQ(make(hkcu, u"Software\\Classes\\.TXT").writeString(u"", u"MyEditor.Text"), OK);
  make(hkcu, u"Software\\Classes\\SHARED\\FromUser");
  make(hkcu, u"Software\\Classes\\UserOnly");

  // Reads: the user's value first, the machine's where the user has none.
  EXPECT_EQ(text(hkcr, u".txt", u""), u"MyEditor.Text");
  EXPECT_EQ(text(hkcr, u".txt", u"Content Type"), u"text/plain");
  EXPECT_EQ(text(hkcr, u"MachineOnly", u""), u"m");
  RegKey txt;
  ASSERT_EQ(hkcr.open(u".txt", RW, txt), OK);
  std::vector<RegValueInfo> values;
  ASSERT_EQ(txt.values(values), OK);
  // Both hives have a default value, but the view counts it once. The user's values come first and
  // the machine's remaining ones follow.
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].name, u"");
  EXPECT_EQ(values[1].name, u"Content Type");

  // Enumeration: both hives, sorted, the user's spelling winning.
  Strings names;
  ASSERT_EQ(hkcr.subKeyNames(names), OK);
  // The dot sorts before the letters. Keys held by both hives appear once, as .TXT and SHARED.
  EXPECT_EQ(names, (Strings{u".TXT", u"MachineOnly", u"SHARED", u"UserOnly"}));
  RegKey shared;
  ASSERT_EQ(hkcr.open(u"Shared", RegAccess::Read, shared), OK);
  ASSERT_EQ(shared.subKeyNames(names), OK);
  EXPECT_EQ(names, (Strings{u"FromMachine", u"FromUser"}));
  RegKeyInfo info;
  ASSERT_EQ(hkcr.queryInfo(info), OK);
  // Three keys from each hive, less the two they share, make four.
  EXPECT_EQ(info.subKeys, 4u);

  // Writes: to the user's key, or to the machine's where only the machine has the key.
  ASSERT_EQ(txt.writeString(u"PerceivedType", u"text"), OK);
  // The handle came from the merged view, yet the write must reach the user's hive and leave the
  // machine's key as it was.
  EXPECT_EQ(text(hkcu, u"Software\\Classes\\.txt", u"PerceivedType"), u"text");
  EXPECT_EQ(text(hklm, u"Software\\Classes\\.txt", u"PerceivedType"), u"<none>");
  RegKey machineOnly;
  // No user key of this name exists yet, so the handle writes to the machine's hive. The create
  // further down adds one on the user's side, so the order of these steps matters.
  ASSERT_EQ(hkcr.open(u"machineonly", RW, machineOnly), OK);
  ASSERT_EQ(machineOnly.writeString(u"Note", u"n"), OK);
  EXPECT_EQ(text(hklm, u"Software\\Classes\\MachineOnly", u"Note"), u"n");
  EXPECT_FALSE(hkcu.exists(u"Software\\Classes\\MachineOnly"));
  RegKey created;
  ASSERT_EQ(hkcr.create(u"MachineOnly\\shell\\open", RW, created), OK);
  EXPECT_TRUE(hkcu.exists(u"Software\\Classes\\MachineOnly\\shell\\open")) << "new keys go to the user";
  EXPECT_FALSE(hklm.exists(u"Software\\Classes\\MachineOnly\\shell"));

  // Copying out of the view copies the merged tree.
  RegKey copy = make(hkcu, u"Software\\SharedCopy");
  ASSERT_EQ(hkcr.copyTree(u"Shared", copy), OK);
  EXPECT_TRUE(copy.exists(u"FromMachine"));
  EXPECT_TRUE(copy.exists(u"FromUser"));

  // Deleting a key that both hives hold deletes the user's; the machine's shows through.
  ASSERT_EQ(hkcr.deleteTree(u".txt"), OK);
  // Looks into the user's hive directly, because through the view the key still seems to be there.
  EXPECT_FALSE(hkcu.exists(u"Software\\Classes\\.txt"));
  EXPECT_EQ(text(hkcr, u".txt", u""), u"txtfile");
}

TEST_F(RegistryTest, ReadOnlyMachineHiveDeniesEveryWriteAndChangesNothing) {
  RegKey machineKey = make(hklm, u"Software\\Vendalore");
  ASSERT_EQ(machineKey.writeString(u"Partner", u"p"), OK);
  make(machineKey, u"Install");
  ASSERT_EQ(make(hklm, u"Software\\Classes\\MachineOnly").writeString(u"", u"m"), OK);
  // Write handles are opened while the hive is still writable. The cases below then show that
  // access is checked at each write and not just when a handle is opened.
  RegKey classesMachineKey = make(hkcr, u"MachineOnly");
  RegKey userKey = make(hkcu, u"Software\\Classes\\UserOnly");
  ASSERT_EQ(userKey.writeDword(u"v", 1), OK);
  const std::string before = dump(hklm);

  // Guards the starting state: if the hive were already read-only, the denials below would not
  // show that the switch works.
  ASSERT_FALSE(machineHiveReadOnly());
  ASSERT_TRUE(setMachineHiveReadOnly(true));
  ASSERT_TRUE(machineHiveReadOnly());

  RegKey key;
  struct Case {
    const char* what;
    // Wrapped in a function so that the loop can run the attempt next to its description. The
    // lambdas capture by reference and use the handles opened above.
    std::function<RegResult()> attempt;
  };
  // Making a new key is a write even when just Read access is asked for, so that is denied. For a
  // key that exists it is the ReadWrite request that is denied; the same create with Read succeeds
  // further down.
  const Case cases[] = {
      {"set a value", [&] { return machineKey.writeDword(u"New", 1); }},
      {"replace a value", [&] { return machineKey.writeString(u"Partner", u"other"); }},
      {"delete a value", [&] { return machineKey.deleteValue(u"Partner"); }},
      {"create a key", [&] { return machineKey.create(u"New", RegAccess::Read, key); }},
      {"create a key from the root", [&] { return hklm.create(u"Software\\Vendalore\\CheckAccess", RW, key); }},
      {"delete a key", [&] { return machineKey.deleteKey(u"Install"); }},
      {"delete a tree", [&] { return hklm.deleteTree(u"Software\\Vendalore"); }},
      {"empty a key", [&] { return machineKey.deleteTree(); }},
      {"copy into it", [&] { return userKey.copyTree(u"", machineKey); }},
      {"open a key for writing", [&] { return hklm.open(u"Software\\Vendalore", RW, key); }},
      {"open an existing key for writing by create", [&] { return hklm.create(u"Software", RW, key); }},
      {"write through HKCR to a machine-only key", [&] { return classesMachineKey.writeString(u"x", u"y"); }},
      {"delete through HKCR a machine-only key", [&] { return hkcr.deleteTree(u"MachineOnly"); }},
      {"open through HKCR a machine-only key for writing", [&] { return hkcr.open(u"MachineOnly", RW, key); }},
  };
  for (const auto& c : cases) EXPECT_EQ(c.attempt(), RegResult::AccessDenied) << c.what;
  // Catches an attempt that answers AccessDenied after it has already changed something.
  EXPECT_EQ(dump(hklm), before);

  // Reads go on, and so do writes that land in the user's hive.
  EXPECT_EQ(text(hklm, u"Software\\Vendalore", u"Partner"), u"p");
  bool created = true;
  // create on an existing key with Read access writes nothing, so the read-only hive allows it and
  // reports that no key was made.
  EXPECT_EQ(hklm.create(u"Software\\Vendalore", RegAccess::Read, key, &created), OK);
  EXPECT_FALSE(created);
  EXPECT_EQ(hkcr.create(u"UserOnly\\shell", RW, key), OK);
  EXPECT_EQ(hkcr.create(u"MachineOnly\\shell", RW, key), OK) << "a new key goes to the user's hive";

  ASSERT_TRUE(setMachineHiveReadOnly(false));
  // The same handle that was denied above works again without being reopened.
  EXPECT_EQ(machineKey.writeDword(u"New", 1), OK);
}

TEST_F(RegistryTest, AFailedWriteLeavesNothingHalfDone) {
  // A source whose deepest key sits at the depth limit; copied two levels lower it no longer fits. The copy
  // writes "Early" and its value before it reaches the deep branch, and must take them back.
  std::u16string deep = u"Source";
  // Source is the first level and the loop adds kMaxKeyDepth - 1 more, so the path ends exactly at
  // the limit.
  for (std::size_t depth = 1; depth < kMaxKeyDepth; ++depth) deep += u"\\x";
  RegKey deepest;
  ASSERT_EQ(hkcu.create(deep, RW, deepest), OK);
  // One key more is refused, which shows that the path above really is the deepest one.
  EXPECT_EQ(hkcu.create(deep + u"\\tooDeep", RW, deepest), RegResult::InvalidParameter);
  RegKey source;
  ASSERT_EQ(hkcu.open(u"Source", RW, source), OK);
  ASSERT_EQ(source.writeString(u"Top", u"t"), OK);
  ASSERT_EQ(make(source, u"Early").writeDword(u"v", 1), OK);

  RegKey destination = make(hkcu, u"Software\\Destination");
  ASSERT_EQ(destination.writeString(u"Own", u"o"), OK);
  // The destination holds a value of its own, so the comparison also catches an undo that removes
  // too much.
  const std::string before = dump(destination);
  EXPECT_EQ(source.copyTree(u"", destination), RegResult::InvalidParameter);
  EXPECT_EQ(dump(destination), before);
}

TEST_F(RegistryTest, DamagedHiveFileIsReportedAndLeftAlone) {
  auto file = sandboxFolder("registry") / "HKEY_CURRENT_USER.db";
  const std::string garbage(4096, 'x');
  // The file is placed after the fixture made its root handles, so the damage is met by the first
  // call that needs the hive. The temporary stream has closed by then, and the bytes are on disk.
  std::ofstream(file, std::ios::binary) << garbage;
  RegKey key;
  EXPECT_EQ(hkcu.create(u"Software", RW, key), RegResult::BadDatabase);
  // Compares the whole file: an unreadable hive must not be repaired, emptied or replaced by a new
  // one.
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
  EXPECT_EQ(hklm.create(u"Software\\Fine", RW, key), OK) << "the other hive is not affected";
}

// Damage that SQLite itself does not see: key parents that form a loop, and a chain of keys deeper than a
// hive may hold. Copying and deleting such a tree answers BadDatabase, as other damaged hives do, and
// leaves both hives as they were.
class DamagedRegistryTest : public RegistryTest {
 protected:
  // Runs SQL on the user's hive file from a connection of the test's own.
  void damage(const std::string& sql) {
    // The connection is opened and closed within the call, so the registry code meets the change
    // as it would one made by another program.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((sandboxFolder("registry") / "HKEY_CURRENT_USER.db").c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    // The message was allocated by SQLite and has to be released by it; freeing a null pointer
    // does nothing.
    sqlite3_free(error);
    sqlite3_close(db);
  }
  // The id of a key below the root of the user's hive, found by the names as the test wrote them.
  std::string idOf(const std::string& names) {
    // Returns an SQL expression and not a number. It starts at the root key, the one without a
    // parent, and wraps one more subquery around it per name. The lookup happens when the
    // statement runs, so the text can be put together before the keys exist.
    std::string sql = "(SELECT id FROM keys WHERE parent IS NULL)";
    std::size_t start = 0;
    while (start < names.size()) {
      // Without another separator find gives npos, and the smaller of the two values is then the
      // end of the text.
      std::size_t end = std::min(names.find('\\', start), names.size());
      std::string blob;
      // Spells the name as the fold column holds it: upper case, two bytes per character, high
      // byte first. A lower-case s becomes S and then 0053. This works for ASCII names, which is
      // what these tests use.
      for (char c : names.substr(start, end - start)) {
        static const char hex[] = "0123456789ABCDEF";
        const unsigned char u = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)));
        blob += std::string("00") + hex[u >> 4] + hex[u & 15];
      }
      sql = "(SELECT id FROM keys WHERE parent = " + sql + " AND fold = x'" + blob + "')";
      start = end + 1;
    }
    return sql;
  }
};

TEST_F(DamagedRegistryTest, LoopsAndDeepChainsAnswerBadDatabase) {
  // One kind of damage, with the tree to copy and delete afterwards.
  struct Case {
    const char* why;
    std::string sql;
    const char16_t* tree;  // copied and deleted; a loop below it passes through it
  };
  // In the chains, key 1 hangs below B and key i below id 999999 + i, which is key i - 1; each is
  // named x with the fold X. The temporary table fixes B's id before the rows are inserted. B is
  // at level 4, so 509 more keys reach level 513, one past the 512 that the next test shows to be
  // accepted.
  const Case cases[] = {
      {"the root key's parent is a key below it", "UPDATE keys SET parent = " + idOf("Software\\Damaged\\A\\B") +
                                                      " WHERE parent IS NULL",
       u"Software"},
      {"the root key is its own parent", "UPDATE keys SET parent = id WHERE parent IS NULL", u""},
      {"a chain of 200,000 keys",
       "CREATE TEMP TABLE top AS SELECT " + idOf("Software\\Damaged\\A\\B") + " AS id;"
       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 200000)"
       " INSERT INTO keys(id, parent, name, fold, written)"
       " SELECT 1000000 + i, CASE WHEN i = 1 THEN (SELECT id FROM top) ELSE 999999 + i END, x'0078', x'0058', 0"
       " FROM c",
       u"Software\\Damaged"},
      {"a chain one key deeper than a hive may hold",
       "CREATE TEMP TABLE top AS SELECT " + idOf("Software\\Damaged\\A\\B") + " AS id;"
       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 509)"
       " INSERT INTO keys(id, parent, name, fold, written)"
       " SELECT 1000000 + i, CASE WHEN i = 1 THEN (SELECT id FROM top) ELSE 999999 + i END, x'0078', x'0058', 0"
       " FROM c",
       u"Software\\Damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Starts each case from a new hive, since the damage of the one before would spoil the setup.
    // The fixture's root handles carry on with the new files.
    std::filesystem::remove_all(sandboxFolder("registry"));
    ASSERT_EQ(make(hkcu, u"Software\\Damaged\\A\\B").writeDword(u"v", 1), OK);
    ASSERT_EQ(make(hkcu, u"Software\\Damaged").writeString(u"s", u"kept"), OK);
    RegKey destination = make(hklm, u"Software\\Copy");
    // Has to come after the keys are made, because its SQL looks up their ids by name.
    damage(c.sql);

    EXPECT_EQ(hkcu.copyTree(c.tree, destination), RegResult::BadDatabase);
    EXPECT_EQ(dump(destination), "");
    EXPECT_EQ(hkcu.deleteTree(c.tree), RegResult::BadDatabase);
    RegKey tree;
    // Opening the damaged tree by name still works; it is walking everything below it that must
    // fail.
    ASSERT_EQ(hkcu.open(c.tree, RW, tree), OK);
    // Without a name deleteTree empties the key it is called on, a second way into the same walk.
    EXPECT_EQ(tree.deleteTree(), RegResult::BadDatabase) << "emptying the key";
    EXPECT_EQ(text(hkcu, u"Software\\Damaged", u"s"), u"kept") << "nothing was deleted";
    EXPECT_TRUE(hkcu.exists(u"Software\\Damaged\\A\\B"));
    // Keys away from the damage still work.
    EXPECT_EQ(make(hkcu, u"Software\\Fine").writeDword(u"v", 2), OK);
    // Deletes through the same damaged hive, so the refusals above depend on the tree concerned
    // and do not lock the whole file.
    EXPECT_EQ(hkcu.deleteTree(u"Software\\Fine"), OK);
  }
}

// A chain that reaches exactly the deepest level a key may have is no damage.
TEST_F(DamagedRegistryTest, AChainAsDeepAsAllowedIsCopiedAndDeleted) {
  ASSERT_EQ(make(hkcu, u"Software\\Damaged\\A\\B").writeDword(u"v", 1), OK);
  // Same construction as the chains in the test above, but with 508 keys: 4 + 508 = 512 levels.
  damage("CREATE TEMP TABLE top AS SELECT " + idOf("Software\\Damaged\\A\\B") + " AS id;"
         "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 508)"
         " INSERT INTO keys(id, parent, name, fold, written)"
         " SELECT 1000000 + i, CASE WHEN i = 1 THEN (SELECT id FROM top) ELSE 999999 + i END, x'0078', x'0058', 0"
         " FROM c");
  std::u16string deepest = u"Software\\Damaged\\A\\B";
  for (int i = 0; i < 508; ++i) deepest += u"\\x";
  // Finding the key by its full path shows that the inserted rows form a proper chain before the
  // tree operations rely on it.
  EXPECT_TRUE(hkcu.exists(deepest));
  RegKey copy = make(hkcu, u"Copy");
  EXPECT_EQ(hkcu.copyTree(u"Software\\Damaged\\A", copy), OK);
  // Cuts the source's own path off the deepest one and puts Copy in its place, so the last key of
  // the copied chain is looked up.
  EXPECT_TRUE(hkcu.exists(u"Copy" + deepest.substr(std::u16string(u"Software\\Damaged\\A").size())));
  // The deepest key lies 509 levels below A. Under Copy, at level 1, it ends at 510; under C, at
  // level 4, it would end at 513 and is refused.
  RegKey lower = make(hkcu, u"Software\\Damaged\\A\\C");
  EXPECT_EQ(hkcu.copyTree(u"Software\\Damaged\\A", lower), RegResult::InvalidParameter)
      << "one level lower than the source, the copy would reach one key too deep";
  EXPECT_EQ(hkcu.deleteTree(u"Copy"), OK);
  EXPECT_EQ(hkcu.deleteTree(u"Software\\Damaged"), OK);
  EXPECT_FALSE(hkcu.exists(u"Software\\Damaged"));
}

// Damage that only SQLite's integrity check sees: the index of the values by key and name points at an empty
// tree, so lookups through it find nothing while the rows are still in the table. A tree operation that
// trusted the index would delete the keys and leave value rows that no key reaches, or copy keys without
// their values, and call it a success.
TEST_F(DamagedRegistryTest, AnIndexThatMissesItsRowsStopsEveryTreeOperation) {
  // The rows of the hive as they lie in its tables, read past the damaged index.
  auto rows = [] {
    // A new connection per call reads the schema from the file as it is at that moment, including
    // the redirected index.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open((sandboxFolder("registry") / "HKEY_CURRENT_USER.db").c_str(), &db), SQLITE_OK);
    std::string counted;
    sqlite3_stmt* stmt = nullptr;
    // Without NOT INDEXED, SQLite may answer count(*) from an index, and the damaged one would
    // count no values.
    EXPECT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT (SELECT count(*) FROM keys NOT INDEXED) || ' keys, ' ||"
                                 " (SELECT count(*) FROM vals NOT INDEXED) || ' values'",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    // The text belongs to the statement, so it is copied into the string before the statement is
    // finalized. If no row comes back, the string stays empty.
    if (sqlite3_step(stmt) == SQLITE_ROW) counted = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return counted;
  };
  ASSERT_EQ(make(hkcu, u"Software\\Damaged\\A\\B").writeDword(u"v", 1), OK);
  ASSERT_EQ(make(hkcu, u"Software\\Damaged").writeString(u"s", u"kept"), OK);
  RegKey destination = make(hklm, u"Software\\Copy");
  RegKey source = make(hklm, u"Software\\Source");
  ASSERT_EQ(source.writeString(u"w", u"into the damaged hive"), OK);
  // An index with WHERE 0 contains no rows, so its root page is an empty tree. The entry of
  // vals_by_name is pointed at that page, and the spare entry is removed so that two indexes do
  // not claim it. Editing sqlite_schema needs writable_schema, and the new schema_version makes
  // other connections load the schema again.
  damage(
      "CREATE INDEX spare ON vals(key, fold) WHERE 0;"
      "PRAGMA writable_schema = ON;"
      "UPDATE sqlite_schema SET rootpage = (SELECT rootpage FROM sqlite_schema WHERE name = 'spare')"
      " WHERE name = 'vals_by_name';"
      "DELETE FROM sqlite_schema WHERE name = 'spare';"
      "PRAGMA writable_schema = OFF;"
      "PRAGMA schema_version = 1000;");
  const std::string before = rows();
  // An empty count would mean that the query failed, and two failed queries would compare as equal
  // at the end.
  ASSERT_NE(before, "");

  EXPECT_EQ(hkcu.deleteTree(u"Software\\Damaged"), RegResult::BadDatabase);
  RegKey damaged;
  ASSERT_EQ(hkcu.open(u"Software\\Damaged", RW, damaged), OK);
  EXPECT_EQ(damaged.deleteTree(), RegResult::BadDatabase) << "emptying the key";
  // B has a value but no subkeys, so even the simple delete must notice that it would leave the
  // value row behind.
  EXPECT_EQ(hkcu.deleteKey(u"Software\\Damaged\\A\\B"), RegResult::BadDatabase) << "a key without subkeys";
  EXPECT_EQ(hkcu.copyTree(u"Software\\Damaged", destination), RegResult::BadDatabase) << "from the damaged hive";
  EXPECT_EQ(dump(destination), "");
  // The source is intact here; the hive being written to is checked as well as the one being read.
  EXPECT_EQ(hklm.copyTree(u"Software\\Source", damaged), RegResult::BadDatabase) << "into the damaged hive";
  EXPECT_EQ(rows(), before) << "nothing was deleted or written";
  EXPECT_TRUE(hkcu.exists(u"Software\\Damaged\\A\\B"));
}

TEST_F(RegistryTest, AReplacedHiveFileIsOpenedAfresh) {
  ASSERT_EQ(make(hkcu, u"Software\\Old").writeDword(u"v", 1), OK);
  // Removes the file while this process may still have it open. On POSIX systems an open file
  // lives on without its name, so writes could silently go there.
  std::filesystem::remove_all(sandboxFolder("registry"));
  // A lookup still answered from the removed file would find the old key.
  EXPECT_FALSE(hkcu.exists(u"Software\\Old"));
  ASSERT_EQ(make(hkcu, u"Software\\New").writeDword(u"v", 2), OK);
  EXPECT_TRUE(std::filesystem::exists(sandboxFolder("registry") / "HKEY_CURRENT_USER.db"))
      << "the write went into the new file, not into the removed one";
}

// A writer in a process of its own (argument: "<name> <count>"): says it is ready, waits for the word to go,
// then writes its values into the shared key, one transaction each, and says it is done.
const test::PeerRole writer("registry.writeValues", [](const std::string& argument) {
  // For "first 1000" the name is first and the count 1000. The name goes into the signals and the
  // value names, so writers with different names do not overwrite each other.
  const std::string name = argument.substr(0, argument.find(' '));
  const int count = std::stoi(argument.substr(argument.find(' ') + 1));
  // Raised before waiting, so the test knows that this process is up and can release both writers
  // together.
  test::raiseSignal("ready-" + name);
  ASSERT_TRUE(test::waitForSignal("go", 10000));
  RegKey key;
  ASSERT_EQ(RegKey::root(RegRoot::CurrentUser).create(u"Software\\Shared", RW, key), OK);
  // Each value holds its own index, which lets the reader check the contents and not just the
  // number of values.
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(key.writeDword(ascii(name + "-" + std::to_string(i)), static_cast<std::uint32_t>(i)), OK);
  }
  test::raiseSignal("done-" + name);
});

TEST_F(RegistryTest, TwoProcessesWriteIntoOneHiveAtOnce) {
  // Both start on a hive that does not exist yet, so they also race to create it.
  for (const char* name : {"first", "second"}) {
    ASSERT_NE(test::startPeer("registry.writeValues", std::string(name) + " 1000"), 0);
    // Both writers must be ready before go is raised; otherwise the first could finish before the
    // second has started, and they would not compete.
    ASSERT_TRUE(test::waitForSignal(std::string("ready-") + name, 10000));
  }
  test::raiseSignal("go");
  ASSERT_TRUE(test::waitForSignal("done-first", 20000));
  ASSERT_TRUE(test::waitForSignal("done-second", 20000));
  RegKey key;
  ASSERT_EQ(hkcu.open(u"Software\\Shared", RegAccess::Read, key), OK);
  std::vector<RegValueInfo> values;
  ASSERT_EQ(key.values(values), OK);
  // Two writers with 1000 values each. A smaller count would mean that writes of one process were
  // lost to the other.
  EXPECT_EQ(values.size(), 2000u);
  for (const char* prefix : {"first", "second"}) {
    for (std::uint32_t i = 0; i < 1000; ++i) {
      // Starts with a number that no writer stores, so a read that left it untouched would fail
      // the comparison.
      std::uint32_t value = ~0u;
      ASSERT_EQ(key.readDword(ascii(std::string(prefix) + "-" + std::to_string(i)), value), OK) << prefix << i;
      EXPECT_EQ(value, i);
    }
  }

  // A listing kept by this process sees what another process wrote since.
  RegKeyInfo info;
  // Reads the key's totals before the other process writes, so that a listing kept past the change
  // would show up as the old count below.
  ASSERT_EQ(key.queryInfo(info), OK);
  // runPeer returns when the process has ended, so no done signal is awaited. The late writer also
  // waits for go, which has to be still raised from before.
  ASSERT_EQ(test::runPeer("registry.writeValues", "late 1"), 0);
  ASSERT_EQ(key.queryInfo(info), OK);
  EXPECT_EQ(info.values, 2001u);
}

}  // namespace
}  // namespace vd::platform

/*
 * Checks the registry storage from three sides: through TvdAppRegistryStorage, through the RegRead
 * and RegWrite routines, and through the raw values that stored() fetches past both. Tests run in
 * a sandbox that keeps them from sharing keys. Two of them start this program again as a peer on
 * the same sandbox root, where one role runs as a single test and its result comes back as the
 * exit code. The remaining tests cover conversions, paths, placeholders, lists, error texts and
 * the layout of floating-point values.
 */
#include "lib/common/vdRegistryStorage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/vdScriptedQuestions.h"
#include "platform/CodePage.h"
#include "platform/Identity.h"
#include "platform/ProgramStart.h"
#include "platform/Registry.h"
#include "platform/Sandbox.h"
#include "tests/lib/common/ExceptionText.h"
#include "tests/lib/common/RegistryPeek.h"
#include "tests/lib/common/StorageSample.h"
#include "tests/support/TestHelpers.h"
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

using test::createKey;
using test::narrow;
using test::stored;

std::vector<std::u16string> stringsOf(const TTntStrings& list) {
  std::vector<std::u16string> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list.Get(i));
  return items;
}

using vd::test::waitUntil;

// ---- A second process: this test program started again in the same sandbox, running one role -----------

using PeerRole = std::function<void()>;

// Built on first use, so the initialiser that fills it further down does not depend on the order
// in which static objects are made.
std::map<std::string, PeerRole>& peerRoles() {
  static std::map<std::string, PeerRole> roles;
  return roles;
}

platform::StartResult startPeer(const std::string& role, bool wait, std::function<void(int)> onExit = {}) {
  // The peer learns its role and root from the environment it inherits, so both are set before the
  // start and removed right after it; a program started later would otherwise take itself for a
  // peer. The environment belongs to the whole process, so two threads must not run this function
  // at once.
  setenv("VD_STORAGE_PEER_ROLE", role.c_str(), 1);
  setenv("VD_STORAGE_PEER_ROOT", platform::sandboxRoot().c_str(), 1);
  platform::StartOptions options;
  options.wait = wait;
  options.onExit = std::move(onExit);
  auto result = platform::startProgram(platform::executablePath(),
                                       {"--gtest_filter=StoragePeer.Run", "--gtest_brief=1"}, options);
  unsetenv("VD_STORAGE_PEER_ROLE");
  unsetenv("VD_STORAGE_PEER_ROOT");
  return result;
}

// Registered only in a peer process, so that ordinary runs do not list it.
const bool peerRegistered = [] {
  const char* role = std::getenv("VD_STORAGE_PEER_ROLE");
  if (role == nullptr || *role == '\0') return false;
  // Has to happen during static initialisation, because googletest accepts new tests only before
  // the run begins. The role itself is looked up when the test runs, by which time the map has
  // been filled.
  testing::RegisterTest("StoragePeer", "Run", nullptr, nullptr, __FILE__, __LINE__, []() -> testing::Test* {
    struct Peer : testing::Test {
      void TestBody() override {
        const char* root = std::getenv("VD_STORAGE_PEER_ROOT");
        ASSERT_NE(root, nullptr);
        // A peer may have come up with a root folder of its own. That folder is removed because
        // nothing needs it after the switch below to the first process's root, and the switch must
        // come before the role opens a storage. The comparison keeps a peer that already has the
        // right root from deleting the shared data.
        if (const char* own = std::getenv("VENDALORE_ROOT"); own != nullptr && std::string(own) != root) {
          std::error_code ec;
          std::filesystem::remove_all(own, ec);
        }
        setenv("VENDALORE_ROOT", root, 1);
        auto found = peerRoles().find(std::getenv("VD_STORAGE_PEER_ROLE"));
        ASSERT_NE(found, peerRoles().end());
        found->second();
      }
    };
    // googletest takes ownership of the object a factory returns and deletes it after the test.
    return new Peer;
  });
  return true;
}();

const bool rolesRegistered = [] {
  // Reads the tree the first process wrote and compares it with what it must be.
  peerRoles()["readTree"] = [] {
    TvdAppRegistryStorage storage;
    storage.SetRoot(u"Software\\Vendalore\\Restart");
    test::TSample expected;
    test::fillSample(expected);
    test::TSample back;
    storage.ReadObject(u"\\Tree", &back);
    EXPECT_EQ(test::sampleDifferences(expected, back), "");
  };
  // Echoes every new "Counter" as "Echo" until told to stop.
  peerRoles()["echo"] = [] {
    TvdAppRegistryStorage storage;
    storage.SetRoot(u"Software\\Vendalore\\Shared");
    // Matches the value read while \"Counter\" does not exist yet, so nothing is echoed before the
    // first real counter.
    int last = 0;
    const bool stopped = waitUntil(
        [&] {
          const int counter = storage.ReadInteger(u"Counter", 0);
          if (counter != last) {
            TTntStringList seen;
            storage.ReadStringList(u"Seen", seen, true);
            seen.Add(u"echo " + platform::toWide(std::to_string(counter)));
            // The list must be written before \"Echo\". The first process goes on as soon as it
            // sees the echo and reads the list after the last one, so the other order could show
            // it a list with an entry missing.
            storage.WriteStringList(u"Seen", seen);
            storage.WriteInteger(u"Echo", counter);
            last = counter;
          }
          return storage.ReadBoolean(u"Stop", false);
        },
        20000);
    EXPECT_TRUE(stopped);
  };
  return true;
}();

class RegistryStorageTest : public testing::Test {
 protected:
  // Declared before the storage, so the sandbox exists when the storage is made and is still there
  // when it is destroyed.
  test::TestSandbox sandbox;
  TvdAppRegistryStorage storage;
};

TEST_F(RegistryStorageTest, ASettingsTreeReadsBackAfterTheProcessRestarts) {
  storage.SetRoot(u"Software\\Vendalore\\Restart");
  test::TSample written;
  test::fillSample(written);
  storage.WriteObject(u"\\Tree", &written);
  // Waits for the peer to end, so the exit code is final. The root and the path \"\\Tree\" must
  // stay the same here and in the role.
  const auto result = startPeer("readTree", true);
  ASSERT_TRUE(result.started());
  EXPECT_EQ(result.exitCode, 0) << "the new process read a different tree";
}

TEST_F(RegistryStorageTest, TwoProcessesOnOneRootSeeEachOthersWrites) {
  storage.SetRoot(u"Software\\Vendalore\\Shared");
  // Minus one stands for a peer that is still running, since a successful run ends with 0.
  std::atomic<int> exitCode{-1};
  ASSERT_TRUE(startPeer("echo", false, [&exitCode](int code) { exitCode = code; }).started());
  for (int i = 1; i <= 5; ++i) {
    storage.WriteInteger(u"Counter", i);
    // Each echo is awaited before the next counter is written. The peer polls and would miss a
    // counter that was overwritten too early, and \"Seen\" would then hold fewer than the five
    // entries checked below.
    ASSERT_TRUE(waitUntil([&] { return storage.ReadInteger(u"Echo", 0) == i; }, 20000)) << i;
  }
  TTntStringList seen;
  EXPECT_EQ(storage.ReadStringList(u"Seen", seen), 5);
  EXPECT_EQ(narrow(seen.Get(4)), "echo 5");
  storage.WriteBoolean(u"Stop", true);
  ASSERT_TRUE(waitUntil([&] { return exitCode != -1; }, 20000));
  EXPECT_EQ(exitCode, 0);
}

TEST_F(RegistryStorageTest, IntegersAreDwordsBelowTheRootKeyPath) {
  storage.SetRoot(u"Software\\Vendalore\\RegistrationOnline");
  EXPECT_EQ(storage.RegRoot(), hkCurrentUser);
  storage.WriteInteger(u"Step", 5);
  const RegValue value = stored(RegRoot::CurrentUser, u"Software\\Vendalore\\RegistrationOnline", u"Step");
  EXPECT_EQ(value.type, RegType::Dword);
  EXPECT_EQ(value.data, platform::encodeRegDword(5));

  // Switches the hive and keeps the root path, so the next value lands under the same key name in
  // the machine hive.
  storage.SetRegRoot(hkLocalMachine);
  storage.WriteInteger(u"Machine", 7);
  EXPECT_EQ(stored(RegRoot::LocalMachine, u"Software\\Vendalore\\RegistrationOnline", u"Machine").data,
            platform::encodeRegDword(7));
  EXPECT_EQ(static_cast<uint32_t>(storage.RegRootKey()), 0x80000002u);
}

TEST_F(RegistryStorageTest, IntegersReadFromTextsAndShortBinaries) {
  storage.SetRoot(u"Software\\Test");
  const RegKey key = createKey(RegRoot::CurrentUser, u"Software\\Test");
  // The default of -1 shows where a value could not be read as a number, as with \"4x\". Values
  // wider than 32 bits keep their low half: 4294967297 is 2^32 + 1 and gives 1. Binary data counts
  // as little-endian, so the bytes 1, 2, 3 give 0x030201. The DWORD 0xFFFFFFFF is read as signed.
  struct Case {
    RegType type;
    std::vector<uint8_t> data;
    int32_t expected;
  } cases[] = {
      {RegType::Sz, platform::encodeRegString(u"42"), 42},
      {RegType::Sz, platform::encodeRegString(u"4x"), -1},
      {RegType::ExpandSz, platform::encodeRegString(u"-17"), -17},
      {RegType::Sz, platform::encodeRegString(u"4294967297"), 1},  // the low 32 bits
      {RegType::Qword, platform::encodeRegQword(0x100000002ull), 2},
      {RegType::Binary, {0x01, 0x02, 0x03}, 0x030201},
      {RegType::Binary, std::vector<uint8_t>(9, 1), -1},  // longer than 8 bytes
      {RegType::MultiSz, {0, 0}, -1},
      {RegType::Dword, platform::encodeRegDword(0xFFFFFFFFu), -1},
  };
  for (const auto& c : cases) {
    key.setValue(u"V", c.type, c.data);
    EXPECT_EQ(storage.ReadInteger(u"V", -1), c.expected) << static_cast<int>(c.type);
  }
}

TEST_F(RegistryStorageTest, ARootNameInThePathMustBeTheStoragesRoot) {
  EXPECT_EQ(exceptionText([&] { storage.WriteInteger(u"HKEY_LOCAL_MACHINE\\Software\\V", 1); }),
            "EvdStorageException: \"HKEY_LOCAL_MACHINE\\Software\" does not match RootKey");
  EXPECT_EQ(exceptionText([&] { storage.ReadInteger(u"HKLM\\Software\\V", 1); }),
            "EvdStorageException: \"HKLM\\Software\" does not match RootKey");
  // A root name that matches the storage's own root is cut off, so the value lands in \"Software\"
  // of the user hive.
  storage.WriteInteger(u"HKCU\\Software\\Named", 3);
  EXPECT_EQ(stored(RegRoot::CurrentUser, u"Software", u"Named").data, platform::encodeRegDword(3));
  EXPECT_EQ(narrow(RelativeKey(RegRoot::LocalMachine, u"\\HKEY_LOCAL_MACHINE\\Software")), "Software");
  EXPECT_EQ(narrow(RelativeKey(RegRoot::LocalMachine, u"hklm\\Software")), "hklm\\Software");  // case counts
}

TEST_F(RegistryStorageTest, RootPlaceholdersComeFromTheVersionInformation) {
  auto script = std::make_shared<TScriptedQuestionHandler>();
  // The storage asks a question when it has to make up a name. Answering with the default lets it
  // carry on, and the script's record of questions provides the texts to compare.
  script->answerDefault(kDefaultRootReplacedMessageId);
  TQuestionHandlerScope scope(script);
  auto messages = [&script] {
    std::vector<std::string> texts;
    for (const TQuestion& q : script->asked()) texts.push_back(q.id + ": " + narrow(q.text));
    return texts;
  };
  storage.SetRoot(u"%NONE%");
  EXPECT_EQ(narrow(storage.Root()), "");

  SetProgramVersionInfo(std::nullopt);
  // Without version information both placeholders of the old default root are filled with stand-by
  // names, and each one raises its own message, hence the two. Later replacements in this storage
  // stay silent.
  storage.SetUseOldDefaultRoot(true);
  EXPECT_EQ(narrow(storage.Root()), "Software\\MyCompany\\VendaloreApplication");
  ASSERT_EQ(messages().size(), 2u);
  EXPECT_EQ(messages()[0],
            "storage.defaultRootReplaced: The Default Root Value \"%APPL_NAME%\" has been replaced with "
            "\"VendaloreApplication\".\r\nPlease change the value in the FileVersionInfo Project Properties.");
  storage.SetRoot(u"x\\%appl_name%");
  EXPECT_EQ(narrow(storage.Root()), "x\\VendaloreApplication");
  EXPECT_EQ(messages().size(), 2u);  // once per storage

  // Each SetRoot expands with the information set at that moment, so the information has to be
  // changed before the root. Placeholders match whatever their case.
  SetProgramVersionInfo(TvdProgramVersionInfo{u"Vendalore Client", u"Vendalore"});
  storage.SetRoot(u"Software\\%COMPANY_NAME%\\%APPL_NAME%\\%Appl_Name%");
  EXPECT_EQ(narrow(storage.Root()), "Software\\Vendalore\\Vendalore Client\\Vendalore Client");
  SetProgramVersionInfo(TvdProgramVersionInfo{u"%APPL_NAME%", u""});  // a name is not expanded again
  // Supplies the company in the next root, as the expected \"Host\" shows; the version information
  // set above does not.
  SetDefaultCompanyName(u"Host");
  storage.SetRoot(u"%COMPANY_NAME%\\%APPL_NAME%");
  EXPECT_EQ(narrow(storage.Root()), "Host\\%APPL_NAME%");
  SetProgramVersionInfo(TvdProgramVersionInfo{u"", u"C"});
  storage.SetRoot(u"%APPL_NAME%");
  // Here the name comes from the program's own file, without folder or extension.
  EXPECT_EQ(storage.Root(), platform::executablePath().stem().u16string());

  storage.SetUseOldDefaultRoot(false);
  storage.SetRoot(u"Plain");
  storage.Loaded();
  EXPECT_EQ(narrow(storage.Root()), "Plain");
  // Version information and company name belong to the program, not to the storage or the sandbox,
  // so the test has to reset them itself.
  SetProgramVersionInfo(std::nullopt);
  SetDefaultCompanyName(u"");
}

TEST_F(RegistryStorageTest, ListsCountAsOneValue) {
  storage.SetRoot(u"Software\\Test");
  const RegKey folder = createKey(RegRoot::CurrentUser, u"Software\\Test\\Folder");
  // \"Count\" with \"Item0\", \"Item1\" and \"ITEM2\" makes up a list, whatever the case, while
  // \"Items\" has no number and stays an ordinary value. The six values therefore show as three
  // once the list counts as one.
  for (const char16_t* name : {u"Count", u"Item0", u"Item1", u"Name", u"Items", u"ITEM2"}) folder.writeDword(name, 1);
  createKey(RegRoot::CurrentUser, u"Software\\Test\\Folder\\Sub");
  // A key that holds nothing but a list counts as a value of its parent, so \"List\" is missing
  // from the folders until the last argument is false.
  createKey(RegRoot::CurrentUser, u"Software\\Test\\Folder\\List").writeDword(u"Count", 0);

  TTntStringList values;
  storage.ListValues(u"Folder", values, true);
  EXPECT_EQ(stringsOf(values), (std::vector<std::u16string>{u"", u"Name", u"Items"}));
  values.Clear();
  storage.ListValues(u"Folder", values, false);
  EXPECT_EQ(values.Count(), 6);
  TTntStringList folders;
  storage.ListFolders(u"Folder", folders, true);
  EXPECT_EQ(stringsOf(folders), std::vector<std::u16string>{u"Sub"});
  folders.Clear();
  storage.ListFolders(u"Folder", folders, false);
  EXPECT_EQ(folders.Count(), 2);

  EXPECT_TRUE(storage.FolderExists(u"\\Folder", true));  // "Name" is more than a list
  EXPECT_FALSE(storage.FolderExists(u"\\Folder\\List", true));
  EXPECT_TRUE(storage.FolderExists(u"\\Folder\\List", false));
  EXPECT_FALSE(storage.FolderExists(u"\\Nothing", false));
  EXPECT_TRUE(storage.KeyPathExists(u"\\Folder\\Sub"));
  EXPECT_TRUE(storage.ValueExists(u"\\Folder\\Name"));
  EXPECT_FALSE(storage.ValueExists(u"\\Nothing\\Name"));
}

TEST_F(RegistryStorageTest, WritesIntoAMachineHiveTheUserMayNotWriteFail) {
  storage.SetRegRoot(hkLocalMachine);
  storage.SetRoot(u"Software\\Test");
  // Written while the hive still accepts it, so that \"Old\" exists afterwards and \"New\" does
  // not. The two writes below then fail at different steps, one creating a key and one opening it,
  // and reading \"Old\" must still work.
  storage.WriteInteger(u"Old\\V", 1);
  ASSERT_TRUE(platform::setMachineHiveReadOnly(true));
  EXPECT_EQ(exceptionText([&] { storage.WriteInteger(u"New\\V", 1); }),
            "EvdStorageException: Unable to create key 'Software\\Test\\New'");
  EXPECT_EQ(exceptionText([&] { storage.WriteString(u"Old\\V", u"x"); }),
            "EvdStorageException: Unable to open key \"Software\\Test\\Old\" for write");
  EXPECT_EQ(storage.ReadInteger(u"Old\\V", 0), 1);
  platform::setMachineHiveReadOnly(false);

  storage.SetRegRoot(hkUsers);  // a root this system does not keep
  EXPECT_EQ(exceptionText([&] { storage.WriteInteger(u"V", 1); }),
            "EvdStorageException: Unable to create key 'Software\\Test'");
  // A read from a root that is not kept falls back on the default, where the write above throws.
  EXPECT_EQ(storage.ReadInteger(u"V", 9), 9);
}

TEST_F(RegistryStorageTest, PublishedPropertiesAreTheRegistrySettings) {
  std::vector<std::string> names;
  for (int i = 0; i < TvdCustomAppStorage::PublishedCount(&storage); ++i) {
    names.push_back(TvdCustomAppStorage::PublishedName(&storage, i));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"RegRoot", "Root", "SubStorages", "UseOldDefaultRoot", "ReadOnly"}));
  // A storage's settings are themselves storable.
  TvdAppRegistryStorage settings;
  settings.SetRoot(u"Software\\Settings");
  // The stored storage points at the machine hive while its settings go to the user hive, so
  // mixing up the two roots would show. The enumeration is saved under its name as text, not as a
  // number.
  storage.SetRegRoot(hkLocalMachine);
  storage.SetRoot(u"Software\\Stored");
  settings.WriteObject(u"Storage", &storage);
  EXPECT_EQ(
      narrow(platform::decodeRegString(stored(RegRoot::CurrentUser, u"Software\\Settings\\Storage", u"RegRoot").data)),
      "hkLocalMachine");
  TvdAppRegistryStorage back;
  settings.ReadObject(u"Storage", &back);
  EXPECT_EQ(back.RegRoot(), hkLocalMachine);
  EXPECT_EQ(narrow(back.Root()), "Software\\Stored");
}

TEST(vdRegistryRoutines, ErrorsNameTheKeyAndTheValue) {
  test::TestSandbox sandbox;
  const HKEY cu = RegRoot::CurrentUser;
  // The key holds one value, a DWORD. The cases build on that: a missing key, a missing value in
  // an existing key, and a value whose type or size does not fit, such as these four bytes read
  // into a buffer of two.
  createKey(cu, u"Software\\T").writeDword(u"D", 1);
  struct Case {
    std::function<void()> call;
    std::string expected;
  } cases[] = {
      {[&] { RegReadString(cu, u"Software\\Missing", u"V"); },
       "EvdStorageException: Unable to open key \"Software\\Missing\" for read"},
      {[&] { RegReadString(cu, u"Software\\T", u"V"); },
       "EvdStorageException: Unable to open key \"Software\\T\" and access value \"V\""},
      {[&] { RegReadString(cu, u"Software\\T", u"D"); },
       "EvdStorageException: \"Software\\T\\D\" is of wrong kind or size"},
      {[&] { RegWriteString(cu, u"Software\\T", u"S", u"x", RegType::Dword); },
       "EvdStorageException: \"Software\\T\\S\" is of wrong kind or size"},
      {[&] { RegWriteInteger(cu, u"Software\\T", u"S", 1, RegType::MultiSz); },
       "EvdStorageException: \"Software\\T\\S\" is of wrong kind or size"},
      {[&] {
         uint8_t buffer[2];
         RegReadBinary(cu, u"Software\\T", u"D", buffer, sizeof buffer);
       },
       "EvdStorageException: \"Software\\T\\D\" is of wrong kind or size"},
      {[&] { RegDeleteEntry(cu, u"Software\\T", u"Missing"); },
       "EvdStorageException: Unable to open key \"Software\\T\" and access value \"Missing\""},
      {[&] { RegDeleteEntry(cu, u"Software\\Missing", u"V"); },
       "EvdStorageException: Unable to open key \"Software\\Missing\" for write"},
      {[&] { RegDeleteKeyTree(cu, u"Software\\Missing"); },
       "EvdStorageException: Unable to open key \"Software\\Missing\" for write"},
      {[&] { RegReadInteger(cu, u"Software\\T", u"Missing"); },
       "EvdStorageException: Unable to open key \"Software\\T\" and access value \"Missing\""},
  };
  for (const auto& c : cases) EXPECT_EQ(exceptionText(c.call), c.expected);

  // The Ex forms report a missing value through their result, false or -1, and leave the caller's
  // variable alone. The Def forms return the given default, even when the value exists with the
  // wrong type, as the last check shows.
  int64_t value = 5;
  EXPECT_FALSE(RegReadIntegerEx(cu, u"Software\\T", u"Missing", value));
  EXPECT_EQ(value, 5);
  uint8_t buffer[8];
  EXPECT_EQ(RegReadBinaryEx(cu, u"Software\\T", u"Missing", buffer, sizeof buffer), -1);
  EXPECT_EQ(RegReadIntegerDef(cu, u"Software\\T", u"Missing", 8), 8);
  EXPECT_TRUE(RegReadBoolDef(cu, u"Software\\T", u"D", false));
  EXPECT_EQ(narrow(RegReadStringDef(cu, u"Software\\T", u"D", u"def")), "def");
}

TEST(vdRegistryRoutines, WritesLayTheDataOutAsTheTypeAsks) {
  test::TestSandbox sandbox;
  const HKEY cu = RegRoot::CurrentUser;
  RegWriteInteger(cu, u"Software\\W", u"Text", -5, RegType::Sz);
  // The same low 32 bits, 0xFFFFFFFB, widened in two ways: the signed routine fills the upper half
  // with ones, to keep -5, and the unsigned one with zeros.
  RegWriteInteger(cu, u"Software\\W", u"Signed", -5, RegType::Qword);
  RegWriteCardinal(cu, u"Software\\W", u"Unsigned", 0xFFFFFFFBu, RegType::Qword);
  RegWriteBool(cu, u"Software\\W", u"Bool", true);
  RegWriteString(cu, u"Software\\W", u"Expand", u"%TEMP%", RegType::ExpandSz);
  EXPECT_EQ(narrow(RegReadString(cu, u"Software\\W", u"Text")), "-5");
  EXPECT_EQ(stored(cu, u"Software\\W", u"Signed").data, platform::encodeRegQword(static_cast<uint64_t>(-5LL)));
  EXPECT_EQ(stored(cu, u"Software\\W", u"Unsigned").data, platform::encodeRegQword(0xFFFFFFFBull));
  EXPECT_EQ(stored(cu, u"Software\\W", u"Bool").data, platform::encodeRegDword(1));
  EXPECT_EQ(stored(cu, u"Software\\W", u"Expand").type, RegType::ExpandSz);
  RegType type = RegType::None;
  EXPECT_TRUE(RegGetDataType(cu, u"Software\\W", u"Bool", type));
  EXPECT_EQ(type, RegType::Dword);
  EXPECT_FALSE(RegGetDataType(cu, u"Software\\W", u"Missing", type));

  // Keys inside keys, three levels deep, so the deletion below has to go down the tree; it must
  // also stop at the key named and leave its parent.
  for (const char16_t* key : {u"Software\\W\\a\\b\\c", u"Software\\W\\a\\d", u"Software\\W\\e"}) {
    createKey(cu, key).writeDword(u"v", 1);
  }
  EXPECT_TRUE(RegDeleteKeyTree(cu, u"Software\\W"));
  EXPECT_FALSE(RegKeyExists(cu, u"Software\\W"));
  EXPECT_TRUE(RegKeyExists(cu, u"Software"));
}

TEST(vdRegistryStorage, FloatsAreTenByteExtendedValues) {
  // The first eight bytes are the mantissa, low byte first and with its leading 1 stored; the last
  // two hold the sign and the exponent plus 16383. So 1.0 has 0x3FFF and a top mantissa byte of
  // 0x80. -2.5 is -1.25 * 2: the exponent is 0x4000, the sign makes it 0xC000, and 1.25 gives
  // 0xA0.
  struct Case {
    long double value;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {1.0L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
      {-2.5L, {0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0}},
      {0.0L, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    uint8_t bytes[10];
    encodeExtended(c.value, bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 10), c.bytes) << static_cast<double>(c.value);
    EXPECT_EQ(decodeExtended(bytes), c.value);
  }
  // 3.6e-4951 and 1e4000 lie outside the range of a double, so a detour through double would lose
  // them. The sign is checked apart because -0.0 equals 0.0.
  for (long double v : {0.1L, -1e-300L, 3.6e-4951L, 1e4000L, -0.0L}) {
    uint8_t bytes[10];
    encodeExtended(v, bytes);
    EXPECT_EQ(decodeExtended(bytes), v);
    EXPECT_EQ(std::signbit(decodeExtended(bytes)), std::signbit(v));
  }
  uint8_t bytes[10];
  // Infinity and NaN are checked by kind, since a NaN does not compare equal even to itself.
  encodeExtended(HUGE_VALL, bytes);
  EXPECT_TRUE(std::isinf(decodeExtended(bytes)));
  encodeExtended(NAN, bytes);
  EXPECT_TRUE(std::isnan(decodeExtended(bytes)));
}

}  // namespace
}  // namespace vd

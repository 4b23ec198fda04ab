// What the installer learns at start: "/quick=" connections, the partner name and the start history.
#include "installer/InstallerStartInfo.h"

#include <gtest/gtest.h>

#include <fstream>

#include "installer/InstallerCommandLine.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "platform/Sandbox.h"
#include "platform/SpecialFolders.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using platform::RegAccess;
using platform::RegKey;
using platform::RegResult;
using platform::RegRoot;

// ---- "/quick=" ------------------------------------------------------------------------------------------

TEST(QuickConnection, FieldsAreReadBackwardsFromTheEnd) {
  struct Case {
    const char* tail;
    std::optional<std::vector<std::string>> fields;  // name, host, port, database
    const char* why;
  };
  // Reading from the end explains the rows. For "|Company, A|server1|443|acme" the database, port
  // and host are read, then " A", and the comma stands where a "|" is required, so nothing is
  // found. The bytes before the opening "|" do not matter, which is why the first row may begin
  // with program data.
  const Case cases[] = {
      {"MZ\x90setup bytes|Company A|server1|443|acme", {{"Company A", "server1", "443", "acme"}}, "the usual tail"},
      {"|O'Neil & Sons_2|srv.example-1.com|7111|db.main", {{"O'Neil & Sons_2", "srv.example-1.com", "7111", "db.main"}},
       "every allowed character"},
      {"|Company A|server1|443|acme\n", std::nullopt, "a line break after the database"},
      {"|Company, A|server1|443|acme", std::nullopt, "a comma ends the name, and it is no |"},
      {"Company A|server1|443|acme", std::nullopt, "no | before the name"},
      {"||server1|443|acme", std::nullopt, "an empty name"},
      {"|Company A|server1||acme", std::nullopt, "an empty port"},
      {"|Firma \xC4|server1|443|acme", std::nullopt, "a letter outside ASCII"},
      {"", std::nullopt, "an empty file"},
  };
  for (const Case& c : cases) {
    const std::optional<TCompanyConnection> connection = parseQuickConnection(c.tail);
    // Stays empty for rows without fields, so one comparison covers both finding the right
    // connection and finding none.
    std::optional<TCompanyConnection> expected;
    if (c.fields) expected = TCompanyConnection{(*c.fields)[0], (*c.fields)[1], (*c.fields)[2], (*c.fields)[3]};
    EXPECT_EQ(connection, expected) << c.why;
  }
}

class StartInfoTest : public testing::Test {
 protected:
  // Uses the same name at each call, so a later call replaces the earlier file. Binary mode keeps
  // line breaks and control bytes exactly as given.
  fs::path write(const std::string& bytes) {
    const fs::path file = sandbox_.root() / "setup.exe";
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  test::TestSandbox sandbox_;
};

TEST_F(StartInfoTest, TheConnectionAtTheEndOfTheFileIsStored) {
  // The 10000 filler bytes make the file far longer than the tail that is read, as with a real
  // setup program.
  const fs::path file = write(std::string(10000, '\x01') + "|Company A|server1|443|acme");
  ASSERT_EQ(buildStartInfo(file, sandbox_.root()), TStartInfoResult::stored);
  EXPECT_EQ(loadConnections(sandbox_.root()),
            (std::vector<TCompanyConnection>{{"Company A", "server1", "443", "acme"}}));
}

TEST_F(StartInfoTest, OnlyTheLast255BytesCount) {
  // "|" + 241 letters + "|srv|443|acme" is exactly 255 bytes; one letter more pushes the "|" out.
  const std::string before(100, 'x');
  // The 100 filler bytes make the file longer than 255 bytes, so the limit really cuts something
  // off.
  EXPECT_EQ(buildStartInfo(write(before + "|" + std::string(241, 'N') + "|srv|443|acme"), sandbox_.root()),
            TStartInfoResult::stored);
  // A reader that went one byte further back would find the "|" and store the connection, so this
  // pins the limit from above.
  EXPECT_EQ(buildStartInfo(write(before + "|" + std::string(242, 'N') + "|srv|443|acme"), sandbox_.root()),
            TStartInfoResult::noConnection);
}

TEST_F(StartInfoTest, OutcomesThatStoreNothing) {
  EXPECT_EQ(buildStartInfo(sandbox_.root() / "missing.exe", sandbox_.root()), TStartInfoResult::noFile);
  EXPECT_EQ(buildStartInfo(sandbox_.root(), sandbox_.root()), TStartInfoResult::noFile) << "a folder";
  EXPECT_EQ(buildStartInfo(write("|Company A|server1|443|acme\r\n"), sandbox_.root()), TStartInfoResult::noConnection);
  // Checked after the three calls above, which must not even create an empty file.
  EXPECT_FALSE(fs::exists(sandbox_.root() / kConnectionsFileName));
  // A folder that cannot take "connections.xml": the failed write is reported.
  EXPECT_EQ(buildStartInfo(write("|A|b|1|c"), sandbox_.root() / "no" / "such" / "folder"),
            TStartInfoResult::writeFailed);
}

// The file is named as it was given (relative to the current folder); the company goes into the program
// folder's "connections.xml", never into a folder the current one happens to be.
TEST_F(StartInfoTest, TheCommandLineHandsQuickFilesToTheReader) {
  write("|Company Q|q.example|7111|qdb");
  const fs::path program = sandbox_.root() / "program";
  fs::create_directories(program);
  // Must be set before the parse, which stores the connection while it runs.
  platform::setProgramFolder(program);
  std::error_code ec;
  const fs::path previous = fs::current_path();
  // Makes the relative name "setup.exe" lead to the file written above, and keeps the current
  // folder different from the program folder.
  fs::current_path(sandbox_.root());
  TInstallerCommandLine commandLine;
  // No reader is set here, so this runs the command line's own handling of "/quick=", unlike tests
  // that only collect the names.
  commandLine.parse({"/QUICK=setup.exe"});
  // Both the current folder and the program folder belong to the whole process, so they are put
  // back before anything is checked; otherwise later tests would inherit them.
  fs::current_path(previous, ec);
  platform::setProgramFolder({});
  const std::vector<TCompanyConnection> connections = loadConnections(program);
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].name, "Company Q");
  // The current folder held "setup.exe" during the parse, but the connections must not have been
  // written beside it.
  EXPECT_FALSE(fs::exists(sandbox_.root() / kConnectionsFileName));
}

// ---- Partner name ---------------------------------------------------------------------------------------

std::optional<std::string> storedPartner() {
  // Reads the registry directly instead of through readPartnerName, so the tests can tell a
  // returned name from a stored one. nullopt means that the key could not be opened, "" that an
  // empty name is there.
  RegKey key;
  if (RegKey::root(RegRoot::LocalMachine).open(u"SOFTWARE\\Vendalore\\Install\\Partner", RegAccess::Read, key) !=
      RegResult::Success) {
    return std::nullopt;
  }
  std::u16string name;
  key.readString(u"PartnerName", name);
  return platform::fromWide(name);
}

TInstallerCommandLine commandLine(std::vector<std::string> arguments) {
  TInstallerCommandLine result;
  result.parse(arguments);
  return result;
}

TEST(PartnerName, TheMachineKeyWinsAndTheCommandLineFillsIt) {
  test::TestSandbox sandbox;
  EXPECT_EQ(readPartnerName(commandLine({})), kNoPartner);
  EXPECT_EQ(storedPartner(), std::nullopt) << "nothing is written without /partner=";

  // Two partners are given: the first wins, whatever the case of the switch, and it is the one
  // stored.
  EXPECT_EQ(readPartnerName(commandLine({"/Partner=Acme Reseller", "/partner=Other"})), "Acme Reseller");
  EXPECT_EQ(storedPartner(), "Acme Reseller");
  EXPECT_EQ(readPartnerName(commandLine({})), "Acme Reseller") << "kept for later starts";
  EXPECT_EQ(readPartnerName(commandLine({"/partner=Other"})), "Acme Reseller") << "the key wins";
}

TEST(PartnerName, AnEmptyPartnerIsStoredAndUsedLater) {
  test::TestSandbox sandbox;
  // A given but empty partner is still a given one: it is stored, and the key it leaves behind
  // wins over "/partner=Late" below.
  EXPECT_EQ(readPartnerName(commandLine({"/partner="})), "");
  EXPECT_EQ(storedPartner(), "");
  EXPECT_EQ(readPartnerName(commandLine({"/partner=Late"})), "");
}

TEST(PartnerName, AStandardUserStillGetsTheGivenName) {
  test::TestSandbox sandbox;
  // Makes writes to the machine's part of the registry fail, as they do without administrator
  // rights. The name must then come straight from the command line, with nothing kept for the next
  // start.
  ASSERT_TRUE(platform::setMachineHiveReadOnly(true));
  EXPECT_EQ(readPartnerName(commandLine({"/partner=Acme"})), "Acme");
  EXPECT_EQ(storedPartner(), std::nullopt);
}

// ---- Start history --------------------------------------------------------------------------------------

TDateTime at(int minute, int second) { return EncodeDateTime(2026, 3, 1, 10, minute, second, 0); }

TEST(StartHistory, TheWindowShowsOnlyWhenFiveStartsFallWithinAMinute) {
  struct Case {
    std::vector<TDateTime> starts;  // the last one decides
    bool show;
    const char* why;
  };
  // The window needs five starts close together: 0:00 to 0:40 spans 40 seconds and shows it, 0:00
  // to 4:30 spans 270 and does not. In the last row the newest five run from 0:10 to 5:00, so the
  // long pause outweighs the four quick starts before it.
  const Case cases[] = {
      {{at(0, 0)}, false, "a first start"},
      {{at(0, 0), at(0, 10), at(0, 20), at(0, 30)}, false, "four starts"},
      {{at(0, 0), at(0, 10), at(0, 20), at(0, 30), at(0, 40)}, true, "five starts within the minute"},
      {{at(0, 0), at(1, 0), at(2, 0), at(3, 0), at(4, 30)}, false, "five starts over four minutes"},
      {{at(0, 0), at(0, 10), at(0, 20), at(0, 30), at(0, 40), at(5, 0)}, false, "a pause empties the minute"},
  };
  for (const Case& c : cases) {
    // A new sandbox for each row, so that no starts are left over from the row before.
    test::TestSandbox sandbox;
    bool shown = false;
    // Each start is recorded in order, but only the answer to the last one is kept.
    for (TDateTime start : c.starts) shown = recordStart(start);
    EXPECT_EQ(shown, c.show) << c.why;
  }
}

TEST(StartHistory, ValuesMoveOneOlderAndUnreadableOnesCountAsNone) {
  test::TestSandbox sandbox;
  RegKey key;
  ASSERT_EQ(RegKey::root(RegRoot::CurrentUser).create(kStartHistoryKey, RegAccess::ReadWrite, key), RegResult::Success);
  // Fills the whole history with text that is no date. The digit is built from one character,
  // which works for indexes up to 9.
  for (int i = 0; i < kStartHistorySize; ++i) {
    key.writeString(std::u16string(u"start") + static_cast<char16_t>(u'0' + i), u"no date");
  }
  // Each start pushes the values one place on. After four of them "start4" still holds "no date",
  // so there are not yet five known starts; the fifth pushes it out and the answer turns true.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(recordStart(at(0, i))) << "start " << i;
  EXPECT_TRUE(recordStart(at(0, 4)));
  std::u16string newest, oldest;
  key.readString(u"start0", newest);
  key.readString(u"start4", oldest);
  EXPECT_FALSE(newest.empty());
  // The first and last start are 4 seconds apart, yet their texts must be equal, so the stored
  // form cannot carry the seconds.
  EXPECT_EQ(newest, oldest) << "all five starts fell in the same minute";
}

TEST(StartHistory, AnUnusableRegistryShowsTheWindow) {
  test::TestSandbox sandbox;
  const fs::path hive = platform::sandboxFolder("registry") / "HKEY_CURRENT_USER.db";
  fs::create_directories(hive.parent_path());
  // Puts bytes that are no registry data where the user's hive is kept, before recordStart opens
  // it.
  std::ofstream(hive, std::ios::binary) << std::string(4096, '\x5A');
  // The same single start answers false with a working registry, so true here comes from the
  // failure alone.
  EXPECT_TRUE(recordStart(at(0, 0)));
}

}  // namespace
}  // namespace vd

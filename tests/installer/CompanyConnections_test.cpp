// "connections.xml": rows added and replaced by name, values read back, files that cannot be read or
// written.
#include "installer/CompanyConnections.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "lib/common/vdExceptions.h"
#include "platform/CodePage.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

using vd::test::readFile;

class CompanyConnectionsTest : public testing::Test {
 protected:
  fs::path file() const { return sandbox_.root() / kConnectionsFileName; }
  void write(const std::string& bytes) { std::ofstream(file(), std::ios::binary) << bytes; }
  test::TestSandbox sandbox_;
};

TEST_F(CompanyConnectionsTest, StoredConnectionsRoundTrip) {
  storeConnection(sandbox_.root(), "Company A", "server1", "443", "acme");
  storeConnection(sandbox_.root(), "Company B", "server2", "7111", "beta");
  const std::string bytes = readFile(file());
  EXPECT_TRUE(bytes.starts_with("<?xml version=\"1.0\" encoding=\"windows-1252\"?>")) << bytes;
  EXPECT_NE(bytes.find("<data>"), std::string::npos) << bytes;

  EXPECT_EQ(loadConnections(sandbox_.root()),
            (std::vector<TCompanyConnection>{{"Company A", "server1", "443", "acme"},
                                             {"Company B", "server2", "7111", "beta"}}));
}

TEST_F(CompanyConnectionsTest, StoringUnderAnExistingNameReplacesTheRowInItsPlace) {
  storeConnection(sandbox_.root(), "Company A", "server1", "443", "acme");
  storeConnection(sandbox_.root(), "Company B", "server2", "7111", "beta");
  storeConnection(sandbox_.root(), "COMPANY a", "server9", "444", "acme2");
  EXPECT_EQ(loadConnections(sandbox_.root()),
            (std::vector<TCompanyConnection>{{"COMPANY a", "server9", "444", "acme2"},
                                             {"Company B", "server2", "7111", "beta"}}));
}

TEST_F(CompanyConnectionsTest, RowsWrittenByOthersAreReadAsTheyAre) {
  write("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<data>"
        "<row><name>Caf\xE9</name><host>h</host><SSL/><extra>kept</extra></row>"
        "<row><name>Only name</name></row></data>");
  std::vector<TCompanyConnection> connections = loadConnections(sandbox_.root());
  ASSERT_EQ(connections.size(), 2u);
  EXPECT_EQ(connections[0].name, "Caf\xE9");  // 1252 file, 1252 system code page
  EXPECT_EQ(connections[0].host, "h");
  EXPECT_EQ(connections[0].port, std::nullopt) << "a missing element keeps the form's own value";
  EXPECT_EQ(connections[1].host, std::nullopt);

  // Replacing a row keeps what else it holds.
  storeConnection(sandbox_.root(), "caf\xC9", "h2", "1", "d");
  EXPECT_NE(readFile(file()).find("<extra>kept</extra>"), std::string::npos);
  connections = loadConnections(sandbox_.root());
  ASSERT_EQ(connections.size(), 2u);
  EXPECT_EQ(connections[0].host, "h2");
}

TEST_F(CompanyConnectionsTest, TextTheFileCodePageLacksSurvivesAsReferences) {
  ASSERT_TRUE(platform::setSystemCodePage(1251));
  const std::string name = platform::fromWide(u"Компания");
  storeConnection(sandbox_.root(), name, "srv", "443", "db");
  const std::string bytes = readFile(file());
  EXPECT_NE(bytes.find("&#1050;"), std::string::npos) << bytes;
  const std::vector<TCompanyConnection> connections = loadConnections(sandbox_.root());
  platform::setSystemCodePage(1252);
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].name, name);
}

TEST_F(CompanyConnectionsTest, AnUnreadableFileIsKeptAsideNotOverwritten) {
  write("<data><row><name>Lost?</name>");
  EXPECT_TRUE(loadConnections(sandbox_.root()).empty());
  storeConnection(sandbox_.root(), "New", "h", "1", "d");
  EXPECT_EQ(readFile(sandbox_.root() / "connections.xml.bad"), "<data><row><name>Lost?</name>");
  const std::vector<TCompanyConnection> connections = loadConnections(sandbox_.root());
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].name, "New");
}

// "connections.xml" lies in the program folder, which others may write: a link planted at its name once had
// the user's file it led to replaced with the connections. Now the link is kept aside as it is, the file it
// leads to stays, and the connections go into a new file of the folder. The new file keeps the permissions of
// a file it replaces.
TEST_F(CompanyConnectionsTest, ALinkAtTheFilesNameIsNeverWrittenThrough) {
  const fs::path outside = sandbox_.root() / "outside";
  fs::create_directories(outside);
  // An XML file of the user's own, which reads as a document like any other.
  const std::string settings = "<?xml version=\"1.0\"?>\n<settings><theme>dark</theme></settings>\n";
  std::ofstream(outside / "settings.xml") << settings;
  fs::create_symlink(outside / "settings.xml", file());
  EXPECT_TRUE(loadConnections(sandbox_.root()).empty()) << "a link is not read";
  storeConnection(sandbox_.root(), "New", "h", "1", "d");
  EXPECT_EQ(readFile(outside / "settings.xml"), settings);
  EXPECT_TRUE(fs::is_symlink(sandbox_.root() / "connections.xml.bad"));
  EXPECT_FALSE(fs::is_symlink(file()));
  ASSERT_EQ(loadConnections(sandbox_.root()).size(), 1u);

  fs::permissions(file(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write,
                  fs::perm_options::replace);
  storeConnection(sandbox_.root(), "Other", "h", "1", "d");
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);
  EXPECT_EQ(loadConnections(sandbox_.root()).size(), 2u);
}

TEST_F(CompanyConnectionsTest, AFailedWriteIsReportedAndLeavesTheOldFile) {
  EXPECT_THROW(storeConnection(sandbox_.root() / "missing", "A", "h", "1", "d"), EFCreateError);
  EXPECT_TRUE(loadConnections(sandbox_.root() / "missing").empty());
}

}  // namespace
}  // namespace vd

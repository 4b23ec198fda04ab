// The adapter between the download run and the framework's version downloader, without a server: rows come
// back as entries with their version-list records, a refused server configuration reaches nobody, and a
// stopped run starts nothing. The road over the network is UpdateRun_test.cpp's.
#include "installer/update/QERNVersionDownloadAdapter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "installer/InstallPackages.h"
#include "lib/common/vdDispatcher.h"
#include "lib/common/vdExceptions.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNVersionDownloader.h"
#include "tests/installer/support/InstallerFixture.h"
#include "tools/vdufbuilder/VdufBuilder.h"

namespace vd {
namespace {

TInstallFile fileRecord(std::string name, std::string vduf, std::string required) {
  TInstallFile file;
  file.name = std::move(name);
  file.vduf = std::move(vduf);
  file.required = std::move(required);
  return file;
}

class QERNVersionDownloadAdapterTest : public test::InstallerFixture {
 protected:
  static void SetUpTestSuite() { QERNInit("Vendalore"); }

  TVersionDownloadRequest request(const TInstallFile& file) {
    TVersionDownloadRequest row;
    row.displayName = "Row " + file.name;
    row.targetFile = file.name;
    row.packageName = file.packageName();
    row.version = file.targetVersion();
    row.file = &file;
    return row;
  }

  // The adapter's calls, each waited for as the user-interface thread does: running what is handed over to
  // it until the end comes.
  bool downloadAll() {
    std::optional<bool> arrived;
    adapter_.downloadAll([&](bool all) { arrived = all; });
    while (!arrived) vdDispatcher().processPending(std::chrono::milliseconds(10));
    return *arrived;
  }
  bool downloadVersionList(std::string& errorText) {
    std::optional<bool> fetched;
    adapter_.downloadVersionList([&](bool ok, const std::string& error) {
      fetched = ok;
      errorText = error;
    });
    while (!fetched) vdDispatcher().processPending(std::chrono::milliseconds(10));
    return *fetched;
  }

  TQERNVersionDownloadAdapter adapter_;
};

// The files of a list count wherever its packages nest them; one past the most an installation can have
// refuses the list.
TEST_F(QERNVersionDownloadAdapterTest, AListWithMoreFilesThanAnInstallationCanHaveIsRefused) {
  struct Case {
    size_t flat;    // files of the first package
    size_t nested;  // files of a package nested in it
    bool accepted;
  };
  const Case cases[] = {
      {kMaxVersionListFiles, 0, true},
      {kMaxVersionListFiles - 1, 1, true},
      {kMaxVersionListFiles, 1, false},
      {kMaxVersionListFiles + 1, 0, false},
  };
  const std::filesystem::path list = program_ / "versions.xml";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flat) + " + " + std::to_string(c.nested));
    std::string text = "<versions><package id=\"a\">";
    for (size_t i = 0; i < c.flat; ++i) text += "<file name=\"f" + std::to_string(i) + "\" required=\"1\"/>";
    text += "<package id=\"b\">";
    for (size_t i = 0; i < c.nested; ++i) text += "<file name=\"g" + std::to_string(i) + "\" required=\"1\"/>";
    text += "</package></package></versions>";
    test::writeBinaryFile(list, text);
    std::string reason;
    EXPECT_EQ(checkVersionList(list, reason), c.accepted);
    EXPECT_EQ(reason, c.accepted ? ""
                                 : "The version list from the server names more than 100000 files, more than an "
                                   "installation can have");
  }
}

TEST_F(QERNVersionDownloadAdapterTest, RowsComeBackAsEntriesWithTheirRecords) {
  const TInstallFile client = fileRecord("Vendalore.exe", "", "2.0");
  const TInstallFile help = fileRecord("help\\manual.txt", "help", "1.0");
  const TInstallFile old = fileRecord("plugins\\old.dll", "", "1.0");
  test::writeBinaryFile(packageFilePath(program_, "help", "1.0"), "already here");

  EXPECT_EQ(adapter_.addDownload(request(client)), TVersionDownloadState::waiting);
  EXPECT_EQ(adapter_.addDownload(request(help)), TVersionDownloadState::downloaded);
  adapter_.addUninstall("Old plugin", old.name, &old);
  // A second download of one package file is an error of the version list; an uninstall row never is one.
  EXPECT_THROW(adapter_.addDownload(request(help)), Exception);
  adapter_.addUninstall("Old plugin again", old.name, &old);

  const std::vector<TVersionDownloadEntry> entries = adapter_.entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].targetFile, "Vendalore.exe");
  EXPECT_EQ(entries[0].packageName, "Vendalore.exe");
  EXPECT_EQ(entries[0].version, "2.0");
  EXPECT_EQ(entries[0].state, TVersionDownloadState::waiting);
  EXPECT_EQ(entries[0].file, &client);
  EXPECT_EQ(entries[1].packageName, "help");
  EXPECT_EQ(entries[1].state, TVersionDownloadState::downloaded);
  EXPECT_EQ(entries[1].file, &help);
  EXPECT_TRUE(entries[2].uninstall);
  EXPECT_EQ(entries[2].state, TVersionDownloadState::uninstall);
  EXPECT_EQ(entries[2].targetFile, "plugins\\old.dll");
  EXPECT_EQ(entries[2].file, &old);
  EXPECT_EQ(adapter_.downloader().items()[0]->displayName(), "Row Vendalore.exe");

  adapter_.clear();
  EXPECT_TRUE(adapter_.entries().empty());
}

// Writes down what the rows observer hears.
class TRowsLog : public IDownloadRowsObserver {
 public:
  void rowsCleared() override { events.push_back("cleared"); }
  void rowsAdded(const std::vector<TDownloadRow>& rows) override {
    std::string line = "added";
    for (const TDownloadRow& row : rows) line += " " + row.displayName + ":" + row.statusText;
    events.push_back(line);
  }
  void rowsChanged(const std::vector<TDownloadRowChange>& changes) override {
    std::string line = "changed";
    for (const TDownloadRowChange& change : changes)
      line += " " + std::to_string(change.index) + ":" + change.row.statusText;
    events.push_back(line);
  }
  std::vector<std::string> events;
};

// A rebuild's rows reach the observer in one call when the rebuild ends; later the observer hears only of
// the rows whose state changed. So a list of a hundred thousand rows is told in one call, and a download
// or a cancel tells its own rows, not the whole list again.
TEST_F(QERNVersionDownloadAdapterTest, RowsAreToldTogetherAfterARebuildAndThenOnlyWhenTheyChange) {
  TRowsLog log;
  adapter_.setRowsObserver(&log);
  const TInstallFile client = fileRecord("Vendalore.exe", "", "2.0");
  const TInstallFile help = fileRecord("help\\manual.txt", "help", "1.0");
  const TInstallFile tools = fileRecord("tools.dll", "", "1.0");
  const TInstallFile old = fileRecord("plugins\\old.dll", "", "1.0");
  test::writeBinaryFile(packageFilePath(program_, "help", "1.0"), "already here");

  adapter_.beginUpdate();
  adapter_.clear();
  adapter_.addDownload(request(client));
  EXPECT_EQ(adapter_.addDownload(request(help)), TVersionDownloadState::downloaded);
  adapter_.addUninstall("Row old", old.name, &old);
  EXPECT_EQ(log.events, (std::vector<std::string>{"cleared"})) << "nothing before the rebuild ends";
  adapter_.endUpdate();
  adapter_.addDownload(request(tools));  // outside a rebuild: told at once
  EXPECT_EQ(log.events, (std::vector<std::string>{
                            "cleared",
                            "added Row Vendalore.exe:for download Row help\\manual.txt:downloaded Row old:uninstall",
                            "added Row tools.dll:for download",
                        }));

  log.events.clear();
  adapter_.stopAll();  // the waiting rows become canceled; the others stay as they were told
  EXPECT_EQ(log.events, (std::vector<std::string>{"changed 0:canceled 3:canceled"}));
  log.events.clear();
  downloadAll();  // stopped: nothing starts, nothing changes
  EXPECT_TRUE(log.events.empty());
  adapter_.setRowsObserver(nullptr);
}

TEST_F(QERNVersionDownloadAdapterTest, ARefusedServerIsReportedAndNeverContacted) {
  const TInstallFile client = fileRecord("Vendalore.exe", "", "2.0");
  adapter_.addDownload(request(client));
  adapter_.setConnection("..\\elsewhere", "7112", "DB");

  std::string error;
  EXPECT_FALSE(downloadVersionList(error));
  EXPECT_EQ(error, "Invalid server name: ..\\elsewhere");
  EXPECT_EQ(adapter_.versionListError(), error);
  EXPECT_FALSE(downloadAll());
  EXPECT_EQ(adapter_.entries()[0].state, TVersionDownloadState::waiting);

  // Rows whose packages are present need no server.
  adapter_.clear();
  const TInstallFile help = fileRecord("help\\manual.txt", "help", "1.0");
  test::writeBinaryFile(packageFilePath(program_, "help", "1.0"), "already here");
  adapter_.addDownload(request(help));
  EXPECT_TRUE(downloadAll());
}

TEST_F(QERNVersionDownloadAdapterTest, AfterStopNothingStarts) {
  const TInstallFile client = fileRecord("Vendalore.exe", "", "2.0");
  adapter_.setConnection("127.0.0.1", "7112", "DB");
  adapter_.addDownload(request(client));
  adapter_.stopAll();
  EXPECT_EQ(adapter_.entries()[0].state, TVersionDownloadState::canceled);
  EXPECT_FALSE(downloadAll());
  EXPECT_EQ(adapter_.entries()[0].state, TVersionDownloadState::canceled);
}

}  // namespace
}  // namespace vd

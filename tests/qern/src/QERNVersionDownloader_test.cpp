// The version downloader against the loopback test server through a real pool: the version list, package
// files with their digest (one over 256 MiB), broken and refused downloads, files already present, progress
// limits, cancelling while waiting and during a download, and the rows' texts, colours and file names.
#include "qern/src/QERNVersionDownloader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "lib/common/tools.h"
#include "lib/common/vdDispatcher.h"
#include "platform/CodePage.h"
#include "platform/SpecialFolders.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNSocketConnector.h"
#include "tests/qern/src/HeldResolver.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSandbox.h"
#include "tools/qernserver/QernServerDigests.h"
#include "tools/qernserver/QernTestServer.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::QernFault;
using test::QernFaultStage;
using test::QernTestServer;
using test::QernTestServerOptions;

constexpr const char* kDownloadUser = "anna";
constexpr const char* kDownloadPassword = "s3cret-Pa55";

using vd::test::readFile;

// Bytes that differ from one position to the next.
std::string patterned(std::size_t size, unsigned seed) {
  std::string data(size, '\0');
  std::uint32_t x = 2463534242u ^ seed;
  for (char& c : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return data;
}

// The tree and the bar as the form would show them.
class DownloadRecordingView : public IQERNVersionDownloadView {
 public:
  void* addRow(TQERNVersionDownload& item) override {
    rows.push_back(&item);
    return &rows.back();
  }
  void clearRows() override { rows.clear(); }
  void setProgressVisible(bool visible) override {
    barVisible = visible;
    if (visible) barShown = true;
  }
  void setProgress(std::int64_t maximum, std::int64_t position) override {
    barMaximum = maximum;
    barPosition = position;
  }
  void repaintProgress() override { ++repaints; }
  bool isRowWhollyVisible(const TQERNVersionDownload&) override { return rowVisible; }
  void invalidateRows() override { ++invalidations; }

  std::vector<TQERNVersionDownload*> rows;
  bool rowVisible = true;
  bool barVisible = false;
  bool barShown = false;
  std::int64_t barMaximum = 0;
  std::int64_t barPosition = 0;
  int repaints = 0;
  int invalidations = 0;
};

struct ProgressReport {
  int index;
  std::int64_t position;
  std::int64_t total;
  std::thread::id thread;
};

class VersionDownloaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { QERNInit("Vendalore"); }

  void SetUp() override {
    sandbox_ = std::make_unique<test::TestSandbox>();
    programFolder_ = sandbox_->root() / "program";
    fs::create_directories(programFolder_);
    platform::setProgramFolder(programFolder_);
    filesFolder_ = sandbox_->root() / "serverFiles";
    fs::create_directories(filesFolder_);

    QernTestServerOptions options;
    options.users = {{kDownloadUser, kDownloadPassword}};
    options.filesFolder = filesFolder_;
    options.chunkSize = 65535;
    server_ = std::make_unique<QernTestServer>(options);
    server_->start();

    downloader_ = std::make_unique<TQERNVersionDownloader>(&view_);
    downloader_->pool().setConnection(kDownloadUser, kDownloadPassword, "DB", QernTestServer::host(),
                                      std::to_string(server_->port()), new TQERNConnectorSBSocket(nullptr), false);
    downloader_->setOnProgress([this](TQERNVersionDownloader&, int index, const TQERNVersionDownloadList&,
                                      std::int64_t position, std::int64_t total) {
      reports_.push_back({index, position, total, std::this_thread::get_id()});
      if (onReport_) onReport_(index, position, total);
    });
  }
  void TearDown() override {
    downloader_.reset();
    server_.reset();
    platform::setProgramFolder({});
    sandbox_.reset();
  }

  fs::path autoUpdater() const { return programFolder_ / "autoUpdater"; }
  fs::path localFile(const std::string& name, const std::string& version) const {
    return autoUpdater() / (name + "-" + version + ".vduf");
  }
  fs::path partFile(const std::string& name, const std::string& version) const {
    return autoUpdater() / (name + "-" + version + ".vduf.part");
  }
  TQERNVersionDownload& addPackage(const std::string& name, const std::string& version) {
    return downloader_->addDownload(name + " package", name + ".dll", name, version, "", 0, 0, false);
  }
  TQERNVersionDownload& addListedPackage(const std::string& name, const std::string& version,
                                         std::int64_t listedSize) {
    return downloader_->addDownload(name + " package", name + ".dll", name, version, "", listedSize, 0, false);
  }
  // Every line of the pool from now on waits within these bounds; the budget is the run's, and the run is
  // over when it is used up.
  std::shared_ptr<TQERNStallBudget> limitLines(std::chrono::milliseconds stall, std::int64_t minimumRate,
                                               std::chrono::milliseconds window, int retries,
                                               std::chrono::milliseconds runLimit = std::chrono::milliseconds(0),
                                               std::chrono::milliseconds waitTime = std::chrono::milliseconds(0)) {
    auto budget = std::make_shared<TQERNStallBudget>(retries, runLimit);
    downloader_->setRunOver([budget] { return !budget->reason().empty(); });
    auto* connector = new TQERNConnectorSBSocket(nullptr);
    connector->setLineLimits(TQERNLineLimits{stall, minimumRate, window, waitTime, budget});
    downloader_->pool().setConnection(kDownloadUser, kDownloadPassword, "DB", QernTestServer::host(),
                                      std::to_string(server_->port()), connector, false);
    return budget;
  }
  // The files of a folder with their bytes.
  static std::map<std::string, std::string> filesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
      files[entry.path().filename().string()] = readFile(entry.path());
    return files;
  }
  // Progress reports that carried a total for the row at the index.
  int reportsWithTotal(int index) const {
    int count = 0;
    for (const auto& report : reports_) count += report.index == index && report.total > 0;
    return count;
  }
  // A run of the downloader, waited for as the user-interface thread does: running what the worker hands
  // over until its end comes.
  bool downloadAll() {
    std::optional<bool> arrived;
    downloader_->downloadAll([&](bool all) { arrived = all; });
    while (!arrived) vdDispatcher().processPending(10ms);
    return *arrived;
  }
  bool downloadVersionList(std::string& errorText) {
    std::optional<bool> fetched;
    downloader_->downloadVersionList([&](bool ok, const std::string& error) {
      fetched = ok;
      errorText = error;
    });
    while (!fetched) vdDispatcher().processPending(10ms);
    return *fetched;
  }
  int downloadCommands() const {
    int count = 0;
    for (const auto& name : server_->commandNames()) count += name == "DOWNLOAD";
    return count;
  }
  void expectNothingLeft(const std::string& name, const std::string& version) {
    EXPECT_FALSE(fs::exists(localFile(name, version))) << name;
    EXPECT_FALSE(fs::exists(partFile(name, version))) << name;
  }

  std::unique_ptr<test::TestSandbox> sandbox_;
  fs::path programFolder_;
  fs::path filesFolder_;
  std::unique_ptr<QernTestServer> server_;
  DownloadRecordingView view_;
  std::unique_ptr<TQERNVersionDownloader> downloader_;
  std::vector<ProgressReport> reports_;
  std::function<void(int, std::int64_t, std::int64_t)> onReport_;
};

// ---- Version list ---------------------------------------------------------------------------------------

// A package's file keeps its plain name while that and the download's ".part" fit in a name of the file
// system; a longer one is cut with a digest, measured in the bytes the file system stores.
TEST(packageFileNameOf, StaysWithinTheLongestNameWithItsPartEnding) {
  const auto onDisk = [](const std::string& name) { return fs::path(platform::toWide(name)).string(); };
  struct Case {
    const char* why;
    std::string name, version;
    bool cut;
  };
  const Case cases[] = {
      {"a usual package", "help", "1.10", false},
      // "-1.0", ".vduf" and ".part" take 14 bytes.
      {"as long as fits", std::string(255 - 14, 'p'), "1.0", false},
      {"one byte more", std::string(255 - 13, 'p'), "1.0", true},
      {"a file name of 255 characters", std::string(255, 'f'), "2.0", true},
      {"letters of two bytes on disk", std::string(200, '\xE9'), "2.0", true},
  };
  std::set<std::string> names;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string name = packageFileNameOf(c.name, c.version);
    EXPECT_TRUE(name.ends_with(".vduf")) << name;
    EXPECT_LE(onDisk(name + kQERNPartEnding).size(), 255u);
    EXPECT_EQ(name == c.name + "-" + c.version + ".vduf", !c.cut) << name;
    EXPECT_EQ(platform::toWide(platform::fromWide(platform::toWide(name))), platform::toWide(name))
        << "cut where a character begins";
    EXPECT_TRUE(names.insert(name).second);
  }
  // Names alike but for their ends stay apart; the same package always has the same file.
  const std::string start(300, 'x');
  EXPECT_NE(packageFileNameOf(start + "a", "1.0"), packageFileNameOf(start + "b", "1.0"));
  EXPECT_NE(packageFileNameOf(start, "1.0"), packageFileNameOf(start, "1.1"));
  EXPECT_EQ(packageFileNameOf(start, "1.0"), packageFileNameOf(start, "1.0"));
}

TEST_F(VersionDownloaderTest, TheVersionListArrivesInCompressedBlocksWithCrLfLineEnds) {
  std::string xml = "<?xml version=\"1.0\"?>\n<versions>\n";
  for (int i = 0; xml.size() < 100 * 1024; ++i) {
    xml += "  <package id=\"" + std::to_string(i) + "\" default=\"" + std::to_string(i % 3) +
           "\"><name>Package " + std::to_string(i * 7919 % 10007) + "</name><file name=\"bin\\f" +
           std::to_string(i) + ".dll\" required=\"3.1." + std::to_string(i % 97) + "\"/></package>\n";
  }
  xml += "</versions>\n";
  server_->setVersionsXml(xml);

  std::string error = "untouched";
  ASSERT_TRUE(downloadVersionList(error)) << error;
  EXPECT_EQ(error, "");
  std::string expected;
  for (char c : xml) {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  const fs::path file = downloader_->pool().getVersionsFileName();
  EXPECT_EQ(file.filename(), "versions.xml");
  EXPECT_TRUE(readFile(file) == expected) << "the list differs from the server's";

  ASSERT_TRUE(server_->waitForEndedSessions(1, 10s));
  const auto session = server_->sessions().at(0);
  EXPECT_EQ(session.connectionKind, "versionsDownloader");
  EXPECT_TRUE(session.blockMode) << "the version list travels in compressed blocks";
  EXPECT_EQ(session.loginParam("compression"), "T");
  EXPECT_EQ(session.commands.size(), 2u);
  EXPECT_TRUE(session.quit);
}

TEST_F(VersionDownloaderTest, AFailedVersionListAnswersFalseWithTheReason) {
  struct Case {
    const char* why;
    std::function<void(QernTestServer&)> setUp;
    std::string message;  // part of the error text
  } cases[] = {
      {"the server has none", [](QernTestServer&) {}, "This server has no version list"},
      {"refused login",
       [](QernTestServer& s) {
         s.addFault(test::kQernLoginStep, QernFault::loginAnswer("5:No entry"), test::kQernFaultAlways);
       },
       "No entry"},
      {"line cut in the middle",
       [](QernTestServer& s) {
         s.setVersionsXml(std::string(300000, 'v'));
         s.addFault("getVersionsXML", QernFault::dropMidChunk(0));
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    server_->clearFaults();
    c.setUp(*server_);
    std::string error;
    EXPECT_FALSE(downloadVersionList(error));
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(downloader_->pool().getVersionsFileName()));
  }
}

// ---- Package files --------------------------------------------------------------------------------------

TEST_F(VersionDownloaderTest, PackagesArriveWithTheirDigestAndNoPartFileStays) {
  server_->setChunkSize(4000);  // many chunks: the progress must still be thinned out
  const std::map<std::string, std::string> contents{
      {"core", patterned(3 * 1024 * 1024 + 17, 1)}, {"help", patterned(65535, 2)}, {"tiny", "x"}};
  for (const auto& [name, bytes] : contents) server_->addPackage(name, "5.1", bytes);
  for (const auto& [name, bytes] : contents) addPackage(name, "5.1");
  downloader_->addUninstall("Old tool", "tools\\old.exe");
  EXPECT_FALSE(downloader_->allDownloaded());

  ASSERT_TRUE(downloadAll());
  const auto& items = downloader_->items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TQERNVersionDownload& item = *items[i];
    SCOPED_TRACE(item.displayName());
    if (item.uninstall()) {
      EXPECT_EQ(item.state(), qvdUninstall);
      continue;
    }
    EXPECT_EQ(item.state(), qvdDownloaded);
    EXPECT_EQ(TQERNVersionDownloader::getStatusText(item), "downloaded");
    const std::string got = readFile(localFile(item.packageName(), "5.1"));
    EXPECT_EQ(got.size(), contents.at(item.packageName()).size());
    EXPECT_TRUE(test::sha1Of(got) == test::sha1Of(contents.at(item.packageName())));
    EXPECT_FALSE(fs::exists(partFile(item.packageName(), "5.1")));
    EXPECT_LE(reportsWithTotal(static_cast<int>(i)), 101) << "at most one report per whole percent";
  }
  EXPECT_GE(reportsWithTotal(0), 90) << "a large file reports nearly every percent";
  EXPECT_EQ(downloadCommands(), 3);
  for (const auto& session : server_->sessions()) {
    EXPECT_EQ(session.connectionKind, "versionsDownloader");
    EXPECT_FALSE(session.blockMode) << "package files are compressed already";
  }
  const std::string folder = autoUpdater().string() + "/";
  EXPECT_EQ(downloader_->downloadedFiles(),
            (std::vector<std::string>{folder + "core-5.1.vduf", folder + "help-5.1.vduf", folder + "tiny-5.1.vduf"}));

  // Reports reach the user-interface thread only, beginning with (0, 0, 0) and ending each row with
  // (index, 0, 0); the bar showed while a visible row downloaded.
  ASSERT_FALSE(reports_.empty());
  for (const auto& report : reports_) EXPECT_EQ(report.thread, std::this_thread::get_id());
  EXPECT_EQ(reports_.front().index, 0);
  EXPECT_EQ(reports_.front().total, 0);
  EXPECT_EQ(reports_.back().index, 3);
  EXPECT_EQ(reports_.back().total, 0);
  EXPECT_TRUE(view_.barShown);
  EXPECT_FALSE(view_.barVisible) << "hidden once nothing downloads";
  EXPECT_GT(view_.invalidations, 0);
}

// A package over 256 MiB, made in a file of the server's folder and streamed from there, so that neither
// side holds it whole.
TEST_F(VersionDownloaderTest, APackageOver256MiBArrivesWhole) {
  constexpr std::uint64_t kSize = (std::uint64_t{256} << 20) + 12345;
  test::Sha1Accumulator expected;
  {
    std::ofstream out(filesFolder_ / "big-1.0.vduf", std::ios::binary);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    for (std::uint64_t written = 0, word = 0; written < kSize;) {
      for (auto& value : block) value = (word++) * 0x9E3779B97F4A7C15u;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kSize - written, block.size() * 8));
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
      expected.add(std::string_view(reinterpret_cast<const char*>(block.data()), n));
      written += n;
    }
    ASSERT_TRUE(out.flush());
  }
  server_->addPackage("small", "1.0", patterned(100000, 3));
  server_->addPackage("empty", "1.0", "");
  addPackage("small", "1.0");
  addPackage("big", "1.0");
  addPackage("empty", "1.0");

  ASSERT_TRUE(downloadAll());
  for (const auto& item : downloader_->items()) EXPECT_EQ(item->state(), qvdDownloaded) << item->errorText();
  EXPECT_EQ(fs::file_size(localFile("big", "1.0")), kSize);
  test::Sha1Accumulator received;
  {
    std::ifstream in(localFile("big", "1.0"), std::ios::binary);
    std::string piece(1 << 20, '\0');
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
      received.add(std::string_view(piece.data(), static_cast<std::size_t>(in.gcount())));
    }
  }
  EXPECT_TRUE(received.finish() == expected.finish());
  EXPECT_EQ(readFile(localFile("small", "1.0")), patterned(100000, 3));
  EXPECT_EQ(fs::file_size(localFile("empty", "1.0")), 0u);
  for (const char* name : {"small", "big", "empty"}) EXPECT_FALSE(fs::exists(partFile(name, "1.0")));
  EXPECT_LE(reportsWithTotal(1), 101);
  EXPECT_GE(reportsWithTotal(1), 90);
  EXPECT_EQ(reportsWithTotal(2), 0) << "a total of 0 gives no progress reports";
}

TEST_F(VersionDownloaderTest, ABrokenOrRefusedDownloadFailsItsRowAndLeavesNothing) {
  struct Case {
    const char* why;
    QernFault fault;
    std::string message;  // the row reads "failed: " + " " + a text that holds this
  } cases[] = {
      {"digest differs", QernFault::wrongDigest(), "Server file is different to received copy"},
      {"line cut in the middle of a chunk", QernFault::dropMidChunk(3), ""},
      {"server error before the data", QernFault::serverError("3:No package here"), "No package here"},
      {"server error between chunks", QernFault::serverError("2:Disk failure", QernFaultStage::Chunk, 2),
       "Disk failure"},
      {"line closed at once", QernFault::closeLine(), ""},
  };
  server_->setChunkSize(10000);
  server_->addPackage("core", "2.0", patterned(80000, 4));
  server_->addPackage("help", "2.0", patterned(5000, 5));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    downloader_->clear();
    fs::remove_all(autoUpdater());
    server_->clearFaults();
    server_->addFault("DOWNLOAD", c.fault);
    TQERNVersionDownload& broken = addPackage("core", "2.0");
    TQERNVersionDownload& next = addPackage("help", "2.0");

    EXPECT_FALSE(downloadAll());
    EXPECT_EQ(broken.state(), qvdFailed);
    const std::string text = TQERNVersionDownloader::getStatusText(broken);
    EXPECT_EQ(text.rfind("failed: ", 0), 0u) << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_FALSE(broken.errorText().empty());
    EXPECT_EQ(TQERNVersionDownloader::getStatusColor(broken), kQERNRowColorRed);
    expectNothingLeft("core", "2.0");
    EXPECT_EQ(next.state(), qvdDownloaded) << "the next row still runs: " << next.errorText();
    EXPECT_EQ(readFile(localFile("help", "2.0")), patterned(5000, 5));
  }
  EXPECT_EQ(downloader_->downloadedFiles().size(), std::size(cases)) << "failed rows are not recorded";
}

TEST_F(VersionDownloaderTest, AFileAlreadyThereIsNeverRequested) {
  fs::create_directories(autoUpdater());
  std::ofstream(localFile("core", "3.0"), std::ios::binary) << "kept";
  TQERNVersionDownload& item = addPackage("core", "3.0");
  EXPECT_EQ(item.state(), qvdDownloaded);
  EXPECT_EQ(TQERNVersionDownloader::getStatusText(item), "downloaded");
  EXPECT_EQ(TQERNVersionDownloader::getStatusColor(item), kQERNRowColorBlue);
  EXPECT_TRUE(downloader_->allDownloaded());

  EXPECT_TRUE(downloadAll());
  EXPECT_TRUE(server_->sessions().empty()) << "no line was opened";
  EXPECT_EQ(readFile(localFile("core", "3.0")), "kept");
}

// Rows that need no download are passed without a pause and reported once for each run of them, with the
// run's last index: a list of a hundred thousand rows already there neither waits 100 ms a row nor sends a
// report a row to the user-interface thread. Kept packages found within an update are found through one
// opening of "autoUpdater".
TEST_F(VersionDownloaderTest, RowsThatNeedNoDownloadPassAtOnceAndAreReportedOnceARun) {
  constexpr int kKept = 40;
  fs::create_directories(autoUpdater());
  downloader_->beginUpdate();
  for (int i = 0; i < kKept; ++i) {
    const std::string name = "kept" + std::to_string(i);
    std::ofstream(localFile(name, "1.0"), std::ios::binary) << "kept";
    EXPECT_EQ(addPackage(name, "1.0").state(), qvdDownloaded) << name;
  }
  downloader_->endUpdate();
  server_->addPackage("core", "1.0", "core bytes");
  addPackage("core", "1.0");
  downloader_->addUninstall("Old tool", "tools\\old.exe");
  std::ofstream(localFile("late", "1.0"), std::ios::binary) << "kept";
  EXPECT_EQ(addPackage("late", "1.0").state(), qvdDownloaded) << "outside an update the folder is opened anew";

  ASSERT_TRUE(downloadAll());
  std::map<int, int> reportsOfRow;
  for (const ProgressReport& report : reports_) ++reportsOfRow[report.index];
  // The start (row 0), the end of the kept rows' run, the download's reports, and the end of the run of the
  // uninstall row and the last kept package.
  EXPECT_EQ(reportsOfRow[0], 1);
  for (int i = 1; i < kKept - 1; ++i) EXPECT_EQ(reportsOfRow.count(i), 0u) << i;
  EXPECT_EQ(reportsOfRow[kKept - 1], 1);
  EXPECT_GE(reportsOfRow[kKept], 2);
  EXPECT_EQ(reportsOfRow.count(kKept + 1), 0u);
  EXPECT_EQ(reportsOfRow[kKept + 2], 1);
  EXPECT_EQ(downloadCommands(), 1);
}

// The version list gives each package's size; a package of another length is not the one listed, whatever
// digest came with it.
TEST_F(VersionDownloaderTest, APackageOfAnotherLengthThanListedFailsItsRowAndLeavesNothing) {
  const std::string bytes = patterned(50000, 8);
  struct Case {
    const char* why;
    std::function<void()> setUp;
    std::int64_t listed;
  } cases[] = {
      {"cut short with the digest of what was sent",
       [this] { server_->addFault("DOWNLOAD", QernFault::shortContent(1000)); }, 50000},
      {"longer than listed", [] {}, 49999},
      {"empty", [this] { server_->addFault("DOWNLOAD", QernFault::shortContent(0)); }, 50000},
  };
  server_->setChunkSize(10000);
  server_->addPackage("core", "2.0", bytes);
  server_->addPackage("help", "2.0", "help bytes");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    downloader_->clear();
    fs::remove_all(autoUpdater());
    server_->clearFaults();
    c.setUp();
    TQERNVersionDownload& core = addListedPackage("core", "2.0", c.listed);
    TQERNVersionDownload& help = addListedPackage("help", "2.0", 10);

    EXPECT_FALSE(downloadAll());
    EXPECT_EQ(core.state(), qvdFailed);
    EXPECT_NE(core.errorText().find("of a package that the version list gives as " + std::to_string(c.listed) +
                                    " bytes"),
              std::string::npos)
        << core.errorText();
    expectNothingLeft("core", "2.0");
    EXPECT_EQ(help.state(), qvdDownloaded) << help.errorText();
  }
}

TEST_F(VersionDownloaderTest, AKeptPackageStandsForTheRowOnlyAtTheListedSize) {
  const std::string bytes = patterned(20000, 9);
  server_->addPackage("core", "3.0", bytes);
  struct Case {
    const char* why;
    std::string kept;
    std::int64_t listed;
    bool fetched;
  } cases[] = {
      {"a package cut short by an older download", bytes.substr(0, 1000), 20000, true},
      {"longer than listed", bytes + "x", 20000, true},
      {"of the listed size", bytes, 20000, false},
      {"the list gives no size", "kept", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    downloader_->clear();
    fs::remove_all(autoUpdater());
    fs::create_directories(autoUpdater());
    std::ofstream(localFile("core", "3.0"), std::ios::binary) << c.kept;
    const int commandsBefore = downloadCommands();
    TQERNVersionDownload& item = addListedPackage("core", "3.0", c.listed);
    EXPECT_EQ(item.state(), c.fetched ? qvdWaiting : qvdDownloaded);

    EXPECT_TRUE(downloadAll()) << item.errorText();
    EXPECT_EQ(downloadCommands() - commandsBefore, c.fetched ? 1 : 0);
    EXPECT_TRUE(readFile(localFile("core", "3.0")) == (c.fetched ? bytes : c.kept));
  }
}

// ---- "autoUpdater" as a link ---------------------------------------------------------------------------

TEST_F(VersionDownloaderTest, AnAutoUpdaterThatIsALinkIsNeitherWrittenNorDeletedThrough) {
  const fs::path outside = sandbox_->root() / "outside";
  fs::create_directories(outside);
  // A file named like a partial download, and one like a finished package, in the folder the link leads to.
  std::ofstream(outside / "core-2.0.vduf.part", std::ios::binary) << "not ours";
  std::ofstream(outside / "help-2.0.vduf", std::ios::binary) << "planted";
  fs::create_directory_symlink(outside, autoUpdater());
  const auto before = filesIn(outside);
  server_->addPackage("core", "2.0", patterned(30000, 10));
  server_->addPackage("help", "2.0", "help bytes");
  TQERNVersionDownload& core = addPackage("core", "2.0");
  TQERNVersionDownload& help = addPackage("help", "2.0");
  EXPECT_EQ(help.state(), qvdWaiting) << "a file behind the link stands for nothing";

  EXPECT_FALSE(downloadAll());
  for (const TQERNVersionDownload* item : {&core, &help}) {
    EXPECT_EQ(item->state(), qvdFailed);
    EXPECT_NE(item->errorText().find("outside the program folder"), std::string::npos) << item->errorText();
  }
  EXPECT_EQ(filesIn(outside), before);
  EXPECT_EQ(downloadCommands(), 0);
  EXPECT_TRUE(fs::is_symlink(autoUpdater()));
}

// The folder is opened once for a download: swapped for a link while the package travels, it still
// receives the package, and the folder outside gets nothing.
TEST_F(VersionDownloaderTest, AnAutoUpdaterSwappedForALinkDuringADownloadKeepsThePackageInside) {
  const fs::path outside = sandbox_->root() / "outside";
  fs::create_directories(outside);
  const fs::path moved = programFolder_ / "autoUpdater.moved";
  server_->setChunkSize(5000);
  server_->addPackage("core", "2.0", patterned(40000, 11));
  server_->addFault("DOWNLOAD", QernFault::slowPeer(50ms));
  TQERNVersionDownload& core = addPackage("core", "2.0");

  std::atomic<bool> swapped{false};
  std::thread swapper([&] {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (downloadCommands() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
    std::this_thread::sleep_for(100ms);
    fs::rename(autoUpdater(), moved);
    fs::create_directory_symlink(outside, autoUpdater());
    swapped = true;
  });
  const bool arrived = downloadAll();
  swapper.join();
  ASSERT_TRUE(swapped);
  EXPECT_TRUE(arrived) << core.errorText();
  EXPECT_TRUE(filesIn(outside).empty());
  EXPECT_EQ(filesIn(moved), (std::map<std::string, std::string>{{"core-2.0.vduf", patterned(40000, 11)}}));
}

// ---- A slow or silent server ---------------------------------------------------------------------------

TEST_F(VersionDownloaderTest, AStalledOrCrawlingServerEndsTheDownloadWithinItsLimits) {
  struct Case {
    const char* why;
    std::string command;
    QernFault fault;
    std::string message;
    bool countsData = false;  // the message tells the bytes of data that did arrive, some
  } cases[] = {
      {"silent before the data", "DOWNLOAD", QernFault::stall(), "The server sent nothing for"},
      {"silent between chunks", "DOWNLOAD", QernFault::stall(QernFaultStage::Chunk, 2), "The server sent nothing for"},
      {"silent before the digest's confirmation", "DOWNLOAD", QernFault::stall(QernFaultStage::Final),
       "The server sent nothing for"},
      // The data is counted as it arrives, not once a chunk (or a piece of it) is complete.
      {"one byte every 20 ms", "DOWNLOAD", QernFault::trickle(20ms), " of data in ", true},
      {"silent at the login", test::kQernLoginStep, QernFault::stall(), ""},
  };
  server_->setChunkSize(2000);
  server_->addPackage("core", "2.0", patterned(10000, 12));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    downloader_->clear();
    fs::remove_all(autoUpdater());
    server_->clearFaults();
    server_->addFault(c.command, c.fault, test::kQernFaultAlways);
    limitLines(300ms, 5000, 500ms, 5);
    TQERNVersionDownload& core = addPackage("core", "2.0");

    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(downloadAll());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(core.state(), qvdFailed);
    EXPECT_NE(core.errorText().find(c.message), std::string::npos) << core.errorText();
    if (c.countsData) {
      const std::string told = core.errorText();
      const std::size_t number = told.find("The server sent ");
      ASSERT_NE(number, std::string::npos) << told;
      EXPECT_GT(std::atoll(told.c_str() + number + 16), 0) << told;
    }
    expectNothingLeft("core", "2.0");

    // The same server without the fault: the row is tried again and arrives.
    server_->clearFaults();
    EXPECT_TRUE(downloadAll()) << core.errorText();
  }
}

TEST_F(VersionDownloaderTest, ASlowButLivingLinePassesTheLimits) {
  // A frame every 100 ms of 4,000 bytes: far above the floor, and never silent for the stall time.
  server_->setChunkSize(4000);
  server_->addPackage("core", "2.0", patterned(40000, 13));
  server_->addFault("DOWNLOAD", QernFault::slowPeer(100ms));
  limitLines(400ms, 5000, 300ms, 0);
  TQERNVersionDownload& core = addPackage("core", "2.0");
  EXPECT_TRUE(downloadAll()) << core.errorText();
  EXPECT_EQ(readFile(localFile("core", "2.0")), patterned(40000, 13));
}

TEST_F(VersionDownloaderTest, StallsBeyondTheRetriesEndEveryFurtherConnection) {
  for (const char* name : {"a", "b", "c", "d"}) server_->addPackage(name, "1.0", name);
  server_->addFault("DOWNLOAD", QernFault::stall(), test::kQernFaultAlways);
  const auto budget = limitLines(200ms, 0, 0ms, 1);
  for (const char* name : {"a", "b", "c", "d"}) addPackage(name, "1.0");

  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(downloadAll());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_EQ(downloadCommands(), 2) << "one stall is tried again, the next one ends the run";
  // The two that stalled failed; the run was over before the others, which were not tried.
  const std::vector<int> states{qvdFailed, qvdFailed, qvdWaiting, qvdWaiting};
  for (std::size_t i = 0; i < states.size(); ++i) EXPECT_EQ(downloader_->items()[i]->state(), states[i]) << i;
  EXPECT_EQ(downloader_->items()[2]->errorText(), "");
  EXPECT_NE(budget->reason().find("stalled 2 times"), std::string::npos) << budget->reason();

  // Later attempts of the run open no line at all.
  const std::size_t sessions = server_->sessions().size();
  EXPECT_FALSE(downloadAll());
  EXPECT_EQ(server_->sessions().size(), sessions);
  std::string error;
  EXPECT_FALSE(downloadVersionList(error));
}

// A line that is slow but living for each download still ends with the run's time; the package after it is
// not tried, rather than failed with the run's reason.
TEST_F(VersionDownloaderTest, ARunPastItsTimeEndsItsLineAndStartsNoOther) {
  server_->setChunkSize(1000);
  server_->addPackage("core", "1.0", patterned(30000, 14));
  server_->addPackage("help", "1.0", "help bytes");
  server_->addFault("DOWNLOAD", QernFault::slowPeer(50ms), test::kQernFaultAlways);
  const auto budget = limitLines(2s, 0, 0ms, 5, 600ms);
  TQERNVersionDownload& core = addPackage("core", "1.0");
  TQERNVersionDownload& help = addPackage("help", "1.0");

  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(downloadAll());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
  EXPECT_EQ(core.state(), qvdFailed);
  EXPECT_NE(core.errorText().find("The update waited for the server longer than the 0.6 seconds it may wait"),
            std::string::npos)
      << core.errorText();
  EXPECT_EQ(help.state(), qvdWaiting);
  EXPECT_EQ(help.errorText(), "");
  EXPECT_EQ(downloadCommands(), 1);
  expectNothingLeft("core", "1.0");
  EXPECT_FALSE(budget->reason().empty());
}

// A server that only ever asks to wait sends no byte of the package, however many wait bytes come (here
// 200 a second, above the minimum rate). Before the data, while the server prepares the package, the wait
// ends within its own bound; once the data flows, a wait is time without data and the rate's window ends it.
TEST_F(VersionDownloaderTest, AServerThatOnlyAsksToWaitEndsTheDownloadWithinTheWaitsBound) {
  server_->setChunkSize(1000);
  struct Case {
    const char* where;
    QernFault fault;
    const char* message;
  };
  const Case cases[] = {
      {"before the size", QernFault::waitEndlessly(5ms),
       "The server asked to wait for more than 1 second without sending anything else"},
      {"in front of the second chunk", QernFault::waitEndlessly(5ms, QernFaultStage::Chunk, 1),
       "The server sent 0 bytes of data in"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const std::string name = "core" + std::to_string(++index);
    server_->addPackage(name, "1.0", patterned(5000, 15));
    server_->clearFaults();
    server_->addFault("DOWNLOAD", c.fault);
    downloader_->clear();
    // The run's time (10 s) only stops a test that would otherwise wait for the server's own end.
    limitLines(2s, 100, 400ms, 5, 10s, 1s);
    TQERNVersionDownload& row = addPackage(name, "1.0");
    EXPECT_FALSE(downloadAll());
    EXPECT_EQ(row.state(), qvdFailed);
    EXPECT_NE(row.errorText().find(c.message), std::string::npos) << row.errorText();
    expectNothingLeft(name, "1.0");
  }
}

// A server that keeps a download of a package listed at 2^40 bytes alive with a wait byte and a byte of data
// every 50 ms: the line brings 100 bytes a second (a wait, a confirmation, a chunk's length and its byte),
// but only 20 of them are data. Only the data counts, so the window ends the drip whatever the list claims;
// before, every wait byte started the window afresh and the run waited for its size bound (hours).
TEST_F(VersionDownloaderTest, ADripOfDataBetweenWaitsEndsWithinTheRatesWindow) {
  server_->addPackage("drip", "1.0", patterned(5000, 16));
  server_->addFault("DOWNLOAD", QernFault::drip(25ms), test::kQernFaultAlways);
  // A floor of 50 bytes a second: the line's bytes would pass it, the data does not.
  const auto budget = limitLines(2s, 50, 500ms, 0);
  TQERNVersionDownload& row = addListedPackage("drip", "1.0", std::int64_t{1} << 40);

  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(downloadAll());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << "the window is half a second";
  EXPECT_EQ(row.state(), qvdFailed);
  EXPECT_NE(row.errorText().find(" of data in "), std::string::npos) << row.errorText();
  EXPECT_NE(row.errorText().find("fewer than 50 a second"), std::string::npos) << row.errorText();
  expectNothingLeft("drip", "1.0");
  EXPECT_NE(budget->reason().find("The server stalled 1 time;"), std::string::npos) << budget->reason();
}

// The same drip, a wait byte and a byte of data each 0.2 ms after the one before: every wait on the server is
// shorter than a millisecond. The waits count at their real length, so the rate's window and the run's time
// pass as they do for a slower drip; counted in whole milliseconds they added up to nothing, and the
// download went on for as long as the server had bytes (here half a minute, with no bound at all for a
// larger package).
TEST_F(VersionDownloaderTest, WaitsShorterThanAMillisecondStillMakeTheWindowAndTheRunsTimePass) {
  struct Case {
    const char* bound;
    std::int64_t minimumRate;
    std::chrono::milliseconds window;
    std::chrono::milliseconds runLimit;
    const char* message;
  };
  const Case cases[] = {
      // About 2,000 bytes of data a second arrive, a tenth of the floor.
      {"the rate's window", 20000, 500ms, 0ms, " of data in "},
      {"the run's time", 0, 0ms, 1s, "The update waited for the server longer than the 1 second it may wait"},
  };
  server_->addPackage("drip", "1.0", patterned(60000, 19));
  server_->addFault("DOWNLOAD", QernFault::drip(200us), test::kQernFaultAlways);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bound);
    downloader_->clear();
    const auto budget = limitLines(2s, c.minimumRate, c.window, 0, c.runLimit);
    TQERNVersionDownload& row = addPackage("drip", "1.0");

    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(downloadAll());
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, 10s) << "the drip lasts about half a minute";
    EXPECT_EQ(row.state(), qvdFailed);
    EXPECT_NE(row.errorText().find(c.message), std::string::npos) << row.errorText();
    expectNothingLeft("drip", "1.0");
    // The run's time is the waits' real length: at least the bound that ended it (each case has one), never
    // more than the download took.
    EXPECT_GE(budget->spent(), std::max(c.window, c.runLimit));
    EXPECT_LE(budget->spent(), took);
  }
}

// The run's time is what its lines wait for the server: time between downloads (a person reading a page,
// a wait for another installation) spends none of it, and a download's waits spend about their length.
TEST_F(VersionDownloaderTest, TheRunsTimeIsOnlyTheTimeItsLinesWaitForTheServer) {
  server_->setChunkSize(1000);
  server_->addPackage("core", "1.0", patterned(4000, 17));
  server_->addPackage("help", "1.0", patterned(4000, 18));
  server_->addFault("DOWNLOAD", QernFault::slowPeer(50ms), test::kQernFaultAlways);
  const auto budget = limitLines(2s, 0, 0ms, 5, 1500ms);
  addPackage("core", "1.0");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(downloadAll());
  const auto took = std::chrono::steady_clock::now() - started;
  const std::chrono::steady_clock::duration first = budget->spent();
  // The waits for the frames, which come 50 ms apart, and never more than the download took.
  EXPECT_GT(first, 0ms);
  EXPECT_LE(first, took);

  // Longer than the run may wait for the server, spent elsewhere.
  std::this_thread::sleep_for(1600ms);
  EXPECT_EQ(budget->spent(), first);
  EXPECT_EQ(budget->reason(), "");
  TQERNVersionDownload& help = addPackage("help", "1.0");
  EXPECT_TRUE(downloadAll()) << help.errorText();
  ASSERT_TRUE(budget->timeLeft().has_value());
  EXPECT_EQ(*budget->timeLeft(), 1500ms - budget->spent());
}

TEST(QERNStallBudget, SaysWhyTheRunEndsInWordsThatFit) {
  struct Case {
    std::chrono::milliseconds runLimit, bound, spent;
    int stalls;
    const char* reason;
    const char* why;
  };
  const Case cases[] = {
      {0ms, -1ms, 100h, 0, "", "no bound: the run may wait as long as the socket lets it"},
      {12h, 611900ms, 611899ms, 0, "", "just within the smaller bound"},
      {12h, 611900ms, 611900ms, 0, "The update waited for the server longer than the 10 minutes 12 seconds it may wait",
       "the sizes' bound is smaller than the run's"},
      {12h, std::chrono::milliseconds(std::int64_t{1} << 62), 12h, 0,
       "The update waited for the server longer than the 12 hours it may wait", "the run's limit is smaller"},
      {20s, -1ms, 20s, 0, "The update waited for the server longer than the 20 seconds it may wait",
       "seconds below a minute"},
      {0ms, -1ms, 0ms, 3, "The server stalled 3 times; no further connection is tried", "stalls used up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TQERNStallBudget budget(2, c.runLimit);
    if (c.bound.count() >= 0) budget.limitTo(c.bound);
    budget.spend(c.spent);
    for (int i = 0; i < c.stalls; ++i) budget.countStall();
    EXPECT_EQ(budget.reason(), c.reason);
    if (std::string(c.reason).empty()) {
      EXPECT_NO_THROW(budget.check());
    } else {
      EXPECT_THROW(budget.check(), QERNStallException);
    }
  }
}

TEST_F(VersionDownloaderTest, AStalledVersionListAnswersFalseWithinTheLimit) {
  server_->setVersionsXml("<versions><package/></versions>");
  for (const QernFault& fault : {QernFault::stall(), QernFault::trickle(30ms)}) {
    server_->clearFaults();
    server_->addFault("getVersionsXML", fault);
    limitLines(300ms, 2000, 400ms, 5);
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(downloadVersionList(error));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_NE(error.find("The server sent"), std::string::npos) << error;
  }
}

// ---- Cancelling -----------------------------------------------------------------------------------------

TEST_F(VersionDownloaderTest, RowsCanceledWhileWaitingAreTriedAgainByTheNextRun) {
  server_->addPackage("core", "4.0", "core bytes");
  server_->addPackage("help", "4.0", "help bytes");
  TQERNVersionDownload& core = addPackage("core", "4.0");
  TQERNVersionDownload& help = addPackage("help", "4.0");
  TQERNVersionDownload& old = downloader_->addUninstall("Old", "old.dll");
  const int invalidations = view_.invalidations;
  downloader_->cancelAll();
  EXPECT_GT(view_.invalidations, invalidations) << "the canceled rows show as such at once";
  EXPECT_EQ(core.state(), qvdCanceled);
  EXPECT_EQ(help.state(), qvdCanceled);
  EXPECT_EQ(old.state(), qvdUninstall) << "uninstall rows stay";
  EXPECT_EQ(TQERNVersionDownloader::getStatusText(core), "canceled");
  EXPECT_EQ(TQERNVersionDownloader::getStatusColor(core), kQERNRowColorRed);

  EXPECT_TRUE(downloadAll());
  EXPECT_EQ(core.state(), qvdDownloaded);
  EXPECT_EQ(help.state(), qvdDownloaded);
  EXPECT_EQ(readFile(localFile("help", "4.0")), "help bytes");
}

TEST_F(VersionDownloaderTest, CancellingDuringADownloadBreaksTheBlockedRead) {
  // Every frame of the exchange comes late: the worker is blocked in a read when the cancel comes.
  constexpr auto kFrameDelay = 3s;
  server_->addPackage("core", "6.0", patterned(50000, 6));
  server_->addPackage("help", "6.0", "help bytes");
  server_->addFault("DOWNLOAD", QernFault::slowPeer(kFrameDelay));
  TQERNVersionDownload& core = addPackage("core", "6.0");
  TQERNVersionDownload& help = addPackage("help", "6.0");

  std::atomic<bool> stop{false};
  std::chrono::steady_clock::time_point canceledAt;
  std::thread watcher([&] {
    while (!stop && downloadCommands() == 0) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);
    vdDispatcher().post([&] {
      canceledAt = std::chrono::steady_clock::now();
      EXPECT_EQ(core.state(), qvdDownloading);
      downloader_->cancelAll();
    });
  });
  EXPECT_FALSE(downloadAll());
  const auto waited = std::chrono::steady_clock::now() - canceledAt;
  stop = true;
  watcher.join();
  EXPECT_LT(waited, kFrameDelay) << "the read ended with the line, not with the next frame";
  EXPECT_EQ(core.state(), qvdCanceled) << core.errorText();
  EXPECT_EQ(help.state(), qvdCanceled) << "canceled while waiting";
  expectNothingLeft("core", "6.0");
  EXPECT_EQ(downloadCommands(), 1);

  EXPECT_TRUE(downloadAll()) << "both are tried again";
  EXPECT_EQ(readFile(localFile("core", "6.0")), patterned(50000, 6));
}

// A network that is down: the server's name is looked up and the name service does not answer. Closing the
// program (the downloader goes) or pressing Cancel ends the fetch at once, the lookup left behind; nothing is
// looked up after it, and when the name service answers late (here with the test server's address), no line
// is opened and nothing is written. After a Cancel, the next run fetches as usual.
TEST_F(VersionDownloaderTest, ClosingOrCancellingWhileTheServersNameIsLookedUpEndsAtOnce) {
  struct Case {
    const char* what;
    bool list;   // the version list; else a package
    bool close;  // the program closes; else Cancel
  };
  const Case cases[] = {
      {"closing while the list's server is looked up", true, true},
      {"Cancel while the list's server is looked up", true, false},
      {"closing while a package's server is looked up", false, true},
      {"Cancel while a package's server is looked up", false, false},
  };
  server_->addPackage("core", "1.0", "core bytes");
  server_->setVersionsXml("<versions/>");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::THeldResolver resolver;
    downloader_ = std::make_unique<TQERNVersionDownloader>(&view_);
    downloader_->pool().setConnection(kDownloadUser, kDownloadPassword, "DB", "qern.example",
                                      std::to_string(server_->port()), new TQERNConnectorSBSocket(nullptr), false);
    const fs::path versionsFile = downloader_->pool().getVersionsFileName();
    const std::size_t sessions = server_->sessions().size();
    std::optional<bool> ended;
    std::string errorText;
    TQERNVersionDownload* row = nullptr;
    if (c.list) {
      downloader_->downloadVersionList([&](bool fetched, const std::string& error) {
        ended = fetched;
        errorText = error;
      });
    } else {
      row = &addPackage("core", "1.0");
      downloader_->downloadAll([&](bool all) { ended = all; });
    }
    ASSERT_TRUE(resolver.waitForCalls(1));

    const auto stopping = std::chrono::steady_clock::now();
    if (c.close) {
      downloader_.reset();
    } else {
      if (c.list) {
        downloader_->cancelVersionList();
      } else {
        downloader_->cancelAll();
      }
      while (!ended && std::chrono::steady_clock::now() - stopping < 10s) vdDispatcher().processPending(10ms);
    }
    const auto took = std::chrono::steady_clock::now() - stopping;
    EXPECT_LT(took, 5s) << "the name service's time was waited out";
    if (!c.close) {
      EXPECT_EQ(ended, false);
      if (c.list) {
        EXPECT_EQ(errorText, SQERNVersionListCanceled);
      } else {
        EXPECT_EQ(row->state(), qvdCanceled) << row->errorText();
      }
    }

    resolver.release();
    EXPECT_TRUE(test::THeldResolver::waitForNoLookup());
    vdDispatcher().processPending(10ms);
    EXPECT_EQ(resolver.calls(), 1) << "looked up again after the stop";
    EXPECT_EQ(server_->sessions().size(), sessions) << "the late answer opened a line";
    EXPECT_FALSE(fs::exists(versionsFile));
    expectNothingLeft("core", "1.0");

    if (!c.close) {
      // Nothing of the cancelled fetch stands in the way of the next one.
      std::string error;
      if (c.list) {
        EXPECT_TRUE(downloadVersionList(error)) << error;
      } else {
        EXPECT_TRUE(downloadAll()) << row->errorText();
      }
      fs::remove(versionsFile);
      fs::remove_all(autoUpdater());
    }
  }
}

// ---- The list -------------------------------------------------------------------------------------------

TEST_F(VersionDownloaderTest, APackageNameIsListedOnceButUninstallRowsNeverCollide) {
  addPackage("core", "1.0");
  try {
    addPackage("core", "2.0");
    ADD_FAILURE() << "a second row for the package was taken";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Error in the upadate data in VDUF core");
  }
  // Without a package name the target's file name stands in.
  EXPECT_THROW(downloader_->addDownload("Core again", "bin\\core", "", "1.1", "", 0, 0, true), Exception);
  downloader_->addUninstall("Core", "core");
  downloader_->addUninstall("Core", "core");
  downloader_->addDownload("Help", "doc/help.chm", "", "1.0", "", 0, 0, true);
  ASSERT_EQ(downloader_->items().size(), 4u);
  EXPECT_EQ(downloader_->items()[3]->packageName(), "help.chm");
  EXPECT_EQ(view_.rows.size(), 4u) << "every row got a tree row";
  EXPECT_EQ(TQERNVersionDownloader::getStatusText(*downloader_->items()[1]), "uninstall");
  EXPECT_EQ(TQERNVersionDownloader::getStatusColor(*downloader_->items()[1]), kQERNRowColorMaroon);
  EXPECT_EQ(TQERNVersionDownloader::getStatusText(*downloader_->items()[0]), "for download");
  EXPECT_EQ(TQERNVersionDownloader::getStatusColor(*downloader_->items()[0]), kQERNRowColorBlack);

  downloader_->clear();
  EXPECT_TRUE(downloader_->items().empty());
  EXPECT_TRUE(view_.rows.empty());
  EXPECT_FALSE(downloader_->allDownloaded()) << "an empty list is not downloaded";
}

TEST_F(VersionDownloaderTest, NamesFromTheServerStayInsideAutoUpdater) {
  struct Case {
    const char* name;
    const char* version;
    bool accepted;
  } cases[] = {
      {"core", "5.1.2", true},       {"core.x64", "5", true},     {"..", "1", false},
      {"../evil", "1", false},       {"sub/core", "1", false},    {"sub\\core", "1", false},
      {"/etc/passwd", "1", false},   {"C:core", "1", false},      {"core", "../../x", false},
      {"core", "1/2", false},        {"core", "..", false},       {"co\x01re", "1", false},
      {"core", "1\\..\\..", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.version);
    downloader_->clear();
    if (c.accepted) {
      const TQERNVersionDownload& item = downloader_->addDownload("x", "x.dll", c.name, c.version, "", 0, 0, false);
      EXPECT_EQ(item.getLocalFileName(), localFile(c.name, c.version));
    } else {
      EXPECT_THROW(downloader_->addDownload("x", "x.dll", c.name, c.version, "", 0, 0, false), EUnsafeFileName);
      EXPECT_TRUE(downloader_->items().empty());
    }
  }
}

TEST_F(VersionDownloaderTest, ADownloadedFileIsRecordedWithItsTargetFolderUnlessItIsTheProgramFolder) {
  const fs::path local = autoUpdater() / "core-1.vduf";
  const std::string program = programFolder_.string();
  struct Case {
    std::string target;
    std::string entry;
  } cases[] = {
      {"core.dll", local.string()},
      {"dlls\\core.dll", local.string() + "*dlls\\"},
      {"a/b/core.dll", local.string() + "*a/b/"},
      {program + "/core.dll", local.string()},
      {program + "\\core.dll", local.string()},
  };
  for (const auto& c : cases) downloader_->recordDownloadedFile(local, c.target);
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.entry);
  EXPECT_EQ(downloader_->downloadedFiles(), expected);
}

TEST_F(VersionDownloaderTest, TheBarStaysHiddenWhileTheRowIsOutOfSight) {
  view_.rowVisible = false;
  server_->setChunkSize(1000);
  server_->addPackage("core", "7.0", patterned(100000, 7));
  addPackage("core", "7.0");
  ASSERT_TRUE(downloadAll());
  EXPECT_FALSE(view_.barShown);
  EXPECT_GT(view_.repaints, 0);
  EXPECT_EQ(view_.barMaximum, 100000);
  EXPECT_EQ(view_.barPosition, 100000);
}

}  // namespace
}  // namespace vd

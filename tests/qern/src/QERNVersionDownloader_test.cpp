// The version downloader against the loopback test server through a real pool: the version list, package
// files with their digest (one over 256 MiB), broken and refused downloads, files already present, progress
// limits, cancelling while waiting and during a download, and the rows' texts, colours and file names.
#include "qern/src/QERNVersionDownloader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "lib/common/tools.h"
#include "lib/common/vdDispatcher.h"
#include "platform/SpecialFolders.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNSocketConnector.h"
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
  // Progress reports that carried a total for the row at the index.
  int reportsWithTotal(int index) const {
    int count = 0;
    for (const auto& report : reports_) count += report.index == index && report.total > 0;
    return count;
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
  ASSERT_TRUE(downloader_->downloadVersionList(error)) << error;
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
      {"refused login", [](QernTestServer& s) { s.addFault(test::kQernLoginStep, QernFault::loginAnswer("5:No entry"), test::kQernFaultAlways);
       },
       "No entry"},
      {"line cut in the middle", [](QernTestServer& s) {
         s.setVersionsXml(std::string(300000, 'v'));
         s.addFault("getVersionsXML", QernFault::dropMidChunk(0));
       }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    server_->clearFaults();
    c.setUp(*server_);
    std::string error;
    EXPECT_FALSE(downloader_->downloadVersionList(error));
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

  ASSERT_TRUE(downloader_->downloadAll());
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

  ASSERT_TRUE(downloader_->downloadAll());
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

    EXPECT_FALSE(downloader_->downloadAll());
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

  EXPECT_TRUE(downloader_->downloadAll());
  EXPECT_TRUE(server_->sessions().empty()) << "no line was opened";
  EXPECT_EQ(readFile(localFile("core", "3.0")), "kept");
}

// ---- Cancelling -----------------------------------------------------------------------------------------

TEST_F(VersionDownloaderTest, RowsCanceledWhileWaitingAreTriedAgainByTheNextRun) {
  server_->addPackage("core", "4.0", "core bytes");
  server_->addPackage("help", "4.0", "help bytes");
  TQERNVersionDownload& core = addPackage("core", "4.0");
  TQERNVersionDownload& help = addPackage("help", "4.0");
  TQERNVersionDownload& old = downloader_->addUninstall("Old", "old.dll");
  downloader_->cancelAll();
  EXPECT_EQ(core.state(), qvdCanceled);
  EXPECT_EQ(help.state(), qvdCanceled);
  EXPECT_EQ(old.state(), qvdUninstall) << "uninstall rows stay";
  EXPECT_EQ(TQERNVersionDownloader::getStatusText(core), "canceled");
  EXPECT_EQ(TQERNVersionDownloader::getStatusColor(core), kQERNRowColorRed);

  EXPECT_TRUE(downloader_->downloadAll());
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
  EXPECT_FALSE(downloader_->downloadAll());
  const auto waited = std::chrono::steady_clock::now() - canceledAt;
  stop = true;
  watcher.join();
  EXPECT_LT(waited, kFrameDelay) << "the read ended with the line, not with the next frame";
  EXPECT_EQ(core.state(), qvdCanceled) << core.errorText();
  EXPECT_EQ(help.state(), qvdCanceled) << "canceled while waiting";
  expectNothingLeft("core", "6.0");
  EXPECT_EQ(downloadCommands(), 1);

  EXPECT_TRUE(downloader_->downloadAll()) << "both are tried again";
  EXPECT_EQ(readFile(localFile("core", "6.0")), patterned(50000, 6));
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
  ASSERT_TRUE(downloader_->downloadAll());
  EXPECT_FALSE(view_.barShown);
  EXPECT_GT(view_.repaints, 0);
  EXPECT_EQ(view_.barMaximum, 100000);
  EXPECT_EQ(view_.barPosition, 100000);
}

}  // namespace
}  // namespace vd

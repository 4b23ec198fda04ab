// The installer's update end to end: an older installation, the loopback QERN test server over TLS with the
// sample packages, the framework's version downloader behind the download run (TQERNVersionDownloadAdapter),
// scripted answers and a recording integration. Each case checks the files byte for byte, what is left in
// "autoUpdater", the recorded actions and program starts, and how the client was started again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "installer/PlacedVersions.h"
#include "installer/package/vdufPackage.h"
#include "installer/package/vdufPlacement.h"
#include "installer/update/DownloadLimits.h"
#include "installer/update/DownloadRun.h"
#include "installer/update/InstallationLock.h"
#include "installer/update/QERNVersionDownloadAdapter.h"
#include "lib/common/WideRegistry.h"
#include "lib/common/vdHttpSend.h"
#include "lib/common/vdScriptedQuestions.h"
#include "platform/CodePage.h"
#include "platform/Identity.h"
#include "platform/ProgramStart.h"
#include "platform/SpecialFolders.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNSocketConnector.h"
#include "tests/installer/support/InstallerDoubles.h"
#include "tests/support/TestSandbox.h"
#include "tools/qernserver/QernServerFaults.h"
#include "tools/updaterun/HeadlessUpdate.h"
#include "tools/updaterun/StubProcess.h"
#include "tools/updaterun/UpdateScenario.h"
#include "tools/vdufbuilder/VdufBuilder.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::QernCommandRecord;
using test::QernFault;
using test::QernSessionRecord;
using test::readBinaryFile;
using test::TSampleFile;
using test::TUpdateScenario;
using test::TStubProcess;
using Log = std::vector<std::string>;

const char kParameters[] = "param=/session=`Demo company` /user=anna";
const std::vector<std::string> kClientArguments{"/session=Demo company", "/user=anna"};

// Answers the close-the-client question by closing the box; every other question from the script.
class TDismissingUser : public IQuestionHandler {
 public:
  explicit TDismissingUser(std::shared_ptr<IQuestionHandler> script) : script_(std::move(script)) {}
  int ask(const TQuestion& question) override {
    if (question.id == "installer.closeClient") {
      ++dismissed;
      return question.cancelResult;
    }
    return script_->ask(question);
  }
  int dismissed = 0;

 private:
  std::shared_ptr<IQuestionHandler> script_;
};

class UpdateRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { QERNInit("Vendalore"); }

  void SetUp() override {
    scenario_ = std::make_unique<TUpdateScenario>(sandbox_.root() / "update");
    platform::setProgramFolder(scenario_->programFolder());
    names_ = test::TPathNames(scenario_->programFolder(), platform::specialFolder(platform::SpecialFolder::system));
    integration_.pluginDll = scenario_->installedPath("dlls\\vdMSOfficeCOMAddIn.dll");
    placement_.sleep = [](int) {};
  }

  void TearDown() override {
    update_.reset();
    scenario_.reset();
    platform::setProgramFolder({});
    std::error_code ec;
    fs::current_path(startFolder_, ec);
    if (HasFailure()) std::cout << "---- what the run printed ----\n" << transcript_.str();
  }

  // The packages with actions besides the samples: the Office add-in registers, the Outlook plugin registers
  // the client's libraries, the driver installs; the old plugin's library is unregistered when it goes.
  void addActionPackages() {
    scenario_->packages.push_back(
        {"addin", "Office add-in", true, {{"dlls\\vdMSOfficeCOMAddIn.dll", "", "2.0", "register", {}, "add-in 2.0"}}});
    scenario_->packages.push_back({"outlook",
                                   "Outlook plugin",
                                   true,
                                   {{"dlls\\vdOutlook.dll", "", "2.0", "outlookNewPlugin", {}, "outlook 2.0"}}});
    scenario_->packages.push_back(
        {"driver", "File system", true, {{"drivers\\cbfs.cab", "", "2.0", "Driver_CbFS_X64", {}, "driver 2.0"}}});
    scenario_->file("plugins\\old.dll").action = "register";
  }

  // The update as the client starts it: `update` with the server, the client and its parameters.
  test::THeadlessUpdate& makeUpdate(std::vector<std::string> words = {}, bool visible = true,
                                    std::uintptr_t hintAnswer = 1,
                                    std::chrono::milliseconds pageTime = std::chrono::milliseconds(0)) {
    test::THeadlessUpdateOptions options;
    options.programFolder = scenario_->programFolder();
    options.arguments = {"update", "host=127.0.0.1", "port=" + std::to_string(scenario_->port()), "db=DEMO",
                         "sender=Vendalore.exe", kParameters};
    options.arguments.insert(options.arguments.end(), words.begin(), words.end());
    options.uncheck = {"oldplugin"};
    options.formVisible = visible;
    options.hintAnswer = hintAnswer;
    options.whileHintWaits = whileHintWaits_;
    options.whilePageShows = whilePageShows_;
    options.integration = &integration_;
    options.timeout = 30s;
    options.pageTime = pageTime;
    options.hooks.broadcastCloseRequest = [this] { log_.push_back("broadcast close"); };
    options.hooks.standardError = [this](const std::string& line) {
      standardError_.push_back(line);
      transcript_ << "[standard error] " << line << "\n";
    };
    options.hooks.actions.sleep = [](int) {};
    options.hooks.placement = placement_;
    options.hooks.actions.processFilter = [this](const fs::path& executable) {
      return liesInside(executable, sandbox_.root());
    };
    options.hooks.actions.startProgram = [this](const fs::path& program, const std::vector<std::string>& arguments) {
      std::string line = "start " + names_(program);
      for (const std::string& argument : arguments) line += " [" + argument + "]";
      log_.push_back(line);
      return platform::startProgram(program, arguments).started();
    };
    update_ = std::make_unique<test::THeadlessUpdate>(options, transcript_);
    return *update_;
  }

  std::string installed(std::string_view target) {
    const fs::path file = scenario_->installedPath(target);
    std::error_code ec;
    return fs::exists(file, ec) ? readBinaryFile(file) : "(missing)";
  }

  // The files left in "autoUpdater" (temporary ones included), by name.
  std::set<std::string> leftInAutoUpdater() {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(autoUpdaterFolder(), ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec)) names.insert(it->path().lexically_relative(autoUpdaterFolder()).string());
    }
    return names;
  }

  // Every file of the packages to download holds the package's bytes; the current one and the files no
  // package names are untouched; the unchecked package is gone; nothing is left in "autoUpdater".
  void expectUpdated(bool demo = false) {
    for (const test::TSamplePackage& package : scenario_->packages) {
      for (const TSampleFile& file : package.files) {
        SCOPED_TRACE(file.target);
        if (package.id == "oldplugin") {
          EXPECT_EQ(installed(file.target), "(missing)");
          continue;
        }
        EXPECT_TRUE(installed(file.target) == file.content) << "differs from the package";
        for (const auto& [target, bytes] : file.moreEntries) EXPECT_EQ(installed(target), bytes);
      }
    }
    for (const auto& [target, bytes] : scenario_->otherFiles) {
      SCOPED_TRACE(target);
      const bool reset = !demo && target.starts_with("languages");
      EXPECT_EQ(installed(target), reset ? "(missing)" : bytes);
    }
    EXPECT_EQ(readBinaryFile(scenario_->outsideFile()), "a file outside the program folder\n");
    EXPECT_EQ(leftInAutoUpdater(), std::set<std::string>{});
    EXPECT_TRUE(update_->host().terminated());
  }

  // The older installation, untouched.
  void expectNotUpdated() {
    for (const test::TSamplePackage& package : scenario_->packages) {
      for (const TSampleFile& file : package.files) {
        SCOPED_TRACE(file.target);
        EXPECT_EQ(installed(file.target), file.installed.value_or("(missing)"));
      }
    }
    for (const auto& [target, bytes] : scenario_->otherFiles) EXPECT_EQ(installed(target), bytes) << target;
  }

  // The packages the server sent, by name, in order.
  std::vector<std::string> downloads() {
    std::vector<std::string> names;
    for (const QernSessionRecord& session : scenario_->server().sessions()) {
      for (const QernCommandRecord& command : session.commands) {
        if (command.name == "DOWNLOAD") names.push_back(command.arguments.at(0) + "-" + command.arguments.at(1));
      }
    }
    return names;
  }

  std::optional<std::vector<std::string>> clientStart(std::chrono::milliseconds wait = 5s) {
    return TUpdateScenario::waitForRecord(scenario_->clientRecord(), wait);
  }

  bool printed(const std::string& line) { return transcript_.str().find(line) != std::string::npos; }

  // A case of a table on an installation of its own, started.
  void startFreshScenario(const std::string& name) {
    update_.reset();
    scenario_ = std::make_unique<TUpdateScenario>(sandbox_.root() / name);
    platform::setProgramFolder(scenario_->programFolder());
    scenario_->start();
  }

  const fs::path startFolder_ = fs::current_path();
  test::TestSandbox sandbox_;
  std::unique_ptr<TUpdateScenario> scenario_;
  Log log_;
  Log standardError_;  // what the run told on standard error
  test::TPathNames names_{{}, {}};
  test::TRecordingIntegration integration_{log_, names_};
  TPlacementContext placement_;  // the runs' placement: no pause between attempts
  std::shared_ptr<TScriptedQuestionHandler> questions_ = std::make_shared<TScriptedQuestionHandler>();
  TQuestionHandlerScope questionScope_{questions_};
  std::ostringstream transcript_;
  std::unique_ptr<test::THeadlessUpdate> update_;
  std::function<void()> whileHintWaits_;  // what happens while a background run's install question waits
  std::function<void()> whilePageShows_;  // what happens while the packages page shows, before Download
};

// ---- The road ------------------------------------------------------------------------------------------

TEST_F(UpdateRunTest, AnUpdateReplacesTheOlderInstallationRunsTheActionsAndRestartsTheClient) {
  addActionPackages();
  scenario_->start();
  test::THeadlessUpdate& update = makeUpdate();
  ASSERT_TRUE(update.run());

  expectUpdated();
  const std::string program = scenario_->programFolder().string();
  EXPECT_EQ(log_, (Log{
                      // The add-in cannot register itself here (it is no loadable library): regsvr32 is asked.
                      "start <sys>/regsvr32.exe [/s] [" + program + "/dlls/vdMSOfficeCOMAddIn.dll]",
                      "RegisterMSOfficeSendToAddIn",
                      "registerLibraries 1 1",
                      "installCbFSDriver [] [<p>/drivers/cbfs.cab] []",
                      // The unchecked plugin's library is unregistered before it is deleted.
                      "start <sys>/regsvr32.exe [/u] [/s] [" + program + "/plugins/old.dll]",
                      "start <p>/Vendalore.exe [/session=Demo company] [/user=anna]",
                  }));
  EXPECT_EQ(clientStart(), kClientArguments);
  EXPECT_TRUE(questions_->asked().empty());

  // Only what was outdated came, in the order of the tree, each over a TLS line of its own.
  EXPECT_EQ(downloads(), (Log{"Vendalore.exe-2.0.0.1", "help-2.0", "Vendalore.ENU.ntv-2.0", "reports-1.5",
                              "vdMSOfficeCOMAddIn.dll-2.0", "vdOutlook.dll-2.0", "cbfs.cab-2.0"}));
  const std::vector<QernSessionRecord> sessions = scenario_->server().sessions();
  ASSERT_EQ(sessions.size(), 8u);
  for (const QernSessionRecord& session : sessions) {
    EXPECT_TRUE(session.tls && session.tlsError.empty()) << session.tlsError;
    EXPECT_EQ(session.connectionKind, "versionsDownloader");
    EXPECT_EQ(session.loginParam("db"), "DEMO");
  }
  EXPECT_EQ(sessions.front().commands.front().name, "getVersionsXML");
  EXPECT_TRUE(lastVersionRefresh().has_value());
  EXPECT_EQ(update.exitCode(), kExitSucceeded);
  EXPECT_TRUE(printed("[installer] exit code 0"));
  EXPECT_TRUE(update.host().formClosed());
  EXPECT_TRUE(printed("[status] Installation done"));
  EXPECT_TRUE(printed("[install] placed help/manual.txt"));
  EXPECT_TRUE(printed("[progress] Downloading components: row 2 of 9: " +
                      std::to_string(scenario_->packageBytes(scenario_->file("help\\manual.txt")).size()) +
                      " bytes received"));
}

TEST_F(UpdateRunTest, DemoModeUnpacksOnlyButStillRemovesTheUncheckedPackage) {
  addActionPackages();
  scenario_->file("plugins\\old.dat").action = "Driver_CbFS_X86";
  scenario_->start();
  ASSERT_TRUE(makeUpdate({"/demo"}).run());

  expectUpdated(true);
  // No registration, no setup, no client start; removing the driver's file uninstalls the driver.
  EXPECT_EQ(log_, Log{"uninstallCbFSDriver"});
  EXPECT_EQ(clientStart(200ms), std::nullopt);
}

// ---- Failed downloads ----------------------------------------------------------------------------------

TEST_F(UpdateRunTest, AWrongDigestEndsTheAttendedRunAndTheNextAttemptInstalls) {
  scenario_->start();
  scenario_->server().addFault("DOWNLOAD", QernFault::wrongDigest());
  test::THeadlessUpdate& update = makeUpdate();
  ASSERT_TRUE(update.run());

  // The first package failed and left no file at either name; the others wait in "autoUpdater".
  expectNotUpdated();
  EXPECT_FALSE(update.host().terminated());
  EXPECT_EQ(update.rowTexts().front(),
            "Vendalore client | Vendalore.exe | failed:  Server file is different to received copy");
  EXPECT_EQ(leftInAutoUpdater(),
            (std::set<std::string>{"help-2.0.vduf", "Vendalore.ENU.ntv-2.0.vduf", "reports-1.5.vduf"}));
  EXPECT_EQ(clientStart(100ms), std::nullopt);

  // Download again: only the failed package travels.
  update.downloadAndInstallAgain();
  expectUpdated();
  EXPECT_EQ(downloads(), (Log{"Vendalore.exe-2.0.0.1", "help-2.0", "Vendalore.ENU.ntv-2.0", "reports-1.5",
                              "Vendalore.exe-2.0.0.1"}));
  EXPECT_EQ(clientStart(), kClientArguments);
}

TEST_F(UpdateRunTest, InTheBackgroundALineCutMidChunkIsRetriedAndTheHintAsksBeforeInstalling) {
  scenario_->start();
  scenario_->server().addFault("DOWNLOAD", QernFault::dropMidChunk(0));
  test::THeadlessUpdate& update = makeUpdate({"background"}, false);
  ASSERT_TRUE(update.run());

  EXPECT_TRUE(printed("[hint] New Updates of Vendalore are downloaded. / Do you want to install them now?"));
  expectUpdated();
  const Log sent = downloads();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "Vendalore.exe-2.0.0.1"), 2);
  EXPECT_EQ(clientStart(), kClientArguments);
}

// ---- Failed installations ------------------------------------------------------------------------------

TEST_F(UpdateRunTest, ACorruptChunkKeepsTheOldFileInstallsTheRestAndTheNextRunFetchesThePackageAgain) {
  scenario_->start();
  // The server's digest is of the corrupt bytes: the download succeeds, the unpacking finds the damage.
  const std::string honest = scenario_->packageBytes(scenario_->file("help\\manual.txt"));
  std::string corrupt = honest;
  corrupt[corrupt.size() - 10] ^= 0x40;
  scenario_->server().addPackage("help", "2.0", corrupt);
  questions_->answerDefault("installer.packagesNotInstalled");
  test::THeadlessUpdate& update = makeUpdate();
  ASSERT_TRUE(update.run());

  // The user is told which package stayed out and that it is deleted, not kept; the run counts as failed.
  ASSERT_EQ(questions_->timesAsked("installer.packagesNotInstalled"), 1);
  EXPECT_EQ(questions_->asked().back().text,
            u"These updates could not be installed because their packages are damaged. The packages were deleted "
            u"and will be downloaded again with the next update:"
            u"\r\nhelp\\manual.txt (help-2.0.vduf): Compressed block is corrupted; the package is damaged and "
            u"will be downloaded again");
  EXPECT_EQ(update.downloadRun().notInstalled(), std::vector<std::string>{"help\\manual.txt (help-2.0.vduf)"});
  EXPECT_EQ(update.exitCode(), kExitNotInstalled);

  EXPECT_EQ(installed("help\\manual.txt"), "The manual of version 1.\n");
  EXPECT_EQ(installed("Vendalore.exe"), scenario_->file("Vendalore.exe").content);
  EXPECT_EQ(installed("reports\\report.dat"), "report layouts 1.5\n");
  // A damaged package would fail the same way on every run: it is not kept.
  EXPECT_EQ(leftInAutoUpdater(), std::set<std::string>{});
  EXPECT_EQ(clientStart(), kClientArguments);

  // The next run, against a server that sends the package whole, fetches it again and installs it.
  scenario_->server().addPackage("help", "2.0", honest);
  test::THeadlessUpdate& next = makeUpdate();
  ASSERT_TRUE(next.run());
  EXPECT_EQ(next.exitCode(), kExitSucceeded);
  EXPECT_EQ(installed("help\\manual.txt"), scenario_->file("help\\manual.txt").content);
  const Log sent = downloads();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "help-2.0"), 2);
  EXPECT_EQ(leftInAutoUpdater(), std::set<std::string>{});
}

// The server sends the first 100 bytes of a package with the digest of those: a download that failed, not a
// package to unpack.
TEST_F(UpdateRunTest, APackageCutShortIsAFailedDownloadAndLeavesNothing) {
  scenario_->start();
  scenario_->server().addFault("DOWNLOAD", QernFault::shortContent(100));
  test::THeadlessUpdate& update = makeUpdate();
  ASSERT_TRUE(update.run());

  EXPECT_EQ(update.exitCode(), kExitNotDownloaded);
  const std::string listed = std::to_string(scenario_->packageBytes(scenario_->file("Vendalore.exe")).size());
  EXPECT_EQ(update.rowTexts().front(),
            "Vendalore client | Vendalore.exe | failed:  The server sent 100 bytes of a package that the version "
            "list gives as " + listed + " bytes");
  EXPECT_EQ(leftInAutoUpdater(),
            (std::set<std::string>{"help-2.0.vduf", "Vendalore.ENU.ntv-2.0.vduf", "reports-1.5.vduf"}));
  expectNotUpdated();
  EXPECT_TRUE(questions_->asked().empty());
}

// A package whose length differs from the version list's size comes so again from the same server: it is
// tried once more and then given up, instead of being downloaded whole at every attempt of the run.
TEST_F(UpdateRunTest, APackageOfTheWrongLengthIsDownloadedTwiceAtMost) {
  struct Case {
    const char* what;
    std::function<void(TUpdateScenario&)> fault;
  };
  const Case cases[] = {
      {"cut short every time",
       [](TUpdateScenario& scenario) {
         scenario.server().addFault("DOWNLOAD", QernFault::shortContent(100), test::kQernFaultAlways);
       }},
      {"longer than listed",
       [](TUpdateScenario& scenario) {
         scenario.server().addPackage(
             "help", "2.0", scenario.packageBytes(scenario.file("help\\manual.txt")) + std::string(5000, 'x'));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startFreshScenario(c.what);
    c.fault(*scenario_);
    standardError_.clear();
    test::THeadlessUpdate& run = makeUpdate({"background"}, false);
    run.run();

    const Log sent = downloads();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "help-2.0"), 2);
    EXPECT_LE(sent.size(), 8u) << "the other packages are not fetched again and again either";
    EXPECT_EQ(run.exitCode(), kExitNotDownloaded);
    EXPECT_FALSE(run.host().hintShown());
    ASSERT_FALSE(standardError_.empty());
    EXPECT_NE(standardError_.back().find("bytes of a package that the version list gives as"), std::string::npos)
        << standardError_.back();
  }
}

// What an older program kept after a short download is not taken for the package: the run fetches it again.
TEST_F(UpdateRunTest, AKeptPackageOfAnotherSizeThanListedIsFetchedAgain) {
  scenario_->start();
  const std::string whole = scenario_->packageBytes(scenario_->file("help\\manual.txt"));
  fs::create_directories(autoUpdaterFolder());
  test::writeBinaryFile(autoUpdaterFolder() / "help-2.0.vduf", whole.substr(0, 1000));
  test::THeadlessUpdate& update = makeUpdate();
  ASSERT_TRUE(update.run());

  EXPECT_EQ(update.exitCode(), kExitSucceeded);
  expectUpdated();
  const Log sent = downloads();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "help-2.0"), 1);
}

// A package kept from an earlier run (an install question answered No, a run stopped) whose file a newer
// version has since replaced is of no more use: it goes once this installation's run places the newer one,
// as the package of a version older than one that stands does. It once stayed in "autoUpdater" for good.
// Packages of other versions or names, and versions that cannot be ordered (a size), stay.
TEST_F(UpdateRunTest, AKeptPackageThatANewerPlacedVersionOutdatedGoes) {
  scenario_->start();
  const std::string bytes = scenario_->packageBytes(scenario_->file("help\\manual.txt"));
  fs::create_directories(autoUpdaterFolder());
  const struct {
    const char* name;
    bool stays;
    const char* why;
  } kept[] = {
      {"help-1.5.vduf", false, "an older version of the help placed now"},
      {"help-1.9.9.vduf", false, "another older version"},
      {"help-2.1.vduf", true, "a newer version than the one placed (a list that went back)"},
      {"help-extra-1.0.vduf", true, "another package whose name begins alike"},
      {"help-31b.vduf", true, "a size, which orders with no version"},
      {"convert.txt-1.0.vduf", true, "a package of a file this run does not place"},
  };
  for (const auto& k : kept) test::writeBinaryFile(autoUpdaterFolder() / k.name, bytes);
  test::THeadlessUpdate& update = makeUpdate();
  ASSERT_TRUE(update.run());

  EXPECT_EQ(update.exitCode(), kExitSucceeded);
  EXPECT_EQ(installed("help\\manual.txt"), scenario_->file("help\\manual.txt").content);
  const std::set<std::string> left = leftInAutoUpdater();
  for (const auto& k : kept) EXPECT_EQ(left.count(k.name) == 1, k.stays) << k.name << ": " << k.why;
}

// "autoUpdater" made a link to a folder elsewhere by a local user: nothing is downloaded into it, nothing
// there is deleted, and the run ends as not downloaded.
TEST_F(UpdateRunTest, AnAutoUpdaterThatIsALinkElsewhereGetsNothingAndTheRunEndsAsNotDownloaded) {
  scenario_->start();
  const fs::path elsewhere = sandbox_.root() / "elsewhere";
  fs::create_directories(elsewhere);
  test::writeBinaryFile(elsewhere / "help-2.0.vduf.part", "someone else's file");
  fs::create_directory_symlink(elsewhere, autoUpdaterFolder());
  test::THeadlessUpdate& update = makeUpdate();
  ASSERT_TRUE(update.run());

  EXPECT_EQ(update.exitCode(), kExitNotDownloaded);
  EXPECT_TRUE(downloads().empty());
  std::set<std::string> there;
  for (const auto& entry : fs::directory_iterator(elsewhere)) there.insert(entry.path().filename().string());
  EXPECT_EQ(there, std::set<std::string>{"help-2.0.vduf.part"});
  EXPECT_EQ(readBinaryFile(elsewhere / "help-2.0.vduf.part"), "someone else's file");
  expectNotUpdated();
}

// ---- A slow or silent server ---------------------------------------------------------------------------

TEST_F(UpdateRunTest, AStalledOrCrawlingServerEndsTheRunWithAFailedDownload) {
  struct Case {
    const char* what;
    std::function<void(test::QernTestServer&)> fault;
    bool background;
    const char* told;  // the question the user sees
    const char* says = nullptr;  // what the run says on standard error, when nobody watches
    const char16_t* retries = u"1";
    // The run's spare seconds beyond what the packages' sizes take: only the case that shows the run's bound
    // is held to it; the others have room, so that a loaded machine ends them by their own fault.
    const char16_t* spare = u"30";
    const char* alsoSays = nullptr;  // what else it says there
  };
  const Case cases[] = {
      {"version list stalled, in the background",
       [](test::QernTestServer& server) {
         server.addFault("getVersionsXML", QernFault::stall(), test::kQernFaultAlways);
       },
       true, "installer.connectionError"},
      {"packages stalled, watched",
       [](test::QernTestServer& server) { server.addFault("DOWNLOAD", QernFault::stall(), test::kQernFaultAlways); },
       false, "installer.downloadsStopped"},
      {"packages at a byte every 20 ms, in the background",
       [](test::QernTestServer& server) {
         server.addFault("DOWNLOAD", QernFault::trickle(std::chrono::milliseconds(20)), test::kQernFaultAlways);
       },
       true, nullptr},
      {"packages only asked to wait for, in the background",
       [](test::QernTestServer& server) {
         server.addFault("DOWNLOAD", QernFault::waitEndlessly(std::chrono::milliseconds(5)), test::kQernFaultAlways);
       },
       true, nullptr, "The server asked to wait for more than 1 second without"},
      // A wait byte and a byte of data a second keep the line alive, and the list claims 2^40 bytes for every
      // package, so that the sizes would let the run wait for hours: the data alone is judged over the rate's
      // window, and the run ends after its stalls. The packages it never came to are told as not tried.
      {"packages dripped between waits, listed as 2^40 bytes, in the background",
       [this](test::QernTestServer& server) {
         server.setVersionsXml(std::regex_replace(scenario_->versionsXml(), std::regex("packSize=\"[0-9]+\""),
                                                  "packSize=\"1099511627776\""));
         server.addFault("DOWNLOAD", QernFault::drip(std::chrono::milliseconds(500)), test::kQernFaultAlways);
       },
       true, nullptr, "Vendalore client: failed:  The server sent ", u"1", u"30", "of data in "},
      // Each download stalls on its second chunk and is tried again from its start: the stalls alone would
      // hold the run for all its attempts, but what the packages' sizes take at the minimum rate (and the
      // spare seconds) ends it. The rows its last attempt did not come back to were tried before: each says
      // how it ended then, none is told as not tried (as they once were).
      {"packages stalled late each time, in the background",
       [](test::QernTestServer& server) {
         server.setChunkSize(64);
         server.addFault("DOWNLOAD", QernFault::stall(test::QernFaultStage::Chunk, 1), test::kQernFaultAlways);
       },
       true, nullptr, "The update waited for the server longer than the", u"100", u"3", "Vendalore client: failed:"},
      {"logins stalled, watched",
       [](test::QernTestServer& server) {
         server.addFault(test::kQernLoginStep, QernFault::stall(), test::kQernFaultAlways);
       },
       false, "installer.connectionError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    update_.reset();
    scenario_ = std::make_unique<TUpdateScenario>(sandbox_.root() / c.what);
    platform::setProgramFolder(scenario_->programFolder());
    {
      TWideRegistry registry;
      ASSERT_TRUE(registry.OpenKey(u"\\Software\\Vendalore", true));
      // Seconds enough that a line on a loaded machine (a test run beside a build) is not taken for a stall.
      registry.WriteString(kDownloadStallSecondsValue, u"3");
      // The sample packages' sizes take 2.4 s at this rate.
      registry.WriteString(kDownloadMinimumRateValue, u"20000");
      registry.WriteString(kDownloadRateWindowSecondsValue, u"1");
      registry.WriteString(kDownloadStallRetriesValue, c.retries);
      registry.WriteString(kDownloadWaitSecondsValue, u"1");
      registry.WriteString(kUpdateRunSpareSecondsValue, c.spare);
    }
    standardError_.clear();
    scenario_->start();
    c.fault(scenario_->server());
    questions_->answerDefault("installer.connectionError");
    questions_->answerDefault("installer.downloadsStopped");
    const int toldBefore = c.told != nullptr ? questions_->timesAsked(c.told) : 0;
    const int stopsBefore = questions_->timesAsked("installer.downloadsStopped");
    test::THeadlessUpdate& update = makeUpdate(c.background ? std::vector<std::string>{"background"}
                                                            : std::vector<std::string>{},
                                               !c.background);
    const auto started = std::chrono::steady_clock::now();
    update.run();

    // Bounded, not held for the hours a default run could take; the room is for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    EXPECT_EQ(update.exitCode(), kExitNotDownloaded);
    if (c.told != nullptr) {
      EXPECT_EQ(questions_->timesAsked(c.told), toldBefore + 1);
    }
    if (c.says != nullptr) {
      ASSERT_FALSE(standardError_.empty());
      EXPECT_NE(standardError_.back().find(c.says), std::string::npos) << standardError_.back();
      if (c.alsoSays != nullptr) {
        EXPECT_NE(standardError_.back().find(c.alsoSays), std::string::npos) << standardError_.back();
      }
    }
    if (c.background) {
      EXPECT_EQ(questions_->timesAsked("installer.downloadsStopped"), stopsBefore) << "nobody watches";
      EXPECT_TRUE(update.host().terminated());
      EXPECT_FALSE(update.host().hintShown());
    }
    expectNotUpdated();
    EXPECT_EQ(clientStart(std::chrono::milliseconds(100)), std::nullopt);
    for (const std::string& name : leftInAutoUpdater()) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    // The next case's run starts from no list, not from the sizes this one's server claimed.
    std::error_code ec;
    fs::remove(update.model().versionListPath(), ec);
  }
}

// A package whose download was answered and then stalled, and which the run did not come to again before it
// ended, was told as not tried. Every download stalls after its first chunk: the run's stalls are used up in
// its second attempt, before it came back to every row, and each row says how its last attempt ended.
TEST_F(UpdateRunTest, APackageThatStalledInAnEarlierAttemptIsNotToldAsNotTried) {
  {
    TWideRegistry registry;
    ASSERT_TRUE(registry.OpenKey(u"\\Software\\Vendalore", true));
    registry.WriteString(kDownloadStallSecondsValue, u"1");
    // Every row of the first attempt stalls once; the second attempt's first or second stall ends the run.
    registry.WriteString(kDownloadStallRetriesValue, u"4");
  }
  scenario_->start();
  scenario_->server().setChunkSize(64);
  scenario_->server().addFault("DOWNLOAD", QernFault::stall(test::QernFaultStage::Chunk, 1), test::kQernFaultAlways);
  test::THeadlessUpdate& update = makeUpdate({"background"}, false, 1);
  update.run();

  EXPECT_EQ(update.exitCode(), kExitNotDownloaded);
  ASSERT_FALSE(standardError_.empty());
  const std::string told = standardError_.back();
  EXPECT_EQ(told.find("not tried"), std::string::npos) << told;
  for (const char* row : {"Vendalore client: failed", "Help: failed", "Reports: failed"}) {
    EXPECT_NE(told.find(row), std::string::npos) << row << " in: " << told;
  }
  const Log sent = downloads();
  EXPECT_GE(std::count(sent.begin(), sent.end(), "help-2.0"), 1);
  expectNotUpdated();
}

// The run's bound is the time it waits for the server. A person who reads the packages page, or another
// installation that holds the folder, keeps the run longer than the bound (3 s here, far more than these
// downloads wait for the loopback server) without spending any of it.
TEST_F(UpdateRunTest, TheRunsBoundCountsOnlyTheTimeItWaitsForTheServer) {
  struct Case {
    const char* what;
    std::chrono::milliseconds pageTime;
    std::chrono::milliseconds lockHeld;
  };
  const Case cases[] = {
      {"the user reads the packages page", 4s, 0s},
      {"another installation holds the folder", 0s, 4s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startFreshScenario(c.what);
    {
      TWideRegistry registry;
      ASSERT_TRUE(registry.OpenKey(u"\\Software\\Vendalore", true));
      // The packages' sizes take next to nothing at this rate: the bound is the spare time.
      registry.WriteString(kDownloadMinimumRateValue, u"10000000");
      registry.WriteString(kUpdateRunSpareSecondsValue, u"3");
    }
    questions_->answer(kQuestionAnotherInstallation, mrRetry);
    std::optional<TInstallationLock> other;
    std::thread letGo;
    if (c.lockHeld.count() > 0) {
      other.emplace(scenario_->programFolder());
      ASSERT_TRUE(other->tryLock());
      letGo = std::thread([&other, held = c.lockHeld] {
        std::this_thread::sleep_for(held);
        other->unlock();
      });
    }
    const int askedBefore = questions_->timesAsked(kQuestionAnotherInstallation);
    test::THeadlessUpdate& update = makeUpdate({}, true, 1, c.pageTime);
    const auto started = std::chrono::steady_clock::now();
    const bool ran = update.run();
    if (letGo.joinable()) letGo.join();
    ASSERT_TRUE(ran);

    EXPECT_GE(std::chrono::steady_clock::now() - started, 4s);
    EXPECT_EQ(update.exitCode(), kExitSucceeded) << update.downloadRun().failure();
    EXPECT_EQ(questions_->timesAsked(kQuestionAnotherInstallation), askedBefore + (c.lockHeld.count() > 0 ? 1 : 0));
    EXPECT_EQ(questions_->timesAsked("installer.downloadsStopped"), 0);
    for (const test::TSamplePackage& package : scenario_->packages) {
      if (package.id == "oldplugin") continue;
      for (const TSampleFile& file : package.files) EXPECT_TRUE(installed(file.target) == file.content) << file.target;
    }
    EXPECT_EQ(leftInAutoUpdater(), std::set<std::string>{});
    EXPECT_EQ(clientStart(), kClientArguments);
  }
}

TEST_F(UpdateRunTest, ALockedTargetIsAskedAboutAndStaysOldWithItsPackage) {
  scenario_->start();
  const fs::path manual = scenario_->installedPath("help\\manual.txt");
  int attempts = 0;
  placement_.isLocked = [&](const fs::path& file) { return file == manual && ++attempts > 0; };
  questions_->answer("installer.fileLocked", mrNo);
  questions_->answerDefault("installer.packagesNotInstalled");
  test::THeadlessUpdate& update = makeUpdate();
  ASSERT_TRUE(update.run());

  EXPECT_EQ(questions_->timesAsked("installer.fileLocked"), 1);
  EXPECT_EQ(questions_->timesAsked("installer.packagesNotInstalled"), 1);
  EXPECT_EQ(update.exitCode(), kExitNotInstalled);
  EXPECT_EQ(attempts, 11);
  EXPECT_EQ(installed("help\\manual.txt"), "The manual of version 1.\n");
  EXPECT_EQ(installed("languages\\Vendalore.ENU.ntv"), "English texts 2.0\n");
  // The package waits for a later run, which unpacks it anew; what was unpacked now is gone.
  EXPECT_EQ(leftInAutoUpdater(), std::set<std::string>{"help-2.0.vduf"});
  EXPECT_EQ(clientStart(), kClientArguments);
}

// Names as long as a folder or file name may be (255 bytes), and paths whose names are each legal, on the
// whole road: every name the installer makes from them (a temporary file while unpacking, the new file
// beside the target) stays within that length. A 255-character folder name once failed with "File name too
// long", naming another file.
TEST_F(UpdateRunTest, NamesAsLongAsTheSystemAllowsAreInstalled) {
  const std::string longest(255, 'f');
  const std::string hundred(100, 'h');
  struct Case {
    const char* why;
    std::vector<std::string> targets;  // of one package
    std::string package = "long";      // empty: named after its first target's file
  };
  const Case cases[] = {
      {"a folder name of 255 characters", {longest + "\\notes.txt"}},
      {"a file name of 255 characters", {"docs\\" + longest}},
      {"a package named after a file of 255 characters", {"docs\\" + longest}, ""},
      {"folders whose names together pass 255 characters",
       {hundred + "\\" + hundred + "\\" + hundred + ".txt", hundred + "\\" + hundred + "\\" + hundred + ".dat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    update_.reset();
    scenario_ = std::make_unique<TUpdateScenario>(sandbox_.root() / c.why);
    platform::setProgramFolder(scenario_->programFolder());
    TSampleFile file{c.targets.front(), c.package, "2.0", "", std::nullopt, "the first long name\n"};
    for (size_t i = 1; i < c.targets.size(); ++i) {
      file.moreEntries.push_back({c.targets[i], "long name " + std::to_string(i + 1) + "\n"});
    }
    scenario_->packages.push_back({"long", "Long names", true, {file}});
    scenario_->start();
    questions_->answerDefault("installer.packagesNotInstalled");
    const int toldBefore = questions_->timesAsked("installer.packagesNotInstalled");
    test::THeadlessUpdate& update = makeUpdate();
    ASSERT_TRUE(update.run());

    EXPECT_EQ(update.exitCode(), kExitSucceeded) << update.downloadRun().failure();
    EXPECT_EQ(questions_->timesAsked("installer.packagesNotInstalled"), toldBefore)
        << platform::fromWide(questions_->asked().back().text);
    EXPECT_EQ(installed(c.targets.front()), "the first long name\n");
    for (size_t i = 1; i < c.targets.size(); ++i) {
      EXPECT_EQ(installed(c.targets[i]), "long name " + std::to_string(i + 1) + "\n") << c.targets[i];
    }
    EXPECT_EQ(leftInAutoUpdater(), std::set<std::string>{});
  }
}

// ---- Failed fetches ------------------------------------------------------------------------------------

TEST_F(UpdateRunTest, ABackgroundRunWhoseVersionListFailsOffersNothingAndEndsWithAFailure) {
  struct Case {
    const char* what;
    std::function<void(test::QernTestServer&)> fault;
    const char* told = "installer.connectionError";  // the message the user sees
    const char* says = "";                           // what it says was wrong
  };
  // The sample list with one more package that names the file, unchecked: refused whether the file would be
  // placed or removed.
  auto naming = [this](std::string name) {
    return std::function<void(test::QernTestServer&)>([this, name](test::QernTestServer& server) {
      std::string list = scenario_->versionsXml();
      list.insert(list.rfind("</versions>"),
                  "<package id=\"own\"><name>Own</name><file name=\"" + name + "\" required=\"1.0\"/></package>");
      server.setVersionsXml(list);
    });
  };
  const Case cases[] = {
      {"refused certificate", [](test::QernTestServer&) { setQERNTrustedCAFile({}); }},
      {"refused login",
       [](test::QernTestServer& server) {
         server.addFault(test::kQernLoginStep, QernFault::loginAnswer("5:Incorrect user or password"),
                         test::kQernFaultAlways);
       }},
      {"server error on the version list",
       [](test::QernTestServer& server) {
         server.addFault("getVersionsXML", QernFault::serverError("3:The database is offline"), test::kQernFaultAlways);
       }},
      {"dropped line",
       [](test::QernTestServer& server) {
         server.addFault("getVersionsXML", QernFault::closeLine(), test::kQernFaultAlways);
       }},
      // The line carried the whole answer, but the answer is no version list.
      {"version list cut short after 700 bytes",
       [this](test::QernTestServer& server) { server.setVersionsXml(scenario_->versionsXml().substr(0, 700)); },
       "installer.versionListRefused", "was cut short"},
      {"version list that is not XML",
       [](test::QernTestServer& server) { server.setVersionsXml("Service temporarily unavailable\r\n"); },
       "installer.versionListRefused", "is not XML"},
      {"version list followed by a second root element",
       [this](test::QernTestServer& server) {
         server.setVersionsXml(scenario_->versionsXml() + "<versions><package id=\"extra\"/></versions>\r\n");
       },
       "installer.versionListRefused", "a second root element follows the first"},
      {"version list naming more files than an installation can have",
       [](test::QernTestServer& server) {
         std::string list = "<versions><package id=\"data\" default=\"T\"><name>Data</name>";
         for (size_t i = 0; i <= kMaxVersionListFiles; ++i) {
           list += "<file name=\"d\\f" + std::to_string(i) + "\" required=\"1.0\"/>";
         }
         server.setVersionsXml(list + "</package></versions>");
       },
       "installer.versionListRefused", "names more than 100000 files"},
      {"version list without packages",
       [](test::QernTestServer& server) { server.setVersionsXml("<versions>\r\n</versions>\r\n"); },
       "installer.versionListRefused", "names no package"},
      // A second user's installer took the lock while the first still placed, once a list had replaced it.
      {"version list naming the installation lock", naming("VendaloreInstall.lock"), "installer.versionListRefused",
       "names \"VendaloreInstall.lock\", which is the installer's own \"VendaloreInstall.lock\""},
      {"version list naming the record temporary file", naming("placedversions.TXT.tmp"),
       "installer.versionListRefused", "which is the installer's own \"placedVersions.txt\""},
      {"version list naming a package in the download folder", naming("autoUpdater\\help-2.0.vduf"),
       "installer.versionListRefused", "which is the installer's own \"autoUpdater\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case on an installation of its own. The old road offered to install "new updates" that had not
    // come, and Yes restarted the old client as if it had been updated.
    startFreshScenario(c.what);
    c.fault(scenario_->server());
    questions_->answerDefault("installer.connectionError");
    questions_->answerDefault("installer.versionListRefused");
    const int errorsBefore = questions_->timesAsked(c.told);
    test::THeadlessUpdate& update = makeUpdate({"background"}, false);
    EXPECT_FALSE(update.run());

    ASSERT_EQ(questions_->timesAsked(c.told), errorsBefore + 1);
    const TQuestion told = questions_->asked().back();
    const std::string text = platform::fromWide(told.text + u" " + told.detail, platform::CP_UTF8);
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_FALSE(update.host().hintShown()) << "nothing arrived, so nothing may be offered";
    EXPECT_TRUE(update.host().terminated());
    EXPECT_EQ(update.exitCode(), kExitNotDownloaded);
    expectNotUpdated();
    EXPECT_EQ(clientStart(100ms), std::nullopt);
    EXPECT_TRUE(printed("[installer] exit code 2"));
    EXPECT_FALSE(fs::exists(update.model().versionListPath())) << "no package tree may be built from it";
  }
}

TEST_F(UpdateRunTest, AnAttendedRunTakesAVersionListCutShortForAFailedDownload) {
  scenario_->start();
  scenario_->server().setVersionsXml(scenario_->versionsXml().substr(0, 700));
  questions_->answerDefault("installer.versionListRefused");
  test::THeadlessUpdate& update = makeUpdate();
  EXPECT_FALSE(update.run());

  EXPECT_EQ(questions_->timesAsked("installer.versionListRefused"), 1);
  EXPECT_NE(update.downloadRun().versionListError().find("cut short"), std::string::npos)
      << update.downloadRun().versionListError();
  EXPECT_EQ(update.exitCode(), kExitNotDownloaded);
  EXPECT_TRUE(update.model().packages().empty());
  EXPECT_TRUE(downloads().empty());
  expectNotUpdated();
  EXPECT_EQ(clientStart(100ms), std::nullopt);

  // The next fetch that brings a whole list goes on as usual.
  scenario_->server().setVersionsXml(scenario_->versionsXml());
  EXPECT_TRUE(update.fetchVersionInformation());
  EXPECT_FALSE(update.model().packages().empty());
  EXPECT_EQ(update.exitCode(), kExitSucceeded);
}

// Everything installed is current: a background run has nothing to offer and ends without a question, and
// the client that started it goes on as it is.
TEST_F(UpdateRunTest, ABackgroundRunThatFindsNothingNewEndsQuietly) {
  std::erase_if(scenario_->packages, [](const test::TSamplePackage& package) { return package.id != "tools"; });
  scenario_->start();
  test::THeadlessUpdate& update = makeUpdate({"background"}, false);
  ASSERT_TRUE(update.run());

  EXPECT_FALSE(update.host().hintShown());
  EXPECT_TRUE(update.host().terminated());
  EXPECT_TRUE(questions_->asked().empty());
  EXPECT_TRUE(downloads().empty());
  EXPECT_EQ(update.exitCode(), kExitSucceeded);
  EXPECT_EQ(clientStart(200ms), std::nullopt);
  EXPECT_TRUE(log_.empty()) << log_.front();
  expectNotUpdated();
}

// The sample files carry no version resource; the list names dotted versions and the new files' sizes.
TEST_F(UpdateRunTest, ABackgroundRunRightAfterAnUpdateFindsNothingNew) {
  scenario_->start();
  ASSERT_TRUE(makeUpdate().run());
  expectUpdated();
  const std::vector<std::string> sent = downloads();

  update_.reset();
  test::THeadlessUpdate& update = makeUpdate({"background"}, false);
  ASSERT_TRUE(update.run());
  EXPECT_FALSE(update.host().hintShown());
  EXPECT_TRUE(update.host().terminated());
  EXPECT_EQ(downloads(), sent) << "nothing is downloaded again";
  EXPECT_EQ(update.exitCode(), kExitSucceeded);
  EXPECT_TRUE(questions_->asked().empty());
}

TEST_F(UpdateRunTest, ACompanysOwnAuthorityNamedOnTheCommandLineIsTrusted) {
  scenario_->start();
  const fs::path authority = QERNTrustedCAFile();
  ASSERT_FALSE(authority.empty());
  setQERNTrustedCAFile({});
  test::THeadlessUpdate& update = makeUpdate({"cafile=" + authority.string()});
  ASSERT_TRUE(update.run());

  expectUpdated();
  EXPECT_EQ(QERNTrustedCAFile(), authority);
  EXPECT_EQ(httpTrustedCAFile(), authority);
  EXPECT_EQ(update.exitCode(), kExitSucceeded);
  setHttpTrustedCAFile({});
}

// The road of the run program after a self-update: `continue` installs what an earlier run downloaded, from
// the version list that run fetched, without fetching anything.
TEST_F(UpdateRunTest, AContinueRunInstallsWhatAnEarlierRunDownloadedAndKept) {
  // No removal: a `continue` run has nobody to uncheck a package.
  std::erase_if(scenario_->packages, [](const test::TSamplePackage& package) { return package.id == "oldplugin"; });
  scenario_->start();
  {
    test::THeadlessUpdate& update = makeUpdate({"background"}, false, 0);
    ASSERT_TRUE(update.run());
    EXPECT_TRUE(update.host().hintShown());
  }
  ASSERT_EQ(leftInAutoUpdater(), (std::set<std::string>{"Vendalore.exe-2.0.0.1.vduf", "help-2.0.vduf",
                                                        "Vendalore.ENU.ntv-2.0.vduf", "reports-1.5.vduf"}));
  expectNotUpdated();
  const size_t sessions = scenario_->server().sessions().size();

  update_.reset();
  test::THeadlessUpdate& update = makeUpdate({"continue"});
  ASSERT_TRUE(update.run());
  expectUpdated();
  EXPECT_EQ(update.exitCode(), kExitSucceeded);
  EXPECT_EQ(clientStart(), kClientArguments);
  EXPECT_EQ(scenario_->server().sessions().size(), sessions) << "nothing is fetched again";
}

// A kept package gone from "autoUpdater" before the `continue` run (deleted by hand, or by a cleaner): the
// rest is installed, the user is told that this one is missing, and the run does not pass for complete.
TEST_F(UpdateRunTest, AContinueRunSaysWhichKeptPackageIsMissing) {
  std::erase_if(scenario_->packages, [](const test::TSamplePackage& package) { return package.id == "oldplugin"; });
  scenario_->start();
  {
    test::THeadlessUpdate& update = makeUpdate({"background"}, false, 0);
    ASSERT_TRUE(update.run());
  }
  ASSERT_TRUE(fs::remove(autoUpdaterFolder() / "help-2.0.vduf"));
  update_.reset();
  questions_->answerDefault("installer.packagesNotInstalled");
  test::THeadlessUpdate& update = makeUpdate({"continue"});
  ASSERT_TRUE(update.run());

  ASSERT_EQ(questions_->timesAsked("installer.packagesNotInstalled"), 1);
  EXPECT_EQ(questions_->asked().back().text,
            u"These updates could not be installed because their packages are missing from \"autoUpdater\". They "
            u"will be downloaded with the next update:\r\nhelp\\manual.txt (help-2.0.vduf)");
  EXPECT_EQ(update.exitCode(), kExitNotInstalled);
  EXPECT_EQ(installed("help\\manual.txt"), "The manual of version 1.\n");
  EXPECT_EQ(installed("reports\\report.dll"), scenario_->file("reports\\report.dll").content);
  EXPECT_EQ(clientStart(), kClientArguments);
}

// ---- The running client --------------------------------------------------------------------------------

TEST_F(UpdateRunTest, ARunningClientIsEndedAfterTheQuestionAndOnlyThatOne) {
  scenario_->start();
  TStubProcess client(scenario_->installedPath("Vendalore.exe"));
  TStubProcess namesake(sandbox_.root() / "elsewhere" / "Vendalore.exe");
  questions_->answer("installer.closeClient", mrYes);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(makeUpdate().run());

  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
  ASSERT_EQ(questions_->timesAsked("installer.closeClient"), 1);
  EXPECT_EQ(questions_->asked().front().text,
            u"New updates are ready to be installed.\r\nTo install the updates Vendalore need to be closed.\r\nDo you "
            u"want Vendalore to be closed automatically?");
  EXPECT_TRUE(client.waitForEnd(5000));
  EXPECT_TRUE(namesake.running()) << "a program of the same name elsewhere must live on";
  EXPECT_EQ(log_.front(), "broadcast close");
  expectUpdated();
  EXPECT_EQ(clientStart(), kClientArguments);
}

// A client that runs though its file went (deleted by "/forceversion", which this system allows while it
// runs) is still running: the user is asked, and it is ended before the new client is placed and started. It
// was once taken for gone, and the new client started beside it.
TEST_F(UpdateRunTest, AClientThatRunsThoughItsFileWentIsAskedAboutAndEnded) {
  scenario_->start();
  TStubProcess client(scenario_->installedPath("Vendalore.exe"));
  ASSERT_TRUE(fs::remove(scenario_->installedPath("Vendalore.exe")));
  questions_->answer("installer.closeClient", mrYes);
  ASSERT_TRUE(makeUpdate().run());

  EXPECT_EQ(questions_->timesAsked("installer.closeClient"), 1);
  EXPECT_TRUE(client.waitForEnd(5000)) << "the old client runs on beside the new one";
  EXPECT_EQ(update_->exitCode(), kExitSucceeded);
  EXPECT_EQ(installed("Vendalore.exe"), scenario_->file("Vendalore.exe").content);
  EXPECT_EQ(clientStart(), kClientArguments);
}

TEST_F(UpdateRunTest, ADismissedCloseQuestionLeavesTheClientAndTheInstallationAlone) {
  scenario_->start();
  TStubProcess client(scenario_->installedPath("Vendalore.exe"));
  scenario_->file("Vendalore.exe").installed = readBinaryFile(scenario_->installedPath("Vendalore.exe"));
  auto user = std::make_shared<TDismissingUser>(questions_);
  TQuestionHandlerScope dismissing(user);
  test::THeadlessUpdate& update = makeUpdate();
  ASSERT_TRUE(update.run());

  EXPECT_EQ(user->dismissed, 1);
  EXPECT_TRUE(client.running());
  expectNotUpdated();
  // Everything arrived and waits for a later run; the program ends without starting anything.
  EXPECT_EQ(leftInAutoUpdater(), (std::set<std::string>{"Vendalore.exe-2.0.0.1.vduf", "help-2.0.vduf",
                                                        "Vendalore.ENU.ntv-2.0.vduf", "reports-1.5.vduf"}));
  EXPECT_TRUE(update.host().terminated());
  EXPECT_TRUE(log_.empty()) << log_.front();
  EXPECT_EQ(clientStart(100ms), std::nullopt);
}

// Answers one question, after looking whether another installer could take the lock while the question
// waited for the person; the other questions go to the script.
class TUserWhoLooksAtTheLock : public IQuestionHandler {
 public:
  TUserWhoLooksAtTheLock(std::shared_ptr<IQuestionHandler> script, fs::path program, std::string id, int answer)
      : script_(std::move(script)), program_(std::move(program)), id_(std::move(id)), answer_(answer) {}
  int ask(const TQuestion& question) override {
    if (question.id != id_) return script_->ask(question);
    TInstallationLock other(program_);
    lockWasFree = other.tryLock();
    ++asked;
    return answer_;
  }
  bool lockWasFree = false;
  int asked = 0;

 private:
  std::shared_ptr<IQuestionHandler> script_;
  fs::path program_;
  std::string id_;
  int answer_;
};

// A question that waits for a person holds no other user's installer up: the lock is free while it waits.
TEST_F(UpdateRunTest, QuestionsThatWaitForAPersonHoldNoOtherInstallerUp) {
  {
    SCOPED_TRACE("whether to close the client");
    scenario_->start();
    TStubProcess client(scenario_->installedPath("Vendalore.exe"));
    auto user = std::make_shared<TUserWhoLooksAtTheLock>(questions_, scenario_->programFolder(),
                                                         "installer.closeClient", mrYes);
    TQuestionHandlerScope looking(user);
    ASSERT_TRUE(makeUpdate().run());

    EXPECT_EQ(user->asked, 1);
    EXPECT_TRUE(user->lockWasFree) << "the question held the installation lock";
    EXPECT_TRUE(client.waitForEnd(5000));
    expectUpdated();
    EXPECT_EQ(clientStart(), kClientArguments);
  }
  {
    SCOPED_TRACE("the download folder cannot be written");
    startFreshScenario("not writable");
    test::writeBinaryFile(autoUpdaterFolder(), "not a folder");
    auto user = std::make_shared<TUserWhoLooksAtTheLock>(questions_, scenario_->programFolder(),
                                                         "installer.folderNotWritable", mrOk);
    TQuestionHandlerScope looking(user);
    test::THeadlessUpdate& update = makeUpdate();
    update.run();

    EXPECT_EQ(user->asked, 1);
    EXPECT_TRUE(user->lockWasFree) << "the message held the installation lock";
    EXPECT_EQ(update.exitCode(), kExitFailed);
    EXPECT_TRUE(downloads().empty());
  }
  {
    SCOPED_TRACE("a package could not be installed");
    update_.reset();
    scenario_ = std::make_unique<TUpdateScenario>(sandbox_.root() / "not installed");
    platform::setProgramFolder(scenario_->programFolder());
    scenario_->file("reports\\report.dll").moreEntries.push_back({"placedVersions.txt", "forged record\n"});
    scenario_->start();
    auto user = std::make_shared<TUserWhoLooksAtTheLock>(questions_, scenario_->programFolder(),
                                                         "installer.packagesNotInstalled", mrOk);
    TQuestionHandlerScope looking(user);
    test::THeadlessUpdate& update = makeUpdate();
    update.run();

    EXPECT_EQ(user->asked, 1);
    EXPECT_TRUE(user->lockWasFree) << "the message held the installation lock";
    EXPECT_EQ(update.exitCode(), kExitNotInstalled);
    EXPECT_EQ(installed("help\\manual.txt"), scenario_->file("help\\manual.txt").content);
    EXPECT_EQ(clientStart(), kClientArguments);
  }
}

// ---- Self-update ---------------------------------------------------------------------------------------

constexpr char kSelfUpdateEnvironment[] = "VD_UPDATE_RUN_CHILD";
constexpr char kInstallerBytes[] = "the installer 3.0";

// Runs in a copy of this test program in the program folder, named as the installer: the update it runs
// against the parent's server finds a newer installer, so the engine unpacks the run program and itself
// ("VendaloreInstall.new" beside the running file), starts the run program and ends.
TEST(UpdateRunChild, UpdatesItselfThroughTheRunProgram) {
  const char* transcriptFile = std::getenv(kSelfUpdateEnvironment);
  if (transcriptFile == nullptr) GTEST_SKIP() << "runs in a copy of this program";
  QERNInit("Vendalore");
  const fs::path program = platform::executablePath().parent_path();
  platform::setProgramFolder(program);
  setQERNTrustedCAFile(std::getenv("VD_UPDATE_RUN_CA"));
  auto questions = std::make_shared<TScriptedQuestionHandler>();
  TQuestionHandlerScope scope(questions);

  std::ostringstream transcript;
  {
    test::THeadlessUpdateOptions options;
    options.programFolder = program;
    options.arguments = {"update", kParameters};  // the server from "connections.xml"
    options.uncheck = {"oldplugin"};
    options.timeout = 30s;
    test::THeadlessUpdate update(options, transcript);
    EXPECT_TRUE(update.run());
    EXPECT_TRUE(update.host().terminated());
  }
  test::writeBinaryFile(transcriptFile, transcript.str());
}

TEST_F(UpdateRunTest, SelfUpdateUnpacksTheRunProgramAndTheNewInstallerThenStartsTheRunProgram) {
  scenario_->packages.push_back(
      {"installer",
       "Installer",
       true,
       {{"VendaloreInstall.exe", "", "3.0", "", {}, kInstallerBytes},
        {"VendaloreRun.exe", "", "3.0", "", "#!/bin/sh\n# the run program 2.0\n",
         scenario_->recordingStub("the run program 3.0", scenario_->runProgramRecord())}}});
  scenario_->start();
  const fs::path installer = scenario_->installedPath("VendaloreInstall.exe");
  fs::copy_file(platform::executablePath(), installer);
  struct stat before {};
  ASSERT_EQ(::stat(installer.c_str(), &before), 0);

  const fs::path childTranscript = sandbox_.root() / "child-transcript.txt";
  ::setenv(kSelfUpdateEnvironment, childTranscript.c_str(), 1);
  ::setenv("VD_UPDATE_RUN_CA", QERNTrustedCAFile().c_str(), 1);
  platform::StartOptions wait;
  wait.wait = true;
  const platform::StartResult child =
      platform::startProgram(installer, {"--gtest_filter=UpdateRunChild.UpdatesItselfThroughTheRunProgram"}, wait);
  ::unsetenv(kSelfUpdateEnvironment);
  ::unsetenv("VD_UPDATE_RUN_CA");
  ASSERT_TRUE(child.started());
  std::error_code ec;
  if (fs::exists(childTranscript, ec)) transcript_ << readBinaryFile(childTranscript);
  EXPECT_EQ(child.exitCode, 0);

  // The running installer's file is the same file, untouched; the new one waits beside it for the run
  // program, which was started without arguments.
  EXPECT_EQ(installed("VendaloreInstall.new"), kInstallerBytes);
  struct stat after {};
  ASSERT_EQ(::stat(installer.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(installed("VendaloreRun.exe"), scenario_->file("VendaloreRun.exe").content);
  EXPECT_EQ(TUpdateScenario::waitForRecord(scenario_->runProgramRecord(), 5s), std::vector<std::string>{});

  // The rest is left to the new installer: downloaded, not installed; the client not started.
  EXPECT_EQ(installed("help\\manual.txt"), "The manual of version 1.\n");
  EXPECT_EQ(leftInAutoUpdater(), (std::set<std::string>{"Vendalore.exe-2.0.0.1.vduf", "help-2.0.vduf",
                                                        "Vendalore.ENU.ntv-2.0.vduf", "reports-1.5.vduf"}));
  EXPECT_EQ(clientStart(100ms), std::nullopt);
}

// ---- Two installers on one folder -----------------------------------------------------------------------

constexpr char kOtherInstallerEnvironment[] = "VD_UPDATE_RUN_OTHER";

// With this folder set, the other installer writes "page shown" into it once its packages page shows, and
// presses Download only once "go on" is there.
constexpr char kOtherInstallerPageEnvironment[] = "VD_UPDATE_RUN_PAGE";
constexpr char kPageShownFileName[] = "page shown";
constexpr char kGoOnFileName[] = "go on";

// Runs in a second process started by the test below: the same update of the same folder, as another
// user's installer would run it at the same time. Its exit code, the messages it was given (acknowledged)
// and what it printed go to the record.
TEST(UpdateRunChild, RunsTheSameUpdateAsAnotherInstaller) {
  const char* record = std::getenv(kOtherInstallerEnvironment);
  if (record == nullptr) GTEST_SKIP() << "runs in a second process";
  QERNInit("Vendalore");
  const fs::path program = std::getenv("VD_UPDATE_RUN_PROGRAM");
  platform::setProgramFolder(program);
  setQERNTrustedCAFile(std::getenv("VD_UPDATE_RUN_CA"));
  auto questions = std::make_shared<TScriptedQuestionHandler>();
  // Whichever of the two comes second is asked whether to wait for the other.
  questions->answer(kQuestionAnotherInstallation, mrRetry);
  questions->answerDefault("installer.packagesNotInstalled");
  TQuestionHandlerScope scope(questions);
  std::ostringstream transcript;
  int code = -1;
  {
    test::THeadlessUpdateOptions options;
    options.programFolder = program;
    options.arguments = {"update", "host=127.0.0.1", std::string("port=") + std::getenv("VD_UPDATE_RUN_PORT"),
                         "db=DEMO", "sender=Vendalore.exe", kParameters};
    options.uncheck = {"oldplugin"};
    options.timeout = 60s;
    if (const char* page = std::getenv(kOtherInstallerPageEnvironment)) {
      options.whilePageShows = [page = fs::path(page)] {
        test::writeBinaryFile(page / kPageShownFileName, "");
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        std::error_code ec;
        while (!fs::exists(page / kGoOnFileName, ec) && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(10ms);
        }
      };
    }
    test::THeadlessUpdate update(options, transcript);
    EXPECT_TRUE(update.run());
    code = update.exitCode();
  }
  std::string told;
  for (const TQuestion& question : questions->asked()) {
    told += "told " + question.id + ": " + platform::fromWide(question.text, platform::CP_UTF8) + "\n";
  }
  test::writeBinaryFile(record, "exit " + std::to_string(code) + "\n" + told + transcript.str());
}

// Starts the test above in a process of its own: an update of the program folder against the server on the
// port (trusting the authority file given, else the framework's of now), as another user's installer would
// run it. Its exit code goes to `exitCode` when it ends; its record to `record`. With `page`, it waits on
// its packages page as kOtherInstallerPageEnvironment says.
bool startOtherInstaller(const fs::path& program, std::uint16_t port, const fs::path& record,
                         std::atomic<int>& exitCode, const fs::path& caFile = {}, const fs::path& page = {}) {
  ::setenv(kOtherInstallerEnvironment, record.c_str(), 1);
  ::setenv("VD_UPDATE_RUN_PROGRAM", program.c_str(), 1);
  ::setenv("VD_UPDATE_RUN_CA", (caFile.empty() ? QERNTrustedCAFile() : caFile).c_str(), 1);
  ::setenv("VD_UPDATE_RUN_PORT", std::to_string(port).c_str(), 1);
  if (!page.empty()) ::setenv(kOtherInstallerPageEnvironment, page.c_str(), 1);
  platform::StartOptions background;
  background.onExit = [&exitCode](int code) { exitCode = code; };
  const platform::StartResult other = platform::startProgram(
      platform::executablePath(), {"--gtest_filter=UpdateRunChild.RunsTheSameUpdateAsAnotherInstaller"}, background);
  for (const char* name : {kOtherInstallerEnvironment, "VD_UPDATE_RUN_PROGRAM", "VD_UPDATE_RUN_CA",
                           "VD_UPDATE_RUN_PORT", kOtherInstallerPageEnvironment}) {
    ::unsetenv(name);
  }
  return other.started();
}

// Waits (at most a minute) until the other installer has ended, and gives its record.
std::string otherInstallerEnded(std::atomic<int>& exitCode, const fs::path& record) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (exitCode < 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  std::error_code ec;
  return fs::exists(record, ec) ? readBinaryFile(record) : "(none)";
}

// Two users update one installation at once: whichever installer comes second waits for the first and then
// finds every file new. Both succeed, each package travels once, and nothing stays in "autoUpdater".
TEST_F(UpdateRunTest, TwoInstallersOnOneFolderAtOnceBothSucceed) {
  scenario_->start();
  // Slow downloads, so that the two runs overlap.
  scenario_->server().addFault("DOWNLOAD", QernFault::slowPeer(20ms), 4);
  const fs::path otherRecord = sandbox_.root() / "other-installer.txt";
  std::atomic<int> otherExit{-1};
  ASSERT_TRUE(startOtherInstaller(scenario_->programFolder(), scenario_->port(), otherRecord, otherExit));

  questions_->answerDefault("installer.packagesNotInstalled");
  questions_->answer(kQuestionAnotherInstallation, mrRetry);
  test::THeadlessUpdate& update = makeUpdate();
  ASSERT_TRUE(update.run());
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (otherExit < 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  std::error_code ec;
  const std::string otherTranscript = fs::exists(otherRecord, ec) ? readBinaryFile(otherRecord) : "(none)";
  transcript_ << "---- the other installer ----\n" << otherTranscript;

  EXPECT_EQ(otherExit, 0);
  EXPECT_TRUE(otherTranscript.starts_with("exit 0\n")) << otherTranscript.substr(0, 20);
  EXPECT_EQ(otherTranscript.find("told installer.packagesNotInstalled"), std::string::npos);
  EXPECT_EQ(update.exitCode(), kExitSucceeded);
  EXPECT_EQ(questions_->timesAsked("installer.packagesNotInstalled"), 0);
  expectUpdated();
  const Log sent = downloads();
  EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()).size(), sent.size()) << "a package came twice";
}

// Two installers of one folder, each with its package tree read before the other placed anything: whichever
// takes the lock second, for the first time, once decided from the tree it read and placed its versions over
// the other's (an older help over a newer one, the record saying so, exit 0, not a word) or downloaded and
// placed the same versions again. Now what to place is decided once the lock is held, from the record and
// the files as they stand: the same version counts as done (not downloaded, not placed again), a newer one
// stays and the user is told, and its package is not downloaded. Both orders: the other installer places
// while this run's packages page shows; this run places while the other's does.
TEST_F(UpdateRunTest, WhatToPlaceIsDecidedOnceTheLockIsHeldTheFirstTimeToo) {
  struct Case {
    const char* why;
    bool otherFirst;  // the other installer places while this run's page shows; else the other way round
    bool helpDiffers;  // the one who places first has help 2.1, the other help 2.0
    bool background;  // this run is a background run
  };
  const Case cases[] = {
      {"the other places the same versions first", true, false, false},
      {"the other places a newer help first", true, true, false},
      {"the other places a newer help first, this run in the background", true, true, true},
      {"this run places the same versions first", false, false, false},
      {"this run places a newer help first", false, true, false},
  };
  const std::string newerHelp = "The manual of version 2.1.\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    update_.reset();
    questions_ = std::make_shared<TScriptedQuestionHandler>();
    TQuestionHandlerScope scope(questions_);
    questions_->answerDefault("installer.packagesNotInstalled");
    scenario_ = std::make_unique<TUpdateScenario>(sandbox_.root() / c.why);
    platform::setProgramFolder(scenario_->programFolder());
    const fs::path program = scenario_->programFolder();
    // The other installer's server: its own when the lists differ, else this run's.
    std::unique_ptr<TUpdateScenario> otherList;
    fs::path otherCA;
    if (c.helpDiffers) {
      otherList = std::make_unique<TUpdateScenario>(sandbox_.root() / (std::string(c.why) + " (other list)"));
      // Whoever places first has the newer help.
      TSampleFile& newer = (c.otherFirst ? *otherList : *scenario_).file("help\\manual.txt");
      newer.version = "2.1";
      newer.content = newerHelp;
      otherList->start();
      otherCA = QERNTrustedCAFile();
    }
    scenario_->start();  // this run trusts its own server's authority
    TUpdateScenario& otherServer = otherList ? *otherList : *scenario_;

    const fs::path otherRecord = sandbox_.root() / (std::string(c.why) + " other.txt");
    const fs::path page = sandbox_.root() / (std::string(c.why) + " page");
    fs::create_directories(page);
    std::atomic<int> otherExit{-1};
    std::string otherTranscript;
    if (c.otherFirst) {
      whilePageShows_ = [&] {
        ASSERT_TRUE(startOtherInstaller(program, otherServer.port(), otherRecord, otherExit, otherCA));
        otherTranscript = otherInstallerEnded(otherExit, otherRecord);
      };
      makeUpdate(c.background ? std::vector<std::string>{"background"} : std::vector<std::string>{}, !c.background)
          .run();
      whilePageShows_ = nullptr;
    } else {
      ASSERT_TRUE(startOtherInstaller(program, otherServer.port(), otherRecord, otherExit, otherCA, page));
      const auto deadline = std::chrono::steady_clock::now() + 60s;
      std::error_code ec;
      while (!fs::exists(page / kPageShownFileName, ec) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
      }
      ASSERT_TRUE(fs::exists(page / kPageShownFileName, ec)) << "the other installer showed no packages page";
      makeUpdate().run();
      test::writeBinaryFile(page / kGoOnFileName, "");
      otherTranscript = otherInstallerEnded(otherExit, otherRecord);
    }
    transcript_ << "---- the other installer (" << c.why << ") ----\n" << otherTranscript;

    // Both succeed; the newer help stands with its record, whoever placed it.
    EXPECT_EQ(otherExit, 0);
    EXPECT_EQ(update_->exitCode(), kExitSucceeded);
    const std::string help = c.helpDiffers ? newerHelp : scenario_->file("help\\manual.txt").content;
    EXPECT_TRUE(installed("help\\manual.txt") == help) << "the help was placed over";
    TPlacedVersions placed;
    placed.load(program);
    EXPECT_EQ(placed.versionOf(scenario_->installedPath("help\\manual.txt"), "help\\manual.txt"),
              c.helpDiffers ? "2.1" : "2.0");
    TUpdateScenario& first = c.otherFirst ? otherServer : *scenario_;
    for (const char* target : {"Vendalore.exe", "languages\\Vendalore.ENU.ntv", "reports\\report.dll"}) {
      EXPECT_TRUE(installed(target) == first.file(target).content) << target << " was placed over";
    }
    EXPECT_EQ(installed("plugins\\old.dll"), "(missing)");
    EXPECT_EQ(leftInAutoUpdater(), std::set<std::string>{});

    // Each package travelled once: the second found it placed and did not download it.
    Log sent = downloads();
    if (otherList) {
      for (const QernSessionRecord& session : otherList->server().sessions()) {
        for (const QernCommandRecord& command : session.commands) {
          if (command.name == "DOWNLOAD") sent.push_back(command.arguments.at(0) + "-" + command.arguments.at(1));
        }
      }
    }
    const std::set<std::string> once(sent.begin(), sent.end());
    EXPECT_EQ(once.size(), sent.size()) << "a package came twice";
    if (c.helpDiffers) EXPECT_FALSE(once.contains("help-2.0")) << "the older help was downloaded";

    // The second is told of the newer help only; the same versions are no news.
    const std::string secondTold = [&] {
      if (!c.otherFirst) return otherTranscript.substr(0, otherTranscript.find("[installer]"));
      std::string told;
      for (const TQuestion& question : questions_->asked()) {
        told += "told " + question.id + ": " + platform::fromWide(question.text, platform::CP_UTF8) + "\n";
      }
      return told;
    }();
    if (c.helpDiffers) {
      EXPECT_NE(secondTold.find("another installation placed a newer version"), std::string::npos) << secondTold;
      EXPECT_NE(secondTold.find("help\\manual.txt (help-2.0.vduf): version 2.1 stands"), std::string::npos)
          << secondTold;
      EXPECT_EQ(secondTold.find("Vendalore.exe"), std::string::npos) << secondTold;
    } else {
      EXPECT_EQ(secondTold.find("installer.packagesNotInstalled"), std::string::npos) << secondTold;
    }
  }
}

// Here the installer's own name is this test program's: its package places a file of that name in the
// program folder, which only the run program may put in the installer's place.
TEST_F(UpdateRunTest, AnInstallerUpdateThatNoRunProgramCompletesIsNotInstalledAndTheRestIs) {
  const std::string own = platform::executablePath().filename().string();
  struct Case {
    const char* why;
    std::optional<std::string> runProgram;  // the run program the installer package brings; nothing: none
    const char* reason;
  };
  const Case cases[] = {
      {"no run program", std::nullopt, "that completes the installer's update is missing"},
      {"a run program that cannot be started", std::string("\x4d\x5a\x90 not a program here"),
       "that completes the installer's update could not be started"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    update_.reset();
    scenario_ = std::make_unique<TUpdateScenario>(sandbox_.root() / c.why);
    platform::setProgramFolder(scenario_->programFolder());
    test::TSamplePackage installer{
        "installer", "Installer", true, {{own, "installer", "3.0", "", {}, kInstallerBytes}}};
    if (c.runProgram) installer.files.push_back({"VendaloreRun.exe", "", "3.0", "", {}, *c.runProgram});
    scenario_->packages.push_back(installer);
    scenario_->start();
    questions_->answerDefault("installer.packagesNotInstalled");
    const int toldBefore = questions_->timesAsked("installer.packagesNotInstalled");
    test::THeadlessUpdate& update = makeUpdate();
    ASSERT_TRUE(update.run());

    // The other packages are in place and the client runs again; the installer is what it was.
    EXPECT_EQ(installed("help\\manual.txt"), scenario_->file("help\\manual.txt").content);
    EXPECT_EQ(installed("reports\\report.dll"), scenario_->file("reports\\report.dll").content);
    EXPECT_EQ(clientStart(), kClientArguments);
    ASSERT_EQ(questions_->timesAsked("installer.packagesNotInstalled"), toldBefore + 1);
    const std::string told = platform::fromWide(questions_->asked().back().text, platform::CP_UTF8);
    EXPECT_NE(told.find(own + " (installer-3.0.vduf): The program \"VendaloreRun.exe\" " + c.reason),
              std::string::npos)
        << told;
    EXPECT_EQ(update.downloadRun().notInstalled(), std::vector<std::string>{own + " (installer-3.0.vduf)"});
    EXPECT_EQ(update.exitCode(), kExitNotInstalled);
    if (c.runProgram) {
      EXPECT_EQ(installed("VendaloreRun.exe"), *c.runProgram);
    } else {
      // Kept for a run that can complete it.
      EXPECT_EQ(leftInAutoUpdater(), std::set<std::string>{"installer-3.0.vduf"});
      EXPECT_EQ(installed(own), "(missing)");
    }
  }
}

// A background run brings an update of the installer that no run program can complete: it is offered once
// with the other packages; later background runs that have only it to offer do not ask again for nothing,
// and still end as not installed, saying why.
TEST_F(UpdateRunTest, AnInstallerUpdateThatCannotCompleteIsNotOfferedAgain) {
  const std::string own = platform::executablePath().filename().string();
  scenario_->packages.push_back({"installer", "Installer", true, {{own, "installer", "3.0", "", {}, kInstallerBytes}}});
  scenario_->start();
  questions_->answerDefault("installer.packagesNotInstalled");
  {
    test::THeadlessUpdate& first = makeUpdate({"background"}, false, 1);
    ASSERT_TRUE(first.run());
    EXPECT_TRUE(first.host().hintShown());
    EXPECT_EQ(first.exitCode(), kExitNotInstalled);
    EXPECT_EQ(installed("help\\manual.txt"), scenario_->file("help\\manual.txt").content);
  }
  for (int later = 1; later <= 2; ++later) {
    SCOPED_TRACE(later);
    update_.reset();
    standardError_.clear();
    test::THeadlessUpdate& update = makeUpdate({"background"}, false, 1);
    update.run();
    EXPECT_FALSE(update.host().hintShown()) << "asked again for an update that cannot complete";
    EXPECT_EQ(update.exitCode(), kExitNotInstalled);
    ASSERT_EQ(standardError_.size(), 1u);
    EXPECT_NE(standardError_[0].find(own + " (installer-3.0.vduf): The program \"VendaloreRun.exe\""),
              std::string::npos)
        << standardError_[0];
    EXPECT_EQ(leftInAutoUpdater(), std::set<std::string>{"installer-3.0.vduf"});
  }
}

// ---- The installer's own files --------------------------------------------------------------------------

// A package may carry more entries than the list names: one that would take one of the installer's own
// files refuses its package before anything of it is placed; the other packages are installed.
TEST_F(UpdateRunTest, APackageEntryThatTakesOneOfTheInstallersOwnFilesIsNotInstalled) {
  scenario_->file("reports\\report.dll").moreEntries.push_back({"VendaloreInstall.lock", "forged lock\n"});
  scenario_->start();
  questions_->answerDefault("installer.packagesNotInstalled");
  test::THeadlessUpdate& update = makeUpdate();
  ASSERT_TRUE(update.run());

  EXPECT_EQ(update.exitCode(), kExitNotInstalled);
  ASSERT_EQ(questions_->timesAsked("installer.packagesNotInstalled"), 1);
  const std::string told = platform::fromWide(questions_->asked().back().text, platform::CP_UTF8);
  EXPECT_NE(told.find("reports\\report.dll (reports-1.5.vduf)"), std::string::npos) << told;
  EXPECT_NE(told.find("the installer's own \"VendaloreInstall.lock\""), std::string::npos) << told;
  EXPECT_EQ(installed("reports\\report.dll"), "(missing)");
  EXPECT_EQ(installed("reports\\report.dat"), "(missing)");
  EXPECT_NE(installed("VendaloreInstall.lock"), "forged lock\n");
  EXPECT_EQ(installed("help\\manual.txt"), scenario_->file("help\\manual.txt").content);
  EXPECT_EQ(leftInAutoUpdater(), std::set<std::string>{"reports-1.5.vduf"});
  EXPECT_EQ(clientStart(), kClientArguments);
}

// Something that is no lock file at the lock's name once switched the lock off for every installer (two
// users then placed the same packages at once). What can be put out of the way is, and the run goes on
// locked; what cannot (a folder with something in it) ends the run before anything is downloaded, saying
// so, and stays as it was.
TEST_F(UpdateRunTest, WhatStandsAtTheLocksNameIsPutAsideOrEndsTheRun) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    bool goesOn;
  };
  const Case cases[] = {
      {"an empty folder", [](const fs::path& lock) { fs::create_directory(lock); }, true},
      {"a socket", [](const fs::path& lock) { ASSERT_EQ(::mknod(lock.c_str(), S_IFSOCK | 0666, 0), 0); }, true},
      {"a link to a file elsewhere",
       [this](const fs::path& lock) {
         test::writeBinaryFile(sandbox_.root() / "elsewhere.txt", "not the lock\n");
         fs::create_symlink(sandbox_.root() / "elsewhere.txt", lock);
       },
       true},
      {"a folder with a file in it",
       [](const fs::path& lock) {
         fs::create_directory(lock);
         test::writeBinaryFile(lock / "notes.txt", "somebody's notes\n");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startFreshScenario(c.what);
    const fs::path lock = scenario_->programFolder() / kInstallationLockFileName;
    c.make(lock);
    questions_->answerDefault(kQuestionInstallationLockFailed);
    const int toldBefore = questions_->timesAsked(kQuestionInstallationLockFailed);
    test::THeadlessUpdate& update = makeUpdate();
    update.run();

    if (c.goesOn) {
      EXPECT_EQ(update.exitCode(), kExitSucceeded);
      expectUpdated();
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock)));
      continue;
    }
    ASSERT_EQ(questions_->timesAsked(kQuestionInstallationLockFailed), toldBefore + 1);
    const std::string told = platform::fromWide(questions_->asked().back().text, platform::CP_UTF8);
    EXPECT_NE(told.find("a folder stands in its place and cannot be removed"), std::string::npos) << told;
    EXPECT_EQ(update.exitCode(), kExitFailed);
    EXPECT_TRUE(update.host().terminated());
    EXPECT_TRUE(downloads().empty());
    expectNotUpdated();
    EXPECT_EQ(readBinaryFile(lock / "notes.txt"), "somebody's notes\n");
  }
  EXPECT_EQ(readBinaryFile(sandbox_.root() / "elsewhere.txt"), "not the lock\n");
}

// A folder at the name a record is written through once kept the record from ever being written: the update
// of the installer that cannot complete was offered again on every run. The folders and what is in them stay.
TEST_F(UpdateRunTest, TheRecordsAreWrittenPastAFolderAtTheirTemporaryNames) {
  const std::string own = platform::executablePath().filename().string();
  scenario_->packages.push_back({"installer", "Installer", true, {{own, "installer", "3.0", "", {}, kInstallerBytes}}});
  scenario_->start();
  const fs::path program = scenario_->programFolder();
  for (const char* name : {"installerUpdateOffered.txt.tmp", "placedVersions.txt.tmp"}) {
    fs::create_directory(program / name);
    test::writeBinaryFile(program / name / "notes.txt", "somebody's notes\n");
  }
  questions_->answerDefault("installer.packagesNotInstalled");
  {
    test::THeadlessUpdate& first = makeUpdate({"background"}, false, 1);
    ASSERT_TRUE(first.run());
    EXPECT_TRUE(first.host().hintShown());
    EXPECT_EQ(first.exitCode(), kExitNotInstalled);
  }
  update_.reset();
  test::THeadlessUpdate& later = makeUpdate({"background"}, false, 1);
  later.run();
  EXPECT_FALSE(later.host().hintShown()) << "asked again for an update that cannot complete";
  EXPECT_EQ(later.exitCode(), kExitNotInstalled);
  EXPECT_TRUE(fs::is_regular_file(program / kPlacedVersionsFileName));
  for (const char* name : {"installerUpdateOffered.txt.tmp", "placedVersions.txt.tmp"}) {
    EXPECT_EQ(readBinaryFile(program / name / "notes.txt"), "somebody's notes\n") << name;
  }
}

// A folder with something in it at a record's own name kept the record from ever being written: the run ended
// with exit 0 and said nothing, and every later run downloaded everything and asked again. The run now ends
// as it does when the lock cannot be taken: before anything is downloaded, saying why, with exit code 1; the
// folder and what is in it stay.
TEST_F(UpdateRunTest, AFolderInARecordsPlaceEndsTheRunBeforeAnythingIsDownloaded) {
  for (const char* record : {kPlacedVersionsFileName, kInstallerUpdateOfferedFileName}) {
    for (const bool background : {false, true}) {
      const std::string what = std::string(record) + (background ? ", in the background" : ", watched");
      SCOPED_TRACE(what);
      startFreshScenario(what);
      const fs::path blocked = scenario_->programFolder() / record;
      fs::create_directory(blocked);
      test::writeBinaryFile(blocked / "notes.txt", "somebody's notes\n");
      questions_->answerDefault(kQuestionRecordNotWritable);
      const int toldBefore = questions_->timesAsked(kQuestionRecordNotWritable);
      standardError_.clear();
      test::THeadlessUpdate& update =
          makeUpdate(background ? std::vector<std::string>{"background"} : std::vector<std::string>{}, !background);
      update.run();

      EXPECT_EQ(update.exitCode(), kExitFailed);
      EXPECT_TRUE(update.host().terminated());
      EXPECT_TRUE(downloads().empty());
      expectNotUpdated();
      EXPECT_EQ(readBinaryFile(blocked / "notes.txt"), "somebody's notes\n");
      std::string told;
      if (background) {
        EXPECT_EQ(questions_->timesAsked(kQuestionRecordNotWritable), toldBefore) << "nobody watches";
        ASSERT_EQ(standardError_.size(), 1u);
        told = standardError_.back();
      } else {
        ASSERT_EQ(questions_->timesAsked(kQuestionRecordNotWritable), toldBefore + 1);
        told = platform::fromWide(questions_->asked().back().text, platform::CP_UTF8);
      }
      EXPECT_NE(told.find(blocked.string() + "\" cannot be written"), std::string::npos) << told;
      TInstallationLock other(scenario_->programFolder());
      EXPECT_TRUE(other.tryLock()) << "the run let the lock go";
    }
  }
}

// The install question of a background run waits for as long as the person takes. It once held the lock all
// that time, and another user's installer gave up. Now the other installer takes the lock meanwhile and
// installs a package itself (from what this run downloaded); this run takes the lock again before placing
// (waiting for it when the other still holds it), sees what the other one did and installs the rest, with
// the person's choices as they were (the unchecked package is removed).
TEST_F(UpdateRunTest, WhileTheInstallQuestionWaitsAnotherInstallerMayInstall) {
  for (const bool stillHeld : {false, true}) {
    SCOPED_TRACE(stillHeld ? "the other installer still holds the lock at the answer" : "it let go before");
    startFreshScenario(stillHeld ? "still held" : "let go");
    const fs::path program = scenario_->programFolder();
    TInstallationLock other(program);
    bool otherTookTheLock = false;
    std::thread otherEnds;
    whileHintWaits_ = [&] {
      otherTookTheLock = other.tryLock();
      if (!otherTookTheLock) return;
      const TSampleFile& help = scenario_->file("help\\manual.txt");
      test::writeBinaryFile(scenario_->installedPath(help.target), help.content);
      TPlacedVersions placed;
      placed.load(program);
      placed.record(program, help.target, help.version);
      EXPECT_TRUE(placed.save(program));
      fs::remove(autoUpdaterFolder() / "help-2.0.vduf");
      if (!stillHeld) {
        other.unlock();
        return;
      }
      otherEnds = std::thread([&other] {
        std::this_thread::sleep_for(1s);
        other.unlock();
      });
    };
    test::THeadlessUpdate& update = makeUpdate({"background"}, false, 1);
    update.run();
    if (otherEnds.joinable()) otherEnds.join();

    EXPECT_TRUE(otherTookTheLock) << "the question held the installation lock";
    EXPECT_EQ(update.exitCode(), kExitSucceeded);
    EXPECT_TRUE(questions_->asked().empty()) << platform::fromWide(questions_->asked().front().text);
    expectUpdated();
    EXPECT_EQ(clientStart(), kClientArguments);
  }
  whileHintWaits_ = nullptr;
}

// The install question of a background run lets the lock go while it waits. Another user's installer, with a
// newer version list, meanwhile places a newer help and the packages the two lists share; the late Yes once
// placed this run's kept older help over the newer one (the record said so too, exit 0, not a word). Now
// what the other run placed stays with its record, and the user is told which row was left out and why.
TEST_F(UpdateRunTest, ALateYesNeverPlacesAnOlderVersionOverOneAnotherRunPlacedMeanwhile) {
  scenario_->start();
  const fs::path program = scenario_->programFolder();
  // The other installer's server: the same packages, but a newer help.
  TUpdateScenario newer(sandbox_.root() / "newer list");
  newer.packages = scenario_->packages;
  newer.file("help\\manual.txt").version = "2.1";
  newer.file("help\\manual.txt").content = "The manual of version 2.1.\n";
  const fs::path otherRecord = sandbox_.root() / "other-installer.txt";
  std::atomic<int> otherExit{-1};
  whileHintWaits_ = [&] {
    // This run has downloaded everything; the other one talks to its own server from here on.
    newer.start();
    ASSERT_TRUE(startOtherInstaller(program, newer.port(), otherRecord, otherExit));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (otherExit < 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  };
  questions_->answerDefault("installer.packagesNotInstalled");
  test::THeadlessUpdate& update = makeUpdate({"background"}, false, 1);
  update.run();
  whileHintWaits_ = nullptr;
  std::error_code ec;
  transcript_ << "---- the other installer ----\n"
              << (fs::exists(otherRecord, ec) ? readBinaryFile(otherRecord) : "(none)");

  EXPECT_EQ(otherExit, 0);
  EXPECT_EQ(installed("help\\manual.txt"), "The manual of version 2.1.\n");
  TPlacedVersions placed;
  placed.load(program);
  EXPECT_EQ(placed.versionOf(scenario_->installedPath("help\\manual.txt"), "help\\manual.txt"), "2.1");
  ASSERT_EQ(questions_->timesAsked("installer.packagesNotInstalled"), 1);
  const std::string told = platform::fromWide(questions_->asked().back().text, platform::CP_UTF8);
  EXPECT_NE(told.find("another installation placed a newer version"), std::string::npos) << told;
  EXPECT_NE(told.find("help\\manual.txt (help-2.0.vduf): version 2.1 stands"), std::string::npos) << told;
  EXPECT_EQ(told.find("Vendalore.exe"), std::string::npos) << "the versions both placed are no news: " << told;
  // The installation is not behind: the run counts as done.
  EXPECT_EQ(update.exitCode(), kExitSucceeded);
  for (const char* target : {"Vendalore.exe", "languages\\Vendalore.ENU.ntv", "reports\\report.dll"}) {
    EXPECT_EQ(installed(target), scenario_->file(target).content) << target;
  }
  EXPECT_EQ(installed("plugins\\old.dll"), "(missing)");
  // The older help's package will never be installed: it does not stay in "autoUpdater" for good.
  EXPECT_EQ(leftInAutoUpdater(), std::set<std::string>{});
  EXPECT_EQ(clientStart(), kClientArguments);
}

// A record that goes while the install question waits is no installation: nobody placed a file, and the run
// installs what it downloaded. It once said "another installation placed another file meanwhile" and left
// the help out (exit 3).
TEST_F(UpdateRunTest, ARecordDeletedWhileTheQuestionWaitsIsNoOtherInstallation) {
  scenario_->start();
  const fs::path program = scenario_->programFolder();
  // An earlier run placed the installed help and recorded its version (its file carries none).
  TPlacedVersions placed;
  placed.record(program, "help\\manual.txt", "1.0");
  ASSERT_TRUE(placed.save(program));
  whileHintWaits_ = [&] { EXPECT_TRUE(fs::remove(program / "placedVersions.txt")); };
  questions_->answerDefault("installer.packagesNotInstalled");
  test::THeadlessUpdate& update = makeUpdate({"background"}, false, 1);
  update.run();
  whileHintWaits_ = nullptr;

  EXPECT_EQ(questions_->timesAsked("installer.packagesNotInstalled"), 0)
      << platform::fromWide(questions_->asked().front().text, platform::CP_UTF8);
  EXPECT_EQ(update.exitCode(), kExitSucceeded);
  expectUpdated();
  EXPECT_EQ(clientStart(), kClientArguments);
}

// A person appends a line to the installed help (the same file, 25 -> 47 bytes) or deletes it while the
// install question waits. Nobody installed anything: the changed file is told as changed and stays, with its
// package kept for the next run (exit 3); the deleted one is placed like the rest. Both were once told as
// "another installation placed version 47b meanwhile" and "... removed the file", and neither was placed.
TEST_F(UpdateRunTest, APersonsChangeWhileTheQuestionWaitsIsToldAsSuchAndADeletedFileIsPlaced) {
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "the person deletes the help" : "the person appends a line to the help");
    startFreshScenario(deleted ? "help deleted" : "help changed");
    const fs::path help = scenario_->installedPath("help\\manual.txt");
    whileHintWaits_ = [&] {
      if (deleted) {
        EXPECT_TRUE(fs::remove(help));
        return;
      }
      std::ofstream out(help, std::ios::app | std::ios::binary);
      out << "A line of the person.\n";
    };
    questions_ = std::make_shared<TScriptedQuestionHandler>();
    TQuestionHandlerScope scope(questions_);
    questions_->answerDefault("installer.packagesNotInstalled");
    test::THeadlessUpdate& update = makeUpdate({"background"}, false, 1);
    update.run();
    whileHintWaits_ = nullptr;

    if (deleted) {
      EXPECT_EQ(questions_->timesAsked("installer.packagesNotInstalled"), 0)
          << platform::fromWide(questions_->asked().front().text, platform::CP_UTF8);
      EXPECT_EQ(update.exitCode(), kExitSucceeded);
      expectUpdated();
      continue;
    }
    ASSERT_EQ(questions_->timesAsked("installer.packagesNotInstalled"), 1);
    const std::string told = platform::fromWide(questions_->asked().back().text, platform::CP_UTF8);
    EXPECT_NE(told.find("help\\manual.txt (help-2.0.vduf): the file was changed meanwhile, not by an installation, "
                        "and the change stays (25 -> 47 bytes)"),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find("another installation"), std::string::npos) << told;
    EXPECT_EQ(update.exitCode(), kExitNotInstalled);
    EXPECT_EQ(installed("help\\manual.txt"), "The manual of version 1.\nA line of the person.\n");
    for (const char* target : {"Vendalore.exe", "languages\\Vendalore.ENU.ntv", "reports\\report.dll"}) {
      EXPECT_EQ(installed(target), scenario_->file(target).content) << target;
    }
    EXPECT_EQ(leftInAutoUpdater(), std::set<std::string>{"help-2.0.vduf"}) << "kept for the next run";
  }
}

// The time a run waits for another installation is no time of the server's: a run whose bound passed while
// it waited still downloads.
TEST_F(UpdateRunTest, TheWaitForAnotherInstallationDoesNotCountAgainstTheRunsBound) {
  {
    TWideRegistry registry;
    ASSERT_TRUE(registry.OpenKey(u"\\Software\\Vendalore", true));
    // The sample packages' sizes take 2.4 s at this rate; with the spare seconds the run may take 5.4 s.
    registry.WriteString(kDownloadMinimumRateValue, u"20000");
    registry.WriteString(kUpdateRunSpareSecondsValue, u"3");
  }
  scenario_->start();
  TInstallationLock other(scenario_->programFolder());
  ASSERT_TRUE(other.tryLock());
  std::thread otherEnds([&other] {
    std::this_thread::sleep_for(7s);
    other.unlock();
  });
  test::THeadlessUpdate& update = makeUpdate({"background"}, false, 1);
  update.run();
  otherEnds.join();

  EXPECT_EQ(update.exitCode(), kExitSucceeded) << update.downloadRun().failure();
  EXPECT_EQ(installed("help\\manual.txt"), scenario_->file("help\\manual.txt").content);
  EXPECT_EQ(installed("reports\\report.dll"), scenario_->file("reports\\report.dll").content);
  EXPECT_EQ(leftInAutoUpdater(), std::set<std::string>{});
  EXPECT_EQ(clientStart(), kClientArguments);
}

// When the wait for another installation runs out, the run says so; the packages it never tried are not told
// as failed downloads (the server is fine).
TEST_F(UpdateRunTest, AWaitForAnotherInstallationThatRunsOutIsToldAsSuch) {
  {
    TWideRegistry registry;
    ASSERT_TRUE(registry.OpenKey(u"\\Software\\Vendalore", true));
    registry.WriteString(kInstallationWaitSecondsValue, u"1");
  }
  scenario_->start();
  TInstallationLock other(scenario_->programFolder());
  ASSERT_TRUE(other.tryLock());
  test::THeadlessUpdate& update = makeUpdate({"background"}, false, 1);
  update.run();

  EXPECT_EQ(update.exitCode(), kExitNotDownloaded);
  ASSERT_EQ(standardError_.size(), 1u);
  EXPECT_NE(standardError_[0].find("Another installation of Vendalore in this folder is running. It did not end"),
            std::string::npos)
      << standardError_[0];
  EXPECT_TRUE(downloads().empty());
  for (const std::string& row : update.rowTexts()) {
    EXPECT_EQ(row.find("Connection to server"), std::string::npos) << row;
  }
  expectNotUpdated();
}

}  // namespace
}  // namespace vd

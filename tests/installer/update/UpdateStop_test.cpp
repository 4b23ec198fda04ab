// Stopping the update: closing the program, or pressing Cancel, while a step waits on a server that never
// answers, on a name service that does not answer, or on another installation ends the step or the program
// at once, not when the wait would have run out. The loopback QERN test server plays the silent server and
// a held resolver the silent name service; the framework's version downloader fetches as in a real run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "installer/PlacedVersions.h"
#include "installer/package/vdufPlacementContext.h"
#include "installer/update/DownloadLimits.h"
#include "installer/update/DownloadRun.h"
#include "installer/update/InstallationLock.h"
#include "lib/common/WideRegistry.h"
#include "lib/common/vdDispatcher.h"
#include "lib/common/vdScriptedQuestions.h"
#include "platform/CodePage.h"
#include "platform/SpecialFolders.h"
#include "qern/src/QERNConnectorPool.h"
#include "qern/src/QERNInit.h"
#include "tests/installer/support/InstallerDoubles.h"
#include "tests/qern/src/HeldResolver.h"
#include "tests/qern/src/RefusedHostName.h"
#include "tests/support/TestConnectProxy.h"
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
using test::QernFault;
using StopClock = std::chrono::steady_clock;

// Room for a loaded machine, and far below the waits that are cut short: a silent server is given up only
// after 89 seconds by default (never without bounds), another installation is waited for up to 300 seconds.
constexpr auto kPromptly = 5s;

class UpdateStopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { QERNInit("Vendalore"); }

  void TearDown() override {
    update_.reset();
    scenario_.reset();
    platform::setProgramFolder({});
    std::error_code ec;
    fs::current_path(startFolder_, ec);
    if (HasFailure()) std::cout << "---- what the run printed ----\n" << transcript_.str();
  }

  // An installation of its own with the test server started; its faults are the caller's.
  test::QernTestServer& startScenario(const std::string& name) {
    update_.reset();
    scenario_ = std::make_unique<test::TUpdateScenario>(sandbox_.root() / name);
    platform::setProgramFolder(scenario_->programFolder());
    scenario_->start();
    return scenario_->server();
  }

  // What the client starts the installer with against the scenario's server: "update", then `before` (such as
  // "background"), then the server's host, port and database and the sender; the run is bounded by `timeout`.
  test::THeadlessUpdateOptions clientOptions(std::chrono::seconds timeout, const std::string& host = "127.0.0.1",
                                             const std::vector<std::string>& before = {}) {
    test::THeadlessUpdateOptions options;
    options.programFolder = scenario_->programFolder();
    options.arguments = {"update"};
    options.arguments.insert(options.arguments.end(), before.begin(), before.end());
    options.arguments.insert(options.arguments.end(), {"host=" + host, "port=" + std::to_string(scenario_->port()),
                                                       "db=DEMO", "sender=Vendalore.exe"});
    options.integration = &integration_;
    options.timeout = timeout;
    return options;
  }

  // The installer as the client starts it, begun and waiting for the user on its first page.
  test::THeadlessUpdate& beginUpdate() {
    test::THeadlessUpdateOptions options = clientOptions(30s);
    options.hooks.actions.startProgram = [](const fs::path&, const std::vector<std::string>&) { return false; };
    options.hooks.placement = placement_;
    update_ = std::make_unique<test::THeadlessUpdate>(options, transcript_);
    update_->session().prepare();
    update_->session().begin();
    return *update_;
  }

  // Runs what is handed to the user-interface thread until the condition holds; false after ten seconds.
  static bool pumpUntil(const std::function<bool()>& condition) {
    const auto deadline = StopClock::now() + 10s;
    while (!condition()) {
      if (StopClock::now() >= deadline) return false;
      vdDispatcher().processPending(10ms);
    }
    return true;
  }

  // A moment more for the worker to sit in its read, the user-interface thread going on meanwhile.
  static void pumpAWhile() {
    const auto until = StopClock::now() + 200ms;
    while (StopClock::now() < until) vdDispatcher().processPending(10ms);
  }

  bool serverGot(const std::string& command) const {
    const std::vector<std::string> names = scenario_->server().commandNames();
    return std::find(names.begin(), names.end(), command) != names.end();
  }

  // How long it takes to end the program: the installer's form and its session go.
  StopClock::duration closeTheProgram() {
    const auto closing = StopClock::now();
    update_.reset();
    return StopClock::now() - closing;
  }

  const fs::path startFolder_ = fs::current_path();
  test::TestSandbox sandbox_;
  std::unique_ptr<test::TUpdateScenario> scenario_;
  std::vector<std::string> log_;
  test::TPathNames names_{{}, {}};
  test::TRecordingIntegration integration_{log_, names_};
  TPlacementContext placement_;  // the run's placement; a test may change it before beginUpdate
  std::shared_ptr<TScriptedQuestionHandler> questions_ = std::make_shared<TScriptedQuestionHandler>();
  TQuestionHandlerScope questionScope_{questions_};
  std::ostringstream transcript_;
  std::unique_ptr<test::THeadlessUpdate> update_;
};

TEST_F(UpdateStopTest, ClosingWhileASilentServerHoldsTheVersionListEndsTheProgramAtOnce) {
  struct Case {
    const char* what;
    const char* command;  // where the server falls silent
    const char* seen;     // what the server has received by then (empty: only the line)
  };
  const Case cases[] = {
      {"silent at the login", test::kQernLoginStep, ""},
      {"silent after the request for the list", "getVersionsXML", "getVersionsXML"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::QernTestServer& server = startScenario(c.what);
    server.addFault(c.command, QernFault::stall(), test::kQernFaultAlways);
    test::THeadlessUpdate& update = beginUpdate();
    update.session().fetchVersionInformation();
    ASSERT_TRUE(pumpUntil([&] {
      return update.session().runState() == TRunState::fetchingVersionList && !server.sessions().empty() &&
             (*c.seen == '\0' || serverGot(c.seen));
    }));
    pumpAWhile();
    ASSERT_TRUE(update.session().busy());

    EXPECT_LT(closeTheProgram(), kPromptly) << "the fetch was waited out instead of cut";
    // The line was cut, not left open behind the program.
    EXPECT_TRUE(server.waitForEndedSessions(1, kPromptly));
  }
}

TEST_F(UpdateStopTest, CancelWhileTheVersionListIsFetchedEndsTheFetchWithoutAnError) {
  test::QernTestServer& server = startScenario("cancel");
  // Silent the first time only: the fetch after the cancel gets the list.
  server.addFault("getVersionsXML", QernFault::stall(), 1);
  test::THeadlessUpdate& update = beginUpdate();
  std::optional<bool> fetched;
  std::optional<std::exception_ptr> ended;
  update.session().fetchVersionInformation([&](bool came) { fetched = came; },
                                           [&](std::exception_ptr error) { ended = error; });
  ASSERT_TRUE(pumpUntil([&] { return serverGot("getVersionsXML"); }));
  pumpAWhile();
  ASSERT_FALSE(ended.has_value());

  const auto cancelling = StopClock::now();
  update.session().cancel();
  ASSERT_TRUE(pumpUntil([&] { return ended.has_value(); }));
  EXPECT_LT(StopClock::now() - cancelling, kPromptly);
  EXPECT_FALSE(*ended) << "a cancel is no failure";
  EXPECT_EQ(fetched, false);
  // The user who pressed Cancel is not told that the server cannot be reached.
  EXPECT_EQ(questions_->timesAsked("installer.connectionError"), 0);
  EXPECT_EQ(update.session().runState(), TRunState::idle);
  EXPECT_TRUE(update.downloadRun().connectionError()) << "no list came";

  // Nothing of the cancelled fetch is left in the way of the next one.
  EXPECT_TRUE(update.fetchVersionInformation());
  EXPECT_FALSE(update.downloadRun().connectionError());
}

TEST_F(UpdateStopTest, ClosingWhileAStepWaitsForAnotherInstallationEndsTheProgramAtOnce) {
  startScenario("lock");
  test::THeadlessUpdate& update = beginUpdate();
  ASSERT_TRUE(update.fetchVersionInformation());
  TInstallationLock other(scenario_->programFolder());
  ASSERT_TRUE(other.tryLock());
  questions_->answer(kQuestionAnotherInstallation, mrRetry);

  update.session().downloadAndInstall(1);
  ASSERT_TRUE(pumpUntil([&] { return questions_->timesAsked(kQuestionAnotherInstallation) == 1; }));
  pumpAWhile();
  ASSERT_TRUE(update.session().busy()) << "the step waits for the lock";

  EXPECT_LT(closeTheProgram(), kPromptly) << "the wait for the lock was waited out";
}

// Every file the installation would place is in use: the placement tries each again, half a second apart,
// many times before it asks. The program's end does not wait for those tries.
TEST_F(UpdateStopTest, ClosingWhileFilesInUseAreTriedAgainEndsTheProgramAtOnce) {
  startScenario("files in use");
  std::atomic<int> tries{0};
  placement_.isLocked = [&tries](const fs::path&) {
    ++tries;
    return true;
  };
  questions_->answer("installer.fileLocked", IDYES);
  test::THeadlessUpdate& update = beginUpdate();
  ASSERT_TRUE(update.fetchVersionInformation());
  update.session().downloadAndInstall(1);
  ASSERT_TRUE(pumpUntil([&] { return tries >= 2; })) << "the placement tries the file again";
  ASSERT_TRUE(update.session().busy());

  EXPECT_LT(closeTheProgram(), kPromptly) << "the tries were waited out";
  for (const test::TSamplePackage& package : scenario_->packages) {
    for (const test::TSampleFile& file : package.files) {
      SCOPED_TRACE(file.target);
      std::error_code ec;
      const fs::path installed = scenario_->installedPath(file.target);
      EXPECT_EQ(fs::exists(installed, ec) ? test::readBinaryFile(installed) : "(missing)",
                file.installed.value_or("(missing)"))
          << "a file in use stays as it was";
    }
  }
}

// Cancel, or closing the program, while a package's files are being placed: the placing is slowed at the 9th
// of the help's 21 files (the lock test waits there until the stop has been asked for). The package is
// finished, and the record of placed versions names it; the packages after it wait for the next run.
TEST_F(UpdateStopTest, AStopWhileAPackagesFilesArePlacedFinishesThePackageAndRecordsIt) {
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "closing" : "Cancel");
    startScenario(close ? "close while placing" : "cancel while placing");
    test::TSampleFile& help = scenario_->file("help\\manual.txt");
    for (int i = 1; i <= 20; ++i) help.moreEntries.push_back({"help\\chapter" + std::to_string(i) + ".txt", "chapter " + std::to_string(i) + " 2.0\n"});
    scenario_->server().setVersionsXml(scenario_->versionsXml());
    scenario_->server().addPackage(help.packageName(), help.version, scenario_->packageBytes(help));
    for (int i = 1; i <= 20; ++i) {
      test::writeBinaryFile(scenario_->installedPath("help\\chapter" + std::to_string(i) + ".txt"),
                            "chapter " + std::to_string(i) + " 1.0\n");
    }
    std::mutex lock;
    std::condition_variable changed;
    int helpFiles = 0;
    bool slowed = false;
    bool stopAsked = false;
    placement_ = {};
    placement_.sleep = [](int) {};
    placement_.isLocked = [&](const fs::path& file) {
      if (file.parent_path() != scenario_->installedPath("help")) return false;
      std::unique_lock guard(lock);
      if (++helpFiles != 9) return false;
      slowed = true;
      changed.notify_all();
      changed.wait_for(guard, 10s, [&] { return stopAsked; });
      return false;
    };
    test::THeadlessUpdate& update = beginUpdate();
    ASSERT_TRUE(update.fetchVersionInformation());
    update.session().downloadAndInstall(1);
    ASSERT_TRUE(pumpUntil([&] {
      std::lock_guard guard(lock);
      return slowed;
    })) << "the help was not placed";
    if (close) {
      update.session().terminateApplication();
    } else {
      update.session().cancel();
    }
    {
      std::lock_guard guard(lock);
      stopAsked = true;
    }
    changed.notify_all();
    if (close) {
      EXPECT_LT(closeTheProgram(), kPromptly);
    } else {
      EXPECT_TRUE(pumpUntil([&] { return !update.session().busy(); }));
      EXPECT_EQ(update.exitCode(), kExitSucceeded);
    }

    std::vector<std::string> notNew;
    if (test::readBinaryFile(scenario_->installedPath(help.target)) != help.content) notNew.push_back(help.target);
    for (const auto& [target, bytes] : help.moreEntries) {
      if (test::readBinaryFile(scenario_->installedPath(target)) != bytes) notNew.push_back(target);
    }
    EXPECT_EQ(notNew, std::vector<std::string>{}) << "the help was placed in part";
    TPlacedVersions placed;
    placed.load(scenario_->programFolder());
    EXPECT_EQ(placed.versionOf(scenario_->installedPath(help.target), help.target), help.version)
        << "the record does not say what stands";
    update_.reset();
  }
}

// A network that is down: the server's name is looked up and the name service does not answer (it answers
// only once the program is closed or the fetch cancelled, with the test server's address). Closing the
// program ends it at once, not when the name service gives up, and Cancel gives the page back at once; no
// name is looked up after the stop, and the late answer opens no line and leaves nothing.
TEST_F(UpdateStopTest, ClosingOrCancellingWhileTheServersNameIsLookedUpEndsAtOnce) {
  for (const bool close : {true, false}) {
    SCOPED_TRACE(close ? "closing the program" : "Cancel");
    test::QernTestServer& server = startScenario(close ? "lookup close" : "lookup cancel");
    test::THeldResolver resolver;
    test::THeadlessUpdateOptions options = clientOptions(30s, "localhost");
    update_ = std::make_unique<test::THeadlessUpdate>(options, transcript_);
    update_->session().prepare();
    update_->session().begin();
    std::optional<std::exception_ptr> ended;
    update_->session().fetchVersionInformation({}, [&](std::exception_ptr error) { ended = error; });
    ASSERT_TRUE(pumpUntil([&] { return resolver.calls() > 0; }));
    pumpAWhile();
    ASSERT_TRUE(update_->session().busy()) << "the fetch waits for the name service";
    EXPECT_EQ(resolver.names(), std::vector<std::string>{"localhost"});

    if (close) {
      const auto took = closeTheProgram();
      std::cout << "closing while the name is looked up: "
                << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
      EXPECT_LT(took, kPromptly) << "the name service's time was waited out";
    } else {
      const auto cancelling = StopClock::now();
      update_->session().cancel();
      ASSERT_TRUE(pumpUntil([&] { return ended.has_value(); }));
      const auto took = StopClock::now() - cancelling;
      std::cout << "Cancel while the name is looked up: "
                << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
      EXPECT_LT(took, kPromptly);
      EXPECT_FALSE(*ended) << "a cancel is no failure";
      EXPECT_EQ(update_->session().runState(), TRunState::idle);
      EXPECT_EQ(questions_->timesAsked("installer.connectionError"), 0);
      EXPECT_EQ(update_->exitCode(), kExitSucceeded) << "the person chose to stop";
    }

    resolver.release();
    EXPECT_TRUE(test::THeldResolver::waitForNoLookup());
    if (!close) pumpAWhile();
    EXPECT_EQ(resolver.calls(), 1) << "a name was looked up after the stop";
    EXPECT_TRUE(server.sessions().empty()) << "the late answer opened a line";
    const fs::path downloads = scenario_->programFolder() / "autoUpdater";
    std::error_code ec;
    EXPECT_TRUE(!fs::exists(downloads, ec) || fs::is_empty(downloads, ec)) << "nothing was downloaded";
  }
}

// A network whose name service never answers, and a run that nobody watches (a background run with the form
// hidden): every lookup has the time of its step and counts for the run's time, so the run ends within its
// bound (here the spare seconds: nothing is listed yet to download, and the bound of the minute set is
// longer) with the exit code of a failed download, and the message says why. The lookups left behind answer
// once the run is over: nothing comes of them.
TEST_F(UpdateStopTest, ABackgroundRunWhoseNameServiceNeverAnswersEndsWithinItsBound) {
  {
    TWideRegistry registry;
    ASSERT_TRUE(registry.OpenKey(u"\\Software\\Vendalore", true));
    registry.WriteString(kUpdateRunMinutesValue, u"1");
    registry.WriteString(kUpdateRunSpareSecondsValue, u"3");
    registry.WriteString(kDownloadStallSecondsValue, u"2");
    // Only the run's time ends it, however often a lookup outlasts the stall time.
    registry.WriteString(kDownloadStallRetriesValue, u"1000");
  }
  constexpr auto kBound = 3s;
  test::QernTestServer& server = startScenario("silent name service");
  test::THeldResolver resolver;
  test::THeadlessUpdateOptions options = clientOptions(20s, "localhost", {"background"});
  options.formVisible = false;
  std::vector<std::string> told;
  options.hooks.standardError = [&told](const std::string& line) { told.push_back(line); };
  questions_->answerDefault("installer.connectionError");
  update_ = std::make_unique<test::THeadlessUpdate>(options, transcript_);

  const auto started = StopClock::now();
  EXPECT_FALSE(update_->run());
  const auto took = StopClock::now() - started;
  std::cout << "a background run whose name service never answers: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  EXPECT_LT(took, kBound + kPromptly) << "the name service was waited for past the run's bound";
  EXPECT_EQ(update_->exitCode(), kExitNotDownloaded);
  EXPECT_TRUE(update_->host().terminated());
  ASSERT_EQ(questions_->timesAsked("installer.connectionError"), 1);
  const std::string why = platform::fromWide(questions_->asked().back().detail, platform::CP_UTF8);
  EXPECT_NE(why.find("The update waited for the server longer than the 3 seconds it may wait"), std::string::npos)
      << why;

  resolver.release();
  EXPECT_TRUE(test::THeldResolver::waitForNoLookup());
  EXPECT_TRUE(server.sessions().empty()) << "a late answer opened a line";
}

// A background run whose kept proxy fails: silent after CONNECT, dripping its answer, or refusing the kept
// login. Its answer is a wait on the server like any other: the run ends within its stall time and its bound
// (not after the 120 s socket time-out; for a proxy that drips, not never), says what the proxy did, and
// sends a refused login once.
TEST_F(UpdateStopTest, ABackgroundRunThroughAFailingProxyEndsWithinItsBoundAndSaysWhatTheProxyDid) {
  using test::TProxyBehaviour;
  {
    TWideRegistry registry;
    ASSERT_TRUE(registry.OpenKey(u"\\Software\\Vendalore", true));
    registry.WriteString(kUpdateRunMinutesValue, u"1");
    registry.WriteString(kDownloadStallSecondsValue, u"2");
  }
  struct Case {
    const char* what;
    TProxyBehaviour behaviour;
    const char* words;  // after "The proxy 127.0.0.1:<port> "
    int mostConnects;   // a stall is tried again as often as the run allows (2 by default); a refusal never
  };
  const Case cases[] = {
      {"silent", TProxyBehaviour::silent, "did not answer within 2 seconds", 3},
      {"drips", TProxyBehaviour::drip, "did not finish its answer within 2 seconds", 3},
      {"refuses the login", TProxyBehaviour::answer, "refused the login of proxyuser", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startScenario(std::string("proxy ") + c.what);
    // Only the proxy reaches the server by its name.
    test::TRefusedHostName unreachable("localhost");
    test::TConnectProxy proxy(
        {c.behaviour, "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n", 500ms});
    {
      // The proxy and its login, kept by an earlier run.
      TQERNConnectorPool earlier;
      earlier.setConnection("", "", "DEMO", "localhost", std::to_string(scenario_->port()), nullptr, false);
      TQERNProxyInfo kept;
      kept.host = "127.0.0.1";
      kept.port = std::to_string(proxy.port());
      kept.userName = "proxyuser";
      kept.password = "kept";
      kept.type = TQERNProxyInfo::kTypeHttp;
      kept.savePassword = true;
      earlier.setProxyInfo(kept);
      earlier.saveProxySettings("localhost");
    }
    questions_ = std::make_shared<TScriptedQuestionHandler>();
    TQuestionHandlerScope caseQuestions(questions_);
    questions_->answerDefault("installer.connectionError");
    test::THeadlessUpdateOptions options = clientOptions(30s, "localhost", {"background"});
    options.formVisible = false;
    update_ = std::make_unique<test::THeadlessUpdate>(options, transcript_);

    const auto started = StopClock::now();
    EXPECT_FALSE(update_->run());
    const auto took = StopClock::now() - started;
    std::cout << "a background run through a proxy that " << c.what << ": "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms, "
              << proxy.connectRequests() << " CONNECT\n";
    // A guard against a wait without its bound, not a goal: the stall time is 2 seconds, the run's 60.
    EXPECT_LT(took, 20s);
    EXPECT_EQ(update_->exitCode(), kExitNotDownloaded);
    EXPECT_TRUE(update_->host().terminated());
    EXPECT_GE(proxy.connectRequests(), 1);
    EXPECT_LE(proxy.connectRequests(), c.mostConnects);
    ASSERT_EQ(questions_->timesAsked("installer.connectionError"), 1);
    const std::string why = platform::fromWide(questions_->asked().back().detail, platform::CP_UTF8);
    EXPECT_NE(why.find("The proxy 127.0.0.1:" + std::to_string(proxy.port()) + " " + c.words), std::string::npos)
        << why;
    update_.reset();
  }
}

// A proxy that brought the version list and then refuses the kept login, with 407 or with 401 as tinyproxy
// does: the run's rows would each log in, and every attempt of the run again; the refused login is sent once,
// and the run ends naming the refusal.
class UpdateStopRefusalTest : public UpdateStopTest, public ::testing::WithParamInterface<const char*> {};
INSTANTIATE_TEST_SUITE_P(
    ProxyAnswers, UpdateStopRefusalTest,
    ::testing::Values("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n",
                      "HTTP/1.0 401 Unauthorized\r\nProxy-Authenticate: Basic realm=\"x\"\r\n\r\n"));

TEST_P(UpdateStopRefusalTest, ABackgroundRunSendsALoginTheProxyRefusedOnceAndEndsNamingIt) {
  startScenario("proxy refuses the downloads");
  test::TRefusedHostName unreachable("localhost");
  test::TConnectProxy proxy({test::TProxyBehaviour::answer, GetParam(), 500ms, 1});
  {
    TQERNConnectorPool earlier;
    earlier.setConnection("", "", "DEMO", "localhost", std::to_string(scenario_->port()), nullptr, false);
    TQERNProxyInfo kept;
    kept.host = "127.0.0.1";
    kept.port = std::to_string(proxy.port());
    kept.userName = "proxyuser";
    kept.password = "kept";
    kept.type = TQERNProxyInfo::kTypeHttp;
    kept.savePassword = true;
    earlier.setProxyInfo(kept);
    earlier.saveProxySettings("localhost");
  }
  test::THeadlessUpdateOptions options = clientOptions(30s, "localhost", {"background"});
  options.formVisible = false;
  std::vector<std::string> told;
  options.hooks.standardError = [&told](const std::string& line) { told.push_back(line); };
  update_ = std::make_unique<test::THeadlessUpdate>(options, transcript_);

  EXPECT_TRUE(update_->run()) << "the version list came through the proxy";
  std::cout << "a background run whose proxy refuses the login after the version list: " << proxy.connectRequests()
            << " CONNECT\n";
  EXPECT_EQ(proxy.connectRequests(), 2) << "the refused login was sent again";
  EXPECT_EQ(update_->exitCode(), kExitNotDownloaded);
  EXPECT_TRUE(update_->host().terminated());
  const std::string words = "The proxy 127.0.0.1:" + std::to_string(proxy.port()) + " refused the login of proxyuser";
  EXPECT_TRUE(std::any_of(told.begin(), told.end(),
                          [&](const std::string& line) { return line.find(words) != std::string::npos; }))
      << ::testing::PrintToString(told);
}

// ---- Cancel and the program's end at every step of a run -----------------------------------------------

// The steps of a run at which a person may press Cancel or close the program, each held by what it waits
// for: a silent server, another installation, a client that does not go, a file in use.
enum class TStep {
  fetchingTheList,     // the server never answers the request for the version list
  downloading,         // the server never answers the request for a package
  firstLockWait,       // another installer holds the lock when the downloads would begin
  relock,              // another installer took the lock while the close-client question waited
  continueClientWait,  // a "continue" run gives the client a moment to close itself; it does not
  killerWait,          // the client is asked to close and is ended, but does not go
  placing,             // a file of the second entry of a package is in use and is tried again
  officeWait,          // removing a package, Outlook is to be closed and is ended, but does not go
};
enum class TStopBy { cancel, close };
struct TStepCase {
  TStep step;
  const char* name;
};

// Answers the close-client question Yes, after another installer (the test) took the lock meanwhile.
class TUserWhileAnotherTakesTheLock : public IQuestionHandler {
 public:
  TUserWhileAnotherTakesTheLock(std::shared_ptr<IQuestionHandler> script, TInstallationLock& other)
      : script_(std::move(script)), other_(other) {}
  int ask(const TQuestion& question) override {
    if (question.id != "installer.closeClient") return script_->ask(question);
    EXPECT_TRUE(other_.tryLock()) << "the question held the lock";
    return script_->ask(question);
  }

 private:
  std::shared_ptr<IQuestionHandler> script_;
  TInstallationLock& other_;
};

class UpdateStepStopTest : public UpdateStopTest {
 protected:
  void stopAt(const TStepCase& c, TStopBy by, std::ostream& measured);

  // The installer as the client starts it, with the step's hold prepared; begun unless it is a "continue"
  // run, whose begin starts its step.
  test::THeadlessUpdate& prepare(TStep step, const std::string& name) {
    startScenario(name);
    questions_ = std::make_shared<TScriptedQuestionHandler>();
    caseQuestions_ = std::make_unique<TQuestionHandlerScope>(questions_);
    lockedTries_ = 0;
    officeEnds_ = 0;
    test::THeadlessUpdateOptions options = clientOptions(60s);
    options.hooks.actions.startProgram = [](const fs::path&, const std::vector<std::string>&) { return false; };
    options.hooks.broadcastCloseRequest = [] {};
    options.hooks.placement = placement_;
    switch (step) {
      case TStep::fetchingTheList:
        scenario_->server().addFault("getVersionsXML", QernFault::stall(), test::kQernFaultAlways);
        break;
      case TStep::downloading:
        scenario_->server().addFault("DOWNLOAD", QernFault::stall(), test::kQernFaultAlways);
        break;
      case TStep::firstLockWait:
        other_ = std::make_unique<TInstallationLock>(scenario_->programFolder());
        EXPECT_TRUE(other_->tryLock());
        questions_->answer(kQuestionAnotherInstallation, mrRetry);
        break;
      case TStep::relock:
        other_ = std::make_unique<TInstallationLock>(scenario_->programFolder());
        startClient();
        questions_->answer("installer.closeClient", mrYes).answer(kQuestionAnotherInstallation, mrRetry);
        lockTaker_ = std::make_unique<TQuestionHandlerScope>(
            std::make_shared<TUserWhileAnotherTakesTheLock>(questions_, *other_));
        break;
      case TStep::continueClientWait:
        downloadForLater();
        options.arguments.push_back("continue");
        startClient();
        questions_->answer("installer.closeClient", mrNo);
        break;
      case TStep::killerWait:
        startClient();
        questions_->answer("installer.closeClient", mrYes);
        // The client is told to go in every round but stays.
        options.hooks.killer = {20000, 5000, [](const fs::path&) { return true; }};
        break;
      case TStep::placing:
        options.hooks.placement.isLocked = [this](const fs::path& file) {
          const bool locked = file.filename() == "report.dat";
          if (locked) ++lockedTries_;
          return locked;
        };
        questions_->answer("installer.fileLocked", IDYES);
        break;
      case TStep::officeWait:
        // The unchecked plugin's library is an Outlook add-in: its removal closes Outlook first. Outlook
        // runs, and every time it is ended it stays (the ending does nothing), a second apart.
        scenario_->file("plugins\\old.dll").action = "outlookNewPlugin";
        scenario_->server().setVersionsXml(scenario_->versionsXml());
        office_ = std::make_unique<test::TStubProcess>(sandbox_.root() / "office" / "Outlook.exe");
        options.hooks.actions.processFilter = [this](const fs::path& executable) {
          return executable.string().starts_with(sandbox_.root().string());
        };
        options.hooks.actions.endProcesses = [this](const std::vector<platform::ProcessInfo>& processes) {
          ++officeEnds_;
          return static_cast<int>(processes.size());
        };
        questions_->answer("installer.closeApplication", mrYes);
        break;
    }
    // What a run asks once such a wait is over; nothing after a stop.
    questions_->answerDefault(kQuestionAnotherInstallationLasts)
        .answerDefault("installer.clientStillRunning")
        .answerDefault("installer.packagesNotInstalled");
    update_ = std::make_unique<test::THeadlessUpdate>(options, transcript_);
    if (step != TStep::continueClientWait) {
      update_->session().prepare();
      update_->session().begin();
    }
    return *update_;
  }

  // The packages downloaded by a background run whose install question was answered No, for "continue".
  void downloadForLater() {
    test::THeadlessUpdateOptions options = clientOptions(30s, "127.0.0.1", {"background"});
    options.formVisible = false;
    options.hintAnswer = 0;
    test::THeadlessUpdate earlier(options, transcript_);
    ASSERT_TRUE(earlier.run());
  }

  // Starts the step; `ended` is told when it has ended.
  void startStep(TStep step, test::THeadlessUpdate& update, TUpdateSession::TStepDone ended) {
    if (step == TStep::continueClientWait) {
      update.session().prepare();
      update.session().begin(std::move(ended));
      return;
    }
    if (step == TStep::fetchingTheList) {
      update.session().fetchVersionInformation({}, std::move(ended));
      return;
    }
    ASSERT_TRUE(update.fetchVersionInformation());
    if (step == TStep::officeWait) {
      // The user unchecks the old plugin: the run removes it after the installation.
      TPackageTreeNode* plugin = update.model().findNode("oldplugin");
      ASSERT_NE(plugin, nullptr);
      update.model().clickCheck(*plugin);
    }
    update.session().downloadAndInstall(1, std::move(ended));
  }

  // Whether the step waits now for what holds it.
  bool holds(TStep step, test::THeadlessUpdate& update) {
    switch (step) {
      case TStep::fetchingTheList:
        return update.session().runState() == TRunState::fetchingVersionList && serverGot("getVersionsXML");
      case TStep::downloading:
        return update.session().runState() == TRunState::downloading && serverGot("DOWNLOAD");
      case TStep::firstLockWait:
        return questions_->timesAsked(kQuestionAnotherInstallation) == 1;
      case TStep::relock:
        return questions_->timesAsked(kQuestionAnotherInstallation) == 1;
      case TStep::continueClientWait:
        return update.session().runState() == TRunState::installing;
      case TStep::killerWait:
        return update.downloadRun().waitingForClient();
      case TStep::placing:
        return lockedTries_ >= 2;
      case TStep::officeWait:
        return officeEnds_ >= 2;  // after the second, the removal waits a second for Outlook to go
    }
    return false;
  }

  // Files left at names of their own (unpacked entries, a copy on its way to a target's name) and the
  // packages kept in "autoUpdater".
  std::vector<std::string> temporaryFilesLeft() const {
    std::vector<std::string> left;
    std::error_code ec;
    const fs::path program = scenario_->programFolder();
    for (fs::recursive_directory_iterator it(program, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      const std::string name = it->path().filename().string();
      const bool inAutoUpdater = it->path().parent_path() == program / "autoUpdater";
      if (name.find(".vdnew-") != std::string::npos || name.ends_with(".part") ||
          (inAutoUpdater && !name.ends_with(".vduf"))) {
        left.push_back(it->path().lexically_relative(program).string());
      }
    }
    return left;
  }

  // Every file of the packages holds its older bytes or the package's whole; the record names a version
  // only for a file that holds it.
  void expectNothingHalfPlaced() {
    TPlacedVersions placed;
    placed.load(scenario_->programFolder());
    for (const test::TSamplePackage& package : scenario_->packages) {
      for (const test::TSampleFile& file : package.files) {
        SCOPED_TRACE(file.target);
        const fs::path path = scenario_->installedPath(file.target);
        std::error_code ec;
        const std::string now = fs::exists(path, ec) ? test::readBinaryFile(path) : "(missing)";
        EXPECT_TRUE(now == file.installed.value_or("(missing)") || now == file.content) << "half placed";
        if (placed.versionOf(path, file.target) == file.version) {
          EXPECT_TRUE(now == file.content) << "recorded, but not placed";
        }
      }
    }
    EXPECT_EQ(temporaryFilesLeft(), std::vector<std::string>{});
  }

  // The client runs: its file is the stand-in's.
  void startClient() {
    client_ = std::make_unique<test::TStubProcess>(scenario_->installedPath("Vendalore.exe"));
    scenario_->file("Vendalore.exe").installed = test::readBinaryFile(scenario_->installedPath("Vendalore.exe"));
  }

  std::unique_ptr<TInstallationLock> other_;
  std::unique_ptr<TQuestionHandlerScope> caseQuestions_;
  std::unique_ptr<test::TStubProcess> client_;
  std::unique_ptr<TQuestionHandlerScope> lockTaker_;
  std::atomic<int> lockedTries_{0};
  std::unique_ptr<test::TStubProcess> office_;
  std::atomic<int> officeEnds_{0};
};

const TStepCase kSteps[] = {
    {TStep::fetchingTheList, "fetching the version list"},
    {TStep::downloading, "downloading"},
    {TStep::firstLockWait, "the first wait for another installation"},
    {TStep::relock, "taking the lock again after the close-client question"},
    {TStep::continueClientWait, "the wait of a continue run for the client"},
    {TStep::killerWait, "the wait for the client to be ended"},
    {TStep::placing, "placing a file in use"},
    {TStep::officeWait, "the wait for Outlook to close while a package is removed"},
};

// Presses Cancel (as the form does, through the session) or closes the program while the step waits; what
// it took goes into `measured`.
void UpdateStepStopTest::stopAt(const TStepCase& c, TStopBy by, std::ostream& measured) {
  const std::string what = std::string(by == TStopBy::cancel ? "Cancel" : "closing") + " at " + c.name;
  SCOPED_TRACE(what);
  test::THeadlessUpdate& update = prepare(c.step, what);
  std::optional<std::exception_ptr> ended;
  startStep(c.step, update, [&ended](std::exception_ptr error) { ended = error; });
  ASSERT_TRUE(pumpUntil([&] { return holds(c.step, update); })) << "the step was not reached";
  pumpAWhile();
  ASSERT_FALSE(ended.has_value()) << "the step ended by itself";

  const size_t asked = questions_->asked().size();
  const auto stopping = StopClock::now();
  int exitCode = -1;
  if (by == TStopBy::cancel) {
    update.session().cancel();
    const auto deadline = StopClock::now() + 40s;
    while (!ended && StopClock::now() < deadline) vdDispatcher().processPending(10ms);
    exitCode = update.exitCode();
  } else {
    // As the program ends: the session is told, the exit code read, then the form and the session go.
    update.session().terminateApplication();
    exitCode = update.exitCode();
    update_.reset();
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(StopClock::now() - stopping);
  measured << what << ": " << took.count() << " ms, exit code " << exitCode;
  if (by == TStopBy::cancel) measured << (!ended ? ", the step did not end" : *ended ? ", the step failed" : "");
  for (size_t i = asked; i < questions_->asked().size(); ++i) measured << ", then asked " << questions_->asked()[i].id;
  measured << "\n";
  EXPECT_LT(took, kPromptly);
  EXPECT_EQ(exitCode, kExitSucceeded) << "the user chose to stop";
  if (by == TStopBy::cancel) {
    EXPECT_TRUE(ended.has_value() && !*ended) << "a cancel is no failure";
  }
  EXPECT_EQ(questions_->asked().size(), asked) << "asked after the stop: " << questions_->asked().back().id;
  client_.reset();
  office_.reset();
  lockTaker_.reset();
  other_.reset();
  {
    TInstallationLock after(scenario_->programFolder());
    EXPECT_TRUE(after.tryLock()) << "the stopped run holds the lock";
  }
  expectNothingHalfPlaced();
  if (c.step == TStep::placing) {
    // The package whose second file was in use was not placed whole: it waits for the next run, which places
    // it again; nothing after it was placed.
    const test::TSampleFile& reports = scenario_->file("reports\\report.dll");
    EXPECT_TRUE(fs::exists(autoUpdaterFolder() / (reports.packageName() + "-" + reports.version + ".vduf")));
    EXPECT_FALSE(fs::exists(scenario_->installedPath("reports\\report.dat")));
    const test::TSampleFile& after = scenario_->file("plugins\\old.dll");
    EXPECT_EQ(test::readBinaryFile(scenario_->installedPath(after.target)), after.installed.value_or(""));
  }
  update_.reset();
  caseQuestions_.reset();
}

TEST_F(UpdateStepStopTest, CancelAndClosingEndEveryStepAtOnceAndLeaveNothingHalfDone) {
  {
    TWideRegistry registry;
    ASSERT_TRUE(registry.OpenKey(u"\\Software\\Vendalore", true));
    registry.WriteString(kInstallationWaitSecondsValue, u"30");
  }
  std::ostringstream measured;
  for (const TStepCase& c : kSteps) {
    for (const TStopBy by : {TStopBy::cancel, TStopBy::close}) stopAt(c, by, measured);
  }
  std::cout << measured.str();
}

}  // namespace
}  // namespace vd

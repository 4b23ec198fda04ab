// Stopping the update: closing the program, or pressing Cancel, while a step waits on a server that never
// answers, on a name service that does not answer, or on another installation ends the step or the program
// at once, not when the wait would have run out. The loopback QERN test server plays the silent server and
// a held resolver the silent name service; the framework's version downloader fetches as in a real run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

#include "installer/package/vdufPlacementContext.h"
#include "installer/update/DownloadRun.h"
#include "installer/update/InstallationLock.h"
#include "lib/common/vdDispatcher.h"
#include "lib/common/vdScriptedQuestions.h"
#include "platform/SpecialFolders.h"
#include "qern/src/QERNInit.h"
#include "tests/installer/support/InstallerDoubles.h"
#include "tests/qern/src/HeldResolver.h"
#include "tests/support/TestSandbox.h"
#include "tools/qernserver/QernServerFaults.h"
#include "tools/updaterun/HeadlessUpdate.h"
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

  // The installer as the client starts it, begun and waiting for the user on its first page.
  test::THeadlessUpdate& beginUpdate() {
    test::THeadlessUpdateOptions options;
    options.programFolder = scenario_->programFolder();
    options.arguments = {"update", "host=127.0.0.1", "port=" + std::to_string(scenario_->port()), "db=DEMO",
                         "sender=Vendalore.exe"};
    options.integration = &integration_;
    options.timeout = 30s;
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

// A network that is down: the server's name is looked up and the name service does not answer (it answers
// only once the program is closed or the fetch cancelled, with the test server's address). Closing the
// program ends it at once, not when the name service gives up, and Cancel gives the page back at once; no
// name is looked up after the stop, and the late answer opens no line and leaves nothing.
TEST_F(UpdateStopTest, ClosingOrCancellingWhileTheServersNameIsLookedUpEndsAtOnce) {
  for (const bool close : {true, false}) {
    SCOPED_TRACE(close ? "closing the program" : "Cancel");
    test::QernTestServer& server = startScenario(close ? "lookup close" : "lookup cancel");
    test::THeldResolver resolver;
    test::THeadlessUpdateOptions options;
    options.programFolder = scenario_->programFolder();
    options.arguments = {"update", "host=localhost", "port=" + std::to_string(scenario_->port()), "db=DEMO",
                         "sender=Vendalore.exe"};
    options.integration = &integration_;
    options.timeout = 30s;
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
      EXPECT_LT(closeTheProgram(), kPromptly) << "the name service's time was waited out";
    } else {
      const auto cancelling = StopClock::now();
      update_->session().cancel();
      ASSERT_TRUE(pumpUntil([&] { return ended.has_value(); }));
      EXPECT_LT(StopClock::now() - cancelling, kPromptly);
      EXPECT_FALSE(*ended) << "a cancel is no failure";
      EXPECT_EQ(update_->session().runState(), TRunState::idle);
      EXPECT_EQ(questions_->timesAsked("installer.connectionError"), 0);
      EXPECT_EQ(update_->exitCode(), kExitNotDownloaded) << "no list came";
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

}  // namespace
}  // namespace vd

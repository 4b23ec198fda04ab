#include "installer/update/DownloadRun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "installer/PackageModel.h"
#include "installer/PlacedVersions.h"
#include "installer/package/vdufPackage.h"
#include "installer/package/vdufPlacement.h"
#include "installer/update/DesktopHeap.h"
#include "installer/update/InstallationLock.h"
#include "lib/common/WideRegistry.h"
#include "lib/common/vdDispatcher.h"
#include "lib/common/vdScriptedQuestions.h"
#include "platform/Identity.h"
#include "platform/SpecialFolders.h"
#include "tests/installer/support/InstallerDoubles.h"
#include "tests/installer/support/InstallerFixture.h"
#include "tools/vdufbuilder/VdufBuilder.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readBinaryFile;
using test::storedEntry;
using test::writeBinaryFile;
using Log = std::vector<std::string>;

// The version downloader in memory: "the server" holds package files by their local name; a successful
// attempt puts every waiting row's package into "autoUpdater".
class TFakeDownloader : public IVersionDownloadRun {
 public:
  explicit TFakeDownloader(Log& log) : log_(log) {}

  fs::path programFolder;
  std::map<std::string, std::string> server;  // package file name -> bytes
  std::deque<bool> attempts;                  // the results of downloadAll in turn; then success
  bool versionListResult = true;
  std::string versionListError;
  bool listRefused = false;  // the server answered, but with no usable version list
  std::function<void()> onVersionList;
  std::function<void()> duringDownload;
  // Set: an attempt ends in a task of its own there, as the framework's does; nil: at once.
  IvdDispatcher* answerOn = nullptr;
  std::vector<TVersionDownloadEntry> rows;

  void clear() override { rows.clear(); }
  TVersionDownloadState addDownload(const TVersionDownloadRequest& request) override {
    TVersionDownloadEntry entry;
    entry.targetFile = request.targetFile;
    entry.packageName = request.packageName;
    entry.version = request.version;
    entry.file = request.file;
    entry.state = fs::exists(packageFilePath(programFolder, request.packageName, request.version))
                      ? TVersionDownloadState::downloaded
                      : TVersionDownloadState::waiting;
    rows.push_back(entry);
    return entry.state;
  }
  void addUninstall(std::string_view, std::string_view targetFile, const TInstallFile* file) override {
    TVersionDownloadEntry entry;
    entry.targetFile = targetFile;
    entry.state = TVersionDownloadState::uninstall;
    entry.uninstall = true;
    entry.file = file;
    rows.push_back(entry);
  }
  void setConnection(std::string_view host, std::string_view port, std::string_view database) override {
    log_.push_back("setConnection " + std::string(host) + ":" + std::string(port) + "/" + std::string(database));
  }
  void downloadVersionList(TListFetched done) override {
    log_.push_back("downloadVersionList");
    if (onVersionList) onVersionList();
    done(versionListResult, versionListError);
  }
  bool versionListRefused() const override { return listRefused; }
  void downloadAll(TDownloaded done) override {
    if (answerOn == nullptr) {
      done(downloadAllNow());
      return;
    }
    answerOn->post([this, done = std::move(done)] { done(downloadAllNow()); });
  }
  // One attempt, as downloadAll makes it.
  bool downloadAllNow() {
    log_.push_back("downloadAll");
    if (duringDownload) duringDownload();
    bool ok = true;
    if (!attempts.empty()) {
      ok = attempts.front();
      attempts.pop_front();
    }
    if (!ok) return false;
    for (TVersionDownloadEntry& row : rows) {
      if (row.uninstall || row.state == TVersionDownloadState::downloaded) continue;
      const fs::path file = packageFilePath(programFolder, row.packageName, row.version);
      const auto found = server.find(file.filename().string());
      if (found == server.end()) return false;
      writeBinaryFile(file, found->second);
      row.state = TVersionDownloadState::downloaded;
    }
    return !rows.empty();
  }
  void cancelAll() override { log_.push_back("cancelAll"); }
  void stopAll() override { log_.push_back("stopAll"); }
  std::vector<TVersionDownloadEntry> entries() const override { return rows; }

 private:
  Log& log_;
};

// What the run tells, written down as the window would show it; its questions are asked through the
// question handler (the test's script) and answered back, and what a step's end says the program does is
// written down as the session does it (closeForm, terminate).
class TRecordingHost : public IDownloadRunEvents {
 public:
  explicit TRecordingHost(Log& log) : log_(log) {}

  bool visible = false;  // told to the run before each step
  bool terminating = false;
  TPackageModel* model = nullptr;
  TDownloadRun* run = nullptr;
  std::function<void(TRunState)> onRunState;
  std::vector<int> states;

  void runStateChanged(TRunState state) override {
    states.push_back(static_cast<int>(state));
    if (onRunState) onRunState(state);
  }
  void companyWanted() override {
    log_.push_back("page 0");
    log_.push_back("companyControls");
  }
  void packageTreeReloaded() override { log_.push_back("reloadTree"); }
  // Set: the questions wait here, unanswered, for the test to answer them.
  bool holdQuestions = false;
  std::vector<TQuestion> held;

  void questionAsked(const TQuestion& question) override {
    if (holdQuestions) {
      held.push_back(question);
      return;
    }
    try {
      run->answer(askQuestion(question));
    } catch (...) {
      run->answerFailed(std::current_exception());
    }
  }
  void installHintRequested(std::u16string_view text) override { log_.push_back("hint " + platform::fromWide(text)); }
  void installHintClosed() override { log_.push_back("closeHint"); }
  void bringToFront() override {}
  void foregroundWindow(bool) override {}
  void unpackProgress(const std::string&, int64_t, int64_t) override {}

  // The tree built again from the file, as the window asks for it.
  void reloadPackageTree() {
    log_.push_back("reloadTree");
    if (model != nullptr) model->reloadTree();
  }
  // What the end of a step says the program does.
  void stepEnded(TRunEnd end) {
    if (end == TRunEnd::closesAndEnds) log_.push_back("closeForm");
    if (end == TRunEnd::goesOn) return;
    log_.push_back("terminate");
    terminating = true;
  }

 private:
  Log& log_;
};

// A step that ends as the session ends it: the host hears what the program does next.
TTask<> endedOn(TRecordingHost* host, TTask<TRunEnd> step) { host->stepEnded(co_await step); }

// Runs the step as the update session does, running the dispatcher's tasks until it has ended or it waits
// for something beyond the run (the client to go, a background setup to end); an error that ended it is
// raised here, as it would have ended the program.
void runStep(TTaskScope& steps, IvdDispatcher& dispatcher, TRecordingHost& host, TDownloadRun& run,
             TTask<TRunEnd> step) {
  run.formShown(host.visible);
  auto ended = std::make_shared<bool>(false);
  auto error = std::make_shared<std::exception_ptr>();
  steps.start(endedOn(&host, std::move(step)), [ended, error](std::exception_ptr failure) {
    *ended = true;
    *error = failure;
  });
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!*ended && !run.waitingForClient() && !run.waitingForSetups() && std::chrono::steady_clock::now() < deadline) {
    dispatcher.processPending(10ms);
  }
  if (*error) std::rethrow_exception(*error);
}

std::string package(const std::string& target, const std::string& data) {
  return test::buildPackage({storedEntry(target, data)});
}

class DownloadRunTest : public test::InstallerFixture {
 protected:
  void SetUp() override {
    InstallerFixture::SetUp();
    working_ = sandbox_.root() / "working";
    fs::create_directories(working_);
    names_ = test::TPathNames(program_, platform::specialFolder(platform::SpecialFolder::system));
    downloader_.programFolder = program_;
    context_.programFolder = program_;
    context_.languageCode = "ENU";
    context_.firstInstallation = true;
    model_ = std::make_unique<TPackageModel>(context_, working_, &downloader_);
    host_.model = model_.get();
    link_.attachWizard(&wizard_);

    settings_.programFolder = program_;
    settings_.ownFileName = "VendaloreInstall.exe";
    settings_.host = "server";
    settings_.port = "443";
    settings_.database = "db";
    settings_.companySelected = true;

    hooks_.actions.sleep = [](int) {};
    hooks_.placement = placement_;
    hooks_.actions.startProgram = [this](const fs::path& program, const std::vector<std::string>& arguments) {
      std::string line = "start " + names_(program);
      for (const std::string& argument : arguments) line += " [" + argument + "]";
      log_.push_back(line);
      return true;
    };
    hooks_.actions.startSetup = [this](const fs::path& program, const std::vector<std::string>&,
                                       const IntfPtr<IShellExecuteCallback>& listener) {
      log_.push_back("setup " + names_(program));
      listeners_.push_back(listener);
      if (setupsEndAtOnce_) listener->ProcessFinished(0);
      return true;
    };
    hooks_.broadcastCloseRequest = [this] { log_.push_back("broadcast close"); };
    hooks_.killer.intervalMs = 20;
    hooks_.dispatcher = &dispatcher_;
  }

  // The run makes the program folder current; the sandbox goes with the test.
  void TearDown() override {
    if (run_) run_->close();
    steps_.clear();
    run_.reset();
    std::error_code ec;
    fs::current_path(startFolder_, ec);
    InstallerFixture::TearDown();
  }

  void writeVersions(const std::string& packages) {
    writeBinaryFile(working_ / "versions.xml",
                    "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<versions>" + packages + "</versions>");
  }

  // Two packages on the server: the client and its help.
  void serveClientAndHelp() {
    writeVersions(
        R"(<package id="client" default="T"><name>Client</name><file name="Vendalore.exe" required="2.0"/></package>
                     <package id="help" default="T"><name>Help</name><file name="help\Vendalore.chm" vduf="help" required="1.0"/></package>)");
    downloader_.server["Vendalore.exe-2.0.vduf"] = package("Vendalore.exe", "client 2.0");
    downloader_.server["help-1.0.vduf"] = package("help\\Vendalore.chm", "help 1.0");
  }

  TDownloadRun& run() {
    if (!run_) {
      run_ = std::make_unique<TDownloadRun>(settings_, host_, downloader_, *model_, integration_, link_, hooks_);
      host_.run = run_.get();
    }
    return *run_;
  }

  // The package tree and the run of a registration, over the version list written last.
  void startRegistrationRun() {
    context_.registrationMode = true;
    model_ = std::make_unique<TPackageModel>(context_, working_, &downloader_);
    host_.model = model_.get();
    model_->loadVersionList();
    settings_.flags.registration = true;
  }

  // The run's steps, each run as the update session runs it (runStep).
  void downloadAndInstall(int phase) { runStep(steps_, dispatcher_, host_, run(), run().downloadAndInstall(phase)); }
  void installDownloads() { runStep(steps_, dispatcher_, host_, run(), run().installDownloads()); }
  void hintAnswered(std::uintptr_t answer) { runStep(steps_, dispatcher_, host_, run(), run().hintAnswered(answer)); }
  bool fetchVersionInformation() {
    bool fetched = false;
    runStep(steps_, dispatcher_, host_, run(), fetching(&fetched));
    return fetched;
  }
  TTask<TRunEnd> fetching(bool* fetched) {
    TTask<bool> fetchingList = run().fetchVersionInformation();
    *fetched = co_await fetchingList;
    co_return TRunEnd::goesOn;
  }

  // Lets the process killer's reports reach the run until the condition holds.
  void pumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) dispatcher_.processPending(10ms);
  }

  std::string installed(const fs::path& relative) {
    std::error_code ec;
    return fs::exists(program_ / relative, ec) ? readBinaryFile(program_ / relative) : "(missing)";
  }
  int count(const std::string& line) { return static_cast<int>(std::count(log_.begin(), log_.end(), line)); }
  bool logged(const std::string& line) { return count(line) > 0; }

  const fs::path startFolder_ = fs::current_path();
  Log log_;
  fs::path working_;
  test::TPathNames names_{{}, {}};
  TFakeDownloader downloader_{log_};
  TRecordingHost host_{log_};
  test::TRecordingIntegration integration_{log_, names_};
  test::TRecordingWizard wizard_;
  test::TQuietLink link_;
  TPackageContext context_;
  std::unique_ptr<TPackageModel> model_;
  TDownloadRunSettings settings_;
  TDownloadRunHooks hooks_;
  TvdQueueDispatcher dispatcher_;
  std::vector<IntfPtr<IShellExecuteCallback>> listeners_;
  bool setupsEndAtOnce_ = false;
  std::unique_ptr<TDownloadRun> run_;
  TTaskScope steps_;
};

// ---- The outcome ----------------------------------------------------------------------------------------

// Scripts and the client that started the update test these numbers; they must not move with the table.
TEST(RunOutcome, EachOutcomeEndsTheProgramWithTheCodeScriptsTest) {
  const struct {
    TRunOutcome outcome;
    int code;
  } cases[] = {
      {TRunOutcome::succeeded, 0},
      {TRunOutcome::failed, 1},
      {TRunOutcome::notDownloaded, 2},
      {TRunOutcome::notInstalled, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(exitCodeOf(c.outcome), c.code) << static_cast<int>(c.outcome);
}

// ---- The version list -----------------------------------------------------------------------------------

TEST_F(DownloadRunTest, FetchingTheVersionListReloadsTheTreeAndNotesTheTime) {
  downloader_.onVersionList = [this] { serveClientAndHelp(); };
  const TDateTime before = Now();
  EXPECT_TRUE(fetchVersionInformation());
  EXPECT_EQ(log_, (Log{"setConnection server:443/db", "downloadVersionList", "reloadTree"}));
  EXPECT_EQ(host_.states, (std::vector<int>{4, 0}));
  EXPECT_EQ(model_->packages().size(), 2u);
  ASSERT_TRUE(lastVersionRefresh().has_value());
  EXPECT_GE(*lastVersionRefresh(), before);
  EXPECT_EQ(wizard_.events,
            (Log{"status shown \"Downloading version information...\" tag 0", "status hidden \"\" tag 0"}));
  EXPECT_FALSE(run().connectionError());
}

TEST_F(DownloadRunTest, WithoutACompanyTheUserChoosesOneFirst) {
  settings_.companySelected = false;
  EXPECT_FALSE(fetchVersionInformation());
  EXPECT_EQ(log_, (Log{"page 0", "companyControls"}));
  EXPECT_TRUE(host_.states.empty());
}

TEST_F(DownloadRunTest, AFailedFetchTellsTheUser) {
  downloader_.versionListResult = false;
  downloader_.versionListError = "Connection refused";
  questions_->answerDefault("installer.connectionError");
  EXPECT_FALSE(fetchVersionInformation());
  EXPECT_TRUE(run().connectionError());
  EXPECT_EQ(host_.states, (std::vector<int>{4, 0}));
  EXPECT_TRUE(logged("page 0") && logged("companyControls"));
  ASSERT_EQ(questions_->timesAsked("installer.connectionError"), 1);
  const TQuestion question = questions_->asked().front();
  EXPECT_EQ(question.caption, u"Connection Error");
  EXPECT_EQ(question.text,
            u"Unable to connect to the Vendalore server. Please check your Internet connection.\r\nIf the problem "
            u"persists, contact your Internet service provider, your local administrator or Vendalore Support Online "
            u"Specialist.");
  EXPECT_FALSE(lastVersionRefresh().has_value());

  // Without an error text nothing is asked; in registration mode the wizard's status asks to try again.
  downloader_.versionListError.clear();
  EXPECT_FALSE(fetchVersionInformation());
  EXPECT_EQ(questions_->timesAsked("installer.connectionError"), 1);
  downloader_.versionListError = "timeout";
  run().settings().flags.registration = true;
  wizard_.events.clear();
  EXPECT_FALSE(fetchVersionInformation());
  EXPECT_EQ(wizard_.events.back(),
            "status shown \"Unable to connect to the Vendalore server. Please check your Internet connection. Click "
            "here to try again.\" tag 1 attention highlight");

  // A list the server sent but that cannot be used is no connection trouble: the status says what was wrong.
  downloader_.versionListError = "the version list was cut short";
  downloader_.listRefused = true;
  EXPECT_FALSE(fetchVersionInformation());
  EXPECT_EQ(wizard_.events.back(),
            "status shown \"The Vendalore server sent a version list that cannot be used: the version list was cut "
            "short. Click here to try again.\" tag 1 attention highlight");
}

// ---- Download attempts ----------------------------------------------------------------------------------

TEST_F(DownloadRunTest, ABackgroundRunWithoutNetworkEndsAfterTwentyAttemptsWithoutAsking) {
  serveClientAndHelp();
  host_.reloadPackageTree();
  settings_.flags.background = true;
  downloader_.attempts.assign(25, false);
  downloadAndInstall(1);
  EXPECT_EQ(count("downloadAll"), 20);
  EXPECT_TRUE(host_.terminating);
  EXPECT_EQ(installed("Vendalore.exe"), "(missing)");
  EXPECT_TRUE(questions_->asked().empty());
  EXPECT_EQ(host_.states.back(), 0);
  EXPECT_EQ(run().exitCode(), kExitNotDownloaded);
}

TEST_F(DownloadRunTest, AVisibleBackgroundRunInstallsWhatArrivedAfterTwentyAttempts) {
  serveClientAndHelp();
  writeBinaryFile(packageFilePath(program_, "help", "1.0"), downloader_.server["help-1.0.vduf"]);
  downloader_.server.erase("Vendalore.exe-2.0.vduf");
  host_.reloadPackageTree();
  settings_.flags.background = true;
  host_.visible = true;
  downloadAndInstall(1);
  EXPECT_EQ(count("downloadAll"), 20);
  EXPECT_EQ(installed("help/Vendalore.chm"), "help 1.0");
  EXPECT_EQ(installed("Vendalore.exe"), "(missing)");
  EXPECT_TRUE(run().installed());
  EXPECT_EQ(run().exitCode(), kExitNotDownloaded);  // the client's package never came
}

TEST_F(DownloadRunTest, AFailedAttemptEndsAnAttendedRun) {
  serveClientAndHelp();
  host_.reloadPackageTree();
  downloader_.attempts = {false};
  downloadAndInstall(1);
  EXPECT_EQ(count("downloadAll"), 1);
  EXPECT_FALSE(host_.terminating);
  EXPECT_EQ(host_.states, (std::vector<int>{1, 0}));
  EXPECT_EQ(installed("Vendalore.exe"), "(missing)");

  // In registration mode the wizard offers to try again.
  run().settings().flags.registration = true;
  run().settings().flags.background = true;
  downloader_.attempts = {false};
  downloadAndInstall(1);
  EXPECT_EQ(count("downloadAll"), 2);
  EXPECT_EQ(wizard_.events.back(),
            "status shown \"Unable to connect to the Vendalore server. Please check your Internet connection. Click "
            "here to try again.\" tag 1 attention highlight");
}

// Another installer holds the installation lock and does not let go: the run waits a bounded time. An
// attended run asks first whether to wait; one that nobody watches says on standard error why it ended.
// What to place is decided once the lock is held, here taken for the first time when the user presses
// Download after reading the packages page: the help's row was made from the help 1.0 that stood when the
// tree was read (known by the record, its file carries no version), and what stands now decides.
TEST_F(DownloadRunTest, WhatStandsOnceTheLockIsHeldDecidesEachRow) {
  const fs::path help = program_ / "help" / "Vendalore.chm";
  const auto place = [&](const std::string& bytes, const std::string& version) {
    const fs::path fresh = help.string() + ".new";
    writeBinaryFile(fresh, bytes);
    fs::rename(fresh, help);  // as a placement gives the name a new file
    TPlacedVersions placed;
    placed.load(program_);
    placed.record(program_, "help\\Vendalore.chm", version);
    ASSERT_TRUE(placed.save(program_));
  };
  struct Case {
    const char* why;
    bool packageKept;  // the help's package lay in "autoUpdater" from an earlier run when the tree was read
    std::function<void()> meanwhile;
    std::string helpAfter;
    int downloads;
    const char* told;  // part of what the user is told; nullptr: nothing
    int exitCode;
    std::set<std::string> leftInAutoUpdater;
  };
  const Case cases[] = {
      {"nothing changes", false, [] {}, "help 2.0", 1, nullptr, kExitSucceeded, {}},
      {"the record goes: nobody placed anything", false, [&] { fs::remove(program_ / "placedVersions.txt"); },
       "help 2.0", 1, nullptr, kExitSucceeded, {}},
      {"the file is only touched", false,
       [&] { fs::last_write_time(help, fs::last_write_time(help) + std::chrono::seconds(5)); }, "help 2.0", 1,
       nullptr, kExitSucceeded, {}},
      {"another installation placed this version", true, [&] { place("help 2.0 (theirs)", "2.0"); },
       "help 2.0 (theirs)", 0, nullptr, kExitSucceeded, {}},
      {"another installation placed a newer version", true, [&] { place("help 3.0", "3.0"); }, "help 3.0", 0,
       "help\\Vendalore.chm (help-2.0.vduf): version 3.0 stands", kExitSucceeded, {}},
      {"another installation placed an older version", true, [&] { place("help 1.5", "1.5"); }, "help 1.5", 0,
       "help\\Vendalore.chm (help-2.0.vduf): another installation placed version 1.5 meanwhile, which stays",
       kExitNotInstalled, {"help-2.0.vduf"}},
      // Nobody placed anything there: the file is gone, and the row places it.
      {"the file was removed", false, [&] { fs::remove(help); }, "help 2.0", 1, nullptr, kExitSucceeded, {}},
      // A person appends a line to the file (written in place, the same file): nobody installed anything, and
      // the change stays.
      {"a person changed the file", false,
       [&] {
         std::ofstream out(help, std::ios::app | std::ios::binary);
         out << " and a line";
       },
       "help 1.0 and a line", 0,
       "help\\Vendalore.chm (help-2.0.vduf): the file was changed meanwhile, not by an installation, and the change "
       "stays (8 -> 19 bytes)",
       kExitNotInstalled, {}},
      // A person saves another file in its place, which no installation recorded.
      {"a person saved another file in its place", false,
       [&] {
         writeBinaryFile(help.string() + ".saved", "help 1.0, edited");
         fs::rename(help.string() + ".saved", help);
       },
       "help 1.0, edited", 0,
       "help\\Vendalore.chm (help-2.0.vduf): the file was changed meanwhile, not by an installation, and the change "
       "stays",
       kExitNotInstalled, {}},
      {"the kept package went", true, [&] { fs::remove(program_ / "autoUpdater" / "help-2.0.vduf"); }, "help 2.0",
       1, nullptr, kExitSucceeded, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    run_.reset();
    log_.clear();
    fs::remove_all(program_);
    fs::create_directories(program_ / "autoUpdater");
    fs::create_directories(help.parent_path());
    writeVersions(R"(<package id="help" default="T"><name>Help</name><file name="help\Vendalore.chm" vduf="help" required="2.0"/></package>)");
    downloader_.server["help-2.0.vduf"] = package("help\\Vendalore.chm", "help 2.0");
    if (c.packageKept) writeBinaryFile(program_ / "autoUpdater" / "help-2.0.vduf", downloader_.server["help-2.0.vduf"]);
    writeBinaryFile(help, "help 1.0");
    TPlacedVersions placed;
    placed.record(program_, "help\\Vendalore.chm", "1.0");
    ASSERT_TRUE(placed.save(program_));
    auto questions = std::make_shared<TScriptedQuestionHandler>();
    questions->answerDefault("installer.packagesNotInstalled");
    TQuestionHandlerScope scope(questions);

    host_.reloadPackageTree();
    ASSERT_EQ(downloader_.rows.size(), 1u);
    c.meanwhile();
    downloadAndInstall(1);

    EXPECT_EQ(installed("help/Vendalore.chm"), c.helpAfter);
    EXPECT_EQ(count("downloadAll"), c.downloads) << "downloaded what stands, or not what is to place";
    if (c.told == nullptr) {
      EXPECT_EQ(questions->timesAsked("installer.packagesNotInstalled"), 0)
          << platform::fromWide(questions->asked().back().text);
    } else {
      ASSERT_EQ(questions->timesAsked("installer.packagesNotInstalled"), 1);
      const std::string text = platform::fromWide(questions->asked().back().text);
      EXPECT_NE(text.find(c.told), std::string::npos) << text;
      // A newer version that stands is no error: the installation is current.
      const bool current = c.exitCode == kExitSucceeded;
      EXPECT_EQ(questions->asked().back().caption, current ? u"Information" : u"Error");
      EXPECT_EQ(questions->asked().back().kind, current ? TQuestionKind::information : TQuestionKind::error);
    }
    EXPECT_EQ(run().exitCode(), c.exitCode);
    std::set<std::string> left;
    for (const auto& item : fs::directory_iterator(program_ / "autoUpdater")) left.insert(item.path().filename());
    EXPECT_EQ(left, c.leftInAutoUpdater);
  }
}

TEST_F(DownloadRunTest, AnInstallationLockHeldElsewhereIsWaitedForOnlySoLong) {
  struct Case {
    const char* what;
    bool background;
    int answer;  // to the question whether to wait; mrNone: not asked
    int exitCode;
  };
  const Case cases[] = {
      {"attended, cancelled", false, mrCancel, kExitSucceeded},
      {"attended, waited in vain", false, mrRetry, kExitNotDownloaded},
      {"in the background", true, mrNone, kExitNotDownloaded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.clear();
    run_.reset();
    settings_.flags.background = c.background;
    settings_.installationWait = 1s;
    std::vector<std::string> standardError;
    hooks_.standardError = [&standardError](const std::string& line) { standardError.push_back(line); };
    host_.terminating = false;
    serveClientAndHelp();
    host_.reloadPackageTree();
    const int askedBefore = questions_->timesAsked(kQuestionAnotherInstallation);
    const int toldBefore = questions_->timesAsked(kQuestionAnotherInstallationLasts);
    if (c.answer != mrNone) questions_->answer(kQuestionAnotherInstallation, c.answer);
    questions_->answerDefault(kQuestionAnotherInstallationLasts);
    TInstallationLock other(program_);
    ASSERT_TRUE(other.tryLock());

    const auto started = std::chrono::steady_clock::now();
    downloadAndInstall(1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "the wait has no bound";
    EXPECT_EQ(count("downloadAll"), 0);
    EXPECT_EQ(installed("Vendalore.exe"), "(missing)");
    EXPECT_EQ(run().exitCode(), c.exitCode);
    EXPECT_EQ(questions_->timesAsked(kQuestionAnotherInstallation), askedBefore + (c.answer != mrNone ? 1 : 0));
    const bool toldOnDialog = c.answer == mrRetry;
    EXPECT_EQ(questions_->timesAsked(kQuestionAnotherInstallationLasts), toldBefore + (toldOnDialog ? 1 : 0));
    // The wait is told in words that fit it: a second, not "1 minutes".
    for (const TQuestion& question : questions_->asked()) {
      if (question.id == kQuestionAnotherInstallation) {
        EXPECT_NE(question.text.find(u"(at most 1 second)?"), std::u16string::npos);
      } else if (question.id == kQuestionAnotherInstallationLasts) {
        EXPECT_NE(question.text.find(u"did not end within 1 second, so"), std::u16string::npos);
      }
    }
    if (c.background) {
      ASSERT_EQ(standardError.size(), 1u);
      EXPECT_NE(standardError[0].find("Another installation of Vendalore in this folder is running"), std::string::npos)
          << standardError[0];
      EXPECT_NE(standardError[0].find("did not end within 1 second, so"), std::string::npos) << standardError[0];
      EXPECT_TRUE(host_.terminating);
    } else {
      EXPECT_TRUE(standardError.empty());
    }
  }
}

// The early run's message about a package it could not install waits for a person: the installation lock is
// free meanwhile, so that another user's installer need not wait for the answer.
TEST_F(DownloadRunTest, TheEarlyRunsMessageHoldsNoOtherInstallerUp) {
  class TLockLooker : public IQuestionHandler {
   public:
    explicit TLockLooker(fs::path program) : program_(std::move(program)) {}
    int ask(const TQuestion& question) override {
      if (question.id == "installer.packagesNotInstalled") {
        TInstallationLock other(program_);
        lockWasFree = other.tryLock();
        ++asked;
      }
      return question.defaultResult;
    }
    bool lockWasFree = false;
    int asked = 0;

   private:
    fs::path program_;
  };
  writeVersions(
      R"(<package id="wmf11" required="T"><name>Media</name><file name="setup\wmf11.exe" required="1.0" action="WMFDist11"/></package>)");
  downloader_.server["wmf11.exe-1.0.vduf"] = "not a package";
  startRegistrationRun();
  auto user = std::make_shared<TLockLooker>(program_);
  TQuestionHandlerScope looking(user);
  downloadAndInstall(0);

  EXPECT_EQ(user->asked, 1);
  EXPECT_TRUE(user->lockWasFree) << "the message held the installation lock";
  EXPECT_EQ(installed("setup/wmf11.exe"), "(missing)");
}

TEST_F(DownloadRunTest, WithoutTLSTheRunUsesThePlainPort) {
  serveClientAndHelp();
  host_.reloadPackageTree();
  settings_.tlsAvailable = false;
  downloadAndInstall(1);
  EXPECT_EQ(log_[1], "setConnection server:7111/db");
}

TEST_F(DownloadRunTest, TheEarlyRunInstallsTheRequiredPackagesOfTheRegistration) {
  writeVersions(
      R"(<package id="wmf11" required="T"><name>Media</name><file name="setup\wmf11.exe" required="1.0" action="WMFDist11"/></package>
                   <package id="client" default="T"><name>Client</name><file name="Vendalore.exe" required="2.0"/></package>)");
  downloader_.server["wmf11.exe-1.0.vduf"] = package("setup\\wmf11.exe", "media setup");
  startRegistrationRun();
  downloadAndInstall(0);
  EXPECT_EQ(installed("setup/wmf11.exe"), "media setup");
  EXPECT_EQ(installed("Vendalore.exe"), "(missing)");
  EXPECT_TRUE(logged("setup <p>/setup/wmf11.exe"));
  EXPECT_EQ(host_.states, (std::vector<int>{1, 0}));
}

// The early run of a registration whose packages all come with the main run has nothing to fetch: its attempts
// (which the downloader answers as not all downloaded) are no failed download, and a run that ends after it
// (everything present, or stopped by the person) ends as updated. A package it has to fetch and cannot still
// makes it a failed download.
TEST_F(DownloadRunTest, AnEarlyRunWithNothingToFetchFailsNoDownload) {
  const std::string client = R"(<package id="client" default="T"><name>Client</name><file name="Vendalore.exe" required="2.0"/></package>)";
  const std::string media = R"(<package id="wmf11" required="T"><name>Media</name><file name="setup\wmf11.exe" required="1.0" action="WMFDist11"/></package>)";
  const struct Case {
    const char* why;
    std::string packages;
    size_t rows;
    TRunOutcome outcome;
  } cases[] = {
      {"every package comes with the main run", client, 0, TRunOutcome::succeeded},
      {"a required package that does not come", media + client, 1, TRunOutcome::notDownloaded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    if (run_) run_->close();
    steps_.clear();
    run_.reset();
    writeVersions(c.packages);
    startRegistrationRun();
    downloadAndInstall(0);
    EXPECT_EQ(downloader_.rows.size(), c.rows);
    EXPECT_EQ(run().outcome(), c.outcome);
    EXPECT_EQ(installed("Vendalore.exe"), "(missing)");
  }
}

// ---- Installing -----------------------------------------------------------------------------------------

TEST_F(DownloadRunTest, TheMainRunInstallsRemovesAndRestartsTheClient) {
  serveClientAndHelp();
  writeVersions(
      R"(<package id="client" default="T"><name>Client</name><file name="Vendalore.exe" required="2.0"/></package>
                   <package id="help" default="T"><name>Help</name><file name="help\Vendalore.chm" vduf="help" required="1.0"/></package>
                   <package id="old"><name>Old</name><file name="old\old.dat" required="1.0"/><file name="old\reg.dll" required="1.0" action="register"/></package>)");
  fs::create_directories(program_ / "old");
  writeBinaryFile(program_ / "old" / "old.dat", "old");
  writeBinaryFile(program_ / "old" / "reg.dll", "old library");
  writeBinaryFile(program_ / "other.txt", "not in the version list");
  TWideRegistry registry;
  registry.SetRootKey(platform::RegRoot::LocalMachine);
  ASSERT_TRUE(registry.OpenKey(kSubSystemsKey, true));
  registry.WriteString(kSubSystemsValue, u"csrss SharedSection=1024,3072,512 Windows=On");
  host_.reloadPackageTree();
  model_->setChecked(*model_->findNode("old"), false);
  model_->buildDownloadList();
  settings_.clientParameters = "/session=\"my db\" /user=a\\\"b";

  downloadAndInstall(1);

  EXPECT_EQ(installed("Vendalore.exe"), "client 2.0");
  EXPECT_EQ(installed("help/Vendalore.chm"), "help 1.0");
  EXPECT_EQ(installed("old/old.dat"), "(missing)");
  EXPECT_EQ(installed("old/reg.dll"), "(missing)");
  EXPECT_EQ(installed("other.txt"), "not in the version list");
  EXPECT_EQ(registry.ReadString(kSubSystemsValue), u"csrss SharedSection=1024,8192,512 Windows=On");
  EXPECT_TRUE(fs::is_empty(program_ / "autoUpdater"));
  // The library cannot register itself here (it is no loadable library): regsvr32 is asked.
  EXPECT_TRUE(logged("start <sys>/regsvr32.exe [/u] [/s] [" + (program_ / "old" / "reg.dll").string() + "]"));
  EXPECT_TRUE(logged("start <p>/Vendalore.exe [/session=my db] [/user=a\"b]"));
  EXPECT_EQ(std::vector<std::string>(log_.end() - 2, log_.end()), (Log{"closeForm", "terminate"}));
  EXPECT_EQ(host_.states, (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(wizard_.events, (Log{"status shown \"Starting download...\" tag 0",
                                 "progress 0 4 -1 -1 Installing components:",
                                 "progress 1 4 -1 -1 Installing components:",
                                 "progress 2 4 -1 -1 Installing components:",
                                 "progress 3 4 -1 -1 Installing components:",
                                 "progress -1 0 0 0 Installation done done",
                                 "status shown \"Installation done\" tag 0 highlight"}));
  EXPECT_TRUE(run().installed());
}

TEST_F(DownloadRunTest, InRegistrationModeTheFinishReloadsTheTreeInsteadOfEnding) {
  serveClientAndHelp();
  host_.reloadPackageTree();
  settings_.flags.registration = true;
  settings_.flags.background = true;
  downloadAndInstall(1);
  EXPECT_TRUE(run().installed());
  EXPECT_FALSE(host_.terminating);
  EXPECT_EQ(log_.back(), "reloadTree");
  EXPECT_EQ(host_.states.back(), 0);
  EXPECT_FALSE(logged("start <p>/Vendalore.exe"));
}

TEST_F(DownloadRunTest, TheNotificationAreaHintDecides) {
  serveClientAndHelp();
  host_.reloadPackageTree();
  settings_.flags.background = true;
  downloadAndInstall(1);
  EXPECT_EQ(log_.back(), "hint New Updates of Vendalore are downloaded.\rDo you want to install them now?");
  EXPECT_EQ(installed("Vendalore.exe"), "(missing)");

  hintAnswered(0);
  EXPECT_TRUE(host_.terminating);
  hintAnswered(1);  // answered already
  EXPECT_EQ(installed("Vendalore.exe"), "(missing)");
  EXPECT_FALSE(logged("closeHint"));
}

TEST_F(DownloadRunTest, YesInTheHintInstallsOnce) {
  serveClientAndHelp();
  host_.reloadPackageTree();
  settings_.flags.background = true;
  downloadAndInstall(1);
  hintAnswered(1);
  hintAnswered(1);
  EXPECT_EQ(count("closeHint"), 1);
  EXPECT_EQ(count("terminate"), 1);
  EXPECT_EQ(installed("Vendalore.exe"), "client 2.0");
}

TEST_F(DownloadRunTest, TheFinishWaitsForTheLastBackgroundSetup) {
  writeVersions(
      R"(<package id="media" default="T"><name>Media</name><file name="setup\wmf9.exe" required="1.0" action="WMFDist9"/></package>
                   <package id="flash" default="T"><name>Flash</name><file name="setup\flash.exe" required="1.0" action="FlashSetupAX"/></package>
                   <package id="client" default="T"><name>Client</name><file name="Vendalore.exe" required="2.0"/></package>)");
  downloader_.server["wmf9.exe-1.0.vduf"] = package("setup\\wmf9.exe", "wmf");
  downloader_.server["flash.exe-1.0.vduf"] = package("setup\\flash.exe", "flash");
  downloader_.server["Vendalore.exe-2.0.vduf"] = package("Vendalore.exe", "client 2.0");
  host_.reloadPackageTree();
  downloadAndInstall(1);

  EXPECT_EQ(installed("Vendalore.exe"), "client 2.0");
  EXPECT_FALSE(run().installed());
  EXPECT_FALSE(host_.terminating);
  ASSERT_EQ(listeners_.size(), 2u);
  listeners_[0]->ProcessFinished(0);
  EXPECT_EQ(wizard_.events.back(), "soundReady");
  EXPECT_FALSE(run().installed());
  listeners_[1]->ProcessFinished(0);
  EXPECT_TRUE(run().installed());
  EXPECT_EQ(count("terminate"), 1);
  EXPECT_TRUE(logged("start <p>/Vendalore.exe"));
  EXPECT_NE(std::find(wizard_.events.begin(), wizard_.events.end(), "flashReady"), wizard_.events.end());
}

TEST_F(DownloadRunTest, ASetupThatEndsDuringTheInstallationDoesNotEndItEarly) {
  writeVersions(
      R"(<package id="media" default="T"><name>Media</name><file name="setup\wmf9.exe" required="1.0" action="WMFDist9"/></package>
                   <package id="client" default="T"><name>Client</name><file name="Vendalore.exe" required="2.0"/></package>)");
  downloader_.server["wmf9.exe-1.0.vduf"] = package("setup\\wmf9.exe", "wmf");
  downloader_.server["Vendalore.exe-2.0.vduf"] = package("Vendalore.exe", "client 2.0");
  setupsEndAtOnce_ = true;
  host_.reloadPackageTree();
  downloadAndInstall(1);
  EXPECT_EQ(installed("Vendalore.exe"), "client 2.0");
  EXPECT_EQ(count("terminate"), 1);
  EXPECT_EQ(log_.back(), "terminate");
}

// ---- The running client ---------------------------------------------------------------------------------

class DownloadRunClientTest : public DownloadRunTest {
 protected:
  void SetUp() override {
    DownloadRunTest::SetUp();
    serveClientAndHelp();
    // The client runs before the tree is read, as a running client's file stands when the installer looks:
    // a file that appears after the reading is one that another installation placed.
    client_ = std::make_unique<test::TStubProcess>(program_ / "Vendalore.exe");
    host_.reloadPackageTree();
    downloader_.downloadAllNow();
    log_.clear();
  }
  void TearDown() override {
    client_.reset();
    DownloadRunTest::TearDown();
  }

  std::unique_ptr<test::TStubProcess> client_;
};

TEST_F(DownloadRunClientTest, YesEndsTheClientAndTheKillerResumesTheInstallation) {
  test::TStubProcess& client = *client_;
  questions_->answer("installer.closeClient", mrYes);
  installDownloads();
  EXPECT_TRUE(run().waitingForClient());
  EXPECT_EQ(host_.states.back(), 3);
  EXPECT_EQ(installed("help/Vendalore.chm"), "(missing)");
  EXPECT_EQ(log_, Log{"broadcast close"});
  const TQuestion question = questions_->asked().front();
  EXPECT_EQ(question.caption, u"Installing Updates");
  EXPECT_EQ(question.text,
            u"New updates are ready to be installed.\r\nTo install the updates Vendalore need to be closed.\r\nDo you "
            u"want Vendalore to be closed automatically?");
  EXPECT_EQ(question.buttons[0].caption, u"No, I will close Vendalore");
  EXPECT_EQ(question.buttons[1].caption, u"Yes, close Vendalore automatically");

  pumpUntil([&] { return run().installed(); });
  EXPECT_TRUE(client.waitForEnd());
  EXPECT_FALSE(run().waitingForClient());
  EXPECT_EQ(installed("Vendalore.exe"), "client 2.0");
  EXPECT_EQ(installed("help/Vendalore.chm"), "help 1.0");
  EXPECT_TRUE(logged("start <p>/Vendalore.exe"));
  EXPECT_EQ(questions_->timesAsked("installer.closeClient"), 1);
}

// Closes the question without choosing.
class TDismissingQuestions : public IQuestionHandler {
 public:
  int ask(const TQuestion& question) override {
    ids.push_back(question.id);
    return question.cancelResult;
  }
  std::vector<std::string> ids;
};

TEST_F(DownloadRunClientTest, NoOrADismissedQuestionLeavesTheClientRunning) {
  test::TStubProcess& client = *client_;
  for (bool dismiss : {false, true}) {
    SCOPED_TRACE(dismiss);
    log_.clear();
    auto user = std::make_shared<TDismissingQuestions>();
    std::unique_ptr<TQuestionHandlerScope> scope;
    if (dismiss) {
      scope = std::make_unique<TQuestionHandlerScope>(user);
    } else {
      questions_->answer("installer.closeClient", mrNo);
    }
    installDownloads();
    EXPECT_TRUE(client.running());
    EXPECT_FALSE(run().waitingForClient());
    EXPECT_EQ(log_, (Log{"closeForm", "terminate"}));  // finished without the client start
    EXPECT_EQ(installed("help/Vendalore.chm"), "(missing)");
    if (dismiss) {
      EXPECT_EQ(user->ids, Log{"installer.closeClient"});
    }
  }
}

TEST_F(DownloadRunClientTest, AClientThatWillNotEndEndsTheInstaller) {
  hooks_.killer.budgetMs = 40;
  hooks_.killer.endRound = [](const fs::path&) { return true; };
  test::TStubProcess& client = *client_;
  questions_->answer("installer.closeClient", mrYes);
  questions_->answerDefault("installer.clientStillRunning");
  installDownloads();
  pumpUntil([&] { return host_.terminating; });
  EXPECT_TRUE(host_.terminating);
  EXPECT_FALSE(run().waitingForClient());
  EXPECT_EQ(questions_->asked().back().text,
            u"Vendalore is still running. Please close Vendalore manually and restart the installer. Installer will "
            u"now quit!");
  EXPECT_EQ(installed("Vendalore.exe"), readBinaryFile(client.executable()));
  EXPECT_EQ(installed("help/Vendalore.chm"), "(missing)");
}

TEST_F(DownloadRunClientTest, WithContinueAClientThatClosesItselfIsNotAskedAbout) {
  test::TStubProcess& client = *client_;
  settings_.flags.continueRun = true;
  // The client closes itself while the run looks for it, the third time it looks.
  int rounds = 0;
  hooks_.actions.sleep = [&](int) {
    if (++rounds == 3) platform::terminateProcess(client.pid(), client.executable());
  };
  installDownloads();
  EXPECT_TRUE(questions_->asked().empty());
  EXPECT_EQ(installed("Vendalore.exe"), "client 2.0");
  EXPECT_TRUE(run().installed());
}

// The program ends while a "continue" run gives the client its moment to close itself: the run's end does
// not wait that moment out.
TEST_F(DownloadRunClientTest, WithContinueTheWaitForTheClientEndsWithTheRun) {
  test::TStubProcess& client = *client_;
  settings_.flags.continueRun = true;
  std::atomic<bool> looking{false};
  hooks_.actions.sleep = [&looking](int milliseconds) {
    looking = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  };
  steps_.start(endedOn(&host_, run().installDownloads()));
  pumpUntil([&] { return looking.load(); });
  ASSERT_TRUE(looking);

  const auto ending = std::chrono::steady_clock::now();
  run().close();
  steps_.clear();
  // Six seconds are the client's moment; far less is the run's end.
  EXPECT_LT(std::chrono::steady_clock::now() - ending, 3s);
  EXPECT_TRUE(questions_->asked().empty());
  EXPECT_TRUE(client.running());
}

// ---- Self-update ----------------------------------------------------------------------------------------

TEST_F(DownloadRunTest, TheRunProgramIsInstalledBeforeTheInstallerAndThenStarted) {
  writeVersions(
      R"(<package id="installer" default="T"><name>Installer</name><file name="VendaloreInstall.exe" required="3.0"/><file name="VendaloreRun.exe" required="3.0"/></package>
                   <package id="help" default="T"><name>Help</name><file name="help\Vendalore.chm" vduf="help" required="1.0"/></package>)");
  downloader_.server["VendaloreInstall.exe-3.0.vduf"] = package("VendaloreInstall.exe", "installer 3.0");
  downloader_.server["VendaloreRun.exe-3.0.vduf"] = package("VendaloreRun.exe", "run 3.0");
  downloader_.server["help-1.0.vduf"] = package("help\\Vendalore.chm", "help 1.0");
  host_.reloadPackageTree();
  std::vector<std::string> placed;
  hooks_.placement.progress = [&](const std::string& target, int64_t, int64_t total) {
    if (total < 0) placed.push_back(fs::path(target).filename().string());
  };
  downloadAndInstall(1);
  EXPECT_EQ(placed, (std::vector<std::string>{"VendaloreRun.exe", "VendaloreInstall.exe"}));
  EXPECT_EQ(log_.back(), "terminate");
  EXPECT_TRUE(logged("start <p>/VendaloreRun.exe"));
  EXPECT_FALSE(logged("start <p>/Vendalore.exe"));
  EXPECT_EQ(installed("help/Vendalore.chm"), "(missing)");  // the updated installer installs it
}

TEST_F(DownloadRunTest, AnInstallerPackageThatCannotBeUnpackedIsNoSelfUpdate) {
  writeVersions(
      R"(<package id="installer" default="T"><name>Installer</name><file name="VendaloreInstall.exe" required="3.0"/></package>
                   <package id="help" default="T"><name>Help</name><file name="help\Vendalore.chm" vduf="help" required="1.0"/></package>)");
  std::string broken = package("VendaloreInstall.exe", "installer 3.0");
  broken[broken.size() - 3] ^= 1;
  downloader_.server["VendaloreInstall.exe-3.0.vduf"] = broken;
  downloader_.server["help-1.0.vduf"] = package("help\\Vendalore.chm", "help 1.0");
  writeBinaryFile(program_ / "VendaloreRun.exe", "run 2.0");
  questions_->answerDefault("installer.packagesNotInstalled");
  host_.reloadPackageTree();
  downloadAndInstall(1);
  EXPECT_FALSE(logged("start <p>/VendaloreRun.exe"));
  EXPECT_EQ(installed("help/Vendalore.chm"), "help 1.0");
  // Damaged, it is not kept: the next run downloads it again.
  EXPECT_FALSE(fs::exists(packageFilePath(program_, "VendaloreInstall.exe", "3.0")));
  // Tried once, as the self-update, and told once; the run counts as failed.
  EXPECT_EQ(questions_->timesAsked("installer.packagesNotInstalled"), 1);
  EXPECT_EQ(run().notInstalled(), std::vector<std::string>{"VendaloreInstall.exe (VendaloreInstall.exe-3.0.vduf)"});
  EXPECT_EQ(run().exitCode(), kExitNotInstalled);
}

// Runs in a copy of this test program placed in a program folder, so that the installer's own executable is
// the one the package replaces: the placement must write it beside itself as ".new".
TEST(SelfUpdateChild, WritesTheNewInstallerBesideItself) {
  const char* record = std::getenv("VD_SELF_UPDATE_RECORD");
  if (record == nullptr) GTEST_SKIP() << "runs in a copy of this program";
  Log log;
  TFakeDownloader downloader(log);
  TRecordingHost host(log);
  test::TPathNames names(platform::specialFolder(platform::SpecialFolder::program), {});
  test::TRecordingIntegration integration(log, names);
  test::TQuietLink link;
  TPackageContext context;
  context.programFolder = platform::specialFolder(platform::SpecialFolder::program);
  TPackageModel model(context, context.programFolder, &downloader);
  for (const char* target : {"VendaloreRun.exe", "VendaloreInstall.exe"}) {
    TVersionDownloadEntry entry;
    entry.targetFile = target;
    entry.packageName = target;
    entry.version = "3.0";
    entry.state = TVersionDownloadState::downloaded;
    downloader.rows.push_back(entry);
  }
  TDownloadRunSettings settings;
  settings.programFolder = context.programFolder;
  settings.ownFileName = platform::executablePath().filename().string();
  TDownloadRunHooks hooks;
  hooks.actions.startProgram = [&](const fs::path& program, const std::vector<std::string>& arguments) {
    std::ofstream(record, std::ios::app) << "start " << names(program) << " " << arguments.size() << "\n";
    return true;
  };
  TDownloadRun run(settings, host, downloader, model, integration, link, hooks);
  host.run = &run;
  {
    TTaskScope steps;
    runStep(steps, vdDispatcher(), host, run, run.installDownloads());
    run.close();
  }
  std::ofstream(record, std::ios::app) << log.back() << "\n";
}

TEST_F(DownloadRunTest, SelfUpdateWritesTheNewInstallerBesideTheRunningOne) {
  const fs::path installer = program_ / "VendaloreInstall.exe";
  fs::copy_file(platform::executablePath(), installer);
  struct stat running {};
  ASSERT_EQ(::stat(installer.c_str(), &running), 0);
  writeBinaryFile(packageFilePath(program_, "VendaloreInstall.exe", "3.0"),
                  package("VendaloreInstall.exe", "installer 3.0"));
  writeBinaryFile(packageFilePath(program_, "VendaloreRun.exe", "3.0"), package("VendaloreRun.exe", "run 3.0"));
  const fs::path record = sandbox_.root() / "record.txt";

  ::setenv("VD_SELF_UPDATE_RECORD", record.c_str(), 1);
  platform::StartOptions options;
  options.wait = true;
  options.workingFolder = program_;
  const platform::StartResult child = platform::startProgram(installer, {"--gtest_filter=SelfUpdateChild.*"}, options);
  ::unsetenv("VD_SELF_UPDATE_RECORD");
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.exitCode, 0);

  EXPECT_EQ(readBinaryFile(program_ / "VendaloreInstall.new"), "installer 3.0");
  // The running installer's file is the same file, untouched (a replacement would be a new file).
  struct stat after {};
  ASSERT_EQ(::stat(installer.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, running.st_ino);
  EXPECT_EQ(after.st_size, running.st_size);
  EXPECT_EQ(after.st_mtim.tv_sec, running.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, running.st_mtim.tv_nsec);
  EXPECT_EQ(readBinaryFile(program_ / "VendaloreRun.exe"), "run 3.0");
  EXPECT_TRUE(fs::is_empty(program_ / "autoUpdater"));
  EXPECT_EQ(readBinaryFile(record), "start <p>/VendaloreRun.exe 0\nterminate\n");
}

// ---- Client start and small pieces ----------------------------------------------------------------------

TEST_F(DownloadRunTest, TheClientStartsOnlyWhenItMay) {
  writeBinaryFile(program_ / "Vendalore.exe", "client");
  settings_.clientParameters = "/a";
  EXPECT_TRUE(run().startClient("/loginmutex=M1"));
  EXPECT_EQ(log_.back(), "start <p>/Vendalore.exe [/a] [/loginmutex=M1]");

  run().settings().flags.demo = true;
  EXPECT_FALSE(run().startClient({}));
  run().settings().flags.demo = false;
  run().settings().preferredPackagesMode = true;
  EXPECT_FALSE(run().startClient({}));
  run().settings().preferredPackagesMode = false;
  run().settings().clientPath = "Missing.exe";
  EXPECT_FALSE(run().startClient({}));
  EXPECT_EQ(count("start <p>/Vendalore.exe [/a] [/loginmutex=M1]"), 1);
  EXPECT_EQ(run().clientName(), "Missing");
}

// The stop of a step (the Cancel button, the program's end) ends what the step waits for and takes it back to
// the page: the downloads are cancelled, no file is placed, nothing counts as failed, the lock goes.
TEST_F(DownloadRunTest, AStoppedStepCancelsWhatItWaitsForAndGoesBackToThePage) {
  serveClientAndHelp();
  host_.reloadPackageTree();
  downloader_.answerOn = &dispatcher_;
  downloader_.attempts = {false};
  downloader_.duringDownload = [this] { steps_.requestStop(); };
  downloadAndInstall(1);
  EXPECT_TRUE(logged("cancelAll"));
  EXPECT_EQ(count("downloadAll"), 1) << "no further attempt";
  EXPECT_EQ(run().runState(), TRunState::idle);
  EXPECT_EQ(run().exitCode(), kExitSucceeded) << "a stop is no failed download";
  EXPECT_FALSE(logged("terminate"));

  // Stopped as the installation begins: nothing is placed, the packages wait for the next Install.
  downloader_.duringDownload = nullptr;
  host_.onRunState = [this](TRunState state) {
    if (state == TRunState::installing) steps_.requestStop();
  };
  downloadAndInstall(1);
  EXPECT_EQ(installed("Vendalore.exe"), "(missing)");
  EXPECT_TRUE(fs::exists(packageFilePath(program_, "Vendalore.exe", "2.0")));
  EXPECT_TRUE(fs::exists(packageFilePath(program_, "help", "1.0")));
  EXPECT_EQ(run().runState(), TRunState::idle);
  EXPECT_EQ(run().exitCode(), kExitSucceeded);
  EXPECT_TRUE(run().notInstalled().empty());
  EXPECT_TRUE(questions_->asked().empty());
  TInstallationLock other(program_);
  EXPECT_TRUE(other.tryLock()) << "the stopped run keeps the lock";
  other.unlock();

  // Install again: everything is placed.
  host_.onRunState = nullptr;
  downloadAndInstall(1);
  EXPECT_EQ(installed("Vendalore.exe"), "client 2.0");
  EXPECT_EQ(installed("help/Vendalore.chm"), "help 1.0");

  run().stopDownloads();
  EXPECT_EQ(log_.back(), "stopAll");
}

// A question of the installation's thread that nobody answers yet (the user-interface thread has not even
// shown it) ends with the step's stop: the steps can go before the run is closed, and nothing waits for a
// thread that waits for the user-interface thread.
TEST_F(DownloadRunTest, AQuestionOfTheInstallationsThreadEndsWithItsStep) {
  serveClientAndHelp();
  host_.reloadPackageTree();
  hooks_.placement.isLocked = [](const fs::path& file) { return file.filename() == "Vendalore.exe"; };
  std::atomic<int> pauses{0};
  hooks_.placement.processMessages = [&pauses] { ++pauses; };
  steps_.start(endedOn(&host_, run().downloadAndInstall(1)));
  // Ten tries of the file in use, then the question goes to the user-interface thread, which does not run.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (pauses < 10 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(pauses, 10);
  std::this_thread::sleep_for(50ms);
  ASSERT_EQ(pauses, 10) << "the thread waits for the answer";

  const auto going = std::chrono::steady_clock::now();
  steps_.clear();
  EXPECT_LT(std::chrono::steady_clock::now() - going, 5s);
  EXPECT_EQ(installed("Vendalore.exe"), "(missing)");
  EXPECT_TRUE(fs::exists(packageFilePath(program_, "Vendalore.exe", "2.0"))) << "kept for the next run";
}

// An answer given just before the run goes (the session answers in a turn of its own, and goes itself in
// the order of its destructor: the run is closed, its steps go, then the run) reaches nothing once the turn
// comes: the question of the installation's thread reaches into the run, which is gone by then.
TEST_F(DownloadRunTest, AnAnswerOnItsWayReachesNoRunThatHasGone) {
  serveClientAndHelp();
  host_.reloadPackageTree();
  host_.holdQuestions = true;
  hooks_.placement.isLocked = [](const fs::path& file) { return file.filename() == "Vendalore.exe"; };
  steps_.start(endedOn(&host_, run().downloadAndInstall(1)));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (host_.held.empty() && std::chrono::steady_clock::now() < deadline) dispatcher_.processPending(10ms);
  ASSERT_EQ(host_.held.size(), 1u) << "the file in use is asked about";

  run().answer(mrCancel);
  run_->close();
  steps_.clear();
  run_.reset();
  host_.run = nullptr;
  // The answer's turn runs now, after the run has gone (an address sanitizer build sees any read of it).
  dispatcher_.processPending(50ms);
  EXPECT_EQ(installed("Vendalore.exe"), "(missing)");
  EXPECT_TRUE(fs::exists(packageFilePath(program_, "Vendalore.exe", "2.0"))) << "kept for the next run";
}

TEST_F(DownloadRunTest, DownloadProgressOfAHugePackageReachesTheWizardInProportion) {
  run().downloadProgress(1, 3, 1000, 4000);
  run().downloadProgress(2, 3, 3'000'000'000, 6'000'000'001);
  EXPECT_EQ(wizard_.events, (Log{"progress 1 3 1000 4000 Downloading components:",
                                 "progress 2 3 750000000 1500000000 Downloading components:"}));
}

TEST(splitParameters, ReadsAParameterTextAsWindowsProgramsDo) {
  struct {
    const char* text;
    std::vector<std::string> arguments;
  } const cases[] = {
      {"", {}},
      {"   ", {}},
      {"/a /b", {"/a", "/b"}},
      {"  /a\t/b  ", {"/a", "/b"}},
      {"/db=\"my db\" x", {"/db=my db", "x"}},
      {"\"\"", {""}},
      {"a\\b c\\\\d", {"a\\b", "c\\\\d"}},
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"\"a \"\"quoted\"\" word\"", {"a \"quoted\" word"}},
      {"\"open ended", {"open ended"}},
      {"; rm -rf / $(x) `y`", {";", "rm", "-rf", "/", "$(x)", "`y`"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(splitParameters(c.text), c.arguments);
  }
}

TEST(lastVersionRefresh, IsStoredAsADateTime) {
  test::TestSandbox sandbox;
  EXPECT_FALSE(lastVersionRefresh().has_value());
  storeLastVersionRefresh(45000.25);
  ASSERT_TRUE(lastVersionRefresh().has_value());
  EXPECT_EQ(*lastVersionRefresh(), 45000.25);
}

}  // namespace
}  // namespace vd

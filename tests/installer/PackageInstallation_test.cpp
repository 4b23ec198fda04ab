/*
 * Checks how the updater installs or removes one package row: the unpacking from "autoUpdater",
 * the actions around it, the questions about locked files and running applications, and the effect
 * of a stop. The fixture builds real package files in a sandbox and gives the installation hooks
 * that write to a shared log instead of calling libraries or starting programs. A test sets the
 * fixture's switches, calls installEntry or removeFile, then compares the log, the questions asked
 * and the files left. Office applications are played by stub processes that really run.
 */
#include "installer/PackageInstallation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "installer/PackageInstallers.h"
#include "installer/package/vdufPackage.h"
#include "installer/package/vdufPlacement.h"
#include "lib/common/vdSafePaths.h"
#include "lib/common/vdScriptedQuestions.h"
#include "platform/SpecialFolders.h"
#include "tests/installer/support/InstallerDoubles.h"
#include "tests/installer/support/InstallerFixture.h"
#include "tools/vdufbuilder/VdufBuilder.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using test::readBinaryFile;
using test::sampleData;
using test::storedEntry;
using test::writeBinaryFile;
using Log = std::vector<std::string>;

fs::path systemFolder() { return platform::specialFolder(platform::SpecialFolder::system); }

// One file of the version list with its download row.
struct TRow {
  TInstallFile file;
  // Its file pointer refers to the member above, so a row must stay at its address once it is
  // filled in; downloaded() therefore creates rows on the heap.
  TVersionDownloadEntry entry;
};

class PackageInstallation : public test::InstallerFixture {
 protected:
  void SetUp() override {
    InstallerFixture::SetUp();
    // The folders are known only after the base class has set up the sandbox, so the names are
    // filled in here and not at construction. They shorten paths in the log: the program folder
    // becomes <p>, the system folder <sys>.
    names_ = test::TPathNames(program_, systemFolder());
    link_.attachWizard(&wizard_);
    // Removing or registering the file at this path brings in the steps for the Office add-in,
    // whatever other library steps run; the tests that use this name depend on it.
    integration_.pluginDll = program_ / "dlls" / "vdMSOfficeCOMAddIn.dll";
  }

  // The installation makes the program folder current; the sandbox goes with the test.
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code does not throw, so the base class's TearDown still runs when
    // the start folder cannot be entered.
    fs::current_path(startFolder_, ec);
    InstallerFixture::TearDown();
  }

  // A downloaded row whose package file in "autoUpdater" holds the given entries.
  std::unique_ptr<TRow> downloaded(const std::string& target, const std::string& action,
                                   const std::vector<test::TVdufEntry>& entries,
                                   TVersionDownloadState state = TVersionDownloadState::downloaded) {
    auto row = std::make_unique<TRow>();
    row->file.name = target;
    row->file.required = "1.0";
    row->file.action = action;
    row->entry.targetFile = target;
    // The package name and version are computed from row->file, so its name, version and action
    // have to be set before these lines. For "failed.dll" with version 1.0 the package file
    // becomes failed.dll-1.0.vduf.
    row->entry.packageName = row->file.packageName();
    row->entry.version = row->file.targetVersion();
    row->entry.state = state;
    row->entry.file = &row->file;
    // The package is written whatever the state is. A row that is still waiting or has failed thus
    // has a file too, and only its state can keep it from being installed.
    writeBinaryFile(packageFile(*row), test::buildPackage(entries));
    return row;
  }
  // Short form for a package with one uncompressed entry, whose name inside the package is the
  // target name itself.
  std::unique_ptr<TRow> downloaded(const std::string& target, const std::string& action, const std::string& data,
                                   TVersionDownloadState state = TVersionDownloadState::downloaded) {
    return downloaded(target, action, {storedEntry(target, data)}, state);
  }

  fs::path packageFile(const TRow& row) {
    return packageFilePath(program_, row.entry.packageName, row.entry.version);
  }

  // Builds the object under test from the fixture's current settings. realPauses_ and
  // endProcesses_ are read here, so a test must set them before this call. The switches used
  // inside the lambdas, such as serverCallSucceeds_, setupStarts_ and flashFolder_, are read
  // through this when a hook runs and may change between two rows of the same installation.
  TPackageInstallation installation(bool demo = false) {
    TPackageActionHooks hooks;
    // Without this the retries on locked files and running applications would really wait between
    // attempts.
    if (!realPauses_) hooks.sleep = [](int) {};
    hooks.endProcesses = endProcesses_;
    // Stands in for loading the library and calling its entry point. The call is logged before the
    // result is given, so a failed call shows in the log too, followed by the regsvr32 start that
    // replaces it.
    hooks.callServerRegistration = [this](const fs::path& library, bool unregister) {
      log_.push_back(std::string(unregister ? "DllUnregisterServer " : "DllRegisterServer ") + names_(library));
      if (onServerCall_) onServerCall_(library);
      return serverCallSucceeds_;
    };
    hooks.startProgram = [this](const fs::path& program, const std::vector<std::string>& arguments) {
      log_.push_back("start " + names_(program) + arguments_(arguments));
      return true;
    };
    hooks.startSetup = [this](const fs::path& program, const std::vector<std::string>& arguments,
                              const IntfPtr<IShellExecuteCallback>& listener) {
      log_.push_back("setup " + names_(program) + arguments_(arguments));
      // The callbacks are kept but not called by the fixture, so a started setup stays unfinished
      // for the rest of the test, like a process that is still running.
      listeners_.push_back(listener);
      return setupStarts_;
    };
    hooks.flashFolder = [this] { return flashFolder_; };
    // Other tests running beside this one start their own Office stand-ins.
    hooks.processFilter = [this](const fs::path& executable) { return liesInside(executable, sandbox_.root()); };
    return TPackageInstallation({program_, demo}, integration_, setups_, &link_, hooks, placement_);
  }

  std::string arguments_(const std::vector<std::string>& arguments) {
    std::string text;
    // Every argument goes through the same shortening as the program, so that a path such as the
    // library given to regsvr32 reads <p>/dlls/x.dll while a switch like /s stays as it is.
    for (const std::string& argument : arguments) text += " " + names_(argument);
    return text;
  }

  void write(const fs::path& relative, const std::string& data) {
    fs::create_directories((program_ / relative).parent_path());
    writeBinaryFile(program_ / relative, data);
  }
  // Looks at the name itself without following a link, so a link whose target is gone still counts
  // as existing.
  bool exists(const fs::path& relative) { return fs::exists(fs::symlink_status(program_ / relative)); }
  std::string installed(const fs::path& relative) { return readBinaryFile(program_ / relative); }

  // What "autoUpdater" holds.
  std::vector<std::string> autoUpdaterContent() {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(autoUpdaterFolder()))
      names.push_back(item.path().filename().string());
    // A directory iterator gives the names in no fixed order; the tests compare against a sorted
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Taken when the fixture is constructed, before an installation can change the current folder.
  const fs::path startFolder_ = fs::current_path();
  // The log and the names must stay declared before integration_, which is initialized from both;
  // members are initialized in the order of their declaration.
  Log log_;
  test::TPathNames names_{{}, {}};
  test::TRecordingIntegration integration_{log_, names_};
  test::TRecordingWizard wizard_;
  test::TQuietLink link_;
  TPackageInstallers setups_;
  std::vector<IntfPtr<IShellExecuteCallback>> listeners_;
  std::function<void(const fs::path&)> onServerCall_;
  // False by default, so a test that leaves it alone expects two log lines for each registration
  // or unregistration: the direct call and then regsvr32.
  bool serverCallSucceeds_ = false;
  bool setupStarts_ = true;
  std::optional<fs::path> flashFolder_;
  bool realPauses_ = false;  // the pauses of the actions as the program makes them, which a stop ends
  std::function<int(const std::vector<platform::ProcessInfo>&)> endProcesses_;  // empty: the real ending
};

// Six rows go through one installation, and only the three that are downloaded and not marked for
// uninstalling may change the program folder. Stored and LZMA entries are mixed, once even within
// one package, and the contents are compared whole.
TEST_F(PackageInstallation, InstallsDownloadedRowsByteForByteAndSkipsTheOthers) {
  const std::string client = sampleData(70000, 1);
  const std::string plugin = sampleData(20000, 2);
  const std::string help = sampleData(3000, 3);
  const std::string index = sampleData(500, 4);
  auto clientRow = downloaded("Vendalore.exe", "", {storedEntry("Vendalore.exe", client)});
  auto pluginRow = downloaded("dlls\\vdPlugin.dll", "", {test::lzmaEntry("dlls\\vdPlugin.dll", plugin)});
  // A package may carry several files.
  auto helpRow = downloaded("help\\Vendalore.chm", "", {storedEntry("help\\Vendalore.chm", help),
                                                        test::lzmaEntry("help\\index.dat", index)});
  auto waitingRow = downloaded("waiting.dll", "register", "w", TVersionDownloadState::waiting);
  auto failedRow = downloaded("failed.dll", "register", "f", TVersionDownloadState::failed);
  auto uninstallRow = downloaded("old.dll", "register", "o");
  // This row is downloaded like the installed ones; the uninstall mark alone keeps it from being
  // placed.
  uninstallRow->entry.uninstall = true;

  TPackageInstallation run = installation();
  for (TRow* row : {clientRow.get(), waitingRow.get(), pluginRow.get(), failedRow.get(), helpRow.get(),
                    uninstallRow.get()}) {
    run.installEntry(row->entry);
  }

  EXPECT_EQ(installed("Vendalore.exe"), client);
  EXPECT_EQ(installed("dlls/vdPlugin.dll"), plugin);
  EXPECT_EQ(installed("help/Vendalore.chm"), help);
  EXPECT_EQ(installed("help/index.dat"), index);
  EXPECT_FALSE(exists("waiting.dll"));
  EXPECT_FALSE(exists("failed.dll"));
  EXPECT_FALSE(exists("old.dll"));
  // The installed packages are gone, without temporary files; the skipped ones wait for a later run.
  EXPECT_EQ(autoUpdaterContent(),
            (std::vector<std::string>{"failed.dll-1.0.vduf", "old.dll-1.0.vduf", "waiting.dll-1.0.vduf"}));
  // The three skipped rows carry the action "register", so an action run for one of them would
  // leave a line here.
  EXPECT_TRUE(log_.empty());
}

// One row to install and the exact log it must leave. An empty list means that the action ran
// nothing that the hooks or the integration record.
struct TActionCase {
  const char* action;
  const char* target;
  bool serverCallSucceeds;
  // In the order of the calls: a direct registration comes before its regsvr32 fallback, and the
  // add-in registration after that of its library.
  Log expected;
  const char* why;
};

TEST_F(PackageInstallation, ActionsAroundTheUnpacking) {
  const TActionCase cases[] = {
      {"register", "dlls\\x.dll", true, {"DllRegisterServer <p>/dlls/x.dll"}, "the library registers itself"},
      {"register",
       "dlls\\x.dll",
       false,
       {"DllRegisterServer <p>/dlls/x.dll", "start <sys>/regsvr32.exe /s <p>/dlls/x.dll"},
       "regsvr32 is the fallback, without waiting"},
      {"vdplugin", "dlls\\y.dll", true, {"DllRegisterServer <p>/dlls/y.dll"}, "no Excel or Word runs"},
      {"unregister",
       "dlls\\z.dll",
       false,
       {"DllUnregisterServer <p>/dlls/z.dll", "start <sys>/regsvr32.exe /u /s <p>/dlls/z.dll"},
       "the old library is unregistered"},
      {"register",
       "dlls\\vdMSOfficeCOMAddIn.dll",
       true,
       {"DllRegisterServer <p>/dlls/vdMSOfficeCOMAddIn.dll", "RegisterMSOfficeSendToAddIn"},
       "the Office add-in library also registers the add-in"},
      {"outlookNewPlugin", "dlls\\bridge.dll", true, {"registerLibraries 1 1"}, "the client's COM libraries"},
      {"WMFDist9", "setup\\wmfdist9.exe", true, {"setup <p>/setup/wmfdist9.exe /Q"}, "a quiet media setup"},
      {"WMFDist11", "setup\\wmfdist11.exe", true, {"setup <p>/setup/wmfdist11.exe /Q"}, "a quiet media setup"},
      {"FlashSetup", "setup\\flash.exe", true, {"setup <p>/setup/flash.exe /S"}, "a silent Flash setup"},
      {"FlashSetupAX", "setup\\flashax.exe", true, {"setup <p>/setup/flashax.exe /S"}, "no Flash installed"},
      {"Driver_CbFS_X64", "drivers\\cbfs.sys", true, {"installCbFSDriver [] [<p>/drivers/cbfs.sys] []"},
       "the x64 slot"},
      {"driver_cbfs_ia64", "drivers\\cbfs64.sys", true, {"installCbFSDriver [] [] [<p>/drivers/cbfs64.sys]"},
       "driver actions ignore case"},
      {"outlook", "dlls\\outlook.dll", true, {}, "Outlook and Word are not running"},
      {"Register", "dlls\\w.dll", true, {}, "other actions compare exactly"},
      {"", "data\\plain.dat", true, {}, "no action"},
  };
  for (const TActionCase& c : cases) {
    SCOPED_TRACE(std::string(c.action) + ": " + c.why);
    log_.clear();
    serverCallSucceeds_ = c.serverCallSucceeds;
    // Each case writes its own text, so a file left by another case could not pass for the one
    // just installed.
    const std::string data = std::string("new ") + c.target;
    auto row = downloaded(c.target, c.action, data);
    // Each case gets a new installation, but they share setups_. The four setup actions, WMFDist9,
    // WMFDist11, FlashSetup and FlashSetupAX, therefore add up to the count checked after the
    // loop.
    installation().installEntry(row->entry);
    EXPECT_EQ(log_, c.expected);
    // The target names are written with backslashes, as in the version list; confinedPath turns
    // them into a path below the program folder, where the file must have arrived.
    EXPECT_EQ(readBinaryFile(confinedPath(program_, c.target)), data);
    EXPECT_FALSE(fs::exists(packageFile(*row)));
  }
  // Every setup is tracked until its process ends.
  EXPECT_EQ(setups_.count(), 4);
  EXPECT_FALSE(setups_.allFinished());
}

// A stop that comes while a package is being placed lets it finish (the stop is kept between packages), and a
// library placed is registered then: left unregistered, it would stay so, since the package counts as installed.
// Only a registration that must wait for Excel and Word to close first is left to the stop; the package then
// counts as stopped, so that the next run places and registers it.
TEST_F(PackageInstallation, ALibraryPlacedWhileTheStopCameIsRegistered) {
  serverCallSucceeds_ = true;
  for (const char* action : {"register", "vdplugin"}) {
    SCOPED_TRACE(action);
    log_.clear();
    const std::string target = std::string("dlls\\") + action + ".dll";
    // Two entries are needed: the library comes first and the type library second, so that a stop
    // raised at the second falls in the middle of the placing.
    auto row = downloaded(target, action, {storedEntry(target, "library"), storedEntry("dlls\\types.tlb", "types")});
    std::stop_source stop;
    // The first entry is placed when the stop comes.
    placement_.isLocked = [&stop](const fs::path& file) {
      if (file.filename() == "types.tlb") stop.request_stop();
      return false;
    };
    const TUnpackResult result = installation().installEntry(row->entry, stop.get_token());
    // The predicate holds a reference to this iteration's stop source and must not outlive it.
    placement_.isLocked = nullptr;
    // Both flags matter to the caller: the package counts as placed and not as stopped, although
    // the token was already set when installEntry returned.
    EXPECT_TRUE(result.placed);
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(installed(std::string("dlls/") + action + ".dll"), "library");
    EXPECT_EQ(log_, Log{std::string("DllRegisterServer <p>/dlls/") + action + ".dll"});
  }
}

// The list has an action of each kind: registration, client libraries, setups, driver, language
// files and Office plug-ins. In demo mode the file still arrives, but nothing is logged and no
// setup is added to the list.
TEST_F(PackageInstallation, DemoModeOnlyUnpacks) {
  for (const char* action : {"register", "unregister", "vdplugin", "outlookNewPlugin", "WMFDist9", "FlashSetupAX",
                             "Driver_CbFS_X86", "lang", "outlook"}) {
    SCOPED_TRACE(action);
    auto row = downloaded(std::string("demo\\") + action + ".bin", action, action);
    installation(true).installEntry(row->entry);
    EXPECT_EQ(installed(std::string("demo/") + action + ".bin"), action);
  }
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(setups_.count(), 0);
}

TEST_F(PackageInstallation, AnUnregisterRowUnregistersTheOldFileBeforeUnpacking) {
  write("dlls/old.dll", "old version");
  std::string seen;
  // Reads the library at the moment of the unregistering call. Had the unpacking come first, this
  // would see "new version", and the old library's own unregistering code would already be lost.
  onServerCall_ = [&](const fs::path& library) { seen = readBinaryFile(library); };
  auto row = downloaded("dlls\\old.dll", "unregister", "new version");
  installation().installEntry(row->entry);
  EXPECT_EQ(seen, "old version");
  EXPECT_EQ(installed("dlls/old.dll"), "new version");
}

// The wizard is told to force a reboot only when both conditions hold: the driver is in place,
// freshly or from before, and the integration reports that a restart is needed. A failed
// installation or missing rights do not force one, even with the restart flag set.
TEST_F(PackageInstallation, ADriverThatAsksForARestartTellsTheWizard) {
  struct {
    int result;
    bool restart;
    bool reboot;
  } const cases[] = {
      {cbfsDone, true, true},
      {cbfsAlreadyInstalled, true, true},
      {cbfsDone, false, false},
      {cbfsFailed, true, false},
      {cbfsNoPrivilege, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    // The wizard is shared by the cases, so the events of the previous one have to go first.
    wizard_.events.clear();
    integration_.installResult = c.result;
    integration_.restartNeeded = c.restart;
    auto row = downloaded("drivers\\cbfs.sys", "Driver_CbFS_X86", "driver");
    installation().installEntry(row->entry);
    EXPECT_EQ(wizard_.events, c.reboot ? std::vector<std::string>{"forceReboot"} : std::vector<std::string>{});
  }
}

// The compiled files carry the package's name without the extension: VendaloreInstall.ENU removes
// VendaloreInstall from "languages" and from "languages/build". Left there, they would go on
// holding the old texts. Compiled files of other names stay.
TEST_F(PackageInstallation, ALanguagePackageResetsItsCompiledLanguageFiles) {
  write("languages/VendaloreInstall", "compiled");
  write("languages/build/VendaloreInstall", "compiled");
  write("languages/build/Other", "kept");
  auto row = downloaded("languages\\VendaloreInstall.ENU", "lang", "texts");
  installation().installEntry(row->entry);
  EXPECT_EQ(installed("languages/VendaloreInstall.ENU"), "texts");
  EXPECT_FALSE(exists("languages/VendaloreInstall"));
  EXPECT_FALSE(exists("languages/build/VendaloreInstall"));
  EXPECT_TRUE(exists("languages/build/Other"));
}

TEST_F(PackageInstallation, ACorruptChunkKeepsTheOldFileAndLeavesThePackageToTheNextDownload) {
  write("dlls/plugin.dll", "old plugin");
  auto corrupt = downloaded("dlls\\plugin.dll", "register", sampleData(9000, 5));
  std::string bytes = readBinaryFile(packageFile(*corrupt));
  // Flipping one bit keeps the length and the package's structure intact, so the failure comes
  // from the checksum and not from a file that ends too early.
  bytes[bytes.size() - 10] ^= 0x40;  // inside the last chunk's data: its CRC no longer matches
  writeBinaryFile(packageFile(*corrupt), bytes);
  // A second, sound package goes through the same installation to show that neither the failure
  // nor its message carries over to the next row.
  auto next = downloaded("next.dat", "", "next");

  TPackageInstallation run = installation();
  const TUnpackResult failed = run.installEntry(corrupt->entry);
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error, "Compressed block is corrupted; the package is damaged and will be downloaded again")
      << "the reader's words reach the caller";
  const TUnpackResult placed = run.installEntry(next->entry);
  EXPECT_TRUE(placed);
  EXPECT_EQ(placed.error, "");

  // The old library survives because the new content takes its place only after it has been
  // unpacked completely.
  EXPECT_EQ(installed("dlls/plugin.dll"), "old plugin");
  EXPECT_EQ(installed("next.dat"), "next");
  // The damaged package would fail on every run: it is gone, so that the next run downloads it again; its
  // temporary file is gone too.
  EXPECT_EQ(autoUpdaterContent(), std::vector<std::string>{});
  // Its actions still run (the result of the unpacking is not used for them).
  EXPECT_EQ(log_.front(), "DllRegisterServer <p>/dlls/plugin.dll");
}

TEST_F(PackageInstallation, ALockedTargetIsRetriedAndAskedAbout) {
  write("Vendalore.exe", "old client");
  int attempts = 0;
  // Far above the number of attempts made, so the file stays locked throughout the first part.
  int unlockAfter = 1000;
  placement_.isLocked = [&](const fs::path& file) {
    // The name is compared first, so only questions about this file count as attempts. With
    // unlockAfter 15, calls 1 to 15 report a lock and call 16 does not.
    return file.filename() == "Vendalore.exe" && ++attempts <= unlockAfter;
  };

  // No after the first ten attempts allows one last attempt; the old client stays and so does the package.
  questions_->answerOnce("installer.fileLocked", mrNo);
  auto refused = downloaded("Vendalore.exe", "", "new client");
  EXPECT_EQ(installation().installEntry(refused->entry).error, "Not every file of the package could be placed");
  EXPECT_EQ(questions_->timesAsked("installer.fileLocked"), 1);
  // Ten attempts, the question, and the one last attempt that No still allows.
  EXPECT_EQ(attempts, 11);
  EXPECT_EQ(installed("Vendalore.exe"), "old client");
  EXPECT_TRUE(fs::exists(packageFile(*refused)));

  // Yes allows ten more; the lock goes away meanwhile.
  attempts = 0;
  unlockAfter = 15;
  questions_->answerOnce("installer.fileLocked", mrYes);
  EXPECT_TRUE(installation().installEntry(refused->entry));
  // The handler counts over the whole test: one question from the first part and one from this.
  EXPECT_EQ(questions_->timesAsked("installer.fileLocked"), 2);
  EXPECT_EQ(installed("Vendalore.exe"), "new client");
  EXPECT_FALSE(fs::exists(packageFile(*refused)));
}

// ---- Office applications --------------------------------------------------------------------------------

class PackageInstallationOffice : public PackageInstallation {
 protected:
  // Lies inside the sandbox, because the process filter of the fixture ignores programs that run
  // from anywhere else.
  fs::path officeFolder() { return sandbox_.root() / "office"; }
};

TEST_F(PackageInstallationOffice, WordIsEndedWhenTheUserAgrees) {
  // The name is in capitals on purpose: Windows programs are recognized without regard to case. No
  // ending hook is set here, so the stub is really terminated.
  test::TStubProcess word(officeFolder() / "WINWORD.EXE");
  questions_->answer("installer.closeApplication", mrYes);
  auto row = downloaded("dlls\\vdplugin.dll", "vdplugin", "plugin");
  installation().installEntry(row->entry);

  EXPECT_TRUE(word.waitForEnd());
  ASSERT_EQ(questions_->timesAsked("installer.closeApplication"), 1);
  const TQuestion question = questions_->asked().front();
  EXPECT_EQ(question.caption, u"MS Word need to be closed");
  EXPECT_EQ(question.text,
            u"To properly install Outlook Plugin for Vendalore MS Word must be ended.\r\nShould Vendalore close MS "
            u"Word automatically?");
  // An assertion, not an expectation: the lines below index the buttons and must not run when
  // there are fewer than three.
  ASSERT_EQ(question.buttons.size(), 3u);
  EXPECT_EQ(question.buttons[0].caption, u"Cancel update");
  EXPECT_EQ(question.buttons[1].caption, u"No, I will close MS Word myself");
  EXPECT_EQ(question.buttons[2].caption, u"Yes, close MS Word automatically");
  EXPECT_EQ(installed("dlls/vdplugin.dll"), "plugin");
}

TEST_F(PackageInstallationOffice, CancelUpdateAbortsBeforeUnpacking) {
  test::TStubProcess outlook(officeFolder() / "outlook.exe");
  questions_->answer("installer.closeApplication", mrCancel);
  auto row = downloaded("dlls\\outlook.dll", "outlook", "plugin");
  // Cancelling ends the whole update by an exception and not by a result. As the question comes
  // before the unpacking, the target is untouched and the package is kept for another run.
  EXPECT_THROW(installation().installEntry(row->entry), EAbort);
  EXPECT_TRUE(outlook.running());
  EXPECT_FALSE(exists("dlls/outlook.dll"));
  EXPECT_TRUE(fs::exists(packageFile(*row)));
}

// Answers No to the first question and closes the application itself before it says OK.
class TClosingUser : public IQuestionHandler {
 public:
  explicit TClosingUser(test::TStubProcess& process) : process_(process) {}
  // Plays both sides of the dialogue. The first question is refused, and at the second one the
  // application is closed before OK is returned, as a person would do it.
  int ask(const TQuestion& question) override {
    ids.push_back(question.id);
    if (question.id == "installer.closeApplication") return mrNo;
    platform::terminateProcess(process_.pid(), process_.executable());
    // Termination takes effect with a delay. If OK were returned earlier, the next look at the
    // processes could still find the application and bring up another question.
    process_.waitForEnd();
    return mrOk;
  }
  std::vector<std::string> ids;

 private:
  test::TStubProcess& process_;
};

TEST_F(PackageInstallationOffice, NoWaitsForTheUserToCloseIt) {
  // Declared before the user, which keeps a reference to the process and ends it from within a
  // question.
  test::TStubProcess excel(officeFolder() / "excel.exe");
  auto user = std::make_shared<TClosingUser>(excel);
  // Puts this user in the place of the fixture's scripted answers until the end of the test.
  TQuestionHandlerScope scope(user);
  auto row = downloaded("dlls\\sheet.dll", "vdplugin", "plugin");
  installation().installEntry(row->entry);
  // Exactly two questions: the application is gone when the second is answered, so the
  // installation goes on without asking again.
  EXPECT_EQ(user->ids, (std::vector<std::string>{"installer.closeApplication", "installer.applicationClosed"}));
  EXPECT_EQ(installed("dlls/sheet.dll"), "plugin");
}

// Outlook is to be closed and stays however often it is ended, so that the installation tries again a second
// apart, twenty times. A stop (Cancel, closing the program) ends that wait at once, asks nothing more and
// leaves things for a later run: the package that was to be installed stays in "autoUpdater", the file that
// was to be removed stays in place, and no library is unregistered.
TEST_F(PackageInstallationOffice, AStopEndsTheWaitForAnApplicationToCloseAtOnce) {
  // Installing and removing wait for the application in the same way, but differ in what must be
  // left untouched, so both are run against the same timing.
  for (const bool removal : {false, true}) {
    SCOPED_TRACE(removal ? "removing a package" : "installing a package");
    log_.clear();
    test::TStubProcess outlook(officeFolder() / "Outlook.exe");
    questions_->answer("installer.closeApplication", mrYes);
    // Atomic because the ending hook raises it while the stopping thread polls it.
    std::atomic<int> ends{0};
    realPauses_ = true;
    // Claims to have ended one process without touching it, so Outlook is found running again at
    // each new attempt. This and realPauses_ must be set before installation() is called below.
    endProcesses_ = [&ends](const std::vector<platform::ProcessInfo>&) {
      ++ends;
      return 1;
    };
    std::stop_source stop;
    std::atomic<std::chrono::steady_clock::time_point::rep> stoppedAt{0};
    std::jthread stopper([&] {
      // After the second ending the installation waits a second before the third.
      while (ends < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // A tenth of a second puts the stop inside the one-second pause, not at its very beginning.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Noted just before the stop is requested, so the time measured includes the whole reaction
      // to it.
      stoppedAt = std::chrono::steady_clock::now().time_since_epoch().count();
      stop.request_stop();
    });
    // Questions are counted across both passes of the loop, so each pass compares with the number
    // it started from.
    const int askedBefore = questions_->timesAsked("installer.closeApplication");
    TPackageInstallation run = installation();
    std::unique_ptr<TRow> row;
    if (removal) {
      write("plugins/addin.dll", "installed");
      TInstallFile file;
      file.name = "plugins\\addin.dll";
      file.action = "outlookNewPlugin";
      run.removeFile(file, stop.get_token());
      EXPECT_EQ(installed("plugins/addin.dll"), "installed") << "the file to remove stays";
    } else {
      row = downloaded("dlls\\outlook.dll", "outlook", "plugin");
      const TUnpackResult result = run.installEntry(row->entry, stop.get_token());
      EXPECT_TRUE(result.stopped);
      EXPECT_FALSE(exists("dlls/outlook.dll"));
      EXPECT_TRUE(fs::exists(packageFile(*row))) << "the package waits for a later run";
    }
    // Taken before the join, so that the end of the helper thread is not measured; the join then
    // makes sure that stoppedAt has been written before it is read.
    const auto ended = std::chrono::steady_clock::now();
    stopper.join();
    const auto took = ended - std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(stoppedAt));
    EXPECT_LT(took, std::chrono::seconds(1)) << "the pause of a second went on after the stop";
    EXPECT_EQ(ends, 2) << "Outlook was ended again after the stop";
    EXPECT_EQ(questions_->timesAsked("installer.closeApplication"), askedBefore + 1) << "asked after the stop";
    EXPECT_EQ(log_, Log{}) << "a library was unregistered or registered";
    EXPECT_TRUE(outlook.running());
  }
}

// A library that registers only with Excel and Word closed, placed while the stop came with Excel running: no
// question after the stop, no registration, and the package counts as stopped for the next run to finish.
TEST_F(PackageInstallationOffice, ALibraryWaitingForExcelIsLeftToTheNextRunAfterAStop) {
  test::TStubProcess excel(officeFolder() / "EXCEL.EXE");
  serverCallSucceeds_ = true;
  auto row = downloaded("dlls\\dsoframer.ocx", "register",
                        {storedEntry("dlls\\dsoframer.ocx", "control"), storedEntry("dlls\\dsoframer.tlb", "types")});
  std::stop_source stop;
  // Nothing is locked here. The predicate only serves as a signal that the placing has reached the
  // second entry, by which time the control itself is already in place.
  placement_.isLocked = [&stop](const fs::path& file) {
    if (file.extension() == ".tlb") stop.request_stop();
    return false;
  };
  const TUnpackResult result = installation().installEntry(row->entry, stop.get_token());
  // Unlike a library that could be registered at once, this package must count as stopped although
  // its files are placed; otherwise no later run would come back to register the control.
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(questions_->timesAsked("installer.closeApplication"), 0);
  EXPECT_EQ(log_, Log{});
  EXPECT_TRUE(excel.running());
  EXPECT_EQ(installed("dlls/dsoframer.ocx"), "control") << "a package whose placing began is finished";
}

TEST_F(PackageInstallationOffice, OnlyThisUsersProcessesOfThatNameCount) {
  // A different program is not Word, whatever its folder.
  test::TStubProcess other(officeFolder() / "winword.exe.bak");
  auto row = downloaded("dlls\\vdplugin.dll", "vdplugin", "plugin");
  installation().installEntry(row->entry);
  EXPECT_TRUE(other.running());
  EXPECT_TRUE(questions_->asked().empty());
}

// ---- Flash files and setups -----------------------------------------------------------------------------

TEST_F(PackageInstallation, FlashSetupAXDeletesTheOldFlashFilesFirst) {
  const fs::path flash = systemFolder() / "Macromed" / "Flash";
  fs::create_directories(flash);
  // Three names are to go: two controls that differ in case and version, and the helper program.
  // The two libraries match neither kind and have to stay.
  for (const char* name : {"Flash10a.ocx", "flash9.OCX", "FlashUtil10a.exe", "Flash.dll", "NPSWF32.dll"}) {
    writeBinaryFile(flash / name, name);
  }
  ::chmod((flash / "Flash10a.ocx").c_str(), 0444);
  // Lies below the system folder, which is the condition for deleting anything in it, as the next
  // test shows from the other side.
  flashFolder_ = flash;

  auto row = downloaded("setup\\flashax.exe", "FlashSetupAX", "setup");
  installation().installEntry(row->entry);
  std::vector<std::string> left;
  for (const auto& item : fs::directory_iterator(flash)) left.push_back(item.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Flash.dll", "NPSWF32.dll"}));
  EXPECT_EQ(log_, Log{"setup <p>/setup/flashax.exe /S"});
}

TEST_F(PackageInstallation, AFlashFolderOutsideTheSystemFolderIsRefused) {
  const fs::path elsewhere = sandbox_.root() / "documents";
  fs::create_directories(elsewhere);
  writeBinaryFile(elsewhere / "FlashUtil.exe", "user's file");
  // The Flash folder is reported by the system and could point anywhere. Outside the system folder
  // its files are not deleted, even when their names match.
  flashFolder_ = elsewhere;
  auto row = downloaded("setup\\flashax.exe", "FlashSetupAX", "setup");
  installation().installEntry(row->entry);
  EXPECT_TRUE(fs::exists(elsewhere / "FlashUtil.exe"));
  EXPECT_TRUE(log_.empty());  // no setup without the old files gone
  // The setup is not even added to the list, in contrast to one that was tried and could not
  // start.
  EXPECT_EQ(setups_.count(), 0);
}

TEST(deleteFlashMask, MatchesLikeWindowsAndAnswersWhetherNoneIsLeft) {
  test::TestSandbox sandbox;
  const fs::path folder = sandbox.root() / "flash";
  // A folder whose name fits the mask. It must neither be deleted nor make the answer false, since
  // the answer is about files only.
  fs::create_directories(folder / "FlashDir.ocx");
  // The first two match, the second in spite of its capitals. Flash.ocx.old fails at the end of
  // the mask and MyFlash.ocx at its beginning, so the mask has to cover the whole name.
  for (const char* name : {"Flash.ocx", "FLASH32_11.OCX", "Flash.ocx.old", "MyFlash.ocx"}) {
    writeBinaryFile(folder / name, name);
  }
  const TConfinedFolder opened = TConfinedFolder::openNamed(folder);
  EXPECT_TRUE(deleteFlashMask(opened, "Flash*.ocx"));
  EXPECT_FALSE(fs::exists(folder / "Flash.ocx"));
  EXPECT_FALSE(fs::exists(folder / "FLASH32_11.OCX"));
  EXPECT_TRUE(fs::exists(folder / "Flash.ocx.old"));
  EXPECT_TRUE(fs::exists(folder / "MyFlash.ocx"));
  EXPECT_TRUE(fs::is_directory(folder / "FlashDir.ocx"));  // folders are not files of the control
  // An empty mask, a folder that is not open and a folder that does not exist have one thing in
  // common: no matching file is left, so the answer is true and the setup may go on.
  EXPECT_TRUE(deleteFlashMask(opened, ""));
  EXPECT_TRUE(deleteFlashMask(TConfinedFolder(), "Flash*.ocx"));
  EXPECT_TRUE(deleteFlashMask(TConfinedFolder::openNamed(folder / "missing"), "Flash*.ocx"));
}

// The setup stays in the list but counts as finished. No process exists that could report its end,
// so waiting for one would keep the program from finishing.
TEST_F(PackageInstallation, ASetupThatCannotStartDoesNotHoldUpTheFinish) {
  setupStarts_ = false;
  auto row = downloaded("setup\\wmfdist11.exe", "WMFDist11", "setup");
  installation().installEntry(row->entry);
  EXPECT_EQ(setups_.count(), 1);
  EXPECT_TRUE(setups_.allFinished());
}

TEST(PackageInstallers, TrackTheirSetupsUntilTheyEnd) {
  std::vector<std::string> ended;
  IntfPtr<IShellExecuteCallback> late;
  {
    // The function is called with the action's name as each setup ends, while the list exists.
    TPackageInstallers setups([&](const std::string& action) { ended.push_back(action); });
    EXPECT_TRUE(setups.allFinished());  // none started
    IntfPtr<IShellExecuteCallback> flash = setups.add("FlashSetupAX");
    IntfPtr<IShellExecuteCallback> wmf = setups.add("WMFDist9");
    EXPECT_EQ(setups.count(), 2);
    EXPECT_FALSE(setups.allFinished());
    // Ending the second setup first shows that the list waits for all of them and not just for the
    // latest.
    wmf->ProcessFinished(0);
    EXPECT_FALSE(setups.allFinished());
    EXPECT_TRUE(Supports<IPackageInstaller>(wmf)->finished());
    // An exit code other than 0 finishes a setup as well; the list tracks whether the processes
    // ended, not whether they succeeded.
    flash->ProcessFinished(1);
    EXPECT_TRUE(setups.allFinished());
    // Handed to the outer variable so that the callback outlives the list, as it does when the
    // program closes while a setup still runs.
    late = setups.add("FlashSetup");
  }
  // The list is gone: a setup that ends afterwards reports to nobody.
  late->ProcessFinished(0);
  // In the order of their ending, not of their adding. "FlashSetup" is missing because its list
  // was gone when it ended.
  EXPECT_EQ(ended, (std::vector<std::string>{"WMFDist9", "FlashSetupAX"}));
}

// ---- Removal --------------------------------------------------------------------------------------------

struct TRemovalCase {
  const char* action;
  const char* name;
  Log expected;
};

// Registering actions are undone by unregistering the library, even when the install action was
// itself "unregister", and a driver action by uninstalling the driver. Setups and plain files have
// no reverse action and are only deleted. The server call fails here, so regsvr32 follows each
// time.
TEST_F(PackageInstallation, RemovingAFileRunsItsReverseAction) {
  const TRemovalCase cases[] = {
      {"", "data\\plain.dat", {}},
      {"register",
       "dlls\\r.dll",
       {"DllUnregisterServer <p>/dlls/r.dll", "start <sys>/regsvr32.exe /u /s <p>/dlls/r.dll"}},
      {"unregister",
       "dlls\\u.dll",
       {"DllUnregisterServer <p>/dlls/u.dll", "start <sys>/regsvr32.exe /u /s <p>/dlls/u.dll"}},
      {"outlookNewPlugin",
       "dlls\\bridge.dll",
       {"DllUnregisterServer <p>/dlls/bridge.dll", "start <sys>/regsvr32.exe /u /s <p>/dlls/bridge.dll"}},
      {"Driver_CbFS_X86", "drivers\\cbfs.sys", {"uninstallCbFSDriver"}},
      {"outlook", "dlls\\vdMSOfficeCOMAddIn.dll", {}},
      {"vdplugin", "dlls\\v.dll", {}},
      {"WMFDist9", "setup\\wmf.exe", {}},
  };
  TPackageInstallation run = installation();
  for (const TRemovalCase& c : cases) {
    SCOPED_TRACE(c.action);
    log_.clear();
    // With an empty base folder confinedPath gives the relative path with the separators of the
    // platform, which write and exists then put below the program folder.
    const fs::path relative = confinedPath({}, c.name);
    write(relative, "installed");
    TInstallFile file;
    file.name = c.name;
    file.action = c.action;
    run.removeFile(file);
    EXPECT_EQ(log_, c.expected);
    EXPECT_FALSE(exists(relative));
  }
}

// Demo mode holds back less here than when installing. The library is deleted without being
// unregistered, but the driver is still uninstalled and the add-in is still checked for being in
// use.
TEST_F(PackageInstallation, RemovingInDemoModeStillDeletesAndUninstallsTheDriver) {
  write("drivers/cbfs.sys", "driver");
  write("dlls/r.dll", "library");
  write("dlls/vdMSOfficeCOMAddIn.dll", "add-in");
  TPackageInstallation run = installation(true);
  for (auto [action, name] : {std::pair{"Driver_CbFS_X64", "drivers\\cbfs.sys"}, std::pair{"register", "dlls\\r.dll"},
                              std::pair{"outlook", "dlls\\vdMSOfficeCOMAddIn.dll"}}) {
    TInstallFile file;
    file.name = name;
    file.action = action;
    run.removeFile(file);
  }
  EXPECT_EQ(log_, (Log{"uninstallCbFSDriver", "TryAcceesToFile <p>/dlls/vdMSOfficeCOMAddIn.dll"}));
  EXPECT_FALSE(exists("drivers/cbfs.sys"));
  EXPECT_FALSE(exists("dlls/r.dll"));
  EXPECT_FALSE(exists("dlls/vdMSOfficeCOMAddIn.dll"));
}

TEST_F(PackageInstallation, TheOfficeAddInWaitsUntilOfficeLetsItGo) {
  TInstallFile file;
  // No action is set, so the name alone leads to the add-in's special treatment.
  file.name = "dlls\\vdMSOfficeCOMAddIn.dll";
  integration_.restartNeeded = false;

  // Office holds it twice; the user closes Office and says OK each time.
  write("dlls/vdMSOfficeCOMAddIn.dll", "add-in");
  // Each access attempt uses up one result. Two sharing violations bring two questions, and the
  // third attempt finds the file free, which gives the three attempts at the start of the log.
  integration_.accessResults = {ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION};
  questions_->answer("installer.officeRunning", mrOk);
  installation().removeFile(file);
  EXPECT_EQ(questions_->timesAsked("installer.officeRunning"), 2);
  EXPECT_EQ(log_,
            (Log{"TryAcceesToFile <p>/dlls/vdMSOfficeCOMAddIn.dll", "TryAcceesToFile <p>/dlls/vdMSOfficeCOMAddIn.dll",
                 "TryAcceesToFile <p>/dlls/vdMSOfficeCOMAddIn.dll", "UnRegisterMSOfficeSentToAddIn",
                 "DllUnregisterServer <p>/dlls/vdMSOfficeCOMAddIn.dll",
                 "start <sys>/regsvr32.exe /u /s <p>/dlls/vdMSOfficeCOMAddIn.dll", "UnRegisterMSOfficeSentToAddIn"}));
  EXPECT_FALSE(exists("dlls/vdMSOfficeCOMAddIn.dll"));

  // Cancel leaves the file alone.
  log_.clear();
  write("dlls/vdMSOfficeCOMAddIn.dll", "add-in");
  integration_.accessResults = {ERROR_SHARING_VIOLATION};
  questions_->answer("installer.officeRunning", mrCancel);
  installation().removeFile(file);
  // A single attempt and nothing after it: the add-in must not be unregistered when its file is
  // going to stay.
  EXPECT_EQ(log_, Log{"TryAcceesToFile <p>/dlls/vdMSOfficeCOMAddIn.dll"});
  EXPECT_TRUE(exists("dlls/vdMSOfficeCOMAddIn.dll"));
}

TEST_F(PackageInstallation, RemovalsStayInsideTheProgramFolder) {
  const fs::path outside = sandbox_.root() / "outside";
  fs::create_directories(outside);
  writeBinaryFile(outside / "user.txt", "user's file");
  writeBinaryFile(systemFolder() / "shared.dll", "system file");
  // The name "linked" looks like a folder of the program but leads outside, so checking the text
  // of a name is not enough; the path must be refused when it passes through a link.
  fs::create_directory_symlink(outside, program_ / "linked");
  // A link back into the program folder would let a name reach a file its text does not show: the lock.
  fs::create_directory_symlink(".", program_ / "samples");
  write("VendaloreInstall.lock", "the lock");
  write("plain.txt", "ours");

  // The version list's reader drops such names; the removal refuses them on its own too.
  TPackageInstallation run = installation();
  // In turn: climbing out with "..", an absolute path, a link to the outside, a drive letter, a
  // placeholder for the system folder and a link back inside. The action "register" makes an
  // accepted name show up in the log.
  for (const char* name : {"..\\outside\\user.txt", "/etc/hostname", "linked\\user.txt", "C:\\outside\\user.txt",
                           "%SYSTEM%\\shared.dll", "samples\\VendaloreInstall.lock"}) {
    TInstallFile file;
    file.name = name;
    file.action = "register";
    run.removeFile(file);
  }
  // The same removal reached through a whole package. Its one ordinary file must be deleted, which
  // shows that the refusals above come from the names and not from a removal that does nothing.
  TPackageElement element;
  element.id = "old";
  TInstallFile plain;
  plain.name = "plain.txt";
  plain.action = "register";
  element.files.push_back(plain);
  TPackageContext context;
  context.programFolder = program_;
  const TInstallPackage package(element, context);
  run.removeUncheckedPackages({&package});

  EXPECT_EQ(readBinaryFile(outside / "user.txt"), "user's file");
  EXPECT_EQ(readBinaryFile(systemFolder() / "shared.dll"), "system file");
  EXPECT_TRUE(fs::exists("/etc/hostname"));
  EXPECT_FALSE(exists("plain.txt"));
  // The lock survives although "samples" leads to it inside the program folder.
  EXPECT_EQ(readBinaryFile(program_ / "VendaloreInstall.lock"), "the lock");
  // Refused names run no action either; "%SYSTEM%" is only a folder name here.
  EXPECT_EQ(log_, (Log{"DllUnregisterServer <p>/%SYSTEM%/shared.dll",
                       "start <sys>/regsvr32.exe /u /s <p>/%SYSTEM%/shared.dll", "DllUnregisterServer <p>/plain.txt",
                       "start <sys>/regsvr32.exe /u /s <p>/plain.txt"}));
}

// A removed file's name that a folder holds names none of the package's files: the folder stays as it is
// (it was once renamed to ".bak" when it could not be deleted as a file).
TEST_F(PackageInstallation, AFolderAtARemovedFilesNameStaysAsItIs) {
  fs::create_directories(program_ / "docs");
  write("docs/mine.txt", "the user's document");
  TInstallFile file;
  file.name = "docs";
  // The name is inside the program folder and passes the check of the path, so it is the kind of
  // the entry, a folder where a file is expected, that has to stop the removal.
  installation().removeFile(file);
  EXPECT_EQ(readBinaryFile(program_ / "docs" / "mine.txt"), "the user's document");
  EXPECT_FALSE(exists("docs.bak"));
}

}  // namespace
}  // namespace vd

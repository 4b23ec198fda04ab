/*
 * Runs the registering, checking and unregistering of the StdVCL and Outlook bridge libraries on a
 * program folder filled with test libraries. The fixture's script answers for the entry points: it
 * fails, throws or reports a version as the test's fields say, and otherwise writes or deletes the
 * registry keys that the tested code reads back. The tests then compare the result word, the
 * recorded calls in their order, and what is left in the registry and on disk. In a nonzero word
 * the high byte names the library, 1 for StdVCL and 2 for the bridge, and the low byte the
 * outcome. The type library is remembered between reads, so tests reset it where an old answer
 * would mislead them.
 */
#include "lib/integration/vdLibraries.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "lib/common/vdScriptedQuestions.h"
#include "lib/integration/sysintCommon.h"
#include "lib/integration/vdGuidText.h"
#include "lib/integration/vdOutlookAPI.h"
#include "platform/ProgramStart.h"
#include "tests/lib/integration/ComTestHook.h"
#include "tests/lib/integration/IntegrationSandbox.h"
#include "tests/support/TestHelpers.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using platform::RegRoot;
using test::ComCall;

constexpr std::u16string_view kStdVCLKey = u"TypeLib\\{EE05DFE0-5549-11D0-9EA9-0020AF3D82DA}";
constexpr std::u16string_view kBridgeClassKey = u"CLSID\\{EEF4A1E1-E430-490B-B06C-AE52D61BEA6F}\\InprocServer32";

// Installs the test libraries under the client's names and scripts their entry points as the real ones
// behave: StdVCL registers its type library at `stdVCLVersion`, the bridge registers its class and reports
// `bridgeVersion`; `fail` names entry points that answer a failure.
class Libraries : public test::IntegrationSandbox {
 protected:
  // Both names get a copy of the same test library; the script tells them apart by file name
  // alone. The command line is emptied because NoOutlookSwitchLeavesTheBridgeAlone leaves an
  // argument behind, which must not reach a later test in the same process.
  void SetUp() override {
    IntegrationSandbox::SetUp();
    // A fatal failure in SetUp also keeps the test body from running, so no test goes on without
    // its libraries.
    ASSERT_FALSE(test::comLibraryFolder().empty());
    install("comlib_Full.so", "dlls/StdVCL40.dll");
    install("comlib_Full.so", "dlls/vdOutAPI.dll");
    resetStdVCLTypeLib();
    initializeOutlookAPI();
    setLibrariesCommandLine({});
    test::setComScript([this](const std::string& path, const std::string& entry, int32_t* major, int32_t* minor) {
      return script(path, entry, major, minor);
    });
  }
  void TearDown() override {
    // The script captures the fixture, so it is taken out before the fixture is destroyed.
    test::setComScript(nullptr);
    resetStdVCLTypeLib();
    IntegrationSandbox::TearDown();
  }

  // Overwrites a library already there, so a test can swap StdVCL40.dll for another test library
  // under the same name.
  void install(const std::string& library, const std::string& name) {
    fs::create_directories((programFolder() / name).parent_path());
    fs::copy_file(fs::path(test::comLibraryFolder()) / library, programFolder() / name,
                  fs::copy_options::overwrite_existing);
  }
  // Writes the three entries of one version, for 4.0 the keys 4.0, 4.0\0\win32 with the file's
  // path, and 4.0\FLAGS. Other versions stay registered beside it, so a caller that wants only one
  // must delete the rest. The title written here comes back in the message checked by
  // TypeLibraryCheckRaises.
  static void registerTypeLib(std::u16string_view version, const fs::path& file) {
    std::u16string key = std::u16string(kStdVCLKey) + u"\\" + std::u16string(version);
    createKey(RegRoot::LocalMachine, u"Software\\Classes\\" + key)
        .writeString(u"", u"Borland standard VCL type library");
    createKey(RegRoot::LocalMachine, u"Software\\Classes\\" + key + u"\\0\\win32").writeString(u"", file.u16string());
    createKey(RegRoot::LocalMachine, u"Software\\Classes\\" + key + u"\\FLAGS").writeString(u"", u"0");
  }

  // Exceptions and failures are decided before anything is written, so an entry point that fails
  // leaves the registry as it was. Entries are matched as the file name, a blank and the entry
  // point, such as "vdOutAPI.dll DllRegisterServerVD". A library with any other name succeeds and
  // changes nothing.
  int32_t script(const std::string& path, const std::string& entry, int32_t* major, int32_t* minor) {
    const std::string name = fs::path(path).filename().string();
    if (throwing == name + " " + entry) throw std::runtime_error("entry point failed");
    for (const auto& failing : fail)
      if (failing == name + " " + entry) return static_cast<int32_t>(0x80004005u);
    if (entry == "vdLibraryVersion") {
      *major = bridgeVersion.first;
      *minor = bridgeVersion.second;
      return 0;
    }
    // What gets this far is a registration unless it is DllUnregisterServer, so
    // DllRegisterServerVD and DllRegisterServer have the same effect.
    bool registering = entry != "DllUnregisterServer";
    if (name == "StdVCL40.dll") {
      // The whole tree goes, with every version in it. When 4.1 was there and the library now
      // registers as 4.0, only 4.0 remains.
      platform::RegKey::root(RegRoot::LocalMachine).deleteTree(u"Software\\Classes\\" + std::u16string(kStdVCLKey));
      if (registering) registerTypeLib(stdVCLVersion, path);
    } else if (name == "vdOutAPI.dll") {
      // Deletes the class key itself, one level above kBridgeClassKey, so that no empty class
      // stays behind after unregistering.
      platform::RegKey::root(RegRoot::LocalMachine)
          .deleteTree(u"Software\\Classes\\CLSID\\{EEF4A1E1-E430-490B-B06C-AE52D61BEA6F}");
      if (registering)
        createKey(RegRoot::LocalMachine, u"Software\\Classes\\" + std::u16string(kBridgeClassKey))
            .writeString(u"", fs::path(path).u16string());
    }
    return 0;
  }

  // The version under which the scripted StdVCL registers itself; the run accepts 4.0 and answers
  // 4.1 with 0x0103.
  std::u16string stdVCLVersion = u"4.0";
  // Major and minor as vdLibraryVersion reports them; 2.67 passes and 2.66 gives 0x0203.
  std::pair<int32_t, int32_t> bridgeVersion = {2, 67};
  std::vector<std::string> fail;
  // Holds one entry in the same form as those of `fail`. Empty matches no call, because the text
  // it is compared with contains at least the blank.
  std::string throwing;
};

// The order matters: StdVCL comes first, then the bridge. Only the bridge is asked for its version
// through an entry point; that of StdVCL is read from the type library it registered. The class
// can be created at the end because the script wrote the path of a library that loads.
TEST_F(Libraries, RegistrationRun) {
  EXPECT_EQ(registerLibraries(true, true), 0);
  EXPECT_EQ(test::comCalls(), (std::vector<ComCall>{{"StdVCL40.dll", "DllRegisterServerVD"},
                                                    {"vdOutAPI.dll", "DllRegisterServerVD"},
                                                    {"vdOutAPI.dll", "vdLibraryVersion"}}));
  EXPECT_EQ(createInprocClass(CLSID_vdOutlookBridgeClass), S_OK);
}

TEST_F(Libraries, FinalMessageUnlessSilent) {
  auto questions = std::make_shared<TScriptedQuestionHandler>();
  questions->answer("integration.librariesRegistered", mrOk);
  TQuestionHandlerScope scope(questions);
  EXPECT_EQ(registerLibraries(true, false), 0);
  ASSERT_EQ(questions->asked().size(), 1u);
  EXPECT_EQ(questions->asked()[0].text, u"All libraries were successfully registered.");
}

// Each case sets up its own StdVCL40.dll and failures, then runs the whole registration. Low byte
// 1 stands for a library that loaded but did not register, 2 for a file that is missing or cannot
// be loaded.
TEST_F(Libraries, FailingEntryPointsAndTheirWords) {
  struct Case {
    std::vector<std::string> fail;
    std::string throwing;
    std::string stdVCL;  // the test library StdVCL40.dll is made of; empty: missing; "junk": not a library
    uint16_t word;
    const char* why;
  };
  const Case cases[] = {
      {{"StdVCL40.dll DllRegisterServerVD"},
       "",
       "comlib_Full.so",
       0x0101,
       "a failing DllRegisterServerVD fails the step; DllRegisterServer is not tried"},
      {{}, "StdVCL40.dll DllRegisterServerVD", "comlib_Full.so", 0x0101, "an exception inside counts as failure"},
      {{}, "", "comlib_Plain.so", 0x0000, "without DllRegisterServerVD, DllRegisterServer registers"},
      {{}, "", "comlib_Bare.so", 0x0101, "no entry point at all"},
      {{}, "", "", 0x0102, "file missing"},
      {{}, "", "junk", 0x0102, "not a library"},
      {{"vdOutAPI.dll DllRegisterServerVD"}, "", "comlib_Full.so", 0x0201, "the bridge fails"},
  };
  for (const auto& c : cases) {
    // The file of the case before must go first, since the "file missing" case writes none of its
    // own.
    fs::remove(programFolder() / "dlls/StdVCL40.dll");
    if (c.stdVCL == "junk")
      writeFile(programFolder() / "dlls/StdVCL40.dll", "MZ not really");
    else if (!c.stdVCL.empty())
      install(c.stdVCL, "dlls/StdVCL40.dll");
    fail = c.fail;
    throwing = c.throwing;
    // Setting the script anew also starts a new list of calls, so the loop below sees those of
    // this case only.
    test::setComScript(
        [this](const std::string& p, const std::string& e, int32_t* a, int32_t* b) { return script(p, e, a, b); });
    // A type library remembered from an earlier case could otherwise pass for the one this case
    // registers.
    resetStdVCLTypeLib();
    EXPECT_EQ(registerLibraries(true, true), c.word) << c.why;
    // Limited to comlib_Full.so because it has DllRegisterServerVD, whose failure must not lead to
    // a second try. For comlib_Plain.so, which lacks it, DllRegisterServer is the right call.
    for (const auto& call : test::comCalls())
      EXPECT_FALSE(call.library == "StdVCL40.dll" && call.entry == "DllRegisterServer" && c.stdVCL == "comlib_Full.so")
          << c.why;
  }
}

// Calls the step for one library directly and not silently, so the failure is both returned as
// 0x0101 and shown once, with the library's full path in the text.
TEST_F(Libraries, ErrorMessageNamesTheLibrary) {
  fail = {"StdVCL40.dll DllRegisterServerVD"};
  auto questions = std::make_shared<TScriptedQuestionHandler>();
  TQuestionHandlerScope scope(questions);
  questions->answer("integration.libraryNotRegistered", mrOk);
  EXPECT_EQ(
      proceedLibrary((programFolder() / "dlls/StdVCL40.dll").u16string(), nullptr, libStdVCL, libModeRegister, false),
      0x0101);
  ASSERT_EQ(questions->asked().size(), 1u);
  EXPECT_EQ(questions->asked()[0].text,
            u"Library \"" + (programFolder() / "dlls/StdVCL40.dll").u16string() + u"\" could not be registered.");
  EXPECT_EQ(questions->asked()[0].kind, TQuestionKind::error);
}

// StdVCL and the bridge are each given a version that is off by one in the minor number while the
// other one is right, so the high byte must change from 1 to 2.
TEST_F(Libraries, VersionChecks) {
  stdVCLVersion = u"4.1";
  EXPECT_EQ(registerLibraries(true, true), 0x0103) << "StdVCL registered as 4.1, not 4.0";
  stdVCLVersion = u"4.0";
  bridgeVersion = {2, 66};
  // The type library was last read as 4.1. Forgetting it leaves the bridge's 2.66 as the only
  // thing that can decide this run.
  resetStdVCLTypeLib();
  EXPECT_EQ(registerLibraries(true, true), 0x0203);
}

// The remembered attributes say 4.1 while the library registers itself as 4.0. The first check
// after registering still sees minor version 1 instead of 0, so the library is registered a second
// time and read from the registry, which gives 4.0. The result is 0x0100 and not 0, because
// tryLibrary keeps the library's number in the high byte even on success.
TEST_F(Libraries, StaleCachedTypeLibraryIsReadAgain) {
  registerTypeLib(u"4.1", programFolder() / "dlls/StdVCL40.dll");
  TTLibAttr cached;
  // This read is what fills the memory with 4.1; without it there would be nothing stale to find.
  loadStdVCLTypeLib(&cached, false);
  ASSERT_EQ(cached.wMinorVerNum, 1);
  EXPECT_EQ(tryLibrary(&StdVCLTypeLibReader, u"dlls/StdVCL40.dll", true, 4, 0, libStdVCL, libModeRegister, true),
            0x0100);
  EXPECT_EQ(test::comCalls(),
            (std::vector<ComCall>{{"StdVCL40.dll", "DllRegisterServerVD"}, {"StdVCL40.dll", "DllRegisterServerVD"}}))
      << "registered once more after the stale read, then read afresh";
}

// A library named relative to the program is loaded from the program's folder, never from the working folder,
// where anyone may have put a file of that name.
TEST_F(Libraries, ALibraryIsLoadedFromTheProgramsFolderNeverFromTheWorkingFolder) {
  const fs::path planted = programFolder().parent_path() / "started-here";
  fs::create_directories(planted / "dlls");
  fs::copy_file(fs::path(test::comLibraryFolder()) / "comlib_Full.so", planted / "dlls/StdVCL40.dll");
  const fs::path previous = fs::current_path();
  fs::current_path(planted);
  std::vector<std::string> loaded;
  // The recorded calls are compared by file name only, which is the same in both folders, so the
  // full paths are gathered here before the usual script answers.
  test::setComScript([&](const std::string& path, const std::string& entry, int32_t* major, int32_t* minor) {
    loaded.push_back(path);
    return script(path, entry, major, minor);
  });
  const uint16_t word =
      tryLibrary(&StdVCLTypeLibReader, u"dlls/StdVCL40.dll", true, 4, 0, libStdVCL, libModeRegister, true);
  // Put back before the assertions: a failing ASSERT leaves the test at once, and the working
  // folder belongs to the whole process.
  fs::current_path(previous);
  // The mask drops the library number, so 0x0100 counts as done.
  EXPECT_EQ(word & 0xFF, libDone);
  ASSERT_FALSE(loaded.empty());
  for (const std::string& path : loaded) EXPECT_EQ(fs::path(path), programFolder() / "dlls/StdVCL40.dll");
  fs::remove_all(planted);
}

// The new copy is comlib_Plain.so while the present library is comlib_Full.so. The entry point
// used for registering therefore shows which of the two was loaded: DllRegisterServer can only
// mean that the new copy had already taken the old one's place.
TEST_F(Libraries, WaitingNewCopyReplacesTheLibrary) {
  install("comlib_Plain.so", "dlls/StdVCL40.dll.new");
  EXPECT_EQ(registerLibraries(true, true), 0);
  EXPECT_FALSE(fs::exists(programFolder() / "dlls/StdVCL40.dll.new"));
  auto calls = test::comCalls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], (ComCall{"StdVCL40.dll", "DllUnregisterServer"})) << "the present library is unregistered first";
  EXPECT_EQ(calls[1], (ComCall{"StdVCL40.dll", "DllRegisterServer"})) << "the new copy has no DllRegisterServerVD";
}

// While another process holds the library open, the waiting copy must not replace it. The run
// answers 0x0101 and both files stay, so a later run can try again.
TEST_F(Libraries, WaitingNewCopyAndALibraryInUse) {
  install("comlib_Plain.so", "dlls/StdVCL40.dll.new");
  const fs::path library = programFolder() / "dlls/StdVCL40.dll";
  const fs::path ready = programFolder() / "ready";
  // The shell opens the library ($1) as descriptor 3, creates the ready file ($2) and then becomes
  // sleep, which keeps the descriptor. Because of the exec the process number stays the same, so
  // the kill below ends the very process that holds the file.
  platform::StartResult holder = platform::startProgram(
      platform::findProgramInPath("sh"),
      {"-c", "exec 3<\"$1\"; : > \"$2\"; exec sleep 30", "sh", library.string(), ready.string()});
  ASSERT_TRUE(holder.started());
  // The ready file appears only after the library is open, so the run cannot start too early. The
  // wait ends after at most 500 rounds of 10 ms, about 5 seconds.
  for (int i = 0; i < 500 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(registerLibraries(true, true), 0x0101);
  ::kill(holder.pid, SIGKILL);
  EXPECT_TRUE(fs::exists(programFolder() / "dlls/StdVCL40.dll.new")) << "the new copy stays in place";
  EXPECT_TRUE(fs::exists(library)) << "and the library in use too";
}

// Everything is registered by hand first, so the check has nothing to complain about. The waiting
// copy and the obsolete vdOutXt.dll are there as work that a registering run would do and a check
// must leave undone.
TEST_F(Libraries, CheckOnlyRegistersAndRemovesNothing) {
  registerTypeLib(u"4.0", programFolder() / "dlls/StdVCL40.dll");
  createKey(RegRoot::LocalMachine, u"Software\\Classes\\" + std::u16string(kBridgeClassKey))
      .writeString(u"", (programFolder() / "dlls/vdOutAPI.dll").u16string());
  install("comlib_Plain.so", "dlls/StdVCL40.dll.new");
  writeFile(programFolder() / "dlls/vdOutXt.dll", "obsolete");
  auto questions = std::make_shared<TScriptedQuestionHandler>();
  TQuestionHandlerScope scope(questions);
  EXPECT_EQ(registerLibrariesInternal(libModeCheck, false), 0);
  EXPECT_EQ(test::comCalls(), (std::vector<ComCall>{{"vdOutAPI.dll", "vdLibraryVersion"}})) << "only the version asked";
  EXPECT_TRUE(fs::exists(programFolder() / "dlls/StdVCL40.dll.new"));
  EXPECT_TRUE(fs::exists(programFolder() / "dlls/vdOutXt.dll"));
  EXPECT_TRUE(questions->asked().empty()) << "no final message";

  // Now the bridge's class is gone. The check still answers 0, so in this mode the word alone does
  // not tell that the registration is missing.
  platform::RegKey::root(RegRoot::LocalMachine).deleteTree(u"Software\\Classes\\CLSID");
  EXPECT_EQ(registerLibrariesInternal(libModeCheck, true), 0);
  EXPECT_FALSE(keyExists(RegRoot::ClassesRoot, kBridgeClassKey)) << "an unregistered bridge is not repaired either";
}

// The first run shows a failing DllUnregisterServer of StdVCL as 0x0101; the second gets past
// StdVCL and ends with the bridge registered, although the run was meant to unregister.
TEST_F(Libraries, UnregisteringRunRepairsAnUnregisteredBridge) {
  registerTypeLib(u"4.0", programFolder() / "dlls/StdVCL40.dll");
  fail = {"StdVCL40.dll DllUnregisterServer"};
  EXPECT_EQ(registerLibraries(false, true), 0x0101) << "StdVCL could not be unregistered";

  fail = {};
  // StdVCL's unregistration that leaves its type library: the run goes on to the bridge.
  test::setComScript([this](const std::string& path, const std::string& entry, int32_t* major, int32_t* minor) {
    if (entry == "DllUnregisterServer" && fs::path(path).filename() == "StdVCL40.dll") return 0;
    return script(path, entry, major, minor);
  });
  EXPECT_EQ(registerLibraries(false, true), 0);
  // The bridge's DllUnregisterServer deletes its class key, yet its version is still asked. The
  // missing class then has it registered again, and the version is asked once more. The failed
  // call of the first run is not in the list, because setting the script started a new one.
  EXPECT_EQ(test::comCalls(), (std::vector<ComCall>{{"StdVCL40.dll", "DllUnregisterServer"},
                                                    {"vdOutAPI.dll", "DllUnregisterServer"},
                                                    {"vdOutAPI.dll", "vdLibraryVersion"},
                                                    {"vdOutAPI.dll", "DllRegisterServerVD"},
                                                    {"vdOutAPI.dll", "vdLibraryVersion"}}));
  EXPECT_TRUE(keyExists(RegRoot::ClassesRoot, kBridgeClassKey));
}

// With the bridge's file deleted, any attempt to handle it gives 0x0202, so a result of 0 proves
// that it was skipped. The switch works with either sign, in any mix of cases, and behind another
// argument.
TEST_F(Libraries, NoOutlookSwitchLeavesTheBridgeAlone) {
  fs::remove(programFolder() / "dlls/vdOutAPI.dll");
  EXPECT_EQ(registerLibraries(true, true), 0x0202);
  for (std::u16string_view argument : {u"/nooutlook", u"-NoOutlook"}) {
    setLibrariesCommandLine({u"update", std::u16string(argument)});
    EXPECT_EQ(registerLibraries(true, true), 0) << test::narrow(argument);
  }
  setLibrariesCommandLine({u"nooutlook"});
  EXPECT_EQ(registerLibraries(true, true), 0x0202) << "a switch needs its - or /";
}

// Only vdQERN_lib.dll is a real library here; the other two are plain text and are deleted all the
// same. The script writes nothing for vdQERN_lib.dll, so the type library and interface keys
// vanish through the clean-up itself and not through an entry point.
TEST_F(Libraries, ObsoleteLibrariesGo) {
  install("comlib_Full.so", "dlls/vdQERN_lib.dll");
  writeFile(programFolder() / "dlls/vdOutXt.dll", "old");
  writeFile(programFolder() / "dlls/vdOutlookAPI_lib.dll", "old");
  createKey(RegRoot::LocalMachine, u"Software\\Classes\\TypeLib\\{0097870C-F72D-4D83-83FE-677D64BF15B1}\\1.0");
  createKey(RegRoot::LocalMachine, u"Software\\Classes\\Interface\\{EB4CA0EB-370B-45EE-845C-44A2DC307BE7}");
  // One key lies in the user's hive, as the clean-up has to cover both. ClassesRoot shows the two
  // hives merged, so the checks below find a key left in either.
  createKey(RegRoot::CurrentUser, u"Software\\Classes\\Interface\\{9F027E79-D774-4091-9989-5AF6BDDD6671}");
  createKey(RegRoot::LocalMachine, u"Software\\Classes\\Interface\\{00000000-0000-0000-0000-000000000001}");
  EXPECT_EQ(registerLibraries(true, true), 0);
  for (const char* file : {"dlls/vdQERN_lib.dll", "dlls/vdOutXt.dll", "dlls/vdOutlookAPI_lib.dll"})
    EXPECT_FALSE(fs::exists(programFolder() / file)) << file;
  // The obsolete library is unregistered before anything else is called, while its file is still
  // there to be loaded.
  EXPECT_EQ(test::comCalls().front(), (ComCall{"vdQERN_lib.dll", "DllUnregisterServer"}));
  EXPECT_FALSE(keyExists(RegRoot::ClassesRoot, u"TypeLib\\{0097870C-F72D-4D83-83FE-677D64BF15B1}"));
  EXPECT_FALSE(keyExists(RegRoot::ClassesRoot, u"Interface\\{EB4CA0EB-370B-45EE-845C-44A2DC307BE7}"));
  EXPECT_FALSE(keyExists(RegRoot::ClassesRoot, u"Interface\\{9F027E79-D774-4091-9989-5AF6BDDD6671}"));
  EXPECT_TRUE(keyExists(RegRoot::ClassesRoot, u"Interface\\{00000000-0000-0000-0000-000000000001}"))
      << "other interfaces stay";
}

// The libraries lie in "dlls" of the program folder, which others may write: a "dlls" planted as a link to a
// folder elsewhere once had files there named like obsolete libraries deleted. Nothing is deleted or renamed
// through it now.
TEST_F(Libraries, NothingGoesThroughADllsFolderThatIsALink) {
  const fs::path outside = root() / "outside";
  fs::create_directories(outside);
  writeFile(outside / "vdOutXt.dll", "somebody's file");
  writeFile(outside / "vdOutlookAPI_lib.dll", "another file");
  // The two files above would be deleted as obsolete; this one would be renamed to StdVCL40.dll as
  // a waiting new copy.
  writeFile(outside / "StdVCL40.dll.new", "a third file");
  fs::remove_all(programFolder() / "dlls");
  fs::create_directory_symlink(outside, programFolder() / "dlls");
  // The result word is left open on purpose: what counts is that the files outside keep their
  // names and contents.
  registerLibraries(true, true);
  EXPECT_EQ(test::readFile(outside / "vdOutXt.dll"), "somebody's file");
  EXPECT_EQ(test::readFile(outside / "vdOutlookAPI_lib.dll"), "another file");
  EXPECT_EQ(test::readFile(outside / "StdVCL40.dll.new"), "a third file");
  EXPECT_FALSE(fs::exists(outside / "StdVCL40.dll")) << "nothing renamed there";
}

// The bridge's path follows from the servers registered for the machine and the user. With none it
// is the relative default, with one or two equal ones that file, and with two different files it
// is empty. Each change is followed by initializeOutlookAPI, so that the path is worked out
// afresh.
TEST_F(Libraries, BridgeLibraryPath) {
  const fs::path machine = programFolder() / "dlls/vdOutAPI.dll";
  const fs::path user = programFolder() / "user/vdOutAPI.dll";
  install("comlib_Full.so", "user/vdOutAPI.dll");
  // This class is not the one in kBridgeClassKey, so the script's registering and unregistering of
  // the bridge does not touch it.
  auto setServer = [](RegRoot root, const fs::path& path) {
    createKey(root, u"Software\\Classes\\CLSID\\{2F1D588F-497F-48C0-8F03-12DDCA646A54}\\InprocServer32")
        .writeString(u"", path.u16string());
  };
  initializeOutlookAPI();
  EXPECT_EQ(vdOutlookAPI_LibraryName(), u"dlls/vdOutAPI.dll") << "nothing registered";
  setServer(RegRoot::LocalMachine, machine);
  initializeOutlookAPI();
  EXPECT_EQ(vdOutlookAPI_LibraryName(), machine.u16string());
  setServer(RegRoot::CurrentUser, machine);
  initializeOutlookAPI();
  EXPECT_EQ(vdOutlookAPI_LibraryName(), machine.u16string()) << "both at the same file";
  setServer(RegRoot::CurrentUser, programFolder() / "user/missing.dll");
  initializeOutlookAPI();
  EXPECT_EQ(vdOutlookAPI_LibraryName(), machine.u16string()) << "a registration whose file is missing counts as none";
  setServer(RegRoot::CurrentUser, user);
  initializeOutlookAPI();
  EXPECT_EQ(vdOutlookAPI_LibraryName(), u"") << "two different files";
  // An empty path counts as a missing bridge: high byte 2, low byte 2.
  EXPECT_EQ(registerLibraries(true, true), 0x0202);
  platform::RegKey::root(RegRoot::LocalMachine).deleteTree(u"Software\\Classes\\CLSID");
  initializeOutlookAPI();
  EXPECT_EQ(vdOutlookAPI_LibraryName(), user.u16string()) << "only the user's";
}

// Goes through the failures in the order in which a class is looked up: no key, a key without a
// server, a server whose file is missing, and a file that is there but is no library. The key is
// written again each time, and the new path replaces the old one.
TEST_F(Libraries, InprocClassAnswers) {
  const std::u16string key = u"Software\\Classes\\" + std::u16string(kBridgeClassKey);
  EXPECT_EQ(createInprocClass(CLSID_vdOutlookBridgeClass), REGDB_E_CLASSNOTREG);
  createKey(RegRoot::LocalMachine, key);
  EXPECT_EQ(createInprocClass(CLSID_vdOutlookBridgeClass), REGDB_E_CLASSNOTREG) << "no server named";
  createKey(RegRoot::LocalMachine, key).writeString(u"", (programFolder() / "gone.dll").u16string());
  EXPECT_EQ(createInprocClass(CLSID_vdOutlookBridgeClass), CO_E_DLLNOTFOUND);
  writeFile(programFolder() / "junk.dll", "junk");
  createKey(RegRoot::LocalMachine, key).writeString(u"", (programFolder() / "junk.dll").u16string());
  EXPECT_EQ(createInprocClass(CLSID_vdOutlookBridgeClass), CO_E_ERRORINDLL);
}

// initializeTypeLib takes the minor version before the major one, so 0, 4 means 4.0, while
// LoadRegTypeLib below takes the major first. The flag before them decides whether a problem
// raises; without it the library simply stays empty.
TEST_F(Libraries, TypeLibraryCheckRaises) {
  TypeLibPtr library;
  TTLibAttr* attributes = nullptr;
  EXPECT_THROW(initializeTypeLib(LIBID_StdVCL, library, attributes, true, 0, 4), EOleSysError) << "not registered";
  EXPECT_NO_THROW(initializeTypeLib(LIBID_StdVCL, library, attributes, false, 0, 4));
  EXPECT_FALSE(library);

  // Version 4.1 is found for a request of 4.0, since the major version matches. It is the check
  // afterwards that rejects the minor version and names both in its message.
  registerTypeLib(u"4.1", programFolder() / "dlls/StdVCL40.dll");
  try {
    initializeTypeLib(LIBID_StdVCL, library, attributes, true, 0, 4);
    ADD_FAILURE() << "no exception";
  } catch (const EAPITypeLibException& e) {
    EXPECT_STREQ(e.what(),
                 "Invalid version of type library (Borland standard VCL type library - "
                 "{EE05DFE0-5549-11D0-9EA9-0020AF3D82DA}, needed: 4.0, active: 4.1).");
  }
  // The exception leaves the library and its attributes filled, so the caller still has to release
  // them with finalizeTypeLib, which empties both.
  ASSERT_TRUE(library);
  EXPECT_EQ(attributes->syskind, SYS_WIN32);
  finalizeTypeLib(library, attributes);
  EXPECT_FALSE(library);
  EXPECT_EQ(attributes, nullptr);

  registerTypeLib(u"5.0", programFolder() / "dlls/gone.dll");
  // With 4.1 gone only 5.0 is registered. A request for 4.0 then finds nothing, and one for 5.0
  // gets as far as the missing file.
  platform::RegKey::root(RegRoot::LocalMachine)
      .deleteTree(u"Software\\Classes\\" + std::u16string(kStdVCLKey) + u"\\4.1");
  EXPECT_EQ(LoadRegTypeLib(LIBID_StdVCL, 4, 0, 0, library), TYPE_E_LIBNOTREGISTERED) << "another major version";
  EXPECT_EQ(LoadRegTypeLib(LIBID_StdVCL, 5, 0, 0, library), TYPE_E_CANTLOADLIBRARY) << "its file is missing";
}

// Either case is read, but the text written is always upper case. The rejected texts are empty,
// without braces, with an X in place of a hex digit, and with a plus where a hyphen belongs.
TEST(GuidText, BothWays) {
  EXPECT_EQ(GUIDToString(LIBID_StdVCL), u"{EE05DFE0-5549-11D0-9EA9-0020AF3D82DA}");
  auto parsed = StringToGUID(u"{ee05dfe0-5549-11d0-9ea9-0020af3d82da}");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(GUIDToString(*parsed), u"{EE05DFE0-5549-11D0-9EA9-0020AF3D82DA}");
  for (std::u16string_view bad : {u"", u"EE05DFE0-5549-11D0-9EA9-0020AF3D82DA",
                                  u"{EE05DFE0-5549-11D0-9EA9-0020AF3D82DX}", u"{EE05DFE0+5549-11D0-9EA9-0020AF3D82DA}"})
    EXPECT_FALSE(StringToGUID(bad)) << test::narrow(bad);
}

}  // namespace
}  // namespace vd

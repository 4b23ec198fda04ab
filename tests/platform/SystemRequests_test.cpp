// The requests this program makes of the system itself: running a program as the administrator through
// pkexec, and restarting the computer through the login manager. Each case records what would run
// (tests/support/SystemRequestRecorder.h); nothing here runs pkexec or restarts the machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/Elevation.h"
#include "platform/NotDoneRequests.h"
#include "platform/Restart.h"
#include "platform/Sandbox.h"
#include "platform/SystemRequests.h"
#include "tests/support/SystemRequestRecorder.h"

namespace vd::platform {
namespace {

namespace fs = std::filesystem;
using test::TSystemRequestRecorder;

// Sets (or, with nothing, removes) environment variables for its lifetime.
class TEnvironment {
 public:
  // Copies each old value before changing it, as getenv's pointer may not survive setenv. An
  // absent value removes the variable, while an empty string sets it to empty. Give each name
  // once: the destructor restores in the same order, so a second entry for a name would put back
  // the first entry's value.
  TEnvironment(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      previous_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
      if (value) ::setenv(name, value->c_str(), 1);
      else ::unsetenv(name);
    }
  }
  // Runs also when an ASSERT leaves the test early, so the next test finds the environment as it
  // was.
  ~TEnvironment() {
    for (const auto& [name, value] : previous_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> previous_;
};

// ---- The runner itself -------------------------------------------------------------------------------------

// The default runner (which the test main replaces): a program from PATH, run without a shell, its output
// caught when asked; a program that is not there is not started.
TEST(SystemRequests, TheDefaultRunnerRunsFromThePathAndCatchesWhatWasSaid) {
  // An empty runner selects the default one, and the call hands back the runner that was in place.
  // Despite its name, guard restores nothing by itself: it has to be passed to
  // setSystemRequestRunner again, or later tests would run real programs.
  const SystemRequestRunner guard = setSystemRequestRunner({});
  EXPECT_TRUE(systemProgramInstalled("sh"));
  EXPECT_FALSE(systemProgramInstalled("no-such-program-here"));
  // The shell text is a single argument, so its quotes and semicolons reach sh whole. It writes to
  // both output streams and the expected text has both lines, so standard error is caught along
  // with standard output.
  const SystemRequestResult said = runSystemRequest({"sh", {"-c", "echo said; echo >&2 'and \"this\"'; exit 4"}, true});
  const SystemRequestResult missing = runSystemRequest({"no-such-program-here", {}, true});
  setSystemRequestRunner(guard);
  EXPECT_TRUE(said.started);
  EXPECT_EQ(said.exitCode, 4);
  EXPECT_EQ(said.output, "said\nand \"this\"\n");
  EXPECT_FALSE(missing.started);
}

// A program of the same name in a folder of the user's PATH, or in the working folder with "." in PATH, is never
// taken for the system's own: the request runs the one in the system's folders.
TEST(SystemRequests, TheProgramsComeFromTheSystemsFoldersOnly) {
  const SystemRequestRunner guard = setSystemRequestRunner({});
  const fs::path planted = sandboxRoot() / "planted";
  const fs::path marker = sandboxRoot() / "planted-ran";
  fs::create_directories(planted);
  // The first name also exists in the system's folders and shows which copy runs; the second is
  // planted only here and shows whether the lookup for installed programs is misled.
  for (const char* name : {"sh", "vd-only-planted"}) {
    std::ofstream(planted / name) << "#!/bin/sh\ntouch '" << marker.string() << "'\nexit 9\n";
    fs::permissions(planted / name, fs::perms::owner_all);
  }
  const fs::path startFolder = fs::current_path();
  // The first PATH names the planted folder outright; the second reaches it through ".", which
  // works only while that folder is the working folder.
  for (const std::string& path : {planted.string() + ":/usr/bin:/bin", std::string(".:/usr/bin:/bin")}) {
    TEnvironment environment{{"PATH", path}};
    // The working folder belongs to the whole process, so it is changed just around the two calls
    // and set back before the checks.
    fs::current_path(planted);
    const SystemRequestResult ran = runSystemRequest({"sh", {"-c", "exit 4"}, true});
    const bool plantedInstalled = systemProgramInstalled("vd-only-planted");
    fs::current_path(startFolder);
    EXPECT_TRUE(ran.started) << path;
    EXPECT_EQ(ran.exitCode, 4) << path << ": the system's sh ran";
    EXPECT_FALSE(fs::exists(marker)) << path << ": the planted one never ran";
    EXPECT_FALSE(plantedInstalled) << path << ": a program only in the user's folders is not installed";
  }
  setSystemRequestRunner(guard);
}

// ---- Running a program as the administrator ----------------------------------------------------------------

class ElevationTest : public ::testing::Test {
 protected:
  // runElevated refuses a program that is missing or not executable before it asks anything, so an
  // executable file has to be there. Its content does not matter, as the recorder keeps it from
  // being run.
  void SetUp() override {
    fs::create_directories(program_.parent_path());
    std::ofstream(program_) << "#!/bin/sh\n";
    fs::permissions(program_, fs::perms::owner_all);
  }
  const fs::path program_ = sandboxRoot() / "opt" / "VendaloreInstall";
  const fs::path folder_ = "/opt/vendalore";
  // The installer's own arguments, in order, each whole: a blank or a quote inside one stays inside it.
  const std::vector<std::u16string> arguments_ = {u"update", u"host=a b", u"param=\"x\"", u""};
};

// Each case compares the whole argument list, so order counts: env, the folder, the variables, the
// program, then its arguments. The first case gives /usr/bin/env --chdir=/opt/vendalore DISPLAY=:5
// XAUTHORITY=/run/user/7/xauth, then the program's path and the four arguments. env is needed
// because pkexec starts its program with a minimal environment and in the target user's home
// folder.
TEST_F(ElevationTest, PkexecRunsTheProgramWithItsArgumentsAndItsDisplay) {
  const fs::path home = sandboxRoot() / "home";
  fs::create_directories(home);
  // The second case sets no XAUTHORITY and expects this file's path, found through the HOME that
  // each case sets.
  std::ofstream(home / ".Xauthority") << "cookie";
  struct Case {
    std::optional<std::string> display, authority, platform;
    std::vector<std::string> handedOn;  // what env is told between the folder and the program
    const char* why;
  } cases[] = {
      {":5", "/run/user/7/xauth", std::nullopt, {"DISPLAY=:5", "XAUTHORITY=/run/user/7/xauth"}, "an X display"},
      {":5",
       std::nullopt,
       std::nullopt,
       {"DISPLAY=:5", "XAUTHORITY=" + (home / ".Xauthority").string()},
       "root's home has no cookie for the user's display: the user's own is named"},
      {std::nullopt, std::nullopt, "offscreen", {"QT_QPA_PLATFORM=offscreen"}, "Qt draws without a display"},
  };
  for (const Case& c : cases) {
    // Naming these variables in every case, absent ones included, keeps the values of the machine
    // running the test out of the result.
    TEnvironment environment{
        {"DISPLAY", c.display}, {"XAUTHORITY", c.authority}, {"QT_QPA_PLATFORM", c.platform}, {"HOME", home.string()}};
    // Made anew in each round, so the count of requests below starts from zero. With no answer
    // set, the run ends with exit code 0.
    TSystemRequestRecorder system({"pkexec"});
    ASSERT_TRUE(elevationSupport().available) << c.why;
    const ElevatedRun run = runElevated(program_, arguments_, folder_);
    EXPECT_EQ(run.outcome, ElevationOutcome::ran) << c.why;
    EXPECT_EQ(run.exitCode, 0) << c.why;
    const std::vector<SystemRequest> requests = system.requests();
    ASSERT_EQ(requests.size(), 1u) << c.why;
    EXPECT_EQ(requests[0].program, "pkexec");
    std::vector<std::string> expected = {"/usr/bin/env", "--chdir=/opt/vendalore"};
    expected.insert(expected.end(), c.handedOn.begin(), c.handedOn.end());
    expected.insert(expected.end(), {program_.string(), "update", "host=a b", "param=\"x\"", ""});
    EXPECT_EQ(requests[0].arguments, expected) << c.why;
    EXPECT_TRUE(notDoneRequests(u"Elevation").empty()) << "a run that happened is no request left undone";
  }
}

// pkexec ends with the program's own exit code, or with 126 when the user cancelled and 127 when the user may
// not, nobody could be asked or pkexec failed; its words tell these apart from a program (or env) that ended
// with 126 or 127 itself.
TEST_F(ElevationTest, TheAnswerFollowsWhatPkexecSaid) {
  // With a platform named, no display is needed, so each row is decided by pkexec's answer alone.
  TEnvironment environment{{"QT_QPA_PLATFORM", "offscreen"}};
  // The words pkexec puts before its own errors. Exit code 127 with them means failed, while 127
  // with no output is the program's own code and means ran; 126 is split the same way between
  // refused and ran.
  const std::string error = "Error executing command as another user: ";
  // An exitCode of -1 in the result means that the program did not run. An empty reasonHolds is
  // found in any text, so for the rows that ran it is the check on reason.empty() that counts.
  struct Case {
    SystemRequestResult pkexec;
    ElevationOutcome outcome;
    int exitCode;
    const char* reasonHolds;
    const char* why;
  } cases[] = {
      {{true, 0, {}}, ElevationOutcome::ran, 0, "", "the elevated installer updated"},
      {{true, 3, {}}, ElevationOutcome::ran, 3, "", "the elevated installer's own failure is its exit code"},
      {{true, kPkexecDismissed, error + "Request dismissed\n"}, ElevationOutcome::refused, -1, "cancelled",
       "the user cancelled the password dialog"},
      {{true, kPkexecNotAuthorized, error + "Not authorized\n\nThis incident has been reported.\n"},
       ElevationOutcome::failed, -1, "authentication failed", "the user may not"},
      {{true, kPkexecNotAuthorized, error + "No authentication agent found.\n"}, ElevationOutcome::failed, -1,
       "No authentication agent is running", "nobody was asked: no agent runs"},
      {{true, kPkexecNotAuthorized, {}}, ElevationOutcome::ran, kPkexecNotAuthorized, "",
       "the elevated installer itself ended with 127"},
      {{true, kPkexecDismissed, "something the installer said\n"}, ElevationOutcome::ran, kPkexecDismissed, "",
       "the elevated installer itself ended with 126"},
      {{false, -1, {}}, ElevationOutcome::failed, -1, "could not be started", "pkexec could not be started"},
  };
  for (const Case& c : cases) {
    TSystemRequestRecorder system({"pkexec"});
    system.answer([&](const SystemRequest&) { return c.pkexec; });
    const ElevatedRun run = runElevated(program_, arguments_, folder_);
    EXPECT_EQ(run.outcome, c.outcome) << c.why;
    EXPECT_EQ(run.exitCode, c.exitCode) << c.why;
    EXPECT_EQ(run.reason.empty(), c.outcome == ElevationOutcome::ran) << c.why;
    // Widens one char at a time, which is right only for ASCII; the expected texts here are ASCII.
    const std::u16string holds(c.reasonHolds, c.reasonHolds + std::strlen(c.reasonHolds));
    EXPECT_NE(run.reason.find(holds), std::u16string::npos) << c.why;
  }
}

// A missing or unrunnable installer is said as such, never as a failed password: nothing is asked.
TEST_F(ElevationTest, AMissingOrUnrunnableProgramIsToldAsSuch) {
  TEnvironment environment{{"QT_QPA_PLATFORM", "offscreen"}};
  const fs::path unrunnable = sandboxRoot() / "opt" / "NotRunnable";
  std::ofstream(unrunnable) << "#!/bin/sh\n";
  fs::permissions(unrunnable, fs::perms::owner_read | fs::perms::owner_write);
  for (const fs::path& program : {sandboxRoot() / "opt" / "Missing", unrunnable}) {
    TSystemRequestRecorder system({"pkexec"});
    // What env says when it cannot run the program after the authentication.
    system.answer([&](const SystemRequest&) {
      // This answer would count as a run that ended with 127, since pkexec's own error words are
      // absent. The failed outcome below therefore has to come from a check made before anything
      // is asked.
      return SystemRequestResult{true, kPkexecNotAuthorized, "/usr/bin/env: No such file or directory\n"};
    });
    const ElevatedRun run = runElevated(program, arguments_, folder_);
    EXPECT_EQ(run.outcome, ElevationOutcome::failed) << program;
    EXPECT_NE(run.reason.find(u"missing or cannot be run"), std::u16string::npos) << program;
    EXPECT_EQ(run.reason.find(u"authentication"), std::u16string::npos) << program;
    EXPECT_TRUE(system.requests().empty()) << "nobody is asked for a password for a program that cannot run";
  }
}

// Where nothing can elevate, nothing runs: the request is recorded as not done, with the reason.
TEST_F(ElevationTest, WithoutPkexecOrADisplayNothingRunsAndTheRequestIsRecorded) {
  // Each row lacks one thing: the first has a display but no pkexec, the second has pkexec but
  // neither a display nor a Qt platform. reasonHolds is the word that the reason has to name.
  struct Case {
    bool pkexec;
    std::optional<std::string> display, platform;
    const char* reasonHolds;
  } cases[] = {
      {false, ":0", std::nullopt, "pkexec"},
      {true, std::nullopt, std::nullopt, "DISPLAY"},
  };
  // Records pile up over the rounds, so one is expected after the first and two after the second,
  // with the newest at the back.
  int recorded = 0;
  for (const Case& c : cases) {
    TEnvironment environment{{"DISPLAY", c.display}, {"QT_QPA_PLATFORM", c.platform}};
    TSystemRequestRecorder system;
    if (c.pkexec) system.install("pkexec");
    const ElevationSupport support = elevationSupport();
    EXPECT_FALSE(support.available) << c.reasonHolds;
    EXPECT_NE(support.reason.find(std::u16string(c.reasonHolds, c.reasonHolds + std::strlen(c.reasonHolds))),
              std::u16string::npos)
        << c.reasonHolds;
    const ElevatedRun run = runElevated(program_, arguments_, folder_);
    EXPECT_EQ(run.outcome, ElevationOutcome::failed);
    EXPECT_EQ(run.reason, support.reason);
    EXPECT_TRUE(system.requests().empty()) << "nothing was run";
    const std::vector<NotDoneRequest> records = notDoneRequests(u"Elevation");
    ASSERT_EQ(records.size(), static_cast<size_t>(++recorded));
    // Arguments are numbered from 1 and the empty fourth one keeps its entry, so the record tells
    // the whole request.
    const NotDoneDetails expected = {{u"Program", program_.u16string()}, {u"Folder", folder_.u16string()},
                                     {u"Argument1", u"update"},          {u"Argument2", u"host=a b"},
                                     {u"Argument3", u"param=\"x\""},     {u"Argument4", u""},
                                     {u"Reason", support.reason}};
    EXPECT_EQ(records.back().action, u"runas");
    EXPECT_EQ(records.back().details, expected);
  }
}

// env would take a path with a "=" for a variable and run the next argument instead.
TEST_F(ElevationTest, AProgramPathThatEnvWouldMisreadIsNotRun) {
  TEnvironment environment{{"QT_QPA_PLATFORM", "offscreen"}};
  TSystemRequestRecorder system({"pkexec"});
  // The first path would make env set a variable named /opt/a and run /bin/sh, the argument after
  // it, as the administrator. The second names no folder, and env would search PATH for it.
  for (const fs::path& program : {fs::path("/opt/a=b/VendaloreInstall"), fs::path("VendaloreInstall")}) {
    const ElevatedRun run = runElevated(program, {u"/bin/sh"}, folder_);
    EXPECT_EQ(run.outcome, ElevationOutcome::failed) << program;
  }
  EXPECT_TRUE(system.requests().empty());
}

// ---- Restarting the computer -------------------------------------------------------------------------------

const std::vector<std::string> kCanReboot = {"--system",
                                             "--print-reply",
                                             "--reply-timeout=5000",
                                             "--dest=org.freedesktop.login1",
                                             "/org/freedesktop/login1",
                                             "org.freedesktop.login1.Manager.CanReboot"};
// The boolean is the login manager's interactive flag, which lets the user be asked for a
// password. The reply can wait on that, and it gets 120000 ms where CanReboot gets 5000.
const std::vector<std::string> kReboot = {"--system",
                                          "--print-reply",
                                          "--reply-timeout=120000",
                                          "--dest=org.freedesktop.login1",
                                          "/org/freedesktop/login1",
                                          "org.freedesktop.login1.Manager.Reboot",
                                          "boolean:true"};

// restartSupport asks CanReboot once and reads the word in the printed reply. "yes" and
// "challenge" (allowed after authentication) count as available; "no", "na", an error or a reply
// without a word do not, and each of these gives a reason. The row with exit code 0 but no word
// shows that the exit code alone does not decide.
TEST(Restart, TheLoginManagerSaysWhetherThisUserMayRestart) {
  struct Case {
    bool dbusSend;
    SystemRequestResult answer;
    bool available;
    const char* reasonHolds;
  } cases[] = {
      {true, TSystemRequestRecorder::loginManagerReply("yes"), true, ""},
      {true, TSystemRequestRecorder::loginManagerReply("challenge"), true, ""},
      {true, TSystemRequestRecorder::loginManagerReply("no"), false, "does not let this user"},
      {true, TSystemRequestRecorder::loginManagerReply("na"), false,
       "cannot restart this computer (it answered \"na\")"},
      {true,
       TSystemRequestRecorder::loginManagerError("org.freedesktop.DBus.Error.ServiceUnknown: The name "
                                                 "org.freedesktop.login1 was not provided by any .service files"),
       false, "does not answer: Error org.freedesktop.DBus.Error.ServiceUnknown"},
      {true,
       {true, 1, "Failed to open connection to \"system\" message bus: Failed to connect to socket\n"},
       false,
       "does not answer: Failed to open connection"},
      {true, {true, 0, "method return with nothing in it\n"}, false, "cannot restart this computer"},
      {false, {}, false, "dbus-bin"},
  };
  for (const Case& c : cases) {
    TSystemRequestRecorder system;
    if (c.dbusSend) system.install("dbus-send");
    system.answer([&](const SystemRequest&) { return c.answer; });
    const RestartSupport support = restartSupport();
    EXPECT_EQ(support.available, c.available) << c.reasonHolds;
    const std::u16string holds(c.reasonHolds, c.reasonHolds + std::strlen(c.reasonHolds));
    EXPECT_NE(support.reason.find(holds), std::u16string::npos) << c.reasonHolds;
    const std::vector<SystemRequest> requests = system.requests();
    // Without dbus-send there is nothing to ask with, so the row's answer goes unused and there is
    // no request to look at.
    if (!c.dbusSend) {
      EXPECT_TRUE(requests.empty());
      continue;
    }
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].program, "dbus-send");
    EXPECT_EQ(requests[0].arguments, kCanReboot);
    EXPECT_TRUE(requests[0].captureOutput);
  }
}

// restartComputer sends Reboot without asking CanReboot first: exactly one request is recorded in
// each row. A refusal passes on the error from the login manager's answer, and a dbus-send that
// does not start gives a reason that names dbus-bin.
TEST(Restart, TheRestartIsAskedOfTheLoginManagerAndARefusalIsTold) {
  struct Case {
    SystemRequestResult answer;
    bool accepted;
    const char* reasonHolds;
  } cases[] = {
      {{true, 0, "method return time=1 sender=:1.2 -> destination=:1.9 serial=8 reply_serial=2\n"}, true, ""},
      {TSystemRequestRecorder::loginManagerError("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired: "
                                                 "Interactive authentication required."),
       false, "refused to restart the computer: Error org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"},
      {{false, -1, {}}, false, "dbus-bin"},
  };
  for (const Case& c : cases) {
    // dbus-send counts as installed in each row, so the last one covers a program that is found
    // but fails to start.
    TSystemRequestRecorder system({"dbus-send"});
    system.answer([&](const SystemRequest&) { return c.answer; });
    const RestartRequest restart = restartComputer();
    EXPECT_EQ(restart.accepted, c.accepted) << c.reasonHolds;
    const std::u16string holds(c.reasonHolds, c.reasonHolds + std::strlen(c.reasonHolds));
    EXPECT_NE(restart.reason.find(holds), std::u16string::npos) << c.reasonHolds;
    const std::vector<SystemRequest> requests = system.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].program, "dbus-send");
    EXPECT_EQ(requests[0].arguments, kReboot);
  }
}

}  // namespace
}  // namespace vd::platform

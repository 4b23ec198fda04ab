/*
 * Tests how registration ends: finishRegistration may ask about a restart, starts the client with
 * a mutex name among its parameters, and returns a TWaitingThread that reports whether the mutex
 * was taken. For the main test this program starts itself again as the client, so the mutex is
 * really shared between two processes. The outcome arrives as a task on the dispatcher, so a test
 * has to run that queue, through waitForEnd or processPending, before it can see one. The question
 * tests replace the user and the login manager with scripted answers and look only at the recorded
 * calls.
 */
#include "installer/registration/RegistrationFinish.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/vdDispatcher.h"
#include "lib/common/vdScriptedQuestions.h"
#include "platform/CodePage.h"
#include "platform/NamedMutex.h"
#include "platform/Processes.h"
#include "platform/ProgramStart.h"
#include "platform/Sandbox.h"
#include "tests/support/SystemRequestRecorder.h"
#include "tools/updaterun/HeadlessRunHost.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The client stand-in: this test program started once more with "/loginmutex=<name>" among its arguments and
// the starting test's sandbox in VD_LOGIN_STUB_ROOT. After VD_LOGIN_STUB_DELAY_MS it creates the mutex and
// holds it until it is ended (at most a minute). Skipped in a normal run.
TEST(LoginClientStub, TakesTheLoginMutex) {
  const char* root = std::getenv("VD_LOGIN_STUB_ROOT");
  if (root == nullptr) GTEST_SKIP() << "runs only as the client stand-in";
  // The kernel separates the arguments in this file with NUL characters, hence the delimiter
  // passed to getline below.
  std::ifstream commandLine("/proc/self/cmdline", std::ios::binary);
  std::string argument;
  std::u16string name;
  while (std::getline(commandLine, argument, '\0')) {
    // 12 is the length of "/loginmutex=", so what remains is the bare mutex name.
    if (argument.rfind("/loginmutex=", 0) == 0) name = platform::toWide(argument.substr(12));
  }
  ASSERT_FALSE(name.empty());
  ::setenv("VENDALORE_ROOT", root, 1);
  const char* delay = std::getenv("VD_LOGIN_STUB_DELAY_MS");
  std::this_thread::sleep_for(std::chrono::milliseconds(delay != nullptr ? std::atoi(delay) : 0));
  platform::NamedMutex mutex = platform::NamedMutex::create(name, true);
  ASSERT_TRUE(mutex.isOpen());
  // The process has to stay alive to keep the mutex; normally the destructor of ClientStartingLink
  // ends it long before the minute is over.
  std::this_thread::sleep_for(60s);
}

// A link whose client is the stand-in above, started with an argument vector as the installer starts it.
class ClientStartingLink : public test::THeadlessLink {
 public:
  void startClient(std::u16string_view extraParameters) override {
    // Recorded before the early return, so tests that start no process still see the call.
    calls.push_back("client " + platform::fromWide(extraParameters));
    if (!startsStub) return;
    ::setenv("VD_LOGIN_STUB_ROOT", platform::sandboxRoot().c_str(), 1);
    ::setenv("VD_LOGIN_STUB_DELAY_MS", std::to_string(stubDelayMs).c_str(), 1);
    // The resolved path of the running test program. It is kept in a member because the destructor
    // passes it along with the pid.
    program = fs::read_symlink("/proc/self/exe");
    // The filter limits the new process to the stub test. The environment variables are set in
    // this process for the child to inherit, and the root is removed right afterwards so that this
    // process itself would still skip that test.
    const platform::StartResult started = platform::startProgram(
        program, {"--gtest_filter=LoginClientStub.TakesTheLoginMutex", platform::fromWide(extraParameters)});
    ::unsetenv("VD_LOGIN_STUB_ROOT");
    if (started.started()) pid = started.pid;
  }
  void restartWindows() override { calls.push_back("restart"); }

  ~ClientStartingLink() override {
    if (pid != 0) {
      platform::terminateProcess(pid, program);
      platform::waitForProcessEnd(pid, 10000);
    }
  }

  bool startsStub = false;
  int stubDelayMs = 0;
  std::vector<std::string> calls;
  fs::path program;
  int pid = 0;
};

// Runs the user-interface thread's tasks until the wait has ended (or a generous limit has passed).
std::optional<bool> waitForEnd(std::optional<bool>& ended, std::chrono::seconds limit = 120s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition also holds once the deadline has passed, so a wait that never reports returns an
  // empty optional and fails the comparison instead of hanging the test run.
  dispatcherWaitUntil(vdDispatcher(),
                      [&] { return ended.has_value() || std::chrono::steady_clock::now() > deadline; });
  return ended;
}

TEST(LoginMutexName, EightLettersOrDigits) {
  std::set<std::u16string> names;
  for (int i = 0; i < 300; ++i) {
    const std::u16string name = makeLoginMutexName();
    ASSERT_EQ(name.size(), 8u);
    for (const char16_t c : name) {
      EXPECT_TRUE((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'));
    }
    names.insert(name);
  }
  // With 62 possible characters in 8 places, repeats among 300 names are practically impossible; a
  // generator that restarts from the same state would fall far below this bound.
  EXPECT_GT(names.size(), 290u) << "names are drawn afresh";
}

TEST(RegistrationFinish, TheWaitEndsWhenTheStartedClientTakesTheMutex) {
  ClientStartingLink link;
  link.startsStub = true;
  link.stubDelayMs = 1500;
  std::optional<bool> ended;
  const auto started = std::chrono::steady_clock::now();
  // The callback writes to ended by reference. The wait is declared after both ended and link, so
  // it is destroyed first and cannot report into a variable that is gone.
  std::unique_ptr<TWaitingThread> wait = finishRegistration(link, false, [&](bool taken) { ended = taken; });
  ASSERT_NE(wait, nullptr);
  ASSERT_EQ(link.calls.size(), 1u);
  EXPECT_EQ(link.calls[0], "client /loginmutex=" + platform::fromWide(wait->mutexName()));
  ASSERT_NE(link.pid, 0) << "the client stand-in started";
  EXPECT_EQ(waitForEnd(ended), std::optional<bool>(true));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms) << "not before the client took the mutex";
}

TEST(RegistrationFinish, AClientThatNeverTakesTheMutexEndsTheWaitWhenThePollsRunOut) {
  std::optional<bool> ended;
  // No process knows this fresh name, so all 5 polls, 10 ms apart, find nothing and the wait
  // reports false.
  TWaitingThread wait(makeLoginMutexName(), [&](bool taken) { ended = taken; }, 5, 10ms);
  EXPECT_EQ(waitForEnd(ended), std::optional<bool>(false));
}

TEST(RegistrationFinish, AWaitThatGoesFirstReportsNothing) {
  std::optional<bool> ended;
  {
    // A single poll after 1 ms is over well within the sleep. The scope then destroys the wait
    // while its report is still queued; running the queue afterwards must not call the callback,
    // whose captures may no longer exist in real use.
    TWaitingThread wait(makeLoginMutexName(), [&](bool taken) { ended = taken; }, 1, 1ms);
    std::this_thread::sleep_for(50ms);  // the end is posted but not yet run
  }
  vdDispatcher().processPending();
  EXPECT_FALSE(ended.has_value());
}

// The restart is offered only where the computer's login manager lets this user restart it; elsewhere the
// question says why and offers only to start the client.
TEST(RegistrationFinish, TheRestartQuestionComesFirstWithForceReboot) {
  struct Case {
    bool loginManager;  // the login manager answers that this user may restart
    int answer;
    std::vector<std::string> calls;
    const char* why;
  };
  const std::vector<Case> cases = {
      {true, mrRetry, {"restart", "client"}, "restart, then the client starts (the machine goes down anyway)"},
      {true, mrNo, {"client"}, "later: the client starts"},
      {false, mrNo, {"client"}, "no restart to be had: only the client's start is offered"},
  };
  for (const Case& c : cases) {
    // Stands in for dbus-send, so the answer about restarting comes from the table and not from
    // the computer running the test.
    test::TSystemRequestRecorder system({"dbus-send"});
    system.answer([&](const platform::SystemRequest&) {
      return c.loginManager ? test::TSystemRequestRecorder::loginManagerReply("yes")
                            : test::TSystemRequestRecorder::loginManagerError(
                                  "org.freedesktop.DBus.Error.ServiceUnknown: The name org.freedesktop.login1 was not "
                                  "provided by any .service files");
    });
    auto script = std::make_shared<TScriptedQuestionHandler>();
    script->answer(kRestartQuestion, c.answer);
    TQuestionHandlerScope scope(script);
    ClientStartingLink link;
    std::unique_ptr<TWaitingThread> wait = finishRegistration(link, true, [](bool) {});
    std::vector<std::string> calls;
    // Keeps the word before the first blank, because the mutex name after "client" is random.
    // "restart" has no blank: find returns npos and substr keeps the whole word.
    for (const std::string& call : link.calls) calls.push_back(call.substr(0, call.find(' ')));
    EXPECT_EQ(calls, c.calls) << c.why;
    EXPECT_NE(wait, nullptr) << c.why;
    // Must stop the test on failure, since at(0) below needs a recorded question.
    ASSERT_EQ(script->timesAsked(kRestartQuestion), 1) << c.why;
    const TQuestion asked = script->asked().at(0);
    std::vector<std::u16string> buttons;
    for (const TQuestionButton& button : asked.buttons) buttons.push_back(button.caption);
    // The order counts: starting the client now is always the first button, and the restart is
    // added behind it only when the login manager allows it.
    std::vector<std::u16string> offered = {u"No, I will do it later. Start Vendalore now."};
    if (c.loginManager) offered.push_back(u"Yes, close all running applications and restart system.");
    EXPECT_EQ(buttons, offered) << c.why;
    if (c.loginManager) {
      EXPECT_TRUE(asked.detail.empty()) << c.why;
    } else {
      EXPECT_NE(asked.detail.find(u"cannot be restarted from here: The computer's login manager (logind) does not "
                                  u"answer: Error org.freedesktop.DBus.Error.ServiceUnknown"),
                std::u16string::npos)
          << c.why;
    }
  }
}

// Without the flag the client is started and waited for straight away; the scripted handler is
// there only to prove that nothing was asked.
TEST(RegistrationFinish, NoQuestionWithoutForceReboot) {
  auto script = std::make_shared<TScriptedQuestionHandler>();
  TQuestionHandlerScope scope(script);
  ClientStartingLink link;
  EXPECT_NE(finishRegistration(link, false, [](bool) {}), nullptr);
  EXPECT_TRUE(script->asked().empty());
}

}  // namespace
}  // namespace vd

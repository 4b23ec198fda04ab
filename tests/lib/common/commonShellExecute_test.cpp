/*
 * Runs real shell scripts through shellExecuteBackground and checks the shell's answer, the exit
 * code callback and what finalizing does to work still under way. The fixture writes scripts and
 * documents into a temporary folder and swaps the desktop opener, so a document is recorded
 * instead of opened. An exit code arrives as a task posted to the current dispatcher, and the
 * callback runs only when that task is run, by processPending on the default dispatcher or by hand
 * from HoldingDispatcher. Dispatcher, call hooks and opener are process-wide, so teardown resets
 * all three.
 */
#include "lib/common/commonShellExecute.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/vdDispatcher.h"
#include "platform/ShellOpen.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Stores each exit code together with the thread that delivered it, so a test can check where the
// callback ran as well as what it got. Both vectors grow under one lock, and the getters return
// copies that can be compared without holding it.
class RecordingCallback : public TInterfacedObject, public IShellExecuteCallback {
 public:
  void ProcessFinished(uint32_t exitCode) override {
    std::lock_guard guard(lock_);
    codes_.push_back(exitCode);
    threads_.push_back(std::this_thread::get_id());
  }
  std::vector<uint32_t> codes() {
    std::lock_guard guard(lock_);
    return codes_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard guard(lock_);
    return threads_;
  }

 private:
  std::mutex lock_;
  std::vector<uint32_t> codes_;
  std::vector<std::thread::id> threads_;
};

using vd::test::readFile;

// Whether the condition holds within ten seconds.
bool eventually(const std::function<bool()>& condition) { return vd::test::waitUntil(condition, 10000); }

// A temporary folder with small programs, and a desktop opener that records what it was handed.
class ShellExecuteTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = test::makeTempFolder();
    // The lambda captures the fixture, so the opener must be put back before the fixture goes
    // away. It may run on another thread, hence the lock around the list and the atomic answer.
    previousOpener_ = platform::setDesktopOpener([this](const std::string& target) {
      std::lock_guard guard(lock_);
      opened_.push_back(target);
      return openerAnswer_.load();
    });
  }
  void TearDown() override {
    // Finalizing comes before the opener is replaced, which gives background work up to five
    // seconds to end while the fixture it reports to still exists.
    shellExecuteFinalize(5000);
    setDispatcher(nullptr);
    setShellExecuteCallHooks(nullptr, nullptr);
    platform::setDesktopOpener(previousOpener_);
    // The programs started are not waited for: one may still be writing its marker.
    test::removeTempFolder(folder_);
  }

  // A program: a shell script with the given body.
  std::u16string program(const char* name, const std::string& body) {
    const fs::path path = folder_ / name;
    // The unnamed stream closes at the end of this statement, so the script is complete on disk
    // before it is made executable and started.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path.u16string();
  }
  // The content is irrelevant. What counts is that the file exists and has no execute permission,
  // which sets it apart from what program() makes.
  std::u16string document(const char* name) {
    std::ofstream(folder_ / name) << "text";
    return (folder_ / name).u16string();
  }
  std::vector<std::string> opened() {
    std::lock_guard guard(lock_);
    return opened_;
  }

  fs::path folder_;
  // What the recording opener replies; false plays a desktop that has no program for the document.
  std::atomic<bool> openerAnswer_{true};

 private:
  std::mutex lock_;
  std::vector<std::string> opened_;
  platform::DesktopOpener previousOpener_;
};

// Passing a result variable makes the call wait, so each case is finished before the next begins.
// By the ShellExecute convention a result above 32 means success and a smaller one is an error
// code.
TEST_F(ShellExecuteTest, WaitsForTheShellsAnswer) {
  const auto marker = folder_ / "ran";
  const std::u16string script = program("write", "printf '%s|' \"$@\" > '" + marker.string() + "'");
  struct Case {
    std::u16string verb;
    std::u16string file;
    bool expected;
    int result;  // 0: any result above 32
    const char* why;
  } cases[] = {
      {u"open", script, true, 0, "a program"},
      {u"", script, true, 0, "the default verb"},
      {u"runas", script, true, 0, "a refused elevation starts the program again without it"},
      {u"open", document("notes.txt"), true, 0, "a document goes to the desktop"},
      {u"open", (folder_ / "missing.txt").u16string(), false, platform::SE_ERR_FNF, "no such file"},
      {u"print", document("other.txt"), true, 0, "a refused verb on an existing file: again with the default"},
      {u"runas", document("bad.exe"), false, platform::SE_ERR_ACCESSDENIED, "but not for a damaged program"},
      {u"open", u"javascript:alert(1)", false, platform::SE_ERR_ACCESSDENIED, "never opened"},
  };
  for (const auto& c : cases) {
    int result = 12345;
    EXPECT_EQ(shellExecuteBackground(c.verb, c.file, result), c.expected) << c.why;
    if (c.result == 0) {
      EXPECT_GT(result, 32) << c.why;
    } else {
      EXPECT_EQ(result, c.result) << c.why;
    }
  }
  // The list is exact and in table order: other.txt shows up once although its print verb was
  // refused first, and neither the damaged program nor the script URL got as far as the opener.
  EXPECT_EQ(opened(), (std::vector<std::string>{(folder_ / "notes.txt").string(), (folder_ / "other.txt").string()}));
}

TEST_F(ShellExecuteTest, ParametersReachTheProgramOneEach) {
  const auto marker = folder_ / "args";
  // The working folder is written first and the arguments second, so once the arguments are
  // readable the .pwd file is already finished. printf repeats its format for each argument, which
  // ends every one with a bar and shows where it was split.
  const std::u16string script = program("args", "pwd > '" + marker.string() + ".pwd'; printf '%s|' \"$@\" > '" +
                                                    marker.string() + "'");
  fs::create_directory(folder_ / "work");
  int result = -1;
  // The blank, the quotes and the semicolon would each change meaning if a shell parsed the line
  // again; here they must arrive as plain text. The last argument goes in as one UTF-16 unit and
  // comes out as the two UTF-8 bytes C3 A9.
  ASSERT_TRUE(shellExecuteBackground(u"open", script, {u"a b", u"\"quoted\"", u"; rm -rf x", u"\u00E9"},
                                     folder_ / "work", &result));
  ASSERT_TRUE(eventually([&] { return fs::exists(marker); }));
  // The shell creates the marker before printf fills it, so its existence alone is not enough and
  // the content is polled too.
  EXPECT_TRUE(eventually([&] { return readFile(marker) == "a b|\"quoted\"|; rm -rf x|\xC3\xA9|"; }))
      << readFile(marker);
  EXPECT_EQ(readFile(marker.string() + ".pwd"), (folder_ / "work").string() + "\n");
}

TEST_F(ShellExecuteTest, WithoutAResultTheCallReturnsAtOnce) {
  // Shared with the opener, which may still run on an abandoned thread after the test.
  auto release = std::make_shared<std::atomic<bool>>(false);
  // The opener blocks until the flag is set after the measurement, so a call that waited for its
  // answer would be held up here. The lambda owns a share of the flag, which therefore lives as
  // long as the opener does.
  platform::setDesktopOpener([release](const std::string&) {
    while (!*release) std::this_thread::sleep_for(5ms);
    return true;
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(shellExecuteBackground(u"open", document("slow.txt"), {}, {}, nullptr));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "did not wait for a slow opener";
  *release = true;
}

TEST_F(ShellExecuteTest, TheCallHooksFrameTheWait) {
  std::vector<std::string> calls;
  // The hooks bracket the wait for the answer, and the second is told whether that wait ended. A
  // call without a result variable has nothing to wait for, so the list stays at two entries.
  setShellExecuteCallHooks([&] { calls.push_back("begin"); },
                           [&](bool ended) { calls.push_back(ended ? "end" : "end (failed)"); });
  int result = -1;
  shellExecuteBackground(u"open", document("a.txt"), result);
  EXPECT_EQ(calls, (std::vector<std::string>{"begin", "end"}));
  shellExecuteBackground(u"open", document("b.txt"), {}, {}, nullptr);
  EXPECT_EQ(calls.size(), 2u) << "no wait, no hooks";
}

TEST_F(ShellExecuteTest, TheExitCodeReachesTheCallbackOnTheDeliveringThread) {
  IntfPtr<RecordingCallback> callback(new RecordingCallback);
  int result = -1;
  ASSERT_TRUE(shellExecuteBackground(u"open", program("three", "exit 3"), {}, {},
                                     IntfPtr<IShellExecuteCallback>(callback.get()), &result));
  EXPECT_GT(result, 32);
  // The condition pumps the queue itself, because the callback runs inside processPending. That is
  // also why the recorded thread is the test's own.
  EXPECT_TRUE(eventually([&] {
    vdDispatcher().processPending();
    return !callback->codes().empty();
  }));
  EXPECT_EQ(callback->codes(), std::vector<uint32_t>{3});
  EXPECT_EQ(callback->threads(), std::vector<std::thread::id>{std::this_thread::get_id()});
  EXPECT_EQ(vdDispatcher().processPending(), 0) << "delivered once";
}

// A dispatcher that keeps what is posted, as the program's event loop would until it gets to it.
class HoldingDispatcher : public IvdDispatcher {
 public:
  void synchronize(TDispatcherTask task) override { task(); }
  void post(TDispatcherTask task) override {
    std::lock_guard guard(lock);
    posted.push_back(std::move(task));
  }
  // Runs nothing and reports nothing, so a completion stays in the list until a test calls it.
  int processPending(std::chrono::milliseconds) override { return 0; }
  bool isUIThread() const override { return true; }
  // Whether a task was posted within a few seconds.
  bool waitForPost() {
    // The task is posted from another thread while this one polls, so each look at the list takes
    // the lock.
    return eventually([&] {
      std::lock_guard guard(lock);
      return !posted.empty();
    });
  }
  std::mutex lock;
  std::vector<TDispatcherTask> posted;
};

TEST_F(ShellExecuteTest, TheInstalledDispatcherTakesTheCompletions) {
  HoldingDispatcher dispatcher;
  setDispatcher(&dispatcher);
  IntfPtr<RecordingCallback> callback(new RecordingCallback);
  ASSERT_TRUE(shellExecuteBackground(u"", program("seven", "exit 7"), {}, {},
                                     IntfPtr<IShellExecuteCallback>(callback.get())));
  ASSERT_TRUE(dispatcher.waitForPost());
  EXPECT_TRUE(callback->codes().empty()) << "nothing runs before the dispatcher's thread runs the task";
  setDispatcher(nullptr);
  // With the holding dispatcher removed, vdDispatcher() is the default one again, and its empty
  // queue shows that the completion went to the installed dispatcher alone.
  EXPECT_EQ(vdDispatcher().processPending(), 0) << "the default queue was not used";
  dispatcher.posted[0]();
  EXPECT_EQ(callback->codes(), std::vector<uint32_t>{7});
}

TEST_F(ShellExecuteTest, ACompletionArrivingAfterFinalizeDoesNothing) {
  HoldingDispatcher dispatcher;
  setDispatcher(&dispatcher);
  IntfPtr<RecordingCallback> callback(new RecordingCallback);
  ASSERT_TRUE(shellExecuteBackground(u"", program("five", "exit 5"), {}, {},
                                     IntfPtr<IShellExecuteCallback>(callback.get())));
  ASSERT_TRUE(dispatcher.waitForPost());
  shellExecuteFinalize(5000);
  // The posted task can still be called after finalizing, but it must notice that and leave the
  // callback alone.
  dispatcher.posted[0]();
  EXPECT_TRUE(callback->codes().empty());
  // One reference is the local pointer, the other belongs to the task still kept in the
  // dispatcher.
  EXPECT_EQ(callback->RefCount(), 2) << "held by the posted task only";
}

TEST_F(ShellExecuteTest, ADocumentHasNoProgramToWaitFor) {
  IntfPtr<RecordingCallback> callback(new RecordingCallback);
  int result = -1;
  ASSERT_TRUE(shellExecuteBackground(u"open", document("doc.txt"), {}, {},
                                     IntfPtr<IShellExecuteCallback>(callback.get()), &result));
  // The thread ends without a completion: finishing waits for nothing.
  const auto started = std::chrono::steady_clock::now();
  // The limit is ten seconds, so returning in under five shows that the thread had ended by
  // itself.
  shellExecuteFinalize(10000);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(vdDispatcher().processPending(), 0);
  EXPECT_TRUE(callback->codes().empty());
  EXPECT_EQ(callback->RefCount(), 1) << "the held callback was let go";
}

TEST_F(ShellExecuteTest, FinalizeStopsWaitingForRunningPrograms) {
  IntfPtr<RecordingCallback> callback(new RecordingCallback);
  // exec turns the shell into sleep, so no second process is left behind, and the redirections
  // keep the sleeping program off the test's own input and output.
  ASSERT_TRUE(shellExecuteBackground(u"open", program("long", "exec sleep 20 </dev/null >/dev/null 2>&1"), {}, {},
                                     IntfPtr<IShellExecuteCallback>(callback.get())));
  // Gives the program time to start, so that finalizing meets a wait that is already running.
  std::this_thread::sleep_for(100ms);
  const auto started = std::chrono::steady_clock::now();
  shellExecuteFinalize();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(vdDispatcher().processPending(), 0);
  EXPECT_TRUE(callback->codes().empty());
}

TEST_F(ShellExecuteTest, FinalizeWaitsNoLongerThanItsTimeout) {
  // Shared with the opener, which may still run on an abandoned thread after the test.
  auto release = std::make_shared<std::atomic<bool>>(false);
  platform::setDesktopOpener([release](const std::string&) {
    while (!*release) std::this_thread::sleep_for(5ms);
    return true;
  });
  ASSERT_TRUE(shellExecuteBackground(u"open", document("stuck.txt"), {}, {}, nullptr));
  const auto started = std::chrono::steady_clock::now();
  // The opener stays stuck until the flag is set below, so only the 200 ms limit can end this
  // wait. The lower bound proves that it did wait, with some slack for the clock.
  shellExecuteFinalize(200);
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, 150ms);
  EXPECT_LT(waited, 3s);
  *release = true;
}

TEST_F(ShellExecuteTest, SafeModuleOpensWithOpen) {
  EXPECT_TRUE(shellExecuteSafeModule(document("report.pdf")));
  EXPECT_FALSE(shellExecuteSafeModule((folder_ / "missing.pdf").u16string()));
  // The document exists in this case, so the failure can only come from the opener's answer.
  openerAnswer_ = false;
  EXPECT_FALSE(shellExecuteSafeModule(document("unknown.xyz"))) << "no program for it";
}

}  // namespace
}  // namespace vd

/*
 * Checks how RunAs starts a program with raised rights through pkexec, with a recorder that
 * answers in pkexec's place and keeps the requests. An exit code of the program itself, such as 2,
 * is handed on as runAsStarted, while 126 and 127 become runAsRefused and runAsFailed with exit
 * code -1 and a reason. If pkexec is absent, nothing is started and the request is listed among
 * those not done.
 */
#include "lib/integration/vdRunAs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/NotDoneRequests.h"
#include "tests/lib/integration/IntegrationSandbox.h"
#include "tests/support/SystemRequestRecorder.h"

namespace vd {
namespace {

class RunAsTest : public test::IntegrationSandbox {
 protected:
  std::u16string program() const { return programFolder().u16string() + u"/VendaloreInstall.exe"; }
  // The installer's own arguments, in order, each whole: a blank or a quote inside one stays inside it.
  const std::vector<std::u16string> arguments_ = {u"update", u"host=a b", u"param=\"x\"", u""};
};

// pkexec runs the program with the same arguments and waits for it; its answer becomes RunAs's result.
TEST_F(RunAsTest, TheProgramRunsThroughPkexecWithItsOwnArguments) {
  // The program is there to be run.
  const std::filesystem::path file(program());
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "#!/bin/sh\n";
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  // The elevated program shows its windows on this display.
  const char* display = std::getenv("DISPLAY");
  // Copied into a string, because the setenv below may invalidate the pointer that getenv
  // returned.
  const std::optional<std::string> previous = display ? std::optional<std::string>(display) : std::nullopt;
  ::setenv("DISPLAY", ":7", 1);
  // Puts DISPLAY back even when an ASSERT leaves the test early, and removes it if it was not set
  // before.
  struct Restore {
    const std::optional<std::string>& previous;
    ~Restore() { previous ? ::setenv("DISPLAY", previous->c_str(), 1) : ::unsetenv("DISPLAY"); }
  } restore{previous};
  struct Case {
    platform::SystemRequestResult pkexec;
    int result;
    int exitCode;
    const char* why;
  } cases[] = {
      {test::TSystemRequestRecorder::pkexecEnds(0), runAsStarted, 0, "it ran and updated"},
      {test::TSystemRequestRecorder::pkexecEnds(2), runAsStarted, 2, "it ran, and its downloads failed"},
      {test::TSystemRequestRecorder::pkexecEnds(126), runAsRefused, -1, "the user cancelled the authentication"},
      {test::TSystemRequestRecorder::pkexecEnds(127), runAsFailed, -1, "the user may not"},
  };
  for (const Case& c : cases) {
    // A new recorder for each case, so that exactly one request is expected below.
    test::TSystemRequestRecorder system({"pkexec"});
    system.answer([&](const platform::SystemRequest&) { return c.pkexec; });
    ASSERT_TRUE(RunAsAvailable());
    TRunAsDetails details;
    EXPECT_EQ(RunAs(program(), programFolder().u16string(), arguments_, &details), c.result) << c.why;
    EXPECT_EQ(details.exitCode, c.exitCode) << c.why;
    EXPECT_EQ(details.reason.empty(), c.result == runAsStarted) << c.why;
    const std::vector<platform::SystemRequest> requests = system.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::vector<std::string>& words = requests[0].arguments;
    ASSERT_GE(words.size(), 5u);
    // The last five words are the program and its four arguments; what stands before them belongs
    // to pkexec. The empty argument must keep its place.
    const std::vector<std::string> tail(words.end() - 5, words.end());
    EXPECT_EQ(tail, (std::vector<std::string>{test::narrow(program()), "update", "host=a b", "param=\"x\"", ""}));
    // pkexec gives the program a reduced environment, so the display has to travel as a word of
    // the command.
    EXPECT_NE(std::find(words.begin(), words.end(), "DISPLAY=:7"), words.end());
  }
  EXPECT_TRUE(platform::notDoneRequests(u"Elevation").empty());
}

// Without pkexec nothing runs: the request is recorded and refused as failed, with the reason.
TEST_F(RunAsTest, WithoutPkexecTheRequestIsRecordedAndNothingRuns) {
  // Without a list of programs the recorder offers no pkexec.
  test::TSystemRequestRecorder system;
  std::u16string why;
  EXPECT_FALSE(RunAsAvailable(&why));
  EXPECT_NE(why.find(u"pkexec"), std::u16string::npos);
  TRunAsDetails details;
  EXPECT_EQ(RunAs(program(), programFolder().u16string(), arguments_, &details), runAsFailed);
  EXPECT_EQ(details.reason, why);
  EXPECT_TRUE(system.requests().empty());

  auto requests = platform::notDoneRequests(u"Elevation");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].action, u"runas");
  // Arguments are numbered from 1, and the empty fourth one still gets its entry.
  const platform::NotDoneDetails expected = {{u"Program", program()},
                                             {u"Folder", programFolder().u16string()},
                                             {u"Argument1", u"update"},
                                             {u"Argument2", u"host=a b"},
                                             {u"Argument3", u"param=\"x\""},
                                             {u"Argument4", u""},
                                             {u"Reason", why}};
  EXPECT_EQ(requests[0].details, expected);
}

}  // namespace
}  // namespace vd

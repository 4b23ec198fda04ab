/*
 * Starts small shell scripts and system programs through startProgram and checks the error, exit
 * code, pid and captured output it reports. Scripts are written to disk by writeFile just before
 * they run, and they report back through a file, their exit code or their output streams. With
 * wait set, the result already holds the exit code when startProgram returns; without it the code
 * arrives later through onExit. Two further lookups are covered: finding a program in the PATH,
 * and reading from PKEXEC_UID which user asked for root. Tests that change the process's current
 * folder or environment undo that themselves, because both are shared by the whole test process.
 */
#include "platform/ProgramStart.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/Sandbox.h"
#include "tests/support/TestHelpers.h"

namespace vd::platform {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary that closes at the end of its statement, so the text is on disk and no
// write handle is left when the script starts. Linux refuses to execute a file that is still open
// for writing.
fs::path writeFile(const fs::path& path, const std::string& text, fs::perms perms) {
  std::ofstream(path) << text;
  fs::permissions(path, perms);
  return path;
}

// Mode 0700 against 0600. With no execute bit set at all, even root gets EACCES, so the permission
// case holds for any user running the tests.
constexpr auto kExecutable = fs::perms::owner_all;
constexpr auto kNotExecutable = fs::perms::owner_read | fs::perms::owner_write;

// Writes its working folder and then each argument on a line of its own into the file named by $1, and
// ends with the exit code $2.
fs::path reportScript() {
  // The loop runs over "$@" without a shift, so the output path and the exit code are listed too,
  // right after the working folder.
  return writeFile(
      sandboxRoot() / "report.sh",
      "#!/bin/sh\nout=$1\ncode=$2\npwd > \"$out\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out\"; "
      "done\nexit $code\n",
      kExecutable);
}

TEST(ProgramStart, FailuresAreReportedAsFailures) {
  const auto root = sandboxRoot();
  fs::create_directories(root / "folder");
  const auto plain = writeFile(root / "plain.txt", "#!/bin/sh\nexit 0\n", kNotExecutable);
  // The literal is split because E is a hex digit: written as one string, the escape would swallow
  // it and read 7FE instead of 7F.
  const auto garbage = writeFile(root / "garbage",
                                 "\x7f"
                                 "ELF but not really",
                                 kExecutable);
  const auto script = writeFile(root / "ok.sh", "#!/bin/sh\nexit 0\n", kExecutable);
  // An empty workingFolder means that none is asked for. The last two cases use a script that can
  // run, so their error can come from the folder alone.
  struct Case {
    fs::path program;
    fs::path workingFolder;
    int error;
    const char* why;
  } cases[] = {
      {root / "missing", {}, ENOENT, "a missing program"},
      {fs::path(), {}, ENOENT, "no program at all"},
      {root / "folder", {}, EACCES, "a folder is not a program"},
      {plain, {}, EACCES, "a file without execute permission"},
      {garbage, {}, ENOEXEC, "a file the system cannot run"},
      {script, root / "missing", ENOENT, "a missing working folder"},
      {script, plain, ENOTDIR, "a working folder that is a file"},
  };
  for (const auto& c : cases) {
    StartOptions options;
    options.workingFolder = c.workingFolder;
    options.wait = true;
    const auto result = startProgram(c.program, {}, options);
    EXPECT_FALSE(result.started()) << c.why;
    EXPECT_EQ(result.error, c.error) << c.why;
  }
}

TEST(ProgramStart, ArgumentsArriveUnchangedWithoutAShell) {
  const auto root = sandboxRoot();
  const auto out = root / "out.txt";
  fs::create_directories(root / "work");
  // The first two entries steer the script, output file and exit code 7. The others hold what a
  // shell would split, unquote, run, expand or drop, including an empty argument that must still
  // yield its own empty line.
  const std::vector<std::string> arguments = {
      out.string(),     "7", "two words", "\"quoted\"", "; touch hacked", "$(touch hacked)",
      "`touch hacked`", "*", "",
  };
  StartOptions options;
  options.workingFolder = root / "work";
  options.wait = true;
  const auto result = startProgram(reportScript(), arguments, options);
  ASSERT_TRUE(result.started()) << result.error;
  EXPECT_EQ(result.exitCode, 7);

  std::string expected = (root / "work").string() + "\n";
  for (const auto& a : arguments) expected += a + "\n";
  EXPECT_EQ(test::readFile(out), expected);
  // A command run by a shell would leave its file in the folder it ran in, so both candidates are
  // checked.
  EXPECT_FALSE(fs::exists(root / "hacked"));
  EXPECT_FALSE(fs::exists(root / "work" / "hacked"));
}

TEST(ProgramStart, ARelativeProgramCountsFromTheCurrentFolderNotTheWorkingFolder) {
  const auto root = sandboxRoot();
  const auto script = reportScript();
  fs::create_directories(root / "elsewhere");
  // The current folder belongs to the whole process. It is put back before the first ASSERT, since
  // a failing ASSERT returns from the test and would leave later tests in the wrong folder.
  const auto previous = fs::current_path();
  fs::current_path(root);
  StartOptions options;
  options.workingFolder = root / "elsewhere";
  options.wait = true;
  // The script exists in the root and not in elsewhere, so a successful start shows which folder
  // the name was resolved against. The output path is absolute because the script itself runs in
  // elsewhere.
  const auto result = startProgram("report.sh", {(root / "rel.txt").string(), "0"}, options);
  fs::current_path(previous);
  ASSERT_TRUE(result.started()) << result.error;
  EXPECT_EQ(result.exitCode, 0);
}

TEST(ProgramStart, WithoutWaitTheExitCodeComesToTheCallback) {
  // Atomic, so the callback may store the code from another thread while the test polls. The start
  // value -1 stands for not ended and differs from the expected 3.
  std::atomic<int> code{-1};
  StartOptions options;
  options.onExit = [&code](int exitCode) { code = exitCode; };
  const auto result = startProgram(reportScript(), {(sandboxRoot() / "cb.txt").string(), "3"}, options);
  ASSERT_TRUE(result.started());
  EXPECT_GT(result.pid, 0);
  EXPECT_EQ(result.exitCode, -1) << "not known yet";
  test::waitUntil([&code] { return code != -1; }, 4000);
  EXPECT_EQ(code, 3);
}

TEST(ProgramStart, AProgramEndedByASignalReportsTheSignal) {
  const auto script = writeFile(sandboxRoot() / "killself.sh", "#!/bin/sh\nkill -9 $$\n", kExecutable);
  StartOptions options;
  options.wait = true;
  // Signal 9 is reported as 137, following the shell's convention of 128 plus the signal number.
  EXPECT_EQ(startProgram(script, {}, options).exitCode, 128 + 9);
}

// What the program writes to either stream comes back in order; past the limit it is read and dropped, so a
// program that writes far more than the limit still ends instead of stalling on a full pipe.
TEST(ProgramStart, CapturedOutputHoldsBothStreamsUpToItsLimit) {
  const auto script =
      writeFile(sandboxRoot() / "talk.sh",
                "#!/bin/sh\necho out\necho err >&2\nhead -c \"$1\" /dev/zero | tr '\\0' x\nexit 3\n", kExecutable);
  // The two lines take 8 bytes, so a limit of 10 leaves room for two of the million x characters.
  // The exit code 3 shows that the script reached its last line.
  struct Case {
    std::string written;  // extra bytes after the two lines
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"0", 1024, "out\nerr\n"},
      {"5", 1024, "out\nerr\nxxxxx"},
      {"1000000", 10, "out\nerr\nxx"},
  };
  for (const Case& c : cases) {
    StartOptions options;
    options.wait = true;
    options.captureOutput = true;
    options.outputLimit = c.limit;
    const StartResult result = startProgram(script, {c.written}, options);
    ASSERT_TRUE(result.started()) << c.written;
    EXPECT_EQ(result.exitCode, 3) << c.written;
    EXPECT_EQ(result.output, c.expected) << c.written;
  }
  StartOptions options;
  options.wait = true;
  EXPECT_TRUE(startProgram("/bin/true", {}, options).output.empty()) << "nothing is kept unless asked";
}

TEST(ProgramStart, FindsProgramsInThePath) {
  EXPECT_EQ(findProgramInPath("sh").filename(), "sh");
  EXPECT_TRUE(findProgramInPath("sh").is_absolute());
  EXPECT_TRUE(findProgramInPath("no-such-program-here").empty());
  EXPECT_TRUE(findProgramInPath("/bin/sh").empty()) << "a path is not looked up";
  EXPECT_TRUE(findProgramInPath("").empty());
}

// A program run as root for a person (pkexec's PKEXEC_UID) starts the person's programs as that person: the
// person's ids and home, and none of root's environment but the display's.
TEST(ProgramStart, AsRootForAPersonTheProgramRunsAsThatPerson) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to start a program as another user";
  // The process id keeps runs side by side apart. The file lies in the temp folder because the
  // started program creates it as the other user.
  const fs::path record = fs::temp_directory_path() / ("vd-as-user-" + std::to_string(::getpid()));
  ::setenv("VD_ROOTS_OWN", "secret", 1);
  ::setenv("DISPLAY", ":7", 1);
  StartOptions options;
  options.wait = true;
  options.asUser = 65534;
  // The child's shell expands the variables, so the record shows the child's environment and not
  // the test's. An unset VD_ROOTS_OWN prints as none.
  const StartResult started = startProgram(
      "/bin/sh", {"-c", "{ id -u; id -g; echo \"$HOME|$DISPLAY|${VD_ROOTS_OWN:-none}\"; } > '" + record.string() + "'"},
      options);
  ::unsetenv("VD_ROOTS_OWN");
  ::unsetenv("DISPLAY");
  ASSERT_TRUE(started.started()) << started.error;
  EXPECT_EQ(started.exitCode, 0);
  std::ifstream in(record);
  const std::string said((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(said, "65534\n65534\n/nonexistent|:7|none\n");
  fs::remove(record);

  // A null asking removes the variable. Text that is not a number, a negative number and root's
  // own id 0 give -1, the same answer as an unset variable.
  struct Case {
    const char* asking;
    long person;
  } cases[] = {{nullptr, -1}, {"65534", 65534}, {"x1", -1}, {"0", -1}, {"-5", -1}};
  for (const Case& c : cases) {
    if (c.asking != nullptr) {
      ::setenv("PKEXEC_UID", c.asking, 1);
    } else {
      ::unsetenv("PKEXEC_UID");
    }
    EXPECT_EQ(askingUser(), c.person) << (c.asking != nullptr ? c.asking : "unset");
  }
  ::unsetenv("PKEXEC_UID");
}

}  // namespace
}  // namespace vd::platform

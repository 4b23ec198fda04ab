/*
 * Checks which targets shellOpen hands to the desktop, which it starts as programs and which it
 * refuses, and the result code for each. A fixture fills a fresh sandbox with sample files and
 * swaps the desktop opener for a recorder, so tests compare both the returned code and the
 * recorded targets. Programs bypass the recorder: a small script leaves an output file beside
 * itself, whose presence or absence tells whether it ran. Most tests are tables of cases, with the
 * record emptied before each case.
 */
#include "platform/ShellOpen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "platform/Sandbox.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSandbox.h"

namespace vd::platform {
namespace {

namespace fs = std::filesystem;

// Records what would be opened on the desktop instead of starting a browser.
class ShellOpenTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = sandbox_.root();
    std::ofstream(root_ / "report.txt") << "text";
    std::ofstream(root_ / "doc name.txt") << "text";
    std::ofstream(root_ / "-rf") << "text";
    fs::create_directories(root_ / "folder");
    // The script writes each argument followed by '|' to tool.out in its own folder, then exits
    // with 4, a code that can't be confused with ordinary success.
    std::ofstream(root_ / "tool.sh")
        << "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/tool.out\"\nexit 4\n";
    fs::permissions(root_ / "tool.sh", fs::perms::owner_all);
    // The opener is process-wide and this one captures the fixture, so TearDown must put the
    // previous one back before the fixture is destroyed.
    previous_ = setDesktopOpener([this](const std::string& target) {
      opened_.push_back(target);
      return openerWorks_;
    });
  }
  void TearDown() override { setDesktopOpener(previous_); }

  int open(const std::string& file, const std::string& verb = "open") {
    ShellRequest request;
    request.verb = verb;
    request.file = file;
    return shellOpen(request);
  }

  test::TestSandbox sandbox_;
  fs::path root_;
  std::vector<std::string> opened_;
  // What the recorder returns; false plays a desktop that can't open the target, though the target
  // is still recorded.
  bool openerWorks_ = true;
  DesktopOpener previous_;
};

TEST_F(ShellOpenTest, OpensWebAndMailAddressesAndRefusesEverythingElseThatIsNoFile) {
  struct Case {
    std::string file;
    int result;
    const char* why;
  } cases[] = {
      {"https://example.com/a?b=c&d#e", SHELL_OPEN_DONE, "https"},
      {"http://example.com", SHELL_OPEN_DONE, "http"},
      {"HTTPS://Example.com/", SHELL_OPEN_DONE, "the scheme has no case"},
      {"javascript:alert(1)", SE_ERR_ACCESSDENIED, "script in a link"},
      {"JavaScript://%0aalert(1)", SE_ERR_ACCESSDENIED, "script with a case trick"},
      {"mailto:someone@example.com", SHELL_OPEN_DONE, "mail links go to the mail program"},
      {"MAILTO:a@b.org?subject=Hi", SHELL_OPEN_DONE, "mailto has no case either"},
      {"mailto:", SE_ERR_ACCESSDENIED, "a mail link without an address"},
      {"mailto:-oProxyCommand=x", SE_ERR_ACCESSDENIED, "an address that reads as an option"},
      {"mailto:a@b.org x", SE_ERR_ACCESSDENIED, "a blank in a mail link"},
      {"news:comp.lang", SE_ERR_ACCESSDENIED, "other schemes are not opened"},
      {"ftp://example.com/file", SE_ERR_ACCESSDENIED, "ftp"},
      {"vbscript:msgbox", SE_ERR_ACCESSDENIED, "vbscript"},
      {"http:example.com", SE_ERR_ACCESSDENIED, "no authority"},
      {"http://", SE_ERR_ACCESSDENIED, "no host"},
      {"https:///etc/passwd", SE_ERR_ACCESSDENIED, "an empty host"},
      {"http://exa mple.com", SE_ERR_ACCESSDENIED, "a blank"},
      {"http://example.com/\n--option", SE_ERR_ACCESSDENIED, "a line break"},
      {"http:\\\\example.com", SE_ERR_ACCESSDENIED, "backslashes"},
      {"", SE_ERR_FNF, "nothing named"},
      {std::string("https://example.com/\0x", 22), SE_ERR_ACCESSDENIED, "a NUL byte"},
  };
  for (const auto& c : cases) {
    opened_.clear();
    EXPECT_EQ(open(c.file), c.result) << c.why;
    if (c.result > 32) {
      EXPECT_EQ(opened_, std::vector<std::string>{c.file}) << c.why;
    } else {
      EXPECT_TRUE(opened_.empty()) << c.why;
    }
  }
}

// shellOpenWebAddress is narrower than shellOpen: an existing file and a mailto link, which
// shellOpen would open, are refused here. The empty string also gives SE_ERR_ACCESSDENIED here,
// where shellOpen answers SE_ERR_FNF.
TEST_F(ShellOpenTest, OutsideAddressesOpenOnlyAsWebAddresses) {
  const std::string existing = (root_ / "doc.txt").string();
  { std::ofstream(existing) << "x"; }
  struct Case {
    std::string url;
    bool web;
  } cases[] = {
      {"https://example.com/get?x=1", true}, {"HTTP://example.com", true},  {"http:///etc/passwd", false},
      {"file://" + existing, false},          {existing, false},             {"mailto:a@b.c", false},
      {"javascript:alert(1)", false},         {"", false},                   {"https://exa mple.com", false},
  };
  for (const Case& c : cases) {
    opened_.clear();
    EXPECT_EQ(isWebAddress(c.url), c.web) << c.url;
    EXPECT_EQ(shellOpenWebAddress(c.url), c.web ? SHELL_OPEN_DONE : SE_ERR_ACCESSDENIED) << c.url;
    EXPECT_EQ(opened_.size(), c.web ? 1u : 0u) << c.url;
  }
}

TEST_F(ShellOpenTest, OpensExistingFilesByPathOrFileUrl) {
  const std::string report = (root_ / "report.txt").string();
  const std::string spaced = (root_ / "doc name.txt").string();
  struct Case {
    // A directory of {} leaves the request without a base folder, and an empty opened text means
    // that nothing may reach the opener.
    std::string file;
    fs::path directory;
    int result;
    std::string opened;
    const char* why;
  } cases[] = {
      {report, {}, SHELL_OPEN_DONE, report, "an absolute path"},
      {"report.txt", root_, SHELL_OPEN_DONE, report, "relative to the given folder"},
      {"-rf", root_, SHELL_OPEN_DONE, (root_ / "-rf").string(),
       "handed on as an absolute path, never an option"},
      {(root_ / "folder").string(), {}, SHELL_OPEN_DONE, (root_ / "folder").string(), "a folder"},
      {"file://" + root_.string() + "/doc%20name.txt", {}, SHELL_OPEN_DONE, spaced, "a file URL, decoded"},
      {"file://localhost" + report, {}, SHELL_OPEN_DONE, report, "the local host"},
      {"FILE://" + report, {}, SHELL_OPEN_DONE, report, "the scheme has no case"},
      {(root_ / "missing.txt").string(), {}, SE_ERR_FNF, "", "a missing file"},
      {(root_ / "nofolder" / "x.txt").string(), {}, SE_ERR_PNF, "", "a missing folder"},
      {"file://" + root_.string() + "/missing.txt", {}, SE_ERR_FNF, "", "a file URL to nothing"},
      {"file://server/share" + report, {}, SE_ERR_ACCESSDENIED, "", "another host"},
      {"file://localhost.evil" + report,
       {},
       SE_ERR_ACCESSDENIED,
       "",
       "a host that only begins like localhost"},
      {"file:report.txt", {}, SE_ERR_ACCESSDENIED, "", "a relative file URL"},
      {"file:" + report, {}, SE_ERR_ACCESSDENIED, "", "a file URL without //"},
      {"file://" + report + "?x=1", {}, SE_ERR_ACCESSDENIED, "", "a query"},
      {"file://" + report + "%00.txt", {}, SE_ERR_ACCESSDENIED, "", "an encoded NUL"},
      {"file://" + report + "%2", {}, SE_ERR_ACCESSDENIED, "", "a cut escape"},
      {"file://" + root_.string() + "/tool.sh",
       {},
       SE_ERR_ACCESSDENIED,
       "",
       "a file URL never starts a program"},
  };
  for (const auto& c : cases) {
    opened_.clear();
    ShellRequest request;
    request.file = c.file;
    request.directory = c.directory;
    EXPECT_EQ(shellOpen(request), c.result) << c.why;
    if (c.opened.empty()) {
      EXPECT_TRUE(opened_.empty()) << c.why;
    } else {
      EXPECT_EQ(opened_, std::vector<std::string>{c.opened}) << c.why;
    }
  }
  // The file URL to tool.sh was the only case naming the script, so a tool.out here would mean
  // that it had been run.
  EXPECT_FALSE(fs::exists(root_ / "tool.out"));
}

TEST_F(ShellOpenTest, StartsProgramsWithTheirParametersAsGiven) {
  // Atomic because the exit callback may come from another thread. The start value -1 lies outside
  // the 0 to 255 a process can exit with, so it means not ended yet.
  std::atomic<int> exitCode{-1};
  ShellRequest request;
  request.verb = "OPEN";
  request.file = (root_ / "tool.sh").string();
  // Each entry must arrive as one argument: blanks don't split it, quotes stay in it and the
  // semicolon starts no second command. The three entries therefore give exactly three '|' in
  // tool.out.
  request.parameters = {"update", "host=\"a b\"", "; rm -rf x"};
  request.onExit = [&exitCode](int code) { exitCode = code; };
  EXPECT_EQ(shellOpen(request), SHELL_OPEN_DONE);
  // shellOpen returns without the exit code, so the test waits for the callback. Only after the
  // script has ended is tool.out sure to be complete for reading.
  test::waitUntil([&exitCode] { return exitCode != -1; }, 4000);
  EXPECT_EQ(exitCode, 4);
  EXPECT_EQ(test::readFile(root_ / "tool.out"), "update|host=\"a b\"|; rm -rf x|");
  EXPECT_TRUE(opened_.empty()) << "a program is started, not handed to the desktop";
}

TEST_F(ShellOpenTest, VerbsOtherThanOpenAreNotDone) {
  const std::string tool = (root_ / "tool.sh").string();
  EXPECT_EQ(open(tool, "runas"), SE_ERR_ACCESSDENIED) << "elevation is never pretended";
  EXPECT_EQ(open(tool, "RunAs"), SE_ERR_ACCESSDENIED);
  EXPECT_EQ(open("https://example.com", "print"), SE_ERR_NOASSOC);
  EXPECT_EQ(open("https://example.com", "edit"), SE_ERR_NOASSOC);
  EXPECT_EQ(open("https://example.com", ""), SHELL_OPEN_DONE) << "no verb is the default verb";
  EXPECT_FALSE(fs::exists(root_ / "tool.out"));
  // Only the call with the empty verb got through to the opener; the refused verbs left no record.
  EXPECT_EQ(opened_.size(), 1u);
}

TEST_F(ShellOpenTest, FailuresOfTheOpenerAndOfProgramsAreFailures) {
  openerWorks_ = false;
  EXPECT_EQ(open("https://example.com"), SE_ERR_NOASSOC);
  EXPECT_EQ(open((root_ / "report.txt").string()), SE_ERR_NOASSOC);

  // Executable but neither a binary nor a script with a #! line, so the system refuses to execute
  // it. A start that fell back to a shell, as execvp does, would run the text as commands instead
  // of reporting the bad format.
  std::ofstream(root_ / "broken") << "not a program";
  fs::permissions(root_ / "broken", fs::perms::owner_all);
  EXPECT_EQ(open((root_ / "broken").string()), ERROR_BAD_FORMAT);

  ShellRequest request;
  request.file = (root_ / "tool.sh").string();
  // The program's own path is absolute and exists, so the failure can only come from the working
  // folder. It counts as SE_ERR_FNF, unlike a missing folder within the file's path, which gives
  // SE_ERR_PNF.
  request.directory = root_ / "no-such-folder";
  EXPECT_EQ(shellOpen(request), SE_ERR_FNF) << "a missing working folder";
}

TEST_F(ShellOpenTest, TheDefaultOpenerFailsWithoutXdgOpen) {
  // Null selects the built-in opener in place of the recorder; TearDown still restores the one
  // saved in SetUp.
  setDesktopOpener(nullptr);
  // Copied into a string because the pointer from getenv may no longer be valid once setenv has
  // changed the variable.
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", (root_ / "folder").c_str(), 1);  // holds no xdg-open
  const int result = shellOpen("https://example.com");
  // PATH belongs to the whole process, so it is put back before the result is checked and later
  // tests find their programs again.
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(result, SE_ERR_NOASSOC);
}

}  // namespace
}  // namespace vd::platform

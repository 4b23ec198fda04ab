/*
 * These tests call the help functions and watch where the request goes. By default it ends at the
 * desktop opener, which a recorder replaces so that nothing really opens; with an entry installed,
 * the calls go to that function instead. The entry is global state, so the fixture clears it
 * before and after each test, and the help files live in a temporary folder.
 */
#include "lib/controls/HtmlHelp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/lib/controls/DesktopOpenerRecorder.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

class HtmlHelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setHtmlHelpEntry(nullptr);
    folder_ = test::makeTempFolder();
    // The space and the # in the name check that the path is passed on as it stands, with nothing
    // cut off at the #.
    std::ofstream(folder_ / "guide #1.chm") << "ITSF";
  }
  void TearDown() override {
    setHtmlHelpEntry(nullptr);
    fs::remove_all(folder_);
  }
  std::u16string file(const char* name) { return (folder_ / name).u16string(); }

  fs::path folder_;
  test::DesktopOpenerRecorder desktop_;
};

TEST_F(HtmlHelpTest, TheHelpFileOpensOnTheDesktopAsADocument) {
  EXPECT_FALSE(HtmlHelpInstalled());
  // Both "::/topics/intro.htm" and ">main" are suffixes to the file name. The two calls must
  // therefore hand over the same bare path, once each.
  const std::u16string topic = file("guide #1.chm") + u"::/topics/intro.htm";
  EXPECT_NE(HHW(0, topic, HH_DISPLAY_TOPIC, 0), 0);
  EXPECT_TRUE(HtmlHelpInstalled()) << "the first call sets the help system up";
  EXPECT_NE(HtmlHelpContext(0, file("guide #1.chm") + u">main", 4711), 0);
  const std::string expected = (folder_ / "guide #1.chm").string();
  EXPECT_EQ(desktop_.opened(), (std::vector<std::string>{expected, expected}))
      << "the topic and the window name are not part of the file";
}

TEST_F(HtmlHelpTest, NothingToShowGivesZero) {
  struct Case {
    std::u16string file;
    unsigned command;
    const char* why;
  };
  const Case cases[] = {
      {u"", HH_DISPLAY_TOPIC, "no file"},
      {file("missing.chm"), HH_DISPLAY_TOPIC, "a file that is not there"},
      {folder_.u16string(), HH_DISPLAY_TOPIC, "a folder is no help file"},
      {file("guide #1.chm"), HH_CLOSE_ALL, "nothing of ours stays open to close"},
      {file("guide #1.chm"), 0x1C, "a command the desktop cannot carry out"},
  };
  // Zero is the failure result. The recorder must also stay empty, so a refused call may not reach
  // the desktop first.
  for (const Case& c : cases) EXPECT_EQ(HHW(0, c.file, c.command, 0), 0) << c.why;
  CloseHelp();
  EXPECT_TRUE(desktop_.opened().empty());
}

TEST_F(HtmlHelpTest, AHelpFileThatIsAProgramIsNeverStarted) {
  const fs::path program = folder_ / "help.chm";
  // The file has a help file's extension but holds a shell script and is made executable. Running
  // it would create "ran", so that file's absence shows it was not started.
  std::ofstream(program) << "#!/bin/sh\ntouch " << (folder_ / "ran").string() << "\n";
  ::chmod(program.c_str(), 0755);
  EXPECT_EQ(HHW(0, program.u16string(), HH_DISPLAY_TOPIC, 0), 0);
  EXPECT_FALSE(fs::exists(folder_ / "ran"));
  EXPECT_TRUE(desktop_.opened().empty());
}

TEST_F(HtmlHelpTest, AnInstalledEntryGetsTheCallsAsMade) {
  struct Call {
    WId window;
    std::u16string file;
    unsigned command;
    std::uintptr_t data;
  };
  std::vector<Call> calls;
  setHtmlHelpEntry([&](WId window, std::u16string_view name, unsigned command, std::uintptr_t data) {
    // The name arrives as a view, so it is copied into a string that outlasts the call.
    calls.push_back({window, std::u16string(name), command, data});
    return std::intptr_t{77};
  });
  // The context number 12 travels as the data of HH_HELP_CONTEXT, and the entry's own result, 77,
  // comes back to the caller. CloseHelp arrives as HH_CLOSE_ALL with an empty file name.
  EXPECT_EQ(HtmlHelpContext(5, u"memo.chm", 12), 77);
  EXPECT_EQ(HtmlHelpContextW(6, u"memo.chm::/a.htm", HH_DISPLAY_TOPIC, 0), 77);
  CloseHelp();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].command, HH_HELP_CONTEXT);
  EXPECT_EQ(calls[0].data, 12u);
  EXPECT_EQ(calls[0].window, WId{5});
  EXPECT_EQ(calls[1].file, u"memo.chm::/a.htm");
  EXPECT_EQ(calls[2].command, HH_CLOSE_ALL);
  EXPECT_EQ(calls[2].file, u"");
}

}  // namespace
}  // namespace vd

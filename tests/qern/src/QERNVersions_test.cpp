/*
 * Checks how version texts are split, compared and read from files, and how an application reacts
 * when a server asks for another version. The first tests are plain tables run through getPart,
 * isLowerVersion and GetFileVersion, with input files written to the temp folder. The later ones
 * share a fixture that replaces the desktop opener with a recorder and answers questions from a
 * script, so a test can compare what was asked with what was opened. The refusal test needs a
 * process of its own, because it leaves the application marked as ending.
 */
#include "qern/src/QERNVersions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdScriptedQuestions.h"
#include "platform/ShellOpen.h"
#include "platform/SpecialFolders.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNLog.h"

namespace fs = std::filesystem;

namespace vd {
namespace {

// The stream is a temporary, so it is flushed and closed at the end of its statement, before the
// path is returned to a reader. Binary mode matters because several expected versions are byte
// counts, which a newline translation would change. A second call with the same name overwrites
// the first file.
fs::path writeTempFile(const std::string& name, const std::string& bytes) {
  const fs::path file = platform::specialFolder(platform::SpecialFolder::temp) / name;
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

TEST(QERNVersionsTest, Parts) {
  struct Case {
    std::string version;
    int index;
    int expected;
  };
  // The index counts from 0. A part that is missing, empty or not a number gives 0, and so does
  // 99999999999, which does not fit a 32-bit int.
  const Case cases[] = {{"3.10.2", 0, 3}, {"3.10.2", 1, 10}, {"3.10.2", 2, 2}, {"3.10.2", 3, 0},
                        {"3.x.2", 1, 0},  {"", 0, 0},        {"3..2", 1, 0},   {"99999999999.1", 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(getPart(c.version, c.index), c.expected) << c.version << " " << c.index;
}

TEST(QERNVersionsTest, LowerVersions) {
  struct Case {
    std::string a;
    std::string b;
    bool lower;
    const char* why;
  };
  // Parts are compared from the left: 3.9 against 3.10 ties on 3, then 9 < 10 decides. The
  // relation is no strict ordering once size versions (digits followed by b) take part, since
  // 12345b counts as lower than 12344b; do not sort with it.
  const Case cases[] = {
      {"3.9", "3.10", true, "numbers, not texts"},
      {"3.10", "3.9", false, "numbers, not texts"},
      {"3.1", "3.1.0.0", false, "missing parts read as 0"},
      {"3.1.0.0", "3.1", false, "missing parts read as 0"},
      {"1.2.3.4", "1.2.3.4", false, "equal"},
      {"1.2.3.4.5.6.7.8.9.10", "1.2.3.4.5.6.7.8.9.11", true, "ten parts compared"},
      {"1.2.3.4.5.6.7.8.9.10.1", "1.2.3.4.5.6.7.8.9.10.2", false, "the eleventh is not"},
      {"12345b", "0.0.0.1", true, "a size version is lower than every other"},
      {"12345b", "12344b", true, "even than a smaller size"},
      {"12345b", "12345b", false, "but not than itself"},
      {"0.0.0.1", "12345b", false, "a size version on the other side reads as 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(isLowerVersion(c.a, c.b), c.lower) << c.a << " vs " << c.b << ": " << c.why;
}

TEST(QERNVersionsTest, FileVersionsByKind) {
  // Bytes 14 and 15 are read with the low byte first: 0x34 and 0x12 make 0x1234, which is 4660.
  std::string lng(20, '\0');
  lng[14] = 0x34;
  lng[15] = 0x12;
  std::string adm;
  for (int i = 1; i <= 7; ++i) adm += "line " + std::to_string(i) + "\r\n";
  adm += "12/31/2009 - 23:59\r\nmore\r\n";
  std::string chm(40, ' ');
  chm += "Version [4.2.1]";
  chm.resize(chm.size() + 0);

  struct Case {
    fs::path file;
    std::string expected;
    const char* why;
  };
  // The fallback is the file's length followed by b: bad.adm has seven 2-byte lines and one of 11
  // bytes, so 25b. A missing file gives an empty text instead, which keeps it distinct from an
  // existing file of any size.
  const Case cases[] = {
      {writeTempFile("ui.lng", lng), "4660", "the number at offset 14"},
      {writeTempFile("UPPER.LNG", lng), "4660", "extension in any case"},
      {writeTempFile("short.lng", "abc"), "3b", "too short: the size"},
      {writeTempFile("policy.adm", adm), "09.12.31.23", "the eighth line's date"},
      {writeTempFile("policy.ad1", "1\n2\n3\n"), "6b", "fewer than 8 lines: the size"},
      {writeTempFile("bad.adm", "1\n2\n3\n4\n5\n6\n7\nnot a date\n"), "25b", "no date: the size"},
      {writeTempFile("help.chm", chm), "4.2.1", "the help file's stamp"},
      {writeTempFile("data.bin", std::string(1234, 'x')), "1234b", "unknown kind: the size"},
      {platform::specialFolder(platform::SpecialFolder::temp) / "missing.bin", "", "missing file"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetFileVersion(c.file), c.expected) << c.why;
}

TEST(QERNVersionsTest, ProgramFileVersionFromItsVersionResource) {
  // A minimal PE image is not built here; the reader's own tests cover the resource. A file that is no
  // program falls back to the size.
  EXPECT_EQ(GetFileVersion(writeTempFile("fake.exe", "MZ")), "2b");
}

class QERNVersionsQuestionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recorder captures this, so it must not outlive the fixture; TearDown puts the previous
    // opener back. Returning true reports each target as opened although nothing is launched.
    previousOpener_ = platform::setDesktopOpener([this](const std::string& target) {
      opened.push_back(target);
      return true;
    });
    QERNInit("Vendalore");
  }
  void TearDown() override { platform::setDesktopOpener(previousOpener_); }

  std::shared_ptr<TScriptedQuestionHandler> questions = std::make_shared<TScriptedQuestionHandler>();
  std::vector<std::string> opened;

 private:
  platform::DesktopOpener previousOpener_;
};

TEST_F(QERNVersionsQuestionsTest, NewerVersionIsOfferedAndOpenedOnYes) {
  TQuestionHandlerScope scope(questions);
  // The answers are used up in order: yes for the first call below, no for the second.
  questions->answerOnce(kQuestionNewerVersion, mrYes).answerOnce(kQuestionNewerVersion, mrNo);
  // The application's version is the program file's size version, lower than any numbered one.
  EXPECT_TRUE(checkVersion("5.0.0.1", "https://example.com/get", "7 & up"));
  // The third argument is appended as dataVersion and percent-encoded, so the space becomes %20
  // and the ampersand %26 and cannot start another query parameter.
  ASSERT_EQ(opened, (std::vector<std::string>{"https://example.com/get?dataVersion=7%20%26%20up"}));
  const std::u16string text = questions->asked()[0].text;
  EXPECT_NE(
      text.find(u"You are using " + std::u16string(QERNApplication().version.begin(), QERNApplication().version.end()) +
                u" but the server prefers  5.0.0.1"),
      std::u16string::npos);

  // The question is asked again but answered no, so the count of opened addresses stays at 1 while
  // checkVersion still returns true.
  EXPECT_TRUE(checkVersion("5.0.0.1", "https://example.com/get", ""));
  EXPECT_EQ(opened.size(), 1u);
  // Not lower: nothing is asked.
  EXPECT_TRUE(checkVersion(QERNApplication().version, "https://example.com/get", ""));
  EXPECT_EQ(questions->timesAsked(kQuestionNewerVersion), 2);
}

TEST_F(QERNVersionsQuestionsTest, ServerSuppliedAddressesOtherThanWebAreNotOpened) {
  TQuestionHandlerScope scope(questions);
  // Unlike answerOnce, this reply serves all three calls. Answering yes is what gives the empty
  // list its meaning: the address is what stops the opening, not the user.
  questions->answer(kQuestionNewerVersion, mrYes);
  EXPECT_TRUE(checkVersion("5.0", "file:///etc/passwd", ""));
  EXPECT_TRUE(checkVersion("5.0", "javascript:alert(1)", ""));
  EXPECT_TRUE(checkVersion("5.0", "/etc/passwd", ""));
  EXPECT_TRUE(opened.empty());
}

TEST_F(QERNVersionsQuestionsTest, ServerWithoutVersionOffersNothing) {
  TQuestionHandlerScope scope(questions);
  EXPECT_TRUE(checkVersion("", "https://example.com/get", ""));
  EXPECT_EQ(questions->timesAsked(kQuestionNewerVersion), 0);
}

// The application stays marked as ending for the rest of the process: the refusal runs in a child process, so
// that the tests after it in this program run in an application that is not ending.
TEST_F(QERNVersionsQuestionsTest, RefusedVersionEndsTheApplicationSilently) {
  // The threadsafe style starts the test program afresh for the child and runs this test up to the
  // statement, so SetUp runs there too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Failed expectations inside the child do not reach the parent by themselves, so the block turns
  // HasFailure into the exit code, and only code 0 passes.
  EXPECT_EXIT(
      {
        TQuestionHandlerScope scope(questions);
        questions->answer(kQuestionInvalidVersion, mrNo);
        bool terminated = false;
        setQERNTerminateHandler([&] { terminated = true; });
        EXPECT_THROW(invalidVersion("Your version is too old.", "5.0", "https://example.com/get", "1"), EAbort);
        EXPECT_TRUE(terminated);
        EXPECT_TRUE(QERNApplicationTerminating());
        EXPECT_TRUE(opened.empty());
        EXPECT_EQ(questions->asked()[0].text,
                  u"Your version is too old.\r\n Visit https://example.com/get to retrieve a new updated version.");
        // A terminating application's log takes no more lines.
        TQERNLog log;
        addLine(&log, "late");
        EXPECT_EQ(log.count(), 0);
        setQERNTerminateHandler({});
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
  // Back in the parent, the mark set in the child must not be visible.
  EXPECT_FALSE(QERNApplicationTerminating());
}

}  // namespace
}  // namespace vd

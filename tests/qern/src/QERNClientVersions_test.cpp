// The versions check: which files the server's versions text makes outdated or required, and when the
// installer is started (recorded, never really started).
#include "qern/src/QERNClientVersions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "lib/common/vdScriptedQuestions.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

TEST(ClientVersionsTest, OutdatedRequiredAndForcedEntries) {
  struct Case {
    const char* local;
    const char* entry;
    bool outdated;
    bool required;
    const char* target;
    const char* why;
  };
  // `target` is empty in the rows where no update is due. Two rows share the entry "3.0, R3.2":
  // against local 3.1 the 3.2 piece is newer, so its R counts, while against 3.3 both pieces are
  // older and the R has no effect. "120b" loses to "1.0" although 120 is the larger number,
  // because a size ranks below a real version.
  const Case cases[] = {
      {"3.5", "R3.2,F3.1", true, true, "3.1", "a forced version wins over a higher one; the R makes it required"},
      {"", "3.1", true, true, "3.1", "a missing file is always required"},
      {"", "3.1, 3.4", true, true, "3.4", "a missing file gets the highest version"},
      {"", "F3.1, 3.4", true, true, "3.4", "a later higher piece passes a forced one"},
      {"3.1", "3.2", true, false, "3.2", "newer, not required"},
      {"3.1", "3.0, R3.2", true, true, "3.2", "a required piece that is newer makes it required"},
      {"3.3", "3.0, R3.2", false, false, "", "a required piece that is older is no update"},
      {"3.1", "3.2,3.4", true, false, "3.4", "the highest newer version is the target"},
      {"3.2", "3.1", false, false, "", "older server versions are no update"},
      {"3.2", "F3.2", false, false, "", "a forced version equal to the local one"},
      {"3.1", "3.1.0.0", false, false, "", "missing parts read as 0"},
      {"3.9", "3.10", true, false, "3.10", "parts compare as numbers"},
      {"3.1", "", false, false, "", "an empty entry"},
      {"3.1", " , ,", false, false, "", "empty pieces are dropped"},
      {"3.1", "RF3.0", true, true, "3.0", "required and forced back to an older version"},
      {"120b", "1.0", true, false, "1.0", "a size version is lower than any other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A fresh object for each case, since isOutdatedVersion writes `required` and `targetVersion`
    // into it and a result of the case before must not show through.
    TVersion file;
    file.localVersion = c.local;
    EXPECT_EQ(isOutdatedVersion(file, c.entry), c.outdated);
    EXPECT_EQ(file.required, c.required);
    EXPECT_EQ(file.targetVersion, c.target);
  }
  // An empty version loses on either side. 1.10 beats 1.9 in both argument orders because 10 > 9
  // as numbers; a text comparison would pick 1.9.
  EXPECT_EQ(TQERNVersions::getHigherVer("", "1.2"), "1.2");
  EXPECT_EQ(TQERNVersions::getHigherVer("1.2", ""), "1.2");
  EXPECT_EQ(TQERNVersions::getHigherVer("1.10", "1.9"), "1.10");
  EXPECT_EQ(TQERNVersions::getHigherVer("1.9", "1.10"), "1.10");
}

// Gives each test a program folder with client, installer and one library, and a starter that
// records instead of launching. Variables that tell of a remote session or a display are removed
// for the test, so its result does not depend on where it runs.
class InstallerStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY", "XRDP_SESSION", "XRDP_SOCKET_PATH", "DISPLAY"}) {
      // The value is copied into `saved_` before unsetenv, which may invalidate the pointer getenv
      // returned.
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      ::unsetenv(name);
    }
    folder_ = sandbox_.root() / "program";
    fs::create_directories(folder_ / "dlls");
    // The lengths matter: "client" is 6 bytes and "1234" is 4, which the tests expect back as
    // versions "6b" and "4b". Each temporary stream closes at the end of its statement, so the
    // files are complete before they are looked at.
    std::ofstream(folder_ / "Vendalore") << "client";
    std::ofstream(folder_ / kQERNInstallerFileName) << "installer";
    std::ofstream(folder_ / "dlls" / "x.dll") << "1234";
    versions_.setProgramFile(folder_ / "Vendalore");
    versions_.setProgramStarter([this](const fs::path& program, const std::vector<std::string>& arguments) {
      started_.emplace_back(program, arguments);
      return true;
    });
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

  test::TestSandbox sandbox_;
  fs::path folder_;
  TQERNVersions versions_{nullptr};
  std::vector<std::pair<fs::path, std::vector<std::string>>> started_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(InstallerStartTest, LocalFilesAreNamedRelativeToTheProgram) {
  versions_.addFile(folder_ / "dlls" / "x.dll");
  versions_.addFile("missing.dll", "Missing");
  // Two addFile calls lead to four entries, so two were already listed after the setup. Lookups
  // use the path relative to the program folder, with backslashes.
  ASSERT_EQ(versions_.localFileCount(), 4);
  EXPECT_EQ(versions_.localFile("vendalore")->localVersion, "6b");
  EXPECT_EQ(versions_.localFile("dlls\\x.dll")->localVersion, "4b");
  EXPECT_EQ(versions_.localFile("dlls\\x.dll")->name, "x");
  EXPECT_EQ(versions_.localFile("missing.dll")->localVersion, "");
  EXPECT_EQ(versions_.localFile("missing.dll")->name, "Missing");

  // Only listed files are compared; a missing one the server lists is required.
  EXPECT_FALSE(versions_.checkServerVersions("Vendalore=6b\r\ndlls\\x.dll=4b\r\nmissing.dll=1.0\r\nother=9", nullptr));
  // Vendalore and x.dll match by size and `other` is not listed locally, which leaves the file
  // with an empty local version.
  ASSERT_EQ(versions_.outdatedFiles().size(), 1u);
  EXPECT_EQ(versions_.outdatedFiles()[0]->relativeFileName, "missing.dll");
  EXPECT_TRUE(versions_.updateRequired());
  // A second check replaces the result of the first, so the outdated list empties.
  EXPECT_TRUE(versions_.checkServerVersions("other=9", nullptr));
  EXPECT_TRUE(versions_.outdatedFiles().empty());
}

TEST_F(InstallerStartTest, BackgroundStartsOncePerRunRequiredOnesEveryTime) {
  EXPECT_FALSE(versions_.startInstaller(false));
  EXPECT_FALSE(versions_.startInstaller(false));
  EXPECT_FALSE(versions_.startInstaller(true));
  EXPECT_FALSE(versions_.startInstaller(true));
  // Four calls give three starts, as the second background call is dropped. The return value is
  // false even when the starter reported success, so it does not tell whether a start took place.
  ASSERT_EQ(started_.size(), 3u);
  EXPECT_EQ(started_[0].first, folder_ / kQERNInstallerFileName);
  EXPECT_EQ(started_[0].second.at(1), "background");
  for (std::size_t i = 1; i < 3; ++i) EXPECT_EQ(started_[i].second.at(1), "host=");
  // Every value is an argument of its own, whatever it holds.
  EXPECT_EQ(started_[2].second.size(), 6u);
  EXPECT_EQ(started_[2].second.at(4), "sender=" + (folder_ / "Vendalore").string());

  // The installer itself never starts another one.
  TQERNVersions self(nullptr);
  // The program file is now the installer itself. A required start is asked for because that kind
  // is not limited to one per run, so a count of 0 must come from this check.
  self.setProgramFile(folder_ / kQERNInstallerFileName);
  int starts = 0;
  self.setProgramStarter([&](const fs::path&, const std::vector<std::string>&) { return ++starts > 0; });
  self.startInstaller(true);
  EXPECT_EQ(starts, 0);
}

TEST_F(InstallerStartTest, WithoutTheInstallerTheUserIsAskedAndNothingStarts) {
  // With the file gone, the same required call that starts the installer in the test above asks a
  // question instead; the scripted answer is no.
  fs::remove(folder_ / kQERNInstallerFileName);
  auto questions = std::make_shared<TScriptedQuestionHandler>();
  questions->answer(kQuestionInstallerMissing, mrNo);
  TQuestionHandlerScope scope(questions);
  EXPECT_FALSE(versions_.startInstaller(true));
  EXPECT_EQ(questions->timesAsked(kQuestionInstallerMissing), 1);
  EXPECT_NE(questions->asked()[0].text.find(u"do not have full installation"), std::u16string::npos);
  EXPECT_TRUE(started_.empty());
}

}  // namespace
}  // namespace vd

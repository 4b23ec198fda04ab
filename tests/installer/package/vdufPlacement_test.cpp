#include "installer/package/vdufPlacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "installer/package/vdufPackage.h"
#include "lib/common/vdScriptedQuestions.h"
#include "platform/Identity.h"
#include "platform/SpecialFolders.h"
#include "tests/installer/support/InstallerFixture.h"
#include "tools/vdufbuilder/VdufBuilder.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using test::readBinaryFile;
using test::writeBinaryFile;

class vdufPlacement : public test::InstallerFixture {
 protected:
  // A context that counts what the retry rule does; the target is locked for its first `lockedAttempts_`
  // tries.
  TPlacementContext makePlacement() override {
    return {.processMessages =
                [this] {
                  ++messages_;
                  if (onMessages_) onMessages_();
                },
            .sleep = [this](int milliseconds) { sleeps_.push_back(milliseconds); },
            .isLocked =
                [this](const fs::path& file) {
                  if (file.filename() != "target.dll") return false;
                  ++attempts_;
                  return attempts_ <= lockedAttempts_;
                },
            .failsWith = {},
            .progress = {},
            .stop = stop_.get_token(),
            .askUser = {}};
  }

  // An unpacked entry for "target.dll" with its temporary file.
  TCompressFile entry(const std::string& data = "new") {
    TCompressFile file;
    file.SourceName = "target.dll";
    file.TargetName = "target.dll";
    file.TempFileName = program_ / "autoUpdater" / "target.dll.tmp";
    writeBinaryFile(file.TempFileName, data);
    return file;
  }

  int lockedAttempts_ = 0;
  int attempts_ = 0;
  int messages_ = 0;
  std::vector<int> sleeps_;
  std::function<void()> onMessages_;
  std::stop_source stop_;
};

TEST_F(vdufPlacement, RetryRuleForLockedFiles) {
  struct Case {
    const char* why;
    int lockedAttempts;
    std::vector<int> answers;  // to the question, in order
    bool placed;
    int attempts;
  };
  const Case cases[] = {
      {"free at once", 0, {}, true, 1},
      {"free at the tenth attempt, before any question", 9, {}, true, 10},
      {"No after ten failures: one last attempt, which succeeds", 10, {IDNO}, true, 11},
      {"No after ten failures: the last attempt fails too", 1000, {IDNO}, false, 11},
      {"Yes allows ten more", 15, {IDYES}, true, 16},
      {"Yes, then No", 1000, {IDYES, IDNO}, false, 21},
  };
  for (const Case& c : cases) {
    auto script = std::make_shared<TScriptedQuestionHandler>();
    for (int answer : c.answers) script->answerOnce("installer.fileLocked", answer);
    TQuestionHandlerScope scope(script);
    writeBinaryFile(program_ / "target.dll", "old");
    lockedAttempts_ = c.lockedAttempts;
    attempts_ = messages_ = 0;
    sleeps_.clear();

    TCompressFile file = entry();
    EXPECT_EQ(placeEntry(placement_, "", file), c.placed) << c.why;
    EXPECT_EQ(attempts_, c.attempts) << c.why;
    EXPECT_EQ(script->timesAsked("installer.fileLocked"), static_cast<int>(c.answers.size())) << c.why;
    EXPECT_TRUE(script->unscripted().empty()) << c.why;
    EXPECT_EQ(readBinaryFile(program_ / "target.dll"), c.placed ? "new" : "old") << c.why;
    // A pause of 500 ms with messages processed after every failed attempt but a last one.
    const int pauses = c.attempts - 1;
    EXPECT_EQ(sleeps_, std::vector<int>(static_cast<size_t>(pauses), 500)) << c.why;
    EXPECT_EQ(messages_, pauses) << c.why;
    EXPECT_EQ(fs::exists(file.TempFileName), !c.placed) << c.why;
  }
}

// The stop (Cancel, the program's end) ends the retries of the entry at hand; an entry placed after it gets
// one attempt and no pause, so a stopped installation never waits for a file in use.
TEST_F(vdufPlacement, TheStopEndsTheRetriesOfAFileInUse) {
  writeBinaryFile(program_ / "target.dll", "old");
  lockedAttempts_ = 1000;
  onMessages_ = [this] {
    if (attempts_ == 3) stop_.request_stop();
  };
  TCompressFile first = entry();
  EXPECT_FALSE(placeEntry(placement_, "", first));
  EXPECT_EQ(attempts_, 3);
  EXPECT_EQ(readBinaryFile(program_ / "target.dll"), "old") << "left as it was";

  onMessages_ = nullptr;
  attempts_ = 0;
  lockedAttempts_ = 2;
  sleeps_.clear();
  TCompressFile second = entry();
  EXPECT_FALSE(placeEntry(placement_, "", second));
  EXPECT_EQ(attempts_, 1);
  EXPECT_TRUE(sleeps_.empty());
  EXPECT_TRUE(questions_->asked().empty());

  // Without a pause of the caller's, the stop cuts the real one short.
  placement_.sleep = nullptr;
  std::stop_source later;
  placement_.stop = later.get_token();
  std::thread stopping([&later] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    later.request_stop();
  });
  const auto pausing = std::chrono::steady_clock::now();
  placement_.waitBetweenAttempts(60000);
  stopping.join();
  EXPECT_LT(std::chrono::steady_clock::now() - pausing, std::chrono::seconds(5));
}

TEST_F(vdufPlacement, TheRetryQuestion) {
  questions_->answer("installer.fileLocked", IDYES);
  EXPECT_TRUE(askToRetry("/opt/vendalore/client.exe"));
  const std::vector<TQuestion> asked = questions_->asked();
  ASSERT_EQ(asked.size(), 1u);
  const TQuestion& question = asked[0];
  EXPECT_EQ(question.kind, TQuestionKind::error);
  EXPECT_EQ(question.caption, u"Error in update");
  EXPECT_EQ(question.text,
            u"Automatic updater has problem to update one part of the application.\r\n"
            u"File \"/opt/vendalore/client.exe\" is still in use.\r\n"
            u"If it is an application, maybe it's still running. Please close the application.\r\n"
            u"If it is an ordinary file, maybe it's opened by other application. Please close the application "
            u"using this file.\r\n"
            u"If the problem persists, restart the computer.\r\n"
            u"Retry the update?");
  ASSERT_EQ(question.buttons.size(), 2u);
  EXPECT_EQ(question.buttons[0].result, IDYES);
  EXPECT_EQ(question.buttons[1].result, IDNO);
  // Unattended, nobody can answer: the safe answer is No.
  EXPECT_EQ(safeAnswer(question), IDNO);
}

TEST_F(vdufPlacement, ReplacesTargetsAtomically) {
  // A running program that has the old file open keeps reading the old file.
  writeBinaryFile(program_ / "target.dll", "old content");
  const int open = ::open((program_ / "target.dll").c_str(), O_RDONLY);
  ASSERT_GE(open, 0);
  TCompressFile file = entry("new content");
  EXPECT_TRUE(placeEntry(placement_, "", file));
  EXPECT_EQ(readBinaryFile(program_ / "target.dll"), "new content");
  char buffer[16] = {};
  EXPECT_EQ(::pread(open, buffer, sizeof buffer, 0), 11);
  EXPECT_STREQ(buffer, "old content");
  ::close(open);
  EXPECT_EQ(file.Target, program_ / "target.dll");
  EXPECT_FALSE(fs::exists(file.TempFileName));

  // The new file keeps the old one's permissions, made writable by its owner.
  ::chmod((program_ / "target.dll").c_str(), 0555);
  TCompressFile again = entry("newer");
  EXPECT_TRUE(placeEntry(placement_, "", again));
  struct stat info {};
  ASSERT_EQ(::stat((program_ / "target.dll").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_EQ(readBinaryFile(program_ / "target.dll"), "newer");
}

// A package carries no permissions: a new program must still start (a client installed for the first
// time), while new data files stay unrunnable.
TEST_F(vdufPlacement, ANewProgramMayBeRunAndNewDataMayNot) {
  struct Case {
    const char* why;
    std::string content;
    bool runnable;
  };
  const Case cases[] = {
      {"an ELF image", std::string("\x7f" "ELF\x02\x01\x01", 7), true},
      {"a script", "#!/bin/sh\necho\n", true},
      {"a Windows program, which cannot run here", "MZ\x90\x00", false},
      {"data", "plain text", false},
      {"one byte", "#", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove(program_ / "target.dll");
    TCompressFile file = entry(c.content);
    ::chmod(file.TempFileName.c_str(), 0640);
    ASSERT_TRUE(placeEntry(placement_, "", file));
    struct stat info {};
    ASSERT_EQ(::stat((program_ / "target.dll").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.runnable ? 0750u : 0640u);
  }
}

TEST_F(vdufPlacement, MakesFoldersAndPlacesBelowTheBaseFolder) {
  TCompressFile file = entry("deep");
  file.SourceName = "dlls\\plugins/deep.dll";
  EXPECT_TRUE(placeEntry(placement_, "base\\", file));
  EXPECT_EQ(readBinaryFile(program_ / "base" / "dlls" / "plugins" / "deep.dll"), "deep");
}

TEST_F(vdufPlacement, AFolderInTheWayIsLocked) {
  fs::create_directories(program_ / "target.dll" / "inside");
  questions_->answer("installer.fileLocked", IDNO);
  TCompressFile file = entry();
  EXPECT_FALSE(placeEntry(placement_, "", file));
  EXPECT_EQ(questions_->timesAsked("installer.fileLocked"), 1);
  EXPECT_TRUE(fs::is_directory(program_ / "target.dll" / "inside"));
  EXPECT_TRUE(fs::exists(file.TempFileName));
}

TEST_F(vdufPlacement, AMissingSourceGivesUpAtOnce) {
  EXPECT_FALSE(copyFileSafe(placement_, program_ / "autoUpdater" / "gone", program_ / "target.dll"));
  EXPECT_TRUE(sleeps_.empty());
  EXPECT_FALSE(fs::exists(program_ / "target.dll"));
}

TEST_F(vdufPlacement, CopiesAcrossFileSystems) {
  // The temporary file cannot be renamed onto another file system; a copy beside the target takes its place.
  const fs::path shm = "/dev/shm";
  struct stat shmInfo {
  }, programInfo{};
  if (::stat(shm.c_str(), &shmInfo) != 0 || ::stat(program_.c_str(), &programInfo) != 0 ||
      shmInfo.st_dev == programInfo.st_dev || ::access(shm.c_str(), W_OK) != 0) {
    GTEST_SKIP() << "no second file system to copy across";
  }
  const fs::path source = shm / ("vduf-placement-" + std::to_string(::getpid()));
  writeBinaryFile(source, "across");
  writeBinaryFile(program_ / "target.dll", "old");
  ::chmod((program_ / "target.dll").c_str(), 0700);
  EXPECT_TRUE(copyFileSafe(placement_, source, program_ / "target.dll"));
  EXPECT_EQ(readBinaryFile(program_ / "target.dll"), "across");
  EXPECT_FALSE(fs::exists(source));
  struct stat info {};
  ASSERT_EQ(::stat((program_ / "target.dll").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  for (const auto& item : fs::directory_iterator(program_)) {
    EXPECT_FALSE(item.path().filename().string().starts_with(".target.dll")) << item.path();
  }
}

TEST_F(vdufPlacement, DeletingFiles) {
  // A missing file counts as deleted at the first attempt.
  EXPECT_TRUE(deleteFileSafe(placement_, program_ / "missing.dll"));
  EXPECT_TRUE(sleeps_.empty());
  writeBinaryFile(program_ / "target.dll", "old");
  lockedAttempts_ = 4;
  EXPECT_TRUE(deleteFileSafe(placement_, program_ / "target.dll"));
  EXPECT_EQ(attempts_, 5);
  EXPECT_FALSE(fs::exists(program_ / "target.dll"));
}

// Someone who may write into the program folder plants links there. A folder link on a target's way refuses
// the target, wherever it leads: out of the folder (nothing is written outside), or back into it, where an
// entry "samples\VendaloreInstall.lock" under a link "samples" -> "." once replaced the installer's lock.
TEST_F(vdufPlacement, PlantedLinksCannotLeadTargetsOut) {
  const fs::path outside = sandbox_.root() / "outside";
  const fs::path system = platform::specialFolder(platform::SpecialFolder::system);
  struct Case {
    const char* why;
    const char* link;     // below the program folder ("%SYSTEM%\" for the system folder)
    fs::path linkTarget;  // relative: to a folder inside the program folder
    const char* entry;
    const char* placedAt;  // below the program folder; empty: refused
  };
  const Case cases[] = {
      {"a folder link to outside", "dlls", outside, "dlls\\x.dll", ""},
      {"a folder link to outside, with folders to make below it", "dlls", outside, "dlls\\sub\\deep\\x.dll", ""},
      {"a deeper folder link", "plugins/linked", outside, "plugins\\linked\\x.dll", ""},
      {"a link to a folder that does not exist yet", "dlls", outside / "missing", "dlls\\x.dll", ""},
      {"a link to the folder above", "up", "..", "up\\x.dll", ""},
      {"a system folder link to outside", "%SYSTEM%\\drivers", outside, "%SYSTEM%\\drivers\\x.sys", ""},
      {"a link to a folder inside the program folder", "dlls", "real", "dlls\\x.dll", ""},
      {"a link back to the program folder, to the lock's name", "samples", ".", "samples\\VendaloreInstall.lock", ""},
      {"no link on the way", "plugins/linked", outside, "real\\x.dll", "real/x.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(outside);
    fs::create_directories(outside);
    fs::remove_all(program_ / "dlls");
    fs::remove_all(program_ / "plugins");
    fs::remove_all(program_ / "real");
    fs::create_directories(program_ / "real");
    writeBinaryFile(program_ / "VendaloreInstall.lock", "the lock");
    const std::string link = c.link;
    fs::path linkPath = program_ / link;
    if (link.starts_with("%SYSTEM%\\")) linkPath = system / link.substr(9);
    fs::remove_all(linkPath);
    fs::create_directories(linkPath.parent_path());
    fs::create_directory_symlink(c.linkTarget, linkPath);

    TCompressFile file = entry("planted");
    file.SourceName = c.entry;
    if (*c.placedAt == '\0') {
      EXPECT_THROW(placeEntry(placement_, "", file), EUnsafeTargetName);
      EXPECT_TRUE(fs::exists(file.TempFileName)) << "the unpacked file stays where it was";
    } else {
      EXPECT_TRUE(placeEntry(placement_, "", file));
      EXPECT_EQ(readBinaryFile(program_ / c.placedAt), "planted");
    }
    EXPECT_TRUE(fs::is_empty(outside)) << "nothing was made outside";
    EXPECT_FALSE(fs::exists(sandbox_.root() / "x.dll"));
    EXPECT_FALSE(fs::exists(program_ / "real" / "x.dll") && *c.placedAt == '\0') << "nothing was made inside";
    EXPECT_EQ(readBinaryFile(program_ / "VendaloreInstall.lock"), "the lock");
    fs::remove(linkPath);
  }
  EXPECT_TRUE(questions_->asked().empty());
}

// A link in the target's own place is replaced, never written through; deleting removes the link itself.
TEST_F(vdufPlacement, ALinkInTheTargetsPlaceIsReplacedNotFollowed) {
  const fs::path victim = sandbox_.root() / "victim.txt";
  writeBinaryFile(victim, "victim");
  fs::create_symlink(victim, program_ / "target.dll");
  TCompressFile file = entry("new");
  EXPECT_TRUE(placeEntry(placement_, "", file));
  EXPECT_FALSE(fs::is_symlink(program_ / "target.dll"));
  EXPECT_EQ(readBinaryFile(program_ / "target.dll"), "new");
  EXPECT_EQ(readBinaryFile(victim), "victim");

  fs::remove(program_ / "target.dll");
  fs::create_symlink(victim, program_ / "target.dll");
  EXPECT_TRUE(deleteFileSafe(placement_, program_ / "target.dll"));
  EXPECT_FALSE(fs::is_symlink(program_ / "target.dll"));
  EXPECT_EQ(readBinaryFile(victim), "victim");

  // Deleting through a folder link that leads out is refused.
  fs::create_directories(sandbox_.root() / "outside");
  writeBinaryFile(sandbox_.root() / "outside" / "x.dll", "outside");
  fs::create_directory_symlink(sandbox_.root() / "outside", program_ / "dlls");
  EXPECT_THROW(deleteFileSafe(placement_, program_ / "dlls" / "x.dll"), EUnsafeTargetName);
  EXPECT_EQ(readBinaryFile(sandbox_.root() / "outside" / "x.dll"), "outside");
  // Targets outside the program and system folders are refused whatever their names.
  EXPECT_THROW(copyFileSafe(placement_, program_ / "autoUpdater" / "any", sandbox_.root() / "elsewhere.dll"),
               EUnsafeTargetName);
  EXPECT_THROW(deleteFileSafe(placement_, sandbox_.root() / "outside" / "x.dll"), EUnsafeTargetName);
}

// The unpacked file is the one thing that takes the target's name: a link in its place is no unpacked file,
// and an unpacked file swapped for a link after it was opened still places the data that was opened.
TEST_F(vdufPlacement, OnlyTheUnpackedFileItselfIsPlaced) {
  const fs::path victim = sandbox_.root() / "victim.txt";
  writeBinaryFile(victim, "victim");
  const fs::path planted = program_ / "autoUpdater" / "planted.tmp";
  fs::create_symlink(victim, planted);
  EXPECT_FALSE(copyFileSafe(placement_, planted, program_ / "target.dll"));
  EXPECT_TRUE(sleeps_.empty()) << "given up at once";
  EXPECT_FALSE(fs::exists(program_ / "target.dll"));
  EXPECT_TRUE(fs::is_symlink(planted));
  EXPECT_EQ(readBinaryFile(victim), "victim");

  // Swapped between opening and placing: the hook runs just before the attempt to place.
  TCompressFile file = entry("opened data");
  placement_.isLocked = [&](const fs::path& path) {
    if (path == program_ / "target.dll" && !fs::is_symlink(file.TempFileName)) {
      fs::remove(file.TempFileName);
      fs::create_symlink(victim, file.TempFileName);
    }
    return false;
  };
  EXPECT_TRUE(placeEntry(placement_, "", file));
  EXPECT_FALSE(fs::is_symlink(program_ / "target.dll"));
  EXPECT_EQ(readBinaryFile(program_ / "target.dll"), "opened data");
  EXPECT_EQ(readBinaryFile(victim), "victim");
}

TEST_F(vdufPlacement, TheInstallersOwnExecutableIsDivertedToNew) {
  const fs::path self = platform::executablePath();
  fs::path expected = self;
  expected.replace_extension(".new");
  EXPECT_EQ(checkForExistingFileAndRename(self), expected);
  std::string upper = self.string();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(checkForExistingFileAndRename(upper).extension(), ".new");
  EXPECT_EQ(checkForExistingFileAndRename(program_ / "other.exe"), program_ / "other.exe");
}

TEST_F(vdufPlacement, ResolvingTargetNames) {
  const fs::path system = platform::specialFolder(platform::SpecialFolder::system);
  struct Case {
    const char* base;
    const char* name;
    fs::path expected;
  };
  const Case cases[] = {
      {"", "client.exe", program_ / "client.exe"},
      {"", "dlls\\x.dll", program_ / "dlls" / "x.dll"},
      {"", ".\\dlls\\\\x.dll", program_ / "dlls" / "x.dll"},
      {"sub\\", "x.dll", program_ / "sub" / "x.dll"},
      {"", "%SYSTEM%\\x.dll", system / "x.dll"},
      {"sub", "%SYSTEM32%\\drivers\\x.sys", system / "drivers" / "x.sys"},
      {"", "%system%\\x.dll", program_ / "%system%" / "x.dll"},  // placeholders are upper case
      {"", "..x", program_ / "..x"},
      {"", "d\xE9j\xE0.txt", program_ / u8"d\u00e9j\u00e0.txt"},  // 8-bit names in the system code page
  };
  for (const Case& c : cases) EXPECT_EQ(absolutizePath(c.base, c.name), c.expected) << c.name;
  EXPECT_THROW(absolutizePath("..", "x.dll"), EUnsafeTargetName);
  EXPECT_THROW(absolutizePath("\\root", "x.dll"), EUnsafeTargetName);
}

}  // namespace
}  // namespace vd

#include "installer/update/InstallationLock.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "platform/Identity.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;   // nobody
constexpr gid_t kOtherGroup = 65534;  // nogroup

TEST(InstallationLock, ASecondInstallerOfTheFolderWaitsForTheFirst) {
  test::TestSandbox sandbox;
  const fs::path program = sandbox.root() / "program";
  TInstallationLock first(program);
  TInstallationLock second(program);
  ASSERT_TRUE(first.tryLock());
  EXPECT_FALSE(second.tryLock());
  first.unlock();
  EXPECT_TRUE(second.tryLock());
  // The lock file is the folder's writers' alone: a user who may only read the folder cannot open it.
  struct stat info {};
  ASSERT_EQ(::lstat((program / kInstallationLockFileName).c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH), 0u) << std::oct << info.st_mode;
}

TEST(InstallationLock, ALinkOrFifoAtTheLockFilesNameIsReplacedNotFollowed) {
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "FIFO" : "link");
    test::TestSandbox sandbox;
    const fs::path program = sandbox.root() / "program";
    fs::create_directories(program);
    const fs::path outside = sandbox.root() / "outside.txt";
    {
      std::FILE* file = std::fopen(outside.c_str(), "w");
      ASSERT_NE(file, nullptr);
      std::fclose(file);
    }
    if (fifo) {
      ASSERT_EQ(::mkfifo((program / kInstallationLockFileName).c_str(), 0666), 0);
    } else {
      fs::create_symlink(outside, program / kInstallationLockFileName);
    }
    TInstallationLock lock(program);
    EXPECT_TRUE(lock.tryLock());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(program / kInstallationLockFileName)));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(outside)));
    TInstallationLock other(program);
    EXPECT_FALSE(other.tryLock()) << "the file put in its place is the one both lock";
  }
}

// A folder or a socket at the lock file's name once made opening it fail, which counted as holding the lock:
// every installer then placed packages unlocked, two users the same ones at once. An empty folder and a
// socket are put out of the way; a folder with something in it stays, and the lock cannot be taken (it is
// never taken as held).
TEST(InstallationLock, WhatStandsAtTheLockFilesNameIsPutAsideOrTheLockFails) {
  struct Case {
    const char* what;
    void (*make)(const fs::path& lock);
    bool taken;
  };
  const Case cases[] = {
      {"an empty folder", [](const fs::path& lock) { fs::create_directory(lock); }, true},
      {"a socket", [](const fs::path& lock) { ASSERT_EQ(::mknod(lock.c_str(), S_IFSOCK | 0666, 0), 0); }, true},
      {"a folder with a file in it",
       [](const fs::path& lock) {
         fs::create_directory(lock);
         std::FILE* file = std::fopen((lock / "notes.txt").c_str(), "w");
         ASSERT_NE(file, nullptr);
         std::fclose(file);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestSandbox sandbox;
    const fs::path program = sandbox.root() / "program";
    fs::create_directories(program);
    const fs::path lockFile = program / kInstallationLockFileName;
    c.make(lockFile);
    TInstallationLock lock(program);
    EXPECT_EQ(lock.tryLock(), c.taken);
    EXPECT_EQ(lock.held(), c.taken);
    if (c.taken) {
      EXPECT_TRUE(lock.failure().empty()) << lock.failure();
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lockFile)));
      TInstallationLock other(program);
      EXPECT_FALSE(other.tryLock());
      EXPECT_TRUE(other.failure().empty()) << "only busy: " << other.failure();
    } else {
      EXPECT_NE(lock.failure().find("a folder stands in its place and cannot be removed"), std::string::npos)
          << lock.failure();
      EXPECT_TRUE(fs::exists(lockFile / "notes.txt"));
    }
  }
}

// A lock file that users who may not write the folder can open (an older installer's, 0644) let such a user
// hold a read lock on it, which kept every installer out. It becomes the folder writers' alone, and one that
// somebody holds a read lock on (which no installer takes) is replaced by a new one; the lock still keeps
// two installers apart afterwards.
TEST(InstallationLock, ALockFileOpenToOthersBecomesTheWritersAlone) {
  struct Case {
    const char* what;
    bool anotherUsers;  // made by another user, whose file this installer cannot change
    bool readLocked;
    bool replaced;
  };
  const Case cases[] = {
      {"this user's, open to others", false, false, false},
      {"another user's, open to others", true, false, true},
      {"held by a reader", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.anotherUsers && ::geteuid() != 0) continue;  // only root can make a file another user's
    const bool readLocked = c.readLocked;
    test::TestSandbox sandbox;
    const fs::path program = sandbox.root() / "program";
    fs::create_directories(program);
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    const fs::path lockFile = program / kInstallationLockFileName;
    const int old = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(old, 0);
    ASSERT_EQ(::fchmod(old, 0644), 0);
    if (c.anotherUsers) {
      ASSERT_EQ(::fchown(old, kOtherUser, kOtherGroup), 0);
    }
    struct stat before {};
    ASSERT_EQ(::fstat(old, &before), 0);
    struct flock shared {};
    shared.l_type = F_RDLCK;
    if (readLocked) {
      ASSERT_EQ(::fcntl(old, F_OFD_SETLK, &shared), 0);
    }

    TInstallationLock lock(program);
    EXPECT_TRUE(lock.tryLock()) << lock.failure();
    struct stat after {};
    ASSERT_EQ(::lstat(lockFile.c_str(), &after), 0);
    EXPECT_TRUE(S_ISREG(after.st_mode));
    EXPECT_EQ(after.st_mode & 0777, 0600u) << std::oct << after.st_mode;
    EXPECT_EQ(after.st_ino != before.st_ino, c.replaced) << "replaced only when it had to be";
    EXPECT_EQ(after.st_uid, ::geteuid());
    TInstallationLock other(program);
    EXPECT_FALSE(other.tryLock());
    lock.unlock();
    EXPECT_TRUE(other.tryLock());
    ::close(old);
  }
}

// A lock file open to others was tightened in place when it was this user's: planted as a hard link to
// another file of the user who runs the installer, that file (outside the program folder) changed its mode
// and group. A lock file with a second name is replaced instead; the other file stays as it was, and only
// its planted name goes.
TEST(InstallationLock, AHardLinkAtTheLockFilesNameIsReplacedAndItsFileLeftAlone) {
  struct Case {
    const char* what;
    mode_t folderMode;
    bool folderOfTheOtherGroup;  // the folder's group is kOtherGroup (needs root to give it)
    mode_t fileMode;
  };
  const Case cases[] = {
      {"open to others, in a folder only its owner writes", 0755, false, 0644},
      {"open to others, in a folder its group writes (root:nogroup 2775)", 02775, true, 0644},
      {"open to nobody else", 0755, false, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.folderOfTheOtherGroup && ::geteuid() != 0) continue;  // only root can give the folder another group
    test::TestSandbox sandbox;
    const fs::path program = sandbox.root() / "program";
    fs::create_directories(program);
    if (c.folderOfTheOtherGroup) {
      ASSERT_EQ(::chown(program.c_str(), ::geteuid(), kOtherGroup), 0);
    }
    ASSERT_EQ(::chmod(program.c_str(), c.folderMode), 0);
    const fs::path victim = sandbox.root() / "settings.conf";
    {
      std::FILE* file = std::fopen(victim.c_str(), "w");
      ASSERT_NE(file, nullptr);
      std::fputs("the user's settings\n", file);
      std::fclose(file);
    }
    ASSERT_EQ(::chmod(victim.c_str(), c.fileMode), 0);
    struct stat before {};
    ASSERT_EQ(::stat(victim.c_str(), &before), 0);
    const fs::path lockFile = program / kInstallationLockFileName;
    ASSERT_EQ(::link(victim.c_str(), lockFile.c_str()), 0);

    TInstallationLock lock(program);
    EXPECT_TRUE(lock.tryLock()) << lock.failure();
    struct stat after {};
    ASSERT_EQ(::stat(victim.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode) << std::oct << after.st_mode;
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_nlink, 1u) << "the planted name is gone";
    struct stat placed {};
    ASSERT_EQ(::lstat(lockFile.c_str(), &placed), 0);
    EXPECT_TRUE(S_ISREG(placed.st_mode));
    EXPECT_NE(placed.st_ino, before.st_ino);
    EXPECT_EQ(placed.st_nlink, 1u);
    // The other file is not held: somebody else may lock it, and the installers share the new one.
    const int victimFile = ::open(victim.c_str(), O_RDWR);
    ASSERT_GE(victimFile, 0);
    struct flock exclusive {};
    exclusive.l_type = F_WRLCK;
    EXPECT_EQ(::fcntl(victimFile, F_OFD_SETLK, &exclusive), 0);
    ::close(victimFile);
    TInstallationLock other(program);
    EXPECT_FALSE(other.tryLock());
  }
}

// A kill while a new lock file was swapped in left it under its name of its own, for good. Those left are
// removed once the lock is held; one that an installer holds (in the middle of its swap) stays, and a link
// at such a name goes without what it leads to.
TEST(InstallationLock, NewLockFilesThatAKilledInstallerLeftAreRemoved) {
  test::TestSandbox sandbox;
  const fs::path program = sandbox.root() / "program";
  fs::create_directories(program);
  const std::string prefix = std::string(kInstallationLockFileName) + ".new-";
  for (const char* letters : {"aB3dE6gH", "Zz9Yy8Xx"}) {
    const int left = ::open((program / (prefix + letters)).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(left, 0);
    ::close(left);
  }
  const fs::path outside = sandbox.root() / "outside.txt";
  {
    std::FILE* file = std::fopen(outside.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  fs::create_symlink(outside, program / (prefix + "LinkLink"));
  const fs::path swapping = program / (prefix + "Swapping");
  const int held = ::open(swapping.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(held, 0);
  struct flock exclusive {};
  exclusive.l_type = F_WRLCK;
  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &exclusive), 0);
  const fs::path notes = program / "VendaloreInstall.lock.notes";  // not one of the names it makes
  {
    std::FILE* file = std::fopen(notes.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  TInstallationLock lock(program);
  ASSERT_TRUE(lock.tryLock()) << lock.failure();
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(program)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names,
            (std::set<std::string>{kInstallationLockFileName, prefix + "Swapping", "VendaloreInstall.lock.notes"}));
  EXPECT_TRUE(fs::exists(outside));
  ::close(held);
}

// ---- Another user --------------------------------------------------------------------------------------

constexpr char kChildFolder[] = "VD_LOCK_CHILD_FOLDER";
constexpr char kChildReady[] = "VD_LOCK_CHILD_READY";
constexpr char kChildRelease[] = "VD_LOCK_CHILD_RELEASE";

// Runs as the other user in a process of its own (started by the test below). It takes every lock it can:
// the installer's, and what a user who may only read the folder could try (a lock on the folder itself, a
// shared lock on the lock file); then it tells the test, holds them until the test lets it go and ends with
// 1 when it held the installer's lock, else 0.
TEST(InstallationLockChild, TakesWhatLocksItCan) {
  const char* folder = std::getenv(kChildFolder);
  if (folder == nullptr) GTEST_SKIP() << "runs in a process of another user";
  const int ready = std::atoi(std::getenv(kChildReady));
  const int release = std::atoi(std::getenv(kChildRelease));
  int held = 0;
  TInstallationLock lock(folder);
  // A user who cannot open the lock file is told it holds the lock; it counts only when it really does.
  if (lock.tryLock() && ::access((fs::path(folder) / kInstallationLockFileName).c_str(), W_OK) == 0) ++held;
  const int wholeFolder = ::open(folder, O_RDONLY | O_DIRECTORY);
  if (wholeFolder >= 0) (void)::flock(wholeFolder, LOCK_EX | LOCK_NB);
  const int file = ::open((fs::path(folder) / kInstallationLockFileName).c_str(), O_RDONLY | O_NOFOLLOW);
  struct flock shared {};
  shared.l_type = F_RDLCK;
  if (file >= 0) (void)::fcntl(file, F_OFD_SETLK, &shared);
  char byte = static_cast<char>('0' + held);
  (void)::write(ready, &byte, 1);
  (void)::read(release, &byte, 1);  // until the test closes its end
  std::_Exit(held);
}

// Starts this program as the other user (with the other user's group only) running the test above on the
// folder; answers the child's id with the pipes to it.
struct TChild {
  pid_t pid = -1;
  int ready = -1;    // reads the child's report
  int release = -1;  // closing it lets the child go
};

TChild startAsOtherUser(const fs::path& folder) {
  int toParent[2];
  int toChild[2];
  if (::pipe(toParent) != 0 || ::pipe(toChild) != 0) return {};
  ::setenv(kChildFolder, folder.c_str(), 1);
  ::setenv(kChildReady, std::to_string(toParent[1]).c_str(), 1);
  ::setenv(kChildRelease, std::to_string(toChild[0]).c_str(), 1);
  const std::string program = platform::executablePath().string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(toParent[0]);
    ::close(toChild[1]);
    const gid_t groups[] = {kOtherGroup};
    if (::setgroups(1, groups) != 0 || ::setgid(kOtherGroup) != 0 || ::setuid(kOtherUser) != 0) std::_Exit(100);
    char* const arguments[] = {const_cast<char*>(program.c_str()),
                               const_cast<char*>("--gtest_filter=InstallationLockChild.TakesWhatLocksItCan"), nullptr};
    ::execv(program.c_str(), arguments);
    std::_Exit(101);
  }
  ::unsetenv(kChildFolder);
  ::unsetenv(kChildReady);
  ::unsetenv(kChildRelease);
  ::close(toParent[1]);
  ::close(toChild[0]);
  return {pid, toParent[0], toChild[1]};
}

// Ends the child and answers its exit code.
int endChild(TChild& child) {
  ::close(child.release);
  ::close(child.ready);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The lock is shared by every user who may write the program folder and cannot be taken by one who may only
// read it: such a user once held every update of every user for as long as it liked.
TEST(InstallationLock, OnlyUsersWhoMayWriteTheFolderShareTheLock) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to start a process as another user";
  struct Case {
    const char* who;
    mode_t folderMode;  // the program folder's, group kOtherGroup
    bool otherMayLock;  // whether the other user's lock keeps this installer waiting
  };
  const Case cases[] = {
      {"a user who may only read the folder", 0755, false},
      {"a user whose group may write the folder", 0775, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    test::TestSandbox sandbox;
    ASSERT_EQ(::chmod(sandbox.root().c_str(), 0755), 0);
    const fs::path program = sandbox.root() / "program";
    fs::create_directories(program);
    ASSERT_EQ(::chown(program.c_str(), 0, kOtherGroup), 0);
    ASSERT_EQ(::chmod(program.c_str(), c.folderMode), 0);
    {
      // The lock file as an earlier installer of this user left it.
      TInstallationLock earlier(program);
      ASSERT_TRUE(earlier.tryLock());
    }

    TChild child = startAsOtherUser(program);
    ASSERT_GT(child.pid, 0);
    char report = 0;
    ASSERT_EQ(::read(child.ready, &report, 1), 1) << "the other user's process did not report";
    TInstallationLock lock(program);
    const bool took = lock.tryLock();
    const int childHeld = endChild(child);
    EXPECT_EQ(took, !c.otherMayLock);
    EXPECT_EQ(childHeld, c.otherMayLock ? 1 : 0) << "whether the other user held the installer's lock";
  }
}

}  // namespace
}  // namespace vd

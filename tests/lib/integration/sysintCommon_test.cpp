/*
 * Checks the helpers an installer needs before it changes a system: recognizing the Windows
 * version, building paths and command lines, and finding out whether registry, folder and files
 * can be written. The version and path functions are pure and tested from tables or single calls.
 * The write tests act on the sandbox's hives and program folder, where they create something for
 * trial and must remove it again. TryAcceesToFile answers with Windows error codes, for which the
 * tests bring about real conflicts through a second process and a file lock.
 */
#include "lib/integration/sysintCommon.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "platform/ProgramStart.h"
#include "tests/lib/integration/IntegrationSandbox.h"

namespace vd {
namespace {

using platform::RegRoot;
using test::IntegrationSandbox;

struct VersionCase {
  uint32_t platformId, major, minor;
  uint8_t code;
  const char* why;
};

// Both version numbers have to match a known pair exactly. Neighbours such as 4.3 or 6.1 give
// osUnknown and are not rounded to the nearest known system.
TEST(OSVersionCode, KnownSystemsAndTheRest) {
  const VersionCase cases[] = {
      {VER_PLATFORM_WIN32_WINDOWS, 4, 0, osWin95, "Windows 95"},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 10, osWin98, "Windows 98"},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 90, osWinMe, "Windows Me"},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 3, osUnknown, "another 9x minor version"},
      {VER_PLATFORM_WIN32_NT, 3, 51, osWinNT351, "NT 3.51"},
      {VER_PLATFORM_WIN32_NT, 3, 50, osUnknown, "NT 3.x other than 3.51"},
      {VER_PLATFORM_WIN32_NT, 4, 0, osWinNT4, "NT 4.0"},
      {VER_PLATFORM_WIN32_NT, 4, 1, osUnknown, "NT 4.x other than 4.0"},
      {VER_PLATFORM_WIN32_NT, 5, 0, osWin2000, "Windows 2000"},
      {VER_PLATFORM_WIN32_NT, 5, 1, osWinXP, "Windows XP"},
      {VER_PLATFORM_WIN32_NT, 5, 2, osWin2003, "Windows Server 2003"},
      {VER_PLATFORM_WIN32_NT, 5, 3, osUnknown, "NT 5.x above 5.2"},
      {VER_PLATFORM_WIN32_NT, 6, 0, osWinVista, "Vista"},
      {VER_PLATFORM_WIN32_NT, 6, 1, osUnknown, "Windows 7 is not Vista: the write test runs there"},
      {VER_PLATFORM_WIN32_NT, 10, 0, osUnknown, "major versions above 6"},
      {VER_PLATFORM_WIN32s, 4, 0, osUnknown, "Win32s"},
      {VER_PLATFORM_OTHER, 6, 0, osUnknown, "another family"},
  };
  for (const auto& c : cases) EXPECT_EQ(OSVersionCode(c.platformId, c.major, c.minor), c.code) << c.why;
  EXPECT_EQ(GetCurrentOSVersion(), osUnknown) << "this system is not Windows, so its write test always runs";
}

TEST(CheckSpaceChar, QuotesUnlessAlreadyQuoted) {
  EXPECT_EQ(CheckSpaceChar(u"C:\\Program Files\\x.exe"), u"\"C:\\Program Files\\x.exe\"");
  EXPECT_EQ(CheckSpaceChar(u"x.exe"), u"\"x.exe\"") << "quotes regardless of blanks";
  // Only the first character decides: text that begins with a quote comes back unchanged, here
  // without a closing one.
  EXPECT_EQ(CheckSpaceChar(u"\"x.exe"), u"\"x.exe") << "a leading quote is enough";
  EXPECT_EQ(CheckSpaceChar(u""), u"\"\"");
}

TEST(ApplicationPath, ProductNamedInstallerGivesTheClient) {
  EXPECT_EQ(applicationPathFor(u"/opt/v/", u"VendaloreInstall.exe"), u"/opt/v/Vendalore.exe");
  EXPECT_EQ(applicationPathFor(u"/opt/v/", u"vendaloreinstall.exe"), u"/opt/v/Vendalore.exe") << "case is ignored";
  EXPECT_EQ(applicationPathFor(u"/opt/v/", u"setup.exe"), u"/opt/v/setup.exe");
  // One letter short of the product's name, so this is taken for a foreign program and kept, like
  // setup.exe.
  EXPECT_EQ(applicationPathFor(u"/opt/v/", u"Vendalor.exe"), u"/opt/v/Vendalor.exe");
}

class SystemChecks : public IntegrationSandbox {};

TEST_F(SystemChecks, PathsBesideTheInstaller) {
  // The folder ends in a slash, and the paths below are plain concatenations that rely on it.
  const std::u16string folder = programFolder().u16string() + u"/";
  EXPECT_EQ(installerFolder(), folder);
  EXPECT_EQ(RunProgramFileName(), folder + u"VendaloreRun.exe");
  EXPECT_EQ(GetMSODllFileName(), folder + u"dlls/vdMSOfficeCOMAddIn.dll");
  setInstallerFileName(u"VendaloreInstall.exe");
  EXPECT_EQ(GetApplicationPath(), folder + u"Vendalore.exe");
  // Taking the name back also keeps it from reaching later tests. The expected path then holds the
  // name of the test executable, so renaming that build target breaks this check.
  setInstallerFileName(u"");
  EXPECT_EQ(GetApplicationPath(), folder + u"test_lib_integration")
      << "without a name set, the running program's own";
}

TEST_F(SystemChecks, RegistryWriteTestLeavesNoKey) {
  // The path is passed with a trailing backslash, yet the key to look for afterwards is
  // CheckAccess without it.
  EXPECT_TRUE(TryCreateRegKey(RegRoot::LocalMachine, "Software\\Vendalore\\CheckAccess\\"));
  EXPECT_FALSE(keyExists(RegRoot::LocalMachine, u"Software\\Vendalore\\CheckAccess"));
  platform::setMachineHiveReadOnly(true);
  EXPECT_FALSE(TryCreateRegKey(RegRoot::LocalMachine, "Software\\Vendalore\\CheckAccess\\"));
  EXPECT_TRUE(TryCreateRegKey(RegRoot::CurrentUser, "Software\\Vendalore\\CheckAccess\\"));
}

TEST_F(SystemChecks, FileWriteTestIsExclusiveAndCleansUp) {
  const auto file = programFolder() / "CheckAccess.tmp";
  // The check passes by creating the file and then has to delete it: since creation is exclusive,
  // a file left behind would fail the next check.
  EXPECT_TRUE(TryCreateFile());
  EXPECT_FALSE(std::filesystem::exists(file));
  writeFile(file, "left by an interrupted check");
  EXPECT_FALSE(TryCreateFile()) << "an existing file fails the exclusive creation";
  EXPECT_FALSE(std::filesystem::exists(file)) << "and goes, so the next check can pass";
}

TEST_F(SystemChecks, ICanToInstallRunsBothTests) {
  EXPECT_TRUE(ICanToInstall());

  platform::setMachineHiveReadOnly(true);
  // The leftover file serves as a tracer. The file test deletes it even when it fails, so its
  // disappearance shows that the test ran and was not skipped after the registry's refusal.
  writeFile(programFolder() / "CheckAccess.tmp", "");
  EXPECT_FALSE(ICanToInstall());
  EXPECT_FALSE(std::filesystem::exists(programFolder() / "CheckAccess.tmp"))
      << "the file test ran although the registry test had failed";

  // The hive is opened again so that the folder alone can be the reason for a refusal.
  platform::setMachineHiveReadOnly(false);
  std::filesystem::permissions(programFolder(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  bool canWrite = ::access(programFolder().c_str(), W_OK) == 0;  // root writes anyway
  if (!canWrite) {
    EXPECT_FALSE(ICanToInstall()) << "a folder the user may not write";
  }
  // Without write permission on the folder its entries could not be deleted when the sandbox is
  // cleaned up. The check above is an EXPECT, so this line is reached even if it fails.
  std::filesystem::permissions(programFolder(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

TEST_F(SystemChecks, FileAccessCodes) {
  const auto free = programFolder() / "free.dll";
  writeFile(free, "x");
  // 0 means free to use. The others are the Windows codes for a file not found (2), a path not
  // found (3) and access denied (5).
  EXPECT_EQ(TryAcceesToFile(free.string()), 0);
  EXPECT_EQ(TryAcceesToFile((programFolder() / "missing.dll").string()), 2);
  EXPECT_EQ(TryAcceesToFile((programFolder() / "nofolder" / "x.dll").string()), 3);
  EXPECT_EQ(TryAcceesToFile(programFolder().string()), 5) << "a folder";
  // Held open by this process only: nobody else uses it.
  int fd = ::open(free.c_str(), O_RDONLY);
  EXPECT_EQ(TryAcceesToFile(free.string()), 0);
  ::close(fd);
}

TEST_F(SystemChecks, FileHeldByAnotherProcessIsASharingViolation) {
  const auto held = programFolder() / "dlls" / "vdMSOfficeCOMAddIn.dll";
  const auto ready = programFolder() / "ready";
  writeFile(held, "add-in");
  // Another program holds the file open until it ends.
  auto shell = platform::findProgramInPath("sh");
  ASSERT_FALSE(shell.empty());
  // After the script, sh becomes $0, the held file $1 and the ready file $2. The ready file is
  // created after descriptor 3 is open, so its existence proves that the file is held. exec
  // replaces the shell with sleep, which inherits the descriptor and keeps the process id, so the
  // kill below hits the holder itself. The 30 seconds bound its life should the test stop early.
  platform::StartResult child = platform::startProgram(
      shell, {"-c", "exec 3<\"$1\"; : > \"$2\"; exec sleep 30", "sh", held.string(), ready.string()});
  ASSERT_TRUE(child.started());
  // Waits in steps of 10 ms for at most 5 seconds, so a slow machine passes and a broken child
  // does not hang the test.
  for (int i = 0; i < 500 && !std::filesystem::exists(ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(TryAcceesToFile(held.string()), ERROR_SHARING_VIOLATION);
  ::kill(child.pid, SIGKILL);
  // SIGKILL takes effect some time after kill returns, so the file is polled until it is free.
  for (int i = 0; i < 500 && TryAcceesToFile(held.string()) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(TryAcceesToFile(held.string()), 0) << "free again once the other program ended";
}

TEST_F(SystemChecks, LockedFileIsASharingViolation) {
  const auto locked = programFolder() / "locked.dll";
  writeFile(locked, "x");
  int fd = ::open(locked.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The exclusive lock is what makes the difference: a file merely held open by this process
  // counted as free in the test above. Closing the descriptor releases the lock.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // flock locks belong to the open file: a second open in this process conflicts as another program's would.
  EXPECT_EQ(TryAcceesToFile(locked.string()), ERROR_SHARING_VIOLATION);
  ::close(fd);
  EXPECT_EQ(TryAcceesToFile(locked.string()), 0);
}

}  // namespace
}  // namespace vd

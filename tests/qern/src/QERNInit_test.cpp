/*
 * Runs the program's start-up call inside a sandbox and looks at what it leaves behind: the
 * identity in the registry, the emptied temporary folder and the application record. Since
 * start-up deletes files, several tests plant files next to or behind the folder and check that
 * they survive. The remaining tests cover the version check, unique ids and name helpers, and one
 * forks a second process to show that the framework message crosses process borders.
 */
#include "qern/src/QERNInit.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "platform/Identity.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "platform/WindowMessages.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNVersions.h"
#include "tests/support/TestSandbox.h"

namespace fs = std::filesystem;

namespace vd {
namespace {

// Gives a visible marker when the key cannot be opened, so a failed comparison tells a missing key
// from an empty value. The marker is 8 characters long and can't pass the 31-character check.
std::u16string readIdentity(std::u16string_view name) {
  platform::RegKey key;
  if (platform::RegKey::root(platform::RegRoot::CurrentUser)
          .open(u"Software\\Vendalore\\identification", platform::RegAccess::Read, key) !=
      platform::RegResult::Success) {
    return u"<no key>";
  }
  std::u16string value;
  key.readString(name, value);
  return value;
}

fs::path documents() { return platform::specialFolder(platform::SpecialFolder::documents); }

// An output stream does not create folders, so the parents are made first. The unnamed stream
// closes at the end of its statement, which puts the content on disk before the caller goes on.
void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

TEST(QERNInitTest, IdentityIsMadeOnceAndKept) {
  test::TestSandbox sandbox;
  QERNInit("Vendalore");
  // Taken by value, so the second start below cannot change what is compared later.
  const TQERNApplicationInfo first = QERNApplication();
  EXPECT_EQ(first.name, "Vendalore");
  EXPECT_EQ(first.shortName, "Vendalore");
  EXPECT_EQ(first.version, GetFileVersion(platform::executablePath()));
  const std::u16string rnd = readIdentity(u"rnd");
  ASSERT_EQ(rnd.size(), 31u);
  // 31 letters plus the colon make 32 characters. The rest comes from the machine and is left
  // unchecked; narrowing character by character is enough for plain capital letters.
  EXPECT_EQ(first.machineIdentity.substr(0, 32), std::string(rnd.begin(), rnd.end()) + ":");
  EXPECT_EQ(first.runIdentity.size(), 31u);

  QERNInit("Vendalore");
  const TQERNApplicationInfo second = QERNApplication();
  EXPECT_EQ(second.machineIdentity, first.machineIdentity);
  // The machine identity survives a restart, while the run identity must differ at each one.
  EXPECT_NE(second.runIdentity, first.runIdentity);
  EXPECT_EQ(readIdentity(u"rnd"), rnd);
}

TEST(QERNInitTest, StoredIdentityIsKeptAsItIs) {
  test::TestSandbox sandbox;
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::root(platform::RegRoot::CurrentUser)
                .create(u"Software\\Vendalore\\identification", platform::RegAccess::ReadWrite, key),
            platform::RegResult::Success);
  // Both values are planted before the start, so the result shows the order in which they are
  // joined: rnd, a colon, then mac.
  key.writeString(u"mac", u"00:11:22:33:44:55");
  key.writeString(u"rnd", u"ABCDEFGHIJKLMNOPQRSTUVWXYABCDEF");
  QERNInit("Vendalore");
  EXPECT_EQ(QERNApplication().machineIdentity, "ABCDEFGHIJKLMNOPQRSTUVWXYABCDEF:00:11:22:33:44:55");
}

TEST(QERNInitTest, TemporaryFolderIsEmptiedAtEveryStart) {
  test::TestSandbox sandbox;
  const fs::path folder = documents() / "Vendalore";
  const fs::path outside = documents() / "mine";
  touch(folder / "left.tmp");
  touch(folder / "sub" / "deeper" / "file.tmp");
  touch(outside / "keep.txt");
  // The link sits inside the folder to be emptied but points outside it. Deleting through it would
  // take keep.txt along, while is_empty below demands that the link itself goes.
  fs::create_directory_symlink(outside, folder / "link");
  touch(documents() / "sibling.txt");

  QERNInit("Vendalore");
  EXPECT_EQ(QERNApplication().temporaryFolder, folder);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_TRUE(fs::exists(outside / "keep.txt")) << "a link is removed, never followed";
  EXPECT_TRUE(fs::exists(documents() / "sibling.txt"));
}

TEST(QERNInitTest, MissingTemporaryFolderIsCreated) {
  test::TestSandbox sandbox;
  // The second argument, not the first, names both the temporary folder and the working folder.
  QERNInit("Vendalore", "VendaloreTmp", "", "");
  EXPECT_TRUE(fs::is_directory(documents() / "VendaloreTmp"));
  EXPECT_EQ(QERNApplication().shortName, "VendaloreTmp");
  EXPECT_EQ(getApplicationWorkingDir(), platform::specialFolder(platform::SpecialFolder::appData) / "VendaloreTmp");
}

TEST(QERNInitTest, ALinkInPlaceOfTheTemporaryFolderIsNotFollowed) {
  test::TestSandbox sandbox;
  const fs::path outside = documents() / "users-own";
  touch(outside / "precious.txt");
  // Here the temporary folder's own path is the link, so emptying it by path would wipe the user's
  // files behind it.
  fs::create_directory_symlink(outside, documents() / "Vendalore");
  QERNInit("Vendalore");
  EXPECT_TRUE(fs::exists(outside / "precious.txt"));
}

TEST(QERNInitTest, NamesThatWouldEmptyAnotherFolderAreRefused) {
  test::TestSandbox sandbox;
  touch(documents() / "keep.txt");
  touch(documents().parent_path() / "keep-too.txt");
  struct Case {
    std::string name;
    std::string shortName;
  };
  // Joined to the documents folder, "" and "." give that folder itself, ".." its parent and "../x"
  // a sibling, so emptying the result would destroy foreign files. The two keep files stand at
  // exactly those levels. Both slash kinds are refused, even though a backslash is an ordinary
  // file name character on POSIX systems.
  const Case cases[] = {{"", ""}, {"Vendalore", ""}, {"Vendalore", "."}, {"Vendalore", ".."},
                        {"Vendalore", "../x"}, {"Vendalore", "a/b"}, {"Vendalore", "a\\b"}};
  for (const Case& c : cases) {
    EXPECT_THROW(QERNInit(c.name, c.shortName, "", ""), QERNException) << c.shortName;
  }
  EXPECT_THROW(QERNInit(""), QERNException);
  EXPECT_TRUE(fs::exists(documents() / "keep.txt"));
  EXPECT_TRUE(fs::exists(documents().parent_path() / "keep-too.txt"));
}

TEST(QERNInitTest, AGivenVersionMustBeTheProgramFilesOwn) {
  test::TestSandbox sandbox;
  // Read from the running test program, so the expected text follows whatever version the build
  // carries.
  const std::string fileVersion = GetFileVersion(platform::executablePath());
  try {
    QERNInit("Vendalore", "9.9.9.9", "");
    FAIL();
  } catch (const QERNException& e) {
    EXPECT_EQ(e.message(), "You have initialized QERN with version 9.9.9.9 but your application has configured " +
                               fileVersion);
  }
  QERNInit("Vendalore", fileVersion, "2024");
  EXPECT_EQ(QERNApplication().dataVersion, "2024");
}

TEST(QERNInitTest, UniqueIdsAreCapitalLettersWithoutZ) {
  std::string all;
  // 200 ids of 31 letters give 6200 samples; a generator that also drew Z evenly would practically
  // never get through without one.
  for (int i = 0; i < 200; ++i) {
    const std::string id = generateUniqId();
    ASSERT_EQ(id.size(), 31u);
    all += id;
  }
  EXPECT_EQ(all.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXY"), std::string::npos);
  EXPECT_NE(generateUniqId(), generateUniqId());
}

TEST(QERNInitTest, NamesAndFileNames) {
  EXPECT_TRUE(isSameName("Vendalore.EXE", "vendalore.exe"));
  // Bytes C4 and E4 are the capital and small a-umlaut in Latin-1, so case folding has to reach
  // beyond ASCII for narrow strings too.
  EXPECT_TRUE(isSameName("\xC4pfel", "\xE4PFEL"));
  EXPECT_FALSE(isSameName("a", "b"));
  EXPECT_TRUE(isSameName(u"\u0160KODA", u"\u0161koda"));
  EXPECT_EQ(ExtractFileNameNoExt("C:\\Program Files\\Vendalore\\VendaloreInstall.exe"), "VendaloreInstall");
  // Only the last extension is dropped, and both slash kinds end a folder part.
  EXPECT_EQ(ExtractFileNameNoExt("/opt/vendalore/archive.tar.gz"), "archive.tar");
  EXPECT_EQ(WideExtractFileNameNoExt(u"dir\\\u05E9.lng"), u"\u05E9");
  EXPECT_EQ(ExtractFileNameNoExt("noext"), "noext");
}

TEST(QERNInitTest, FrameworkMessageReachesAnotherProcess) {
  const unsigned id = QERNFrameworkMessage();
  ASSERT_NE(id, 0u);
  EXPECT_EQ(id, platform::registerWindowMessage(std::string_view("VendaloreCommunicationMessage")));

  // Two pipes, both written by the child: the first says that it is listening, the second carries
  // the message it received.
  int ready[2];
  int result[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(result), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The first instance: listens and reports what it receives.
    std::mutex lock;
    std::condition_variable arrived;
    platform::WindowMessage received;
    bool got = false;
    // The callback may run on another thread than the wait below, so the mutex guards both the
    // message and the flag.
    platform::MessageListener listener([&](const platform::WindowMessage& m) {
      std::lock_guard guard(lock);
      received = m;
      got = true;
      arrived.notify_one();
    });
    const char signal = listener.isListening() ? 'r' : 'f';
    if (write(ready[1], &signal, 1) != 1) _exit(2);
    std::unique_lock guard(lock);
    // The predicate covers a message that arrives before the wait begins. After five seconds the
    // child answers anyway, so the parent's read does not hang.
    arrived.wait_for(guard, std::chrono::seconds(5), [&] { return got; });
    const unsigned long answer[3] = {received.message, received.wParam, static_cast<unsigned long>(received.lParam)};
    if (write(result[1], answer, sizeof answer) != sizeof answer) _exit(3);
    // Leaves at once, without running the exit handlers and test framework code that the child
    // inherited through the fork.
    _exit(0);
  }
  char signal = 0;
  // Blocks until the child has its listener in place; a message sent earlier could find nobody to
  // receive it.
  ASSERT_EQ(read(ready[0], &signal, 1), 1);
  ASSERT_EQ(signal, 'r');
  EXPECT_EQ(sendMessageToProcesses(1, 0), 1);
  unsigned long answer[3] = {};
  EXPECT_EQ(read(result[0], answer, sizeof answer), static_cast<ssize_t>(sizeof answer));
  int status = 0;
  // Collects the ended child so that it does not stay behind as a zombie.
  waitpid(child, &status, 0);
  EXPECT_EQ(answer[0], id);
  EXPECT_EQ(answer[1], 1u);
  EXPECT_EQ(answer[2], 0u);
  for (const int fd : {ready[0], ready[1], result[0], result[1]}) close(fd);
}

}  // namespace
}  // namespace vd

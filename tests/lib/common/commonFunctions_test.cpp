/*
 * Checks saving and loading of text, encoding detection, file helpers, registry helpers and
 * machine queries against real files, streams and registry keys. Many tests are tables: a local
 * Case array pairs inputs with the expected result, usually with a reason, and a loop runs the
 * rows and prints that reason when a check fails. File tests work in a TempFolder that goes at
 * scope exit, while tests of the registry, the temporary path or the fonts create a TestSandbox
 * before their first call. Results are often preset to "stale" or to ones, so that a function
 * which leaves its output untouched is caught.
 */
#include "lib/common/commonFunctions.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/vdLocaleCompare.h"
#include "platform/CodePage.h"
#include "platform/MachineInfo.h"
#include "platform/Registry.h"
#include "tests/lib/common/PEImageBuilder.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using platform::RegAccess;
using platform::RegKey;
using platform::RegResult;
using platform::RegRoot;

// Binary mode brings marks and zero bytes back unchanged. A file that cannot be opened also gives
// an empty string, so comparing with "" does not by itself prove that the file exists.
std::string fileContent(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The unnamed stream is closed at the end of the statement, so the bytes are in the file before
// the caller goes on. The length comes from the view, which lets zero bytes through.
void writeFileContent(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Returns bare names, including those that start with a dot, so a forgotten temporary file shows
// up. The iterator promises no order, which is why callers compare only with lists of one name.
std::vector<fs::path> folderEntries(const fs::path& folder) {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path().filename());
  return entries;
}

std::string utf8(std::u16string_view text) { return platform::fromWide(text, platform::CP_UTF8); }

// A stream that claims 10 bytes and holds none: reading the rest runs short, which is a stream error.
class ShortStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t) override { return 0; }
  // Each seek answers 0, so with Size() at 10 the promised bytes still lie ahead of the position.
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
  int64_t Size() override { return 10; }
};

// A stream whose reads fail with an error that is not a stream error.
class BrokenStream : public TStringStream {
 public:
  using TStringStream::TStringStream;
  // Only reading is replaced. Size and position still come from the string given to the
  // constructor, so a loader gets as far as its first read before the error appears.
  int64_t Read(void*, int64_t) override { throw std::runtime_error("device gone"); }
};

// Owns a fresh folder for one test. The destructor also runs when a failed ASSERT leaves the test
// early, and it removes whatever the test put inside.
class TempFolder {
 public:
  TempFolder() : path_(test::makeTempFolder()) {}
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  // Only builds the path; nothing is created on disk.
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

// --- Text to streams and files ----------------------------------------------------------------------------

TEST(saveStringToStream, WritesTheMarkOnlyBeforeText) {
  // The literals are split after the mark because a hex escape takes every hex digit that follows:
  // "\xBFabc" would be one oversized escape. The text with a zero byte needs its length of 3, or
  // it would end at "a".
  struct Case {
    std::string text;
    bool withMark;
    std::string expected;
  } cases[] = {
      {"abc", false, "abc"},
      {"abc", true, "\xEF\xBB\xBF" "abc"},
      {"", true, ""},  // an empty text gets no mark either
      {std::string("a\0b", 3), false, std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    TStringStream stream;
    saveStringToStream(c.text, stream, c.withMark);
    EXPECT_EQ(stream.DataString(), c.expected) << c.text << " mark " << c.withMark;
  }
}

TEST(saveStringToFile, CreatesOrReplacesTheFileWhole) {
  TempFolder folder;
  const fs::path file = folder / "out.txt";
  ASSERT_TRUE(saveStringToFile("first version", file, false));
  EXPECT_EQ(fileContent(file), "first version");
  ::chmod(file.c_str(), 0640);

  ASSERT_TRUE(saveStringToFile("second", file, true));
  EXPECT_EQ(fileContent(file), "\xEF\xBB\xBF" "second");
  // With the common umask of 022 a newly made file would get 0644, so 0640 here shows that the
  // mode was taken over from the file being replaced.
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640)) << "the replacement keeps the permissions";

  ASSERT_TRUE(saveStringToFile("", file, true));
  EXPECT_EQ(fileContent(file), "") << "an empty text empties the file";
  EXPECT_EQ(folderEntries(folder.path()), std::vector<fs::path>{"out.txt"}) << "no temporary file is left";
}

TEST(saveStringToFile, ReplacesTheFileALinkPointsTo) {
  TempFolder folder;
  writeFileContent(folder / "real.txt", "old");
  // The link's target is relative, so it resolves against the folder that holds the link and not
  // against the current folder.
  fs::create_symlink("real.txt", folder / "link.txt");
  ASSERT_TRUE(saveStringToFile("new", folder / "link.txt", false));
  // Both checks are needed: a save that put a new file in the link's place would return true too,
  // but would leave a regular file here and "old" in real.txt.
  EXPECT_TRUE(fs::is_symlink(folder / "link.txt"));
  EXPECT_EQ(fileContent(folder / "real.txt"), "new");
}

TEST(saveStringToFile, RefusesWhatItCannotWrite) {
  TempFolder folder;
  fs::create_directory(folder / "sub");
  struct Case {
    fs::path name;
    const char* why;
  } cases[] = {
      {"", "empty name"},
      {folder / "missing" / "out.txt", "folder does not exist"},
      {folder / "sub", "a folder of that name"},
      {folder.path() / "", "no file name"},
  };
  for (const auto& c : cases) EXPECT_FALSE(saveStringToFile("text", c.name, false)) << c.why;
  // A refused save must leave no trace: neither the folder "missing" nor a temporary file may
  // appear beside "sub".
  EXPECT_EQ(folderEntries(folder.path()), std::vector<fs::path>{"sub"});
}

// A write that fails half-way (here: the file-size limit) is reported and leaves the old file as it was.
TEST(saveStringToFile, AFailedWriteIsReportedAndKeepsTheOldFile) {
  TempFolder folder;
  const fs::path file = folder / "keep.txt";
  writeFileContent(file, "old content");

  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  // By default SIGXFSZ ends the process. While it is ignored, the write beyond the limit fails
  // with an error instead, which is what the save has to handle.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered. The hard limit stays as it was, so an ordinary user can raise
  // the soft one again afterwards.
  rlimit small = previous;
  // The save below writes 100 bytes, so at most 16 of them can reach a file before writing fails.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked later, because the limit holds for every file this process
  // writes, including a test report or redirected output. It has to be lifted before anything is
  // printed.
  const bool saved = saveStringToFile(std::string(100, 'x'), file, false);
  ::setrlimit(RLIMIT_FSIZE, &previous);
  // The handler goes back only after the limit is lifted, so there is no moment at which a large
  // write could end the process.
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(saved);
  EXPECT_EQ(fileContent(file), "old content");
  // The partly written temporary file must be gone as well, not just the old content kept.
  EXPECT_EQ(folderEntries(folder.path()), std::vector<fs::path>{"keep.txt"});
}

// What a save finds beside its file: temporary files of killed saves of that file go, everything else stays.
TEST(saveStringToFile, RemovesTheTemporaryFilesThatKilledSavesOfTheFileLeft) {
  TempFolder folder;
  const fs::path file = folder / "notes.txt";
  writeFileContent(file, "old");
  writeFileContent(folder / "outside.txt", "not ours");
  // The folder and the link carry names that fit the pattern of a leftover exactly, so only their
  // kind can save them from removal. They must exist before the loop below fills in the remaining
  // names.
  fs::create_directory(folder / ".notes.txt.11111111.tmp");
  fs::create_symlink(folder / "outside.txt", folder / ".notes.txt.22222222.tmp");
  struct Case {
    const char* name;
    bool removed;
    const char* why;
  } cases[] = {
      {".notes.txt.0123ABCD.tmp", true, "left by a killed save"},
      {".notes.txt.FFFFFFFF.tmp", true, "left by a killed save"},
      {".notes.txt.0123abcd.tmp", false, "saves write upper-case digits"},
      {".notes.txt.0123ABC.tmp", false, "seven digits"},
      {".notes.txt.0123ABCDE.tmp", false, "nine digits"},
      {".notes.txt.0123ABCD.tmp.bak", false, "another ending"},
      {"notes.txt.0123ABCD.tmp", false, "no leading dot"},
      {".other.txt.0123ABCD.tmp", false, "another file's"},
      {".notes.txt.11111111.tmp", false, "a folder"},
      {".notes.txt.22222222.tmp", false, "a link"},
      {".notes.txt.33333333.tmp", false, "a save in progress holds its lock"},
      {".notes.txt.44444444.tmp", true, "its save was killed while it held the lock"},
  };
  // symlink_status looks at the entry itself, so the folder and the link made above are skipped.
  // Writing to the link's name would go through to outside.txt and spoil the last check.
  for (const auto& c : cases)
    if (!fs::exists(fs::symlink_status(folder / c.name))) writeFileContent(folder / c.name, "partial");

  // The lock belongs to this one opening of the file. A save in the same process that opens the
  // file anew therefore finds it locked, just as it would with another process.
  const int inProgress = ::open((folder / ".notes.txt.33333333.tmp").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(inProgress, 0);
  ASSERT_EQ(::flock(inProgress, LOCK_EX), 0);
  // The child takes the lock and kills itself with SIGKILL, so no cleanup code can run. The kernel
  // drops the lock with the process, and what remains is an unlocked leftover file.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open((folder / ".notes.txt.44444444.tmp").c_str(), O_RDWR);
    // If opening or locking fails, the child goes on to _exit(1). The parent then sees a normal
    // exit instead of a signal and stops at its WIFSIGNALED check.
    if (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ::raise(SIGKILL);
    ::_exit(1);
  }
  // Waiting makes sure that the child is dead and its lock released before the save looks at the
  // file; otherwise the file could still count as in use.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  // The descriptor of the save in progress stays open across this call and is closed only
  // afterwards, since closing it would give up the lock being tested.
  ASSERT_TRUE(saveStringToFile("new", file, false));
  ::close(inProgress);
  EXPECT_EQ(fileContent(file), "new");
  // Again the entry itself is examined, so the link counts as present whatever has become of its
  // target.
  for (const auto& c : cases)
    EXPECT_EQ(fs::exists(fs::symlink_status(folder / c.name)), !c.removed) << c.name << ": " << c.why;
  EXPECT_EQ(fileContent(folder / "outside.txt"), "not ours");
}

// Saves of one file at the same time never remove each other's temporary file: each succeeds, and none is left.
TEST(saveStringToFile, ConcurrentSavesOfOneFileAllSucceed) {
  TempFolder folder;
  const fs::path file = folder / "shared.txt";
  // Atomic because all four threads count into it. The checks wait until every thread is joined.
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    // w is captured by value, as the loop goes on changing it while the thread runs. Each thread
    // makes 60 saves, so 240 compete for one path.
    writers.emplace_back([&, w] {
      for (int i = 0; i < 60; ++i)
        if (!saveStringToFile(std::string(4096, char('a' + w)), file, false)) ++failures;
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(failures, 0);
  // Which thread saves last is open, so only the length is checked: a finished file holds the 4096
  // bytes of a save.
  EXPECT_EQ(fileContent(file).size(), 4096u);
  EXPECT_EQ(folderEntries(folder.path()), std::vector<fs::path>{"shared.txt"});
}

TEST(saveWideStringToAnsiString, UTF8WithMarkOrTheSystemCodePage) {
  // The accented letter shows the two forms: with utf8 set it becomes C3 A9 after a three-byte
  // mark, without it the single byte E9. An empty text gives no mark in either form.
  struct Case {
    std::u16string text;
    bool utf8;
    std::string expected;
  } cases[] = {
      {u"", true, ""},
      {u"", false, ""},
      {u"caf\u00E9", true, "\xEF\xBB\xBF" "caf\xC3\xA9"},
      {u"caf\u00E9", false, "caf\xE9"},
      {u"\u0416", false, "?"},  // not in code page 1252
  };
  for (const auto& c : cases) {
    // Even an empty text must replace this value, so a function that appended to its result or
    // returned early would fail.
    std::string result = "stale";
    saveWideStringToAnsiString(c.text, result, c.utf8);
    EXPECT_EQ(result, c.expected) << utf8(c.text) << " utf8 " << c.utf8;
  }
}

// --- Text from streams ------------------------------------------------------------------------------------

TEST(loadStringFromStream, ReadsTheRestOrNothingOnAStreamError) {
  std::string text = "stale";
  EXPECT_EQ(loadStringFromStream(nullptr, text), 0);
  EXPECT_EQ(text, "");

  TStringStream stream("header:body");
  // The stream has 11 bytes and "header:" takes 7 of them, so 4 remain to be read.
  stream.SetPosition(7);
  EXPECT_EQ(loadStringFromStream(&stream, text), 4);
  EXPECT_EQ(text, "body");
  EXPECT_EQ(loadStringFromStream(&stream, text), 0) << "at the end";

  // A stream error gives 0 and an empty text here, the same as a stream at its end, so the return
  // value alone does not tell the two apart. loadWideStringFromStreamEx does, with -1.
  ShortStream shortStream;
  text = "stale";
  EXPECT_EQ(loadStringFromStream(&shortStream, text), 0);
  EXPECT_EQ(text, "");

  BrokenStream broken("abc");
  EXPECT_THROW(loadStringFromStream(&broken, text), std::runtime_error) << "other errors pass";
}

TEST(loadWideStringFromStream, ReadsWholeUTF16UnitsFromThePosition) {
  struct Case {
    std::string bytes;
    int64_t position;
    std::u16string expected;
  } cases[] = {
      {std::string("a\0b\0", 4), 0, u"ab"},
      {std::string("a\0b\0c", 5), 0, u"ab"},  // the odd last byte is left
      {std::string("xa\0", 3), 1, u"a"},
      {std::string("\x16\x04", 2), 0, u"\u0416"},
      {"", 0, u""},
  };
  for (const auto& c : cases) {
    TStringStream stream(c.bytes);
    stream.SetPosition(c.position);
    std::u16string text = u"stale";
    // The result counts UTF-16 units, not bytes: 5 bytes give 2 units with one byte over, and 3
    // bytes read from position 1 give 1. Units are little-endian, so 16 04 is U+0416.
    EXPECT_EQ(loadWideStringFromStream(&stream, text), static_cast<int64_t>(c.expected.size()));
    EXPECT_EQ(text, c.expected);
  }
  ShortStream shortStream;
  std::u16string text = u"stale";
  EXPECT_EQ(loadWideStringFromStream(&shortStream, text), 0);
  EXPECT_EQ(text, u"");
}

TEST(loadWideStringFromStreamEx, RecognisesMarksAndUnmarkedText) {
  // The rows show the precedence: a mark decides first, then zero high bytes mean UTF-16, then
  // valid UTF-8 is taken as such, and the code page handles the rest. "Bush hid the facts" has 18
  // bytes, an even number that could pass for 9 UTF-16 units, but none is zero, so it stays 8-bit
  // text.
  struct Case {
    std::string bytes;
    unsigned codePage;
    std::u16string expected;
    const char* why;
  } cases[] = {
      {std::string("\xFF\xFE" "a\0b\0", 6), 0, u"ab", "UTF-16 little-endian mark"},
      {std::string("\xFE\xFF\0a\0b", 6), 0, u"ab", "UTF-16 big-endian mark"},
      {std::string("\xFF\xFE" "a\0b", 5), 0, u"a", "an odd last byte is left"},
      {"\xEF\xBB\xBF" "caf\xC3\xA9", 0, u"caf\u00E9", "UTF-8 mark"},
      {"A", 0, u"A", "one byte through the code page"},
      {std::string("a\0b\0c\0", 6), 0, u"abc", "unmarked UTF-16 with zero high bytes"},
      {"Bush hid the facts", 0, u"Bush hid the facts", "8-bit text is never read as UTF-16 on a guess"},
      {"caf\xC3\xA9", 0, u"caf\u00E9", "unmarked valid UTF-8"},
      {"\xE9t\xE9 ok", 0, u"\u00E9t\u00E9 ok", "lead bytes that are not UTF-8: code page 1252"},
      {"\xC0\xC1", 1251, u"\u0410\u0411", "the given code page"},
      {"", 0, u"", "nothing"},
  };
  for (const auto& c : cases) {
    TStringStream stream(c.bytes);
    std::u16string text = u"stale";
    EXPECT_EQ(loadWideStringFromStreamEx(&stream, text, c.codePage), static_cast<int64_t>(c.expected.size()))
        << c.why;
    // Both sides are turned into UTF-8 so that a failure prints readable text.
    EXPECT_EQ(utf8(text), utf8(c.expected)) << c.why;
  }
}

TEST(loadWideStringFromStreamEx, StreamErrorsGiveMinusOne) {
  std::u16string text = u"stale";
  // No stream counts as nothing to read and gives 0; only a stream that fails gives -1. Callers
  // can rely on that difference.
  EXPECT_EQ(loadWideStringFromStreamEx(nullptr, text, 0), 0);
  ShortStream shortStream;
  text = u"stale";
  EXPECT_EQ(loadWideStringFromStreamEx(&shortStream, text, 0), -1);
  EXPECT_EQ(text, u"");
  BrokenStream broken("abc");
  EXPECT_THROW(loadWideStringFromStreamEx(&broken, text, 0), std::runtime_error);
}

TEST(getEncoding, FromTheFirstBytes) {
  // The bytes FF FE start both a UTF-16 and a UTF-32 little-endian mark, so the longer one has to
  // be tried first: FF FE 00 00 is UTF-32, while the three bytes FF FE 00 are UTF-16. An
  // incomplete UTF-8 mark counts as no mark.
  struct Case {
    std::string bytes;
    int expected;
  } cases[] = {
      {std::string("\0\0\xFE\xFF", 4), encUTF32BE},
      {std::string("\xFF\xFE\0\0", 4), encUTF32LE},  // not UTF-16
      {std::string("\xFF\xFE\0", 3), encUTF16LE},
      {"\xFF\xFE" "a", encUTF16LE},
      {"\xFE\xFF", encUTF16BE},
      {"\xEF\xBB\xBF" "x", encUTF8},
      {"\xEF\xBB", encAnsi},
      {"abcd", encAnsi},
      {"", encAnsi},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getEncoding(c.bytes.data(), static_cast<int64_t>(c.bytes.size())), c.expected);
  }
  // A null buffer is reported as such although the length claims 4 bytes, so the pointer has to be
  // tested before any byte is read.
  EXPECT_EQ(getEncoding(nullptr, 4), encNoStream);
}

TEST(getEncoding, LeavesTheStreamAfterAUTF8OrUTF16Mark) {
  // After a UTF-8 or UTF-16 mark the stream stands at the first byte of text, ready for reading;
  // in the other rows the position is put back. Positions count from the start of the stream: a
  // 3-byte mark found at 2 leaves it at 5.
  struct Case {
    std::string bytes;
    int64_t start;
    int expected;
    int64_t position;
    const char* why;
  } cases[] = {
      {"\xEF\xBB\xBF" "abc", 0, encUTF8, 3, "after the UTF-8 mark"},
      {std::string("\xFF\xFE" "a\0", 4), 0, encUTF16LE, 2, "after the UTF-16 mark"},
      {std::string("\xFE\xFF\0a", 4), 0, encUTF16BE, 2, "after the UTF-16 mark"},
      {std::string("\xFF\xFE\0\0", 4), 0, encUTF32LE, 0, "back where it was after a UTF-32 mark"},
      {"abcd", 0, encAnsi, 0, "back where it was"},
      {std::string("a\0b", 3), 0, encUTF16LE, 0, "unmarked UTF-16: second byte zero"},
      {std::string("a\0", 2), 0, encAnsi, 0, "unmarked UTF-16 needs more than 2 bytes"},
      {std::string("\0a\0", 3), 0, encAnsi, 0, "first byte zero"},
      {"xy\xEF\xBB\xBF", 2, encUTF8, 5, "from the current position"},
  };
  for (const auto& c : cases) {
    TStringStream stream(c.bytes);
    stream.SetPosition(c.start);
    EXPECT_EQ(getEncoding(&stream), c.expected) << c.why;
    EXPECT_EQ(stream.Position(), c.position) << c.why;
  }
  // The cast gives the null a stream type, so it is the stream overload that is tested.
  EXPECT_EQ(getEncoding(static_cast<TStream*>(nullptr)), encNoStream);
}

// --- Files ------------------------------------------------------------------------------------------------

TEST(deleteFileEx, DeletesFilesOnly) {
  TempFolder folder;
  writeFileContent(folder / "file.txt", "x");
  writeFileContent(folder / "target.txt", "x");
  fs::create_symlink("target.txt", folder / "link.txt");
  fs::create_directory(folder / "sub");
  struct Case {
    fs::path name;
    bool expected;
    const char* why;
  } cases[] = {
      {"", false, "empty name"},
      {folder / "missing.txt", false, "no such file"},
      {folder / "sub", false, "a folder"},
      {folder / "file.txt", true, "a file"},
      {folder / "link.txt", true, "a link"},
  };
  for (const auto& c : cases) EXPECT_EQ(deleteFileEx(c.name), c.expected) << c.why;
  EXPECT_FALSE(fs::exists(folder / "file.txt"));
  // is_symlink asks about the entry itself. exists would follow the link and also be false if the
  // target had been deleted and the link left behind.
  EXPECT_FALSE(fs::is_symlink(folder / "link.txt"));
  EXPECT_TRUE(fs::exists(folder / "target.txt")) << "the link's target stays";
  EXPECT_TRUE(fs::is_directory(folder / "sub"));
}

TEST(GetTempPath, IsTheSandboxTemporaryFolderWithItsSeparator) {
  test::TestSandbox sandbox;
  const std::u16string path = GetTempPath();
  ASSERT_FALSE(path.empty());
  // Callers may append a file name directly, because the separator is part of the result.
  EXPECT_EQ(path.back(), u'/');
  EXPECT_TRUE(fs::is_directory(fs::path(path)));
  // Searching backwards from position 0 can match only at the very start, so this tests that the
  // path begins with the sandbox root.
  EXPECT_EQ(fs::path(path).string().rfind(sandbox.root().string(), 0), 0u) << utf8(path);
}

TEST(getTempFilePath, MakesANewEmptyFileWithThePrefix) {
  test::TestSandbox sandbox;
  // The file is created along with the name, so the name is taken and a second call with the same
  // prefix has to find another.
  const fs::path first = getTempFilePath("vdi");
  const fs::path second = getTempFilePath("vdi");
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  // parent_path drops the separator that GetTempPath includes, so it is added back before
  // comparing.
  EXPECT_EQ(first.parent_path().u16string() + u"/", GetTempPath());
  EXPECT_EQ(first.filename().string().rfind("vdi", 0), 0u);
  EXPECT_EQ(first.extension(), ".tmp");
  EXPECT_TRUE(fs::is_regular_file(first));
  EXPECT_EQ(fs::file_size(first), 0u);
  EXPECT_EQ(getTempFilePath("").parent_path(), first.parent_path()) << "an empty prefix is allowed";
}

TEST(getTempFilePath, RefusesPrefixesThatNameAnotherPlace) {
  // Backslashes are refused too, although they are ordinary characters in file names on this
  // platform.
  for (const char* prefix : {"../evil", "/etc/x", "a/b", "a\\b", "..\\x"}) {
    EXPECT_EQ(getTempFilePath(prefix), fs::path()) << prefix;
  }
  // The explicit length carries the zero byte into the call; as a plain literal the prefix would
  // be just "a", which is allowed.
  EXPECT_TRUE(getTempFilePath(std::string_view("a\0b", 3)).empty());
}

TEST(getFileVersionW, TheVersionOrZeros) {
  TempFolder folder;
  const auto image = test::buildPEImage();
  writeFileContent(folder / "app.exe", std::string(image.begin(), image.end()));
  writeFileContent(folder / "notes.txt", "no version here");
  TFileVersion version{1, 1, 1, 1};
  getFileVersionW(folder / "app.exe", version);
  EXPECT_EQ(version, (TFileVersion{3, 10, 0, 7}));
  getFileVersionW(folder / "notes.txt", version);
  EXPECT_EQ(version, TFileVersion{});
  version = {1, 1, 1, 1};
  getFileVersionW(folder / "missing.exe", version);
  EXPECT_EQ(version, TFileVersion{});
}

TEST(isEXEFileNoDamage, ChecksOnlyExeFiles) {
  TempFolder folder;
  const auto image = test::buildPEImage();
  writeFileContent(folder / "good.exe", std::string(image.begin(), image.end()));
  // Has the first 768 bytes of good.exe, so it begins like a program and only its missing
  // remainder gives it away. The capitals show that the extension is matched without regard to
  // case.
  writeFileContent(folder / "CUT.EXE", std::string(image.begin(), image.begin() + 0x300));
  writeFileContent(folder / "text.exe", "just text, long enough to be more than a DOS header of sixty-four bytes....");
  // Empty, and still accepted below: without an .exe extension the content is not examined.
  writeFileContent(folder / "text.dll", "");
  struct Case {
    const char* name;
    bool expected;
    const char* why;
  } cases[] = {
      {"good.exe", true, "a whole program"},
      {"CUT.EXE", false, "a program cut short (extension in capitals)"},
      {"text.exe", false, "not a program"},
      {"missing.exe", false, "no such file"},
      {"text.dll", true, "not an .exe"},
      {"missing.txt", true, "not an .exe, even when missing"},
  };
  for (const auto& c : cases) EXPECT_EQ(isEXEFileNoDamage(folder.path() / c.name), c.expected) << c.why;
}

// --- Registry ---------------------------------------------------------------------------------------------

RegKey createRootKey(RegRoot root, std::u16string_view path) {
  // EXPECT is used because ASSERT works only in functions that return nothing. A failed creation
  // is reported with its path, and the caller still gets a key object.
  RegKey key;
  EXPECT_EQ(RegKey::root(root).create(path, RegAccess::ReadWrite, key), RegResult::Success) << utf8(path);
  return key;
}

bool keyExists(RegRoot root, std::u16string_view path) { return RegKey::root(root).exists(path); }

TEST(deleteRegGuidKeyCompletely, RemovesTheUserAndTheMachineRegistration) {
  test::TestSandbox sandbox;
  // The last eight bytes supply two groups of the key name: the first two give 0102 and the other
  // six give 030405060708.
  const TGUID first{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  const TGUID second{0xAABBCCDD, 0x1122, 0x3344, {0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC}};
  const std::u16string firstKey = u"TypeLib\\{12345678-9ABC-DEF0-0102-030405060708}";
  const std::u16string secondKey = u"Interface\\{AABBCCDD-1122-3344-5566-778899AABBCC}";
  createRootKey(RegRoot::LocalMachine, u"Software\\Classes\\" + firstKey + u"\\1.0\\0\\win32");
  createRootKey(RegRoot::CurrentUser, u"Software\\Classes\\" + firstKey + u"\\1.0");
  createRootKey(RegRoot::LocalMachine, u"Software\\Classes\\" + secondKey + u"\\ProxyStubClsid32");
  // A neighbouring registration that must survive, to show that only the key of the given GUID is
  // deleted and not its parent.
  createRootKey(RegRoot::LocalMachine, u"Software\\Classes\\TypeLib\\{00000000-0000-0000-0000-000000000000}");

  deleteRegTypeLibCompletely(first);
  // ClassesRoot shows the user's and the machine's classes together, so a copy left in either
  // would still be visible here. The next two checks tell which one it was.
  EXPECT_FALSE(keyExists(RegRoot::ClassesRoot, firstKey));
  EXPECT_FALSE(keyExists(RegRoot::CurrentUser, u"Software\\Classes\\" + firstKey));
  EXPECT_FALSE(keyExists(RegRoot::LocalMachine, u"Software\\Classes\\" + firstKey));
  EXPECT_TRUE(keyExists(RegRoot::ClassesRoot, u"TypeLib\\{00000000-0000-0000-0000-000000000000}"));

  const TGUID guids[] = {second, first};  // the second is already gone: nothing happens for it
  deleteRegInterfaceCompletely(guids);
  EXPECT_FALSE(keyExists(RegRoot::ClassesRoot, secondKey));
  EXPECT_FALSE(keyExists(RegRoot::LocalMachine, u"Software\\Classes\\" + secondKey));
}

void setDefault(std::u16string_view path, std::u16string_view value) {
  EXPECT_EQ(createRootKey(RegRoot::ClassesRoot, path).writeString(u"", value), RegResult::Success);
}

TEST(isOutlookInstalled, FollowsTheChainToAnExistingServer) {
  TempFolder folder;
  // An empty file is enough, since the server only has to exist.
  writeFileContent(folder / "outlook", "");
  const std::u16string server = (folder / "outlook").u16string();
  // The chain runs from CurVer to a version name, from its CLSID to a class key, and from
  // LocalServer32 there to a file path. Each failing row breaks one link and keeps the others, so
  // the false can come from that link alone.
  struct Case {
    bool curVer, clsid, localServer;
    std::u16string serverPath;
    bool expected;
    const char* why;
  } cases[] = {
      {true, true, true, server, true, "the whole chain"},
      {false, true, true, server, false, "no CurVer"},
      {true, false, true, server, false, "no CLSID of the version"},
      {true, true, false, server, false, "no LocalServer32"},
      {true, true, true, (folder / "missing").u16string(), false, "server file missing"},
  };
  for (const auto& c : cases) {
    // A new sandbox for each row keeps the keys of one case from completing the chain of the next,
    // and the check below proves that it starts empty.
    test::TestSandbox sandbox;
    EXPECT_FALSE(isOutlookInstalled()) << "empty registry";
    if (c.curVer) setDefault(u"Outlook.Application\\CurVer", u"Outlook.Application.16");
    if (c.clsid) setDefault(u"Outlook.Application.16\\CLSID", u"{0006F03A-0000-0000-C000-000000000046}");
    if (c.localServer) setDefault(u"CLSID\\{0006F03A-0000-0000-C000-000000000046}\\LocalServer32", c.serverPath);
    EXPECT_EQ(isOutlookInstalled(), c.expected) << c.why;
  }
}

TEST(GetIEVersion, TheMachineValueOrEmpty) {
  test::TestSandbox sandbox;
  EXPECT_EQ(GetIEVersion(), "");
  createRootKey(RegRoot::LocalMachine, u"Software\\Microsoft\\Internet Explorer");
  EXPECT_EQ(GetIEVersion(), "") << "key without the value";
  EXPECT_EQ(createRootKey(RegRoot::LocalMachine, u"Software\\Microsoft\\Internet Explorer")
                .writeString(u"Version", u"9.11.19041.0"),
            RegResult::Success);
  EXPECT_EQ(GetIEVersion(), "9.11.19041.0");
}

TEST(MachineFlags, AreThoseOfAnNTSystemAfterWindows2000) {
  EXPECT_TRUE(isWinNT());
  EXPECT_FALSE(isWin2K());
#if defined(__x86_64__)
  EXPECT_TRUE(HasMMX()) << "every x86-64 processor has MMX";
#endif
}

// ---- The machine: rights, session, processor, fonts ------------------------------------------------------

// Sets (or, with nullopt, removes) an environment variable for a scope and puts the old state back.
class EnvironmentScope {
 public:
  // The old value is copied before the variable is set, because the text that getenv points to may
  // change or vanish with setenv.
  EnvironmentScope(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~EnvironmentScope() { set(old_); }
  // A copy would restore the variable a second time, possibly over a newer value.
  EnvironmentScope(const EnvironmentScope&) = delete;
  EnvironmentScope& operator=(const EnvironmentScope&) = delete;

 private:
  // An empty string and nullopt differ: the first leaves the variable present but empty, the
  // second removes it.
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // Only the pointer is kept, so the name must outlive the scope; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(MachineQueries, AdministratorIsRootAndArchitectureIsNative) {
  // The effective user counts, so a process that runs with root rights through set-user-ID is an
  // administrator too.
  EXPECT_EQ(isAdministrator(), ::geteuid() == 0);
  EXPECT_EQ(getProcessorArchitecture(), platform::processorArchitecture());
#if defined(__x86_64__)
  EXPECT_EQ(getProcessorArchitecture(), 1) << "x64, which the installer's download choice reads";
#endif
}

TEST(MachineQueries, RemoteSessionReadsThisProcessEnvironment) {
  // The tests may themselves run in a remote session, so the variables that could show one are
  // removed first. Each scope puts its variable back when the test ends.
  EnvironmentScope connection("SSH_CONNECTION", std::nullopt);
  EnvironmentScope client("SSH_CLIENT", std::nullopt);
  EnvironmentScope tty("SSH_TTY", std::nullopt);
  EnvironmentScope xrdp("XRDP_SESSION", std::nullopt);
  EnvironmentScope xrdpSocket("XRDP_SOCKET_PATH", std::nullopt);
  EnvironmentScope display("DISPLAY", ":0");
  EXPECT_FALSE(isRemoteSession());
  {
    // Lies inside the outer scope for the same variable. At the closing brace the variable is
    // removed again, because that was its state when this scope began.
    EnvironmentScope ssh("SSH_CONNECTION", "10.0.0.2 51000 10.0.0.1 22");
    EXPECT_TRUE(isRemoteSession());
  }
  EXPECT_FALSE(isRemoteSession()) << "the answer follows the environment, it is not kept from the first call";
}

// Member order matters: cache_ takes its path from sandbox_, so sandbox_ must be built first.
// Destruction runs the other way, so the environment is restored before the sandbox goes.
class FontListTest : public testing::Test {
 private:
  test::TestSandbox sandbox_;
  // fontconfig may write its cache; keep it out of the real home folder.
  EnvironmentScope cache_{"XDG_CACHE_HOME", sandbox_.root().string()};
};

TEST_F(FontListTest, FillsTheListSortedAndOnce) {
  TTntStringList list;
  list.Add(u"left from before");
  const int count = getFontList(&list);
  EXPECT_EQ(count, list.Count());
  EXPECT_EQ(list.IndexOf(u"left from before"), -1) << "the list is cleared first";
  EXPECT_NE(list.IndexOf(u"DejaVu Sans"), -1) << "fonts-dejavu-core is installed for the build";
  // Comparing neighbours is enough in a sorted list: names that are the same stand next to each
  // other.
  for (int i = 1; i < list.Count(); ++i) {
    EXPECT_LE(localeCompareW(list.Get(i - 1), list.Get(i), true), 0) << "out of order at " << i;
    EXPECT_FALSE(WideSameText(list.Get(i - 1), list.Get(i))) << "listed twice: " << i;
  }
  for (int i = 0; i < list.Count(); ++i) {
    EXPECT_FALSE(list.Get(i).empty());
    // On Windows a leading @ marks the variant of a font for vertical writing; such names do not
    // belong in the list.
    EXPECT_NE(list.Get(i).front(), u'@');
  }
}

TEST_F(FontListTest, NoListGivesZeroAndACaseSensitiveSortedListKeepsItsOrder) {
  EXPECT_EQ(getFontList(nullptr), 0);
  TTntStringList list;
  // The order is chosen before sorting is switched on. Case-sensitive and without locale it goes
  // by code units, so "Z" (5A) comes before "a" (61), unlike in the list that the test above gets.
  list.SetCaseSensitive(true);
  list.SetUseLocale(false);
  list.SetSorted(true);
  const int count = getFontList(&list);
  EXPECT_GT(count, 0);
  EXPECT_EQ(count, list.Count());
  // The strict comparison also rules out duplicates.
  for (int i = 1; i < list.Count(); ++i) EXPECT_LT(list.Get(i - 1), list.Get(i)) << "by code units at " << i;
}

}  // namespace
}  // namespace vd

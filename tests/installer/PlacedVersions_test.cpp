#include "installer/PlacedVersions.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "tests/support/TestSandbox.h"
#include "tools/vdufbuilder/VdufBuilder.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

// A placed file is known by its recorded version only while it is the file that was placed, also after the
// record went through its file.
TEST(PlacedVersions, AFileKeepsItsPlacedVersionOnlyWhileItIsUnchanged) {
  struct Case {
    const char* why;
    std::function<void(const fs::path& file)> change;
    const char* lookedUpAs;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"unchanged", [](const fs::path&) {}, "help\\manual.txt", "2.0"},
      {"named in another case and with slashes", [](const fs::path&) {}, "HELP/Manual.TXT", "2.0"},
      {"another target", [](const fs::path&) {}, "help\\other.txt", std::nullopt},
      {"grown", [](const fs::path& file) { test::writeBinaryFile(file, "manual 2.0, edited"); }, "help\\manual.txt",
       std::nullopt},
      {"rewritten with as many bytes",
       [](const fs::path& file) {
         test::writeBinaryFile(file, "MANUAL 2.0");
         struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
       },
       "help\\manual.txt", std::nullopt},
      {"deleted", [](const fs::path& file) { fs::remove(file); }, "help\\manual.txt", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    test::TestSandbox sandbox;
    const fs::path program = sandbox.root() / "program";
    const fs::path file = program / "help" / "manual.txt";
    fs::create_directories(file.parent_path());
    test::writeBinaryFile(file, "manual 2.0");
    TPlacedVersions placed;
    placed.record(program, "help\\manual.txt", "2.0");
    ASSERT_TRUE(placed.save(program));
    c.change(file);

    TPlacedVersions read;
    read.load(program);
    EXPECT_EQ(read.versionOf(file, c.lookedUpAs), c.version);
  }
}

TEST(PlacedVersions, ARecordThatDoesNotReadIsLeftOut) {
  test::TestSandbox sandbox;
  const fs::path program = sandbox.root();
  test::writeBinaryFile(program / "a.txt", "aaa");
  struct stat info {};
  ASSERT_EQ(::stat((program / "a.txt").c_str(), &info), 0);
  const std::string stamp = std::to_string(info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec);
  test::writeBinaryFile(program / kPlacedVersionsFileName,
                        "3\t" + stamp + "\t1.0\ta.txt\n"
                        "x\t" + stamp + "\t1.0\tb.txt\n"
                        "3\t" + stamp + "\n"
                        "\x01\xff garbage\n");
  TPlacedVersions placed;
  placed.load(program);
  EXPECT_EQ(placed.versionOf(program / "a.txt", "a.txt"), "1.0");
  EXPECT_EQ(placed.versionOf(program / "a.txt", "b.txt"), std::nullopt);

  // A record whose lines end in CR LF (the file went through a Windows editor) reads alike.
  test::writeBinaryFile(program / kPlacedVersionsFileName, "3\t" + stamp + "\t1.0\ta.txt\r\n");
  placed.load(program);
  EXPECT_EQ(placed.versionOf(program / "a.txt", "a.txt"), "1.0");

  // Names that lead out of the folder, or would break a line, are never recorded.
  TPlacedVersions hostile;
  hostile.record(program, "..\\outside.txt", "1.0");
  hostile.record(program, "a.txt", "1.0\n3\t0\t9.9\tb.txt");
  EXPECT_TRUE(hostile.empty());
}

// Runs the step on a thread of its own; true when it ended within a few seconds. A step that waits on the
// FIFO is then set free by opening its other end, so that the test itself ends.
bool endsWithoutWaiting(const std::function<void()>& step, const fs::path& fifo) {
  std::future<void> done = std::async(std::launch::async, step);
  if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return true;
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  done.wait();
  if (reader >= 0) ::close(reader);
  if (writer >= 0) ::close(writer);
  return false;
}

// A local user who may write the program folder plants a link or a FIFO at the record's names: the record
// is neither read nor written through the link, nothing waits on the FIFO, and the record ends up a plain
// file of the folder.
TEST(PlacedVersions, ALinkOrFifoPlantedAtTheRecordsNamesIsNeverFollowedNorWaitedOn) {
  struct Case {
    const char* why;
    const char* name;  // where the thing is planted
    bool fifo;         // a FIFO; else a link to a file outside the folder
  };
  const std::string record = std::string(kPlacedVersionsFileName);
  const Case cases[] = {
      {"link at the temporary name", ".tmp", false},
      {"FIFO at the temporary name", ".tmp", true},
      {"link at the record's name", "", false},
      {"FIFO at the record's name", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    test::TestSandbox sandbox;
    const fs::path program = sandbox.root() / "program";
    fs::create_directories(program);
    test::writeBinaryFile(program / "a.txt", "aaa");
    struct stat info {};
    ASSERT_EQ(::stat((program / "a.txt").c_str(), &info), 0);
    const std::string stamp = std::to_string(info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec);
    // Outside the folder: a file that reads as a record of its own.
    const fs::path outside = sandbox.root() / "outside.txt";
    const std::string outsideBytes = "3\t" + stamp + "\t6.6\ta.txt\n";
    test::writeBinaryFile(outside, outsideBytes);
    const fs::path planted = program / (record + c.name);
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(planted.c_str(), 0666), 0);
    } else {
      fs::create_symlink(outside, planted);
    }

    TPlacedVersions read;
    ASSERT_TRUE(endsWithoutWaiting([&] { read.load(program); }, planted)) << "the load waited on the FIFO";
    EXPECT_EQ(read.versionOf(program / "a.txt", "a.txt"), std::nullopt) << "read through the planted name";

    TPlacedVersions placed;
    placed.record(program, "a.txt", "1.0");
    bool saved = false;
    ASSERT_TRUE(endsWithoutWaiting([&] { saved = placed.save(program); }, planted)) << "the save waited on the FIFO";
    EXPECT_TRUE(saved);
    EXPECT_EQ(test::readBinaryFile(outside), outsideBytes);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(program / record)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(program / (record + ".tmp"))));
    TPlacedVersions again;
    again.load(program);
    EXPECT_EQ(again.versionOf(program / "a.txt", "a.txt"), "1.0");
  }
}

}  // namespace
}  // namespace vd

#include "installer/PlacedVersions.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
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

}  // namespace
}  // namespace vd

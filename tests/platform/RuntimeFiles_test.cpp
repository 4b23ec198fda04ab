/*
 * Checks how arbitrary names are turned into single file names and how lock files behave. The name
 * tests call safeFileName alone and compare the text it returns. The lock test works on a real
 * file in a sandbox folder, where two LockFile objects in one process act as rival holders.
 */
#include "platform/RuntimeFiles.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/Sandbox.h"

namespace vd::platform {
namespace {

// In .. only the first dot is escaped, giving %2E., which is already enough to make it an ordinary
// name. As '%' itself becomes %25, the bare '%' of the empty name stays distinct from an escaped
// one.
TEST(RuntimeFiles, SafeFileNamesStayInTheirFolder) {
  struct Case {
    std::string name;
    std::string file;
    const char* why;
  } cases[] = {
      {"VendaloreInstall.exe", "VendaloreInstall.exe", "plain names stay readable"},
      {"aB3-_x", "aB3-_x", "letters, digits, '-' and '_' stay"},
      {"..", "%2E.", "no climbing"},
      {".", "%2E", "no current folder"},
      {".hidden", "%2Ehidden", "a leading dot"},
      {"../etc/passwd", "%2E.%2Fetc%2Fpasswd", "separators are encoded"},
      {"Global\\name", "Global%5Cname", "backslashes too"},
      {"a b%", "a%20b%25", "blanks and the escape character itself"},
      {std::string("a\0b", 3), "a%00b", "NUL bytes"},
      {"\xC3\xA4", "%C3%A4", "bytes beyond ASCII"},
      {"", "%", "even the empty name gets a file of its own"},
  };
  for (const auto& c : cases) EXPECT_EQ(safeFileName(c.name), c.file) << c.why;
}

TEST(RuntimeFiles, LongNamesAreCutButStayDistinct) {
  const std::string a(300, 'a');
  const std::string b = a + "b";
  const std::string escaped(100, '/');
  std::set<std::string> files;
  // Each pair differs only in a last byte, so merely cutting the names would give both the same
  // file. The 100 slashes take 300 characters once written as %2F, so the limit must hold after
  // escaping.
  for (const auto& name : {a, b, escaped, escaped + "x"}) {
    const auto file = safeFileName(name);
    EXPECT_LE(file.size(), 220u);
    EXPECT_EQ(file.find('/'), std::string::npos);
    EXPECT_EQ(file, safeFileName(name)) << "the same name always gives the same file";
    EXPECT_TRUE(files.insert(file).second) << name;
  }
  EXPECT_EQ(safeFileName(std::string(200, 'a')), std::string(200, 'a')) << "200 bytes still fit as they are";
}

TEST(RuntimeFiles, LocksConflictBetweenHandlesOfOneProcess) {
  const auto path = sandboxFolder("runtime") / "test.lock";
  LockFile first;
  LockFile second;
  ASSERT_TRUE(first.open(path));
  ASSERT_TRUE(second.open(path));
  EXPECT_EQ(first.lock(false, 0), LockResult::locked);
  EXPECT_EQ(second.lock(false, 0), LockResult::locked) << "shared locks share";
  // The shared lock of first still stands, so the exclusive request runs out of time.
  EXPECT_EQ(second.lock(true, 20), LockResult::timeout);
  first.close();
  EXPECT_EQ(second.lock(true, 0), LockResult::locked) << "closing drops the lock";

  LockFile nowhere;
  EXPECT_FALSE(nowhere.open(sandboxRoot() / "missing" / "x.lock"));
  EXPECT_EQ(nowhere.error(), ENOENT);
  EXPECT_EQ(nowhere.lock(true, 0), LockResult::failed);
}

}  // namespace
}  // namespace vd::platform

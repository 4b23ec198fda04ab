/*
 * Checks the table of open handles per process and the helpers it rests on: shortening names,
 * sorting link targets into kinds and counting the handles of one process. The counting tests use
 * the live test process and compare before and after. The last test reads the finished table by
 * column position and finds its own row through processDisplayName, so a change to the name width
 * or the layout shows up there too.
 */
#include "lib/integration/GDIResourceDump.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace vd {
namespace {

TEST(processDisplayName, ShortensLongNamesAndHidesControlCharacters) {
  // Neighbouring characters all differ, so the result shows which were kept. Of the first 27,
  // characters 18 to 20 (r, s, t) give way to dots, and three more dots follow: 17 + 3 + 7 + 3 =
  // 30.
  const std::string name45 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRS";
  ASSERT_EQ(name45.size(), 45u);
  struct Case {
    std::string name;
    std::string shown;
    const char* why;
  };
  const Case cases[] = {
      {"", "unknown", "a process without a name"},
      {"bash", "bash", "short names stay"},
      {std::string(30, 'x'), std::string(30, 'x'), "30 characters still fit"},
      {std::string(31, 'x'), std::string(27, 'x') + "...", "31 characters do not"},
      {"abcdefghijklmnopqrstuvwxyz012345678", "abcdefghijklmnopqrstuvwxyz0...", "35: the first 27 and ..."},
      {name45, "abcdefghijklmnopq...uvwxyzA...", "45: 17 characters, ..., characters 21 to 27, ..."},
      {"a\tb\x01", "a?b?", "control characters become ?"},
  };
  for (const auto& c : cases) EXPECT_EQ(processDisplayName(c.name), c.shown) << c.why;
}

TEST(classifyHandleTarget, KindsOfLinkTargets) {
  struct Case {
    const char* target;
    THandleKind kind;
  };
  // The kernel adds " (deleted)" to the target of an unlinked file that is still open, and such a
  // handle still counts as a file.
  const Case cases[] = {
      {"socket:[123]", THandleKind::socket},       {"pipe:[77]", THandleKind::pipe},
      {"/dev/null", THandleKind::device},          {"/dev/pts/3", THandleKind::device},
      {"/home/u/file.txt", THandleKind::file},     {"/tmp/x (deleted)", THandleKind::file},
      {"anon_inode:[eventfd]", THandleKind::other}, {"anon_inode:[eventpoll]", THandleKind::other},
  };
  for (const auto& c : cases) EXPECT_EQ(classifyHandleTarget(c.target), c.kind) << c.target;
}

TEST(countProcessHandles, SeesNewPipesAndSocketsOfThisProcess) {
  TProcessHandleCounts before, after;
  // The process already holds handles of its own, so only the difference between two counts means
  // anything.
  ASSERT_TRUE(countProcessHandles(::getpid(), before));
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  ASSERT_TRUE(countProcessHandles(::getpid(), after));
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  ::close(sock);
  // Each end of a pipe is a descriptor of its own: 2 for the pipe and 1 for the socket make the 3
  // in the total.
  EXPECT_EQ(after.pipes, before.pipes + 2);
  EXPECT_EQ(after.sockets, before.sockets + 1);
  EXPECT_EQ(after.total(), before.total() + 3);
  EXPECT_GE(after.threads, 1);
}

TEST(countProcessHandles, AnEndedProcessCannotBeRead) {
  TProcessHandleCounts counts;
  // A value set beforehand shows that a failed count clears the result instead of leaving old
  // numbers in it.
  counts.files = 9;
  // 0x3FFFFFFF is far above the highest process id Linux hands out, so no running process can have
  // it.
  EXPECT_FALSE(countProcessHandles(0x3FFFFFFF, counts));
  EXPECT_EQ(counts.total(), 0);
}

TEST(DumpGDIResources, SaysWhatItCountsAndListsThisProcessUnderTheHeader) {
  const std::string text = DumpGDIResources();
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    ASSERT_FALSE(line.empty());
    // getline splits at the LF and leaves the CR, which is checked and then removed so that the
    // columns can be compared.
    ASSERT_EQ(line.back(), '\r') << "every line ends in CR LF";
    line.pop_back();
    lines.push_back(line);
  }
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines[0].find("Linux has no GDI or USER objects"), std::string::npos);
  const std::string& header = lines[1];
  EXPECT_EQ(header.rfind("Process,", 0), 0u);
  const size_t sumColumn = header.find("Sum");
  EXPECT_EQ(sumColumn, 32u);

  // This test program's own line: its name shortened as the table shows names, its sum right-aligned under
  // "Sum". Other runs of this program may be listed too (the tests run in parallel), and one that ended while
  // the table was made shows "-" in its columns: ours is among those with counts.
  const std::string shown = processDisplayName(std::filesystem::read_symlink("/proc/self/exe").filename().string());
  std::vector<std::string> ours;
  for (const auto& line : lines) {
    // The size check keeps the later reads of columns 34 and 35 in range. The blank after the name
    // rules out longer names that begin the same way.
    if (line.size() > 35 && line.compare(0, shown.size(), shown) == 0 && line[shown.size()] == ' ') {
      ours.push_back(line);
    }
  }
  ASSERT_FALSE(ours.empty()) << text;
  const bool counted = std::any_of(ours.begin(), ours.end(), [](const std::string& line) {
    // "Sum" fills columns 32 to 34, so the last digit of a right-aligned sum is in column 34 with
    // a blank after it.
    return std::isdigit(static_cast<unsigned char>(line[34])) && line[35] == ' ';
  });
  EXPECT_TRUE(counted) << text;
}

}  // namespace
}  // namespace vd

/*
 * Checks a bounded log in memory: addLine stamps a text with the time and stores it, the oldest
 * line goes when the log is full, and lastLines reads back newest first. The helper cuts off the
 * stamp, whose value changes from run to run, so that the texts can be compared.
 */
#include "qern/src/QERNLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace vd {
namespace {

// The stamp takes 12 characters and the blank one more.
std::string textOf(const std::string& line) { return line.substr(13); }

TEST(QERNLogTest, LineIsTimeStampBlankText) {
  TQERNLog log("comm");
  addLine(&log, "hello");
  ASSERT_EQ(log.count(), 1);
  const std::string line = log.lines()[0];
  ASSERT_EQ(line.size(), 18u);
  for (size_t i : {0, 1, 3, 4, 6, 7, 9, 10, 11}) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[i]))) << line;
  for (size_t i : {2, 5, 8}) EXPECT_EQ(line[i], ':') << line;
  EXPECT_EQ(line.substr(12), " hello");
}

TEST(QERNLogTest, HoldsAtMost501LinesDroppingTheOldest) {
  TQERNLog log;
  // Fills the log exactly, with "0" to "500"; one more line then pushes out "0".
  for (int i = 0; i < TQERNLog::kMaxLines; ++i) addLine(&log, std::to_string(i));
  ASSERT_EQ(log.count(), 501);
  addLine(&log, "new");
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 501u);
  EXPECT_EQ(textOf(lines.front()), "1");
  EXPECT_EQ(textOf(lines.back()), "new");
}

TEST(QERNLogTest, LastLinesNewestFirstEachWithCrLf) {
  struct Case {
    int held;
    int n;
    std::string expected;
  };
  const Case cases[] = {
      {3, 100, "c\r\nb\r\na\r\n"},  // fewer held than asked
      {3, -1, "c\r\nb\r\na\r\n"},   // all
      {3, 2, "c\r\nb\r\n"},
      {3, 0, ""},
      {0, 5, ""},  // empty log
  };
  for (const Case& c : cases) {
    TQERNLog log;
    for (int i = 0; i < c.held; ++i) addLine(&log, std::string(1, static_cast<char>('a' + i)));
    // Old content shows that lastLines replaces the text rather than appending to it.
    std::string text = "stale";
    lastLines(&log, c.n, text);
    std::string stripped;
    for (const std::string& line : lastLinesList(&log, c.n)) stripped += textOf(line) + "\r\n";
    EXPECT_EQ(stripped, c.expected) << c.held << " " << c.n;
    // Each line carries 13 more characters than its stripped form: three lines give 9 + 39 = 48.
    EXPECT_EQ(text.size(),
              stripped.size() + 13 * static_cast<size_t>(std::count(stripped.begin(), stripped.end(), '\n')));
  }
}

TEST(QERNLogTest, MissingLogIsIgnored) {
  addLine(nullptr, "x");
  std::string text = "stale";
  lastLines(nullptr, -1, text);
  EXPECT_EQ(text, "");
}

TEST(QERNLogTest, LineEventGetsNameAndText) {
  TQERNLog log("comm");
  std::string seen;
  // The event gets the log's name and the text, without the time stamp.
  log.setOnLine([&](TQERNLog& sender, const std::string& text) {
    EXPECT_EQ(&sender, &log);
    seen = text;
  });
  addLine(&log, "lock granted");
  EXPECT_EQ(seen, "comm : lock granted");
}

}  // namespace
}  // namespace vd

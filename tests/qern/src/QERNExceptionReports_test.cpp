/*
 * Checks how reports pass from the calling code into a queue of stored exceptions, which
 * getStoredException empties one at a time. Three overloads accept a text with a given stack, a
 * text alone or an exception; hooks can take over their output, a filter can veto exceptions and
 * debug mode silences them. Queue, hooks, filter and debug mode are shared by the whole process,
 * so the fixture resets them around the tests.
 */
#include "qern/src/QERNExceptionReports.h"

#include <gtest/gtest.h>

#include "lib/common/vdDebugMode.h"
#include "lib/common/vdExceptionHooks.h"
#include "qern/src/QERNExceptions.h"

namespace vd {
namespace {

// SetUp removes reports left by earlier tests, because several tests count the queue from zero.
// TearDown also sets empty hooks, which brings back the normal queueing.
class QERNExceptionReportsTest : public ::testing::Test {
 protected:
  void SetUp() override { drain(); }
  void TearDown() override {
    drain();
    setDebugMode(false);
    setQERNReportHooks({}, {}, {});
    setQERNReportFilter({});
  }
  // Each call takes one report off the queue, so the loop ends once a null comes back.
  static void drain() {
    while (getStoredException() != nullptr) {
    }
  }
  static std::unique_ptr<TStringList> lines(std::initializer_list<const char*> items) {
    auto list = std::make_unique<TStringList>();
    for (const char* item : items) list->Add(item);
    return list;
  }
};

TEST_F(QERNExceptionReportsTest, ExceptionClassesKeepNameCodeAndSubCode) {
  struct Case {
    std::function<void()> raise;
    const char* className;
  };
  // Each exception is thrown as its own class but caught as the base, so the class name has to
  // come from the object itself.
  const Case cases[] = {
      {[] { throw QERNException("m", 3, 7); }, "QERNException"},
      {[] { throw QERNServerException("m", 3, 7); }, "QERNServerException"},
      {[] { throw QERNConnectException("m", 3, 7); }, "QERNConnectException"},
      {[] { throw QERNInvalidVersionException("m", 3, 7); }, "QERNInvalidVersionException"},
  };
  for (const Case& c : cases) {
    try {
      c.raise();
      FAIL();
    } catch (const QERNException& e) {
      EXPECT_STREQ(e.className(), c.className);
      EXPECT_EQ(e.code(), 3);
      EXPECT_EQ(e.subCode(), 7);
      EXPECT_EQ(e.message(), "m");
    }
  }
  EXPECT_EQ(QERNException("m").code(), 0);
  const VDUserException user("No database exists for the application/version you are trying to access.");
  EXPECT_STREQ(user.className(), "VDUserException");
  // Exceptions of the standard library get a name as well, with its namespace, while the program's
  // own classes give their bare name.
  EXPECT_EQ(exceptionClassName(std::runtime_error("x")), "std::runtime_error");
  EXPECT_EQ(exceptionClassName(QERNConnectException("x")), "QERNConnectException");
}

TEST_F(QERNExceptionReportsTest, TextIsCutCarriageReturnsRemovedAndHiddenMarked) {
  struct Case {
    std::string text;
    bool visible;
    std::string expected;
  };
  // The limit is 200 characters, not bytes: 210 two-byte characters are cut to 200, which is 400
  // bytes. A byte limit would leave only 100 of them.
  const Case cases[] = {
      {"line\r\nnext", true, "line\nnext"},
      {"quiet", false, "quiet [Hidden]"},
      {std::string(250, 'x'), true, std::string(200, 'x')},
      // 200 characters of two bytes each: cut at a character, never inside one.
      {[] {
         std::string s;
         for (int i = 0; i < 210; ++i) s += "\xC3\xA4";
         return s;
       }(),
       true,
       [] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += "\xC3\xA4";
         return s;
       }()},
  };
  for (const Case& c : cases) {
    QERNreportException(c.text, nullptr, nullptr, c.visible);
    // Taking the report out on each pass keeps the rows apart; one left behind would be returned
    // in place of the next.
    const auto stored = getStoredException();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->text, c.expected);
    EXPECT_EQ(stored->callStack, nullptr);
  }
}

TEST_F(QERNExceptionReportsTest, SecondIdenticalReportGivesItsStackToTheFirst) {
  QERNreportException("lost connection", nullptr, nullptr, true);
  const auto stack = lines({"frame 1", "frame 2"});
  // The first report is still queued without a stack, so this one hands over its stack and adds no
  // entry. Only one report remains, now with 2 frames.
  QERNreportException("lost connection", stack.get(), nullptr, true);
  EXPECT_EQ(storedExceptionCount(), 1);
  const auto stored = getStoredException();
  ASSERT_NE(stored->callStack, nullptr);
  EXPECT_EQ(stored->callStack->Count(), 2);

  // A third identical report finds a stack already there: queued on its own.
  QERNreportException("again", stack.get(), nullptr, true);
  QERNreportException("again", stack.get(), nullptr, true);
  EXPECT_EQ(storedExceptionCount(), 2);
}

TEST_F(QERNExceptionReportsTest, ReportWithStackCarriesTheNewestHundredLogLines) {
  TQERNLog log;
  for (int i = 0; i < 150; ++i) addLine(&log, "event " + std::to_string(i));
  const auto stack = lines({"frame"});
  QERNreportException("failed", stack.get(), &log, true);
  const auto stored = getStoredException();
  // One frame plus 100 log lines make 101. The log follows the stack newest first, from event 149
  // at index 1 down to event 50 at index 100.
  ASSERT_EQ(stored->callStack->Count(), 101);
  EXPECT_EQ(stored->callStack->Get(0), "frame");
  EXPECT_NE(stored->callStack->Get(1).find("event 149"), std::string::npos);
  EXPECT_NE(stored->callStack->Get(100).find("event 50"), std::string::npos);

  // Without a stack the log is not attached.
  QERNreportException("no stack", nullptr, &log, true);
  EXPECT_EQ(getStoredException()->callStack, nullptr);
}

TEST_F(QERNExceptionReportsTest, TextAndExceptionFormsTakeTheCurrentStack) {
  // This overload takes no stack argument and collects the current one itself, so the frame count
  // depends on the platform and is only checked to be above zero.
  QERNreportException("text form", nullptr, true);
  auto stored = getStoredException();
  EXPECT_EQ(stored->text, "text form");
  ASSERT_NE(stored->callStack, nullptr);
  EXPECT_GT(stored->callStack->Count(), 0);

  try {
    throw QERNConnectException("socket closed");
  } catch (const std::exception& e) {
    QERNreportException(e, nullptr, false);
  }
  stored = getStoredException();
  EXPECT_EQ(stored->text, "socket closed [Hidden]");
  EXPECT_NE(stored->callStack, nullptr);
  EXPECT_EQ(getStoredException(), nullptr);
}

TEST_F(QERNExceptionReportsTest, FilterMayVetoExceptionReports) {
  // Returning false vetoes the report, so only the server exception reaches the queue.
  setQERNReportFilter([](const std::exception& e) { return exceptionClassName(e) != "QERNConnectException"; });
  QERNreportException(QERNConnectException("vetoed"), nullptr, true);
  QERNreportException(QERNServerException("kept"), nullptr, true);
  EXPECT_EQ(storedExceptionCount(), 1);
  EXPECT_EQ(getStoredException()->text, "kept");
}

TEST_F(QERNExceptionReportsTest, NothingIsQueuedOrFilteredInDebugMode) {
  int filtered = 0;
  // Would accept everything, so an empty queue below is due to debug mode alone. The counter
  // staying at 0 shows that the mode is tested before the filter is asked.
  setQERNReportFilter([&](const std::exception&) {
    ++filtered;
    return true;
  });
  setDebugMode(true);
  const auto stack = lines({"frame"});
  QERNreportException("a", stack.get(), nullptr, true);
  QERNreportException("b", nullptr, true);
  QERNreportException(QERNException("c"), nullptr, true);
  EXPECT_EQ(storedExceptionCount(), 0);
  EXPECT_EQ(filtered, 0);
}

TEST_F(QERNExceptionReportsTest, InstalledHooksReceiveTheReports) {
  std::vector<std::string> seen;
  // One hook for each overload, in the order stack, text, exception. A hooked report goes to its
  // hook instead of the queue. The lambdas refer to the local vector, so they must not be called
  // after the test; TearDown removes them.
  setQERNReportHooks(
      [&](std::string_view text, const TStrings*, TQERNLog*, bool) { seen.push_back("stack " + std::string(text)); },
      [&](std::string_view text, TQERNLog*, bool) { seen.push_back("text " + std::string(text)); },
      [&](const std::exception& e, TQERNLog*, bool) { seen.push_back(std::string("exception ") + e.what()); });
  QERNreportException("a", nullptr, nullptr, true);
  QERNreportException("b", nullptr, true);
  QERNreportException(QERNException("c"), nullptr, true);
  EXPECT_EQ(seen, (std::vector<std::string>{"stack a", "text b", "exception c"}));
  EXPECT_EQ(storedExceptionCount(), 0);
}

TEST_F(QERNExceptionReportsTest, InconsistenciesGoToTheBaseLibrarySlots) {
  std::string seen;
  // Inconsistencies use the second slot of the base library, not the hooks above. These slots are
  // outside what TearDown resets, so the test clears them itself, before its local string goes
  // away.
  setExceptionReportHooks({}, [&](const std::string& text) { seen = text; });
  QERNreportInconsistency("QERN: something is off");
  clearExceptionReportHooks();
  EXPECT_EQ(seen, "QERN: something is off");
  EXPECT_EQ(storedExceptionCount(), 0);
}

}  // namespace
}  // namespace vd

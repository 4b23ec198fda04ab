/*
 * Pins down which of two report slots, one taking an Exception and one taking plain text, receives
 * each kind of failure. The fixture fills both slots with lambdas that append to its own vectors,
 * so a test reports something and then compares the vectors. reportException is handed the value
 * itself, while reportExceptionTakeCurrent has no argument and works on the exception being
 * handled, so it is mostly called from a catch block. Reporting itself must not throw, whether a
 * slot is empty or its reporter fails.
 */
#include "lib/common/vdExceptionHooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vd {
namespace {

// Records what reaches the slots; empties them again at the end of each test.
class ExceptionHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setExceptionReportHooks(
        [this](const Exception& e) { exceptions.push_back(std::string(e.className()) + "|" + e.message()); },
        [this](const std::string& text) { texts.push_back(text); });
  }
  // The lambdas hold a pointer to this fixture, so they must be out of the slots before it is
  // destroyed.
  void TearDown() override { clearExceptionReportHooks(); }

  // One entry is class name and message joined by "|", so a single comparison covers both.
  std::vector<std::string> exceptions;
  std::vector<std::string> texts;
};

// A plain TEST, because the fixture's SetUp would fill the slots.
TEST(ExceptionHooksEmpty, ReportingWithEmptySlotsDoesNothing) {
  clearExceptionReportHooks();
  reportException("lost");
  reportException(EConvertError("lost"));
  try {
    throw std::runtime_error("lost");
  } catch (...) {
    reportExceptionTakeCurrent();
  }
  SUCCEED();
}

TEST_F(ExceptionHooksTest, TextAndExceptionGoToTheirSlots) {
  reportException("ERROR: Nested freeing of TfrmMain");
  reportException(EConvertError("'x' is not a valid integer value"));
  EXPECT_EQ(texts, std::vector<std::string>{"ERROR: Nested freeing of TfrmMain"});
  EXPECT_EQ(exceptions, std::vector<std::string>{"EConvertError|'x' is not a valid integer value"});
}

TEST_F(ExceptionHooksTest, SilentAbortIsNeverReported) {
  reportException(EAbort());
  try {
    throw EAbort();
  } catch (...) {
    reportExceptionTakeCurrent();
  }
  EXPECT_TRUE(exceptions.empty());
  EXPECT_TRUE(texts.empty());
}

// The expected text spells out the namespace, so moving or renaming this struct changes that case.
struct NoMessage {};

TEST_F(ExceptionHooksTest, TakeCurrentReportsWhatIsBeingHandled) {
  struct Case {
    const char* why;
    std::function<void()> raise;
    std::vector<std::string> exceptions;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"one of ours goes as the exception", [] { throw EListError("List index out of bounds (5)"); },
       {"EListError|List index out of bounds (5)"}, {}},
      {"a foreign exception goes as class name and message", [] { throw std::runtime_error("disk gone"); },
       {}, {"std::runtime_error: disk gone"}},
      {"an object without a message goes as its class name", [] { throw NoMessage{}; }, {},
       {"vd::(anonymous namespace)::NoMessage"}},
      {"a plain value goes as its type", [] { throw 42; }, {}, {"int"}},
  };
  for (const Case& c : cases) {
    // The recorders keep appending, so without clearing, a case would also see the reports of
    // earlier ones.
    exceptions.clear();
    texts.clear();
    try {
      c.raise();
    } catch (...) {
      reportExceptionTakeCurrent();
    }
    EXPECT_EQ(exceptions, c.exceptions) << c.why;
    EXPECT_EQ(texts, c.texts) << c.why;
  }
}

// With nothing being handled, std::current_exception is null and a bare rethrow would end the
// process.
TEST_F(ExceptionHooksTest, TakeCurrentOutsideAHandlerDoesNothing) {
  reportExceptionTakeCurrent();
  EXPECT_TRUE(exceptions.empty());
  EXPECT_TRUE(texts.empty());
}

TEST_F(ExceptionHooksTest, AFailingReporterNeverRaises) {
  // These replace the fixture's recorders. The logic_error below goes to the text slot, so its
  // reporter's EAbort has to be swallowed as well.
  setExceptionReportHooks([](const Exception&) { throw std::runtime_error("reporter broken"); },
                          [](const std::string&) { throw EAbort(); });
  EXPECT_NO_THROW(reportException("text"));
  EXPECT_NO_THROW(reportException(EStreamError("Stream read error")));
  try {
    throw std::logic_error("x");
  } catch (...) {
    EXPECT_NO_THROW(reportExceptionTakeCurrent());
  }
}

TEST_F(ExceptionHooksTest, ClearingEmptiesBothSlots) {
  clearExceptionReportHooks();
  reportException("text");
  reportException(EStreamError("Stream read error"));
  EXPECT_TRUE(exceptions.empty());
  EXPECT_TRUE(texts.empty());
}

}  // namespace
}  // namespace vd

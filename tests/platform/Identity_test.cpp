/*
 * Compares what the platform layer says about this process, its user and its computer with what
 * the system calls and the test binary's known name give.
 */
#include "platform/Identity.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace vd::platform {
namespace {

TEST(Identity, AnswersForThisProcess) {
  EXPECT_EQ(currentProcessId(), static_cast<int>(::getpid()));
  // Ties the test to the name of its binary: a renamed test program fails here.
  EXPECT_EQ(executablePath().filename(), "test_platform");
  EXPECT_TRUE(executablePath().is_absolute());
  EXPECT_FALSE(currentUserName().empty());
  const auto computer = computerName();
  EXPECT_FALSE(computer.empty());
  EXPECT_EQ(computer.find('.'), std::string::npos) << "the short name, as Windows gives it";
  EXPECT_EQ(isAdministrator(), ::geteuid() == 0) << "root, and only root, has the administrator's rights";
}

}  // namespace
}  // namespace vd::platform

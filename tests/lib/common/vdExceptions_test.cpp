/*
 * Checks that a thrown exception can be caught by reference to a base class and still gives its
 * own class name and message.
 */
#include "lib/common/vdExceptions.h"

#include <gtest/gtest.h>

namespace vd {
namespace {

TEST(vdExceptions, CarryClassNameAndMessageThroughTheHierarchy) {
  try {
    throw EReadError("Stream read error");
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.className(), "EReadError");
    EXPECT_EQ(e.message(), "Stream read error");
  }
  try {
    throw EAbort();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.className(), "EAbort");
  }
}

}  // namespace
}  // namespace vd

/*
 * Checks that joining concatenates the items in order, that empty items add nothing, and that the
 * line breaks SetText splits at do not come back.
 */
#include "lib/common/vdBaseObjects.h"

#include <gtest/gtest.h>

namespace vd {
namespace {

TEST(vdBaseObjects, GetJoinedTextConcatenatesTheItemsWithoutLineBreaks) {
  TEnhStringList list;
  EXPECT_EQ(list.GetJoinedText(), "");
  list.Add("ab");
  list.Add("");
  list.Add("cd");
  EXPECT_EQ(list.GetJoinedText(), "abcd");

  TEnhWideStringList wide;
  EXPECT_EQ(wide.GetJoinedText(), u"");
  wide.SetText(u"\u00e9\r\n\u20ac\r\n");
  EXPECT_EQ(wide.GetJoinedText(), u"\u00e9\u20ac");
}

}  // namespace
}  // namespace vd

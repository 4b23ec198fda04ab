/*
 * Checks the record of requests that were not carried out: entries are kept by area, come back in
 * the order they were recorded, and only the latest hundred of an area remain. Each test starts
 * from an empty sandbox, so counts are exact.
 */
#include "platform/NotDoneRequests.h"

#include <gtest/gtest.h>

#include "tests/support/TestSandbox.h"

namespace vd::platform {
namespace {

TEST(NotDoneRequests, RecordedInOrderPerArea) {
  test::TestSandbox sandbox;
  EXPECT_TRUE(notDoneRequests(u"Office").empty());
  EXPECT_TRUE(recordNotDoneRequest(u"Office", u"automation", {{u"Application", u"Word"}}));
  EXPECT_TRUE(recordNotDoneRequest(u"Office", u"automation", {{u"Application", u"Excel"}}));
  EXPECT_TRUE(recordNotDoneRequest(u"Elevation", u"runas", {}));
  auto office = notDoneRequests(u"Office");
  ASSERT_EQ(office.size(), 2u);
  EXPECT_EQ(office[0].details, (NotDoneDetails{{u"Application", u"Word"}}));
  EXPECT_EQ(office[1].details, (NotDoneDetails{{u"Application", u"Excel"}}));
  EXPECT_EQ(notDoneRequests(u"Elevation").size(), 1u);
}

TEST(NotDoneRequests, AnAreaKeepsItsLastHundred) {
  test::TestSandbox sandbox;
  // Of 103 entries the first 3 are dropped, leaving 4 to 103. Sorted as text, 100 would come
  // before 4 and the wrong entries would go.
  for (int i = 1; i <= 103; ++i) {
    std::string n = std::to_string(i);
    ASSERT_TRUE(recordNotDoneRequest(u"Driver", u"install", {{u"N", std::u16string(n.begin(), n.end())}}));
  }
  auto requests = notDoneRequests(u"Driver");
  ASSERT_EQ(requests.size(), 100u);
  EXPECT_EQ(requests.front().details[0].second, u"4") << "numbers sort as numbers, not as text";
  EXPECT_EQ(requests.back().details[0].second, u"103");
}

}  // namespace
}  // namespace vd::platform

// Select requests on the local cache: their text for messages, the chains they keep, and the single value
// they fetch, with a missing row raised in strict mode and reported otherwise.
#include "qern/src/QERNSelectRequests.h"

#include <gtest/gtest.h>

#include "qern/src/QERNExceptionReports.h"
#include "qern/src/QERNLocalQueries.h"
#include "tests/qern/src/DataLayerTestSupport.h"
#include "tests/qern/src/TestDatabaseOwner.h"

namespace vd {
namespace {

using test::namesChain;

class SelectRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner.local = std::make_unique<TQERNLocalConnection>();
    owner.local->execute(
        "create table documents(id integer, servername text, title text);"
        "insert into documents values(1, 'a.doc', 'Přehled'), (2, 'b.doc', 'Plan');");
    setQERNReportHooks({}, [this](std::string_view text, TQERNLog*, bool) { reports.emplace_back(text); }, {});
  }
  void TearDown() override {
    setQERNReportHooks({}, {}, {});
    setQERNStrictMode(false);
  }

  test::TestDatabaseOwner owner;
  std::vector<std::string> reports;
};

TEST_F(SelectRequestTest, TextForMessages) {
  TSelectRequest all("documents", nullptr, nullptr);
  EXPECT_EQ("Select * from documents", all.getText());
  TSelectRequest request("documents", new TWhereItem("id", nullptr, std::int64_t{2}, "="), namesChain({"title", "id"}));
  request.setOrderBy(new TOrderItem("title", nullptr, false));
  request.setLimit(namesChain({"1"}));
  EXPECT_EQ("Select title, id from documents where id = 2 order by title limit 1", request.getText());
}

TEST_F(SelectRequestTest, ChainsHeldElsewhereAreCopied) {
  TChainItem* shared = new TWhereItem("id", nullptr, std::int64_t{2}, "=");
  addRef(shared);  // someone else holds it
  {
    TSelectRequest request("documents", shared, nullptr);
    EXPECT_NE(shared, request.whereChain());
    EXPECT_EQ(1, request.whereChain()->refCount);
    TChainItem* own = new TWhereItem("id", nullptr, std::int64_t{1}, "=");
    request.setWhereChain(own);
    EXPECT_EQ(own, request.whereChain());
    EXPECT_EQ(1, own->refCount);
  }
  EXPECT_EQ(1, shared->refCount);
  release(shared);
}

TEST_F(SelectRequestTest, AFieldNamedTwiceIsRefusedInStrictMode) {
  setQERNStrictMode(true);
  try {
    TSelectRequest request("documents", nullptr, namesChain({"title", "id", "Title"}));
    FAIL() << "a field named twice must raise";
  } catch (const QERNException& e) {
    EXPECT_STREQ("QERN: double inserted field title in where", e.what());
  }
}

TEST_F(SelectRequestTest, SelectValueFetchesTheFirstColumnOfTheFirstRow) {
  TSelectRequest request("documents", new TWhereItem("servername", nullptr, "a.doc", "="), namesChain({"title"}));
  EXPECT_EQ(u"Přehled", selectValueW(&owner, request, true));
  EXPECT_EQ(nullptr, owner.state.lastQuery);  // freed afterwards
  TSelectRequest id("documents", new TWhereItem("title", nullptr, "Plan", "="), namesChain({"id"}));
  EXPECT_EQ("2", selectValue(&owner, id, true));
  EXPECT_TRUE(reports.empty());
}

TEST_F(SelectRequestTest, AMissingRowIsReportedOrRaised) {
  TSelectRequest request("documents", new TWhereItem("id", nullptr, std::int64_t{9}, "="), namesChain({"title"}));
  EXPECT_EQ(u"", selectValueW(&owner, request, false));
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(u"", selectValueW(&owner, request, true));
  EXPECT_EQ((std::vector<std::string>{"Can't find record for Select title from documents where id = 9"}), reports);
  setQERNStrictMode(true);
  try {
    selectValueW(&owner, request, true);
    FAIL() << "strict mode raises";
  } catch (const QERNException& e) {
    EXPECT_STREQ("can't find record for Select title from documents where id = 9", e.what());
  }
}

}  // namespace
}  // namespace vd

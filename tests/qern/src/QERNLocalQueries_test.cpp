#include "qern/src/QERNLocalQueries.h"

#include <gtest/gtest.h>

#include <string>

#include "QERNEngineScope.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNValues.h"

namespace vd {
namespace {

class LocalQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.execute(
        "create table items(id integer, name text, price real, due real);"
        "insert into items values(1, 'Žluťoučký kůň', 2.5, 45000.5);"
        "insert into items values(2, 'plain', 10, 45001);"
        "insert into items values(3, null, null, null);");
  }
  TQERNLocalConnection db;
};

TEST_F(LocalQueryTest, ParametersBindByPositionAndType) {
  struct Case {
    const char* sql;
    std::string value;
    int type;
    const char* expectedId;  // first row's id, empty for no row
  } cases[] = {
      {"select id from items where id = :X0", "2", 4, "2"},         // integer
      {"select id from items where id = :X0", " 2 ", 4, "2"},       // integer with blanks
      {"select id from items where price = :X0", "2.5", 5, "1"},    // number (client form)
      {"select id from items where due > :X0", "45000", 4, "1"},    // day counts compare as numbers
      {"select id from items where name = :X0", "plain", 2, "2"},   // text
      {"select id from items where name is :X0", kQERNNulString, 2, "3"},  // the NUL string is NULL
      {"select id from items where name = :X0", "x' or '1'='1", 2, ""},    // a value never becomes SQL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql + std::string(" <- ") + c.value);
    TQERNLocalQuery query(db, c.sql);
    query.setParam(0, c.value, c.type);
    query.open();
    if (*c.expectedId == 0) {
      EXPECT_TRUE(query.eof());
    } else {
      ASSERT_FALSE(query.eof());
      EXPECT_EQ(c.expectedId, query.fieldAsString(0));
    }
  }
}

TEST_F(LocalQueryTest, WideTextTravelsBothWays) {
  test::QERNEngineScope engine(true);
  TQERNLocalQuery query(db, "select name from items where name = :X0");
  query.setParam(0, encodeQERNWide(u"Žluťoučký kůň"), 2);
  query.open();
  ASSERT_FALSE(query.eof());
  EXPECT_EQ(u"Žluťoučký kůň", query.fieldAsWide(0));
  EXPECT_EQ(encodeQERNWide(u"Žluťoučký kůň"), query.fieldAsString(0));
  query.next();
  EXPECT_TRUE(query.eof());
}

TEST_F(LocalQueryTest, SqlFunctionsOfCriteria) {
  struct Case {
    const char* where;
    std::u16string value;
    const char* ids;
  } cases[] = {
      {"WIDESUBSTR( name,:X0)", u"KŮŇ", "1"},                    // case ignored beyond ASCII
      {" NOT  WIDESUBSTR( name,:X0)", u"kůň", "23"},             // NULL contains nothing
      {"REMOVEDIACRITICS(name) LIKE :X0", u"%zlutoucky%", "1"},  // accents off
  };
  test::QERNEngineScope engine(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    TQERNLocalQuery query(db, std::string("select id from items where ") + c.where + " order by id");
    query.setParam(0, encodeQERNWide(c.value), 2);
    query.open();
    std::string ids;
    for (; !query.eof(); query.next()) ids += query.fieldAsString(0);
    EXPECT_EQ(c.ids, ids);
  }
}

TEST_F(LocalQueryTest, ErrorsAreFrameworkExceptions) {
  TQERNLocalQuery wrongSql(db, "select from where");
  EXPECT_THROW(wrongSql.open(), QERNException);
  TQERNLocalQuery missingParam(db, "select id from items where id = :X0 or id = :X1");
  missingParam.setParam(0, "1", 4);
  try {
    missingParam.open();
    FAIL() << "a parameter count that differs must raise";
  } catch (const QERNException& e) {
    EXPECT_STREQ("The SQL names 2 parameters, but 1 were set", e.what());
  }
  TQERNLocalQuery query(db, "select id from items");
  query.open();
  EXPECT_THROW(query.fieldAsWide(3), QERNException);
}

TEST(LocalQueryRoutines, SystemTables) {
  EXPECT_TRUE(isSystemTable("System.users"));
  EXPECT_TRUE(isSystemTable("SYSTEM_log"));
  EXPECT_FALSE(isSystemTable("systems"));
  EXPECT_FALSE(isSystemTable("documents"));
}

}  // namespace
}  // namespace vd

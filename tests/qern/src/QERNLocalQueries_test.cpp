/*
 * Runs real SQL on a local connection to check queries and the builder that writes them. The first
 * half sets parameters on TQERNLocalQuery, opens it and reads rows until eof, covering value
 * types, text encodings, the added SQL functions and errors. The second half goes through select,
 * which turns chains of names, conditions and orders into SQL with :X parameters, maps the table
 * name to its local one, opens the query and records it with the owner. Failures there also reach
 * the report hooks, which the fixture collects as text.
 */
#include "qern/src/QERNLocalQueries.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/CodePage.h"
#include "qern/src/QERNExceptionReports.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNValues.h"
#include "tests/qern/src/DataLayerTestSupport.h"
#include "tests/qern/src/TestDatabaseOwner.h"

namespace vd {
namespace {

using test::namesChain;

// The rows are picked for the cases below: one name with accents and fractional numbers, one plain
// ASCII row, and one with NULL in all columns but the id. Each test gets a new fixture and so an
// untouched table.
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
  // The value arrives as text and the type decides how it is compared: " 2 " as type 4 finds the
  // integer 2. For due > 45000 row 1 with 45000.5 comes first, which holds only if the comparison
  // is numeric.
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

TEST_F(LocalQueryTest, WideTextTravelsBothWaysForAUtf8Server) {
  TQERNLocalQuery query(db, "select name from items where name = :X0");
  // With this encoding parameters are given, and fieldAsString answers, in the form encodeQERNWide
  // makes, while fieldAsWide gives the decoded text. It is set before the parameter and before
  // open.
  query.setTextEncoding(kQERNUTF8Text);
  query.setParam(0, encodeQERNWide(u"Žluťoučký kůň"), 2);
  query.open();
  ASSERT_FALSE(query.eof());
  EXPECT_EQ(u"Žluťoučký kůň", query.fieldAsWide(0));
  EXPECT_EQ(encodeQERNWide(u"Žluťoučký kůň"), query.fieldAsString(0));
  query.next();
  EXPECT_TRUE(query.eof());

  // No encoding is set here, so the same column comes back in the platform's code page.
  TQERNLocalQuery codePage(db, "select name from items where id = 1");
  codePage.open();
  EXPECT_EQ(platform::fromWide(u"Žluťoučký kůň"), codePage.fieldAsString(0)) << "a code-page server's text";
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    TQERNLocalQuery query(db, std::string("select id from items where ") + c.where + " order by id");
    query.setTextEncoding(kQERNUTF8Text);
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
    // The number of parameters is compared when the query opens; setting just the first of two
    // raises nothing by itself.
    missingParam.open();
    FAIL() << "a parameter count that differs must raise";
  } catch (const QERNException& e) {
    EXPECT_STREQ("The SQL names 2 parameters, but 1 were set", e.what());
  }
  TQERNLocalQuery query(db, "select id from items");
  query.open();
  // The result has a single column, so index 3 is out of range and raises.
  EXPECT_THROW(query.fieldAsWide(3), QERNException);
}

// Case is ignored, but "system" has to be followed by a dot or an underscore: "systems" is an
// ordinary table.
TEST(LocalQueryRoutines, SystemTables) {
  EXPECT_TRUE(isSystemTable("System.users"));
  EXPECT_TRUE(isSystemTable("SYSTEM_log"));
  EXPECT_FALSE(isSystemTable("systems"));
  EXPECT_FALSE(isSystemTable("documents"));
}

// ---- The local SQL builder ------------------------------------------------------------------------------

class LocalSelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner.local = std::make_unique<TQERNLocalConnection>();
    owner.local->execute(
        "create table cache_notes(id integer, title text, prio integer);"
        "insert into cache_notes values(1, 'alpha', 3), (2, 'beta', 1), (3, 'gamma', 2), (4, 'delta', 2);");
    // Callers say "notes" and the local table is cache_notes; the tests below tell the two apart
    // in the SQL and in boundTable.
    owner.physicalNames["notes"] = "cache_notes";
    setQERNReportHooks({}, [this](std::string_view text, TQERNLog*, bool) { reports.emplace_back(text); }, {});
  }
  // The hook set above captures this fixture, so it must be cleared before the fixture is
  // destroyed.
  void TearDown() override { setQERNReportHooks({}, {}, {}); }

  // Joins the first column of the remaining rows and leaves the query at its end, so a query can
  // be read this way once. The ids have one digit, which keeps "34" unambiguous.
  std::string ids(TQERNLocalQuery& query) {
    std::string text;
    for (; !query.eof(); query.next()) text += query.fieldAsString(0);
    return text;
  }

  test::TestDatabaseOwner owner;
  std::vector<std::string> reports;
};

TEST_F(LocalSelectTest, TheSelectText) {
  TQERNSQLParameters parameters;
  // A default context leaves the table name as it is, so the text says notes and not cache_notes.
  const TQERNCriteriaContext server;
  EXPECT_EQ("SELECT * from notes",
            buildSelectSQL(server, "notes", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, parameters));
  TChainItem* where = new TWhereItem("prio", nullptr, std::int64_t{1}, ">");
  where = appendChainItem(where, new TWhereItem("title", nullptr, "delta", "<>"));
  TChainItem* columns = namesChain({"id", "title"});
  TChainItem* order = new TOrderItem("title", nullptr, true);
  TChainItem* limit = namesChain({"2"});
  // Conditions are numbered in chain order, prio as :X0 and title as :X1. Their values go to
  // parameters as text with a type beside it, while the limit is written straight into the SQL.
  EXPECT_EQ("SELECT id , title from notes where prio>:X0 and title<>:X1 order by title DESC limit 2",
            buildSelectSQL(server, "notes", columns, limit, order, nullptr, nullptr, where, parameters));
  ASSERT_EQ(2u, parameters.size());
  EXPECT_EQ("1", parameters[0].value);
  EXPECT_EQ(kQERNValueInteger, parameters[0].type);
  EXPECT_EQ("delta", parameters[1].value);
  // buildSelectSQL only reads the chains; the test still owns them and frees each one by its head.
  for (TChainItem* chain : {where, columns, order, limit}) freeChain(chain);
}

TEST_F(LocalSelectTest, SelectOpensWithBoundParametersAndBecomesTheLastQuery) {
  TChainItem* where = new TWhereItem("prio", nullptr, std::int64_t{2}, "=");
  TChainItem* order = new TOrderItem("id", nullptr, false);
  auto query = select(&owner, "notes", namesChain({"id"}), 5, nullptr, order, nullptr, nullptr, where);
  ASSERT_NE(nullptr, query);
  EXPECT_EQ("SELECT id from cache_notes where prio=:X0 order by id", query->sql());
  EXPECT_EQ(5, query->flag());
  EXPECT_EQ("notes", query->boundTable());
  EXPECT_EQ(query.get(), owner.state.lastQuery);
  // Rows 3 and 4 have prio 2, and the order by id makes the result "34".
  EXPECT_EQ("34", ids(*query));
  EXPECT_EQ((std::vector<std::string>{"bind notes"}), owner.callsStartingWith("bind"));
  // Freeing through the owner clears the caller's pointer and also lastQuery, which would
  // otherwise point to a destroyed query.
  freeQuery(&owner, query);
  EXPECT_EQ(nullptr, query);
  EXPECT_EQ(nullptr, owner.state.lastQuery);
}

TEST_F(LocalSelectTest, SystemTablesAreNotBound) {
  owner.local->execute("create table system_log(id integer); insert into system_log values(9);");
  // The name has no entry in physicalNames and is used as written. The query opens as usual, but
  // no table is bound to it.
  auto query = select(&owner, "system_log", nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ("9", ids(*query));
  EXPECT_EQ("", query->boundTable());
  EXPECT_TRUE(owner.callsStartingWith("bind").empty());
}

TEST_F(LocalSelectTest, WithoutAConnectionNothingIsOpened) {
  EXPECT_EQ(nullptr, select(nullptr, "notes", nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr));
  owner.local.reset();
  EXPECT_EQ(nullptr, select(&owner, "notes", nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr));
  ASSERT_EQ(2u, reports.size());
  EXPECT_EQ("NIL dataset 0", reports[0]);
  // The report names the owner by its address as a decimal number, so a missing owner reads as 0.
  EXPECT_EQ("NIL dataset " + std::to_string(reinterpret_cast<std::uintptr_t>(&owner)), reports[1]);
}

TEST_F(LocalSelectTest, NamesThatWouldChangeTheSqlAreRefusedAndReported) {
  struct Case {
    const char* what;
    std::string table;
    TChainItem* fields;
    TChainItem* where;
  } cases[] = {
      {"table", "notes; drop table cache_notes", nullptr, nullptr},
      {"field", "notes", namesChain({"id from cache_notes; --"}), nullptr},
      {"where name", "notes", nullptr, new TWhereItem("prio or 1=1", nullptr, std::int64_t{2}, "=")},
      {"operator", "notes", nullptr, new TWhereItem("prio", nullptr, std::int64_t{2}, "= 2 or 1 =")},
  };
  // Names and operators become part of the SQL text and can't be bound like values, so they are
  // checked instead. Each case must both throw and leave exactly one report.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports.clear();
    EXPECT_THROW(select(&owner, c.table, c.fields, 0, nullptr, nullptr, nullptr, nullptr, c.where), QERNException);
    ASSERT_EQ(1u, reports.size());
    // rfind from position 0 can match only at the start, so this asks whether the report begins
    // with the prefix.
    EXPECT_EQ(0u, reports[0].rfind("Error in SQL ", 0));
  }
  // The table is whole.
  TQERNLocalQuery count(*owner.local, "select count(*) from cache_notes");
  count.open();
  // The four rows from SetUp are still there, so the drop in the first case never ran.
  EXPECT_EQ("4", count.fieldAsString(0));
}

}  // namespace
}  // namespace vd

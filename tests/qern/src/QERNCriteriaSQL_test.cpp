/*
 * Turns criteria chains into SQL with bound parameters and checks that it means the same as local
 * evaluation. buildChainSQL writes numbered placeholders and appends their values to the caller's
 * list, so text and list belong together. Names and operators cannot be bound, and the refusal
 * tests expect a QERNException for those that would alter the query. The fixture stores the same
 * rows in a SQLite table and as record chains; selected() runs the SQL, accepted() calls
 * matchChain, and both read the same context_.
 */
#include "qern/src/QERNCriteriaSQL.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "lib/common/vdDateUtils.h"
#include "lib/common/vdFloatText.h"
#include "lib/common/vdFormatSettings.h"
#include "qern/src/QERNCriteriaMatch.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNLocalQueries.h"
#include "qern/src/QERNValues.h"
#include "tests/qern/src/CriteriaChain.h"

namespace vd {
namespace {

using test::Chain;
using test::where;

// A code-page server in the client's time.
const TQERNCriteriaContext kPlain;

// Appends to parameters without clearing them; the next placeholder number follows from what the
// list already holds.
std::string sqlOf(const TChainItem* chain, TQERNSQLParameters& parameters,
                  const TQERNCriteriaContext& context = kPlain) {
  return buildChainSQL(context, chain, parameters, "and", ":", '"');
}

// ---- Texts ----------------------------------------------------------------------------------------------

TEST(QERNCriteriaSQLTest, ConditionsRenderWithBoundParameters) {
  // 0.125 of a day is three hours. Its text uses the locale's decimal separator, so the expected
  // parameter is computed here and not written as a literal.
  const TQERNCriteriaContext server{kQERNCodePageText, 0.125};
  const std::string timeDiff = DoubleToText(0.125, LocaleDecimalSeparator());
  struct Case {
    TChainItem* chain;
    // Compared exactly, doubled blanks included. A null compared with = or <> goes into the text
    // as a null test, since in SQL a comparison with NULL is unknown and would select no row. "not
    // <>" cancels out to a plain null test, while "<" has no such form and binds the null like an
    // ordinary value.
    std::string sql;
    // In placeholder order. For "contains" the value a_b% is escaped to a\_b\% and then put
    // between two % wildcards, so its own _ and % stand for themselves; "like" binds its pattern
    // unchanged.
    std::vector<TQERNSQLParameter> parameters;
    const char* why;
  };
  // The four "has member" patterns cover a member in the middle, at the start, alone and at the
  // end of the list; negating them needs AND in place of OR. For "gd" the field equals its rounded
  // value only on a whole day, which is compared unmoved. Other values are compared with :X0 less
  // the difference: for 10:00 and three hours the field is tested against 7:00, the same as moving
  // the field forward.
  const Case cases[] = {
      {where("f", "v", "="), "f=:X0", {{"v", 2}}, "a comparison"},
      {where("f", "v", "NOT LIKE"), "f NOT  LIKE :X0", {{"v", 2}}, "negated like"},
      {new TWhereItem("f", nullptr, kQERNValueString, kQERNNulString, "="),
       "f is  null",
       {},
       "null without a parameter"},
      {new TWhereItem("f", nullptr, kQERNValueString, kQERNNulString, "not ="), "f is  NOT  null", {}, "negated null"},
      {new TWhereItem("f", nullptr, kQERNValueString, kQERNNulString, "<>"), "f is not  null", {}, "not null"},
      {new TWhereItem("f", nullptr, kQERNValueString, kQERNNulString, "not <>"),
       "f is  null",
       {},
       "a negated inequality of null is a null test"},
      {new TWhereItem("f", nullptr, kQERNValueString, kQERNNulString, "<"),
       "f<:X0",
       {{kQERNNulString, 2}},
       "null with < is a parameter"},
      {new TWhereItem("f", nullptr, kQERNValueField, "g.h", "="), "f=g.h", {}, "a field on the right"},
      {new TWhereItem("f", nullptr, kQERNValueInteger, "3", "=<"), "f<=:X0", {{"3", 4}}, "=< in SQL's spelling"},
      {new TWhereItem("f", nullptr, kQERNValueInteger, "3", "is not"), "f<>:X0", {{"3", 4}}, "is not with a value"},
      {new TWhereItem("f", nullptr, kQERNValueInteger, "3", "not >"), " NOT (f>:X0)", {{"3", 4}}, "negated comparison"},
      {where("f", "a_b%", "contains"),
       "f LIKE :X0 ESCAPE '\\'",
       {{"%a\\_b\\%%", 2}},
       "contains takes its value literally"},
      {where("f", "ab", "STARTSWITH"), "f LIKE :X0 ESCAPE '\\'", {{"ab%", 2}}, "operator names ignore case"},
      {where("f", "ab", "not endsWith"), "f NOT  LIKE :X0 ESCAPE '\\'", {{"%ab", 2}}, "ends with"},
      {where("f", "a%", "like"), "f LIKE :X0", {{"a%", 2}}, "like keeps its pattern"},
      {where("f", "ab", "containsText"), " WIDESUBSTR( f,:X0)", {{"ab", 2}}, "containsText"},
      {where("f", "\xE9t\xE9", "containsTextNoDC"),
       "REMOVEDIACRITICS(f) LIKE :X0 ESCAPE '\\'",
       {{"%ete%", 2}},
       "without diacritics"},
      {where("f", "\xC9t\xE9", "equalsNoDC"), "REMOVEDIACRITICS(f) LIKE :X0 ESCAPE '\\'", {{"Ete", 2}}, "equalsNoDC"},
      {where("f", "red", "has member"),
       "( f LIKE :X0 ESCAPE '\\'  OR f LIKE :X1 ESCAPE '\\'  OR f = :X2  OR f LIKE :X3 ESCAPE '\\'  )",
       {{"% red, %", 2}, {"red, %", 2}, {"red", 2}, {"% red", 2}},
       "has member: four patterns"},
      {where("f", "red", "not has member"),
       "( f NOT  LIKE :X0 ESCAPE '\\'  AND f NOT  LIKE :X1 ESCAPE '\\'  AND f <> :X2  AND f NOT  LIKE :X3 "
       "ESCAPE '\\'  )",
       {{"% red, %", 2}, {"red, %", 2}, {"red", 2}, {"% red", 2}},
       "negated: AND, and <> for the equal part"},
      {new TWhereItem("f", nullptr, kQERNValueDateTime, "x", "gd>="),
       "( (round(f)=f) AND (f >= :X0) OR ( (round(f)<>f) AND (f >= :X0-:X0TIMEDIF) ) )",
       {{"x", 7}, {timeDiff, 5}},
       "gd: the time difference as a second parameter"},
      {new TParamItem("f", nullptr, kQERNValueInteger, "3"), "f=:X0", {{"3", 4}}, "a parameter item"},
      {new TParamItem("f", nullptr, kQERNValueField, "g"), "f=g", {}, "a parameter item with a field"},
      {new TChainItem("f", where("g", "1", "=")), "g=:X0", {{"1", 2}}, "items without SQL are left out"},
      {new TFunctionItem("max", nullptr, where("g", "1", "="), "m"),
       "g=:X0",
       {{"1", 2}},
       "a function: its first argument"},
      {new TOrItem(where("a", "1", "=", where("b", "2", "=")), nullptr, where("c", "3", "=")),
       "((a=:X0 and b=:X1) OR (c=:X2))",
       {{"1", 2}, {"2", 2}, {"3", 2}},
       "OR of two chains"},
      {new TOrItem(where("a", "1", "="), nullptr, new TOrItem(where("b", "2", "="), nullptr, where("c", "3", "="))),
       "((a=:X0) OR ((b=:X1) OR (c=:X2)))",
       {{"1", 2}, {"2", 2}, {"3", 2}},
       "a lone nested OR"},
      {new TOrItem(where("a", "1", "="), nullptr, nullptr), "((a=:X0))", {{"1", 2}}, "an empty side is left out"},
  };
  for (const Case& c : cases) {
    Chain owned(c.chain);
    TQERNSQLParameters parameters;
    EXPECT_EQ(sqlOf(c.chain, parameters, server), c.sql) << c.why;
    // Has to stop the test: the loop below reads both lists with one index and would run past the
    // end of a shorter expected list.
    ASSERT_EQ(parameters.size(), c.parameters.size()) << c.why;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      EXPECT_EQ(parameters[i].value, c.parameters[i].value) << c.why << " #" << i;
      EXPECT_EQ(parameters[i].type, c.parameters[i].type) << c.why << " #" << i;
    }
  }
}

TEST(QERNCriteriaSQLTest, ParametersAreNumberedAcrossTheWholeQuery) {
  Chain chain(where("a", "1", "=",
                    where("b", "x", "has member",
                          new TWhereItem("c", new TWhereItem("d", nullptr, kQERNValueInteger, "2", "<"),
                                         kQERNValueDate, "x", "gd<"))));
  // The parameter already present takes number 0. Then "a" gets 1, "has member" 2 to 5, the date
  // 6, its time difference 7 and "d" 8. The difference is named :X6TIMEDIF after its date but
  // still uses up a number, which is why "d" is :X8 and not :X7.
  TQERNSQLParameters parameters{{"earlier", 2}};
  const std::string sql = sqlOf(chain.get(), parameters);
  EXPECT_NE(sql.find("a=:X1 and "), std::string::npos) << sql;
  EXPECT_NE(sql.find(":X2"), std::string::npos);
  EXPECT_NE(sql.find(":X5 ESCAPE"), std::string::npos) << "has member takes four numbers";
  EXPECT_NE(sql.find(":X6-:X6TIMEDIF"), std::string::npos) << "gd takes two";
  EXPECT_NE(sql.find("d<:X8"), std::string::npos) << sql;
  EXPECT_EQ(parameters.size(), 9u);
}

TEST(QERNCriteriaSQLTest, WideValuesBuildTheirPatternsInUtf16ForAUtf8Server) {
  // The underscore is part of the value, so startsWith has to escape it before it adds its own %.
  Chain chain(new TWhereItem("f", nullptr, u"\u05D0_", "startsWith"));
  TQERNSQLParameters parameters;
  sqlOf(chain.get(), parameters, {kQERNUTF8Text});
  ASSERT_EQ(parameters.size(), 1u);
  EXPECT_EQ(parameters[0].value, encodeQERNWide(u"\u05D0\\_%"));
  parameters.clear();
  sqlOf(chain.get(), parameters, kPlain);
  ASSERT_EQ(parameters.size(), 1u);
  // The escape puts a one-byte backslash before the underscore's first byte, and the zero byte
  // that completes its UTF-16 unit follows the underscore. That zero is appended as a std::string
  // because a C string would end at it.
  EXPECT_EQ(parameters[0].value, encodeQERNWide(u"\u05D0") + "\\_" + std::string(1, '\0') + "%")
      << "for a code-page server the pattern is built on the bytes as they stand";
}

TEST(QERNCriteriaSQLTest, NamesAndOperatorsThatWouldChangeTheQueryAreRefused) {
  struct Case {
    TChainItem* chain;
    const char* why;
  };
  // Each chain has a part that would have to go into the SQL text as it stands. isSameMailID works
  // in local matching but has no SQL form, so it raises an error and is not silently dropped. The
  // name "b'" sits in the right branch, so the check has to descend into OR nodes.
  const Case cases[] = {
      {where("a;drop table x", "1", "="), "a field name with SQL in it"},
      {where("a b", "1", "="), "a blank"},
      {where("", "1", "="), "no name"},
      {where("a", "1", "= 1 or 1 ="), "an operator outside the known set"},
      {where("a", "1", "isSameMailID"), "an operator SQL does not know"},
      {where("a", "1", ""), "no operator with a value"},
      {new TWhereItem("a", nullptr, kQERNValueField, "b or 1=1", "="), "a field value that is an expression"},
      {new TWhereItem("a", nullptr, kQERNValueField, "b", "like"), "a field value needs a comparison"},
      {new TParamItem("a", nullptr, kQERNValueField, "b)--"), "a parameter's field value"},
      {new TWhereItem("a", nullptr, kQERNValueDate, "x", "gdis"), "gd with a word"},
      {new TOrItem(where("a", "1", "="), nullptr, where("b'", "1", "=")), "inside an OR branch"},
      {new TFunctionItem("max(a); --", nullptr, where("a", "1", "="), "m"), "a function name"},
      {new TFunctionItem("max", nullptr, where("a", "1", "="), "m m"), "an alias"},
      {new TOperatorItem(where("a", "1", "="), nullptr, "s", where("b", "1", "="), "+ 1 +"), "an operator item"},
      {new TOrderItem("a desc;", nullptr, true), "an order field"},
  };
  for (const Case& c : cases) {
    Chain owned(c.chain);
    TQERNSQLParameters parameters;
    EXPECT_THROW(sqlOf(c.chain, parameters), QERNException) << c.why;
    if (c.chain->kind() != ckOrder) {
      EXPECT_THROW(c.chain->buildSQL(kPlain, parameters, "and", ":", '"'), QERNException)
          << "the item alone: " << c.why;
    }
  }
}

TEST(QERNCriteriaSQLTest, ConditionTextChainsMayNotCarryValues) {
  Chain fields(new TChainItem("a", new TFunctionItem("count", new TOrderItem("b", nullptr, true), nullptr, "n")));
  EXPECT_NO_THROW(checkSQLConditionChain(fields.get()));
  // A null test is written as text and a field on the right is a checked name, so neither this
  // chain nor the next has a value to quote.
  Chain nulls(new TWhereItem("a", nullptr, kQERNValueString, kQERNNulString, "="));
  EXPECT_NO_THROW(checkSQLConditionChain(nulls.get()));
  Chain join(new TWhereItem("a", nullptr, kQERNValueField, "b.c", "="));
  EXPECT_NO_THROW(checkSQLConditionChain(join.get()));
  // The value sits in the second item, so a check of the head alone would miss it.
  Chain valued(new TChainItem("a", new TWhereItem("b", nullptr, "x' or '1'='1", "=")));
  EXPECT_NO_THROW(checkSQLChain(valued.get())) << "as a where chain the value is bound";
  EXPECT_THROW(checkSQLConditionChain(valued.get()), QERNException) << "condition texts would quote it into SQL";
  EXPECT_TRUE(isSafeSQLName("table_1.Field"));
  EXPECT_FALSE(isSafeSQLName("f\xE9"));
}

// ---- The same rows as local evaluation ------------------------------------------------------------------

// A table of records, once as rows of SQLite (through the local cache's connection and its binder) and
// once as record chains. Every condition must select in SQL exactly the records that matchChain accepts.
// The records keep NULLs to the "note" column: SQL's NULL compares as unknown, while local evaluation
// orders the null value first, so a negated or ordering condition on a NULL field differs by design.
class QERNCriteriaSQLRowsTest : public ::testing::Test {
 protected:
  struct Row {
    int id;
    std::string name;
    std::string tags;
    int qty;
    std::string price;
    TDateTime born;
    TDateTime seen;
    // Holds kQERNNulString for a null; an empty text, as in row 6, is a value and counts as not
    // null.
    std::string note;
  };

  void SetUp() override {
    // NOCASE makes SQLite ignore the case of ASCII letters, as local evaluation does; without it
    // "beta" would not find "Beta" by equality.
    connection_.execute(
        "CREATE TABLE items (id INTEGER, name TEXT COLLATE NOCASE, tags TEXT COLLATE NOCASE, qty INTEGER, "
        "price REAL, born REAL, seen REAL, note TEXT COLLATE NOCASE)");
    const TDateTime day = EncodeDate(2024, 3, 10);
    const auto at = [](int h, int m) { return EncodeTime(h, m, 0, 0); };
    const std::string nul = kQERNNulString;
    // Some rows are near misses of one another: "delta_1" and "delta91" tell a literal _ from a
    // wildcard, and "reddish" contains "red" without being that member. Rows 3 and 7 have a seen
    // value at midnight, which the time difference does not move.
    rows_ = {
        {1, "alpha", "red, green", 1, "1.5", day - 3, day + at(1, 0), "x"},
        {2, "Beta", "green", 5, "2.5", day, day + at(22, 30), nul},
        {3, "gamma", "blue, red", 9, "10", day + 1, day + 1, "y"},
        {4, "delta_1", "reddish, blue", 5, "0.25", day + 20, day - 1 + at(23, 0), nul},
        {5, "delta91", "red", 0, "7", day - 1, day + at(12, 0), "X"},
        {6, "\xC9tude", "", 12, "3", day, day + at(3, 0), ""},
        {7, "b100%", "blue", 7, "2.5", day + 2, day, "z"},
        {8, "ALPHABET", "red, blue, green", 3, "100", day - 30, day + at(5, 59), "x"},
    };
    for (const Row& row : rows_) {
      TQERNLocalQuery insert(connection_, "INSERT INTO items VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
      // Records and rows keep the same order; accepted() finds a row's id through the index of its
      // record.
      const TChainItem* record = records_.emplace_back(recordOf(row)).get();
      int position = 0;
      // Values are bound by counting along the chain, so recordOf has to list the fields in the
      // column order of the table.
      for (const TChainItem* field = record; field != nullptr; field = field->next) {
        const auto* param = static_cast<const TParamItem*>(field);
        insert.setParam(position++, param->value(), param->valueType);
      }
      insert.open();
    }
  }

  static Chain recordOf(const Row& row) {
    TChainItem* chain = new TParamItem("id", nullptr, kQERNValueInteger, std::to_string(row.id));
    appendChainItem(chain, new TParamItem("name", nullptr, kQERNValueString, row.name));
    appendChainItem(chain, new TParamItem("tags", nullptr, kQERNValueString, row.tags));
    appendChainItem(chain, new TParamItem("qty", nullptr, kQERNValueInteger, std::to_string(row.qty)));
    // The condition on price goes through the same conversion, so both sides of the comparison use
    // one notation.
    appendChainItem(chain, new TParamItem("price", nullptr, kQERNValueFloat, FloatSrvToClient(row.price)));
    appendChainItem(chain, new TParamItem("born", nullptr, kQERNValueDate, DateTimeToStr(row.born)));
    appendChainItem(chain, new TParamItem("seen", nullptr, kQERNValueDateTime, DateTimeToStr(row.seen)));
    appendChainItem(chain, new TParamItem("note", nullptr, kQERNValueString, row.note));
    return Chain(chain);
  }

  std::set<int> selected(const TChainItem* where) {
    TQERNSQLParameters parameters;
    TQERNLocalQuery query(connection_, "SELECT id FROM items WHERE " + sqlOf(where, parameters, context_));
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      // SQLite numbers named parameters by their first appearance, and a repeated name such as :X0
      // keeps its number. Binding entry i at position i is right as long as the list follows that
      // order, with :X0TIMEDIF directly after its :X0.
      query.setParam(static_cast<int>(i), parameters[i].value, parameters[i].type);
    }
    query.open();
    std::set<int> ids;
    for (; !query.eof(); query.next()) ids.insert(std::stoi(query.fieldAsString(0)));
    return ids;
  }

  std::set<int> accepted(const TChainItem* where) {
    std::set<int> ids;
    for (std::size_t i = 0; i < records_.size(); ++i) {
      // The default kQERNNotComparable keeps a record from being accepted when no condition
      // decided.
      if (where->matchChain(context_, records_[i].get(), kQERNNotComparable) == kQERNMatch) ids.insert(rows_[i].id);
    }
    return ids;
  }

  TQERNLocalConnection connection_;
  // The server both the SQL and the local evaluation serve.
  TQERNCriteriaContext context_;
  std::vector<Row> rows_;
  std::vector<Chain> records_;
};

TEST_F(QERNCriteriaSQLRowsTest, SqlSelectsTheRecordsThatMatchChainAccepts) {
  // Six hours, set before the loop because both the SQL and matchChain read it from context_.
  context_.timeDifference = 0.25;
  const TDateTime day = EncodeDate(2024, 3, 10);
  const std::string date = DateTimeToStr(day);
  // For "gd>=" row 2 moves from 22:30 to 4:30 the next day and passes, while row 5 moves from
  // 12:00 only to 18:00 and fails. Row 3, the next midnight, passes unmoved.
  const std::string evening = DateTimeToStr(day + EncodeTime(20, 0, 0, 0));
  // Row 1 at 1:00 and row 4 at 23:00 the day before would both come before 2:00 unmoved. Moved
  // they are 7:00 and 5:00, which leaves only row 7, a midnight that stays where it is.
  const std::string morning = DateTimeToStr(day + EncodeTime(2, 0, 0, 0));
  const auto qty = [](const char* value, const char* op) {
    return new TWhereItem("qty", nullptr, kQERNValueInteger, value, op);
  };
  struct Case {
    // Builds the chain only when the loop reaches the case, so the table itself owns no items.
    std::function<TChainItem*()> make;
    std::set<int> expected;
    const char* why;
  };
  // As a LIKE pattern "delta_1" finds rows 4 and 5; "contains" with "TA_" finds only row 4, where
  // the underscore is really in the name. Row 6 has no tags and therefore passes "not has member".
  const Case cases[] = {
      {[] { return where("name", "beta", "="); }, {2}, "equal, ignoring case"},
      {[&] { return qty("5", ">"); }, {3, 6, 7}, ">"},
      {[&] { return qty("5", ">="); }, {2, 3, 4, 6, 7}, ">="},
      {[&] { return qty("5", "=>"); }, {2, 3, 4, 6, 7}, "=>"},
      {[&] { return qty("5", "<"); }, {1, 5, 8}, "<"},
      {[&] { return qty("5", "=<"); }, {1, 2, 4, 5, 8}, "=<"},
      {[&] { return qty("5", "<>"); }, {1, 3, 5, 6, 7, 8}, "<>"},
      {[&] { return qty("5", "is"); }, {2, 4}, "is with a value"},
      {[&] { return qty("5", "not ="); }, {1, 3, 5, 6, 7, 8}, "negated equality"},
      {[&] { return qty("5", "NOT <"); }, {2, 3, 4, 6, 7}, "negated <"},
      {[] { return new TWhereItem("price", nullptr, kQERNValueFloat, FloatSrvToClient("2.5"), "<="); },
       {1, 2, 4, 7},
       "a float"},
      {[&] { return new TWhereItem("born", nullptr, kQERNValueDate, date, ">="); }, {2, 3, 4, 6, 7}, "a date"},
      {[&] { return new TWhereItem("seen", nullptr, kQERNValueDateTime, evening, "gd>="); }, {2, 3},
       "gd: times move by the difference, midnight stays"},
      {[&] { return new TWhereItem("seen", nullptr, kQERNValueDateTime, morning, "gd<"); }, {7},
       "gd <"},
      {[&] { return new TWhereItem("seen", nullptr, kQERNValueDateTime, morning, "not gd<"); },
       {1, 2, 3, 4, 5, 6, 8},
       "negated gd"},
      {[] { return where("name", "al%", "like"); }, {1, 8}, "like, prefix"},
      {[] { return where("name", "%A", "like"); }, {1, 2, 3}, "like, suffix"},
      {[] { return where("name", "delta_1", "like"); }, {4, 5}, "like without %: _ is any one character"},
      {[] { return where("name", "%lta_1", "like"); }, {4, 5}, "like, % and _"},
      {[] { return where("name", "%a%", "not like"); }, {6, 7}, "not like"},
      {[] { return where("name", "TA_", "contains"); }, {4}, "contains takes _ literally"},
      {[] { return where("name", "100%", "contains"); }, {7}, "and %"},
      {[] { return where("name", "AL", "startsWith"); }, {1, 8}, "startsWith ignores case"},
      {[] { return where("name", "A", "endsWith"); }, {1, 2, 3}, "endsWith: the end, not the first A"},
      {[] { return where("name", "pha", "not contains"); }, {2, 3, 4, 5, 6, 7}, "negated contains"},
      {[] { return where("name", "\xE9T", "containsText"); }, {6}, "containsText ignores case beyond ASCII"},
      {[] { return where("name", "etu", "containsTextNoDC"); }, {6}, "without diacritics"},
      {[] { return where("name", "ETUDE", "equalsNoDC"); }, {6}, "equal without diacritics"},
      {[] { return where("tags", "red", "has member"); }, {1, 3, 5, 8}, "a member, not a prefix of one"},
      {[] { return where("tags", "blue", "not has member"); }, {1, 2, 5, 6}, "not a member"},
      {[] { return new TWhereItem("note", nullptr, kQERNValueString, kQERNNulString, "="); }, {2, 4}, "is null"},
      {[] { return new TWhereItem("note", nullptr, kQERNValueString, kQERNNulString, "is not"); },
       {1, 3, 5, 6, 7, 8},
       "is not null"},
      {[] { return where("note", "x", "="); }, {1, 5, 8}, "equal next to NULLs"},
      {[&] { return where("name", "b%", "like", qty("5", "=")); }, {2}, "two conditions: AND"},
      {[&] { return new TOrItem(qty("3", "<"), nullptr, where("name", "g%", "like")); }, {1, 3, 5}, "OR"},
      {[&] {
         // The OR node takes row 5 (0 < 1), row 6 (12 > 10) and row 1 (the name). The condition
         // after the node asks for the tag "red", which row 6 lacks, so rows 1 and 5 remain.
         return new TOrItem(qty("1", "<"), where("tags", "red", "has member"),
                            new TOrItem(qty("10", ">"), nullptr, where("name", "alpha", "=")));
       },
       {1, 5},
       "nested OR, then AND"},
  };
  for (const Case& c : cases) {
    Chain chain(c.make());
    const std::set<int> local = accepted(chain.get());
    EXPECT_EQ(local, c.expected) << "matchChain: " << c.why;
    // Measured against the local result, so this check fails exactly when the two ways of
    // evaluation disagree, whatever the expected set says.
    EXPECT_EQ(selected(chain.get()), local) << "SQL: " << c.why;
  }
}

}  // namespace
}  // namespace vd

/*
 * Evaluates criteria chains against records held in memory, without a database. matchChain walks a
 * condition chain, finds each item's field in the record chain and hands the result so far to the
 * next item as its default; compareValue judges one item against a single typed value. The tests
 * go from whole chains and OR nodes through single operators down to the bare LIKE matcher. The
 * mail-id callback is global state, which its test has to reset.
 */
#include "qern/src/QERNCriteriaMatch.h"

#include <gtest/gtest.h>

#include <memory>

#include "lib/common/vdFormatSettings.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNValues.h"
#include "tests/qern/src/CriteriaChain.h"

namespace vd {
namespace {

using test::Chain;
using test::where;

// A code-page server in the client's time.
const TQERNCriteriaContext kPlain;

// The record a = "5" (integer), b = "text".
Chain record() {
  // The second argument is the next item, so the integer field comes first. It is named "A" while
  // the conditions ask for "a", so each lookup that succeeds depends on names being compared
  // without regard to case.
  return Chain(new TParamItem("A", new TParamItem("b", nullptr, "text"), kQERNValueInteger, "5"));
}

TEST(QERNCriteriaMatchTest, AChainIsAnAndOfItsConditions) {
  Chain rec = record();
  struct Case {
    TChainItem* chain;
    int defaultResult;
    int expected;
    const char* why;
  };
  // A match on "a" replaces the default 7, and the missing field after it then keeps that match.
  // With a = 9 the walk stops at the failure, so the matching "b" cannot turn the result around.
  // Parameters answer with an order, own value against record value: 9 against 5 gives 1, and 1
  // against 5 gives -1.
  const Case cases[] = {
      {where("a", "5", "="), kQERNNoMatch, kQERNMatch, "a match"},
      {where("a", "6", "="), kQERNMatch, kQERNNoMatch, "no match"},
      {where("missing", "1", "="), 7, 7, "a field the record lacks keeps the default"},
      {where("missing", "1", "=", where("a", "5", "=")), 7, kQERNMatch, "the next field decides"},
      {where("a", "5", "=", where("missing", "1", "=")), 7, kQERNMatch, "the result so far is the next default"},
      {where("a", "9", "=", where("b", "text", "=")), kQERNMatch, kQERNNoMatch, "a failing item ends the walk"},
      {new TParamItem("a", nullptr, kQERNValueInteger, "9"), kQERNMatch, 1, "a parameter answers its comparison"},
      {new TParamItem("a", nullptr, kQERNValueInteger, "1"), kQERNMatch, -1, "less"},
      {new TOperatorItem(nullptr, where("a", "5", "="), "x", nullptr, "+"), kQERNMatch, kQERNNotComparable,
       "an operator node is not comparable"},
      {new TChainItem("a", where("a", "5", "=")), kQERNNoMatch, kQERNMatch, "a plain field compares nothing"},
  };
  for (const Case& c : cases) {
    Chain owned(c.chain);
    EXPECT_EQ(c.chain->matchChain(kPlain, rec.get(), c.defaultResult), c.expected) << c.why;
  }
  Chain condition(where("a", "5", "="));
  // Differs from a record that lacks the field: with no record at all the default kQERNMatch is
  // not kept.
  EXPECT_EQ(condition->matchChain(kPlain, nullptr, kQERNMatch), kQERNNotComparable) << "an empty record";
}

TEST(QERNCriteriaMatchTest, OrNodes) {
  Chain rec = record();
  struct Case {
    TChainItem* chain;
    int defaultResult;
    int expected;
    const char* why;
  };
  // TOrItem takes the left branch, the item that follows the node, and the right branch, in that
  // order. In the last case a = 1 and b = "x" both fail on the record, so the node fails and the
  // following b = "text", which would match, can no longer change the result.
  const Case cases[] = {
      {new TOrItem(where("a", "1", "="), nullptr, where("b", "text", "=")), kQERNNoMatch, kQERNMatch, "right"},
      {new TOrItem(where("a", "5", "="), nullptr, where("b", "x", "=")), kQERNNoMatch, kQERNMatch, "left"},
      {new TOrItem(where("a", "1", "="), nullptr, where("b", "x", "=")), kQERNMatch, kQERNNoMatch, "neither"},
      {new TOrItem(where("a", "1", "="), nullptr, nullptr), kQERNNoMatch, kQERNMatch,
       "a failing left branch without a right one matches"},
      {new TOrItem(where("x", "1", "="), nullptr, where("y", "1", "=")), 4, 4,
       "both sides keep the default: so does the node"},
      {new TOrItem(where("a", "1", "="), where("b", "text", "="), nullptr), kQERNNoMatch, kQERNMatch,
       "a matching node goes on with the rest"},
      {new TOrItem(where("a", "1", "="), where("b", "text", "="), where("b", "x", "=")), kQERNMatch, kQERNNoMatch,
       "a failing node ends the chain"},
  };
  for (const Case& c : cases) {
    Chain owned(c.chain);
    EXPECT_EQ(c.chain->matchChain(kPlain, rec.get(), c.defaultResult), c.expected) << c.why;
  }
  TOrItem node(where("x", "5", ">"), nullptr, where("x", "9", "="));
  EXPECT_EQ(node.compareValue(kPlain, kQERNValueInteger, "9"), kQERNMatch);
  EXPECT_EQ(node.compareValue(kPlain, kQERNValueInteger, "7"), kQERNMatch) << "7 > 5";
  EXPECT_EQ(node.compareValue(kPlain, kQERNValueInteger, "3"), kQERNNoMatch);
  TOrItem empty(nullptr, nullptr, nullptr);
  EXPECT_EQ(empty.compareValue(kPlain, kQERNValueInteger, "7"), kQERNNotComparable);
}

TEST(QERNCriteriaMatchTest, RecordItemsThatCannotBeComparedRaise) {
  // Serves as a record here. Its item has an operator other than "=", so it holds no single value
  // to compare with.
  Chain whereRecord(where("a", "5", "<"));
  Chain condition(where("a", "5", "="));
  try {
    condition->matchChain(kPlain, whereRecord.get(), kQERNMatch);
    FAIL();
  } catch (const QERNException& e) {
    EXPECT_STREQ(e.what(), "Internal Error: Can't compare with not TWhereItem with operator");
  }
  Chain fieldRecord(new TChainItem("a", nullptr));
  try {
    condition->matchChain(kPlain, fieldRecord.get(), kQERNMatch);
    FAIL();
  } catch (const QERNException& e) {
    EXPECT_STREQ(e.what(), "Internal Error: Can't compare with not TParamItem");
  }
  // A record's own condition is evaluated on a parameter's value.
  Chain parameter(new TParamItem("a", nullptr, kQERNValueInteger, "3"));
  EXPECT_EQ(parameter->matchChain(kPlain, whereRecord.get(), kQERNNoMatch), kQERNMatch) << "3 < 5 holds";
  Chain larger(new TParamItem("a", nullptr, kQERNValueInteger, "8"));
  EXPECT_EQ(larger->matchChain(kPlain, whereRecord.get(), kQERNMatch), kQERNNoMatch) << "8 < 5 fails";
  Chain equalRecord(where("a", "3", "="));
  EXPECT_EQ(parameter->matchChain(kPlain, equalRecord.get(), kQERNNoMatch), kQERNMatch) << "an = record is a value";
}

TEST(QERNCriteriaMatchTest, TextOperators) {
  struct Case {
    const char* op;
    const char* own;
    const char* value;
    bool matches;
  };
  // "endsWith" with "ab" on "abab" would fail if only the first occurrence were looked at. "has
  // member" treats the value as a list separated by comma and blank, so "b" is found in "a, b" but
  // not inside "ab". The isSameMailID rows expect an exact, case-sensitive comparison, which holds
  // only while no callback is registered.
  const Case cases[] = {
      {"like", "%", "anything", true},       {"like", "%ell%", "HELLO", true},   {"like", "%lo", "hello lo", true},
      {"like", "he%", "Hello", true},        {"like", "hello", "HELLO", true},   {"like", "h_llo", "hallo", true},
      {"like", "%l", "hello", false},        {"not like", "he%", "hello", false},
      {"contains", "ELL", "hello", true},    {"containsText", "xyz", "hello", false},
      {"startsWith", "HE", "hello", true},   {"startsWith", "lo", "hello", false},
      {"endsWith", "LO", "hello", true},     {"endsWith", "ab", "abab", true},   {"endsWith", "ab", "abc", false},
      {"equalsNoDC", "ETE", "\xE9t\xE9", true}, {"containsTextNoDC", "cafe", "Le Caf\xE9!", true},
      {"has member", "b", "a, b", true},     {"has member", "b", "ab, c", false},
      {"not has member", "b", "a, b", false},
      {"isSameMailID", "<id@x>", "<id@x>", true}, {"isSameMailID", "<id@x>", "<ID@x>", false},
      {"not isSameMailID", "<id@x>", "<ID@x>", true},
  };
  for (const Case& c : cases) {
    TWhereItem condition("f", nullptr, c.own, c.op);
    EXPECT_EQ(condition.compareValue(kPlain, kQERNValueString, c.value) == kQERNMatch, c.matches)
        << c.op << " " << c.own << " on " << c.value;
  }
}

TEST(QERNCriteriaMatchTest, ComparisonOperators) {
  struct Case {
    const char* op;
    const char* own;
    bool matches;  // against the record value 5
  };
  // The record value stands on the left: "=<" with 4 asks 5 <= 4 and fails. "not" inverts the
  // comparison after it, so "not <" with 6 turns the true 5 < 6 into no match. The unknown "~"
  // gives no match and raises nothing.
  const Case cases[] = {
      {"=", "5", true},   {"==", "5", true},  {"is", "5", true},    {"is not", "5", false}, {"<", "6", true},
      {"<", "5", false},  {"<=", "5", true},  {"=<", "4", false},   {">", "4", true},       {">=", "5", true},
      {"=>", "6", false}, {"<>", "5", false}, {"!=", "4", true},    {"not =", "5", false},  {"not <", "6", false},
      {"~", "5", false},
  };
  for (const Case& c : cases) {
    TWhereItem condition("f", nullptr, kQERNValueInteger, c.own, c.op);
    EXPECT_EQ(condition.compareValue(kPlain, kQERNValueInteger, "5") == kQERNMatch, c.matches)
        << "5 " << c.op << " " << c.own;
  }
  TWhereItem field("f", nullptr, kQERNValueField, "g", "=");
  EXPECT_EQ(field.compareValue(kPlain, kQERNValueInteger, "5"), kQERNNoMatch) << "a field value is not comparable here";
}

TEST(QERNCriteriaMatchTest, MailIdsComparedByTheRegisteredCallback) {
  // Looking only at the first three characters gives an answer that plain equality would not:
  // "abcdef" and "abcxyz" count as the same id.
  setQERNMailIdCompare([](std::string_view a, std::string_view b) { return a.substr(0, 3) == b.substr(0, 3); });
  TWhereItem condition("f", nullptr, "abcdef", "isSameMailID");
  EXPECT_EQ(condition.compareValue(kPlain, kQERNValueString, "abcxyz"), kQERNMatch);
  EXPECT_EQ(condition.compareValue(kPlain, kQERNValueString, "xbcdef"), kQERNNoMatch);
  // An empty function brings back the built-in comparison. Without this the callback would stay
  // set for tests that run later in the same process.
  setQERNMailIdCompare({});
  EXPECT_EQ(condition.compareValue(kPlain, kQERNValueString, "abcxyz"), kQERNNoMatch);
}

TEST(QERNCriteriaMatchTest, WideValuesCompareInUtf16WhenTheServerSpeaksUtf8) {
  const std::string wideValue = encodeQERNWide(u"Caf\u00E9 \u05E9");
  // The pattern's accented letter is a capital and the value's is small, so the match needs case
  // folding beyond ASCII.
  TWhereItem condition("f", nullptr, kQERNValueString, encodeQERNWide(u"%caf\u00C9%"), "like");
  TWhereItem ansi("f", nullptr, kQERNValueString, "caf\xC9%", "like");
  const TQERNCriteriaContext utf8{kQERNUTF8Text};
  EXPECT_EQ(condition.compareValue(utf8, kQERNValueString, wideValue), kQERNMatch);
  EXPECT_EQ(ansi.compareValue(utf8, kQERNValueString, wideValue), kQERNMatch) << "a wide value against 8-bit text";
  // UTF-16 puts a zero byte beside each ASCII letter, so the byte pattern "caf" finds no such run
  // in the wide text.
  EXPECT_EQ(ansi.compareValue(kPlain, kQERNValueString, wideValue), kQERNNoMatch)
      << "for a code-page server, the bytes as they are";
  EXPECT_EQ(ansi.compareValue(kPlain, kQERNValueString, "CAF\xE9 au lait"), kQERNMatch);
}

TEST(QERNCriteriaMatchTest, DateConditionsMoveTheRecordByTheServersTimeDifference) {
  // The record's 10:00 moves by the difference of the server the chain serves; a day without a time part
  // never moves.
  const double day = 46000;
  struct Case {
    double recordValue;
    // In days, as the date values are: 2.0 / 24 is two hours. In the last case 0.5 would carry
    // midnight to 12:00, past the condition's 10:00, so "gd<" holds only because the whole day
    // stays put.
    double timeDifference;
    const char* op;
    bool matches;
    const char* why;
  } cases[] = {
      {day + 10.0 / 24, 0, "gd=", true, "no difference: the same time"},
      {day + 10.0 / 24, 2.0 / 24, "gd=", false, "moved by two hours"},
      {day + 8.0 / 24, 2.0 / 24, "gd=", true, "8:00 moved by two hours is 10:00"},
      {day + 8.0 / 24, 2.0 / 24, "gd<", false, "10:00 is not before 10:00"},
      {day + 9.0 / 24, 2.0 / 24, "gd>", true, "9:00 moved is after 10:00"},
      {day + 9.0 / 24, 0, "gd>", false, "9:00 unmoved is before 10:00"},
      {day, 0.5, "gd<", true, "a whole day does not move: midnight stays before 10:00"},
  };
  for (const Case& c : cases) {
    TWhereItem condition("f", nullptr, kQERNValueDateTime, DateTimeToStr(day + 10.0 / 24), c.op);
    const TQERNCriteriaContext context{kQERNCodePageText, c.timeDifference};
    EXPECT_EQ(condition.compareValue(context, kQERNValueDateTime, DateTimeToStr(c.recordValue)) == kQERNMatch,
              c.matches)
        << c.why;
  }
}

TEST(QERNCriteriaMatchTest, LikePatterns) {
  struct Case {
    std::u16string value;
    std::u16string pattern;
    bool matches;
  };
  // The pattern has to cover the whole value, so "a%b" fails on "abc". For "%b_a%" on "abcabc" the
  // first % takes "a", the _ takes "c" and the last % takes "bc". A % may also take nothing, as on
  // the empty text.
  const Case cases[] = {
      {u"", u"%", true},       {u"", u"", true},        {u"a", u"", false},        {u"abc", u"a%c", true},
      {u"abc", u"a%b", false}, {u"abc", u"%%c", true},  {u"abcabc", u"%b_a%", true}, {u"ABC", u"a_c", true},
      {u"ab", u"a_c", false},  {u"\u00C9t\u00E9", u"\u00E9%", true},
  };
  for (const Case& c : cases) EXPECT_EQ(matchesLikePattern(c.value, c.pattern), c.matches);
}

}  // namespace
}  // namespace vd

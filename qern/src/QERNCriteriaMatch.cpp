/*
 * Decides in memory whether a record's fields satisfy a chain of conditions. matchChain walks the
 * conditions as an AND and hands the result so far from one to the next; matchItem searches the
 * record for a field the condition can judge, and compareTo and compareValue apply the operator. A
 * condition that says nothing about a field yields kQERNNotComparable, which is kept apart from a
 * definite mismatch throughout. The shared state is the registered mail-identity comparison, kept
 * behind a mutex.
 */
#include "qern/src/QERNCriteriaMatch.h"

#include <cmath>
#include <mutex>

#include "lib/common/simpleTools.h"
#include "lib/common/vdFormatSettings.h"
#include "lib/common/vdStrUtils.h"
#include "platform/CodePage.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNValues.h"

namespace vd {

namespace {

std::mutex mailIdLock;
TQERNMailIdCompare mailIdCompare;

// The two texts as UTF-16 for a comparison: for a UTF-8 server and either in the wide form, the wide forms
// decoded; otherwise both widened with the code page as the 8-bit texts they are.
std::pair<std::u16string, std::u16string> comparedTexts(TQERNTextEncoding encoding, std::string_view a,
                                                        std::string_view b) {
  const bool wide = encoding.utf8 && (isQERNWide(a) || isQERNWide(b));
  if (wide) return {QERNWideToWide(a, false), QERNWideToWide(b, false)};
  return {platform::toWide(a), platform::toWide(b)};
}

bool containsIgnoringCase(std::u16string_view text, std::u16string_view part) {
  return WideLowerCase(text).find(WideLowerCase(part)) != std::u16string::npos;
}

bool startsIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && WideSameText(text.substr(0, prefix.size()), prefix);
}

// The length test comes first because the subtraction is unsigned: with a suffix longer than the
// text it would wrap round and substr would throw.
bool endsIgnoringCase(std::u16string_view text, std::u16string_view suffix) {
  return text.size() >= suffix.size() && WideSameText(text.substr(text.size() - suffix.size()), suffix);
}

// Whether the comparison result c (condition value against record value) satisfies the operator.
bool comparisonHolds(std::string_view op, int c) {
  if (op == "=" || op == "==" || op == "is") return c == 0;
  if (op == "is not" || op == "<>" || op == "!=") return c != 0;
  // The order looks reversed because c compares the condition value with the record value. For the
  // condition < 10 and a record value of 7, 10 is the greater, so c is 1 and the condition holds.
  if (op == "<") return c == 1;
  if (op == "<=" || op == "=<") return c == 1 || c == 0;
  if (op == ">") return c == -1;
  if (op == ">=" || op == "=>") return c == -1 || c == 0;
  return false;
}

std::string_view trimmedView(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// One branch of an OR node evaluated on a single value: 0 when every condition holds, -3 when none can
// tell, else -2.
int branchValue(const TQERNCriteriaContext& context, const TChainItem* branch, std::uint8_t type,
                std::string_view value) {
  if (branch == nullptr) return kQERNNotComparable;
  bool anyComparable = false;
  for (const TChainItem* item = branch; item != nullptr; item = item->next) {
    const auto* param = dynamic_cast<const TParamItem*>(item);
    const int code = param != nullptr ? param->compareValue(context, type, value) : kQERNNotComparable;
    if (code == kQERNNotComparable) continue;
    anyComparable = true;
    // A plain parameter passes on the order from compareFieldsValues, so 1 and -1 can arrive here
    // too; they fail the branch like any other mismatch.
    if (code != kQERNMatch) return kQERNNoMatch;
  }
  return anyComparable ? kQERNMatch : kQERNNotComparable;
}

}  // namespace

void setQERNMailIdCompare(TQERNMailIdCompare compare) {
  std::lock_guard guard(mailIdLock);
  mailIdCompare = std::move(compare);
}

bool matchesLikePattern(std::u16string_view value, std::u16string_view pattern) {
  const std::u16string text = WideLowerCase(value);
  const std::u16string like = WideLowerCase(pattern);
  // Greedy match with one point to return to: the last "%" seen and the text position it stood for.
  std::size_t t = 0;
  std::size_t p = 0;
  std::size_t starP = std::u16string::npos;
  std::size_t starT = 0;
  while (t < text.size()) {
    // The test for "%" keeps it a wildcard even where the text has a percent sign at the same
    // place. A backslash has no special meaning in the pattern.
    if (p < like.size() && (like[p] == u'_' || (like[p] != u'%' && like[p] == text[t]))) {
      ++t;
      ++p;
    } else if (p < like.size() && like[p] == u'%') {
      starP = p++;
      starT = t;
    } else if (starP != std::u16string::npos) {
      // The last "%" takes in one more character and the rest of the pattern is tried again. For
      // "abcbd" and "a%bd", the b at position 1 fits but c is not d; the retries start at 2 and
      // then at 3, where "bd" fits to the end.
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < like.size() && like[p] == u'%') ++p;
  return p == like.size();
}

// ---- Walking a chain ------------------------------------------------------------------------------------

int TChainItem::matchChain(const TQERNCriteriaContext& context, const TChainItem* record, int defaultResult) const {
  int result = defaultResult;
  for (const TChainItem* item = this; item != nullptr; item = item->next) {
    bool stop = false;
    // The result so far goes in so that a condition without a field to judge can hand it back.
    // With conditions on A and B and a record that holds only a fitting A, A gives kQERNMatch and
    // B leaves it standing.
    result = item->matchItem(context, record, result, stop);
    if (stop) return result;
  }
  return result;
}

int TChainItem::matchItem(const TQERNCriteriaContext& context, const TChainItem* record, int resultSoFar,
                          bool& stop) const {
  if (record == nullptr) return kQERNNotComparable;
  for (const TChainItem* field = record; field != nullptr; field = field->next) {
    const int code = compareTo(context, *field);
    // The first field that can be judged decides; a later one of the same name is not looked at. A
    // match lets the chain go on, while a mismatch sets stop, as one failed condition settles an
    // AND.
    if (code == kQERNNotComparable) continue;
    if (code == kQERNMatch) return kQERNMatch;
    stop = true;
    return code;
  }
  return resultSoFar;
}

int TChainItem::compareTo(const TQERNCriteriaContext&, const TChainItem&) const { return kQERNNotComparable; }

// ---- Parameters and conditions --------------------------------------------------------------------------

int TParamItem::compareTo(const TQERNCriteriaContext& context, const TChainItem& other) const {
  if (!isSameName(name, other.name)) return kQERNNotComparable;
  const auto* otherWhere = dynamic_cast<const TWhereItem*>(&other);
  // An item with the operator "=" serves as a plain value. With another operator it is the
  // condition, so the roles turn round and it judges this item's value. If this item is a
  // condition as well, there is no plain value to judge, hence the exception.
  const bool otherCompares = otherWhere != nullptr && otherWhere->operatorKey() != "=";
  if (otherCompares && dynamic_cast<const TWhereItem*>(this) != nullptr) {
    throw QERNException(SQERNCantCompareWhereItem);
  }
  if (otherCompares) return otherWhere->compareValue(context, valueType, value());
  const auto* otherParam = dynamic_cast<const TParamItem*>(&other);
  if (otherParam == nullptr) throw QERNException(SQERNCantCompareParamItem);
  return compareValue(context, otherParam->valueType, otherParam->value());
}

int TParamItem::compareValue(const TQERNCriteriaContext&, std::uint8_t type, std::string_view value) const {
  return compareFieldsValues(valueType, this->value(), type, value);
}

int TWhereItem::compareValue(const TQERNCriteriaContext& context, std::uint8_t type, std::string_view value) const {
  const std::string& key = operatorKey();
  const std::string& own = this->value();
  bool holds = false;
  if (key.size() > 2 && key.compare(0, 2, "gd") == 0) {
    // The record's date-time with a time part moves by the time difference before it is compared.
    std::string moved(value);
    TDateTime dateTime = 0;
    // Text that is no date is compared unmoved, and so is a whole number, a date without a time.
    // With a difference of 0.25, 45000 stays as it is, while 45000.5 becomes 45000.75.
    if (!tryLocalStrToDateTime(value, dateTime)) dateTime = 0;
    if (dateTime != 0 && dateTime != std::trunc(dateTime)) moved = DateTimeToStr(dateTime + context.timeDifference);
    holds = comparisonHolds(trimmedView(std::string_view(key).substr(2)),
                            compareFieldsValues(valueType, own, type, moved));
  } else if (key == "has member") {
    holds = hasMemberU(own, value);
  } else if (key == "issamemailid") {
    TQERNMailIdCompare compare;
    {
      // Copied under the lock but called after its release, so a slow comparison holds up no other
      // thread and one that calls setQERNMailIdCompare does not deadlock.
      std::lock_guard guard(mailIdLock);
      compare = mailIdCompare;
    }
    holds = compare ? compare(own, value) : own == value;
  } else {
    const std::initializer_list<std::string_view> textKeys = {
        "like", "contains", "containstext", "startswith", "endswith", "equalsnodc", "containstextnodc"};
    if (std::find(textKeys.begin(), textKeys.end(), key) != textKeys.end()) {
      auto [pattern, text] = comparedTexts(context.encoding, own, value);
      if (key == "like") {
        holds = matchesLikePattern(text, pattern);
      } else if (key == "contains" || key == "containstext") {
        holds = containsIgnoringCase(text, pattern);
      } else if (key == "startswith") {
        holds = startsIgnoringCase(text, pattern);
      } else if (key == "endswith") {
        holds = endsIgnoringCase(text, pattern);
      } else if (key == "equalsnodc") {
        holds = WideSameText(removeDiacriticsW(text), removeDiacriticsW(pattern));
      } else {
        holds = containsIgnoringCase(removeDiacriticsW(text), removeDiacriticsW(pattern));
      }
    } else {
      const int c = compareFieldsValues(valueType, own, type, value);
      // Returned before the negation below, so that NOT cannot turn a value that cannot be
      // compared into a match.
      if (c == kQERNNotComparable) return c;
      holds = comparisonHolds(key, c);
    }
  }
  if (negated()) holds = !holds;
  return holds ? kQERNMatch : kQERNNoMatch;
}

// ---- OR and operator nodes ------------------------------------------------------------------------------

int TOrItem::compareValue(const TQERNCriteriaContext& context, std::uint8_t type, std::string_view value) const {
  const int l = branchValue(context, left(), type, value);
  const int r = branchValue(context, right(), type, value);
  if (l == kQERNMatch || r == kQERNMatch) return kQERNMatch;
  if (l == kQERNNotComparable && r == kQERNNotComparable) return kQERNNotComparable;
  return kQERNNoMatch;
}

int TOrItem::matchItem(const TQERNCriteriaContext& context, const TChainItem* record, int resultSoFar,
                       bool& stop) const {
  const int b = left() != nullptr ? left()->matchChain(context, record, resultSoFar) : kQERNNotComparable;
  if (b == kQERNMatch || right() == nullptr) return kQERNMatch;
  const int c = right()->matchChain(context, record, resultSoFar);
  if (c == kQERNMatch) return kQERNMatch;
  // Both branches started from resultSoFar and left it unchanged, so the chain goes on undecided.
  // Starting from -3, branches giving -2 and -3 differ, and the OR ends the chain with
  // kQERNNoMatch.
  if (b == c && c == resultSoFar) return resultSoFar;
  stop = true;
  return kQERNNoMatch;
}

int TOperatorItem::compareValue(const TQERNCriteriaContext&, std::uint8_t, std::string_view) const {
  return kQERNNotComparable;
}

int TOperatorItem::matchItem(const TQERNCriteriaContext&, const TChainItem*, int, bool& stop) const {
  // An operator node is not decided from a record. It ends its chain and replaces the result
  // gathered so far, so even conditions that matched before it leave kQERNNotComparable.
  stop = true;
  return kQERNNotComparable;
}

}  // namespace vd

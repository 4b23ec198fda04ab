/*
 * Turns chains of criteria into SQL condition text, with typed values collected as parameters
 * instead of written into it. buildChainSQL checks the whole chain, then chainSQL asks the items
 * for their text through buildSQL; OR and operator nodes call chainSQL again for their sides.
 * Names, field references and operators do go into the text, so checkItem must accept them, and
 * the buildSQL methods here repeat that check because they can be called directly. The parameter
 * list is shared by the whole run and only grows, since a placeholder is numbered by the list's
 * length.
 */
#include "qern/src/QERNCriteriaSQL.h"

#include <map>

#include "lib/common/simpleTools.h"
#include "lib/common/vdFloatText.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNValues.h"

namespace vd {

namespace {

// The comparison operators and the form in which SQL takes them ("is" and "is not" compare values here;
// null values have forms of their own).
const std::map<std::string, std::string, std::less<>>& comparisonSymbols() {
  static const std::map<std::string, std::string, std::less<>> symbols = {
      {"=", "="},  {"==", "="}, {"is", "="},  {"is not", "<>"}, {"<", "<"},   {"<=", "<="},
      {"=<", "<="}, {">", ">"}, {">=", ">="}, {"=>", ">="},      {"<>", "<>"}, {"!=", "<>"},
  };
  return symbols;
}

bool isOneOf(std::string_view key, std::initializer_list<std::string_view> keys) {
  for (std::string_view k : keys) {
    if (key == k) return true;
  }
  return false;
}

// The key's SQL symbol when it is a comparison; empty otherwise.
std::string comparisonSymbol(std::string_view key) {
  const auto& symbols = comparisonSymbols();
  const auto it = symbols.find(key);
  return it == symbols.end() ? std::string() : it->second;
}

// The comparison after "gd", trimmed.
std::string_view dateComparison(std::string_view key) {
  // Needs a key of at least two characters, or substr throws; callers ask isGdKey first. The key
  // "gd >=" gives ">=".
  std::string_view rest = key.substr(2);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  return rest;
}

bool isGdKey(std::string_view key) { return key.size() > 2 && key.compare(0, 2, "gd") == 0; }

// A pattern operator must be listed here to get past checkWhereOperator, so a new one in
// TWhereItem::buildSQL needs an entry too. "issamemailid" is absent: it can be evaluated on a
// record but is refused for SQL.
const std::initializer_list<std::string_view> kPatternKeys = {
    "has member", "like", "contains", "startswith", "endswith", "containstext", "containstextnodc", "equalsnodc"};

[[noreturn]] void refuseName(std::string_view name) { throw QERNException(SQERNUnsafeSQLName + std::string(name)); }
[[noreturn]] void refuseOperator(std::string_view op) {
  throw QERNException(SQERNUnsafeSQLOperator + std::string(op));
}

void checkName(std::string_view name) {
  if (!isSafeSQLName(name)) refuseName(name);
}

void checkOptionalName(std::string_view name) {
  if (!name.empty()) checkName(name);
}

void checkWhereOperator(const TWhereItem& item) {
  const std::string& key = item.operatorKey();
  // The tests follow the order of the cases in TWhereItem::buildSQL. With a field on the right
  // only a comparison will do, as its symbol is written between the two names.
  if (item.valueType == kQERNValueField) {
    if (comparisonSymbol(key).empty()) refuseOperator(item.operatorText());
    return;
  }
  // The empty operator passes only here, with a null value, where buildSQL reads it as "is null".
  if (isQERNNul(item.value()) && isOneOf(key, {"", "=", "==", "is", "<>", "!=", "is not"})) return;
  if (isGdKey(key)) {
    // "is" and "is not" have comparison symbols but are refused after "gd".
    if (!isOneOf(dateComparison(key), {"=", "==", "<", "<=", "=<", ">", ">=", "=>", "<>", "!="})) {
      refuseOperator(item.operatorText());
    }
    return;
  }
  if (!comparisonSymbol(key).empty() || isOneOf(key, kPatternKeys)) return;
  refuseOperator(item.operatorText());
}

void checkItem(const TChainItem& item, bool conditionText);

void checkChain(const TChainItem* chain, bool conditionText) {
  for (const TChainItem* item = chain; item != nullptr; item = item->next) checkItem(*item, conditionText);
}

// One item and its sub-chains: the names it writes into the text as they are, its operator, and, for
// condition texts, no typed value.
void checkItem(const TChainItem& item, bool conditionText) {
  switch (item.kind()) {
    case ckOr: {
      const auto& node = static_cast<const TOrItem&>(item);
      checkChain(node.left(), conditionText);
      checkChain(node.right(), conditionText);
      return;
    }
    case ckOperator: {
      const auto& node = static_cast<const TOperatorItem&>(item);
      checkOptionalName(node.name);
      if (comparisonSymbol(node.operatorText()).empty()) refuseOperator(node.operatorText());
      checkChain(node.left(), conditionText);
      checkChain(node.right(), conditionText);
      return;
    }
    case ckFunction: {
      const auto& node = static_cast<const TFunctionItem&>(item);
      checkOptionalName(node.name);
      checkName(node.functionName());
      checkChain(node.arguments(), conditionText);
      return;
    }
    case ckParam:
    case ckWhere: {
      const auto& param = static_cast<const TParamItem&>(item);
      checkName(param.name);
      // A field reference is written into the text, so it must pass as a name. A typed value
      // normally becomes a parameter and needs no such check; a condition text refuses it unless
      // it is null.
      if (param.valueType == kQERNValueField) {
        checkName(param.value());
      } else if (conditionText && !isQERNNul(param.value())) {
        throw QERNException(SQERNUnsafeSQLValue + param.name);
      }
      if (item.kind() == ckWhere) checkWhereOperator(static_cast<const TWhereItem&>(item));
      return;
    }
    default:
      checkName(item.name);
  }
}

// The item's placeholder for the next parameter: prefix + "X" + the number of parameters collected so far.
std::string placeholder(const TQERNSQLParameters& parameters, std::string_view prefix) {
  return std::string(prefix) + "X" + std::to_string(parameters.size());
}

std::string addParameter(TQERNSQLParameters& parameters, std::string_view prefix, std::string value,
                         std::uint8_t type) {
  // The name is taken before the value is added, so that its number is the value's index. With the
  // prefix ":" and two parameters in the list, the next is ":X2" and stands at index 2.
  std::string name = placeholder(parameters, prefix);
  parameters.push_back({std::move(value), type});
  return name;
}

// LIKE patterns built from a value take its characters literally: "%", "_" and the escape character are
// escaped, and the text says so with kEscape.
constexpr std::string_view kEscape = " ESCAPE '\\'";

template <class S>
S escapeLike(const S& text) {
  S escaped;
  for (auto c : text) {
    if (c == '\\' || c == '%' || c == '_') escaped += static_cast<typename S::value_type>('\\');
    escaped += c;
  }
  return escaped;
}

// A pattern prefix + value + suffix: from the UTF-16 text and kept in the wide form for a UTF-8 server and
// a value in the wide form, else from the 8-bit text. Diacritics are taken off on request.
std::string likePattern(TQERNTextEncoding encoding, std::string_view value, std::string_view prefix,
                        std::string_view suffix, bool withoutDiacritics) {
  if (encoding.utf8 && isQERNWide(value)) {
    std::u16string text = QERNWideToWide(value, false);
    if (withoutDiacritics) text = removeDiacriticsW(text);
    return encodeQERNWide(std::u16string(prefix.begin(), prefix.end()) + escapeLike(text) +
                          std::u16string(suffix.begin(), suffix.end()));
  }
  std::string text(value);
  if (withoutDiacritics) text = removeDiacriticsA(text);
  return std::string(prefix) + escapeLike(text) + std::string(suffix);
}

std::string chainSQL(const TQERNCriteriaContext& context, const TChainItem* chain, TQERNSQLParameters& parameters,
                     std::string_view separator, std::string_view prefix, char quote) {
  std::string sql;
  for (const TChainItem* item = chain; item != nullptr; item = item->next) {
    std::string text = item->buildSQL(context, parameters, separator, prefix, quote);
    // An item without text takes its separator with it, so no stray one is left. Two texts with
    // the separator AND give "A=:X0 AND B=:X1".
    if (text.empty()) continue;
    if (!sql.empty()) sql += " " + std::string(separator) + " ";
    sql += text;
  }
  return sql;
}

}  // namespace

bool isSafeSQLName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // The ranges are spelled out so that the locale plays no part. The dot admits "table.field";
    // spaces, quotes, brackets and operator signs are refused.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

void checkSQLChain(const TChainItem* chain) { checkChain(chain, false); }

void checkSQLConditionChain(const TChainItem* chain) { checkChain(chain, true); }

std::string buildChainSQL(const TQERNCriteriaContext& context, const TChainItem* chain, TQERNSQLParameters& parameters,
                          std::string_view separator, std::string_view parameterPrefix, char quote) {
  // The whole chain is checked before any text is built, so a refused item at its end throws while
  // parameters is still as the caller passed it.
  checkSQLChain(chain);
  return chainSQL(context, chain, parameters, separator, parameterPrefix, quote);
}

// ---- The items' SQL -------------------------------------------------------------------------------------

std::string TParamItem::buildSQL(const TQERNCriteriaContext&, TQERNSQLParameters& parameters, std::string_view,
                                 std::string_view parameterPrefix, char) const {
  checkItem(*this, false);
  if (valueType == kQERNValueField) return name + "=" + value();
  return name + "=" + addParameter(parameters, parameterPrefix, value(), valueType);
}

std::string TWhereItem::buildSQL(const TQERNCriteriaContext& context, TQERNSQLParameters& parameters, std::string_view,
                                 std::string_view parameterPrefix, char) const {
  checkItem(*this, false);
  const std::string& f = name;
  const std::string& key = operatorKey();
  const std::string n = negated() ? " NOT " : "";
  const std::string& v = value();

  // 1. A field or expression on the right.
  if (valueType == kQERNValueField) {
    const std::string text = f + comparisonSymbol(key) + v;
    return negated() ? n + "(" + text + ")" : text;
  }
  // 2. The null value.
  if (isQERNNul(v)) {
    // Null has forms of its own because an SQL comparison with null is neither true nor false. The
    // negation is folded in: NOT with "is not" comes out as "is null".
    if (isOneOf(key, {"", "=", "==", "is"})) return f + " is " + n + " null";
    if (isOneOf(key, {"<>", "!=", "is not"})) return negated() ? f + " is " + " null" : f + " is not " + " null";
  }
  // 3. Date comparison across time zones: values with a time part are compared in the server's time.
  if (isGdKey(key)) {
    // A field without a time is compared as it is; one with a time is compared with the value less
    // the time difference, which amounts to moving the field as TWhereItem::compareValue does.
    // With a difference of 0.25, a field at 10.5 equals a value of 10.75.
    const std::string op = comparisonSymbol(dateComparison(key));
    const std::string p = addParameter(parameters, parameterPrefix, v, valueType);
    // This entry takes the next index but not the usual name. If the value is ":X0", the text
    // calls the difference ":X0TIMEDIF", and the next placeholder is ":X2".
    parameters.push_back({DoubleToText(context.timeDifference, LocaleDecimalSeparator()), kQERNValueFloat});
    return n + "( (round(" + f + ")=" + f + ") AND (" + f + " " + op + " " + p + ") OR " + "( (round(" + f +
           ")<>" + f + ") AND (" + f + " " + op + " " + p + "-" + p + "TIMEDIF) ) )";
  }
  // 4. A member of a list of the form "a, b, c".
  if (key == "has member") {
    // The four tests cover a member in the middle, at the start, alone and at the end of the list;
    // the separators keep "ann" from matching "joann, bob". Negated, all four must fail, hence AND
    // and "<>".
    const std::string j = negated() ? " AND " : " OR ";
    const std::string p0 =
        addParameter(parameters, parameterPrefix, likePattern(context.encoding, v, "% ", ", %", false), valueType);
    const std::string p1 =
        addParameter(parameters, parameterPrefix, likePattern(context.encoding, v, "", ", %", false), valueType);
    const std::string p2 = addParameter(parameters, parameterPrefix, v, valueType);
    const std::string p3 =
        addParameter(parameters, parameterPrefix, likePattern(context.encoding, v, "% ", "", false), valueType);
    const std::string like = n + " LIKE ";
    return "( " + f + like + p0 + std::string(kEscape) + " " + j + f + like + p1 + std::string(kEscape) + " " + j + f +
           (negated() ? " <> " : " = ") + p2 + " " + j + f + like + p3 + std::string(kEscape) + "  )";
  }
  // 5 - 8. Patterns.
  if (key == "like") return f + n + " LIKE " + addParameter(parameters, parameterPrefix, v, valueType);
  if (key == "contains" || key == "startswith" || key == "endswith") {
    // The value 10% gives %10\%% for "contains", 10\%% for "startswith" and %10\% for "endswith".
    const std::string pattern =
        likePattern(context.encoding, v, key == "startswith" ? "" : "%", key == "endswith" ? "" : "%", false);
    return f + n + " LIKE " + addParameter(parameters, parameterPrefix, pattern, valueType) + std::string(kEscape);
  }
  if (key == "containstext") {
    // This is no LIKE, so the value is bound without escaping.
    return n + " WIDESUBSTR( " + f + "," + addParameter(parameters, parameterPrefix, v, valueType) + ")";
  }
  if (key == "containstextnodc" || key == "equalsnodc") {
    const bool contains = key == "containstextnodc";
    // Both sides lose their diacritics: the field in the SQL, the value in likePattern. Without
    // wildcards around the value, the LIKE for "equalsnodc" has to fit the whole text.
    const std::string pattern = likePattern(context.encoding, v, contains ? "%" : "", contains ? "%" : "", true);
    return "REMOVEDIACRITICS(" + f + ")" + n + " LIKE " +
           addParameter(parameters, parameterPrefix, pattern, valueType) + std::string(kEscape);
  }
  // 9. A comparison.
  const std::string text = f + comparisonSymbol(key) + addParameter(parameters, parameterPrefix, v, valueType);
  return negated() ? n + "(" + text + ")" : text;
}

std::string TOrItem::buildSQL(const TQERNCriteriaContext& context, TQERNSQLParameters& parameters,
                              std::string_view separator, std::string_view parameterPrefix, char quote) const {
  checkItem(*this, false);
  std::vector<std::string> sides;
  for (const TChainItem* side : {left(), right()}) {
    if (side == nullptr) continue;
    // An OR node brackets its own text, so a lone one is taken as it is. Other sides are bracketed
    // here to keep their conditions together, as in "((A=:X0 AND B=:X1) OR (C=:X2))".
    if (side->next == nullptr && side->kind() == ckOr) {
      sides.push_back(side->buildSQL(context, parameters, separator, parameterPrefix, quote));
    } else {
      std::string text = chainSQL(context, side, parameters, separator, parameterPrefix, quote);
      if (!text.empty()) sides.push_back("(" + text + ")");
    }
  }
  if (sides.empty()) return {};
  // The outer brackets keep an AND that follows from binding to the right side alone. With a
  // single side there is no OR to write.
  return "(" + (sides.size() == 2 ? sides[0] + " OR " + sides[1] : sides[0]) + ")";
}

std::string TOperatorItem::buildSQL(const TQERNCriteriaContext& context, TQERNSQLParameters& parameters,
                                    std::string_view separator, std::string_view parameterPrefix, char quote) const {
  checkItem(*this, false);
  std::string text = "(" + chainSQL(context, left(), parameters, separator, parameterPrefix, quote) + " " +
                     comparisonSymbol(operatorText()) + " " +
                     chainSQL(context, right(), parameters, separator, parameterPrefix, quote) + ")";
  if (!name.empty()) text += " as " + name;
  return text;
}

std::string TFunctionItem::buildSQL(const TQERNCriteriaContext& context, TQERNSQLParameters& parameters,
                                    std::string_view separator, std::string_view parameterPrefix, char quote) const {
  checkItem(*this, false);
  // Empty text is an allowed answer: chainSQL then leaves out the item and its separator.
  if (arguments() == nullptr) return {};
  return arguments()->buildSQL(context, parameters, separator, parameterPrefix, quote);
}

}  // namespace vd

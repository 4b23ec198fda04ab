// The criteria tree: the framework's one small language for record fields, field values, conditions, select
// lists, groupings and orderings. A chain is a singly linked list of items (an AND of its items); a TOrItem
// holds two chains joined by OR. One chain travels to and from the server inside communication items, shows
// as text in logs, becomes the SQL of a local query with bound parameters (QERNCriteriaSQL.h) and is
// evaluated against a record's values (matchChain, QERNCriteriaMatch.h). Evaluation and SQL take the
// context of the server connection they serve (TQERNCriteriaContext).
//
// Ownership: items are shared by reference counts. addRef takes a reference on every item of a chain,
// release gives it back and frees the items that no one else holds. Items that hold sub-chains (OR,
// operator, function) take a reference on them and release them when freed.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/vdSystem.h"
#include "qern/src/QERNFieldValues.h"
#include "qern/src/QERNValues.h"

namespace vd {

class TQERNConnectorDatabase;

// ---- Texts ----------------------------------------------------------------------------------------------

inline constexpr const char* SQERNExpectingHigherKind = "Expecting to recieve param with higher kind";
inline constexpr const char* SQERNUnregisteredChainKind = "Unregisterd kind of ChainItem";
inline constexpr const char* SQERNFunctionItemNotReadable =
    "A function item (kind 2) can't be received: its form from a peer is not defined";
inline constexpr const char* SQERNChainTooDeep = "Criteria nested too deeply";
inline constexpr const char* SQERNValueTooLong = "You can't write so long string to database.";
inline constexpr const char* SQERNCantCompareWhereItem =
    "Internal Error: Can't compare with not TWhereItem with operator";
inline constexpr const char* SQERNCantCompareParamItem = "Internal Error: Can't compare with not TParamItem";
inline constexpr const char* SQERNCantUpdateParamItem = "You can't update ParamItem with chainItem";

// ---- Value types, wire kinds, results -------------------------------------------------------------------

// Value types 1 to 8 (kQERNFieldNotComparable ... kQERNFieldTime of QERNFieldValues.h); 3 is a string that
// condition texts quote. A value travels as the byte type - 1.
inline constexpr std::uint8_t kQERNValueField = 1;
inline constexpr std::uint8_t kQERNValueString = 2;
inline constexpr std::uint8_t kQERNValueQuotedString = 3;
inline constexpr std::uint8_t kQERNValueInteger = 4;
inline constexpr std::uint8_t kQERNValueFloat = 5;
inline constexpr std::uint8_t kQERNValueDate = 6;
inline constexpr std::uint8_t kQERNValueDateTime = 7;
inline constexpr std::uint8_t kQERNValueTime = 8;

// The byte that opens an item on the wire; 0 ends a chain.
enum TChainKind : std::uint8_t {
  ckEnd = 0,
  ckChain = 1,
  ckFunction = 2,
  ckOrder = 3,
  ckOperator = 4,
  ckParam = 10,
  ckWhere = 11,
  ckOr = 12,
};

// Results of evaluation: 0 matches, -2 does not, -3 not comparable or the field is absent; value
// comparisons also answer -1 and 1 (less, greater).
inline constexpr int kQERNMatch = 0;
inline constexpr int kQERNNoMatch = -2;
inline constexpr int kQERNNotComparable = -3;

// The longest value an item holds: 65,530 bytes, or 65,529 characters in the wide form.
inline constexpr std::size_t kQERNMaxValueLength = 65530;
inline constexpr std::size_t kQERNMaxWideValueLength = 131059;

// One bound parameter of a query: the value and its type, in the order buildSQL added them.
struct TQERNSQLParameter {
  std::string value;
  std::uint8_t type = kQERNValueString;
};
using TQERNSQLParameters = std::vector<TQERNSQLParameter>;

// What evaluating a chain or rendering its SQL takes from the server connection it serves: how that server
// carries text (text conditions on wide-form values compare in UTF-16, and their patterns keep the wide
// form) and how far its clock is from the client's, in days ("gd" conditions). Each server's own; the
// data layer takes its owner's (criteriaContextOf, QERNDatabaseOwner.h). The default is a code-page
// server in the client's time.
struct TQERNCriteriaContext {
  TQERNTextEncoding encoding;
  double timeDifference = 0;
};

// ---- Items ----------------------------------------------------------------------------------------------

// The next id of the process-wide serial numbers of items (the first is 1).
std::int32_t nextId();

class TChainItem : public TObject {
 public:
  // The name lower-cased and trimmed.
  TChainItem(std::string_view name, TChainItem* next);
  TChainItem(const TChainItem&) = delete;
  TChainItem& operator=(const TChainItem&) = delete;
  // Frees the item alone (never its successor).
  ~TChainItem() override;

  virtual TChainKind kind() const { return ckChain; }
  // Text for logs and messages.
  virtual std::u16string getDisplayText() const;
  // Evaluates this chain (this item and its successors) against a record, a chain of parameter items:
  // kQERNMatch, or the code of the first item that fails; a field the record lacks keeps the result so
  // far, starting from defaultResult (kQERNNotComparable for an empty record).
  int matchChain(const TQERNCriteriaContext& context, const TChainItem* record, int defaultResult) const;
  // Takes the other item's value (and operator).
  virtual void updateFrom(const TChainItem& other);
  // Compares with a record's item: kQERNNotComparable when the names differ (ignoring case).
  virtual int compareTo(const TQERNCriteriaContext& context, const TChainItem& other) const;
  // Text of one item for select lists, groupings and orderings.
  virtual std::u16string getConditionText(char16_t quote) const;
  // The kind byte and the item's wire form (not its successor).
  virtual void writeToConnector(TQERNConnectorDatabase& connector) const;
  // Reads the item's wire form after its kind byte.
  virtual void readFromConnector(TQERNConnectorDatabase& connector);
  // A new unreferenced copy of this item alone (sub-chains copied deeply).
  virtual TChainItem* clone() const;
  // SQL of one item, adding its bound parameters (QERNCriteriaSQL.h checks names and operators).
  virtual std::string buildSQL(const TQERNCriteriaContext& context, TQERNSQLParameters& parameters,
                               std::string_view separator, std::string_view parameterPrefix, char quote) const;

  // Unlinks and frees the item wherever it is in this chain (in OR and operator branches too); a branch
  // that becomes empty makes its node give way to the other branch. Answers the new head.
  TChainItem* remove(TChainItem* item);
  // The first item of the chain whose name equals name ignoring case, OR and operator branches searched
  // before the rest; a name beginning with "~" is looked up as "dynamicValues". Nil when none.
  TChainItem* findByName(std::string_view name);
  const TChainItem* findByName(std::string_view name) const;
  // Every value equal to oldValue (exactly) becomes newValue, in the chain and its OR branches.
  void replaceValue(std::string_view oldValue, std::string_view newValue);

  // Process-wide serial number (nextId).
  const std::int32_t id;
  std::string name;
  std::int32_t refCount = 0;
  TChainItem* next;

  // Items alive and items destroyed so far, for diagnostics.
  static std::int64_t liveCount();
  static std::int64_t destroyedCount();

  // The item's sub-chains (the two branches of an OR or operator node); count 0 for none.
  virtual TChainItem** branches(int& count);

 protected:
  struct TKeepName {};
  // Keeps the name as given (aliases, "OR").
  TChainItem(TKeepName, std::string_view name, TChainItem* next);
  // This item's step of matchChain: the result so far becomes the answer; stop ends the walk with it.
  virtual int matchItem(const TQERNCriteriaContext& context, const TChainItem* record, int resultSoFar,
                        bool& stop) const;
};

// The constructors that take a string value take the text encoding of the server the item is made for
// (setTypedValue); without one the value is kept as it is given.
class TParamItem : public TChainItem {
 public:
  TParamItem(std::string_view name, TChainItem* next, std::string_view value,
             TQERNTextEncoding encoding = kQERNCodePageText);  // a string (type 2)
  TParamItem(std::string_view name, TChainItem* next, std::uint8_t type, std::string_view value,
             TQERNTextEncoding encoding = kQERNCodePageText);
  TParamItem(std::string_view name, TChainItem* next, std::int64_t value);  // decimal text, type 2

  TChainKind kind() const override { return ckParam; }
  std::u16string getDisplayText() const override;
  void updateFrom(const TChainItem& other) override;
  int compareTo(const TQERNCriteriaContext& context, const TChainItem& other) const override;
  std::u16string getConditionText(char16_t quote) const override;
  void writeToConnector(TQERNConnectorDatabase& connector) const override;
  void readFromConnector(TQERNConnectorDatabase& connector) override;
  TChainItem* clone() const override;
  std::string buildSQL(const TQERNCriteriaContext& context, TQERNSQLParameters& parameters, std::string_view separator,
                       std::string_view parameterPrefix, char quote) const override;
  // Evaluates this item as a condition on one value: compareFieldsValues of the own and the given value.
  virtual int compareValue(const TQERNCriteriaContext& context, std::uint8_t type, std::string_view value) const;

  // The value (the NUL string is the null value; it may be in the wide form).
  const std::string& value() const { return value_; }
  // Raises QERNException SQERNValueTooLong for more than kQERNMaxValueLength bytes, or in the wide form
  // more than kQERNMaxWideValueLength bytes after the mark (never cut).
  void setValue(std::string_view value);
  std::uint8_t valueType = kQERNValueString;

 protected:
  TParamItem(TKeepName, std::string_view name, TChainItem* next);
  // For a UTF-8 server, a string value with non-ASCII 8-bit text is counted as an incorrect conversion and
  // kept in the wide form.
  void setTypedValue(std::uint8_t type, std::string_view value, TQERNTextEncoding encoding);
  // Writes name, type byte and typed value; reads them back.
  void writeValue(TQERNConnectorDatabase& connector) const;
  void readValue(TQERNConnectorDatabase& connector);

 private:
  std::string value_;
};

class TWhereItem : public TParamItem {
 public:
  TWhereItem(std::string_view name, TChainItem* next, std::string_view value, std::string_view op,
             TQERNTextEncoding encoding = kQERNCodePageText);  // type 2
  TWhereItem(std::string_view name, TChainItem* next, std::uint8_t type, std::string_view value, std::string_view op,
             TQERNTextEncoding encoding = kQERNCodePageText);
  TWhereItem(std::string_view name, TChainItem* next, std::int64_t value, std::string_view op);  // type 4
  // The value kept in the wide form (whatever the encoding), type 2.
  TWhereItem(std::string_view name, TChainItem* next, std::u16string_view value, std::string_view op);

  TChainKind kind() const override { return ckWhere; }
  std::u16string getDisplayText() const override;
  void updateFrom(const TChainItem& other) override;
  std::u16string getConditionText(char16_t quote) const override;
  void writeToConnector(TQERNConnectorDatabase& connector) const override;
  void readFromConnector(TQERNConnectorDatabase& connector) override;
  TChainItem* clone() const override;
  std::string buildSQL(const TQERNCriteriaContext& context, TQERNSQLParameters& parameters, std::string_view separator,
                       std::string_view parameterPrefix, char quote) const override;
  int compareValue(const TQERNCriteriaContext& context, std::uint8_t type, std::string_view value) const override;

  // operatorText := text; operatorKey := its lower case, or, when that begins with "not " and is longer
  // than 3 characters, the rest after "not" trimmed with negated set.
  void setOperator(std::string_view text);
  const std::string& operatorText() const { return operatorText_; }
  const std::string& operatorKey() const { return operatorKey_; }
  bool negated() const { return negated_; }

 protected:
  TWhereItem(TKeepName, std::string_view name, TChainItem* next);

 private:
  std::string operatorText_;
  std::string operatorKey_;
  bool negated_ = false;
};

// Two chains joined by OR; both are where chains on the wire. Named "OR".
class TOrItem : public TWhereItem {
 public:
  // Takes a reference on both branches (either may be nil).
  TOrItem(TChainItem* left, TChainItem* next, TChainItem* right);
  ~TOrItem() override;

  TChainKind kind() const override { return ckOr; }
  std::u16string getDisplayText() const override;
  void writeToConnector(TQERNConnectorDatabase& connector) const override;
  void readFromConnector(TQERNConnectorDatabase& connector) override;
  TChainItem* clone() const override;
  std::string buildSQL(const TQERNCriteriaContext& context, TQERNSQLParameters& parameters, std::string_view separator,
                       std::string_view parameterPrefix, char quote) const override;
  int compareValue(const TQERNCriteriaContext& context, std::uint8_t type, std::string_view value) const override;

  TChainItem* left() const { return branches_[0]; }
  TChainItem* right() const { return branches_[1]; }
  TChainItem** branches(int& count) override;

 protected:
  int matchItem(const TQERNCriteriaContext& context, const TChainItem* record, int resultSoFar,
                bool& stop) const override;

 private:
  TChainItem* branches_[2] = {nullptr, nullptr};
};

// An operator between two chains, named by an alias: "(left op right) as alias".
class TOperatorItem : public TParamItem {
 public:
  TOperatorItem(TChainItem* left, TChainItem* next, std::string_view alias, TChainItem* right, std::string_view op);
  ~TOperatorItem() override;

  TChainKind kind() const override { return ckOperator; }
  std::u16string getDisplayText() const override;
  std::u16string getConditionText(char16_t quote) const override;
  void writeToConnector(TQERNConnectorDatabase& connector) const override;
  void readFromConnector(TQERNConnectorDatabase& connector) override;
  TChainItem* clone() const override;
  std::string buildSQL(const TQERNCriteriaContext& context, TQERNSQLParameters& parameters, std::string_view separator,
                       std::string_view parameterPrefix, char quote) const override;
  int compareValue(const TQERNCriteriaContext& context, std::uint8_t type, std::string_view value) const override;

  TChainItem* left() const { return branches_[0]; }
  TChainItem* right() const { return branches_[1]; }
  const std::string& operatorText() const { return operatorText_; }
  TChainItem** branches(int& count) override;

 protected:
  int matchItem(const TQERNCriteriaContext& context, const TChainItem* record, int resultSoFar,
                bool& stop) const override;

 private:
  TChainItem* branches_[2] = {nullptr, nullptr};
  std::string operatorText_;
};

// A function over an argument chain, named by an alias. Written to the wire; never read from it.
class TFunctionItem : public TParamItem {
 public:
  TFunctionItem(std::string_view functionName, TChainItem* next, TChainItem* arguments, std::string_view alias);
  ~TFunctionItem() override;

  TChainKind kind() const override { return ckFunction; }
  std::u16string getConditionText(char16_t quote) const override;
  void writeToConnector(TQERNConnectorDatabase& connector) const override;
  // Raises QERNException SQERNFunctionItemNotReadable.
  void readFromConnector(TQERNConnectorDatabase& connector) override;
  TChainItem* clone() const override;
  std::string buildSQL(const TQERNCriteriaContext& context, TQERNSQLParameters& parameters, std::string_view separator,
                       std::string_view parameterPrefix, char quote) const override;

  const std::string& functionName() const { return functionName_; }
  TChainItem* arguments() const { return arguments_; }

 private:
  std::string functionName_;
  TChainItem* arguments_ = nullptr;
};

class TOrderItem : public TChainItem {
 public:
  TOrderItem(std::string_view name, TChainItem* next, bool descending);

  TChainKind kind() const override { return ckOrder; }
  std::u16string getConditionText(char16_t quote) const override;
  void writeToConnector(TQERNConnectorDatabase& connector) const override;
  void readFromConnector(TQERNConnectorDatabase& connector) override;
  TChainItem* clone() const override;

  bool descending;
};

// ---- Reading and writing chains -------------------------------------------------------------------------

// Read items until the byte 0 and answer the chain (nil for an empty one). getWhereItem refuses kinds
// below 11 and getParamItem kinds below 10 (SQERNExpectingHigherKind); an unknown kind raises
// SQERNUnregisteredChainKind, branches nested more than kQERNMaxChainDepth deep SQERNChainTooDeep. A
// failed read frees what it had read.
inline constexpr int kQERNMaxChainDepth = 64;
TChainItem* getChainItem(TQERNConnectorDatabase& connector);
TChainItem* getWhereItem(TQERNConnectorDatabase& connector);
TChainItem* getParamItem(TQERNConnectorDatabase& connector);
// Each item's writeToConnector, then the byte 0.
void writeChain(TQERNConnectorDatabase& connector, const TChainItem* chain);

// ---- Chains ---------------------------------------------------------------------------------------------

// The item at the end of the chain; nil for none.
TChainItem* lastChainItem(TChainItem* chain);
// Appends the item; a missing chain yields the item. Answers the head.
TChainItem* appendChainItem(TChainItem* chain, TChainItem* item);
// Appends the other chain, its items taking the reference count of the first chain's head.
TChainItem* appendChain(TChainItem* chain, TChainItem* other);
// A copy of every item (clone), linked in the same order; unreferenced.
TChainItem* copyChain(const TChainItem* chain);
// Frees every item whatever its count.
void freeChain(TChainItem* chain);
// One more reference on every item.
void addRef(TChainItem* chain);
// Gives one reference back: items held by no one else are freed, the others keep one less (and lose the
// link to a freed successor).
void release(TChainItem* chain);
void releaseAndNil(TChainItem*& chain);
// Every item's count is 0.
bool isChainUnreferenced(const TChainItem* chain);
int chainLength(const TChainItem* chain);

// The items' display texts joined by ", ".
std::u16string getChainDisplayText(const TChainItem* chain);
// The items' condition texts joined by " " + separator + " ".
std::u16string getChainConditionText(const TChainItem* chain, std::u16string_view separator, char16_t quote);

// ---- Values of a chain ----------------------------------------------------------------------------------

// The value of the item of that name, or for "~x" the dynamic value x inside the "dynamicValues" item (the
// NUL string when absent; getDynamicValueQuickU in the encoding of the chain's server); defaultValue when
// no item has the name.
std::string getChainValue(TQERNTextEncoding encoding, const TChainItem* chain, std::string_view name,
                          std::string_view defaultValue = {});
// The same with the null value as an empty string.
std::string getChainValueNotNull(TQERNTextEncoding encoding, const TChainItem* chain, std::string_view name,
                                 std::string_view defaultValue = {});
// Not null, as 8-bit text (QERNValueToAnsi) or UTF-16 (QERNValueToWide).
std::string getChainValueA(TQERNTextEncoding encoding, const TChainItem* chain, std::string_view name,
                           std::string_view defaultValue = {});
std::u16string getChainValueW(TQERNTextEncoding encoding, const TChainItem* chain, std::string_view name,
                              std::string_view defaultValue = {});

// ---- Member lists and small texts -----------------------------------------------------------------------

// True when " " + list + "," holds " " + member + ",", or "," + list + "," holds "," + member + ","
// (case-sensitive). hasMemberU compares in UTF-16 when either text is in the wide form.
bool hasMember(std::string_view member, std::string_view list);
bool hasMemberW(std::u16string_view member, std::u16string_view list);
bool hasMemberU(std::string_view member, std::string_view list);
// Splits the text at any separator character outside single- or double-quoted parts; parts trimmed,
// empty parts dropped.
std::vector<std::u16string> convertMembersToListW(std::u16string_view text, std::u16string_view separators);
// "#0" for the null value, else the text.
std::string safeNullString(std::string_view text);

}  // namespace vd

/*
 * Builds, edits, copies, prints and serialises linked chains of criteria items, and looks values
 * up in them. Reading goes through readChain, which creates an item from its kind byte and lets it
 * read its own fields; OR and operator items call back into readChain for their branches, and
 * writeChain mirrors that layout. An item's destructor does not follow next, so whole chains are
 * freed by release, which respects reference counts, or by freeChain, which ignores them. Items
 * with sub-chains take their reference in the constructor and give it back in the destructor.
 */
#include "qern/src/QERNCriteria.h"

#include <memory>

#include "lib/common/vdScopeGuard.h"
#include "lib/common/vdStrUtils.h"
#include "platform/CodePage.h"
#include "qern/src/QERNDatabaseConnectors.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNValues.h"

namespace vd {

namespace {

// Atomic because items may be created and destroyed on several threads; ids come from the
// pre-increment in nextId, so 0 is the value before the first item exists.
std::atomic<std::int32_t> lastId{0};
std::atomic<std::int64_t> liveItems{0};
std::atomic<std::int64_t> destroyedItems{0};

// Spelled in lower case like the names that normalName stores; findByName searches for it in place
// of a name such as "~x".
const std::string kDynamicValuesName = "dynamicvalues";

// Names lose case (of the ASCII letters) and surrounding blanks; a name in the wide form keeps its form.
std::string normalName(std::string_view name) {
  // Wide-form names are decoded first, since lower-casing or trimming their encoded bytes directly
  // could damage the encoding. Example: a plain " Name " becomes "name".
  std::u16string text;
  if (!decodeQERNWide(name, text)) return std::string(trimmedBlanks(asciiLowerCase(name)));
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  text = std::u16string(trimmedBlanks(text));
  // A wide name that trims to nothing becomes the plain empty string, so the name.empty() tests
  // elsewhere recognise "no name" in either form.
  return text.empty() ? std::string() : encodeQERNWide(text);
}

std::u16string wide(std::string_view text) { return platform::toWide(text); }

// The value for display: "#0" for the null value, the wide form decoded, else the code page's text.
std::u16string displayValue(std::string_view value) {
  if (isQERNNul(value)) return u"#0";
  return QERNWideToWide(value, false);
}

// The field name of condition texts: the name, or two quote characters for none.
std::u16string fieldName(const TChainItem& item, char16_t quote) {
  // With the quote character " an unnamed item gives "", an empty quoted text, so the condition
  // text still has something in the field's place.
  if (item.name.empty()) return std::u16string(2, quote);
  return wide(item.name);
}

// Branches of an OR node as the display and SQL texts show them: a lone nested OR gives its own text, any
// other chain its text in parentheses.
bool isLoneOr(const TChainItem* side) { return side != nullptr && side->next == nullptr && side->kind() == ckOr; }

// Reading nested chains counts its depth, so that hostile bytes cannot exhaust the stack.
thread_local int readDepth = 0;

// Counts the readChain calls open on this thread, each thread having its own count. The outermost
// chain is number 1, so with the limit of 64 the 65th chain opened inside the others throws.
class TDepthGuard {
 public:
  TDepthGuard() {
    if (++readDepth > kQERNMaxChainDepth) {
      // The count is taken back by hand because the destructor does not run for an object whose
      // constructor throws; otherwise each refusal would leave this thread's depth one too high
      // for later reads.
      --readDepth;
      throw QERNException(SQERNChainTooDeep);
    }
  }
  ~TDepthGuard() { --readDepth; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;
};

// Makes an empty item of the right class, whose fields readFromConnector then fills. A new wire
// kind needs a case here as well as its own read and write methods, otherwise it is refused as
// unregistered.
TChainItem* newItemOfKind(std::uint8_t kind) {
  switch (kind) {
    case ckChain:
      return new TChainItem({}, nullptr);
    case ckFunction:
      throw QERNException(SQERNFunctionItemNotReadable);
    case ckOrder:
      return new TOrderItem({}, nullptr, false);
    case ckOperator:
      return new TOperatorItem(nullptr, nullptr, {}, nullptr, {});
    case ckParam:
      // The explicit std::string_view() selects the constructor for string values; a bare {} would
      // also fit the overload that takes an integer.
      return new TParamItem({}, nullptr, std::string_view());
    case ckWhere:
      return new TWhereItem({}, nullptr, std::string_view(), std::string_view());
    case ckOr:
      return new TOrItem(nullptr, nullptr, nullptr);
    default:
      throw QERNException(SQERNUnregisteredChainKind);
  }
}

// Reads one chain up to its end byte. lowestKind applies to this chain alone: the branches of a
// nested item are read with the limit that item chooses. The result is unreferenced, and the
// caller must addRef or free it.
TChainItem* readChain(TQERNConnectorDatabase& connector, std::uint8_t lowestKind) {
  TDepthGuard depth;
  TChainItem* head = nullptr;
  TChainItem* last = nullptr;
  // The guard captures head by reference, so it frees whatever has been linked by the time of a
  // failure, including nothing at all.
  TScopeGuard freeChainOnFailure([&head] { freeChain(head); });
  for (std::uint8_t kind = connector.readByte(); kind != ckEnd; kind = connector.readByte()) {
    // Passing this test does not make a kind known: 5 is above ckChain but is then refused by
    // newItemOfKind.
    if (kind < lowestKind) throw QERNException(SQERNExpectingHigherKind);
    // Until it is linked the item belongs to the unique_ptr, so a failure halfway through its
    // fields frees it here while the guard frees the items before it.
    std::unique_ptr<TChainItem> item(newItemOfKind(kind));
    item->readFromConnector(connector);
    TChainItem* added = item.release();
    if (last == nullptr) {
      head = added;
    } else {
      last->next = added;
    }
    last = added;
  }
  freeChainOnFailure.dismiss();
  return head;
}

// The typed value's wire byte: the type (without its high bit) - 1.
std::uint8_t typeByte(std::uint8_t type) { return static_cast<std::uint8_t>((type & 0x7F) - 1); }

std::u16string joinTexts(const std::vector<std::u16string>& texts, std::u16string_view separator) {
  std::u16string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += texts[i];
  }
  return joined;
}

}  // namespace

// ---- TChainItem -----------------------------------------------------------------------------------------

TChainItem::TChainItem(std::string_view name, TChainItem* next) : TChainItem(TKeepName{}, normalName(name), next) {}

std::int32_t nextId() { return ++lastId; }

// The other constructor delegates to this one, so an item is numbered and counted once whichever
// way it is built. The count of references starts at 0: creating an item does not hold it.
TChainItem::TChainItem(TKeepName, std::string_view name, TChainItem* next) : id(nextId()), name(name), next(next) {
  ++liveItems;
}

TChainItem::~TChainItem() {
  --liveItems;
  ++destroyedItems;
}

std::int64_t TChainItem::liveCount() { return liveItems.load(); }
std::int64_t TChainItem::destroyedCount() { return destroyedItems.load(); }

std::u16string TChainItem::getDisplayText() const { return wide(name); }

// A plain item carries only a name, so there is no value to take over.
void TChainItem::updateFrom(const TChainItem&) {}

std::u16string TChainItem::getConditionText(char16_t quote) const { return fieldName(*this, quote); }

// The kind byte is written here but consumed by readChain, which needs it to choose the class;
// that is why the readFromConnector methods start with the field after it.
void TChainItem::writeToConnector(TQERNConnectorDatabase& connector) const {
  connector.writeByte(kind());
  connector.writeString(name);
}

void TChainItem::readFromConnector(TQERNConnectorDatabase& connector) { name = normalName(connector.readString()); }

TChainItem* TChainItem::clone() const { return new TChainItem(TKeepName{}, name, nullptr); }

std::string TChainItem::buildSQL(const TQERNCriteriaContext&, TQERNSQLParameters&, std::string_view, std::string_view,
                                 char) const {
  return {};
}

// A count of 0 makes the loops over branches do nothing, so the null array is not indexed.
TChainItem** TChainItem::branches(int& count) {
  count = 0;
  return nullptr;
}


namespace {

// Function items are not branch nodes: their arguments are not searched, and they are found by
// their own alias.
bool isBranchNode(const TChainItem& item) { return item.kind() == ckOr || item.kind() == ckOperator; }

// The item of that name; branch nodes search their branches before the rest of the chain, not their name.
TChainItem* findIn(TChainItem* chain, std::string_view name) {
  for (TChainItem* item = chain; item != nullptr; item = item->next) {
    if (isBranchNode(*item)) {
      int count = 0;
      TChainItem** branches = item->branches(count);
      for (int i = 0; i < count; ++i) {
        // Depth first: a match inside an earlier node's branches wins over a later item of the
        // same name in the outer chain.
        if (TChainItem* found = findIn(branches[i], name)) return found;
      }
    } else if (isSameName(item->name, name)) {
      return item;
    }
  }
  return nullptr;
}

// Takes one reference off every item of the chain, freeing none (a branch given back to its chain).
void dropReference(TChainItem* chain) {
  for (TChainItem* item = chain; item != nullptr; item = item->next) {
    if (item->refCount > 0) --item->refCount;
  }
}

// Removes the target from the chain or its branches; found tells whether it was there. Answers the head.
TChainItem* removeFrom(TChainItem* head, TChainItem* target, bool& found) {
  TChainItem* previous = nullptr;
  for (TChainItem* item = head; item != nullptr; previous = item, item = item->next) {
    TChainItem* replacement = nullptr;
    bool replace = false;
    // When the target is itself an OR or operator node, it is removed together with the reference
    // it holds on its branches; they are not moved up.
    if (item == target) {
      replacement = item->next;
      replace = true;
    } else {
      int count = 0;
      TChainItem** branches = item->branches(count);
      for (int i = 0; i < count && !found; ++i) {
        if (branches[i] == nullptr) continue;
        branches[i] = removeFrom(branches[i], target, found);
        if (found && branches[i] == nullptr) {
          // The node gives way to its other branch, which takes its place in the chain.
          TChainItem* other = branches[1 - i];
          // The surviving branch is detached before the node is deleted, otherwise the node's
          // destructor would release items that are about to join the outer chain.
          branches[1 - i] = nullptr;
          // Gives back the reference the node held. A count that falls to 0 here does no harm to
          // later cleanup, since release frees items with a count of 0 as well as 1.
          dropReference(other);
          if (other != nullptr) {
            // The branch may hold several items, so its last one, not its first, is joined to what
            // followed the node.
            lastChainItem(other)->next = item->next;
            replacement = other;
          } else {
            replacement = item->next;
          }
          replace = true;
        }
      }
      // The target was in a branch that still has items, so this chain's own links stay as they
      // are.
      if (found && !replace) return head;
    }
    if (replace) {
      found = true;
      (previous != nullptr ? previous->next : head) = replacement;
      item->next = nullptr;
      // Deletes the item whatever its reference count, so nobody else may still be holding it.
      delete item;
      return head;
    }
  }
  return head;
}

void replaceIn(TChainItem* chain, std::string_view oldValue, std::string_view newValue) {
  for (TChainItem* item = chain; item != nullptr; item = item->next) {
    // OR nodes are tested first because TOrItem is also a TParamItem by inheritance; the second
    // test would otherwise treat the node as a value and skip its branches.
    if (item->kind() == ckOr) {
      auto* node = static_cast<TOrItem*>(item);
      replaceIn(node->left(), oldValue, newValue);
      replaceIn(node->right(), oldValue, newValue);
    } else if (auto* param = dynamic_cast<TParamItem*>(item); param != nullptr && param->value() == oldValue) {
      param->setValue(newValue);
    }
  }
}

}  // namespace

// The item this is called on can be the one that is freed, so the caller must replace its head
// pointer with the result, which is null when nothing remains. An item that is not in the chain
// leaves it unchanged.
TChainItem* TChainItem::remove(TChainItem* item) {
  bool found = false;
  return removeFrom(this, item, found);
}

TChainItem* TChainItem::findByName(std::string_view name) {
  // Only the first character decides, so "~a" and "~b" both find the same item; getChainValue then
  // extracts the part after "~" from its value.
  if (!name.empty() && name.front() == '~') return findIn(this, kDynamicValuesName);
  return findIn(this, name);
}

const TChainItem* TChainItem::findByName(std::string_view name) const {
  return const_cast<TChainItem*>(this)->findByName(name);
}

void TChainItem::replaceValue(std::string_view oldValue, std::string_view newValue) {
  replaceIn(this, oldValue, newValue);
}

// ---- TParamItem -----------------------------------------------------------------------------------------

TParamItem::TParamItem(std::string_view name, TChainItem* next, std::string_view value, TQERNTextEncoding encoding)
    : TChainItem(name, next) {
  setTypedValue(kQERNValueString, value, encoding);
}

TParamItem::TParamItem(std::string_view name, TChainItem* next, std::uint8_t type, std::string_view value,
                       TQERNTextEncoding encoding)
    : TChainItem(name, next) {
  setTypedValue(type, value, encoding);
}

TParamItem::TParamItem(std::string_view name, TChainItem* next, std::int64_t value)
    : TParamItem(name, next, kQERNValueString, std::to_string(value)) {}

TParamItem::TParamItem(TKeepName, std::string_view name, TChainItem* next) : TChainItem(TKeepName{}, name, next) {}

// The length limit depends on the form of the value and is checked before the assignment, so a
// refused value leaves the old one in place.
void TParamItem::setValue(std::string_view value) {
  const bool wideForm = isQERNWide(value);
  if ((wideForm && value.size() > kQERNMaxWideValueLength) || (!wideForm && value.size() > kQERNMaxValueLength)) {
    throw QERNException(SQERNValueTooLong);
  }
  value_ = value;
}

void TParamItem::setTypedValue(std::uint8_t type, std::string_view value, TQERNTextEncoding encoding) {
  valueType = type;
  const bool stringType = type == kQERNValueString || type == kQERNValueQuotedString;
  // Values already in the wide form are left alone, so they are not encoded twice. Types other
  // than the two string types are stored as given, without a look at their characters.
  if (stringType && !isQERNWide(value) && hasWideStringChar(encoding, value)) {
    QERNReportIncorrectConvertOfUTF();
    setValue(encodeQERNWide(platform::toWide(value)));
  } else {
    setValue(value);
  }
}

std::u16string TParamItem::getDisplayText() const { return wide(name) + u"=" + displayValue(value_); }

// Takes the value but leaves this item's own name and valueType unchanged. Where, OR, operator and
// function items pass the cast too, as they all derive from TParamItem.
void TParamItem::updateFrom(const TChainItem& other) {
  const auto* param = dynamic_cast<const TParamItem*>(&other);
  if (param == nullptr) throw QERNException(SQERNCantUpdateParamItem);
  setValue(param->value());
}

std::u16string TParamItem::getConditionText(char16_t quote) const {
  std::u16string text = fieldName(*this, quote);
  // Null is tested before the type, so a null string is shown as "is null" and not as a quoted
  // text.
  if (isQERNNul(value_)) return text + u" is null ";
  if (valueType == kQERNValueString) return text + u"=\"" + displayValue(value_) + u"\"";
  return text + u"=" + displayValue(value_);
}

void TParamItem::writeValue(TQERNConnectorDatabase& connector) const {
  connector.writeString(name);
  connector.writeByte(typeByte(valueType));
  connector.writeTypedValue(value_, valueType);
}

// Must read in the order writeValue writes: name, type, value. The type has to come first because
// readTypedValue needs it to interpret the value. Example: byte 1 gives type 2, a string.
void TParamItem::readValue(TQERNConnectorDatabase& connector) {
  name = normalName(connector.readString());
  valueType = static_cast<std::uint8_t>(connector.readByte() + 1);
  setValue(connector.readTypedValue(valueType));
}

void TParamItem::writeToConnector(TQERNConnectorDatabase& connector) const {
  connector.writeByte(kind());
  writeValue(connector);
}

void TParamItem::readFromConnector(TQERNConnectorDatabase& connector) { readValue(connector); }

// The name is already in its final form, so it is copied with TKeepName and not normalised again.
// Derived classes need their own clone, or their copies would shrink to plain parameter items.
TChainItem* TParamItem::clone() const {
  auto* copy = new TParamItem(TKeepName{}, name, nullptr);
  copy->valueType = valueType;
  copy->value_ = value_;
  return copy;
}

// ---- TWhereItem -----------------------------------------------------------------------------------------

TWhereItem::TWhereItem(std::string_view name, TChainItem* next, std::string_view value, std::string_view op,
                       TQERNTextEncoding encoding)
    : TParamItem(name, next, value, encoding) {
  setOperator(op);
}

TWhereItem::TWhereItem(std::string_view name, TChainItem* next, std::uint8_t type, std::string_view value,
                       std::string_view op, TQERNTextEncoding encoding)
    : TParamItem(name, next, type, value, encoding) {
  setOperator(op);
}

TWhereItem::TWhereItem(std::string_view name, TChainItem* next, std::int64_t value, std::string_view op)
    : TParamItem(name, next, kQERNValueInteger, std::to_string(value)) {
  setOperator(op);
}

TWhereItem::TWhereItem(std::string_view name, TChainItem* next, std::u16string_view value, std::string_view op)
    : TParamItem(name, next, kQERNValueString, encodeQERNWide(value)) {
  setOperator(op);
}

TWhereItem::TWhereItem(TKeepName, std::string_view name, TChainItem* next) : TParamItem(TKeepName{}, name, next) {}

void TWhereItem::setOperator(std::string_view text) {
  operatorText_ = text;
  operatorKey_ = asciiLowerCase(text);
  negated_ = false;
  // "NOT Like" gives the key "like" with negated set, while operatorText_ keeps "NOT Like" for the
  // wire and the texts. A bare "not" has only 3 characters and stays an operator of its own.
  if (operatorKey_.size() > 3 && operatorKey_.compare(0, 4, "not ") == 0) {
    negated_ = true;
    // The new string is built completely before it is assigned, which matters because its source
    // is a view into operatorKey_ itself.
    operatorKey_ = std::string(trimmedBlanks(std::string_view(operatorKey_).substr(3)));
  }
}

std::u16string TWhereItem::getDisplayText() const {
  return wide(name) + (negated_ ? u" not " : u"") + u" " + wide(operatorText_) + u" " + displayValue(value());
}

void TWhereItem::updateFrom(const TChainItem& other) {
  TParamItem::updateFrom(other);
  const auto* where = dynamic_cast<const TWhereItem*>(&other);
  // A plain parameter item has no operator, so taking its value turns this condition into an
  // equality. An item that is not a TParamItem has already thrown in the base call.
  setOperator(where != nullptr ? where->operatorText() : "=");
}

std::u16string TWhereItem::getConditionText(char16_t quote) const {
  std::u16string text = fieldName(*this, quote);
  // A field-type value is shown as it is even when null, so the null wording below applies to the
  // other types only.
  if (!isQERNNul(value()) || valueType == kQERNValueField) {
    const bool quoted = valueType == kQERNValueString || valueType == kQERNValueQuotedString;
    const std::u16string shown = displayValue(value());
    return text + wide(operatorText_) + (quoted ? u"'" + shown + u"'" : shown);
  }
  // A null value has no text to compare with, so the operator picks the wording: x with "=" gives
  // "x is null", x with "<>" gives "x is not null".
  const bool equality = operatorText_ == "=" || operatorText_ == "is" || operatorText_ == "==";
  return text + (equality ? u" is null" : u" is not null");
}

void TWhereItem::writeToConnector(TQERNConnectorDatabase& connector) const {
  connector.writeByte(kind());
  writeValue(connector);
  connector.writeString(operatorText_);
}

void TWhereItem::readFromConnector(TQERNConnectorDatabase& connector) {
  readValue(connector);
  setOperator(connector.readString());
}

// Copies the parsed operator key and negation directly, so the operator text need not be parsed
// again.
TChainItem* TWhereItem::clone() const {
  auto* copy = new TWhereItem(TKeepName{}, name, nullptr);
  copy->valueType = valueType;
  copy->setValue(value());
  copy->operatorText_ = operatorText_;
  copy->operatorKey_ = operatorKey_;
  copy->negated_ = negated_;
  return copy;
}

// ---- TOrItem --------------------------------------------------------------------------------------------

TOrItem::TOrItem(TChainItem* left, TChainItem* next, TChainItem* right) : TWhereItem(TKeepName{}, "OR", next) {
  branches_[0] = left;
  branches_[1] = right;
  addRef(left);
  addRef(right);
}

TOrItem::~TOrItem() {
  release(branches_[0]);
  release(branches_[1]);
}

TChainItem** TOrItem::branches(int& count) {
  count = 2;
  return branches_;
}

namespace {

// A nested OR that stands alone already brings its own parentheses, so no second pair is added.
// Example: "(((a = 1) OR (b = 2)) OR (c = 3))".
std::u16string orSideDisplay(const TChainItem* side) {
  if (side == nullptr) return u"()";
  if (isLoneOr(side)) return side->getDisplayText();
  return u"(" + getChainDisplayText(side) + u")";
}

}  // namespace

std::u16string TOrItem::getDisplayText() const {
  return u"(" + orSideDisplay(left()) + u" OR " + orSideDisplay(right()) + u")";
}

// The layout is 12, the left items, 0, the right items, 0. Name, value and operator are not sent.
// The reader accepts only kinds from 11 up in the branches, so they must hold where or OR items.
void TOrItem::writeToConnector(TQERNConnectorDatabase& connector) const {
  connector.writeByte(kind());
  writeChain(connector, left());
  writeChain(connector, right());
}

void TOrItem::readFromConnector(TQERNConnectorDatabase& connector) {
  releaseAndNil(branches_[0]);
  releaseAndNil(branches_[1]);
  // Each branch is stored and referenced before the next is read, so if the right one fails, the
  // destructor still releases the left one.
  branches_[0] = getWhereItem(connector);
  addRef(branches_[0]);
  branches_[1] = getWhereItem(connector);
  addRef(branches_[1]);
}

namespace {

// Copies both branches for a new node made by make(left, right); a failed copy leaves nothing behind.
template <class Make>
TChainItem* withCopiedBranches(const TChainItem* left, const TChainItem* right, Make make) {
  // No guard is needed yet: copyChain frees its own partial work when it fails.
  TChainItem* leftCopy = copyChain(left);
  TChainItem* rightCopy = nullptr;
  TScopeGuard freeCopiesOnFailure([&leftCopy, &rightCopy] {
    freeChain(leftCopy);
    freeChain(rightCopy);
  });
  rightCopy = copyChain(right);
  // If make throws, no node exists to own the copies and the guard frees them. Once it returns,
  // the node holds a reference on both, so the guard must be dismissed or they would be freed
  // twice.
  TChainItem* made = make(leftCopy, rightCopy);
  freeCopiesOnFailure.dismiss();
  return made;
}

}  // namespace

TChainItem* TOrItem::clone() const {
  return withCopiedBranches(left(), right(), [](TChainItem* l, TChainItem* r) { return new TOrItem(l, nullptr, r); });
}

// ---- TOperatorItem --------------------------------------------------------------------------------------

TOperatorItem::TOperatorItem(TChainItem* left, TChainItem* next, std::string_view alias, TChainItem* right,
                             std::string_view op)
    : TParamItem(TKeepName{}, alias, next), operatorText_(op) {
  branches_[0] = left;
  branches_[1] = right;
  addRef(left);
  addRef(right);
}

TOperatorItem::~TOperatorItem() {
  release(branches_[0]);
  release(branches_[1]);
}

TChainItem** TOperatorItem::branches(int& count) {
  count = 2;
  return branches_;
}

std::u16string TOperatorItem::getDisplayText() const {
  return u"(" + getChainDisplayText(left()) + u" " + wide(operatorText_) + u" " + getChainDisplayText(right()) +
         u")";
}

// Example: the branches price and qty with the operator "*" and the alias total give "(price *
// qty) as total". The alias part is left out when the name is empty.
std::u16string TOperatorItem::getConditionText(char16_t quote) const {
  std::u16string text = u"(" + getChainConditionText(left(), u",", quote) + u" " + wide(operatorText_) + u" " +
                        getChainConditionText(right(), u",", quote) + u")";
  if (!name.empty()) text += u" as " + wide(name);
  return text;
}

void TOperatorItem::writeToConnector(TQERNConnectorDatabase& connector) const {
  connector.writeByte(kind());
  connector.writeString(name);
  connector.writeString(operatorText_);
  writeChain(connector, left());
  writeChain(connector, right());
}

void TOperatorItem::readFromConnector(TQERNConnectorDatabase& connector) {
  // The name is an alias and is kept exactly as received, unlike field names, which pass through
  // normalName when read.
  name = connector.readString();
  operatorText_ = connector.readString();
  releaseAndNil(branches_[0]);
  releaseAndNil(branches_[1]);
  // Operator branches may hold kinds from ckChain up, such as plain names, whereas OR branches are
  // restricted to conditions.
  branches_[0] = getChainItem(connector);
  addRef(branches_[0]);
  branches_[1] = getChainItem(connector);
  addRef(branches_[1]);
}

TChainItem* TOperatorItem::clone() const {
  return withCopiedBranches(left(), right(), [this](TChainItem* l, TChainItem* r) {
    return new TOperatorItem(l, nullptr, name, r, operatorText_);
  });
}

// ---- TFunctionItem --------------------------------------------------------------------------------------

TFunctionItem::TFunctionItem(std::string_view functionName, TChainItem* next, TChainItem* arguments,
                             std::string_view alias)
    : TParamItem(TKeepName{}, alias, next), functionName_(functionName), arguments_(arguments) {
  addRef(arguments);
}

TFunctionItem::~TFunctionItem() { release(arguments_); }

// With arguments the alias is written as it stands, as in sum(price) as Total. Without arguments
// the function applies to "*" and the alias is lower-cased and quoted, as in count(*) as "total".
std::u16string TFunctionItem::getConditionText(char16_t quote) const {
  if (arguments_ != nullptr) {
    std::u16string text = wide(functionName_) + u"(" + getChainConditionText(arguments_, u",", quote) + u")";
    if (!name.empty()) text += u" as " + wide(name);
    return text;
  }
  std::u16string text = wide(functionName_) + u"(*)";
  if (!name.empty()) text += u" as " + std::u16string(1, quote) + wide(asciiLowerCase(name)) + std::u16string(1, quote);
  return text;
}

void TFunctionItem::writeToConnector(TQERNConnectorDatabase& connector) const {
  connector.writeByte(kind());
  connector.writeString(name);
  connector.writeString(functionName_);
  writeChain(connector, arguments_);
}

void TFunctionItem::readFromConnector(TQERNConnectorDatabase&) { throw QERNException(SQERNFunctionItemNotReadable); }

TChainItem* TFunctionItem::clone() const {
  return new TFunctionItem(functionName_, nullptr, copyChain(arguments_), name);
}

// ---- TOrderItem -----------------------------------------------------------------------------------------

TOrderItem::TOrderItem(std::string_view name, TChainItem* next, bool descending)
    : TChainItem(name, next), descending(descending) {}

std::u16string TOrderItem::getConditionText(char16_t quote) const {
  return fieldName(*this, quote) + (descending ? u" DESC" : u"");
}

void TOrderItem::writeToConnector(TQERNConnectorDatabase& connector) const {
  connector.writeByte(kind());
  connector.writeString(name);
  connector.writeBoolean(descending);
}

void TOrderItem::readFromConnector(TQERNConnectorDatabase& connector) {
  name = normalName(connector.readString());
  descending = connector.readBoolean();
}

TChainItem* TOrderItem::clone() const {
  auto* copy = new TOrderItem({}, nullptr, descending);
  // Assigned after construction because the constructor would normalise the name, while a copy
  // must keep it exactly.
  copy->name = name;
  return copy;
}

// ---- Reading and writing chains -------------------------------------------------------------------------

TChainItem* getChainItem(TQERNConnectorDatabase& connector) { return readChain(connector, ckChain); }
TChainItem* getWhereItem(TQERNConnectorDatabase& connector) { return readChain(connector, ckWhere); }
TChainItem* getParamItem(TQERNConnectorDatabase& connector) { return readChain(connector, ckParam); }

// An empty chain is written as the single byte 0, which readChain turns back into a null pointer.
// That is how an absent branch survives the trip.
void writeChain(TQERNConnectorDatabase& connector, const TChainItem* chain) {
  for (const TChainItem* item = chain; item != nullptr; item = item->next) item->writeToConnector(connector);
  connector.writeByte(ckEnd);
}

// ---- Chains ---------------------------------------------------------------------------------------------

TChainItem* lastChainItem(TChainItem* chain) {
  if (chain == nullptr) return nullptr;
  while (chain->next != nullptr) chain = chain->next;
  return chain;
}

// Links the item without touching its reference count. When the chain is already referenced, the
// caller has to bring the new item's count into line.
TChainItem* appendChainItem(TChainItem* chain, TChainItem* item) {
  if (chain == nullptr) return item;
  lastChainItem(chain)->next = item;
  return chain;
}

TChainItem* appendChain(TChainItem* chain, TChainItem* other) {
  if (chain == nullptr) return other;
  // The counts are overwritten, not added up, so that one later release treats the joined chain
  // evenly. The other chain should therefore not be held by anyone else. When the first chain is
  // null, the other keeps its own counts.
  for (TChainItem* item = other; item != nullptr; item = item->next) item->refCount = chain->refCount;
  lastChainItem(chain)->next = other;
  return chain;
}

// Relies on clone returning an item with a null next; the links are made here. As head is captured
// by reference, a clone that throws frees the copies made so far.
TChainItem* copyChain(const TChainItem* chain) {
  TChainItem* head = nullptr;
  TChainItem* last = nullptr;
  TScopeGuard freeChainOnFailure([&head] { freeChain(head); });
  for (const TChainItem* item = chain; item != nullptr; item = item->next) {
    TChainItem* copy = item->clone();
    (last != nullptr ? last->next : head) = copy;
    last = copy;
  }
  freeChainOnFailure.dismiss();
  return head;
}

void freeChain(TChainItem* chain) {
  while (chain != nullptr) {
    // The successor is read before the delete, since the item's memory is gone afterwards.
    TChainItem* next = chain->next;
    delete chain;
    chain = next;
  }
}

void addRef(TChainItem* chain) {
  for (TChainItem* item = chain; item != nullptr; item = item->next) ++item->refCount;
}

// Example: A with count 2 followed by B with count 1. B is freed first, then A drops to 1 and its
// next is cleared. The pointers are collected beforehand because the list has no backward links.
// An unreferenced chain, with counts of 0, is freed as well.
void release(TChainItem* chain) {
  std::vector<TChainItem*> items;
  for (TChainItem* item = chain; item != nullptr; item = item->next) items.push_back(item);
  // From the end, so that a kept item can drop its link to a successor freed just before.
  bool nextFreed = false;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    TChainItem* item = *it;
    if (item->refCount < 2) {
      // Deleting an item with sub-chains makes its destructor call release on them, so nested
      // chains are given back recursively.
      delete item;
      nextFreed = true;
    } else {
      --item->refCount;
      if (nextFreed) item->next = nullptr;
      nextFreed = false;
    }
  }
}

void releaseAndNil(TChainItem*& chain) {
  TChainItem* old = chain;
  // The caller's pointer is cleared before anything is freed, so it does not point to freed items
  // during or after the release.
  chain = nullptr;
  release(old);
}

bool isChainUnreferenced(const TChainItem* chain) {
  for (const TChainItem* item = chain; item != nullptr; item = item->next) {
    if (item->refCount != 0) return false;
  }
  return true;
}

int chainLength(const TChainItem* chain) {
  int length = 0;
  for (const TChainItem* item = chain; item != nullptr; item = item->next) ++length;
  return length;
}

std::u16string getChainDisplayText(const TChainItem* chain) {
  std::vector<std::u16string> texts;
  for (const TChainItem* item = chain; item != nullptr; item = item->next) texts.push_back(item->getDisplayText());
  return joinTexts(texts, u", ");
}

std::u16string getChainConditionText(const TChainItem* chain, std::u16string_view separator, char16_t quote) {
  std::vector<std::u16string> texts;
  for (const TChainItem* item = chain; item != nullptr; item = item->next) {
    texts.push_back(item->getConditionText(quote));
  }
  // The separator gets a blank on both sides: "," joins a and b as "a , b".
  return joinTexts(texts, u" " + std::u16string(separator) + u" ");
}

// ---- Values of a chain ----------------------------------------------------------------------------------

std::string getChainValue(TQERNTextEncoding encoding, const TChainItem* chain, std::string_view name,
                          std::string_view defaultValue) {
  if (chain == nullptr) return std::string(defaultValue);
  // An item that is found but carries no value, such as a plain name or an order item, fails the
  // cast and yields the default, just like a missing one.
  const auto* item = dynamic_cast<const TParamItem*>(chain->findByName(name));
  if (item == nullptr) return std::string(defaultValue);
  if (!name.empty() && name.front() == '~') {
    // The default value applies only when the dynamic values item itself is missing; a missing
    // entry inside it gives the null value.
    return getDynamicValueQuickU(encoding, item->value(), name.substr(1), kQERNNulString);
  }
  return item->value();
}

std::string getChainValueNotNull(TQERNTextEncoding encoding, const TChainItem* chain, std::string_view name,
                                 std::string_view defaultValue) {
  std::string value = getChainValue(encoding, chain, name, defaultValue);
  // A null default value is turned into an empty string too, as the test comes after the lookup.
  if (isQERNNul(value)) value.clear();
  return value;
}

std::string getChainValueA(TQERNTextEncoding encoding, const TChainItem* chain, std::string_view name,
                           std::string_view defaultValue) {
  return QERNValueToAnsi(encoding, getChainValueNotNull(encoding, chain, name, defaultValue));
}

std::u16string getChainValueW(TQERNTextEncoding encoding, const TChainItem* chain, std::string_view name,
                              std::string_view defaultValue) {
  return QERNValueToWide(encoding, getChainValueNotNull(encoding, chain, name, defaultValue));
}

// ---- Member lists and small texts -----------------------------------------------------------------------

namespace {

template <class S, class V>
bool hasMemberIn(V member, V list) {
  using C = typename S::value_type;
  // The delimiters around the member prevent partial matches: "b" is not found in "ab,c". This
  // first form covers lists written with a blank after the comma: "a, b" becomes " a, b," and
  // contains " b,".
  const S spaced = S(1, C(' ')) + S(list) + S(1, C(','));
  if (spaced.find(S(1, C(' ')) + S(member) + S(1, C(','))) != S::npos) return true;
  // The second form covers lists without blanks: "a,b" becomes ",a,b," and contains ",b,".
  const S commas = S(1, C(',')) + S(list) + S(1, C(','));
  return commas.find(S(1, C(',')) + S(member) + S(1, C(','))) != S::npos;
}

}  // namespace

bool hasMember(std::string_view member, std::string_view list) { return hasMemberIn<std::string>(member, list); }

bool hasMemberW(std::u16string_view member, std::u16string_view list) {
  return hasMemberIn<std::u16string>(member, list);
}

bool hasMemberU(std::string_view member, std::string_view list) {
  if (isQERNWide(member) || isQERNWide(list)) {
    // Both texts are converted even when only one is in the wide form, since the encoded bytes of
    // one could not match the plain bytes of the other.
    return hasMemberW(QERNWideToWide(member, false), QERNWideToWide(list, false));
  }
  return hasMember(member, list);
}

// Example: with the separator "," the text a, 'b,c', ,d gives a, 'b,c' and d. Quote characters
// stay in the parts, a quote of the other kind inside a quoted part is ordinary text, and an
// unclosed quote runs to the end of the text.
std::vector<std::u16string> convertMembersToListW(std::u16string_view text, std::u16string_view separators) {
  std::vector<std::u16string> parts;
  std::u16string part;
  char16_t quote = 0;
  auto flush = [&] {
    std::u16string done(trimmedBlanks(part));
    if (!done.empty()) parts.push_back(std::move(done));
    part.clear();
  };
  for (char16_t c : text) {
    if (quote != 0) {
      // A doubled quote closes and reopens the part at once, so 'it''s' stays in one piece with
      // both quotes kept.
      if (c == quote) quote = 0;
      part += c;
    } else if (c == u'\'' || c == u'"') {
      quote = c;
      part += c;
    } else if (separators.find(c) != std::u16string_view::npos) {
      flush();
    } else {
      part += c;
    }
  }
  // The last part has no separator after it and would be lost without this call.
  flush();
  return parts;
}

std::string safeNullString(std::string_view text) { return isQERNNul(text) ? "#0" : std::string(text); }

}  // namespace vd

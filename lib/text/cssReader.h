// The CSS reader: declaration blocks become typed property sets (values classified against the CSS
// vocabulary, shorthands expanded, "! important" kept per property), and style sheets (a STYLE block or the
// default style sheet) become declarations sorted by specificity that point by rule id to their rule's
// property set. The HTML document matches the selectors and applies the sets; both write themselves back.
// Bad CSS never raises: unreadable parts are skipped, and nothing recurses on the nesting of the input.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/common/vdLists.h"
#include "lib/text/cssCommons.h"

namespace vd {

class TWideCharCollection;

// A new rule id: a process-wide counter, so ids are unique and grow in the order rules are read.
uint64_t MakeUniqID();

// ---- Property values and property sets ---------------------------------------------------------------------

class TCSSProperty {
 public:
  std::string name;                 // the table name; an unknown property's name as written
  uint8_t number = cssPropUnknown;  // TCSSPropertyNumber
  TCSSPropertyValue value;
  bool important = false;

  // Classifies the text for this property (keyword, colour, number, pair, URL, string or raw text) and
  // stores it with the flag.
  void SetValue(std::u16string_view text, bool isImportant);
  // A keyword the property does not accept becomes raw text ("inherit" is always accepted; an unknown
  // property accepts every keyword).
  void CheckKeyword();
};

// The properties of one rule or one element, ordered by property number (unknown properties last, in the
// order they came). Owns its properties. Text is gathered and written through a builder that the creator
// may share with the set; otherwise the set has its own.
class TCSSPropertySet : public TSortedList {
 public:
  // A rule id of 0 makes a new one.
  explicit TCSSPropertySet(TWideCharCollection* builder = nullptr, uint64_t ruleId = 0);
  ~TCSSPropertySet() override;

  uint64_t RuleId() const { return ruleId_; }
  TWideCharCollection& Builder() const { return *builder_; }
  TCSSProperty& Property(int index) const;

  // Reads one declaration block ("{ name: value; ... }", or without the braces when withoutBraces) at the
  // position, which ends after the block (after its "}"). The first form reads up to the text's NUL, the
  // second also stops at end. True when the set holds at least one property.
  bool Parse(const char16_t*& position, bool withoutBraces);
  bool Parse(const char16_t*& position, const char16_t* end, bool withoutBraces);

  // Add a property or replace the value of the one already held; an important property is not replaced
  // by one that is not. A name that is no shorthand and no known property is kept as an unknown property
  // under its own name (found again without regard to case). False when nothing was stored.
  bool SetByName(std::string_view name, std::u16string_view text, bool important);
  bool SetByNumber(int number, std::u16string_view text, bool important);
  bool SetValueRecord(int number, const TCSSPropertyValue& value, bool important);
  bool AddCopy(const TCSSProperty& property);
  // Expands a shorthand (TCSSShorthandNumber) into the properties it stands for.
  void SetShorthand(int shorthand, std::u16string_view text, bool important);

  using TSortedList::Find;
  // Index of the property, -1 when absent (for cssPropUnknown the first unknown property).
  int Find(int number) const;
  // Index by name without regard to case, -1 when absent.
  int FindByName(std::string_view name) const;
  // Removes every property with the number. The set remembers that it did (Removed) until a property
  // with the number is stored again, also when it held none.
  void Remove(int number);
  // Whether Remove took the property away and nothing stored it since: a set of an element's own values
  // laid over the values it inherits tells by it which inherited values it hides.
  bool Removed(int number) const {
    return number >= 0 && number < cssPropUnknown && removed_.test(static_cast<size_t>(number));
  }
  // Empties the set and forgets what Remove took away.
  void Clear() override;
  // Clears this set and copies every property of the other (AddCopy).
  void Assign(const TCSSPropertySet& other);
  // Copies every property of the other; a property already held is replaced by the rule of AddCopy.
  void Merge(const TCSSPropertySet& other);

  // Appends the set as CSS text; with no builder the set's own builder is cleared and written to.
  void WriteTo(TWideCharCollection* builder, bool indent, bool withoutBraces) const;

  // The words of a shorthand's value: white space and "," separate them; quoted strings and parenthesised
  // groups stay whole; a "/" ends a word and begins the next ("12px/1.5" gives "12px" and "/1.5"). At most
  // largestIndex + 1 parts are made; the rest of the text is ignored. Answers the count.
  static int SplitValue(std::u16string_view text, std::vector<std::u16string>& parts, int largestIndex);

 protected:
  int Compare(int index, const void* item) const override;
  void Notify(void* element, TListNotification action) override;

 private:
  struct Part;
  TCSSProperty* findProperty(int number, std::string_view name) const;
  bool store(int number, std::string_view name, const TCSSPropertyValue& value, bool important);
  bool storePart(int number, const Part& part, bool important);
  void setSides(int first, const std::vector<Part>& parts, bool important);
  bool setBorderSide(int side, const Part& part, bool important);
  void setListStyle(const std::vector<Part>& parts, bool important);
  void setBackground(const std::vector<Part>& parts, bool important);
  void setFont(const std::vector<Part>& parts, bool important);
  void setOutline(const std::vector<Part>& parts, bool important);

  uint64_t ruleId_;
  TWideCharCollection* builder_;
  std::unique_ptr<TWideCharCollection> ownBuilder_;
  // Unknown properties by their lower-case name, so that long blocks of them stay linear to read.
  std::unordered_map<std::string, TCSSProperty*> unknownByName_;
  std::bitset<cssPropUnknown> removed_;
};

// ---- Selectors and style sheets ----------------------------------------------------------------------------

// How an attribute condition compares.
enum TCSSSelectorAttrOperator : uint8_t {
  cssAttrExists = 0,  // [name]
  cssAttrEquals,      // [name=value]
  cssAttrIncludes,    // [name~=value]; a class ".x" is stored as [class~=x]
  cssAttrDashMatch    // [name|=value]
};

struct TCSSSelectorAttribute {
  std::u16string name;
  std::u16string value;  // as written, quotes included
  uint8_t op = cssAttrExists;  // TCSSSelectorAttrOperator
};

class TCSSSelectorAttributeList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  const TCSSSelectorAttribute& Attribute(int index) const { return items_.at(static_cast<size_t>(index)); }
  void Add(TCSSSelectorAttribute attribute) { items_.push_back(std::move(attribute)); }
  void Clear() { items_.clear(); }

 private:
  std::vector<TCSSSelectorAttribute> items_;
};

struct TCSSSelectorPseudoRec {
  std::u16string name;               // as written
  uint8_t code = cssPseudoNone;      // TCSSPseudoNumber
};

// How a compound selector is joined to the one before it.
enum TCSSCombinator : uint8_t {
  cssCombNone = 0,    // the first item
  cssCombDescendant,  // white space
  cssCombChild,       // ">"
  cssCombAdjacent     // "+"
};

// One compound selector: a tag with its conditions.
struct TCSSSelectorItem {
  std::u16string tagName;       // as written
  uint8_t tag = 0;              // THTMLTagNumber: 0 unknown, htmlTagAny for "*"
  std::u16string id;            // empty for none
  TCSSSelectorPseudoRec pseudo;
  std::u16string lang;          // upper case, for the pseudo-class lang
  TCSSSelectorAttributeList attributes;
  uint8_t combinator = cssCombNone;  // TCSSCombinator
};

class TCSSDeclaration;

// One selector of a rule: its compound selectors from left to right.
class TCSSSelector {
 public:
  explicit TCSSSelector(TCSSDeclaration* owner = nullptr, TWideCharCollection* builder = nullptr);
  ~TCSSSelector();
  TCSSSelector(const TCSSSelector&) = delete;
  TCSSSelector& operator=(const TCSSSelector&) = delete;

  TCSSDeclaration* Owner() const { return owner_; }
  int Count() const { return static_cast<int>(items_.size()); }
  const TCSSSelectorItem& Item(int index) const { return *items_.at(static_cast<size_t>(index)); }
  // (items with an id) x 10,000,000 + (class and attribute conditions and items with a pseudo-class) x
  // 100,000 + (items with a tag other than "*") x 1,000; each count stops at 99 (ids at 200), so that no
  // count reaches into the next. The order rules were read in is kept apart (TCSSDeclaration::Order).
  int32_t Specificity() const { return specificity_; }

  // Reads one selector at the position, which ends at the "," "{" "<" or "}" after it. A selector this
  // reader cannot understand (an unknown combinator or operator, a function, two pseudo-classes on one
  // item) is dropped whole, so that it never applies more widely than written. True when it has items.
  bool Parse(const char16_t*& position);
  bool Parse(const char16_t*& position, const char16_t* end);
  // The universal selector "*".
  void MakeUniversal();

  // Appends the selector as CSS text; with no builder its own builder is cleared and written to.
  void WriteTo(TWideCharCollection* builder) const;
  TWideCharCollection& Builder() const;

 private:
  void computeSpecificity();

  TCSSDeclaration* owner_;
  TWideCharCollection* builder_;
  mutable std::unique_ptr<TWideCharCollection> ownBuilder_;
  std::vector<std::unique_ptr<TCSSSelectorItem>> items_;
  int32_t specificity_ = 0;
};

// The at-rule in force where a rule was read.
struct TCSSAtRule {
  std::u16string name;                      // as written
  uint8_t number = 0;                       // TCSSAtRuleNumber, 0 for none
  std::u16string mediaName;                 // as written
  uint8_t mediaNumber = cssMediaUnknown;    // TCSSMediaTypeNumber, cssMediaUnknown for none
};

class TCSSStyleList;
class TCSSPropertySetList;

// One selector of one rule, pointing by rule id to the rule's property set.
class TCSSDeclaration {
 public:
  TCSSDeclaration(TCSSStyleList* owner, const TCSSAtRule& atRule, uint64_t ruleId, bool fromDefaultSheet,
                  uint64_t order);

  TCSSStyleList* Owner() const { return owner_; }
  const TCSSAtRule& AtRule() const { return atRule_; }
  TCSSSelector& Selector() { return selector_; }
  const TCSSSelector& Selector() const { return selector_; }
  uint64_t RuleId() const { return ruleId_; }
  bool FromDefaultSheet() const { return fromDefaultSheet_; }
  // The place of the declaration in reading order: of two equally specific rules the later one wins.
  uint64_t Order() const { return order_; }
  // The rule's property set, nil when it has none.
  TCSSPropertySet* PropertySet() const;

 private:
  TCSSStyleList* owner_;
  TCSSAtRule atRule_;
  TCSSSelector selector_;
  uint64_t ruleId_;
  bool fromDefaultSheet_;
  uint64_t order_;
};

// The rules' property sets ordered by rule id; owns them.
class TCSSPropertySetList : public TSortedList {
 public:
  TCSSPropertySetList();
  ~TCSSPropertySetList() override;

  TCSSPropertySet& PropertySet(int index) const;
  // Takes the set over; a set with a rule id already held replaces that one.
  void AddSet(std::unique_ptr<TCSSPropertySet> set);
  // The set with the rule id, nil when there is none.
  TCSSPropertySet* FindRule(uint64_t ruleId) const;

 protected:
  int Compare(int index, const void* item) const override;
  void Notify(void* element, TListNotification action) override;
};

// A style sheet: its declarations in ascending specificity (then reading order), each pointing to the
// property set of its rule. Owns its declarations and property sets.
class TCSSStyleList : public TSortedList {
 public:
  // With loadDefault the default style sheet is read at once (its declarations marked as such).
  explicit TCSSStyleList(TWideCharCollection* builder = nullptr, bool loadDefault = false);
  ~TCSSStyleList() override;

  TCSSDeclaration& Declaration(int index) const;
  TCSSPropertySetList& PropertySets() { return propertySets_; }
  const TCSSPropertySetList& PropertySets() const { return propertySets_; }
  TWideCharCollection& Builder() const { return *builder_; }

  // Reads the rules of the text (length characters, or up to a NUL) and adds their declarations and
  // property sets. Reading ends at "</STYLE"; other tags are passed over.
  void Parse(const char16_t* text, int64_t length, bool fromDefaultSheet);
  void LoadDefault();
  // With all every declaration goes; otherwise only those not from the default sheet.
  void Clear(bool all);
  void Clear() override { Clear(true); }

  TCSSPropertySet* GetPropertySet(const TCSSDeclaration& declaration) const;
  // Changes whenever declarations are added, removed or reordered, so that a reader that indexes the
  // declarations (the HTML document) knows when to index them again.
  uint64_t Generation() const { return generation_; }
  // True when there is no property set or every declaration comes from the default sheet.
  bool IsEmpty() const;
  // Appends the rules not from the default sheet as CSS text, in a STYLE block when withStyleTag; with no
  // builder the list's own builder is cleared and written to. Nothing when IsEmpty.
  void WriteTo(TWideCharCollection* builder, bool withStyleTag) const;

 protected:
  int Compare(int index, const void* item) const override;
  void Notify(void* element, TListNotification action) override;

 private:
  class Reader;

  TWideCharCollection* builder_;
  std::unique_ptr<TWideCharCollection> ownBuilder_;
  TCSSPropertySetList propertySets_;
  uint64_t nextOrder_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace vd

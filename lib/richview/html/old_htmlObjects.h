// The attributes of one tag as objects (TAttributeList) and the stack of open elements with their resolved
// CSS values (TrvTagStack), for the legacy HTML filler.
//
// How the filler uses it: at the start of an import, Clear the stack and Initialize its StyleList (the
// default sheet), push a copy of the "DEFAULT" rule as entry 0, and hand StyleList to the tokenizer. For
// each opening tag, Push(tag, attributes) and read the new element's values (old_htmlStyle.h); for each
// closing tag, CloseTag / CloseAbove / CloseKinds. A closed element stays allocated, so that it may still be
// referred to, until ReleaseClosed frees those that nothing refers to any more or the stack is cleared; a page
// of many elements then holds the records of its open ones only. Entry 0 is never closed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/richview/html/old_htmlStyle.h"
#include "lib/richview/html/old_styleList.h"

namespace vd::oldhtml {

struct TAttribute {
  uint8_t Symbol = atUnknown;
  std::string Name;   // as written
  std::string Value;
};

class TAttributeList {
 public:
  TAttributeList() = default;
  TAttributeList(const TAttributeList&) = delete;
  TAttributeList& operator=(const TAttributeList&) = delete;

  // The new attribute, or nullptr when the list already has one of that symbol (for symbol 88: of that
  // name, upper-cased). The first occurrence wins.
  TAttribute* Add(uint8_t symbol, std::string_view value, std::string_view name);
  TAttribute* AddNamed(std::string_view name, std::string_view value) { return Add(atUnknown, value, name); }
  bool Find(uint8_t symbol, TAttribute*& attribute) const;
  TAttribute* Get(uint8_t symbol) const;
  bool FindByName(std::string_view name, TAttribute*& attribute) const;
  std::string GetClass() const;
  std::string GetId();
  std::string GetTitle() const;
  // The style attribute read into a new property set (owned by the list, replaced on each call); nullptr
  // when there is no style attribute.
  TProperties* GetStyle(const IFontService& fonts);
  // One "NAME=value" line per attribute, in list order.
  std::vector<std::string> AsStrings() const;
  // The colour of an attribute value (a "#" is not required); the colour "none" when it is no colour.
  static uint32_t ColorValue(const TAttribute& attribute);
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  TAttribute& Item(int index) const { return *items_[index]; }

  std::unique_ptr<TProperties> Style;
  std::string CachedId;

 private:
  std::vector<std::unique_ptr<TAttribute>> items_;
  bool idCached_ = false;
};

// The resolved values of one open element.
class TrvTagProperties : public TProperties {
 public:
  using TProperties::TProperties;
  TAttributeList Attributes;  // values the filler restores when the element closes
  bool Closed = false;
  int ParaStyleNo = -1;
};

class TrvTagStack : public TPropStack {
 public:
  // The elements and the sheet measure with `fonts`, which outlives the stack.
  explicit TrvTagStack(const IFontService& fonts);
  ~TrvTagStack() override;

  // Opens an element: inherits from `parent` (the top when nullptr), then the cascade. Returns it.
  TrvTagProperties* Push(const THTMLTagStruct& tag, TAttributeList* attributes, TProperties* parent = nullptr);
  // Pushes an element that is a copy of `source`'s values (the filler's root entry).
  TrvTagProperties* PushCopy(const TProperties& source);
  bool Close(int index, bool refresh);
  void CloseAbove(const THTMLTagStruct& tag, TProperties* stopElement);
  TProperties* CloseTag(const THTMLTagStruct& tag, bool refresh);
  bool CloseKinds(const std::vector<uint8_t>& symbols, bool refresh, TProperties* except);
  void CloseTop();
  bool FindOpen(std::string_view name, TProperties* from, bool afterElement, std::string_view stopName) const;
  TrvTagProperties* FindByName(std::string_view name) const;
  bool AnyOpen(const std::vector<std::string>& names) const;
  TrvTagProperties* Reopen(TProperties* element, const THTMLTagStruct& tag, TProperties* parent,
                           TAttributeList* attributes);
  TrvTagProperties* TopElement() const { return static_cast<TrvTagProperties*>(Top()); }
  TrvTagProperties* Item(int index) const { return static_cast<TrvTagProperties*>(Items(index)); }
  // Frees the closed elements for which `inUse` answers false; the others wait for a later call.
  void ReleaseClosed(const std::function<bool(const TrvTagProperties*)>& inUse);
  void Clear();

  TStyleList StyleList;
  std::vector<std::unique_ptr<TrvTagProperties>> AllProperties;

 private:
  std::vector<TrvTagProperties*> closed_;  // closed and still allocated, in AllProperties
  // Released elements kept for the next ones to open in: a page opens and closes an element for every tag,
  // and each is a large record.
  std::vector<std::unique_ptr<TrvTagProperties>> spare_;

  // A fresh element, made in a spare one's place when there is one.
  std::unique_ptr<TrvTagProperties> makeElement();

  int indexOf(const TProperties* element) const;
  void resolve(TrvTagProperties& element, int position, const THTMLTagStruct& tag, TAttributeList* attributes);
};

}  // namespace vd::oldhtml

/*
 * Holds the attributes of a tag and the stack of open elements whose properties the import
 * resolves. Push creates an element, lets it inherit from its parent and then combines it with the
 * style list and the tag's class, id, title and inline style. AllProperties owns the elements, and
 * items_ merely points to the open ones, with the base element at index 0. A closed element leaves
 * items_ but stays alive in closed_ until ReleaseClosed finds it unused and keeps it as a spare
 * for makeElement or frees it.
 */
#include "lib/richview/html/old_htmlObjects.h"

#include <algorithm>
#include <memory>

#include "lib/richview/html/old_cssParser.h"
#include "platform/CodePage.h"

namespace vd::oldhtml {

// ---- TAttributeList ------------------------------------------------------------------------------------

TAttribute* TAttributeList::Add(uint8_t symbol, std::string_view value, std::string_view name) {
  // The first attribute wins: with "align=left align=right" the second is refused with null and
  // "left" stays. Unknown attributes share the symbol 88, so they are told apart by name, in any
  // case.
  for (const auto& a : items_) {
    if (symbol == atUnknown ? (a->Symbol == atUnknown && sameTextAscii(a->Name, name)) : a->Symbol == symbol)
      return nullptr;
  }
  auto attribute = std::make_unique<TAttribute>();
  attribute->Symbol = symbol;
  attribute->Name = std::string(name);
  attribute->Value = std::string(value);
  items_.push_back(std::move(attribute));
  return items_.back().get();
}

bool TAttributeList::Find(uint8_t symbol, TAttribute*& attribute) const {
  attribute = Get(symbol);
  return attribute != nullptr;
}

// For atUnknown this finds just the first of possibly several unknown attributes; FindByName
// reaches the others.
TAttribute* TAttributeList::Get(uint8_t symbol) const {
  for (const auto& a : items_)
    if (a->Symbol == symbol) return a.get();
  return nullptr;
}

bool TAttributeList::FindByName(std::string_view name, TAttribute*& attribute) const {
  attribute = nullptr;
  if (name.empty()) return false;
  for (const auto& a : items_)
    if (sameTextAscii(a->Name, name)) {
      attribute = a.get();
      return true;
    }
  return false;
}

std::string TAttributeList::GetClass() const {
  const TAttribute* a = Get(atCLASS);
  return a ? lowerAscii(a->Value) : std::string();
}

std::string TAttributeList::GetId() {
  // The first call fixes the id, even an empty one; an ID attribute added later goes unnoticed
  // until Clear.
  if (!idCached_) {
    const TAttribute* a = Get(atID);
    CachedId = a ? lowerAscii(a->Value) : std::string();
    idCached_ = true;
  }
  return CachedId;
}

std::string TAttributeList::GetTitle() const {
  const TAttribute* a = Get(atTITLE);
  return a ? a->Value : std::string();
}

TProperties* TAttributeList::GetStyle(const IFontService& fonts) {
  // The style text is parsed anew on each call and the list owns the result, so a pointer from an
  // earlier call is dead after this line. Null means there is no STYLE attribute; an empty one
  // still yields a property set.
  Style.reset();
  const TAttribute* a = Get(atSTYLE);
  if (a == nullptr) return nullptr;
  Style = std::make_unique<TProperties>(fonts);
  ParsePropertyStr(platform::toWide(a->Value), *Style);
  return Style.get();
}

std::vector<std::string> TAttributeList::AsStrings() const {
  std::vector<std::string> lines;
  lines.reserve(items_.size());
  for (const auto& a : items_) lines.push_back(a->Name + "=" + a->Value);
  return lines;
}

uint32_t TAttributeList::ColorValue(const TAttribute& attribute) {
  uint32_t color = 0;
  return ColorFromString(attribute.Value, false, color) ? color : kColorNone;
}

void TAttributeList::Clear() {
  // The cached id has to go with the attributes, or the next tag read into this list would take
  // the id of the previous one.
  CachedId.clear();
  idCached_ = false;
  items_.clear();
}

// ---- TrvTagStack ---------------------------------------------------------------------------------------

TrvTagStack::TrvTagStack(const IFontService& fonts) : TPropStack(false), StyleList(fonts, this) {}

// Drops the plain pointers before members and base class are destroyed, so that nothing running
// then can reach a freed element through them.
TrvTagStack::~TrvTagStack() { items_.clear(); }

// Compares addresses without reading the element, so a closed or null pointer simply gives -1.
int TrvTagStack::indexOf(const TProperties* element) const {
  for (int i = Count() - 1; i >= 0; --i)
    if (items_[i] == element) return i;
  return -1;
}

// The element must already stand at `position` in items_, because Combine receives the stack
// together with that index. Without attributes it gets empty texts and no inline style.
void TrvTagStack::resolve(TrvTagProperties& element, int position, const THTMLTagStruct& tag,
                          TAttributeList* attributes) {
  std::string cls, id, title;
  const TProperties* style = nullptr;
  if (attributes != nullptr) {
    cls = attributes->GetClass();
    id = attributes->GetId();
    title = attributes->GetTitle();
    style = attributes->GetStyle(StyleList.Fonts());
  }
  element.Combine(StyleList, tag, &items_, position, style, title, "", id, cls);
}

std::unique_ptr<TrvTagProperties> TrvTagStack::makeElement() {
  if (spare_.empty()) return std::make_unique<TrvTagProperties>(StyleList.Fonts());
  TrvTagProperties* place = spare_.back().release();
  spare_.pop_back();
  // A spare keeps its old contents until this point; it is then rebuilt in the same storage, so no
  // value of its former use survives.
  std::destroy_at(place);
  try {
    std::construct_at(place, StyleList.Fonts());
  } catch (...) {
    ::operator delete(place);
    // The constructor failed and the storage holds no object, so the memory is freed without
    // running a destructor before the error goes on.
    throw;
  }
  return std::unique_ptr<TrvTagProperties>(place);
}

TrvTagProperties* TrvTagStack::Push(const THTMLTagStruct& tag, TAttributeList* attributes, TProperties* parent) {
  // The parent must be taken before the new element is pushed, or Top() would be the element
  // itself.
  if (parent == nullptr) parent = Top();
  AllProperties.push_back(makeElement());
  TrvTagProperties* element = AllProperties.back().get();
  items_.push_back(element);
  element->Inherit(parent);
  const int position = Count() - 1;
  // Below a table the alignment comes from the element directly beneath on the stack, which need
  // not be the table when the caller chose the parent. It is set before resolve, which brings in
  // the element's own styles.
  if (parent != nullptr && parent->Tag.symbol == tsTABLE && Count() > 1)
    element->SetProperty(propTextAlign, items_[position - 1]->Values[propTextAlign]);
  resolve(*element, position, tag, attributes);
  return element;
}

// Pushes a duplicate of `source` with no inheritance and no style rules applied; the assigned
// marks and the background colour are carried over separately.
TrvTagProperties* TrvTagStack::PushCopy(const TProperties& source) {
  AllProperties.push_back(makeElement());
  TrvTagProperties* element = AllProperties.back().get();
  element->CopyAll(source);
  element->Assigned = source.Assigned;
  element->BackgroundColor = source.BackgroundColor;
  items_.push_back(element);
  return element;
}

bool TrvTagStack::Close(int index, bool refresh) {
  if (index < 0 || index >= Count()) return false;
  auto* element = static_cast<TrvTagProperties*>(items_[index]);
  element->Closed = true;
  closed_.push_back(element);
  items_.erase(items_.begin() + index);
  if (refresh && index > 1)
    for (int i = index; i < Count(); ++i) items_[i]->FillUnassignedFrom(*items_[i - 1]);
  return true;
}

// Searches downwards and leaves out the base element at index 0. The start is the top, or `from`
// (one higher with `afterElement`) if it is on the stack. The stop name is tested first and in any
// case, the wanted name exactly: looking for "LI" with stop name "UL" does not get past an inner
// list to the outer item.
bool TrvTagStack::FindOpen(std::string_view name, TProperties* from, bool afterElement,
                           std::string_view stopName) const {
  int start = Count() - 1;
  if (from != nullptr) {
    const int i = indexOf(from);
    if (i >= 0) start = std::min(Count() - 1, i + (afterElement ? 1 : 0));
  }
  for (int i = start; i >= 1; --i) {
    const auto* e = static_cast<const TrvTagProperties*>(items_[i]);
    if (!stopName.empty() && sameTextAscii(e->Tag.name, stopName)) return false;
    if (!e->Closed && e->Tag.name == name) return true;
  }
  return false;
}

void TrvTagStack::CloseAbove(const THTMLTagStruct& tag, TProperties* stopElement) {
  if (!FindOpen(tag.name, stopElement, false, "")) return;
  int start = Count() - 1;
  if (stopElement != nullptr) {
    const int i = indexOf(stopElement);
    if (i >= 0) start = i;
  }
  int named = -1;
  for (int i = start; i >= 1; --i)
    if (items_[i]->Tag.name == tag.name) {
      named = i;
      break;
    }
  if (named < 0) return;
  for (int i = start; i > named; --i) Close(i, true);
}

// Takes out just the nearest open element of that name; those above it stay open, which is how
// wrongly nested tags are handled. A closing tag without a partner leaves the stack as it was.
TProperties* TrvTagStack::CloseTag(const THTMLTagStruct& tag, bool refresh) {
  for (int i = Count() - 1; i >= 1; --i) {
    const auto* e = static_cast<const TrvTagProperties*>(items_[i]);
    if (!e->Closed && e->Tag.name == tag.name) {
      Close(i, refresh);
      break;
    }
  }
  return Top();
}

bool TrvTagStack::CloseKinds(const std::vector<uint8_t>& symbols, bool refresh, TProperties* except) {
  bool result = false;
  // Chosen once, before anything closes. When `except` is given, the top element loses this
  // protection and can be closed too.
  const TProperties* skip = except != nullptr ? except : Top();
  for (int i = Count() - 1; i >= 1; --i) {
    if (i >= Count()) continue;
    TProperties* e = items_[i];
    if (e == skip || static_cast<TrvTagProperties*>(e)->Closed) continue;
    if (std::find(symbols.begin(), symbols.end(), e->Tag.symbol) != symbols.end()) result = Close(i, refresh);
  }
  return result;
}

void TrvTagStack::CloseTop() {
  // The base element stays, and no refresh is needed as nothing lies above the top.
  if (Count() > 1) Close(Count() - 1, false);
}

TrvTagProperties* TrvTagStack::FindByName(std::string_view name) const {
  // Includes index 0, unlike FindOpen and therefore AnyOpen.
  for (int i = Count() - 1; i >= 0; --i) {
    auto* e = static_cast<TrvTagProperties*>(items_[i]);
    if (!e->Closed && e->Tag.name == name) return e;
  }
  return nullptr;
}

bool TrvTagStack::AnyOpen(const std::vector<std::string>& names) const {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return FindOpen(n, nullptr, false, ""); });
}

TrvTagProperties* TrvTagStack::Reopen(TProperties* element, const THTMLTagStruct& tag, TProperties* parent,
                                      TAttributeList* attributes) {
  if (element == nullptr) return nullptr;
  // `element` serves only to give the name, and the topmost open element of that name is replaced.
  // The name is copied because that element may be this very one, which is freed below.
  const std::string name = element->Tag.name;
  int position = -1;
  for (int i = Count() - 1; i >= 0; --i)
    if (!static_cast<TrvTagProperties*>(items_[i])->Closed && items_[i]->Tag.name == name) {
      position = i;
      break;
    }
  if (position < 0) return nullptr;
  TProperties* old = items_[position];
  const auto oldOwner = std::find_if(AllProperties.begin(), AllProperties.end(),
                                     [&](const auto& p) { return p.get() == old; });
  const size_t ownerPlace = static_cast<size_t>(oldOwner - AllProperties.begin());
  items_.erase(items_.begin() + position);
  if (oldOwner != AllProperties.end()) AllProperties.erase(oldOwner);

  // `parent` may be the element just freed, so it is looked up by address and not read until it is
  // known to be alive.
  const bool parentKnown = parent != nullptr && std::any_of(AllProperties.begin(), AllProperties.end(),
                                                            [&](const auto& p) { return p.get() == parent; });
  if (!parentKnown) {
    parent = nullptr;
    for (int i = Count() - 1; i >= 0 && parent == nullptr; --i) {
      const auto* e = static_cast<const TrvTagProperties*>(items_[i]);
      if (!e->Closed && e->Tag.opening && e->Tag.kind == tkPaired) parent = items_[i];
    }
    if (parent == nullptr) parent = StyleList.DefaultProperties;
  }
  auto fresh = makeElement();
  TrvTagProperties* created = fresh.get();
  AllProperties.insert(AllProperties.begin() + static_cast<std::ptrdiff_t>(std::min(ownerPlace, AllProperties.size())),
                       std::move(fresh));
  // The replacement takes the old index, and must be in place before resolve uses `position`.
  items_.insert(items_.begin() + position, created);
  created->Inherit(parent);
  if (parent != nullptr && parent->Tag.symbol == tsTABLE && position > 0) {
    const int parentIndex = indexOf(parent);
    if (parentIndex >= 0 && parentIndex < position)
      created->SetProperty(propTextAlign, items_[position - 1]->Values[propTextAlign]);
  }
  resolve(*created, position, tag, attributes);
  // The elements above still carry values from the old one, so they are refilled bottom up.
  for (int i = position + 1; i < Count(); ++i) items_[i]->FillUnassignedFrom(*items_[i - 1]);
  return created;
}

void TrvTagStack::ReleaseClosed(const std::function<bool(const TrvTagProperties*)>& inUse) {
  if (closed_.empty()) return;
  std::vector<const TProperties*> released;
  std::erase_if(closed_, [&](TrvTagProperties* element) {
    if (inUse(element)) return false;
    released.push_back(element);
    return true;
  });
  if (released.empty()) return;
  // Sorted by address so that the pass over all elements can use a binary search for each.
  std::sort(released.begin(), released.end());
  constexpr size_t kSpareElements = 32;
  std::erase_if(AllProperties, [&](std::unique_ptr<TrvTagProperties>& element) {
    if (!std::binary_search(released.begin(), released.end(), static_cast<const TProperties*>(element.get())))
      return false;
    // Moving the pointer out leaves an empty one to erase, so the element survives as a spare.
    // With 40 released and no spares yet, 32 are kept and 8 freed.
    if (spare_.size() < kSpareElements) spare_.push_back(std::move(element));
    return true;
  });
}

// Ends the life of every element, the base one included, so pointers obtained from Push, PushCopy
// or Reopen are dead afterwards.
void TrvTagStack::Clear() {
  items_.clear();
  closed_.clear();
  AllProperties.clear();
  spare_.clear();
}

}  // namespace vd::oldhtml

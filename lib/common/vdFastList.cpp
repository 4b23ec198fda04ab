/*
 * Stores names as paths through a tree of nodes, one character per level, with the value kept in
 * the node reached before the last character. Each node has two arrays, children and values, that
 * cover just the span of characters used so far and grow as names are added. Add and Find pass
 * every character through the same key function, so both take the same path. A stored 0 means "no
 * value" throughout.
 */
#include "lib/common/vdFastList.h"

#include <algorithm>
#include <utility>

namespace vd {

// An array indexed by character over low..high; an empty range is low 255, high 0 without an array.
template <class T>
struct TFastListItem::Range {
  int low = 255;
  int high = 0;
  std::unique_ptr<T[]> entries;

  bool empty() const { return low > high; }
  int size() const { return empty() ? 0 : high - low + 1; }

  T* find(unsigned char c) {
    return (c < low || c > high) ? nullptr : &entries[c - low];
  }
  const T* find(unsigned char c) const {
    return (c < low || c > high) ? nullptr : &entries[c - low];
  }

  // Entries keep their characters; those outside the new range are dropped.
  void setRange(int newLow, int newHigh) {
    if (newLow == low && newHigh == high) return;
    // The empty range has one fixed form, 255 and 0, so that the loop below runs zero times for it
    // and never touches the null array.
    if (newLow > newHigh) {
      entries.reset();
      low = 255;
      high = 0;
      return;
    }
    auto resized = std::make_unique<T[]>(static_cast<size_t>(newHigh - newLow + 1));  // value-initialised
    // Only the overlap of both ranges moves. Growing 66..68 to 65..68 makes four entries, and the
    // one for 66 goes from index 0 to index 1.
    for (int c = std::max(low, newLow); c <= std::min(high, newHigh); ++c) {
      resized[c - newLow] = std::move(entries[c - low]);
    }
    entries = std::move(resized);
    low = newLow;
    high = newHigh;
  }

  // Widens the range to take in c if needed. That replaces the array, so a reference returned
  // earlier is invalid after a later call.
  T& slot(unsigned char c) {
    if (empty()) {
      setRange(c, c);
    } else {
      setRange(std::min<int>(low, c), std::max<int>(high, c));
    }
    return entries[c - low];
  }
};

// ---- TFastListItem ----------------------------------------------------------------------------------------

TFastListItem::TFastListItem() : children_(std::make_unique<Range<std::unique_ptr<TFastListItem>>>()) {}

// Defined here because destroying the members needs the complete Range type, which the header only
// declares.
TFastListItem::~TFastListItem() = default;

TFastListItem* TFastListItem::AddChild(unsigned char c, uint32_t value) {
  auto& child = children_->slot(c);
  if (!child) child = std::make_unique<TFastListItem>();
  if (value != 0) SetValue(c, value);
  // The node itself is on the heap, so this pointer stays valid when the child array is
  // re-allocated for further characters.
  return child.get();
}

void TFastListItem::SetValue(unsigned char c, uint32_t value) {
  if (!values_) values_ = std::make_unique<Range<uint32_t>>();
  uint32_t& stored = values_->slot(c);
  if (stored == 0) stored = value;
}

uint32_t TFastListItem::GetValue(unsigned char c) const {
  if (!values_) return 0;
  const uint32_t* stored = values_->find(c);
  return stored ? *stored : 0;
}

TFastListItem* TFastListItem::GetChild(unsigned char c) const {
  const auto* child = children_->find(c);
  return child ? child->get() : nullptr;
}

// Limits are clamped to 0..255 first, so a range wholly above 255 ends up with low > high and
// empties the array. Children that fall outside are destroyed with their subtrees; the values
// stay.
void TFastListItem::SetRange(int low, int high) {
  children_->setRange(std::max(low, 0), std::min(high, 255));
}

int TFastListItem::Low() const { return children_->low; }

int TFastListItem::High() const { return children_->high; }

int64_t TFastListItem::ArraySize() const {
  return static_cast<int64_t>(children_->size()) * static_cast<int64_t>(sizeof(TFastListItem*));
}

void TFastListItem::Clear() {
  children_->setRange(255, 0);
  ClearValues();
}

void TFastListItem::ClearValues() { values_.reset(); }

// ---- TFastList --------------------------------------------------------------------------------------------

TFastList::TFastList(bool caseSensitive, uint32_t mask)
    : root_(std::make_unique<TFastListItem>()), caseSensitive_(caseSensitive), mask_(mask) {}

unsigned char TFastList::key(char c) const {
  // Plain char may be signed, so bytes above 127 must become unsigned before they are compared or
  // used as an index.
  const auto u = static_cast<unsigned char>(c);
  return (!caseSensitive_ && u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

bool TFastList::Add(std::string_view name, uint32_t value) {
  if (name.empty() || name.size() > 255 || (value | mask_) == 0) return false;
  TFastListItem* node = root_.get();
  for (size_t i = 0; i + 1 < name.size(); ++i) node = node->AddChild(key(name[i]), 0);
  // "AB" puts its value under B in the node for A, while "A" has its value in the root, so a name
  // and its prefix do not collide.
  node->AddChild(key(name.back()), value | mask_);
  return true;
}

bool TFastList::Find(std::string_view name, uint32_t& value) const {
  value = 0;
  if (name.empty()) return false;
  const TFastListItem* node = root_.get();
  for (size_t i = 0; i + 1 < name.size() && node != nullptr; ++i) node = node->GetChild(key(name[i]));
  if (node == nullptr) return false;
  const uint32_t stored = node->GetValue(key(name.back()));
  if (stored == 0) return false;
  // Undoes the OR done in Add: with mask 0x80000000, the value 5 is stored as 0x80000005 and comes
  // back as 5.
  value = stored ^ mask_;
  return true;
}

}  // namespace vd

/*
 * Keeps a growable array of untyped pointers in a malloc block and reports items that enter or
 * leave through Notify, which the owning list uses to destroy objects. Count and capacity are
 * separate: adding grows the block through SetCapacity when it is full, while Delete only closes
 * the gap and keeps the memory. Clear, Remove, Pack and a shrinking SetCount all remove through
 * Delete, so its notification reaches each non-null item they drop. Index and size errors raise
 * EListError before the array is touched.
 */
#include "lib/common/vdRtlLists.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace vd {

std::string formatListMessage(const char* format, int64_t value) {
  std::string message(format);
  const auto at = message.find("%d");
  if (at != std::string::npos) message.replace(at, 2, std::to_string(value));
  return message;
}

// Small lists grow in fixed steps, large ones by a quarter: from empty, the capacities run 4, 8,
// 12, 28, 44, 60, 76, 95.
int listGrowDelta(int capacity) {
  if (capacity > 64) return capacity / 4;
  if (capacity > 8) return 16;
  return 4;
}

void* resizeListArray(void* items, int capacity, size_t elementSize) {
  if (capacity == 0) {
    std::free(items);
    return nullptr;
  }
  // A failed realloc leaves the old block valid, and SetCapacity stores pointer and capacity only
  // after this returns, so the list survives bad_alloc unchanged.
  void* resized = std::realloc(items, static_cast<size_t>(capacity) * elementSize);
  if (resized == nullptr) throw std::bad_alloc();
  return resized;
}

// ---- TList ------------------------------------------------------------------------------------------------

TList::~TList() {
  Clear();
  std::free(items_);
}

void TList::Error(const char* format, int64_t value) const { throw EListError(formatListMessage(format, value)); }

void TList::checkIndex(int index) const {
  if (index < 0 || index >= count_) Error(SListIndexError, index);
}

void TList::Grow() { SetCapacity(capacity_ + listGrowDelta(capacity_)); }

void TList::Notify(void*, TListNotification) {}

TList& TList::Expand() {
  if (count_ == capacity_) Grow();
  return *this;
}

int TList::Add(void* item) {
  const int index = count_;
  if (count_ == capacity_) Grow();
  items_[index] = item;
  ++count_;
  if (item != nullptr) Notify(item, lnAdded);
  return index;
}

void TList::Insert(int index, void* item) {
  // An index equal to the count is allowed and appends.
  if (index < 0 || index > count_) Error(SListIndexError, index);
  if (count_ == capacity_) Grow();
  std::memmove(items_ + index + 1, items_ + index, sizeof(void*) * static_cast<size_t>(count_ - index));
  items_[index] = item;
  ++count_;
  if (item != nullptr) Notify(item, lnAdded);
}

void TList::Delete(int index) {
  checkIndex(index);
  void* item = items_[index];
  // Lowering the count first makes count_ - index the number of items behind the gap: deleting
  // index 1 of 5 moves 3 pointers.
  --count_;
  std::memmove(items_ + index, items_ + index + 1, sizeof(void*) * static_cast<size_t>(count_ - index));
  if (item != nullptr) Notify(item, lnDeleted);
}

int TList::Remove(void* item) {
  const int index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

// Does not go through Delete, because lnDeleted would make an owning list destroy the object that
// is handed back to the caller.
void* TList::Extract(void* item) {
  const int index = IndexOf(item);
  if (index < 0) return nullptr;
  void* found = items_[index];
  --count_;
  std::memmove(items_ + index, items_ + index + 1, sizeof(void*) * static_cast<size_t>(count_ - index));
  Notify(found, lnExtracted);
  return found;
}

void TList::Clear() {
  // The count must reach 0 first, since SetCapacity refuses a capacity below the count.
  SetCount(0);
  SetCapacity(0);
}

void* TList::Get(int index) const {
  checkIndex(index);
  return items_[index];
}

void TList::Put(int index, void* item) {
  checkIndex(index);
  void* old = items_[index];
  // Without this exit, an owning list would destroy the object it still holds.
  if (item == old) return;
  items_[index] = item;
  if (old != nullptr) Notify(old, lnDeleted);
  if (item != nullptr) Notify(item, lnAdded);
}

int TList::IndexOf(const void* item) const {
  for (int i = 0; i < count_; ++i) {
    if (items_[i] == item) return i;
  }
  return -1;
}

void TList::Exchange(int index1, int index2) {
  checkIndex(index1);
  checkIndex(index2);
  std::swap(items_[index1], items_[index2]);
}

// newIndex is the item's final position: moving 1 to 3 in A B C D gives A C D B.
void TList::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  checkIndex(curIndex);
  checkIndex(newIndex);
  void* item = items_[curIndex];
  if (curIndex < newIndex) {
    std::memmove(items_ + curIndex, items_ + curIndex + 1, sizeof(void*) * static_cast<size_t>(newIndex - curIndex));
  } else {
    std::memmove(items_ + newIndex + 1, items_ + newIndex, sizeof(void*) * static_cast<size_t>(curIndex - newIndex));
  }
  items_[newIndex] = item;
}

void TList::Pack() {
  // Runs backwards so that the shift in Delete only moves slots already examined.
  for (int i = count_ - 1; i >= 0; --i) {
    if (items_[i] == nullptr) Delete(i);
  }
}

void TList::Sort(const TListSortCompare& compare) {
  if (count_ < 2 || !compare) return;
  // A merge sort never reads outside the array, even when the comparison contradicts itself.
  std::stable_sort(items_, items_ + count_, [&](void* a, void* b) { return compare(a, b) < 0; });
}

void TList::SetCount(int newCount) {
  if (newCount < 0 || newCount > MaxListSize) Error(SListCountError, newCount);
  if (newCount > capacity_) SetCapacity(newCount);
  if (newCount > count_) {
    // realloc leaves new slots uninitialized, so they are set to null, without notification.
    std::fill(items_ + count_, items_ + newCount, nullptr);
    count_ = newCount;
    return;
  }
  while (count_ > newCount) Delete(count_ - 1);
}

void TList::SetCapacity(int newCapacity) {
  if (newCapacity < count_ || newCapacity > MaxListSize) Error(SListCapacityError, newCapacity);
  if (newCapacity == capacity_) return;
  items_ = static_cast<void**>(resizeListArray(items_, newCapacity, sizeof(void*)));
  capacity_ = newCapacity;
}

// ---- TObjectList ------------------------------------------------------------------------------------------

TObjectList::~TObjectList() { Clear(); }

void TObjectList::Notify(void* item, TListNotification action) {
  // Extracted items stay alive. The destructor of TObjectList has to call Clear itself, because by
  // the time the base destructor runs, virtual calls no longer reach this override.
  if (ownsObjects_ && action == lnDeleted) delete static_cast<TObject*>(item);
  TList::Notify(item, action);
}

}  // namespace vd

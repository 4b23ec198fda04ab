/*
 * Ends the life of reference-counted objects and keeps a list of interface references that threads
 * can share. List operations read and change the vector under one recursive lock, so one may call
 * another while holding it, as Last calls Get and Remove calls IndexOf. Indexes are checked under
 * that same lock. Clear, Delete and Remove carry the dropped references out of the locked region
 * before releasing them.
 */
#include "lib/common/vdInterfaces.h"

#include <algorithm>

#include "lib/common/vdRtlLists.h"

namespace vd {

void TInterfaceRefCount::CheckUnreferenced() const {
  if (Value() != 0) throw EInvalidPointer(SInvalidPointer);
}

int32_t TInterfacedObject::_Release() noexcept {
  // The count is kept in a local because refCount_ is gone once the object has deleted itself.
  int32_t count = refCount_.Release();
  if (count == 0) delete this;
  return count;
}

void TInterfacedObject::Free() {
  // Checked first: deleting an object that is still held would leave its references dangling.
  refCount_.CheckUnreferenced();
  delete this;
}

// --- TInterfaceList -------------------------------------------------------------------------------------

void TInterfaceList::checkIndex(int index) const {
  // Callers hold the lock, or the size could change between this check and the access. In an empty
  // list no index passes.
  if (index < 0 || index >= static_cast<int>(items_.size()))
    throw EListError(formatListMessage(SListIndexError, index));
}

IntfPtr<IInterface> TInterfaceList::Get(int index) const {
  Guard guard(lock_);
  checkIndex(index);
  // The returned copy takes its count under the lock, so the object survives another thread
  // deleting the entry.
  return items_[static_cast<size_t>(index)];
}

int TInterfaceList::Capacity() const {
  Guard guard(lock_);
  return static_cast<int>(items_.capacity());
}

int TInterfaceList::Count() const {
  Guard guard(lock_);
  return static_cast<int>(items_.size());
}

void TInterfaceList::Put(int index, const IntfPtr<IInterface>& item) {
  Guard guard(lock_);
  checkIndex(index);
  items_[static_cast<size_t>(index)] = item;
}

void TInterfaceList::SetCapacity(int newCapacity) {
  Guard guard(lock_);
  if (newCapacity < static_cast<int>(items_.size()) || newCapacity > MaxListSize)
    throw EListError(formatListMessage(SListCapacityError, newCapacity));
  if (newCapacity > static_cast<int>(items_.capacity())) {
    items_.reserve(static_cast<size_t>(newCapacity));
  } else if (newCapacity < static_cast<int>(items_.capacity())) {
    // reserve cannot shrink a vector, so the references move into a smaller one; moving leaves
    // their counts alone.
    std::vector<IntfPtr<IInterface>> smaller;
    smaller.reserve(static_cast<size_t>(newCapacity));
    for (auto& item : items_) smaller.push_back(std::move(item));
    items_.swap(smaller);
  }
}

void TInterfaceList::SetCount(int newCount) {
  Guard guard(lock_);
  if (newCount < 0 || newCount > MaxListSize) throw EListError(formatListMessage(SListCountError, newCount));
  // Growing appends nil references; shrinking releases those at the end.
  items_.resize(static_cast<size_t>(newCount));
}

void TInterfaceList::Clear() {
  // The references are released after the lock is left: a released object may use the list in its
  // destructor.
  std::vector<IntfPtr<IInterface>> old;
  {
    Guard guard(lock_);
    old.swap(items_);
  }
}

void TInterfaceList::Delete(int index) {
  // Declared before the guard, so it is destroyed after the guard: the object's destructor then
  // runs outside this call's lock.
  IntfPtr<IInterface> old;
  Guard guard(lock_);
  checkIndex(index);
  old = std::move(items_[static_cast<size_t>(index)]);
  items_.erase(items_.begin() + index);
}

void TInterfaceList::Exchange(int index1, int index2) {
  Guard guard(lock_);
  checkIndex(index1);
  checkIndex(index2);
  items_[static_cast<size_t>(index1)].swap(items_[static_cast<size_t>(index2)]);
}

IntfPtr<IInterface> TInterfaceList::First() const { return Get(0); }

IntfPtr<IInterface> TInterfaceList::Last() const {
  // Held over both the size and Get, so no other thread can shorten the list in between. An empty
  // list asks for index -1, which raises.
  Guard guard(lock_);
  return Get(static_cast<int>(items_.size()) - 1);
}

int TInterfaceList::IndexOf(const IntfPtr<IInterface>& item) const {
  Guard guard(lock_);
  // Compares addresses, not contents; nil finds the first nil entry.
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

int TInterfaceList::Add(const IntfPtr<IInterface>& item) {
  Guard guard(lock_);
  if (static_cast<int>(items_.size()) >= MaxListSize)
    throw EListError(formatListMessage(SListCountError, MaxListSize + 1));
  items_.push_back(item);
  return static_cast<int>(items_.size()) - 1;
}

void TInterfaceList::Insert(int index, const IntfPtr<IInterface>& item) {
  Guard guard(lock_);
  if (index < 0 || index > static_cast<int>(items_.size()))
    throw EListError(formatListMessage(SListIndexError, index));
  items_.insert(items_.begin() + index, item);
}

int TInterfaceList::Remove(const IntfPtr<IInterface>& item) {
  // Outlives the guard, as in Delete.
  IntfPtr<IInterface> old;
  Guard guard(lock_);
  int index = IndexOf(item);
  if (index >= 0) {
    old = std::move(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
  }
  return index;
}

void TInterfaceList::sortItems(const TInterfaceCompare& compare) {
  Guard guard(lock_);
  using Item = IntfPtr<IInterface>;
  // The comparison should judge only its two arguments: entries may be nil for a moment while the
  // sort moves them.
  std::stable_sort(items_.begin(), items_.end(), [&](const Item& a, const Item& b) { return compare(a, b) < 0; });
}

}  // namespace vd

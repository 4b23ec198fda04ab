/*
 * Holds integers in two ways: TIntegerList keeps them by value in a vector, while TInteger2List
 * keeps each with a pointer in a heap record that the list owns. Searches run front to back and
 * answer the first match or -1. Records leaving a TInteger2List pass through Notify, which frees
 * them.
 */
#include "lib/common/commonLists.h"

#include <algorithm>
#include <memory>

namespace vd {

// --- TIntegerList ---------------------------------------------------------------------------------------

void TIntegerList::checkIndex(int index) const {
  if (index < 0 || index >= GetCount()) throw EListError(formatListMessage(SListIndexError, index));
}

int32_t TIntegerList::GetItem(int index) const {
  checkIndex(index);
  return items_[static_cast<size_t>(index)];
}

void TIntegerList::SetItem(int index, int32_t value) {
  checkIndex(index);
  items_[static_cast<size_t>(index)] = value;
}

int TIntegerList::Add(int32_t value) {
  // Checked before the append, so a full list stays unchanged; the message gives the count that
  // one more item would have needed.
  if (GetCount() >= MaxListSize) throw EListError(formatListMessage(SListCountError, MaxListSize + 1));
  items_.push_back(value);
  return GetCount() - 1;
}

void TIntegerList::Assign(const TIntegerList* other) {
  if (other != nullptr && other != this) items_ = other->items_;
}

void TIntegerList::AssignFrom(const IntfPtr<IvdIntegerList>& other) {
  if (other) Assign(other->GetObject());
}

void TIntegerList::Delete(int index) {
  checkIndex(index);
  items_.erase(items_.begin() + index);
}

int TIntegerList::IndexOf(int32_t value) const {
  auto it = std::find(items_.begin(), items_.end(), value);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TIntegerList::Sort() { std::sort(items_.begin(), items_.end()); }

// --- TInteger2List --------------------------------------------------------------------------------------

TInteger2List::~TInteger2List() { Clear(); }

int32_t TInteger2List::_Release() noexcept {
  int32_t count = refCount_.Release();
  // The count is a local copy because refCount_ is gone once the object has deleted itself.
  if (count == 0) delete this;
  return count;
}

void TInteger2List::Free() {
  refCount_.CheckUnreferenced();
  delete this;
}

int TInteger2List::Add(int32_t value, void* pointer) {
  // The unique_ptr frees the record if TList::Add throws; after success the list owns it, hence
  // the release.
  auto record = std::make_unique<TInteger2Rec>(TInteger2Rec{value, pointer});
  const int index = TList::Add(record.get());
  record.release();
  return index;
}

int TInteger2List::IndexOf(int32_t value, const void* pointer) const {
  for (int i = 0; i < Count(); ++i) {
    const TInteger2Rec* record = GetItem(i);
    if (record->Int == value && record->Ptr == pointer) return i;
  }
  return -1;
}

int TInteger2List::IndexOfInteger(int32_t value) const {
  for (int i = 0; i < Count(); ++i) {
    if (GetItem(i)->Int == value) return i;
  }
  return -1;
}

int TInteger2List::IndexOfPointer(const void* pointer) const {
  for (int i = 0; i < Count(); ++i) {
    if (GetItem(i)->Ptr == pointer) return i;
  }
  return -1;
}

// Frees the record but not what its Ptr points to. The destructor calls Clear itself because from
// TList's destructor this override would no longer be reached.
void TInteger2List::Notify(void* item, TListNotification action) {
  if (action == lnDeleted) delete static_cast<TInteger2Rec*>(item);
  TList::Notify(item, action);
}

}  // namespace vd

/*
 * Stores fixed-size elements in one raw byte array and builds sorted pointer lists, a
 * last-in-first-out list and integer lists on it. Insertions open a zeroed gap with OpenGap and
 * then copy the element in, while SetCount and Delete take elements off before notifying about
 * them. Sorted lists find the place for a new element by binary search, so their order must
 * already hold when Find runs. Sort does nothing while sorted_ is set, so the flag is set after
 * sorting and lifted to sort again.
 */
#include "lib/common/vdLists.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

namespace vd {

static_assert(std::endian::native == std::endian::little, "TIntList writes its array as it lies in memory");

namespace {

// Reorders elements of `size` bytes so that position i holds the element that was at order[i].
void applyOrder(std::byte* items, int size, const std::vector<int>& order) {
  // Sorting needs an untouched source, because a slot may be overwritten before its old element is
  // used. With C, A, B and the order 1, 2, 0 the result is A, B, C.
  std::vector<std::byte> copy(items, items + order.size() * static_cast<size_t>(size));
  for (size_t i = 0; i < order.size(); ++i) {
    std::memcpy(items + i * size, copy.data() + static_cast<size_t>(order[i]) * size, static_cast<size_t>(size));
  }
}

}  // namespace

// ---- TCustomList ------------------------------------------------------------------------------------------

TCustomList::TCustomList(int elementSize) : elementSize_(elementSize) {}

TCustomList::~TCustomList() {
  // The derived part is already gone here, so the Notify reached is the empty one below. A derived
  // class that acts on lnDeleted has to clear the list in its own destructor.
  TCustomList::Clear();
  std::free(items_);
}

void TCustomList::Error(const char* format, int64_t value) const { throw EListError(formatListMessage(format, value)); }

void TCustomList::checkIndex(int index) const {
  if (index < 0 || index >= count_) Error(SListIndexError, index);
}

void* TCustomList::Get(int index) const {
  checkIndex(index);
  // Starts at zero because a narrower element fills only the low bytes: a 4-byte -1 comes back as
  // 0xFFFFFFFF on a 64-bit system. Of an element wider than a pointer only the leading bytes are
  // returned.
  uintptr_t value = 0;
  std::memcpy(&value, ElementAt(index), std::min<size_t>(sizeof value, static_cast<size_t>(elementSize_)));
  return reinterpret_cast<void*>(value);
}

void TCustomList::SetCapacity(int newCapacity) {
  // A capacity below the count would cut off live elements, so the count has to be lowered first.
  if (newCapacity < count_ || newCapacity > MaxListSize) Error(SListCapacityError, newCapacity);
  if (newCapacity == capacity_) return;
  items_ = static_cast<std::byte*>(resizeListArray(items_, newCapacity, static_cast<size_t>(elementSize_)));
  capacity_ = newCapacity;
}

void TCustomList::SetCount(int newCount) {
  if (newCount < 0 || newCount > MaxListSize) Error(SListCountError, newCount);
  if (newCount > capacity_) SetCapacity(newCount);
  if (newCount > count_) {
    // New elements start as zero, which the notifying code takes as empty and passes over.
    std::memset(ElementAt(count_), 0, static_cast<size_t>(newCount - count_) * elementSize_);
    count_ = newCount;
    return;
  }
  // Without notifications the elements need not be read; lowering the count is enough, and the
  // capacity stays.
  if (!notifyOnDelete_) {
    count_ = newCount;
    return;
  }
  // Last first, each element already off the list when its notification runs.
  while (count_ > newCount) {
    void* element = Get(count_ - 1);
    --count_;
    if (element != nullptr) Notify(element, lnDeleted);
  }
}

void TCustomList::Delete(int index) {
  // Get also checks the index, before anything changes.
  void* element = Get(index);
  // Lowered first, so that count_ - index is the number of elements behind the gap: deleting index
  // 1 of 5 moves 3. The list is whole again when Notify runs.
  --count_;
  std::memmove(ElementAt(index), ElementAt(index + 1), static_cast<size_t>(count_ - index) * elementSize_);
  if (element != nullptr) Notify(element, lnDeleted);
}

std::byte* TCustomList::OpenGap(int index) {
  // An index equal to the count is allowed and appends.
  if (index < 0 || index > count_) Error(SListIndexError, index);
  // Growing may move the array, so element addresses are taken only afterwards, and the returned
  // one holds only until the array is resized again.
  if (count_ == capacity_) Grow();
  std::memmove(ElementAt(index + 1), ElementAt(index), static_cast<size_t>(count_ - index) * elementSize_);
  std::memset(ElementAt(index), 0, static_cast<size_t>(elementSize_));
  ++count_;
  return ElementAt(index);
}

// SetCapacity raises when the new size would pass MaxListSize.
void TCustomList::Grow() { SetCapacity(capacity_ + listGrowDelta(capacity_)); }

void TCustomList::Notify(void*, TListNotification) {}

void TCustomList::Clear() {
  // The count goes first, since SetCapacity refuses to go below it.
  SetCount(0);
  SetCapacity(0);
}

// ---- TSortedList ------------------------------------------------------------------------------------------

void TSortedList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  // If a comparison throws, the flag stays false. Switching sorting off leaves the elements where
  // they are.
  if (sorted) Sort(false);
  sorted_ = sorted;
}

// Treats all items as equal; a derived list gives the order by overriding it.
int TSortedList::Compare(int, const void*) const { return 0; }

bool TSortedList::Find(const void* item, int& index) const {
  return listBinarySearch(Count(), duplicates_, [&](int at) { return Compare(at, item); }, index);
}

// The comparison must agree with the order the list is sorted in, or the binary search goes
// astray.
bool TSortedList::FindWith(const void* key, int& index, const TListFindCompare& compare) const {
  return listBinarySearch(Count(), duplicates_, [&](int at) { return compare(Get(at), key); }, index);
}

int TSortedList::Add(void* item) {
  int index = Count();
  // An unsorted list skips the search, so index stays at the count and the item is appended
  // without a duplicate check.
  if (sorted_ && Find(item, index)) {
    // The answer is the place of the item already there; the new one is neither stored nor
    // notified.
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) Error(SDuplicateString, 0);
  }
  InsertItem(index, item);
  return index;
}

void TSortedList::InsertItem(int index, void* item) {
  // Writes just the pointer; the rest of a wider element keeps the zeros from OpenGap.
  std::memcpy(OpenGap(index), &item, sizeof item);
  if (item != nullptr) Notify(item, lnAdded);
}

void TSortedList::Sort(bool descending) {
  // sorted_ promises ascending order to Find, so a descending sort is refused while it is set.
  if (descending && sorted_) Error(SSortedListError, 0);
  if (sorted_ || Count() == 0) return;
  // The elements stay in place while Compare runs, so it always sees the list whole.
  std::vector<int> order(static_cast<size_t>(Count()));
  std::iota(order.begin(), order.end(), 0);
  // Sorts positions instead of elements. Equal items keep their order in both directions, since
  // neither c > 0 nor c < 0 holds for them.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const int c = Compare(a, Get(b));
    return descending ? c > 0 : c < 0;
  });
  applyOrder(ElementAt(0), ElementSize(), order);
}

// ---- TCustomIOList ----------------------------------------------------------------------------------------

int TCustomIOList::Push(void* element) {
  const int index = Count();
  std::memcpy(OpenGap(index), &element, sizeof element);
  // last_ mirrors the top element, so Push, Pop and Clear each have to update it.
  last_ = element;
  return index;
}

void* TCustomIOList::Pop() {
  // A null answer can also be a null element that was pushed; the count tells the two apart.
  if (Count() == 0) return nullptr;
  void* top = Get(Count() - 1);
  DropLast();
  last_ = Count() > 0 ? Get(Count() - 1) : nullptr;
  return top;
}

int TCustomIOList::Compare(int, const void*) const { return 0; }

bool TCustomIOList::Find(const void* item, int& index) const {
  // Searches from the top down, so the most recently pushed match wins; index ends at -1 when
  // there is none.
  for (index = Count() - 1; index >= 0; --index) {
    if (Compare(index, item) == 0) return true;
  }
  return false;
}

bool TCustomIOList::FindWith(const void* key, int& index, const TListFindCompare& compare) const {
  for (index = Count() - 1; index >= 0; --index) {
    if (compare(Get(index), key) == 0) return true;
  }
  return false;
}

void TCustomIOList::Clear() {
  TCustomList::Clear();
  // The base class does not know last_, which would otherwise still point at a dropped element.
  last_ = nullptr;
}

// ---- TIntList ---------------------------------------------------------------------------------------------

TIntList::TIntList(bool is64Bit) : TCustomList(is64Bit ? 8 : 4), is64Bit_(is64Bit) { SetNotifyOnDelete(false); }

int64_t TIntList::Get(int index) const {
  checkIndex(index);
  if (is64Bit_) {
    int64_t value;
    std::memcpy(&value, ElementAt(index), sizeof value);
    return value;
  }
  // Read as signed and then widened, so a 4-byte -1 stays -1, unlike in TCustomList::Get.
  int32_t value;
  std::memcpy(&value, ElementAt(index), sizeof value);
  return value;
}

void TIntList::checkFits(int64_t value) const {
  // Cutting the value down would store another number, and in a sorted list at the wrong place.
  if (!is64Bit_ && (value < INT32_MIN || value > INT32_MAX)) Error(SListPrecisionError, 64);
}

void TIntList::store(int index, int64_t value) {
  if (is64Bit_) {
    std::memcpy(ElementAt(index), &value, sizeof value);
  } else {
    // Does not check the range: callers pass values that went through checkFits or came from this
    // list.
    const auto narrow = static_cast<int32_t>(value);
    std::memcpy(ElementAt(index), &narrow, sizeof narrow);
  }
}

void TIntList::Insert(int index, int64_t value) {
  // Checked before the gap opens, so a refused value leaves the list unchanged.
  checkFits(value);
  OpenGap(index);
  store(index, value);
}

void TIntList::Exchange(int index1, int index2) {
  // Both reads check their index before either write.
  const int64_t first = Get(index1);
  const int64_t second = Get(index2);
  store(index1, second);
  store(index2, first);
}

void TIntList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  if (sorted) Sort(false);
  sorted_ = sorted;
}

void TIntList::Sort(bool descending) {
  if (descending && sorted_) Error(SSortedListError, 0);
  if (sorted_ || Count() < 2) return;
  const auto sortArray = [&](auto* values) {
    if (descending) {
      // Equal integers cannot be told apart, so the sort need not be stable.
      std::sort(values, values + Count(), [](auto a, auto b) { return a > b; });
    } else {
      std::sort(values, values + Count());
    }
  };
  if (is64Bit_) {
    sortArray(reinterpret_cast<int64_t*>(ElementAt(0)));
  } else {
    sortArray(reinterpret_cast<int32_t*>(ElementAt(0)));
  }
}

bool TIntList::Find(int& index, int64_t value) const {
  return listBinarySearch(
      Count(), duplicates_,
      [&](int at) {
        const int64_t element = Get(at);
        // Gives -1, 0 or 1 without subtracting the values, which could overflow: element 3 against
        // value 7 gives 0 - 1 = -1.
        return (element > value) - (element < value);
      },
      index);
}

int TIntList::IndexOf(int64_t value) const {
  if (sorted_) {
    int index = 0;
    return Find(index, value) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i) {
    if (Get(i) == value) return i;
  }
  return -1;
}

int TIntList::Add(int64_t value) {
  checkFits(value);
  int index = Count();
  if (sorted_ && Find(index, value)) {
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) Error(SDuplicateString, 0);
  }
  Insert(index, value);
  return index;
}

void TIntList::Assign(const TIntList* other) {
  // Clearing first would empty the source when a list is assigned to itself.
  if (other == this) return;
  Clear();
  // Going through Add keeps this list's own width, order and duplicate rule; a null source just
  // leaves the list empty.
  if (other != nullptr) AddList(*other);
}

void TIntList::AddList(const TIntList& other) {
  // Read once, so that adding a list to itself comes to an end.
  const int count = other.Count();
  for (int i = 0; i < count; ++i) Add(other.Get(i));
}

bool TIntList::Equals(const TIntList& other) const {
  if (Count() != other.Count()) return false;
  if (Count() == 0) return true;
  // Equal widths allow a byte comparison; otherwise Get widens both sides, so a 32-bit 5 equals a
  // 64-bit 5.
  if (is64Bit_ == other.is64Bit_) {
    return std::memcmp(ElementAt(0), other.ElementAt(0), static_cast<size_t>(Count()) * ElementSize()) == 0;
  }
  for (int i = 0; i < Count(); ++i) {
    if (Get(i) != other.Get(i)) return false;
  }
  return true;
}

void TIntList::SaveToStream(TStream& stream) const {
  // The layout is a width byte, a 4-byte count and the raw values: three 32-bit values take 1 + 4
  // + 12 = 17 bytes. LoadFromStream reads the same order.
  const uint8_t flag = is64Bit_ ? 1 : 0;
  const int32_t count = Count();
  stream.WriteBuffer(&flag, sizeof flag);
  stream.WriteBuffer(&count, sizeof count);
  if (count > 0) stream.WriteBuffer(ElementAt(0), static_cast<int64_t>(count) * ElementSize());
}

void TIntList::LoadFromStream(TStream& stream) {
  uint8_t flag = 0;
  stream.ReadBuffer(&flag, sizeof flag);
  const bool stream64 = flag != 0;
  // Values are not converted between widths; the error carries the width found in the stream.
  if (stream64 != is64Bit_) Error(SListPrecisionError, stream64 ? 64 : 32);
  int32_t count = 0;
  stream.ReadBuffer(&count, sizeof count);
  if (count < 0 || count > MaxListSize) Error(SListCountError, count);
  const int64_t bytes = static_cast<int64_t>(count) * ElementSize();
  // The size is checked before anything is allocated, and the values are read before the list changes.
  if (stream.Size() - stream.Position() < bytes) throw EReadError("Stream read error");
  std::vector<std::byte> values(static_cast<size_t>(bytes));
  if (bytes > 0) stream.ReadBuffer(values.data(), bytes);
  SetCount(0);
  SetCount(count);
  if (bytes > 0) std::memcpy(ElementAt(0), values.data(), values.size());
  // The stream's values may be in any order, so a sorted list sorts them again.
  if (sorted_ && count > 1) {
    sorted_ = false;
    Sort(false);
    sorted_ = true;
  }
}

}  // namespace vd

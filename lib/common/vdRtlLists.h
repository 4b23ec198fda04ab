// The run time's pointer lists: TList (an array of pointers with a notification hook that descendants use to
// free their items) and TObjectList (a TList that may own TObjects), with the list constants and errors that
// every list of the code base shares. Use them where the system's classes derive from the class library's
// lists; plain C++ code may as well use std::vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdSystem.h"

namespace vd {

// The largest number of items a list holds (the run time's MaxListSize).
inline constexpr int MaxListSize = 0x7FFFFFF;

// Why a descendant's Notify is called.
enum TListNotification : int { lnAdded = 0, lnExtracted = 1, lnDeleted = 2 };

// What a sorted list does with an item equal to one it holds.
enum TDuplicates : int { dupIgnore = 0, dupAccept = 1, dupError = 2 };

// The run time's list messages; the %d ones are formatted with the offending number.
inline constexpr const char* SListIndexError = "List index out of bounds (%d)";
inline constexpr const char* SListCapacityError = "List capacity out of bounds (%d)";
inline constexpr const char* SListCountError = "List count out of bounds (%d)";
inline constexpr const char* SDuplicateString = "String list does not allow duplicates";
inline constexpr const char* SSortedListError = "Operation not allowed on sorted list";

// The message with its one "%d" replaced by the value (a message without "%d" is returned unchanged).
std::string formatListMessage(const char* format, int64_t value);

// The number of items a full list of the given capacity grows by: a quarter above 64, 16 from 9 to 64,
// 4 up to 8.
int listGrowDelta(int capacity);

// The run time's search by halves over count sorted elements; compareAt(i) compares element i with the key.
// True when found, with index at the match (with dupAccept the first of equal elements); otherwise false,
// with index at the place that keeps the order.
template <class CompareAt>
bool listBinarySearch(int count, TDuplicates duplicates, const CompareAt& compareAt, int& index) {
  bool found = false;
  int low = 0;
  int high = count - 1;
  while (low <= high) {
    const int mid = low + (high - low) / 2;
    const int c = compareAt(mid);
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
      if (c == 0) {
        found = true;
        if (duplicates != dupAccept) low = mid;
      }
    }
  }
  index = low;
  return found;
}

// Re-allocates a list's array to capacity elements of elementSize bytes (frees it for 0); raises
// std::bad_alloc and leaves the array as it was when memory runs out.
void* resizeListArray(void* items, int capacity, size_t elementSize);

// Objects and small integers share the lists' pointer slots, as they do in the class library.
inline void* objectFromInt(intptr_t value) { return reinterpret_cast<void*>(value); }
inline intptr_t objectToInt(const void* object) { return reinterpret_cast<intptr_t>(object); }

// Compares two items: negative, 0 or positive.
using TListSortCompare = std::function<int(void* item1, void* item2)>;

// An array of pointers. Notify sees every item that enters (lnAdded) or leaves the list (lnExtracted by
// Extract, lnDeleted otherwise); nil items are not notified. Index errors raise EListError.
// A descendant that frees items in Notify must call Clear() in its own destructor: the base destructor
// cannot reach the override any more.
class TList : public TObject {
 public:
  TList() = default;
  TList(const TList&) = delete;
  TList& operator=(const TList&) = delete;
  ~TList() override;

  int Add(void* item);
  void Insert(int index, void* item);
  void Delete(int index);
  // Removes the first occurrence; answers its former index, or -1 when the item is absent.
  int Remove(void* item);
  // Takes the first occurrence out without deleting it (lnExtracted); answers the item, nil when absent.
  void* Extract(void* item);
  virtual void Clear();

  void* Get(int index) const;
  void Put(int index, void* item);
  void* First() const { return Get(0); }
  void* Last() const { return Get(count_ - 1); }
  int IndexOf(const void* item) const;

  void Exchange(int index1, int index2);
  // Takes the item at curIndex out and puts it back at newIndex, without notifications.
  void Move(int curIndex, int newIndex);
  // Removes every nil item.
  void Pack();
  // Sorts with the comparison; the order of equal items is kept.
  void Sort(const TListSortCompare& compare);

  int Count() const { return count_; }
  void SetCount(int newCount);
  int Capacity() const { return capacity_; }
  void SetCapacity(int newCapacity);
  // Grows the capacity when the list is full.
  TList& Expand();
  // The items in order (count of them); valid until the list changes.
  void* const* List() const { return items_; }

 protected:
  virtual void Grow();
  virtual void Notify(void* item, TListNotification action);
  [[noreturn]] virtual void Error(const char* format, int64_t value) const;

 private:
  void checkIndex(int index) const;

  void** items_ = nullptr;
  int count_ = 0;
  int capacity_ = 0;
};

// A TList of TObjects that deletes its items as they leave it while it owns them (the default); Extract
// hands an item back without deleting it.
class TObjectList : public TList {
 public:
  explicit TObjectList(bool ownsObjects = true) : ownsObjects_(ownsObjects) {}
  ~TObjectList() override;

  int Add(TObject* object) { return TList::Add(object); }
  void Insert(int index, TObject* object) { TList::Insert(index, object); }
  TObject* Get(int index) const { return static_cast<TObject*>(TList::Get(index)); }
  void Put(int index, TObject* object) { TList::Put(index, object); }
  int IndexOf(const TObject* object) const { return TList::IndexOf(object); }
  int Remove(TObject* object) { return TList::Remove(object); }
  TObject* Extract(TObject* object) { return static_cast<TObject*>(TList::Extract(object)); }

  bool OwnsObjects() const { return ownsObjects_; }
  void SetOwnsObjects(bool owns) { ownsObjects_ = owns; }

 protected:
  void Notify(void* item, TListNotification action) override;

 private:
  bool ownsObjects_;
};

}  // namespace vd

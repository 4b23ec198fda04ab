// Light array lists for the text readers (tag stacks, attribute lists, CSS property sets, symbol lists):
// TCustomList (elements of one fixed size in one array), TSortedList (pointers kept in order by a virtual
// comparison), TCustomIOList and TStack (push and pop, searched from the top) and TIntList (32- or 64-bit
// integers that save themselves to a stream). Range errors raise EListError with the run time's messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "lib/common/vdRtlLists.h"
#include "lib/common/vdStreams.h"
#include "lib/common/vdSystem.h"

namespace vd {

// "List precision do not conform (%d)": a stream of 32- or 64-bit values for a list of the other kind.
inline constexpr const char* SListPrecisionError = "List precision do not conform (%d)";

// Compares a list element with a key: negative, 0 or positive. Used by FindWith in place of the list's own
// Compare; capture whatever context the comparison needs.
using TListFindCompare = std::function<int(void* element, const void* key)>;

// Elements of ElementSize bytes (one pointer unless a subclass says otherwise) in one array that grows by a
// quarter of its capacity above 64 elements. Elements that leave the list by Delete, or by SetCount while
// NotifyOnDelete is set, are passed to Notify (lnDeleted) unless nil, so that subclasses owning them can
// free them there; such a subclass must call Clear() in its own destructor, since the base destructor
// cannot reach the override any more.
class TCustomList : public TObject {
 public:
  TCustomList() : TCustomList(sizeof(void*)) {}
  TCustomList(const TCustomList&) = delete;
  TCustomList& operator=(const TCustomList&) = delete;
  ~TCustomList() override;

  // The element as a pointer-sized value (its first bytes, zero-extended when it is smaller).
  void* Get(int index) const;
  int Count() const { return count_; }
  // Below 0 or above MaxListSize: "List count out of bounds (%d)". New elements are zero-filled.
  void SetCount(int newCount);
  int Capacity() const { return capacity_; }
  // Below the count or above MaxListSize: "List capacity out of bounds (%d)".
  void SetCapacity(int newCapacity);
  void Delete(int index);
  // Empties the list and frees the array.
  virtual void Clear();

  int ElementSize() const { return elementSize_; }
  // Whether shrinking the count notifies the removed elements (the "owns items" flag); on by default.
  bool NotifyOnDelete() const { return notifyOnDelete_; }
  void SetNotifyOnDelete(bool notify) { notifyOnDelete_ = notify; }

 protected:
  explicit TCustomList(int elementSize);

  virtual void Grow();
  virtual void Notify(void* element, TListNotification action);
  [[noreturn]] virtual void Error(const char* format, int64_t value) const;

  // The storage of the element at an index the caller has checked.
  std::byte* ElementAt(int index) const { return items_ + static_cast<size_t>(index) * elementSize_; }
  // Opens a zero-filled gap at index (0 to count), growing when full, and answers its storage.
  std::byte* OpenGap(int index);
  // Takes the last element off without notifying it.
  void DropLast() { --count_; }
  void checkIndex(int index) const;

 private:
  std::byte* items_ = nullptr;
  int elementSize_;
  int count_ = 0;
  int capacity_ = 0;
  bool notifyOnDelete_ = true;
};

// Pointers kept in the order of the virtual Compare once Sorted is on; Find searches by halves.
class TSortedList : public TCustomList {
 public:
  TSortedList() = default;

  bool Sorted() const { return sorted_; }
  // Turning it on sorts ascending first.
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }

  // Unsorted: appends. Sorted: inserts in order; an equal element already held is kept (dupIgnore: its
  // index is answered and the item is not added), accepted before the first equal one (dupAccept) or
  // refused with "String list does not allow duplicates".
  int Add(void* item);
  // Moves the tail up, stores the item and notifies it (lnAdded) unless nil.
  virtual void InsertItem(int index, void* item);
  // The element at index against an item: negative, 0 or positive; 0 in the base.
  virtual int Compare(int index, const void* item) const;
  // Binary search: true when found, with index at the match (the first of equal elements with dupAccept);
  // otherwise false, with index at the place that keeps the order.
  virtual bool Find(const void* item, int& index) const;
  bool FindWith(const void* key, int& index, const TListFindCompare& compare) const;
  // Sorts unless the list is marked sorted; descending on a sorted list raises "Operation not allowed on
  // sorted list".
  virtual void Sort(bool descending);

 private:
  bool sorted_ = false;
  TDuplicates duplicates_ = dupAccept;
};

// A list used as a stack: Push on top, Pop from the top, Find from the top down. Neither notifies.
class TCustomIOList : public TCustomList {
 public:
  TCustomIOList() = default;

  // Appends the element, makes it Last and answers its index.
  int Push(void* element);
  // Takes the top element off and answers it; nil when the list is empty.
  void* Pop();
  // The top element, nil when the list is empty.
  void* Last() const { return last_; }

  // The element at index against an item; 0 in the base.
  virtual int Compare(int index, const void* item) const;
  // From the top (count - 1) down: true with the index of the first element that compares equal;
  // otherwise false and -1.
  virtual bool Find(const void* item, int& index) const;
  bool FindWith(const void* key, int& index, const TListFindCompare& compare) const;
  void Clear() override;

 private:
  void* last_ = nullptr;
};

class TStack : public TCustomIOList {};

// Signed integers of 32 or 64 bits, sorted or not. Stream form: one byte 64-bit flag, the count as 4 bytes
// and the values, all little-endian. A 32-bit list refuses values outside 32 bits with "List precision do
// not conform (64)".
class TIntList : public TCustomList {
 public:
  explicit TIntList(bool is64Bit);

  bool Is64Bit() const { return is64Bit_; }
  // 32-bit values come back sign-extended.
  int64_t Get(int index) const;
  // At index 0 to count.
  void Insert(int index, int64_t value);
  void Exchange(int index1, int index2);

  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }
  void Sort(bool descending);

  // Binary search as TSortedList::Find.
  virtual bool Find(int& index, int64_t value) const;
  // Linear when unsorted, by halves when sorted; -1 when absent.
  int IndexOf(int64_t value) const;
  // As TSortedList::Add.
  int Add(int64_t value);
  // Clear, then the other's values (nothing more for nil).
  virtual void Assign(const TIntList* other);
  // Adds each of the other's values in order, so that a sorted list keeps its order and duplicates rule.
  virtual void AddList(const TIntList& other);
  virtual bool Equals(const TIntList& other) const;
  virtual void SaveToStream(TStream& stream) const;
  // Raises "List precision do not conform (%d)" (the stream's bits) for the other precision, the count
  // error for a count out of range and EReadError for a stream too short, each before the list changes.
  virtual void LoadFromStream(TStream& stream);

 private:
  void store(int index, int64_t value);
  void checkFits(int64_t value) const;

  bool is64Bit_;
  bool sorted_ = false;
  TDuplicates duplicates_ = dupAccept;
};

}  // namespace vd

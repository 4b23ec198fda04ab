// Small lists that modules hand each other: reference-counted integer lists (TIntegerList, TInteger2List),
// a sortable interface list, and lists of method pointers, plain procedures and heap records that free
// their entries as they leave. Index errors are the class library's EListError "List index out of bounds
// (%d)".
#pragma once

#include <cstdint>
#include <vector>

#include "lib/common/vdInterfaces.h"
#include "lib/common/vdMethod.h"
#include "lib/common/vdRtlLists.h"

namespace vd {

class TIntegerList;

class IvdIntegerList : public virtual IInterface {
 public:
  virtual TIntegerList* GetObject() = 0;
  virtual int GetCount() const = 0;
  virtual int32_t GetItem(int index) const = 0;
  virtual void SetItem(int index, int32_t value) = 0;
  virtual int Add(int32_t value) = 0;
  // Copies the other list's items; nothing for nil.
  virtual void Assign(const TIntegerList* other) = 0;
  // Assign from the object behind the interface when it is a TIntegerList; nothing otherwise.
  virtual void AssignFrom(const IntfPtr<IvdIntegerList>& other) = 0;
  virtual void Clear() = 0;
  virtual void Delete(int index) = 0;
  virtual int IndexOf(int32_t value) const = 0;
  // Ascending by signed value.
  virtual void Sort() = 0;
};

class TIntegerList : public TInterfacedObject, public IvdIntegerList {
 public:
  TIntegerList* GetObject() override { return this; }
  int GetCount() const override { return static_cast<int>(items_.size()); }
  int32_t GetItem(int index) const override;
  void SetItem(int index, int32_t value) override;
  int Add(int32_t value) override;
  void Assign(const TIntegerList* other) override;
  void AssignFrom(const IntfPtr<IvdIntegerList>& other) override;
  void Clear() override { items_.clear(); }
  void Delete(int index) override;
  int IndexOf(int32_t value) const override;
  void Sort() override;

 private:
  void checkIndex(int index) const;
  std::vector<int32_t> items_;
};

// One entry of a TInteger2List: it stays at its address while it is in the list.
struct TInteger2Rec {
  int32_t Int;
  void* Ptr;
};

class IvdInteger2List : public virtual IInterface {
 public:
  virtual int Count() const = 0;
  virtual TInteger2Rec* GetItem(int index) const = 0;
  virtual int Add(int32_t value, void* pointer) = 0;
  // Each answers the first match, or -1.
  virtual int IndexOf(int32_t value, const void* pointer) const = 0;
  virtual int IndexOfInteger(int32_t value) const = 0;
  virtual int IndexOfPointer(const void* pointer) const = 0;
  virtual void Clear() = 0;
};

// A TList of heap records (integer, pointer) with its own interlocked reference count: the last released
// reference destroys it; Free raises EInvalidPointer "Invalid pointer operation" while references remain.
class TInteger2List : public TList, public IvdInteger2List {
 public:
  ~TInteger2List() override;

  int32_t _AddRef() noexcept override { return refCount_.AddRef(); }
  int32_t _Release() noexcept override;
  int32_t RefCount() const noexcept { return refCount_.Value(); }
  void Free();

  int Count() const override { return TList::Count(); }
  TInteger2Rec* GetItem(int index) const override { return static_cast<TInteger2Rec*>(Get(index)); }
  int Add(int32_t value, void* pointer) override;
  int IndexOf(int32_t value, const void* pointer) const override;
  int IndexOfInteger(int32_t value) const override;
  int IndexOfPointer(const void* pointer) const override;
  void Clear() override { TList::Clear(); }

 protected:
  void Notify(void* item, TListNotification action) override;

 private:
  TInterfaceRefCount refCount_;
};

class IvdInterfaceList : public virtual IInterfaceList {
 public:
  virtual void Sort(const TInterfaceCompare& compare) = 0;
};

// The class library's interface list that can also sort itself (under its lock).
class TvdInterfaceList : public TInterfaceList, public IvdInterfaceList {
 public:
  void Sort(const TInterfaceCompare& compare) override { sortItems(compare); }
};

// Method pointers, each kept in a heap record that the list frees with the entry.
template <class Signature>
class TMethodList : public TList {
 public:
  using Method = TMethod<Signature>;

  ~TMethodList() override { Clear(); }

  int Add(const Method& method) { return TList::Add(new Method(method)); }
  void GetItem(int index, Method& method) const { method = *static_cast<const Method*>(Get(index)); }

 protected:
  void Notify(void* item, TListNotification action) override {
    TList::Notify(item, action);
    if (action == lnDeleted) delete static_cast<Method*>(item);
  }
};

// Plain procedure addresses; duplicates are kept.
template <class Signature = void()>
class TProcedureList : public TList {
 public:
  using Procedure = Signature*;

  int Add(Procedure procedure) { return TList::Add(toPointer(procedure)); }
  Procedure GetItem(int index) const { return reinterpret_cast<Procedure>(Get(index)); }
  int IndexOf(Procedure procedure) const { return TList::IndexOf(toPointer(procedure)); }
  // Deletes the first occurrence; nothing when the procedure is absent.
  void Remove(Procedure procedure) { TList::Remove(toPointer(procedure)); }

 private:
  static void* toPointer(Procedure procedure) { return reinterpret_cast<void*>(procedure); }
};

// Heap records of one type (created with new). With freeMemory set the list destroys and frees each record
// that is deleted from it; otherwise the records stay their owner's.
template <class T>
class TRecordList : public TList {
 public:
  explicit TRecordList(bool freeMemory = true) : freeMemory_(freeMemory) {}
  ~TRecordList() override { Clear(); }

  int Add(T* record) { return TList::Add(record); }
  T* GetItem(int index) const { return static_cast<T*>(Get(index)); }
  bool FreeMemory() const { return freeMemory_; }

 protected:
  void Notify(void* item, TListNotification action) override {
    if (action == lnDeleted && freeMemory_) delete static_cast<T*>(item);
    TList::Notify(item, action);
  }

 private:
  bool freeMemory_;
};

}  // namespace vd

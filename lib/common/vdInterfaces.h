// Reference-counted interfaces as the run time has them: an object implementing interfaces lives as long as
// interface references (IntfPtr) hold it and frees itself when the last one goes. Interfaces derive
// virtually from IInterface, so one object implements several; Supports asks an object for another one.
// TInterfaceList is the class library's thread-safe list of interface references.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdSystem.h"

namespace vd {

VD_DECLARE_EXCEPTION(EInvalidPointer, Exception);
inline constexpr const char* SInvalidPointer = "Invalid pointer operation";

class IInterface {
 public:
  // Both answer the new count.
  virtual int32_t _AddRef() noexcept = 0;
  virtual int32_t _Release() noexcept = 0;

 protected:
  virtual ~IInterface() = default;
};

// An interface reference: holds one count on the object while it points at it.
template <class T>
class IntfPtr {
 public:
  IntfPtr() = default;
  IntfPtr(std::nullptr_t) {}
  IntfPtr(T* p) : p_(p) { addRef(); }
  IntfPtr(const IntfPtr& other) : p_(other.p_) { addRef(); }
  IntfPtr(IntfPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  IntfPtr(const IntfPtr<U>& other) : p_(other.get()) {
    addRef();
  }
  ~IntfPtr() { release(); }

  IntfPtr& operator=(IntfPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() { IntfPtr().swap(*this); }
  void swap(IntfPtr& other) noexcept { std::swap(p_, other.p_); }

  template <class U>
  bool operator==(const IntfPtr<U>& other) const {
    return p_ == other.get();
  }
  bool operator==(std::nullptr_t) const { return p_ == nullptr; }

 private:
  void addRef() {
    if (p_ != nullptr) p_->_AddRef();
  }
  void release() {
    if (p_ != nullptr) p_->_Release();
  }
  T* p_ = nullptr;
};

// The interface I of the object behind the reference, or nil when it does not implement it.
template <class I, class T>
IntfPtr<I> Supports(T* object) {
  return IntfPtr<I>(dynamic_cast<I*>(object));
}
template <class I, class T>
IntfPtr<I> Supports(const IntfPtr<T>& reference) {
  return Supports<I>(reference.get());
}

// The interlocked reference count of an interfaced object, for classes that implement IInterface on top of
// another base: their _AddRef and _Release forward here and delete the object when Release answers 0.
class TInterfaceRefCount {
 public:
  int32_t AddRef() noexcept { return count_.fetch_add(1) + 1; }
  int32_t Release() noexcept { return count_.fetch_sub(1) - 1; }
  int32_t Value() const noexcept { return count_.load(); }
  // Raises EInvalidPointer "Invalid pointer operation" while references hold the object.
  void CheckUnreferenced() const;

 private:
  std::atomic<int32_t> count_{0};
};

// Counts its references with interlocked operations and deletes itself when the count returns to 0. An
// object that no reference ever held is freed with Free.
class TInterfacedObject : public TObject, public virtual IInterface {
 public:
  int32_t _AddRef() noexcept override { return refCount_.AddRef(); }
  int32_t _Release() noexcept override;
  int32_t RefCount() const noexcept { return refCount_.Value(); }
  // Deletes the object; raises EInvalidPointer "Invalid pointer operation" while references hold it.
  void Free();

 private:
  TInterfaceRefCount refCount_;
};

// Compares two items: negative, 0 or positive.
using TInterfaceCompare = std::function<int(const IntfPtr<IInterface>& a, const IntfPtr<IInterface>& b)>;

// The class library's interface list operations.
class IInterfaceList : public virtual IInterface {
 public:
  virtual IntfPtr<IInterface> Get(int index) const = 0;
  virtual int Capacity() const = 0;
  virtual int Count() const = 0;
  virtual void Put(int index, const IntfPtr<IInterface>& item) = 0;
  virtual void SetCapacity(int newCapacity) = 0;
  virtual void SetCount(int newCount) = 0;
  virtual void Clear() = 0;
  virtual void Delete(int index) = 0;
  virtual void Exchange(int index1, int index2) = 0;
  virtual IntfPtr<IInterface> First() const = 0;
  virtual int IndexOf(const IntfPtr<IInterface>& item) const = 0;
  virtual int Add(const IntfPtr<IInterface>& item) = 0;
  virtual void Insert(int index, const IntfPtr<IInterface>& item) = 0;
  virtual IntfPtr<IInterface> Last() const = 0;
  virtual int Remove(const IntfPtr<IInterface>& item) = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// A list of interface references that any thread may use: each operation holds the list's lock, and Lock
// and Unlock hold it around several (the lock may be taken again by the thread that holds it). Index errors
// raise EListError "List index out of bounds (%d)".
class TInterfaceList : public TInterfacedObject, public virtual IInterfaceList {
 public:
  IntfPtr<IInterface> Get(int index) const override;
  int Capacity() const override;
  int Count() const override;
  void Put(int index, const IntfPtr<IInterface>& item) override;
  void SetCapacity(int newCapacity) override;
  void SetCount(int newCount) override;
  void Clear() override;
  void Delete(int index) override;
  void Exchange(int index1, int index2) override;
  IntfPtr<IInterface> First() const override;
  int IndexOf(const IntfPtr<IInterface>& item) const override;
  int Add(const IntfPtr<IInterface>& item) override;
  void Insert(int index, const IntfPtr<IInterface>& item) override;
  IntfPtr<IInterface> Last() const override;
  // Removes the first occurrence; answers its former index, or -1.
  int Remove(const IntfPtr<IInterface>& item) override;
  void Lock() override { lock_.lock(); }
  void Unlock() override { lock_.unlock(); }

 protected:
  // Sorts with the comparison while the list is locked; the order of equal items is kept.
  void sortItems(const TInterfaceCompare& compare);

 private:
  using Guard = std::lock_guard<std::recursive_mutex>;
  void checkIndex(int index) const;

  mutable std::recursive_mutex lock_;
  std::vector<IntfPtr<IInterface>> items_;
};

}  // namespace vd

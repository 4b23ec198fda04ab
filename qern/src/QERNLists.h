// The framework's lists. TQERNList defers removals while it is walked, so that code walking it may remove
// items (its own or others') without shifting the walk; TQERNListWithCS adds a lock for lists that several
// threads touch. TQERNNotifiedObjectList holds framework objects and drops each one that is destroyed.
// TSortedStringList is a sorted name list with objects.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "lib/common/vdRtlLists.h"
#include "lib/common/vdRtlStringLists.h"
#include "qern/src/QERNObjects.h"

namespace vd {

// A pointer list whose removals wait while it is walked. Walkers bracket the walk with beginWalk/endWalk
// and skip nil entries; a removal during a walk puts nil in the item's place and the last endWalk packs
// the list.
class TQERNList : public TList {
 public:
  using TNotifyEvent = std::function<void(void* item, TListNotification action)>;

  TQERNList() = default;
  ~TQERNList() override { Clear(); }

  void setOnNotify(TNotifyEvent event) { onNotify_ = std::move(event); }

  virtual void beginWalk();
  // When the depth reaches 0 and a removal is pending, removes all nil entries (last first).
  virtual void endWalk();
  // Finds the item; when found marks a pack pending and puts nil in its place. Answers its index or -1.
  virtual int removeItem(void* item);
  // A non-nil entry becomes nil and a pack is pending.
  virtual void clearAt(int index);

  // A real delete outside a walk, clearAt inside one.
  void deleteAt(int index);
  // A real remove outside a walk, removeItem inside one.
  void remove(void* item);
  void pack() { Pack(); }

  int walkDepth() const { return depth_; }
  bool packPending() const { return packPending_; }

 protected:
  // Calls the notify event when set, then the list's own notification.
  void Notify(void* item, TListNotification action) override;
  void packIfDone();

 private:
  TNotifyEvent onNotify_;
  int depth_ = 0;
  bool packPending_ = false;
};

// The same with a lock: a walk holds it from beginWalk to endWalk, and removals run inside it. Lock order:
// the global notification lock (QERNGlobalLock) before the list's lock, as destroy notifications take them.
// A walker that links, creates or destroys framework objects takes the global lock before beginWalk.
class TQERNListWithCS : public TQERNList {
 public:
  void beginWalk() override;
  void endWalk() override;
  int removeItem(void* item) override;
  void clearAt(int index) override;

  std::recursive_mutex& lock() { return lock_; }

 private:
  std::recursive_mutex lock_;
};

// A list of framework objects that drops each one as it is destroyed. Every item added is linked with the
// list's destroy notificator and unlinked when it is deleted; an extracted item stays linked. Changes run
// inside a walk of the list, so they are safe beside a walk of another thread on a list with a lock.
class TQERNNotifiedObjectList : public TObject {
 public:
  TQERNNotifiedObjectList() : TQERNNotifiedObjectList(std::make_unique<TQERNList>()) {}
  TQERNNotifiedObjectList(const TQERNNotifiedObjectList&) = delete;
  TQERNNotifiedObjectList& operator=(const TQERNNotifiedObjectList&) = delete;
  ~TQERNNotifiedObjectList() override;

  // Answers the index, or -1 for nil or an object that has started destroying.
  int add(TQERNObject* item);
  int count() const { return list_->Count(); }
  // The entry (nil for an entry removed during a walk).
  TQERNObject* item(int index) const { return static_cast<TQERNObject*>(list_->Get(index)); }
  int indexOf(const TQERNObject* item) const { return list_->IndexOf(item); }
  bool find(const TQERNObject* item, int& index) const;
  void deleteAt(int index);
  void remove(TQERNObject* item);
  // Takes the item out without unlinking it; nil when it is absent.
  TQERNObject* extract(TQERNObject* item);
  void clear();
  void beginWalk() { list_->beginWalk(); }
  void endWalk() { list_->endWalk(); }
  // Into another notified list: that list is cleared and every non-nil item added.
  void copyTo(TQERNNotifiedObjectList& target) const;
  // Into a plain list: it gets every entry as it is.
  void copyTo(TList& target) const;

  TQERNList& list() const { return *list_; }

 protected:
  explicit TQERNNotifiedObjectList(std::unique_ptr<TQERNList> list);

 private:
  // Runs the change under the global lock and inside a walk of the list (the global lock first, as the
  // destroy notifications take them).
  template <class F>
  auto changing(F&& change) const;

  std::unique_ptr<TQERNList> list_;
  std::unique_ptr<TQERNObjectDestroyNotificator> notificator_;
};

class TQERNNotifiedObjectListWithCS : public TQERNNotifiedObjectList {
 public:
  TQERNNotifiedObjectListWithCS() : TQERNNotifiedObjectList(std::make_unique<TQERNListWithCS>()) {}
};

// A sorted string list with objects (not owned), names compared as the string list compares them.
class TSortedStringList : public TStringList {
 public:
  explicit TSortedStringList(TDuplicates duplicates = dupIgnore);

  TObject* getObject(std::string_view name, TObject* defaultObject = nullptr) const;
  // Deletes the entry of that name; false when there is none.
  bool remove(std::string_view name);
  // Deletes the first entry holding that object; false when there is none.
  bool removeObject(const TObject* object);
  // Sets the object of the name's entry, adding the entry when there is none; true when it was added.
  bool setObject(std::string_view name, TObject* object);
};

// Frees every entry's object, then clears the list.
void ClearObjectStringList(TStrings& list);
// Frees the first item until the list is empty, for items that remove themselves from it when freed; an
// item that did not remove itself is deleted from the list after it was freed.
void ClearObjectListWithSelfRemove(TList& list);

}  // namespace vd

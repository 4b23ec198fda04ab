/*
 * Implements lists that can lose items while they are walked. During a walk a removal only writes
 * nil, so indexes hold still, and the outermost endWalk packs the list. The locking variant keeps
 * its mutex for the whole walk. TQERNNotifiedObjectList routes its changes through changing, which
 * takes the global lock, then opens a walk, and it uses the list's notify event to link and unlink
 * items with its destroy notificator.
 */
#include "qern/src/QERNLists.h"

namespace vd {

// ---- TQERNList ------------------------------------------------------------------------------------------

void TQERNList::Notify(void* item, TListNotification action) {
  if (onNotify_) onNotify_(item, action);
  TList::Notify(item, action);
}

void TQERNList::beginWalk() { ++depth_; }

void TQERNList::endWalk() {
  if (depth_ > 0) --depth_;
  packIfDone();
}

void TQERNList::packIfDone() {
  // Walks nest, so an inner endWalk leaves the nils for the outer one. Removing B from A, B, C
  // during a walk gives A, nil, C, and packing then gives A, C.
  if (depth_ > 0 || !packPending_) return;
  packPending_ = false;
  Pack();
}

int TQERNList::removeItem(void* item) {
  const int index = IndexOf(item);
  if (index >= 0) {
    // Nothing here packs: when called outside a walk, the nil stays until the next endWalk.
    packPending_ = true;
    Put(index, nullptr);
  }
  return index;
}

void TQERNList::clearAt(int index) {
  // An entry that is already nil must not request a pack.
  if (Get(index) == nullptr) return;
  packPending_ = true;
  Put(index, nullptr);
}

void TQERNList::deleteAt(int index) {
  // No lock is taken for this test or for the real delete, so a list shared between threads needs
  // its lock held by the caller, as an open walk does.
  if (depth_ < 1) {
    Delete(index);
  } else {
    clearAt(index);
  }
}

void TQERNList::remove(void* item) {
  if (depth_ < 1) {
    Remove(item);
  } else {
    removeItem(item);
  }
}

// ---- TQERNListWithCS ------------------------------------------------------------------------------------

void TQERNListWithCS::beginWalk() {
  // The lock comes before the depth change, so depth_ changes under it. It is recursive, which
  // lets the walking thread call removeItem and clearAt. Each beginWalk needs its endWalk on the
  // same thread.
  lock_.lock();
  TQERNList::beginWalk();
}

void TQERNListWithCS::endWalk() {
  // Packing happens here, so the unlock has to follow it.
  TQERNList::endWalk();
  lock_.unlock();
}

int TQERNListWithCS::removeItem(void* item) {
  std::lock_guard guard(lock_);
  return TQERNList::removeItem(item);
}

void TQERNListWithCS::clearAt(int index) {
  std::lock_guard guard(lock_);
  TQERNList::clearAt(index);
}

// ---- TQERNNotifiedObjectList ----------------------------------------------------------------------------

TQERNNotifiedObjectList::TQERNNotifiedObjectList(std::unique_ptr<TQERNList> list)
    : list_(std::move(list)), notificator_(std::make_unique<TQERNObjectDestroyNotificator>()) {
  TQERNObjectDestroyNotificator* notificator = notificator_.get();
  list_->setOnNotify([notificator](void* item, TListNotification action) {
    auto* object = static_cast<TQERNObject*>(item);
    if (action == lnAdded) {
      object->addNotification(notificator);
    } else if (action == lnDeleted) {
      // An extracted item arrives with neither of these actions, so its link stays. When it is
      // destroyed later, the search below finds nothing.
      object->removeNotification(notificator);
    }
  });
  TQERNList* items = list_.get();
  notificator_->setOnDestroyed([items](TQERNObject* destroyed) {
    // The walk makes endWalk pack the nils that removeItem leaves, or keeps them for a walk
    // already open.
    items->beginWalk();
    // The same object may be in the list several times, and removeItem clears one entry per call.
    while (items->removeItem(destroyed) >= 0) {
    }
    items->endWalk();
  });
}

TQERNNotifiedObjectList::~TQERNNotifiedObjectList() {
  // Must come first: the list's notify event holds a plain pointer to the notificator, so no items
  // may be left once that is gone.
  clear();
  // The notificator goes first, while the list it refers to still exists; it has no links left but those
  // of extracted items.
  notificator_.reset();
}

template <class F>
auto TQERNNotifiedObjectList::changing(F&& change) const {
  // The guard is declared before the walk and so released after it, also when the change throws.
  // Changes nest, as in copyTo, so the global lock has to be recursive.
  std::lock_guard guard(QERNGlobalLock());
  struct Walk {
    TQERNList& list;
    explicit Walk(TQERNList& l) : list(l) { list.beginWalk(); }
    ~Walk() { list.endWalk(); }
  } walk(*list_);
  return change();
}

int TQERNNotifiedObjectList::add(TQERNObject* item) {
  if (item == nullptr) return -1;
  return changing([&] {
    // Tested under the global lock, so that destruction cannot begin between this test and the Add
    // that links the item.
    if (item->destroying() || notificator_->destroying()) return -1;
    return list_->Add(item);
  });
}

bool TQERNNotifiedObjectList::find(const TQERNObject* item, int& index) const {
  index = list_->IndexOf(item);
  return index >= 0;
}

void TQERNNotifiedObjectList::deleteAt(int index) {
  changing([&] { list_->deleteAt(index); });
}

void TQERNNotifiedObjectList::remove(TQERNObject* item) {
  changing([&] { list_->remove(item); });
}

TQERNObject* TQERNNotifiedObjectList::extract(TQERNObject* item) {
  return changing([&] { return static_cast<TQERNObject*>(list_->Extract(item)); });
}

void TQERNNotifiedObjectList::clear() {
  changing([&] {
    // The walk opened by changing makes deleteAt write nil, so Count stays the same during the
    // loop and the entries go when the walk ends.
    for (int i = list_->Count() - 1; i >= 0; --i) list_->deleteAt(i);
  });
}

void TQERNNotifiedObjectList::copyTo(TQERNNotifiedObjectList& target) const {
  // Clearing the target would otherwise empty the source before anything was copied.
  if (&target == this) return;
  changing([&] {
    target.clear();
    for (int i = 0; i < list_->Count(); ++i) {
      if (auto* object = static_cast<TQERNObject*>(list_->Get(i))) target.add(object);
    }
  });
}

void TQERNNotifiedObjectList::copyTo(TList& target) const {
  if (&target == list_.get()) return;
  changing([&] {
    target.Clear();
    for (int i = 0; i < list_->Count(); ++i) target.Add(list_->Get(i));
  });
}

// ---- TSortedStringList ----------------------------------------------------------------------------------

TSortedStringList::TSortedStringList(TDuplicates duplicates) {
  SetDuplicates(duplicates);
  SetSorted(true);
}

TObject* TSortedStringList::getObject(std::string_view name, TObject* defaultObject) const {
  const int index = IndexOf(name);
  // An entry that exists but holds no object answers nil, not the default.
  return index >= 0 ? static_cast<TObject*>(GetObject(index)) : defaultObject;
}

bool TSortedStringList::remove(std::string_view name) {
  const int index = IndexOf(name);
  if (index < 0) return false;
  Delete(index);
  return true;
}

bool TSortedStringList::removeObject(const TObject* object) {
  const int index = IndexOfObject(object);
  if (index < 0) return false;
  Delete(index);
  return true;
}

bool TSortedStringList::setObject(std::string_view name, TObject* object) {
  const int index = IndexOf(name);
  if (index >= 0) {
    // The object replaced here is not freed; it stays with its owner.
    PutObject(index, object);
    return false;
  }
  AddObject(name, object);
  return true;
}

// ---- Freeing lists --------------------------------------------------------------------------------------

void ClearObjectStringList(TStrings& list) {
  for (int i = 0; i < list.Count(); ++i) {
    // Each object may be in one entry only, as a second entry would free it again.
    delete static_cast<TObject*>(list.GetObject(i));
    list.PutObject(i, nullptr);
  }
  list.Clear();
}

void ClearObjectListWithSelfRemove(TList& list) {
  // Count is read anew each round because a destructor may take out its own item and others. If it
  // only leaves nil in place, the next round deletes that entry.
  while (list.Count() > 0) {
    void* first = list.Get(0);
    delete static_cast<TObject*>(first);
    // An item that stays after it was freed would be freed again on the next round.
    if (list.Count() > 0 && list.Get(0) == first) list.Delete(0);
  }
}

}  // namespace vd

/*
 * Copies persistent objects into one another and keeps collections that own their items.
 * Construction, destruction and SetCollection of an item go through the collection's insertItem
 * and removeItem, which alone change membership, so deleting an item also takes it out. Changes
 * are reported to Update, held back while updateCount_ is above zero. Assign hands the work to the
 * source's AssignTo, which throws unless a class overrides it.
 */
#include "lib/common/vdPersistent.h"

#include <algorithm>

#include "lib/common/vdRtlLists.h"
#include "lib/common/vdScopeGuard.h"

namespace vd {

void TPersistent::Assign(const TPersistent* source) {
  if (source != nullptr) {
    source->AssignTo(this);
    return;
  }
  std::string message = SAssignError;
  message.replace(message.find("%s"), 2, "nil");
  message.replace(message.find("%s"), 2, ClassName());
  throw EConvertError(message);
}

void TPersistent::AssignTo(TPersistent* destination) const {
  std::string message = SAssignError;
  message.replace(message.find("%s"), 2, ClassName());
  message.replace(message.find("%s"), 2, destination != nullptr ? destination->ClassName() : "nil");
  throw EConvertError(message);
}

const TPropList& TPersistent::PublishedProps() const {
  static const TPropList none;
  return none;
}

TCollectionItem::TCollectionItem(TCollection* collection) { SetCollection(collection); }

TCollectionItem::~TCollectionItem() {
  if (collection_ != nullptr) collection_->removeItem(this);
}

// A moved item gets a new id from the target's counter, so an ID noted before the move no longer
// applies.
void TCollectionItem::SetCollection(TCollection* value) {
  if (value == collection_) return;
  if (collection_ != nullptr) collection_->removeItem(this);
  if (value != nullptr) value->insertItem(this);
}

int TCollectionItem::Index() const {
  if (collection_ == nullptr) return -1;
  const auto& items = collection_->items_;
  return static_cast<int>(std::find(items.begin(), items.end(), this) - items.begin());
}

void TCollectionItem::SetIndex(int value) {
  const int current = Index();
  if (current < 0 || value == current) return;
  auto& items = collection_->items_;
  // The clamp makes the last slot the highest target. Moving A in A, B, C, D to 2 erases it first,
  // leaving B, C, D, and inserts it before D: B, C, A, D.
  value = std::clamp(value, 0, static_cast<int>(items.size()) - 1);
  items.erase(items.begin() + current);
  items.insert(items.begin() + value, this);
  Changed(true);
}

TObject* TCollectionItem::GetOwner() const { return collection_; }

std::string TCollectionItem::GetDisplayName() const { return ClassName(); }

void TCollectionItem::Changed(bool allItems) {
  if (collection_ != nullptr && collection_->updateCount_ == 0) collection_->Update(allItems ? nullptr : this);
}

TCollection::TCollection(TItemFactory itemClass) : itemClass_(std::move(itemClass)) {}

TCollection::~TCollection() {
  // Holds Update back while the items are deleted; each item's destructor calls removeItem, which
  // shrinks items_ and so ends the loop.
  updateCount_ = 1;
  while (!items_.empty()) delete items_.back();
}

TCollectionItem* TCollection::Add() {
  TCollectionItem* item = itemClass_(this);
  Changed();
  return item;
}

TCollectionItem* TCollection::Insert(int index) {
  TCollectionItem* item = Add();
  item->SetIndex(index);
  return item;
}

void TCollection::Delete(int index) {
  TCollectionItem* item = Items(index);
  // Sent while the item is still whole; the delete then leads to removeItem, which sends
  // cnExtracting from the item's base destructor, after the derived parts are gone.
  Notify(item, cnDeleting);
  delete item;
}

void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  while (!items_.empty()) {
    Notify(items_.back(), cnDeleting);
    delete items_.back();
  }
  EndUpdate();
}

TCollectionItem* TCollection::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError(formatListMessage(SListIndexError, index));
  return items_[index];
}

TCollectionItem* TCollection::FindItemID(int id) const {
  for (TCollectionItem* item : items_) {
    if (item->id_ == id) return item;
  }
  return nullptr;
}

void TCollection::BeginUpdate() { ++updateCount_; }

void TCollection::EndUpdate() {
  if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TCollection::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TCollection*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // Clear nests its own BeginUpdate and EndUpdate inside this pair, so no Update runs before the
  // guard's EndUpdate, which also happens when an item's Assign throws.
  BeginUpdate();
  TScopeGuard endUpdateOnExit([&] { EndUpdate(); });
  Clear();
  for (TCollectionItem* item : other->items_) Add()->Assign(item);
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Notify(TCollectionItem*, TCollectionNotification) {}

void TCollection::Changed() {
  if (updateCount_ == 0) Update(nullptr);
}

void TCollection::insertItem(TCollectionItem* item) {
  items_.push_back(item);
  item->collection_ = this;
  item->id_ = nextId_++;
  Notify(item, cnAdded);
}

void TCollection::removeItem(TCollectionItem* item) {
  Notify(item, cnExtracting);
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
  item->collection_ = nullptr;
  Changed();
}

}  // namespace vd

// The class library's persistent objects: TPersistent (an object that can be copied into another by Assign
// and that publishes its properties) and the collections TCollection / TOwnedCollection of TCollectionItem,
// whose items are made by the collection and free themselves from it. Settings storages keep such objects
// and collections through their published properties.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdSystem.h"
#include "lib/common/vdTypeInfo.h"

namespace vd {

inline constexpr const char* SAssignError = "Cannot assign a %s to a %s";

class TPersistent : public TObject, public IvdPublished {
 public:
  TPersistent() = default;
  TPersistent(const TPersistent&) = delete;
  TPersistent& operator=(const TPersistent&) = delete;

  // Copies the source into this object: the source's AssignTo decides; EConvertError "Cannot assign a %s to
  // a %s" (source class or "nil", this class) when neither side knows how.
  virtual void Assign(const TPersistent* source);
  virtual std::string ClassName() const { return "TPersistent"; }
  // The object that owns this one (a collection's owner, an item's collection); nullptr in the base.
  virtual TObject* GetOwner() const { return nullptr; }
  // None in the base.
  const TPropList& PublishedProps() const override;

 protected:
  virtual void AssignTo(TPersistent* destination) const;
};

class TCollection;

class TCollectionItem : public TPersistent {
 public:
  // Joins the collection (when one is given) as its last item.
  explicit TCollectionItem(TCollection* collection);
  // Leaves its collection.
  ~TCollectionItem() override;

  TCollection* Collection() const { return collection_; }
  // Moves the item to the end of another collection (or out of any with nullptr).
  void SetCollection(TCollection* value);
  // The position in the collection, -1 without one.
  int Index() const;
  void SetIndex(int value);
  // A number unique in the collection, given when the item joined it.
  int ID() const { return id_; }
  std::string DisplayName() const { return GetDisplayName(); }
  std::string ClassName() const override { return "TCollectionItem"; }
  TObject* GetOwner() const override;

 protected:
  // The class name in the base.
  virtual std::string GetDisplayName() const;
  // Tells the collection that this item (or, with allItems, every item) changed.
  void Changed(bool allItems);

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

enum TCollectionNotification : int { cnAdded = 0, cnExtracting = 1, cnDeleting = 2 };

class TCollection : public TPersistent {
 public:
  using TItemFactory = std::function<TCollectionItem*(TCollection* collection)>;
  // The factory of items of one class: the run time's item class.
  template <class Item>
  static TItemFactory itemClass() {
    return [](TCollection* collection) -> TCollectionItem* { return new Item(collection); };
  }

  explicit TCollection(TItemFactory itemClass);
  // Frees the items.
  ~TCollection() override;

  // A new item of the collection's item class at the end (Insert: at the index).
  TCollectionItem* Add();
  TCollectionItem* Insert(int index);
  // Frees the item at the index; EListError "List index out of bounds (%d)" outside the items.
  void Delete(int index);
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  // EListError "List index out of bounds (%d)" outside the items.
  TCollectionItem* Items(int index) const;
  TCollectionItem* FindItemID(int id) const;

  // Update waits until the outermost EndUpdate, which reports a change of every item.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  // From another collection: the items are replaced by new ones, each assigned from the source's item.
  void Assign(const TPersistent* source) override;
  std::string ClassName() const override { return "TCollection"; }

 protected:
  // A change of the item, or of all items for nullptr; nothing in the base.
  virtual void Update(TCollectionItem* item);
  // An item joined (cnAdded) or is leaving the collection; nothing in the base.
  virtual void Notify(TCollectionItem* item, TCollectionNotification action);
  void Changed();

 private:
  friend class TCollectionItem;
  void insertItem(TCollectionItem* item);
  void removeItem(TCollectionItem* item);

  TItemFactory itemClass_;
  std::vector<TCollectionItem*> items_;
  int nextId_ = 0;
  int updateCount_ = 0;
};

// A collection that belongs to an object (a component or a persistent), which GetOwner answers.
class TOwnedCollection : public TCollection {
 public:
  TOwnedCollection(TObject* owner, TItemFactory itemClass) : TCollection(std::move(itemClass)), owner_(owner) {}
  TObject* GetOwner() const override { return owner_; }
  std::string ClassName() const override { return "TOwnedCollection"; }

 private:
  TObject* owner_;
};

}  // namespace vd

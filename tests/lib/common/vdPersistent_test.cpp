/*
 * Checks how collections own, order and announce their items, and how Assign refuses a pair it
 * cannot copy. The first test walks a single collection through adding, moving, deleting and
 * clearing, so each step starts from the order the last one left. The second compares error texts,
 * which name the classes of both sides.
 */
#include "lib/common/vdPersistent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lib/common/ExceptionText.h"
#include "tests/lib/common/StorageSample.h"

namespace vd {
namespace {

using test::exceptionText;
using test::TSampleItem;

// Records the hooks in the order they fire, so that a test can compare the whole sequence. A null
// item in Update is taken as a change to the collection as a whole.
class TCountingCollection : public TCollection {
 public:
  TCountingCollection() : TCollection(itemClass<TSampleItem>()) {}
  std::vector<std::string> events;

 protected:
  void Update(TCollectionItem* item) override { events.push_back(item == nullptr ? "update all" : "update one"); }
  void Notify(TCollectionItem*, TCollectionNotification action) override {
    events.push_back(action == cnAdded ? "added" : action == cnExtracting ? "extracting" : "deleting");
  }
};

TEST(vdPersistent, CollectionsMakeOrderAndFreeTheirItems) {
  TCountingCollection collection;
  auto* a = static_cast<TSampleItem*>(collection.Add());
  auto* b = static_cast<TSampleItem*>(collection.Add());
  EXPECT_EQ(collection.Count(), 2);
  EXPECT_EQ(b->Index(), 1);
  EXPECT_EQ(b->Collection(), &collection);
  EXPECT_NE(a->ID(), b->ID());
  EXPECT_EQ(collection.FindItemID(b->ID()), b);
  b->SetIndex(0);
  EXPECT_EQ(collection.Items(0), b);
  auto* c = static_cast<TSampleItem*>(collection.Insert(1));
  EXPECT_EQ(collection.Items(1), c);

  collection.events.clear();
  // The order is now b, c, a, so this frees b and leaves c and a.
  collection.Delete(0);
  EXPECT_EQ(collection.events, (std::vector<std::string>{"deleting", "extracting", "update all"}));
  delete a;  // an item leaves its collection when it is freed
  EXPECT_EQ(collection.Count(), 1);
  EXPECT_EQ(exceptionText([&] { collection.Items(1); }), "EListError: List index out of bounds (1)");
  EXPECT_EQ(exceptionText([&] { collection.Delete(-1); }), "EListError: List index out of bounds (-1)");

  collection.events.clear();
  // Holds the updates back: the two additions still notify one by one, but EndUpdate reports them
  // as a single change.
  collection.BeginUpdate();
  collection.Add();
  collection.Add();
  collection.EndUpdate();
  EXPECT_EQ(collection.events, (std::vector<std::string>{"added", "added", "update all"}));
  collection.Clear();
  EXPECT_EQ(collection.Count(), 0);
}

TEST(vdPersistent, AssignCopiesWhatBothSidesKnowAndRefusesTheRest) {
  TCollection source(TCollection::itemClass<TSampleItem>());
  source.Add();
  source.Add();
  TCollection target(TCollection::itemClass<TSampleItem>());
  target.Add();
  // Items of this class do not know how to copy themselves.
  EXPECT_EQ(exceptionText([&] { target.Assign(&source); }),
            "EConvertError: Cannot assign a TSampleItem to a TSampleItem");
  test::TSampleChild child;
  EXPECT_EQ(exceptionText([&] { target.Assign(&child); }),
            "EConvertError: Cannot assign a TSampleChild to a TCollection");
  EXPECT_EQ(exceptionText([&] { child.Assign(nullptr); }), "EConvertError: Cannot assign a nil to a TSampleChild");
  TCollection empty(TCollection::itemClass<TSampleItem>());
  // With no items to copy there is nothing to refuse, so this succeeds and drops what the target
  // held.
  target.Assign(&empty);
  EXPECT_EQ(target.Count(), 0);
}

}  // namespace
}  // namespace vd

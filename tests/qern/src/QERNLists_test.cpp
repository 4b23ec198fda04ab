/*
 * Checks the pointer lists whose removals are put off while somebody walks them. A removal between
 * beginWalk and endWalk sets the slot to nil, so indexes stay valid, and the outermost endWalk
 * packs the list. The notified object lists add a two-way link: an object that is freed leaves the
 * lists holding it, and a list that is destroyed unlinks its objects. The variants with a lock do
 * the same across threads. The last tests cover the name-sorted string list and the routines that
 * free the objects in a list.
 */
#include "qern/src/QERNLists.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vd {
namespace {

// The pointers are made from small integers and serve only as values to compare; nothing here
// dereferences them.
void* item(intptr_t n) { return objectFromInt(n); }

TEST(QERNListTest, RemovalsDuringAWalkLeaveNilUntilTheWalkEnds) {
  TQERNList list;
  for (intptr_t i = 1; i <= 4; ++i) list.Add(item(i));
  list.beginWalk();
  // Walks nest, so each beginWalk needs its own endWalk, and only the last one packs.
  list.beginWalk();
  list.remove(item(2));
  // Slot 1 is already nil and slot 0 follows, yet the count stays 4 because nothing has moved.
  list.deleteAt(0);
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Get(0), nullptr);
  EXPECT_EQ(list.Get(1), nullptr);
  EXPECT_TRUE(list.packPending());
  list.endWalk();
  EXPECT_EQ(list.Count(), 4);  // still inside the outer walk
  list.endWalk();
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Get(0), item(3));
  EXPECT_EQ(list.Get(1), item(4));
  EXPECT_FALSE(list.packPending());
}

TEST(QERNListTest, RemovalsOutsideAWalkAreImmediate) {
  TQERNList list;
  for (intptr_t i = 1; i <= 3; ++i) list.Add(item(i));
  list.remove(item(2));
  // The list is 1, 3 by now, as the removal of 2 closed the gap at once; index 0 is therefore 1,
  // and 3 remains.
  list.deleteAt(0);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Get(0), item(3));
  EXPECT_EQ(list.removeItem(item(9)), -1);
}

TEST(QERNListTest, NotifyEventSeesAddsAndDeletes) {
  TQERNList list;
  std::vector<std::pair<void*, TListNotification>> seen;
  // The handler captures seen by reference, so seen has to live as long as the list can still
  // notify.
  list.setOnNotify([&](void* p, TListNotification action) { seen.emplace_back(p, action); });
  list.Add(item(1));
  list.beginWalk();
  list.remove(item(1));
  list.endWalk();
  // One removal gives one lnDeleted, although it happens in two steps: the slot turns nil in the
  // walk and is packed away at its end.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(item(1), lnAdded));
  EXPECT_EQ(seen[1], std::make_pair(item(1), lnDeleted));
}

TEST(QERNListTest, ListWithLockHoldsItForTheWholeWalk) {
  TQERNListWithCS list;
  list.Add(item(1));
  list.beginWalk();
  std::atomic<bool> entered{false};
  std::thread other([&] {
    list.beginWalk();
    entered = true;
    list.endWalk();
  });
  // The pause gives the other thread time to reach beginWalk and block there. If it starts late,
  // entered is still false, so slow scheduling can't make the check fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered.load());
  // The walk has to end before the join: the other thread waits for this lock, and joining first
  // would hang.
  list.endWalk();
  other.join();
  EXPECT_TRUE(entered.load());
}

TEST(QERNNotifiedObjectListTest, DestroyedObjectLeavesTheListEvenOutsideAWalk) {
  TQERNNotifiedObjectList list;
  auto* a = new TQERNObject;
  // Locals go in reverse order, so b is destroyed while the list still exists and can be unlinked
  // from it.
  TQERNObject b;
  EXPECT_EQ(list.add(a), 0);
  EXPECT_EQ(list.add(&b), 1);
  a->Free();
  ASSERT_EQ(list.count(), 1);
  EXPECT_EQ(list.item(0), &b);
}

TEST(QERNNotifiedObjectListTest, DestroyedObjectDuringAWalkBecomesNilUntilTheWalkEnds) {
  TQERNNotifiedObjectList list;
  auto* a = new TQERNObject;
  TQERNObject b;
  list.add(a);
  list.add(&b);
  list.add(a);  // twice: every occurrence goes
  list.beginWalk();
  // Slots 0 and 2 both hold the freed object and both turn nil; the count drops from 3 to 1 only
  // in endWalk.
  a->Free();
  EXPECT_EQ(list.count(), 3);
  EXPECT_EQ(list.item(0), nullptr);
  EXPECT_EQ(list.item(2), nullptr);
  list.endWalk();
  ASSERT_EQ(list.count(), 1);
  EXPECT_EQ(list.item(0), &b);
}

TEST(QERNNotifiedObjectListTest, RemovalsDuringAWalkAreDeferredAndUnlink) {
  TQERNNotifiedObjectList list;
  TQERNObject a;
  TQERNObject b;
  list.add(&a);
  list.add(&b);
  list.beginWalk();
  list.remove(&a);
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list.item(0), nullptr);
  list.endWalk();
  EXPECT_EQ(list.count(), 1);
  EXPECT_TRUE(a.links().empty());  // no longer linked with the list
  EXPECT_EQ(b.links().size(), 1u);
}

TEST(QERNNotifiedObjectListTest, RefusesNilAndObjectsThatStartedDestroying) {
  TQERNNotifiedObjectList list;
  TQERNObject dying;
  // Marks the object as being destroyed without destroying it, which is enough for add to refuse
  // it with -1.
  dying.setDestroying();
  EXPECT_EQ(list.add(nullptr), -1);
  EXPECT_EQ(list.add(&dying), -1);
  EXPECT_EQ(list.count(), 0);
}

TEST(QERNNotifiedObjectListTest, ExtractKeepsTheLinkAndTheListStaysSafe) {
  auto* object = new TQERNObject;
  {
    TQERNNotifiedObjectList list;
    list.add(object);
    // extract empties the slot but leaves the link, unlike remove, so the object still has one
    // link to a list that no longer holds it.
    EXPECT_EQ(list.extract(object), object);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(object->links().size(), 1u);
  }
  // The list's notificator died and told the extracted object.
  EXPECT_TRUE(object->links().empty());
  object->Free();
}

TEST(QERNNotifiedObjectListTest, DestroyingTheListUnlinksItsObjects) {
  TQERNObject a;
  {
    TQERNNotifiedObjectListWithCS list;
    list.add(&a);
    EXPECT_EQ(a.links().size(), 1u);
  }
  EXPECT_TRUE(a.links().empty());
}

TEST(QERNNotifiedObjectListTest, CopyToAnotherNotifiedListSkipsNilAndToAPlainListCopiesAll) {
  TQERNNotifiedObjectList source;
  TQERNObject a;
  TQERNObject b;
  TQERNObject old;
  source.add(&a);
  source.add(&b);
  TQERNNotifiedObjectList target;
  target.add(&old);

  // Inside the walk the source reads nil, b. The notified target takes b alone, while the plain
  // list gets both slots.
  source.beginWalk();
  source.remove(&a);
  source.copyTo(target);
  TList plain;
  source.copyTo(plain);
  source.endWalk();

  ASSERT_EQ(target.count(), 1);
  EXPECT_EQ(target.item(0), &b);
  // copyTo replaces what the target held, so the earlier object loses its link too.
  EXPECT_TRUE(old.links().empty());
  ASSERT_EQ(plain.Count(), 2);
  EXPECT_EQ(plain.Get(0), nullptr);
  EXPECT_EQ(plain.Get(1), &b);
}

TEST(QERNNotifiedObjectListTest, ObjectsDyingOnOtherThreadsLeaveAListWithLock) {
  TQERNNotifiedObjectListWithCS list;
  constexpr int kObjects = 400;
  std::vector<TQERNObject*> objects;
  for (int i = 0; i < kObjects; ++i) {
    objects.push_back(new TQERNObject);
    list.add(objects.back());
  }
  std::thread killer([&] {
    for (TQERNObject* object : objects) object->Free();
  });
  // Walk while they die: entries are nil or objects whose memory is still there (the sanitizer sees any
  // read of freed memory).
  int seen = 0;
  for (int round = 0; round < 50; ++round) {
    // The walk holds the lock from here to endWalk, so the count and the slots read in between
    // can't be packed by the killer thread.
    list.beginWalk();
    for (int i = 0; i < list.count(); ++i) {
      if (TQERNObject* object = list.item(i)) seen += object->destroying() ? 0 : 1;
    }
    list.endWalk();
  }
  EXPECT_GE(seen, 0);
  // The count is certain to be 0 only after the join, when all 400 objects have been freed.
  killer.join();
  EXPECT_EQ(list.count(), 0);
}

// Counts destructor runs in a counter owned by the test, which must outlive the object.
struct Counted : TObject {
  explicit Counted(int& counter) : counter_(counter) {}
  ~Counted() override { ++counter_; }
  int& counter_;
};

TEST(SortedStringListTest, ObjectsByName) {
  TSortedStringList list;
  int freed = 0;
  Counted a(freed), b(freed);
  EXPECT_TRUE(list.setObject("beta", &b));
  EXPECT_TRUE(list.setObject("Alpha", &a));
  // Names match without regard to case, so this puts a in the entry "beta", and both entries now
  // hold a.
  EXPECT_FALSE(list.setObject("BETA", &a));  // replaced, not added
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Get(0), "Alpha");
  EXPECT_EQ(list.getObject("beta"), &a);
  EXPECT_EQ(list.getObject("gamma", &b), &b);
  EXPECT_TRUE(list.removeObject(&a));  // the first entry holding it: "Alpha"
  EXPECT_FALSE(list.remove("ALPHA"));
  EXPECT_TRUE(list.remove("beta"));
  EXPECT_EQ(list.Count(), 0);
}

TEST(ClearObjectListsTest, FreeEveryObject) {
  int freed = 0;
  TStringList strings;
  strings.AddObject("a", new Counted(freed));
  strings.AddObject("b", new Counted(freed));
  ClearObjectStringList(strings);
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(strings.Count(), 0);
}

TEST(ClearObjectListsTest, SelfRemovingItemsAndItemsThatStayAreFreedOnce) {
  struct SelfRemoving : TObject {
    // The constructor puts the object in the list, which is why the results of new below can be
    // dropped.
    SelfRemoving(TList& list, int& counter) : list_(list), counter_(counter) { list_.Add(this); }
    ~SelfRemoving() override {
      list_.Remove(this);
      ++counter_;
    }
    TList& list_;
    int& counter_;
  };
  int freed = 0;
  TList list;
  new SelfRemoving(list, freed);
  list.Add(new Counted(freed));  // does not remove itself
  new SelfRemoving(list, freed);
  // Two of the three destructors shorten the list themselves and one does not. The routine must
  // neither skip an entry that moved nor free one twice, and three destructor runs for three
  // objects show that.
  ClearObjectListWithSelfRemove(list);
  EXPECT_EQ(freed, 3);
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace vd

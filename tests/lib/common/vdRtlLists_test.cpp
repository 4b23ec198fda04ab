/*
 * Checks the growth steps, error messages, notifications and item moves of a pointer list, and the
 * ownership rules of an object list. The pointer tests cast small integers to pointers, so
 * expected contents can be written as plain number lists. Two helper classes make side effects
 * visible: one logs notifications as text, the other counts live instances through an int it
 * refers to. Within a test, the steps build on the contents left by the previous ones.
 */
#include "lib/common/vdRtlLists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vd {
namespace {

void* p(intptr_t n) { return objectFromInt(n); }

std::vector<intptr_t> listItemsOf(const TList& list) {
  std::vector<intptr_t> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(objectToInt(list.Get(i)));
  return items;
}

// Records every notification, as a list that owns its items would see them.
class RecordingList : public TList {
 public:
  // Clears here because a base destructor no longer reaches this class's Notify; at this point the
  // override and events are both still alive.
  ~RecordingList() override { Clear(); }
  std::vector<std::string> events;

 protected:
  void Notify(void* item, TListNotification action) override {
    // Indexed by action, so the enumerators must have the values 0, 1 and 2 in this order.
    static const char* const names[] = {"added ", "extracted ", "deleted "};
    events.push_back(names[action] + std::to_string(objectToInt(item)));
  }
};

TEST(vdRtlLists, FormatsTheRunTimesMessages) {
  EXPECT_EQ(formatListMessage(SListIndexError, -1), "List index out of bounds (-1)");
  EXPECT_EQ(formatListMessage(SListCapacityError, 134217728), "List capacity out of bounds (134217728)");
  EXPECT_EQ(formatListMessage(SDuplicateString, 0), "String list does not allow duplicates");
}

TEST(vdRtlLists, GrowsByTheRunTimesSteps) {
  TList list;
  std::vector<int> capacities;
  for (int i = 0; i < 80; ++i) {
    list.Add(p(i));
    if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
  }
  // Capacity rises by 4 up to 12, by 16 up to 76 and then by a quarter: 76 + 76 / 4 = 95, reached
  // when the 77th item is added.
  EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95}));
}

TEST(vdRtlLists, IndexErrorsRaiseEListErrorWithTheIndex) {
  TList list;
  list.Add(p(1));
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {"Get -1", [&] { list.Get(-1); }, "List index out of bounds (-1)"},
      {"Get count", [&] { list.Get(1); }, "List index out of bounds (1)"},
      {"Put", [&] { list.Put(5, nullptr); }, "List index out of bounds (5)"},
      {"Delete", [&] { list.Delete(1); }, "List index out of bounds (1)"},
      {"Insert past the end", [&] { list.Insert(2, p(3)); }, "List index out of bounds (2)"},
      {"Exchange", [&] { list.Exchange(0, 3); }, "List index out of bounds (3)"},
      {"Move", [&] { list.Move(0, 1); }, "List index out of bounds (1)"},
      {"SetCount", [&] { list.SetCount(-2); }, "List count out of bounds (-2)"},
      {"SetCapacity below count", [&] { list.SetCapacity(0); }, "List capacity out of bounds (0)"},
      {"SetCapacity too large", [&] { list.SetCapacity(MaxListSize + 1); },
       "List capacity out of bounds (134217728)"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << " did not raise";
    } catch (const EListError& e) {
      EXPECT_EQ(e.message(), c.message) << c.what;
    }
  }
  // None of the failed calls may leave a trace, not even SetCount and SetCapacity.
  EXPECT_EQ(listItemsOf(list), (std::vector<intptr_t>{1}));
}

TEST(vdRtlLists, NotifiesItemsThatEnterAndLeave) {
  RecordingList list;
  list.Add(p(1));
  list.Add(nullptr);  // nil items are not notified
  list.Insert(0, p(2));
  list.Put(1, p(3));
  EXPECT_EQ(list.Extract(p(2)), p(2));
  EXPECT_EQ(list.Extract(p(9)), nullptr);
  // The list is now 3, nil, so this deletes 3 and leaves the nil in front for the final check.
  list.Delete(0);
  list.Add(p(4));
  list.Add(p(5));
  list.SetCount(1);  // last first
  EXPECT_EQ(list.events, (std::vector<std::string>{"added 1", "added 2", "deleted 1", "added 3", "extracted 2",
                                                  "deleted 3", "added 4", "added 5", "deleted 5", "deleted 4"}));
  EXPECT_EQ(listItemsOf(list), (std::vector<intptr_t>{0}));
}

TEST(vdRtlLists, MoveExchangeRemovePackAndSort) {
  TList list;
  for (intptr_t i : {5, 0, 3, 1, 0, 4}) list.Add(p(i));
  list.Pack();
  EXPECT_EQ(listItemsOf(list), (std::vector<intptr_t>{5, 3, 1, 4}));
  // The target is the index after removal: 5 leaves the front and ends up at 3, the last place.
  list.Move(0, 3);
  EXPECT_EQ(listItemsOf(list), (std::vector<intptr_t>{3, 1, 4, 5}));
  list.Move(3, 1);
  EXPECT_EQ(listItemsOf(list), (std::vector<intptr_t>{3, 5, 1, 4}));
  list.Exchange(0, 3);
  EXPECT_EQ(listItemsOf(list), (std::vector<intptr_t>{4, 5, 1, 3}));
  EXPECT_EQ(list.Remove(p(1)), 2);
  EXPECT_EQ(list.Remove(p(1)), -1);
  list.Sort([](void* a, void* b) { return static_cast<int>(objectToInt(a) - objectToInt(b)); });
  EXPECT_EQ(listItemsOf(list), (std::vector<intptr_t>{3, 4, 5}));
  EXPECT_EQ(list.First(), p(3));
  EXPECT_EQ(list.Last(), p(5));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
}

class CountedObject : public TObject {
 public:
  // Keeps a reference, so the counter must outlive the object.
  explicit CountedObject(int& alive) : alive_(alive) { ++alive_; }
  ~CountedObject() override { --alive_; }

 private:
  int& alive_;
};

TEST(vdRtlLists, ObjectListDeletesOwnedObjectsButNotExtractedOnes) {
  int alive = 0;
  {
    TObjectList list;
    list.Add(new CountedObject(alive));
    auto* kept = new CountedObject(alive);
    list.Add(kept);
    list.Add(new CountedObject(alive));
    list.Delete(0);
    EXPECT_EQ(alive, 2);
    // Extract hands the object back without freeing it, so the test has to delete it.
    EXPECT_EQ(list.Extract(kept), kept);
    EXPECT_EQ(alive, 2);
    delete kept;
    list.Put(0, new CountedObject(alive));  // the replaced object goes
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);  // the destructor frees the rest

  // With false the list does not own its items; freeing onStack in Clear would delete an object
  // that was never allocated with new.
  TObjectList borrowed(false);
  CountedObject onStack(alive);
  borrowed.Add(&onStack);
  borrowed.Clear();
  EXPECT_EQ(alive, 1);
}

}  // namespace
}  // namespace vd

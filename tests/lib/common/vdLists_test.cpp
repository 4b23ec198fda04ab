/*
 * Checks the pointer lists, the stack and the integer list: growth, range errors, notifications,
 * sorting, searching and the stream form. Numbers are stored directly as pointer values, so lists
 * of pointers can be filled and read back without allocating anything. NumberList supplies the
 * comparison and logs the notifications, while pointersOf and valuesOf copy a list into a vector
 * so that a whole state is compared at once. Several tests first provoke an error and then compare
 * the contents, since a refused call has to leave the list as it was.
 */
#include "lib/common/vdLists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vd {
namespace {

// The result is never dereferenced. The number 0 becomes the nil pointer, which matters where
// lists skip nil elements.
void* pointerOf(intptr_t n) { return objectFromInt(n); }

// Pointers that stand for numbers, compared by value; records what it is told.
class NumberList : public TSortedList {
 public:
  // Clear has to run here, while Notify still resolves to this class and events still exists. Once
  // a base destructor runs, virtual calls no longer reach this override.
  ~NumberList() override { Clear(); }
  std::vector<std::string> events;

  int Compare(int index, const void* item) const override {
    const intptr_t a = objectToInt(Get(index));
    const intptr_t b = objectToInt(item);
    // Yields -1, 0 or 1 without subtracting, as a difference of two intptr_t values could overflow
    // or lose its sign when cut to int.
    return (a > b) - (a < b);
  }

 protected:
  void Notify(void* element, TListNotification action) override {
    events.push_back((action == lnAdded ? "added " : "deleted ") + std::to_string(objectToInt(element)));
  }
};

std::vector<intptr_t> pointersOf(const TCustomList& list) {
  std::vector<intptr_t> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(objectToInt(list.Get(i)));
  return items;
}

std::vector<int64_t> valuesOf(const TIntList& list) {
  std::vector<int64_t> values;
  for (int i = 0; i < list.Count(); ++i) values.push_back(list.Get(i));
  return values;
}

// Error can't be deduced and is named by the caller. An exception of another type isn't caught
// here and fails the test on its own.
template <class Error, class Call>
void expectError(Call call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no error; expected " << message;
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), message);
  }
}

TEST(vdLists, GrowsFromEmptyByTheRunTimesSteps) {
  TStack stack;
  TIntList ints(false);
  std::vector<int> stackCapacities;
  std::vector<int> intCapacities;
  // Capacity is noted only when it changes, so each vector holds the steps and not 80 readings.
  for (int i = 0; i < 80; ++i) {
    stack.Push(pointerOf(i));
    ints.Add(i);
    if (stackCapacities.empty() || stackCapacities.back() != stack.Capacity())
      stackCapacities.push_back(stack.Capacity());
    if (intCapacities.empty() || intCapacities.back() != ints.Capacity()) intCapacities.push_back(ints.Capacity());
  }
  // The steps are 4 up to 12, then 16 up to 76, then a quarter of the current capacity: 76 / 4 =
  // 19 gives 95. The last step comes with the 77th element.
  const std::vector<int> expected{4, 8, 12, 28, 44, 60, 76, 95};
  EXPECT_EQ(stackCapacities, expected);
  EXPECT_EQ(intCapacities, expected);
}

TEST(vdLists, RangeErrorsRaiseEListErrorWithTheNumber) {
  NumberList list;
  list.Add(pointerOf(1));
  expectError<EListError>([&] { list.Get(1); }, "List index out of bounds (1)");
  expectError<EListError>([&] { list.Delete(-1); }, "List index out of bounds (-1)");
  // Capacity may not fall below the count, which is 1 here.
  expectError<EListError>([&] { list.SetCapacity(0); }, "List capacity out of bounds (0)");
  expectError<EListError>([&] { list.SetCapacity(0x8000000); }, "List capacity out of bounds (134217728)");
  expectError<EListError>([&] { list.SetCount(-1); }, "List count out of bounds (-1)");
  expectError<EListError>([&] { list.SetCount(0x8000000); }, "List count out of bounds (134217728)");
  expectError<EListError>([&] { list.InsertItem(3, pointerOf(2)); }, "List index out of bounds (3)");
  // None of the refused calls, including the insertion past the end, has touched the single
  // element.
  EXPECT_EQ(pointersOf(list), (std::vector<intptr_t>{1}));
}

TEST(vdLists, DeletedElementsReachNotify) {
  NumberList list;
  // The 0 is a nil pointer, so it takes a place in the list but leaves no "added 0" in the log.
  for (intptr_t i : {1, 0, 2, 3}) list.Add(pointerOf(i));
  list.Delete(0);
  list.SetCount(5);  // zero-filled, nothing notified
  EXPECT_EQ(pointersOf(list), (std::vector<intptr_t>{0, 2, 3, 0, 0}));
  // Indexes 4 down to 1 go. The two nil fillers at 4 and 3 are silent, then 3 and 2 are reported
  // in that order, and the original nil at index 0 stays.
  list.SetCount(1);  // last first, nil elements skipped
  EXPECT_EQ(list.events,
            (std::vector<std::string>{"added 1", "added 2", "added 3", "deleted 1", "deleted 3", "deleted 2"}));
  list.events.clear();
  list.Add(pointerOf(7));
  list.SetNotifyOnDelete(false);
  // With the switch off, 7 leaves without an entry; its "added 7" was logged before.
  list.SetCount(0);
  EXPECT_EQ(list.events, (std::vector<std::string>{"added 7"}));
}

TEST(vdLists, SortedListAddsInOrderByTheDuplicatesRule) {
  struct Case {
    TDuplicates duplicates;
    int index;
    std::vector<intptr_t> items;
  } cases[] = {
      {dupIgnore, 1, {10, 20, 30}},
      {dupAccept, 1, {10, 20, 20, 30}},
  };
  for (const auto& c : cases) {
    NumberList list;
    list.SetDuplicates(c.duplicates);
    for (intptr_t i : {30, 10, 20}) list.Add(pointerOf(i));
    // Switching to sorted orders the existing elements at once, so 30, 10, 20 becomes 10, 20, 30
    // before the next Add.
    list.SetSorted(true);
    // Both rules answer 1, with different meanings: dupIgnore returns the place of the 20 already
    // there, while dupAccept inserts the new one in front of it.
    EXPECT_EQ(list.Add(pointerOf(20)), c.index);
    EXPECT_EQ(pointersOf(list), c.items);
  }
  NumberList list;
  list.SetSorted(true);
  list.SetDuplicates(dupError);
  list.Add(pointerOf(5));
  expectError<EListError>([&] { list.Add(pointerOf(5)); }, "String list does not allow duplicates");
  // The rejected duplicate left the list usable, and 1 is placed before 5.
  EXPECT_EQ(list.Add(pointerOf(1)), 0);
  EXPECT_EQ(pointersOf(list), (std::vector<intptr_t>{1, 5}));
}

TEST(vdLists, SortedListFindAndFindWith) {
  NumberList list;
  list.SetSorted(true);
  // No duplicates rule is set, yet all three 4s are kept, as the indexes expected below show.
  for (intptr_t i : {2, 4, 4, 4, 6}) list.Add(pointerOf(i));
  // A hit gives the first of equal elements, a miss the place where the key would be inserted. For
  // 2, 4, 4, 4, 6 the key 4 gives 1, 5 gives 4, and 7 gives 5, which equals the count.
  struct Case {
    intptr_t key;
    bool found;
    int index;
  } cases[] = {{1, false, 0}, {2, true, 0}, {3, false, 1}, {4, true, 1}, {5, false, 4}, {7, false, 5}};
  for (const auto& c : cases) {
    // Starting from -1 exposes a search that leaves the output unwritten, since none of the
    // expected indexes is negative.
    int index = -1;
    EXPECT_EQ(list.Find(pointerOf(c.key), index), c.found) << c.key;
    EXPECT_EQ(index, c.index) << c.key;
    // The same search with a comparison of the caller's, here on the halves of the numbers.
    index = -1;
    // The key arrives already multiplied by ten and the lambda scales each element likewise, so
    // the order is that of Compare and the same results are due. Key 3 becomes 30, which falls
    // between 20 and 40 and gives index 1. The element is the first argument and the key the
    // second; swapping them would reverse the search.
    const bool found = list.FindWith(pointerOf(c.key * 10), index, [](void* element, const void* key) {
      const intptr_t a = objectToInt(element) * 10;
      const intptr_t b = objectToInt(key);
      return (a > b) - (a < b);
    });
    EXPECT_EQ(found, c.found) << c.key;
    EXPECT_EQ(index, c.index) << c.key;
  }
}

TEST(vdLists, SortDescendingIsRefusedOnASortedList) {
  NumberList list;
  for (intptr_t i : {3, 1, 2}) list.Add(pointerOf(i));
  list.Sort(true);
  EXPECT_EQ(pointersOf(list), (std::vector<intptr_t>{3, 2, 1}));
  // The descending order doesn't survive: a sorted list is ascending, because its searches depend
  // on that.
  list.SetSorted(true);
  EXPECT_EQ(pointersOf(list), (std::vector<intptr_t>{1, 2, 3}));
  list.Sort(false);  // nothing to do
  expectError<EListError>([&] { list.Sort(true); }, "Operation not allowed on sorted list");
  EXPECT_EQ(pointersOf(list), (std::vector<intptr_t>{1, 2, 3}));
}

TEST(vdLists, StackPushesPopsAndSearchesFromTheTop) {
  TStack stack;
  // Popping or peeking at an empty stack gives nullptr and raises nothing.
  EXPECT_EQ(stack.Pop(), nullptr);
  EXPECT_EQ(stack.Last(), nullptr);
  EXPECT_EQ(stack.Push(pointerOf(1)), 0);
  EXPECT_EQ(stack.Push(pointerOf(2)), 1);
  EXPECT_EQ(stack.Last(), pointerOf(2));
  EXPECT_EQ(stack.Pop(), pointerOf(2));
  EXPECT_EQ(stack.Last(), pointerOf(1));
  EXPECT_EQ(stack.Pop(), pointerOf(1));
  EXPECT_EQ(stack.Last(), nullptr);
  EXPECT_EQ(stack.Pop(), nullptr);

  for (intptr_t i : {5, 6, 5, 7}) stack.Push(pointerOf(i));
  // The result tells only equal from unequal, with no order. That is enough for a stack, which
  // isn't sorted and looks at its elements one after another.
  const auto sameNumber = [](void* element, const void* key) { return element == key ? 0 : 1; };
  int index = 0;
  // The stack holds 5, 6, 5, 7 at indexes 0 to 3. The search runs downwards from 3, so it meets
  // the 5 at index 2 before the one at 0.
  EXPECT_TRUE(stack.FindWith(pointerOf(5), index, sameNumber));
  EXPECT_EQ(index, 2);  // the one nearest the top
  EXPECT_FALSE(stack.FindWith(pointerOf(9), index, sameNumber));
  // A miss gives -1 here, unlike the sorted list, which answers with an insertion point.
  EXPECT_EQ(index, -1);
  EXPECT_TRUE(stack.Find(pointerOf(9), index));  // the base Compare takes every element as equal
  EXPECT_EQ(index, 3);
  stack.Clear();
  EXPECT_EQ(stack.Last(), nullptr);
  EXPECT_EQ(stack.Count(), 0);
}

TEST(vdLists, IntListKeepsSignedValuesOfItsPrecision) {
  TIntList narrow(false);
  TIntList wide(true);
  EXPECT_EQ(narrow.ElementSize(), 4);
  EXPECT_EQ(wide.ElementSize(), 8);
  EXPECT_FALSE(narrow.NotifyOnDelete());
  // The two ends of the 32-bit range and a negative value show that the sign is kept and that the
  // limits themselves still fit.
  for (int64_t v : {int64_t{-1}, int64_t{INT32_MIN}, int64_t{INT32_MAX}}) {
    narrow.Add(v);
    wide.Add(v);
  }
  wide.Add(INT64_MIN);
  wide.Add(int64_t{1} << 40);
  EXPECT_EQ(valuesOf(narrow), (std::vector<int64_t>{-1, INT32_MIN, INT32_MAX}));
  EXPECT_EQ(valuesOf(wide), (std::vector<int64_t>{-1, INT32_MIN, INT32_MAX, INT64_MIN, int64_t{1} << 40}));
  // A 32-bit list refuses what it would have to cut.
  expectError<EListError>([&] { narrow.Add(int64_t{1} << 32); }, "List precision do not conform (64)");
  expectError<EListError>([&] { narrow.Insert(0, INT64_MIN); }, "List precision do not conform (64)");
  // The refused values were checked before anything was stored, so the count is still 3.
  EXPECT_EQ(narrow.Count(), 3);
  // Inserting at 3 would append; 4 is past the end. Get has no such extra place and already
  // refuses 3.
  expectError<EListError>([&] { narrow.Insert(4, 1); }, "List index out of bounds (4)");
  expectError<EListError>([&] { narrow.Get(3); }, "List index out of bounds (3)");

  wide.SetSorted(true);  // signed order, the high halves decide
  // The low half of 1 << 40 is 0, so a comparison of low halves alone would put it below
  // INT32_MAX.
  EXPECT_EQ(valuesOf(wide), (std::vector<int64_t>{INT64_MIN, INT32_MIN, -1, INT32_MAX, int64_t{1} << 40}));
  narrow.Sort(true);
  EXPECT_EQ(valuesOf(narrow), (std::vector<int64_t>{INT32_MAX, -1, INT32_MIN}));
  narrow.Exchange(0, 2);
  EXPECT_EQ(valuesOf(narrow), (std::vector<int64_t>{INT32_MIN, -1, INT32_MAX}));
  EXPECT_EQ(narrow.IndexOf(-1), 1);
  // Searching a 32-bit list for a wider value is no error, only a miss, whereas Add raises for it.
  EXPECT_EQ(narrow.IndexOf(int64_t{1} << 32), -1);
}

TEST(vdLists, SortedIntListAppliesTheDuplicatesRule) {
  struct Case {
    TDuplicates duplicates;
    std::vector<int64_t> values;
  } cases[] = {{dupIgnore, {1, 5, 9}}, {dupAccept, {1, 5, 5, 9}}};
  for (const auto& c : cases) {
    TIntList list(false);
    list.SetSorted(true);
    list.SetDuplicates(c.duplicates);
    for (int v : {9, 5, 1}) list.Add(v);
    EXPECT_EQ(list.Add(5), 1);
    EXPECT_EQ(valuesOf(list), c.values);
    int index = -1;
    // The output index comes first here, the reverse of the argument order in the pointer list's
    // Find.
    EXPECT_TRUE(list.Find(index, 5));
    EXPECT_EQ(index, 1);  // the first of equal values
    EXPECT_FALSE(list.Find(index, 6));
    // 6 belongs directly before 9, the last value, so the place is the size less one: 2 for 1, 5,
    // 9 and 3 for 1, 5, 5, 9.
    EXPECT_EQ(index, static_cast<int>(c.values.size()) - 1);
  }
  TIntList list(true);
  list.SetSorted(true);
  list.SetDuplicates(dupError);
  list.Add(5);
  expectError<EListError>([&] { list.Add(5); }, "String list does not allow duplicates");
  expectError<EListError>([&] { list.Sort(true); }, "Operation not allowed on sorted list");
  // Ascending is the order a sorted list already has, so this request is accepted where Sort(true)
  // raises.
  list.Sort(false);
  EXPECT_EQ(valuesOf(list), (std::vector<int64_t>{5}));
}

TEST(vdLists, IntListAssignAddListAndEquals) {
  TIntList source(false);
  for (int v : {3, -1, 3}) source.Add(v);
  TIntList sorted(true);
  sorted.SetSorted(true);
  sorted.SetDuplicates(dupIgnore);
  sorted.Add(100);
  sorted.Assign(&source);  // cleared, then added one by one: sorted, one 3
  EXPECT_EQ(valuesOf(sorted), (std::vector<int64_t>{-1, 3}));
  // Each value passes through the sorted list's own duplicates rule. Both -1 and 3 are present, so
  // nothing is added.
  sorted.AddList(source);
  EXPECT_EQ(valuesOf(sorted), (std::vector<int64_t>{-1, 3}));
  // Assigning from no list empties the target.
  sorted.Assign(nullptr);
  EXPECT_EQ(sorted.Count(), 0);

  TIntList copy(true);
  copy.Assign(&source);
  EXPECT_TRUE(copy.Equals(source));  // across precisions, by value
  EXPECT_TRUE(source.Equals(copy));
  // An extra element makes the lists unequal although the first three values match; the next case
  // has equal length and differs only in its last value.
  copy.Add(0);
  EXPECT_FALSE(copy.Equals(source));
  TIntList other(false);
  for (int v : {3, -1, 4}) other.Add(v);
  EXPECT_FALSE(other.Equals(source));
}

TEST(vdLists, IntListStreamForm) {
  TIntList list(false);
  for (int v : {1, -2}) list.Add(v);
  TStringStream stream;
  list.SaveToStream(stream);
  // One byte for the precision, four for the count, then the values, each number with its low byte
  // first. Two values of four bytes make 1 + 4 + 8 = 13. The explicit length is needed because the
  // text contains zero bytes.
  EXPECT_EQ(stream.DataString(), std::string("\x00\x02\x00\x00\x00\x01\x00\x00\x00\xFE\xFF\xFF\xFF", 13));

  TIntList back(false);
  back.SetSorted(true);
  back.Add(7);
  // Writing left the position at the end, so without this the load would find nothing to read.
  stream.SetPosition(0);
  // Loading replaces the contents: the 7 added before is gone.
  back.LoadFromStream(stream);
  EXPECT_EQ(valuesOf(back), (std::vector<int64_t>{-2, 1}));  // a sorted list sorts what it read

  TIntList wide(true);
  wide.Add(int64_t{1} << 40);
  TStringStream wideStream;
  wide.SaveToStream(wideStream);
  EXPECT_EQ(wideStream.DataString().size(), 1u + 4u + 8u);
  EXPECT_EQ(wideStream.DataString()[0], '\x01');
  TIntList wideBack(true);
  wideStream.SetPosition(0);
  wideBack.LoadFromStream(wideStream);
  EXPECT_TRUE(wideBack.Equals(wide));
}

// A load has to check precision, count and available bytes before it drops the old items. A count
// may be within the limit and still fail, because the stream holds fewer values than it announces.
TEST(vdLists, IntListRefusesBadStreamsBeforeChangingAnything) {
  struct Case {
    const char* what;
    std::string bytes;
    bool is64Bit;
    std::string message;
  } cases[] = {
      {"64-bit stream into a 32-bit list", std::string("\x01\x00\x00\x00\x00", 5), false,
       "List precision do not conform (64)"},
      {"32-bit stream into a 64-bit list", std::string("\x00\x00\x00\x00\x00", 5), true,
       "List precision do not conform (32)"},
      {"negative count", std::string("\x00\xFF\xFF\xFF\xFF", 5), false, "List count out of bounds (-1)"},
      {"count too large", std::string("\x00\x00\x00\x00\x08", 5), false, "List count out of bounds (134217728)"},
      {"values missing", std::string("\x00\x00\x00\x00\x01", 5), false, "Stream read error"},
      {"one value short", std::string("\x00\x02\x00\x00\x00\x01\x00\x00\x00", 9), false, "Stream read error"},
      {"no count", std::string("\x00\x01", 2), false, "Stream read error"},
      {"nothing", "", false, "Stream read error"},
  };
  for (const auto& c : cases) {
    TIntList list(c.is64Bit);
    // The single 42 is the marker: it has to be the only value left after each failed load.
    list.Add(42);
    TStringStream stream(c.bytes);
    // The rows mix list errors with stream errors, so the common base Exception is caught and the
    // message tells them apart.
    try {
      list.LoadFromStream(stream);
      ADD_FAILURE() << c.what;
    } catch (const Exception& e) {
      EXPECT_EQ(e.message(), c.message) << c.what;
    }
    EXPECT_EQ(valuesOf(list), (std::vector<int64_t>{42})) << c.what;
  }
}

}  // namespace
}  // namespace vd

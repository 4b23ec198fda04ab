/*
 * Checks the list classes for integers, integer-pointer pairs, interfaces, methods, procedures and
 * records: their order, searches, index errors and who frees the elements. Lists used through an
 * interface are held by IntfPtr, and the last reference destroys them; the others are plain local
 * objects. Freed memory is observed through a counter in Record's destructor or left to the leak
 * checker. Index errors are compared as text, so both the exception type and the index in the
 * message count.
 */
#include "lib/common/commonLists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/common/commonTypes.h"
#include "lib/common/vdExceptions.h"
#include "tests/lib/common/ExceptionText.h"

namespace vd {
namespace {

using test::exceptionText;

// Goes through the interface item by item, so one comparison covers both content and order.
std::vector<int32_t> itemsOf(const IvdIntegerList& list) {
  std::vector<int32_t> items;
  for (int i = 0; i < list.GetCount(); ++i) items.push_back(list.GetItem(i));
  return items;
}

TEST(TIntegerList, KeepsSearchesSortsAndCopiesIntegers) {
  IntfPtr<IvdIntegerList> list(new TIntegerList);
  for (int32_t value : {5, -3, 7, -3, INT32_MIN}) list->Add(value);
  EXPECT_EQ(list->IndexOf(-3), 1);
  EXPECT_EQ(list->IndexOf(42), -1);
  list->SetItem(2, 9);
  list->Delete(0);
  EXPECT_EQ(itemsOf(*list), (std::vector<int32_t>{-3, 9, -3, INT32_MIN}));
  list->Sort();
  // INT32_MIN is among the values because a comparison by subtraction would overflow with it and
  // could put it in the wrong place.
  EXPECT_EQ(itemsOf(*list), (std::vector<int32_t>{INT32_MIN, -3, -3, 9}));  // by signed value

  IntfPtr<IvdIntegerList> copy(new TIntegerList);
  copy->Add(1);
  // The 1 added before must disappear: assigning replaces the content and does not append.
  copy->AssignFrom(list);
  EXPECT_EQ(itemsOf(*copy), itemsOf(*list));
  copy->AssignFrom(nullptr);
  copy->Assign(nullptr);
  EXPECT_EQ(copy->GetCount(), 4);  // nothing to copy from leaves it as it was
  EXPECT_EQ(copy->GetObject(), dynamic_cast<TIntegerList*>(copy.get()));
  copy->Clear();
  EXPECT_EQ(copy->GetCount(), 0);
}

TEST(TIntegerList, IndexErrorsAreListErrors) {
  IntfPtr<IvdIntegerList> list(new TIntegerList);
  list->Add(1);
  // With one item, index 1 is the first one out of range.
  EXPECT_EQ(exceptionText([&] { list->GetItem(1); }), "EListError: List index out of bounds (1)");
  EXPECT_EQ(exceptionText([&] { list->SetItem(-1, 0); }), "EListError: List index out of bounds (-1)");
  EXPECT_EQ(exceptionText([&] { list->Delete(3); }), "EListError: List index out of bounds (3)");
}

TEST(TInteger2List, FindsTheFirstMatchingPair) {
  IntfPtr<IvdInteger2List> list(new TInteger2List);
  int a = 0, b = 0;
  EXPECT_EQ(list->Add(1, &a), 0);
  EXPECT_EQ(list->Add(2, &b), 1);
  EXPECT_EQ(list->Add(1, &b), 2);
  EXPECT_EQ(list->Add(2, &b), 3);
  // The list holds (1,a), (2,b), (1,b), (2,b). Searching for (1,b) passes index 0, where only the
  // integer fits, and index 1, where only the pointer fits, and stops at 2.
  struct Case {
    int found;
    int expected;
  } cases[] = {
      {list->IndexOf(1, &b), 2},     {list->IndexOf(2, &b), 1},  {list->IndexOf(2, &a), -1},
      {list->IndexOfInteger(2), 1},  {list->IndexOfInteger(3), -1},
      {list->IndexOfPointer(&b), 1}, {list->IndexOfPointer(nullptr), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.found, c.expected);
  TInteger2Rec* record = list->GetItem(2);
  list->Add(9, nullptr);
  EXPECT_EQ(list->GetItem(2), record);  // records stay where they are as the list grows
  EXPECT_EQ(record->Int, 1);
  EXPECT_EQ(record->Ptr, &b);
  EXPECT_EQ(exceptionText([&] { list->GetItem(5); }), "EListError: List index out of bounds (5)");
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
}

TEST(TInteger2List, TheLastReferenceDestroysItAndFreeRefusesWhileReferencesRemain) {
  auto* list = new TInteger2List;
  EXPECT_EQ(list->RefCount(), 0);
  {
    IntfPtr<IvdInteger2List> held(list);
    IntfPtr<IvdInteger2List> second = held;
    EXPECT_EQ(list->RefCount(), 2);
    list->Add(1, nullptr);
    // The refusal leaves the list alive, so both references stay valid and the closing brace
    // destroys it. The raw pointer must not be used after that.
    EXPECT_EQ(exceptionText([&] { list->Free(); }), "EInvalidPointer: Invalid pointer operation");
  }
  // Gone with its records (the leak checker would see them otherwise).
  auto* unheld = new TInteger2List;
  unheld->Add(3, nullptr);
  // No reference was ever taken, so the count is 0 and Free may destroy the list.
  EXPECT_NO_THROW(unheld->Free());
}

TEST(TvdInterfaceList, SortsItsItemsInPlace) {
  IntfPtr<TvdInterfaceList> list(new TvdInterfaceList);
  for (const char16_t* text : {u"pear", u"apple", u"fig", u"apple"}) {
    list->Add(IntfPtr<IvdUnicodeString>(new TvdUnicodeString(text)));
  }
  // Refers to the same object through another interface, so there is no copy to be sorted by
  // mistake.
  IntfPtr<IvdInterfaceList> sortable = list;
  sortable->Sort([](const IntfPtr<IInterface>& a, const IntfPtr<IInterface>& b) {
    // The comparison returns a negative, zero or positive number. The items are plain interfaces,
    // so each is first asked for its text interface.
    return Supports<IvdUnicodeString>(a)->GetText().compare(Supports<IvdUnicodeString>(b)->GetText());
  });
  std::vector<std::u16string> texts;
  for (int i = 0; i < sortable->Count(); ++i) {
    texts.push_back(Supports<IvdUnicodeString>(sortable->Get(i))->GetText());
  }
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"apple", u"apple", u"fig", u"pear"}));
}

class Listener {
 public:
  void changed(int value) { seen.push_back(value); }
  std::vector<int> seen;
};

TEST(TMethodList, KeepsMethodsAndCallsThemOnTheirObjects) {
  Listener first, second;
  TMethodList<void(int)> list;
  list.Add(makeMethod<&Listener::changed>(&first));
  list.Add(makeMethod<&Listener::changed>(&second));
  list.Add(makeMethod<&Listener::changed>(&first));
  for (int i = 0; i < list.Count(); ++i) {
    TMethod<void(int)> method;
    list.GetItem(i, method);
    // The index is passed as the value, so the lists in the listeners show which entries reached
    // which object: 0 and 2 the first, 1 the second.
    method(i);
  }
  EXPECT_EQ(first.seen, (std::vector<int>{0, 2}));
  EXPECT_EQ(second.seen, (std::vector<int>{1}));
  TMethod<void(int)> copy;
  list.GetItem(2, copy);
  EXPECT_TRUE(copy == makeMethod<&Listener::changed>(&first));
  // The same method on another object is a different entry.
  EXPECT_FALSE(copy == makeMethod<&Listener::changed>(&second));
  list.Delete(0);  // its record is freed (the leak checker watches)
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(exceptionText([&] { list.GetItem(2, copy); }), "EListError: List index out of bounds (2)");
}

// The procedures add 1 and 10, so the sum tells which ones ran: 11 means one call of each, while 2
// or 20 would mean the same one twice.
int g_calls = 0;
void procedureA() { g_calls += 1; }
void procedureB() { g_calls += 10; }

TEST(TProcedureList, RemovesTheFirstOccurrenceAndIgnoresAbsentProcedures) {
  TProcedureList<> list;
  EXPECT_EQ(list.Add(procedureA), 0);
  EXPECT_EQ(list.Add(procedureB), 1);
  EXPECT_EQ(list.Add(procedureA), 2);  // duplicates are kept
  EXPECT_EQ(list.IndexOf(procedureB), 1);
  // From A, B, A only the first A goes, which leaves B, A.
  list.Remove(procedureA);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetItem(0), &procedureB);
  EXPECT_EQ(list.GetItem(1), &procedureA);

  TProcedureList<> other;
  other.Add(procedureA);
  other.Remove(procedureB);  // absent: nothing changes
  ASSERT_EQ(other.Count(), 1);
  EXPECT_EQ(other.IndexOf(procedureB), -1);
  g_calls = 0;
  for (int i = 0; i < list.Count(); ++i) list.GetItem(i)();
  EXPECT_EQ(g_calls, 11);
}

// Counts its own destruction in a variable of the test, which must outlive the record.
struct Record {
  explicit Record(int* destroyed, std::string text) : destroyed(destroyed), text(std::move(text)) {}
  ~Record() { ++*destroyed; }
  int* destroyed;
  std::string text;
};

TEST(TRecordList, FreesDeletedRecordsOnlyWhenItOwnsTheirMemory) {
  int destroyed = 0;
  {
    TRecordList<Record> owning(true);
    owning.Add(new Record(&destroyed, "a"));
    owning.Add(new Record(&destroyed, "b"));
    EXPECT_EQ(owning.GetItem(1)->text, "b");
    owning.Delete(0);
    EXPECT_EQ(destroyed, 1);
    TRecordList<Record> moved(true);
    // The record leaves the first list without being destroyed, so the count stays at 1. From here
    // only the second list frees it, which makes 2 at the closing brace.
    moved.Add(static_cast<Record*>(owning.Extract(owning.GetItem(0))));  // extracting hands it over
    EXPECT_EQ(destroyed, 1);
  }
  EXPECT_EQ(destroyed, 2);

  // A local object that no list may delete. It is destroyed at the end of the test, after the last
  // check, so the count is still 2 there.
  Record kept(&destroyed, "kept");
  {
    TRecordList<Record> borrowing(false);
    borrowing.Add(&kept);
    borrowing.Clear();
  }
  EXPECT_EQ(destroyed, 2);
}

}  // namespace
}  // namespace vd

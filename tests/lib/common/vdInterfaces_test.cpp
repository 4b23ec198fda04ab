/*
 * Checks shared ownership of interface references and the list that stores them. The tests follow
 * one pattern: objects are handed to IntfPtr, references are dropped one at a time, and a counter
 * bumped by the destructor shows at which step the object went. TInterfaceList is then checked as
 * one more holder of references, for its error texts, and for calls from several threads.
 */
#include "lib/common/vdInterfaces.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/vdExceptions.h"
#include "tests/lib/common/ExceptionText.h"

namespace vd {
namespace {

using test::exceptionText;

// Virtual inheritance gives a class that implements both IGreeter and ICounter one shared
// IInterface part between them.
class IGreeter : public virtual IInterface {
 public:
  virtual std::string Greet() const = 0;
};

class ICounter : public virtual IInterface {
 public:
  virtual int Next() = 0;
};

// Implements two interfaces and tells when it goes away.
class Both : public TInterfacedObject, public IGreeter, public ICounter {
 public:
  explicit Both(int* destroyed = nullptr, int id = 0) : destroyed_(destroyed), id_(id) {}
  ~Both() override {
    // The counter belongs to the test and has to outlive the object, since it is written during
    // destruction.
    if (destroyed_ != nullptr) ++*destroyed_;
  }
  std::string Greet() const override { return "hello"; }
  int Next() override { return ++value_; }
  int id() const { return id_; }

 private:
  int* destroyed_;
  int id_;
  int value_ = 0;
};

TEST(IntfPtr, TheObjectLivesAsLongAsAnyReference) {
  int destroyed = 0;
  IntfPtr<IGreeter> greeter(new Both(&destroyed));
  EXPECT_EQ(greeter->Greet(), "hello");
  {
    IntfPtr<ICounter> counter = Supports<ICounter>(greeter);
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->Next(), 1);
    IntfPtr<IInterface> plain = greeter;
    // Two references remain, counter and plain, so the object stays. Both end with the block, and
    // only then does the counter reach 1.
    greeter.reset();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(counter->Next(), 2);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(IntfPtr, SupportsAnswersNilForAnInterfaceTheObjectLacks) {
  class OnlyGreeter : public TInterfacedObject, public IGreeter {
   public:
    std::string Greet() const override { return "hi"; }
  };
  IntfPtr<IGreeter> greeter(new OnlyGreeter);
  EXPECT_FALSE(Supports<ICounter>(greeter));
  // An empty reference is answered with an empty one, not with an exception.
  EXPECT_FALSE(Supports<ICounter>(IntfPtr<IGreeter>()));
}

TEST(TInterfacedObject, FreeRefusesAnObjectThatReferencesStillHold) {
  auto* object = new Both;
  IntfPtr<IGreeter> held(object);
  // The refused Free leaves the count at 1, so held still owns a live object and can release it
  // normally.
  EXPECT_EQ(exceptionText([&] { object->Free(); }), "EInvalidPointer: Invalid pointer operation");
  EXPECT_EQ(object->RefCount(), 1);
  held.reset();  // frees it

  auto* unheld = new Both;
  EXPECT_NO_THROW(unheld->Free());
}

TEST(TInterfaceList, HoldsReferencesUntilItemsLeave) {
  int destroyed = 0;
  IntfPtr<TInterfaceList> list(new TInterfaceList);
  IntfPtr<IInterface> a(static_cast<IGreeter*>(new Both(&destroyed, 1)));
  IntfPtr<IInterface> b(static_cast<IGreeter*>(new Both(&destroyed, 2)));
  EXPECT_EQ(list->Add(a), 0);
  EXPECT_EQ(list->Add(b), 1);
  // The same object may be stored twice, and IndexOf then reports the first place. From here the
  // list reads a, b, a.
  EXPECT_EQ(list->Add(a), 2);
  EXPECT_EQ(list->IndexOf(a), 0);
  EXPECT_EQ(list->First(), a);
  EXPECT_EQ(list->Last(), a);
  a.reset();
  b.reset();
  EXPECT_EQ(destroyed, 0);
  // Remove takes out only the first match and returns its old index. The list becomes b, a, so the
  // next Delete(0) drops b and Clear drops the last reference to a.
  EXPECT_EQ(list->Remove(list->Get(0)), 0);
  EXPECT_EQ(destroyed, 0);  // still held at index 1
  list->Delete(0);          // b
  EXPECT_EQ(destroyed, 1);
  list->Clear();
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(list->Remove(nullptr), -1);
}

TEST(TInterfaceList, IndexAndSizeErrorsAreListErrors) {
  IntfPtr<TInterfaceList> list(new TInterfaceList);
  // One nil item makes 0 the only valid index. Insert also accepts 1, the end, so 2 is the first
  // index it refuses. Capacity 0 fails because it is below the count.
  list->Add(nullptr);
  struct Case {
    std::function<void()> call;
    std::string expected;
  } cases[] = {
      {[&] { list->Get(1); }, "EListError: List index out of bounds (1)"},
      {[&] { list->Put(-1, nullptr); }, "EListError: List index out of bounds (-1)"},
      {[&] { list->Delete(5); }, "EListError: List index out of bounds (5)"},
      {[&] { list->Exchange(0, 1); }, "EListError: List index out of bounds (1)"},
      {[&] { list->Insert(2, nullptr); }, "EListError: List index out of bounds (2)"},
      {[&] { list->SetCount(-1); }, "EListError: List count out of bounds (-1)"},
      {[&] { list->SetCapacity(0); }, "EListError: List capacity out of bounds (0)"},
  };
  for (const auto& c : cases) EXPECT_EQ(exceptionText(c.call), c.expected);
  // On an empty list Last asks for Count - 1, hence the -1 in its message.
  list->Clear();
  EXPECT_EQ(exceptionText([&] { list->First(); }), "EListError: List index out of bounds (0)");
  EXPECT_EQ(exceptionText([&] { list->Last(); }), "EListError: List index out of bounds (-1)");
}

TEST(TInterfaceList, SeveralThreadsAddWithoutLosingItems) {
  IntfPtr<TInterfaceList> list(new TInterfaceList);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) list->Add(IntfPtr<IGreeter>(new Both));
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(list->Count(), 2000);
  // Lock holds the list across several calls; the owning thread may call in again.
  list->Lock();
  // The count and the deletion that uses it belong under one lock, or another thread could change
  // the list between them.
  int count = list->Count();
  list->Delete(count - 1);
  list->Unlock();
  EXPECT_EQ(list->Count(), 1999);
}

}  // namespace
}  // namespace vd

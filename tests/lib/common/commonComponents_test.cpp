/*
 * Tests how components keep references to one another without dangling: a holder registers for a
 * component's free notification, and the notification clears the published fields that still point
 * to it. The assigning routine, the notificator, the component list and the interfaced object with
 * its sink all build on that mechanism. Many tests therefore delete a component by hand and then
 * look at what is left in the holder or list. Pointers to deleted components are compared but not
 * dereferenced.
 */
#include "lib/common/commonComponents.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/common/vdExceptionHooks.h"

namespace vd {
namespace {

// A component with two published references, as a form holds its data sources.
class Holder : public TvdComponent {
 public:
  // Publishing makes a field known to the clearing code. The third field is left out on purpose,
  // so that a test can show what happens to one that is not registered.
  explicit Holder(TComponent* owner = nullptr) : TvdComponent(owner) {
    publishComponentField(source);
    publishComponentField(other);
  }
  TComponent* source = nullptr;
  TComponent* other = nullptr;
  TComponent* unpublished = nullptr;
};

// Counts its destructions, so that a second free shows up as well as a missing one.
class CountedComponent : public TComponent {
 public:
  explicit CountedComponent(int* destroyed, TComponent* owner = nullptr) : TComponent(owner), destroyed_(destroyed) {}
  ~CountedComponent() override { ++*destroyed_; }

 private:
  // Points to a counter outside the component, which can still be read once the component is gone.
  int* destroyed_;
};

// An exception that leaves a thread's function ends the program, so it is caught on the worker and
// handed back as text. The join comes before the return, so the message is not read while the
// worker may still write it.
std::string messageOnWorkerThread(const std::function<void()>& create) {
  std::string message = "no exception";
  std::thread([&] {
    try {
      create();
    } catch (const Exception& e) {
      message = e.className() + std::string(": ") + e.message();
    }
  }).join();
  return message;
}

TEST(TvdComponent, MayOnlyBeCreatedOnTheMainThread) {
  const std::string expected = "EvdComponent: Instance of TvdComponent can be created only in main thread.";
  TComponent owner;
  // Nothing leaks here: when a constructor throws, the new expression releases the memory itself.
  // The owner is passed so that the check below can see whether the failed component is still
  // listed there.
  EXPECT_EQ(messageOnWorkerThread([&] { new TvdComponent(&owner); }), expected);
  EXPECT_EQ(owner.ComponentCount(), 0);  // the half-built component left its owner again
  EXPECT_EQ(messageOnWorkerThread([] { TvdComponentList list; }), expected);
  EXPECT_EQ(messageOnWorkerThread([] { TvdComponentNotificator notificator(nullptr); }), expected);
  EXPECT_NO_THROW(TvdComponent{});
}

TEST(TvdComponent, ClearsPublishedFieldsThatHoldADestroyedComponent) {
  Holder holder;
  auto* source = new TComponent;
  holder.source = source;
  holder.other = source;
  holder.unpublished = source;
  // The fields were set directly, which registers nobody, so the test registers the holder itself.
  // One registration is enough to clear both published fields.
  source->FreeNotification(&holder);
  delete source;
  EXPECT_EQ(holder.source, nullptr);
  EXPECT_EQ(holder.other, nullptr);
  EXPECT_EQ(holder.unpublished, source);  // only published fields are known
}

TEST(performComponentNotification, ActsOnlyOnARemovalWithBothComponentsGiven) {
  Holder holder;
  TComponent component;
  struct Case {
    TComponent* self;
    TComponent* component;
    TOperation operation;
    bool cleared;
  } cases[] = {
      {&holder, &component, opRemove, true},
      {&holder, &component, opInsert, false},
      {&holder, nullptr, opRemove, false},
      {nullptr, &component, opRemove, false},
  };
  for (const auto& c : cases) {
    // Set again for each case, since the first one clears the field and the others would otherwise
    // start from null.
    holder.source = &component;
    performComponentNotification(c.self, c.component, c.operation);
    EXPECT_EQ(holder.source == nullptr, c.cleared);
  }
}

TEST(assignComponentToSelfComponentVarAndNotify, KeepsTheReferenceWatched) {
  Holder holder;
  auto* first = new TComponent;
  auto* second = new TComponent;

  assignComponentToSelfComponentVarAndNotify(&holder, holder.source, first);
  EXPECT_EQ(holder.source, first);
  // No field of the holder points to the first component after this, so its registration has to be
  // dropped together with the reference.
  assignComponentToSelfComponentVarAndNotify(&holder, holder.source, second);
  EXPECT_EQ(holder.source, second);
  delete first;  // no longer watched: nothing may touch the holder's field
  EXPECT_EQ(holder.source, second);
  delete second;
  EXPECT_EQ(holder.source, nullptr);

  TComponent* local = nullptr;
  // Without a self there is nobody to register, so the variable keeps its null although a
  // component is offered.
  assignComponentToSelfComponentVarAndNotify<TComponent>(nullptr, local, &holder);
  EXPECT_EQ(local, nullptr);  // nothing without self
  assignComponentToSelfComponentVarAndNotify<TComponent>(&holder, holder.source, &holder);
  EXPECT_EQ(holder.source, &holder);  // itself, without registering with itself
  assignComponentToSelfComponentVarAndNotify<TComponent>(&holder, holder.source, nullptr);
  EXPECT_EQ(holder.source, nullptr);
}

TEST(assignComponentToSelfComponentVarAndNotify, AssigningTheSameComponentAgainRegistersItAgain) {
  Holder holder;
  auto* source = new TComponent;
  holder.source = source;  // set behind the routine's back, so not yet watched
  // The new value equals the old one. A shortcut that returned early on equal pointers would leave
  // the field unwatched and dangling after the delete.
  assignComponentToSelfComponentVarAndNotify(&holder, holder.source, source);
  delete source;
  EXPECT_EQ(holder.source, nullptr);
}

TEST(assignComponentToSelfComponentVarAndNotify, AComponentBeingDestroyedLeavesTheReferenceNil) {
  Holder holder;
  auto* old = new TComponent;
  assignComponentToSelfComponentVarAndNotify(&holder, holder.source, old);

  auto* dying = new TComponent;
  // Marks the component as being destroyed while its memory is still valid, which reproduces an
  // assignment made in the middle of a teardown.
  dying->Destroying();
  // The field becomes null and does not fall back to the old component: the old reference is given
  // up even though the new one cannot be taken.
  assignComponentToSelfComponentVarAndNotify(&holder, holder.source, dying);
  EXPECT_EQ(holder.source, nullptr);
  delete dying;
  delete old;  // unregistered on the way, so the holder is not told

  TComponent alive;
  TComponent marked;
  marked.Destroying();
  // Null entries are skipped and one marked component is enough for true; an empty list gives
  // false.
  EXPECT_TRUE(componentsDestroying({&alive, nullptr, &marked}));
  EXPECT_FALSE(componentsDestroying({&alive, nullptr}));
  EXPECT_FALSE(componentsDestroying({}));
}

TEST(assignComponentToSelfComponentVarAndNotify, ReplacingOneOfTwoFieldsKeepsTheOtherWatched) {
  Holder holder;
  auto* shared = new TComponent;
  assignComponentToSelfComponentVarAndNotify(&holder, holder.source, shared);
  assignComponentToSelfComponentVarAndNotify(&holder, holder.other, shared);
  // The holder still refers to the shared component through its other field, so the registration
  // may not be dropped along with this reference.
  assignComponentToSelfComponentVarAndNotify<TComponent>(&holder, holder.source, nullptr);
  delete shared;
  EXPECT_EQ(holder.other, nullptr);  // would dangle if the first reassignment had unregistered
}

TEST(TvdComponentNotificator, HandsNotificationsToItsCallback) {
  std::vector<std::pair<TComponent*, TOperation>> seen;
  // The callback writes to the vector by reference, so the vector is declared first and outlives
  // the notificator.
  TvdComponentNotificator notificator([&](TComponent* c, TOperation op) { seen.emplace_back(c, op); });
  auto* component = new TComponent;
  component->FreeNotification(&notificator);
  delete component;
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, component);
  EXPECT_EQ(seen[0].second, opRemove);
}

TEST(TvdComponentList, ADestroyedComponentLeavesTheListWithoutBeingFreedAgain) {
  for (bool owns : {true, false}) {
    SCOPED_TRACE(owns ? "owning" : "not owning");
    int destroyed = 0;
    // Lives outside the inner block, because components of a list that does not own them have to
    // be deleted after the list is gone.
    std::vector<CountedComponent*> kept;
    {
      TvdComponentList list(owns);
      auto* a = new CountedComponent(&destroyed);
      auto* b = new CountedComponent(&destroyed);
      auto* c = new CountedComponent(&destroyed);
      list.Add(a);
      list.Add(b);
      list.Add(c);
      list.Add(b);  // twice: both entries must go with it
      delete b;
      // One destruction in both modes: an owning list must drop its entries for a component freed
      // elsewhere without freeing it again.
      EXPECT_EQ(destroyed, 1);
      ASSERT_EQ(list.Count(), 2);
      EXPECT_EQ(list.Get(0), a);
      EXPECT_EQ(list.Get(1), c);
      list.Delete(0);
      // Removing an entry frees a component only in an owning list, so the count goes from 1 to 2
      // there and stays at 1 otherwise.
      EXPECT_EQ(destroyed, owns ? 2 : 1);
      if (!owns) kept = {a, c};
    }
    // The end of the block destroys the list, which frees the remaining component if it owns it: 3
    // in total, or still 1.
    EXPECT_EQ(destroyed, owns ? 3 : 1);
    for (CountedComponent* component : kept) delete component;  // not told to a list that is gone
  }
}

TEST(TvdComponentList, DeletingOneOfTwoEntriesKeepsTheComponentWatched) {
  int destroyed = 0;
  TvdComponentList list(false);
  auto* a = new CountedComponent(&destroyed);
  list.Add(a);
  list.Add(a);
  // One entry for the component remains, so the list must stay registered; otherwise the delete
  // below would leave a dangling entry behind.
  list.Delete(0);
  delete a;
  EXPECT_EQ(list.Count(), 0);
}

// Records the notifications its sink passes on.
class Watcher : public TvdInterfacedObject {
 public:
  // The vector belongs to the test and not to the object, so it can be checked after the object
  // has been destroyed.
  explicit Watcher(std::vector<TComponent*>* removed) : removed_(removed) {}
  void Notification(TComponent* component, TOperation operation) override {
    if (operation == opRemove) removed_->push_back(component);
  }

 private:
  std::vector<TComponent*>* removed_;
};

TEST(TvdInterfacedObject, HearsThroughItsSinkAndFreesWhatTheSinkOwns) {
  std::vector<TComponent*> removed;
  int destroyed = 0;
  auto* watched = new TComponent;
  {
    IntfPtr<IInterface> object(new Watcher(&removed));
    // A borrowed pointer that is valid only as long as the interface pointer above keeps the
    // object alive, which is until the end of this block.
    auto* watcher = dynamic_cast<Watcher*>(object.get());
    watched->FreeNotification(watcher->Sink());
    // Not deleted by the test: the sink is its owner and has to free it.
    new CountedComponent(&destroyed, watcher->Sink());
    auto* first = new TComponent;
    first->FreeNotification(watcher->Sink());
    delete first;
    // The other watched component is still alive, so exactly one removal may have arrived by now.
    EXPECT_EQ(removed, std::vector<TComponent*>{first});
  }
  EXPECT_EQ(destroyed, 1);  // owned by the sink, freed with the object
  delete watched;           // the object is gone and must not be told
  EXPECT_EQ(removed.size(), 1u);
}

TEST(TvdInterfacedObject, WorksOnAnyThread) {
  std::string message = "no exception";
  std::thread([&] {
    try {
      // Created and released on the worker thread, so neither step may insist on the main thread
      // as TvdComponent does.
      IntfPtr<IInterface> object(new TvdInterfacedObject);
    } catch (const Exception& e) {
      message = e.message();
    }
  }).join();
  EXPECT_EQ(message, "no exception");
}

}  // namespace
}  // namespace vd

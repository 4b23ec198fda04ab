/*
 * Tests how components own, name and notify each other. A Probe writes its own destruction and the
 * notifications about other components to a log shared by the test, and comparing the whole log
 * checks order as well as content. Tests clear the log where set-up entries would get in the way.
 * Other cases cover names, index errors, moving between owners and receivers that delete
 * components during a notification.
 */
#include "lib/common/vdComponents.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "lib/common/vdExceptions.h"
#include "tests/lib/common/ExceptionText.h"

namespace vd {
namespace {

using test::exceptionText;

// Records what it is told (by the other component's name) and whether it saw itself being destroyed.
class Probe : public TComponent {
 public:
  explicit Probe(TComponent* owner, std::vector<std::string>* log = nullptr, const std::string& name = {})
      : TComponent(owner), log_(log) {
    SetName(name);
    // Registers the field so that clearPublishedFieldsHolding can find it and null it when the
    // component it points to goes away.
    publishComponentField(partner);
  }
  // Runs before the base destructor, so the name and the destroying mark can still be read, and
  // this entry precedes the removal notices.
  ~Probe() override {
    if (log_ != nullptr) log_->push_back(Name() + (isDestroying() ? " destroyed (marked)" : " destroyed"));
  }
  void Notification(TComponent* component, TOperation operation) override {
    if (log_ != nullptr && component != this)
      log_->push_back(Name() + (operation == opInsert ? " +" : " -") + component->Name());
    // This is what resets partner; without it the pointer would dangle after the other component
    // is deleted.
    if (operation == opRemove) clearPublishedFieldsHolding(component);
    TComponent::Notification(component, operation);
  }

  TComponent* partner = nullptr;

 private:
  std::vector<std::string>* log_;
};

TEST(TComponent, TheOwnerFreesWhatItOwnsAndHearsOfArrivalsAndDepartures) {
  std::vector<std::string> log;
  auto* owner = new Probe(nullptr, &log, "owner");
  auto* a = new Probe(owner, &log, "a");
  auto* b = new Probe(owner, &log, "b");
  EXPECT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(owner->Components(1), b);
  EXPECT_EQ(a->Owner(), owner);
  log.clear();
  delete a;
  EXPECT_EQ(owner->ComponentCount(), 1);
  auto* adopted = new TComponent(nullptr);
  adopted->SetName("x");
  owner->InsertComponent(adopted);
  // A plain delete enters the Probe destructor before the base has marked anything, hence "owner
  // destroyed" without the mark. The base destructor then frees b, marked by that time. The owner
  // is no longer a Probe at that point, so it logs no removals.
  delete owner;
  EXPECT_EQ(log, (std::vector<std::string>{"a destroyed", "owner -a", "b -a", "owner +x", "b +x",
                                           "owner destroyed", "b destroyed (marked)"}));
}

TEST(TComponent, ComponentIndexOutsideTheListIsAListError) {
  TComponent owner;
  new TComponent(&owner);
  // The owner has one child, so 1 is the first index past the end.
  EXPECT_EQ(exceptionText([&] { owner.Components(1); }), "EListError: List index out of bounds (1)");
  EXPECT_EQ(exceptionText([&] { owner.Components(-1); }), "EListError: List index out of bounds (-1)");
}

TEST(TComponent, FreeNotificationTellsEitherSideWhenTheOtherGoes) {
  std::vector<std::string> log;
  auto* a = new Probe(nullptr, &log, "a");
  auto* b = new Probe(nullptr, &log, "b");
  a->partner = b;
  a->FreeNotification(b);
  delete b;
  EXPECT_EQ(a->partner, nullptr);
  EXPECT_EQ((std::vector<std::string>{"b destroyed", "a -b"}), log);
  log.clear();
  // The registration went with b: deleting a tells nobody (a use after free would show here).
  delete a;
  EXPECT_EQ(log, (std::vector<std::string>{"a destroyed"}));

  log.clear();
  auto* c = new Probe(nullptr, &log, "c");
  auto* d = new Probe(nullptr, &log, "d");
  c->FreeNotification(d);
  delete c;  // the registration runs both ways
  EXPECT_EQ(log, (std::vector<std::string>{"c destroyed", "d -c"}));
  log.clear();
  c = new Probe(nullptr, &log, "c");
  c->FreeNotification(d);
  // Once withdrawn, the end of d is not reported to c, so the log holds two destructions and no
  // removal.
  c->RemoveFreeNotification(d);
  delete d;
  delete c;
  EXPECT_EQ(log, (std::vector<std::string>{"d destroyed", "c destroyed"}));
}

TEST(TComponent, SiblingsLearnOfEachOtherThroughTheirOwner) {
  std::vector<std::string> log;
  // Declared after the log and so destroyed before it: a is freed with this owner and still writes
  // its last entry.
  Probe owner(nullptr);
  auto* a = new Probe(&owner, &log, "a");
  auto* b = new Probe(&owner, &log, "b");
  a->partner = b;
  a->FreeNotification(b);  // not needed between siblings; the owner passes the news on
  delete b;
  EXPECT_EQ(a->partner, nullptr);
}

TEST(TComponent, FreeMarksTheTreeAsDestroyingBeforeAnyDestructorRuns) {
  std::vector<std::string> log;
  auto* owner = new Probe(nullptr, &log, "owner");
  new Probe(owner, &log, "child");
  log.clear();
  // Unlike the plain delete in the first test, Free sets the mark ahead of the destructors, so the
  // owner's entry carries it too. A null argument is accepted.
  TComponent::Free(owner);
  EXPECT_EQ(log, (std::vector<std::string>{"owner destroyed (marked)", "child destroyed (marked)"}));
  TComponent::Free(nullptr);
}

TEST(TComponent, NamesMustBeIdentifiersAndUniqueWithinTheOwner) {
  TComponent owner;
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {"Button1", "no exception"},
      {"_x9", "no exception"},
      {"", "no exception"},
      {"1abc", "EComponentError: '1abc' is not a valid component name"},
      {"a b", "EComponentError: 'a b' is not a valid component name"},
      {"name\xC3\xA9", "EComponentError: 'name\xC3\xA9' is not a valid component name"},
      {"FIRST", "EComponentError: A component named FIRST already exists"},
  };
  a->SetName("First");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exceptionText([&] { b->SetName(c.name); }), c.expected);
  }
  // The empty name was the last one accepted; the four rejected names after it left it unchanged.
  EXPECT_EQ(b->Name(), "");
  EXPECT_EQ(owner.FindComponent("first"), a);
  // At this point b has an empty name, and searching for an empty name must still not return it.
  EXPECT_EQ(owner.FindComponent(""), nullptr);
  a->SetName("FIRST");  // its own name in another case
  EXPECT_EQ(a->Name(), "FIRST");
}

TEST(TComponent, InsertComponentTakesTheComponentFromItsPreviousOwner) {
  TComponent first;
  TComponent second;
  auto* child = new TComponent(&first);
  child->SetName("Child");
  // The child leaves the first owner's list, otherwise both owners would free it.
  second.InsertComponent(child);
  EXPECT_EQ(first.ComponentCount(), 0);
  EXPECT_EQ(second.ComponentCount(), 1);
  EXPECT_EQ(child->Owner(), &second);

  auto* clash = new TComponent(&first);
  clash->SetName("child");
  // "child" clashes with "Child" because case is ignored. The refusal must come before the
  // component leaves its old owner, which the next check confirms.
  EXPECT_EQ(exceptionText([&] { second.InsertComponent(clash); }),
            "EComponentError: A component named child already exists");
  EXPECT_EQ(clash->Owner(), &first);
}

// A receiver that frees another component while it is told of a removal must not make the owner walk off
// its list.
class Destroyer : public TComponent {
 public:
  using TComponent::TComponent;
  void Notification(TComponent* component, TOperation operation) override {
    if (operation == opRemove && victim != nullptr && component != victim) {
      TComponent* doomed = victim;
      // Cleared before the delete, because the removal of the victim is announced to this same
      // method and must not delete it a second time.
      victim = nullptr;
      delete doomed;
    }
    TComponent::Notification(component, operation);
  }
  TComponent* victim = nullptr;
};

TEST(TComponent, ReceiversMayFreeOtherComponentsWhileBeingTold) {
  TComponent owner;
  auto* first = new TComponent(&owner);
  auto* destroyer = new Destroyer(&owner);
  auto* v1 = new TComponent(&owner);
  auto* v2 = new TComponent(&owner);
  destroyer->victim = v1;
  (void)v2;
  // While the owner reports that first is going, the destroyer deletes v1, so the list shrinks
  // during the walk. The destroyer and v2 remain.
  delete first;
  EXPECT_EQ(owner.ComponentCount(), 2);
}

TEST(TComponent, TheMainThreadIsTheOneThatStartedTheProgram) {
  EXPECT_TRUE(isMainThread());
  // Starts as true so that the check fails if the worker never sets it.
  bool onWorker = true;
  std::thread([&] { onWorker = isMainThread(); }).join();
  EXPECT_FALSE(onWorker);
}

}  // namespace
}  // namespace vd

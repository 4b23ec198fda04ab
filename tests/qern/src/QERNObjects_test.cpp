#include "qern/src/QERNObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "lib/common/vdExceptionHooks.h"

namespace vd {
namespace {

int occurrences(const TQERNObject& object, const TQERNObject* other) {
  const std::vector<TQERNObject*> links = object.links();
  return static_cast<int>(std::count(links.begin(), links.end(), other));
}

// An object that counts what it is told and keeps a watched reference, as connectors and clients do.
class Watcher : public TQERNObject {
 public:
  ~Watcher() override { beforeDestruction(); }
  void objectDestroyed(TQERNObject* other) override {
    ++told;
    if (other == watched) watched = nullptr;
    TQERNObject::objectDestroyed(other);
  }
  int told = 0;
  TQERNObject* watched = nullptr;
};

TEST(QERNObjectTest, ObjectsAreLiveFromCreationToDestruction) {
  const int before = TQERNObject::liveCount();
  auto* object = new TQERNObject;
  EXPECT_TRUE(TQERNObject::isLive(object));
  EXPECT_EQ(TQERNObject::liveCount(), before + 1);
  object->Free();
  EXPECT_EQ(TQERNObject::liveCount(), before);
}

TEST(QERNObjectTest, DoubleLinkRemovedOnceLeavesOneLinkEachWay) {
  Watcher a;
  auto* b = new Watcher;
  a.addNotification(b);
  a.addNotification(b);
  EXPECT_EQ(occurrences(a, b), 2);
  EXPECT_EQ(occurrences(*b, &a), 2);
  a.removeNotification(b);
  EXPECT_EQ(occurrences(a, b), 1);
  EXPECT_EQ(occurrences(*b, &a), 1);
  delete b;
  EXPECT_EQ(a.told, 1);
  EXPECT_EQ(occurrences(a, b), 0);
}

TEST(QERNObjectTest, DestroyingTellsEachLinkedObjectOnceWhateverTheLinkCount) {
  Watcher watcher;
  auto* dying = new TQERNObject;
  for (int i = 0; i < 3; ++i) dying->addNotification(&watcher);
  dying->Free();
  EXPECT_EQ(watcher.told, 1);
  EXPECT_TRUE(watcher.links().empty());
}

TEST(QERNObjectTest, DestroyingRemovesItselfFromTheOthersLinks) {
  TQERNObject survivor;
  {
    Watcher dying;
    dying.addNotification(&survivor);
  }
  EXPECT_TRUE(survivor.links().empty());
}

TEST(QERNObjectTest, AnObjectThatStartedDestroyingRefusesLinks) {
  TQERNObject owner;
  TQERNObject target;
  target.setDestroying();
  EXPECT_FALSE(callAddNotification(&target, &owner));
  EXPECT_FALSE(callAddNotification(&owner, &target));
  EXPECT_TRUE(owner.links().empty());

  TQERNObject* reference = nullptr;
  QERNAssignObjectToSelfObjectVarAndNotify(&owner, reference, &target);
  EXPECT_EQ(reference, nullptr);
}

TEST(QERNObjectTest, WatchedReferenceIsClearedWhenTheObjectDies) {
  Watcher owner;
  auto* first = new TQERNObject;
  auto* second = new TQERNObject;

  QERNAssignObjectToSelfObjectVarAndNotify(&owner, owner.watched, first);
  EXPECT_EQ(owner.watched, first);
  EXPECT_EQ(occurrences(owner, first), 1);

  // Setting it again does not double the link.
  QERNAssignObjectToSelfObjectVarAndNotify(&owner, owner.watched, first);
  EXPECT_EQ(occurrences(owner, first), 1);

  // A new value unlinks the old one: its death no longer reaches the owner.
  QERNAssignObjectToSelfObjectVarAndNotify(&owner, owner.watched, second);
  EXPECT_EQ(occurrences(owner, first), 0);
  first->Free();
  EXPECT_EQ(owner.told, 0);
  EXPECT_EQ(owner.watched, second);

  second->Free();
  EXPECT_EQ(owner.told, 1);
  EXPECT_EQ(owner.watched, nullptr);
}

TEST(QERNObjectTest, NotificatorCallsItsEventForTheDestroyedObject) {
  std::vector<TQERNObject*> destroyed;
  TQERNObjectDestroyNotificator notificator([&](TQERNObject* object) { destroyed.push_back(object); });
  auto* object = new TQERNObject;
  object->addNotification(&notificator);
  object->Free();
  ASSERT_EQ(destroyed.size(), 1u);
  EXPECT_EQ(destroyed[0], object);
  EXPECT_TRUE(notificator.links().empty());
}

TEST(QERNObjectTest, AFailingObjectDestroyedIsReportedAndTheOthersAreStillTold) {
  class Throwing : public TQERNObject {
   public:
    ~Throwing() override { beforeDestruction(); }
    void objectDestroyed(TQERNObject*) override { throw Exception("boom"); }
  };
  std::vector<std::string> reports;
  setExceptionReportHooks([&](const Exception& e) { reports.push_back(e.message()); },
                          [&](const std::string& text) { reports.push_back(text); });
  Throwing throwing;
  Watcher watcher;
  {
    TQERNObject dying;
    dying.addNotification(&throwing);
    dying.addNotification(&watcher);
  }
  clearExceptionReportHooks();
  EXPECT_EQ(watcher.told, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "boom");
}

TEST(QERNObjectTest, ClassNameIsTheDynamicClassWithoutNamespace) {
  Watcher watcher;
  TQERNObjectDestroyNotificator notificator;
  EXPECT_EQ(notificator.className(), "TQERNObjectDestroyNotificator");
  EXPECT_NE(watcher.className().find("Watcher"), std::string::npos);
}

// Objects linked to one shared object die on several threads while the shared one is told of each death.
TEST(QERNObjectTest, ConcurrentDestructionsTellTheSharedObjectOfEach) {
  Watcher shared;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        auto* object = new TQERNObject;
        callAddNotification(object, &shared);
        object->Free();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(shared.told, kThreads * kPerThread);
  EXPECT_TRUE(shared.links().empty());
}

}  // namespace
}  // namespace vd

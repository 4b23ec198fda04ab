/*
 * Checks the shared list that configured objects join when constructed and leave when destroyed,
 * whether by reset, by a throwing constructor or through their owner. The tests compare the entire
 * list, so an object left over from one would upset the next.
 */
#include "lib/common/vdConfiguredObjects.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace vd {
namespace {

// Copies the pointers in list order for comparison; it owns none of the objects.
std::vector<const TObject*> listed() {
  std::vector<const TObject*> objects;
  const TObjectList& list = ConfiguredObjects();
  for (int i = 0; i < list.Count(); ++i) objects.push_back(list.Get(i));
  return objects;
}

class CountingObject : public TConfiguredObject {
 public:
  void ConfigurationChanged() override { ++changes; }
  int changes = 0;
};

class FailingObject : public TConfiguredObject {
 public:
  // The base part is complete by now, so unwinding runs its destructor, which takes the object off
  // the list.
  FailingObject() { throw std::runtime_error("construction failed"); }
};

TEST(TConfiguredObject, EveryInstanceIsListedForItsWholeLifeInOrderOfCreation) {
  ASSERT_TRUE(listed().empty());
  auto first = std::make_unique<TConfiguredObject>();
  auto second = std::make_unique<CountingObject>();
  EXPECT_EQ(first->Owner(), nullptr);
  EXPECT_EQ(listed(), (std::vector<const TObject*>{first.get(), second.get()}));

  first.reset();
  EXPECT_EQ(listed(), (std::vector<const TObject*>{second.get()}));

  // A host announces a change by walking the list; subclasses react, the base does nothing.
  CountingObject* counting = second.get();
  for (int i = 0; i < ConfiguredObjects().Count(); ++i) {
    // The list hands out plain TObject pointers, so the cast relies on it holding nothing but
    // configured objects.
    static_cast<TConfiguredObject*>(ConfiguredObjects().Get(i))->ConfigurationChanged();
  }
  EXPECT_EQ(counting->changes, 1);
  second.reset();
  EXPECT_TRUE(listed().empty());
}

TEST(TConfiguredObject, AnInstanceWhoseConstructorRaisesLeavesTheList) {
  TConfiguredObject kept;
  EXPECT_THROW(FailingObject(), std::runtime_error);
  EXPECT_THROW(std::make_unique<FailingObject>(), std::runtime_error);
  EXPECT_EQ(listed(), (std::vector<const TObject*>{&kept}));
}

TEST(TConfiguredObject, ComponentsFreedWithTheirOwnerLeaveTheListToo) {
  auto* object = new TConfiguredObject;
  TComponent owner;
  owner.InsertComponent(object);
  EXPECT_EQ(listed().size(), 1u);
  // Frees the object created with new above, so the test must not delete it again.
  owner.DestroyComponents();
  EXPECT_TRUE(listed().empty());
}

}  // namespace
}  // namespace vd

/*
 * Checks the hooks that run whenever a TObject is created or destroyed, using Widget as the
 * object. Registration returns a handle, and that handle is what removes the hook again. Hooks
 * outlive the test that adds them and fire on every thread, so the fixture's onNew and onFree note
 * each handle for TearDown to remove. The tests cover order, refused handles, changes made while
 * hooks run, and the different fate of exceptions: one from a creation hook reaches the caller,
 * one from a destruction hook goes to the report hooks.
 */
#include "lib/common/vdSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/vdExceptionHooks.h"

namespace vd {
namespace {

struct Widget : TObject {
  std::string name = "widget";
};

// Removes every hook a test registered, also when the test fails half-way.
class ObjectHooksTest : public ::testing::Test {
 protected:
  // Runs after the test body, when the locals that the hooks captured by reference are gone; a
  // hook left registered would touch them at the next object. Handles that a test has already
  // removed are simply refused here.
  void TearDown() override {
    for (TvdHookHandle h : newHandles) vdUnhook_TObject_NewInstance(h);
    for (TvdHookHandle h : freeHandles) vdUnhook_TObject_FreeInstance(h);
    clearExceptionReportHooks();
  }
  TvdHookHandle onNew(TvdObjectHookProc proc) {
    newHandles.push_back(vdHook_TObject_NewInstance(std::move(proc)));
    return newHandles.back();
  }
  TvdHookHandle onFree(TvdObjectHookProc proc) {
    freeHandles.push_back(vdHook_TObject_FreeInstance(std::move(proc)));
    return freeHandles.back();
  }

  std::vector<TvdHookHandle> newHandles;
  std::vector<TvdHookHandle> freeHandles;
};

TEST_F(ObjectHooksTest, HooksRunInRegistrationOrderWithTheObject) {
  std::vector<std::string> calls;
  onNew([&](TObject& o) { calls.push_back("new1 " + std::to_string(reinterpret_cast<std::uintptr_t>(&o))); });
  onNew([&](TObject& o) { calls.push_back("new2 " + std::to_string(reinterpret_cast<std::uintptr_t>(&o))); });
  onFree([&](TObject& o) { calls.push_back("free1 " + std::to_string(reinterpret_cast<std::uintptr_t>(&o))); });
  onFree([&](TObject& o) { calls.push_back("free2 " + std::to_string(reinterpret_cast<std::uintptr_t>(&o))); });

  auto widget = std::make_unique<Widget>();
  // Taken before reset(), while the pointer is still there, and cast to TObject* because the hooks
  // receive the base object, whose address need not equal the Widget's.
  const std::string address = std::to_string(reinterpret_cast<std::uintptr_t>(static_cast<TObject*>(widget.get())));
  widget.reset();

  EXPECT_EQ(calls, (std::vector<std::string>{"new1 " + address, "new2 " + address, "free1 " + address,
                                             "free2 " + address}));
}

TEST_F(ObjectHooksTest, UnknownOrForeignHandlesAreRefusedAndChangeNothing) {
  int frees = 0;
  const TvdHookHandle freeHandle = onFree([&](TObject&) { ++frees; });
  const TvdHookHandle newHandle = onNew([](TObject&) {});
  ASSERT_NE(freeHandle, 0u);
  ASSERT_NE(newHandle, freeHandle);

  EXPECT_FALSE(vdUnhook_TObject_FreeInstance(0));
  EXPECT_FALSE(vdUnhook_TObject_FreeInstance(freeHandle + 1000));
  EXPECT_FALSE(vdUnhook_TObject_FreeInstance(newHandle)) << "a creation handle is not a destruction handle";
  EXPECT_FALSE(vdUnhook_TObject_NewInstance(freeHandle));
  { Widget w; }
  // One call shows that the refused removals above left the hook in place.
  EXPECT_EQ(frees, 1);

  EXPECT_TRUE(vdUnhook_TObject_FreeInstance(freeHandle));
  EXPECT_FALSE(vdUnhook_TObject_FreeInstance(freeHandle)) << "removed once only";
  { Widget w; }
  EXPECT_EQ(frees, 1);
}

TEST_F(ObjectHooksTest, AnEmptyProcedureIsNotRegistered) {
  EXPECT_EQ(vdHook_TObject_FreeInstance(nullptr), 0u);
  EXPECT_EQ(vdHook_TObject_NewInstance(TvdObjectHookProc{}), 0u);
  EXPECT_NO_THROW({ Widget w; });
}

TEST_F(ObjectHooksTest, ACopyIsANewObject) {
  std::vector<TObject*> created;
  onNew([&](TObject& o) { created.push_back(&o); });
  Widget original;
  Widget copy = original;
  copy = original;
  // Copy construction makes the second object; the assignment after it only overwrites an existing
  // one and adds no entry.
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0], &original);
  EXPECT_EQ(created[1], &copy);
}

TEST_F(ObjectHooksTest, AHookMayRemoveItselfOrAddAnotherWhileRunning) {
  int firstRuns = 0;
  int laterRuns = 0;
  TvdHookHandle self = 0;
  // self is captured by reference because the handle is known only once onFree returns. The hook
  // goes on using its captures after removing itself, so whatever runs the hooks must keep the
  // procedure alive until it returns.
  self = onFree([&](TObject&) {
    ++firstRuns;
    EXPECT_TRUE(vdUnhook_TObject_FreeInstance(self));
    onFree([&](TObject&) { ++laterRuns; });
  });
  { Widget w; }
  EXPECT_EQ(firstRuns, 1);
  EXPECT_EQ(laterRuns, 0) << "a hook added during a run starts with the next object";
  { Widget w; }
  EXPECT_EQ(firstRuns, 1);
  EXPECT_EQ(laterRuns, 1);
}

TEST_F(ObjectHooksTest, ACreationHookMayMakeObjectsOfItsOwn) {
  int depth = 0;
  int created = 0;
  onNew([&](TObject&) {
    ++created;
    // The inner Widget calls this same hook again. depth is 0 only for the outer object, so the
    // second call makes nothing and the count ends at 2. A non-recursive lock held while hooks run
    // would block here.
    if (depth++ == 0) Widget inner;
  });
  { Widget outer; }
  EXPECT_EQ(created, 2);
}

TEST_F(ObjectHooksTest, AFailingDestructionHookIsReportedAndTheNextStillRuns) {
  std::vector<std::string> reports;
  // Both reporters write to the same list, so the single expected entry also shows that the
  // failure is reported once, not through both.
  setExceptionReportHooks([&](const Exception& e) { reports.push_back(e.message()); },
                          [&](const std::string& text) { reports.push_back(text); });
  bool secondRan = false;
  onFree([](TObject&) { throw EListError("List index out of bounds (3)"); });
  onFree([&](TObject&) { secondRan = true; });
  { Widget w; }
  EXPECT_TRUE(secondRan);
  EXPECT_EQ(reports, std::vector<std::string>{"List index out of bounds (3)"});
}

TEST_F(ObjectHooksTest, AFailingCreationHookStopsTheCreation) {
  int frees = 0;
  onNew([](TObject&) { throw std::runtime_error("refused"); });
  onFree([&](TObject&) { ++frees; });
  // The exception leaves the constructor, and C++ runs no destructor for an object whose
  // construction failed, so the destruction hook stays at 0 calls.
  EXPECT_THROW(std::make_unique<Widget>(), std::runtime_error);
  EXPECT_EQ(frees, 0) << "an object that was never made is never freed";
}

TEST_F(ObjectHooksTest, HooksSeeEveryObjectOnEveryThread) {
  // Atomic because the hooks run on the four threads at the same time; 4 threads with 500 widgets
  // each give 2000, read after every join.
  std::atomic<int> created{0};
  std::atomic<int> freed{0};
  onNew([&](TObject&) { ++created; });
  onFree([&](TObject&) { ++freed; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 500; ++i) Widget w;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(created.load(), 2000);
  EXPECT_EQ(freed.load(), 2000);
}

}  // namespace
}  // namespace vd

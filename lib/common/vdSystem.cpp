#include "lib/common/vdSystem.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "lib/common/vdExceptionHooks.h"

namespace vd {
namespace {

struct HookEntry {
  TvdHookHandle handle;
  TvdObjectHookProc proc;
};

// Hooks run on every thread that makes or frees an object, while registrations change only now and then:
// each change publishes a new immutable list, and a run works on the list it started with. So a hook may
// make or free objects itself, or remove itself, without deadlock or a list changing under it.
class HookList {
 public:
  TvdHookHandle add(TvdObjectHookProc proc) {
    if (!proc) return 0;
    static std::atomic<TvdHookHandle> lastHandle{0};
    const TvdHookHandle handle = ++lastHandle;
    std::lock_guard guard(lock_);
    auto next = std::make_shared<std::vector<HookEntry>>(entries_ ? *entries_ : std::vector<HookEntry>{});
    next->push_back({handle, std::move(proc)});
    publish(std::move(next));
    return handle;
  }

  bool remove(TvdHookHandle handle) {
    std::lock_guard guard(lock_);
    if (!entries_) return false;
    auto found = std::find_if(entries_->begin(), entries_->end(),
                              [handle](const HookEntry& e) { return e.handle == handle; });
    if (found == entries_->end()) return false;
    auto next = std::make_shared<std::vector<HookEntry>>(*entries_);
    next->erase(next->begin() + (found - entries_->begin()));
    publish(std::move(next));
    return true;
  }

  // Nothing is locked or copied while no hook is registered.
  std::shared_ptr<const std::vector<HookEntry>> snapshot() const {
    if (count_.load(std::memory_order_acquire) == 0) return nullptr;
    std::lock_guard guard(lock_);
    return entries_;
  }

 private:
  void publish(std::shared_ptr<std::vector<HookEntry>> next) {
    count_.store(next->size(), std::memory_order_release);
    entries_ = next->empty() ? nullptr : std::shared_ptr<const std::vector<HookEntry>>(std::move(next));
  }

  mutable std::mutex lock_;
  std::shared_ptr<const std::vector<HookEntry>> entries_;
  std::atomic<std::size_t> count_{0};
};

// Never destroyed: objects freed while the process ends still pass through.
HookList& newInstanceHooks() {
  static auto* list = new HookList;
  return *list;
}

HookList& freeInstanceHooks() {
  static auto* list = new HookList;
  return *list;
}

}  // namespace

TObject::TObject() {
  if (auto hooks = newInstanceHooks().snapshot()) {
    for (const HookEntry& entry : *hooks) entry.proc(*this);
  }
}

TObject::TObject(const TObject&) : TObject() {}

TObject::~TObject() {
  if (auto hooks = freeInstanceHooks().snapshot()) {
    for (const HookEntry& entry : *hooks) {
      try {
        entry.proc(*this);
      } catch (...) {
        reportExceptionTakeCurrent();
      }
    }
  }
}

TvdHookHandle vdHook_TObject_NewInstance(TvdObjectHookProc hook) { return newInstanceHooks().add(std::move(hook)); }

bool vdUnhook_TObject_NewInstance(TvdHookHandle handle) { return newInstanceHooks().remove(handle); }

TvdHookHandle vdHook_TObject_FreeInstance(TvdObjectHookProc hook) {
  return freeInstanceHooks().add(std::move(hook));
}

bool vdUnhook_TObject_FreeInstance(TvdHookHandle handle) { return freeInstanceHooks().remove(handle); }

}  // namespace vd

// A process-wide set of hooks, swapped as one immutable snapshot: a caller that runs a hook keeps the set it
// took while another thread replaces it, and a hook may replace the set itself (it runs outside the lock).
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace vd {

template <class Hooks>
class TvdHookSlot {
 public:
  // The set in force; null while none is set.
  std::shared_ptr<const Hooks> get() const {
    std::lock_guard guard(lock_);
    return hooks_;
  }
  // Null clears the slot.
  void set(std::shared_ptr<const Hooks> hooks) {
    std::lock_guard guard(lock_);
    hooks_ = std::move(hooks);
  }

 private:
  mutable std::mutex lock_;
  std::shared_ptr<const Hooks> hooks_;
};

}  // namespace vd

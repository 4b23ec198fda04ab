// A clean-up that runs when the scope it guards ends, however it ends (also by an exception): the cure for
// `catch (...) { cleanUp(); throw; }` followed by the same clean-up on the good road. A clean-up that is due
// on failure only (a rollback) is dismissed where the work has succeeded. A clean-up that raises while an
// exception is on its way is dropped, so that the first failure is the one reported; otherwise its exception
// goes on as it would have from the plain code.
//
//   TScopeGuard endUpdateOnExit([&] { list->EndUpdate(); });
//   TScopeGuard rollback([&] { undo(); });
//   work();
//   rollback.dismiss();
#pragma once

#include <exception>
#include <utility>

namespace vd {

template <class CleanUp>
class TScopeGuard {
 public:
  explicit TScopeGuard(CleanUp cleanUp) : cleanUp_(std::move(cleanUp)) {}
  ~TScopeGuard() noexcept(false) {
    if (!active_) return;
    if (std::uncaught_exceptions() > exceptionsAtStart_) {
      try {
        cleanUp_();
      } catch (...) {
      }
      return;
    }
    cleanUp_();
  }
  TScopeGuard(const TScopeGuard&) = delete;
  TScopeGuard& operator=(const TScopeGuard&) = delete;

  // The clean-up is not wanted any more.
  void dismiss() { active_ = false; }

 private:
  CleanUp cleanUp_;
  int exceptionsAtStart_ = std::uncaught_exceptions();
  bool active_ = true;
};

}  // namespace vd

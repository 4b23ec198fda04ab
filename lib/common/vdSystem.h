// The base object class with hook points at creation and destruction: other modules register callbacks
// that run for every TObject made or destroyed on any thread (to track live objects, or to drop references
// to an object that goes away). Register at start, remove at end.
#pragma once

#include <cstdint>
#include <functional>

#include "lib/common/vdExceptions.h"

namespace vd {

// Raised when a routine of the run time cannot be replaced as the program's start requires.
VD_DECLARE_EXCEPTION(EvdSystemException, Exception);
inline constexpr const char* SCouldNotRedirectMethod = "Could not redirect the method, memory is write-protected.";

// Base of the system's objects. Copying makes a new object (the hooks see it created), never a shared one.
class TObject {
 public:
  // Runs the creation hooks, in the order they were registered; an exception from one stops the creation.
  TObject();
  TObject(const TObject& other);
  TObject& operator=(const TObject&) noexcept { return *this; }
  // Runs the destruction hooks, in the order they were registered; each failure is reported and the next
  // hook still runs.
  virtual ~TObject();
};

// A creation hook sees the object once its TObject part exists (its derived parts are not built yet); a
// destruction hook sees it once its derived parts are gone. Either may use the object's address as its key.
using TvdObjectHookProc = std::function<void(TObject&)>;
// Identifies one registration; 0 is never handed out.
using TvdHookHandle = std::uint64_t;

// Appends the procedure to the creation hooks; an empty procedure is not registered and gives 0.
TvdHookHandle vdHook_TObject_NewInstance(TvdObjectHookProc hook);
// Removes a creation hook; false (and nothing changes) for a handle that is not registered there.
bool vdUnhook_TObject_NewInstance(TvdHookHandle handle);

// Appends the procedure to the destruction hooks; an empty procedure is not registered and gives 0.
TvdHookHandle vdHook_TObject_FreeInstance(TvdObjectHookProc hook);
// Removes a destruction hook; false (and nothing changes) for a handle that is not registered there.
bool vdUnhook_TObject_FreeInstance(TvdHookHandle handle);

}  // namespace vd

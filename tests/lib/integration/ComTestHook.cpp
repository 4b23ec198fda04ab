/*
 * Records each call made by a test library and answers it through the installed script. One mutex
 * guards both the script and the record, and comCalls() hands out a copy.
 */
#include "tests/lib/integration/ComTestHook.h"

#include <filesystem>
#include <mutex>

namespace {

std::mutex g_lock;
vd::test::ComScript g_script;
std::vector<vd::test::ComCall> g_calls;

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t vdTestComCall(const char* library, const char* entry,
                                                                        int32_t* major, int32_t* minor) {
  vd::test::ComScript script;
  {
    std::lock_guard lock(g_lock);
    g_calls.push_back({std::filesystem::path(library).filename().string(), entry});
    // The copy runs after the lock is released, so a script may call comCalls() or load another
    // library without deadlocking on this mutex.
    script = g_script;
  }
  if (major) *major = 0;
  if (minor) *minor = 0;
  return script ? script(library, entry, major, minor) : 0;
}

namespace vd::test {

void setComScript(ComScript script) {
  std::lock_guard lock(g_lock);
  g_script = std::move(script);
  g_calls.clear();
}

std::vector<ComCall> comCalls() {
  std::lock_guard lock(g_lock);
  return g_calls;
}

std::string comLibraryFolder() {
#ifdef VD_TEST_COMLIB_DIR
  return VD_TEST_COMLIB_DIR;
#else
  return {};
#endif
}

}  // namespace vd::test

// A COM library for the registration tests: its entry points hand over to the test program
// (tests/lib/integration/ComTestHook.h), naming the file they were loaded from. Built in three forms that
// export different entry points.
#include <dlfcn.h>

#include <cstdint>

extern "C" int32_t vdTestComCall(const char* library, const char* entry, int32_t* major, int32_t* minor);

namespace {

// The bare form exports nothing that calls it.
[[maybe_unused]] const char* selfPath() {
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&selfPath), &info);
  return info.dli_fname ? info.dli_fname : "";
}

}  // namespace

#define VD_EXPORT extern "C" __attribute__((visibility("default")))

#if defined(VD_COMLIB_FULL)
VD_EXPORT int32_t DllRegisterServerVD() { return vdTestComCall(selfPath(), "DllRegisterServerVD", nullptr, nullptr); }
VD_EXPORT void vdLibraryVersion(int32_t* major, int32_t* minor) {
  vdTestComCall(selfPath(), "vdLibraryVersion", major, minor);
}
#endif

#if defined(VD_COMLIB_FULL) || defined(VD_COMLIB_PLAIN)
VD_EXPORT int32_t DllRegisterServer() { return vdTestComCall(selfPath(), "DllRegisterServer", nullptr, nullptr); }
VD_EXPORT int32_t DllUnregisterServer() { return vdTestComCall(selfPath(), "DllUnregisterServer", nullptr, nullptr); }
#endif

VD_EXPORT int32_t vdTestComLibraryLoaded() { return 1; }

// The other side of the test COM libraries (comlib/): each entry point of a loaded test library calls
// vdTestComCall in the test program with its own file name, and the test's script answers. So one small
// library serves as StdVCL, the Outlook bridge or an obsolete library, whatever name it is copied to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern "C" int32_t vdTestComCall(const char* library, const char* entry, int32_t* major, int32_t* minor);

namespace vd::test {

struct ComCall {
  std::string library;  // the file name alone ("StdVCL40.dll")
  std::string entry;    // "DllRegisterServerVD", "DllRegisterServer", "DllUnregisterServer", "vdLibraryVersion"
  bool operator==(const ComCall&) const = default;
};

// Answers an entry point: the result of a registration entry, or fills major and minor for the version
// entry. May throw, as a library's entry point may fail with an exception. The path is the whole path.
using ComScript =
    std::function<int32_t(const std::string& path, const std::string& entry, int32_t* major, int32_t* minor)>;
// Installs the script (none: every entry answers 0, versions 0.0) and forgets the calls made so far.
void setComScript(ComScript script);
std::vector<ComCall> comCalls();

// The folder holding the built test libraries: comlib_Full.so (all four entries), comlib_Plain.so
// ("DllRegisterServer" and "DllUnregisterServer" only) and comlib_Bare.so (none).
std::string comLibraryFolder();

}  // namespace vd::test

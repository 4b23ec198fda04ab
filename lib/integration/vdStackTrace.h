// The call stack of the running thread, each frame with its module, the offset in the module and the
// function with the offset in it, for the exception reports. Function names come from the modules' own
// symbol tables (so functions the program does not export are named too), demangled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vd {

struct TStackFrame {
  uintptr_t address = 0;
  std::string module;          // the file's path; empty when unknown
  uintptr_t moduleOffset = 0;  // the address less the module's load address
  std::string function;        // demangled; empty when no symbol covers the address
  uintptr_t functionOffset = 0;
};

// The frames of the caller's stack, the caller's own frame first, without the first `skip` frames (the
// caller's frame counts as one) and at most maxFrames of them.
std::vector<TStackFrame> captureStack(int skip = 0, int maxFrames = 128);

// "(<address>){<module file name>+0x<offset>} <function>+0x<offset>", "??" for a function without name.
std::string formatStackFrame(const TStackFrame& frame);

// A C++ symbol or type name as written in the source; the name itself when it is not a mangled one.
std::string demangledName(const char* name);

// The description of the calling thread: its id, its name and "(main)" for the process's first thread.
std::string currentThreadDescription();

}  // namespace vd

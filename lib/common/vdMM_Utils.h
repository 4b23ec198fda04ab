// The fatal out-of-memory exception: what the memory guard raises when memory is truly exhausted. The
// exception dialog treats it as the end of the program.
#pragma once

#include "lib/common/vdExceptions.h"

namespace vd {

VD_DECLARE_EXCEPTION(EOutOfMemoryFatal, EOutOfMemory);
inline constexpr const char* SOutOfMemoryFatal = "Fatal exception: Out of Memory.";

// Raises EOutOfMemoryFatal; the memory guard's out-of-memory callback from the start of the process.
[[noreturn]] void raiseOutOfMemoryFatal();

}  // namespace vd

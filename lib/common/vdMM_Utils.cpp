/*
 * Throws out of the guard's retry loop, so the failed request does not return nullptr.
 */
#include "lib/common/vdMM_Utils.h"

namespace vd {

void raiseOutOfMemoryFatal() { throw EOutOfMemoryFatal(SOutOfMemoryFatal); }

}  // namespace vd

// The switch for an alternative page-allocating memory manager, which this system does not contain: the
// memory guard asks it before installing itself.
#pragma once

#include "lib/common/vdMM_Manager.h"

namespace vd {

// Always false.
bool vdPAMM_Installed();
// Fills the record with empty entry points.
void vdPAMM_GetMemoryManager(TMemoryManager& manager);

}  // namespace vd

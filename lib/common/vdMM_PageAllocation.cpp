/*
 * Reports the page-allocating manager as absent, so InstallMemoryManager is never refused on its
 * account.
 */
#include "lib/common/vdMM_PageAllocation.h"

namespace vd {

bool vdPAMM_Installed() { return false; }

void vdPAMM_GetMemoryManager(TMemoryManager& manager) { manager = TMemoryManager{}; }

}  // namespace vd

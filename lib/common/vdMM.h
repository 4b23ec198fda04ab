// The process's memory manager for blocks taken with GetMem, and the out-of-memory guard in front of it.
// The underlying manager is replaceable (SetMemoryManager); the guard retries a failed small request with
// larger sizes and, when memory is truly exhausted, calls the out-of-memory callback, which by default raises
// EOutOfMemoryFatal. The guard is in force from the start of the process.
#pragma once

#include <cstddef>

#include "lib/common/vdMM_Manager.h"

namespace vd {

// The manager in force. A new one needs all three entry points; replace it only while no block of the old
// one is still in use elsewhere.
TMemoryManager GetMemoryManager();
void SetMemoryManager(const TMemoryManager& manager);

// Through the manager in force. GetMem(0) gives nullptr; FreeMem(nullptr) does nothing; ReallocMem of
// nullptr takes a new block, to 0 frees the block and gives nullptr.
void* GetMem(std::size_t size);
void FreeMem(void* block);
void* ReallocMem(void* block, std::size_t size);

// Puts the guard in front of the manager in force; false when it already is (or when the page-allocating
// manager is installed), and nothing changes then.
bool InstallMemoryManager();
// Puts back the manager the guard was installed over; false when the guard was not in force.
bool uninstallMemoryManager();
// True while the guard is in force and is the manager in force.
bool isMemoryManagerInstalled();

// Called when a request finally fails; expected not to return (it raises). Without one the request gives
// nullptr.
using TOutOfMemoryCallback = void (*)();
TOutOfMemoryCallback getOutOfMemoryCallback();
void setOutOfMemoryCallback(TOutOfMemoryCallback callback);

}  // namespace vd

// The record of a memory manager's entry points: what the process's memory manager (vdMM.h) and the
// alternative page-allocating manager (vdMM_PageAllocation.h) both hand out.
#pragma once

#include <cstddef>

namespace vd {

// The three entry points of a memory manager. Get and reallocate answer nullptr when they fail; reallocate
// then leaves the block as it was. They are never called with a size of 0 or a null block.
struct TMemoryManager {
  void* (*GetMem)(std::size_t size) = nullptr;
  void (*FreeMem)(void* block) = nullptr;
  void* (*ReallocMem)(void* block, std::size_t size) = nullptr;
};

}  // namespace vd

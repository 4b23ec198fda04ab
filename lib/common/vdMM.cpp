#include "lib/common/vdMM.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "lib/common/vdMM_PageAllocation.h"
#include "lib/common/vdMM_Utils.h"

namespace vd {
namespace {

using GetMemFn = void* (*)(std::size_t);
using FreeMemFn = void (*)(void*);
using ReallocMemFn = void* (*)(void*, std::size_t);

// A failed request is tried again with twice the size while fewer than this many attempts have failed...
constexpr int kMaxAttempts = 16;
// ... and the doubled size stays below this: a larger block is worth trying only for small requests.
constexpr std::size_t kRetrySizeLimit = 0x20000;

void* systemGetMem(std::size_t size) { return std::malloc(size); }
void systemFreeMem(void* block) { std::free(block); }
void* systemReallocMem(void* block, std::size_t size) { return std::realloc(block, size); }

// The manager the guard was installed over.
constinit std::atomic<GetMemFn> savedGetMem{&systemGetMem};
constinit std::atomic<FreeMemFn> savedFreeMem{&systemFreeMem};
constinit std::atomic<ReallocMemFn> savedReallocMem{&systemReallocMem};

constinit std::atomic<TOutOfMemoryCallback> outOfMemoryCallback{&raiseOutOfMemoryFatal};

// Runs attempt(size) with the retry-and-double rule; on final failure calls the out-of-memory callback.
template <typename Attempt>
void* withRetries(std::size_t size, Attempt attempt) {
  for (int failed = 0;;) {
    if (void* block = attempt(size)) return block;
    ++failed;
    // "size < limit / 2" is "size * 2 < limit" without the risk of overflow.
    if (failed >= kMaxAttempts || size >= kRetrySizeLimit / 2) break;
    size *= 2;
  }
  if (TOutOfMemoryCallback callback = outOfMemoryCallback.load()) callback();
  return nullptr;
}

void* guardGetMem(std::size_t size) {
  GetMemFn getMem = savedGetMem.load();
  return withRetries(size, [getMem](std::size_t n) { return getMem(n); });
}

void guardFreeMem(void* block) { savedFreeMem.load()(block); }

void* guardReallocMem(void* block, std::size_t size) {
  ReallocMemFn reallocMem = savedReallocMem.load();
  return withRetries(size, [reallocMem, block](std::size_t n) { return reallocMem(block, n); });
}

// The manager in force: the guard from the start of the process.
constinit std::atomic<GetMemFn> currentGetMem{&guardGetMem};
constinit std::atomic<FreeMemFn> currentFreeMem{&guardFreeMem};
constinit std::atomic<ReallocMemFn> currentReallocMem{&guardReallocMem};

constinit std::atomic<bool> guardInstalled{true};
constinit std::mutex installLock;

}  // namespace

TMemoryManager GetMemoryManager() {
  return TMemoryManager{currentGetMem.load(), currentFreeMem.load(), currentReallocMem.load()};
}

void SetMemoryManager(const TMemoryManager& manager) {
  currentGetMem.store(manager.GetMem);
  currentFreeMem.store(manager.FreeMem);
  currentReallocMem.store(manager.ReallocMem);
}

void* GetMem(std::size_t size) { return size == 0 ? nullptr : currentGetMem.load()(size); }

void FreeMem(void* block) {
  if (block != nullptr) currentFreeMem.load()(block);
}

void* ReallocMem(void* block, std::size_t size) {
  if (block == nullptr) return GetMem(size);
  if (size == 0) {
    FreeMem(block);
    return nullptr;
  }
  return currentReallocMem.load()(block, size);
}

bool InstallMemoryManager() {
  std::lock_guard guard(installLock);
  if (guardInstalled.load() || vdPAMM_Installed()) return false;
  const TMemoryManager previous = GetMemoryManager();
  savedGetMem.store(previous.GetMem);
  savedFreeMem.store(previous.FreeMem);
  savedReallocMem.store(previous.ReallocMem);
  SetMemoryManager(TMemoryManager{&guardGetMem, &guardFreeMem, &guardReallocMem});
  guardInstalled.store(true);
  return true;
}

bool uninstallMemoryManager() {
  std::lock_guard guard(installLock);
  if (!guardInstalled.load()) return false;
  SetMemoryManager(TMemoryManager{savedGetMem.load(), savedFreeMem.load(), savedReallocMem.load()});
  guardInstalled.store(false);
  return true;
}

bool isMemoryManagerInstalled() {
  const TMemoryManager current = GetMemoryManager();
  return guardInstalled.load() && current.GetMem == &guardGetMem && current.FreeMem == &guardFreeMem &&
         current.ReallocMem == &guardReallocMem;
}

TOutOfMemoryCallback getOutOfMemoryCallback() { return outOfMemoryCallback.load(); }

void setOutOfMemoryCallback(TOutOfMemoryCallback callback) { outOfMemoryCallback.store(callback); }

}  // namespace vd

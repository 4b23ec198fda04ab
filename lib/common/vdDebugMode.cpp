/*
 * Keeps one on/off flag in a relaxed atomic, so setting it orders no other data.
 */
#include "lib/common/vdDebugMode.h"

#include <atomic>

namespace vd {
namespace {

constinit std::atomic<bool> debugMode{false};

}  // namespace

bool isDebugMode() noexcept { return debugMode.load(std::memory_order_relaxed); }

void setDebugMode(bool on) noexcept { debugMode.store(on, std::memory_order_relaxed); }

}  // namespace vd

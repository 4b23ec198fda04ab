/*
 * Holds the strict-mode flag as one atomic for the whole process, so threads can read and set it
 * without a lock, and asks the owner's pool afresh on each call for the context.
 */
#include "qern/src/QERNDatabaseOwner.h"

#include <atomic>

#include "qern/src/QERNConnectorPool.h"

namespace vd {

namespace {
std::atomic<bool> strictMode{false};
}  // namespace

bool QERNStrictMode() noexcept { return strictMode.load(); }
void setQERNStrictMode(bool on) noexcept { strictMode.store(on); }

TQERNCriteriaContext criteriaContextOf(TQERNDatabaseOwner* owner) {
  TQERNConnectorPool* pool = owner != nullptr ? owner->pool() : nullptr;
  if (pool == nullptr) return {};
  return {pool->textEncoding(), pool->timeDifference()};
}

TQERNTextEncoding textEncodingOf(TQERNDatabaseOwner* owner) { return criteriaContextOf(owner).encoding; }

}  // namespace vd

#include "qern/src/QERNDatabaseOwner.h"

#include <atomic>

namespace vd {

namespace {
std::atomic<bool> strictMode{false};
}  // namespace

bool QERNStrictMode() noexcept { return strictMode.load(); }
void setQERNStrictMode(bool on) noexcept { strictMode.store(on); }

}  // namespace vd

// The data layer's strict mode: when it is on, inconsistencies of criteria, communication items,
// transactions and registries raise a QERNException (or the registry's GarbageException) instead of being
// reported and passed over. Off at start; developers and tests turn it on to make such faults loud.
#pragma once

namespace vd {

bool QERNStrictMode() noexcept;
void setQERNStrictMode(bool on) noexcept;

}  // namespace vd

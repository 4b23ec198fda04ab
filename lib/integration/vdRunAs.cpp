#include "lib/integration/vdRunAs.h"

namespace vd {

int RunAs(std::u16string_view, std::u16string_view, const std::vector<std::u16string>&) { return runAsRefused; }

}  // namespace vd

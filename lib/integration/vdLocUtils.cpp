#include "lib/integration/vdLocUtils.h"

namespace vd {

void DeleteInvalidDllVersion(std::u16string_view) {}

}  // namespace vd

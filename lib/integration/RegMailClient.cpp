#include "lib/integration/RegMailClient.h"

namespace vd {

std::u16string GetDefaultMailClient() { return {}; }
bool InstallMailClient(platform::RegRoot, std::u16string_view, std::u16string_view, std::u16string_view,
                       std::u16string_view, std::u16string_view, int) {
  return false;
}
bool SetMailto(platform::RegRoot, std::u16string_view, std::u16string_view, std::u16string_view) { return false; }

}  // namespace vd

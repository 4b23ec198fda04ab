#include "lib/integration/vdCbFS.h"

namespace vd {

uint8_t installCbFSDriver(const TCbFSDriverFiles&, bool& restartNeeded) {
  restartNeeded = false;
  return cbfsFailed;
}
uint8_t uninstallCbFSDriver(bool& restartNeeded) {
  restartNeeded = false;
  return cbfsFailed;
}
TFileVersion cbfsVersionOf(uint32_t high, uint32_t low) {
  return {static_cast<uint16_t>(high >> 16), static_cast<uint16_t>(high), static_cast<uint16_t>(low >> 16),
          static_cast<uint16_t>(low)};
}
int compareFileVersions(const TFileVersion&, const TFileVersion&) { return 0; }

}  // namespace vd

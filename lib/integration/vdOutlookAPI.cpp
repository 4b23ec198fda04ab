#include "lib/integration/vdOutlookAPI.h"

namespace vd {

const TGUID CLSID_vdOutlookAPIBridge = {0x2F1D588F, 0x497F, 0x48C0, {0x8F, 0x03, 0x12, 0xDD, 0xCA, 0x64, 0x6A, 0x54}};

const std::u16string& vdOutlookAPI_LibraryName() {
  static const std::u16string name = u"dlls\\vdOutAPI.dll";
  return name;
}
void initializeOutlookAPI() {}

}  // namespace vd

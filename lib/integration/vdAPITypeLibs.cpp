#include "lib/integration/vdAPITypeLibs.h"

namespace vd {

const TGUID LIBID_StdVCL = {0xEE05DFE0, 0x5549, 0x11D0, {0x9E, 0xA9, 0x00, 0x20, 0xAF, 0x3D, 0x82, 0xDA}};

int32_t LoadRegTypeLib(const TGUID&, uint16_t, uint16_t, uint32_t, TypeLibPtr& library) {
  library.reset();
  return TYPE_E_LIBNOTREGISTERED;
}
void initializeTypeLib(const TGUID&, TypeLibPtr&, TTLibAttr*&, bool, uint16_t, uint16_t) {}
void finalizeTypeLib(TypeLibPtr& library, TTLibAttr*& attributes) {
  library.reset();
  attributes = nullptr;
}
TypeLibPtr loadStdVCLTypeLib(TTLibAttr*, bool) { return nullptr; }
void resetStdVCLTypeLib() {}

}  // namespace vd

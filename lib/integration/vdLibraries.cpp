#include "lib/integration/vdLibraries.h"

namespace vd {

const TGUID CLSID_vdOutlookBridgeClass = {0xEEF4A1E1, 0xE430, 0x490B, {0xB0, 0x6C, 0xAE, 0x52, 0xD6, 0x1B, 0xEA, 0x6F}};

uint16_t registerLibraries(bool doRegister, bool silent) {
  return registerLibrariesInternal(doRegister ? libModeRegister : libModeUnregister, silent);
}
uint16_t registerLibrariesInternal(uint8_t, bool) { return libraryWord(libStdVCL, libNotLoadable); }
uint16_t tryLibrary(TTypeLibReader, std::u16string, bool, uint16_t, uint16_t, uint8_t library, uint8_t, bool) {
  return libraryWord(library, libNotLoadable);
}
bool registerLibrary(std::u16string_view, platform::SharedLibrary*, uint8_t mode) { return mode == libModeCheck; }
uint16_t proceedLibrary(std::u16string_view, platform::SharedLibrary*, uint8_t library, uint8_t, bool) {
  return libraryWord(library, libNotLoadable);
}
void setLibrariesCommandLine(std::vector<std::u16string>) {}
int32_t createInprocClass(const TGUID&) { return REGDB_E_CLASSNOTREG; }

}  // namespace vd

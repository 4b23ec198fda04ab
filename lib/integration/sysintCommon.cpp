#include "lib/integration/sysintCommon.h"

namespace vd {

const std::array<TVdMsoButtonsDescr, 2> MSOButtons = {{
    {u"Vendalore.SendToMessage", u"Vendalore Message", u"Send current document to Vendalore's message as attachment"},
    {u"Vendalore.SendToProductionTask", u"Vendalore Production Task",
     u"Send current document to Vendalore's Production Task as attachment"},
}};

uint8_t OSVersionCode(uint32_t, uint32_t, uint32_t) { return osUnknown; }
uint8_t GetCurrentOSVersion() { return osUnknown; }
bool TryCreateRegKey(platform::RegRoot, std::string_view) { return false; }
bool TryCreateFile() { return false; }
bool ICanToInstall() { return false; }
int TryAcceesToFile(const std::string&) { return 2; }
std::u16string CheckSpaceChar(std::u16string_view text) { return std::u16string(text); }
std::u16string installerFolder() { return {}; }
std::u16string applicationPathFor(std::u16string_view, std::u16string_view) { return {}; }
std::u16string GetApplicationPath() { return {}; }
std::u16string GetMSODllFileName() { return {}; }
std::u16string RunProgramFileName() { return {}; }
void NotifySystemChangedRegistry() {}
void setInstallerFileName(std::u16string_view) {}
std::u16string installerFileName() { return {}; }

}  // namespace vd

#include "lib/integration/registerExtension.h"

namespace vd {

std::u16string GetVDFileType(std::u16string_view) { return {}; }
bool SetDefaultEML(platform::RegRoot, std::u16string_view) { return false; }
bool SetDefaultMSG(platform::RegRoot, std::u16string_view) { return false; }
bool SetDefaultVCF(platform::RegRoot, std::u16string_view) { return false; }
bool SetDefault(platform::RegRoot, std::u16string_view, std::u16string_view) { return false; }
void MoveKey(platform::RegRoot, platform::RegRoot, std::u16string_view, std::u16string_view, bool) {}
bool CopyKeys(const platform::RegKey&, const platform::RegKey&, bool) { return false; }
bool CopyValues(const platform::RegKey&, const platform::RegKey&, bool) { return false; }
bool PatchHKLM(std::u16string_view) { return false; }
bool PatchHKCU(std::u16string_view) { return false; }
void PatchAssociations() {}

}  // namespace vd

#include "lib/integration/VDSendTo.h"

namespace vd {

std::shared_ptr<IOfficeAutomation> setOfficeAutomation(std::shared_ptr<IOfficeAutomation>) { return nullptr; }
std::string getPluginDllFileName() { return {}; }
std::u16string getOfficeApplRegPath(std::u16string_view) { return {}; }
int getOfficeApplIndex(std::u16string_view) { return -1; }
bool IsVendaloresTag(std::string_view) { return false; }
bool FindProcess(std::u16string_view, bool) { return false; }
void DisableAll(IOfficeCommandBar*) {}
void EnableAll(IOfficeCommandBar*) {}
bool RegisterMSOfficeSendToAddIn() { return false; }
bool UnRegisterMSOfficeSentToAddIn() { return false; }

}  // namespace vd

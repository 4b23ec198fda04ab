#include "lib/controls/vdInfoButton.h"

#include "lib/controls/HtmlHelp.h"
#include "lib/controls/commonFunctionsVisual.h"
#include "platform/SpecialFolders.h"

namespace vd {

std::filesystem::path QuickHelpFileName() {
  return platform::specialFolder(platform::SpecialFolder::program) / "help" / "vendaloreQuick.chm";
}

void OpenHelpContext(int context) {
  HtmlHelpContext(getSafeControlHandle(getActiveWindowHandle()), QuickHelpFileName().u16string(), context);
}

}  // namespace vd

/*
 * Opens the quick help file at a context number on behalf of the active window.
 */
#include "lib/controls/vdInfoButton.h"

#include "lib/controls/HtmlHelp.h"
#include "lib/controls/commonFunctionsVisual.h"

namespace vd {

void OpenHelpContext(int context) {
  HtmlHelpContext(getSafeControlHandle(getActiveWindowHandle()), QuickHelpFileName().u16string(), context);
}

}  // namespace vd

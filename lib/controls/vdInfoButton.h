// The quick help beside the program: the "?" buttons of the forms open the file "help/vendaloreQuick.chm"
// in the program's folder at their help context. Call OpenHelpContext from such a button.
#pragma once

#include "lib/common/HelpUtils.h"  // QuickHelpFileName

namespace vd {

// Shows the quick help at the context (HtmlHelpContext on the application's window); nothing is shown when
// no help viewer can open the file.
void OpenHelpContext(int context);

}  // namespace vd

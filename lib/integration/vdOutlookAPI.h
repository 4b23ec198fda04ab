// Where the Outlook bridge library lives: the in-process server registered for its class, per machine and
// per user, or "dlls/vdOutAPI.dll" beside the installer when neither is registered. Read once, at the first
// call; initializeOutlookAPI reads it again.
#pragma once

#include <string>

#include "lib/common/vdStrUtils.h"

namespace vd {

// The class whose registration names the bridge library {2F1D588F-497F-48C0-8F03-12DDCA646A54}.
extern const TGUID CLSID_vdOutlookAPIBridge;

// The bridge library's path: empty when the machine and the user registered it at different files.
std::u16string vdOutlookAPI_LibraryName();
// Reads the registrations again (at start, and in tests after changing them).
void initializeOutlookAPI();

}  // namespace vd

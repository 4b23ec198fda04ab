// Registering the client as a mail program: the "Software\Clients\Mail" entries with the mailto protocol,
// and, on this system, the desktop entry that makes the desktop offer the client for mailto links and mail
// messages. Call InstallMailClient at every start of the installer; GetDefaultMailClient answers which mail
// program the user chose.
#pragma once

#include <string>
#include <string_view>

#include "platform/Registry.h"

namespace vd {

// The default value of "Software\Clients\Mail\" per user, or per machine when that is empty.
std::u16string GetDefaultMailClient();

// The mail-program entries of the client under the root (a few always per machine), and the desktop's mail
// handler. True only when every write succeeded; a failed write does not stop the others.
bool InstallMailClient(platform::RegRoot root, std::u16string_view mailProgram, std::u16string_view mailtoArgument,
                       std::u16string_view clientName, std::u16string_view localizedName, std::u16string_view iconFile,
                       int iconIndex);

// The mailto protocol entries below keyPath (ending with a backslash); true when all five writes succeeded.
bool SetMailto(platform::RegRoot root, std::u16string_view keyPath, std::u16string_view iconText,
               std::u16string_view command);

}  // namespace vd

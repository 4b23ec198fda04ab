// The desktop heap of Windows' interactive desktops: an installed client with many windows needs more than
// the 3 MB of older systems. At the end of an installation the "SharedSection" setting of the per-machine
// Windows subsystem value is raised to 8192 KB when it lies between 3072 and 8192.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vd {

inline constexpr char16_t kSubSystemsKey[] = u"\\System\\CurrentControlSet\\Control\\Session Manager\\SubSystems";
inline constexpr char16_t kSubSystemsValue[] = u"Windows";

// The text with its "SharedSection=" setting (found ignoring case; it runs to the next blank or the end)
// raised: when it has more than two comma-separated parts, the first and third are positive integers and the
// second is at least 3072 and below 8192, the second becomes 8192. Nothing when the text stays as it is.
std::optional<std::u16string> raisedSharedSection(std::u16string_view text);

// Reads the per-machine value "Windows" of the subsystems key (a string or an expandable string) and writes
// it back raised, with the same value type. Registry errors are swallowed; true when it was written.
bool adjustDesktopHeap();

}  // namespace vd

// Questions about the machine and the session that Windows code asks through GetSystemMetrics(SM_REMOTESESSION)
// and GetNativeSystemInfo: whether the user sits at another computer, and the processor architecture. Ask
// when a decision depends on them (a remote user cannot be shown a local installer; a download depends on the
// architecture).
#pragma once

#include <functional>
#include <string_view>

namespace vd::platform {

// Processor architecture codes as the installer's callers number them.
inline constexpr int archX86 = 0;
inline constexpr int archX64 = 1;      // AMD64 / Intel 64
inline constexpr int archIA64 = 2;     // Itanium
inline constexpr int archAlpha = 3;
inline constexpr int archAlpha64 = 4;
inline constexpr int archMSIL = 5;     // never a processor of its own; kept so the numbers stay as callers know them
inline constexpr int archOther = 6;    // a known kind without a code of its own: ARM (32 and 64 bit), MIPS, PowerPC, SH
inline constexpr int archUnknown = 7;

// The code of a machine name as uname() gives it ("x86_64", "aarch64", "i686", ...); archUnknown for a name
// it does not know.
int processorArchitectureOf(std::string_view machine);
// The code of the processor the kernel runs on (uname), whatever this program was built for.
int processorArchitecture();

// Reads one environment variable: its value, or nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// Whether the session is used from another computer, judged by the environment that remote logins leave:
// an SSH login (SSH_CONNECTION, SSH_CLIENT or SSH_TTY set), an xrdp session (XRDP_SESSION or
// XRDP_SOCKET_PATH set), or an X display on another host (DISPLAY "host:n" with a host name, as X over TCP
// or forwarded X gives it; ":n" and "unix:n" are local). A desktop shared by VNC from the local display
// leaves no trace and counts as local, as does an environment cleaned by sudo.
bool isRemoteSession(const EnvironmentLookup& getenv);
// The same for this process's environment.
bool isRemoteSession();

}  // namespace vd::platform

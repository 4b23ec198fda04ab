#include "platform/MachineInfo.h"

#include <sys/utsname.h>

#include <array>
#include <cstdlib>
#include <string>

namespace vd::platform {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool isSet(const EnvironmentLookup& getenv, const char* name) {
  const char* value = getenv(name);
  return value != nullptr && *value != '\0';
}

// An X display names another host when text before its last ':' is a host name: not empty (the local
// socket), not "unix" (the same), not a path (a launcher's socket).
bool displayIsRemote(std::string_view display) {
  const auto colon = display.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view host = display.substr(0, colon);
  return host != "unix" && host.front() != '/';
}

}  // namespace

int processorArchitectureOf(std::string_view machine) {
  static constexpr std::array<std::string_view, 5> x86 = {"i386", "i486", "i586", "i686", "x86"};
  for (std::string_view name : x86) {
    if (machine == name) return archX86;
  }
  if (machine == "x86_64" || machine == "amd64") return archX64;
  if (machine == "ia64") return archIA64;
  // Linux runs the Alpha only as a 64-bit system.
  if (machine == "alpha") return archAlpha64;
  // Prefixes, so that the variants ("armv7l", "mips64", "ppc64le", "sh4") count as well.
  static constexpr std::array<std::string_view, 6> otherKnown = {"aarch64", "arm", "mips", "ppc", "powerpc", "sh"};
  for (std::string_view prefix : otherKnown) {
    if (startsWith(machine, prefix)) return archOther;
  }
  return archUnknown;
}

int processorArchitecture() {
  utsname name{};
  if (::uname(&name) != 0) return archUnknown;
  return processorArchitectureOf(name.machine);
}

bool isRemoteSession(const EnvironmentLookup& getenv) {
  for (const char* marker : {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY", "XRDP_SESSION", "XRDP_SOCKET_PATH"}) {
    if (isSet(getenv, marker)) return true;
  }
  const char* display = getenv("DISPLAY");
  return display != nullptr && displayIsRemote(display);
}

bool isRemoteSession() {
  return isRemoteSession([](const char* name) -> const char* { return std::getenv(name); });
}

}  // namespace vd::platform

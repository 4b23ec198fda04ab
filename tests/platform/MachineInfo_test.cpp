/*
 * Checks two judgements about the machine: the architecture code for a kernel machine name, and
 * whether the session is a remote one. Both are driven by tables of plain inputs, so kinds of
 * machine and login other than the present one can be tried; the architecture is also compared
 * with what uname reports here.
 */
#include "platform/MachineInfo.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <map>
#include <string>

namespace vd::platform {
namespace {

TEST(MachineInfo, ProcessorArchitectureOfMachineNames) {
  struct Case {
    const char* machine;
    int code;
    const char* why;
  };
  const Case cases[] = {
      {"x86_64", archX64, "a 64-bit PC"},
      {"amd64", archX64, "the BSD spelling"},
      {"i686", archX86, "a 32-bit PC"},
      {"i386", archX86, "the oldest 32-bit name"},
      {"ia64", archIA64, "Itanium"},
      {"alpha", archAlpha64, "Linux runs the Alpha only as 64-bit"},
      {"aarch64", archOther, "64-bit ARM has no code of its own"},
      {"armv7l", archOther, "32-bit ARM"},
      {"mips64", archOther, "MIPS"},
      {"ppc64le", archOther, "PowerPC"},
      {"sh4", archOther, "SH"},
      {"riscv64", archUnknown, "a kind the codes do not know"},
      {"s390x", archUnknown, "a kind the codes do not know"},
      {"", archUnknown, "no name"},
      {"X86_64", archUnknown, "uname names are lower case; anything else is not guessed at"},
  };
  // The reason is printed with the name because several rows share a code, and one row has an
  // empty name.
  for (const Case& c : cases) EXPECT_EQ(processorArchitectureOf(c.machine), c.code) << c.machine << ": " << c.why;
}

TEST(MachineInfo, ProcessorArchitectureIsTheKernels) {
  utsname name{};
  ASSERT_EQ(::uname(&name), 0);
  // Ties the parameterless call to the table-tested function through the live uname value; the
  // checks below then pin the code for the architecture this test was built for.
  EXPECT_EQ(processorArchitecture(), processorArchitectureOf(name.machine));
#if defined(__x86_64__)
  EXPECT_EQ(processorArchitecture(), archX64);
#elif defined(__aarch64__)
  EXPECT_EQ(processorArchitecture(), archOther);
#endif
}

TEST(MachineInfo, RemoteSessionFromTheEnvironment) {
  using Environment = std::map<std::string, std::string>;
  struct Case {
    Environment environment;
    bool remote;
    const char* why;
  };
  // The part of DISPLAY before the colon decides: nothing (":0"), "unix" or a socket path is
  // local, while a host name is remote. "localhost:10.0" counts as remote too, since SSH
  // forwarding listens on the local machine. A non-empty SSH or xrdp variable is enough by itself,
  // as with XRDP_SESSION beside the local-looking ":10".
  const Case cases[] = {
      {{}, false, "nothing set: a local console"},
      {{{"DISPLAY", ":0"}}, false, "the local X server"},
      {{{"DISPLAY", "unix:0.0"}}, false, "the local X server's socket, spelt out"},
      {{{"DISPLAY", "/private/tmp/launch-x/org.xquartz:0"}}, false, "a launcher's socket path"},
      {{{"DISPLAY", ""}}, false, "an empty display"},
      {{{"SSH_CONNECTION", "10.0.0.2 51000 10.0.0.1 22"}}, true, "an SSH login"},
      {{{"SSH_CLIENT", "10.0.0.2 51000 22"}}, true, "an SSH login of an older server"},
      {{{"SSH_TTY", "/dev/pts/3"}}, true, "an SSH login with a terminal"},
      {{{"SSH_CONNECTION", ""}}, false, "an empty marker is no marker"},
      {{{"XRDP_SESSION", "1"}, {"DISPLAY", ":10"}}, true, "an xrdp desktop, whose display looks local"},
      {{{"XRDP_SOCKET_PATH", "/run/xrdp/sockdir"}}, true, "an xrdp desktop"},
      {{{"DISPLAY", "localhost:10.0"}}, true, "X forwarded over SSH after sudo dropped the SSH variables"},
      {{{"DISPLAY", "office-pc:0"}}, true, "X over TCP to another computer"},
  };
  for (const Case& c : cases) {
    // Stands in for getenv: an unset variable gives nullptr, a set but empty one gives "", and the
    // cases need that difference. The pointer refers to the string in the case's map, which
    // outlives the call.
    const auto lookup = [&](const char* variable) -> const char* {
      const auto found = c.environment.find(variable);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(isRemoteSession(lookup), c.remote) << c.why;
  }
}

}  // namespace
}  // namespace vd::platform

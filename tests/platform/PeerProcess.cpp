#include "tests/platform/PeerProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "platform/Identity.h"
#include "platform/ProgramStart.h"
#include "platform/Sandbox.h"
#include "tests/support/TestHelpers.h"

namespace vd::test {
namespace {

std::map<std::string, PeerRoleFunction>& roles() {
  static std::map<std::string, PeerRoleFunction> table;
  return table;
}

platform::StartResult launchPeer(const std::string& role, const std::string& argument, bool wait) {
  // The peer's own test main gives it a fresh sandbox; it moves into ours by VD_PEER_ROOT.
  setenv("VD_PEER_ROLE", role.c_str(), 1);
  setenv("VD_PEER_ARG", argument.c_str(), 1);
  setenv("VD_PEER_ROOT", platform::sandboxRoot().c_str(), 1);
  platform::StartOptions options;
  options.wait = wait;
  auto result = platform::startProgram(platform::executablePath(),
                                       {"--gtest_filter=PeerProcess.Run", "--gtest_brief=1"}, options);
  unsetenv("VD_PEER_ROLE");
  unsetenv("VD_PEER_ARG");
  unsetenv("VD_PEER_ROOT");
  return result;
}

}  // namespace

PeerRole::PeerRole(const std::string& name, PeerRoleFunction run) { roles()[name] = std::move(run); }

int startPeer(const std::string& role, const std::string& argument) {
  const auto result = launchPeer(role, argument, false);
  return result.started() ? result.pid : 0;
}

int runPeer(const std::string& role, const std::string& argument) {
  const auto result = launchPeer(role, argument, true);
  return result.started() ? result.exitCode : -1;
}

std::filesystem::path signalPath(const std::string& name) {
  return platform::sandboxRoot() / ("signal-" + name);
}

void raiseSignal(const std::string& name) { std::ofstream(signalPath(name)).put('1'); }

bool waitForSignal(const std::string& name, int timeoutMs) {
  return waitUntil([&name] { return std::filesystem::exists(signalPath(name)); }, timeoutMs);
}

namespace {

// The entry point of a peer process. It is registered only there, so ordinary runs do not list it.
class PeerRun : public testing::Test {
 public:
  void TestBody() override {
    const std::string role = std::getenv("VD_PEER_ROLE");
    const char* root = std::getenv("VD_PEER_ROOT");
    ASSERT_NE(root, nullptr);
    // The sandbox our own main made is not used; remove it now, as a peer may be ended without a chance to.
    if (const char* own = std::getenv("VENDALORE_ROOT"); own != nullptr && std::string(own) != root) {
      std::error_code ec;
      std::filesystem::remove_all(own, ec);
    }
    setenv("VENDALORE_ROOT", root, 1);
    auto found = roles().find(role);
    ASSERT_NE(found, roles().end()) << "no peer role " << role;
    const char* argument = std::getenv("VD_PEER_ARG");
    found->second(argument != nullptr ? argument : "");
  }
};

const bool peerRegistered = [] {
  const char* role = std::getenv("VD_PEER_ROLE");
  if (role == nullptr || *role == '\0') return false;
  testing::RegisterTest("PeerProcess", "Run", nullptr, nullptr, __FILE__, __LINE__,
                        []() -> testing::Test* { return new PeerRun; });
  return true;
}();

}  // namespace
}  // namespace vd::test

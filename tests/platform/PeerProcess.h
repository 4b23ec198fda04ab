// A second process for the platform tests that need one (a mutex held elsewhere, a broadcast from another
// process): this test program started again in the same sandbox, running one registered role instead of
// the tests. A test file registers its roles with static PeerRole objects.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace vd::test {

using PeerRoleFunction = std::function<void(const std::string& argument)>;

// Registers a role under a name; the role may use gtest assertions, which decide the peer's exit code.
struct PeerRole {
  PeerRole(const std::string& name, PeerRoleFunction run);
};

// Starts the role in a new process without waiting; its process id, 0 when it could not start.
int startPeer(const std::string& role, const std::string& argument = {});
// Runs the role in a new process and waits; its exit code (0 when the role's checks passed).
int runPeer(const std::string& role, const std::string& argument = {});

// Signals between a test and its peers: empty files in the sandbox root.
std::filesystem::path signalPath(const std::string& name);
void raiseSignal(const std::string& name);
bool waitForSignal(const std::string& name, int timeoutMs);

}  // namespace vd::test

// A real HTTP proxy for tests: tinyproxy (Debian's tinyproxy-bin, which tools/deps.sh installs), started on a
// free loopback port with a configuration of its own in a temporary folder, Basic authentication of one user,
// and CONNECT tunnels allowed only to the ports given. The object's end ends the proxy by its process id and
// removes its files. A test checks TTestHttpProxy::program() first and skips when it is missing (a developer
// machine without it; in CI, where CI is set, a missing proxy fails the test instead).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vd::test {

struct TTestHttpProxyOptions {
  std::string user = "proxyuser";
  std::string password;
  // The ports CONNECT may reach; at least one.
  std::vector<int> connectPorts;
};

class TTestHttpProxy {
 public:
  // The tinyproxy program; empty when it is not installed.
  static std::filesystem::path program();
  // Why a test cannot run without it (for GTEST_SKIP); the message says what installs it.
  static std::string missingText();
  // Whether a missing proxy must fail the test instead of skipping it (CI is set).
  static bool requiredHere();

  // Starts the proxy and waits until it listens; raises std::runtime_error (with its log) when it does not.
  explicit TTestHttpProxy(TTestHttpProxyOptions options);
  // Ends the proxy (by its process id) and removes its folder.
  ~TTestHttpProxy();
  TTestHttpProxy(const TTestHttpProxy&) = delete;
  TTestHttpProxy& operator=(const TTestHttpProxy&) = delete;

  std::string host() const { return "127.0.0.1"; }
  int port() const { return port_; }
  // The tunnels asked for so far ("CONNECT host:port" requests the proxy logged), authorised or not.
  int connectRequests() const;
  // The proxy's log, for a failure's message.
  std::string log() const;

 private:
  std::filesystem::path folder_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace vd::test

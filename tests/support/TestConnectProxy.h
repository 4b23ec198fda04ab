// A CONNECT proxy on a loopback port, one connection at a time, that behaves as it is told: it tunnels to
// the loopback port the request names (whatever the name), or answers in one of the ways a proxy fails (a
// login it wants, silence, an answer that drips, noise, an SSH server's banner, a closed line). It records
// every request it read, and ends its connection and its thread when the object goes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vd::test {

enum class TProxyBehaviour {
  tunnel,     // "200 Connection established", then the bytes both ways
  answer,     // the answer given (such as a 407), then the line is closed
  silent,     // reads the request, answers nothing and holds the line
  drip,       // answers "200" one byte every dripInterval, with headers long enough to outlast any bound
  garbage,    // bytes that are no HTTP, then holds the line
  sshBanner,  // an SSH server's greeting, then waits for the client's as an SSH server does
  close,      // reads the request and closes the line
};

struct TConnectProxyOptions {
  TProxyBehaviour behaviour = TProxyBehaviour::tunnel;
  std::string answer;  // for TProxyBehaviour::answer
  std::chrono::milliseconds dripInterval{500};
  // The first so many requests are tunnelled whatever the behaviour (a proxy that works until it does not).
  int tunnelsFirst = 0;
};

class TConnectProxy {
 public:
  explicit TConnectProxy(TConnectProxyOptions options = {});
  // The refusal given as the answer to every request.
  explicit TConnectProxy(std::string answer);
  ~TConnectProxy();
  TConnectProxy(const TConnectProxy&) = delete;
  TConnectProxy& operator=(const TConnectProxy&) = delete;

  int port() const { return port_; }
  // The requests read so far, whole (request line and headers).
  std::vector<std::string> requests();
  // How many of them asked for a tunnel.
  int connectRequests();
  // Waits until at least `count` requests came; false after `within`.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds within);

 private:
  void run();
  // Serves one accepted connection as the options say.
  void serve(int client);
  // Holds the line until the client closes it or the proxy ends.
  void hold(int client);
  void pump(int a, int b);

  TConnectProxyOptions options_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::string> requests_;
};

}  // namespace vd::test

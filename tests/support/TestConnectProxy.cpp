/*
 * Runs a small proxy on one background thread. The constructor binds and listens before the thread
 * starts, so the port can be connected to as soon as it returns. run() accepts one client at a
 * time and hands it to serve(), which reads the request, records it under the lock, wakes the
 * waiters and then acts as the options say. hold() and pump() wait in short polls and look at
 * stop_ in between, so that the destructor can join the thread.
 */
#include "tests/support/TestConnectProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace vd::test {

namespace {

using namespace std::string_view_literals;

// What a TLS server says to a client that does not speak TLS, and then some text.
constexpr std::string_view kGarbage = "\x15\x03\x01\x00\x02\x02\x50 no proxy here\r\n"sv;

// Whether the peer closed the line (or it broke) within the time; data it sends meanwhile is read and dropped.
bool closedWithin(int socket, std::chrono::milliseconds time) {
  pollfd entry{socket, POLLIN, 0};
  if (::poll(&entry, 1, static_cast<int>(time.count())) <= 0) return false;
  char buffer[4096];
  // 0 is the peer's end and -1 a broken line. Data gives false at once, before the time is up.
  return ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) <= 0;
}

void sendAll(int socket, std::string_view data) {
  while (!data.empty()) {
    // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE and end the test
    // process. send may take only part of the data, hence the loop.
    const ssize_t n = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

TConnectProxy::TConnectProxy(std::string answer)
    : TConnectProxy(TConnectProxyOptions{TProxyBehaviour::answer, std::move(answer)}) {}

TConnectProxy::TConnectProxy(TConnectProxyOptions options) : options_(std::move(options)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("the test proxy has no socket");
  sockaddr_in address{};
  // sin_port stays 0, so the system chooses the port; getsockname below reads back which one.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener_);
    throw std::runtime_error("the test proxy cannot listen");
  }
  port_ = ntohs(address.sin_port);
  // Started last: the thread uses the listener and also lock_, arrived_ and requests_, which are
  // declared after thread_ and so would not exist yet in its own initialiser.
  thread_ = std::thread([this] { run(); });
}

TConnectProxy::~TConnectProxy() {
  stop_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  // The listener is closed only after the join, because the thread may still be using its
  // descriptor number.
  thread_.join();
  ::close(listener_);
}

std::vector<std::string> TConnectProxy::requests() {
  std::lock_guard guard(lock_);
  return requests_;
}

int TConnectProxy::connectRequests() {
  int count = 0;
  // requests() takes the lock itself and returns a copy; holding lock_ around this call would
  // deadlock.
  for (const std::string& request : requests()) count += request.rfind("CONNECT ", 0) == 0 ? 1 : 0;
  return count;
}

bool TConnectProxy::waitForRequests(std::size_t count, std::chrono::milliseconds within) {
  std::unique_lock guard(lock_);
  // The condition is tested before the first wait, so requests that came earlier count too.
  return arrived_.wait_for(guard, within, [&] { return requests_.size() >= count; });
}

void TConnectProxy::run() {
  while (!stop_) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // The shutdown in the destructor makes accept4 fail, which is how a waiting thread gets out.
    if (client < 0) return;
    serve(client);
    ::close(client);
  }
}

void TConnectProxy::serve(int client) {
  std::string request;
  // Reading single bytes stops exactly behind the blank line, so whatever the client sent after it
  // stays in the socket for pump(). A client that closes early leaves a partial request, which is
  // recorded as well.
  char byte;
  while (request.find("\r\n\r\n") == std::string::npos && ::recv(client, &byte, 1, 0) == 1) request += byte;
  std::size_t index = 0;
  {
    std::lock_guard guard(lock_);
    index = requests_.size();
    requests_.push_back(request);
  }
  arrived_.notify_all();
  // With tunnelsFirst = 2 the requests at index 0 and 1 are tunnelled and the third gets the set
  // behaviour. A negative value is raised to 0 first, since the cast would turn it into a huge
  // number.
  const bool tunnels = index < static_cast<std::size_t>(std::max(options_.tunnelsFirst, 0));
  switch (tunnels ? TProxyBehaviour::tunnel : options_.behaviour) {
    case TProxyBehaviour::tunnel: {
      if (request.rfind("CONNECT ", 0) != 0) return;
      // In "CONNECT example.org:8443 HTTP/1.1" the target starts at 8 and the next blank is at 24,
      // which gives 16 characters, "example.org:8443". Only the port behind the last colon is
      // used; the connection goes to loopback.
      const std::string target = request.substr(8, request.find(' ', 8) - 8);
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(target.substr(target.rfind(':') + 1))));
      if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        ::close(server);
        return;
      }
      sendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n");
      pump(client, server);
      ::close(server);
      return;
    }
    case TProxyBehaviour::answer:
      sendAll(client, options_.answer);
      return;
    case TProxyBehaviour::silent:
      hold(client);
      return;
    case TProxyBehaviour::drip: {
      // Longer than any bound would let it take: a client that waits for its end waits for ever.
      const std::string answer =
          "HTTP/1.1 200 Connection established\r\nX-Padding: " + std::string(4000, 'x') + "\r\n\r\n";
      for (const char c : answer) {
        if (stop_ || ::send(client, &c, 1, MSG_NOSIGNAL) != 1) return;
        // The pause between two bytes also watches for the client's close. At the default 500 ms
        // the 4000 padding bytes alone take 2000 seconds.
        if (closedWithin(client, options_.dripInterval)) return;
      }
      hold(client);
      return;
    }
    case TProxyBehaviour::garbage:
      // The bytes include a zero; the view carries its length, so sending does not stop there.
      sendAll(client, kGarbage);
      hold(client);
      return;
    case TProxyBehaviour::sshBanner:
      sendAll(client, "SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n");
      hold(client);
      return;
    case TProxyBehaviour::close:
      return;
  }
}

void TConnectProxy::hold(int client) {
  while (!stop_ && !closedWithin(client, std::chrono::milliseconds(100))) {
  }
}

void TConnectProxy::pump(int a, int b) {
  char buffer[65536];
  for (;;) {
    pollfd entries[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    // The 200 ms limit is there for stop_: when it runs out, both revents are 0 and the loop polls
    // again.
    if (::poll(entries, 2, 200) < 0 || stop_) return;
    for (int i = 0; i < 2; ++i) {
      if (entries[i].revents == 0) continue;
      const long n = ::recv(entries[i].fd, buffer, sizeof buffer, 0);
      // The first side to close or break ends the tunnel in both directions.
      if (n <= 0) return;
      sendAll(entries[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(n)));
    }
  }
}

}  // namespace vd::test

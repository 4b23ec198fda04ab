// An HTTPS server on the loopback interface for the movie download tests: certificates from the test CA
// (tools/qernserver), a free port, one connection at a time on a thread of its own. Each request is answered
// by the route's answer: a status, optional extra headers and a body sent in 32 KiB pieces; a held answer
// sends its first piece and then waits until release() (or the server's end) before the rest.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vd::test {

struct MovieAnswer {
  std::string status = "200 OK";
  std::string body;
  std::string headers;  // extra header lines, each ending in "\r\n"; replaces Content-Length when it has one
  bool hold = false;
};

class MovieTestServer {
 public:
  MovieTestServer(const std::filesystem::path& certificate, const std::filesystem::path& key) {
    // A client that hangs up in the middle of an answer (as a download that refuses it does) must not end
    // the test program.
    ::signal(SIGPIPE, SIG_IGN);
    context_ = SSL_CTX_new(TLS_server_method());
    if (context_ == nullptr || SSL_CTX_use_certificate_chain_file(context_, certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM) != 1)
      return;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      if (listener_ >= 0) ::close(listener_);
      listener_ = -1;
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~MovieTestServer() {
    {
      std::lock_guard guard(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    SSL_CTX_free(context_);
  }

  bool running() const { return listener_ >= 0; }
  // The test certificate carries 127.0.0.1 as well as "localhost".
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  void route(const std::string& path, const std::string& status, const std::string& body,
             const std::string& headers = "", bool hold = false) {
    std::lock_guard guard(lock_);
    routes_[path] = MovieAnswer{status, body, headers, hold};
  }
  void release() {
    {
      std::lock_guard guard(lock_);
      released_ = true;
    }
    changed_.notify_all();
  }
  // "GET /path" for each request received.
  std::vector<std::string> requests() {
    std::lock_guard guard(lock_);
    return requests_;
  }
  // Whether a held answer has sent its first piece.
  bool holding() {
    std::lock_guard guard(lock_);
    return holding_;
  }

 private:
  bool stopping() {
    std::lock_guard guard(lock_);
    return stop_;
  }

  void serve() {
    while (!stopping()) {
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      timeval wait{10, 0};
      ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
      SSL* tls = SSL_new(context_);
      SSL_set_fd(tls, connection);
      if (SSL_accept(tls) == 1) answer(tls);
      SSL_shutdown(tls);
      SSL_free(tls);
      ::close(connection);
      ERR_clear_error();
    }
  }

  void answer(SSL* tls) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const int n = SSL_read(tls, buffer, sizeof buffer);
      if (n <= 0) return;
      request.append(buffer, static_cast<size_t>(n));
    }
    const std::string method = request.substr(0, request.find(' '));
    const size_t pathStart = method.size() + 1;
    const std::string path = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
    MovieAnswer reply{"404 Not Found", "<html><body>Not here</body></html>", "", false};
    {
      std::lock_guard guard(lock_);
      requests_.push_back(method + " " + path);
      if (routes_.count(path) != 0) reply = routes_[path];
    }
    std::string head = "HTTP/1.1 " + reply.status + "\r\n" + reply.headers;
    if (reply.headers.find("Content-Length") == std::string::npos)
      head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (SSL_write(tls, head.data(), static_cast<int>(head.size())) <= 0 || method == "HEAD") return;
    constexpr size_t kPiece = 32768;
    for (size_t sent = 0; sent < reply.body.size(); sent += kPiece) {
      const size_t count = std::min(kPiece, reply.body.size() - sent);
      if (SSL_write(tls, reply.body.data() + sent, static_cast<int>(count)) <= 0) return;
      if (reply.hold && sent == 0) {
        std::unique_lock guard(lock_);
        holding_ = true;
        changed_.wait(guard, [this] { return released_ || stop_; });
        holding_ = false;
        if (stop_) return;
      }
    }
  }

  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool released_ = false;
  bool holding_ = false;
  std::map<std::string, MovieAnswer> routes_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// No proxy of the machine may stand between a test and its loopback server.
inline void clearProxySettings() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
    ::unsetenv(name);
}

}  // namespace vd::test

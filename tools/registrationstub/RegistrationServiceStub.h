// A stand-in for the registration web service in the installer's tests: HTTP or HTTPS (certificates of a
// test CA) on 127.0.0.1 and a free port, answering "GET /register/<action>?..." with canned replies per
// action and recording every request it got. Start one per test; destruction stops it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vd::test {

struct RegistrationStubRequest {
  bool tls = false;
  std::string target;  // the request line's target, as sent: "/register/resolve?email=a%40b.example"
  std::string action;  // the path's last part: "resolve"
  std::string query;   // after the "?", as sent
  // The query's name=value pairs in order, values percent-decoded (bytes, UTF-8 as sent).
  std::vector<std::pair<std::string, std::string>> params;

  // The decoded value of the parameter; empty when it was not sent.
  std::string param(const std::string& name) const;
  bool hasParam(const std::string& name) const;
};

class RegistrationServiceStub {
 public:
  // Plain HTTP; or HTTPS with the certificate and key (PEM) when they are given.
  RegistrationServiceStub(std::filesystem::path certificate = {}, std::filesystem::path key = {});
  ~RegistrationServiceStub();
  RegistrationServiceStub(const RegistrationServiceStub&) = delete;
  RegistrationServiceStub& operator=(const RegistrationServiceStub&) = delete;

  std::uint16_t port() const { return port_; }
  std::u16string portText() const;
  bool tls() const { return tls_; }

  // The body the action answers every time (200, "text/plain; charset=utf-8"); an action without a reply
  // answers an empty body.
  void setReply(const std::string& action, const std::string& body);
  // A body for the action's next request only; these come before the standing reply, in order.
  void queueReply(const std::string& action, const std::string& body);
  // The action's requests (after its queued replies) are read and recorded but never answered: the stub holds
  // the connection open until the client drops it or the stub ends, as a service that hangs does. Meanwhile the
  // stub serves no other connection.
  void holdReplies(const std::string& action);
  // How many held connections the client dropped (gave up) so far.
  int droppedHeld() const { return droppedHeld_.load(); }

  std::vector<RegistrationStubRequest> requests() const;
  std::vector<std::string> actions() const;  // the actions of requests(), in order

 private:
  void serve();
  void handle(int socket);
  // The body for the action; nullopt when the request is to be held.
  std::optional<std::string> replyFor(const std::string& action);

  bool tls_ = false;
  void* context_ = nullptr;  // SSL_CTX
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> droppedHeld_{0};
  std::thread thread_;
  mutable std::mutex lock_;
  std::map<std::string, std::string> standing_;
  std::map<std::string, std::deque<std::string>> once_;
  std::set<std::string> held_;
  std::vector<RegistrationStubRequest> requests_;
};

}  // namespace vd::test

/*
 * Answers canned HTTP or HTTPS replies from one background thread, which the constructor starts
 * once the socket listens and the destructor joins. The thread takes one connection at a time: it
 * reads a request head, splits the target into action and parameters, records the request, then
 * picks a reply, holds the connection or answers 404. The test's thread sets replies and reads
 * records meanwhile, so the reply tables and the request list are touched only under the mutex,
 * while the stop flag and the dropped count are atomic.
 */
#include "tools/registrationstub/RegistrationServiceStub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

#include "lib/common/vdUrlCoding.h"

namespace vd::test {
namespace {

// How much of a request head the stub reads before it gives up on the connection.
constexpr size_t kMaxHead = 64 * 1024;

// Splits at "&", then at the first "=" of each piece, so "a=1&b&c=x=y" gives (a, 1), (b, empty)
// and (c, x=y). Only values are decoded, and only after the split, so an encoded "&" or "=" cannot
// cut a value in two. Names stay as sent.
std::vector<std::pair<std::string, std::string>> splitQuery(const std::string& query) {
  std::vector<std::pair<std::string, std::string>> params;
  size_t start = 0;
  while (start < query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    const size_t equals = pair.find('=');
    if (equals == std::string::npos) {
      params.emplace_back(pair, "");
    } else {
      params.emplace_back(pair.substr(0, equals), DecodeTripletA(pair.substr(equals + 1), '%'));
    }
    // After the last piece this passes the end and stops the loop, so a trailing "&" adds no empty
    // pair.
    start = end + 1;
  }
  return params;
}

// Reads and writes one connection, with or without TLS.
class Line {
 public:
  // A null context means plain HTTP. The handshake runs here and blocks at most as long as the
  // socket's timeouts let each read or write wait. The socket stays the caller's to close.
  Line(int socket, SSL_CTX* context) : socket_(socket) {
    if (context == nullptr) return;
    ssl_ = SSL_new(context);
    SSL_set_fd(ssl_, socket_);
    if (SSL_accept(ssl_) != 1) failed_ = true;
  }
  ~Line() {
    if (ssl_ != nullptr) {
      // OpenSSL does not allow a shutdown on a connection whose handshake failed.
      if (!failed_) SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
  }
  bool failed() const { return failed_; }
  // Zero or less means the end of the connection, a timeout or an error; the callers treat these
  // alike.
  long read(char* buffer, size_t size) {
    if (ssl_ != nullptr) return SSL_read(ssl_, buffer, static_cast<int>(size));
    return ::recv(socket_, buffer, size, 0);
  }
  // One call may take only part of the data, so it loops over the rest. A failure ends it
  // silently, since the client may have hung up.
  void write(const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      const long n = ssl_ != nullptr ? SSL_write(ssl_, data.data() + sent, static_cast<int>(data.size() - sent))
                                     : ::send(socket_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

 private:
  int socket_;
  SSL* ssl_ = nullptr;
  bool failed_ = false;
};

}  // namespace

// The first of several equal names wins. A parameter sent empty looks like one not sent; hasParam
// tells them apart.
std::string RegistrationStubRequest::param(const std::string& name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return value;
  }
  return {};
}

bool RegistrationStubRequest::hasParam(const std::string& name) const {
  for (const auto& entry : params) {
    if (entry.first == name) return true;
  }
  return false;
}

// The destructor does not run when a constructor throws, so each failure path releases by hand
// what was made before it.
RegistrationServiceStub::RegistrationServiceStub(std::filesystem::path certificate, std::filesystem::path key)
    : tls_(!certificate.empty()) {
  if (tls_) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(context, certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) != 1) {
      SSL_CTX_free(context);
      throw std::runtime_error("the registration stub cannot read its certificate " + certificate.string());
    }
    context_ = context;
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at 0, which lets the system choose a free one; getsockname
  // then reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener_ >= 0) ::close(listener_);
    if (context_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(context_));
    throw std::runtime_error("the registration stub cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // Started last, because serve uses the listener and the TLS context at once.
  thread_ = std::thread([this] { serve(); });
}

RegistrationServiceStub::~RegistrationServiceStub() {
  // The order matters: the flag ends the loops, the join waits for the current connection, and
  // only then may the listener and context go.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
  if (context_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::u16string RegistrationServiceStub::portText() const {
  const std::string text = std::to_string(port_);
  return std::u16string(text.begin(), text.end());
}

void RegistrationServiceStub::setReply(const std::string& action, const std::string& body) {
  std::lock_guard guard(lock_);
  standing_[action] = body;
}

void RegistrationServiceStub::queueReply(const std::string& action, const std::string& body) {
  std::lock_guard guard(lock_);
  once_[action].push_back(body);
}

void RegistrationServiceStub::holdReplies(const std::string& action) {
  std::lock_guard guard(lock_);
  held_.insert(action);
}

std::vector<RegistrationStubRequest> RegistrationServiceStub::requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

// requests() takes the lock and returns a copy. Locking here as well would deadlock, as the mutex
// is not recursive.
std::vector<std::string> RegistrationServiceStub::actions() const {
  std::vector<std::string> names;
  for (const RegistrationStubRequest& request : requests()) names.push_back(request.action);
  return names;
}

// Queued replies come first, then the hold, then the standing reply. With "A" queued, "B" standing
// and the action held, the first request gets "A" and the next ones nullopt.
std::optional<std::string> RegistrationServiceStub::replyFor(const std::string& action) {
  std::lock_guard guard(lock_);
  std::deque<std::string>& queued = once_[action];
  if (!queued.empty()) {
    std::string body = queued.front();
    queued.pop_front();
    return body;
  }
  if (held_.count(action) != 0) return std::nullopt;
  const auto standing = standing_.find(action);
  return standing == standing_.end() ? std::string() : standing->second;
}

void RegistrationServiceStub::serve() {
  // A client that gives a request up closes its end while the stub may still write the reply (SSL_write writes
  // to the socket without MSG_NOSIGNAL): the write must see EPIPE, not end the test program with SIGPIPE.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // The short wait lets the thread see the stop flag within about 50 ms when no client comes.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    // Ten seconds per read or write, so a silent client cannot block the thread, and with it the
    // destructor, for good.
    timeval limit{10, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    handle(socket);
    ::close(socket);
  }
}

void RegistrationServiceStub::handle(int socket) {
  Line line(socket, static_cast<SSL_CTX*>(context_));
  if (line.failed()) return;  // a client that refused the certificate
  std::string head;
  char buffer[4096];
  // The blank line may arrive split over two reads, so the whole head is searched each time.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
    const long n = line.read(buffer, sizeof buffer);
    if (n <= 0) return;
    head.append(buffer, static_cast<size_t>(n));
  }
  RegistrationStubRequest request;
  request.tls = tls_;
  const size_t firstSpace = head.find(' ');
  // Without a first space, npos + 1 wraps to 0 and this search finds nothing either; the check
  // below covers both.
  const size_t secondSpace = head.find(' ', firstSpace + 1);
  if (firstSpace == std::string::npos || secondSpace == std::string::npos) return;
  request.target = head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  const size_t question = request.target.find('?');
  const std::string path = request.target.substr(0, question);
  request.action = path.substr(path.rfind('/') + 1);
  if (question != std::string::npos) request.query = request.target.substr(question + 1);
  request.params = splitQuery(request.query);
  // Rebuilding the path rejects other folders: "/other/resolve" also yields the action "resolve"
  // but is not known.
  const bool known = path == "/register/" + request.action;
  {
    std::lock_guard guard(lock_);
    // Recorded before any reply, so a client that has its answer finds its request here; unknown
    // and held ones are recorded too.
    requests_.push_back(request);
  }
  // An unknown path skips replyFor and so uses up no queued reply.
  const std::optional<std::string> reply = known ? replyFor(request.action) : std::string();
  if (!reply) {
    // Held: wait until the client hangs up (a read that ends the connection) or the stub ends.
    while (!stop_) {
      pollfd p{socket, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      // Further bytes from the client are dropped; only the end of the connection counts as a
      // give-up.
      if (line.read(buffer, sizeof buffer) <= 0) {
        ++droppedHeld_;
        return;
      }
    }
    return;
  }
  const std::string& body = *reply;
  line.write(std::string(known ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
             "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\nConnection: close\r\n\r\n" + body);
}

}  // namespace vd::test

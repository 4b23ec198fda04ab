#include "qern/src/QERNSocketConnector.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "lib/common/vdDateUtils.h"
#include "lib/common/vdScopeGuard.h"
#include "lib/common/vdStrUtils.h"
#include "qern/src/QERNExceptionReports.h"
#include "qern/src/QERNTexts.h"
#include "qern/src/vdHostLookup.h"

namespace vd {

namespace {

// Reads of at least this many bytes go straight into the caller's buffer.
constexpr std::int64_t kDirectRead = 16384;
constexpr std::size_t kReceiveBuffer = 65536;
// Gathered output leaves at this size even before a flush.
constexpr std::size_t kSendThreshold = 65536;
// The most a proxy's answer to CONNECT may hold.
constexpr std::size_t kProxyAnswerLimit = 16384;

[[noreturn]] void fail(const std::string& reason) { throw QERNConnectException(reason); }

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// "1 byte", "2 bytes": a count with its noun.
std::string countText(std::int64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The shorter of two waits in milliseconds, where -1 and 0 (for the limit) mean none. A limit between whole
// milliseconds is rounded up, so that the wait never ends before it.
int shorterWait(int timeout, Clock::duration limit) {
  if (limit.count() <= 0) return timeout;
  const int bounded = static_cast<int>(std::min<long long>(std::chrono::ceil<milliseconds>(limit).count(), INT_MAX));
  return timeout < 0 ? bounded : std::min(timeout, bounded);
}

// A length of time in milliseconds as the clock counts it, the longest the clock can count when it is longer.
Clock::duration clockTime(milliseconds time) {
  constexpr milliseconds kLongest = std::chrono::duration_cast<milliseconds>(Clock::duration::max());
  return time >= kLongest ? Clock::duration::max() : std::chrono::duration_cast<Clock::duration>(time);
}

// OpenSSL's queued errors, joined; the queue is emptied.
std::string openSslErrors() {
  std::string text;
  while (const unsigned long code = ERR_get_error()) {
    char line[256];
    ERR_error_string_n(code, line, sizeof line);
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text.empty() ? "no further detail" : text;
}

bool isIpAddress(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// ---- A BIO over a non-blocking socket that never raises SIGPIPE ----------------------------------------

int socketOf(BIO* bio) { return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio))); }

int bioWrite(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  const ssize_t sent = ::send(socketOf(bio), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
  if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
  return static_cast<int>(sent);
}

int bioRead(BIO* bio, char* data, int length) {
  BIO_clear_retry_flags(bio);
  const ssize_t got = ::recv(socketOf(bio), data, static_cast<std::size_t>(length), 0);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
  return static_cast<int>(got);
}

long bioCtrl(BIO* /*bio*/, int command, long /*number*/, void* /*pointer*/) {
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

int bioDestroy(BIO* /*bio*/) { return 1; }

BIO_METHOD* lineBioMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "QERN socket");
    BIO_meth_set_write(made, bioWrite);
    BIO_meth_set_read(made, bioRead);
    BIO_meth_set_ctrl(made, bioCtrl);
    BIO_meth_set_create(made, bioCreate);
    BIO_meth_set_destroy(made, bioDestroy);
    return made;
  }();
  return method;
}

// ---- TLS context --------------------------------------------------------------------------------------

struct TlsSettings {
  std::mutex lock;
  std::filesystem::path trustedCaFile;
  SSL_CTX* context = nullptr;
  std::filesystem::path contextCaFile;
};

TlsSettings& tlsSettings() {
  static auto* const settings = new TlsSettings;
  return *settings;
}

SSL_CTX* makeContext(const std::filesystem::path& caFile) {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr) fail("TLS set-up failed: " + openSslErrors());
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_mode(context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (SSL_CTX_set_default_verify_paths(context) != 1) ERR_clear_error();
  if (!caFile.empty() && SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) != 1) {
    const std::string reason = openSslErrors();
    SSL_CTX_free(context);
    fail("the trusted certificate file " + caFile.string() + " cannot be read: " + reason);
  }
  return context;
}

// A new TLS session on the context of the current trust settings.
SSL* newTlsSession() {
  TlsSettings& settings = tlsSettings();
  std::lock_guard guard(settings.lock);
  if (settings.context == nullptr || settings.contextCaFile != settings.trustedCaFile) {
    SSL_CTX* context = makeContext(settings.trustedCaFile);
    if (settings.context != nullptr) SSL_CTX_free(settings.context);
    settings.context = context;
    settings.contextCaFile = settings.trustedCaFile;
  }
  SSL* session = SSL_new(settings.context);
  if (session == nullptr) fail("TLS set-up failed: " + openSslErrors());
  return session;
}

// Waits until the socket is ready for the events; raises on time-out.
void waitFor(int socket, short events, int timeout, const char* what) {
  for (;;) {
    pollfd entry{socket, events, 0};
    const int ready = ::poll(&entry, 1, timeout);
    if (ready > 0) return;
    if (ready == 0) fail(std::string("socket time-out while ") + what);
    if (errno != EINTR) fail(std::string("waiting for the socket failed: ") + errnoText(errno));
  }
}

std::string base64(std::string_view text) {
  std::string encoded(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  encoded.resize(static_cast<std::size_t>(std::max(length, 0)));
  return encoded;
}

std::string authority(const std::string& host, int port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

// ---- Port rule and trust --------------------------------------------------------------------------------

namespace {

// The port text as a number; the default when it is none.
int portOrDefault(std::string_view port, int defaultPort) {
  while (!port.empty() && port.front() == ' ') port.remove_prefix(1);
  while (!port.empty() && port.back() == ' ') port.remove_suffix(1);
  long long value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || error != std::errc() || end != port.data() + port.size()) return defaultPort;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace

int QERNPortNumber(std::string_view port) { return portOrDefault(port, kQERNDefaultPort); }

bool QERNPortUsesTls(int port) { return port % 2 != 0 && port != kQERNPlainPort; }

void setQERNTrustedCAFile(std::filesystem::path file) {
  std::lock_guard guard(tlsSettings().lock);
  tlsSettings().trustedCaFile = std::move(file);
}

std::filesystem::path QERNTrustedCAFile() {
  std::lock_guard guard(tlsSettings().lock);
  return tlsSettings().trustedCaFile;
}

bool QERNFileHoldsCertificate(const std::filesystem::path& file) {
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return false;
  const bool loaded = X509_STORE_load_file(store, file.c_str()) == 1;
  bool certificate = false;
  if (loaded) {
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects) && !certificate; ++i) {
      certificate = X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_X509;
    }
  }
  X509_STORE_free(store);
  ERR_clear_error();
  return certificate;
}

// ---- The line: socket, tunnel, TLS ----------------------------------------------------------------------

// The socket and its TLS session. The connector's thread opens, reads and writes; any thread may close. A
// close during a read or write only shuts the socket down, which wakes the waiting thread; the socket and
// the session are freed when the last operation inside has left. The connector's stop closes the line the
// same way, and also a socket that is still connecting, so that every wait of the line ends with it.
class TQERNConnectorSBSocket::Line {
 public:
  // The line is cut for good once `stop` is requested (the connector's stop).
  Line(int timeout, std::stop_token stop)
      : timeout_(timeout), stop_(std::move(stop)), inBuffer_(kReceiveBuffer), cutOnStop_(stop_, TCut{this}) {}
  ~Line() { close(); }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  int timeout() const { return timeout_.load(); }
  void setTimeout(int milliseconds) { timeout_.store(milliseconds); }
  bool connected() const { return connected_.load(); }
  // How long a step of a connect may wait from now: the socket time-out (the connect time-out when there is
  // none), the stall time and what the run has left, whichever is shortest.
  Clock::duration stepTime() const;
  // Whether the run may not wait for the server any more (its stalls or its time are used up).
  bool runOver() const { return limits_.budget && !limits_.budget->reason().empty(); }
  // A wait of the connect outside the line (see TQERNConnector::connectStepWaited): the run's time, and a
  // wait that ran out, bounded by the stall time, as a stall.
  void connectStepWaited(Clock::duration waited, bool ranOut);

  void open(const std::string& host, int port, bool tls, const TQERNProxyInfo* proxy);
  // Count bytes, or -1 when the line ended first.
  std::int64_t read(void* buffer, std::int64_t count);
  void write(const void* buffer, std::int64_t count);
  void flushOut();
  bool readable();
  void close();
  std::string tlsVersion();
  void setLimits(TQERNLineLimits limits) { limits_ = std::move(limits); }
  const TQERNLineLimits& limits() const { return limits_; }
  void serverAsksToWait(bool waiting);
  void payloadBegins();
  void payloadReading(bool reading) { payloadReading_ = reading; }
  void payloadArrived(std::int64_t bytes) {
    if (payload_ && bytes > 0) windowBytes_ += bytes;
  }
  void payloadEnds();

 private:
  // One read or write: keeps the socket and session alive while it runs.
  class Use {
   public:
    explicit Use(Line& line) : line_(line) {
      std::lock_guard guard(line.lock_);
      if (line.socket_ < 0 || line.closeRequested_) fail(SQERNSocketDisconnected);
      ++line.active_;
      socket = line.socket_;
      session = line.session_;
    }
    ~Use() {
      std::lock_guard guard(line_.lock_);
      if (--line_.active_ == 0 && line_.closeRequested_) line_.releaseLocked();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    int socket = -1;
    SSL* session = nullptr;

   private:
    Line& line_;
  };

  // Looks the host up and connects, each step within `stepTime`; gives up as soon as the line is stopped.
  int tcpConnect(const std::string& host, int port, Clock::duration stepTime);
  // The stop: closes the line, and shuts down a socket that is connecting, which wakes its wait.
  void cut();
  struct TCut {
    Line* line;
    void operator()() const noexcept { line->cut(); }
  };
  // Asks the proxy for a tunnel to host and port. Its answer is a wait on the server (awaitProxy); a failure
  // says what the proxy did (the texts SQERNProxy...), a login it wants or refused as QERNProxyLoginException.
  void tunnel(int socket, const std::string& host, int port, const TQERNProxyInfo& proxy, const std::string& proxyName);
  // How long the proxy may take for its whole answer: the stall time, else the socket time-out.
  Clock::duration proxyAnswerTime() const;
  // Waits until the socket is ready for the events, at most until the deadline and within the run's time
  // (each wait counted there); past the deadline, a stall that says what the proxy did.
  void awaitProxy(int socket, short events, Clock::time_point deadline, const std::string& proxyName,
                  bool answerBegun);
  void handshake(SSL* session, int socket, const std::string& host, int port);
  // Up to capacity bytes once something arrived; 0 when the line ended.
  std::size_t receive(const Use& use, void* buffer, std::size_t capacity);
  void sendAll(const Use& use, const char* data, std::size_t size);
  void releaseLocked();
  void closeLocked();
  void markBroken() { broken_ = true; }
  // Waits until the socket is ready for the events, within the socket time-out and the line's limits;
  // raises QERNStallException (and counts the stall) when the server sends too little for too long.
  void awaitServer(int socket, short events, const char* what);
  // Counts the bytes that came towards the rate window.
  void noteReceived(std::size_t count);
  // Counts the bytes handed over to a read of a transfer's data towards the rate window.
  void noteDelivered(std::int64_t count);
  void checkRate();
  // The rate window starts afresh.
  void restartWindow();
  // Adds the time since `since` to the run's time on the server.
  void spendSince(Clock::time_point since);
  [[noreturn]] void stalled(const std::string& reason);

  std::atomic<int> timeout_;
  std::atomic<bool> connected_{false};
  std::mutex lock_;
  int socket_ = -1;
  SSL* session_ = nullptr;
  int active_ = 0;
  bool closeRequested_ = false;
  std::atomic<bool> broken_{false};
  const std::stop_token stop_;
  // The connector's thread only.
  std::vector<std::uint8_t> inBuffer_;
  std::size_t inStart_ = 0;
  std::size_t inEnd_ = 0;
  std::string out_;
  TQERNLineLimits limits_;
  // The waits on the server in the current rate window, in the clock's own units: a server that answers
  // within a fraction of a millisecond, again and again, still makes the window's time pass.
  Clock::duration waited_{0};
  std::int64_t windowBytes_ = 0;  // what came in the current rate window
  bool payload_ = false;          // a transfer's data flows: only its bytes count in the window
  bool payloadReading_ = false;   // the caller reads that data now
  std::optional<Clock::time_point> waitingSince_;  // the first wait byte of the server's current wait
  int connecting_ = -1;  // the socket of a connect under way (guarded by lock_), which the stop shuts down
  // Last: it goes first, so that the stop never reaches a line that is being destroyed.
  std::stop_callback<TCut> cutOnStop_;
};

int TQERNConnectorSBSocket::Line::tcpConnect(const std::string& host, int port, Clock::duration stepTime) {
  if (port < 1 || port > 65535) fail("invalid port " + std::to_string(port));
  // The lookup runs where a stop need not wait for it: a resolver that does not answer keeps only its own
  // thread, never this one. It has the time of a connect step, as each address's connect has.
  const THostLookup lookup = lookUpHost(host, std::to_string(port), AF_UNSPEC, {stop_, Clock::now() + stepTime});
  if (lookup.end == THostLookupEnd::stopped) fail(SQERNSocketDisconnected);
  if (!lookup.found()) fail("cannot resolve " + host + ": " + lookup.reason());
  std::string reason = "no address";
  int result = -1;
  for (const THostAddress& each : lookup.answer.addresses) {
    if (result >= 0) break;
    const int socket = ::socket(each.family, each.socketType | SOCK_NONBLOCK | SOCK_CLOEXEC, each.protocol);
    if (socket < 0) {
      reason = errnoText(errno);
      continue;
    }
    {
      // Known to the stop before the connect waits: a stop that came first is seen here, one that comes
      // later shuts the socket down, which wakes the wait.
      std::lock_guard guard(lock_);
      if (stop_.stop_requested()) {
        ::close(socket);
        fail(SQERNSocketDisconnected);
      }
      connecting_ = socket;
    }
    int error = 0;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&each.address), each.length) != 0) {
      error = errno;
      if (error == EINPROGRESS) {
        pollfd entry{socket, POLLOUT, 0};
        const Clock::time_point until = Clock::now() + stepTime;
        int ready;
        for (;;) {
          ready = ::poll(&entry, 1, shorterWait(-1, std::max(until - Clock::now(), Clock::duration(1))));
          if (ready >= 0 || errno != EINTR) break;
        }
        socklen_t length = sizeof error;
        if (ready == 0) {
          error = ETIMEDOUT;
        } else if (ready < 0 || ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
          error = errno;
        }
      }
    }
    {
      std::lock_guard guard(lock_);
      connecting_ = -1;
      if (stop_.stop_requested()) {
        ::close(socket);
        fail(SQERNSocketDisconnected);
      }
    }
    if (error != 0) {
      reason = errnoText(error);
      ::close(socket);
      continue;
    }
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    result = socket;
  }
  if (result < 0) fail("connect to " + authority(host, port) + " failed: " + reason);
  return result;
}

namespace {

// What a proxy sent that is not HTTP, as words can show it: its first line, at most 60 characters, with
// anything but printable ASCII as "?".
std::string shownAnswer(std::string_view answer) {
  std::string shown;
  for (const char c : answer.substr(0, answer.find_first_of("\r\n"))) {
    if (shown.size() >= 60) {
      shown += "...";
      break;
    }
    shown += c >= 0x20 && c < 0x7f ? c : '?';
  }
  return shown;
}

}  // namespace

Clock::duration TQERNConnectorSBSocket::Line::proxyAnswerTime() const {
  if (limits_.stallTime.count() > 0) return clockTime(limits_.stallTime);
  return timeout() >= 0 ? Clock::duration(milliseconds(timeout())) : clockTime(kQERNConnectStepTime);
}

void TQERNConnectorSBSocket::Line::awaitProxy(int socket, short events, Clock::time_point deadline,
                                              const std::string& proxyName, bool answerBegun) {
  const auto overdue = [&] {
    // A proxy that holds its answer back is a stalled server.
    if (limits_.budget) limits_.budget->countStall();
    const std::string time = durationText(std::chrono::ceil<milliseconds>(proxyAnswerTime()));
    throw QERNConnectException(
        formatQERNText(answerBegun ? SQERNProxyAnswerUnfinished : SQERNProxySilent, {proxyName, time}));
  };
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (limits_.budget) {
      // The run's time ran out while the proxy kept it waiting: both are said.
      if (const std::string why = limits_.budget->reason(); !why.empty()) {
        const auto waited = std::chrono::round<milliseconds>(now - (deadline - proxyAnswerTime()));
        throw QERNStallException(
            formatQERNText(answerBegun ? SQERNProxyAnswerUnfinished : SQERNProxySilent, {proxyName, durationText(waited)}) +
            "; " + why);
      }
    }
    if (now >= deadline) overdue();
    Clock::duration left = deadline - now;
    if (limits_.budget) {
      if (const std::optional<Clock::duration> run = limits_.budget->timeLeft()) {
        left = std::min(left, std::max<Clock::duration>(*run, milliseconds(1)));
      }
    }
    pollfd entry{socket, events, 0};
    const int ready = ::poll(&entry, 1, shorterWait(-1, left));
    if (ready < 0 && errno != EINTR) fail(std::string("waiting for the proxy failed: ") + errnoText(errno));
    spendSince(now);
    if (ready > 0) return;
    // Interrupted, or a bound ran out: the loop tells which, with the time that is really left.
  }
}

void TQERNConnectorSBSocket::Line::tunnel(int socket, const std::string& host, int port, const TQERNProxyInfo& proxy,
                                          const std::string& proxyName) {
  std::string request = "CONNECT " + authority(host, port) + " HTTP/1.1\r\nHost: " + authority(host, port) + "\r\n";
  if (!proxy.userName.empty()) {
    request += "Proxy-Authorization: Basic " + base64(proxy.userName + ":" + proxy.password) + "\r\n";
  }
  request += "\r\n";
  // The request and the whole answer have the time of one wait on the server.
  const Clock::time_point deadline = Clock::now() + proxyAnswerTime();
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      awaitProxy(socket, POLLOUT, deadline, proxyName, false);
    } else if (errno == EPIPE || errno == ECONNRESET) {
      fail(formatQERNText(SQERNProxyClosed, {proxyName}));
    } else if (errno != EINTR) {
      fail(formatQERNText(SQERNProxyFailed, {proxyName, errnoText(errno)}));
    }
  }
  // The answer is read a byte at a time: what follows it belongs to the tunnel.
  static constexpr std::string_view kHttp = "HTTP/";
  std::string answer;
  while (answer.size() < 4 || answer.compare(answer.size() - 4, 4, "\r\n\r\n") != 0) {
    if (answer.size() >= kProxyAnswerLimit) {
      fail(formatQERNText(SQERNProxyAnswerTooLong, {proxyName, countText(kProxyAnswerLimit, "byte")}));
    }
    char byte;
    const ssize_t n = ::recv(socket, &byte, 1, 0);
    if (n == 1) {
      answer += byte;
      const std::size_t at = answer.size() - 1;
      if (at < kHttp.size() && byte != kHttp[at]) {
        // Not an HTTP proxy (an SSH or mail server, a TLS port, noise): said at once, with what it sent so far.
        char more[64];
        const ssize_t extra = ::recv(socket, more, sizeof more, MSG_DONTWAIT);
        if (extra > 0) answer.append(more, static_cast<std::size_t>(extra));
        fail(formatQERNText(SQERNProxyNotHttp, {proxyName, shownAnswer(answer)}));
      }
    } else if (n == 0 || (n < 0 && errno == ECONNRESET)) {
      fail(formatQERNText(answer.empty() ? SQERNProxyClosed : SQERNProxyClosedEarly, {proxyName}));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      awaitProxy(socket, POLLIN, deadline, proxyName, !answer.empty());
    } else if (errno != EINTR) {
      fail(formatQERNText(SQERNProxyFailed, {proxyName, errnoText(errno)}));
    }
  }
  const std::string statusLine = answer.substr(0, answer.find("\r\n"));
  const std::size_t blank = statusLine.find(' ');
  const std::string status = blank == std::string::npos ? std::string() : statusLine.substr(blank + 1, 3);
  if (status == "200") return;
  // Some proxies (tinyproxy) refuse a login with 401 rather than 407: before the tunnel stands no server can
  // have answered, so it is the proxy's login either way.
  if (status == "407" || status == "401") {
    if (proxy.userName.empty()) {
      throw QERNProxyLoginException(formatQERNText(SQERNProxyWantsLogin, {proxyName}),
                                    QERNProxyLoginException::kLoginWanted);
    }
    throw QERNProxyLoginException(formatQERNText(SQERNProxyRefusedLogin, {proxyName, proxy.userName}),
                                  QERNProxyLoginException::kLoginRefused);
  }
  fail(formatQERNText(SQERNProxyRefusedTunnel, {proxyName, authority(host, port), shownAnswer(statusLine)}));
}

void TQERNConnectorSBSocket::Line::handshake(SSL* session, int socket, const std::string& host, int port) {
  BIO* bio = BIO_new(lineBioMethod());
  if (bio == nullptr) fail("TLS set-up failed: " + openSslErrors());
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(socket)));
  SSL_set_bio(session, bio, bio);
  // The name the certificate must carry; a name (never an address) is also sent as SNI.
  if (isIpAddress(host)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session), host.c_str()) != 1) {
      fail("TLS set-up failed for " + host + ": " + openSslErrors());
    }
  } else if (SSL_set_tlsext_host_name(session, host.c_str()) != 1 || SSL_set1_host(session, host.c_str()) != 1) {
    fail("TLS set-up failed for " + host + ": " + openSslErrors());
  }
  ERR_clear_error();
  for (;;) {
    const int result = SSL_connect(session);
    if (result == 1) break;
    const int error = SSL_get_error(session, result);
    if (error == SSL_ERROR_WANT_READ) {
      awaitServer(socket, POLLIN, "in the TLS handshake");
    } else if (error == SSL_ERROR_WANT_WRITE) {
      awaitServer(socket, POLLOUT, "in the TLS handshake");
    } else {
      std::string reason = error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 ? "the server closed the line"
                                                                                : openSslErrors();
      const long verified = SSL_get_verify_result(session);
      if (verified != X509_V_OK) reason += " (" + std::string(X509_verify_cert_error_string(verified)) + ")";
      fail("TLS handshake with " + authority(host, port) + " failed: " + reason);
    }
  }
  if (SSL_get0_peer_certificate(session) == nullptr || SSL_get_verify_result(session) != X509_V_OK) {
    fail("TLS handshake with " + authority(host, port) + " failed: the server's certificate is not trusted");
  }
}

void TQERNConnectorSBSocket::Line::open(const std::string& host, int port, bool tls, const TQERNProxyInfo* proxy) {
  close();
  if (stop_.stop_requested()) fail(SQERNSocketDisconnected);
  inStart_ = inEnd_ = 0;
  out_.clear();
  const std::string target = proxy != nullptr ? proxy->host : host;
  const int targetPort = proxy != nullptr ? portOrDefault(proxy->port, kQERNDefaultProxyPort) : port;
  if (port < 1 || port > 65535) fail("invalid port " + std::to_string(port));
  if (limits_.budget) limits_.budget->check();
  payload_ = false;
  payloadReading_ = false;
  restartWindow();
  const Clock::time_point connecting = Clock::now();
  int socket = -1;
  try {
    socket = tcpConnect(target, targetPort, stepTime());
    spendSince(connecting);
  } catch (const QERNConnectException&) {
    spendSince(connecting);
    // A server that lets the connection wait the whole stall time counts as one that stopped answering.
    if (limits_.budget && limits_.stallTime.count() > 0 && Clock::now() - connecting >= limits_.stallTime) {
      limits_.budget->countStall();
    }
    throw;
  }
  // The tunnel and the handshake count as an operation inside, so that a close from another thread only
  // wakes them and the session is freed here.
  {
    std::lock_guard guard(lock_);
    // A stop that came while the connect ran finds no socket to close: it is seen here.
    if (stop_.stop_requested()) {
      ::close(socket);
      fail(SQERNSocketDisconnected);
    }
    socket_ = socket;
    broken_ = false;
    closeRequested_ = false;
    ++active_;
  }
  std::exception_ptr failure;
  try {
    // Each of the tunnel's waits counts for the run's time as it ends.
    if (proxy != nullptr) tunnel(socket, host, port, *proxy, authority(target, targetPort));
    if (tls) {
      SSL* session = newTlsSession();
      {
        std::lock_guard guard(lock_);
        session_ = session;
      }
      handshake(session, socket, host, port);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  bool cancelled = false;
  {
    std::lock_guard guard(lock_);
    --active_;
    cancelled = closeRequested_;
    if (failure || cancelled) {
      broken_ = true;
      releaseLocked();
    } else {
      connected_ = true;
    }
  }
  // A stop cuts the line under whatever waited: the reason is the stop, not what the cut line looked like.
  if (failure && stop_.stop_requested()) fail(SQERNSocketDisconnected);
  if (failure) std::rethrow_exception(failure);
  if (cancelled) fail(SQERNSocketDisconnected);
}

std::size_t TQERNConnectorSBSocket::Line::receive(const Use& use, void* buffer, std::size_t capacity) {
  for (;;) {
    if (use.session != nullptr) {
      std::size_t got = 0;
      ERR_clear_error();
      const int result = SSL_read_ex(use.session, buffer, capacity, &got);
      if (result == 1) {
        noteReceived(got);
        return got;
      }
      const int error = SSL_get_error(use.session, result);
      if (error == SSL_ERROR_WANT_READ) {
        awaitServer(use.socket, POLLIN, "reading");
      } else if (error == SSL_ERROR_WANT_WRITE) {
        awaitServer(use.socket, POLLOUT, "reading");
      } else {
        markBroken();
        if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)) return 0;
        fail("TLS read failed: " + openSslErrors());
      }
    } else {
      const ssize_t got = ::recv(use.socket, buffer, capacity, 0);
      if (got > 0) {
        noteReceived(static_cast<std::size_t>(got));
        return static_cast<std::size_t>(got);
      }
      if (got == 0 || errno == ECONNRESET || errno == EPIPE) {
        markBroken();
        return 0;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        awaitServer(use.socket, POLLIN, "reading");
      } else if (errno != EINTR) {
        markBroken();
        fail("read failed: " + errnoText(errno));
      }
    }
  }
}

void TQERNConnectorSBSocket::Line::stalled(const std::string& reason) {
  if (limits_.budget) limits_.budget->countStall();
  markBroken();
  throw QERNStallException(reason);
}

void TQERNConnectorSBSocket::Line::restartWindow() {
  waited_ = Clock::duration::zero();
  windowBytes_ = 0;
}

void TQERNConnectorSBSocket::Line::spendSince(Clock::time_point since) {
  if (limits_.budget) limits_.budget->spend(Clock::now() - since);
}

void TQERNConnectorSBSocket::Line::serverAsksToWait(bool waiting) {
  // Before a transfer's data flows, wait bytes are no progress: they and the time they took leave the rate
  // window, which starts afresh after the wait, and a wait has a bound of its own instead (a server may
  // need a while to prepare its answer). Once the data flows, a wait is time without progress like any
  // other: the window keeps counting, or a server that sends a wait byte between single bytes of data would
  // never be judged.
  if (!payload_) restartWindow();
  if (!waiting) {
    waitingSince_.reset();
    return;
  }
  const Clock::time_point now = Clock::now();
  if (!waitingSince_) waitingSince_ = now;
  if (limits_.waitTime.count() > 0 && now - *waitingSince_ > limits_.waitTime) {
    waitingSince_.reset();
    stalled(formatQERNText(SQERNServerWaitsTooLong, {durationText(limits_.waitTime)}));
  }
}

void TQERNConnectorSBSocket::Line::noteReceived(std::size_t count) {
  // While data flows, the protocol around it (confirmations, chunk lengths, wait bytes) is no progress;
  // the data is counted as it is handed over, which is also when a read of it is judged.
  if (!payload_) {
    windowBytes_ += static_cast<std::int64_t>(count);
  } else if (payloadReading_) {
    return;
  }
  checkRate();
}

void TQERNConnectorSBSocket::Line::noteDelivered(std::int64_t count) {
  if (!payload_ || !payloadReading_ || count <= 0) return;
  windowBytes_ += count;
  checkRate();
}

void TQERNConnectorSBSocket::Line::payloadBegins() {
  payload_ = true;
  restartWindow();
}

void TQERNConnectorSBSocket::Line::payloadEnds() {
  payload_ = false;
  payloadReading_ = false;
  restartWindow();
}

void TQERNConnectorSBSocket::Line::checkRate() {
  const milliseconds window = limits_.rateWindow;
  if (limits_.minimumRate <= 0 || window.count() <= 0 || waited_ < window) return;
  // The floor over the time this side really waited, so that a pause of our own never counts against the
  // server.
  const auto floor = static_cast<__int128>(limits_.minimumRate) *
                     std::chrono::duration_cast<std::chrono::nanoseconds>(waited_).count() / 1000000000;
  if (windowBytes_ < floor) {
    stalled(formatQERNText(
        payload_ ? SQERNDataTooSlow : SQERNLineTooSlow,
        {countText(windowBytes_, "byte"), durationText(std::chrono::duration_cast<milliseconds>(waited_)),
         std::to_string(limits_.minimumRate)}));
  }
  restartWindow();
}

void TQERNConnectorSBSocket::Line::awaitServer(int socket, short events, const char* what) {
  const TQERNLineLimits& limits = limits_;
  if (limits.budget) limits.budget->check();
  const Clock::time_point started = Clock::now();
  const int stallWait = shorterWait(-1, limits.stallTime);
  int wait = shorterWait(timeout(), limits.stallTime);
  // Which bound ends the wait is told by the wait asked for, not by the time measured around it.
  const bool stallEnds = stallWait >= 0 && wait == stallWait;
  const bool timeoutEnds = !stallEnds && timeout() >= 0 && wait == timeout();
  if (limits.minimumRate > 0 && limits.rateWindow.count() > 0) {
    wait = shorterWait(wait, std::max<Clock::duration>(limits.rateWindow - waited_, milliseconds(1)));
  }
  if (limits.budget) {
    if (const std::optional<Clock::duration> left = limits.budget->timeLeft()) {
      wait = shorterWait(wait, std::max<Clock::duration>(*left, milliseconds(1)));
    }
  }
  int ready;
  for (;;) {
    pollfd entry{socket, events, 0};
    ready = ::poll(&entry, 1, wait);
    if (ready >= 0) break;
    if (errno != EINTR) fail(std::string("waiting for the socket failed: ") + errnoText(errno));
  }
  const int asked = wait;
  // Counted as the clock counts, never rounded to milliseconds: a server that asks to wait every tenth of a
  // millisecond would otherwise make no time pass at all.
  const Clock::duration waited = Clock::now() - started;
  waited_ += waited;
  if (limits.budget) limits.budget->spend(waited);
  if (ready > 0) return;
  checkRate();
  if (limits.budget) limits.budget->check();
  if (stallEnds && asked == stallWait) stalled(formatQERNText(SQERNLineStalled, {durationText(limits.stallTime)}));
  if (timeoutEnds && asked == timeout()) fail(std::string("socket time-out while ") + what);
  // A rate window or the run's time ended the wait early: the caller waits again.
}

std::int64_t TQERNConnectorSBSocket::Line::read(void* buffer, std::int64_t count) {
  auto* target = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  const auto takeBuffered = [&] {
    const auto n = std::min<std::int64_t>(count - done, static_cast<std::int64_t>(inEnd_ - inStart_));
    std::memcpy(target + done, inBuffer_.data() + inStart_, static_cast<std::size_t>(n));
    inStart_ += static_cast<std::size_t>(n);
    done += n;
    noteDelivered(n);
  };
  takeBuffered();
  if (done == count) return done;
  Use use(*this);
  // What was gathered for the server goes out before this side waits.
  if (!out_.empty()) {
    sendAll(use, out_.data(), out_.size());
    out_.clear();
  }
  while (done < count) {
    const std::int64_t missing = count - done;
    if (missing >= kDirectRead) {
      const std::size_t got =
          receive(use, target + done, static_cast<std::size_t>(std::min<std::int64_t>(missing, INT_MAX)));
      if (got == 0) return -1;
      done += static_cast<std::int64_t>(got);
      noteDelivered(static_cast<std::int64_t>(got));
    } else {
      inStart_ = 0;
      inEnd_ = receive(use, inBuffer_.data(), inBuffer_.size());
      if (inEnd_ == 0) return -1;
      takeBuffered();
    }
  }
  return done;
}

void TQERNConnectorSBSocket::Line::sendAll(const Use& use, const char* data, std::size_t size) {
  std::size_t sent = 0;
  while (sent < size) {
    if (use.session != nullptr) {
      std::size_t written = 0;
      ERR_clear_error();
      const int result = SSL_write_ex(use.session, data + sent, size - sent, &written);
      if (result == 1) {
        sent += written;
        continue;
      }
      const int error = SSL_get_error(use.session, result);
      if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
        // A server that does not take what is sent keeps the run waiting for it as well.
        const Clock::time_point waiting = Clock::now();
        TScopeGuard spendOnExit([&] { spendSince(waiting); });
        waitFor(use.socket, error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, timeout(), "sending");
      } else {
        markBroken();
        fail("TLS write failed: " + (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0
                                         ? std::string("the line is closed")
                                         : openSslErrors()));
      }
    } else {
      const ssize_t written = ::send(use.socket, data + sent, size - sent, MSG_NOSIGNAL);
      if (written >= 0) {
        sent += static_cast<std::size_t>(written);
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        const Clock::time_point waiting = Clock::now();
        TScopeGuard spendOnExit([&] { spendSince(waiting); });
        waitFor(use.socket, POLLOUT, timeout(), "sending");
      } else if (errno != EINTR) {
        markBroken();
        fail("write failed: " + errnoText(errno));
      }
    }
  }
}

void TQERNConnectorSBSocket::Line::write(const void* buffer, std::int64_t count) {
  out_.append(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
  if (out_.size() >= kSendThreshold) flushOut();
}

void TQERNConnectorSBSocket::Line::flushOut() {
  if (out_.empty()) return;
  Use use(*this);
  sendAll(use, out_.data(), out_.size());
  out_.clear();
}

bool TQERNConnectorSBSocket::Line::readable() {
  if (!connected_) return false;
  if (inStart_ < inEnd_) return true;
  Use use(*this);
  if (use.session != nullptr && SSL_pending(use.session) > 0) return true;
  pollfd entry{use.socket, POLLIN, 0};
  if (::poll(&entry, 1, 0) <= 0) return false;
  if (use.session == nullptr) return true;
  // A TLS record may carry no data (a session ticket): read what is there, without waiting.
  std::size_t got = 0;
  ERR_clear_error();
  if (SSL_read_ex(use.session, inBuffer_.data(), inBuffer_.size(), &got) == 1) {
    inStart_ = 0;
    inEnd_ = got;
    return got > 0;
  }
  ERR_clear_error();
  return false;
}

void TQERNConnectorSBSocket::Line::releaseLocked() {
  if (session_ != nullptr) {
    // The TLS farewell only on a sound line; it never waits.
    if (!broken_) SSL_shutdown(session_);
    SSL_free(session_);
    session_ = nullptr;
  }
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  closeRequested_ = false;
  ERR_clear_error();
}

void TQERNConnectorSBSocket::Line::close() {
  std::lock_guard guard(lock_);
  closeLocked();
}

void TQERNConnectorSBSocket::Line::cut() {
  std::lock_guard guard(lock_);
  if (connecting_ >= 0) ::shutdown(connecting_, SHUT_RDWR);
  closeLocked();
}

Clock::duration TQERNConnectorSBSocket::Line::stepTime() const {
  Clock::duration time = timeout() >= 0 ? Clock::duration(milliseconds(timeout())) : clockTime(kQERNConnectStepTime);
  if (limits_.stallTime.count() > 0) time = std::min(time, clockTime(limits_.stallTime));
  if (limits_.budget) {
    if (const std::optional<Clock::duration> left = limits_.budget->timeLeft()) time = std::min(time, *left);
  }
  return time;
}

void TQERNConnectorSBSocket::Line::connectStepWaited(Clock::duration waited, bool ranOut) {
  if (!limits_.budget) return;
  limits_.budget->spend(waited);
  // As a lookup of the connect's own that outlasts the stall time.
  if (ranOut && limits_.stallTime.count() > 0 && waited >= limits_.stallTime) limits_.budget->countStall();
}

void TQERNConnectorSBSocket::Line::closeLocked() {
  connected_ = false;
  if (socket_ < 0) return;
  if (active_ > 0) {
    // Wakes the operation inside; it frees the line when it leaves.
    closeRequested_ = true;
    broken_ = true;
    ::shutdown(socket_, SHUT_RDWR);
    return;
  }
  releaseLocked();
}

std::string TQERNConnectorSBSocket::Line::tlsVersion() {
  std::lock_guard guard(lock_);
  return session_ != nullptr && connected_ ? SSL_get_version(session_) : "";
}

// ---- TQERNConnectorSBSocket -----------------------------------------------------------------------------

TQERNConnectorSBSocket::TQERNConnectorSBSocket(TQERNConnectorContainer* container)
    : TQERNConnectorDatabase(container), line_(std::make_unique<Line>(kCreatedTimeout, stopToken())) {}

TQERNConnectorSBSocket::~TQERNConnectorSBSocket() {
  beforeDestruction();
  try {
    line_->close();
  } catch (...) {
  }
}

bool TQERNConnectorSBSocket::isConnected() { return line_ && line_->connected(); }

int TQERNConnectorSBSocket::socketTimeout() const { return line_->timeout(); }

void TQERNConnectorSBSocket::setSocketTimeout(int milliseconds) { line_->setTimeout(milliseconds); }

void TQERNConnectorSBSocket::setNoTimeout() { line_->setTimeout(-1); }

std::string TQERNConnectorSBSocket::tlsVersion() const { return line_->tlsVersion(); }

TQERNConnector* TQERNConnectorSBSocket::clone() {
  auto* copy = new TQERNConnectorSBSocket(container());
  copy->setLineLimits(lineLimits());
  return copy;
}

void TQERNConnectorSBSocket::setLineLimits(TQERNLineLimits limits) { line_->setLimits(std::move(limits)); }

void TQERNConnectorSBSocket::serverAsksToWait(bool waiting) { line_->serverAsksToWait(waiting); }

void TQERNConnectorSBSocket::payloadBegins() { line_->payloadBegins(); }

void TQERNConnectorSBSocket::payloadReading(bool reading) { line_->payloadReading(reading); }

void TQERNConnectorSBSocket::payloadArrived(std::int64_t bytes) { line_->payloadArrived(bytes); }

void TQERNConnectorSBSocket::payloadEnds() { line_->payloadEnds(); }

const TQERNLineLimits& TQERNConnectorSBSocket::lineLimits() const { return line_->limits(); }

std::chrono::milliseconds TQERNConnectorSBSocket::connectStepTime() const {
  return std::chrono::ceil<milliseconds>(line_->stepTime());
}

void TQERNConnectorSBSocket::connectStepWaited(std::chrono::steady_clock::duration waited, bool ranOut) {
  line_->connectStepWaited(waited, ranOut);
}

// ---- TQERNStallBudget -----------------------------------------------------------------------------------

TQERNStallBudget::TQERNStallBudget(int retries, milliseconds runLimit)
    : retries_(std::max(retries, 0)), runLimit_(std::max(runLimit, milliseconds(0))) {}

void TQERNStallBudget::limitTo(milliseconds bound) { bound_ = std::max<std::int64_t>(bound.count(), 0); }

std::optional<milliseconds> TQERNStallBudget::limit() const {
  std::optional<milliseconds> limit;
  if (runLimit_.count() > 0) limit = runLimit_;
  if (const std::int64_t bound = bound_.load(); bound >= 0)
    limit = std::min(limit.value_or(milliseconds::max()), milliseconds(bound));
  return limit;
}

void TQERNStallBudget::countStall() { ++stalls_; }

void TQERNStallBudget::spend(Clock::duration waited) {
  if (waited.count() > 0) spent_ += waited.count();
}

std::optional<Clock::duration> TQERNStallBudget::timeLeft() const {
  const std::optional<milliseconds> most = limit();
  if (!most) return std::nullopt;
  return std::max(clockTime(*most) - spent(), Clock::duration::zero());
}

std::string TQERNStallBudget::reason() const {
  if (const int stalls = stalls_.load(); stalls > retries_) {
    return formatQERNText(SQERNStallsUsedUp, {countText(stalls, "time")});
  }
  if (const std::optional<milliseconds> most = limit(); most && spent() >= clockTime(*most)) {
    return formatQERNText(SQERNRunTooLong, {durationText(*most)});
  }
  return {};
}

void TQERNStallBudget::check() const {
  const std::string why = reason();
  if (!why.empty()) throw QERNStallException(why);
}

void TQERNConnectorSBSocket::close() {
  try {
    line_->close();
  } catch (...) {
  }
}

bool TQERNConnectorSBSocket::hasIncomingData() {
  try {
    return isConnected() && line_->readable();
  } catch (...) {
    return false;
  }
}

std::int64_t TQERNConnectorSBSocket::readRaw(void* buffer, std::int64_t count) {
  checkCallingThread();
  if (!isConnected()) throw QERNConnectException(SQERNSocketDisconnected);
  if (count <= 0) return 0;
  try {
    const std::int64_t got = line_->read(buffer, count);
    if (got < count) {
      close();
      return -1;
    }
    return got;
  } catch (const QERNConnectException&) {
    close();
    throw;
  }
}

void TQERNConnectorSBSocket::writeRaw(const void* buffer, std::int64_t count) {
  checkCallingThread();
  if (!line_) throw QERNConnectException(SQERNSocketNil);
  if (!isConnected()) throw QERNConnectException(SQERNSocketNotActive);
  try {
    line_->write(buffer, count);
  } catch (const QERNConnectException&) {
    close();
    throw;
  }
}

bool TQERNConnectorSBSocket::flushTransport() {
  try {
    line_->flushOut();
  } catch (const QERNConnectException&) {
    close();
    throw;
  }
  return true;
}

void TQERNConnectorSBSocket::openLine(const std::string& host, const std::string& port, bool noProxy) {
  const int number = QERNPortNumber(port);
  TQERNConnectorContainer* owner = container();
  TQERNProxyInfo proxy;
  if (!noProxy && owner != nullptr) proxy = owner->proxyInfo();
  line_->setTimeout(kConnectTimeout);
  if (!proxy.host.empty() && owner != nullptr) {
    std::int32_t refusal = 0;
    const std::string words = owner->proxyLoginRefusal(proxy, &refusal);
    if (!words.empty()) throw QERNProxyLoginException(words, refusal);
  }
  try {
    line_->open(host, number, QERNPortUsesTls(number), proxy.host.empty() ? nullptr : &proxy);
  } catch (const QERNProxyLoginException& refused) {
    if (owner != nullptr) owner->noteProxyLoginRefused(proxy, refused.what(), refused.subCode());
    throw;
  }
  if (!isConnected()) throw QERNConnectException(SQERNSocketNotConnected);
}

bool TQERNConnectorSBSocket::connect(const std::string& host, const std::string& port, bool noProxy) {
  bool transportFailed = false;
  const bool throughProxy = !noProxy && container() != nullptr && !container()->proxyHost().empty();
  try {
    openLine(host, port, noProxy);
  } catch (const QERNConnectException& e) {
    const std::string reason = e.what();
    // What a proxy did is said in its own words, which name it.
    const bool ownWords = throughProxy && reason.rfind("The proxy ", 0) == 0;
    setLastError(ownWords || reason.rfind(SQERNSocketNotConnected, 0) == 0 ? reason
                                                                          : SQERNSocketNotConnected + (": " + reason),
                 e.className());
    close();
    transportFailed = true;
  } catch (const std::exception& e) {
    setLastError(e.what(), exceptionClassName(e));
    close();
  }
  TQERNConnectorContainer* owner = container();
  // A stopped line tries nothing more: neither the direct line nor the system proxy, whose detection would
  // look names up again; nor does a line whose run may not wait for the server any more.
  if (transportFailed && owner != nullptr && !stopped() && !line_->runOver()) {
    if (!owner->proxyHost().empty()) {
      // The proxy may not be needed at all: a direct line that works makes the pool forget it.
      if (!noProxy) {
        const std::string proxyFailure = lastError();
        const std::string proxyFailureClass = lastErrorClass();
        if (connect(host, port, true)) {
          TQERNProxyInfo info = owner->proxyInfo();
          info.clear();
          owner->setProxyInfo(std::move(info));
        } else {
          // The line was meant to go through the proxy: why it did not is what the person needs to hear, not
          // that the server cannot be reached without it.
          setLastError(proxyFailure, proxyFailureClass);
        }
      }
    } else {
      detectProxy(host, port);
    }
  }
  const bool connected = isConnected();
  if (connected && owner != nullptr) owner->saveProxySettings(host);
  return connected;
}

}  // namespace vd

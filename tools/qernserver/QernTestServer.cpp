/*
 * Runs a loopback TCP server for tests: start() opens the listener, and an accept thread gives
 * each connection a thread that runs a QernServerSession. Settings, content and records sit in one
 * shared QernServerState, which the setters change and the getters copy from under its lock while
 * sessions run. Sockets, the TLS context and the threads sit apart in Runtime, so the records stay
 * readable after stop(). Stopping has a fixed order: wake and join the accept thread, abort and
 * join the sessions, then release what they used.
 */
#include "tools/qernserver/QernTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "tools/qernserver/QernServerSession.h"

namespace vd::test {

namespace {

std::string openSslErrorText() {
  char reason[256] = "no detail";
  if (unsigned long code = ERR_get_error()) ERR_error_string_n(code, reason, sizeof reason);
  ERR_clear_error();
  return reason;
}

SSL_CTX* makeTlsContext(const QernTestServerOptions& options) {
  if (options.certificateFile.empty() || options.keyFile.empty()) {
    throw EQernTestServerError("QERN test server: TLS needs a certificate file and a key file");
  }
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr) throw EQernTestServerError("QERN test server: no TLS context: " + openSslErrorText());
  // The reason is read before the context is freed, so that the cleanup cannot disturb the error
  // queue. The context is a raw pointer that nothing else owns yet, so each failure after its
  // creation must pass through here.
  auto failWith = [&](const std::string& what) {
    const std::string reason = openSslErrorText();
    SSL_CTX_free(context);
    throw EQernTestServerError("QERN test server: " + what + ": " + reason);
  };
  // A client that drops the connection without TLS's closing message then counts as a normal end
  // of data, not as a protocol error.
  SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
  if (options.tlsVersions == QernTlsVersions::Tls10Only) {
    // OpenSSL 3 allows TLS 1.0 only at security level 0.
    SSL_CTX_set_security_level(context, 0);
    // Both bounds are set to the same version, so a client that insists on anything newer fails
    // the handshake.
    if (SSL_CTX_set_cipher_list(context, "DEFAULT:@SECLEVEL=0") != 1 ||
        SSL_CTX_set_min_proto_version(context, TLS1_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(context, TLS1_VERSION) != 1) {
      failWith("TLS 1.0 cannot be set");
    }
  } else if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) {
    failWith("TLS 1.2 cannot be set");
  }
  if (SSL_CTX_use_certificate_chain_file(context, options.certificateFile.c_str()) != 1) {
    failWith("cannot use the certificate " + options.certificateFile.string());
  }
  // The second call checks that the key belongs to the certificate, which must therefore be loaded
  // first.
  if (SSL_CTX_use_PrivateKey_file(context, options.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context) != 1) {
    failWith("cannot use the key " + options.keyFile.string());
  }
  return context;
}

// A listening socket on 127.0.0.1 and the port, or -1 with errno set.
int openListener(std::uint16_t port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return -1;
  // Lets a fixed port be bound again while old connections on it are still in TIME_WAIT.
  const int on = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket, 64) != 0) {
    // close() may change errno, and start() builds its message from it.
    const int error = errno;
    ::close(socket);
    errno = error;
    return -1;
  }
  return socket;
}

// After a bind to port 0 this is how the port chosen by the kernel becomes known.
std::uint16_t boundPort(int socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// Linux tends to give even ports to bind(0), so an odd port is sought next to the one it gave.
int openListenerWithParity(bool tls, std::uint16_t& port) {
  // Example for TLS: the kernel gives 40000, which is even, so that socket is closed and 40001 is
  // tried, then 39999 if 40001 is taken. If both are taken, the next attempt asks the kernel for
  // another port.
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int socket = openListener(0);
    if (socket < 0) return -1;
    const std::uint16_t given = boundPort(socket);
    if (QernTestServer::portMeansTls(given) == tls) {
      port = given;
      return socket;
    }
    ::close(socket);
    // The sums are computed as int, so 65535 + 1 is 65536 and fails the range check. Wrapped to 16
    // bits it would be 0, which asks bind for any port.
    for (const int neighbour : {given + 1, given - 1}) {
      if (neighbour <= 0 || neighbour > 65535) continue;
      const auto candidate = static_cast<std::uint16_t>(neighbour);
      if (QernTestServer::portMeansTls(candidate) != tls) continue;
      const int other = openListener(candidate);
      if (other >= 0) {
        port = candidate;
        return other;
      }
    }
  }
  errno = EADDRINUSE;
  return -1;
}

}  // namespace

// What a running server holds. A descriptor of -1 or a null context means "not held", so release()
// works after a partial start and may be called twice.
struct QernTestServer::Runtime {
  int listenSocket = -1;
  int wakeEvent = -1;
  SSL_CTX* tlsContext = nullptr;
  std::thread acceptThread;
  std::atomic<bool> running{false};

  // The line is shared so that reapFinished can abort it while the session's thread still uses it.
  // The done flag is shared because entries move within the vector, while the thread needs a fixed
  // place to write to.
  struct Session {
    std::thread thread;
    std::shared_ptr<QernServerLine> line;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex sessionsLock;
  std::vector<Session> sessions;

  // Call this only when no accept or session thread runs, since they use these descriptors and the
  // TLS context.
  void release() {
    if (listenSocket >= 0) ::close(listenSocket);
    if (wakeEvent >= 0) ::close(wakeEvent);
    SSL_CTX_free(tlsContext);
    listenSocket = wakeEvent = -1;
    tlsContext = nullptr;
  }
};

QernTestServer::QernTestServer(QernTestServerOptions options)
    : state_(std::make_unique<QernServerState>(std::move(options))), runtime_(std::make_unique<Runtime>()) {}

// Destroying a std::thread that was not joined ends the process, so the threads must be stopped
// before the members go.
QernTestServer::~QernTestServer() { stop(); }

bool QernTestServer::tls() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->options.tls;
}

bool QernTestServer::running() const { return runtime_->running; }

void QernTestServer::start() {
  if (runtime_->running) throw EQernTestServerError("QERN test server: already running");
  // Works on a copy, so the state's lock is not held while files are read and sockets opened.
  QernTestServerOptions options;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    options = state_->options;
  }
  Runtime& rt = *runtime_;
  try {
    if (options.tls) rt.tlsContext = makeTlsContext(options);
    if (options.port != 0) {
      // Clients choose TLS by the port number alone, so a mismatch could never connect properly.
      // Port 7200 with TLS on is refused, and so is 7111, which is odd but counts as plain.
      if (portMeansTls(options.port) != options.tls) {
        throw EQernTestServerError("QERN test server: port " + std::to_string(options.port) + " asks clients for " +
                                   (options.tls ? "a plain line" : "TLS") +
                                   "; plain lines use even ports or 7111, TLS odd ports");
      }
      rt.listenSocket = openListener(options.port);
      port_ = options.port;
    } else {
      rt.listenSocket = openListenerWithParity(options.tls, port_);
    }
    if (rt.listenSocket < 0) {
      throw EQernTestServerError(std::string("QERN test server: cannot listen on 127.0.0.1: ") + std::strerror(errno));
    }
    rt.wakeEvent = ::eventfd(0, EFD_CLOEXEC);
    if (rt.wakeEvent < 0) throw EQernTestServerError("QERN test server: no event descriptor");
  } catch (...) {
    // Frees whatever was opened before the failure, so that start() can be tried again.
    rt.release();
    throw;
  }
  rt.running = true;
  rt.acceptThread = std::thread([this] { acceptLoop(); });
}

void QernTestServer::acceptLoop() {
  // A client that closes its end while the server writes must not end the test process: the session
  // threads, which inherit this mask, see EPIPE instead of the signal.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

  Runtime& rt = *runtime_;
  for (;;) {
    // The wait has no time limit; stop() ends it through the event descriptor.
    pollfd waits[2] = {{rt.listenSocket, POLLIN, 0}, {rt.wakeEvent, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Tested before the listener, so that a stop wins over connections still waiting. The event is
    // not read, so it stays signalled.
    if (waits[1].revents != 0) return;
    if ((waits[0].revents & POLLIN) == 0) continue;
    const int socket = ::accept4(rt.listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;

    std::chrono::milliseconds idle;
    bool tls;
    {
      std::lock_guard<std::mutex> guard(state_->lock);
      idle = state_->options.idleTimeout;
      tls = state_->options.tls;
    }
    // Sends small answers at once instead of letting TCP hold them back to be merged.
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    timeval timeout{};
    // Splits milliseconds into seconds and microseconds: 2500 ms becomes 2 s and 500000 µs. A zero
    // time-out means that the socket waits without limit.
    timeout.tv_sec = static_cast<time_t>(idle.count() / 1000);
    timeout.tv_usec = static_cast<suseconds_t>((idle.count() % 1000) * 1000);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

    // Joins sessions that ended since the last connection, so that finished threads do not pile up
    // in a long run.
    reapFinished(false);
    std::shared_ptr<QernServerLine> line;
    try {
      line = std::make_shared<QernServerLine>(socket, tls ? rt.tlsContext : nullptr);
    } catch (const std::exception&) {
      ::close(socket);
      continue;
    }
    // Made on the accept thread, before the session's thread exists, so records follow the order
    // of acceptance.
    const std::size_t record = state_->newRecord(tls);
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Held until the entry is stored. The thread's function keeps its own shares of line and done,
    // so both outlive the list entry; the server itself stays valid because stop() joins each
    // session's thread.
    std::lock_guard<std::mutex> guard(rt.sessionsLock);
    rt.sessions.push_back({std::thread([this, line, record, done] {
                             QernServerSession(*state_, *line, record).run();
                             *done = true;
                           }),
                           line, done});
  }
}

// Moves the chosen sessions out of the list under the lock and joins them after releasing it, so a
// slow thread does not block the list. With all set, running sessions are taken too.
void QernTestServer::reapFinished(bool all) {
  std::vector<Runtime::Session> finished;
  {
    std::lock_guard<std::mutex> guard(runtime_->sessionsLock);
    auto& sessions = runtime_->sessions;
    for (auto it = sessions.begin(); it != sessions.end();) {
      if (all || *it->done) {
        // Each line is aborted before the first join, so blocked sessions wind down side by side
        // instead of one after another.
        if (all) it->line->abort();
        finished.push_back(std::move(*it));
        it = sessions.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& session : finished) session.thread.join();
}

void QernTestServer::stop() {
  Runtime& rt = *runtime_;
  // The exchange lets just one caller through, so a second stop(), or the destructor after it,
  // returns at once.
  if (!rt.running.exchange(false)) return;
  // An eventfd takes writes of exactly eight bytes, hence the 64-bit type.
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(rt.wakeEvent, &one, sizeof one);
  // The accept thread must end first, or it could add a session after the list was emptied. The
  // release comes last because sessions use the TLS context until they are joined.
  rt.acceptThread.join();
  reapFinished(true);
  rt.release();
}

void QernTestServer::addUser(const std::string& name, const std::string& password) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->options.users[name] = password;
}

void QernTestServer::setVersionsXml(std::string xml) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->versionsXml = std::move(xml);
}

void QernTestServer::addPackage(const std::string& name, const std::string& version, std::string bytes) {
  std::lock_guard<std::mutex> guard(state_->lock);
  // The line break keeps pairs apart: "ab" with "1" and "a" with "b1" would otherwise share a key.
  // A new call stores a new string, so whoever holds the old pointer keeps the old bytes.
  state_->packages[name + "\n" + version] = std::make_shared<const std::string>(std::move(bytes));
}

void QernTestServer::addFile(const std::string& serverName, std::string bytes) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->files[serverName] = std::move(bytes);
}

void QernTestServer::setPartialUpload(const std::string& serverName, std::string bytes) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->partialUploads[serverName] = std::move(bytes);
}

void QernTestServer::setHelloParam(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> guard(state_->lock);
  // The parameters are an ordered list: a changed one keeps its place and a new one goes last. If
  // a name occurs twice, only the first entry changes.
  for (auto& [key, current] : state_->options.helloParams) {
    if (key == name) {
      current = value;
      return;
    }
  }
  state_->options.helloParams.emplace_back(name, value);
}

void QernTestServer::removeHelloParam(const std::string& name) {
  std::lock_guard<std::mutex> guard(state_->lock);
  // Removes each entry of that name, and does nothing when there is none.
  std::erase_if(state_->options.helloParams, [&](const auto& entry) { return entry.first == name; });
}

void QernTestServer::setCompression(QernCompression compression) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->options.compression = compression;
}

void QernTestServer::setChunkSize(std::size_t bytes) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->options.chunkSize = bytes;
}

void QernTestServer::addFault(const std::string& command, QernFault fault, int times) {
  state_->faults.add(command, std::move(fault), times);
}

void QernTestServer::clearFaults() { state_->faults.clear(); }

std::vector<QernSessionRecord> QernTestServer::sessions() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->records;
}

std::vector<std::string> QernTestServer::commandNames() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  std::vector<std::string> names;
  // Grouped by session, not by time: if session 1 sends A and C with session 2's B between them,
  // the result is A, C, B.
  for (const QernSessionRecord& record : state_->records) {
    for (const QernCommandRecord& command : record.commands) names.push_back(command.name);
  }
  return names;
}

std::optional<std::string> QernTestServer::uploadedFile(const std::string& serverName) const {
  std::lock_guard<std::mutex> guard(state_->lock);
  if (auto it = state_->uploads.find(serverName); it != state_->uploads.end()) return it->second;
  return std::nullopt;
}

std::optional<std::string> QernTestServer::partialUpload(const std::string& serverName) const {
  std::lock_guard<std::mutex> guard(state_->lock);
  if (auto it = state_->partialUploads.find(serverName); it != state_->partialUploads.end()) return it->second;
  return std::nullopt;
}

bool QernTestServer::waitForEndedSessions(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> guard(state_->lock);
  // The wait gives up the lock, so sessions can go on updating their records. The count covers all
  // records held, not just sessions ending after this call: with two already ended, waiting for
  // one more needs a count of 3. On time-out the condition is tested a last time and its result
  // returned.
  return state_->recordsChanged.wait_for(guard, timeout, [&] {
    std::size_t ended = 0;
    for (const QernSessionRecord& record : state_->records) ended += record.ended ? 1 : 0;
    return ended >= count;
  });
}

std::vector<QernDataTransaction> QernTestServer::dataTransactions() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->data.transactions;
}

std::vector<QernDataRequest> QernTestServer::singleDataRequests() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->data.singleRequests;
}

std::vector<QernParamList> QernTestServer::tableRows(const std::string& table) const {
  std::lock_guard<std::mutex> guard(state_->lock);
  // Uses find, because indexing the map would add an empty table; an unknown table gives an empty
  // list.
  auto found = state_->data.rows.find(table);
  return found != state_->data.rows.end() ? found->second : std::vector<QernParamList>{};
}

void QernTestServer::addTableRow(const std::string& table, QernParamList row) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->data.rows[table].push_back(std::move(row));
}

void QernTestServer::refuseTransactions(std::string errorText, QernParamList currentValues, int times) {
  std::lock_guard<std::mutex> guard(state_->lock);
  // Replaces an earlier refusal instead of adding to it: calls with times 2 and then 1 leave 1.
  // Text, values and count change under one lock, so they stay matched.
  state_->data.refusalText = std::move(errorText);
  state_->data.refusalValues = std::move(currentValues);
  state_->data.refusals = times;
}

void QernTestServer::setFeedbackCountOffset(int offset) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->data.feedbackCountOffset = offset;
}

void QernTestServer::setTimeAnswer(std::string text, std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> guard(state_->lock);
  // Text and delay are set together, so calling without a delay resets an earlier one to zero.
  state_->data.timeAnswer = std::move(text);
  state_->data.timeDelay = delay;
}

}  // namespace vd::test

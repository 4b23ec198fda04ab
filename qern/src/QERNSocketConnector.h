// The connector that reaches the company server: a TCP connection, optionally tunnelled through an HTTP
// proxy (CONNECT), that runs TLS on odd ports other than 7111 (443 when no port is given) and plain TCP on
// 7111 and even ports. TLS is OpenSSL's, 1.2 at least, with the server's certificate chain checked against
// the system's trusted roots (plus the CA file set with setQERNTrustedCAFile) and its name checked against
// the host; a server that fails any of this is not connected to, and there is never a fall-back to plain.
//
// One thread drives a connector; any other thread may close() it to cancel a blocked read, which then fails
// with QERNConnectException, or stop it (stop(), or the stop it was made under: stopWith) to cut it for good:
// every wait of its line ends at once, a host-name lookup or a connect under way included.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "qern/src/QERNDatabaseConnectors.h"

namespace vd {

inline constexpr const char* SQERNSocketNotConnected = "socket didn't connected";
inline constexpr const char* SQERNSocketNil = "socket is nil";
inline constexpr const char* SQERNSocketNotActive = "socket is not active";

inline constexpr int kQERNDefaultPort = 443;
inline constexpr int kQERNPlainPort = 7111;
inline constexpr int kQERNDefaultProxyPort = 8080;

// The port text as a number; 443 when it is none. A number outside 1..65535 is returned as it is, and
// connecting to it fails.
int QERNPortNumber(std::string_view port);
// TLS exactly on odd ports other than 7111.
bool QERNPortUsesTls(int port);

// A PEM file of certificate authorities trusted besides the system's (empty: none). Applies to connects
// that start after the call.
void setQERNTrustedCAFile(std::filesystem::path file);
std::filesystem::path QERNTrustedCAFile();
// Whether the file holds at least one certificate that TLS can trust (PEM, as setQERNTrustedCAFile needs).
bool QERNFileHoldsCertificate(const std::filesystem::path& file);

// ---- A slow or silent server ----------------------------------------------------------------------------

// Counts and lengths of time in these texts are words: "1 byte", "20 bytes", "45 seconds", "1 minute",
// "2 times".
inline constexpr const char* SQERNLineStalled = "The server sent nothing for %s";
inline constexpr const char* SQERNLineTooSlow = "The server sent %s in %s, fewer than %s a second";
inline constexpr const char* SQERNDataTooSlow = "The server sent %s of data in %s, fewer than %s a second";
inline constexpr const char* SQERNStallsUsedUp = "The server stalled %s; no further connection is tried";
inline constexpr const char* SQERNRunTooLong = "The update waited for the server longer than the %s it may wait";
inline constexpr const char* SQERNServerWaitsTooLong =
    "The server asked to wait for more than %s without sending anything else";

// ---- What a proxy did ------------------------------------------------------------------------------------

// The first "%s" is the proxy ("127.0.0.1:3128"). Its answer to CONNECT is one wait on the server: each part
// of it must come within the stall time, and the whole of it too (a proxy that drips its answer gets no more
// time than one that is silent); without a stall time, within the socket time-out.
inline constexpr const char* SQERNProxyWantsLogin = "The proxy %s asks for a login";
inline constexpr const char* SQERNProxyRefusedLogin = "The proxy %s refused the login of %s";
inline constexpr const char* SQERNProxySilent = "The proxy %s did not answer within %s";
inline constexpr const char* SQERNProxyAnswerUnfinished = "The proxy %s did not finish its answer within %s";
inline constexpr const char* SQERNProxyClosed = "The proxy %s closed the connection without answering";
inline constexpr const char* SQERNProxyClosedEarly = "The proxy %s closed the connection before its answer ended";
inline constexpr const char* SQERNProxyNotHttp = "The proxy %s answered with something that is not HTTP: \"%s\"";
inline constexpr const char* SQERNProxyAnswerTooLong = "The proxy %s sent an answer longer than %s";
inline constexpr const char* SQERNProxyRefusedTunnel = "The proxy %s refused the connection to %s: \"%s\"";
inline constexpr const char* SQERNProxyFailed = "The proxy %s broke the connection: %s";

// What the lines of one run share: how many stalls the run tries again, and how long it may wait for the
// server. The run's time is the time its lines wait for the server (to connect, to answer, to send more),
// never the time between: a person reading a page, or the run waiting for another installation, spends none
// of it. Once the run has met more stalls than it allows, or has waited its time, every line that holds the
// budget refuses to connect and to wait for the server, so that a run against a stalled or crawling server
// comes to an end. Thread-safe.
class TQERNStallBudget {
 public:
  // retries: the stalls tried again (the next one ends the run); runLimit: the longest the run may wait for
  // the server, 0 for no bound.
  TQERNStallBudget(int retries, std::chrono::milliseconds runLimit);

  // Bounds the run's time also to `bound` (what its downloads take at the slowest rate allowed, and a spare
  // time): the smaller of the two holds. May be called again as more is to be downloaded.
  void limitTo(std::chrono::milliseconds bound);

  // Raises QERNStallException with the reason once the budget is used up or the time is over.
  void check() const;
  // Counts a stall.
  void countStall();
  // Adds a wait for the server to the run's time, counted in the steady clock's own units (never rounded:
  // many short waits add up to their real length).
  void spend(std::chrono::steady_clock::duration waited);
  std::chrono::steady_clock::duration spent() const { return std::chrono::steady_clock::duration(spent_.load()); }
  // How long the run may still wait for the server (0 once its time is over); nothing without a bound.
  std::optional<std::chrono::steady_clock::duration> timeLeft() const;
  // Why lines are refused; empty while they may go on.
  std::string reason() const;

 private:
  // The smaller of the run limit and the bound; nothing when neither is set.
  std::optional<std::chrono::milliseconds> limit() const;

  int retries_;
  std::chrono::milliseconds runLimit_;
  std::atomic<std::int64_t> bound_{-1};  // milliseconds; -1: none
  std::atomic<std::chrono::steady_clock::rep> spent_{0};  // the steady clock's ticks waited for the server
  std::atomic<int> stalls_{0};
};

// Bounds for the waits of a line on the server (the TLS handshake, the login, every answer): a wait that
// brings nothing for stallTime, or fewer than minimumRate bytes a second over rateWindow of waiting, ends
// the line with QERNStallException and counts against the budget. While a transfer's data flows
// (payloadBegins to payloadEnds), only its bytes count towards the rate, and every wait counts as time, the
// server's wait bytes included: a server that drips its data between waits ends within the window.
struct TQERNLineLimits {
  std::chrono::milliseconds stallTime{0};  // 0: only the socket time-out
  std::int64_t minimumRate = 0;            // bytes a second; 0: no floor
  std::chrono::milliseconds rateWindow{0};
  // The longest the server may keep asking to wait (wait bytes, which are no progress); 0: no bound.
  std::chrono::milliseconds waitTime{0};
  std::shared_ptr<TQERNStallBudget> budget;  // may be null
};

class TQERNConnectorSBSocket : public TQERNConnectorDatabase {
 public:
  static constexpr int kCreatedTimeout = 1200000;
  static constexpr int kConnectTimeout = 120000;

  explicit TQERNConnectorSBSocket(TQERNConnectorContainer* container);
  // Closes the line (with the TLS farewell when it is sound); errors are swallowed.
  ~TQERNConnectorSBSocket() override;

  // Sends what is gathered below the connector (small writes leave together).
  bool flushTransport() override;
  // Waits for all count bytes; -1 when the line ends first (it is then closed). Raises QERNConnectException
  // "socket is disconnected" when not connected, and with the reason when receiving fails or times out.
  std::int64_t readRaw(void* buffer, std::int64_t count) override;
  // Raises QERNConnectException "socket is nil", "socket is not active", or the reason sending failed.
  void writeRaw(const void* buffer, std::int64_t count) override;
  // Closes the line silently; callable from any thread. (stop() closes it for good: a connect that waits,
  // in its host-name lookup too, gives up, and later ones fail.)
  void close() override;
  // Connects to host and port (directly, or through the container's proxy unless noProxy). A failure is
  // kept as the last error ("socket didn't connected: " and the reason; what the proxy did, in its own
  // words, when it took part); then, unless the connector was stopped or its run may not wait for the server
  // any more, a proxy that is set is tried without (and dropped when the direct line works; when that fails
  // too, the proxy's failure stays the last error), or the system proxy is looked for (detectProxy). A proxy
  // login the container knows as refused is not sent again (TQERNConnectorContainer::proxyLoginRefusal): the
  // connect through the proxy fails at once with the refusal's words, and a new refusal is noted there.
  // True when connected; the container then keeps the proxy settings that worked.
  bool connect(const std::string& host, const std::string& port, bool noProxy) override;
  bool checkAfterFailure() override { return isConnected(); }
  bool isConnected() override;
  TQERNConnector* clone() override;
  void setNoTimeout() override;
  // Connected and data is ready without waiting.
  bool hasIncomingData() override;

  // Milliseconds a read, write or connect step may wait; -1 without limit.
  int socketTimeout() const;
  void setSocketTimeout(int milliseconds);
  // Wait bytes do not count towards the minimum rate, and a wait that goes on past the limits' waitTime
  // ends the line with QERNStallException (counted against the budget).
  void serverAsksToWait(bool waiting) override;
  void payloadBegins() override;
  void payloadReading(bool reading) override;
  void payloadArrived(std::int64_t bytes) override;
  void payloadEnds() override;
  // A step of the connect (the host-name lookup, the connect to one address, the proxy detection's lookups)
  // waits at most the socket time-out, the stall time and what the run has left, whichever is shortest; the
  // detection's wait is the run's time, and one that ran out after the stall time a stall.
  std::chrono::milliseconds connectStepTime() const override;
  void connectStepWaited(std::chrono::steady_clock::duration waited, bool ranOut) override;
  // The bounds of the waits on the server; a clone takes them over. Set before connecting.
  void setLineLimits(TQERNLineLimits limits);
  const TQERNLineLimits& lineLimits() const;
  // The TLS version agreed ("TLSv1.3"); empty on a plain or closed line.
  std::string tlsVersion() const;

 private:
  void openLine(const std::string& host, const std::string& port, bool noProxy);

  class Line;
  std::unique_ptr<Line> line_;
};

}  // namespace vd

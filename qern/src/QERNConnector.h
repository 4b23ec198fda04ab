// The framework's byte-stream connection to the company server and its wire protocol: value encodings
// (bytes, big-endian words and integers, length-prefixed strings, booleans), the optional block layer that
// frames and zlib-compresses the traffic after the hello, the one-byte confirmations, "QUIT", the connection
// state, and the server hello. Transports (the TLS socket, parameter files, stored strings) derive from
// TQERNConnector and fill its transport operations. Every connector belongs to a TQERNConnectorContainer
// (the connection pool), which lists its connectors, carries the proxy settings and is told of state changes.
//
// Reading outside bytes: a transport that ends in the middle of a value raises QERNConnectException
// "socket is disconnected"; string lengths are checked before anything is allocated for them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "lib/common/vdStreams.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNLists.h"
#include "qern/src/QERNObjects.h"
#include "qern/src/QERNParams.h"
#include "qern/src/QERNProxy.h"
#include "qern/src/QERNValues.h"

namespace vd {

class TQERNConnector;

// ---- Texts ----------------------------------------------------------------------------------------------

inline constexpr const char* SQERNTooLongString = "You can't write so long string to database";
inline constexpr const char* SQERNBufferTooBig = "QERN: Buffer is too big";
inline constexpr const char* SQERNInvalidProtocolData = "Invalid data in protocol level!";
inline constexpr const char* SQERNSocketDisconnected = "socket is disconnected";
inline constexpr const char* SQERNWrongConfirmation = "Wrong byte while trying to receive confirmation (";
inline constexpr const char* SQERNServerVersionMismatch =
    "Server version is %s and that is incompatibile with client version %s";
inline constexpr const char* SQERNServerDataVersionMismatch =
    "Server DATA version is %s and that is incompatibile with client DATA version %s";
inline constexpr const char* kQERNProtocolVersion = "1.2";

// ---- Limits ---------------------------------------------------------------------------------------------

// The longest string a length prefix may carry, and the block layer's payload per block.
inline constexpr std::int64_t kQERNMaxStringLength = 65530;
inline constexpr std::int64_t kQERNBlockBufferSize = 65530;
// Payloads of this size or less are never compressed; larger ones only when that saves more than it.
inline constexpr std::int64_t kQERNCompressThreshold = 50;
inline constexpr int kQERNDefaultBlockSize = 16384;
// The longest a step of a connect (a host-name lookup among them) waits where the transport sets no bound of
// its own: the socket connector's connect time-out.
inline constexpr std::chrono::milliseconds kQERNConnectStepTime{120000};

// Requests the stop of a source: what a stop callback calls to hand an outer stop on to an inner one, as a
// std::jthread's work is stopped with the thread.
struct TQERNRequestStop {
  std::stop_source source;
  void operator()() noexcept { source.request_stop(); }
};

// ---- Connection states ----------------------------------------------------------------------------------

enum TQERNConnectorState : int {
  qcsDisconnected = 0,
  qcsConnecting = 1,
  qcsAuthorizing = 2,
  qcsLoginFailed = 3,
  qcsUploadingChanges = 4,
  qcsSynchronizing = 5,
  qcsConnected = 6,
  qcsConnected2 = 7,
  qcsTransferring = 8,
};

// The text of a state 0 to 8 ("%s" filled with the host); empty for any other value.
std::string QERNStateText(int state, std::string_view host);

// ---- Server errors --------------------------------------------------------------------------------------

// The framework error code of a server error number (2 -> 4, 3 -> 3, 4 -> 6, 5 -> 1, 6 -> 2, 7 -> 9,
// 8 -> 10, 9 -> 12, 10 -> 13, any other -> 5).
std::uint8_t QERNServerErrorCode(std::int64_t serverNumber);
// The exception for a server error text: "N:message" with N a number above 0 gives the mapped code and the
// message after the colon; any other text gives code 0 and the whole text.
QERNServerException makeQERNServerException(const std::string& text);

// A value that several threads read and write whole (host texts, error texts, events).
template <class T>
class TQERNLockedValue {
 public:
  T get() const {
    std::lock_guard guard(lock_);
    return value_;
  }
  void set(T value) {
    std::lock_guard guard(lock_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex lock_;
  T value_{};
};

// ---- Container ------------------------------------------------------------------------------------------

// Lists its connectors (a destroyed connector drops out by itself) and holds what they share: the host,
// the proxy settings and the owner thread. The connection pool derives from it and fills the slots that a
// connector calls (login, state changes, proxy settings); here they do nothing. Destroying a container
// terminates every connector it still lists.
class TQERNConnectorContainer : public TQERNObject {
 public:
  TQERNConnectorContainer();
  ~TQERNConnectorContainer() override;

  virtual void addConnector(TQERNConnector* connector);
  // In debug mode the release is recorded with its call stack, for the "released 2x" report.
  virtual void removeConnector(TQERNConnector* connector);
  // Whether the container lists the connector; when it does not, debug mode is on and report is set,
  // reports "QERN: This connector wasn't ever listed!" or "QERN: This connector was released 2x" with the
  // call stack of the first release.
  bool isListed(TQERNConnector* connector, bool report);

  // Logs the connector in (the pool); here nothing.
  virtual void loginConnector(TQERNConnector*& connector);
  // A connector's state changed (listeners of the pool); here nothing.
  virtual void connectorStateChanged(TQERNConnector* connector, int state, const std::string& text);
  // A connect to the host succeeded: keep the proxy settings that worked (the pool's store); here nothing.
  virtual void saveProxySettings(const std::string& host);

  std::string machineIdentity() const { return machineIdentity_.get(); }
  void setMachineIdentity(std::string identity) { machineIdentity_.set(std::move(identity)); }
  std::string currentHost() const { return currentHost_.get(); }
  std::string currentPort() const { return currentPort_.get(); }
  void setCurrentHost(std::string host) { currentHost_.set(std::move(host)); }
  void setCurrentPort(std::string port) { currentPort_.set(std::move(port)); }
  TQERNProxyInfo proxyInfo() const { return proxyInfo_.get(); }
  void setProxyInfo(TQERNProxyInfo info) { proxyInfo_.set(std::move(info)); }
  std::string proxyHost() const { return proxyInfo_.get().host; }
  bool useSystemProxy() const { return useSystemProxy_.load(); }
  void setUseSystemProxy(bool use) { useSystemProxy_.store(use); }
  // A proxy that wanted a login or refused the one it was sent: its connectors send it that login no more (a
  // company directory locks an account that is tried again and again) and fail at once with these words,
  // until the login differs or a person gives it again (forgetProxyLoginRefusal).
  void noteProxyLoginRefused(const TQERNProxyInfo& proxy, std::string words, std::int32_t subCode);
  // The words of the refusal of exactly this proxy and login (host, port, user and password); empty when
  // they were not refused. subCode gets the refusal's (QERNProxyLoginException).
  std::string proxyLoginRefusal(const TQERNProxyInfo& proxy, std::int32_t* subCode = nullptr) const;
  // The words of the refusal kept, whatever its login; empty when none is kept.
  std::string proxyLoginRefusal() const;
  void forgetProxyLoginRefusal();
  std::thread::id ownerThreadId() const { return ownerThreadId_; }

  // Holds the connector lock, which serialises membership changes and disconnects, behind the global
  // notification lock: the framework's lists take that one first, so everyone who takes both does.
  class TConnectorsGuard {
   public:
    explicit TConnectorsGuard(TQERNConnectorContainer& container)
        : global_(QERNGlobalLock()), connectors_(container.connectorLock_) {}

   private:
    std::lock_guard<std::recursive_mutex> global_;
    std::lock_guard<std::recursive_mutex> connectors_;
  };
  TConnectorsGuard lockConnectors() { return TConnectorsGuard(*this); }
  // Alternative-address changes and client-connector set-up (the pool's).
  std::recursive_mutex& alternativesLock() { return alternativesLock_; }
  TQERNNotifiedObjectListWithCS& connectors() { return connectors_; }

 private:
  TQERNNotifiedObjectListWithCS connectors_;
  TQERNNotifiedObjectListWithCS released_;
  std::map<const TQERNObject*, std::string> releaseStacks_;
  TQERNLockedValue<std::string> machineIdentity_;
  TQERNLockedValue<std::string> currentHost_;
  TQERNLockedValue<std::string> currentPort_;
  TQERNLockedValue<TQERNProxyInfo> proxyInfo_;
  std::atomic<bool> useSystemProxy_{true};
  struct TProxyLoginRefusal {
    TQERNProxyInfo proxy;
    std::string words;  // empty: none kept
    std::int32_t subCode = 0;
  };
  TQERNLockedValue<TProxyLoginRefusal> proxyLoginRefusal_;
  std::thread::id ownerThreadId_;
  std::recursive_mutex connectorLock_;
  std::recursive_mutex alternativesLock_;
};

// ---- Connector ------------------------------------------------------------------------------------------

class TQERNConnector : public TQERNObject {
 public:
  using TStateEvent = std::function<void(TQERNConnector* connector, int state, const std::string& text)>;

  // Watches the container (may be nil), is added to it, and starts disconnected.
  explicit TQERNConnector(TQERNConnectorContainer* container);
  ~TQERNConnector() override;

  // ---- Operations a transport fills ----

  // Clears the container reference when the container dies.
  void objectDestroyed(TQERNObject* other) override;
  // Sends what the transport itself holds back.
  virtual bool flushTransport() = 0;
  // Up to count bytes; fewer (or -1) only when the transport has ended.
  virtual std::int64_t readRaw(void* buffer, std::int64_t count) = 0;
  virtual void writeRaw(const void* buffer, std::int64_t count) = 0;
  virtual void close() {}
  // Cuts the line for good, from any thread: what waits on it ends, and it connects no more. A transport
  // that can wait while it connects (a host-name lookup, a server that lets the connect wait) watches
  // stopToken, so that wait ends too; after a stop nothing is looked up or tried again.
  void stop() {
    stop_.request_stop();
    close();
  }
  bool stopped() const { return stop_.stop_requested(); }
  std::stop_token stopToken() const { return stop_.get_token(); }
  // The connector is stopped as soon as `stop` is (at once when it is already): a connector made for work
  // that has a stop of its own (a worker thread's, a task's) ends with it, as a std::jthread's work does. Set
  // it before the connector connects; a later call replaces the earlier one. The transport cuts its line on
  // stopToken.
  void stopWith(std::stop_token stop);
  // 1 for a confirmation; waits (2) are skipped; 0 reads the error text into the last error and raises it
  // as QERNServerException when raiseOnError is set (else reports it and answers 0); any other byte
  // disconnects and raises QERNServerException.
  virtual std::uint8_t receiveConfirmation(bool raiseOnError);
  // A wait byte (2) arrived in front of a confirmation (waiting: true), or the confirmation after waits came
  // (false). A transport that bounds its waits on the server counts the waits as no progress and may raise
  // when the server keeps asking to wait too long. Default: nothing.
  virtual void serverAsksToWait(bool /*waiting*/) {}
  // A transfer's data (the bytes of a package) begins to flow, is read (readPayload), and ends. In between,
  // a transport that bounds its waits on the server counts only the data as progress: what it hands over
  // while `reading` is set, and what payloadArrived gives (data that came inside the connector's blocks).
  // The server's wait bytes and the protocol around the data are none. Default: nothing.
  virtual void payloadBegins() {}
  virtual void payloadReading(bool /*reading*/) {}
  virtual void payloadArrived(std::int64_t /*bytes*/) {}
  virtual void payloadEnds() {}
  virtual int getBlockSize() { return kQERNDefaultBlockSize; }
  virtual bool connect(const std::string& host, const std::string& port, bool noProxy) = 0;
  // Called after a read, write or flush failed.
  virtual bool checkAfterFailure() = 0;
  virtual bool isConnected() = 0;
  // A new connector of the same kind on the same container; nil where the transport cannot be copied.
  virtual TQERNConnector* clone() = 0;
  virtual void setNoTimeout() {}
  // Sends the buffered block and flushes the transport; false when nothing was pending, the transport is
  // not connected or sending failed.
  virtual bool flush();
  virtual bool hasIncomingData() = 0;

  // ---- Wire values (multi-byte integers big-endian) ----

  void writeByte(std::uint8_t value);
  std::uint8_t readByte();
  void writeWord(std::uint16_t value);
  std::uint16_t readWord();
  std::int32_t readInteger();
  // 1 for true, 5 for false; reading gives true only for 1.
  void writeBoolean(bool value);
  bool readBoolean();
  // Length 0..253 in one byte, 254 for the NUL string, 255 and a word for longer. Unless raw, on a UTF-8
  // connection (textEncoding), wide-form and 8-bit text is sent as UTF-8. Raises QERNException SQERNTooLongString
  // when the bytes to send are more than 65,530 (never cut).
  void writeString(std::string_view text, bool raw = false);
  std::string readRawString();
  // On a UTF-8 connection and with a byte above 127: UTF-8 decoded into the wide form.
  std::string readString();
  // On a UTF-8 connection and with a byte above 127: UTF-8 decoded; else widened with the system code page.
  std::u16string readWideString();
  // Always UTF-8 on the wire.
  void writeWideString(std::u16string_view text);
  void writeIntAsString(std::int64_t value);
  // 0 for a text that is no number.
  std::int64_t readIntAsString();
  // A 4-byte length, then the bytes. A negative length raises; memory grows with the bytes that arrive,
  // never by the announced length alone.
  std::string readLongString();
  void writeParam(std::string_view name, std::string_view value);
  // One byte: true for 1; anything else reads the error text into the last error and answers false.
  bool readResult();
  // One byte: 0 reads the error text, keeps it as the last error and raises QERNServerException; other
  // values are answered.
  std::uint8_t readStatus();
  [[noreturn]] void raiseLastError();

  // ---- Bytes ----

  // Count bytes (flushing pending output first). -1 with a zeroed buffer for a released connector. Raises
  // QERNConnectException SQERNSocketDisconnected when the transport ends before count bytes.
  std::int64_t readData(void* buffer, std::int64_t count);
  // For data that must arrive whole: readData that also raises SQERNSocketDisconnected for a released connector.
  void readExactly(void* buffer, std::int64_t count);
  // readExactly for a transfer's data, counted as progress as it arrives (payloadReading).
  void readPayload(void* buffer, std::int64_t count);
  // Nothing for a released connector.
  void writeData(const void* buffer, std::int64_t count);
  bool hasDataToSend() const;
  // Switches the block layer on when the hello carries a non-empty "compression", else off.
  void initCompression();
  // Sends the buffered payload as one block (deflated when that saves more than 50 bytes).
  void sendBufferedBlock();
  void receiveOk() { receiveConfirmation(true); }
  // Writes "QUIT", flushes and disconnects.
  void quit();
  // Under the container's connector lock: when the container still lists this connector and it is not
  // released, state 0 and close.
  void disconnect();

  // ---- State ----

  // Not connected: every state but 1 and 10..100 becomes 0. 0 clears loggedIn; 6 and 7 clear dirty. A new
  // state below 10 is kept; the listeners hear every change (10..100 are passing notices).
  void setState(int state);
  int state() const { return state_.load(); }
  std::string getStateText() const;
  // "auth" when none was set.
  std::string getConnectionKind() const;
  void setConnectionKind(std::string kind) { connectionKind_.set(std::move(kind)); }
  void setOnClientState(TStateEvent event) { onClientState_.set(std::move(event)); }
  void setOnExtraState(TStateEvent event) { onExtraState_.set(std::move(event)); }

  // ---- Container and proxy ----

  TQERNConnectorContainer* container() const;
  // Only the watched reference; adding to the container's list is the caller's step.
  void setContainer(TQERNConnectorContainer* container);
  // After a failed connect without proxy: when the container may use the system proxy, the host is not in
  // the local network nor in the proxy bypass list and the environment names a proxy outside the local
  // network, sets useProxy, tries once more directly and then gives the container that proxy (HTTP).
  // Nothing once the connector is stopped: its lookups end with the stop, and none starts after it. The
  // lookups are a step of the connect: together they wait at most connectStepTime, and that wait is told to
  // connectStepWaited.
  void detectProxy(const std::string& host, const std::string& port);
  // How long a step of this connector's connect may wait from now (here kQERNConnectStepTime); a transport
  // that bounds its waits on the server gives the bound of its steps within the time its run has left.
  virtual std::chrono::milliseconds connectStepTime() const { return kQERNConnectStepTime; }
  // A step of the connect outside the transport (the proxy detection's lookups) waited this long; ranOut: it
  // waited until its time was over. A transport that bounds its run's time counts the wait there. Default:
  // nothing.
  virtual void connectStepWaited(std::chrono::steady_clock::duration /*waited*/, bool /*ranOut*/) {}
  // True when connected; else the container's loginConnector decides. False on any exception.
  bool ensureConnected();
  // Reports, once and in debug mode, use from the container's owner thread by a connector made on another.
  void checkCallingThread();

  // ---- Errors, hello, login values ----

  void setLastError(std::string text, std::string className) {
    lastErrorText_.set(std::move(text));
    lastErrorClass_.set(std::move(className));
  }
  std::string lastError() const { return lastErrorText_.get(); }
  std::string lastErrorClass() const { return lastErrorClass_.get(); }
  TQERNParams& helloParams() { return helloParams_; }
  std::string getServerParam(std::string_view name, std::string_view defaultValue) const;
  // State 4, the hello parameters, the block layer, the server's version and subversion, the connection's
  // text encoding from "serverDefaultCodePage" (connection kinds "db" and "auth"); refuses a server version
  // other than "1.2" or a different data version (QERNVersions.h invalidVersion); state 6.
  void readServerHello();

  // How this connection's server carries text: the code page until a hello of kind "db" or "auth" says
  // otherwise (the pool starts its client connectors with what its server said before). Only this
  // connection's strings follow it; another connection, to a server that differs, keeps its own.
  TQERNTextEncoding textEncoding() const { return {utf8_.load()}; }
  void setTextEncoding(TQERNTextEncoding encoding) { utf8_.store(encoding.utf8); }

  bool wantCompression() const { return wantCompression_; }
  void setWantCompression(bool on) { wantCompression_ = on; }
  bool sendVersions() const { return sendVersions_; }
  void setSendVersions(bool on) { sendVersions_ = on; }
  std::string loginName() const { return loginName_.get(); }
  void setLoginName(std::string name) { loginName_.set(std::move(name)); }
  int serverSubVersion() const { return serverSubVersion_.load(); }
  bool useProxy() const { return useProxy_.load(); }
  void setUseProxy(bool on) { useProxy_.store(on); }
  bool loggedIn() const { return loggedIn_.load(); }
  void setLoggedIn(bool on) { loggedIn_.store(on); }
  bool released() const { return released_.load(); }
  bool inProcess() const { return inProcess_.load(); }
  bool blockMode() const { return blockMode_ == 1; }

 private:
  friend void terminateConnector(TQERNConnector*& connector);

  // The end of a read or write that raised: no longer in process, and the transport looks at itself.
  void leaveAfterFailure() noexcept;
  std::int64_t readTransport(void* buffer, std::int64_t count);
  std::int64_t readBlocked(std::uint8_t* buffer, std::int64_t count);
  void readNextBlock();
  void writeBlocked(const std::uint8_t* data, std::int64_t count);
  void markReleased();
  void notifyState(int state);
  std::string readErrorText();

  TQERNConnectorContainer* container_ = nullptr;
  std::atomic<bool> dirty_{false};
  TQERNLockedValue<std::string> lastErrorText_;
  TQERNLockedValue<std::string> lastErrorClass_;
  std::string writeBuffer_;
  std::string readBlock_;
  std::size_t readBlockPos_ = 0;
  std::uint8_t blockMode_ = 0;
  std::recursive_mutex flushLock_;
  std::atomic<bool> inProcess_{false};
  std::atomic<bool> released_{false};
  std::atomic<bool> loggedIn_{false};
  std::atomic<int> state_{qcsDisconnected};
  TQERNLockedValue<std::string> connectionKind_;
  TQERNLockedValue<TStateEvent> onExtraState_;
  TQERNLockedValue<TStateEvent> onClientState_;
  TQERNParams helloParams_;
  bool wantCompression_ = false;
  bool sendVersions_ = false;
  TQERNLockedValue<std::string> loginName_;
  std::atomic<int> serverSubVersion_{0};
  std::atomic<bool> utf8_{false};
  std::atomic<bool> useProxy_{false};
  bool createdOnContainerThread_ = false;
  std::atomic<bool> threadWarned_{false};
  bool detectingProxy_ = false;
  std::stop_source stop_;
  // Stops this connector when the outer stop is requested (stopWith); after stop_, so that it goes first.
  std::optional<std::stop_callback<TQERNRequestStop>> outerStop_;
};

// The transport read of connectors over a stream (stored strings, parameter files): at the end one byte 0
// for a count above 0, so that a string read there is empty; otherwise exactly count bytes (EReadError
// when fewer are left).
std::int64_t readRawFromStream(TStream& stream, void* buffer, std::int64_t count);

// Ends a connector and sets the variable to nil. One that is busy (a read or write running) or still
// connected may still be in another thread's hands: it is marked released, detached from its container,
// closed and its buffers freed, so that every further call returns at once; it is kept (never freed) until
// the process ends. Any other connector is freed; a failure there is reported, not raised.
void terminateConnector(TQERNConnector*& connector);

}  // namespace vd

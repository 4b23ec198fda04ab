/*
 * Speaks the wire protocol of a connection on top of the raw transport calls (readRaw, writeRaw,
 * flushTransport) and keeps the container's list of live connectors. A typed value goes through
 * writeData either straight to the transport or, in block mode, into writeBuffer_, which leaves as
 * framed and possibly compressed blocks. Reads go through readData, which flushes pending output
 * first and then takes bytes from the transport or from readBlock_. readServerHello must run
 * before other traffic, because it settles block mode, text encoding and version checks. A
 * connector ends through terminateConnector, which frees an idle one and parks a busy one in a
 * list that lasts as long as the process, with released_ and inProcess_ telling the threads about
 * each other.
 */
#include "qern/src/QERNConnector.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "lib/common/vdDebugMode.h"
#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdScopeGuard.h"
#include "platform/CodePage.h"
#include "qern/src/QERNExceptionReports.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNProxy.h"
#include "qern/src/QERNTexts.h"
#include "qern/src/QERNValues.h"
#include "qern/src/QERNVersions.h"

namespace vd {

namespace {

// The byte that opens a server answer. After an error byte comes a string with the error text,
// which has to be read as well or the next read would start in the middle of it.
constexpr std::uint8_t kConfirmationOk = 1;
constexpr std::uint8_t kConfirmationWait = 2;
constexpr std::uint8_t kConfirmationError = 0;
// Lengths 0 to 253 are sent as themselves in one byte, so these two values are free to act as
// markers in the same place.
constexpr std::uint8_t kNulStringMarker = 254;
constexpr std::uint8_t kLongStringMarker = 255;
// Reading compares with the true value alone: 5 and every other byte come out as false.
constexpr std::uint8_t kBooleanTrue = 1;
constexpr std::uint8_t kBooleanFalse = 5;
// A long string grows by at most this much ahead of the bytes that arrived.
constexpr std::int64_t kLongStringPiece = 1 << 20;

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 127 may have.
bool sameAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The decimal number of the whole text, trimmed; false when it is none.
bool parseNumber(std::string_view text, std::int64_t& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // std::from_chars accepts a minus sign but no plus sign, so the plus is taken off by hand.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  // The whole text must be used up: "12" gives 12, while "12a" stops at the letter and is refused,
  // as is a number beyond 64 bits. Callers must go by the result, since value may have been set
  // even when the answer is false.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Released connectors stay here until the process ends: another thread may still hold and call them.
std::mutex& releasedLock() {
  // Allocated and not freed, so the lock outlives static destruction and a thread still running at
  // exit finds it intact.
  static auto* const lock = new std::mutex;
  return *lock;
}
std::vector<TQERNConnector*>& releasedConnectors() {
  static auto* const connectors = new std::vector<TQERNConnector*>;
  return *connectors;
}

// Answers an empty text when no stack can be taken, so that collecting a diagnostic cannot make
// the removal of a connector fail.
std::string callStackText() {
  try {
    const std::unique_ptr<TStringList> stack = QERNgetCurrentCallStact();
    return stack ? stack->Text() : std::string();
  } catch (...) {
    return {};
  }
}

}  // namespace

// ---- Texts and server errors ----------------------------------------------------------------------------

std::string QERNStateText(int state, std::string_view host) {
  switch (state) {
    case qcsDisconnected: return "Disconnected";
    case qcsConnecting: return formatQERNText("Connecting to %s", {host});
    case qcsAuthorizing: return formatQERNText("Authorizing on %s", {host});
    case qcsLoginFailed: return "Login failed";
    case qcsUploadingChanges: return "Uploading changes";
    case qcsSynchronizing: return "Synchronizing";
    case qcsConnected:
    case qcsConnected2: return "Connected";
    case qcsTransferring: return "Transferring";
    default: return {};
  }
}

// Translates the server's error numbering into the client's: server number 4 becomes 6, for
// example. Numbers without a case, such as 1 or 11, become 5; code 0 is used by
// makeQERNServerException for texts that carry no number.
std::uint8_t QERNServerErrorCode(std::int64_t serverNumber) {
  switch (serverNumber) {
    case 2: return 4;
    case 3: return 3;
    case 4: return 6;
    case 5: return 1;
    case 6: return 2;
    case 7: return 9;
    case 8: return 10;
    case 9: return 12;
    case 10: return 13;
    default: return 5;
  }
}

// Splits a text of the form number, colon, message. "3:Record locked" gives the message "Record
// locked" with code 3; "Error: failed" has no number before the colon, so the whole text is kept
// with code 0, and so is one whose number is zero or negative.
QERNServerException makeQERNServerException(const std::string& text) {
  const std::size_t colon = text.find(':');
  std::int64_t number = 0;
  if (colon != std::string::npos && parseNumber(std::string_view(text).substr(0, colon), number) && number > 0) {
    return QERNServerException(text.substr(colon + 1), QERNServerErrorCode(number));
  }
  return QERNServerException(text, 0);
}

// ---- TQERNConnectorContainer ----------------------------------------------------------------------------

TQERNConnectorContainer::TQERNConnectorContainer() : ownerThreadId_(std::this_thread::get_id()) {}

TQERNConnectorContainer::~TQERNConnectorContainer() {
  // The connectors hear of it first and drop their reference; then each is ended.
  beforeDestruction();
  // The list is copied and emptied under the connectors lock, but the connectors are ended outside
  // it. A connector's destructor takes the global lock and then, in removeConnector, this one;
  // ending connectors with this lock held would take the two in the opposite order.
  try {
    std::vector<TQERNConnector*> listed;
    {
      const TConnectorsGuard guard(*this);
      for (int i = 0; i < connectors_.count(); ++i) {
        if (auto* connector = static_cast<TQERNConnector*>(connectors_.item(i))) listed.push_back(connector);
      }
      connectors_.clear();
    }
    for (TQERNConnector* connector : listed) terminateConnector(connector);
  } catch (...) {
    reportExceptionTakeCurrent();
  }
}

void TQERNConnectorContainer::addConnector(TQERNConnector* connector) {
  const TConnectorsGuard guard(*this);
  if (connectors_.indexOf(connector) < 0) connectors_.add(connector);
}

// Called both when a connector is released and when it is destroyed. In debug mode the call stack
// of the first removal is kept, so that isListed can show where a connector was given up when
// somebody uses it later.
void TQERNConnectorContainer::removeConnector(TQERNConnector* connector) {
  const TConnectorsGuard guard(*this);
  connectors_.remove(connector);
  if (isDebugMode() && connector != nullptr && released_.indexOf(connector) < 0) {
    released_.add(connector);
    releaseStacks_[connector] = callStackText();
  }
}

// Answers whether the container still holds the connector; null is never listed. With report set,
// debug mode also says why not: either the connector was removed earlier, with the stack of that
// removal, or it was never added.
bool TQERNConnectorContainer::isListed(TQERNConnector* connector, bool report) {
  const TConnectorsGuard guard(*this);
  const bool listed = connector != nullptr && connectors_.indexOf(connector) >= 0;
  if (!listed && report && isDebugMode()) {
    // Entries of connectors destroyed since are dropped first: their addresses may be in use again.
    for (auto it = releaseStacks_.begin(); it != releaseStacks_.end();) {
      it = released_.indexOf(it->first) < 0 ? releaseStacks_.erase(it) : std::next(it);
    }
    if (auto it = releaseStacks_.find(connector); it != releaseStacks_.end()) {
      QERNreportInconsistency("QERN: This connector was released 2x\r\n" + it->second);
    } else {
      QERNreportInconsistency("QERN: This connector wasn't ever listed!");
    }
  }
  return listed;
}

// Does nothing here, so ensureConnected on such a container answers false for a connector that is
// not connected. The pointer comes by reference so that a login which gives up the connector can
// clear it; ensureConnected checks for that.
void TQERNConnectorContainer::loginConnector(TQERNConnector*& /*connector*/) {}

void TQERNConnectorContainer::connectorStateChanged(TQERNConnector* /*connector*/, int /*state*/,
                                                    const std::string& /*text*/) {}

void TQERNConnectorContainer::saveProxySettings(const std::string& /*host*/) {}

namespace {

// All four values count, so a refusal no longer applies once the user has corrected the name or
// the password. The proxy type is not compared.
bool sameProxyLogin(const TQERNProxyInfo& a, const TQERNProxyInfo& b) {
  return a.host == b.host && a.port == b.port && a.userName == b.userName && a.password == b.password;
}

}  // namespace

// One refusal is kept: a new one replaces the last, whichever proxy it was for.
void TQERNConnectorContainer::noteProxyLoginRefused(const TQERNProxyInfo& proxy, std::string words,
                                                    std::int32_t subCode) {
  proxyLoginRefusal_.set({proxy, std::move(words), subCode});
}

// Works on one copy of the stored refusal, so proxy, words and code belong together even if
// another thread notes a new one meanwhile. The answer is empty when nothing is noted or the login
// differs, and subCode is then left untouched.
std::string TQERNConnectorContainer::proxyLoginRefusal(const TQERNProxyInfo& proxy, std::int32_t* subCode) const {
  const TProxyLoginRefusal refusal = proxyLoginRefusal_.get();
  if (refusal.words.empty() || !sameProxyLogin(refusal.proxy, proxy)) return {};
  if (subCode != nullptr) *subCode = refusal.subCode;
  return refusal.words;
}

std::string TQERNConnectorContainer::proxyLoginRefusal() const { return proxyLoginRefusal_.get().words; }

// Empty words stand for no refusal, which is what both readers above go by.
void TQERNConnectorContainer::forgetProxyLoginRefusal() { proxyLoginRefusal_.set({}); }

// ---- TQERNConnector: life ------------------------------------------------------------------------------

TQERNConnector::TQERNConnector(TQERNConnectorContainer* container) {
  setContainer(container);
  // A container that is going away takes no new connectors.
  if (TQERNConnectorContainer* owner = this->container()) {
    owner->addConnector(this);
    // Remembered for checkCallingThread, which warns only about connectors made on some other
    // thread.
    createdOnContainerThread_ = std::this_thread::get_id() == owner->ownerThreadId();
  }
}

TQERNConnector::~TQERNConnector() {
  beforeDestruction();
  try {
    // A released connector belongs to the list of released ones until the process ends, and one in
    // process is being used by a read or write. Destroying either is reported, and the destruction
    // then goes on.
    if (released_) {
      QERNreportInconsistency("QERN: CON: Destroying released connector");
    } else if (inProcess_) {
      QERNreportInconsistency("QERN: CON: Destroying inProcess connector");
    }
    // The global lock before the object's own, as destroy notifications take them.
    std::lock_guard global(QERNGlobalLock());
    std::lock_guard own(objectLock());
    if (TQERNConnectorContainer* owner = container()) owner->removeConnector(this);
    setContainer(nullptr);
  } catch (...) {
    reportExceptionTakeCurrent();
  }
}

// Clears the reference when the container goes first, so that container() answers null from then
// on and later calls take their path without a container.
void TQERNConnector::objectDestroyed(TQERNObject* other) {
  if (other != nullptr && other == container_) container_ = nullptr;
  TQERNObject::objectDestroyed(other);
}

TQERNConnectorContainer* TQERNConnector::container() const {
  std::lock_guard guard(QERNGlobalLock());
  return container_;
}

void TQERNConnector::setContainer(TQERNConnectorContainer* container) {
  QERNAssignObjectToSelfObjectVarAndNotify(this, container_, container);
}

void TQERNConnector::markReleased() {
  // Set before the buffers are looked at: a thread that enters a read or write after this sees it and
  // leaves at once; one that is inside keeps its buffers.
  released_ = true;
  // Must come before setContainer(nullptr), after which container() would no longer find the
  // container to be removed from.
  if (TQERNConnectorContainer* owner = container()) owner->removeConnector(this);
  setContainer(nullptr);
  try {
    close();
  } catch (...) {
  }
  // Buffers are given back only when no read or write is under way, since one may be copying from
  // or into them. Swapping with an empty string frees the memory, which clear() would keep for the
  // rest of the process.
  if (!inProcess_) {
    std::lock_guard guard(flushLock_);
    std::string().swap(writeBuffer_);
    std::string().swap(readBlock_);
    readBlockPos_ = 0;
  }
  std::lock_guard guard(releasedLock());
  releasedConnectors().push_back(this);
}

// Takes the caller's pointer away first, so it cannot be used again whatever happens below. Null
// is accepted. An idle, unconnected connector is freed; a busy one is only marked released,
// because another thread may be inside it.
void terminateConnector(TQERNConnector*& connector) {
  TQERNConnector* ending = connector;
  connector = nullptr;
  if (ending == nullptr) return;
  // Starts as true so that a connector whose state cannot be asked is parked rather than freed.
  bool busy = true;
  try {
    busy = ending->inProcess() || ending->isConnected();
  } catch (...) {
  }
  try {
    if (busy) {
      ending->markReleased();
    } else {
      ending->Free();
    }
  } catch (...) {
    reportExceptionTakeCurrent();
  }
}

// ---- Bytes ----------------------------------------------------------------------------------------------

std::int64_t TQERNConnector::readData(void* buffer, std::int64_t count) {
  // Raised before released_ is tested, while markReleased sets released_ before it tests
  // inProcess_. In that order at least one side notices the other: either this read leaves at once
  // or the release keeps the buffers.
  inProcess_ = true;
  if (released_) {
    inProcess_ = false;
    // The small readers ignore the returned count, so the buffer is zeroed for them: on a released
    // connector readByte gives 0, readInteger gives 0 and readRawString gives an empty string. To
    // receiveConfirmation the same 0 means an error.
    if (count > 0) std::memset(buffer, 0, static_cast<std::size_t>(count));
    return -1;
  }
  if (count <= 0) {
    inProcess_ = false;
    return 0;
  }
  try {
    // Pending output always leaves before the connector waits for input.
    flush();
    const std::int64_t got = blockMode_ == 1 ? readBlocked(static_cast<std::uint8_t*>(buffer), count)
                                             : readTransport(buffer, count);
    inProcess_ = false;
    return got;
  } catch (...) {
    leaveAfterFailure();
    throw;
  }
}

// For data where zeros must not pass for content: a released connector, which answers -1, raises
// here as a lost connection does.
void TQERNConnector::readExactly(void* buffer, std::int64_t count) {
  if (readData(buffer, count) != count) throw QERNConnectException(SQERNSocketDisconnected);
}

void TQERNConnector::readPayload(void* buffer, std::int64_t count) {
  if (blockMode_ == 1) {
    // A block comes whole, the protocol around the data with it: the data counts once taken out of it.
    readExactly(buffer, count);
    payloadArrived(count);
    return;
  }
  // Brackets the transfer so that its waiting counts as payload; both ways out must end it, or the
  // connector would go on counting later reads as payload.
  payloadReading(true);
  try {
    readExactly(buffer, count);
  } catch (...) {
    payloadReading(false);
    throw;
  }
  payloadReading(false);
}

// Runs while an exception is on its way to the caller. Whatever the check itself raises is
// dropped, so the first failure is the one that gets reported.
void TQERNConnector::leaveAfterFailure() noexcept {
  inProcess_ = false;
  try {
    checkAfterFailure();
  } catch (...) {
  }
}

// A short count means the line has ended, so callers get either all the bytes or an exception.
std::int64_t TQERNConnector::readTransport(void* buffer, std::int64_t count) {
  const std::int64_t got = readRaw(buffer, count);
  if (got < count) {
    if (isDebugMode()) QERNreportInconsistency("QERN: CON: incorect count of bytes");
    throw QERNConnectException(SQERNSocketDisconnected);
  }
  return got;
}

// A request may span blocks. With 3 bytes left and 8 wanted, it copies 3, fetches the next block
// and copies 5 from that. An empty block just leads to another round.
std::int64_t TQERNConnector::readBlocked(std::uint8_t* buffer, std::int64_t count) {
  std::int64_t done = 0;
  while (done < count) {
    if (readBlockPos_ >= readBlock_.size()) {
      readNextBlock();
      continue;
    }
    const auto n = std::min<std::int64_t>(count - done, static_cast<std::int64_t>(readBlock_.size() - readBlockPos_));
    std::memcpy(buffer + done, readBlock_.data() + readBlockPos_, static_cast<std::size_t>(n));
    readBlockPos_ += static_cast<std::size_t>(n);
    done += n;
  }
  return done;
}

// A block starts with a compression flag and a two-byte length, high byte first; a compressed one
// adds two bytes with the length after inflating. The bytes 0, 1, 2 announce 258 uncompressed
// bytes. The old block is dropped first, so a failure leaves no stale bytes to be read again.
void TQERNConnector::readNextBlock() {
  readBlock_.clear();
  readBlockPos_ = 0;
  std::uint8_t header[3];
  readTransport(header, 3);
  const bool compressed = header[0] != 0;
  const std::size_t length = static_cast<std::size_t>(header[1]) << 8 | header[2];
  std::size_t plainLength = length;
  if (compressed) {
    std::uint8_t word[2];
    readTransport(word, 2);
    plainLength = static_cast<std::size_t>(word[0]) << 8 | word[1];
  }
  std::string payload(length, '\0');
  if (length > 0) readTransport(payload.data(), static_cast<std::int64_t>(length));
  if (!compressed) {
    readBlock_ = std::move(payload);
    return;
  }
  // The announced length bounds the output: a block that inflates to more or less is refused.
  std::string plain(plainLength, '\0');
  // Holds the room available on the way in and the bytes actually produced on the way out, hence
  // the comparison with plainLength afterwards.
  uLongf produced = static_cast<uLongf>(plainLength);
  const int result = ::uncompress(reinterpret_cast<Bytef*>(plain.data()), &produced,
                                  reinterpret_cast<const Bytef*>(payload.data()), static_cast<uLong>(length));
  if (result != Z_OK || produced != plainLength) throw QERNException(SQERNInvalidProtocolData);
  readBlock_ = std::move(plain);
}

void TQERNConnector::writeData(const void* buffer, std::int64_t count) {
  inProcess_ = true;
  if (released_ || count <= 0) {
    inProcess_ = false;
    return;
  }
  // Set before the write, because without block mode writeBuffer_ stays empty and this flag is all
  // that tells flush there is something to push out.
  dirty_ = true;
  try {
    if (blockMode_ == 1) {
      writeBlocked(static_cast<const std::uint8_t*>(buffer), count);
    } else {
      writeRaw(buffer, count);
    }
    inProcess_ = false;
  } catch (...) {
    leaveAfterFailure();
    throw;
  }
}

void TQERNConnector::writeBlocked(const std::uint8_t* data, std::int64_t count) {
  if (writeBuffer_.capacity() < static_cast<std::size_t>(kQERNBlockBufferSize)) {
    writeBuffer_.reserve(static_cast<std::size_t>(kQERNBlockBufferSize));
  }
  while (count > 0) {
    const auto room = kQERNBlockBufferSize - static_cast<std::int64_t>(writeBuffer_.size());
    // Data larger than the free room is cut: the buffer is filled to the brim and sent, and the
    // loop goes on with the rest in the emptied buffer. What is left stays until flush or the next
    // full buffer.
    const auto n = std::min(room, count);
    writeBuffer_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
    data += n;
    count -= n;
    // A full buffer leaves at once as one block.
    if (static_cast<std::int64_t>(writeBuffer_.size()) == kQERNBlockBufferSize) {
      std::lock_guard guard(flushLock_);
      sendBufferedBlock();
    }
  }
}

bool TQERNConnector::hasDataToSend() const { return dirty_ || !writeBuffer_.empty(); }

// The caller holds flushLock_, as both writeBlocked and flush do. Does nothing outside block mode
// or with an empty buffer.
void TQERNConnector::sendBufferedBlock() {
  if (blockMode_ != 1 || writeBuffer_.empty()) return;
  const std::size_t n = writeBuffer_.size();
  std::string frame;
  std::string packed;
  bool compressed = false;
  // Short blocks go uncompressed, and so do those where compression saves no more than the
  // threshold. If compress2 fails, the block simply goes out plain.
  if (static_cast<std::int64_t>(n) > kQERNCompressThreshold) {
    uLongf packedLength = ::compressBound(static_cast<uLong>(n));
    packed.resize(packedLength);
    if (::compress2(reinterpret_cast<Bytef*>(packed.data()), &packedLength,
                    reinterpret_cast<const Bytef*>(writeBuffer_.data()), static_cast<uLong>(n), 9) == Z_OK &&
        static_cast<std::int64_t>(packedLength) + kQERNCompressThreshold < static_cast<std::int64_t>(n)) {
      packed.resize(packedLength);
      compressed = true;
    }
  }
  const std::string& payload = compressed ? packed : writeBuffer_;
  // The frame has two bytes for the length, so 65535 is the limit. The buffer is emptied before
  // raising, otherwise the next flush would run into the same block again.
  if (payload.size() > 0xFFFF) {
    writeBuffer_.clear();
    throw QERNException(SQERNBufferTooBig);
  }
  // Five bytes is the longest header: flag, length and, when compressed, the plain length. A plain
  // block of 300 bytes starts with 0, 1, 44, since 300 is 1 * 256 + 44.
  frame.reserve(payload.size() + 5);
  frame += static_cast<char>(compressed ? 1 : 0);
  frame += static_cast<char>(payload.size() >> 8);
  frame += static_cast<char>(payload.size() & 0xFF);
  if (compressed) {
    frame += static_cast<char>(n >> 8);
    frame += static_cast<char>(n & 0xFF);
  }
  frame += payload;
  // Only after payload has been copied into the frame, since payload may be writeBuffer_ itself.
  // Emptied before the write, so a block that failed halfway is not sent a second time.
  writeBuffer_.clear();
  writeRaw(frame.data(), static_cast<std::int64_t>(frame.size()));
}

// Answers true only when something was sent. False covers nothing to send, no connection and a
// failed send; the failure is not raised here, and dirty_ then stays set.
bool TQERNConnector::flush() {
  if (!hasDataToSend() || !isConnected()) return false;
  std::lock_guard guard(flushLock_);
  try {
    sendBufferedBlock();
    flushTransport();
    dirty_ = false;
    return true;
  } catch (...) {
    try {
      checkAfterFailure();
    } catch (...) {
    }
    return false;
  }
}

// Any non-empty "compression" value in the hello turns block mode on. The read buffer is emptied
// so that the next read starts with a block header.
void TQERNConnector::initCompression() {
  if (!getServerParam("compression", "").empty()) {
    blockMode_ = 1;
    flush();
    readBlock_.clear();
    readBlockPos_ = 0;
  } else {
    blockMode_ = 0;
  }
}

// At the end of the stream it delivers one zero byte instead of nothing. A one-byte read there
// gets 0, which as a string length means an empty string; a longer request sees a count of 1 and
// so comes up short.
std::int64_t readRawFromStream(TStream& stream, void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  if (stream.Position() >= stream.Size()) {
    *static_cast<std::uint8_t*>(buffer) = 0;
    return 1;
  }
  stream.ReadBuffer(buffer, count);
  return count;
}

// ---- Wire values ----------------------------------------------------------------------------------------

void TQERNConnector::writeByte(std::uint8_t value) { writeData(&value, 1); }

std::uint8_t TQERNConnector::readByte() {
  std::uint8_t value = 0;
  readData(&value, 1);
  return value;
}

// High byte first, as in every number of this protocol: 258 goes out as 1, 2.
void TQERNConnector::writeWord(std::uint16_t value) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  writeData(bytes, 2);
}

std::uint16_t TQERNConnector::readWord() {
  std::uint8_t bytes[2] = {};
  readData(bytes, 2);
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

std::int32_t TQERNConnector::readInteger() {
  std::uint8_t bytes[4] = {};
  readData(bytes, 4);
  // Put together unsigned, because shifting a byte above 127 into the sign bit of an int is not
  // reliable. The bytes 255, 255, 255, 254 become -2.
  const std::uint32_t value = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
                              static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
  return static_cast<std::int32_t>(value);
}

void TQERNConnector::writeBoolean(bool value) { writeByte(value ? kBooleanTrue : kBooleanFalse); }

bool TQERNConnector::readBoolean() { return readByte() == kBooleanTrue; }

// With raw set the bytes go out as they are. Otherwise, for a UTF-8 server, wide text is turned
// into UTF-8, and other text with bytes above 127 is reported and converted from the default code
// page; pure ASCII needs nothing. The length limit is checked after the conversion because that
// can make the text longer.
void TQERNConnector::writeString(std::string_view text, bool raw) {
  std::string prepared;
  if (!raw && textEncoding().utf8) {
    if (isQERNWide(text)) {
      prepared = platform::fromWide(QERNWideToWide(text), platform::CP_UTF8);
      text = prepared;
    } else if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 127; })) {
      QERNReportIncorrectConvertOfUTF();
      prepared = platform::fromWide(platform::toWide(text), platform::CP_UTF8);
      text = prepared;
    }
  }
  if (static_cast<std::int64_t>(text.size()) > kQERNMaxStringLength) throw QERNException(SQERNTooLongString);
  if (isQERNNul(text)) {
    writeByte(kNulStringMarker);
    return;
  }
  // A text of 253 bytes gets the single byte 253. One of 254 already needs the long form 255, 0,
  // 254, as 254 alone would read as the NUL string.
  std::uint8_t header[3] = {static_cast<std::uint8_t>(text.size())};
  std::int64_t headerSize = 1;
  if (text.size() > 253) {
    header[0] = kLongStringMarker;
    header[1] = static_cast<std::uint8_t>(text.size() >> 8);
    header[2] = static_cast<std::uint8_t>(text.size());
    headerSize = 3;
  }
  writeData(header, headerSize);
  writeData(text.data(), static_cast<std::int64_t>(text.size()));
}

// Gives the bytes without decoding them. The NUL string has its own marker and so stays distinct
// from an empty text, which arrives as length 0.
std::string TQERNConnector::readRawString() {
  const std::uint8_t first = readByte();
  if (first == kNulStringMarker) return kQERNNulString;
  const std::size_t length = first == kLongStringMarker ? readWord() : first;
  std::string text(length, '\0');
  if (length > 0) readData(text.data(), static_cast<std::int64_t>(length));
  return text;
}

// Text that holds wide characters under the server's encoding is kept in the internal wide form,
// the one writeString recognises and turns back into UTF-8; other text is passed on byte for byte.
std::string TQERNConnector::readString() {
  std::string text = readRawString();
  if (hasWideStringChar(textEncoding(), std::string_view(text))) {
    return encodeQERNWide(platform::toWide(text, platform::CP_UTF8));
  }
  return text;
}

std::u16string TQERNConnector::readWideString() {
  const std::string text = readRawString();
  if (hasWideStringChar(textEncoding(), std::string_view(text))) return platform::toWide(text, platform::CP_UTF8);
  return platform::toWide(text);
}

// Sends UTF-8 whatever the server's encoding is; raw keeps writeString from converting the result
// a second time.
void TQERNConnector::writeWideString(std::u16string_view text) {
  writeString(platform::fromWide(text, platform::CP_UTF8), true);
}

void TQERNConnector::writeIntAsString(std::int64_t value) { writeString(std::to_string(value), true); }

// Text that is no number reads as 0, so a caller cannot tell it from a real zero.
// readInt32AsString is the strict counterpart that raises.
std::int64_t TQERNConnector::readIntAsString() {
  std::int64_t value = 0;
  return parseNumber(readRawString(), value) ? value : 0;
}

std::string TQERNConnector::readLongString() {
  const std::int32_t length = readInteger();
  if (released_) return {};
  if (length < 0) throw QERNException(SQERNInvalidProtocolData);
  std::string text;
  std::int64_t done = 0;
  // A length of 2,500,000 is read as 1,048,576, again 1,048,576 and then 402,848 bytes. Memory
  // thus follows the data that came in, and a wrong length cannot claim up to 2 GB at once.
  while (done < length) {
    const std::int64_t piece = std::min<std::int64_t>(length - done, kLongStringPiece);
    text.resize(static_cast<std::size_t>(done + piece));
    readData(text.data() + done, piece);
    done += piece;
  }
  return text;
}

void TQERNConnector::writeParam(std::string_view name, std::string_view value) {
  writeString(name);
  writeString(value);
}

// Also stores the text as the last error, from which raiseLastError can build the exception later.
std::string TQERNConnector::readErrorText() {
  std::string text = readString();
  setLastError(text, "QERNServerException");
  return text;
}

// Any byte but 1 counts as a failure followed by an error text. Nothing is raised; the caller may
// do so with raiseLastError.
bool TQERNConnector::readResult() {
  if (readByte() == kConfirmationOk) return true;
  readErrorText();
  return false;
}

// Raises on the error byte only; every other value, the wait byte included, goes back to the
// caller to interpret.
std::uint8_t TQERNConnector::readStatus() {
  const std::uint8_t status = readByte();
  if (status == kConfirmationError) throw makeQERNServerException(readErrorText());
  return status;
}

void TQERNConnector::raiseLastError() { throw makeQERNServerException(lastError()); }

// Wait bytes may come any number of times before the real answer. For 2, 2, 1 the wait hook is
// called with true twice, then with false once, and the result is 1. Without raiseOnError a server
// error is reported and answered as 0.
std::uint8_t TQERNConnector::receiveConfirmation(bool raiseOnError) {
  bool waited = false;
  for (;;) {
    const std::uint8_t value = readByte();
    if (value == kConfirmationWait) {
      waited = true;
      serverAsksToWait(true);
      continue;
    }
    if (waited) serverAsksToWait(false);
    if (value == kConfirmationOk) return kConfirmationOk;
    if (value == kConfirmationError) {
      const std::string text = readErrorText();
      if (raiseOnError) throw makeQERNServerException(text);
      QERNreportInconsistency("QERN: Error in com: " + text);
      return kConfirmationError;
    }
    // An unknown byte means the two sides no longer agree on where they are in the stream, so the
    // connection is dropped rather than read further.
    const std::string message = SQERNWrongConfirmation + std::to_string(value) + ")";
    QERNreportInconsistency("QERN: " + message);
    disconnect();
    throw QERNServerException(message);
  }
}

// ---- Session --------------------------------------------------------------------------------------------

void TQERNConnector::quit() {
  writeString("QUIT");
  // In block mode the command is still in the buffer at this point; without the flush the line
  // would close before it left.
  flush();
  disconnect();
}

void TQERNConnector::disconnect() {
  // Decided under the connector lock; the listeners hear of it and the line closes outside the locks, so
  // that a listener may wait for another thread.
  bool mine = false;
  if (TQERNConnectorContainer* owner = container()) {
    const auto guard = owner->lockConnectors();
    mine = owner->isListed(this, false) && !released_;
  } else {
    // Not in any container's hands: nothing decides for it but its own state.
    mine = !released_;
  }
  // A released connector was already closed by markReleased, so a late call neither closes it
  // again nor tells the listeners.
  if (!mine) return;
  setState(qcsDisconnected);
  loggedIn_ = false;
  close();
}

void TQERNConnector::setState(int state) {
  // States from 10 to 100 are passing notices: listeners hear of them, but state_ keeps its value,
  // so getStateText goes on describing the lasting state.
  const bool passing = state >= 10 && state <= 100;
  // Without a live connection only connecting and the passing states are let through; any other,
  // such as connected, is turned into disconnected.
  if (state != qcsConnecting && !passing && !isConnected()) state = qcsDisconnected;
  if (state == qcsDisconnected) loggedIn_ = false;
  if (state == qcsConnected || state == qcsConnected2) dirty_ = false;
  if (state == state_) return;
  if (state < 10) state_ = state;
  notifyState(state);
}

// Works on copies of the handlers, so one may be replaced while it runs. The client handler takes
// the place of the container's notification, whereas the extra handler is called in addition to
// either.
void TQERNConnector::notifyState(int state) {
  const TStateEvent client = onClientState_.get();
  const TStateEvent extra = onExtraState_.get();
  TQERNConnectorContainer* owner = container();
  const std::string text = QERNStateText(state, owner != nullptr ? owner->currentHost() : std::string());
  if (client) {
    client(this, state, text);
  } else if (owner != nullptr) {
    owner->connectorStateChanged(this, state, text);
  }
  if (extra) extra(this, state, text);
}

std::string TQERNConnector::getStateText() const {
  TQERNConnectorContainer* owner = container();
  return QERNStateText(state_, owner != nullptr ? owner->currentHost() : std::string());
}

// An unset kind counts as "auth", which also makes readServerHello adopt the server's encoding for
// it.
std::string TQERNConnector::getConnectionKind() const {
  std::string kind = connectionKind_.get();
  return kind.empty() ? "auth" : kind;
}

std::string TQERNConnector::getServerParam(std::string_view name, std::string_view defaultValue) const {
  return helloParams_.getParamU(name, defaultValue);
}

void TQERNConnector::readServerHello() {
  setState(qcsUploadingChanges);
  // Parameters of an earlier hello are dropped first, or values this server does not send would
  // seem to be its own. initCompression has to follow directly on the loading, since it decides
  // how the next bytes are read.
  helloParams_.Clear();
  helloParams_.loadFromStream(*this);
  initCompression();

  std::string version = getServerParam("version", "");
  std::string subVersion;
  // A version may carry its subversion: "12:345" gives version "12" and subversion 345. Without a
  // colon the separate parameter is used, and a subversion that is no number or does not fit an
  // int becomes 0.
  if (const std::size_t colon = version.find(':'); colon != std::string::npos) {
    subVersion = version.substr(colon + 1, 255);
    version.erase(colon);
  } else {
    subVersion = getServerParam("subversion", "");
  }
  std::int64_t number = 0;
  serverSubVersion_ = parseNumber(subVersion, number) && number >= INT32_MIN && number <= INT32_MAX
                          ? static_cast<int>(number)
                          : 0;
  const std::string dataVersion = getServerParam("dataVersion", "");
  const std::string download = getServerParam("applicationDownload", "");

  // Only "db" and "auth" connections take over the server's encoding. When the parameter is
  // missing, the encoding set before stays.
  if (helloParams_.hasParam("serverDefaultCodePage")) {
    const std::string kind = getConnectionKind();
    if (sameAscii(kind, "db") || sameAscii(kind, "auth")) {
      const bool utf8 = sameAscii(getServerParam("serverDefaultCodePage", ""), "UTF8");
      if (!utf8 && textEncoding().utf8) QERNreportInconsistency("QERN: invalidating UTF8 engine!");
      setTextEncoding({utf8});
    }
  }

  if (version != kQERNProtocolVersion) {
    invalidVersion(formatQERNText(SQERNServerVersionMismatch, {version, kQERNProtocolVersion}), version, download,
                   dataVersion);
  }
  // Compared only when both sides name a data version; an empty one on either side passes.
  const std::string& clientDataVersion = QERNApplication().dataVersion;
  if (!clientDataVersion.empty() && !dataVersion.empty() && dataVersion != clientDataVersion) {
    invalidVersion(formatQERNText(SQERNServerDataVersionMismatch, {dataVersion, clientDataVersion}), version,
                   download, dataVersion);
  }
  setState(qcsConnected);
}

// ---- Threads, proxy, login ------------------------------------------------------------------------------

void TQERNConnector::checkCallingThread() {
  // Complains when a connector made on another thread is called from the container's own thread.
  // It does so once per connector, and the report itself appears in debug mode only.
  if (createdOnContainerThread_ || threadWarned_ || QERNApplicationTerminating()) return;
  TQERNConnectorContainer* owner = container();
  if (owner == nullptr || std::this_thread::get_id() != owner->ownerThreadId()) return;
  if (isDebugMode()) QERNreportInconsistency("QERN: Invalid call socket .. out of thread");
  threadWarned_ = true;
}

void TQERNConnector::stopWith(std::stop_token stop) {
  // The old callback is removed before the new one is set, so a stop requested through the earlier
  // token no longer reaches this connector.
  outerStop_.reset();
  // Constructed on a stop that was requested already, the callback stops the connector at once.
  outerStop_.emplace(std::move(stop), TQERNRequestStop{stop_});
}

void TQERNConnector::detectProxy(const std::string& host, const std::string& port) {
  TQERNConnectorContainer* owner = container();
  if (owner == nullptr || detectingProxy_ || !owner->useSystemProxy() || stopped()) return;
  // One step of the connect: every lookup of it ends by the step's deadline. A stop during a lookup leaves it
  // behind and decides nothing; a name not looked up in time counts as not local, as one that does not exist.
  const auto started = std::chrono::steady_clock::now();
  const THostLookupBound bound{stopToken(), started + connectStepTime()};
  bool told = false;
  // Tells the waiting time of the lookups exactly once: at the explicit call before the connect,
  // or through the scope guard on an early return.
  const auto lookedUp = [&] {
    if (told) return;
    told = true;
    const auto now = std::chrono::steady_clock::now();
    connectStepWaited(now - started, now >= bound.deadline);
  };
  TScopeGuard tellOnExit(lookedUp);
  if (isInLocalNetwork(host, bound) || stopped()) return;
  TQERNSystemProxyInfo system;
  if (!GetDefaultProxyInfo(system)) return;
  if (isProxyBypassed(host, system.bypassList, bound) || stopped()) return;
  const TQERNProxyEntry& entry = system.entries[kProxyEntryHttp];
  // A proxy that itself lies in the local network is not taken over, nor is anything stored when
  // no HTTP proxy is set.
  if (entry.host.empty() || isInLocalNetwork(entry.host, bound) || stopped()) return;
  // The connect below counts its own waits.
  lookedUp();
  useProxy_ = true;
  // The container holds no proxy yet, so this attempt goes direct; it must not detect again.
  detectingProxy_ = true;
  // The outcome of this attempt does not matter here: the proxy is stored afterwards either way.
  // Swallowing the exception also makes sure that detectingProxy_ is reset.
  try {
    connect(host, port, false);
  } catch (...) {
  }
  detectingProxy_ = false;
  // Starts from the container's present settings, so fields not set here, such as user name and
  // password, are kept. A missing port becomes an empty string, not "0".
  TQERNProxyInfo info = owner->proxyInfo();
  info.host = entry.host;
  info.port = entry.port > 0 ? std::to_string(entry.port) : std::string();
  info.type = TQERNProxyInfo::kTypeHttp;
  owner->setProxyInfo(std::move(info));
}

bool TQERNConnector::ensureConnected() {
  try {
    if (isConnected()) return true;
    TQERNConnectorContainer* owner = container();
    if (owner == nullptr) return false;
    // A local copy, because the login may clear or exchange the pointer it is given; the answer is
    // then about the connector that came back. Any exception on the way counts as not connected.
    TQERNConnector* self = this;
    owner->loginConnector(self);
    return self != nullptr && self->isConnected();
  } catch (...) {
    return false;
  }
}

}  // namespace vd

/*
 * Moves bytes between a connected socket and the protocol's wire values. Input goes from recv() or
 * SSL_read() into a raw buffer, in block mode on from there into a block buffer, and then to the
 * read methods. The write methods append to pending output, which flush() frames in block mode and
 * passes to sendAll(). Reading values flushes first, so that a client waiting for an answer gets
 * it before the server blocks. Broken lines surface as EQernLineClosed, bad blocks and oversized
 * strings as EQernProtocolError.
 */
#include "tools/qernserver/QernServerLine.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace vd::test {

namespace {

constexpr std::size_t kReadPiece = 65536;

// Reports the oldest queued error and empties the queue, so callers clear the queue before an
// operation to keep stale entries out of its message.
std::string openSslReason() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no detail";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

void appendWord(std::string& out, std::size_t value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

}  // namespace

QernServerLine::QernServerLine(int socket, SSL_CTX* tlsContext) : socket_(socket) {
  if (tlsContext != nullptr) {
    ssl_ = SSL_new(tlsContext);
    if (ssl_ == nullptr || SSL_set_fd(ssl_, socket) != 1) {
      throw EQernLineClosed("QERN test server: TLS set-up failed: " + openSslReason());
    }
  }
}

QernServerLine::~QernServerLine() { close(false); }

void QernServerLine::acceptTls() {
  if (ssl_ == nullptr) return;
  ERR_clear_error();
  if (SSL_accept(ssl_) != 1) throw EQernLineClosed("TLS handshake failed: " + openSslReason());
}

std::string QernServerLine::tlsVersion() const { return ssl_ != nullptr ? SSL_get_version(ssl_) : ""; }

// Appends whatever one receive delivers, at most 65,536 bytes, and returns false when the peer has
// ended the line. Callers loop until they have enough.
bool QernServerLine::fillRaw() {
  if (rawPos_ == rawIn_.size()) {
    rawIn_.clear();
    // Consumed bytes are cut off only once more than 65,536 have gathered, so that small reads do
    // not shift the buffer each time.
    rawPos_ = 0;
  } else if (rawPos_ > kReadPiece) {
    rawIn_.erase(0, rawPos_);
    rawPos_ = 0;
  }
  char piece[kReadPiece];
  for (;;) {
    if (socket_ < 0) throw EQernLineClosed("the line is closed");
    long got;
    if (ssl_ != nullptr) {
      // SSL_get_error() also looks at this thread's error queue, so a leftover entry could make it
      // misjudge the result.
      ERR_clear_error();
      int n = SSL_read(ssl_, piece, sizeof piece);
      if (n > 0) {
        got = n;
      } else {
        int error = SSL_get_error(ssl_, n);
        if (error == SSL_ERROR_ZERO_RETURN) return false;
        // A peer that drops the connection without a TLS close alert can show up this way; it
        // counts as an end of the line, not as an error.
        if (error == SSL_ERROR_SYSCALL && errno == 0) return false;
        throw EQernLineClosed("TLS read failed: " + openSslReason());
      }
    } else {
      got = ::recv(socket_, piece, sizeof piece, 0);
      if (got == 0) return false;
      if (got < 0) {
        if (errno == EINTR) continue;
        throw EQernLineClosed(std::string("read failed: ") + std::strerror(errno));
      }
    }
    rawIn_.append(piece, static_cast<std::size_t>(got));
    return true;
  }
}

std::string QernServerLine::takeRaw(std::size_t count) {
  while (rawIn_.size() - rawPos_ < count) {
    if (!fillRaw()) throw EQernLineClosed("the client closed the line in the middle of a value");
  }
  std::string out = rawIn_.substr(rawPos_, count);
  rawPos_ += count;
  return out;
}

// Reads one block: a flag byte, the payload length and, if the flag is not 0, the inflated length,
// then the payload. An end of the line before the flag byte returns false; one inside the block
// makes takeRaw() throw.
bool QernServerLine::nextBlock() {
  if (rawPos_ == rawIn_.size() && !fillRaw()) return false;
  const auto flag = static_cast<unsigned char>(takeRaw(1)[0]);
  const std::string lengthBytes = takeRaw(flag != 0 ? 4 : 2);
  auto word = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(lengthBytes[at])) << 8 |
           static_cast<unsigned char>(lengthBytes[at + 1]);
  };
  std::string payload = takeRaw(word(0));
  if (flag != 0) {
    const std::size_t expected = word(2);
    std::string plain(expected, '\0');
    uLongf plainLength = static_cast<uLongf>(expected);
    const int result = ::uncompress(reinterpret_cast<Bytef*>(plain.data()), &plainLength,
                                    reinterpret_cast<const Bytef*>(payload.data()),
                                    static_cast<uLong>(payload.size()));
    // Both checks are needed: uncompress() also succeeds when the data inflates to less than
    // announced.
    if (result != Z_OK || plainLength != expected) {
      throw EQernProtocolError("a compressed block does not inflate to its announced length");
    }
    payload = std::move(plain);
  }
  blockIn_ = std::move(payload);
  blockPos_ = 0;
  return true;
}

bool QernServerLine::waitForInput() {
  flush();
  if (!blockMode_) return rawPos_ < rawIn_.size() || fillRaw();
  // A loop, because a block with an empty payload brings no value and the next one has to be
  // fetched.
  while (blockPos_ == blockIn_.size()) {
    if (!nextBlock()) return false;
  }
  return true;
}

std::string QernServerLine::readBytes(std::size_t count) {
  flush();
  if (!blockMode_) return takeRaw(count);
  std::string out;
  out.reserve(count);
  // A value may span blocks, so pieces are collected until the count is reached.
  while (out.size() < count) {
    if (blockPos_ == blockIn_.size()) {
      if (!nextBlock()) throw EQernLineClosed("the client closed the line in the middle of a value");
      continue;
    }
    const std::size_t n = std::min(count - out.size(), blockIn_.size() - blockPos_);
    out.append(blockIn_, blockPos_, n);
    blockPos_ += n;
  }
  return out;
}

std::uint8_t QernServerLine::readByte() { return static_cast<std::uint8_t>(readBytes(1)[0]); }

std::uint16_t QernServerLine::readWord() {
  const std::string bytes = readBytes(2);
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0]) << 8 |
                                    static_cast<unsigned char>(bytes[1]));
}

std::string QernServerLine::readString() {
  const std::uint8_t first = readByte();
  // Length bytes 254 and 255 are markers: 254 has no data after it, 255 is followed by the real
  // length as a word.
  if (first == 254) return std::string(1, '\0');
  return readBytes(first == 255 ? readWord() : first);
}

void QernServerLine::writeByte(std::uint8_t value) { pending_ += static_cast<char>(value); }

void QernServerLine::writeWord(std::uint16_t value) { appendWord(pending_, value); }

void QernServerLine::writeString(std::string_view text) {
  if (text.size() > 0xFFFF) throw EQernProtocolError("a string of more than 65,535 bytes cannot travel");
  // Lengths from 254 on need the long form, as those byte values are markers: 300 bytes travel as
  // 255, 1, 44 and the text.
  if (text.size() <= 253) {
    pending_ += static_cast<char>(text.size());
  } else {
    pending_ += static_cast<char>(255);
    appendWord(pending_, text.size());
  }
  pending_ += text;
}

void QernServerLine::writeNulString() { pending_ += static_cast<char>(254); }

void QernServerLine::writeIntAsString(std::int64_t value) { writeString(std::to_string(value)); }

void QernServerLine::writeLongString(std::string_view bytes) {
  if (bytes.size() > 0xFFFFFFFFu) throw EQernProtocolError("a long string of 4 GiB or more cannot travel");
  const auto n = static_cast<std::uint32_t>(bytes.size());
  // The high word goes first: a length of 70,000 is sent as the words 1 and 4464.
  appendWord(pending_, n >> 16);
  appendWord(pending_, n & 0xFFFF);
  pending_ += bytes;
}

void QernServerLine::writeBytes(std::string_view bytes) { pending_ += bytes; }

void QernServerLine::writeUnframed(std::string_view bytes) {
  // Output gathered earlier must leave first to keep the order on the wire.
  flush();
  sendAll(bytes);
}

// Splits the payload into pieces whose length fits the header's 16-bit word and deflates each on
// its own; an empty payload gives no block.
std::string QernServerLine::framed(std::string_view payload) const {
  std::string out;
  for (std::size_t at = 0; at < payload.size(); at += kMaxBlockPayload) {
    const std::string_view piece = payload.substr(at, kMaxBlockPayload);
    if (piece.size() > 50) {
      uLongf packedLength = ::compressBound(static_cast<uLong>(piece.size()));
      std::string packed(packedLength, '\0');
      // A 1000-byte piece goes out deflated only if it packs to 949 bytes or less; otherwise it
      // falls through to the plain form with flag 0.
      if (::compress2(reinterpret_cast<Bytef*>(packed.data()), &packedLength,
                      reinterpret_cast<const Bytef*>(piece.data()), static_cast<uLong>(piece.size()),
                      9) == Z_OK &&
          packedLength + 50 < piece.size()) {
        out += static_cast<char>(1);
        appendWord(out, packedLength);
        appendWord(out, piece.size());
        out.append(packed, 0, packedLength);
        continue;
      }
    }
    out += static_cast<char>(0);
    appendWord(out, piece.size());
    out += piece;
  }
  return out;
}

void QernServerLine::sendAll(std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (socket_ < 0) throw EQernLineClosed("the line is closed");
    if (ssl_ != nullptr) {
      ERR_clear_error();
      // SSL_write() takes an int length, so each call is limited to 1 MiB and the loop sends the
      // rest.
      const int n = SSL_write(ssl_, bytes.data() + sent, static_cast<int>(std::min<std::size_t>(
                                                             bytes.size() - sent, 1 << 20)));
      if (n <= 0) throw EQernLineClosed("TLS write failed: " + openSslReason());
      sent += static_cast<std::size_t>(n);
    } else {
      // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
      // SIGPIPE that would end the process.
      const long n = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw EQernLineClosed(std::string("write failed: ") + std::strerror(errno));
      }
      sent += static_cast<std::size_t>(n);
    }
  }
}

void QernServerLine::flush() {
  if (pending_.empty()) return;
  // The block mode at this moment decides the framing of everything pending, so output meant for
  // the old mode must be flushed before setBlockMode().
  const std::string wire = blockMode_ ? framed(pending_) : std::move(pending_);
  pending_.clear();
  sendAll(wire);
}

void QernServerLine::flushTrickling(std::chrono::microseconds delay) {
  if (pending_.empty()) return;
  const std::string wire = blockMode_ ? framed(pending_) : std::move(pending_);
  pending_.clear();
  // Framing comes first, so block headers trickle too. Ten bytes on the wire with a 5 ms delay
  // take at least 45 ms.
  for (std::size_t at = 0; at < wire.size(); ++at) {
    if (at > 0) std::this_thread::sleep_for(delay);
    sendAll(std::string_view(wire).substr(at, 1));
  }
}

void QernServerLine::dropMidFrame() {
  const std::string wire = blockMode_ ? framed(pending_) : pending_;
  pending_.clear();
  try {
    // At least one byte is sent if there is any: a 1-byte frame leaves whole, a 9-byte one stops
    // after 4.
    sendAll(std::string_view(wire).substr(0, std::max<std::size_t>(1, wire.size() / 2)));
  } catch (const EQernLineClosed&) {
    // The line is being dropped anyway.
  }
  close(false);
}

void QernServerLine::close(bool orderly) {
  std::lock_guard<std::mutex> guard(socketLock_);
  if (socket_ < 0) return;
  if (ssl_ != nullptr) {
    if (orderly) {
      ERR_clear_error();
      SSL_shutdown(ssl_);
    }
    // SSL_set_fd() leaves the descriptor in the caller's ownership, so freeing the TLS object does
    // not close the socket.
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  ::close(socket_);
  // The value -1 marks the line as closed: later close() and abort() calls do nothing, and reads
  // or writes that need the socket throw.
  socket_ = -1;
  ERR_clear_error();
}

// Only shuts the connection down; the descriptor stays open until close(), so its number cannot be
// reused while the session thread still works with it. The lock keeps close() from releasing it
// between the test and the shutdown.
void QernServerLine::abort() {
  std::lock_guard<std::mutex> guard(socketLock_);
  if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}

}  // namespace vd::test

// One client connection as the test server sees it: the socket (plain or TLS), the optional block layer
// with zlib frames, and the wire values (bytes, big-endian words, length-prefixed strings, decimal numbers).
// Writes gather in a buffer that leaves on flush() and before every read, as the client's do.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace vd::test {

// The test server's errors are its own, so that it shares no code with the client it checks.
// The peer closed the line, or it broke or timed out, in the middle of a value.
class EQernLineClosed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The peer sent bytes that the protocol does not allow here.
class EQernProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class QernServerLine {
 public:
  // Largest payload of one block (the client's write buffer).
  static constexpr std::size_t kMaxBlockPayload = 65530;

  // Takes the connected socket. With a TLS context, acceptTls() must run before anything is read.
  QernServerLine(int socket, SSL_CTX* tlsContext);
  ~QernServerLine();
  QernServerLine(const QernServerLine&) = delete;
  QernServerLine& operator=(const QernServerLine&) = delete;

  // The TLS handshake; raises EQernLineClosed with OpenSSL's reason when it fails.
  void acceptTls();
  bool tls() const { return ssl_ != nullptr; }
  // The TLS version agreed ("TLSv1.2", ...), empty on a plain line.
  std::string tlsVersion() const;

  // Waits for the next value: false when the peer ended the line cleanly before it (pending output is
  // flushed first).
  bool waitForInput();
  std::uint8_t readByte();
  std::uint16_t readWord();
  // A length-prefixed string; the NUL string (byte 254) reads as a one-character string holding 0.
  std::string readString();
  std::string readBytes(std::size_t count);

  void writeByte(std::uint8_t value);
  void writeWord(std::uint16_t value);
  // Length byte 0..253, or 255 and a big-endian word; longer than 65,535 bytes raises EQernProtocolError.
  void writeString(std::string_view text);
  // The single byte 254 that stands for the null value.
  void writeNulString();
  void writeIntAsString(std::int64_t value);
  // A 4-byte big-endian length and the bytes.
  void writeLongString(std::string_view bytes);
  void writeBytes(std::string_view bytes);
  // Writes bytes straight to the line, past the block layer (an HTTP reply).
  void writeUnframed(std::string_view bytes);

  // Sends the pending output: unframed, or in block mode as blocks of at most kMaxBlockPayload bytes,
  // each deflated when that saves more than 50 bytes.
  void flush();
  // Switches the block layer on or off for both directions.
  void setBlockMode(bool on) { blockMode_ = on; }
  bool blockMode() const { return blockMode_; }

  // Sends the pending output as flush() would, one byte at a time with the delay before each after the
  // first: a crawling server.
  void flushTrickling(std::chrono::microseconds delay);
  // Sends the pending output only up to half of its bytes on the wire and closes the line at once: the
  // client sees the line end in the middle of a frame.
  void dropMidFrame();
  // Closes the line; orderly sends the TLS close alert first. Idempotent.
  void close(bool orderly);
  // Callable from any thread: blocked reads and writes of the session end at once.
  void abort();

 private:
  bool fillRaw();
  std::string takeRaw(std::size_t count);
  bool nextBlock();
  std::string framed(std::string_view payload) const;
  void sendAll(std::string_view bytes);

  int socket_;
  SSL* ssl_ = nullptr;
  std::mutex socketLock_;  // socket_ against abort() from another thread
  bool blockMode_ = false;
  std::string rawIn_;
  std::size_t rawPos_ = 0;
  std::string blockIn_;
  std::size_t blockPos_ = 0;
  std::string pending_;
};

}  // namespace vd::test

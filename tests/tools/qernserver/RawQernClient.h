// A tiny QERN client with an encoder of its own, for testing the test server: the bytes it writes and the
// way it reads them are written here again from the wire layout, so that a fault in the server's encoder
// cannot hide behind the same fault on this side.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace vd::test {

struct RawTlsSettings {
  std::filesystem::path caFile;      // the only trusted root
  std::string hostName = "localhost";  // checked against the certificate
  bool allowTls10 = false;           // offer TLS 1.0 at security level 0 (else TLS 1.2 and newer)
};

class RawQernClient {
 public:
  // Connects to 127.0.0.1:port, with TLS when settings are given; raises std::runtime_error when the
  // connection or the handshake fails.
  explicit RawQernClient(std::uint16_t port, const RawTlsSettings* tls = nullptr);
  ~RawQernClient();
  RawQernClient(const RawQernClient&) = delete;
  RawQernClient& operator=(const RawQernClient&) = delete;

  std::string tlsVersion() const;

  void byte(std::uint8_t value) { out_ += static_cast<char>(value); }
  void string(std::string_view text);
  void nul() { byte(254); }
  void word(std::uint16_t value);
  void bytes(std::string_view data) { out_ += data; }
  void flush();
  // Switches both directions to blocks (flag, length, [uncompressed length], payload).
  void setBlockMode(bool on) { blockMode_ = on; }
  // Sends the pending bytes compressed in one block even when that saves nothing.
  void flushCompressed();

  std::uint8_t readByte();
  std::uint16_t readWord();
  std::string readString();
  std::string readBytes(std::size_t count);
  std::string readLongString();
  // Reads until the server closes; true when it did so (rather than sending more).
  bool serverClosed();
  // Blocks read so far in block mode (how many were compressed).
  int compressedBlocksRead() const { return compressedBlocks_; }

 private:
  std::string readRawExact(std::size_t count);
  long receive(char* buffer, std::size_t size);
  void sendRaw(std::string_view data);

  int socket_ = -1;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  bool blockMode_ = false;
  std::string out_;
  std::string block_;
  std::size_t blockAt_ = 0;
  int compressedBlocks_ = 0;
};

using RawParams = std::vector<std::pair<std::string, std::string>>;

// The login parameters a client sends, in its order, for a plain or a challenged password.
RawParams loginParams(const std::string& user, const std::string& password, bool challenged, bool compression);
// Sends them, the empty name and the connection kind; answers the challenge when there is one (with the
// answer computed here independently); returns the login answer.
std::string rawLogin(RawQernClient& client, const RawParams& params, const std::string& kind,
                     const std::string& password = "");
// Reads the hello up to its empty name.
RawParams readHello(RawQernClient& client);

// What the server sent for one DOWNLOAD-style answer.
struct RawDownload {
  std::string total;  // the size text
  std::string content;
  std::string digest;  // 20 raw bytes
  std::uint8_t finalConfirmation = 0;
};
// Reads the answer after a positive first confirmation: size, chunks until the empty one, digest, confirmation.
RawDownload readDownloadAnswer(RawQernClient& client);

// SHA-1 of the data, 20 raw bytes, through OpenSSL.
std::string rawSha1(std::string_view data);

}  // namespace vd::test

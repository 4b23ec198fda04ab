/*
 * A client for talking to a server over the loopback address, plain or through TLS, that encodes
 * and decodes the wire format by hand. Writers such as string() and word() only append to out_;
 * the bytes leave on flush() or flushCompressed(). Every read through readBytes() flushes first,
 * so a queued request goes out before the client waits for its answer. With blockMode_ set,
 * outgoing data is framed and incoming frames are unpacked into block_, from which reads of any
 * size are served. The free functions build login, greeting and download exchanges on top of these
 * calls.
 */
#include "tests/tools/qernserver/RawQernClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <stdexcept>

namespace vd::test {

namespace {

// Upper case matters here: rawLogin() hashes this text again, so other letter case would give a
// different answer. The unsigned loop variable keeps bytes above 127 from becoming negative
// indexes.
std::string hexOf(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (unsigned char b : bytes) {
    text += digits[b / 16];
    text += digits[b % 16];
  }
  return text;
}

// Returns the raw hash bytes, 20 for SHA1. The explicit length keeps zero bytes inside the hash.
std::string digest(const char* name, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), out, &length, EVP_get_digestbyname(name), nullptr);
  return std::string(reinterpret_cast<char*>(out), length);
}

// Bytes 0x01 0x2C give 1 * 256 + 44 = 300. Up to four bytes fit the result.
unsigned bigEndian(std::string_view bytes) {
  unsigned value = 0;
  for (unsigned char b : bytes) value = value << 8 | b;
  return value;
}

}  // namespace

std::string rawSha1(std::string_view data) { return digest("SHA1", data); }

RawQernClient::RawQernClient(std::uint16_t port, const RawTlsSettings* tls) {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket_);
    throw std::runtime_error("connect failed");
  }
  // Bounds each wait for data to five seconds, so a silent server ends a read instead of hanging
  // it. Set before the handshake so that SSL_connect is covered too.
  timeval timeout{5, 0};
  ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (tls == nullptr) return;
  context_ = SSL_CTX_new(TLS_client_method());
  if (tls->allowTls10) {
    // OpenSSL's higher security levels can refuse TLS 1.0 even when the minimum version permits
    // it, so the level is lowered as well.
    SSL_CTX_set_security_level(context_, 0);
    SSL_CTX_set_cipher_list(context_, "DEFAULT:@SECLEVEL=0");
    SSL_CTX_set_min_proto_version(context_, TLS1_VERSION);
  } else {
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
  }
  SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_load_verify_locations(context_, tls->caFile.c_str(), nullptr);
  ssl_ = SSL_new(context_);
  SSL_set_fd(ssl_, socket_);
  // Sends the name to the server during the handshake; the next call is separate and makes
  // certificate verification check that name. Both must precede SSL_connect.
  SSL_set_tlsext_host_name(ssl_, tls->hostName.c_str());
  SSL_set1_host(ssl_, tls->hostName.c_str());
  if (SSL_connect(ssl_) != 1) {
    char reason[256] = "handshake failed";
    if (unsigned long code = ERR_get_error()) ERR_error_string_n(code, reason, sizeof reason);
    ERR_clear_error();
    // The destructor doesn't run when a constructor throws, so everything acquired so far is
    // released here.
    SSL_free(ssl_);
    SSL_CTX_free(context_);
    ::close(socket_);
    throw std::runtime_error(reason);
  }
}

// SSL_set_fd leaves ownership of the descriptor with the client, so the socket is closed
// separately from the TLS objects.
RawQernClient::~RawQernClient() {
  if (ssl_ != nullptr) SSL_free(ssl_);
  if (context_ != nullptr) SSL_CTX_free(context_);
  ::close(socket_);
  ERR_clear_error();
}

std::string RawQernClient::tlsVersion() const { return ssl_ != nullptr ? SSL_get_version(ssl_) : ""; }

// Lengths up to 253 take one byte. 254 is kept free because readString() treats it as a marker, so
// a 254-byte text is sent as 255, 0, 254 and then the text.
void RawQernClient::string(std::string_view text) {
  if (text.size() < 254) {
    byte(static_cast<std::uint8_t>(text.size()));
  } else {
    byte(255);
    word(static_cast<std::uint16_t>(text.size()));
  }
  out_ += text;
}

void RawQernClient::word(std::uint16_t value) {
  byte(static_cast<std::uint8_t>(value >> 8));
  byte(static_cast<std::uint8_t>(value));
}

void RawQernClient::sendRaw(std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // Either call may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a write to
    // a closed connection into an error return instead of a SIGPIPE that would end the process.
    const long n = ssl_ != nullptr ? SSL_write(ssl_, data.data() + done, static_cast<int>(data.size() - done))
                                   : ::send(socket_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    done += static_cast<std::size_t>(n);
  }
}

void RawQernClient::flush() {
  if (out_.empty()) return;
  if (!blockMode_) {
    sendRaw(out_);
  } else {
    // Frame header: flag 0, then the length with the high byte first. 300 queued bytes are
    // preceded by 0, 1, 44.
    std::string frame(1, '\0');
    frame += static_cast<char>(out_.size() >> 8);
    frame += static_cast<char>(out_.size() & 0xFF);
    sendRaw(frame + out_);
  }
  out_.clear();
}

void RawQernClient::flushCompressed() {
  // compressBound gives the worst-case size for the buffer; compress2 then replaces packedSize
  // with the real size, to which the string is cut.
  uLongf packedSize = compressBound(static_cast<uLong>(out_.size()));
  std::string packed(packedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(out_.data()),
            static_cast<uLong>(out_.size()), 9);
  packed.resize(packedSize);
  // Flag 1 is followed by the packed size and then the plain size, the order in which readBytes()
  // takes them apart.
  std::string frame(1, '\1');
  frame += static_cast<char>(packed.size() >> 8);
  frame += static_cast<char>(packed.size() & 0xFF);
  frame += static_cast<char>(out_.size() >> 8);
  frame += static_cast<char>(out_.size() & 0xFF);
  sendRaw(frame + packed);
  out_.clear();
}

// On TLS, every failure is reported as 0, and the error queue is emptied so that old entries can't
// be mistaken for the cause of a later failure.
long RawQernClient::receive(char* buffer, std::size_t size) {
  if (ssl_ == nullptr) return ::recv(socket_, buffer, size, 0);
  const int n = SSL_read(ssl_, buffer, static_cast<int>(size));
  ERR_clear_error();
  return n > 0 ? n : 0;
}

std::string RawQernClient::readRawExact(std::size_t count) {
  std::string data(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    const long n = receive(data.data() + done, count - done);
    if (n <= 0) throw std::runtime_error("the server closed the line");
    done += static_cast<std::size_t>(n);
  }
  return data;
}

// Collects count bytes across block borders: with 3 bytes left in block_ and 4 wanted, it takes 3,
// loads the next block and takes 1. What remains in block_ serves the next call.
std::string RawQernClient::readBytes(std::size_t count) {
  flush();
  if (!blockMode_) return readRawExact(count);
  std::string data;
  while (data.size() < count) {
    if (blockAt_ == block_.size()) {
      const auto flag = static_cast<std::uint8_t>(readRawExact(1)[0]);
      const unsigned length = bigEndian(readRawExact(2));
      if (flag == 0) {
        block_ = readRawExact(length);
      } else {
        const unsigned plainLength = bigEndian(readRawExact(2));
        const std::string packed = readRawExact(length);
        block_.assign(plainLength, '\0');
        uLongf size = plainLength;
        // size goes in as the buffer capacity and comes back as the unpacked length, so a block
        // that unpacks to less than announced is rejected too.
        if (uncompress(reinterpret_cast<Bytef*>(block_.data()), &size, reinterpret_cast<const Bytef*>(packed.data()),
                       static_cast<uLong>(packed.size())) != Z_OK ||
            size != plainLength) {
          throw std::runtime_error("bad compressed block");
        }
        ++compressedBlocks_;
      }
      blockAt_ = 0;
      // Going back to the loop test also copes with an empty block, which simply causes the next
      // one to be loaded.
      continue;
    }
    const std::size_t n = std::min(count - data.size(), block_.size() - blockAt_);
    data.append(block_, blockAt_, n);
    blockAt_ += n;
  }
  return data;
}

std::uint8_t RawQernClient::readByte() { return static_cast<std::uint8_t>(readBytes(1)[0]); }

std::uint16_t RawQernClient::readWord() { return static_cast<std::uint16_t>(bigEndian(readBytes(2))); }

std::string RawQernClient::readString() {
  const std::uint8_t length = readByte();
  // Marker 254 has no payload. It yields a single zero byte, which stays distinct from an empty
  // string, the value that ends the list in readHello().
  if (length == 254) return std::string(1, '\0');
  return readBytes(length == 255 ? readWord() : length);
}

std::string RawQernClient::readLongString() { return readBytes(bigEndian(readBytes(4))); }

// Flushes first so that the server has received everything queued. Bytes that do arrive are
// dropped, so a false result leaves the stream unfit for further parsing.
bool RawQernClient::serverClosed() {
  flush();
  char buffer[256];
  return receive(buffer, sizeof buffer) <= 0;
}

// A challenged login carries passMode in place of the password; rawLogin() looks for that entry to
// decide whether to answer a challenge.
RawParams loginParams(const std::string& user, const std::string& password, bool challenged, bool compression) {
  RawParams params{{"user", user}};
  if (challenged) {
    params.emplace_back("passMode", "SHA1");
  } else {
    params.emplace_back("pass", password);
  }
  params.insert(params.end(), {{"db", "VENDALORE"},
                               {"id", "MACHINE-1"},
                               {"appId", "RUN-1:" + user},
                               {"appVersion", "5.1.0.7"},
                               {"appName", "VendaloreInstall"},
                               {"subversion", "3"}});
  if (compression) params.emplace_back("compression", "T");
  return params;
}

std::string rawLogin(RawQernClient& client, const RawParams& params, const std::string& kind,
                     const std::string& password) {
  for (const auto& [name, value] : params) {
    client.string(name);
    client.string(value);
  }
  // An empty name ends the parameter list.
  client.string("");
  client.string(kind);
  for (const auto& [name, value] : params) {
    if (name == "passMode") {
      // This read also flushes the parameters and kind queued above. The reply hashes the
      // challenge followed by the hex text of the password's RIPEMD160, not its raw bytes.
      const std::string challenge = client.readString();
      client.string(hexOf(digest("SHA1", challenge + hexOf(digest("RIPEMD160", password)))));
    }
  }
  return client.readString();
}

RawParams readHello(RawQernClient& client) {
  RawParams hello;
  for (;;) {
    std::string name = client.readString();
    if (name.empty()) return hello;
    hello.emplace_back(std::move(name), client.readString());
  }
}

// Each chunk is a confirmation byte of 1, a 16-bit length and the data. The closing chunk of
// length 0 has its confirmation byte as well. The digest and last confirmation are handed back
// unchecked for the caller to judge.
RawDownload readDownloadAnswer(RawQernClient& client) {
  RawDownload answer;
  answer.total = client.readString();
  for (;;) {
    const std::uint8_t confirmation = client.readByte();
    if (confirmation != 1) throw std::runtime_error("chunk confirmation " + std::to_string(confirmation));
    const std::uint16_t n = client.readWord();
    if (n == 0) break;
    answer.content += client.readBytes(n);
  }
  answer.digest = client.readBytes(20);
  answer.finalConfirmation = client.readByte();
  return answer;
}

}  // namespace vd::test

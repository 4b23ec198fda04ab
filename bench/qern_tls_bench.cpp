// A 256 MiB download over TLS on loopback, two ways in the same run: the QERN "DOWNLOAD" exchange through
// the socket connector against the test server (confirmations, chunk lengths, the digest), and the same
// number of bytes as a bare TLS stream read through the same socket code without any framing. The counter
// "ratio" is the framed rate over the bare rate; the goal is at least 0.7.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "qern/src/QERNSocketConnector.h"
#include "tools/qernserver/QernServerDigests.h"
#include "tools/qernserver/QernTestCertificates.h"
#include "tools/qernserver/QernTestServer.h"

namespace {

constexpr std::size_t kDownloadSize = std::size_t{256} << 20;
constexpr std::size_t kReadPiece = 65536;

struct Setting {
  Setting() {
    folder = std::filesystem::temp_directory_path() / ("qern-tls-bench-" + std::to_string(::getpid()));
    certificates = vd::test::makeQernTestCertificates(folder);
    vd::setQERNTrustedCAFile(certificates.caCertificate);
    content.resize(kDownloadSize);
    std::uint64_t x = 0x9E3779B97F4A7C15u;
    for (char& c : content) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      c = static_cast<char>(x);
    }
    digest = vd::test::sha1Of(content);
  }
  ~Setting() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::filesystem::path folder;
  vd::test::QernTestCertificates certificates;
  std::string content;
  std::string digest;
};

Setting& setting() {
  static Setting instance;
  return instance;
}

// Serves one client on a free odd port (TLS by the port rule) with OpenSSL: either the content as a bare
// stream, or a QERN login and one "DOWNLOAD" answer carrying the content. Both stage their output in the
// same 1 MiB pieces, so that the framing is the only difference the client meets.
class TlsPeer {
 public:
  explicit TlsPeer(bool framed) : framed_(framed) {
    for (int attempt = 0; attempt < 200 && port_ == 0; ++attempt) {
      listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t length = sizeof address;
      if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
          ntohs(address.sin_port) % 2 == 1 && ntohs(address.sin_port) != 7111 && ::listen(listener_, 1) == 0) {
        port_ = ntohs(address.sin_port);
      } else {
        ::close(listener_);
      }
    }
    if (port_ == 0) throw std::runtime_error("no odd port");
    context_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(context_, setting().certificates.serverCertificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, setting().certificates.serverKey.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("server certificate");
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~TlsPeer() {
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(context_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    const int client = ::accept(listener_, nullptr, nullptr);
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, client);
    if (SSL_accept(ssl_) == 1) {
      try {
        if (framed_) {
          serveDownload();
        } else {
          stage(setting().content);
          send();
        }
      } catch (const std::exception&) {
        // The client went away; the benchmark reports it.
      }
      SSL_shutdown(ssl_);
    }
    SSL_free(ssl_);
    ::close(client);
  }

  std::string read(std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t at = 0; at < count;) {
      const int n = SSL_read(ssl_, bytes.data() + at, static_cast<int>(count - at));
      if (n <= 0) throw std::runtime_error("client closed");
      at += static_cast<std::size_t>(n);
    }
    return bytes;
  }
  std::string readString() {
    const auto first = static_cast<unsigned char>(read(1)[0]);
    if (first == 254) return std::string(1, '\0');
    if (first != 255) return read(first);
    const std::string word = read(2);
    return read(static_cast<unsigned char>(word[0]) << 8 | static_cast<unsigned char>(word[1]));
  }
  void writeString(std::string_view text) {
    out_ += static_cast<char>(text.size());
    out_ += text;
  }
  // Appends to the staged output; full pieces of 1 MiB leave at once.
  void stage(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t n = std::min(bytes.size(), kPiece - out_.size());
      out_.append(bytes.data(), n);
      bytes.remove_prefix(n);
      if (out_.size() == kPiece) send();
    }
  }
  void send() {
    for (std::size_t at = 0; at < out_.size();) {
      const int n = SSL_write(ssl_, out_.data() + at, static_cast<int>(out_.size() - at));
      if (n <= 0) throw std::runtime_error("write failed");
      at += static_cast<std::size_t>(n);
    }
    out_.clear();
  }

  void serveDownload() {
    while (!readString().empty()) readString();  // login parameters up to the empty name
    readString();                                  // connection kind
    writeString("");                               // logged in
    writeString("version");
    writeString("1.2");
    writeString("");
    send();
    for (int i = 0; i < 3; ++i) readString();  // "DOWNLOAD", package, version
    const std::string& content = setting().content;
    out_ += '\x01';
    writeString(std::to_string(content.size()));
    for (std::size_t at = 0;; at += 65535) {
      const std::size_t n = at < content.size() ? std::min<std::size_t>(65535, content.size() - at) : 0;
      const char header[3] = {1, static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)};
      stage(std::string_view(header, 3));
      if (n == 0) break;
      stage(std::string_view(content).substr(at, n));
    }
    stage(setting().digest);
    stage("\x01");
    send();
    readString();  // "QUIT"
  }

  static constexpr std::size_t kPiece = std::size_t{1} << 20;
  bool framed_;
  int listener_ = -1;
  int port_ = 0;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string out_;
  std::thread thread_;
};

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The bare stream through the connector's transport.
double bareStream(std::string& buffer) {
  TlsPeer server(false);
  vd::TQERNConnectorContainer container;
  vd::TQERNConnectorSBSocket connector(&container);
  const auto start = std::chrono::steady_clock::now();
  if (!connector.connect("127.0.0.1", std::to_string(server.port()), true)) {
    throw std::runtime_error(connector.lastError());
  }
  for (std::size_t got = 0; got < kDownloadSize; got += kReadPiece) connector.readData(buffer.data(), kReadPiece);
  const double elapsed = seconds(std::chrono::steady_clock::now() - start);
  connector.close();
  return elapsed;
}

// The same bytes as a package through the "DOWNLOAD" exchange.
double framedDownload(int port, std::string& buffer) {
  vd::TQERNConnectorContainer container;
  vd::TQERNConnectorSBSocket connector(&container);
  const auto start = std::chrono::steady_clock::now();
  if (!connector.connect("127.0.0.1", std::to_string(port), true)) throw std::runtime_error(connector.lastError());
  connector.writeParam("user", "bench");
  connector.writeParam("pass", "bench");
  connector.writeString("");
  connector.writeString("versionsDownloader");
  if (!connector.readString().empty()) throw std::runtime_error("login refused");
  connector.readServerHello();
  connector.writeString("DOWNLOAD");
  connector.writeString("bench");
  connector.writeString("1");
  connector.receiveOk();
  const std::int64_t total = connector.readIntAsString();
  std::int64_t received = 0;
  for (;;) {
    connector.receiveOk();
    const std::uint16_t n = connector.readWord();
    if (n == 0) break;
    connector.readData(buffer.data(), n);
    received += n;
  }
  connector.readData(buffer.data(), 20);
  connector.receiveOk();
  const double elapsed = seconds(std::chrono::steady_clock::now() - start);
  connector.quit();
  if (received != total || total != static_cast<std::int64_t>(kDownloadSize)) {
    throw std::runtime_error("short download");
  }
  return elapsed;
}

// The connector against peers that differ only in the framing.
void BM_TlsDownload256MiB(benchmark::State& state) {
  std::string buffer(kReadPiece, '\0');
  double bare = 0, framed = 0;
  for (auto _ : state) {
    bare += bareStream(buffer);
    TlsPeer peer(true);
    const double framedSeconds = framedDownload(peer.port(), buffer);
    framed += framedSeconds;
    state.SetIterationTime(framedSeconds);
  }
  const double mebibytes = static_cast<double>(kDownloadSize) / (1 << 20) * static_cast<double>(state.iterations());
  state.counters["bare_MiB_per_s"] = mebibytes / bare;
  state.counters["framed_MiB_per_s"] = mebibytes / framed;
  state.counters["ratio"] = bare / framed;
  state.SetBytesProcessed(static_cast<std::int64_t>(kDownloadSize) * state.iterations());
}
BENCHMARK(BM_TlsDownload256MiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// For comparison: the same download from the loopback test server, which also computes the digest and
// copies the package as it serves it.
void BM_TlsDownload256MiBFromTestServer(benchmark::State& state) {
  vd::test::QernTestServerOptions options;
  options.tls = true;
  options.certificateFile = setting().certificates.serverCertificate;
  options.keyFile = setting().certificates.serverKey;
  options.users = {{"bench", "bench"}};
  options.chunkSize = 65535;
  options.compression = vd::test::QernCompression::Never;
  vd::test::QernTestServer server(options);
  server.addPackage("bench", "1", setting().content);
  server.start();
  std::string buffer(kReadPiece, '\0');
  for (auto _ : state) state.SetIterationTime(framedDownload(server.port(), buffer));
  state.SetBytesProcessed(static_cast<std::int64_t>(kDownloadSize) * state.iterations());
}
BENCHMARK(BM_TlsDownload256MiBFromTestServer)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

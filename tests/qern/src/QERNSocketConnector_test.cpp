// The socket connector against the loopback test server: logins and every exchange over plain and TLS
// lines, with and without blocks; the certificates, names and protocol versions a client must refuse; lines
// that break, stall or are cancelled; and connections through an HTTP proxy.
#include "qern/src/QERNSocketConnector.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <thread>

#include "qern/src/QERNMessageDigests.h"
#include "tests/qern/src/HeldResolver.h"
#include "tests/qern/src/RefusedHostName.h"
#include "tests/support/TestConnectProxy.h"
#include "tests/support/TestSandbox.h"
#include "tools/qernserver/QernServerDigests.h"
#include "tools/qernserver/QernTestCertificates.h"
#include "tools/qernserver/QernTestServer.h"

namespace vd {
namespace {

using namespace std::chrono_literals;
using test::QernFault;
using test::QernFaultStage;
using test::QernTestServer;
using test::QernTestServerOptions;
using test::THeldResolver;

// Bytes that are not all alike and deflate well.
std::string sampleContent(std::size_t size) {
  std::string data;
  for (std::size_t i = 0; data.size() < size; ++i) data += "row " + std::to_string(i % 1013) + " of a package\n";
  data.resize(size);
  return data;
}

// A container that records what the connectors tell it, as the pool would hear it.
// The environment's proxy settings for a test: http_proxy as given (none when empty), the others unset; the
// earlier values come back at its end.
class TestProxyEnvironment {
 public:
  explicit TestProxyEnvironment(const std::string& httpProxy) {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY",
                             "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
      ::unsetenv(name);
    }
    if (!httpProxy.empty()) ::setenv("http_proxy", httpProxy.c_str(), 1);
  }
  ~TestProxyEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  TestProxyEnvironment(const TestProxyEnvironment&) = delete;
  TestProxyEnvironment& operator=(const TestProxyEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class SocketRecordingContainer : public TQERNConnectorContainer {
 public:
  ~SocketRecordingContainer() override { beforeDestruction(); }
  void saveProxySettings(const std::string& host) override {
    std::lock_guard guard(lock);
    savedFor.push_back(host);
  }
  std::mutex lock;
  std::vector<std::string> savedFor;
};

// The client's side of the exchanges, written from the wire layout.
struct Content {
  std::string data;
  std::string digest;
  std::int64_t announced = 0;
};

Content readContent(TQERNConnector& c) {
  Content content;
  content.announced = c.readIntAsString();
  for (;;) {
    c.receiveOk();
    const std::uint16_t n = c.readWord();
    if (n == 0) break;
    const std::size_t at = content.data.size();
    content.data.resize(at + n);
    c.readData(content.data.data() + at, n);
  }
  content.digest.resize(20);
  c.readData(content.digest.data(), 20);
  c.receiveOk();
  return content;
}

// The login of a pool: parameters, the challenge when asked for, the answer, then the hello.
std::string login(TQERNConnector& c, const std::string& user, const std::string& password, bool challenged,
                  const std::string& kind = "versionsDownloader") {
  c.setState(qcsAuthorizing);
  c.writeParam("user", user);
  if (challenged) {
    c.writeParam("passMode", "SHA1");
  } else {
    c.writeParam("pass", password);
  }
  c.writeParam("db", "QERN-TEST-DB");
  c.writeParam("appName", "Vendalore");
  if (c.wantCompression()) c.writeParam("compression", "T");
  c.writeString("");
  c.writeString(kind);
  if (challenged) c.writeString(loginChallengeAnswer(c.readString(), password));
  const std::string answer = c.readString();
  if (answer.empty()) {
    c.setLoggedIn(true);
    c.readServerHello();
  }
  return answer;
}

void uploadChunks(TQERNConnector& c, std::string_view data, std::size_t chunk) {
  for (std::size_t at = 0; at < data.size(); at += chunk) {
    const std::string_view piece = data.substr(at, chunk);
    c.writeByte(1);
    c.writeWord(static_cast<std::uint16_t>(piece.size()));
    c.writeData(piece.data(), static_cast<std::int64_t>(piece.size()));
  }
  c.writeByte(1);
  c.writeWord(0);
  const std::string digest = test::sha1Of(data);
  c.writeData(digest.data(), 20);
}

class SocketConnectorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = test::makeTempFolder();
    certificates_ = test::makeQernTestCertificates(folder_ / "certs");
    setQERNTrustedCAFile(certificates_.caCertificate);
  }
  static void TearDownTestSuite() {
    setQERNTrustedCAFile({});
    std::filesystem::remove_all(folder_);
  }

  static QernTestServerOptions options(bool tls) {
    QernTestServerOptions options;
    options.tls = tls;
    options.certificateFile = certificates_.serverCertificate;
    options.keyFile = certificates_.serverKey;
    options.users = {{"anna", "secret"}};
    return options;
  }

  std::unique_ptr<QernTestServer> startServer(QernTestServerOptions settings) {
    auto server = std::make_unique<QernTestServer>(std::move(settings));
    server->start();
    return server;
  }

  // A connector of the container, connected to the server.
  TQERNConnectorSBSocket* connected(const QernTestServer& server, const std::string& host = "127.0.0.1") {
    auto* connector = new TQERNConnectorSBSocket(&container_);
    EXPECT_TRUE(connector->connect(host, std::to_string(server.port()), false)) << connector->lastError();
    return connector;
  }

  static std::filesystem::path folder_;
  static test::QernTestCertificates certificates_;
  SocketRecordingContainer container_;
};

std::filesystem::path SocketConnectorTest::folder_;
test::QernTestCertificates SocketConnectorTest::certificates_;

TEST(QERNSocketPortTest, OddPortsOtherThan7111UseTls) {
  struct Case {
    std::string port;
    int number;
    bool tls;
  };
  const Case cases[] = {{"443", 443, true},  {"7113", 7113, true}, {"7111", 7111, false}, {"80", 80, false},
                        {"", 443, true},     {"abc", 443, true},   {" 8080 ", 8080, false}, {"12a", 443, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(QERNPortNumber(c.port), c.number) << "'" << c.port << "'";
    EXPECT_EQ(QERNPortUsesTls(QERNPortNumber(c.port)), c.tls) << "'" << c.port << "'";
  }
}

// ---- Every exchange, plain and TLS, with and without blocks ---------------------------------------------

struct LineKind {
  bool tls;
  bool compression;
};

class SocketExchangeTest : public SocketConnectorTest, public ::testing::WithParamInterface<LineKind> {};

TEST_P(SocketExchangeTest, LoginsAndEveryExchange) {
  const auto [tls, compression] = GetParam();
  auto server = startServer(options(tls));
  const std::string package = sampleContent(200000);
  const std::string file = sampleContent(70001);
  const std::string upload = sampleContent(50000);
  server->addPackage("core", "3.1", package);
  server->addFile("docs/2023/manual.pdf", file);
  server->setVersionsXml("<versions>" + sampleContent(100000) + "</versions>");
  server->setPartialUpload("resumed.bin", upload.substr(0, 12345));

  TQERNConnectorSBSocket* c = connected(*server);
  EXPECT_EQ(c->tlsVersion().empty(), !tls);
  c->setWantCompression(compression);
  EXPECT_EQ(login(*c, "anna", "secret", tls), "") << "the challenged login on TLS, the plain one without";
  EXPECT_EQ(c->blockMode(), compression);
  EXPECT_EQ(c->serverSubVersion(), 1);
  EXPECT_EQ(c->getServerParam("databaseId", ""), "QERN-TEST-DB");
  EXPECT_EQ(c->state(), qcsConnected);

  c->writeString("getVersionsXML");
  c->receiveOk();
  EXPECT_EQ(c->readLongString(), "<versions>" + sampleContent(100000) + "</versions>");

  c->writeString("DOWNLOAD");
  c->writeString("core");
  c->writeString("3.1");
  c->receiveOk();
  Content got = readContent(*c);
  EXPECT_EQ(got.announced, static_cast<std::int64_t>(package.size()));
  EXPECT_TRUE(got.data == package);
  EXPECT_EQ(got.digest, test::sha1Of(package));

  c->writeString("DOWNLOADFILE");
  c->writeString("docs/2023/manual.pdf");
  c->receiveOk();
  got = readContent(*c);
  EXPECT_TRUE(got.data == file);

  c->writeString("RESUMEDOWNLOAD");
  c->writeString("docs/2023/manual.pdf");
  c->writeIntAsString(1000);
  c->writeString(test::upperHex(test::sha1Of(file.substr(0, 1000))));
  c->receiveOk();
  got = readContent(*c);
  EXPECT_TRUE(got.data == file.substr(1000));
  EXPECT_EQ(got.digest, test::sha1Of(file.substr(1000))) << "the digest covers the bytes of this answer";

  c->writeString("UPLOADFILE");
  c->writeString("new.bin");
  c->writeIntAsString(static_cast<std::int64_t>(upload.size()));
  EXPECT_EQ(c->readStatus(), 1);
  uploadChunks(*c, upload, 16384);
  c->receiveOk();
  EXPECT_EQ(server->uploadedFile("new.bin"), upload);

  c->writeString("UPLOADFILE");
  c->writeString("resumed.bin");
  c->writeIntAsString(static_cast<std::int64_t>(upload.size()));
  ASSERT_EQ(c->readStatus(), 2);
  const std::int64_t offset = c->readIntAsString();
  EXPECT_EQ(offset, 12345);
  c->readString();
  c->writeIntAsString(offset);
  c->receiveOk();
  uploadChunks(*c, std::string_view(upload).substr(static_cast<std::size_t>(offset)), 16384);
  c->receiveOk();
  EXPECT_EQ(server->uploadedFile("resumed.bin"), upload);

  // A server error, waits in front of a confirmation, and a wrong byte.
  c->writeString("DOWNLOAD");
  c->writeString("missing");
  c->writeString("1");
  try {
    c->receiveOk();
    ADD_FAILURE() << "no exception";
  } catch (const QERNServerException& e) {
    EXPECT_EQ(e.code(), 3);
    EXPECT_STREQ(e.what(), "No package missing 1");
  }
  server->addFault("DOWNLOAD", QernFault::waitConfirmations(3));
  server->addFault("DOWNLOAD", QernFault::waitConfirmations(2, QernFaultStage::Chunk, 1));
  c->writeString("DOWNLOAD");
  c->writeString("core");
  c->writeString("3.1");
  c->receiveOk();
  EXPECT_TRUE(readContent(*c).data == package);

  c->quit();
  EXPECT_FALSE(c->isConnected());
  EXPECT_EQ(c->state(), qcsDisconnected);
  ASSERT_TRUE(server->waitForEndedSessions(1, 5s));
  const auto sessions = server->sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_TRUE(sessions[0].quit);
  EXPECT_EQ(sessions[0].endReason, "");
  EXPECT_EQ(sessions[0].blockMode, compression);
  EXPECT_EQ(sessions[0].challenged, tls);
  EXPECT_EQ(sessions[0].connectionKind, "versionsDownloader");
  c->Free();
}

TEST_P(SocketExchangeTest, RefusedLoginsAndTheDatabaseList) {
  const auto [tls, compression] = GetParam();
  auto server = startServer(options(tls));
  for (bool challenged : {false, true}) {
    TQERNConnectorSBSocket* c = connected(*server);
    c->setWantCompression(compression);
    EXPECT_EQ(login(*c, "anna", "wrong", challenged), "5:Incorrect user or password");
    EXPECT_FALSE(c->loggedIn());
    c->quit();
    c->Free();
  }

  TQERNConnectorSBSocket* c = connected(*server);
  c->writeParam("module", "QUICKLISTDB");
  c->writeParam("application", "Vendalore");
  c->writeString("");
  c->readByte();
  std::vector<std::string> names;
  for (std::string name = c->readString(); name != kQERNNulString; name = c->readString()) names.push_back(name);
  EXPECT_EQ(names, std::vector<std::string>{"QERN-TEST-DB"});
  c->disconnect();
  c->Free();
}

INSTANTIATE_TEST_SUITE_P(Lines, SocketExchangeTest,
                         ::testing::Values(LineKind{false, false}, LineKind{false, true}, LineKind{true, false},
                                           LineKind{true, true}),
                         [](const ::testing::TestParamInfo<LineKind>& info) {
                           return std::string(info.param.tls ? "Tls" : "Plain") +
                                  (info.param.compression ? "Blocks" : "Unframed");
                         });

// ---- What TLS refuses -----------------------------------------------------------------------------------

TEST_F(SocketConnectorTest, UntrustedWrongNameAndOldTlsAreRefused) {
  struct Case {
    std::filesystem::path certificate;
    std::filesystem::path key;
    test::QernTlsVersions versions;
    std::string host;
    std::string reason;
    const char* why;
  };
  const Case cases[] = {
      {certificates_.selfSignedCertificate, certificates_.selfSignedKey, test::QernTlsVersions::Modern, "127.0.0.1",
       "certificate", "a certificate no trusted authority signed"},
      {certificates_.wrongHostCertificate, certificates_.wrongHostKey, test::QernTlsVersions::Modern, "127.0.0.1",
       "IP address mismatch", "a certificate for another address"},
      {certificates_.wrongHostCertificate, certificates_.wrongHostKey, test::QernTlsVersions::Modern, "localhost",
       "hostname mismatch", "a certificate for another name"},
      {certificates_.serverCertificate, certificates_.serverKey, test::QernTlsVersions::Tls10Only, "127.0.0.1",
       "protocol", "a server that speaks TLS 1.0 only"},
  };
  for (const Case& c : cases) {
    QernTestServerOptions settings = options(true);
    settings.certificateFile = c.certificate;
    settings.keyFile = c.key;
    settings.tlsVersions = c.versions;
    auto server = startServer(settings);
    auto* connector = new TQERNConnectorSBSocket(&container_);
    EXPECT_FALSE(connector->connect(c.host, std::to_string(server->port()), false)) << c.why;
    EXPECT_FALSE(connector->isConnected()) << c.why;
    EXPECT_EQ(connector->lastError().rfind(SQERNSocketNotConnected, 0), 0u) << connector->lastError();
    EXPECT_NE(connector->lastError().find(c.reason), std::string::npos) << c.why << ": " << connector->lastError();
    EXPECT_EQ(connector->lastErrorClass(), "QERNConnectException");
    EXPECT_THROW(connector->writeString("QUIT"), QERNConnectException) << "nothing goes out in the clear";
    server->waitForEndedSessions(1, 5s);
    for (const auto& session : server->sessions()) EXPECT_FALSE(session.loggedIn) << c.why;
    connector->Free();
  }
  EXPECT_TRUE(container_.savedFor.empty()) << "failed connects keep no proxy settings";
}

TEST_F(SocketConnectorTest, TheSystemsRootsAloneDoNotTrustTheTestAuthority) {
  auto server = startServer(options(true));
  setQERNTrustedCAFile({});
  auto* connector = new TQERNConnectorSBSocket(&container_);
  EXPECT_FALSE(connector->connect("127.0.0.1", std::to_string(server->port()), false));
  setQERNTrustedCAFile(certificates_.caCertificate);
  EXPECT_TRUE(connector->connect("localhost", std::to_string(server->port()), false)) << connector->lastError();
  EXPECT_EQ(container_.savedFor, std::vector<std::string>{"localhost"}) << "a working connect keeps its settings";
  connector->disconnect();
  setQERNTrustedCAFile(folder_ / "missing.pem");
  EXPECT_FALSE(connector->connect("localhost", std::to_string(server->port()), false));
  EXPECT_NE(connector->lastError().find("missing.pem"), std::string::npos) << connector->lastError();
  setQERNTrustedCAFile(certificates_.caCertificate);
  connector->Free();
}

// ---- Broken, stalled and cancelled lines ----------------------------------------------------------------

TEST_F(SocketConnectorTest, APeerThatDropsTheLineMidFrameGivesAConnectError) {
  for (const auto& [tls, compression] : {std::pair{false, false}, {false, true}, {true, false}, {true, true}}) {
    auto server = startServer(options(tls));
    server->setChunkSize(40000);
    server->addPackage("core", "1", sampleContent(300000));
    server->addFault("DOWNLOAD", QernFault::dropMidChunk(2));
    TQERNConnectorSBSocket* c = connected(*server);
    c->setWantCompression(compression);
    ASSERT_EQ(login(*c, "anna", "secret", false), "");
    c->writeString("DOWNLOAD");
    c->writeString("core");
    c->writeString("1");
    c->receiveOk();
    try {
      readContent(*c);
      ADD_FAILURE() << "no exception";
    } catch (const QERNConnectException& e) {
      EXPECT_STREQ(e.what(), SQERNSocketDisconnected) << tls << compression;
    }
    EXPECT_FALSE(c->isConnected());
    EXPECT_FALSE(c->inProcess());
    EXPECT_THROW(c->readByte(), QERNConnectException) << "and stays so";
    c->Free();
  }
}

TEST_F(SocketConnectorTest, ALineClosedAfterTheCommandGivesAConnectError) {
  auto server = startServer(options(true));
  server->addFault("getVersionsXML", QernFault::closeLine());
  TQERNConnectorSBSocket* c = connected(*server);
  ASSERT_EQ(login(*c, "anna", "secret", true), "");
  c->writeString("getVersionsXML");
  EXPECT_THROW(c->receiveOk(), QERNConnectException);
  c->Free();
}

TEST_F(SocketConnectorTest, AStalledPeerTimesOut) {
  auto server = startServer(options(false));
  server->addFault("getVersionsXML", QernFault::slowPeer(3000ms));
  server->setVersionsXml("<versions/>");
  TQERNConnectorSBSocket* c = connected(*server);
  EXPECT_EQ(c->socketTimeout(), TQERNConnectorSBSocket::kConnectTimeout);
  ASSERT_EQ(login(*c, "anna", "secret", false), "");
  c->setSocketTimeout(200);
  c->writeString("getVersionsXML");
  const auto start = std::chrono::steady_clock::now();
  try {
    c->receiveOk();
    ADD_FAILURE() << "no exception";
  } catch (const QERNConnectException& e) {
    EXPECT_NE(std::string(e.what()).find("time-out"), std::string::npos) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "not the peer's three seconds";
  EXPECT_FALSE(c->isConnected());
  c->setNoTimeout();
  EXPECT_EQ(c->socketTimeout(), -1);
  c->Free();
}

// Asks for the version list on a thread of its own and waits for the answer there; `failed` turns true when
// the line is cut under that read.
std::thread askForVersionListAway(TQERNConnectorSBSocket* c, std::atomic<bool>& failed) {
  return std::thread([c, &failed] {
    try {
      c->writeString("getVersionsXML");
      c->receiveOk();
    } catch (const QERNConnectException&) {
      failed = true;
    }
  });
}

TEST_F(SocketConnectorTest, ADisconnectFromAnotherThreadCancelsABlockedRead) {
  for (bool tls : {false, true}) {
    auto server = startServer(options(tls));
    server->addFault("getVersionsXML", QernFault::slowPeer(3000ms));
    server->setVersionsXml("<versions/>");
    TQERNConnectorSBSocket* c = connected(*server);
    ASSERT_EQ(login(*c, "anna", "secret", false), "");
    std::atomic<bool> failed{false};
    std::thread worker = askForVersionListAway(c, failed);
    std::this_thread::sleep_for(200ms);
    const auto start = std::chrono::steady_clock::now();
    c->disconnect();
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s)
        << "the read ends at once, not after the peer's three seconds";
    EXPECT_TRUE(failed) << tls;
    EXPECT_EQ(c->state(), qcsDisconnected);
    c->Free();
  }
}

// A stop cuts the line for good: the read that waits ends, the line connects no more, and a connect that
// the server lets wait gives up too (a listener whose queue is full drops the next connection's first
// packet, so that connect waits for its time-out).
TEST_F(SocketConnectorTest, AStoppedLineIsCutForGoodAlsoWhileItConnects) {
  auto server = startServer(options(true));
  server->addFault("getVersionsXML", QernFault::stall());
  TQERNConnectorSBSocket* c = connected(*server);
  ASSERT_EQ(login(*c, "anna", "secret", false), "");
  std::atomic<bool> failed{false};
  std::thread worker = askForVersionListAway(c, failed);
  std::this_thread::sleep_for(200ms);
  auto start = std::chrono::steady_clock::now();
  c->stop();
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(failed);
  EXPECT_FALSE(c->connect("127.0.0.1", std::to_string(server->port()), true)) << "a stopped line stays cut";
  c->Free();

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  auto* waiting = new TQERNConnectorSBSocket(&container_);
  std::thread stopper([waiting] {
    std::this_thread::sleep_for(300ms);
    waiting->stop();
  });
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(waiting->connect("127.0.0.1", std::to_string(ntohs(address.sin_port)), true));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "not the connect time-out of two minutes";
  stopper.join();
  waiting->Free();
  ::close(filler);
  ::close(listener);
}

// A name service that does not answer (a network that is down): a stop ends the connect at once, and nothing
// is looked up after it, neither by the direct line tried in place of the proxy nor by the proxy detection;
// the lookup left behind ends later, its answer dropped, after the connector is gone. Without a stop, the
// same failed connect goes on to look names up again, which is what the count would see.
TEST_F(SocketConnectorTest, AStopEndsTheHostLookupOfAConnectAndNothingIsLookedUpAfterIt) {
  struct Case {
    const char* what;
    const char* proxy;  // the container's proxy host; empty: none
    bool stop;
    int lookups;  // the names looked up in all; -1: more than one
  };
  const Case cases[] = {
      {"stopped while the server's name is looked up", "", true, 1},
      {"stopped while the proxy's name is looked up", "proxy.example", true, 1},
      {"not stopped: a name that does not exist, then the proxy detection", "", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    THeldResolver resolver(c.stop ? THeldResolver::TAnswer::loopback : THeldResolver::TAnswer::noSuchName);
    if (!c.stop) resolver.release();
    TQERNProxyInfo proxy;
    proxy.host = c.proxy;
    proxy.port = "3128";
    container_.setProxyInfo(proxy);
    auto* connector = new TQERNConnectorSBSocket(&container_);
    std::future<bool> connecting =
        std::async(std::launch::async, [connector] { return connector->connect("qern.example", "7112", false); });
    if (c.stop) {
      ASSERT_TRUE(resolver.waitForCalls(1));
      const auto stopping = std::chrono::steady_clock::now();
      connector->stop();
      ASSERT_EQ(connecting.wait_for(5s), std::future_status::ready) << "the connect waited for the name service";
      EXPECT_LT(std::chrono::steady_clock::now() - stopping, 5s);
    }
    EXPECT_FALSE(connecting.get());
    if (c.stop) {
      EXPECT_NE(connector->lastError().find(SQERNSocketDisconnected), std::string::npos) << connector->lastError();
    }
    EXPECT_EQ(container_.proxyHost(), c.proxy) << "a stop decides nothing about the proxy";
    connector->Free();

    resolver.release();
    EXPECT_TRUE(THeldResolver::waitForNoLookup());
    if (c.lookups > 0) {
      EXPECT_EQ(resolver.names(), std::vector<std::string>(1, c.proxy[0] != '\0' ? c.proxy : "qern.example"));
    } else {
      EXPECT_GT(resolver.calls(), 1);
    }
  }
  container_.setProxyInfo({});
}

// The lookup is a step of the connect: a name service that answers later than a connect may wait ends the
// connect with its reason, and counts as a stall of the run like a server that lets the connect wait.
TEST_F(SocketConnectorTest, AHostLookupLongerThanTheStallTimeEndsTheConnectAsAStall) {
  THeldResolver resolver;
  container_.setUseSystemProxy(false);
  auto budget = std::make_shared<TQERNStallBudget>(0, 0ms);
  auto* connector = new TQERNConnectorSBSocket(&container_);
  connector->setLineLimits(TQERNLineLimits{300ms, 0, 0ms, 0ms, budget});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(connector->connect("qern.example", "7112", false));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(connector->lastError(), std::string(SQERNSocketNotConnected) +
                                        ": cannot resolve qern.example: the name service did not answer in time");
  EXPECT_GE(budget->spent(), 300ms) << "the lookup's wait is the run's time";
  EXPECT_EQ(budget->reason(), "The server stalled 1 time; no further connection is tried");
  connector->Free();
  container_.setUseSystemProxy(true);
}

// After a connect whose name service did not answer, the proxy detection looks names up as well: its lookups
// are a step of the connect, within the stall time and what the run has left, and their wait is the run's
// (one that ran out after the stall time is a stall). A step whose time is over asks the name service nothing.
TEST_F(SocketConnectorTest, TheProxyDetectionsLookupsEndWithinTheStepAndCountForTheRun) {
  struct Case {
    const char* what;
    std::chrono::milliseconds runLimit;
    int retries;
    const char* proxy;   // the environment's http_proxy; empty: none
    const char* reason;  // the start of the budget's reason
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"the stall time bounds the detection", 0ms, 1, "", "The server stalled 2 times",
       {"qern.example", "qern.example"}},
      {"the run's time bounds the detection", 500ms, 5, "",
       "The update waited for the server longer than the 0.5 seconds it may wait", {"qern.example", "qern.example"}},
      {"the proxy's name is not asked for once the time is over", 500ms, 5, "proxy.example:3128",
       "The update waited for the server longer than the 0.5 seconds it may wait", {"qern.example", "qern.example"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    THeldResolver resolver;
    TestProxyEnvironment environment(c.proxy);
    auto budget = std::make_shared<TQERNStallBudget>(c.retries, c.runLimit);
    auto* connector = new TQERNConnectorSBSocket(&container_);
    connector->setLineLimits(TQERNLineLimits{300ms, 0, 0ms, 0ms, budget});
    std::future<bool> connecting =
        std::async(std::launch::async, [connector] { return connector->connect("qern.example", "7112", false); });
    const bool ended = connecting.wait_for(5s) == std::future_status::ready;
    if (!ended) resolver.release();  // the connect ends then, and the test with it
    EXPECT_TRUE(ended) << "the detection waited for the name service";
    EXPECT_FALSE(connecting.get());
    EXPECT_GE(budget->spent(), std::max<std::chrono::milliseconds>(c.runLimit, 600ms) - 100ms)
        << "the detection's wait is the run's time";
    EXPECT_EQ(budget->reason().rfind(c.reason, 0), 0u) << budget->reason();
    EXPECT_EQ(resolver.names(), c.names);
    connector->Free();
    resolver.release();
    EXPECT_TRUE(THeldResolver::waitForNoLookup());
  }
  container_.setProxyInfo({});
}

TEST_F(SocketConnectorTest, IncomingDataAndClosedPorts) {
  auto server = startServer(options(true));
  server->setVersionsXml("<versions/>");
  TQERNConnectorSBSocket* c = connected(*server);
  ASSERT_EQ(login(*c, "anna", "secret", false), "");
  EXPECT_FALSE(c->hasIncomingData()) << "a session ticket alone is no data";
  c->writeString("getVersionsXML");
  c->flush();
  bool arrived = false;
  for (int i = 0; i < 500 && !arrived; ++i) {
    arrived = c->hasIncomingData();
    if (!arrived) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(arrived);
  c->receiveOk();
  EXPECT_EQ(c->readLongString(), "<versions/>");

  TQERNConnector* copy = c->clone();
  ASSERT_NE(dynamic_cast<TQERNConnectorSBSocket*>(copy), nullptr);
  EXPECT_EQ(copy->container(), &container_);
  EXPECT_FALSE(copy->isConnected());
  EXPECT_THROW(copy->writeByte(1), QERNConnectException);
  EXPECT_THROW(copy->readByte(), QERNConnectException);
  copy->Free();

  const std::string port = std::to_string(server->port());
  server->stop();
  c->Free();
  auto* refused = new TQERNConnectorSBSocket(&container_);
  EXPECT_FALSE(refused->connect("127.0.0.1", port, false));
  EXPECT_EQ(refused->lastError().rfind(SQERNSocketNotConnected, 0), 0u) << refused->lastError();
  EXPECT_FALSE(refused->connect("127.0.0.1", "70000", false));
  refused->Free();
}

// ---- Through an HTTP proxy ------------------------------------------------------------------------------

TEST_F(SocketConnectorTest, TheContainersProxyTunnelsTheLine) {
  for (bool tls : {false, true}) {
    auto server = startServer(options(tls));
    test::TConnectProxy proxy;
    TQERNProxyInfo info;
    info.host = "127.0.0.1";
    info.port = std::to_string(proxy.port());
    info.userName = "proxyuser";
    info.password = "proxypass";
    info.type = TQERNProxyInfo::kTypeHttp;
    container_.setProxyInfo(info);
    TQERNConnectorSBSocket* c = connected(*server, "localhost");
    ASSERT_EQ(login(*c, "anna", "secret", true), "");
    c->quit();
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string authority = "localhost:" + std::to_string(server->port());
    EXPECT_EQ(requests[0].rfind("CONNECT " + authority + " HTTP/1.1\r\n", 0), 0u) << requests[0];
    // "proxyuser:proxypass" in Base64.
    EXPECT_NE(requests[0].find("Proxy-Authorization: Basic cHJveHl1c2VyOnByb3h5cGFzcw==\r\n"), std::string::npos);
    EXPECT_EQ(container_.proxyHost(), "127.0.0.1") << "a proxy that works stays";
    c->Free();
  }
}

TEST_F(SocketConnectorTest, AProxyThatTheDirectLineDoesNotNeedIsDropped) {
  auto server = startServer(options(true));
  test::TConnectProxy proxy("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
  TQERNProxyInfo info;
  info.host = "127.0.0.1";
  info.port = std::to_string(proxy.port());
  info.password = "stale";
  container_.setProxyInfo(info);
  TQERNConnectorSBSocket* c = connected(*server);
  EXPECT_EQ(proxy.requests().size(), 1u) << "the proxy was asked first";
  EXPECT_TRUE(container_.proxyHost().empty());
  EXPECT_TRUE(container_.proxyInfo().password.empty());
  ASSERT_EQ(login(*c, "anna", "secret", false), "");
  c->Free();

  // With noProxy the container's proxy is not asked, and a failed direct attempt keeps it.
  container_.setProxyInfo(info);
  auto* direct = new TQERNConnectorSBSocket(&container_);
  EXPECT_FALSE(direct->connect("127.0.0.1", "1", true));
  EXPECT_EQ(container_.proxyHost(), "127.0.0.1");
  EXPECT_EQ(proxy.requests().size(), 1u);
  direct->Free();
}


// The proxy's answer to CONNECT is a wait on the server like any other: each way a proxy fails ends the
// connect within the stall time (never the 120 s socket time-out; never, for a proxy that drips, not at all),
// and the connector says what the proxy did, not that the server cannot be reached without it.
TEST_F(SocketConnectorTest, EveryWayAProxyFailsEndsWithinTheStallTimeAndSaysWhatTheProxyDid) {
  using test::TProxyBehaviour;
  // Only the proxy reaches "localhost"; the direct line that is tried after it fails cannot.
  test::TRefusedHostName unreachable("localhost");
  struct Case {
    const char* what;
    TProxyBehaviour behaviour;
    const char* answer;
    const char* user;
    const char* words;  // after "The proxy 127.0.0.1:<port> "
    const char* errorClass;
    bool stall;  // counted as a stall of the run
  };
  const Case cases[] = {
      {"refuses the login", TProxyBehaviour::answer,
       "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"x\"\r\n\r\n", "proxyuser",
       "refused the login of proxyuser", "QERNProxyLoginException", false},
      {"wants a login", TProxyBehaviour::answer, "HTTP/1.0 407 Proxy Authentication Required\r\n\r\n", "",
       "asks for a login", "QERNProxyLoginException", false},
      {"refuses the login with 401, as tinyproxy does", TProxyBehaviour::answer,
       "HTTP/1.0 401 Unauthorized\r\nProxy-Authenticate: Basic realm=\"x\"\r\n\r\n", "proxyuser",
       "refused the login of proxyuser", "QERNProxyLoginException", false},
      {"silent", TProxyBehaviour::silent, "", "proxyuser", "did not answer within 1 second", "QERNConnectException", true},
      {"drips", TProxyBehaviour::drip, "", "proxyuser", "did not finish its answer within 1 second",
       "QERNConnectException", true},
      {"garbage", TProxyBehaviour::garbage, "", "", "answered with something that is not HTTP: \"??????P no proxy here\"",
       "QERNConnectException", false},
      {"an SSH server", TProxyBehaviour::sshBanner, "", "",
       "answered with something that is not HTTP: \"SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\"", "QERNConnectException",
       false},
      {"closes", TProxyBehaviour::close, "", "", "closed the connection without answering", "QERNConnectException",
       false},
      {"refuses the tunnel", TProxyBehaviour::answer, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", "",
       "refused the connection to localhost:", "QERNConnectException", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TConnectProxy proxy({c.behaviour, c.answer, 200ms});
    SocketRecordingContainer container;
    TQERNProxyInfo info;
    info.host = "127.0.0.1";
    info.port = std::to_string(proxy.port());
    info.userName = c.user;
    info.password = "proxypass";
    info.type = TQERNProxyInfo::kTypeHttp;
    container.setProxyInfo(info);
    auto* connector = new TQERNConnectorSBSocket(&container);
    TQERNLineLimits limits;
    limits.stallTime = 1s;
    limits.budget = std::make_shared<TQERNStallBudget>(100, 0ms);
    connector->setLineLimits(limits);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(connector->connect("localhost", "7112", false));
    const auto took = std::chrono::steady_clock::now() - started;
    // A guard against a wait without its bound, not a goal: the bound is one second.
    EXPECT_LT(took, 15s);
    const std::string expected = "The proxy 127.0.0.1:" + std::to_string(proxy.port()) + " " + c.words;
    EXPECT_EQ(connector->lastError().rfind(expected, 0), 0u) << connector->lastError();
    EXPECT_EQ(connector->lastErrorClass(), c.errorClass);
    EXPECT_EQ(proxy.connectRequests(), 1);
    EXPECT_EQ(limits.budget->reason().empty(), true);
    EXPECT_EQ(container.proxyHost(), "127.0.0.1") << "the direct line failed: the proxy stays";
    connector->Free();
  }
}

// The run's time ends the wait for a silent proxy when it comes before the stall time, and the words name
// both the proxy and the run's bound.
TEST_F(SocketConnectorTest, TheRunsTimeEndsTheWaitForASilentProxyAndBothAreSaid) {
  test::TRefusedHostName unreachable("localhost");
  test::TConnectProxy proxy({test::TProxyBehaviour::silent, {}, 200ms});
  TQERNProxyInfo info;
  info.host = "127.0.0.1";
  info.port = std::to_string(proxy.port());
  container_.setProxyInfo(info);
  auto* connector = new TQERNConnectorSBSocket(&container_);
  TQERNLineLimits limits;
  limits.stallTime = 30s;
  limits.budget = std::make_shared<TQERNStallBudget>(2, 500ms);
  connector->setLineLimits(limits);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(connector->connect("localhost", "7112", false));
  // A guard, not a goal: the run may wait half a second.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  const std::string proxyName = "The proxy 127.0.0.1:" + std::to_string(proxy.port());
  EXPECT_EQ(connector->lastError().rfind(proxyName + " did not answer within 0.", 0), 0u) << connector->lastError();
  EXPECT_NE(connector->lastError().find("; The update waited for the server longer than the 0.5 seconds it may wait"),
            std::string::npos)
      << connector->lastError();
  EXPECT_EQ(proxy.connectRequests(), 1);
  connector->Free();
}

// A proxy that refused a login is not sent the same login again, however many connectors try it (a company
// directory locks an account that is tried again and again): they fail at once with the refusal's words. A
// new login is sent.
TEST_F(SocketConnectorTest, ALoginTheProxyRefusedIsNotSentAgain) {
  test::TRefusedHostName unreachable("localhost");
  test::TConnectProxy proxy("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
  TQERNProxyInfo info;
  info.host = "127.0.0.1";
  info.port = std::to_string(proxy.port());
  info.userName = "proxyuser";
  info.password = "wrong";
  container_.setProxyInfo(info);
  for (int row = 0; row < 5; ++row) {
    auto* connector = new TQERNConnectorSBSocket(&container_);
    EXPECT_FALSE(connector->connect("localhost", "7112", false));
    EXPECT_NE(connector->lastError().find("refused the login of proxyuser"), std::string::npos)
        << connector->lastError();
    EXPECT_EQ(connector->lastErrorClass(), "QERNProxyLoginException");
    connector->Free();
  }
  EXPECT_EQ(proxy.connectRequests(), 1) << "the refused login was sent again";

  info.password = "another";
  container_.setProxyInfo(info);
  auto* connector = new TQERNConnectorSBSocket(&container_);
  EXPECT_FALSE(connector->connect("localhost", "7112", false));
  connector->Free();
  EXPECT_EQ(proxy.connectRequests(), 2) << "a new login is sent";
}

// A stop ends the wait for the proxy's answer at once, and a stopped connector sends the proxy nothing.
TEST_F(SocketConnectorTest, AStopEndsTheWaitForTheProxyAndNothingIsSentAfterIt) {
  test::TRefusedHostName unreachable("localhost");
  test::TConnectProxy proxy({test::TProxyBehaviour::silent, {}, 200ms});
  TQERNProxyInfo info;
  info.host = "127.0.0.1";
  info.port = std::to_string(proxy.port());
  container_.setProxyInfo(info);
  auto* connector = new TQERNConnectorSBSocket(&container_);
  std::stop_source step;
  connector->stopWith(step.get_token());
  auto connecting = std::async(std::launch::async, [connector] { return connector->connect("localhost", "7112", false); });
  ASSERT_TRUE(proxy.waitForRequests(1, 10s));
  const auto stopping = std::chrono::steady_clock::now();
  step.request_stop();
  ASSERT_EQ(connecting.wait_for(10s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s) << "the stop waited for the proxy";
  EXPECT_FALSE(connecting.get());
  EXPECT_EQ(connector->lastError().find("The proxy"), std::string::npos)
      << "a stop is no failure of the proxy: " << connector->lastError();
  EXPECT_FALSE(connector->connect("localhost", "7112", false));
  EXPECT_EQ(proxy.connectRequests(), 1) << "a stopped connector asked the proxy again";
  connector->Free();
}

}  // namespace
}  // namespace vd

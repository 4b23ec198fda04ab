// The connection pool against the loopback test server: plain and challenged logins, refusals, redirects
// (and the fourth one refused), the HTTP-server check, alternative addresses in their order, the database
// list, the hello's bookkeeping in the host's secret store, proxy settings per host, the version list, the
// versions check at login, plugins, and clients with their connectors.
#include "qern/src/QERNConnectorPool.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <stop_token>
#include <fstream>
#include <iterator>

#include "lib/common/vdScriptedQuestions.h"
#include "platform/ShellOpen.h"
#include "qern/src/QERNClientVersions.h"
#include "qern/src/QERNExceptionReports.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNMessageDigests.h"
#include "qern/src/QERNSocketConnector.h"
#include "qern/src/QERNVersions.h"
#include "tests/qern/src/HeldResolver.h"
#include "tests/qern/src/MemoryConnector.h"
#include "tests/qern/src/RefusedHostName.h"
#include "tests/support/TestConnectProxy.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSandbox.h"
#include "tools/qernserver/QernTestServer.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using test::QernFault;
using test::QernTestServer;
using test::QernTestServerOptions;

constexpr const char* kPoolUser = "anna";
constexpr const char* kPoolPassword = "s3cret-Pa55";
constexpr const char* kDatabase = "DB";

using vd::test::readFile;

std::string loopback() { return QernTestServer::host(); }

// A client that records its connector's states.
class TestClient : public TQERNClient {
 public:
  using TQERNClient::TQERNClient;
  ~TestClient() override { beforeDestruction(); }
  void connectorStateChanged(TQERNConnector*, int state, const std::string&) override { states.push_back(state); }
  bool terminateWorkerThread() override { return keptByThread; }

  std::vector<int> states;
  bool keptByThread = false;
};

// A port on which nothing listens: bound, never listening, so a connect is refused at once.
class ClosedPort {
 public:
  ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~ClosedPort() { ::close(fd_); }
  std::string port() const { return std::to_string(port_); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

class ConnectorPoolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { QERNInit("Vendalore"); }

  void SetUp() override {
    sandbox_ = std::make_unique<test::TestSandbox>();
    questions_ = std::make_shared<TScriptedQuestionHandler>();
    // This test program has no version stamp, so every server seems to offer a newer version.
    questions_->answer(kQuestionNewerVersion, mrNo);
    questionScope_ = std::make_unique<TQuestionHandlerScope>(questions_);
  }
  void TearDown() override {
    questionScope_.reset();
    sandbox_.reset();
  }

  std::unique_ptr<QernTestServer> startServer(test::QernParamList extraHello = {}) {
    QernTestServerOptions options;
    options.users = {{kPoolUser, kPoolPassword}};
    for (auto& entry : extraHello) options.helloParams.push_back(std::move(entry));
    auto server = std::make_unique<QernTestServer>(options);
    server->start();
    return server;
  }

  static std::string portOf(const QernTestServer& server) { return std::to_string(server.port()); }

  // A pool configured on the server with a fresh socket connector as template.
  std::unique_ptr<TQERNConnectorPool> poolOn(const QernTestServer& server, const std::string& password = kPoolPassword,
                                             const std::string& host = loopback()) {
    auto pool = std::make_unique<TQERNConnectorPool>();
    pool->setConnection(kPoolUser, password, kDatabase, host, portOf(server), new TQERNConnectorSBSocket(nullptr),
                        false);
    return pool;
  }

  // The configured host's store as a later run reads it.
  static std::unique_ptr<TQERNSecretStorage> readStore(const TQERNConnectorPool& pool, const std::string& host) {
    auto store = std::make_unique<TQERNSecretStorage>();
    store->open(pool.storesFolder() / host, QERNApplication().machineIdentity, false);
    return store;
  }

  std::unique_ptr<test::TestSandbox> sandbox_;
  std::shared_ptr<TScriptedQuestionHandler> questions_;
  std::unique_ptr<TQuestionHandlerScope> questionScope_;
};

// ---- Logins ---------------------------------------------------------------------------------------------

TEST_F(ConnectorPoolTest, PlainAndChallengedPasswordsLogIn) {
  for (const bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "plain" : "challenged");
    // A store of its own: the first run's stored address would otherwise be tried first.
    test::TestSandbox sandbox;
    const auto server = startServer();
    const auto pool = poolOn(*server);
    pool->setPlainPassword(plain);
    std::vector<int> states;
    pool->setStateEvent([&](TQERNConnector* connector, int state, const std::string&) {
      if (connector == pool->templateConnector()) states.push_back(state);
    });
    ASSERT_TRUE(pool->testLogin(true, true)) << pool->lastErrorText();
    EXPECT_TRUE(pool->loginTested());
    // Connecting, connected, authorizing, the hello, connected, and the quit.
    EXPECT_EQ(states, (std::vector<int>{qcsConnecting, qcsConnected, qcsAuthorizing, qcsUploadingChanges, qcsConnected,
                                        qcsDisconnected}));
    ASSERT_TRUE(server->waitForEndedSessions(1, std::chrono::seconds(10)));
    const auto session = server->sessions().at(0);
    EXPECT_TRUE(session.loggedIn);
    EXPECT_TRUE(session.quit);
    EXPECT_EQ(session.challenged, !plain);
    EXPECT_EQ(session.loginParam("pass"), plain ? kPoolPassword : "");
    EXPECT_EQ(session.loginParam("passMode"), plain ? "" : "SHA1");
    if (!plain) {
      EXPECT_EQ(session.challengeAnswer, loginChallengeAnswer(session.challenge, kPoolPassword));
    }
    EXPECT_EQ(session.loginParam("user"), kPoolUser);
    EXPECT_EQ(session.loginParam("db"), kDatabase);
    EXPECT_EQ(session.loginParam("id"), QERNApplication().machineIdentity);
    EXPECT_EQ(session.loginParam("appId"), QERNApplication().runIdentity + ":" + kPoolUser);
    EXPECT_EQ(session.loginParam("appName"), "Vendalore");
    EXPECT_EQ(session.loginParam("subversion"), "18");
    EXPECT_EQ(session.connectionKind, "auth");
    // The hello reached the pool, and the address that worked is remembered.
    TQERNParams hello;
    pool->getServerParameters(hello);
    EXPECT_EQ(hello.getParamU("databaseId"), "QERN-TEST-DB");
    EXPECT_EQ(pool->databaseId(), "QERN-TEST-DB");
    EXPECT_EQ(pool->databaseFolder(), pool->storesFolder() / "QERN-TEST-DB" / kPoolUser);
    EXPECT_TRUE(fs::is_directory(pool->databaseFolder()));
    const auto store = readStore(*pool, loopback());
    EXPECT_EQ(store->getValue("DB.actualHost"), loopback());
    EXPECT_EQ(store->getValue("DB.actualPort"), portOf(*server));
  }
}

TEST_F(ConnectorPoolTest, RefusedLoginEndsAsServerErrorAndShowsTheMessageUnlessSilent) {
  const auto server = startServer();
  for (const bool plain : {true, false}) {
    const auto pool = poolOn(*server, "wrong");
    pool->setPlainPassword(plain);
    EXPECT_FALSE(pool->testLogin(true, true));
    EXPECT_EQ(pool->lastErrorText(), "Incorrect user or password");
    EXPECT_EQ(pool->lastErrorClass(), "QERNServerException");
    EXPECT_EQ(pool->lastErrorCode(), 1);  // server error 5
    EXPECT_FALSE(pool->loginTested());
  }
  questions_->answerDefault(kQuestionLoginFailed);
  const auto pool = poolOn(*server, "wrong");
  EXPECT_FALSE(pool->testLogin(true, false));
  ASSERT_EQ(questions_->timesAsked(kQuestionLoginFailed), 1);
  EXPECT_EQ(questions_->asked().back().text, u"Incorrect user or password");
}

TEST_F(ConnectorPoolTest, AStoredPasswordRefusesAnotherOne) {
  const auto server = startServer({{"clientGeneratedIdPrefix", "PFX"}});
  ASSERT_TRUE(poolOn(*server)->testLogin(true, true));

  TQERNConnectorPool pool;
  try {
    pool.setConnection(kPoolUser, "other", kDatabase, loopback(), portOf(*server), nullptr, true);
    FAIL() << "no refusal";
  } catch (const QERNException& error) {
    EXPECT_STREQ(error.what(), "Incorrect user or password");
  }
  EXPECT_FALSE(pool.loginAndCheckVersion(kPoolUser, "other", kDatabase, loopback(), portOf(*server),
                                         new TQERNConnectorSBSocket(nullptr), true, true));
  EXPECT_EQ(pool.lastErrorText(), "Incorrect user or password");
  EXPECT_EQ(pool.templateConnector(), nullptr);
  // The right password, and another user, pass the check.
  EXPECT_NO_THROW(pool.setConnection(kPoolUser, kPoolPassword, kDatabase, loopback(), portOf(*server), nullptr, true));
  EXPECT_NO_THROW(pool.setConnection("bob", "x", kDatabase, loopback(), portOf(*server), nullptr, true));
}

TEST_F(ConnectorPoolTest, RedirectMovesThePoolAndAFourthRedirectIsRefused) {
  const auto target = startServer();
  const auto first = startServer();
  first->addFault(test::kQernLoginStep, QernFault::redirect(loopback(), target->port(), "DB2"));
  const auto pool = poolOn(*first);
  ASSERT_TRUE(pool->testLogin(true, true)) << pool->lastErrorText();
  EXPECT_EQ(pool->currentHost(), loopback());
  EXPECT_EQ(pool->currentPort(), portOf(*target));
  EXPECT_EQ(pool->database(), "DB2");
  ASSERT_TRUE(target->waitForEndedSessions(1, std::chrono::seconds(10)));
  EXPECT_TRUE(target->sessions().at(0).loggedIn);
  EXPECT_EQ(target->sessions().at(0).loginParam("db"), "DB2");

  // A server that always redirects to itself: three redirects are followed, the fourth answer is an error.
  const auto loop = startServer();
  loop->addFault(test::kQernLoginStep, QernFault::redirect(loopback(), loop->port()), test::kQernFaultAlways);
  const auto looping = poolOn(*loop);
  EXPECT_FALSE(looping->testLogin(true, true));
  EXPECT_EQ(looping->lastErrorText(), ">" + loopback() + ":" + portOf(*loop) + ":");
  EXPECT_EQ(looping->lastErrorClass(), "QERNServerException");
  EXPECT_TRUE(loop->waitForEndedSessions(4, std::chrono::seconds(10)));
  EXPECT_EQ(loop->sessions().size(), 4u);
}

TEST_F(ConnectorPoolTest, AnHttpAnswerSendsTheLoginBackToTheConfiguredAddress) {
  const auto good = startServer();
  const auto web = startServer();
  web->addFault(test::kQernLoginStep, QernFault::httpReply(), test::kQernFaultAlways);
  {
    // The last working address, as an earlier run stored it, now answers as a web server.
    TQERNConnectorPool seed;
    seed.setConnection(kPoolUser, kPoolPassword, kDatabase, "localhost", portOf(*good), nullptr, false);
    seed.store().setValue("DB.actualHost", loopback());
    seed.store().setValue("DB.actualPort", portOf(*web));
  }
  const auto pool = poolOn(*good, kPoolPassword, "localhost");
  EXPECT_EQ(pool->currentHost(), loopback());
  ASSERT_TRUE(pool->testLogin(true, true)) << pool->lastErrorText();
  EXPECT_EQ(pool->currentHost(), "localhost");
  EXPECT_EQ(pool->currentPort(), portOf(*good));
  EXPECT_EQ(web->sessions().size(), 1u);

  // At the configured address itself the answer is not retried: it ends as a server error.
  const auto direct = poolOn(*web);
  EXPECT_FALSE(direct->testLogin(true, true));
  EXPECT_EQ(direct->lastErrorText().rfind("TTP/", 0), 0u) << direct->lastErrorText();
  EXPECT_EQ(web->sessions().size(), 2u);
}

// ---- Alternative addresses ------------------------------------------------------------------------------

TEST_F(ConnectorPoolTest, AlternativeAddressesAreListedInTheirOrder) {
  // The stored alternatives come from a hello.
  const auto server = startServer({{"alternativeConnections", "a:1, b:0, c, ,d:x,e:007"}});
  const auto pool = poolOn(*server);
  ASSERT_TRUE(pool->testLogin(true, true)) << pool->lastErrorText();
  EXPECT_EQ(pool->alternativeConnections(), "a:1, b:0, c, ,d:x,e:007");

  struct Case {
    const char* why;
    std::string configuredHost, configuredPort, storedHost, storedPort;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"443 adds 7113 of the same host", "h", "443", "", "", {"h:443", "h:7113", "a:1", "e:7"}},
      {"another port adds nothing", "h", "7112", "", "", {"h:7112", "a:1", "e:7"}},
      {"a moved address is followed by the configured one", "h", "443", "x", "8000",
       {"x:8000", "a:1", "e:7", "h:443", "h:7113"}},
      {"a moved port alone counts as moved", "h", "7112", "h", "7114", {"h:7114", "a:1", "e:7", "h:7112"}},
      {"host case does not count as moved", "h", "7112", "H", "7112", {"H:7112", "a:1", "e:7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    pool->setConnection(kPoolUser, kPoolPassword, kDatabase, c.configuredHost, c.configuredPort, nullptr, false);
    pool->store().setValue("DB.actualHost", c.storedHost);
    pool->store().setValue("DB.actualPort", c.storedPort);
    pool->setConnection(kPoolUser, kPoolPassword, kDatabase, c.configuredHost, c.configuredPort, nullptr, false);
    pool->generateAlternativeConnections();
    EXPECT_EQ(pool->alternativeAddresses(), c.expected);
  }
  EXPECT_EQ(TConnnectionPair("host").port, "0");
  EXPECT_EQ(TConnnectionPair("host:12:13").port, "0");
  EXPECT_EQ(TConnnectionPair("host: 12").port, "12");
  EXPECT_EQ(TConnnectionPair("host:12").host, "host");
}

TEST_F(ConnectorPoolTest, FailedAddressesAreRetriedInOrderUntilNoneIsLeft) {
  // Port 443 with nothing stored: 443, 443 again (the first alternative is the address itself), 7113.
  TQERNConnectorPool pool;
  auto* connector = new test::MemoryConnector(nullptr);
  connector->connected = false;
  pool.setConnection(kPoolUser, kPoolPassword, kDatabase, "h", "443", connector, false);
  EXPECT_FALSE(pool.testLogin(true, true));
  EXPECT_EQ(connector->connects, (std::vector<std::string>{"h:443", "h:443", "h:7113"}));
  EXPECT_EQ(pool.lastErrorText(), "Connection to server h has failed. Please check your internet connection.");
  EXPECT_EQ(pool.lastErrorClass(), "QERNConnectException");

  // A stored address that no longer answers: the configured one is reached after it.
  const ClosedPort closed;
  const auto server = startServer();
  {
    TQERNConnectorPool seed;
    seed.setConnection(kPoolUser, kPoolPassword, kDatabase, "localhost", portOf(*server), nullptr, false);
    seed.store().setValue("DB.actualHost", loopback());
    seed.store().setValue("DB.actualPort", closed.port());
  }
  const auto moved = poolOn(*server, kPoolPassword, "localhost");
  ASSERT_TRUE(moved->testLogin(true, true)) << moved->lastErrorText();
  EXPECT_EQ(moved->currentHost(), "localhost");
  EXPECT_EQ(readStore(*moved, "localhost")->getValue("DB.actualHost"), "localhost");
}

// A name service that does not answer holds as many lookups as may be left behind: the lookup of a ninth
// name is refused at once, and the failed connection says why, not only that it failed.
TEST_F(ConnectorPoolTest, ALookupRefusedForAnUnansweringNameServiceSaysWhyTheConnectionFailed) {
  test::THeldResolver resolver;
  std::stop_source held;
  std::vector<std::future<THostLookup>> waiting;
  for (std::size_t i = 0; i < kMostHostLookups; ++i) {
    const THostLookupBound bound{held.get_token(), std::chrono::steady_clock::now() + std::chrono::seconds(60)};
    waiting.push_back(std::async(std::launch::async, [i, bound] {
      return lookUpHost("held" + std::to_string(i) + ".example", "7112", AF_UNSPEC, bound);
    }));
  }
  ASSERT_TRUE(resolver.waitForCalls(static_cast<int>(kMostHostLookups)));

  TQERNConnectorPool pool;
  pool.setConnection(kPoolUser, kPoolPassword, kDatabase, "ninth.example", "7112", new TQERNConnectorSBSocket(nullptr),
                     false);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(pool.testLogin(true, true));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "the refusal came at once";
  EXPECT_EQ(pool.lastErrorText(),
            "Connection to server ninth.example has failed. Please check your internet connection. (socket didn't "
            "connected: cannot resolve ninth.example: 8 lookups of other names are still unanswered)");
  EXPECT_EQ(pool.lastErrorClass(), "QERNConnectException");

  held.request_stop();
  for (auto& each : waiting) EXPECT_EQ(each.get().end, THostLookupEnd::stopped);
  resolver.release();
  EXPECT_TRUE(test::THeldResolver::waitForNoLookup());
}

// A client made under a stop has its connectors made under it: the stop cuts their lines, and a client made
// after the stop logs in on no line at all.
TEST_F(ConnectorPoolTest, AClientsStopStopsItsConnectors) {
  const auto server = startServer();
  const auto pool = poolOn(*server);
  std::stop_source stop;
  TestClient client("versionsDownloader", pool.get(), true, false, stop.get_token());
  ASSERT_NE(client.connector(), nullptr);
  EXPECT_TRUE(client.connector()->isConnected());
  stop.request_stop();
  EXPECT_TRUE(client.connector()->stopped());
  EXPECT_FALSE(client.connector()->isConnected()) << "the line is cut";

  const std::size_t sessions = server->sessions().size();
  EXPECT_THROW(TestClient("versionsDownloader", pool.get(), true, false, stop.get_token()), QERNConnectException);
  EXPECT_EQ(server->sessions().size(), sessions) << "a stopped client opened a line";
}

// ---- Through a proxy ------------------------------------------------------------------------------------

// The kept proxy of a pool whose server only that proxy reaches ("localhost", which the framework cannot
// look up while the object lives).
class ProxiedPool {
 public:
  ProxiedPool(const QernTestServer& server, const test::TConnectProxy& proxy, const std::string& password)
      : pool(std::make_unique<TQERNConnectorPool>()) {
    pool->setConnection(kPoolUser, kPoolPassword, kDatabase, "localhost", std::to_string(server.port()),
                        new TQERNConnectorSBSocket(nullptr), false);
    TQERNProxyInfo info;
    info.host = "127.0.0.1";
    info.port = std::to_string(proxy.port());
    info.userName = "proxyuser";
    info.password = password;
    info.type = TQERNProxyInfo::kTypeHttp;
    info.savePassword = true;
    pool->setProxyInfo(info);
  }

  test::TRefusedHostName unreachable{"localhost"};
  std::unique_ptr<TQERNConnectorPool> pool;
};

// A refused proxy login ends every login of the pool with the proxy's words, as an error of its own kind,
// and is sent once: the logins of a run without anyone to ask (every row of a download list logs in) do not
// send the same login again and again.
TEST_F(ConnectorPoolTest, ARefusedProxyLoginEndsEveryLoginWithItsWordsAndIsSentOnce) {
  const auto server = startServer();
  test::TConnectProxy proxy("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
  ProxiedPool proxied(*server, proxy, "wrong");
  TQERNConnectorPool& pool = *proxied.pool;
  // Away from the pool's own thread, where nobody is asked.
  std::async(std::launch::async, [&pool] {
    for (int row = 0; row < 5; ++row) {
      try {
        TestClient client("versionsDownloader", &pool, true, false);
        ADD_FAILURE() << "logged in through a proxy that refused the login";
      } catch (const QERNProxyLoginException& error) {
        EXPECT_TRUE(error.loginRefused());
        EXPECT_EQ(error.code(), 8);
        EXPECT_NE(std::string(error.what()).find("(The proxy 127.0.0.1:"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find(" refused the login of proxyuser)"), std::string::npos)
            << error.what();
      } catch (const std::exception& error) {
        ADD_FAILURE() << "not the proxy's refusal: " << exceptionClassName(error) << ": " << error.what();
      }
    }
  }).get();
  EXPECT_EQ(proxy.connectRequests(), 1) << "the refused login was sent again";
  EXPECT_EQ(pool.lastErrorClass(), "QERNProxyLoginException");
  EXPECT_TRUE(server->sessions().empty());
}

// A stop that comes while the proxy login is asked for (the program is ended meanwhile) sends nothing more:
// the dialog is not shown again, and neither a CONNECT nor a login follows, whatever the dialog answered.
TEST_F(ConnectorPoolTest, AStopWhileTheProxyLoginIsAskedForSendsNothingMore) {
  const auto server = startServer();
  test::TConnectProxy proxy("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
  ProxiedPool proxied(*server, proxy, "kept");
  TQERNConnectorPool& pool = *proxied.pool;
  std::stop_source step;
  pool.templateConnector()->stopWith(step.get_token());
  int asked = 0;
  setProxyPasswordDialog([&](TQERNProxyInfo& info, bool) {
    ++asked;
    step.request_stop();
    // Whatever the window answers as it closes: a new password here, which would be tried.
    return applyProxyPasswordAnswer(info, asked < 3 ? TProxyPasswordButton::Ok : TProxyPasswordButton::Cancel,
                                    {"proxyuser", "new" + std::to_string(asked), "127.0.0.1",
                                     std::to_string(proxy.port()), TQERNProxyInfo::kTypeHttp, false});
  });
  EXPECT_FALSE(pool.testLogin(true, true));
  setProxyPasswordDialog({});
  EXPECT_EQ(asked, 1) << "the dialog was shown again after the stop";
  EXPECT_EQ(proxy.connectRequests(), 1) << "a CONNECT was sent after the stop";
  EXPECT_TRUE(server->sessions().empty()) << "a login was sent after the stop";
}

// The proxy window says that the proxy asks for a login only where it did: a proxy that answers 407 opens it
// as a login, one that fails otherwise (closes, answers no HTTP) opens it as the proxy's settings.
TEST_F(ConnectorPoolTest, TheProxyWindowSaysTheProxyAsksForALoginOnlyWhereItDid) {
  struct Case {
    const char* why;
    test::TConnectProxyOptions proxy;
    bool askedForALogin;
  };
  const Case cases[] = {
      {"the proxy answers 407",
       {test::TProxyBehaviour::answer, "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n"},
       true},
      {"the proxy closes the line", {test::TProxyBehaviour::close, {}}, false},
      {"the proxy answers no HTTP", {test::TProxyBehaviour::garbage, {}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto server = startServer();
    test::TConnectProxy proxy(c.proxy);
    ProxiedPool proxied(*server, proxy, "kept");
    std::vector<bool> flags;
    setProxyPasswordDialog([&](TQERNProxyInfo&, bool flag) {
      flags.push_back(flag);
      return false;  // Cancel
    });
    EXPECT_FALSE(proxied.pool->testLogin(true, true));
    setProxyPasswordDialog({});
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(!flags[0], c.askedForALogin);
  }
}

// ---- Database list --------------------------------------------------------------------------------------

TEST_F(ConnectorPoolTest, DatabaseListKeepsEmptyNamesAndEndsAtTheNulString) {
  QernTestServerOptions options;
  options.databaseList = {"First", "", "Third"};
  QernTestServer server(options);
  server.start();
  TQERNConnectorPool pool;
  TQERNConnectorSBSocket connector(nullptr);
  const auto list = pool.getDatabaseList(loopback(), portOf(server), &connector, "Vendalore");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->Get(0), "First");
  EXPECT_EQ(list->Get(1), "");
  EXPECT_EQ(list->Get(2), "Third");
  ASSERT_TRUE(server.waitForEndedSessions(1, std::chrono::seconds(10)));
  EXPECT_EQ(server.sessions().at(0).loginParam("module"), "QUICKLISTDB");
  EXPECT_EQ(server.sessions().at(0).loginParam("application"), "Vendalore");
}

// ---- Bookkeeping ----------------------------------------------------------------------------------------

TEST_F(ConnectorPoolTest, HelloBookkeepingIsStoredEncryptedAndReadsBack) {
  const auto server =
      startServer({{"clientGeneratedIdPrefix", "PFX"},
                   {"loginName", "anna.k"},
                   {"countryId", "CZ"},
                   {"printerUsers", "p1;p2"},
                   {"serverDefaultCodePage", "win1250"},
                   {"serverAlternativeCodePage", "UTF8"},
                   {"alternativeConnections", "alt:7112"},
                   {"clientLogging", "T"},
                   {"useProxy", "F"},
                   {"storePassword", "T"},
                   {"dynamicValues", std::string("k1") + char(30) + "v1" + char(30) + "k2" + char(30) + "v2"}});
  const auto pool = poolOn(*server);
  ASSERT_TRUE(pool->testLogin(true, true)) << pool->lastErrorText();
  EXPECT_EQ(pool->loginName(), "anna.k");
  EXPECT_EQ(pool->countryId(), "CZ");
  EXPECT_EQ(pool->codePage(), "win1250");
  EXPECT_FALSE(pool->utf8());
  EXPECT_EQ(pool->alternativeCodePage(), "");  // "UTF8" leaves it unchanged
  EXPECT_TRUE(pool->clientLogging());
  EXPECT_FALSE(pool->useSystemProxy());
  TQERNParams dynamic;
  pool->getDynamicValues(dynamic);
  EXPECT_EQ(dynamic.getParamU("k2"), "v2");

  const auto store = readStore(*pool, loopback());
  ASSERT_EQ(store->loadState(), TSecretStoreLoadState::loaded);
  const std::pair<const char*, std::string> expected[] = {
      {"DB", "QERN-TEST-DB"},        {"DB.anna", "PFX"},           {"DB.serverSubVersion", "1"},
      {"DB.countryId", "CZ"},        {"DB.anna.user", kPoolUser},      {"DB.anna.loginName", "anna.k"},
      {"DB.anna.printerUsers", "p1;p2"}, {"DB.anna.codePage", "win1250"}, {"DB.anna.alternativeCodePage", ""},
      {"DB.anna.alternativeConnections", "alt:7112"}, {"DB.anna.clientLogging", "-1"},
      {"DB.anna.useProxy", "0"},     {"DB.anna.serverSearchEngine", "0"}, {"DB.anna.pass", kPoolPassword},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(store->getValue(key), value) << key;
  EXPECT_FALSE(store->getValue("DB.anna.dynamicValues").empty());
  // Only the encrypted store holds the password.
  EXPECT_EQ(readFile(pool->storesFolder() / loopback()).find(kPoolPassword), std::string::npos);

  // "storePassword" = "F" removes it.
  server->setHelloParam("storePassword", "F");
  const auto again = poolOn(*server);
  ASSERT_TRUE(again->testLogin(true, true)) << again->lastErrorText();
  EXPECT_EQ(readStore(*again, loopback())->getValue("DB.anna.pass"), "");
}

TEST_F(ConnectorPoolTest, DatabaseIdentityMustStayOneFolderAndTheSame) {
  const auto server = startServer();
  const auto pool = poolOn(*server);
  ASSERT_TRUE(pool->testLogin(false, true)) << pool->lastErrorText();
  EXPECT_THROW(pool->setDatabaseId("OTHER-DB", kPoolUser), QERNException);
  EXPECT_NO_THROW(pool->setDatabaseId("QERN-TEST-DB", kPoolUser));
  // A login without a user (the installer's) keeps its files in the database root.
  EXPECT_NO_THROW(pool->setDatabaseId("QERN-TEST-DB", ""));
  EXPECT_EQ(pool->databaseFolder(), pool->databaseRoot());

  for (const char* id : {"../escape", "a/b", ".."}) {
    SCOPED_TRACE(id);
    server->setHelloParam("databaseId", id);
    const auto hostile = poolOn(*server);
    EXPECT_FALSE(hostile->testLogin(true, true));
    EXPECT_TRUE(hostile->databaseFolder().empty());
  }
  for (const auto& entry : fs::recursive_directory_iterator(sandbox_->root())) {
    EXPECT_NE(entry.path().filename(), "escape") << entry.path();
  }
  TQERNConnectorPool pool2;
  EXPECT_THROW(pool2.setConnection(kPoolUser, kPoolPassword, kDatabase, "../host", "7112", nullptr, false),
               QERNException);
}

TEST_F(ConnectorPoolTest, ProfileIsReadFromTheDatabaseStore) {
  const auto server = startServer();
  // The profile text as the client keeps it: one line, written here as a name=value line of a store, so
  // that the whole-string reading sees exactly that line.
  const std::string line =
      R"(<profile name="Sales"><a value="1"/><b x="2">t</b><c><d>v</d><e/></c></profile>)";
  {
    TQERNSecretStorage profile;
    profile.open(getApplicationWorkingDir() / "QERN-TEST-DB" / "profile.vdprof", QERNApplication().machineIdentity,
                 false);
    const std::size_t equals = line.find('=');
    profile.setValue(line.substr(0, equals), line.substr(equals + 1));
  }
  const auto pool = poolOn(*server);
  ASSERT_TRUE(pool->testLogin(true, true));
  EXPECT_EQ(pool->profileName(), "Sales");
  EXPECT_EQ(pool->profileDigest(), getStringSHA1(line + "\r\n"));
  const TDoubleStringList& values = pool->profileValues();
  const std::pair<const char*, const char*> expected[] = {
      {"a", "1"}, {"a.value", "1"}, {"b", "t"}, {"b.x", "2"}, {"c.d", "v"}};
  EXPECT_EQ(values.Count(), 5);
  for (const auto& [key, value] : expected) EXPECT_EQ(values.getValue(key, "-"), value) << key;

  // A damaged profile is reported and read as empty.
}

// ---- Proxies --------------------------------------------------------------------------------------------

TEST_F(ConnectorPoolTest, ProxySettingsRoundTripPerHost) {
  for (const bool savePassword : {true, false}) {
    SCOPED_TRACE(savePassword ? "password kept" : "password not kept");
    test::TestSandbox sandbox;
    {
      TQERNConnectorPool pool;
      pool.setConnection(kPoolUser, kPoolPassword, kDatabase, "server.example", "443", nullptr, false);
      TQERNProxyInfo info;
      info.host = "proxy.example";
      info.port = "3128";
      info.type = TQERNProxyInfo::kTypeHttp;
      info.userName = "pu";
      info.password = "proxy-Secret-9";
      info.savePassword = savePassword;
      pool.setProxyInfo(info);
      pool.saveProxySettings("server.example");
      // Another host's settings live under its own keys in the same store.
      pool.saveProxySettings("other.example");
      EXPECT_EQ(readFile(pool.storesFolder() / "server.example").find("proxy-Secret-9"), std::string::npos);
    }
    TQERNConnectorPool pool;
    pool.setConnection(kPoolUser, kPoolPassword, kDatabase, "server.example", "443", nullptr, false);
    const TQERNProxyInfo info = pool.proxyInfo();
    EXPECT_EQ(info.host, "proxy.example");
    EXPECT_EQ(info.port, "3128");
    EXPECT_EQ(info.type, TQERNProxyInfo::kTypeHttp);
    EXPECT_EQ(info.userName, "pu");
    EXPECT_EQ(info.password, savePassword ? "proxy-Secret-9" : "");
    EXPECT_EQ(info.savePassword, savePassword);
    const auto store = readStore(pool, "server.example");
    EXPECT_EQ(store->getValue("other.example.proxyServer"), "proxy.example");

    // A host without settings gets none.
    TQERNConnectorPool fresh;
    fresh.setConnection(kPoolUser, kPoolPassword, kDatabase, "third.example", "443", nullptr, false);
    EXPECT_EQ(fresh.proxyInfo().host, "");
  }
}

TEST_F(ConnectorPoolTest, ProxyDialogAnswerIsSavedForTheHost) {
  setProxyPasswordDialog([](TQERNProxyInfo& info, bool) {
    return applyProxyPasswordAnswer(info, TProxyPasswordButton::Ok,
                                    {"dialog-user", "dialog-pass", "dialog.proxy", "8081", 4, true});
  });
  TQERNConnectorPool pool;
  pool.setConnection(kPoolUser, kPoolPassword, kDatabase, "server.example", "443", nullptr, false);
  EXPECT_TRUE(pool.askProxyPassword(false));
  setProxyPasswordDialog({});
  EXPECT_FALSE(pool.askProxyPassword(false));  // without a dialog nobody answers: a cancel
  TQERNConnectorPool later;
  later.setConnection(kPoolUser, kPoolPassword, kDatabase, "server.example", "443", nullptr, false);
  EXPECT_EQ(later.proxyInfo().host, "dialog.proxy");
  EXPECT_EQ(later.proxyInfo().password, "dialog-pass");
}

// ---- Clients --------------------------------------------------------------------------------------------

TEST_F(ConnectorPoolTest, ClientsGetLoggedInConnectorsOfTheirKind) {
  const auto server = startServer();
  const auto pool = poolOn(*server);
  {
    TestClient client("versionsDownloader", pool.get(), true, true);
    ASSERT_NE(client.connector(), nullptr);
    EXPECT_TRUE(client.connector()->loggedIn());
    EXPECT_EQ(client.connector()->getConnectionKind(), "versionsDownloader");
    EXPECT_EQ(client.pool(), pool.get());
    EXPECT_TRUE(pool->hasConnectedClient());
    EXPECT_EQ(pool->clientCount(), 1);
    // Attached before construction ended: the client's own listener hears the next changes.
    client.reconnect();
    EXPECT_FALSE(client.states.empty());
    EXPECT_EQ(client.states.back(), qcsConnected);
    client.releaseConnector();
    EXPECT_EQ(client.connector(), nullptr);
    EXPECT_FALSE(pool->hasConnectedClient());
  }
  EXPECT_EQ(pool->clientCount(), 0);
  ASSERT_TRUE(server->waitForEndedSessions(2, std::chrono::seconds(10)));
  EXPECT_TRUE(server->sessions().at(0).blockMode);  // compression asked for

  // A client that does not connect at once is not in the pool's list.
  TestClient idle("idle", pool.get(), false);
  EXPECT_EQ(idle.connector(), nullptr);
  EXPECT_EQ(pool->clientCount(), 0);

  // A failing login leaves no client behind.
  const auto refusing = poolOn(*server, "wrong");
  EXPECT_THROW(TestClient("x", refusing.get(), true, false), QERNServerException);
  EXPECT_EQ(refusing->clientCount(), 0);
}

// A connection whose hello does not decide the text encoding (file transfers, the version list) speaks as
// its server's login said; a pool on another server keeps its own.
TEST_F(ConnectorPoolTest, ClientConnectorsSpeakAsTheirServersLoginSaid) {
  const auto utf8Server = startServer({{"serverDefaultCodePage", "UTF8"}});
  const auto codePageServer = startServer({{"serverDefaultCodePage", "1250"}});
  const auto utf8Pool = poolOn(*utf8Server);
  const auto codePagePool = poolOn(*codePageServer);
  ASSERT_TRUE(utf8Pool->testLogin(false, true)) << utf8Pool->lastErrorText();
  ASSERT_TRUE(codePagePool->testLogin(false, true)) << codePagePool->lastErrorText();
  EXPECT_TRUE(utf8Pool->textEncoding().utf8);
  EXPECT_FALSE(codePagePool->textEncoding().utf8);
  TestClient utf8Client("fileTransfer", utf8Pool.get(), true, false);
  TestClient codePageClient("fileTransfer", codePagePool.get(), true, false);
  EXPECT_TRUE(utf8Client.connector()->textEncoding().utf8);
  EXPECT_FALSE(codePageClient.connector()->textEncoding().utf8);
  EXPECT_TRUE(utf8Pool->templateConnector()->textEncoding().utf8) << "the other server's login changed nothing";
}

TEST_F(ConnectorPoolTest, EndingThePoolFreesClientsOrLeavesThemToTheirThreads) {
  const auto server = startServer();
  auto pool = poolOn(*server);
  auto* freed = new TestClient("freed", pool.get(), true, false);
  auto kept = std::make_unique<TestClient>("kept", pool.get(), true, false);
  kept->keptByThread = true;
  const TQERNObject* freedAddress = freed;
  EXPECT_EQ(pool->clientCount(), 2);
  pool.reset();
  EXPECT_FALSE(TQERNObject::isLive(freedAddress));
  EXPECT_EQ(kept->pool(), nullptr);
  EXPECT_EQ(kept->connector(), nullptr);
}

// ---- Version list ---------------------------------------------------------------------------------------

TEST_F(ConnectorPoolTest, VersionListIsWrittenWithCrLfAndAFailedWriteRaises) {
  const auto server = startServer();
  server->setVersionsXml("<versions>\n<package id=\"a\"/>\r\n<package id=\"b\"/>\r</versions>");
  const auto pool = poolOn(*server);
  TestClient client("versionsDownloader", pool.get(), true, true);
  pool->downloadVersionsXML(client.connector());
  EXPECT_EQ(pool->getVersionsFileName(), pool->storesFolder() / "versions.xml");
  EXPECT_EQ(readFile(pool->getVersionsFileName()),
            "<versions>\r\n<package id=\"a\"/>\r\n<package id=\"b\"/>\r\n</versions>\r\n");

  // A server error arrives as such.
  server->addFault("getVersionsXML", QernFault::serverError("3:no list"));
  EXPECT_THROW(pool->downloadVersionsXML(client.connector()), QERNServerException);

  // The file cannot be replaced: the fetch fails instead of leaving the old list as if it were new.
  fs::remove(pool->getVersionsFileName());
  fs::create_directories(pool->getVersionsFileName() / "blocked");
  client.reconnect();
  try {
    pool->downloadVersionsXML(client.connector());
    ADD_FAILURE() << "no failure";
  } catch (const QERNException& error) {
    EXPECT_EQ(std::string(error.className()), "QERNException");
    EXPECT_NE(std::string(error.what()).find("versions.xml"), std::string::npos) << error.what();
  }
}

// ---- Versions check at login ----------------------------------------------------------------------------

class LoginVersionsTest : public ConnectorPoolTest {
 protected:
  void SetUp() override {
    ConnectorPoolTest::SetUp();
    // The installer is offered differently over a remote login; these runs are local.
    for (const char* name : kRemoteSigns) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      ::unsetenv(name);
    }
    programFolder_ = sandbox_->root() / "program";
    fs::create_directories(programFolder_);
    std::ofstream(programFolder_ / "Vendalore") << "client";       // version "6b"
    std::ofstream(programFolder_ / kQERNInstallerFileName) << "ins";  // version "3b"
  }

  // Logs a sendVersions client in with the server's versions text; answers whether the login passed.
  bool loginWith(QernTestServer& server, TQERNConnectorPool& pool, const std::string& versions) {
    server.setHelloParam("versions", versions);
    TestClient client("db", &pool, false);
    client.setSendVersions(true);
    try {
      client.setPool(&pool, false, true);
      return true;
    } catch (const QERNInvalidVersionException&) {
      return false;
    }
  }

  void record(TQERNConnectorPool& pool) {
    pool.versions().setProgramFile(programFolder_ / "Vendalore");
    pool.versions().setProgramStarter([this](const fs::path& program, const std::vector<std::string>& arguments) {
      started_.emplace_back(program, arguments);
      return true;
    });
  }

  void TearDown() override {
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    ConnectorPoolTest::TearDown();
  }

  static constexpr const char* kRemoteSigns[] = {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY",
                                                 "XRDP_SESSION",   "XRDP_SOCKET_PATH", "DISPLAY"};
  std::vector<std::pair<std::string, std::string>> saved_;
  fs::path programFolder_;
  std::vector<std::pair<fs::path, std::vector<std::string>>> started_;
};

TEST_F(LoginVersionsTest, OutdatedFilesStartTheInstallerAndARequiredUpdateRefusesTheLogin) {
  const auto server = startServer();
  server->setVersionsXml("<versions/>");
  const auto pool = poolOn(*server);
  record(*pool);

  // Up to date: nothing fetched, nothing started.
  EXPECT_TRUE(loginWith(*server, *pool, "Vendalore=6b\r\nVendaloreInstall=3b"));
  EXPECT_TRUE(started_.empty());
  EXPECT_FALSE(fs::exists(pool->getVersionsFileName()));

  // Outdated, not required: the list is fetched and the installer started in the background, once a run.
  EXPECT_TRUE(loginWith(*server, *pool, "Vendalore=2.0"));
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].first, programFolder_ / kQERNInstallerFileName);
  EXPECT_EQ(started_[0].second,
            (std::vector<std::string>{"update", "background", "host=" + loopback(), "db=" + std::string(kDatabase),
                                      "port=" + portOf(*server), "sender=" + (programFolder_ / "Vendalore").string(),
                                      "user=" + std::string(kPoolUser)}));
  EXPECT_TRUE(fs::exists(pool->getVersionsFileName()));
  EXPECT_TRUE(loginWith(*server, *pool, "Vendalore=2.0"));
  EXPECT_EQ(started_.size(), 1u);

  // Required: the installer comes to the foreground every time and the login is refused.
  EXPECT_FALSE(loginWith(*server, *pool, "Vendalore=R2.0"));
  EXPECT_FALSE(loginWith(*server, *pool, "vendalore=R2.0"));
  ASSERT_EQ(started_.size(), 3u);
  EXPECT_EQ(started_[2].second.at(1), "host=" + loopback());
  EXPECT_TRUE(pool->versions().updateRequired());
}

TEST_F(LoginVersionsTest, AMissingInstallerAsksAndOpensOnlyAWebAddress) {
  fs::remove(programFolder_ / kQERNInstallerFileName);
  std::vector<std::string> opened;
  const auto previous = platform::setDesktopOpener([&](const std::string& target) {
    opened.push_back(target);
    return true;
  });
  const auto server = startServer();
  server->setVersionsXml("<versions/>");
  const auto pool = poolOn(*server);
  record(*pool);
  questions_->answer(kQuestionInstallerMissing, mrYes);
  for (const char* address : {"file:///etc/passwd", "/bin/sh", "https://downloads.example/get"}) {
    server->setHelloParam("applicationDownload", address);
    EXPECT_TRUE(loginWith(*server, *pool, "Vendalore=9.0"));
  }
  platform::setDesktopOpener(previous);
  EXPECT_EQ(questions_->timesAsked(kQuestionInstallerMissing), 3);
  EXPECT_EQ(opened, std::vector<std::string>{"https://downloads.example/get"});
  EXPECT_TRUE(started_.empty());
}

// ---- Plugins --------------------------------------------------------------------------------------------

TEST_F(ConnectorPoolTest, PluginsAreStoredLoadedAndTheirChangesSeen) {
  const auto server = startServer({{"clientGeneratedIdPrefix", "PFX"},
                                   {"plugins", "mail, chat,,"},
                                   {"plugin.mail.url", "https://p.example/mail"},
                                   {"plugin.mail.params", "a=1,b=2"},
                                   {"plugin.mail.sha1", "aa"},
                                   {"plugin.chat.url", "https://p.example/chat"},
                                   {"plugin.chat.sha1", "bb"}});
  const auto pool = poolOn(*server);
  ASSERT_TRUE(pool->testLogin(true, true)) << pool->lastErrorText();
  EXPECT_TRUE(pool->pluginsChanged());
  ASSERT_EQ(pool->plugins().count(), 2);
  const TQERNPlugin* mail = pool->plugins().find("MAIL");
  ASSERT_NE(mail, nullptr);
  EXPECT_EQ(mail->address(), "https://p.example/mail");
  EXPECT_EQ(mail->parameters().getParamU("b"), "2");
  const auto store = readStore(*pool, loopback());
  EXPECT_EQ(store->getValue("DB.anna.plugins"), "mail, chat,,");
  EXPECT_EQ(store->getValue("DB.plugin.mail.params"), "a=1,b=2");

  struct Step {
    const char* why;
    std::vector<std::pair<std::string, std::string>> hello;
    bool changed;
    int count;
  };
  const Step steps[] = {
      {"the same list again", {}, false, 2},
      {"a new digest", {{"plugin.chat.sha1", "cc"}}, true, 2},
      {"new parameters", {{"plugin.mail.params", "a=1"}}, true, 2},
      {"one plugin fewer", {{"plugins", "mail"}}, true, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.why);
    for (const auto& [name, value] : step.hello) server->setHelloParam(name, value);
    pool->setPluginsChanged(false);
    ASSERT_TRUE(pool->testLogin(true, true)) << pool->lastErrorText();
    EXPECT_EQ(pool->pluginsChanged(), step.changed);
    EXPECT_EQ(pool->plugins().count(), step.count);
  }
  EXPECT_EQ(pool->plugins().find("chat"), nullptr);

  // The next run knows the list before it logs in.
  TQERNConnectorPool later;
  later.setConnection(kPoolUser, kPoolPassword, kDatabase, loopback(), portOf(*server), nullptr, false);
  ASSERT_EQ(later.plugins().count(), 1);
  EXPECT_EQ(later.plugins().item(0)->address(), "https://p.example/mail");
  EXPECT_EQ(later.plugins().item(0)->parametersText(), "a=1");
}

}  // namespace
}  // namespace vd

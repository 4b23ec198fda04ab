// The test certificates as a client that checks them sees them: the CA's server certificate passes for
// "localhost" and 127.0.0.1; the self-signed and the wrong-host ones fail; a TLS 1.0 server is refused by a
// client that wants TLS 1.2 and newer.
#include "tools/qernserver/QernTestCertificates.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/TestSandbox.h"
#include "tests/tools/qernserver/RawQernClient.h"
#include "tools/qernserver/QernTestServer.h"

namespace vd::test {
namespace {

using namespace std::chrono_literals;

// The certificates are made once for the suite and shared; the cases only read them. Each case
// starts a server of its own with the pair it needs.
class QernTestCertificatesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certificates_ = makeQernTestCertificates(makeTempFolder() / "certs"); }

  static QernTestServerOptions serving(const std::filesystem::path& certificate, const std::filesystem::path& key) {
    QernTestServerOptions options;
    options.tls = true;
    options.certificateFile = certificate;
    options.keyFile = key;
    options.users = {{"anna", "secret"}};
    return options;
  }

  static QernTestCertificates certificates_;
};

QernTestCertificates QernTestCertificatesTest::certificates_;

TEST_F(QernTestCertificatesTest, ClientsAcceptOrRefuseTheServer) {
  struct Case {
    const char* why;
    // The two flags pick the server's certificate and key: selfSigned is looked at first, then
    // wrongHost, and with both false the CA's certificate for the local host is used.
    bool selfSigned;
    bool wrongHost;
    const char* hostName;
    bool accepted;
  };
  const Case cases[] = {
      {"the CA's certificate for localhost", false, false, "localhost", true},
      {"the CA's certificate for the address", false, false, "127.0.0.1", true},
      {"another host name than the certificate's", false, false, "example.com", false},
      {"a self-signed certificate", true, false, "localhost", false},
      {"the CA's certificate for another host", false, true, "localhost", false},
  };
  for (const Case& c : cases) {
    QernTestServer server(c.selfSigned  ? serving(certificates_.selfSignedCertificate, certificates_.selfSignedKey)
                          : c.wrongHost ? serving(certificates_.wrongHostCertificate, certificates_.wrongHostKey)
                                        : serving(certificates_.serverCertificate, certificates_.serverKey));
    server.start();
    RawTlsSettings settings;
    // The client trusts this CA alone in every case, so the self-signed certificate fails for its
    // issuer and the other refusals come from the host name.
    settings.caFile = certificates_.caCertificate;
    settings.hostName = c.hostName;
    if (c.accepted) {
      RawQernClient client(server.port(), &settings);
      // An empty answer is the login's success; a refusal would be a text.
      EXPECT_EQ(rawLogin(client, loginParams("anna", "secret", false, false), "auth"), "") << c.why;
    } else {
      // The constructor itself throws, so the line is refused before any login or password is
      // sent.
      EXPECT_THROW(RawQernClient(server.port(), &settings), std::runtime_error) << c.why;
      // The server finishes its session record apart from the client, so the case waits for the
      // record before it reads the error.
      ASSERT_TRUE(server.waitForEndedSessions(1, 5s));
      EXPECT_NE(server.sessions().at(0).tlsError, "") << c.why;
    }
  }
}

TEST_F(QernTestCertificatesTest, Tls10ServerIsRefusedByModernClients) {
  QernTestServerOptions options = serving(certificates_.serverCertificate, certificates_.serverKey);
  options.tlsVersions = QernTlsVersions::Tls10Only;
  QernTestServer server(options);
  server.start();
  RawTlsSettings settings;
  settings.caFile = certificates_.caCertificate;
  EXPECT_THROW(RawQernClient(server.port(), &settings), std::runtime_error);

  // The settings differ from the refused attempt in this flag alone, so the TLS version was the
  // ground for that refusal. The same certificate and CA then carry a whole login.
  settings.allowTls10 = true;
  RawQernClient legacy(server.port(), &settings);
  EXPECT_EQ(legacy.tlsVersion(), "TLSv1");
  EXPECT_EQ(rawLogin(legacy, loginParams("anna", "secret", false, false), "auth"), "");
}

// The mask keeps the read, write and execute bits of the group and of others; one bit left in it
// fails the case. The owner's own bits are not checked.
TEST_F(QernTestCertificatesTest, KeysAreReadableByTheOwnerOnly) {
  for (const auto& key : {certificates_.serverKey, certificates_.selfSignedKey, certificates_.wrongHostKey}) {
    const auto permissions = std::filesystem::status(key).permissions();
    EXPECT_EQ(permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none)
        << key;
  }
}

}  // namespace
}  // namespace vd::test

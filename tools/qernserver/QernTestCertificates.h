// Certificates for TLS tests, made fresh into a folder at test time: a test CA with a server certificate
// for "localhost" and 127.0.0.1, and the bad cases a client must refuse (a self-signed certificate, a
// certificate for another host name). Keys are P-256, certificates valid from an hour ago for 30 days.
#pragma once

#include <filesystem>

namespace vd::test {

struct QernTestCertificates {
  std::filesystem::path caCertificate;      // ca.pem: the test CA, which a client adds as trusted
  std::filesystem::path serverCertificate;  // server.pem: "localhost" and 127.0.0.1, signed by the CA
  std::filesystem::path serverKey;          // server.key
  std::filesystem::path selfSignedCertificate;  // self-signed.pem: "localhost" and 127.0.0.1, no CA
  std::filesystem::path selfSignedKey;          // self-signed.key
  std::filesystem::path wrongHostCertificate;   // wrong-host.pem: "wrong-host.invalid", signed by the CA
  std::filesystem::path wrongHostKey;           // wrong-host.key
};

// Writes all of them into the folder (created when missing; key files readable by the owner only).
// Raises EQernTestServerError when OpenSSL or the folder fails.
QernTestCertificates makeQernTestCertificates(const std::filesystem::path& folder);

}  // namespace vd::test

/*
 * Builds X.509 certificates with OpenSSL and writes them as PEM files into one folder, with a key
 * file beside each one but the CA's. The CA comes first because its key signs the server and
 * wrong-host certificates, while the self-signed one is its own issuer. Each certificate gets a
 * fresh key, goes through makeCertificate and is then written. The CA's key lives only in memory,
 * so nothing more can be signed by that CA once the function returns. A failure raises
 * EQernTestServerError and leaves the files already written.
 */
#include "tools/qernserver/QernTestCertificates.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tools/qernserver/QernTestServer.h"

namespace vd::test {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

// Reports the oldest entry of OpenSSL's error queue, then empties the queue so that a later
// failure does not show a stale reason. When nothing is queued, as after a failed fopen, the text
// stays "no detail".
[[noreturn]] void fail(const std::string& what) {
  char reason[256] = "no detail";
  if (unsigned long code = ERR_get_error()) ERR_error_string_n(code, reason, sizeof reason);
  ERR_clear_error();
  throw EQernTestServerError("QERN test certificates: " + what + ": " + reason);
}

Key newKey() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) fail("key generation failed");
  return key;
}

// The value uses OpenSSL's configuration syntax. The context supplies both certificates, because
// "hash" and "keyid" are computed from them.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  // X509_add_ext stores a copy, so the extension is freed on both paths; freeing null is allowed.
  if (extension == nullptr || X509_add_ext(certificate, extension, -1) != 1) {
    X509_EXTENSION_free(extension);
    fail("certificate extension failed");
  }
  X509_EXTENSION_free(extension);
}

// A certificate for the subject's common name; issued by itself when issuer is null.
Certificate makeCertificate(EVP_PKEY* key, const char* commonName, const char* altNames, bool isCa,
                            X509* issuer, EVP_PKEY* issuerKey, long serial) {
  Certificate certificate(X509_new());
  if (!certificate) fail("no certificate");
  X509* c = certificate.get();
  // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 30L * 24 * 3600);
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("QERN test"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                             -1, 0);
  // The issuer name is copied, so a self-issued certificate needs its subject filled in before
  // this.
  X509* issuedBy = issuer != nullptr ? issuer : c;
  X509_set_issuer_name(c, X509_get_subject_name(issuedBy));
  // The key identifier hashes the public key, which must be set by now. The authority identifier
  // is taken from the issuer's own, so the issuer must be finished first.
  addExtension(c, issuedBy, NID_subject_key_identifier, "hash");
  if (issuer != nullptr) addExtension(c, issuedBy, NID_authority_key_identifier, "keyid:always");
  if (isCa) {
    addExtension(c, issuedBy, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(c, issuedBy, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(c, issuedBy, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(c, issuedBy, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(c, issuedBy, NID_ext_key_usage, "serverAuth");
    addExtension(c, issuedBy, NID_subject_alt_name, altNames);
  }
  // The signature covers all fields and extensions, so any change after it would break the
  // certificate.
  if (X509_sign(c, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) == 0) fail("signing failed");
  return certificate;
}

void writeCertificate(const std::filesystem::path& path, X509* certificate) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) fail("cannot write " + path.string());
  const bool written = PEM_write_X509(file, certificate) == 1;
  // Buffered bytes may fail only at the close, so its result counts too. It stands first so that
  // the file is closed even after a failed write.
  if (std::fclose(file) != 0 || !written) fail("cannot write " + path.string());
}

void writeKey(const std::filesystem::path& path, EVP_PKEY* key) {
  std::error_code error;
  // The mode 0600 applies only to a file that open creates, hence the removal of an old one.
  std::filesystem::remove(path, error);
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FILE* file = descriptor >= 0 ? ::fdopen(descriptor, "wb") : nullptr;
  if (file == nullptr) {
    if (descriptor >= 0) ::close(descriptor);
    fail("cannot write " + path.string());
  }
  // No cipher is given, so the key loads without a passphrase.
  const bool written = PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  if (std::fclose(file) != 0 || !written) fail("cannot write " + path.string());
}

}  // namespace

QernTestCertificates makeQernTestCertificates(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw EQernTestServerError("QERN test certificates: cannot create " + folder.string());

  QernTestCertificates files;
  files.caCertificate = folder / "ca.pem";
  files.serverCertificate = folder / "server.pem";
  files.serverKey = folder / "server.key";
  files.selfSignedCertificate = folder / "self-signed.pem";
  files.selfSignedKey = folder / "self-signed.key";
  files.wrongHostCertificate = folder / "wrong-host.pem";
  files.wrongHostKey = folder / "wrong-host.key";

  constexpr const char* kLocalNames = "DNS:localhost,IP:127.0.0.1";
  const Key caKey = newKey();
  const Certificate ca = makeCertificate(caKey.get(), "QERN test CA", nullptr, true, nullptr, nullptr, 1);
  writeCertificate(files.caCertificate, ca.get());

  const Key serverKey = newKey();
  writeCertificate(files.serverCertificate,
                   makeCertificate(serverKey.get(), "localhost", kLocalNames, false, ca.get(), caKey.get(), 2).get());
  writeKey(files.serverKey, serverKey.get());

  // Names and addresses equal the server certificate's, so a refusal comes from the missing CA
  // alone.
  const Key selfSignedKey = newKey();
  writeCertificate(files.selfSignedCertificate,
                   makeCertificate(selfSignedKey.get(), "localhost", kLocalNames, false, nullptr, nullptr, 3).get());
  writeKey(files.selfSignedKey, selfSignedKey.get());

  // The CA's signature is valid here, so only the host name can fail.
  const Key wrongHostKey = newKey();
  writeCertificate(files.wrongHostCertificate,
                   makeCertificate(wrongHostKey.get(), "wrong-host.invalid", "DNS:wrong-host.invalid", false, ca.get(),
                                   caKey.get(), 4)
                       .get());
  writeKey(files.wrongHostKey, wrongHostKey.get());
  return files;
}

}  // namespace vd::test

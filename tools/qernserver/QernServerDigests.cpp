/*
 * Computes one-shot and piecewise digests through OpenSSL's EVP interface and turns raw bytes into
 * hex text. The one-shot digests share a helper that throws on failure, and the login answer is
 * built by chaining them. The accumulator owns one context, set up for SHA-1 on construction, fed
 * by add() and made ready again by finish().
 */
#include "tools/qernserver/QernServerDigests.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace vd::test {

namespace {

std::string digestOf(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (md == nullptr || EVP_Digest(data.data(), data.size(), out, &length, md, nullptr) != 1) {
    throw std::runtime_error("QERN test server: digest not available");
  }
  return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace

std::string sha1Of(std::string_view data) { return digestOf(EVP_sha1(), data); }

std::string ripemd160Of(std::string_view data) { return digestOf(EVP_ripemd160(), data); }

std::string upperHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  // The loop variable is unsigned so that bytes from 128 up give valid indexes: 0xAF becomes
  // digits 10 and 15, "AF".
  for (unsigned char b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// The password digest enters the hash as 40 hex characters, not 20 raw bytes, so a 32-character
// challenge makes a 72-byte input.
std::string expectedChallengeAnswer(std::string_view challenge, std::string_view password) {
  std::string input(challenge);
  input += upperHex(ripemd160Of(password));
  return upperHex(sha1Of(input));
}

std::string randomChallenge() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("QERN test server: no random bytes");
  return upperHex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

struct Sha1Accumulator::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha1Accumulator::Sha1Accumulator() : context_(std::make_unique<Context>()) {
  if (context_->md == nullptr || EVP_DigestInit_ex(context_->md, EVP_sha1(), nullptr) != 1) {
    throw std::runtime_error("QERN test server: SHA-1 not available");
  }
}

Sha1Accumulator::~Sha1Accumulator() = default;

void Sha1Accumulator::add(std::string_view data) {
  // An empty view may hold a null pointer; skipping it leaves the digest unchanged.
  if (!data.empty()) EVP_DigestUpdate(context_->md, data.data(), data.size());
}

std::string Sha1Accumulator::finish() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->md, out, &length);
  // Finalising ends the running digest, so the context must be initialised again before more data
  // is added.
  EVP_DigestInit_ex(context_->md, EVP_sha1(), nullptr);
  return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace vd::test

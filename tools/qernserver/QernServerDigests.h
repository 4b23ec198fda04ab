// The digests the test server needs, taken from OpenSSL so that they are independent of the client's own:
// SHA-1 for the trailers of downloads and uploads, RIPEMD-160 and SHA-1 for checking the login challenge.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vd::test {

// The 20 raw bytes of SHA-1 over the data.
std::string sha1Of(std::string_view data);
// The 20 raw bytes of RIPEMD-160 over the data.
std::string ripemd160Of(std::string_view data);
// Two upper-case hexadecimal characters per byte.
std::string upperHex(std::string_view bytes);
// What a client must answer to the challenge: HEX(SHA-1(challenge + HEX(RIPEMD-160(password)))), both hex
// texts upper-case. The server keeps only the RIPEMD-160 text of a password in a real installation.
std::string expectedChallengeAnswer(std::string_view challenge, std::string_view password);
// A fresh random challenge text (32 hexadecimal characters).
std::string randomChallenge();

// SHA-1 fed in pieces (the chunks of a transfer).
class Sha1Accumulator {
 public:
  Sha1Accumulator();
  ~Sha1Accumulator();
  Sha1Accumulator(const Sha1Accumulator&) = delete;
  Sha1Accumulator& operator=(const Sha1Accumulator&) = delete;

  void add(std::string_view data);
  // The 20 raw bytes; the accumulator starts again empty afterwards.
  std::string finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace vd::test

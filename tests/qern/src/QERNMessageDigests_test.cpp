/*
 * Checks the SHA-1 and RIPEMD-160 classes against published values and against OpenSSL. A digest
 * takes its message through any number of Transform calls, Complete closes it, and only then can
 * the result be read; Initialize starts over. The tests vary the message length, the way it is cut
 * into pieces and the compression routine, using bytes from a seeded generator so that a failure
 * repeats. The end covers the routines built on the digests: hex text, comparison, rotation and
 * the login answer.
 */
#include "qern/src/QERNMessageDigests.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/common/vdExceptions.h"
#include "tests/lib/common/ExceptionText.h"
#include "tests/qern/src/HexText.h"

namespace vd {
namespace {

using test::exceptionText;

enum class Algorithm { sha1, ripemd160 };

std::unique_ptr<TMessageDigest> newDigest(Algorithm algorithm) {
  if (algorithm == Algorithm::sha1) return std::make_unique<TSHA1>();
  return std::make_unique<TRIPEMD160>();
}

// These are the names OpenSSL looks algorithms up by; the classes under test call themselves
// "SHA-1" and "RIPEMD-160".
const char* name(Algorithm algorithm) { return algorithm == Algorithm::sha1 ? "SHA1" : "RIPEMD160"; }

// OpenSSL as the oracle, fed the same bytes in the same pieces.
class OpenSslDigest {
 public:
  explicit OpenSslDigest(Algorithm algorithm)
      : md_(EVP_MD_fetch(nullptr, name(algorithm), nullptr)), context_(EVP_MD_CTX_new()) {
    // RIPEMD-160 is not available in every OpenSSL set-up. Throwing here makes the test fail with
    // the algorithm's name instead of comparing against nothing.
    if (md_ == nullptr || context_ == nullptr || EVP_DigestInit_ex(context_, md_, nullptr) != 1) {
      throw std::runtime_error(std::string("OpenSSL has no ") + name(algorithm));
    }
  }
  ~OpenSslDigest() {
    // A fetched EVP_MD is owned by the caller, so it has to be freed as well as the context.
    EVP_MD_CTX_free(context_);
    EVP_MD_free(md_);
  }
  void update(const void* data, std::size_t size) { EVP_DigestUpdate(context_, data, size); }
  // Ends the computation; the context can't take more data afterwards, so it is called once per
  // object.
  std::string finalHex() {
    std::vector<std::uint8_t> digest(static_cast<std::size_t>(EVP_MD_get_size(md_)));
    unsigned size = 0;
    EVP_DigestFinal_ex(context_, digest.data(), &size);
    return test::hexText(digest);
  }

 private:
  EVP_MD* md_;
  EVP_MD_CTX* context_;
};

std::string opensslHex(Algorithm algorithm, std::string_view data) {
  OpenSslDigest digest(algorithm);
  digest.update(data.data(), data.size());
  return digest.finalHex();
}

std::string ourHex(Algorithm algorithm, std::string_view data) {
  auto digest = newDigest(algorithm);
  digest->TransformString(data);
  // The digest can't be read before Complete, which adds the padding and the length.
  digest->Complete();
  return digest->GetDigestHex();
}

// Deterministic bytes that no simple pattern of the compression functions would hide.
class ByteSource {
 public:
  explicit ByteSource(std::uint64_t seed) : state_(seed) {}
  // Writes whole 8-byte words, then the first bytes of one more word for the rest: 20 bytes take
  // two words and 4 bytes of a third. That last word is drawn even when nothing is left over, so
  // two calls for 8 bytes don't give the same data as one call for 16.
  void fill(std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      const std::uint64_t v = next();
      // memcpy is used because data + i need not be aligned for a 64-bit write.
      std::memcpy(data + i, &v, 8);
    }
    const std::uint64_t v = next();
    std::memcpy(data + i, &v, size - i);
  }
  std::string bytes(std::size_t size) {
    std::string text(size, '\0');
    fill(reinterpret_cast<std::uint8_t*>(text.data()), size);
    return text;
  }

 private:
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  std::uint64_t state_;
};

// ---- published vectors --------------------------------------------------------------------------------------

TEST(TMessageDigest, MatchesThePublishedTestVectors) {
  // A million bytes are exactly 15,625 blocks of 64, so the padding fills a block of its own.
  const std::string million(1000000, 'a');
  // At 56 bytes, or 448 bits, the length no longer fits behind the message, and a second block is
  // needed.
  const std::string alphabet448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  std::string digits80;
  // Gives 80 bytes: one whole block and 16 bytes left in the buffer.
  for (int i = 0; i < 8; ++i) digits80 += "1234567890";
  struct Case {
    Algorithm algorithm;
    std::string input;
    const char* digest;
  } cases[] = {
      // FIPS 180 examples
      {Algorithm::sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {Algorithm::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {Algorithm::sha1, alphabet448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {Algorithm::sha1, million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      // RIPEMD-160 reference values
      {Algorithm::ripemd160, "", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
      {Algorithm::ripemd160, "a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
      {Algorithm::ripemd160, "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
      {Algorithm::ripemd160, "message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
      {Algorithm::ripemd160, "abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
      {Algorithm::ripemd160, alphabet448, "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
      {Algorithm::ripemd160, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "b0e20b6e3116640286ed3a87a5713079b21f5189"},
      {Algorithm::ripemd160, digits80, "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
      {Algorithm::ripemd160, million, "52783243c1697bdbe16d37f97f68f08325dc1528"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ourHex(c.algorithm, c.input), c.digest) << name(c.algorithm) << " of " << c.input.size() << " bytes";
  }
}

TEST(TMessageDigest, NamesAndSizes) {
  TSHA1 sha;
  TRIPEMD160 ripemd;
  EXPECT_EQ(sha.GetAlgorithmName(), "SHA-1");
  EXPECT_EQ(ripemd.GetAlgorithmName(), "RIPEMD-160");
  // The casts give both elements one type; a braced list of two different pointer types would not
  // compile in this loop.
  for (TMessageDigest* d : {static_cast<TMessageDigest*>(&sha), static_cast<TMessageDigest*>(&ripemd)}) {
    EXPECT_EQ(d->BlockSize(), 64);
    EXPECT_EQ(d->DigestSize(), 20);
  }
}

// ---- against OpenSSL ------------------------------------------------------------------------------------------

// Every length from 0 to 1,000 bytes crosses each padding case (55 bytes fit the length into the block, 56
// need another) many times over.
TEST(TMessageDigest, AgreesWithOpenSslOnEveryLengthUpTo1000) {
  ByteSource source(0x9E3779B97F4A7C15ull);
  const std::string data = source.bytes(1000);
  for (Algorithm algorithm : {Algorithm::sha1, Algorithm::ripemd160}) {
    for (std::size_t length = 0; length <= 1000; ++length) {
      const std::string_view input(data.data(), length);
      // ASSERT ends the test at the first length that differs, which names the shortest failing
      // message and avoids hundreds of repeats.
      ASSERT_EQ(ourHex(algorithm, input), opensslHex(algorithm, input)) << name(algorithm) << ", " << length;
    }
  }
}

// TSHA1 runs the fastest compression this processor has; the others run elsewhere. Each must give the
// chaining values of the portable code, which the published vectors check wherever it is the fastest.
TEST(TMessageDigest, EverySha1CompressionAgreesWithThePortableOne) {
  ByteSource source(42);
  const std::string data = source.bytes(64 * 300);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  const auto implementations = digest_detail::sha1Implementations();
  // The reference below is the last entry, so the order of this list matters: portable has to come
  // at its end.
  ASSERT_STREQ(implementations.back().name, "portable");
  for (const auto& implementation : implementations) {
    std::cout << "SHA-1 compression available here: " << implementation.name << "\n";
    for (std::size_t blocks : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{300}}) {
      // Both arrays start from SHA-1's initial chaining values. The compressions update them in
      // place, so they are set up anew for each block count.
      std::uint32_t expected[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
      std::uint32_t actual[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
      // The routines take whole blocks only and know nothing of padding. Runs of 1, 2, 7 and 300
      // blocks cover odd and even counts as well as a long stretch, where a routine handling
      // several blocks at a time would meet its remainder.
      implementations.back().blocks(expected, bytes, blocks);
      implementation.blocks(actual, bytes, blocks);
      EXPECT_EQ(std::vector<std::uint32_t>(actual, actual + 5), std::vector<std::uint32_t>(expected, expected + 5))
          << implementation.name << ", " << blocks << " blocks";
    }
  }
}

TEST(TMessageDigest, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  ByteSource source(7);
  const std::string data = source.bytes(3000);
  struct Case {
    std::vector<std::size_t> pieces;  // repeated until the data is used up
    const char* why;
  } cases[] = {
      {{1}, "byte by byte"},
      {{63}, "always one short of a block"},
      {{65}, "always one past a block"},
      {{3, 64, 200}, "a partial buffer, then whole blocks straight from the input"},
      {{0, 5, 0, 128}, "empty calls change nothing"},
  };
  for (Algorithm algorithm : {Algorithm::sha1, Algorithm::ripemd160}) {
    const std::string expected = opensslHex(algorithm, data);
    for (const Case& c : cases) {
      auto digest = newDigest(algorithm);
      std::size_t done = 0;
      // The piece sizes repeat in a cycle, and min trims the last one: with 63 bytes, 47 pieces
      // cover 2,961 and the last has 39. A size of 0 makes no progress, so a case needs at least
      // one other size or the loop would not end.
      for (std::size_t i = 0; done < data.size(); ++i) {
        const std::size_t piece = std::min(c.pieces[i % c.pieces.size()], data.size() - done);
        digest->Transform(data.data() + done, static_cast<std::int64_t>(piece));
        done += piece;
      }
      digest->Complete();
      EXPECT_EQ(digest->GetDigestHex(), expected) << name(algorithm) << ": " << c.why;
    }
  }
}

TEST(TMessageDigest, ThreeOneByteCallsEqualOneCall) {
  for (Algorithm algorithm : {Algorithm::sha1, Algorithm::ripemd160}) {
    auto digest = newDigest(algorithm);
    digest->TransformString("a");
    digest->TransformString("b");
    digest->TransformString("c");
    digest->Complete();
    EXPECT_EQ(digest->GetDigestHex(), ourHex(algorithm, "abc")) << name(algorithm);
  }
}

// 300 MiB is past 2^28 bytes, where a 32-bit bit counter wraps: the length must be counted in 64 bits. The
// data is made and fed in pieces of 1 MiB, so the test needs little memory.
TEST(TMessageDigest, AgreesWithOpenSslOn300MiB) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  // 300 MiB are 2,516,582,400 bits, more than the 2,147,483,647 a signed 32-bit counter can hold.
  constexpr std::size_t kTotal = std::size_t{300} << 20;
  TSHA1 sha;
  TRIPEMD160 ripemd;
  OpenSslDigest opensslSha(Algorithm::sha1);
  OpenSslDigest opensslRipemd(Algorithm::ripemd160);
  ByteSource source(0xC0FFEE);
  std::vector<std::uint8_t> piece(kPiece + 1);
  // An odd piece size keeps the digests' buffers partly filled between calls.
  for (std::size_t done = 0; done < kTotal;) {
    // Pieces of 1,048,577 bytes move the block boundary by one byte per call. After 299 of them
    // the last piece has 1,048,277 bytes.
    const std::size_t size = std::min(kPiece + 1, kTotal - done);
    // All four digests get the same buffer before it is refilled, so one pass over the data is
    // enough.
    source.fill(piece.data(), size);
    sha.Transform(piece.data(), static_cast<std::int64_t>(size));
    ripemd.Transform(piece.data(), static_cast<std::int64_t>(size));
    opensslSha.update(piece.data(), size);
    opensslRipemd.update(piece.data(), size);
    done += size;
  }
  sha.Complete();
  ripemd.Complete();
  EXPECT_EQ(sha.GetDigestHex(), opensslSha.finalHex());
  EXPECT_EQ(ripemd.GetDigestHex(), opensslRipemd.finalHex());
}

// ---- state and errors ------------------------------------------------------------------------------------------

TEST(TMessageDigest, RefusesUseOutOfOrder) {
  TSHA1 sha;
  EXPECT_EQ(exceptionText([&] { sha.GetDigest(); }), "EInvalidOperation: Message digest not complete.");
  EXPECT_EQ(exceptionText([&] { sha.GetDigestHex(); }), "EInvalidOperation: Message digest not complete.");
  EXPECT_EQ(exceptionText([&] { sha.Transform(nullptr, 5); }), "EArgumentException: Transform: M not assigned.");
  // A null pointer is an error only when bytes are asked for; with size 0 there is nothing to
  // read.
  EXPECT_EQ(exceptionText([&] { sha.Transform(nullptr, 0); }), "no exception");
  sha.Complete();
  EXPECT_EQ(exceptionText([&] { sha.Complete(); }), "EInvalidOperation: Message digest already complete.");
  EXPECT_EQ(exceptionText([&] { sha.TransformString("x"); }), "EInvalidOperation: Message digest already complete.");
  // This is the digest of the empty message, so the refused calls above added no bytes and did not
  // disturb the finished result.
  EXPECT_EQ(sha.GetDigestHex(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(TMessageDigest, InitializeStartsANewMessage) {
  for (Algorithm algorithm : {Algorithm::sha1, Algorithm::ripemd160}) {
    auto digest = newDigest(algorithm);
    // 100 bytes are one block and 36 more, so the chaining values and the buffer have both been
    // used before Initialize has to reset them.
    digest->TransformString(std::string(100, 'x'));
    digest->Complete();
    digest->Initialize();
    EXPECT_FALSE(digest->Completed());
    digest->TransformString("abc");
    digest->Complete();
    EXPECT_EQ(digest->GetDigestHex(), opensslHex(algorithm, "abc")) << name(algorithm);
  }
}

// ---- routines --------------------------------------------------------------------------------------------------

TEST(MessageDigestRoutines, GetStringSHA1IsLowerCaseHex) {
  EXPECT_EQ(getStringSHA1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(getStringSHA1(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  // The length is passed because a string made from the bare literal would stop at the NUL and
  // hold only "a".
  EXPECT_EQ(getStringSHA1(std::string("a\0b", 3)), opensslHex(Algorithm::sha1, std::string("a\0b", 3)))
      << "bytes after a NUL count";
}

TEST(MessageDigestRoutines, CompareSha1) {
  std::vector<std::uint8_t> a(20, 7), b(20, 7), c(20, 7), shortOne(19, 7);
  c[19] = 8;
  EXPECT_TRUE(compareSha1(a, b));
  EXPECT_FALSE(compareSha1(a, c)) << "the last byte differs";
  // The 19 bytes are equal on both sides, so it is the length alone that makes the answer false.
  EXPECT_FALSE(compareSha1(shortOne, std::span(a).first(19))) << "only 20-byte digests compare";
}

TEST(MessageDigestRoutines, CircularSHL) {
  struct Case {
    std::uint32_t value;
    int shift;
    std::uint32_t expected;
  } cases[] = {
      {0x80000001u, 1, 0x00000003u},
      {0x12345678u, 0, 0x12345678u},
      {0x12345678u, 8, 0x34567812u},
      {0x12345678u, 32, 0x12345678u},
      {0x12345678u, 36, 0x23456781u},
  };
  for (const Case& c : cases) EXPECT_EQ(CircularSHL(c.value, c.shift), c.expected) << c.shift;
}

// The answer is SHA-1 over the challenge followed by the upper-case hex RIPEMD-160 of the password, in
// upper-case hex; the fixed rows pin the composition, the generated ones check it against OpenSSL.
TEST(MessageDigestRoutines, LoginChallengeAnswer) {
  struct Case {
    std::string challenge, password;
    const char* answer;
  } cases[] = {
      {"12345", "secret", "4DD3DA66564FF5C7E2716BFEB028AC1297A9F680"},
      {"A1B2C3D4E5", "", "E080810929736CCB9DF4E1CD64D5CA97FAA96769"},
      {"", "p@ss word", "5A04EDFDDF0A3F26443DD2630046DE8E6F1F4434"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loginChallengeAnswer(c.challenge, c.password), c.answer) << c.challenge << "/" << c.password;
  }
  auto upper = [](std::string text) {
    // toupper is defined only for unsigned char values and EOF, so a char that may be negative is
    // converted first.
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
  };
  ByteSource source(99);
  for (int i = 0; i < 50; ++i) {
    // The lengths run from 0 to 147 for the challenge and from 0 to 16 for the password, both
    // empty in the first round. The bytes can have any value, so the routine must not treat its
    // input as printable text.
    const std::string challenge = source.bytes(static_cast<std::size_t>(i * 3));
    const std::string password = source.bytes(static_cast<std::size_t>(i % 17));
    const std::string expected =
        upper(opensslHex(Algorithm::sha1, challenge + upper(opensslHex(Algorithm::ripemd160, password))));
    EXPECT_EQ(loginChallengeAnswer(challenge, password), expected) << i;
  }
}

}  // namespace
}  // namespace vd

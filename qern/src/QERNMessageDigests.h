// SHA-1 and RIPEMD-160 message digests: the checks of downloaded package files and file transfers against
// the server's digest, the name of the stored profile, and the answer to the login challenge. Feed bytes
// with Transform (in as many calls as convenient), finish with Complete, then read GetDigest/GetDigestHex.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/vdSystem.h"

namespace vd {

// The base of the digests: buffers the input so that the compression function always sees whole blocks.
// Lengths are counted in 64 bits, so inputs of any size that fits a 64-bit bit count are digested right.
class TMessageDigest : public TObject {
 public:
  TMessageDigest(const TMessageDigest&) = delete;
  TMessageDigest& operator=(const TMessageDigest&) = delete;
  ~TMessageDigest() override = default;

  // Starts a new message: empties the buffer and the digest and resets the counters.
  virtual void Initialize();
  // Feeds length bytes. Raises EInvalidOperation "Message digest already complete." after Complete and
  // EArgumentException "Transform: M not assigned." for missing data.
  void Transform(const void* data, std::int64_t length);
  // Feeds the bytes of an 8-bit string.
  void TransformString(std::string_view text);
  // Pads and finishes the message; raises EInvalidOperation "Message digest already complete." when called
  // twice.
  virtual void Complete() = 0;

  // The digest bytes; raise EInvalidOperation "Message digest not complete." before Complete.
  const std::vector<std::uint8_t>& GetDigest() const;
  // The digest as lower-case hexadecimal text, two characters a byte.
  std::string GetDigestHex() const;
  virtual std::string GetAlgorithmName() const = 0;

  int BlockSize() const { return blockSize_; }
  int DigestSize() const { return digestSize_; }
  bool Completed() const { return completed_; }

 protected:
  // Raises EArgumentException "TMessageDigest.CreateInternal: BlockSize <= 0." or
  // "TMessageDigest.CreateInternal: DigestSize <= 0.". Derived constructors call Initialize themselves.
  TMessageDigest(int blockSize, int digestSize);

  // Runs the compression function over blockCount whole blocks; subclasses do their work and then call the
  // base, which counts the blocks.
  virtual void TransformBlocks(const std::uint8_t* data, std::int64_t blockCount);

  std::uint8_t* digestBytes() { return digest_.data(); }
  std::uint8_t* blockBuffer() { return buffer_.data(); }
  int bufferedBytes() const { return buffered_; }
  std::int64_t blocksProcessed() const { return blocksProcessed_; }
  void setCompleted() { completed_ = true; }
  void checkNotComplete() const;

 private:
  std::vector<std::uint8_t> digest_;
  int blockSize_;
  int digestSize_;
  bool completed_ = false;
  std::vector<std::uint8_t> buffer_;
  int buffered_ = 0;
  std::int64_t blocksProcessed_ = 0;
};

// The MD4 family (MD4, MD5, SHA-1, RIPEMD): 32-bit chaining values, Merkle-Damgard padding with a 64-bit
// message length in the last block.
class TMD4Family : public TMessageDigest {
 public:
  enum class ByteOrder { bigEndian, littleEndian };

  void Initialize() override;
  void Complete() override;

 protected:
  // Raises EArgumentException "TMD4Family.InitializeChainingValues: InitialChainingValues = nil." for an
  // empty list of initial values.
  TMD4Family(int blockSize, int digestSize, ByteOrder byteOrder,
             std::span<const std::uint32_t> initialChainingValues);

  std::uint32_t* chainingValues() { return chaining_.data(); }

 private:
  std::vector<std::uint32_t> initialChaining_;
  std::vector<std::uint32_t> chaining_;
  ByteOrder byteOrder_;
};

// SHA-1 (FIPS 180): 64-byte blocks, big-endian words, 20-byte digest.
class TSHA1 : public TMD4Family {
 public:
  TSHA1();
  std::string GetAlgorithmName() const override { return "SHA-1"; }

 protected:
  void TransformBlocks(const std::uint8_t* data, std::int64_t blockCount) override;
};

// RIPEMD-160: 64-byte blocks, little-endian words, 20-byte digest.
class TRIPEMD160 : public TMD4Family {
 public:
  TRIPEMD160();
  std::string GetAlgorithmName() const override { return "RIPEMD-160"; }

 protected:
  void TransformBlocks(const std::uint8_t* data, std::int64_t blockCount) override;
};

// The lower-case hexadecimal SHA-1 of the string's bytes.
std::string getStringSHA1(std::string_view text);

// The length of a SHA-1 digest, as the wire carries it after a transferred file.
inline constexpr int kSha1DigestSize = 20;

// True when both are 20-byte digests with the same bytes.
bool compareSha1(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// The 32-bit value rotated left by shift bits (taken modulo 32).
std::uint32_t CircularSHL(std::uint32_t value, int shift);

// The answer to the server's login challenge when the password does not travel in the clear: the upper-case
// hexadecimal SHA-1 over the challenge bytes followed by the upper-case hexadecimal text of the password's
// RIPEMD-160, i.e. HEX(SHA-1(challenge + HEX(RIPEMD-160(password)))).
std::string loginChallengeAnswer(std::string_view challenge, std::string_view password);

namespace digest_detail {
// The SHA-1 compression functions this processor can run, fastest first: "sha" (the SHA instructions)
// where it has them, then "portable". TSHA1 uses the first; tests and benchmarks check and measure each.
using Sha1BlocksFunction = void (*)(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks);
struct Sha1Implementation {
  const char* name;
  Sha1BlocksFunction blocks;
};
std::span<const Sha1Implementation> sha1Implementations();
}  // namespace digest_detail

}  // namespace vd

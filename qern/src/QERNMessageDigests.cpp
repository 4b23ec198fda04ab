/*
 * Computes SHA-1 and RIPEMD-160 digests of data that may arrive in pieces of any size. Transform
 * gathers bytes into whole blocks and passes them to the concrete class's TransformBlocks, which
 * updates the chaining words. Complete pads the message, adds its length, runs the last block and
 * writes the chaining words out as the digest. The order is Initialize (done by the constructors),
 * Transform as often as needed, Complete, then GetDigest; a new Initialize starts another message.
 * For SHA-1, a version using processor instructions is preferred where it can run.
 */
#include "qern/src/QERNMessageDigests.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "lib/common/vdExceptions.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define VD_DIGESTS_X86 1
#endif

// Forces the round templates into the block function, so that no calls remain between the unrolled
// rounds even where the compiler would rather not inline.
#define VD_ALWAYS_INLINE inline __attribute__((always_inline))

namespace vd {
namespace {

constexpr const char* kAlreadyComplete = "Message digest already complete.";
constexpr const char* kNotComplete = "Message digest not complete.";

// memcpy is used because the caller's data need not be aligned for a 32-bit read.
VD_ALWAYS_INLINE std::uint32_t loadBE32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}

VD_ALWAYS_INLINE std::uint32_t loadLE32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

// Works by shifts, so the result does not depend on the processor's byte order: 0x01020304 is
// stored as 01 02 03 04, filled from the last byte back.
void storeBE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 3; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

void storeLE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

// Each byte gives its high half first: 0xAF becomes "af" or "AF", depending on the digits passed
// in.
std::string bytesToHex(std::span<const std::uint8_t> bytes, const char* digits) {
  std::string text(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text[2 * i] = digits[bytes[i] >> 4];
    text[2 * i + 1] = digits[bytes[i] & 15];
  }
  return text;
}

constexpr const char* kLowerHex = "0123456789abcdef";
constexpr const char* kUpperHex = "0123456789ABCDEF";

// ---- SHA-1, portable --------------------------------------------------------------------------------------
// Eighty rounds unrolled at compile time; the message schedule lives in a ring of sixteen words.

template <int J>
VD_ALWAYS_INLINE void sha1Round(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                                std::uint32_t& e, std::uint32_t* w, const std::uint8_t* block) {
  std::uint32_t wj;
  if constexpr (J < 16) {
    wj = loadBE32(block + 4 * J);
  } else {
    // The ring still holds the word of sixteen rounds ago at J & 15, which is read here before the
    // line below overwrites it. Round 16 combines words 13, 8, 2 and 0.
    wj = std::rotl(w[(J - 3) & 15] ^ w[(J - 8) & 15] ^ w[(J - 14) & 15] ^ w[J & 15], 1);
  }
  w[J & 15] = wj;
  std::uint32_t f;
  std::uint32_t k;
  if constexpr (J < 20) {
    // Picks the bit of c where b is 1 and the bit of d where b is 0.
    f = d ^ (b & (c ^ d));
    k = 0x5A827999;
  } else if constexpr (J < 40) {
    f = b ^ c ^ d;
    k = 0x6ED9EBA1;
  } else if constexpr (J < 60) {
    // The majority of b, c and d. The two terms never have the same bit set, so the addition
    // carries nothing and equals an OR.
    f = (b & c) + (d & (b ^ c));
    k = 0x8F1BBCDC;
  } else {
    f = b ^ c ^ d;
    k = 0xCA62C1D6;
  }
  const std::uint32_t t = std::rotl(a, 5) + f + e + k + wj;
  e = d;
  d = c;
  c = std::rotl(b, 30);
  b = a;
  a = t;
}

// The comma fold runs the rounds strictly in order from 0 to 79, which the schedule ring relies
// on.
template <std::size_t... J>
VD_ALWAYS_INLINE void sha1Rounds(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                                 std::uint32_t& e, std::uint32_t* w, const std::uint8_t* block,
                                 std::index_sequence<J...>) {
  (sha1Round<static_cast<int>(J)>(a, b, c, d, e, w, block), ...);
}

// Each block starts from the state left by the one before, and its result is added to that state
// modulo 2^32. The ring needs no initial values, because rounds 0 to 15 fill it before round 16
// reads it.
void sha1BlocksPortable(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks) {
  for (; blocks > 0; --blocks, data += 64) {
    std::uint32_t w[16];
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    sha1Rounds(a, b, c, d, e, w, data, std::make_index_sequence<80>());
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
  }
}

#ifdef VD_DIGESTS_X86
// ---- SHA-1 with the processor's SHA instructions ----------------------------------------------------------
// Four rounds per instruction; the schedule runs two groups ahead in four message registers.

template <int G>
__attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline void sha1NiGroup(__m128i& abcd,
                                                                                    __m128i& e0, __m128i& e1,
                                                                                    __m128i* m) {
  // The group's E comes from the previous group's saved ABCD (or from the chaining value for the first).
  __m128i& eCur = (G % 2 == 0) ? e0 : e1;
  // The two E registers swap roles with each group: one is used up now while the other receives
  // the ABCD from which the next group derives its E.
  __m128i& eNext = (G % 2 == 0) ? e1 : e0;
  if constexpr (G == 0) {
    // The first E is already in the top lane and needs no rotation, so a plain addition is enough;
    // later groups let sha1nexte rotate the saved A by 30 bits and add it.
    eCur = _mm_add_epi32(eCur, m[0]);
  } else {
    eCur = _mm_sha1nexte_epu32(eCur, m[G % 4]);
  }
  eNext = abcd;
  // Four new schedule words take three steps spread over three groups. For group 4, msg1 runs in
  // group 1, the xor in group 2 and msg2 in group 3. The bounds on G start each step at the words
  // for group 4 and stop it at those for group 19, the last.
  if constexpr (G >= 3 && G <= 18) m[(G + 1) % 4] = _mm_sha1msg2_epu32(m[(G + 1) % 4], m[G % 4]);
  // G / 5 selects the round function and constant, changing every five groups, that is every
  // twenty rounds.
  abcd = _mm_sha1rnds4_epu32(abcd, eCur, G / 5);
  if constexpr (G >= 1 && G <= 16) m[(G + 3) % 4] = _mm_sha1msg1_epu32(m[(G + 3) % 4], m[G % 4]);
  if constexpr (G >= 2 && G <= 17) m[(G + 2) % 4] = _mm_xor_si128(m[(G + 2) % 4], m[G % 4]);
}

template <std::size_t... G>
__attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline void sha1NiGroups(
    __m128i& abcd, __m128i& e0, __m128i& e1, __m128i* m, std::index_sequence<G...>) {
  (sha1NiGroup<static_cast<int>(G)>(abcd, e0, e1, m), ...);
}

__attribute__((target("sha,sse4.1,ssse3"))) void sha1BlocksShaNi(std::uint32_t state[5],
                                                                 const std::uint8_t* data,
                                                                 std::size_t blocks) {
  // Reverses all sixteen bytes, which turns the big-endian words into native ones and also puts
  // the first word in the top lane, where the SHA instructions expect it.
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  // 0x1B reverses the four lanes, so state[0] ends up on top; the same shuffle restores the order
  // before the state is stored.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abcdSaved = abcd;
    const __m128i eSaved = e0;
    __m128i m[4];
    for (int i = 0; i < 4; ++i) {
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
    }
    __m128i e1 = _mm_setzero_si128();
    sha1NiGroups(abcd, e0, e1, m, std::make_index_sequence<20>());
    // After the last (odd) group the next E sits in e0.
    e0 = _mm_sha1nexte_epu32(e0, eSaved);
    abcd = _mm_add_epi32(abcd, abcdSaved);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

// The SHA extensions, with the SSSE3 and SSE4.1 that the code around them needs.
bool processorHasShaInstructions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  // Both flags have to be taken now, because the second query overwrites c.
  const bool ssse3 = (c & bit_SSSE3) != 0;
  const bool sse41 = (c & bit_SSE4_1) != 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return ssse3 && sse41 && (b & (1u << 29)) != 0;
}
#endif

// ---- RIPEMD-160 -------------------------------------------------------------------------------------------
// Two parallel lines of eighty steps, unrolled at compile time and interleaved so that the processor can
// run them side by side.

constexpr std::uint8_t kLeftWord[80] = {
    0, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 7,  4,  13, 1,  10, 6,  15, 3,  12, 0, 9,
    5, 2,  14, 11, 8,  3,  10, 14, 4,  9,  15, 8,  1,  2,  7,  0,  6,  13, 11, 5,  12, 1,  9,  11, 10, 0, 8,
    12, 4, 13, 3,  7,  15, 14, 5,  6,  2,  4,  0,  5,  9,  7,  12, 2,  10, 14, 1,  3,  8,  11, 6,  15, 13};
// Step J of the right line adds message word kRightWord[J], so step 0 adds x[5]. Entries must stay
// within 0 to 15, the range of x.
constexpr std::uint8_t kRightWord[80] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12, 6,  11, 3,  7,  0,  13, 5,  10, 14, 15, 8,
    12, 4,  9,  1, 2, 15, 5,  1,  3,  7,  14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13, 8,  6,  4,  1,  3,  11,
    15, 0,  5,  12, 2, 13, 9,  7,  10, 14, 12, 15, 10, 4,  1,  5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
// The left rotation in bits for each step of the left line; its step 0 rotates by 11.
constexpr std::uint8_t kLeftShift[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15,
    9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,  11, 12, 14, 15, 14, 15,
    9,  8,  9,  14, 5,  6,  8,  6,  5,  12, 9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr std::uint8_t kRightShift[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12,
    7,  6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,  15, 5,  8,  11, 14, 14,
    6,  14, 6,  9,  12, 9,  12, 5,  15, 8,  8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
// One added constant for each round of sixteen steps, indexed by J / 16.
constexpr std::uint32_t kLeftConstant[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
constexpr std::uint32_t kRightConstant[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};

template <int F>
VD_ALWAYS_INLINE std::uint32_t ripemdF(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  if constexpr (F == 0) return x ^ y ^ z;
  // Picks y where x is 1 and z elsewhere; function 3 does the same with z choosing between x and
  // y.
  if constexpr (F == 1) return z ^ (x & (y ^ z));
  if constexpr (F == 2) return (x | ~y) ^ z;
  if constexpr (F == 3) return y ^ (z & (x ^ y));
  if constexpr (F == 4) return x ^ (y | ~z);
}

struct RipemdLine {
  std::uint32_t a, b, c, d, e;
};

template <int J, bool Left>
VD_ALWAYS_INLINE void ripemdStep(RipemdLine& s, const std::uint32_t* x) {
  constexpr int round = J / 16;
  // The right line uses the five functions in reverse order: at step 20, in round 1, the left line
  // uses function 1 and the right line function 3.
  constexpr int f = Left ? round : 4 - round;
  constexpr std::uint32_t k = Left ? kLeftConstant[round] : kRightConstant[round];
  constexpr int word = Left ? kLeftWord[J] : kRightWord[J];
  constexpr int shift = Left ? kLeftShift[J] : kRightShift[J];
  const std::uint32_t t = std::rotl(s.a + ripemdF<f>(s.b, s.c, s.d) + x[word] + k, shift) + s.e;
  s.a = s.e;
  s.e = s.d;
  s.d = std::rotl(s.c, 10);
  s.c = s.b;
  s.b = t;
}

template <std::size_t... J>
VD_ALWAYS_INLINE void ripemdSteps(RipemdLine& left, RipemdLine& right, const std::uint32_t* x,
                                  std::index_sequence<J...>) {
  ((ripemdStep<static_cast<int>(J), true>(left, x), ripemdStep<static_cast<int>(J), false>(right, x)), ...);
}

void ripemd160Blocks(std::uint32_t h[5], const std::uint8_t* data, std::size_t blocks) {
  for (; blocks > 0; --blocks, data += 64) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = loadLE32(data + 4 * i);
    RipemdLine left{h[0], h[1], h[2], h[3], h[4]};
    RipemdLine right = left;
    ripemdSteps(left, right, x, std::make_index_sequence<80>());
    // The sums cross the two lines and shift the chaining words by one place. The new h[0] waits
    // in t because the old h[0] is still needed for h[4].
    const std::uint32_t t = h[1] + left.c + right.d;
    h[1] = h[2] + left.d + right.e;
    h[2] = h[3] + left.e + right.a;
    h[3] = h[4] + left.a + right.b;
    h[4] = h[0] + left.b + right.c;
    h[0] = t;
  }
}

constexpr std::uint32_t kSha1Initial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
constexpr std::uint32_t kRipemd160Initial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

}  // namespace

namespace digest_detail {

// The list is built once, on first use, in order of preference. The portable version is always
// added last, so the list is never empty and front() is valid.
std::span<const Sha1Implementation> sha1Implementations() {
  static const std::vector<Sha1Implementation> available = [] {
    std::vector<Sha1Implementation> list;
#ifdef VD_DIGESTS_X86
    if (processorHasShaInstructions()) list.push_back({"sha", sha1BlocksShaNi});
#endif
    list.push_back({"portable", sha1BlocksPortable});
    return list;
  }();
  return available;
}

}  // namespace digest_detail

// ---- TMessageDigest ---------------------------------------------------------------------------------------

TMessageDigest::TMessageDigest(int blockSize, int digestSize) : blockSize_(blockSize), digestSize_(digestSize) {
  // Both sizes must be positive before Initialize sizes its buffers by them and Transform divides
  // by the block size.
  if (blockSize <= 0) throw EArgumentException("TMessageDigest.CreateInternal: BlockSize <= 0.");
  if (digestSize <= 0) throw EArgumentException("TMessageDigest.CreateInternal: DigestSize <= 0.");
}

void TMessageDigest::Initialize() {
  digest_.assign(static_cast<std::size_t>(digestSize_), 0);
  buffer_.assign(static_cast<std::size_t>(blockSize_), 0);
  buffered_ = 0;
  blocksProcessed_ = 0;
  completed_ = false;
}

void TMessageDigest::checkNotComplete() const {
  if (completed_) throw EInvalidOperation(kAlreadyComplete);
}

// On return fewer than blockSize_ bytes are buffered. With 64-byte blocks, 100 bytes run one block
// and leave 36; another 40 first add 28 to fill and run the buffer, then leave 12.
void TMessageDigest::Transform(const void* data, std::int64_t length) {
  checkNotComplete();
  if (length < 0) throw EArgumentException("Transform: Length < 0.");
  // Returns before the pointer is checked, so an empty string_view with a null pointer is
  // accepted.
  if (length == 0) return;
  if (data == nullptr) throw EArgumentException("Transform: M not assigned.");
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (buffered_ > 0) {
    const std::int64_t take = std::min<std::int64_t>(length, blockSize_ - buffered_);
    std::memcpy(buffer_.data() + buffered_, p, static_cast<std::size_t>(take));
    buffered_ += static_cast<int>(take);
    p += take;
    length -= take;
    if (buffered_ < blockSize_) return;
    TransformBlocks(buffer_.data(), 1);
    buffered_ = 0;
  }
  // Whole blocks go to the compression function straight from the caller's memory.
  const std::int64_t blocks = length / blockSize_;
  if (blocks > 0) {
    TransformBlocks(p, blocks);
    p += blocks * blockSize_;
    length -= blocks * blockSize_;
  }
  if (length > 0) {
    std::memcpy(buffer_.data(), p, static_cast<std::size_t>(length));
    buffered_ = static_cast<int>(length);
  }
}

void TMessageDigest::TransformString(std::string_view text) {
  Transform(text.data(), static_cast<std::int64_t>(text.size()));
}

// Only counts blocks. Overrides must call it after compressing, because Complete derives the
// message length from this count.
void TMessageDigest::TransformBlocks(const std::uint8_t*, std::int64_t blockCount) {
  blocksProcessed_ += blockCount;
}

// The reference points at the object's own bytes, which the next Initialize sets to zero.
const std::vector<std::uint8_t>& TMessageDigest::GetDigest() const {
  if (!completed_) throw EInvalidOperation(kNotComplete);
  return digest_;
}

std::string TMessageDigest::GetDigestHex() const { return bytesToHex(GetDigest(), kLowerHex); }

// ---- TMD4Family -------------------------------------------------------------------------------------------

TMD4Family::TMD4Family(int blockSize, int digestSize, ByteOrder byteOrder,
                       std::span<const std::uint32_t> initialChainingValues)
    : TMessageDigest(blockSize, digestSize),
      initialChaining_(initialChainingValues.begin(), initialChainingValues.end()),
      byteOrder_(byteOrder) {
  if (initialChaining_.empty()) {
    throw EArgumentException("TMD4Family.InitializeChainingValues: InitialChainingValues = nil.");
  }
  // The finishing step writes a 64-bit length into the last block and the chaining words into the digest.
  if (blockSize < 16 || blockSize % 4 != 0 || digestSize > static_cast<int>(initialChaining_.size()) * 4) {
    throw EArgumentException("TMD4Family: block or digest size does not fit the chaining values.");
  }
}

void TMD4Family::Initialize() {
  TMessageDigest::Initialize();
  // Without this, a second message would continue from the chaining words of the first.
  chaining_ = initialChaining_;
}

void TMD4Family::Complete() {
  checkNotComplete();
  const int blockSize = BlockSize();
  // Computed before any padding is run, since TransformBlocks would count the padding block as
  // message data.
  const std::uint64_t bitLength =
      (static_cast<std::uint64_t>(blocksProcessed()) * static_cast<std::uint64_t>(blockSize) +
       static_cast<std::uint64_t>(bufferedBytes())) *
      8u;
  std::uint8_t* block = blockBuffer();
  int used = bufferedBytes();
  block[used++] = 0x80;
  // The last 8 bytes are kept for the length. With 64-byte blocks, a remainder of 55 bytes plus
  // the 0x80 byte just fits; 56 bytes do not, so that block is filled with zeros and run, and the
  // length goes into another.
  if (used > blockSize - 8) {
    std::memset(block + used, 0, static_cast<std::size_t>(blockSize - used));
    TransformBlocks(block, 1);
    used = 0;
  }
  std::memset(block + used, 0, static_cast<std::size_t>(blockSize - 8 - used));
  std::uint8_t* lengthField = block + blockSize - 8;
  if (byteOrder_ == ByteOrder::littleEndian) {
    storeLE32(lengthField, static_cast<std::uint32_t>(bitLength));
    storeLE32(lengthField + 4, static_cast<std::uint32_t>(bitLength >> 32));
  } else {
    storeBE32(lengthField, static_cast<std::uint32_t>(bitLength >> 32));
    storeBE32(lengthField + 4, static_cast<std::uint32_t>(bitLength));
  }
  TransformBlocks(block, 1);
  std::uint8_t* digest = digestBytes();
  const int words = (DigestSize() + 3) / 4;
  for (int i = 0; i < words; ++i) {
    std::uint8_t word[4];
    if (byteOrder_ == ByteOrder::littleEndian) {
      storeLE32(word, chaining_[static_cast<std::size_t>(i)]);
    } else {
      storeBE32(word, chaining_[static_cast<std::size_t>(i)]);
    }
    // The last word may be needed only in part: an 18-byte digest would copy four whole words and
    // 2 bytes of the fifth.
    std::memcpy(digest + 4 * i, word, static_cast<std::size_t>(std::min(4, DigestSize() - 4 * i)));
  }
  setCompleted();
}

// ---- TSHA1, TRIPEMD160 ------------------------------------------------------------------------------------

TSHA1::TSHA1() : TMD4Family(64, 20, ByteOrder::bigEndian, kSha1Initial) { Initialize(); }

void TSHA1::TransformBlocks(const std::uint8_t* data, std::int64_t blockCount) {
  // Chosen on the first call and kept for the whole process.
  static const digest_detail::Sha1BlocksFunction fastest =
      digest_detail::sha1Implementations().front().blocks;
  fastest(chainingValues(), data, static_cast<std::size_t>(blockCount));
  TMD4Family::TransformBlocks(data, blockCount);
}

// The base constructors do not call Initialize, so it is called here to set up the buffer and
// chaining words before the first Transform.
TRIPEMD160::TRIPEMD160() : TMD4Family(64, 20, ByteOrder::littleEndian, kRipemd160Initial) { Initialize(); }

void TRIPEMD160::TransformBlocks(const std::uint8_t* data, std::int64_t blockCount) {
  ripemd160Blocks(chainingValues(), data, static_cast<std::size_t>(blockCount));
  TMD4Family::TransformBlocks(data, blockCount);
}

// ---- routines ---------------------------------------------------------------------------------------------

std::string getStringSHA1(std::string_view text) {
  TSHA1 sha;
  sha.TransformString(text);
  sha.Complete();
  return sha.GetDigestHex();
}

bool compareSha1(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  // The sizes are compared first because this form of std::equal reads as many bytes from b as a
  // has. Two empty spans therefore compare as different.
  return a.size() == kSha1DigestSize && b.size() == kSha1DigestSize && std::equal(a.begin(), a.end(), b.begin());
}

// The mask keeps the count within 0 to 31: 33 rotates left by 1, and -1 rotates left by 31, which
// is right by 1.
std::uint32_t CircularSHL(std::uint32_t value, int shift) { return std::rotl(value, shift & 31); }

// Hashes the challenge followed by the password's RIPEMD-160 digest as 40 hex characters. The
// digits' case is part of the hashed text, so lower-case digits there would give a different
// answer.
std::string loginChallengeAnswer(std::string_view challenge, std::string_view password) {
  TRIPEMD160 ripemd;
  ripemd.TransformString(password);
  ripemd.Complete();
  TSHA1 sha;
  sha.TransformString(challenge);
  sha.TransformString(bytesToHex(ripemd.GetDigest(), kUpperHex));
  sha.Complete();
  return bytesToHex(sha.GetDigest(), kUpperHex);
}

}  // namespace vd

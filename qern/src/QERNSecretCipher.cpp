#include "qern/src/QERNSecretCipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include "qern/src/QERNExceptions.h"

namespace vd {
namespace {

// ---- HAVAL ------------------------------------------------------------------------------------------------
// The initial fingerprint and the round constants are the fraction of pi, word after word.

constexpr std::uint32_t kHavalInitial[8] = {0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344,
                                            0xA4093822, 0x299F31D0, 0x082EFA98, 0xEC4E6C89};

constexpr std::uint8_t kHavalWordOrder[5][32] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
     29, 30, 31},
    {5, 14, 26, 18, 11, 28, 7, 16, 0, 23, 20, 22, 1, 10, 4, 8, 30, 3, 21, 9, 17, 24, 29, 6, 19, 12, 15, 13, 2,
     25, 31, 27},
    {19, 9, 4, 20, 28, 17, 8, 22, 29, 14, 25, 12, 24, 30, 16, 26, 31, 15, 7, 3, 1, 0, 18, 27, 13, 6, 21, 10, 23,
     11, 5, 2},
    {24, 4, 0, 14, 2, 7, 28, 23, 26, 6, 30, 20, 18, 25, 19, 3, 22, 11, 31, 21, 8, 27, 12, 9, 1, 29, 5, 15, 17,
     10, 16, 13},
    {27, 3, 21, 26, 17, 11, 20, 29, 19, 0, 12, 7, 13, 8, 31, 10, 5, 9, 14, 30, 18, 6, 28, 24, 2, 23, 16, 22, 4,
     1, 25, 15},
};

constexpr std::uint32_t kHavalConstants[5][32] = {
    {},
    {0x452821E6, 0x38D01377, 0xBE5466CF, 0x34E90C6C, 0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5, 0xB5470917,
     0x9216D5D9, 0x8979FB1B, 0xD1310BA6, 0x98DFB5AC, 0x2FFD72DB, 0xD01ADFB7, 0xB8E1AFED, 0x6A267E96,
     0xBA7C9045, 0xF12C7F99, 0x24A19947, 0xB3916CF7, 0x0801F2E2, 0x858EFC16, 0x636920D8, 0x71574E69,
     0xA458FEA3, 0xF4933D7E, 0x0D95748F, 0x728EB658, 0x718BCD58, 0x82154AEE, 0x7B54A41D, 0xC25A59B5},
    {0x9C30D539, 0x2AF26013, 0xC5D1B023, 0x286085F0, 0xCA417918, 0xB8DB38EF, 0x8E79DCB0, 0x603A180E,
     0x6C9E0E8B, 0xB01E8A3E, 0xD71577C1, 0xBD314B27, 0x78AF2FDA, 0x55605C60, 0xE65525F3, 0xAA55AB94,
     0x57489862, 0x63E81440, 0x55CA396A, 0x2AAB10B6, 0xB4CC5C34, 0x1141E8CE, 0xA15486AF, 0x7C72E993,
     0xB3EE1411, 0x636FBC2A, 0x2BA9C55D, 0x741831F6, 0xCE5C3E16, 0x9B87931E, 0xAFD6BA33, 0x6C24CF5C},
    {0x7A325381, 0x28958677, 0x3B8F4898, 0x6B4BB9AF, 0xC4BFE81B, 0x66282193, 0x61D809CC, 0xFB21A991,
     0x487CAC60, 0x5DEC8032, 0xEF845D5D, 0xE98575B1, 0xDC262302, 0xEB651B88, 0x23893E81, 0xD396ACC5,
     0x0F6D6FF3, 0x83F44239, 0x2E0B4482, 0xA4842004, 0x69C8F04A, 0x9E1F9B5E, 0x21C66842, 0xF6E96C9A,
     0x670C9C61, 0xABD388F0, 0x6A51A0D2, 0xD8542F68, 0x960FA728, 0xAB5133A3, 0x6EEF0B6C, 0x137A3BE4},
    {0xBA3BF050, 0x7EFB2A98, 0xA1F1651D, 0x39AF0176, 0x66CA593E, 0x82430E88, 0x8CEE8619, 0x456F9FB4,
     0x7D84A5C3, 0x3B8B5EBE, 0xE06F75D8, 0x85C12073, 0x401A449F, 0x56C16AA6, 0x4ED3AA62, 0x363F7706,
     0x1BFEDF72, 0x429B023D, 0x37D0D724, 0xD00A1248, 0xDB0FEAD3, 0x49F1C09B, 0x075372C9, 0x80991B7B,
     0x25D479D8, 0xF6E8DEF7, 0xE3FE501A, 0xB6794C3B, 0x976CE0BD, 0x04C006BA, 0xC1A94FB6, 0x409F60C4},
};

// The five Boolean functions, each already composed with the 5-pass permutation of its inputs. x[j] is the
// register the algorithm calls x_j.
std::uint32_t havalFunction(int pass, const std::uint32_t* x) {
  switch (pass) {
    case 0: {  // f1 over (x3, x4, x1, x0, x5, x2, x6)
      const std::uint32_t a6 = x[3], a5 = x[4], a4 = x[1], a3 = x[0], a2 = x[5], a1 = x[2], a0 = x[6];
      return (a1 & (a0 ^ a4)) ^ (a2 & a5) ^ (a3 & a6) ^ a0;
    }
    case 1: {  // f2 over (x6, x2, x1, x0, x3, x4, x5)
      const std::uint32_t a6 = x[6], a5 = x[2], a4 = x[1], a3 = x[0], a2 = x[3], a1 = x[4], a0 = x[5];
      return (a2 & ((a1 & ~a3) ^ (a4 & a5) ^ a6 ^ a0)) ^ (a4 & (a1 ^ a5)) ^ (a3 & a5) ^ a0;
    }
    case 2: {  // f3 over (x2, x6, x0, x4, x3, x1, x5)
      const std::uint32_t a6 = x[2], a5 = x[6], a4 = x[0], a3 = x[4], a2 = x[3], a1 = x[1], a0 = x[5];
      return (a3 & ((a1 & a2) ^ a6 ^ a0)) ^ (a1 & a4) ^ (a2 & a5) ^ a0;
    }
    case 3: {  // f4 over (x1, x5, x3, x2, x0, x4, x6)
      const std::uint32_t a6 = x[1], a5 = x[5], a4 = x[3], a3 = x[2], a2 = x[0], a1 = x[4], a0 = x[6];
      return (a4 & ((a5 & ~a2) ^ (a3 & ~a6) ^ a1 ^ a6 ^ a0)) ^ (a3 & ((a1 & a2) ^ a5 ^ a6)) ^ (a2 & a6) ^ a0;
    }
    default: {  // f5 over (x2, x5, x0, x6, x4, x3, x1)
      const std::uint32_t a6 = x[2], a5 = x[5], a4 = x[0], a3 = x[6], a2 = x[4], a1 = x[3], a0 = x[1];
      return (a0 & ((a1 & a2 & a3) ^ ~a5)) ^ (a1 & a4) ^ (a2 & a5) ^ (a3 & a6);
    }
  }
}

void havalBlock(std::uint32_t fingerprint[8], const std::uint8_t* block) {
  std::uint32_t w[32];
  for (int i = 0; i < 32; ++i) {
    const std::uint8_t* p = block + 4 * i;
    w[i] = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  }
  std::uint32_t t[8];
  std::copy(fingerprint, fingerprint + 8, t);
  for (int pass = 0; pass < 5; ++pass) {
    for (int i = 0; i < 32; ++i) {
      // Step i updates the register 7 - i (mod 8); the others enter the function rotated by i.
      std::uint32_t x[7];
      for (int j = 0; j < 7; ++j) x[j] = t[(j + 8 - (i & 7)) & 7];
      std::uint32_t& target = t[(7 - i) & 7];
      target = std::rotr(havalFunction(pass, x), 7) + std::rotr(target, 11) + w[kHavalWordOrder[pass][i]] +
               kHavalConstants[pass][i];
    }
  }
  for (int i = 0; i < 8; ++i) fingerprint[i] += t[i];
}

// ---- Rijndael ---------------------------------------------------------------------------------------------

constexpr std::size_t kPieceSize = 8192;

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

[[noreturn]] void cipherFailed() { throw QERNException("The Rijndael cipher failed."); }

CipherContext newContext(const EVP_CIPHER* cipher, const TRijndaelKey& key, const std::uint8_t* iv,
                         bool encrypt) {
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context || EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), iv, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
    cipherFailed();
  }
  return context;
}

// Runs whole blocks through the context in pieces, in place.
void runPieces(EVP_CIPHER_CTX* context, std::uint8_t* data, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const std::size_t piece = std::min(kPieceSize, size - done);
    int written = 0;
    if (EVP_CipherUpdate(context, data + done, &written, data + done, static_cast<int>(piece)) != 1 ||
        written != static_cast<int>(piece)) {
      cipherFailed();
    }
    done += piece;
  }
}

// The short final block: XOR with the encryption of the last chaining block (the same in both directions).
void xorShortBlock(const TRijndaelKey& key, const TRijndaelBlock& chaining, std::uint8_t* tail,
                   std::size_t size) {
  CipherContext context = newContext(EVP_aes_256_ecb(), key, nullptr, true);
  TRijndaelBlock mask{};
  int written = 0;
  if (EVP_CipherUpdate(context.get(), mask.data(), &written, chaining.data(), static_cast<int>(mask.size())) !=
          1 ||
      written != static_cast<int>(mask.size())) {
    cipherFailed();
  }
  for (std::size_t i = 0; i < size; ++i) tail[i] ^= mask[i];
}

void rijndaelCBC(const TRijndaelKey& key, const TRijndaelBlock& iv, std::span<std::uint8_t> data, bool encrypt) {
  const std::size_t whole = data.size() - data.size() % kRijndaelBlockSize;
  const std::size_t tail = data.size() - whole;
  TRijndaelBlock chaining = iv;
  // Decrypting in place overwrites the last cipher block, which chains into the short block: keep it first.
  if (!encrypt && whole > 0 && tail > 0) {
    std::memcpy(chaining.data(), data.data() + whole - kRijndaelBlockSize, kRijndaelBlockSize);
  }
  if (whole > 0) {
    CipherContext context = newContext(EVP_aes_256_cbc(), key, iv.data(), encrypt);
    runPieces(context.get(), data.data(), whole);
  }
  if (tail == 0) return;
  if (encrypt && whole > 0) {
    std::memcpy(chaining.data(), data.data() + whole - kRijndaelBlockSize, kRijndaelBlockSize);
  }
  xorShortBlock(key, chaining, data.data() + whole, tail);
}

}  // namespace

THavalDigest havalDigest256Pass5(std::string_view bytes) {
  std::uint32_t fingerprint[8];
  std::copy(std::begin(kHavalInitial), std::end(kHavalInitial), fingerprint);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t size = bytes.size();
  for (; size >= 128; size -= 128, data += 128) havalBlock(fingerprint, data);
  // The last block(s): the rest, 0x01, zeros up to 118 bytes modulo 128, then the version (1), the pass
  // count (5) and the digest length (256 bits) in two bytes, and the message length in bits as 64 bits.
  std::uint8_t last[256] = {};
  std::memcpy(last, data, size);
  last[size] = 0x01;
  const std::size_t end = size < 118 ? 128 : 256;
  last[end - 10] = static_cast<std::uint8_t>(((256 & 3) << 6) | (5 << 3) | 1);
  last[end - 9] = static_cast<std::uint8_t>(256 >> 2);
  std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8u;
  for (std::size_t i = end - 8; i < end; ++i, bits >>= 8) last[i] = static_cast<std::uint8_t>(bits);
  for (std::size_t offset = 0; offset < end; offset += 128) havalBlock(fingerprint, last + offset);
  THavalDigest digest;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    digest[i] = static_cast<std::uint8_t>(fingerprint[i / 4] >> (8 * (i % 4)));
  }
  return digest;
}

void rijndaelEncryptCBC(const TRijndaelKey& key, const TRijndaelBlock& iv, std::span<std::uint8_t> data) {
  rijndaelCBC(key, iv, data, true);
}

void rijndaelDecryptCBC(const TRijndaelKey& key, const TRijndaelBlock& iv, std::span<std::uint8_t> data) {
  rijndaelCBC(key, iv, data, false);
}

}  // namespace vd

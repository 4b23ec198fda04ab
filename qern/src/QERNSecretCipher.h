// The cryptography under the secret stores: the HAVAL digest (256 bits, 5 passes) that turns a salt and a
// password into a key, and Rijndael (AES, 128-bit block, 256-bit key) in CBC mode whose output is exactly as
// long as its input. Call these only for the store format; they are not general-purpose encryption.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vd {

inline constexpr std::size_t kHavalDigestSize = 32;
inline constexpr std::size_t kRijndaelKeySize = 32;
inline constexpr std::size_t kRijndaelBlockSize = 16;

using THavalDigest = std::array<std::uint8_t, kHavalDigestSize>;
using TRijndaelKey = std::array<std::uint8_t, kRijndaelKeySize>;
using TRijndaelBlock = std::array<std::uint8_t, kRijndaelBlockSize>;

// HAVAL with a 256-bit digest and 5 passes over the bytes (version 1 of the algorithm, as published).
THavalDigest havalDigest256Pass5(std::string_view bytes);

// Encrypts or decrypts the bytes in place with Rijndael in CBC mode from the initialisation vector. Whole
// blocks are chained as CBC does; a final block shorter than 16 bytes is XORed with the encryption of the
// last chaining block (the last whole cipher block, or the vector when there is none), so nothing is padded.
// The work goes in pieces of 8,192 bytes with the chaining carried across them. Raises QERNException when
// the cipher library fails.
void rijndaelEncryptCBC(const TRijndaelKey& key, const TRijndaelBlock& iv, std::span<std::uint8_t> data);
void rijndaelDecryptCBC(const TRijndaelKey& key, const TRijndaelBlock& iv, std::span<std::uint8_t> data);

}  // namespace vd

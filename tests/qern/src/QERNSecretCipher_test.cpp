#include "qern/src/QERNSecretCipher.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/qern/src/HexText.h"

namespace vd {
namespace {

std::vector<std::uint8_t> fromHex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

std::vector<std::uint8_t> patternBytes(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 131 + (i >> 8));
  return bytes;
}

// OpenSSL, used another way than the cipher does: CBC over the whole blocks in one call, and the short
// last block as one CFB-128 step from the last cipher block, which is the same XOR with its encryption.
std::vector<std::uint8_t> referenceEncrypt(const TRijndaelKey& key, const TRijndaelBlock& iv,
                                           std::vector<std::uint8_t> data) {
  const std::size_t whole = data.size() / 16 * 16;
  int written = 0;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (whole > 0) {
    EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key.data(), iv.data());
    EVP_CIPHER_CTX_set_padding(context, 0);
    EVP_EncryptUpdate(context, data.data(), &written, data.data(), static_cast<int>(whole));
  }
  if (whole < data.size()) {
    const std::uint8_t* chaining = whole > 0 ? data.data() + whole - 16 : iv.data();
    EVP_EncryptInit_ex(context, EVP_aes_256_cfb128(), nullptr, key.data(), chaining);
    EVP_EncryptUpdate(context, data.data() + whole, &written, data.data() + whole,
                      static_cast<int>(data.size() - whole));
  }
  EVP_CIPHER_CTX_free(context);
  return data;
}

// ---- HAVAL --------------------------------------------------------------------------------------------------

TEST(Haval, MatchesThePublishedHaval256Pass5Values) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "be417bb4dd5cfb76c7126f4f8eeb1553a449039307b1a3cd451dbfdc0fbbe330"},
      {"a", "de8fd5ee72a5e4265af0a756f4e1a1f65c9b2b2f47cf17ecf0d1b88679a3e22f"},
      {"abc", "976cd6254c337969e5913b158392a2921af16fca51f5601d486e0a9de01156e7"},
      {"HAVAL", "153d2c81cd3c24249ab7cd476934287af845af37f53f51f5c7e2be99ba28443f"},
      {"0123456789", "357e2032774abbf5f04d5f1dec665112ea03b23e6e00425d0df75ea155813126"},
      {"abcdefghijklmnopqrstuvwxyz", "c9c7d8afa159fd9e965cb83ff5ee6f58aeda352c0eff005548153a61551c38ee"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "b45cb6e62f2b1320e4f8f1b0b273d45add47c321fd23999dcf403ac37636d963"},
      // 183 bytes: one whole block before the padded one.
      {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMOPQRSTUVW"
       "XYZ0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMOPQRSTUVWXYZ0123456789",
       "f93421623f852ac877584d1e4bba5d9345a95f81bfd277fe36dfeed1815f83d5"},
  };
  for (const Case& c : cases) EXPECT_EQ(test::hexText(havalDigest256Pass5(c.input)), c.digest) << c.input;
}

// ---- Rijndael ---------------------------------------------------------------------------------------------

TEST(RijndaelCBC, MatchesTheNistCbcAes256Example) {
  // NIST SP 800-38A, F.2.5, first block.
  TRijndaelKey key;
  TRijndaelBlock iv;
  const auto keyBytes = fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const auto ivBytes = fromHex("000102030405060708090a0b0c0d0e0f");
  std::copy(keyBytes.begin(), keyBytes.end(), key.begin());
  std::copy(ivBytes.begin(), ivBytes.end(), iv.begin());
  auto data = fromHex("6bc1bee22e409f96e93d7e117393172a");
  rijndaelEncryptCBC(key, iv, data);
  EXPECT_EQ(test::hexText(data), "f58c4c04d6e5f1ba779eabfb5f7bfbd6");
}

// Every size from 0 to 100 (short blocks alone, after one block, after several) and sizes around the
// 8,192-byte pieces: the output is as long as the input, agrees with the reference, and decrypts back.
TEST(RijndaelCBC, KeepsTheLengthAndAgreesWithTheReference) {
  TRijndaelKey key;
  TRijndaelBlock iv;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  for (std::size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<std::uint8_t>(0xA0 + i);
  std::vector<std::size_t> sizes;
  for (std::size_t size = 0; size <= 100; ++size) sizes.push_back(size);
  for (std::size_t size : {8191, 8192, 8193, 8208, 8215, 16384, 16400, 20000}) sizes.push_back(size);
  for (std::size_t size : sizes) {
    const auto plain = patternBytes(size, static_cast<std::uint8_t>(size));
    auto data = plain;
    rijndaelEncryptCBC(key, iv, data);
    ASSERT_EQ(data.size(), size);
    ASSERT_EQ(data, referenceEncrypt(key, iv, plain)) << size << " bytes";
    rijndaelDecryptCBC(key, iv, data);
    ASSERT_EQ(data, plain) << size << " bytes";
  }
}

}  // namespace
}  // namespace vd

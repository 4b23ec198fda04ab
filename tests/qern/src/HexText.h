// For the digest and secret-storage tests: bytes as lower-case hexadecimal text, two digits a byte, the form
// in which published digests and OpenSSL's command line give them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vd::test {

inline std::string hexText(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

inline std::string hexText(std::string_view bytes) {
  return hexText({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace vd::test

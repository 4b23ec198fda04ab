/*
 * Converts strings, string lists and 32- and 64-bit integers to and from the raw bytes of registry
 * value data. The encoders append through one little-endian writer and the decoders read through
 * its counterpart, so a change to either must be matched in the other. No state is kept between
 * calls. Text decoders tolerate truncated or unterminated data, while the integer decoders reject
 * a wrong size.
 */
#include "platform/RegistryTypes.h"

namespace vd::platform {
namespace {

// Little-endian on every host, byte by byte.
void appendLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Folds from the last byte down, so 34 12 gives 0x12, then 0x1234. Empty data gives 0, and beyond
// 8 bytes the high ones would be shifted out; callers pass 2, 4 or 8.
std::uint64_t readLittleEndian(std::span<const std::uint8_t> data) {
  std::uint64_t value = 0;
  for (std::size_t i = data.size(); i-- > 0;) value = (value << 8) | data[i];
  return value;
}

void appendUnits(std::vector<std::uint8_t>& out, std::u16string_view text) {
  for (char16_t c : text) appendLittleEndian(out, c, 2);
  appendLittleEndian(out, 0, 2);
}

}  // namespace

std::vector<std::uint8_t> encodeRegString(std::u16string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 2 + 2);
  appendUnits(out, text);
  return out;
}

std::u16string decodeRegString(std::span<const std::uint8_t> data) {
  std::u16string text;
  // Writing i + 1 < size rather than i < size - 1 matters for empty data, where the unsigned
  // subtraction would wrap.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    auto c = static_cast<char16_t>(readLittleEndian(data.subspan(i, 2)));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> encodeRegMultiString(const std::vector<std::u16string>& strings) {
  std::vector<std::uint8_t> out;
  for (const auto& s : strings) {
    if (s.empty() || s.find(u'\0') != std::u16string::npos) return std::nullopt;
    appendUnits(out, s);
  }
  appendLittleEndian(out, 0, 2);
  return out;
}

std::vector<std::u16string> decodeRegMultiString(std::span<const std::uint8_t> data) {
  std::vector<std::u16string> strings;
  std::u16string current;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    auto c = static_cast<char16_t>(readLittleEndian(data.subspan(i, 2)));
    if (c != 0) {
      current.push_back(c);
    } else if (current.empty()) {
      // A NUL with no units before it closes the list: a 0 b 0 0 returns {a, b} here, and later
      // bytes are ignored.
      return strings;
    } else {
      strings.push_back(std::move(current));
      // A moved-from string has unspecified contents, so it is cleared before collecting the next
      // one.
      current.clear();
    }
  }
  if (!current.empty()) strings.push_back(std::move(current));
  return strings;
}

std::vector<std::uint8_t> encodeRegDword(std::uint32_t value) {
  std::vector<std::uint8_t> out;
  appendLittleEndian(out, value, 4);
  return out;
}

std::vector<std::uint8_t> encodeRegQword(std::uint64_t value) {
  std::vector<std::uint8_t> out;
  appendLittleEndian(out, value, 8);
  return out;
}

std::optional<std::uint32_t> decodeRegDword(std::span<const std::uint8_t> data) {
  if (data.size() != 4) return std::nullopt;
  return static_cast<std::uint32_t>(readLittleEndian(data));
}

std::optional<std::uint64_t> decodeRegQword(std::span<const std::uint8_t> data) {
  if (data.size() != 8) return std::nullopt;
  return readLittleEndian(data);
}

}  // namespace vd::platform

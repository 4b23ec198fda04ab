#include "lib/common/NetUtils.h"

#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string_view>

namespace vd {
namespace {

namespace fs = std::filesystem;

constexpr int kEthernetType = 1;  // ARPHRD_ETHER, which wireless adapters report too

using HardwareAddress = std::array<uint8_t, 6>;

// The first line of a small file of the interface folder; empty when it cannot be read.
std::string firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (in) std::getline(in, line, '\n');
  if (line.size() > 64) line.clear();  // none of these files holds more; anything else is not them
  return line;
}

std::optional<int> number(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "aa:bb:cc:dd:ee:ff" (either case) as six bytes.
std::optional<HardwareAddress> parseAddress(std::string_view text) {
  HardwareAddress address{};
  if (text.size() != 17) return std::nullopt;
  for (size_t i = 0; i < address.size(); ++i) {
    if (i > 0 && text[3 * i - 1] != ':') return std::nullopt;
    const char* digits = text.data() + 3 * i;
    const auto [end, error] = std::from_chars(digits, digits + 2, address[i], 16);
    if (error != std::errc() || end != digits + 2) return std::nullopt;
  }
  return address;
}

// The address of an adapter folder: an Ethernet-type interface whose address is not all zeros.
std::optional<HardwareAddress> adapterAddress(const fs::path& interface) {
  if (number(firstLine(interface / "type")) != kEthernetType) return std::nullopt;
  const auto address = parseAddress(firstLine(interface / "address"));
  if (!address || *address == HardwareAddress{}) return std::nullopt;
  return address;
}

}  // namespace

std::string GetMacAddress(const std::filesystem::path& netFolder) {
  std::optional<int> first;
  std::error_code ec;
  for (fs::directory_iterator it(netFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto index = number(firstLine(it->path() / "ifindex"));
    if (index && (!first || *index < *first) && adapterAddress(it->path())) first = index;
  }
  return first ? GetAdapterInfo(*first, netFolder) : std::string();
}

std::string GetAdapterInfo(int adapter, const std::filesystem::path& netFolder) {
  std::error_code ec;
  for (fs::directory_iterator it(netFolder, ec), end; !ec && it != end; it.increment(ec)) {
    if (number(firstLine(it->path() / "ifindex")) != adapter) continue;
    const auto address = adapterAddress(it->path());
    if (!address) break;
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", (*address)[0], (*address)[1], (*address)[2],
                  (*address)[3], (*address)[4], (*address)[5]);
    return text;
  }
  return SMacNotFound;
}

}  // namespace vd

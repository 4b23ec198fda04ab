// The hardware (MAC) address of the machine's first network adapter, which the framework uses for the
// machine's identity. Adapters are the system's Ethernet-type interfaces (wired and wireless) that have an
// address, numbered by their interface index.
#pragma once

#include <filesystem>
#include <string>

namespace vd {

inline constexpr const char* SMacNotFound = "mac not found";

// The folder where the system lists its network interfaces, one subfolder each with the files "ifindex",
// "type" and "address". Tests pass a folder of their own.
inline const std::filesystem::path kSystemNetFolder = "/sys/class/net";

// GetAdapterInfo of the adapter with the lowest number; empty when the machine has no adapter.
std::string GetMacAddress(const std::filesystem::path& netFolder = kSystemNetFolder);
// The address of the adapter with that number as six upper-case two-digit hexadecimal numbers joined by ":"
// ("00:1A:2B:3C:4D:5E"); SMacNotFound when there is no such adapter or its address cannot be read.
std::string GetAdapterInfo(int adapter, const std::filesystem::path& netFolder = kSystemNetFolder);

}  // namespace vd

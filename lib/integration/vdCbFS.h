// Installing and removing the client's file-system driver after a driver package was unpacked or before it
// is removed; when the answer asks for a restart, the installer requests one at the end. This system has no
// such driver: installing and removing answer 2 (platform/FileSystemDriver.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lib/common/vdPEFile.h"
#include "platform/FileSystemDriver.h"

namespace vd {

// The driver files in the order x86, x64, IA64.
using TCbFSDriverFiles = std::array<std::u16string, 3>;

inline constexpr uint8_t cbfsDone = 0;
inline constexpr uint8_t cbfsAlreadyInstalled = 1;  // the same or a newer version is installed (install only)
inline constexpr uint8_t cbfsFailed = 2;
inline constexpr uint8_t cbfsNoPrivilege = 3;  // the load-driver privilege could not be enabled

inline constexpr std::string_view CbFSProductId = "{6C7556B4-9A9D-4380-9EDE-557D7F4C2CB9}";

// Installs the file for this machine's processor architecture unless the same or a newer version is
// installed.
uint8_t installCbFSDriver(const TCbFSDriverFiles& driverFiles, bool& restartNeeded);
// The same for a given architecture (0 x86, 1 x64, 2 IA64; others fail).
uint8_t installCbFSDriverFor(int architecture, const TCbFSDriverFiles& driverFiles, bool& restartNeeded);
uint8_t uninstallCbFSDriver(bool& restartNeeded);

// Replaces the driver interface (for tests); an empty pointer puts the system's back. Answers the previous
// one.
std::shared_ptr<platform::FileSystemDriver> setCbFSDriverInterface(std::shared_ptr<platform::FileSystemDriver> driver);

// Versions compare as four 16-bit parts; the driver reports two 32-bit values (major:minor, release:build).
TFileVersion cbfsVersionOf(uint32_t versionHigh, uint32_t versionLow);
int compareFileVersions(const TFileVersion& a, const TFileVersion& b);

}  // namespace vd

// Reading Windows program files (MZ/PE) without loading them: the fixed file version of their version
// resource, and the kind of executable a file is. Every offset and size taken from the file is checked
// against the file first, so a damaged or hostile file answers "no version" or "not an executable", never
// a crash. Call it wherever a file's version or its soundness as a program is needed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace vd {

// A file version as four unsigned 16-bit numbers; all 0 when a file has none.
struct TFileVersion {
  uint16_t Major = 0;
  uint16_t Minor = 0;
  uint16_t Release = 0;
  uint16_t Build = 0;
  bool operator==(const TFileVersion&) const = default;
};

// The file version of the fixed file information (major and minor from the high and low words of
// dwFileVersionMS, release and build from dwFileVersionLS) of the version resource (type RT_VERSION, the
// resource VS_VERSION_INFO or else the first one, its first language). A program built for this system is an
// ELF file instead and carries its version as the ELF note of owner "Vendalore", type 1 (four little-endian
// 16-bit numbers), which is read the same way. Nothing when the bytes are neither or hold no sound version.
std::optional<TFileVersion> readPEFileVersion(std::span<const uint8_t> image);
// The same, read from a file (only the parts that are needed); nothing when it cannot be opened.
std::optional<TFileVersion> readPEFileVersion(const std::filesystem::path& fileName);

// Kinds of executable, numbered as GetBinaryType numbers them.
enum class TBinaryType : uint8_t {
  win32 = 0,  // SCS_32BIT_BINARY: PE32
  dos = 1,    // SCS_DOS_BINARY: MZ without a new header, or with an LE/LX one
  win16 = 2,  // SCS_WOW_BINARY: NE for Windows
  os2 = 5,    // SCS_OS216_BINARY: NE for OS/2
  win64 = 6,  // SCS_64BIT_BINARY: PE32+
};

// The kind of executable the bytes are; nothing when they are not one or are cut short (a PE image whose
// headers or section data run past the end, a DOS program shorter than its header says).
std::optional<TBinaryType> getBinaryType(std::span<const uint8_t> image);
std::optional<TBinaryType> getBinaryType(const std::filesystem::path& fileName);

}  // namespace vd

// The vocabulary of the registry store (platform/Registry.h): results as Windows error codes, value types, and
// the Windows byte layouts of typed values. Callers that read or write raw value data (type + bytes) use the
// encode/decode pairs here, so every layout is written once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vd::platform {

// The result of a registry call: the number is the Windows error code the same call gives on Windows
// (static_cast<std::uint32_t>(result)), so code written against the Windows registry functions maps directly.
enum class RegResult : std::uint32_t {
  Success = 0,             // ERROR_SUCCESS
  FileNotFound = 2,        // ERROR_FILE_NOT_FOUND: no such key or value
  AccessDenied = 5,        // ERROR_ACCESS_DENIED: a write through a read-only handle or into a read-only hive
  InvalidHandle = 6,       // ERROR_INVALID_HANDLE: a closed key or an unknown root
  InvalidData = 13,        // ERROR_INVALID_DATA: a typed read of data whose size does not fit the type
  InvalidParameter = 87,   // ERROR_INVALID_PARAMETER: a name too long, a key too deep, a bad multi-string
  MoreData = 234,          // ERROR_MORE_DATA: the caller's buffer is too small
  NoMoreItems = 259,       // ERROR_NO_MORE_ITEMS: enumeration past the last item
  BadDatabase = 1009,      // ERROR_BADDB: the hive file is not a hive or is damaged
  IoFailed = 1016,         // ERROR_REGISTRY_IO_FAILED: the hive file could not be read or written
  KeyDeleted = 1018,       // ERROR_KEY_DELETED: the open key was deleted meanwhile
  KeyHasChildren = 1020,   // ERROR_KEY_HAS_CHILDREN: deleteKey of a key that has subkeys
  UnsupportedType = 1630,  // ERROR_UNSUPPORTED_TYPE: a typed read of a value of another type
};

// Value types with their Windows numbers. Raw writes accept any number (static_cast<RegType>(n)).
enum class RegType : std::uint32_t {
  None = 0,      // REG_NONE
  Sz = 1,        // REG_SZ: UTF-16LE text with its terminating NUL
  ExpandSz = 2,  // REG_EXPAND_SZ: as REG_SZ; the text holds %VARIABLES%, not expanded here
  Binary = 3,    // REG_BINARY
  Dword = 4,     // REG_DWORD: 4 bytes little-endian
  MultiSz = 7,   // REG_MULTI_SZ: NUL-terminated UTF-16LE strings and one more NUL
  Qword = 11,    // REG_QWORD: 8 bytes little-endian
};

// Windows' limits: a key name of 255 characters, a value name of 16,383, a tree 512 levels deep.
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxValueNameLength = 16383;
inline constexpr std::size_t kMaxKeyDepth = 512;

struct RegValue {
  RegType type = RegType::None;
  std::vector<std::uint8_t> data;
};

// A value as enumeration lists it (RegEnumValue): name, type and data size in bytes.
struct RegValueInfo {
  std::u16string name;
  RegType type = RegType::None;
  std::uint64_t size = 0;
};

// What RegQueryInfoKey tells: counts, longest names in characters (without terminating NUL), longest data in
// bytes, and the last write time as a Windows FILETIME (100-ns intervals since 1601-01-01 UTC).
struct RegKeyInfo {
  std::uint32_t subKeys = 0;
  std::uint32_t maxSubKeyLength = 0;
  std::uint32_t values = 0;
  std::uint32_t maxValueNameLength = 0;
  std::uint64_t maxValueLength = 0;
  std::uint64_t lastWriteTime = 0;
};

// REG_SZ / REG_EXPAND_SZ: the text as UTF-16LE and a terminating NUL (2n + 2 bytes).
std::vector<std::uint8_t> encodeRegString(std::u16string_view text);
// The text up to the first NUL (or all of it when there is none); an odd last byte is ignored.
std::u16string decodeRegString(std::span<const std::uint8_t> data);

// REG_MULTI_SZ: each string with its NUL, then one more NUL; an empty list is the single closing NUL.
// Nothing (std::nullopt) when a string is empty or holds a NUL: it would end the list early on reading.
std::optional<std::vector<std::uint8_t>> encodeRegMultiString(const std::vector<std::u16string>& strings);
// The strings up to the first empty one; a last string without its NUL still counts.
std::vector<std::u16string> decodeRegMultiString(std::span<const std::uint8_t> data);

std::vector<std::uint8_t> encodeRegDword(std::uint32_t value);
std::vector<std::uint8_t> encodeRegQword(std::uint64_t value);
// Nothing unless the data has exactly 4 (8) bytes.
std::optional<std::uint32_t> decodeRegDword(std::span<const std::uint8_t> data);
std::optional<std::uint64_t> decodeRegQword(std::span<const std::uint8_t> data);

}  // namespace vd::platform

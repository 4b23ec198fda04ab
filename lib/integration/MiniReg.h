// Registry access by key path, for the registrations that write single entries: a path names a key and,
// after its last backslash, a value; a path that ends with a backslash names the key's default value.
// Writing creates missing keys; every call answers whether it succeeded instead of raising.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/Registry.h"

namespace vd {

// The parts joined as they are given, for paths built from pieces ("Software\\Classes\\", ending, "\\").
std::u16string regPath(std::initializer_list<std::u16string_view> parts);

// The key part and the value name of a path ("A\B\Name" -> "A\B", "Name"; "A\B\" -> "A\B", "").
void splitRegPath(std::u16string_view path, std::u16string_view& key, std::u16string_view& valueName);

bool regWriteString(platform::RegRoot root, std::u16string_view path, std::u16string_view text);
bool regWriteDword(platform::RegRoot root, std::u16string_view path, uint32_t value);
bool regWriteBinary(platform::RegRoot root, std::u16string_view path, std::span<const uint8_t> data);
// The text of a string value; empty when it is missing or not a string.
std::u16string regReadString(platform::RegRoot root, std::u16string_view path);
// The value; `fallback` when it is missing or not a 32-bit value.
uint32_t regReadDword(platform::RegRoot root, std::u16string_view path, uint32_t fallback);
bool regValueExists(platform::RegRoot root, std::u16string_view path);
bool regDeleteValue(platform::RegRoot root, std::u16string_view path);

bool regKeyExists(platform::RegRoot root, std::u16string_view keyPath);
// Deletes the key with everything below it; true when it is gone (also when it never existed). An empty
// path (the root itself) is refused.
bool regDeleteKeyTree(platform::RegRoot root, std::u16string_view keyPath);

}  // namespace vd

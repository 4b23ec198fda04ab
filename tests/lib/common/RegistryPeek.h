// What the storage and registry tests look at beside the code under test: keys made and values read straight
// from the registry store, and UTF-16 texts as UTF-8 for readable failures.
#pragma once

#include <string>
#include <string_view>

#include "platform/CodePage.h"
#include "platform/Registry.h"

namespace vd::test {

inline std::string narrow(std::u16string_view text) { return platform::fromWide(text, platform::CP_UTF8); }

// The key, made with its parents when missing.
inline platform::RegKey createKey(platform::RegRoot root, std::u16string_view path) {
  platform::RegKey key;
  platform::RegKey::root(root).create(path, platform::RegAccess::ReadWrite, key);
  return key;
}

// The value as stored; type None and no data when it is missing.
inline platform::RegValue stored(platform::RegRoot root, std::u16string_view key, std::u16string_view name) {
  platform::RegValue value;
  platform::RegKey opened;
  if (platform::RegKey::root(root).open(key, platform::RegAccess::Read, opened) == platform::RegResult::Success) {
    opened.queryValue(name, value);
  }
  return value;
}

}  // namespace vd::test

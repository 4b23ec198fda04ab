/*
 * Reads, writes and deletes single registry values named by one path string. splitRegPath cuts the
 * path into key and value name; the key is then opened into a RegKey local to the call, mostly
 * through openForWrite or openForRead, so the calls share no state. Whatever goes wrong is folded
 * into the answer: false, an empty text or the caller's fallback.
 */
#include "lib/integration/MiniReg.h"

namespace vd {

namespace {

using platform::RegAccess;
using platform::RegKey;
using platform::RegResult;

// name becomes a view into path, so the text behind path must outlive its use.
bool openForWrite(platform::RegRoot root, std::u16string_view path, RegKey& key, std::u16string_view& name) {
  std::u16string_view keyPath;
  splitRegPath(path, keyPath, name);
  return RegKey::root(root).create(keyPath, RegAccess::ReadWrite, key) == RegResult::Success;
}

// Opens without creating, so that a read or a test leaves no empty key behind.
bool openForRead(platform::RegRoot root, std::u16string_view path, RegKey& key, std::u16string_view& name) {
  std::u16string_view keyPath;
  splitRegPath(path, keyPath, name);
  return RegKey::root(root).open(keyPath, RegAccess::Read, key) == RegResult::Success;
}

}  // namespace

std::u16string regPath(std::initializer_list<std::u16string_view> parts) {
  std::u16string path;
  for (auto part : parts) path += part;
  return path;
}

void splitRegPath(std::u16string_view path, std::u16string_view& key, std::u16string_view& valueName) {
  std::size_t last = path.rfind(u'\\');
  // Without a backslash the key part is empty, and the value belongs to the root itself.
  if (last == std::u16string_view::npos) {
    key = {};
    valueName = path;
  } else {
    key = path.substr(0, last);
    valueName = path.substr(last + 1);
  }
}

bool regWriteString(platform::RegRoot root, std::u16string_view path, std::u16string_view text) {
  RegKey key;
  std::u16string_view name;
  return openForWrite(root, path, key, name) && key.writeString(name, text) == RegResult::Success;
}

bool regWriteDword(platform::RegRoot root, std::u16string_view path, uint32_t value) {
  RegKey key;
  std::u16string_view name;
  return openForWrite(root, path, key, name) && key.writeDword(name, value) == RegResult::Success;
}

bool regWriteBinary(platform::RegRoot root, std::u16string_view path, std::span<const uint8_t> data) {
  RegKey key;
  std::u16string_view name;
  return openForWrite(root, path, key, name) && key.writeBinary(name, data) == RegResult::Success;
}

std::u16string regReadString(platform::RegRoot root, std::u16string_view path) {
  RegKey key;
  std::u16string_view name;
  std::u16string text;
  // A missing value and a stored empty text look the same here; regValueExists tells them apart.
  if (!openForRead(root, path, key, name) || key.readString(name, text) != RegResult::Success) return {};
  return text;
}

uint32_t regReadDword(platform::RegRoot root, std::u16string_view path, uint32_t fallback) {
  RegKey key;
  std::u16string_view name;
  uint32_t value = 0;
  if (!openForRead(root, path, key, name) || key.readDword(name, value) != RegResult::Success) return fallback;
  return value;
}

bool regValueExists(platform::RegRoot root, std::u16string_view path) {
  RegKey key;
  std::u16string_view name;
  return openForRead(root, path, key, name) && key.valueExists(name);
}

bool regDeleteValue(platform::RegRoot root, std::u16string_view path) {
  RegKey key;
  std::u16string_view keyPath, name;
  splitRegPath(path, keyPath, name);
  // Opened rather than created as openForWrite would do: deleting below a missing key answers
  // false and adds no key.
  return RegKey::root(root).open(keyPath, RegAccess::ReadWrite, key) == RegResult::Success &&
         key.deleteValue(name) == RegResult::Success;
}

// Takes the path of a key without a value name, unlike regValueExists.
bool regKeyExists(platform::RegRoot root, std::u16string_view keyPath) { return RegKey::root(root).exists(keyPath); }

bool regDeleteKeyTree(platform::RegRoot root, std::u16string_view keyPath) {
  // An empty path would name the root itself: never clear a whole hive.
  if (keyPath.find_first_not_of(u'\\') == std::u16string_view::npos) return false;
  RegResult result = RegKey::root(root).deleteTree(keyPath);
  return result == RegResult::Success || result == RegResult::FileNotFound;
}

}  // namespace vd

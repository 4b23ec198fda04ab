/*
 * Reads and changes the keys and values of a registry store through RegKey handles. The shared
 * state is the root handle, the current key with its path, and the access that OpenKey and GetKey
 * ask for. Methods that take a key name resolve it with baseKey, from the root or from the current
 * key; the value methods work on the current key, so a key is opened before them. Failures come
 * back as false or an empty result from the queries, and as ERegistryException from CreateKey,
 * GetData and PutData.
 */
#include "lib/common/WideRegistry.h"

#include <span>
#include <utility>
#include <vector>

#include "platform/CodePage.h"

namespace vd {

using platform::RegAccess;
using platform::RegKey;
using platform::RegResult;
using platform::RegType;

// Each "%s" takes the next text as UTF-8, and inserted text is not scanned again. Once the texts
// are used up, "%s" is copied as it stands: "%s in %s" with the single text "A" gives "A in %s".
std::string formatRegMessage(const char* format, std::initializer_list<std::u16string_view> texts) {
  std::string result;
  auto next = texts.begin();
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's' && next != texts.end()) {
      result += platform::fromWide(*next++, platform::CP_UTF8);
      ++p;
    } else {
      result += *p;
    }
  }
  return result;
}

RegAccess regAccessOf(REGSAM access) {
  constexpr REGSAM kChanging = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | 0x00010000 /* DELETE */ |
                               0x00040000 /* WRITE_DAC */ | 0x00080000 /* WRITE_OWNER */;
  // One changing right is enough for ReadWrite: KEY_READ alone gives Read, KEY_READ |
  // KEY_SET_VALUE gives ReadWrite.
  return (access & kChanging) != 0 ? RegAccess::ReadWrite : RegAccess::Read;
}

// A stored type outside these four becomes rdUnknown, which DataTypeToRegData turns into None, so
// such a type does not survive a GetData followed by a PutData.
TRegDataType RegDataToDataType(RegType value) {
  switch (value) {
    case RegType::Sz:
      return rdString;
    case RegType::ExpandSz:
      return rdExpandString;
    case RegType::Dword:
      return rdInteger;
    case RegType::Binary:
      return rdBinary;
    default:
      return rdUnknown;
  }
}

RegType DataTypeToRegData(TRegDataType value) {
  switch (value) {
    case rdString:
      return RegType::Sz;
    case rdExpandString:
      return RegType::ExpandSz;
    case rdInteger:
      return RegType::Dword;
    case rdBinary:
      return RegType::Binary;
    default:
      return RegType::None;
  }
}

void TWideRegistry::CloseKey() {
  // Each write of the store is its own transaction: there is nothing to flush.
  currentKey_.close();
  currentPath_.clear();
}

void TWideRegistry::SetRootKey(platform::RegRoot value) {
  if (value == rootKey_) return;
  rootKey_ = value;
  rootHandle_ = RegKey::root(value);
  // Relative names start at the current key, so one left open would keep them under the former
  // root. Setting the same root again returns above and leaves the current key open.
  CloseKey();
}

// Strips one leading "\" from the caller's key and answers where the rest starts: "\A\B" becomes
// "A\B" at the root, "A" stays and starts at the current key, or at the root when none is open. An
// empty key counts as relative. The result refers to a member, so it must be used before the
// current key or the root changes.
const RegKey& TWideRegistry::baseKey(std::u16string_view& key, bool& relative) {
  relative = key.empty() || key.front() != u'\\';
  if (!relative) key.remove_prefix(1);
  return relative && currentKey_.isOpen() ? currentKey_ : rootHandle_;
}

// CloseKey runs first because it would otherwise wipe the new key and path. Both arrive by value,
// so clearing currentPath_ cannot touch them.
void TWideRegistry::changeKey(RegKey key, std::u16string path) {
  CloseKey();
  currentKey_ = std::move(key);
  currentPath_ = std::move(path);
}

// The key is opened into a local handle and takes over only on success; after a failure the
// current key and its path are as before.
bool TWideRegistry::openWith(std::u16string_view key, REGSAM access, bool canCreate) {
  bool relative = false;
  const RegKey& base = baseKey(key, relative);
  RegKey opened;
  const RegResult r = canCreate && !key.empty() ? base.create(key, regAccessOf(access), opened)
                                                : base.open(key, regAccessOf(access), opened);
  if (r != RegResult::Success) return false;
  std::u16string path(key);
  // This has to be worked out before changeKey, while currentKey_ and currentPath_ still describe
  // the old key: with "Software" open, "Vendor" gives "Software\Vendor", whereas "\Vendor" gives
  // "Vendor".
  if (relative && currentKey_.isOpen()) path = currentPath_ + u"\\" + path;
  changeKey(std::move(opened), std::move(path));
  return true;
}

bool TWideRegistry::OpenKey(std::u16string_view key, bool canCreate) { return openWith(key, access_, canCreate); }

// Tries ever smaller sets of read rights and keeps the first that works in access_, so a later
// OpenKey or GetKey on this object asks for those read rights too.
bool TWideRegistry::OpenKeyReadOnly(std::u16string_view key) {
  for (REGSAM access : {KEY_READ, READ_CONTROL | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, KEY_QUERY_VALUE}) {
    if (openWith(key, access, false)) {
      access_ = access;
      return true;
    }
  }
  return false;
}

bool TWideRegistry::CreateKey(std::u16string_view key) {
  // baseKey shortens its argument, so it gets a copy and the error message can name the key as the
  // caller wrote it.
  std::u16string_view path = key;
  bool relative = false;
  const RegKey& base = baseKey(path, relative);
  RegKey created;
  if (base.create(path, RegAccess::ReadWrite, created) != RegResult::Success) {
    throw ERegistryException(formatRegMessage(SRegCreateFailed, {key}));
  }
  return true;
}

namespace {

// Deletes the subkey after its own subkeys, from the last to the first.
bool deleteKeyTree(const RegKey& parent, std::u16string_view name) {
  RegKey key;
  if (parent.open(name, RegAccess::ReadWrite, key) == RegResult::Success) {
    std::vector<std::u16string> names;
    if (key.subKeyNames(names) == RegResult::Success) {
      // Results for the subkeys are not looked at; the outcome of deleting the key itself decides.
      // The names were all read beforehand, so deleting does not disturb the enumeration.
      for (auto it = names.rbegin(); it != names.rend(); ++it) deleteKeyTree(key, *it);
    }
  }
  return parent.deleteKey(name) == RegResult::Success;
}

}  // namespace

bool TWideRegistry::DeleteKey(std::u16string_view key) {
  bool relative = false;
  const RegKey& base = baseKey(key, relative);
  return deleteKeyTree(base, key);
}

bool TWideRegistry::KeyExists(std::u16string_view key) {
  bool relative = false;
  const RegKey& base = baseKey(key, relative);
  RegKey opened;
  return base.open(key, RegAccess::Read, opened) == RegResult::Success;
}

// A failed open is not reported here; the caller tests isOpen on the result, as MoveKey does.
RegKey TWideRegistry::GetKey(std::u16string_view key) {
  bool relative = false;
  const RegKey& base = baseKey(key, relative);
  RegKey opened;
  base.open(key, regAccessOf(access_), opened);
  return opened;
}

// Does nothing when the old key is missing or the new one exists, so two keys are not merged. A
// relative new name starts at the current key, not beside the old key. No failure is reported to
// the caller.
void TWideRegistry::MoveKey(std::u16string_view oldName, std::u16string_view newName, bool deleteOld) {
  if (!KeyExists(oldName) || KeyExists(newName)) return;
  const RegKey source = GetKey(oldName);
  if (!source.isOpen()) return;
  bool relative = false;
  const RegKey& base = baseKey(newName, relative);
  RegKey destination;
  if (base.create(newName, RegAccess::ReadWrite, destination) != RegResult::Success) return;
  // Every value moves, the unnamed one included, also when it is the key's only value.
  if (source.copyTree({}, destination) != RegResult::Success) return;
  // The old key goes only after the whole copy has succeeded; the returns above leave it in place.
  if (deleteOld) DeleteKey(oldName);
}

bool TWideRegistry::GetKeyInfo(TRegKeyInfo& value) const {
  // Reset first, so that after a failure the caller does not see figures of an earlier key.
  value = TRegKeyInfo{};
  platform::RegKeyInfo info;
  if (currentKey_.queryInfo(info) != RegResult::Success) return false;
  value.NumSubKeys = static_cast<int32_t>(info.subKeys);
  value.MaxSubKeyLen = static_cast<int32_t>(info.maxSubKeyLength);
  value.NumValues = static_cast<int32_t>(info.values);
  value.MaxValueLen = static_cast<int32_t>(info.maxValueNameLength);
  value.MaxDataLen = static_cast<int32_t>(info.maxValueLength);
  value.FileTime = info.lastWriteTime;
  return true;
}

void TWideRegistry::GetKeyNames(TTntStrings& strings) const {
  // Cleared before the query, so a failure leaves an empty list and not the names of another key.
  strings.Clear();
  std::vector<std::u16string> names;
  if (currentKey_.subKeyNames(names) != RegResult::Success) return;
  strings.BeginUpdate();
  for (const auto& name : names) strings.Add(name);
  strings.EndUpdate();
}

void TWideRegistry::GetKeyNames(TStrings& strings) const {
  strings.Clear();
  std::vector<std::u16string> names;
  if (currentKey_.subKeyNames(names) != RegResult::Success) return;
  strings.BeginUpdate();
  for (const auto& name : names) strings.Add(platform::fromWide(name));
  strings.EndUpdate();
}

bool TWideRegistry::GetDataInfo(std::u16string_view valueName, TRegDataInfo& value) const {
  RegType type = RegType::None;
  uint64_t size = 0;
  const RegResult r = currentKey_.queryValue(valueName, type, {}, size);
  // The query passes no buffer and wants only type and size, so MoreData is the expected answer
  // for a value that holds data and counts as success. A failure gives size -1, which differs from
  // the 0 of an empty value.
  if (r != RegResult::Success && r != RegResult::MoreData) {
    value = TRegDataInfo{rdUnknown, -1};
    return false;
  }
  value = TRegDataInfo{RegDataToDataType(type), static_cast<int32_t>(size)};
  return true;
}

int32_t TWideRegistry::GetDataSize(std::u16string_view valueName) const {
  TRegDataInfo info;
  return GetDataInfo(valueName, info) ? info.DataSize : -1;
}

TRegDataType TWideRegistry::GetDataType(std::u16string_view valueName) const {
  TRegDataInfo info;
  return GetDataInfo(valueName, info) ? info.RegData : rdUnknown;
}

bool TWideRegistry::ValueExists(std::u16string_view name) const {
  TRegDataInfo info;
  return GetDataInfo(name, info);
}

int32_t TWideRegistry::GetData(std::u16string_view name, void* buffer, int32_t bufSize,
                               TRegDataType& regData) const {
  RegType type = RegType::None;
  uint64_t size = 0;
  // A negative size becomes an empty span; converted directly to size_t it would turn into a huge
  // length.
  std::span<uint8_t> target(static_cast<uint8_t*>(buffer), bufSize > 0 ? static_cast<size_t>(bufSize) : 0);
  // Unlike in GetDataInfo, MoreData is a failure here: a buffer that is too small raises and no
  // partial length is answered.
  if (currentKey_.queryValue(name, type, target, size) != RegResult::Success) {
    throw ERegistryException(formatRegMessage(SRegGetDataFailed, {name}));
  }
  regData = RegDataToDataType(type);
  return static_cast<int32_t>(size);
}

void TWideRegistry::PutData(std::u16string_view name, const void* buffer, int32_t bufSize,
                            TRegDataType regData) const {
  std::span<const uint8_t> data(static_cast<const uint8_t*>(buffer), bufSize > 0 ? static_cast<size_t>(bufSize) : 0);
  if (currentKey_.setValue(name, DataTypeToRegData(regData), data) != RegResult::Success) {
    throw ERegistryException(formatRegMessage(SRegSetDataFailed, {name}));
  }
}

std::u16string TWideRegistry::ReadString(std::u16string_view name) const {
  const int32_t size = GetDataSize(name);
  // A missing value (-1) and an empty one (0) both read as empty text without an exception,
  // whatever type the empty value has.
  if (size <= 0) return {};
  std::vector<uint8_t> data(static_cast<size_t>(size));
  TRegDataType regData = rdUnknown;
  const int32_t read = GetData(name, data.data(), size, regData);
  if (regData != rdString && regData != rdExpandString) {
    throw ERegistryException(formatRegMessage(SInvalidRegType, {name}));
  }
  // The value may have become shorter since its size was asked, so only the bytes really read are
  // decoded.
  data.resize(static_cast<size_t>(read));
  return platform::decodeRegString(data);
}

void TWideRegistry::WriteString(std::u16string_view name, std::u16string_view value) const {
  const auto data = platform::encodeRegString(value);
  PutData(name, data.data(), static_cast<int32_t>(data.size()), rdString);
}

void TWideRegistry::WriteExpandString(std::u16string_view name, std::u16string_view value) const {
  const auto data = platform::encodeRegString(value);
  PutData(name, data.data(), static_cast<int32_t>(data.size()), rdExpandString);
}

int32_t TWideRegistry::ReadBinaryData(std::u16string_view name, void* buffer, int32_t bufSize) const {
  TRegDataInfo info;
  if (!GetDataInfo(name, info)) return 0;
  // Data of an unknown type is accepted as raw bytes, and a value too large for the buffer raises
  // the same error as a wrong type: 8 stored bytes do not go into a buffer of 4. A missing value
  // has already answered 0.
  if ((info.RegData != rdBinary && info.RegData != rdUnknown) || info.DataSize > bufSize) {
    throw ERegistryException(formatRegMessage(SInvalidRegType, {name}));
  }
  TRegDataType regData = rdUnknown;
  return GetData(name, buffer, info.DataSize, regData);
}

void TWideRegistry::WriteBinaryData(std::u16string_view name, const void* buffer, int32_t bufSize) const {
  PutData(name, buffer, bufSize, rdBinary);
}

}  // namespace vd

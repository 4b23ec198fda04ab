// The run time's TRegistry class with UTF-16 key paths, value names and texts throughout, on the registry
// store of platform/Registry.h. Use it for code written against TRegistry: open a key (it becomes the current
// key), then read and write its values. ERegistryException is the error of every registry class.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdRtlStringLists.h"
#include "platform/Registry.h"

namespace vd {

VD_DECLARE_EXCEPTION(ERegistryException, Exception);

inline constexpr const char* SRegCreateFailed = "Failed to create key %s";
inline constexpr const char* SRegSetDataFailed = "Failed to set data for '%s'";
inline constexpr const char* SRegGetDataFailed = "Failed to get data for '%s'";
inline constexpr const char* SInvalidRegType = "Invalid data type for '%s'";

// Access rights as Windows numbers them; a mask with any right to change something opens keys for writing.
using REGSAM = uint32_t;
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM READ_CONTROL = 0x00020000;
inline constexpr REGSAM KEY_READ = 0x00020019;
inline constexpr REGSAM KEY_WRITE = 0x00020006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// The message with each "%s" replaced by the next text (in UTF-8, the form of exception messages).
std::string formatRegMessage(const char* format, std::initializer_list<std::u16string_view> texts);

// The read or write access a mask asks for.
platform::RegAccess regAccessOf(REGSAM access);

enum TRegDataType : uint8_t { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

// REG_SZ, REG_EXPAND_SZ, REG_DWORD and REG_BINARY have their own data types; every other type is rdUnknown.
TRegDataType RegDataToDataType(platform::RegType value);
platform::RegType DataTypeToRegData(TRegDataType value);

struct TRegKeyInfo {
  int32_t NumSubKeys = 0;
  int32_t MaxSubKeyLen = 0;
  int32_t NumValues = 0;
  int32_t MaxValueLen = 0;
  int32_t MaxDataLen = 0;
  uint64_t FileTime = 0;  // FILETIME: 100-ns intervals since 1601-01-01 UTC
};

struct TRegDataInfo {
  TRegDataType RegData = rdUnknown;
  int32_t DataSize = 0;
};

// A key path is relative to the current key while one is open (to the root key otherwise) unless it begins
// with "\", which makes it relative to the root key. One TWideRegistry is used from one thread at a time.
class TWideRegistry : public TObject {
 public:
  TWideRegistry() = default;
  explicit TWideRegistry(REGSAM access) : access_(access) {}
  TWideRegistry(const TWideRegistry&) = delete;
  TWideRegistry& operator=(const TWideRegistry&) = delete;
  ~TWideRegistry() override { CloseKey(); }

  void CloseKey();

  platform::RegRoot RootKey() const { return rootKey_; }
  // A different root closes the current key.
  void SetRootKey(platform::RegRoot value);
  REGSAM Access() const { return access_; }
  void SetAccess(REGSAM value) { access_ = value; }
  bool LazyWrite() const { return lazyWrite_; }
  void SetLazyWrite(bool value) { lazyWrite_ = value; }
  const platform::RegKey& CurrentKey() const { return currentKey_; }
  const std::u16string& CurrentPath() const { return currentPath_; }

  // Opens the key with the access mask (creating it when asked and the key is not empty); on success it
  // becomes the current key.
  bool OpenKey(std::u16string_view key, bool canCreate);
  // Opens the key for reading only and keeps that access mask.
  bool OpenKeyReadOnly(std::u16string_view key);
  // Creates the key without opening it; ERegistryException "Failed to create key %s" when that fails.
  bool CreateKey(std::u16string_view key);
  // Deletes the key with all its subkeys; answers whether the key itself was deleted.
  bool DeleteKey(std::u16string_view key);
  bool KeyExists(std::u16string_view key);
  // The key opened with the access mask, without changing the current key; a closed key on failure.
  platform::RegKey GetKey(std::u16string_view key);
  // Copies the key with its values and subkeys to a new key, then deletes the old one when asked. Nothing
  // happens unless the old key exists and the new one does not.
  void MoveKey(std::u16string_view oldName, std::u16string_view newName, bool deleteOld);

  bool GetKeyInfo(TRegKeyInfo& value) const;
  // The current key's subkey names in index order; the list is cleared first. The 8-bit form converts the
  // names to the system code page.
  void GetKeyNames(TTntStrings& strings) const;
  void GetKeyNames(TStrings& strings) const;

  // Type and size of a value of the current key; false (rdUnknown, size -1) when it is absent.
  bool GetDataInfo(std::u16string_view valueName, TRegDataInfo& value) const;
  int32_t GetDataSize(std::u16string_view valueName) const;
  TRegDataType GetDataType(std::u16string_view valueName) const;
  bool ValueExists(std::u16string_view name) const;

  // The text of a string or expandable-string value up to its first NUL; empty for a missing or empty value;
  // ERegistryException "Invalid data type for '%s'" for a value of another type.
  std::u16string ReadString(std::u16string_view name) const;
  void WriteString(std::u16string_view name, std::u16string_view value) const;
  void WriteExpandString(std::u16string_view name, std::u16string_view value) const;
  // The number of bytes read; 0 for a missing value; "Invalid data type for '%s'" for a value that is neither
  // binary nor untyped, or that does not fit the buffer.
  int32_t ReadBinaryData(std::u16string_view name, void* buffer, int32_t bufSize) const;
  void WriteBinaryData(std::u16string_view name, const void* buffer, int32_t bufSize) const;

  // The shared steps: the value's data into the buffer (its size is answered, ERegistryException
  // "Failed to get data for '%s'" on failure) and the data written with the type ("Failed to set data").
  int32_t GetData(std::u16string_view name, void* buffer, int32_t bufSize, TRegDataType& regData) const;
  void PutData(std::u16string_view name, const void* buffer, int32_t bufSize, TRegDataType regData) const;

 private:
  // Where a key path starts (the current key or the root) and the path without its leading "\".
  const platform::RegKey& baseKey(std::u16string_view& key, bool& relative);
  void changeKey(platform::RegKey key, std::u16string path);
  bool openWith(std::u16string_view key, REGSAM access, bool canCreate);

  platform::RegKey currentKey_;
  platform::RegRoot rootKey_ = platform::RegRoot::CurrentUser;
  platform::RegKey rootHandle_ = platform::RegKey::root(platform::RegRoot::CurrentUser);
  bool lazyWrite_ = true;
  std::u16string currentPath_;
  REGSAM access_ = KEY_ALL_ACCESS;
};

}  // namespace vd

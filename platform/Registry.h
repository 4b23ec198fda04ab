// The registry store: the Windows registry model on SQLite hives, for code written against the Windows
// registry functions. Open a RegKey below a root (RegKey::root) or below another key, then read, write,
// enumerate, delete and copy as RegOpenKeyEx, RegSetValueEx, RegEnumKeyEx, RegDeleteTree, RegCopyTree do.
//
// Hives live in sandboxFolder("registry"): "HKEY_CURRENT_USER.db" and "HKEY_LOCAL_MACHINE.db". Each call is
// one transaction and safe beside other processes using the same hives.
//
// HKEY_CLASSES_ROOT is the merged view of HKCU\Software\Classes over HKLM\Software\Classes: reads prefer the
// user's key and value and fall back to the machine's; enumeration lists both, the user's entry winning on
// equal names. Writes (values, new subkeys, deletions) go to the user's key, except that a key found only in
// the machine's hive is written there. Deleting a key that both hives hold deletes the user's one; the
// machine's then shows through.
//
// Access: a write through a key opened with RegAccess::Read answers AccessDenied. The machine hive answers
// AccessDenied to every write, including HKEY_CLASSES_ROOT writes that land in it, while the file
// "HKEY_LOCAL_MACHINE.readonly" exists in the registry folder (setMachineHiveReadOnly) or the user may not
// write the hive file; opening a machine key for writing is refused then too, as Windows refuses a standard
// user.
//
// Names of keys and values are case-insensitive (ASCII and Unicode) and keep the case they were created
// with. Key paths are "\"-separated; leading, trailing and doubled "\" are ignored; the empty value name is
// the key's default value. A RegKey holds no open file: it names its key by root and path, and copies are
// independent handles. Use one RegKey from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RegistryTypes.h"

namespace vd::platform {

// The predefined keys, with the numbers of their Windows handles.
enum class RegRoot : std::uint32_t {
  ClassesRoot = 0x80000000u,   // HKEY_CLASSES_ROOT
  CurrentUser = 0x80000001u,   // HKEY_CURRENT_USER
  LocalMachine = 0x80000002u,  // HKEY_LOCAL_MACHINE
};

enum class RegAccess {
  Read,       // KEY_READ
  ReadWrite,  // KEY_ALL_ACCESS
};

// Marks the machine hive of the current sandbox read-only or writable again (creates or removes the marker
// file); false when the marker could not be changed.
bool setMachineHiveReadOnly(bool readOnly);
bool machineHiveReadOnly();

class RegKey {
 public:
  RegKey() = default;  // a closed key: every call answers InvalidHandle
  // The root key itself, open for reading and writing. A number that is not a RegRoot gives a closed key.
  static RegKey root(RegRoot root);

  bool isOpen() const { return open_; }
  void close();
  RegRoot rootKey() const { return root_; }
  RegAccess access() const { return access_; }
  // The key's path below its root, as given when it was opened ("Software\Vendalore").
  std::u16string path() const;

  // Keys below this one (subKey may be empty: this key again). FileNotFound when it does not exist;
  // KeyDeleted when this key itself is gone. `key` is changed only on success.
  RegResult open(std::u16string_view subKey, RegAccess access, RegKey& key) const;
  // Opens the key, creating it and its missing parents when needed.
  RegResult create(std::u16string_view subKey, RegAccess access, RegKey& key, bool* created = nullptr) const;
  bool exists(std::u16string_view subKey) const;
  // RegDeleteKey: KeyHasChildren when the key has subkeys.
  RegResult deleteKey(std::u16string_view subKey) const;
  // RegDeleteTree: the subkey with all it holds; with an empty subKey the values and subkeys of this key.
  RegResult deleteTree(std::u16string_view subKey = {}) const;
  // RegCopyTree: copies the values and subkeys of subKey (of this key when empty) into destination, which
  // keeps what else it holds. All or nothing.
  RegResult copyTree(std::u16string_view subKey, const RegKey& destination) const;

  // Counts and sizes as RegQueryInfoKey gives them.
  RegResult queryInfo(RegKeyInfo& info) const;
  // Subkeys sorted as Windows lists them; values in the order they were first written.
  RegResult subKeyNames(std::vector<std::u16string>& names) const;
  RegResult values(std::vector<RegValueInfo>& values) const;
  // RegEnumKeyEx / RegEnumValue by index: NoMoreItems past the end.
  RegResult enumKey(std::uint32_t index, std::u16string& name) const;
  RegResult enumValue(std::uint32_t index, RegValueInfo& value) const;

  // Raw values: type and bytes as stored.
  RegResult queryValue(std::u16string_view name, RegValue& value) const;
  // RegQueryValueEx into a buffer: size is set to the data size; MoreData when the buffer is too small.
  RegResult queryValue(std::u16string_view name, RegType& type, std::span<std::uint8_t> buffer,
                       std::uint64_t& size) const;
  RegResult setValue(std::u16string_view name, RegType type, std::span<const std::uint8_t> data) const;
  RegResult deleteValue(std::u16string_view name) const;
  bool valueExists(std::u16string_view name) const;

  // Typed reads answer UnsupportedType for a value of another type, InvalidData for a size that does not fit.
  RegResult readString(std::u16string_view name, std::u16string& text) const;  // REG_SZ or REG_EXPAND_SZ
  RegResult readMultiString(std::u16string_view name, std::vector<std::u16string>& strings) const;
  RegResult readDword(std::u16string_view name, std::uint32_t& value) const;
  RegResult readQword(std::u16string_view name, std::uint64_t& value) const;
  RegResult readBinary(std::u16string_view name, std::vector<std::uint8_t>& data) const;
  RegResult writeString(std::u16string_view name, std::u16string_view text) const;  // REG_SZ
  RegResult writeExpandString(std::u16string_view name, std::u16string_view text) const;
  // InvalidParameter (and nothing written) when a string is empty or holds a NUL.
  RegResult writeMultiString(std::u16string_view name, const std::vector<std::u16string>& strings) const;
  RegResult writeDword(std::u16string_view name, std::uint32_t value) const;
  RegResult writeQword(std::u16string_view name, std::uint64_t value) const;
  RegResult writeBinary(std::u16string_view name, std::span<const std::uint8_t> data) const;

 private:
  struct Listing;
  RegResult listing(const Listing*& list) const;
  RegResult openKey(std::u16string_view subKey, RegAccess access, bool create, RegKey& key, bool* created) const;
  RegResult deleteAt(std::u16string_view subKey, bool tree) const;
  RegResult checkWrite() const;

  bool open_ = false;
  RegRoot root_ = RegRoot::CurrentUser;
  RegAccess access_ = RegAccess::Read;
  std::vector<std::u16string> path_;
  // The last listing, reused by enumKey/enumValue while no process has changed the hives since.
  mutable std::shared_ptr<const Listing> listing_;
};

}  // namespace vd::platform

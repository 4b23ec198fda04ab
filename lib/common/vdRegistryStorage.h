// Settings in the registry: TvdAppRegistryStorage, the settings storage whose values live below a key of a
// registry root (a value's folder path is the key path below the storage's root, its last element the value
// name), and the plain registry routines it rests on, which raise EvdStorageException with the registry's
// messages. Call the routines for single values; use the storage for settings trees.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/common/vdStorage.h"
#include "platform/Registry.h"

namespace vd {

inline constexpr const char* SRegKeyDoesNotMatchRoot = "\"%s\" does not match RootKey";
inline constexpr const char* SUnableToOpenKeyWrite = "Unable to open key \"%s\" for write";
inline constexpr const char* SUnableToOpenKeyRead = "Unable to open key \"%s\" for read";
inline constexpr const char* SUnableToAccessValue = "Unable to open key \"%s\" and access value \"%s\"";
inline constexpr const char* SWrongKindOrSize = "\"%s\\%s\" is of wrong kind or size";
inline constexpr const char* SUnableToCreateKey = "Unable to create key '%s'";
inline constexpr const char* SErrorEnumeratingRegistry = "Error enumerating registry";

using HKEY = platform::RegRoot;

// ---- Registry routines: root key, key path, value name --------------------------------------------------

// The key path below the root: one leading "\" skipped, and a leading root name ("HKEY_CURRENT_USER\",
// "HKCU\", ...; case-sensitive) skipped when it names this root, else EvdStorageException
// "\"%s\" does not match RootKey".
std::u16string RelativeKey(HKEY rootKey, std::u16string_view key);
// Whether the key exists (opens for reading).
bool RegKeyExists(HKEY rootKey, std::u16string_view key);
// The type of a value; false when the key or the value is missing.
bool RegGetDataType(HKEY rootKey, std::u16string_view key, std::u16string_view name, platform::RegType& dataType);

// A REG_SZ, REG_EXPAND_SZ or REG_BINARY value as UTF-16 text, without its terminating NUL (only that one:
// NULs inside and a last character stay).
std::u16string RegReadString(HKEY rootKey, std::u16string_view key, std::u16string_view name);
// The same; the default when the read fails in any way.
std::u16string RegReadStringDef(HKEY rootKey, std::u16string_view key, std::u16string_view name,
                                std::u16string_view defaultValue);
// A decimal text (REG_SZ, REG_EXPAND_SZ) or up to 8 bytes little-endian (REG_BINARY, REG_DWORD, REG_QWORD).
// Failures raise when asked (EvdStorageException, EConvertError for a text that is no number); otherwise
// the result says whether the value was read.
bool RegReadIntegerEx(HKEY rootKey, std::u16string_view key, std::u16string_view name, int64_t& value,
                      bool raiseException = false);
// The low 32 bits; raises.
int32_t RegReadInteger(HKEY rootKey, std::u16string_view key, std::u16string_view name);
// The default when the read fails in any way.
int32_t RegReadIntegerDef(HKEY rootKey, std::u16string_view key, std::u16string_view name, int32_t defaultValue);
bool RegReadBoolDef(HKEY rootKey, std::u16string_view key, std::u16string_view name, bool defaultValue);
// The data of any type but REG_NONE into the buffer; the number of bytes read. Raises (or answers -1 when not
// asked to raise) for a missing key or value and for data larger than the buffer.
int64_t RegReadBinaryEx(HKEY rootKey, std::u16string_view key, std::u16string_view name, void* buffer,
                        int64_t bufSize, bool raiseException = false);
int64_t RegReadBinary(HKEY rootKey, std::u16string_view key, std::u16string_view name, void* buffer,
                      int64_t bufSize);

// Writes create the key when it is missing. Types outside those named raise "...is of wrong kind or size".
// REG_SZ, REG_EXPAND_SZ or REG_BINARY: the text and its terminating NUL.
void RegWriteString(HKEY rootKey, std::u16string_view key, std::u16string_view name, std::u16string_view value,
                    platform::RegType dataType = platform::RegType::Sz);
// REG_SZ / REG_EXPAND_SZ: decimal text; REG_BINARY / REG_DWORD: 4 bytes; REG_QWORD: 8 bytes, sign-extended
// (RegWriteCardinal: zero-extended).
void RegWriteInteger(HKEY rootKey, std::u16string_view key, std::u16string_view name, int32_t value,
                     platform::RegType dataType = platform::RegType::Dword);
void RegWriteCardinal(HKEY rootKey, std::u16string_view key, std::u16string_view name, uint32_t value,
                      platform::RegType dataType = platform::RegType::Dword);
// REG_DWORD 0 or 1.
void RegWriteBool(HKEY rootKey, std::u16string_view key, std::u16string_view name, bool value);
void RegWriteBinary(HKEY rootKey, std::u16string_view key, std::u16string_view name, const void* buffer,
                    int64_t bufSize);

void RegDeleteEntry(HKEY rootKey, std::u16string_view key, std::u16string_view name);
// The key with all its subkeys (deepest and last first); false when something could not be deleted.
bool RegDeleteKeyTree(HKEY rootKey, std::u16string_view key);

// ---- The registry storage ---------------------------------------------------------------------------------

// The registry roots a storage can name; element n stands for the root key 0x80000000 + n.
enum TvdRegKey : uint8_t {
  hkClassesRoot, hkCurrentUser, hkLocalMachine, hkUsers, hkPerformanceData, hkCurrentConfig, hkDynData
};
const TTypeInfo& TypeInfoTvdRegKey();

// The program's version information, which the root placeholders read; a program has none until it is set.
struct TvdProgramVersionInfo {
  std::u16string ProductName;
  std::u16string CompanyName;
};
void SetProgramVersionInfo(std::optional<TvdProgramVersionInfo> info);
std::optional<TvdProgramVersionInfo> ProgramVersionInfo();
// The company name that stands in for an empty one of the version information; empty unless the host
// sets it.
void SetDefaultCompanyName(const std::u16string& name);
std::u16string DefaultCompanyName();

// The information box shown (once per storage and name) when the program has no version information.
inline constexpr const char* kDefaultRootReplacedMessageId = "storage.defaultRootReplaced";
inline constexpr const char* SDefaultRootValueReplaced =
    "The Default Root Value \"%s\" has been replaced with \"%s\".\r\n"
    "Please change the value in the FileVersionInfo Project Properties.";

inline constexpr std::u16string_view kOldDefaultRoot = u"Software\\%COMPANY_NAME%\\%APPL_NAME%";

// Holds no open key: every operation opens and closes what it needs, so several storages (in several
// processes) on the same root see each other's writes at once.
class TvdAppRegistryStorage : public TvdCustomAppStorage {
 public:
  explicit TvdAppRegistryStorage(TComponent* owner = nullptr);

  TvdRegKey RegRoot() const { return static_cast<TvdRegKey>(static_cast<uint32_t>(regRoot_) & 0xFF); }
  void SetRegRoot(TvdRegKey value);
  HKEY RegRootKey() const { return regRoot_; }
  // "%NONE%" gives an empty root; "%APPL_NAME%" and "%COMPANY_NAME%" (any letter case) are replaced by the
  // product and company names of the program's version information.
  void SetRoot(const std::u16string& value) override;
  bool UseOldDefaultRoot() const { return useOldDefaultRoot_; }
  // On: the root becomes "Software\%COMPANY_NAME%\%APPL_NAME%".
  void SetUseOldDefaultRoot(bool value);

  // Sets UseOldDefaultRoot and Root again, which expands their placeholders.
  void Loaded() override;
  const TPropList& PublishedProps() const override;

  // Medium primitives, public here for the routines and tests that need the registry's own view.
  void ListFolders(std::u16string_view path, TTntStrings& list, bool listsAsValues) override;
  void ListValues(std::u16string_view path, TTntStrings& list, bool listsAsValues) override;
  bool FolderExists(std::u16string_view path, bool listIsValue) override;
  bool KeyPathExists(std::u16string_view path) override;
  bool ValueExists(std::u16string_view path) override;

 protected:
  void RemoveValue(std::u16string_view path) override;
  void RemoveTree(std::u16string_view path) override;
  int32_t ReadIntegerValue(std::u16string_view path, int32_t defaultValue) override;
  void WriteIntegerValue(std::u16string_view path, int32_t value) override;
  long double ReadFloatValue(std::u16string_view path, long double defaultValue) override;
  void WriteFloatValue(std::u16string_view path, long double value) override;
  std::u16string ReadStringValue(std::u16string_view path, std::u16string_view defaultValue) override;
  void WriteStringValue(std::u16string_view path, std::u16string_view value) override;
  int64_t ReadBinaryValue(std::u16string_view path, void* buffer, int64_t bufSize) override;
  void WriteBinaryValue(std::u16string_view path, const void* buffer, int64_t bufSize) override;
  std::string ReadAnsiStringValue(std::u16string_view path, std::string_view defaultValue) override;
  void WriteAnsiStringValue(std::u16string_view path, std::string_view value) override;
  bool ReadBooleanValue(std::u16string_view path, bool defaultValue) override;
  void WriteBooleanValue(std::u16string_view path, bool value) override;

 private:
  struct TKeyValue {
    std::u16string key;
    std::u16string name;
  };
  // The key path and value name of a path; for writing, the key is created first when it is missing.
  TKeyValue valueAt(std::u16string_view path, bool forWriting = false);
  void createKey(std::u16string_view key);
  std::u16string expandedRoot(const std::u16string& value);

  HKEY regRoot_ = platform::RegRoot::CurrentUser;
  bool useOldDefaultRoot_ = false;
  bool applNameMessageShown_ = false;
  bool companyNameMessageShown_ = false;
};

// The 10-byte extended-precision layout of a float (sign, 15-bit exponent, 64-bit mantissa with its integer
// bit), as the registry storage keeps floats.
void encodeExtended(long double value, uint8_t bytes[10]);
long double decodeExtended(const uint8_t bytes[10]);

}  // namespace vd

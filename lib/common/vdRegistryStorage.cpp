/*
 * Keeps settings in the registry: routines for single values and key trees, and a storage class
 * built on them. A storage method turns its path into an absolute key and, for values, a name;
 * RelativeKey strips the root name before a key is opened. Value data is read through
 * InternalGetData and written through InternalSetData, which turn failed registry calls into
 * EvdStorageException; the Def routines catch that and answer a default. Version information and
 * the default company name are shared state behind one mutex, and must be set before SetRoot
 * expands placeholders with them.
 */
#include "lib/common/vdRegistryStorage.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "lib/common/tools.h"
#include "lib/common/vdScopeGuard.h"
#include "lib/common/vdStrUtils.h"
#include "platform/CodePage.h"
#include "platform/Identity.h"

namespace vd {

using platform::RegAccess;
using platform::RegKey;
using platform::RegResult;
using platform::RegType;
using platform::RegValue;

namespace {

// Each name keeps its trailing backslash, so a key called HKCUSomething is not taken for a root.
struct RootName {
  std::u16string_view name;
  uint32_t root;
};

// Tested in this order; the first that begins the key counts.
constexpr RootName kRootNames[] = {
    {u"HKEY_CLASSES_ROOT\\", 0x80000000u},  {u"HKEY_CURRENT_USER\\", 0x80000001u},
    {u"HKEY_LOCAL_MACHINE\\", 0x80000002u}, {u"HKEY_USERS\\", 0x80000003u},
    {u"HKEY_PERFORMANCE_DATA\\", 0x80000004u}, {u"HKEY_CURRENT_CONFIG\\", 0x80000005u},
    {u"HKEY_DYN_DATA\\", 0x80000006u},      {u"HKCR\\", 0x80000000u},
    {u"HKCU\\", 0x80000001u},               {u"HKLM\\", 0x80000002u},
    {u"HKUS\\", 0x80000003u},               {u"HKPD\\", 0x80000004u},
    {u"HKCC\\", 0x80000005u},               {u"HKDD\\", 0x80000006u},
};

[[noreturn]] void WriteError(std::u16string_view key) {
  throw EvdStorageException(formatRegMessage(SUnableToOpenKeyWrite, {key}));
}
[[noreturn]] void ReadError(std::u16string_view key) {
  throw EvdStorageException(formatRegMessage(SUnableToOpenKeyRead, {key}));
}
[[noreturn]] void ValueError(std::u16string_view key, std::u16string_view name) {
  throw EvdStorageException(formatRegMessage(SUnableToAccessValue, {key, name}));
}
[[noreturn]] void DataError(std::u16string_view key, std::u16string_view name) {
  throw EvdStorageException(formatRegMessage(SWrongKindOrSize, {key, name}));
}

RegResult openKey(HKEY rootKey, std::u16string_view key, RegAccess access, RegKey& opened) {
  return RegKey::root(rootKey).open(RelativeKey(rootKey, key), access, opened);
}

// The value with its type and data; the read error, the value error, or the kind-or-size error when the type
// is not allowed or the data is larger than maxSize.
template <class Allowed>
RegValue InternalGetData(HKEY rootKey, std::u16string_view key, std::u16string_view name, Allowed allowed,
                         uint64_t maxSize) {
  // Key, value and content are checked in that order, each with its own message. A value larger
  // than the caller allows is refused rather than cut short.
  RegKey opened;
  if (openKey(rootKey, key, RegAccess::Read, opened) != RegResult::Success) ReadError(key);
  RegValue value;
  if (opened.queryValue(name, value) != RegResult::Success) ValueError(key, name);
  if (!allowed(value.type) || value.data.size() > maxSize) DataError(key, name);
  return value;
}

bool isStringType(RegType type) {
  return type == RegType::Sz || type == RegType::ExpandSz || type == RegType::Binary;
}

void InternalSetData(HKEY rootKey, std::u16string_view key, std::u16string_view name, RegType type,
                     std::span<const uint8_t> data) {
  const RegKey root = RegKey::root(rootKey);
  const std::u16string relative = RelativeKey(rootKey, key);
  RegKey opened;
  // Creating is tried only for a missing key; the open that follows decides in both cases, so a
  // key that could not be created ends in WriteError.
  if (!root.exists(relative)) root.create(relative, RegAccess::ReadWrite, opened);  // failure shows below
  if (root.open(relative, RegAccess::ReadWrite, opened) != RegResult::Success) WriteError(key);
  if (opened.setValue(name, type, data) != RegResult::Success) WriteError(key);
}

// UTF-16 data as text: an odd last byte is ignored and one terminating NUL dropped; a last character without
// its NUL stays.
std::u16string textOfData(const std::vector<uint8_t>& data) {
  std::u16string text(data.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  if (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

// Accepts leading spaces and a plus sign, then needs a decimal number that reaches the end of the
// text, so a trailing space fails, as does a number beyond 64 bits. Callers must not use value
// after false: "12x" has already stored 12 when the leftover x is found.
bool parseInt64(std::u16string_view text, int64_t& value) {
  const std::string s = platform::fromWide(text, platform::CP_UTF8);
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  const char* begin = s.data() + first;
  const char* end = s.data() + s.size();
  if (*begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && ptr == end && begin != end;
}

// Deletes depth first: the children of a key go before the key itself. The names are collected
// before the first deletion, so the loop does not depend on a list that shrinks under it. A
// failure stops at once, and the keys deleted so far stay deleted.
bool deleteSubTree(const RegKey& parent, const std::u16string& name) {
  RegKey key;
  if (parent.open(name, RegAccess::ReadWrite, key) != RegResult::Success) return false;
  std::vector<std::u16string> names;
  if (key.subKeyNames(names) != RegResult::Success) return false;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!deleteSubTree(key, *it)) return false;
  }
  return parent.deleteKey(name) == RegResult::Success;
}

// "Count", and names whose last element is "Item" (any letter case) and a digit: the parts of a stored list.
bool isListPart(std::u16string_view name) {
  if (WideSameText(name, u"Count")) return true;
  const auto slash = name.rfind(u'\\');
  const std::u16string_view last = slash == std::u16string_view::npos ? name : name.substr(slash + 1);
  // Only the character after Item is tested: Item0 and Sub\Item12 are list parts, Item and ItemX
  // are not, and Item1x counts as one.
  return last.size() > 4 && WideSameText(last.substr(0, 4), u"Item") && last[4] >= u'0' && last[4] <= u'9';
}

// One instance serves the whole program; both fields are read and written with the lock held.
struct ProgramIdentity {
  std::mutex lock;
  std::optional<TvdProgramVersionInfo> versionInfo;
  std::u16string defaultCompanyName;
};

ProgramIdentity& identity() {
  static ProgramIdentity instance;
  return instance;
}

// Replaces every occurrence of the placeholder (any letter case) by the name; the name is not searched again.
std::u16string replacePlaceholder(const std::u16string& text, std::u16string_view placeholder,
                                  const std::u16string& name) {
  std::u16string result;
  size_t start = 0;
  for (;;) {
    // WidePosText counts from 1 and answers 0 for not found. In Software\%APPL_NAME% the match is
    // at 10, so 9 characters are copied, the name is added, and the search goes on from offset 9 +
    // 11 = 20.
    const int64_t found = WidePosText(placeholder, text, static_cast<int64_t>(start) + 1);
    if (found == 0) break;
    result.append(text, start, static_cast<size_t>(found - 1) - start);
    result += name;
    start = static_cast<size_t>(found - 1) + placeholder.size();
  }
  result.append(text, start, std::u16string::npos);
  return result;
}

}  // namespace

// ---- Registry routines -------------------------------------------------------------------------------------

std::u16string RelativeKey(HKEY rootKey, std::u16string_view key) {
  if (!key.empty() && key.front() == u'\\') key.remove_prefix(1);
  for (const RootName& root : kRootNames) {
    if (key.substr(0, root.name.size()) != root.name) continue;
    if (static_cast<uint32_t>(rootKey) != root.root) {
      throw EvdStorageException(formatRegMessage(SRegKeyDoesNotMatchRoot, {key}));
    }
    key.remove_prefix(root.name.size());
    break;
  }
  return std::u16string(key);
}

// False also covers a key that exists but cannot be opened for reading. A root name that does not
// match rootKey still throws.
bool RegKeyExists(HKEY rootKey, std::u16string_view key) {
  RegKey opened;
  return openKey(rootKey, key, RegAccess::Read, opened) == RegResult::Success;
}

bool RegGetDataType(HKEY rootKey, std::u16string_view key, std::u16string_view name, RegType& dataType) {
  RegKey opened;
  if (openKey(rootKey, key, RegAccess::Read, opened) != RegResult::Success) return false;
  RegType type = RegType::None;
  uint64_t size = 0;
  // Asks with an empty buffer for type and size alone; MoreData then means that the value exists,
  // not that the call failed. dataType is set only when the answer is true.
  const RegResult r = opened.queryValue(name, type, {}, size);
  if (r != RegResult::Success && r != RegResult::MoreData) return false;
  dataType = type;
  return true;
}

std::u16string RegReadString(HKEY rootKey, std::u16string_view key, std::u16string_view name) {
  return textOfData(InternalGetData(rootKey, key, name, isStringType, UINT64_MAX).data);
}

std::u16string RegReadStringDef(HKEY rootKey, std::u16string_view key, std::u16string_view name,
                                std::u16string_view defaultValue) {
  try {
    return RegReadString(rootKey, key, name);
  } catch (const std::exception&) {
    return std::u16string(defaultValue);
  }
}

bool RegReadIntegerEx(HKEY rootKey, std::u16string_view key, std::u16string_view name, int64_t& value,
                      bool raiseException) {
  try {
    RegType type = RegType::None;
    // When the type cannot be read, the code goes on to InternalGetData, whose errors name the key
    // or value concerned.
    if (RegGetDataType(rootKey, key, name, type) && (type == RegType::Sz || type == RegType::ExpandSz)) {
      const std::u16string text = RegReadString(rootKey, key, name);
      if (parseInt64(text, value)) return true;
      if (!raiseException) return false;
      throw EConvertError("'" + platform::fromWide(text, platform::CP_UTF8) + "' is not a valid integer value");
    }
    const RegValue data = InternalGetData(
        rootKey, key, name,
        [](RegType t) { return t == RegType::Binary || t == RegType::Dword || t == RegType::Qword; }, 8);
    uint64_t number = 0;
    // Builds the number from the last byte down, since the data is little-endian: 2C 01 gives
    // 0x012C = 300. Missing high bytes count as zero, so no sign is extended: a Dword of FF FF FF
    // FF gives 4294967295, and empty binary data gives 0.
    for (size_t i = data.data.size(); i > 0; --i) number = (number << 8) | data.data[i - 1];
    value = static_cast<int64_t>(number);
    return true;
  } catch (const std::exception&) {
    if (raiseException) throw;
    return false;
  }
}

int32_t RegReadInteger(HKEY rootKey, std::u16string_view key, std::u16string_view name) {
  int64_t value = 0;
  RegReadIntegerEx(rootKey, key, name, value, true);
  // Keeps the low 32 bits, which restores the sign of a stored Dword: 4294967295 becomes -1.
  return static_cast<int32_t>(value);
}

int32_t RegReadIntegerDef(HKEY rootKey, std::u16string_view key, std::u16string_view name, int32_t defaultValue) {
  try {
    return RegReadInteger(rootKey, key, name);
  } catch (const std::exception&) {
    return defaultValue;
  }
}

bool RegReadBoolDef(HKEY rootKey, std::u16string_view key, std::u16string_view name, bool defaultValue) {
  // The default travels through the integer read as 1 or 0, so text that is no number, such as
  // "yes", gives the default.
  return RegReadIntegerDef(rootKey, key, name, defaultValue ? 1 : 0) != 0;
}

// Answers the number of bytes copied, or -1 on failure when raiseException is false, so 0 means an
// empty value. Data larger than bufSize is refused before the copy and leaves the buffer
// untouched; a negative size counts as 0.
int64_t RegReadBinaryEx(HKEY rootKey, std::u16string_view key, std::u16string_view name, void* buffer,
                        int64_t bufSize, bool raiseException) {
  try {
    const RegValue value = InternalGetData(
        rootKey, key, name, [](RegType t) { return t != RegType::None; },
        bufSize > 0 ? static_cast<uint64_t>(bufSize) : 0);
    if (!value.data.empty()) std::memcpy(buffer, value.data.data(), value.data.size());
    return static_cast<int64_t>(value.data.size());
  } catch (const std::exception&) {
    if (raiseException) throw;
    return -1;
  }
}

int64_t RegReadBinary(HKEY rootKey, std::u16string_view key, std::u16string_view name, void* buffer,
                      int64_t bufSize) {
  return RegReadBinaryEx(rootKey, key, name, buffer, bufSize, true);
}

void RegWriteString(HKEY rootKey, std::u16string_view key, std::u16string_view name, std::u16string_view value,
                    RegType dataType) {
  // Refused before the registry is touched, so a wrong type neither creates the key nor changes
  // the value.
  if (!isStringType(dataType)) DataError(key, name);
  InternalSetData(rootKey, key, name, dataType, platform::encodeRegString(value));
}

namespace {

// Writes one number in the form that dataType asks for: the text types get the decimal digits,
// Binary and Dword the 32-bit form, Qword the 64-bit form. Callers pass all three because widening
// depends on whether their number is signed. Other types throw before anything is written.
void writeNumber(HKEY rootKey, std::u16string_view key, std::u16string_view name, RegType dataType,
                 const std::string& text, uint32_t low, uint64_t wide) {
  switch (dataType) {
    case RegType::Sz:
    case RegType::ExpandSz:
      InternalSetData(rootKey, key, name, dataType, platform::encodeRegString(platform::toWide(text)));
      break;
    case RegType::Binary:
    case RegType::Dword:
      InternalSetData(rootKey, key, name, dataType, platform::encodeRegDword(low));
      break;
    case RegType::Qword:
      InternalSetData(rootKey, key, name, dataType, platform::encodeRegQword(wide));
      break;
    default:
      DataError(key, name);
  }
}

}  // namespace

void RegWriteInteger(HKEY rootKey, std::u16string_view key, std::u16string_view name, int32_t value,
                     RegType dataType) {
  // Going through int64_t extends the sign: -1 is stored as the text -1, as FFFFFFFF in a Dword
  // and as FFFFFFFFFFFFFFFF in a Qword, and RegReadInteger gets -1 back from each.
  writeNumber(rootKey, key, name, dataType, std::to_string(value), static_cast<uint32_t>(value),
              static_cast<uint64_t>(static_cast<int64_t>(value)));
}

void RegWriteCardinal(HKEY rootKey, std::u16string_view key, std::u16string_view name, uint32_t value,
                      RegType dataType) {
  writeNumber(rootKey, key, name, dataType, std::to_string(value), value, value);
}

void RegWriteBool(HKEY rootKey, std::u16string_view key, std::u16string_view name, bool value) {
  RegWriteCardinal(rootKey, key, name, value ? 1 : 0, RegType::Dword);
}

void RegWriteBinary(HKEY rootKey, std::u16string_view key, std::u16string_view name, const void* buffer,
                    int64_t bufSize) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  InternalSetData(rootKey, key, name, RegType::Binary,
                  std::span<const uint8_t>(bytes, bufSize > 0 ? static_cast<size_t>(bufSize) : 0));
}

// A key that cannot be opened gives the write error, a value that cannot be deleted the value
// error. RemoveValue avoids the error for a missing value by asking ValueExists first.
void RegDeleteEntry(HKEY rootKey, std::u16string_view key, std::u16string_view name) {
  RegKey opened;
  if (openKey(rootKey, key, RegAccess::ReadWrite, opened) != RegResult::Success) WriteError(key);
  if (opened.deleteValue(name) != RegResult::Success) ValueError(key, name);
}

// Fails in two ways: a key that cannot be opened throws, while a subkey that cannot be listed or
// deleted gives false, possibly with part of the tree already gone.
bool RegDeleteKeyTree(HKEY rootKey, std::u16string_view key) {
  const std::u16string relative = RelativeKey(rootKey, key);
  RegKey opened;
  if (RegKey::root(rootKey).open(relative, RegAccess::ReadWrite, opened) != RegResult::Success) WriteError(key);
  std::vector<std::u16string> names;
  if (opened.subKeyNames(names) != RegResult::Success) return false;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!deleteSubTree(opened, *it)) return false;
  }
  return RegKey::root(rootKey).deleteKey(relative) == RegResult::Success;
}

// ---- Extended floats ---------------------------------------------------------------------------------------

void encodeExtended(long double value, uint8_t bytes[10]) {
  // Produces the ten bytes of an x87 extended number: 64 bits of mantissa with an explicit integer
  // bit, low byte first, then 15 bits of exponent and the sign. For 1.0, frexp gives 0.5 and e =
  // 1, so the exponent is 1 - 1 + 16383 = 0x3FFF and the mantissa 2^63: seven bytes 00, then 80 FF
  // 3F. Zero keeps exponent and mantissa 0, and its sign.
  uint64_t mantissa = 0;
  uint32_t exponent = 0;
  const bool negative = std::signbit(value);
  if (std::isnan(value)) {
    exponent = 0x7FFF;
    mantissa = 0xC000000000000000ull;
  } else if (std::isinf(value)) {
    exponent = 0x7FFF;
    mantissa = 0x8000000000000000ull;
  } else if (value != 0) {
    int e = 0;
    const long double fraction = std::frexp(std::fabs(value), &e);  // in [0.5, 1)
    int biased = e - 1 + 16383;
    long double scaled = std::ldexp(fraction, 64);
    if (biased <= 0) {  // below the normal range: a denormal with exponent 0
      // Exponent 0 shares the scale of exponent 1, so the mantissa shifts right by 1 - biased
      // bits: by one at 0, by four at -3. Fraction bits left over are cut off by the integer cast
      // below.
      scaled = std::ldexp(scaled, biased - 1);
      biased = 0;
    }
    if (biased >= 0x7FFF) {
      exponent = 0x7FFF;
      mantissa = 0x8000000000000000ull;
    } else {
      exponent = static_cast<uint32_t>(biased);
      mantissa = static_cast<uint64_t>(scaled);
    }
  }
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(mantissa >> (8 * i));
  const uint32_t top = exponent | (negative ? 0x8000u : 0u);
  bytes[8] = static_cast<uint8_t>(top);
  bytes[9] = static_cast<uint8_t>(top >> 8);
}

long double decodeExtended(const uint8_t bytes[10]) {
  uint64_t mantissa = 0;
  for (int i = 7; i >= 0; --i) mantissa = (mantissa << 8) | bytes[i];
  const uint32_t top = bytes[8] | (static_cast<uint32_t>(bytes[9]) << 8);
  const bool negative = (top & 0x8000u) != 0;
  const int exponent = static_cast<int>(top & 0x7FFFu);
  long double value = 0;
  if (exponent == 0x7FFF) {
    // The shift drops the explicit integer bit, so 0x8000000000000000 leaves 0 and means infinity;
    // bits that remain mean NaN.
    value = (mantissa << 1) == 0 ? HUGE_VALL : NAN;
  } else {
    // The mantissa is taken as a whole number, so 63 is subtracted as well as the bias: for 1.0,
    // 2^63 * 2^(16383 - 16383 - 63) = 1. Exponent 0 is scaled like 1, to match the denormals that
    // encodeExtended writes.
    value = std::ldexp(static_cast<long double>(mantissa), (exponent == 0 ? 1 : exponent) - 16383 - 63);
  }
  return negative ? -value : value;
}

// ---- Version information and messages ----------------------------------------------------------------------

void SetProgramVersionInfo(std::optional<TvdProgramVersionInfo> info) {
  std::lock_guard guard(identity().lock);
  identity().versionInfo = std::move(info);
}

// Answers a copy, so the caller can go on reading it after the lock is released.
std::optional<TvdProgramVersionInfo> ProgramVersionInfo() {
  std::lock_guard guard(identity().lock);
  return identity().versionInfo;
}

void SetDefaultCompanyName(const std::u16string& name) {
  std::lock_guard guard(identity().lock);
  identity().defaultCompanyName = name;
}

std::u16string DefaultCompanyName() {
  std::lock_guard guard(identity().lock);
  return identity().defaultCompanyName;
}

// ---- The registry storage ----------------------------------------------------------------------------------

const TTypeInfo& TypeInfoTvdRegKey() {
  // The names follow the order of the root numbers in kRootNames, which SetRegRoot relies on when
  // it adds the ordinal to 0x80000000: 1 gives 0x80000001, the current user.
  static const TTypeInfo info =
      makeEnumTypeInfo("TvdRegKey", {"hkClassesRoot", "hkCurrentUser", "hkLocalMachine", "hkUsers",
                                     "hkPerformanceData", "hkCurrentConfig", "hkDynData"});
  return info;
}

TvdAppRegistryStorage::TvdAppRegistryStorage(TComponent* owner) : TvdCustomAppStorage(owner) {}

void TvdAppRegistryStorage::SetRegRoot(TvdRegKey value) {
  if (value != RegRoot()) regRoot_ = static_cast<HKEY>(0x80000000u + value);
}

std::u16string TvdAppRegistryStorage::expandedRoot(const std::u16string& value) {
  std::u16string result = value;
  // Sends the message about a default name only while its flag is still false, so later calls do
  // not repeat it.
  auto tell = [](bool& shown, std::u16string_view placeholder, std::u16string_view replacement) {
    if (shown) return;
    shown = true;
    say(kDefaultRootReplacedMessageId,
        platform::toWide(formatRegMessage(SDefaultRootValueReplaced, {placeholder, replacement}), platform::CP_UTF8));
  };
  if (WidePosText(u"%APPL_NAME%", result) != 0) {
    // Three cases: no version information gives a fixed name and the message, information without
    // a product name gives the executable's file name without extension, and otherwise the product
    // name is used.
    const auto info = ProgramVersionInfo();
    std::u16string name;
    if (!info) {
      name = u"VendaloreApplication";
      tell(applNameMessageShown_, u"%APPL_NAME%", name);
    } else if (info->ProductName.empty()) {
      name = platform::executablePath().stem().u16string();
    } else {
      name = info->ProductName;
    }
    result = replacePlaceholder(result, u"%APPL_NAME%", name);
  }
  // Searched in the result of the first step, so a %COMPANY_NAME% inside the product name is
  // replaced as well. With version information but no company name, DefaultCompanyName fills in,
  // which may be empty.
  if (WidePosText(u"%COMPANY_NAME%", result) != 0) {
    const auto info = ProgramVersionInfo();
    std::u16string name;
    if (!info) {
      name = u"MyCompany";
      tell(companyNameMessageShown_, u"%COMPANY_NAME%", name);
    } else if (info->CompanyName.empty()) {
      name = DefaultCompanyName();
    } else {
      name = info->CompanyName;
    }
    result = replacePlaceholder(result, u"%COMPANY_NAME%", name);
  }
  return result;
}

void TvdAppRegistryStorage::SetRoot(const std::u16string& value) {
  // %NONE% stands for an empty root and is not expanded. The test is repeated after expansion
  // because the inserted names can change what OptimizePaths answers; that second result is only
  // compared, and the expanded text itself goes to the base class.
  const std::u16string normalized = OptimizePaths({value});
  const std::u16string expanded = normalized == u"%NONE%" ? std::u16string() : expandedRoot(normalized);
  TvdCustomAppStorage::SetRoot(OptimizePaths({expanded}) == u"%NONE%" ? std::u16string() : expanded);
}

void TvdAppRegistryStorage::SetUseOldDefaultRoot(bool value) {
  useOldDefaultRoot_ = value;
  if (value) SetRoot(std::u16string(kOldDefaultRoot));
}

void TvdAppRegistryStorage::Loaded() {
  // Must come before the next line: with the flag set it replaces Root, and whichever root then
  // holds goes through SetRoot to have its placeholders expanded.
  SetUseOldDefaultRoot(useOldDefaultRoot_);
  SetRoot(Root());
  TvdCustomAppStorage::Loaded();
}

const TPropList& TvdAppRegistryStorage::PublishedProps() const {
  using C = TvdAppRegistryStorage;
  static const TPropList props = [] {
    TPropList list = {
        publishedProperty<C>("RegRoot", TypeInfoTvdRegKey(), &C::RegRoot, &C::SetRegRoot),
        publishedProperty<C>("Root", TypeInfoUnicodeString(), &C::Root, &C::SetRoot),
    };
    // Only Get is filled in: the property hands out a pointer to the storage's own object and
    // offers no way to replace it.
    TPropInfo subStorages{"SubStorages", &TypeInfoObject(), {}, {}};
    subStorages.Get = [](const IvdPublished& instance) -> TPropValue {
      const auto& storage = dynamic_cast<const C&>(instance);
      return static_cast<TObject*>(const_cast<TvdAppSubStorages*>(&storage.SubStorages()));
    };
    list.push_back(std::move(subStorages));
    list.push_back(publishedProperty<C>("UseOldDefaultRoot", TypeInfoBoolean(), &C::UseOldDefaultRoot,
                                        &C::SetUseOldDefaultRoot));
    list.push_back(publishedProperty<C>("ReadOnly", TypeInfoBoolean(), &C::ReadOnly, &C::SetReadOnly));
    return list;
  }();
  return props;
}

// Splits a path into key and value name. Writers pass forWriting so that the key exists before the
// value is set; readers leave it out and create nothing.
TvdAppRegistryStorage::TKeyValue TvdAppRegistryStorage::valueAt(std::u16string_view path, bool forWriting) {
  TKeyValue result;
  SplitPath(path, result.key, result.name);
  if (forWriting) createKey(result.key);
  return result;
}

void TvdAppRegistryStorage::createKey(std::u16string_view key) {
  if (RegKeyExists(regRoot_, key)) return;
  RegKey created;
  if (RegKey::root(regRoot_).create(RelativeKey(regRoot_, key), RegAccess::ReadWrite, created) !=
      RegResult::Success) {
    throw EvdStorageException(formatRegMessage(SUnableToCreateKey, {key}));
  }
}

void TvdAppRegistryStorage::ListFolders(std::u16string_view path, TTntStrings& list, bool listsAsValues) {
  const std::u16string key = GetAbsolutePath(path);
  RegKey opened;
  if (openKey(regRoot_, key, RegAccess::Read, opened) != RegResult::Success) return;
  std::vector<std::u16string> names;
  if (opened.subKeyNames(names) != RegResult::Success) throw EvdStorageException(SErrorEnumeratingRegistry);
  list.BeginUpdate();
  TScopeGuard endUpdateOnExit([&] { list.EndUpdate(); });
  for (const auto& name : names) {
    RegKey sub;
    // With listsAsValues, a subkey holding a Count value is a stored list and is left out. One
    // that cannot be opened is still listed.
    if (listsAsValues && opened.open(name, RegAccess::Read, sub) == RegResult::Success &&
        sub.valueExists(u"Count")) {
      continue;
    }
    list.Add(name);
  }
}

void TvdAppRegistryStorage::ListValues(std::u16string_view path, TTntStrings& list, bool listsAsValues) {
  const std::u16string key = GetAbsolutePath(path);
  RegKey opened;
  if (openKey(regRoot_, key, RegAccess::Read, opened) != RegResult::Success) return;
  std::vector<platform::RegValueInfo> values;
  if (opened.values(values) != RegResult::Success) throw EvdStorageException(SErrorEnumeratingRegistry);
  const bool isList = listsAsValues && opened.valueExists(u"Count");
  list.BeginUpdate();
  TScopeGuard endUpdateOnExit([&] { list.EndUpdate(); });
  // The empty name stands for the list kept in this key itself, whose parts are hidden below. A
  // key with Count, Item0, Item1 and Color yields an empty name and Color.
  if (isList) list.Add(u"");
  for (const auto& value : values) {
    if (isList && isListPart(value.name)) continue;
    list.Add(value.name);
  }
}

bool TvdAppRegistryStorage::FolderExists(std::u16string_view path, bool listIsValue) {
  const std::u16string key = GetAbsolutePath(path);
  RegKey opened;
  if (openKey(regRoot_, key, RegAccess::Read, opened) != RegResult::Success) return false;
  // With listIsValue, a key that holds Count is a folder only if it has some value beyond the
  // list's own parts: Count and Item0 alone give false, Color beside them gives true. Subkeys are
  // not looked at.
  if (!listIsValue || !opened.valueExists(u"Count")) return true;
  std::vector<platform::RegValueInfo> values;
  if (opened.values(values) != RegResult::Success) return false;
  for (const auto& value : values) {
    if (!isListPart(value.name)) return true;
  }
  return false;
}

bool TvdAppRegistryStorage::KeyPathExists(std::u16string_view path) {
  return RegKeyExists(regRoot_, GetAbsolutePath(path));
}

bool TvdAppRegistryStorage::ValueExists(std::u16string_view path) {
  const auto [key, name] = valueAt(path);
  const RegKey root = RegKey::root(regRoot_);
  const std::u16string relative = RelativeKey(regRoot_, key);
  // A missing key answers false, but a key that exists and cannot be opened raises the read error.
  if (!root.exists(relative)) return false;
  RegKey opened;
  if (root.open(relative, RegAccess::Read, opened) != RegResult::Success) ReadError(key);
  return opened.valueExists(name);
}

void TvdAppRegistryStorage::RemoveValue(std::u16string_view path) {
  if (!ValueExists(path)) return;
  const auto [key, name] = valueAt(path);
  RegDeleteEntry(regRoot_, key, name);
}

void TvdAppRegistryStorage::RemoveTree(std::u16string_view path) {
  const std::u16string key = GetAbsolutePath(path);
  // RegDeleteKeyTree throws for a key it cannot open, so a missing tree is passed over here.
  if (RegKeyExists(regRoot_, key)) RegDeleteKeyTree(regRoot_, key);
}

int32_t TvdAppRegistryStorage::ReadIntegerValue(std::u16string_view path, int32_t defaultValue) {
  const auto [key, name] = valueAt(path);
  return RegReadIntegerDef(regRoot_, key, name, defaultValue);
}

void TvdAppRegistryStorage::WriteIntegerValue(std::u16string_view path, int32_t value) {
  const auto [key, name] = valueAt(path, true);
  RegWriteInteger(regRoot_, key, name, value);
}

long double TvdAppRegistryStorage::ReadFloatValue(std::u16string_view path, long double defaultValue) {
  const auto [key, name] = valueAt(path);
  // Unlike the integer and string reads, a missing or malformed value gives the default only when
  // DefaultIfReadConvertError is set; otherwise the error goes to the caller.
  try {
    const RegValue value = InternalGetData(
        regRoot_, key, name, [](RegType t) { return t != RegType::None; }, UINT64_MAX);
    // A float stored as text is the store's to read as text; its UTF-16 bytes are no float.
    if (value.type == RegType::Sz || value.type == RegType::ExpandSz) {
      throw EConvertError("'" + platform::fromWide(textOfData(value.data), platform::CP_UTF8) +
                          "' is not a stored float");
    }
    if (value.type != RegType::Binary || value.data.size() != 10) DataError(key, name);
    return decodeExtended(value.data.data());
  } catch (const EvdStorageException&) {
    if (StorageOptions().DefaultIfReadConvertError()) return defaultValue;
    throw;
  }
}

void TvdAppRegistryStorage::WriteFloatValue(std::u16string_view path, long double value) {
  const auto [key, name] = valueAt(path, true);
  uint8_t bytes[10];
  encodeExtended(value, bytes);
  RegWriteBinary(regRoot_, key, name, bytes, sizeof bytes);
}

std::u16string TvdAppRegistryStorage::ReadStringValue(std::u16string_view path, std::u16string_view defaultValue) {
  const auto [key, name] = valueAt(path);
  return RegReadStringDef(regRoot_, key, name, defaultValue);
}

void TvdAppRegistryStorage::WriteStringValue(std::u16string_view path, std::u16string_view value) {
  const auto [key, name] = valueAt(path, true);
  RegWriteString(regRoot_, key, name, value, RegType::Sz);
}

int64_t TvdAppRegistryStorage::ReadBinaryValue(std::u16string_view path, void* buffer, int64_t bufSize) {
  const auto [key, name] = valueAt(path);
  return RegReadBinary(regRoot_, key, name, buffer, bufSize);
}

void TvdAppRegistryStorage::WriteBinaryValue(std::u16string_view path, const void* buffer, int64_t bufSize) {
  const auto [key, name] = valueAt(path, true);
  RegWriteBinary(regRoot_, key, name, buffer, bufSize);
}

std::string TvdAppRegistryStorage::ReadAnsiStringValue(std::u16string_view path, std::string_view defaultValue) {
  const auto [key, name] = valueAt(path);
  RegType type = RegType::None;
  // Binary data is what WriteAnsiStringValue leaves when the text would not survive conversion;
  // its bytes come back unchanged, NULs included. Other types, and a missing value, go to the base
  // class.
  if (RegGetDataType(regRoot_, key, name, type) && type == RegType::Binary) {
    try {
      const RegValue value = InternalGetData(
          regRoot_, key, name, [](RegType t) { return t == RegType::Binary; }, UINT64_MAX);
      return std::string(value.data.begin(), value.data.end());
    } catch (const std::exception&) {
      return std::string(defaultValue);
    }
  }
  return TvdCustomAppStorage::ReadAnsiStringValue(path, defaultValue);
}

void TvdAppRegistryStorage::WriteAnsiStringValue(std::u16string_view path, std::string_view value) {
  const std::u16string wide = platform::toWide(value);
  // Converts there and back to see whether the text survives; if so, it is stored as ordinary text
  // that ReadStringValue can read too.
  if (platform::fromWide(wide) == value) {
    WriteStringValue(path, wide);
    return;
  }
  // Bytes that the system code page cannot carry through UTF-16 unchanged are kept as they are.
  WriteBinaryValue(path, value.data(), static_cast<int64_t>(value.size()));
}

// Goes through the integer read, so a number kept as text works as well: "1" is true and "0"
// false.
bool TvdAppRegistryStorage::ReadBooleanValue(std::u16string_view path, bool defaultValue) {
  const auto [key, name] = valueAt(path);
  return RegReadBoolDef(regRoot_, key, name, defaultValue);
}

void TvdAppRegistryStorage::WriteBooleanValue(std::u16string_view path, bool value) {
  const auto [key, name] = valueAt(path, true);
  RegWriteBool(regRoot_, key, name, value);
}

}  // namespace vd

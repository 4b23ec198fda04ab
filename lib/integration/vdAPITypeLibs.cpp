/*
 * Finds a registered type library in the registry and answers it as an object holding its
 * attributes and name; the library file itself is tested for existence but not opened.
 * LoadRegTypeLib does the lookup, and initializeTypeLib adds the attribute record and the optional
 * version check. finalizeTypeLib undoes both and needs the library that made the record. One
 * cached StdVCL library and its record sit behind a mutex, filled by loadStdVCLTypeLib and emptied
 * by resetStdVCLTypeLib.
 */
#include "lib/integration/vdAPITypeLibs.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>

#include "lib/integration/vdGuidText.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"

namespace vd {

const TGUID LIBID_StdVCL = {0xEE05DFE0, 0x5549, 0x11D0, {0x9E, 0xA9, 0x00, 0x20, 0xAF, 0x3D, 0x82, 0xDA}};

namespace {

using platform::RegAccess;
using platform::RegKey;
using platform::RegResult;

class TRegisteredTypeLib : public ITypeLib {
 public:
  TRegisteredTypeLib(const TTLibAttr& attributes, std::u16string name)
      : attributes_(attributes), name_(std::move(name)) {}

  // Each call allocates a new record, so each needs its own ReleaseTLibAttr, which deletes it.
  HRESULT GetLibAttr(TTLibAttr*& attributes) override {
    attributes = new TTLibAttr(attributes_);
    return S_OK;
  }
  void ReleaseTLibAttr(TTLibAttr* attributes) override { delete attributes; }
  HRESULT GetDocumentation(int32_t index, std::u16string& name) override {
    if (index != -1) return TYPE_E_ELEMENTNOTFOUND;
    name = name_;
    return S_OK;
  }

 private:
  TTLibAttr attributes_;
  std::u16string name_;
};

// "4.0", "1.a": major and minor in hexadecimal.
std::optional<std::pair<uint16_t, uint16_t>> versionOfKey(const std::u16string& name) {
  std::string text = platform::fromWide(name);
  unsigned major = 0, minor = 0;
  char rest = 0;
  // The trailing %c catches leftover text: "4.0" converts two fields and passes, "4.0x" converts
  // three and is refused. "1.a" gives 1 and 10.
  if (std::sscanf(text.c_str(), "%x.%x%c", &major, &minor, &rest) != 2 || major > 0xFFFF || minor > 0xFFFF)
    return std::nullopt;
  return std::make_pair(static_cast<uint16_t>(major), static_cast<uint16_t>(minor));
}

// Hexadecimal without padding or prefix, as the locale keys are spelled: 1033 becomes "409".
std::u16string hexName(uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "%x", value);
  return platform::toWide(text);
}

// Guards the cached library and its attribute record together, as the two are set and cleared as a
// pair.
std::mutex g_stdVCLLock;
TypeLibPtr g_stdVCL;
TTLibAttr* g_stdVCLAttributes = nullptr;

}  // namespace

HRESULT LoadRegTypeLib(const TGUID& guid, uint16_t major, uint16_t minor, uint32_t lcid, TypeLibPtr& library) {
  library.reset();
  RegKey typeLib;
  if (RegKey::root(platform::RegRoot::ClassesRoot).open(u"TypeLib\\" + GUIDToString(guid), RegAccess::Read, typeLib) !=
      RegResult::Success)
    return TYPE_E_LIBNOTREGISTERED;
  std::vector<std::u16string> names;
  typeLib.subKeyNames(names);
  std::optional<std::pair<uint16_t, uint16_t>> best;
  std::u16string bestName;
  for (const auto& name : names) {
    auto version = versionOfKey(name);
    // With 4.0 asked for and 4.0, 4.2 and 5.0 registered, 4.2 wins: 5.0 has another major, and 4.2
    // has the higher minor.
    if (!version || version->first != major || version->second < minor) continue;
    if (!best || version->second > best->second) {
      best = version;
      // The key's own spelling is kept because the key is opened again by name below.
      bestName = name;
    }
  }
  if (!best) return TYPE_E_LIBNOTREGISTERED;

  RegKey versionKey;
  if (typeLib.open(bestName, RegAccess::Read, versionKey) != RegResult::Success) return TYPE_E_LIBNOTREGISTERED;
  TTLibAttr attributes;
  attributes.guid = guid;
  attributes.wMajorVerNum = best->first;
  attributes.wMinorVerNum = best->second;
  std::u16string flags;
  if (RegKey flagsKey; versionKey.open(u"FLAGS", RegAccess::Read, flagsKey) == RegResult::Success)
    flagsKey.readString(u"", flags);
  // Without a FLAGS key the text stays empty, which strtoul reads as 0.
  attributes.wLibFlags = static_cast<uint16_t>(std::strtoul(platform::fromWide(flags).c_str(), nullptr, 10));

  // The file registered for the locale (or for any locale, "0"), for one of the system kinds.
  static constexpr std::pair<std::u16string_view, TSysKind> kinds[] = {
      {u"win32", SYS_WIN32}, {u"win64", SYS_WIN64}, {u"win16", SYS_WIN16}};
  std::u16string file;
  for (uint32_t locale : {lcid, 0u}) {
    for (const auto& [kind, sysKind] : kinds) {
      RegKey fileKey;
      if (versionKey.open(hexName(locale) + u"\\" + std::u16string(kind), RegAccess::Read, fileKey) !=
          RegResult::Success)
        continue;
      // The first kind whose key opens ends the search for this locale, so win32 goes before win64
      // and win16. If its value is empty, the outer loop goes on to locale 0.
      fileKey.readString(u"", file);
      attributes.lcid = locale;
      attributes.syskind = sysKind;
      break;
    }
    // Also ends the loop after the first round when the caller asked for locale 0, so the same
    // keys aren't read twice.
    if (!file.empty() || locale == 0) break;
  }
  std::error_code ec;
  // The error_code overload reports an unreadable path as "no file" instead of throwing.
  if (file.empty() || !std::filesystem::is_regular_file(std::filesystem::path(file), ec)) return TYPE_E_CANTLOADLIBRARY;
  std::u16string name;
  versionKey.readString(u"", name);
  library = std::make_shared<TRegisteredTypeLib>(attributes, name);
  return S_OK;
}

void initializeTypeLib(const TGUID& guid, TypeLibPtr& library, TTLibAttr*& attributes, bool check, uint16_t minor,
                       uint16_t major) {
  if (library) return;
  // The locale is fixed at 0, so only the entry for any locale is looked up.
  HRESULT result = LoadRegTypeLib(guid, major, minor, 0, library);
  if (check) vdOleCheck(result);
  if (!library) return;
  std::u16string name;
  result = library->GetLibAttr(attributes);
  if (Succeeded(result) && attributes) {
    std::u16string documentation;
    // Prefix for the version message, giving "name - {GUID}"; it stays empty when the name can't
    // be had.
    if (Succeeded(library->GetDocumentation(-1, documentation))) name = documentation + u" - ";
  }
  if (check) vdOleCheck(result);
  // The lookup accepts a higher minor, so asking for 4.0 may bring 4.2; with check set, that
  // difference is an error here.
  if (check && attributes && (attributes->wMajorVerNum != major || attributes->wMinorVerNum != minor)) {
    char message[512];
    std::snprintf(message, sizeof message, SInvalidTypeLibVersion, platform::fromWide(name, platform::CP_UTF8).c_str(),
                  platform::fromWide(GUIDToString(guid)).c_str(), major, minor, attributes->wMajorVerNum,
                  attributes->wMinorVerNum);
    throw EAPITypeLibException(message);
  }
}

void finalizeTypeLib(TypeLibPtr& library, TTLibAttr*& attributes) {
  try {
    // The record goes back before the library is let go, since the library's own method frees it.
    if (library && attributes) library->ReleaseTLibAttr(attributes);
  } catch (...) {
  }
  attributes = nullptr;
  library.reset();
}

TypeLibPtr loadStdVCLTypeLib(TTLibAttr* destination, bool check) {
  std::lock_guard lock(g_stdVCLLock);
  // The parameters take minor before major: 0, 4 asks for version 4.0. The lock is held during the
  // load, so concurrent first callers read the registry once if that load succeeds. After a failed
  // load the cache is still empty and the next call tries again.
  if (!g_stdVCL) initializeTypeLib(LIBID_StdVCL, g_stdVCL, g_stdVCLAttributes, check, 0, 4);
  // The caller gets a copy; the cached record stays owned by the cache. Without a record the
  // destination is left as it was.
  if (destination && g_stdVCLAttributes) *destination = *g_stdVCLAttributes;
  return g_stdVCL;
}

void resetStdVCLTypeLib() {
  std::lock_guard lock(g_stdVCLLock);
  finalizeTypeLib(g_stdVCL, g_stdVCLAttributes);
}

}  // namespace vd

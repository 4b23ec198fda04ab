// Registered type libraries: loading one by GUID and version from the registry store, with an optional check
// that the registered version is the one needed, and the cached StdVCL type library that the COM library
// registration compares. A type library is registered as Windows registers it: HKEY_CLASSES_ROOT
// "TypeLib\{GUID}\<major>.<minor>" (hexadecimal) with its documentation name as default value, its file as
// the default value of "<locale>\win32" (or "win16", "win64") and its flags in "FLAGS".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdOle.h"
#include "lib/common/vdStrUtils.h"

namespace vd {

VD_DECLARE_EXCEPTION(EAPITypeLibException, Exception);

inline constexpr const char* SInvalidTypeLibVersion =
    "Invalid version of type library (%s%s, needed: %d.%d, active: %d.%d).";

enum TSysKind : int32_t { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };

// The platform's type-library attributes.
struct TTLibAttr {
  TGUID guid;
  uint32_t lcid = 0;
  TSysKind syskind = SYS_WIN32;
  uint16_t wMajorVerNum = 0;
  uint16_t wMinorVerNum = 0;
  uint16_t wLibFlags = 0;
};

// A loaded type library: its registration as found, with the documentation name.
class ITypeLib {
 public:
  virtual ~ITypeLib() = default;
  // S_OK with the attributes; the record is the caller's until released through ReleaseTLibAttr.
  virtual HRESULT GetLibAttr(TTLibAttr*& attributes) = 0;
  virtual void ReleaseTLibAttr(TTLibAttr* attributes) = 0;
  // The documentation name of the library itself (index -1); TYPE_E_ELEMENTNOTFOUND for other indexes.
  virtual HRESULT GetDocumentation(int32_t index, std::u16string& name) = 0;
};
using TypeLibPtr = std::shared_ptr<ITypeLib>;

// LoadRegTypeLib: the registered version with the same major and the highest minor not below the one asked
// for. TYPE_E_LIBNOTREGISTERED when there is none, TYPE_E_CANTLOADLIBRARY when its file is missing.
HRESULT LoadRegTypeLib(const TGUID& guid, uint16_t major, uint16_t minor, uint32_t lcid, TypeLibPtr& library);

// Loads the registered type library once (nothing happens while `library` holds one) and reads its
// attributes and documentation name. With check, a failed load or attribute query raises through the COM
// result check, and a registered version other than major.minor raises EAPITypeLibException.
void initializeTypeLib(const TGUID& guid, TypeLibPtr& library, TTLibAttr*& attributes, bool check, uint16_t minor,
                       uint16_t major);
// Releases the attribute record and the library; both end empty; errors are swallowed.
void finalizeTypeLib(TypeLibPtr& library, TTLibAttr*& attributes);

// A reader of a registered type library for the library registration: `read` hands out the cached library
// (reading it when the cache is empty) and copies its attributes to `destination` when given; `reset`
// empties the cache, so that the next read sees the registry afresh.
struct TTypeLibReader {
  TypeLibPtr (*read)(TTLibAttr* destination, bool check);
  void (*reset)();
};

// The StdVCL type library {EE05DFE0-5549-11D0-9EA9-0020AF3D82DA} 4.0, read once and cached.
TypeLibPtr loadStdVCLTypeLib(TTLibAttr* destination, bool check);
// Empties the cache, so that the next loadStdVCLTypeLib reads the registry afresh.
void resetStdVCLTypeLib();
inline constexpr TTypeLibReader StdVCLTypeLibReader = {loadStdVCLTypeLib, resetStdVCLTypeLib};

extern const TGUID LIBID_StdVCL;

// Result codes of the type-library calls.
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = static_cast<HRESULT>(0x8002801Du);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = static_cast<HRESULT>(0x80029C4Au);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802Bu);

}  // namespace vd

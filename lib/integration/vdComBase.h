// COM's object model inside one process: interfaces asked for by identifier (IUnknown), late binding
// through IDispatch with type information, the thread's error information, safe arrays and owned variants,
// and the run time's two hooks that the error translation replaces (the check of automatic error results
// and the call by dispatch identifier). The automation framework (vdComObj) and its callers build on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/common/vdInterfaces.h"
#include "lib/common/vdOle.h"
#include "lib/common/vdStrUtils.h"
#include "lib/common/vdVariants.h"
#include "lib/integration/vdAPITypeLibs.h"

namespace vd {

bool IsEqualGUID(const TGUID& a, const TGUID& b);
// A total order, for sorted containers of identifiers.
bool GUIDLess(const TGUID& a, const TGUID& b);
extern const TGUID GUID_NULL;

// ---- Result codes ----------------------------------------------------------------------------------------
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
inline constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
inline constexpr HRESULT MK_E_UNAVAILABLE = static_cast<HRESULT>(0x800401E3u);
inline constexpr HRESULT RPC_E_CANTCALLOUT_ININPUTSYNCCALL = static_cast<HRESULT>(0x8001010Du);
// The Win32 errors RPC_S_SERVER_UNAVAILABLE (1722) and RPC_S_CALL_FAILED (1726) as result codes.
inline constexpr HRESULT HRESULT_RPC_S_SERVER_UNAVAILABLE = static_cast<HRESULT>(0x800706BAu);
inline constexpr HRESULT HRESULT_RPC_S_CALL_FAILED = static_cast<HRESULT>(0x800706BEu);

// ---- Dispatch constants ----------------------------------------------------------------------------------
inline constexpr uint16_t DISPATCH_METHOD = 1;
inline constexpr uint16_t DISPATCH_PROPERTYGET = 2;
inline constexpr uint16_t DISPATCH_PROPERTYPUT = 4;
inline constexpr uint16_t DISPATCH_PROPERTYPUTREF = 8;
inline constexpr int32_t DISPID_UNKNOWN = -1;
inline constexpr int32_t DISPID_VALUE = 0;
inline constexpr int32_t DISPID_PROPERTYPUT = -3;
inline constexpr int32_t DISPID_NEWENUM = -4;

// ---- Interfaces ------------------------------------------------------------------------------------------
// The interface every COM object answers. QueryInterface puts into *object, with one reference taken, the
// IUnknown of an object that implements the asked interface (reach the interface itself with dynamic_cast,
// as QueryIntf does); E_NOINTERFACE and nil when there is none, E_POINTER without a place.
class IUnknown : public virtual IInterface {
 public:
  static inline const TGUID IID = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT QueryInterface(const TGUID& iid, IUnknown** object) noexcept = 0;
};

// Takes over a pointer that already holds one reference.
template <class I>
IntfPtr<I> adoptIntf(I* pointer) {
  IntfPtr<I> result(pointer);
  if (pointer != nullptr) pointer->_Release();
  return result;
}

// QueryInterface into an interface reference.
HRESULT QueryUnknown(IUnknown* object, const TGUID& iid, IntfPtr<IUnknown>& out);
// QueryInterface with the interface's own identifier (I::IID).
template <class I>
HRESULT QueryIntf(IUnknown* object, IntfPtr<I>& out) {
  out.reset();
  IntfPtr<IUnknown> answer;
  const HRESULT result = QueryUnknown(object, I::IID, answer);
  if (Failed(result)) return result;
  out = IntfPtr<I>(dynamic_cast<I*>(answer.get()));
  return out ? result : E_NOINTERFACE;
}
template <class I, class T>
HRESULT QueryIntf(const IntfPtr<T>& object, IntfPtr<I>& out) {
  return QueryIntf<I>(static_cast<IUnknown*>(object.get()), out);
}

// QueryInterface's answer for an object that answers for itself: *object = self with a reference when
// implemented, else nil and E_NOINTERFACE; E_POINTER without a place.
HRESULT answerQuery(IUnknown* self, IUnknown** object, bool implemented);

// The IUnknown of an interface pointer that a variant holds; nil for nil or an object without one.
IUnknown* unknownOf(IInterface* intf);

class ITypeInfo;

// The arguments of a late-bound call: in reverse order (the last argument first); the first
// cNamedArgs of them are named by rgdispidNamedArgs.
struct DISPPARAMS {
  VARIANTARG* rgvarg = nullptr;
  int32_t* rgdispidNamedArgs = nullptr;
  uint32_t cArgs = 0;
  uint32_t cNamedArgs = 0;
};

// What a server tells about the exception behind DISP_E_EXCEPTION.
struct EXCEPINFO {
  uint16_t wCode = 0;
  std::u16string bstrSource;
  std::u16string bstrDescription;
  std::u16string bstrHelpFile;
  uint32_t dwHelpContext = 0;
  HRESULT scode = 0;
};

class IDispatch : public virtual IUnknown {
 public:
  static inline const TGUID IID = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT GetTypeInfoCount(uint32_t& count) noexcept = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, uint32_t lcid, IntfPtr<ITypeInfo>& typeInfo) noexcept = 0;
  // names: count names, the member's first, then its parameters'; dispIds receives count identifiers.
  virtual HRESULT GetIDsOfNames(const TGUID& iid, const char16_t* const* names, uint32_t count, uint32_t lcid,
                                int32_t* dispIds) noexcept = 0;
  virtual HRESULT Invoke(int32_t dispId, const TGUID& iid, uint32_t lcid, uint16_t flags, DISPPARAMS* params,
                         VARIANTARG* result, EXCEPINFO* excepInfo, uint32_t* argErr) noexcept = 0;
};

class IErrorInfo : public virtual IUnknown {
 public:
  static inline const TGUID IID = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
  virtual HRESULT GetGUID(TGUID& guid) noexcept = 0;
  virtual HRESULT GetSource(std::u16string& source) noexcept = 0;
  virtual HRESULT GetDescription(std::u16string& description) noexcept = 0;
  virtual HRESULT GetHelpFile(std::u16string& helpFile) noexcept = 0;
  virtual HRESULT GetHelpContext(uint32_t& helpContext) noexcept = 0;
};

class ICreateErrorInfo : public virtual IUnknown {
 public:
  static inline const TGUID IID = {0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
  virtual HRESULT SetGUID(const TGUID& guid) noexcept = 0;
  virtual HRESULT SetSource(const std::u16string& source) noexcept = 0;
  virtual HRESULT SetDescription(const std::u16string& description) noexcept = 0;
  virtual HRESULT SetHelpFile(const std::u16string& helpFile) noexcept = 0;
  virtual HRESULT SetHelpContext(uint32_t helpContext) noexcept = 0;
};

class ISupportErrorInfo : public virtual IUnknown {
 public:
  static inline const TGUID IID = {0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
  virtual HRESULT InterfaceSupportsErrorInfo(const TGUID& iid) noexcept = 0;
};

class IServiceProvider : public virtual IUnknown {
 public:
  static inline const TGUID IID = {0x6D5140C1, 0x7436, 0x11CE, {0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA}};
  virtual HRESULT QueryService(const TGUID& service, const TGUID& iid, IUnknown** object) noexcept = 0;
};

// StdVCL's list of strings, as the standard VCL type library declares it (dispatch identifiers in the
// comments).
class IStrings : public virtual IDispatch {
 public:
  static inline const TGUID IID = {0xEE05DFE2, 0x5549, 0x11D0, {0x9E, 0xA9, 0x00, 0x20, 0xAF, 0x3D, 0x82, 0xDA}};
  virtual HRESULT Get_ControlDefault(int32_t index, VARIANTARG& item) noexcept = 0;         // 0
  virtual HRESULT Set_ControlDefault(int32_t index, const VARIANTARG& item) noexcept = 0;   // 0
  virtual HRESULT Count(int32_t& count) noexcept = 0;                                      // 1
  virtual HRESULT Get_Item(int32_t index, VARIANTARG& item) noexcept = 0;                  // 2
  virtual HRESULT Set_Item(int32_t index, const VARIANTARG& item) noexcept = 0;            // 2
  virtual HRESULT Remove(int32_t index) noexcept = 0;                                      // 3
  virtual HRESULT Clear() noexcept = 0;                                                    // 4
  virtual HRESULT Add(const VARIANTARG& item, int32_t& index) noexcept = 0;                // 5
  virtual HRESULT _NewEnum(IntfPtr<IUnknown>& enumerator) noexcept = 0;                    // -4
};

// ---- The thread's error information ------------------------------------------------------------------
// Replaces the calling thread's error object (nil clears it).
HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* errorInfo);
// Takes the calling thread's error object (the thread has none afterwards); S_FALSE when there is none.
HRESULT GetErrorInfo(uint32_t reserved, IntfPtr<IErrorInfo>& errorInfo);
// The platform's own error object, empty; it answers ICreateErrorInfo and IErrorInfo.
HRESULT CreateErrorInfo(IntfPtr<ICreateErrorInfo>& errorInfo);

// ---- Safe arrays -----------------------------------------------------------------------------------------
// One-dimensional arrays of fixed-size elements, as variants of type VT_ARRAY | <element type> carry them
// (in the variant's byref pointer; the variant owns its array unless VT_BYREF is set too).
struct SAFEARRAY {
  uint16_t cDims = 1;
  uint16_t fFeatures = 0;
  uint32_t cbElements = 0;
  int32_t lLbound = 0;
  uint32_t cElements = 0;
  std::vector<uint8_t> data;
};
// The size of one element of the type; 0 for types without a fixed-size form.
uint32_t vdVarTypeElementSize(VARTYPE type);
// A zeroed array of count elements of the type; nil for a type without a fixed-size form.
SAFEARRAY* SafeArrayCreateVector(VARTYPE type, int32_t lowerBound, uint32_t count);
void SafeArrayDestroy(SAFEARRAY* array);
SAFEARRAY* SafeArrayCopy(const SAFEARRAY* array);
// The array a variant of an array type holds (through a reference too); nil for other variants.
SAFEARRAY* vdVariantArray(const VARIANTARG& value);

// ---- Owned variants --------------------------------------------------------------------------------------
// VariantClear that also frees an owned safe array.
void vdVariantClear(VARIANTARG& value);
// A deep copy: strings and arrays are copied, interfaces get one more reference; references (VT_BYREF) are
// copied as they are.
void vdVariantCopy(VARIANTARG& dest, const VARIANTARG& source);

// The run time's OleVariant: a VARIANTARG that owns what it holds.
class OleVariant {
 public:
  OleVariant() = default;
  OleVariant(int32_t value);
  OleVariant(int64_t value);
  OleVariant(double value);
  OleVariant(bool value);
  OleVariant(std::u16string_view value);
  OleVariant(const char16_t* value) : OleVariant(std::u16string_view(value)) {}
  OleVariant(IInterface* value, VARTYPE type = VT_UNKNOWN);
  // A copy of the argument.
  explicit OleVariant(const VARIANTARG& value) { vdVariantCopy(value_, value); }
  OleVariant(const OleVariant& other) { vdVariantCopy(value_, other.value_); }
  OleVariant(OleVariant&& other) noexcept : value_(other.value_) { VariantInit(other.value_); }
  OleVariant& operator=(const OleVariant& other);
  OleVariant& operator=(OleVariant&& other) noexcept;
  ~OleVariant() { vdVariantClear(value_); }

  VARTYPE vt() const { return value_.vt; }
  const VARIANTARG& get() const { return value_; }
  VARIANTARG& get() { return value_; }
  // Takes over what the variant holds (the source ends empty).
  void attach(VARIANTARG& source);
  void clear() { vdVariantClear(value_); }

 private:
  VARIANTARG value_;
};

// ---- Type information ------------------------------------------------------------------------------------
// One member of an interface as its type information describes it: a method, a property read or a property
// write (invokeKind: DISPATCH_METHOD, _PROPERTYGET, _PROPERTYPUT or _PROPERTYPUTREF), its dispatch identifier,
// its parameter names and the call into the object: `call` receives the object's interface (the pointer its
// IUnknown) and the arguments in call order, and answers the method's result
// code; a raised exception counts as E_UNEXPECTED.
struct TvdTypeMember {
  std::u16string name;
  int32_t dispId = DISPID_UNKNOWN;
  uint16_t invokeKind = DISPATCH_METHOD;
  std::vector<std::u16string> paramNames;
  std::function<HRESULT(IUnknown* object, std::vector<VARIANTARG*>& args, VARIANTARG* result)> call;
};

// The description of one interface of a type library.
class ITypeInfo : public virtual IUnknown {
 public:
  static inline const TGUID IID = {0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual const TGUID& Guid() const = 0;
  virtual const std::u16string& Name() const = 0;
  virtual const std::vector<TvdTypeMember>& Members() const = 0;
};

// Type information built from a member list.
IntfPtr<ITypeInfo> vdCreateTypeInfo(const TGUID& iid, std::u16string name, std::vector<TvdTypeMember> members);

// The interfaces a type library holds: its contents are compiled into the program, so the program registers
// the type information of each library it implements (by library identifier) at start.
void vdRegisterTypeInfo(const TGUID& libId, const IntfPtr<ITypeInfo>& typeInfo);
// The library's description of the interface (ITypeLib::GetTypeInfoOfGuid); TYPE_E_ELEMENTNOTFOUND when it
// has none, E_INVALIDARG without a library.
HRESULT GetTypeInfoOfGuid(ITypeLib* library, const TGUID& iid, IntfPtr<ITypeInfo>& typeInfo);

// DispGetIDsOfNames: the first name (ignoring case) gives the member's identifier, the others the
// identifiers of its parameters by name; DISP_E_UNKNOWNNAME when one is not known (it gets DISPID_UNKNOWN).
HRESULT DispGetIDsOfNames(ITypeInfo* typeInfo, const char16_t* const* names, uint32_t count, int32_t* dispIds);
// DispInvoke: calls the member of that identifier and kind on the interface. DISP_E_MEMBERNOTFOUND when the
// type has no such member, DISP_E_BADPARAMCOUNT for a wrong number of arguments; a failing method answers
// DISP_E_EXCEPTION with excepInfo filled from the thread's error information (which stays in place for the
// caller's translation), or its own code when no excepInfo is given.
HRESULT DispInvoke(IUnknown* object, ITypeInfo* typeInfo, int32_t dispId, uint16_t flags, DISPPARAMS* params,
                   VARIANTARG* result, EXCEPINFO* excepInfo, uint32_t* argErr);

// ---- The run time's hooks --------------------------------------------------------------------------------
// A failed result of a call on an interface with automatic error checking goes here; `address` is where the
// check was made (nil when unknown). The handler raises; when none is installed, or it returns, the check
// raises EOleSysError for the code.
using TSafeCallErrorProc = void (*)(HRESULT result, const void* address);
// Installs the handler and answers the previous one.
TSafeCallErrorProc setSafeCallErrorProc(TSafeCallErrorProc proc);
TSafeCallErrorProc safeCallErrorProc();
// The check the compiler inserts after every such call: nothing for success codes.
void SafeCallCheck(HRESULT result);

// The description of a call by dispatch identifier: which member, how (DISPATCH_METHOD, _PROPERTYGET,
// _PROPERTYPUT), the identifiers of the named arguments (the last arguments are the named ones) and the
// result kind (VT_EMPTY: no result wanted).
struct TvdDispDesc {
  int32_t dispId = DISPID_VALUE;
  uint16_t callType = DISPATCH_METHOD;
  std::vector<int32_t> namedDispIds;
  VARTYPE resultType = VT_VARIANT;
};
// The handler of calls by dispatch identifier: args in call order (a VT_BYREF argument passes the place it
// points at), the result into `result` when given.
using TDispCallByIDProc = void (*)(OleVariant* result, IDispatch* dispatch, const TvdDispDesc& desc,
                                   const std::vector<OleVariant>& args);
TDispCallByIDProc setDispCallByIDProc(TDispCallByIDProc proc);
TDispCallByIDProc dispCallByIDProc();
// A late-bound call as the compiler makes it for a dispatch interface: through the installed handler, else
// through the run time's own (DispCallByIDDefault).
void DispCallByID(OleVariant* result, IDispatch* dispatch, const TvdDispDesc& desc,
                  const std::vector<OleVariant>& args);
// The run time's own handler: builds the call (buildDispCall) and raises EOleException for DISP_E_EXCEPTION,
// EOleSysError for other failures.
void DispCallByIDDefault(OleVariant* result, IDispatch* dispatch, const TvdDispDesc& desc,
                         const std::vector<OleVariant>& args);

// The dispatch arguments of a call, built as the run time builds them: reversed, named arguments with their
// identifiers, a property put named DISPID_PROPERTYPUT and made a put-by-reference when the value is an
// interface. Invoke runs the call and keeps its exception information.
class TvdDispCall {
 public:
  TvdDispCall(const TvdDispDesc& desc, const std::vector<OleVariant>& args);
  ~TvdDispCall();
  TvdDispCall(const TvdDispCall&) = delete;
  TvdDispCall& operator=(const TvdDispCall&) = delete;
  HRESULT Invoke(IDispatch* dispatch, OleVariant* result);
  EXCEPINFO& ExcepInfo() { return excepInfo_; }

 private:
  std::vector<VARIANTARG> args_;
  std::vector<int32_t> named_;
  uint16_t flags_ = DISPATCH_METHOD;
  int32_t dispId_ = DISPID_VALUE;
  VARTYPE resultType_ = VT_VARIANT;
  EXCEPINFO excepInfo_;
};

}  // namespace vd

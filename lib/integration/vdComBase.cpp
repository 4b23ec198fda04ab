/*
 * Carries out COM-style calls within the process: identity queries, per-thread error objects,
 * owned variants and late-bound calls. DispCallByID goes to the installed handler or to
 * DispCallByIDDefault, which packs the arguments in a TvdDispCall and turns a failure code into an
 * exception. On the server side, DispInvoke finds the member in the type information, restores the
 * argument order and calls it, filling the exception record from the thread's error object. Type
 * information comes from a locked catalogue filled by vdRegisterTypeInfo. Ownership of strings,
 * arrays and interface references rests on vdVariantClear and vdVariantCopy.
 */
#include "lib/integration/vdComBase.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "lib/integration/vdOleErrors.h"
#include "platform/CodePage.h"

namespace vd {

const TGUID GUID_NULL = {};

bool IsEqualGUID(const TGUID& a, const TGUID& b) {
  return a.D1 == b.D1 && a.D2 == b.D2 && a.D3 == b.D3 && std::memcmp(a.D4, b.D4, sizeof a.D4) == 0;
}

bool GUIDLess(const TGUID& a, const TGUID& b) {
  // The fields compare in the order D1, D2, D3, D4, the last as unsigned bytes. Two identifiers
  // are equal under this order exactly when IsEqualGUID says so, which the catalogue's map key
  // relies on.
  if (a.D1 != b.D1) return a.D1 < b.D1;
  if (a.D2 != b.D2) return a.D2 < b.D2;
  if (a.D3 != b.D3) return a.D3 < b.D3;
  return std::memcmp(a.D4, b.D4, sizeof a.D4) < 0;
}

// IInterface is a virtual base of IUnknown, so only dynamic_cast can go down to it; a nil pointer
// stays nil.
IUnknown* unknownOf(IInterface* intf) { return dynamic_cast<IUnknown*>(intf); }

HRESULT QueryUnknown(IUnknown* object, const TGUID& iid, IntfPtr<IUnknown>& out) {
  out.reset();
  if (object == nullptr) return E_INVALIDARG;
  IUnknown* raw = nullptr;
  const HRESULT result = object->QueryInterface(iid, &raw);
  // QueryInterface has already taken a reference for the caller; adoptIntf takes it over without
  // leaving an extra one.
  if (raw != nullptr) out = adoptIntf(raw);
  // A success code without an object becomes a failure, so callers may rely on out being set after
  // success.
  if (Succeeded(result) && !out) return E_NOINTERFACE;
  return result;
}

HRESULT answerQuery(IUnknown* self, IUnknown** object, bool implemented) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!implemented) return E_NOINTERFACE;
  // The reference is taken for the caller, who must release it or adopt it.
  self->_AddRef();
  *object = self;
  return S_OK;
}

// ---- Error information -----------------------------------------------------------------------------------
namespace {

// One slot for each thread, so an error set on one thread isn't seen by another.
thread_local IntfPtr<IErrorInfo> threadErrorInfo;

// The platform's own error object.
class TErrorInfo : public TInterfacedObject, public virtual IErrorInfo, public virtual ICreateErrorInfo {
 public:
  // Both error interfaces are answered by the same object: a caller fills it through
  // ICreateErrorInfo, then queries IErrorInfo to pass it to SetErrorInfo.
  HRESULT QueryInterface(const TGUID& iid, IUnknown** object) noexcept override {
    return answerQuery(this, object, IsEqualGUID(iid, IUnknown::IID) || IsEqualGUID(iid, IErrorInfo::IID) ||
                                         IsEqualGUID(iid, ICreateErrorInfo::IID));
  }
  HRESULT GetGUID(TGUID& guid) noexcept override { return guid = guid_, S_OK; }
  HRESULT GetSource(std::u16string& source) noexcept override { return source = source_, S_OK; }
  HRESULT GetDescription(std::u16string& text) noexcept override { return text = description_, S_OK; }
  HRESULT GetHelpFile(std::u16string& helpFile) noexcept override { return helpFile = helpFile_, S_OK; }
  HRESULT GetHelpContext(uint32_t& context) noexcept override { return context = helpContext_, S_OK; }
  HRESULT SetGUID(const TGUID& guid) noexcept override { return guid_ = guid, S_OK; }
  HRESULT SetSource(const std::u16string& source) noexcept override { return source_ = source, S_OK; }
  HRESULT SetDescription(const std::u16string& text) noexcept override { return description_ = text, S_OK; }
  HRESULT SetHelpFile(const std::u16string& helpFile) noexcept override { return helpFile_ = helpFile, S_OK; }
  HRESULT SetHelpContext(uint32_t context) noexcept override { return helpContext_ = context, S_OK; }

 private:
  TGUID guid_;
  std::u16string source_, description_, helpFile_;
  uint32_t helpContext_ = 0;
};

}  // namespace

HRESULT SetErrorInfo(uint32_t, IErrorInfo* errorInfo) {
  // The slot holds its own reference, so the caller keeps and releases its own; the object stored
  // before is released.
  threadErrorInfo = IntfPtr<IErrorInfo>(errorInfo);
  return S_OK;
}

HRESULT GetErrorInfo(uint32_t, IntfPtr<IErrorInfo>& errorInfo) {
  // Reading empties the slot: a second call without a new SetErrorInfo answers S_FALSE. Code that
  // only wants to look must put the object back, as DispInvoke does.
  errorInfo = std::move(threadErrorInfo);
  threadErrorInfo.reset();
  return errorInfo ? S_OK : S_FALSE;
}

HRESULT CreateErrorInfo(IntfPtr<ICreateErrorInfo>& errorInfo) {
  try {
    // The allocation failure is turned into a result code, since callers of this function expect
    // codes and not exceptions.
    errorInfo = IntfPtr<ICreateErrorInfo>(new TErrorInfo);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// ---- Safe arrays -----------------------------------------------------------------------------------------
uint32_t vdVarTypeElementSize(VARTYPE type) {
  // The mask drops the array and reference flags, so VT_ARRAY | VT_I4 gives 4 like VT_I4. Types
  // such as strings and interfaces end at 0, which SafeArrayCreateVector refuses.
  switch (type & VT_TYPEMASK) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
    default: return 0;
  }
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE type, int32_t lowerBound, uint32_t count) {
  const uint32_t size = vdVarTypeElementSize(type);
  // Limits the data to 2^28 bytes: with 8-byte elements, at most 33554432 of them. Dividing
  // instead of multiplying avoids a 32-bit overflow, and the test for 0 must come first to avoid
  // dividing by it.
  if (size == 0 || count > (1u << 28) / size) return nullptr;
  auto* array = new SAFEARRAY;
  array->cbElements = size;
  array->lLbound = lowerBound;
  array->cElements = count;
  array->data.assign(static_cast<std::size_t>(size) * count, 0);
  return array;
}

void SafeArrayDestroy(SAFEARRAY* array) { delete array; }

// The elements sit in a vector, so the copy constructor duplicates them and the two arrays are
// independent.
SAFEARRAY* SafeArrayCopy(const SAFEARRAY* array) { return array != nullptr ? new SAFEARRAY(*array) : nullptr; }

SAFEARRAY* vdVariantArray(const VARIANTARG& value) {
  if ((value.vt & VT_ARRAY) == 0) return nullptr;
  // With VT_BYREF the pointer leads to the place that holds the array pointer, one step further
  // than in an owning variant.
  if ((value.vt & VT_BYREF) != 0) {
    auto** place = static_cast<SAFEARRAY**>(value.byref);
    return place != nullptr ? *place : nullptr;
  }
  return static_cast<SAFEARRAY*>(value.byref);
}

// ---- Owned variants --------------------------------------------------------------------------------------
void vdVariantClear(VARIANTARG& value) {
  // An array held by reference belongs to someone else and isn't destroyed here. The variant is
  // reinitialised after the free, so clearing it again does nothing harmful.
  if ((value.vt & VT_ARRAY) != 0 && (value.vt & VT_BYREF) == 0) {
    SafeArrayDestroy(static_cast<SAFEARRAY*>(value.byref));
    VariantInit(value);
    return;
  }
  VariantClear(value);
}

void vdVariantCopy(VARIANTARG& dest, const VARIANTARG& source) {
  // Clearing the destination first would destroy the source if both were the same variant.
  if (&dest == &source) return;
  vdVariantClear(dest);
  // Copies the fields as they are, so for a moment both variants hold the same pointers. The
  // branches below replace or count what each must own separately.
  dest = source;
  if ((source.vt & VT_BYREF) != 0) return;
  if ((source.vt & VT_ARRAY) != 0) {
    dest.byref = SafeArrayCopy(static_cast<const SAFEARRAY*>(source.byref));
  } else if (source.vt == VT_BSTR) {
    // Copied by length and not up to a terminator, so strings with embedded zero characters
    // survive whole.
    dest.bstrVal = source.bstrVal != nullptr ? SysAllocStringLen(source.bstrVal, SysStringLen(source.bstrVal))
                                             : nullptr;
  } else if ((source.vt == VT_UNKNOWN || source.vt == VT_DISPATCH) && source.punkVal != nullptr) {
    // Both variants hold the same object; the added reference pays for the release when the copy
    // is cleared.
    source.punkVal->_AddRef();
  }
}

OleVariant::OleVariant(int32_t value) {
  value_.vt = VT_I4;
  value_.lVal = value;
}

OleVariant::OleVariant(int64_t value) {
  value_.vt = VT_I8;
  value_.llVal = value;
}

OleVariant::OleVariant(double value) {
  value_.vt = VT_R8;
  value_.dblVal = value;
}

OleVariant::OleVariant(bool value) {
  value_.vt = VT_BOOL;
  // Automation's true is -1, with all bits set, not 1.
  value_.boolVal = value ? -1 : 0;
}

OleVariant::OleVariant(std::u16string_view value) {
  value_.vt = VT_BSTR;
  value_.bstrVal = SysAllocString(value);
}

OleVariant::OleVariant(IInterface* value, VARTYPE type) {
  value_.vt = type;
  value_.punkVal = value;
  // The variant takes its own reference; the caller's stays with the caller. The type should be
  // VT_UNKNOWN or VT_DISPATCH, the two that vdVariantCopy counts references for.
  if (value != nullptr) value->_AddRef();
}

OleVariant& OleVariant::operator=(const OleVariant& other) {
  if (this != &other) vdVariantCopy(value_, other.value_);
  return *this;
}

OleVariant& OleVariant::operator=(OleVariant&& other) noexcept {
  if (this != &other) {
    vdVariantClear(value_);
    value_ = other.value_;
    // The source is emptied without freeing, because its contents now belong to this variant;
    // otherwise both destructors would free them.
    VariantInit(other.value_);
  }
  return *this;
}

void OleVariant::attach(VARIANTARG& source) {
  // Attaching the variant to itself would clear the contents before they were taken over.
  if (&source == &value_) return;
  vdVariantClear(value_);
  value_ = source;
  VariantInit(source);
}

// ---- Type information ------------------------------------------------------------------------------------
namespace {

bool sameName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
           // Folds A to Z only: "Count" matches "COUNT", but letters outside ASCII must match
           // exactly.
           auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// Holds one interface description, set by the constructor and only read afterwards. DispInvoke and
// DispGetIDsOfNames keep pointers into the member list while they work, so the list must not
// change during a call.
class TvdTypeInfo : public TInterfacedObject, public virtual ITypeInfo {
 public:
  TvdTypeInfo(const TGUID& iid, std::u16string name, std::vector<TvdTypeMember> members)
      : iid_(iid), name_(std::move(name)), members_(std::move(members)) {}
  HRESULT QueryInterface(const TGUID& iid, IUnknown** object) noexcept override {
    return answerQuery(this, object, IsEqualGUID(iid, IUnknown::IID) || IsEqualGUID(iid, ITypeInfo::IID));
  }
  const TGUID& Guid() const override { return iid_; }
  const std::u16string& Name() const override { return name_; }
  const std::vector<TvdTypeMember>& Members() const override { return members_; }

 private:
  TGUID iid_;
  std::u16string name_;
  std::vector<TvdTypeMember> members_;
};

struct CatalogueKey {
  TGUID libId;
  TGUID iid;
  // Orders by library first and interface second, so the same interface may be registered under
  // several libraries.
  bool operator<(const CatalogueKey& other) const {
    if (!IsEqualGUID(libId, other.libId)) return GUIDLess(libId, other.libId);
    return GUIDLess(iid, other.iid);
  }
};

std::mutex& catalogueLock() {
  // Made on first use and never deleted, like the map below, so that both can be used by static
  // initialisers and during program exit, whatever the order of construction and destruction.
  static auto* lock = new std::mutex;
  return *lock;
}

std::map<CatalogueKey, IntfPtr<ITypeInfo>>& catalogue() {
  static auto* entries = new std::map<CatalogueKey, IntfPtr<ITypeInfo>>;
  return *entries;
}

}  // namespace

IntfPtr<ITypeInfo> vdCreateTypeInfo(const TGUID& iid, std::u16string name, std::vector<TvdTypeMember> members) {
  return IntfPtr<ITypeInfo>(new TvdTypeInfo(iid, std::move(name), std::move(members)));
}

void vdRegisterTypeInfo(const TGUID& libId, const IntfPtr<ITypeInfo>& typeInfo) {
  if (!typeInfo) return;
  std::lock_guard guard(catalogueLock());
  // Registering the same library and interface again replaces the earlier description.
  catalogue()[CatalogueKey{libId, typeInfo->Guid()}] = typeInfo;
}

HRESULT GetTypeInfoOfGuid(ITypeLib* library, const TGUID& iid, IntfPtr<ITypeInfo>& typeInfo) {
  typeInfo.reset();
  if (library == nullptr) return E_INVALIDARG;
  TTLibAttr* attributes = nullptr;
  const HRESULT result = library->GetLibAttr(attributes);
  if (Failed(result)) return result;
  // The identifier is copied out because the release below frees the record.
  const TGUID libId = attributes->guid;
  library->ReleaseTLibAttr(attributes);
  std::lock_guard guard(catalogueLock());
  auto found = catalogue().find(CatalogueKey{libId, iid});
  if (found == catalogue().end()) return TYPE_E_ELEMENTNOTFOUND;
  // The caller's reference is taken under the lock, so the description stays alive even if its
  // entry is replaced afterwards.
  typeInfo = found->second;
  return S_OK;
}

HRESULT DispGetIDsOfNames(ITypeInfo* typeInfo, const char16_t* const* names, uint32_t count, int32_t* dispIds) {
  if (typeInfo == nullptr || names == nullptr || count == 0 || dispIds == nullptr) return E_INVALIDARG;
  // Preset so that every name not found is already marked on whichever path the function returns.
  for (uint32_t i = 0; i < count; ++i) dispIds[i] = DISPID_UNKNOWN;
  const TvdTypeMember* member = nullptr;
  for (const auto& candidate : typeInfo->Members()) {
    if (names[0] != nullptr && sameName(candidate.name, names[0])) {
      member = &candidate;
      break;
    }
  }
  if (member == nullptr) return DISP_E_UNKNOWNNAME;
  dispIds[0] = member->dispId;
  HRESULT result = S_OK;
  // A parameter's identifier is its position: with parameters "Index" and "Item", the name "item"
  // gives 1. An unknown name doesn't stop the loop, so the remaining names are still resolved
  // while the result reports the failure.
  for (uint32_t i = 1; i < count; ++i) {
    for (std::size_t p = 0; p < member->paramNames.size(); ++p)
      if (names[i] != nullptr && sameName(member->paramNames[p], names[i])) dispIds[i] = static_cast<int32_t>(p);
    if (dispIds[i] == DISPID_UNKNOWN) result = DISP_E_UNKNOWNNAME;
  }
  return result;
}

HRESULT DispInvoke(IUnknown* object, ITypeInfo* typeInfo, int32_t dispId, uint16_t flags, DISPPARAMS* params,
                   VARIANTARG* result, EXCEPINFO* excepInfo, uint32_t* argErr) {
  if (typeInfo == nullptr || object == nullptr) return E_INVALIDARG;
  if (params == nullptr) return E_INVALIDARG;
  const TvdTypeMember* member = nullptr;
  // A property's read and write can share one identifier, so the kind must match as well. Flags
  // may combine kinds: DISPATCH_METHOD | DISPATCH_PROPERTYGET (3) accepts either, and the first
  // member in list order wins.
  for (const auto& candidate : typeInfo->Members())
    if (candidate.dispId == dispId && (candidate.invokeKind & flags) != 0) {
      member = &candidate;
      break;
    }
  if (member == nullptr) return DISP_E_MEMBERNOTFOUND;
  // The count must match exactly; left-out arguments aren't filled in.
  if (params->cArgs != member->paramNames.size()) return DISP_E_BADPARAMCOUNT;
  // Only the value of a property put may be named; the other arguments are positional.
  for (uint32_t i = 0; i < params->cNamedArgs; ++i)
    if (params->rgdispidNamedArgs == nullptr || params->rgdispidNamedArgs[i] != DISPID_PROPERTYPUT) {
      if (argErr != nullptr) *argErr = i;
      return DISP_E_PARAMNOTFOUND;
    }
  std::vector<VARIANTARG*> args;
  args.reserve(params->cArgs);
  // The arguments arrive last first. Counting down restores call order: for three arguments, i
  // runs 2, 1, 0.
  for (uint32_t i = params->cArgs; i-- > 0;) {
    VARIANTARG* arg = &params->rgvarg[i];
    // Follows variants that refer to other variants down to the actual value. The limit of ten
    // steps ends the walk when a variant refers back to itself.
    int depth = 0;
    while (arg->vt == (VT_VARIANT | VT_BYREF) && arg->pvarVal != nullptr && ++depth <= 10) arg = arg->pvarVal;
    args.push_back(arg);
  }
  HRESULT code;
  // IDispatch::Invoke is noexcept, so an exception passing through an implementation that calls
  // this would end the program; it becomes a code here.
  try {
    code = member->call(object, args, result);
  } catch (...) {
    code = E_UNEXPECTED;
  }
  // Other success codes, such as S_FALSE, reach the caller unchanged.
  if (Succeeded(code)) return code;
  if (excepInfo == nullptr) return code;
  // The caller's translation reads the exception object from the thread's error information, so it is
  // put back after its texts were copied.
  IntfPtr<IErrorInfo> errorInfo;
  *excepInfo = EXCEPINFO{};
  if (GetErrorInfo(0, errorInfo) == S_OK) {
    errorInfo->GetSource(excepInfo->bstrSource);
    errorInfo->GetDescription(excepInfo->bstrDescription);
    errorInfo->GetHelpFile(excepInfo->bstrHelpFile);
    errorInfo->GetHelpContext(excepInfo->dwHelpContext);
    // GetErrorInfo took the object out of the slot; the local reference keeps it alive until it is
    // stored again.
    SetErrorInfo(0, errorInfo.get());
  }
  // The return value becomes DISP_E_EXCEPTION, so the method's own code survives only here, where
  // DispCallByIDDefault picks it up.
  excepInfo->scode = code;
  return DISP_E_EXCEPTION;
}

// ---- The run time's hooks --------------------------------------------------------------------------------
namespace {
// Both hooks are atomic, so they can be swapped while other threads make calls. Nil means that no
// handler is installed.
std::atomic<TSafeCallErrorProc> safeCallErrorSlot{nullptr};
std::atomic<TDispCallByIDProc> dispCallByIDSlot{nullptr};

std::string utf8Of(const std::u16string& text) { return platform::fromWide(text, platform::CP_UTF8); }
}  // namespace

TSafeCallErrorProc setSafeCallErrorProc(TSafeCallErrorProc proc) { return safeCallErrorSlot.exchange(proc); }
TSafeCallErrorProc safeCallErrorProc() { return safeCallErrorSlot.load(); }

void SafeCallCheck(HRESULT result) {
  if (Succeeded(result)) return;
  // The return address lies in the code that called this check, which is the place the handler is
  // told about. The throw below is reached when the handler returns or none is set.
  if (TSafeCallErrorProc proc = safeCallErrorSlot.load()) proc(result, __builtin_return_address(0));
  throw EOleSysError(result);
}

TDispCallByIDProc setDispCallByIDProc(TDispCallByIDProc proc) { return dispCallByIDSlot.exchange(proc); }
TDispCallByIDProc dispCallByIDProc() { return dispCallByIDSlot.load(); }

void DispCallByID(OleVariant* result, IDispatch* dispatch, const TvdDispDesc& desc,
                  const std::vector<OleVariant>& args) {
  // Read once into a local, so the test and the call use the same handler even if another thread
  // swaps it in between.
  TDispCallByIDProc proc = dispCallByIDSlot.load();
  (proc != nullptr ? proc : DispCallByIDDefault)(result, dispatch, desc, args);
}

void DispCallByIDDefault(OleVariant* result, IDispatch* dispatch, const TvdDispDesc& desc,
                         const std::vector<OleVariant>& args) {
  TvdDispCall call(desc, args);
  const HRESULT code = call.Invoke(dispatch, result);
  if (Succeeded(code)) return;
  if (code == DISP_E_EXCEPTION) {
    const EXCEPINFO& info = call.ExcepInfo();
    // A server may leave scode at 0; the exception then carries DISP_E_EXCEPTION itself.
    throw EOleException(utf8Of(info.bstrDescription), info.scode != 0 ? info.scode : code, utf8Of(info.bstrSource),
                        utf8Of(info.bstrHelpFile), info.dwHelpContext);
  }
  throw EOleSysError(code);
}

TvdDispCall::TvdDispCall(const TvdDispDesc& desc, const std::vector<OleVariant>& args)
    : flags_(desc.callType), dispId_(desc.dispId), resultType_(desc.resultType) {
  args_.resize(args.size());
  // Stores deep copies in reverse: the arguments (a, b, c) become c, b, a. A VT_BYREF argument
  // still points at the caller's place, so the callee can write through it.
  for (std::size_t i = 0; i < args.size(); ++i) vdVariantCopy(args_[args.size() - 1 - i], args[i].get());
  // The named arguments are the last in call order and so come first in args_; their identifiers
  // are reversed to match. With arguments (a, b, c) and identifiers (p, q), args_ starts c, b and
  // named_ is q, p. The minimum keeps names from outnumbering arguments.
  const std::size_t named = std::min(desc.namedDispIds.size(), args.size());
  for (std::size_t i = 0; i < named; ++i) named_.push_back(desc.namedDispIds[named - 1 - i]);
  // The value of a property put is the last argument, hence entry 0 after the reversal. Its name
  // must be DISPID_PROPERTYPUT, the only one DispInvoke accepts, so an identifier given for it is
  // overwritten.
  if ((flags_ & DISPATCH_PROPERTYPUT) != 0 && !args_.empty()) {
    if (named_.empty()) named_.push_back(DISPID_PROPERTYPUT);
    else named_[0] = DISPID_PROPERTYPUT;
    // The reference flag is ignored here, so an interface passed by reference also makes the call
    // a put-by-reference.
    const VARTYPE valueType = args_[0].vt & ~VT_BYREF;
    if (valueType == VT_UNKNOWN || valueType == VT_DISPATCH) flags_ = DISPATCH_PROPERTYPUTREF;
  }
}

TvdDispCall::~TvdDispCall() {
  for (auto& arg : args_) vdVariantClear(arg);
}

HRESULT TvdDispCall::Invoke(IDispatch* dispatch, OleVariant* result) {
  if (dispatch == nullptr) return E_POINTER;
  DISPPARAMS params;
  params.rgvarg = args_.empty() ? nullptr : args_.data();
  params.cArgs = static_cast<uint32_t>(args_.size());
  params.rgdispidNamedArgs = named_.empty() ? nullptr : named_.data();
  params.cNamedArgs = static_cast<uint32_t>(named_.size());
  VARIANTARG answer;
  uint32_t argErr = 0;
  // Emptied before each call, so that texts from an earlier Invoke don't remain.
  excepInfo_ = EXCEPINFO{};
  // When no result is wanted, nil is passed in place of the answer, so the callee has nowhere to
  // put one.
  const bool wanted = result != nullptr && resultType_ != VT_EMPTY;
  const HRESULT code =
      dispatch->Invoke(dispId_, GUID_NULL, 0, flags_, &params, wanted ? &answer : nullptr, &excepInfo_, &argErr);
  if (wanted && Succeeded(code)) {
    // Ownership moves to the caller's variant, so the answer isn't cleared afterwards. On failure
    // the caller's result keeps its old contents, and whatever the callee left in the answer is
    // freed below.
    result->attach(answer);
  } else {
    vdVariantClear(answer);
  }
  return code;
}

}  // namespace vd

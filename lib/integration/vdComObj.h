// The automation framework: reference-counted objects that answer IDispatch from a registered type library
// or from a table of member names, turn their exceptions into COM errors that the caller translates back,
// link to one another to learn when the other goes, and may have their last release deferred to the
// user-interface thread. Create objects with vdNewAutoObject; the COM exception object, the dispatch
// wrappers (vdComObjWrappers.h) and TvdComStrings stand on it.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "lib/common/vdComponents.h"
#include "lib/common/vdRtlStringLists.h"
#include "lib/integration/vdAPITypeLibs.h"
#include "lib/integration/vdComBase.h"
#include "lib/integration/vdComObjCall.h"

namespace vd {

class TvdAutoIntfObject;

// ---- Member tables ---------------------------------------------------------------------------------------
// A table from member names to dispatch identifiers, for objects that answer IDispatch without a type library.
class IvdIDispatchMembersList : public virtual IUnknown {
 public:
  static inline const TGUID IID = {0x16E6D680, 0x3761, 0x4C37, {0xAB, 0x07, 0xF3, 0x32, 0x20, 0x3E, 0xBC, 0x65}};
  // E_INVALIDARG without names, count or output; the first name (ignoring case) gets its identifier or -1,
  // the following (parameter) names -1; DISP_E_UNKNOWNNAME when the first is not in the table.
  virtual HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t count, int32_t* dispIds) noexcept = 0;
  // Adds the pairs whose name is not empty, trimmed; a name already held raises EStringListError.
  virtual void AddMembers(const std::vector<std::pair<std::string, int32_t>>& members) = 0;
};
// The same two methods under the identifier an object checks for after construction (MembersAssigned).
class IvdIDispatchMembers : public virtual IvdIDispatchMembersList {
 public:
  static inline const TGUID IID = {0x7FE76B7D, 0x6220, 0x4B8C, {0x8D, 0x31, 0x1B, 0x68, 0x56, 0x23, 0xD9, 0x81}};
};

class TvdIDispatchImplementationMembers : public TInterfacedObject, public virtual IvdIDispatchMembers {
 public:
  TvdIDispatchImplementationMembers();
  explicit TvdIDispatchImplementationMembers(const std::vector<std::pair<std::string, int32_t>>& members);
  HRESULT QueryInterface(const TGUID& iid, IUnknown** object) noexcept override;
  HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t count, int32_t* dispIds) noexcept override;
  void AddMembers(const std::vector<std::pair<std::string, int32_t>>& members) override;

 private:
  std::mutex lock_;
  TStringList names_;         // sorted, duplicates refused; each name's object is its index in ids_
  std::vector<int32_t> ids_;
};

// ---- Interfaces of every automation object ---------------------------------------------------------------
class IvdDoInvoke : public virtual IUnknown {
 public:
  static inline const TGUID IID = {0x503EDAC0, 0xF47B, 0x44B2, {0x94, 0x50, 0xD0, 0xEA, 0x36, 0x69, 0xC3, 0x4D}};
  virtual HRESULT DoInvoke(int32_t dispId, const TGUID& iid, uint32_t lcid, uint16_t flags, DISPPARAMS* params,
                           VARIANTARG* result, EXCEPINFO* excepInfo, uint32_t* argErr) noexcept = 0;
};

// One entry of a query for several interfaces at once: the identifier, the answer (with a reference) and
// the result.
struct MULTI_QI {
  const TGUID* pIID = nullptr;
  IUnknown* pItf = nullptr;
  HRESULT hr = S_OK;
};
class IvdMultiQI : public virtual IUnknown {
 public:
  static inline const TGUID IID = {0x626CB5D7, 0x4C11, 0x4225, {0xBA, 0x27, 0x51, 0x3D, 0x07, 0x1E, 0x64, 0x6F}};
  virtual HRESULT QueryMultipleInterfaces(uint32_t count, MULTI_QI* entries) noexcept = 0;
};

// For code in the same process: the object behind an interface.
class IvdImplementingObject : public virtual IUnknown {
 public:
  static inline const TGUID IID = {0xFB864C8D, 0xB4D8, 0x45C7, {0x89, 0x1D, 0x87, 0x5C, 0xAC, 0xC5, 0x71, 0x43}};
  virtual TvdAutoIntfObject* ImplementingObject() noexcept = 0;
};

// Builds the COM exception object for an exception raised in an automation object (withStack: with the
// current call stack); answers it as IDispatch.
using TvdComExceptionClass = IntfPtr<IDispatch> (*)(const std::exception* exception, bool withStack);

// The server's side of the error translation: publishes what an object's method raised (nil: a raised object
// that is no exception) as the thread's error information and answers the result code; result holds the
// integer code the object chose (GetErrorCode), or nothing. The framework itself only knows the object: the
// COM exception object and the translation stand on it, and the translation installs itself here when it
// starts (vdSafecallStart). Answers the handler installed before.
using TvdSafeCallExceptionHandler = HRESULT (*)(TvdAutoIntfObject* object, const std::exception* exception,
                                                const void* address, const VARIANTARG& result);
TvdSafeCallExceptionHandler setSafeCallExceptionHandler(TvdSafeCallExceptionHandler handler);

// ---- The automation object -------------------------------------------------------------------------------
class TvdAutoIntfObject : public TObject,
                          public virtual IDispatch,
                          public virtual ISupportErrorInfo,
                          public virtual IServiceProvider,
                          public virtual IvdDoInvoke,
                          public virtual IvdMultiQI,
                          public virtual IvdImplementingObject {
 public:
  // A bare object, answering IDispatch from its member table (GetMembers) or not at all.
  TvdAutoIntfObject();
  // An object answering IDispatch from the library's description of the interface (read when the object is
  // completed by vdNewAutoObject, once per class, library and interface).
  TvdAutoIntfObject(TypeLibPtr library, const TGUID& iid);
  ~TvdAutoIntfObject() override;
  TvdAutoIntfObject(const TvdAutoIntfObject&) = delete;
  TvdAutoIntfObject& operator=(const TvdAutoIntfObject&) = delete;

  // Completes construction: the type information and the member table. vdNewAutoObject calls it.
  virtual void AfterConstruction();

  // IUnknown
  int32_t _AddRef() noexcept override;
  // The last release destroys the object, or hands it to the releaser when deferred release is on.
  int32_t _Release() noexcept override;
  HRESULT QueryInterface(const TGUID& iid, IUnknown** object) noexcept override;
  // IDispatch
  HRESULT GetTypeInfoCount(uint32_t& count) noexcept override;
  HRESULT GetTypeInfo(uint32_t index, uint32_t lcid, IntfPtr<ITypeInfo>& typeInfo) noexcept override;
  HRESULT GetIDsOfNames(const TGUID& iid, const char16_t* const* names, uint32_t count, uint32_t lcid,
                        int32_t* dispIds) noexcept override;
  HRESULT Invoke(int32_t dispId, const TGUID& iid, uint32_t lcid, uint16_t flags, DISPPARAMS* params,
                 VARIANTARG* result, EXCEPINFO* excepInfo, uint32_t* argErr) noexcept override;
  // ISupportErrorInfo: S_OK for the object's own interface, S_FALSE for others.
  HRESULT InterfaceSupportsErrorInfo(const TGUID& iid) noexcept override;
  // IServiceProvider
  HRESULT QueryService(const TGUID& service, const TGUID& iid, IUnknown** object) noexcept override;
  // IvdMultiQI
  HRESULT QueryMultipleInterfaces(uint32_t count, MULTI_QI* entries) noexcept override;
  // IvdImplementingObject
  TvdAutoIntfObject* ImplementingObject() noexcept override { return this; }
  // IvdDoInvoke: DISP_E_MEMBERNOTFOUND unless a subclass answers.
  HRESULT DoInvoke(int32_t dispId, const TGUID& iid, uint32_t lcid, uint16_t flags, DISPPARAMS* params,
                   VARIANTARG* result, EXCEPINFO* excepInfo, uint32_t* argErr) noexcept override;

  // Linking: each side keeps the other once and hears (Notification, opRemove) when it goes.
  void Link(TvdAutoIntfObject* other);
  void Unlink(TvdAutoIntfObject* other);
  std::vector<TvdAutoIntfObject*> LinkedObjects() const;

  // The COM error for an exception raised in one of the object's methods (nil: a raised object that is no
  // exception): the preset code when one was set, else the installed handler's answer (E_UNEXPECTED
  // without one).
  HRESULT SafeCallException(const std::exception* exception, const void* address = nullptr) noexcept;
  // The next safecall exception answers this code instead of the translation.
  void PresetSafeCallResult(HRESULT code);
  // Runs a method's body the way a safecall method runs: S_OK, or the object's answer to what it raised.
  template <class F>
  HRESULT safecall(F&& body) noexcept {
    try {
      body();
      return S_OK;
    } catch (const std::exception& e) {
      return SafeCallException(&e, __builtin_return_address(0));
    } catch (...) {
      return SafeCallException(nullptr, __builtin_return_address(0));
    }
  }

  // The late-bound call on the object's target (GetTarget): args are pairs (variant type, value); the result
  // is converted into the place of the given type (see vdComObjCall.h). E_NOTIMPL without a target;
  // EvdComObjException for a bad argument list or a result that does not fit the place.
  HRESULT InvokeEx(int32_t dispId, uint16_t flags, const TTypeInfo& resultType, void* result,
                   const TvdArgList& args);
  // InvokeEx for a method call or property read.
  HRESULT Call(int32_t dispId, const TvdArgList& args, const TTypeInfo& resultType, void* result);
  HRESULT CallNoArgs(int32_t dispId, const TTypeInfo& resultType, void* result);

  const TGUID& InterfaceID() const { return iid_; }
  const IntfPtr<ITypeInfo>& TypeInfo() const { return typeInfo_; }
  const IntfPtr<IvdIDispatchMembersList>& MembersList() const { return members_; }
  bool DeferredRelease() const { return deferredRelease_; }
  int32_t RefCount() const noexcept { return refCount_.Value(); }

  // Breaks every link and destroys the object at once (the releaser's way).
  void Destroy();

 protected:
  // The class's interface table: whether the object implements the interface. Subclasses add theirs and
  // ask the base for the others.
  virtual bool ImplementsInterface(const TGUID& iid);
  virtual void GetMembers(IntfPtr<IvdIDispatchMembersList>& members);
  // The class of COM exception object for the exception; nil (the default) leaves the choice to the
  // translation, whose own is TvdComException (vdGetComExceptionClass).
  virtual TvdComExceptionClass GetComExceptionClass(const std::exception* exception);
  // A subclass may put an integer result code into `result` for the exception.
  virtual void GetErrorCode(const std::exception* exception, VARIANTARG& result);
  virtual HRESULT QueryInterfaceInternal(const TGUID& iid, IUnknown** object);
  virtual bool AllowInterface(const TGUID& iid);
  virtual void Notification(TvdAutoIntfObject* object, TOperation operation);
  virtual void HandleException(const std::exception* exception);
  virtual void MembersAssigned(IvdIDispatchMembers* members);
  // The dispatch that late-bound calls go to, and the call itself (results that are interfaces may be
  // wrapped); none and the plain Invoke here.
  virtual void GetTarget(IntfPtr<IDispatch>& target);
  virtual HRESULT InvokeTarget(IDispatch* target, int32_t dispId, const TGUID& iid, uint32_t lcid, uint16_t flags,
                               DISPPARAMS* params, VARIANTARG* result, EXCEPINFO* excepInfo, uint32_t* argErr);
  // An interface result of InvokeEx for that member, written into an interface place, may be replaced.
  virtual void WrapCallResult(int32_t dispId, const TTypeInfo& placeType, void* place);
  void SetDeferredRelease(bool deferred) { deferredRelease_ = deferred; }
  // Runs before the object is destroyed, while it is whole.
  virtual void BeforeDestruction();

  friend TvdComExceptionClass vdGetComExceptionClass(TvdAutoIntfObject* object, const std::exception* exception);

 private:
  void breakLinks();

  IntfPtr<ITypeInfo> typeInfo_;
  TGUID iid_;
  bool deferredRelease_ = false;
  IntfPtr<IvdIDispatchMembersList> members_;
  HRESULT presetCode_ = E_UNEXPECTED;
  bool presetSet_ = false;
  std::unique_ptr<std::vector<TvdAutoIntfObject*>> links_;
  TypeLibPtr library_;
  TInterfaceRefCount refCount_;
  bool destroying_ = false;
};

// Makes an automation object and completes it (AfterConstruction); an exception there frees it again.
template <class T, class... A>
IntfPtr<T> vdNewAutoObject(A&&... args) {
  T* object = new T(std::forward<A>(args)...);
  IntfPtr<T> reference(object);
  static_cast<TvdAutoIntfObject*>(object)->AfterConstruction();
  return reference;
}

// ---- Objects counted for the server -------------------------------------------------------------------
// Tells the process-wide server-count callback +1 (true) when made and -1 (false) when destroyed.
using TvdServerCountCallback = std::function<void(bool added)>;
void setServerCountCallback(TvdServerCountCallback callback);

class TvdAutoIntfServerCountObject : public TvdAutoIntfObject {
 public:
  TvdAutoIntfServerCountObject();
  TvdAutoIntfServerCountObject(TypeLibPtr library, const TGUID& iid);
  ~TvdAutoIntfServerCountObject() override;
  void AfterConstruction() override;

 private:
  bool counted_ = false;
};

// ---- The type-information cache --------------------------------------------------------------------------
struct TvdAutoIntfObjectInfo {
  std::string key;  // class, library and interface (see vdAutoIntfObjectInfoKey)
  IntfPtr<ITypeInfo> typeInfo;
};
// The process-wide cache: a sorted, case-sensitive list of entries, created on first use.
class TvdAutoIntfObjectInfoList {
 public:
  static TvdAutoIntfObjectInfoList& Instance();
  // Nil when the key is not cached.
  const TvdAutoIntfObjectInfo* Find(const std::string& key);
  void Add(TvdAutoIntfObjectInfo info);
  int Count();
  void Clear();

 private:
  std::mutex lock_;
  std::vector<TvdAutoIntfObjectInfo> items_;
};
// "<class reference> <library reference> <interface identifier>", the references in decimal.
std::string vdAutoIntfObjectInfoKey(const std::type_info& objectClass, const ITypeLib* library, const TGUID& iid);

// ---- Deferred release ------------------------------------------------------------------------------------
inline constexpr unsigned WM_VD_RELEASE_LATER = 2258;

// The process-wide releaser: objects whose last reference went on any thread are destroyed on the
// user-interface thread (the dispatcher of lib/common/vdDispatcher.h).
class TvdComObjReleaser : public TvdAutoIntfObject {
 public:
  TvdComObjReleaser();
  ~TvdComObjReleaser() override;
  // Queues the object once, linked to the releaser, and posts the release to the user-interface thread.
  void ReleaseLater(TvdAutoIntfObject* object);
  // Destroys queued objects until none is left.
  void ReleaseAll();
  // Destroys the first queued object; false when none was queued.
  bool ReleaseOne();
  std::size_t QueuedCount();

 protected:
  void Notification(TvdAutoIntfObject* object, TOperation operation) override;

 private:
  std::mutex lock_;
  std::deque<TvdAutoIntfObject*> queue_;
};
// Nil before the module's start and after its end.
TvdComObjReleaser* vdComObjReleaser();

// ---- GUIDs in variants -----------------------------------------------------------------------------------
// A variant holding the GUID as an array of 16 bytes (bounds 0 to 15).
void vdTranslateGUIDToVarArg(const TGUID& guid, OleVariant& value);
// The GUID of an array (or a reference to one) whose elements take 16 bytes together; E_INVALIDARG otherwise.
HRESULT vdTranslateVarArgToGUID(const VARIANTARG& value, TGUID& guid);

// ---- StdVCL's string list --------------------------------------------------------------------------------
class IvdComStrings : public virtual IUnknown {
 public:
  static inline const TGUID IID = {0x7B4F882D, 0x27FB, 0x49D4, {0xAF, 0x39, 0x62, 0x45, 0x56, 0x71, 0x9E, 0xB4}};
  virtual TTntStrings* Strings() noexcept = 0;
};

// A UTF-16 string list behind IStrings, on the StdVCL type library (which must be registered, in its
// version 4.0: the constructors raise otherwise).
class TvdComStrings : public TvdAutoIntfServerCountObject, public virtual IStrings, public virtual IvdComStrings {
 public:
  // Takes the list (freed with the object, or at once when construction fails), or makes an empty one.
  explicit TvdComStrings(TTntStrings* strings = nullptr);
  // A new list with the 8-bit strings converted.
  explicit TvdComStrings(const TStrings& strings);
  ~TvdComStrings() override;

  HRESULT Get_ControlDefault(int32_t index, VARIANTARG& item) noexcept override;
  HRESULT Set_ControlDefault(int32_t index, const VARIANTARG& item) noexcept override;
  HRESULT Count(int32_t& count) noexcept override;
  HRESULT Get_Item(int32_t index, VARIANTARG& item) noexcept override;
  HRESULT Set_Item(int32_t index, const VARIANTARG& item) noexcept override;
  HRESULT Remove(int32_t index) noexcept override;
  HRESULT Clear() noexcept override;
  HRESULT Add(const VARIANTARG& item, int32_t& index) noexcept override;
  HRESULT _NewEnum(IntfPtr<IUnknown>& enumerator) noexcept override;
  TTntStrings* Strings() noexcept override { return strings_; }

 protected:
  bool ImplementsInterface(const TGUID& iid) override;

 private:
  TTntStrings* strings_;
};

// StdVCL's IStrings as its type library describes it; registered under LIBID_StdVCL at start.
IntfPtr<ITypeInfo> vdStdVCLStringsTypeInfo();

// ---- Module start and end --------------------------------------------------------------------------------
// Creates the releaser and registers StdVCL's type information; the end frees the releaser (queued objects
// are destroyed first) and the type-information cache. Both run by themselves when the program starts and
// ends; calling them again does nothing.
void vdComObjStart();
void vdComObjStop();

}  // namespace vd

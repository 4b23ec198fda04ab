/*
 * Supplies the base for automation objects: reference counting, interface queries, late-bound
 * calls in both directions, links between objects and the turning of exceptions into HRESULTs. An
 * incoming call goes to the type information first and to DoInvoke when the type does not know the
 * member; an outgoing one goes through InvokeEx to the dispatch that GetTarget supplies. An object
 * whose count reaches zero is destroyed at once, or queued with the shared releaser and destroyed
 * from a dispatcher task. TvdComStrings builds on this base to offer a string list through
 * IStrings. vdComObjStart registers the type information for that list and installs the releaser,
 * and vdComObjStop undoes the latter; a static object at the end calls both.
 */
#include "lib/integration/vdComObj.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <typeinfo>

#include "lib/common/vdDispatcher.h"
#include "lib/common/vdScopeGuard.h"
#include "lib/common/vdStrUtils.h"
#include "lib/integration/vdAPIExceptions.h"
#include "lib/integration/vdGuidText.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

// Links between automation objects, all under one lock: a link always touches two objects.
std::recursive_mutex& linkLock() {
  // Recursive because breakLinks holds the lock while it calls Notification, whose base version
  // calls Unlink and locks again. It is never freed, so objects destroyed during static
  // destruction can still lock it.
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

// A list that becomes empty is dropped, so an object without links carries only a null pointer.
// Callers that loop over the list must test the pointer again after each removal.
void removeFrom(std::unique_ptr<std::vector<TvdAutoIntfObject*>>& list, TvdAutoIntfObject* object) {
  if (!list) return;
  list->erase(std::remove(list->begin(), list->end(), object), list->end());
  if (list->empty()) list.reset();
}

// An object is entered once however often it is linked, so a single Unlink undoes repeated Link
// calls.
void addTo(std::unique_ptr<std::vector<TvdAutoIntfObject*>>& list, TvdAutoIntfObject* object) {
  if (!list) list = std::make_unique<std::vector<TvdAutoIntfObject*>>();
  if (std::find(list->begin(), list->end(), object) == list->end()) list->push_back(object);
}

std::mutex& serverCountLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
TvdServerCountCallback& serverCountSlot() {
  static auto* slot = new TvdServerCountCallback;
  return *slot;
}
// The callback is copied under the lock and called outside it. The mutex is not recursive, so a
// callback that created a counted object or replaced the callback would otherwise block on itself.
void tellServerCount(bool added) {
  TvdServerCountCallback callback;
  {
    std::lock_guard guard(serverCountLock());
    callback = serverCountSlot();
  }
  if (callback) callback(added);
}

// Null before vdComObjStart and after vdComObjStop; _Release then destroys deferred objects
// directly.
std::atomic<TvdComObjReleaser*> releaserSlot{nullptr};
std::atomic<TvdSafeCallExceptionHandler> safeCallExceptionSlot{nullptr};

// A name without the blanks and control characters around it.
std::string trimmedName(const std::string& name) {
  // The bytes are compared as unsigned, since a signed char from 0x80 up would be negative and
  // pass for a blank. For a blank, "Add" and a tab, first ends at 1 and last at 4, which leaves
  // "Add".
  std::size_t first = 0, last = name.size();
  while (first < last && static_cast<unsigned char>(name[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(name[last - 1]) <= ' ') --last;
  return name.substr(first, last - first);
}

bool readInt32(const VARIANTARG& arg, int32_t& value) {
  int64_t wide = 0;
  if (!varArgToInteger(arg, wide)) return false;
  value = static_cast<int32_t>(wide);
  return true;
}

// The text of a variant as IStrings takes it: strings as they are, other values in their text form.
std::u16string variantText(const VARIANTARG& item) {
  std::u16string text;
  const std::u16string empty;
  // A value without a text form becomes an empty string, and anything the failed conversion had
  // already written is thrown away.
  if (!varArgToStrInternal(item, nullptr, &text, &empty, nullptr)) text.clear();
  return text;
}

}  // namespace

// ---- Member tables ---------------------------------------------------------------------------------------
TvdIDispatchImplementationMembers::TvdIDispatchImplementationMembers() {
  // Lookups by Find rely on the sorted order, and the duplicate setting is there to refuse a
  // second member of the same name.
  names_.SetSorted(true);
  names_.SetDuplicates(dupError);
}

TvdIDispatchImplementationMembers::TvdIDispatchImplementationMembers(
    const std::vector<std::pair<std::string, int32_t>>& members)
    : TvdIDispatchImplementationMembers() {
  AddMembers(members);
}

HRESULT TvdIDispatchImplementationMembers::QueryInterface(const TGUID& iid, IUnknown** object) noexcept {
  return answerQuery(this, object,
                     IsEqualGUID(iid, IUnknown::IID) || IsEqualGUID(iid, IvdIDispatchMembersList::IID) ||
                         IsEqualGUID(iid, IvdIDispatchMembers::IID));
}

// Sorting moves the names about, so each name carries the index of its identifier in ids_ instead
// of relying on its own position. Adding "b" with 7 and then "a" with 9 gives ids_ {7, 9}; the
// sorted list is "a", "b", and "a" carries index 1, which leads to 9.
void TvdIDispatchImplementationMembers::AddMembers(const std::vector<std::pair<std::string, int32_t>>& members) {
  std::lock_guard guard(lock_);
  names_.BeginUpdate();
  TScopeGuard endUpdateOnExit([&] { names_.EndUpdate(); });
  for (const auto& [name, dispId] : members) {
    const std::string trimmed = trimmedName(name);
    if (trimmed.empty()) continue;
    // The name goes in before the identifier, so if it is refused ids_ has not grown and the
    // indexes already stored still fit.
    names_.AddObject(trimmed, reinterpret_cast<void*>(static_cast<intptr_t>(ids_.size())));
    ids_.push_back(dispId);
  }
}

HRESULT TvdIDispatchImplementationMembers::GetIDsOfNames(const char16_t* const* names, uint32_t count,
                                                         int32_t* dispIds) noexcept {
  if (names == nullptr || count == 0 || dispIds == nullptr) return E_INVALIDARG;
  try {
    std::lock_guard guard(lock_);
    // Only the first name, the member, is looked up. Any further names are argument names and keep
    // DISPID_UNKNOWN, though the call returns S_OK: two names for a known member give its
    // identifier and DISPID_UNKNOWN.
    for (uint32_t i = 0; i < count; ++i) dispIds[i] = DISPID_UNKNOWN;
    int index = -1;
    if (names[0] != nullptr) {
      const std::string name = platform::fromWide(names[0]);
      if (names_.Find(name, index)) {
        dispIds[0] = ids_[static_cast<std::size_t>(reinterpret_cast<intptr_t>(names_.GetObject(index)))];
        return S_OK;
      }
    }
    return DISP_E_UNKNOWNNAME;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// ---- The automation object -------------------------------------------------------------------------------
TvdAutoIntfObject::TvdAutoIntfObject() = default;

// Only stores the library and the interface; the type information is fetched in AfterConstruction.
TvdAutoIntfObject::TvdAutoIntfObject(TypeLibPtr library, const TGUID& iid) : iid_(iid), library_(std::move(library)) {}

// Covers an object deleted without going through Destroy. The subclass parts are already gone
// here, so a linked object notified from this point may use the pointer as an identity only.
TvdAutoIntfObject::~TvdAutoIntfObject() { breakLinks(); }

// Must run on the fully constructed object: typeid(*this) and the virtual GetMembers would see
// only the base class from within the constructor.
void TvdAutoIntfObject::AfterConstruction() {
  if (library_ && !IsEqualGUID(iid_, GUID_NULL)) {
    const std::string key = vdAutoIntfObjectInfoKey(typeid(*this), library_.get(), iid_);
    auto& cache = TvdAutoIntfObjectInfoList::Instance();
    if (const TvdAutoIntfObjectInfo* info = cache.Find(key)) {
      typeInfo_ = info->typeInfo;
    } else {
      // Two threads may both miss the cache and load the same type information; Add keeps the
      // first entry and ignores the second. A failed load raises through OleCheck, and nothing is
      // cached.
      IntfPtr<ITypeInfo> typeInfo;
      OleCheck(GetTypeInfoOfGuid(library_.get(), iid_, typeInfo));
      cache.Add(TvdAutoIntfObjectInfo{key, typeInfo});
      typeInfo_ = typeInfo;
    }
  }
  // Runs after the type information is set, so an override can rely on it. The base version leaves
  // members_ empty, and MembersAssigned is then not called.
  GetMembers(members_);
  if (members_) {
    IntfPtr<IvdIDispatchMembers> members;
    if (Succeeded(QueryIntf<IvdIDispatchMembers>(members_.get(), members))) MembersAssigned(members.get());
  }
}

int32_t TvdAutoIntfObject::_AddRef() noexcept { return refCount_.AddRef(); }

int32_t TvdAutoIntfObject::_Release() noexcept {
  const int32_t count = refCount_.Release();
  if (count != 0) return count;
  TvdComObjReleaser* releaser = releaserSlot.load();
  // The releaser cannot queue itself, hence the last test. A queued object stays alive with a
  // count of zero until ReleaseOne destroys it.
  if (deferredRelease_ && releaser != nullptr && releaser != this) {
    try {
      releaser->ReleaseLater(this);
      return 0;
    } catch (...) {
      // Could not queue it: destroy it here rather than lose it.
    }
  }
  Destroy();
  return 0;
}

void TvdAutoIntfObject::Destroy() {
  // A subclass may take and drop a reference to itself while it is being taken down, which brings
  // the count to zero a second time; the flag keeps that from deleting the object twice.
  if (destroying_) return;
  destroying_ = true;
  // An exception from the hook is swallowed, because _Release is noexcept and the object must
  // still be deleted.
  try {
    BeforeDestruction();
  } catch (...) {
  }
  delete this;
}

void TvdAutoIntfObject::BeforeDestruction() { breakLinks(); }

// Each round takes at least one object off links_, so the loop ends. The base Notification has
// normally unlinked both sides already, and the two removals then find nothing or a null list. The
// lock is held throughout, so no other thread can add a link in between.
void TvdAutoIntfObject::breakLinks() {
  std::lock_guard guard(linkLock());
  while (links_ && !links_->empty()) {
    TvdAutoIntfObject* other = links_->back();
    other->Notification(this, opRemove);
    // A subclass that ignores the notification still loses the link.
    removeFrom(other->links_, this);
    removeFrom(links_, other);
  }
}

// The link is entered on both sides with plain pointers and no reference counts, so it keeps
// neither object alive. What prevents a stale pointer is that each object breaks its links before
// it goes.
void TvdAutoIntfObject::Link(TvdAutoIntfObject* other) {
  if (other == nullptr || other == this) return;
  std::lock_guard guard(linkLock());
  addTo(links_, other);
  addTo(other->links_, this);
}

void TvdAutoIntfObject::Unlink(TvdAutoIntfObject* other) {
  if (other == nullptr) return;
  std::lock_guard guard(linkLock());
  removeFrom(links_, other);
  removeFrom(other->links_, this);
}

// Returns a copy made under the lock. The pointers in it hold no reference, so the caller must
// know by other means that the objects still live.
std::vector<TvdAutoIntfObject*> TvdAutoIntfObject::LinkedObjects() const {
  std::lock_guard guard(linkLock());
  return links_ ? *links_ : std::vector<TvdAutoIntfObject*>();
}

// The object passed in is the one going away, not the receiver. An override should call this
// version so that the link is removed on both sides.
void TvdAutoIntfObject::Notification(TvdAutoIntfObject* object, TOperation operation) {
  if (operation == opRemove) Unlink(object);
}

// Subclasses extend the set by testing their own identifiers and then asking the base; an
// interface left out of the chain is refused by QueryInterface.
bool TvdAutoIntfObject::ImplementsInterface(const TGUID& iid) {
  for (const TGUID* own : {&IUnknown::IID, &IDispatch::IID, &ISupportErrorInfo::IID, &IServiceProvider::IID,
                           &IvdDoInvoke::IID, &IvdMultiQI::IID, &IvdImplementingObject::IID})
    if (IsEqualGUID(iid, *own)) return true;
  return false;
}

HRESULT TvdAutoIntfObject::QueryInterfaceInternal(const TGUID& iid, IUnknown** object) {
  return answerQuery(this, object, ImplementsInterface(iid));
}

bool TvdAutoIntfObject::AllowInterface(const TGUID&) { return true; }

// The out pointer is nulled before anything can fail. AllowInterface is asked first and can hide
// even an implemented interface; an exception goes to HandleException and the caller sees E_FAIL.
HRESULT TvdAutoIntfObject::QueryInterface(const TGUID& iid, IUnknown** object) noexcept {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  try {
    if (!AllowInterface(iid)) return E_NOINTERFACE;
    return QueryInterfaceInternal(iid, object);
  } catch (const std::exception& e) {
    HandleException(&e);
  } catch (...) {
    HandleException(nullptr);
  }
  return E_FAIL;
}

void TvdAutoIntfObject::GetMembers(IntfPtr<IvdIDispatchMembersList>& members) { members.reset(); }
TvdComExceptionClass TvdAutoIntfObject::GetComExceptionClass(const std::exception*) { return nullptr; }
// An empty variant tells the safecall handler that the object names no error code of its own.
void TvdAutoIntfObject::GetErrorCode(const std::exception*, VARIANTARG& result) { vdVariantClear(result); }
void TvdAutoIntfObject::HandleException(const std::exception*) {}
void TvdAutoIntfObject::MembersAssigned(IvdIDispatchMembers*) {}

HRESULT TvdAutoIntfObject::GetTypeInfoCount(uint32_t& count) noexcept {
  count = typeInfo_ ? 1 : 0;
  return typeInfo_ ? S_OK : E_NOTIMPL;
}

HRESULT TvdAutoIntfObject::GetTypeInfo(uint32_t index, uint32_t, IntfPtr<ITypeInfo>& typeInfo) noexcept {
  typeInfo.reset();
  if (!typeInfo_) return E_NOTIMPL;
  if (index != 0) return DISP_E_BADINDEX;
  typeInfo = typeInfo_;
  return S_OK;
}

// Type information takes precedence: when an object has both, the member table is not consulted
// for names.
HRESULT TvdAutoIntfObject::GetIDsOfNames(const TGUID&, const char16_t* const* names, uint32_t count, uint32_t,
                                         int32_t* dispIds) noexcept {
  if (typeInfo_) return DispGetIDsOfNames(typeInfo_.get(), names, count, dispIds);
  if (members_) return members_->GetIDsOfNames(names, count, dispIds);
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT TvdAutoIntfObject::Invoke(int32_t dispId, const TGUID& iid, uint32_t lcid, uint16_t flags,
                                  DISPPARAMS* params, VARIANTARG* result, EXCEPINFO* excepInfo,
                                  uint32_t* argErr) noexcept {
  if (params == nullptr) return E_INVALIDARG;
  try {
    // Either put flag switches on both, so an assignment by value and one by reference are treated
    // alike: 4 or 8 both become 12.
    if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0)
      flags |= DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;
    if (typeInfo_) {
      // The object travels as IUnknown, and the member handlers of the type information cast it to
      // the interface they need.
      const HRESULT code = DispInvoke(static_cast<IUnknown*>(this), typeInfo_.get(), dispId, flags, params, result,
                                      excepInfo, argErr);
      // Only a member the type does not describe goes on to DoInvoke: a method that failed keeps its error.
      if (code != DISP_E_MEMBERNOTFOUND) return code;
    }
    return DoInvoke(dispId, iid, lcid, flags, params, result, excepInfo, argErr);
  } catch (const std::exception& e) {
    return SafeCallException(&e);
  } catch (...) {
    return SafeCallException(nullptr);
  }
}

HRESULT TvdAutoIntfObject::DoInvoke(int32_t, const TGUID&, uint32_t, uint16_t, DISPPARAMS*, VARIANTARG*,
                                    EXCEPINFO*, uint32_t*) noexcept {
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT TvdAutoIntfObject::InterfaceSupportsErrorInfo(const TGUID& iid) noexcept {
  return IsEqualGUID(iid, iid_) ? S_OK : S_FALSE;
}

// The service identifier is read as an interface of this object, and the wanted interface is then
// asked of that one. It must also be among the interfaces this object implements, or the query is
// refused beforehand.
HRESULT TvdAutoIntfObject::QueryService(const TGUID& service, const TGUID& iid, IUnknown** object) noexcept {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  try {
    if (!ImplementsInterface(iid)) return E_NOINTERFACE;
    IntfPtr<IUnknown> serviceIntf;
    const HRESULT code = QueryUnknown(this, service, serviceIntf);
    if (Failed(code)) return code;
    return serviceIntf->QueryInterface(iid, object);
  } catch (const std::exception& e) {
    HandleException(&e);
  } catch (...) {
    HandleException(nullptr);
  }
  return E_FAIL;
}

// The return value is S_OK whenever the array is usable, even if no interface was found, so
// callers must read each entry's hr.
HRESULT TvdAutoIntfObject::QueryMultipleInterfaces(uint32_t count, MULTI_QI* entries) noexcept {
  if (entries == nullptr || count == 0) return E_INVALIDARG;
  for (uint32_t i = 0; i < count; ++i) {
    MULTI_QI& entry = entries[i];
    entry.hr = E_INVALIDARG;
    if (entry.pIID != nullptr) {
      // A pointer already in the entry is released, so callers must pass either null or a
      // reference they are willing to give up.
      if (entry.pItf != nullptr) entry.pItf->_Release();
      entry.pItf = nullptr;
      entry.hr = QueryInterface(*entry.pIID, &entry.pItf);
    }
  }
  return S_OK;
}

// A preset code wins and the handler is then not asked. Without a preset or a handler the result
// is E_UNEXPECTED, which is also the answer when GetErrorCode or the handler itself throws.
HRESULT TvdAutoIntfObject::SafeCallException(const std::exception* exception, const void* address) noexcept {
  HRESULT code = E_UNEXPECTED;
  if (presetSet_) {
    code = presetCode_;
  } else if (TvdSafeCallExceptionHandler handler = safeCallExceptionSlot.load()) {
    try {
      OleVariant result;
      GetErrorCode(exception, result.get());
      code = handler(this, exception, address, result.get());
    } catch (...) {
      code = E_UNEXPECTED;
    }
  }
  // The preset serves one exception only; without this reset it would also decide the code of the
  // next one.
  presetSet_ = false;
  presetCode_ = E_UNEXPECTED;
  return code;
}

// Returns the handler that was installed before, so the caller can put it back or pass calls on to
// it.
TvdSafeCallExceptionHandler setSafeCallExceptionHandler(TvdSafeCallExceptionHandler handler) {
  return safeCallExceptionSlot.exchange(handler);
}

// The code stays pending until the next SafeCallException on this object, whichever call leads to
// it.
void TvdAutoIntfObject::PresetSafeCallResult(HRESULT code) {
  presetCode_ = code;
  presetSet_ = true;
}

// With no target, InvokeEx returns E_NOTIMPL; a class that makes outgoing calls overrides this.
void TvdAutoIntfObject::GetTarget(IntfPtr<IDispatch>& target) { target.reset(); }

HRESULT TvdAutoIntfObject::InvokeTarget(IDispatch* target, int32_t dispId, const TGUID& iid, uint32_t lcid,
                                        uint16_t flags, DISPPARAMS* params, VARIANTARG* result, EXCEPINFO* excepInfo,
                                        uint32_t* argErr) {
  if (target == nullptr) return E_FAIL;
  return target->Invoke(dispId, iid, lcid, flags, params, result, excepInfo, argErr);
}

void TvdAutoIntfObject::WrapCallResult(int32_t, const TTypeInfo&, void*) {}

HRESULT TvdAutoIntfObject::InvokeEx(int32_t dispId, uint16_t flags, const TTypeInfo& resultType, void* result,
                                    const TvdArgList& args) {
  IntfPtr<IDispatch> target;
  GetTarget(target);
  if (!target) return E_NOTIMPL;
  std::vector<VARIANTARG> dispArgs;
  std::vector<BSTR> texts;
  // Frees the strings made for the arguments on every way out, also when a later step throws. The
  // arguments may still refer to them during the call, so they must not be freed before
  // InvokeTarget returns.
  struct TextsGuard {
    std::vector<BSTR>& texts;
    ~TextsGuard() {
      for (BSTR text : texts) SysFreeString(text);
    }
  } textsGuard{texts};
  translateParams(args, dispArgs, texts);
  DISPPARAMS params;
  params.rgvarg = dispArgs.empty() ? nullptr : dispArgs.data();
  params.cArgs = static_cast<uint32_t>(dispArgs.size());
  OleVariant answer;
  const HRESULT code =
      InvokeTarget(target.get(), dispId, GUID_NULL, 0, flags, &params, &answer.get(), nullptr, nullptr);
  // The caller's variable is written only after a successful call, and WrapCallResult sees it only
  // if the conversion worked. The returned code remains that of the call itself.
  if (Succeeded(code) && result != nullptr) {
    if (setOutput(answer.get(), resultType, result)) WrapCallResult(dispId, resultType, result);
  }
  return code;
}

// Asks for a method and a property read at once, so the caller need not know which of the two the
// server's member is.
HRESULT TvdAutoIntfObject::Call(int32_t dispId, const TvdArgList& args, const TTypeInfo& resultType, void* result) {
  return InvokeEx(dispId, DISPATCH_METHOD | DISPATCH_PROPERTYGET, resultType, result, args);
}

HRESULT TvdAutoIntfObject::CallNoArgs(int32_t dispId, const TTypeInfo& resultType, void* result) {
  return Call(dispId, {}, resultType, result);
}

// ---- Objects counted for the server -------------------------------------------------------------------
void setServerCountCallback(TvdServerCountCallback callback) {
  std::lock_guard guard(serverCountLock());
  serverCountSlot() = std::move(callback);
}

TvdAutoIntfServerCountObject::TvdAutoIntfServerCountObject() = default;
TvdAutoIntfServerCountObject::TvdAutoIntfServerCountObject(TypeLibPtr library, const TGUID& iid)
    : TvdAutoIntfObject(std::move(library), iid) {}

void TvdAutoIntfServerCountObject::AfterConstruction() {
  TvdAutoIntfObject::AfterConstruction();
  // Set after the base has finished, so an object whose type information could not be loaded is
  // never counted. The destructor tests the flag, which keeps the added and removed reports in
  // pairs.
  counted_ = true;
  tellServerCount(true);
}

TvdAutoIntfServerCountObject::~TvdAutoIntfServerCountObject() {
  if (counted_) tellServerCount(false);
}

// ---- The type-information cache --------------------------------------------------------------------------
TvdAutoIntfObjectInfoList& TvdAutoIntfObjectInfoList::Instance() {
  static auto* list = new TvdAutoIntfObjectInfoList;
  return *list;
}

const TvdAutoIntfObjectInfo* TvdAutoIntfObjectInfoList::Find(const std::string& key) {
  std::lock_guard guard(lock_);
  auto found = std::lower_bound(items_.begin(), items_.end(), key,
                                [](const TvdAutoIntfObjectInfo& item, const std::string& k) { return item.key < k; });
  return found != items_.end() && found->key == key ? &*found : nullptr;
}

// Inserting at the lower bound keeps items_ sorted by key, which the binary search in Find depends
// on. An existing entry is left as it is.
void TvdAutoIntfObjectInfoList::Add(TvdAutoIntfObjectInfo info) {
  std::lock_guard guard(lock_);
  auto at = std::lower_bound(items_.begin(), items_.end(), info.key,
                             [](const TvdAutoIntfObjectInfo& item, const std::string& k) { return item.key < k; });
  if (at != items_.end() && at->key == info.key) return;
  items_.insert(at, std::move(info));
}

int TvdAutoIntfObjectInfoList::Count() {
  std::lock_guard guard(lock_);
  return static_cast<int>(items_.size());
}

// Objects already built keep working, as each holds its own pointer to its type information.
void TvdAutoIntfObjectInfoList::Clear() {
  std::lock_guard guard(lock_);
  items_.clear();
}

// Hash, library address and interface are joined with blanks, so the same class over another
// library or interface gets its own entry. The GUID text is plain ASCII, and narrowing its
// characters loses nothing.
std::string vdAutoIntfObjectInfoKey(const std::type_info& objectClass, const ITypeLib* library, const TGUID& iid) {
  const std::u16string guid = GUIDToString(iid);
  return std::to_string(objectClass.hash_code()) + " " + std::to_string(reinterpret_cast<uintptr_t>(library)) + " " +
         std::string(guid.begin(), guid.end());
}

// ---- Deferred release ------------------------------------------------------------------------------------
TvdComObjReleaser::TvdComObjReleaser() = default;

TvdComObjReleaser::~TvdComObjReleaser() { ReleaseAll(); }

void TvdComObjReleaser::ReleaseLater(TvdAutoIntfObject* object) {
  if (object == nullptr) return;
  {
    std::lock_guard guard(lock_);
    // An object queued twice would be destroyed twice.
    if (std::find(queue_.begin(), queue_.end(), object) != queue_.end()) return;
    queue_.push_back(object);
  }
  // Linked so that an object destroyed by another route is taken off the queue through
  // Notification. The queue lock must be free by now: breakLinks takes the link lock first and the
  // queue lock second, and the opposite order here could deadlock.
  Link(object);
  // The releaser lives until the program's end, which runs what is still queued.
  vdDispatcher().post([] {
    // The task looks the releaser up instead of capturing it, so a task that runs after
    // vdComObjStop finds null and does nothing.
    if (TvdComObjReleaser* releaser = vdComObjReleaser()) releaser->ReleaseOne();
  });
}

// The object is taken off under the lock but destroyed outside it, because its destructor may
// release further objects and so reach ReleaseLater. True means that an entry was taken, even if
// destroying it threw.
bool TvdComObjReleaser::ReleaseOne() {
  TvdAutoIntfObject* object = nullptr;
  {
    std::lock_guard guard(lock_);
    if (queue_.empty()) return false;
    object = queue_.front();
    queue_.pop_front();
  }
  try {
    // Unlinked first, so the object's own breakLinks need not notify the releaser.
    Unlink(object);
    object->Destroy();
  } catch (...) {
    // No process-wide handler of the releaser's exceptions: a failing destructor must not stop the others.
  }
  return true;
}

// Also handles objects that are queued while earlier ones are being destroyed, since the queue is
// looked at afresh each time.
void TvdComObjReleaser::ReleaseAll() {
  while (ReleaseOne()) {
  }
}

std::size_t TvdComObjReleaser::QueuedCount() {
  std::lock_guard guard(lock_);
  return queue_.size();
}

// Runs when a queued object goes away by another route; leaving it in the queue would make
// ReleaseOne destroy it again.
void TvdComObjReleaser::Notification(TvdAutoIntfObject* object, TOperation operation) {
  if (operation == opRemove) {
    std::lock_guard guard(lock_);
    queue_.erase(std::remove(queue_.begin(), queue_.end(), object), queue_.end());
  }
  TvdAutoIntfObject::Notification(object, operation);
}

TvdComObjReleaser* vdComObjReleaser() { return releaserSlot.load(); }

// ---- GUIDs in variants -----------------------------------------------------------------------------------
void vdTranslateGUIDToVarArg(const TGUID& guid, OleVariant& value) {
  value.clear();
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 16);
  // The fields are laid out as they lie in memory, 4 + 2 + 2 + 8 = 16 bytes. On a little-endian
  // machine a D1 of 0x00020400 becomes 00 04 02 00. The variant owns the array from here on.
  uint8_t bytes[16];
  std::memcpy(bytes, &guid.D1, 4);
  std::memcpy(bytes + 4, &guid.D2, 2);
  std::memcpy(bytes + 6, &guid.D3, 2);
  std::memcpy(bytes + 8, guid.D4, 8);
  std::memcpy(array->data.data(), bytes, 16);
  value.get().vt = VT_ARRAY | VT_UI1;
  value.get().byref = array;
}

HRESULT vdTranslateVarArgToGUID(const VARIANTARG& value, TGUID& guid) {
  const SAFEARRAY* array = vdVariantArray(value);
  // The total is what counts, multiplied in 64 bits so that it cannot wrap: 16 single bytes pass,
  // and so do 4 elements of 4 bytes. On failure guid is left untouched.
  if (array == nullptr || static_cast<uint64_t>(array->cbElements) * array->cElements != 16 ||
      array->data.size() != 16)
    return E_INVALIDARG;
  const uint8_t* bytes = array->data.data();
  std::memcpy(&guid.D1, bytes, 4);
  std::memcpy(&guid.D2, bytes + 4, 2);
  std::memcpy(&guid.D3, bytes + 6, 2);
  std::memcpy(guid.D4, bytes + 8, 8);
  return S_OK;
}

// ---- StdVCL's string list --------------------------------------------------------------------------------
namespace {

TypeLibPtr stdVCLForStrings() {
  TypeLibPtr library = loadStdVCLTypeLib(nullptr, true);
  if (!library) throw EOleSysError(TYPE_E_LIBNOTREGISTERED);
  return library;
}

// Gives null for an object without IStrings. The handlers below use the result directly, so this
// type information must only be invoked on objects that implement it.
IStrings* stringsOf(IUnknown* object) { return dynamic_cast<IStrings*>(object); }

}  // namespace

// The list is the object's from the start: when the type library cannot be loaded, it goes too.
TvdComStrings::TvdComStrings(TTntStrings* strings) try
    : TvdAutoIntfServerCountObject(stdVCLForStrings(), IStrings::IID),
      strings_(strings != nullptr ? strings : new TTntStringList) {
} catch (...) {
  // Uses the parameter because the members may no longer be touched in this handler, and the
  // destructor does not run for an object whose constructor failed. The exception is thrown on at
  // the end of the handler.
  delete strings;
}

TvdComStrings::TvdComStrings(const TStrings& strings)
    : TvdAutoIntfServerCountObject(stdVCLForStrings(), IStrings::IID), strings_(new TTntStringList) {
  // The lines are copied and converted to wide text, so the source list stays the caller's and
  // later changes to it do not show here.
  for (int i = 0; i < strings.Count(); ++i) strings_->Add(platform::toWide(strings.Get(i)));
}

TvdComStrings::~TvdComStrings() { delete strings_; }

bool TvdComStrings::ImplementsInterface(const TGUID& iid) {
  return IsEqualGUID(iid, IStrings::IID) || IsEqualGUID(iid, IvdComStrings::IID) ||
         TvdAutoIntfServerCountObject::ImplementsInterface(iid);
}

HRESULT TvdComStrings::Get_ControlDefault(int32_t index, VARIANTARG& item) noexcept {
  return Get_Item(index, item);
}

HRESULT TvdComStrings::Set_ControlDefault(int32_t index, const VARIANTARG& item) noexcept {
  return Set_Item(index, item);
}

HRESULT TvdComStrings::Count(int32_t& count) noexcept {
  return safecall([&] { count = strings_->Count(); });
}

HRESULT TvdComStrings::Get_Item(int32_t index, VARIANTARG& item) noexcept {
  return safecall([&] {
    OleVariant value(std::u16string_view(strings_->Get(index)));
    vdVariantClear(item);
    // The content is handed over bit by bit, and value is then reset without being cleared;
    // otherwise its destructor would free the string that item now owns. A bad index raises
    // earlier and leaves item unchanged.
    item = value.get();
    VariantInit(value.get());
  });
}

HRESULT TvdComStrings::Set_Item(int32_t index, const VARIANTARG& item) noexcept {
  return safecall([&] { strings_->Put(index, variantText(item)); });
}

HRESULT TvdComStrings::Remove(int32_t index) noexcept {
  return safecall([&] { strings_->Delete(index); });
}

HRESULT TvdComStrings::Clear() noexcept {
  return safecall([&] { strings_->Clear(); });
}

HRESULT TvdComStrings::Add(const VARIANTARG& item, int32_t& index) noexcept {
  return safecall([&] { index = strings_->Add(variantText(item)); });
}

HRESULT TvdComStrings::_NewEnum(IntfPtr<IUnknown>& enumerator) noexcept {
  enumerator.reset();
  return S_OK;
}

IntfPtr<ITypeInfo> vdStdVCLStringsTypeInfo() {
  // Built once, on the first call, and shared from then on; initialisation of a local static is
  // thread-safe. Getter and setter of one property are two entries with the same identifier, told
  // apart by their flags. The handlers get their arguments in the declared order, so args[0] is
  // Index and args[1] is Value.
  static const IntfPtr<ITypeInfo> info = [] {
    using Args = std::vector<VARIANTARG*>;
    auto index = [](Args& args, int32_t& value) { return readInt32(*args[0], value); };
    auto getItem = [index](IUnknown* object, Args& args, VARIANTARG* result) -> HRESULT {
      int32_t i = 0;
      if (!index(args, i)) return DISP_E_TYPEMISMATCH;
      VARIANTARG item;
      const HRESULT code = stringsOf(object)->Get_Item(i, item);
      if (result != nullptr) {
        // The item's text passes to the caller's variant without a copy. If no result is wanted it
        // has to be cleared here, or the string would leak.
        vdVariantClear(*result);
        *result = item;
      } else {
        vdVariantClear(item);
      }
      return code;
    };
    auto setItem = [index](IUnknown* object, Args& args, VARIANTARG*) -> HRESULT {
      int32_t i = 0;
      if (!index(args, i)) return DISP_E_TYPEMISMATCH;
      return stringsOf(object)->Set_Item(i, *args[1]);
    };
    // The identifiers are what late-bound clients call by, so existing numbers must stay as they
    // are.
    std::vector<TvdTypeMember> members = {
        {u"ControlDefault", DISPID_VALUE, DISPATCH_PROPERTYGET, {u"Index"}, getItem},
        {u"ControlDefault", DISPID_VALUE, DISPATCH_PROPERTYPUT, {u"Index", u"Value"}, setItem},
        {u"Count", 1, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {},
         [](IUnknown* object, Args&, VARIANTARG* result) -> HRESULT {
           int32_t count = 0;
           const HRESULT code = stringsOf(object)->Count(count);
           if (result != nullptr && Succeeded(code)) {
             vdVariantClear(*result);
             result->vt = VT_I4;
             result->lVal = count;
           }
           return code;
         }},
        {u"Item", 2, DISPATCH_PROPERTYGET, {u"Index"}, getItem},
        {u"Item", 2, DISPATCH_PROPERTYPUT, {u"Index", u"Value"}, setItem},
        {u"Remove", 3, DISPATCH_METHOD, {u"Index"},
         [index](IUnknown* object, Args& args, VARIANTARG*) -> HRESULT {
           int32_t i = 0;
           if (!index(args, i)) return DISP_E_TYPEMISMATCH;
           return stringsOf(object)->Remove(i);
         }},
        {u"Clear", 4, DISPATCH_METHOD, {},
         [](IUnknown* object, Args&, VARIANTARG*) -> HRESULT { return stringsOf(object)->Clear(); }},
        {u"Add", 5, DISPATCH_METHOD, {u"Item"},
         [](IUnknown* object, Args& args, VARIANTARG* result) -> HRESULT {
           int32_t added = -1;
           const HRESULT code = stringsOf(object)->Add(*args[0], added);
           if (result != nullptr && Succeeded(code)) {
             vdVariantClear(*result);
             result->vt = VT_I4;
             result->lVal = added;
           }
           return code;
         }},
        {u"_NewEnum", DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {},
         [](IUnknown* object, Args&, VARIANTARG*) -> HRESULT {
           IntfPtr<IUnknown> enumerator;
           return stringsOf(object)->_NewEnum(enumerator);
         }},
    };
    return vdCreateTypeInfo(IStrings::IID, u"IStrings", std::move(members));
  }();
  return info;
}

// ---- Module start and end --------------------------------------------------------------------------------
namespace {
std::mutex& startLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
bool comObjStarted = false;
}  // namespace

// Repeated calls do nothing, so an explicit start and the one made by the static object below can
// coexist.
void vdComObjStart() {
  std::lock_guard guard(startLock());
  if (comObjStarted) return;
  comObjStarted = true;
  vdRegisterTypeInfo(LIBID_StdVCL, vdStdVCLStringsTypeInfo());
  auto* releaser = new TvdComObjReleaser;
  // This reference is the module's own and keeps the releaser alive until vdComObjStop gives it
  // back. The pointer is published only afterwards, so other threads never see a releaser without
  // it.
  releaser->_AddRef();
  releaserSlot.store(releaser);
}

void vdComObjStop() {
  std::lock_guard guard(startLock());
  if (!comObjStarted) return;
  comObjStarted = false;
  // The slot is emptied before the queue is drained, so objects released by the destructors that
  // now run are destroyed on the spot. startLock is still held, so such a destructor must not call
  // vdComObjStart or vdComObjStop.
  TvdComObjReleaser* releaser = releaserSlot.exchange(nullptr);
  if (releaser != nullptr) {
    releaser->ReleaseAll();
    releaser->_Release();
  }
  TvdAutoIntfObjectInfoList::Instance().Clear();
}

namespace {
// Ties start and stop to the construction and destruction of static objects. After an explicit
// vdComObjStop the destructor finds the flag down and does nothing.
struct ComObjModule {
  ComObjModule() { vdComObjStart(); }
  ~ComObjModule() { vdComObjStop(); }
} comObjModule;
}  // namespace

}  // namespace vd

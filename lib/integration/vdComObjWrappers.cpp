/*
 * Puts an automation object in front of a target: calls and interface queries are tried on the
 * wrapper first and passed to the target when the wrapper does not answer them. Interface results
 * of dispatch ids registered with AddResultWrapping go through WrapResult on the way back, in a
 * raw variant (InvokeTarget) or in a typed place (WrapCallResult). Both look the id up in the same
 * list, so a registration affects only later calls. TvdIDispatchWrapper uses a target fixed at
 * construction.
 */
#include "lib/integration/vdComObjWrappers.h"

#include "lib/integration/vdAPIExceptions.h"

namespace vd {

// Forwards the call and then replaces an interface result if its dispatch id is registered. A
// failed call, or one whose caller wants no result, returns before any wrapping.
HRESULT TvdIDispatchCustomWrapper::InvokeTarget(IDispatch* target, int32_t dispId, const TGUID& iid, uint32_t lcid,
                                                uint16_t flags, DISPPARAMS* params, VARIANTARG* result,
                                                EXCEPINFO* excepInfo, uint32_t* argErr) {
  if (target == nullptr) return E_FAIL;
  const HRESULT code = target->Invoke(dispId, iid, lcid, flags, params, result, excepInfo, argErr);
  if (Failed(code) || result == nullptr) return code;
  const TvdResultWrapping* wrapping = FindResultWrapping(dispId);
  if (wrapping == nullptr) return code;
  const VARTYPE vt = result->vt;
  // The exact comparison leaves by-reference interfaces alone, since their VT_BYREF bit makes vt
  // differ.
  if ((vt != VT_UNKNOWN && vt != VT_DISPATCH) || result->punkVal == nullptr) return code;
  IntfPtr<IUnknown> wrapped;
  const HRESULT wrapCode = WrapResult(unknownOf(result->punkVal), wrapping->iid, wrapped);
  if (Failed(wrapCode)) return wrapCode;
  if (wrapped) {
    // Clearing comes first because it releases the interface held by the variant, which the
    // assignment below would otherwise lose.
    vdVariantClear(*result);
    result->vt = dynamic_cast<IDispatch*>(wrapped.get()) != nullptr ? VT_DISPATCH : VT_UNKNOWN;
    result->punkVal = vt == VT_DISPATCH && result->vt == VT_DISPATCH
                          ? static_cast<IInterface*>(dynamic_cast<IDispatch*>(wrapped.get()))
                          : static_cast<IInterface*>(wrapped.get());
    // The variant needs a reference of its own; the one in `wrapped` is released on return.
    result->punkVal->_AddRef();
  }
  return code;
}

HRESULT TvdIDispatchCustomWrapper::QueryTarget(const TGUID& iid, IUnknown** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  IntfPtr<IDispatch> target;
  GetTarget(target);
  if (!target) return E_NOINTERFACE;
  return target->QueryInterface(iid, object);
}

void TvdIDispatchCustomWrapper::CheckResult(HRESULT code) { vdOleCheck(code); }

// A null interface gives S_FALSE, a success code with `wrapped` empty, so callers have to test
// both the code and the pointer.
HRESULT TvdIDispatchCustomWrapper::WrapResult(IUnknown* intf, const TGUID& iid, IntfPtr<IUnknown>& wrapped) {
  wrapped.reset();
  if (intf == nullptr) return S_FALSE;
  return QueryUnknown(intf, iid, wrapped);
}

void TvdIDispatchCustomWrapper::CallChecked(int32_t dispId, const TvdArgList& args, const TTypeInfo& resultType,
                                            void* result) {
  CheckResult(Call(dispId, args, resultType, result));
}

void TvdIDispatchCustomWrapper::GetProperty(int32_t dispId, void* result, const TTypeInfo& resultType) {
  CheckResult(CallNoArgs(dispId, resultType, result));
}

void TvdIDispatchCustomWrapper::GetInterfaceProperty(int32_t dispId, const TGUID& iid, IntfPtr<IUnknown>& intf) {
  CheckResult(GetInterfacePropertyEx(dispId, {}, intf, iid));
}

// Fetches the value as a plain interface and lets WrapResult turn it into the one named by `iid`.
// `intf` is emptied first, so a failed call leaves no old interface in it.
HRESULT TvdIDispatchCustomWrapper::GetInterfacePropertyEx(int32_t dispId, const TvdArgList& args,
                                                          IntfPtr<IUnknown>& intf, const TGUID& iid) {
  intf.reset();
  IntfPtr<IUnknown> value;
  const HRESULT code = Call(dispId, args, TypeInfoIInterface(), &value);
  if (Failed(code)) return code;
  const HRESULT wrapCode = WrapResult(value.get(), iid, intf);
  // A success code from wrapping, such as S_FALSE for a null property, is dropped in favour of the
  // call's own code.
  return Failed(wrapCode) ? wrapCode : code;
}

void TvdIDispatchCustomWrapper::AddResultWrapping(int32_t dispId, const TGUID& iid) {
  wrappings_.push_back(TvdResultWrapping{dispId, iid});
}

// Searches from the newest entry back, so the last registration wins: after adding id 5 with one
// iid and then with another, the second is found. Null means the result is passed on unwrapped.
const TvdResultWrapping* TvdIDispatchCustomWrapper::FindResultWrapping(int32_t dispId) const {
  for (auto it = wrappings_.rbegin(); it != wrappings_.rend(); ++it)
    if (it->dispId == dispId) return &*it;
  return nullptr;
}

// Only E_NOINTERFACE leads to the target; other failures are returned as they are. An interface
// found there comes from the target's own QueryInterface, not from the wrapper.
HRESULT TvdIDispatchCustomWrapper::QueryInterfaceInternal(const TGUID& iid, IUnknown** object) {
  const HRESULT code = TvdAutoIntfObject::QueryInterfaceInternal(iid, object);
  if (code != E_NOINTERFACE) return code;
  return QueryTarget(iid, object);
}

// Exceptions must not cross the dispatch boundary, and with noexcept an escaping one would end the
// process, so both handlers turn them into an HRESULT.
HRESULT TvdIDispatchCustomWrapper::DoInvoke(int32_t dispId, const TGUID& iid, uint32_t lcid, uint16_t flags,
                                            DISPPARAMS* params, VARIANTARG* result, EXCEPINFO* excepInfo,
                                            uint32_t* argErr) noexcept {
  try {
    const HRESULT own = DoInvokeOwn(dispId, iid, lcid, flags, params, result, excepInfo, argErr);
    // Any failure code, not just an unknown member, sends the call on, and the target's answer
    // then replaces it.
    if (Succeeded(own)) return own;
    IntfPtr<IDispatch> target;
    GetTarget(target);
    return InvokeTarget(target.get(), dispId, iid, lcid, flags, params, result, excepInfo, argErr);
  } catch (const std::exception& e) {
    return SafeCallException(&e);
  } catch (...) {
    return SafeCallException(nullptr);
  }
}

// The qualified name calls the base implementation directly; an unqualified call would re-enter
// DoInvoke and recurse.
HRESULT TvdIDispatchCustomWrapper::DoInvokeOwn(int32_t dispId, const TGUID& iid, uint32_t lcid, uint16_t flags,
                                               DISPPARAMS* params, VARIANTARG* result, EXCEPINFO* excepInfo,
                                               uint32_t* argErr) {
  return TvdAutoIntfObject::DoInvoke(dispId, iid, lcid, flags, params, result, excepInfo, argErr);
}

// Handles typed places, where the pointer type behind `place` depends on the description, so each
// branch casts to its own IntfPtr. Unlike in InvokeTarget, a failed wrapping is not reported and
// the unwrapped interface stays in place.
void TvdIDispatchCustomWrapper::WrapCallResult(int32_t dispId, const TTypeInfo& placeType, void* place) {
  const TvdResultWrapping* wrapping = FindResultWrapping(dispId);
  if (wrapping == nullptr || placeType.Kind != tkInterface) return;
  if (&placeType == &TypeInfoIDispatch() || placeType.Name == "IDispatch") {
    auto& slot = *static_cast<IntfPtr<IDispatch>*>(place);
    IntfPtr<IUnknown> wrapped;
    if (slot && Succeeded(WrapResult(slot.get(), wrapping->iid, wrapped)) && wrapped)
      slot = IntfPtr<IDispatch>(dynamic_cast<IDispatch*>(wrapped.get()));
  } else {
    auto& slot = *static_cast<IntfPtr<IUnknown>*>(place);
    IntfPtr<IUnknown> wrapped;
    if (slot && Succeeded(WrapResult(slot.get(), wrapping->iid, wrapped)) && wrapped) slot = wrapped;
  }
}

// A null dispatch is refused here, so a constructed wrapper starts with a target.
TvdIDispatchWrapper::TvdIDispatchWrapper(const IntfPtr<IDispatch>& dispatch) : target_(dispatch) {
  if (!dispatch) throw EvdComObjException(SInvalidDispParameter);
}

// Adds a reference beyond the one `target_` holds, so it has to be balanced by ReleaseTarget; a
// surplus release would take away the wrapper's own. Both answer -1 without a target.
int32_t TvdIDispatchWrapper::AddRefTarget() { return target_ ? target_->_AddRef() : -1; }

int32_t TvdIDispatchWrapper::ReleaseTarget() { return target_ ? target_->_Release() : -1; }

}  // namespace vd

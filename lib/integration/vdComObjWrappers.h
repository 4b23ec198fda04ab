// Dispatch wrappers: automation objects that stand in front of another object's IDispatch, answer its
// interfaces and members as well as their own, may wrap interfaces that come back from its members, and
// call it late-bound with checked results. Wrap a server's dispatch in a TvdIDispatchWrapper subclass to call
// it by dispatch identifiers.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/integration/vdComObj.h"

namespace vd {

inline constexpr const char* SInvalidDispParameter = "Invalid 'disp' parameter.";

// A member whose interface results are wrapped as the given interface.
struct TvdResultWrapping {
  int32_t dispId = 0;
  TGUID iid;
};

class TvdIDispatchCustomWrapper : public TvdAutoIntfObject {
 public:
  using TvdAutoIntfObject::TvdAutoIntfObject;

  // The wrapped dispatch's AddRef and Release (-1 without one), whether one is wrapped, and dropping it.
  virtual int32_t AddRefTarget() = 0;
  virtual bool HasTarget() = 0;
  virtual int32_t ReleaseTarget() = 0;
  virtual void ClearTarget() = 0;
  // The target's Invoke (E_FAIL without a target), then an interface result wrapped by the member's record.
  HRESULT InvokeTarget(IDispatch* target, int32_t dispId, const TGUID& iid, uint32_t lcid, uint16_t flags,
                       DISPPARAMS* params, VARIANTARG* result, EXCEPINFO* excepInfo, uint32_t* argErr) override;
  // Asks the target (E_NOINTERFACE without one).
  virtual HRESULT QueryTarget(const TGUID& iid, IUnknown** object);
  // vdOleCheck.
  virtual void CheckResult(HRESULT code);
  // The interface as the identified one (its QueryInterface); 1 (S_FALSE) and nil without an interface.
  virtual HRESULT WrapResult(IUnknown* intf, const TGUID& iid, IntfPtr<IUnknown>& wrapped);

  // Late-bound calls whose result code goes to CheckResult.
  void CallChecked(int32_t dispId, const TvdArgList& args, const TTypeInfo& resultType, void* result);
  void GetProperty(int32_t dispId, void* result, const TTypeInfo& resultType);
  // The member's value as IInterface, wrapped by WrapResult as the identified interface.
  void GetInterfaceProperty(int32_t dispId, const TGUID& iid, IntfPtr<IUnknown>& intf);
  // The same with arguments and without the check: answers the result code.
  HRESULT GetInterfacePropertyEx(int32_t dispId, const TvdArgList& args, IntfPtr<IUnknown>& intf,
                                 const TGUID& iid);

 protected:
  // Results of that member that are interfaces are wrapped as iid; the last record for a member counts.
  void AddResultWrapping(int32_t dispId, const TGUID& iid);
  const TvdResultWrapping* FindResultWrapping(int32_t dispId) const;
  // The object's own interfaces first, then the target's.
  HRESULT QueryInterfaceInternal(const TGUID& iid, IUnknown** object) override;
  // The object's own answer first, then the target's Invoke with result wrapping.
  HRESULT DoInvoke(int32_t dispId, const TGUID& iid, uint32_t lcid, uint16_t flags, DISPPARAMS* params,
                   VARIANTARG* result, EXCEPINFO* excepInfo, uint32_t* argErr) noexcept override;
  // Its own members: DISP_E_MEMBERNOTFOUND unless a subclass answers.
  virtual HRESULT DoInvokeOwn(int32_t dispId, const TGUID& iid, uint32_t lcid, uint16_t flags, DISPPARAMS* params,
                              VARIANTARG* result, EXCEPINFO* excepInfo, uint32_t* argErr);
  void WrapCallResult(int32_t dispId, const TTypeInfo& placeType, void* place) override;

 private:
  std::vector<TvdResultWrapping> wrappings_;
};

class TvdIDispatchWrapper : public TvdIDispatchCustomWrapper {
 public:
  // Raises EvdComObjException "Invalid 'disp' parameter." without a dispatch.
  explicit TvdIDispatchWrapper(const IntfPtr<IDispatch>& dispatch);

  int32_t AddRefTarget() override;
  bool HasTarget() override { return static_cast<bool>(target_); }
  void GetTarget(IntfPtr<IDispatch>& target) override { target = target_; }
  int32_t ReleaseTarget() override;
  void ClearTarget() override { target_.reset(); }

 private:
  IntfPtr<IDispatch> target_;
};

}  // namespace vd

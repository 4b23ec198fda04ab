// The COM exception object on both sides of a call: TvdComException, which a server builds for an exception
// raised in one of its automation objects, TvdComErrorInfo, the thread's error object that carries it to
// the caller, and TvdComExceptionWrapper, the caller's IvdComException over the server's dispatch.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "lib/integration/vdAPIExceptions.h"
#include "lib/integration/vdComObj.h"
#include "lib/integration/vdComObjWrappers.h"

namespace vd {

class TvdComException : public TvdAutoIntfObject, public virtual IvdComException {
 public:
  // Class name, message and code of the exception (the EOleSysError code, E_ABORT for EAbort, else 0; a
  // raised object that is no exception gives an empty name and message); withStack: the current call
  // stack as text lines.
  TvdComException(const std::exception* exception, bool withStack);
  TvdComException(std::u16string className, std::u16string message, int32_t errorCode,
                  std::vector<std::u16string> stack);
  // The class as a TvdComExceptionClass.
  static IntfPtr<IDispatch> Create(const std::exception* exception, bool withStack);

  HRESULT Get_className(std::u16string& value) noexcept override;
  HRESULT Get_errorCode(int32_t& value) noexcept override;
  HRESULT Get_message(std::u16string& value) noexcept override;
  // A TvdComStrings of the stack lines, made when first asked (it needs the StdVCL type library).
  HRESULT Get_stackList(IntfPtr<IStrings>& value) noexcept override;
  HRESULT supportsIID(const VARIANTARG& iid, bool& value) noexcept override;

  const std::vector<std::u16string>& StackLines() const { return stack_; }

 protected:
  bool ImplementsInterface(const TGUID& iid) override;
  void GetMembers(IntfPtr<IvdIDispatchMembersList>& members) override;
  // The five members by identifier; DISP_E_MEMBERNOTFOUND for others.
  HRESULT DoInvoke(int32_t dispId, const TGUID& iid, uint32_t lcid, uint16_t flags, DISPPARAMS* params,
                   VARIANTARG* result, EXCEPINFO* excepInfo, uint32_t* argErr) noexcept override;

 private:
  std::u16string className_;
  std::u16string message_;
  int32_t errorCode_ = 0;
  std::vector<std::u16string> stack_;
  IntfPtr<IStrings> stackList_;
};

// The thread's error object for a COM exception: its own description, GUID, help and source, and every
// other interface answered by the COM exception object it holds, so that the caller can ask the error
// information itself for IvdComException.
class TvdComErrorInfo : public TInterfacedObject, public virtual IErrorInfo, public virtual ICreateErrorInfo {
 public:
  explicit TvdComErrorInfo(const IntfPtr<IDispatch>& comException);
  HRESULT QueryInterface(const TGUID& iid, IUnknown** object) noexcept override;
  HRESULT GetGUID(TGUID& guid) noexcept override;
  HRESULT GetSource(std::u16string& source) noexcept override;
  HRESULT GetDescription(std::u16string& description) noexcept override;
  HRESULT GetHelpFile(std::u16string& helpFile) noexcept override;
  HRESULT GetHelpContext(uint32_t& helpContext) noexcept override;
  HRESULT SetGUID(const TGUID& guid) noexcept override;
  HRESULT SetSource(const std::u16string& source) noexcept override;
  HRESULT SetDescription(const std::u16string& description) noexcept override;
  HRESULT SetHelpFile(const std::u16string& helpFile) noexcept override;
  HRESULT SetHelpContext(uint32_t helpContext) noexcept override;
  const IntfPtr<IDispatch>& ComException() const { return comException_; }

 private:
  IntfPtr<IDispatch> comException_;
  TGUID guid_;
  std::u16string source_, description_, helpFile_;
  uint32_t helpContext_ = 0;
};

// The caller's IvdComException over the server's dispatch: every member a late-bound call by its identifier.
class TvdComExceptionWrapper : public TvdIDispatchWrapper, public virtual IvdComException {
 public:
  using TvdIDispatchWrapper::TvdIDispatchWrapper;
  HRESULT Get_className(std::u16string& value) noexcept override;
  HRESULT Get_errorCode(int32_t& value) noexcept override;
  HRESULT Get_message(std::u16string& value) noexcept override;
  HRESULT Get_stackList(IntfPtr<IStrings>& value) noexcept override;
  HRESULT supportsIID(const VARIANTARG& iid, bool& value) noexcept override;

 protected:
  bool ImplementsInterface(const TGUID& iid) override;
};

// Wraps a server's COM exception dispatch; nil gives nil.
IntfPtr<IvdComException> wrapIvdComException(const IntfPtr<IDispatch>& dispatch);

}  // namespace vd

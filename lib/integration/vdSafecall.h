// The error translation across COM calls. Caller's side: a failed result (vdOleCheck, a call with automatic
// error checking, a late-bound call) becomes the server's own exception class when the server sent a COM
// exception object of a class linked here, EvdComException for other classes, else a class chosen by the
// code. Server's side: an exception raised in an automation object becomes a COM exception object in the
// thread's error information. Installed when the program starts (vdSafecallStart), for both sides.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "lib/common/vdExceptions.h"
#include "lib/integration/vdAPIExceptions.h"
#include "lib/integration/vdComObj.h"

namespace vd {

// The run time's and class library's standard exceptions that the base library does not declare.
VD_DECLARE_EXCEPTION(EFilerError, EStreamError);
VD_DECLARE_EXCEPTION(EClassNotFound, EFilerError);
VD_DECLARE_EXCEPTION(EMethodNotFound, EFilerError);
VD_DECLARE_EXCEPTION(EInvalidImage, EFilerError);
VD_DECLARE_EXCEPTION(EResNotFound, Exception);
VD_DECLARE_EXCEPTION(EBitsError, Exception);
VD_DECLARE_EXCEPTION(EParserError, Exception);
VD_DECLARE_EXCEPTION(EOutOfResources, EOutOfMemory);
VD_DECLARE_EXCEPTION(EInvalidCast, Exception);
VD_DECLARE_EXCEPTION(EHeapException, Exception);
VD_DECLARE_EXCEPTION(EAbstractError, Exception);

inline constexpr const char* SOperationAborted = "Operation aborted in module %s at %x.";

// Receives the translated exception instead of its being raised.
using TvdRaiseProc = std::function<void(std::exception_ptr exception)>;

// The translation with no raise procedure: raises for every code but 0 and 1. The second form is the run
// time's handler of failed automatic error checks, the third the handler of vdOleCheck.
void vdSafeCallError(HRESULT code, const EXCEPINFO* errorRecord, const void* address);
void vdSafeCallError(HRESULT code, const void* address);
void vdSafeCallError(HRESULT code);
// The translation: returns for 0 and 1; otherwise raises (or hands to `raise`) the translated exception.
// errorRecord stands in for the thread's error information when there is none.
void vdSafeCallErrorInternal(HRESULT code, const EXCEPINFO* errorRecord, const void* address,
                             const TvdRaiseProc* raise);

// A translated exception holds the COM exception object it was made from, for as long as it lives.
class IvdLinkedComException {
 public:
  virtual ~IvdLinkedComException() = default;
  virtual IntfPtr<IvdComException> LinkedComException() const = 0;
};
template <class E>
class TvdLinkedComException : public E, public IvdLinkedComException {
 public:
  TvdLinkedComException(const std::string& message, IntfPtr<IvdComException> comException)
      : E(message), comException_(std::move(comException)) {}
  IntfPtr<IvdComException> LinkedComException() const override { return comException_; }

 private:
  IntfPtr<IvdComException> comException_;
};
// The COM exception object behind a translated exception; nil for others.
IntfPtr<IvdComException> vdGetLinkedComException(const std::exception& exception);

// Makes the exception of a linked class with the message, linked to the COM exception object.
using TvdLinkedExceptionFactory = std::exception_ptr (*)(const std::string& message,
                                                          const IntfPtr<IvdComException>& comException);
// Links a class under its name (the linked classes are looked up ignoring case); a later link of the same
// name replaces the earlier one.
void vdAddLinkedComExceptionClass(const std::string& className, TvdLinkedExceptionFactory factory);
template <class E>
void vdAddLinkedComExceptionClass() {
  vdAddLinkedComExceptionClass(vdExceptionClassName(E(std::string())),
                               [](const std::string& message, const IntfPtr<IvdComException>& comException) {
                                 return std::make_exception_ptr(TvdLinkedComException<E>(message, comException));
                               });
}
// A new exception of the linked class the COM exception object names, with its message; nil when the class
// is not linked.
std::exception_ptr vdGetTranslatedException(const IntfPtr<IvdComException>& comException);

// Asks the object for IServiceProvider and that for the service; E_INVALIDARG without an object.
HRESULT vdQueryService(IUnknown* object, const TGUID& service, const TGUID& iid, IntfPtr<IUnknown>& intf);

// The server's side: publishes the exception (nil: a raised object that is no exception) as the thread's
// error information and answers the result code. result: an integer result code chosen by the object, or
// empty.
HRESULT vdHandleSafeCallException(const std::exception* exception, const void* address,
                                  TvdComExceptionClass comExceptionClass, const std::u16string& helpFile,
                                  const std::u16string& source, const TGUID& iid, const VARIANTARG& result);
// The object's choice of COM exception class; TvdComException's when the choice raises.
TvdComExceptionClass vdGetComExceptionClass(TvdAutoIntfObject* object, const std::exception* exception);

// The call by dispatch identifier with the translation: as the run time's, but a failure raises the
// translated exception (DISP_E_EXCEPTION with the returned exception information).
void vdDispCallByID(OleVariant* result, IDispatch* dispatch, const TvdDispDesc& desc,
                    const std::vector<OleVariant>& args);

// Installs the translation (handler of automatic error checks and of vdOleCheck, the run time's call by
// dispatch identifier: vdDispCallByID, and the automation objects' server side: vdHandleSafeCallException
// with the object's class and interface) and links the standard classes; the end puts the previous handlers
// back. Both run by themselves when the program starts and ends.
void vdSafecallStart();
void vdSafecallStop();

}  // namespace vd

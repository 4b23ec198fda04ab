// The exceptions of COM calls: the COM exception carried across the boundary (EvdComException with its
// IvdComException object), the classes the error translation picks by result code, and the automation
// framework's own error; the class library's EOleException is in vdOleErrors.h. Raised by the translation
// (vdSafecall) and caught by whoever makes COM calls.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdOle.h"
#include "lib/integration/vdComBase.h"
#include "lib/integration/vdOleErrors.h"

namespace vd {

// The COM exception object a server publishes for an exception raised inside one of its automation objects.
class IvdComException : public virtual IDispatch {
 public:
  static inline const TGUID IID = {0x86AAA762, 0x9FD6, 0x4299, {0xBB, 0xE7, 0x34, 0xD4, 0x1A, 0x52, 0x57, 0x76}};
  virtual HRESULT Get_className(std::u16string& value) noexcept = 0;
  virtual HRESULT Get_errorCode(int32_t& value) noexcept = 0;
  virtual HRESULT Get_message(std::u16string& value) noexcept = 0;
  // The call stack of the raise, one frame a line.
  virtual HRESULT Get_stackList(IntfPtr<IStrings>& value) noexcept = 0;
  // Whether the exception object answers the interface whose identifier the byte array holds; E_INVALIDARG
  // without an identifier.
  virtual HRESULT supportsIID(const VARIANTARG& iid, bool& value) noexcept = 0;
};
inline constexpr int32_t DISPID_vdComException_className = 1001;
inline constexpr int32_t DISPID_vdComException_errorCode = 1002;
inline constexpr int32_t DISPID_vdComException_message = 1003;
inline constexpr int32_t DISPID_vdComException_stackList = 1004;
inline constexpr int32_t DISPID_vdComException_supportsIID = 1005;

// A server's exception of a class this program does not link: message and code are the COM exception
// object's "message" and "errorCode"; without an object, an empty message and E_UNEXPECTED. Holds the
// object, so that a server passing it on hands the innermost one to its own caller.
class EvdComException : public EOleException {
 public:
  explicit EvdComException(const IntfPtr<IvdComException>& comException);
  const IntfPtr<IvdComException>& ComException() const { return comException_; }

 private:
  EvdComException(const IntfPtr<IvdComException>& comException, const std::u16string& message, HRESULT code);
  IntfPtr<IvdComException> comException_;
};

// Errors of the automation framework itself (bad argument lists, results of the wrong type).
VD_DECLARE_EXCEPTION(EvdComObjException, Exception);

#define VD_DECLARE_OLE_ERROR(Name)                                                            \
  class Name : public EOleSysErrorWithText {                                                  \
   public:                                                                                    \
    Name(const std::string& message, HRESULT errorCode, uint32_t helpContext = 0)             \
        : EOleSysErrorWithText(message, errorCode, helpContext, #Name) {}                     \
  }
VD_DECLARE_OLE_ERROR(EOleCatastrophicException);          // E_UNEXPECTED
VD_DECLARE_OLE_ERROR(EOleNotImplementedException);        // E_NOTIMPL
VD_DECLARE_OLE_ERROR(EOleOperationUnavailableException);  // MK_E_UNAVAILABLE
VD_DECLARE_OLE_ERROR(EOleRPCFailedExcception);            // RPC_S_CALL_FAILED
VD_DECLARE_OLE_ERROR(EOleRPCServerUnavailableException);  // RPC_S_SERVER_UNAVAILABLE
VD_DECLARE_OLE_ERROR(EOleOutgoingDispatchException);      // RPC_E_CANTCALLOUT_ININPUTSYNCCALL
#undef VD_DECLARE_OLE_ERROR

// The name of an exception's class as it travels across COM: the system's own classes give theirs, others
// their type name without namespaces.
std::string vdExceptionClassName(const std::exception& exception);

}  // namespace vd

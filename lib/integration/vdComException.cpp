/*
 * Carries an exception raised in a server's automation object across a COM call and lets the
 * caller read it as properties. On the server side, TvdComException fixes class name, message,
 * code and optional stack when it is built, and late-bound calls reach it in DoInvoke by
 * identifier. TvdComErrorInfo is the error object and passes queries for interfaces it lacks to
 * the exception it holds. On the caller's side, TvdComExceptionWrapper turns each property back
 * into a dispatch call, so both sides must agree on the member identifiers.
 */
#include "lib/integration/vdComException.h"

#include <typeinfo>

#include "lib/integration/vdStackTrace.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

std::u16string wide(const std::string& utf8) { return platform::toWide(utf8, platform::CP_UTF8); }

// The tests are dynamic casts, so derived classes match too: a subclass of EOleSysError hands over
// its own code, while a std::runtime_error falls through to 0, the same answer as for null.
int32_t exceptionCode(const std::exception* exception) {
  if (exception == nullptr) return 0;
  if (dynamic_cast<const EAbort*>(exception) != nullptr) return E_ABORT;
  if (const auto* ole = dynamic_cast<const EOleSysError*>(exception)) return ole->ErrorCode();
  return 0;
}

std::vector<std::u16string> currentStack() {
  std::vector<std::u16string> lines;
  // Leave out the frames of this module's own making of the exception object.
  for (const TStackFrame& frame : captureStack(3)) lines.push_back(wide(formatStackFrame(frame)));
  return lines;
}

// A null result means the caller wants no value. The old content is cleared before the new type is
// written, or whatever it owned would be lost; the fresh BSTR then belongs to the variant.
void setString(VARIANTARG* result, const std::u16string& text) {
  if (result == nullptr) return;
  vdVariantClear(*result);
  result->vt = VT_BSTR;
  result->bstrVal = SysAllocString(text);
}

}  // namespace

// ---- The server's COM exception object -------------------------------------------------------------------
TvdComException::TvdComException(const std::exception* exception, bool withStack)
    : className_(exception != nullptr ? wide(vdExceptionClassName(*exception)) : std::u16string()),
      message_(exception != nullptr ? wide(exception->what()) : std::u16string()),
      errorCode_(exceptionCode(exception)) {
  if (withStack) stack_ = currentStack();
}

TvdComException::TvdComException(std::u16string className, std::u16string message, int32_t errorCode,
                                 std::vector<std::u16string> stack)
    : className_(std::move(className)), message_(std::move(message)), errorCode_(errorCode), stack_(std::move(stack)) {}

IntfPtr<IDispatch> TvdComException::Create(const std::exception* exception, bool withStack) {
  return vdNewAutoObject<TvdComException>(exception, withStack);
}

bool TvdComException::ImplementsInterface(const TGUID& iid) {
  return IsEqualGUID(iid, IvdComException::IID) || TvdAutoIntfObject::ImplementsInterface(iid);
}

// Called from the base's AfterConstruction. No type library is passed to the base, so name lookups
// end in this table and calls end in DoInvoke; a member added here needs a case there under the
// same identifier.
void TvdComException::GetMembers(IntfPtr<IvdIDispatchMembersList>& members) {
  members = IntfPtr<IvdIDispatchMembersList>(new TvdIDispatchImplementationMembers({
      {"className", DISPID_vdComException_className},
      {"errorCode", DISPID_vdComException_errorCode},
      {"message", DISPID_vdComException_message},
      {"stackList", DISPID_vdComException_stackList},
      {"supportsIID", DISPID_vdComException_supportsIID},
  }));
}

HRESULT TvdComException::Get_className(std::u16string& value) noexcept {
  return safecall([&] { value = className_; });
}

HRESULT TvdComException::Get_errorCode(int32_t& value) noexcept {
  value = errorCode_;
  return S_OK;
}

HRESULT TvdComException::Get_message(std::u16string& value) noexcept {
  return safecall([&] { value = message_; });
}

HRESULT TvdComException::Get_stackList(IntfPtr<IStrings>& value) noexcept {
  return safecall([&] {
    if (!stackList_) {
      // stackList_ is set only after the last line was added, so a failure halfway leaves it empty
      // and the next request starts again. Later callers get the same list object; changes to it
      // do not reach stack_.
      IntfPtr<TvdComStrings> lines = vdNewAutoObject<TvdComStrings>();
      for (const auto& line : stack_) lines->Strings()->Add(line);
      stackList_ = lines;
    }
    value = stackList_;
  });
}

HRESULT TvdComException::supportsIID(const VARIANTARG& iid, bool& value) noexcept {
  // Set before the checks, so value is false on each failing path. The reference obtained by the
  // test query is dropped together with answer.
  value = false;
  TGUID guid;
  if (Failed(vdTranslateVarArgToGUID(iid, guid))) return E_INVALIDARG;
  IntfPtr<IUnknown> answer;
  if (Failed(QueryUnknown(static_cast<IUnknown*>(this), guid, answer))) return E_NOINTERFACE;
  value = true;
  return S_OK;
}

// The flags are not looked at, so className answers a method call just as it answers a property
// read. With a null result the call still runs and the value is dropped.
HRESULT TvdComException::DoInvoke(int32_t dispId, const TGUID&, uint32_t, uint16_t, DISPPARAMS* params,
                                  VARIANTARG* result, EXCEPINFO*, uint32_t*) noexcept {
  try {
    switch (dispId) {
      case DISPID_vdComException_className:
        setString(result, className_);
        return S_OK;
      case DISPID_vdComException_errorCode:
        if (result != nullptr) {
          vdVariantClear(*result);
          result->vt = VT_I4;
          result->lVal = errorCode_;
        }
        return S_OK;
      case DISPID_vdComException_message:
        setString(result, message_);
        return S_OK;
      case DISPID_vdComException_stackList: {
        IntfPtr<IStrings> list;
        const HRESULT code = Get_stackList(list);
        if (Succeeded(code) && result != nullptr) {
          vdVariantClear(*result);
          result->vt = VT_DISPATCH;
          // The variant must point at the object's IDispatch part, hence the inner cast. It also
          // needs a reference of its own, because list gives up its reference at the end of this
          // block.
          result->punkVal = static_cast<IInterface*>(static_cast<IDispatch*>(list.get()));
          result->punkVal->_AddRef();
        }
        return code;
      }
      case DISPID_vdComException_supportsIID: {
        if (params == nullptr || params->cArgs == 0) return E_INVALIDARG;
        // Dispatch arguments are stored last to first, so the first one has the highest index:
        // rgvarg[0] when cArgs is 1, rgvarg[1] when it is 2.
        const VARIANTARG& arg = params->rgvarg[params->cArgs - 1];
        const VARIANTARG& iid = arg.vt == (VT_VARIANT | VT_BYREF) && arg.pvarVal != nullptr ? *arg.pvarVal : arg;
        bool supported = false;
        const HRESULT code = supportsIID(iid, supported);
        if (result != nullptr) {
          vdVariantClear(*result);
          result->vt = VT_BOOL;
          // True in a VT_BOOL is -1, all bits set, not 1. The answer is written for failing codes
          // as well, so E_NOINTERFACE comes together with false.
          result->boolVal = supported ? -1 : 0;
        }
        return code;
      }
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  } catch (const std::exception& e) {
    return SafeCallException(&e);
  } catch (...) {
    return SafeCallException(nullptr);
  }
}

// ---- The thread's error object ---------------------------------------------------------------------------
TvdComErrorInfo::TvdComErrorInfo(const IntfPtr<IDispatch>& comException) : comException_(comException) {}

// Queries for IUnknown and the two error-info interfaces stop here. The rest go to the held COM
// exception, so a pointer got that way belongs to that object and not to this one; with none held,
// they end in E_NOINTERFACE.
HRESULT TvdComErrorInfo::QueryInterface(const TGUID& iid, IUnknown** object) noexcept {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, IUnknown::IID) || IsEqualGUID(iid, IErrorInfo::IID) ||
      IsEqualGUID(iid, ICreateErrorInfo::IID))
    return answerQuery(static_cast<IErrorInfo*>(this), object, true);
  *object = nullptr;
  if (!comException_) return E_NOINTERFACE;
  return comException_->QueryInterface(iid, object);
}

HRESULT TvdComErrorInfo::GetGUID(TGUID& guid) noexcept { return guid = guid_, S_OK; }
HRESULT TvdComErrorInfo::GetSource(std::u16string& source) noexcept { return source = source_, S_OK; }
HRESULT TvdComErrorInfo::GetDescription(std::u16string& text) noexcept { return text = description_, S_OK; }
HRESULT TvdComErrorInfo::GetHelpFile(std::u16string& helpFile) noexcept { return helpFile = helpFile_, S_OK; }
HRESULT TvdComErrorInfo::GetHelpContext(uint32_t& context) noexcept { return context = helpContext_, S_OK; }
HRESULT TvdComErrorInfo::SetGUID(const TGUID& guid) noexcept { return guid_ = guid, S_OK; }
HRESULT TvdComErrorInfo::SetSource(const std::u16string& source) noexcept { return source_ = source, S_OK; }
HRESULT TvdComErrorInfo::SetDescription(const std::u16string& text) noexcept { return description_ = text, S_OK; }
HRESULT TvdComErrorInfo::SetHelpFile(const std::u16string& helpFile) noexcept { return helpFile_ = helpFile, S_OK; }
HRESULT TvdComErrorInfo::SetHelpContext(uint32_t context) noexcept { return helpContext_ = context, S_OK; }

// ---- The caller's wrapper ----------------------------------------------------------------------------------
bool TvdComExceptionWrapper::ImplementsInterface(const TGUID& iid) {
  return IsEqualGUID(iid, IvdComException::IID) || TvdIDispatchWrapper::ImplementsInterface(iid);
}

// The type descriptor tells the call what kind of variable &value points to, so the two must be
// changed together, here and in the reads below.
HRESULT TvdComExceptionWrapper::Get_className(std::u16string& value) noexcept {
  return safecall([&] { CheckResult(CallNoArgs(DISPID_vdComException_className, TypeInfoUnicodeString(), &value)); });
}

HRESULT TvdComExceptionWrapper::Get_errorCode(int32_t& value) noexcept {
  return safecall([&] { CheckResult(CallNoArgs(DISPID_vdComException_errorCode, TypeInfoInteger(), &value)); });
}

HRESULT TvdComExceptionWrapper::Get_message(std::u16string& value) noexcept {
  return safecall([&] { CheckResult(CallNoArgs(DISPID_vdComException_message, TypeInfoUnicodeString(), &value)); });
}

HRESULT TvdComExceptionWrapper::Get_stackList(IntfPtr<IStrings>& value) noexcept {
  return safecall([&] {
    IntfPtr<IUnknown> list;
    GetInterfaceProperty(DISPID_vdComException_stackList, IStrings::IID, list);
    value = IntfPtr<IStrings>(dynamic_cast<IStrings*>(list.get()));
  });
}

HRESULT TvdComExceptionWrapper::supportsIID(const VARIANTARG& iid, bool& value) noexcept {
  value = false;
  TGUID guid;
  if (Failed(vdTranslateVarArgToGUID(iid, guid))) return E_INVALIDARG;
  HRESULT code = S_OK;
  const HRESULT raised = safecall([&] {
    OleVariant bytes;
    vdTranslateGUIDToVarArg(guid, bytes);
    // The server's code is kept aside instead of being raised, as E_NOINTERFACE is its normal way
    // of saying no. raised reports only a failure in making the call, and it takes precedence on
    // return.
    code = Call(DISPID_vdComException_supportsIID, {static_cast<int32_t>(VT_VARIANT), bytes}, TypeInfoBoolean(),
                &value);
  });
  return Failed(raised) ? raised : code;
}

IntfPtr<IvdComException> wrapIvdComException(const IntfPtr<IDispatch>& dispatch) {
  if (!dispatch) return nullptr;
  return vdNewAutoObject<TvdComExceptionWrapper>(dispatch);
}

}  // namespace vd

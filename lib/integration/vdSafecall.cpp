/*
 * Carries errors across COM calls in both directions. On the server's side an exception becomes a
 * failure code plus an error info object set for the thread. On the caller's side the two become
 * an exception again: of the original class when its name is linked, else EvdComException when the
 * server's exception object is there, else a class chosen by the code. A static object at the end
 * installs the handlers when the module starts and puts the earlier ones back when it ends.
 */
#include "lib/integration/vdSafecall.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

#include "lib/common/vdComponents.h"
#include "lib/common/vdInterfaces.h"
#include "lib/common/vdStrUtils.h"
#include "lib/integration/vdComException.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

std::string utf8Text(const std::u16string& text) { return platform::fromWide(text, platform::CP_UTF8); }
std::u16string wideText(const std::string& text) { return platform::toWide(text, platform::CP_UTF8); }

// The linked classes, shared by all threads.
std::mutex& linkedLock() {
  // Allocated once and never freed, like the map below: both can be used by static constructors
  // elsewhere and remain valid while static objects are destroyed at the end.
  static auto* lock = new std::mutex;
  return *lock;
}
std::map<std::string, TvdLinkedExceptionFactory>& linkedClasses() {
  static auto* classes = new std::map<std::string, TvdLinkedExceptionFactory>;
  return *classes;
}

[[noreturn]] void raiseOrHand(std::exception_ptr exception, const TvdRaiseProc* raise) {
  if (raise != nullptr && *raise) {
    (*raise)(exception);
    // A raise procedure that returns has not raised: the translation never returns for an error.
  }
  std::rethrow_exception(exception);
}

[[noreturn]] void abortCall(const void* address, const TvdRaiseProc* raise) {
  // Without a raise procedure no text is composed; with one, the text names the program and the
  // address of the call.
  if (raise == nullptr || !*raise) throw EAbort();
  char text[512];
  std::snprintf(text, sizeof text, SOperationAborted, program_invocation_short_name,
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(address)));
  raiseOrHand(std::make_exception_ptr(EAbort(text)), raise);
}

// Picks the class for a failure code: E_NOTIMPL, for example, gives EOleNotImplementedException.
// Only the default, EOleException, also keeps source and help file.
std::exception_ptr byCode(HRESULT code, const std::string& description, const std::string& source,
                          const std::string& helpFile, uint32_t helpContext) {
  switch (code) {
    case E_NOTIMPL:
      return std::make_exception_ptr(EOleNotImplementedException(description, code, helpContext));
    case E_UNEXPECTED:
      return std::make_exception_ptr(EOleCatastrophicException(description, code, helpContext));
    case RPC_E_CANTCALLOUT_ININPUTSYNCCALL:
      return std::make_exception_ptr(EOleOutgoingDispatchException(description, code, helpContext));
    case MK_E_UNAVAILABLE:
      return std::make_exception_ptr(EOleOperationUnavailableException(description, code, helpContext));
    case HRESULT_RPC_S_SERVER_UNAVAILABLE:
      return std::make_exception_ptr(EOleRPCServerUnavailableException(description, code, helpContext));
    case HRESULT_RPC_S_CALL_FAILED:
      return std::make_exception_ptr(EOleRPCFailedExcception(description, code, helpContext));
    default:
      return std::make_exception_ptr(EOleException(description, code, source, helpFile, helpContext));
  }
}

uint32_t helpContextOf(const std::exception& exception) {
  if (const auto* ole = dynamic_cast<const EOleSysErrorWithText*>(&exception)) return ole->HelpContext();
  return 0;
}

// The COM exception object an EvdComException carries, unwrapped to the server's own object, so that an
// exception passing through several servers keeps the innermost one.
IntfPtr<IDispatch> innermostComException(const EvdComException& exception) {
  const IntfPtr<IvdComException>& carried = exception.ComException();
  if (!carried) return nullptr;
  if (auto* wrapper = dynamic_cast<TvdComExceptionWrapper*>(carried.get())) {
    // The wrapper is asked for the object behind it; when it yields none, the wrapper itself is
    // passed on, so that the exception's information is not lost.
    IntfPtr<IDispatch> target;
    wrapper->GetTarget(target);
    if (target) return target;
  }
  return IntfPtr<IDispatch>(static_cast<IDispatch*>(carried.get()));
}

}  // namespace

// ---- The caller's side -----------------------------------------------------------------------------------
void vdSafeCallError(HRESULT code, const EXCEPINFO* errorRecord, const void* address) {
  vdSafeCallErrorInternal(code, errorRecord, address, nullptr);
}

void vdSafeCallError(HRESULT code, const void* address) { vdSafeCallErrorInternal(code, nullptr, address, nullptr); }

void vdSafeCallError(HRESULT code) {
  // The return address points into the code that called this function, so the report names the
  // failing call and not this helper.
  vdSafeCallErrorInternal(code, nullptr, __builtin_return_address(0), nullptr);
}

// Returns only for S_OK and S_FALSE; for other codes each path ends in a throw. The richest source
// wins: a linked class, then the server's exception object, then the bare code with the texts
// collected here.
void vdSafeCallErrorInternal(HRESULT code, const EXCEPINFO* errorRecord, const void* address,
                             const TvdRaiseProc* raise) {
  if (code == S_OK || code == S_FALSE) return;
  std::u16string source, description, helpFile;
  uint32_t helpContext = 0;
  IntfPtr<IErrorInfo> errorInfo;
  // The thread's error object comes before the caller's record. The record is read only when there
  // is no such object, and with neither the texts stay empty.
  if (GetErrorInfo(0, errorInfo) == S_OK && errorInfo) {
    errorInfo->GetSource(source);
    errorInfo->GetDescription(description);
    errorInfo->GetHelpFile(helpFile);
    errorInfo->GetHelpContext(helpContext);
  } else if (errorRecord != nullptr) {
    source = errorRecord->bstrSource;
    description = errorRecord->bstrDescription;
    helpFile = errorRecord->bstrHelpFile;
    helpContext = errorRecord->dwHelpContext;
  }
  if (errorInfo) {
    // An abort is told apart before the exception object is looked for, and becomes EAbort instead
    // of an OLE error. This needs the error object: without one, E_ABORT goes on to byCode.
    if (code == E_ABORT) abortCall(address, raise);
    IntfPtr<IUnknown> service;
    if (Succeeded(vdQueryService(static_cast<IErrorInfo*>(errorInfo.get()), IvdComException::IID, IDispatch::IID,
                                 service))) {
      IntfPtr<IvdComException> comException =
          wrapIvdComException(IntfPtr<IDispatch>(dynamic_cast<IDispatch*>(service.get())));
      if (comException) {
        int32_t serverCode = 0;
        if (Succeeded(comException->Get_errorCode(serverCode)) && serverCode == E_ABORT) abortCall(address, raise);
        std::exception_ptr translated = vdGetTranslatedException(comException);
        if (!translated) translated = std::make_exception_ptr(EvdComException(comException));
        raiseOrHand(translated, raise);
      }
    }
  }
  raiseOrHand(byCode(code, utf8Text(description), utf8Text(source), utf8Text(helpFile), helpContext), raise);
}

IntfPtr<IvdComException> vdGetLinkedComException(const std::exception& exception) {
  if (const auto* linked = dynamic_cast<const IvdLinkedComException*>(&exception))
    return linked->LinkedComException();
  if (const auto* carried = dynamic_cast<const EvdComException*>(&exception)) return carried->ComException();
  return nullptr;
}

void vdAddLinkedComExceptionClass(const std::string& className, TvdLinkedExceptionFactory factory) {
  if (className.empty() || factory == nullptr) return;
  std::lock_guard guard(linkedLock());
  // Names are stored in lower case, as the look-up expects; adding a name again replaces its
  // factory.
  linkedClasses()[asciiLowerCase(className)] = factory;
}

// Null tells the caller to raise an exception of its own: there was no object, no readable class
// name or no class linked under that name.
std::exception_ptr vdGetTranslatedException(const IntfPtr<IvdComException>& comException) {
  if (!comException) return nullptr;
  std::u16string className;
  if (Failed(comException->Get_className(className))) return nullptr;
  TvdLinkedExceptionFactory factory = nullptr;
  {
    // The lock covers the look-up alone and is released before the factory runs, so a factory may
    // itself link classes without a deadlock.
    std::lock_guard guard(linkedLock());
    auto found = linkedClasses().find(asciiLowerCase(utf8Text(className)));
    if (found != linkedClasses().end()) factory = found->second;
  }
  if (factory == nullptr) return nullptr;
  std::u16string message;
  if (Failed(comException->Get_message(message))) message.clear();
  return factory(utf8Text(message), comException);
}

HRESULT vdQueryService(IUnknown* object, const TGUID& service, const TGUID& iid, IntfPtr<IUnknown>& intf) {
  intf.reset();
  if (object == nullptr) return E_INVALIDARG;
  IntfPtr<IServiceProvider> provider;
  const HRESULT code = QueryIntf<IServiceProvider>(object, provider);
  if (Failed(code)) return code;
  IUnknown* raw = nullptr;
  const HRESULT answer = provider->QueryService(service, iid, &raw);
  if (raw != nullptr) intf = adoptIntf(raw);
  return answer;
}

// ---- The server's side -----------------------------------------------------------------------------------
HRESULT vdHandleSafeCallException(const std::exception* exception, const void*,
                                  TvdComExceptionClass comExceptionClass, const std::u16string& helpFile,
                                  const std::u16string& source, const TGUID& iid, const VARIANTARG& result) {
  // The whole translation runs inside a try block, since an exception must not leave through the
  // COM boundary; a failure in it becomes E_UNEXPECTED.
  try {
    IntfPtr<IDispatch> comException;
    if (exception != nullptr) {
      if (const auto* carried = dynamic_cast<const EvdComException*>(exception)) {
        comException = innermostComException(*carried);
      } else if (comExceptionClass != nullptr) {
        comException = comExceptionClass(exception, true);
      }
    }
    IntfPtr<ICreateErrorInfo> create;
    try {
      // When this object cannot be built, the plain one from CreateErrorInfo takes its place: the
      // description still goes out, the exception object does not.
      create = IntfPtr<ICreateErrorInfo>(new TvdComErrorInfo(comException));
    } catch (...) {
      if (Failed(CreateErrorInfo(create)) || !create) return E_UNEXPECTED;
    }
    IntfPtr<IErrorInfo> errorInfo;
    if (Failed(QueryIntf<IErrorInfo>(static_cast<IUnknown*>(create.get()), errorInfo))) return E_UNEXPECTED;
    create->SetGUID(iid);
    if (!source.empty()) create->SetSource(source);
    if (!helpFile.empty()) create->SetHelpFile(helpFile);
    create->SetDescription(exception != nullptr ? wideText(exception->what()) : std::u16string());
    create->SetHelpContext(exception != nullptr ? helpContextOf(*exception) : 0);

    // The code is chosen in order: an integer in result, a negative code of an EOleSysError, else
    // E_UNEXPECTED. With no integer in result, an EOleSysError with 0x80070005 returns that code;
    // one with code 0 would read as success, so E_UNEXPECTED stays.
    HRESULT code = E_UNEXPECTED;
    int64_t chosen = 0;
    if (varArgToInteger(result, chosen)) {
      code = static_cast<HRESULT>(chosen);
    } else if (const auto* ole = dynamic_cast<const EOleSysError*>(exception); ole != nullptr && ole->ErrorCode() < 0) {
      code = ole->ErrorCode();
    }
    SetErrorInfo(0, errorInfo.get());
    return code;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// Lets the object choose how its exceptions are wrapped. Without an object, without a choice or
// when choosing itself raises, TvdComException::Create is used, so the answer is never null.
TvdComExceptionClass vdGetComExceptionClass(TvdAutoIntfObject* object, const std::exception* exception) {
  if (object == nullptr) return &TvdComException::Create;
  try {
    TvdComExceptionClass chosen = object->GetComExceptionClass(exception);
    return chosen != nullptr ? chosen : &TvdComException::Create;
  } catch (...) {
    return &TvdComException::Create;
  }
}

void vdDispCallByID(OleVariant* result, IDispatch* dispatch, const TvdDispDesc& desc,
                    const std::vector<OleVariant>& args) {
  const void* address = __builtin_return_address(0);
  TvdDispCall call(desc, args);
  const HRESULT code = call.Invoke(dispatch, result);
  if (Succeeded(code)) return;
  // The server filled in an exception record: it is taken out of the call and its texts can go
  // into the error. Other failures are passed on without a record.
  if (code == DISP_E_EXCEPTION) {
    EXCEPINFO record = call.ExcepInfo();
    call.ExcepInfo() = EXCEPINFO{};
    // A record without a failure code must not read as success.
    const HRESULT failure = Failed(record.scode) ? record.scode : DISP_E_EXCEPTION;
    vdSafeCallErrorInternal(failure, &record, address, nullptr);
  }
  vdSafeCallErrorInternal(code, nullptr, address, nullptr);
}

// ---- Module start and end --------------------------------------------------------------------------------
namespace {

std::mutex& safecallStartLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
bool safecallStarted = false;
TSafeCallErrorProc previousSafeCallError = nullptr;
TDispCallByIDProc previousDispCall = nullptr;
TvdSafeCallExceptionHandler previousObjectHandler = nullptr;

// Classes are found by their exact name, apart from case, so a derived class needs a line of its
// own; one that is not linked arrives as EvdComException.
void linkStandardClasses() {
  vdAddLinkedComExceptionClass<EFCreateError>();
  vdAddLinkedComExceptionClass<EFOpenError>();
  vdAddLinkedComExceptionClass<EReadError>();
  vdAddLinkedComExceptionClass<EWriteError>();
  vdAddLinkedComExceptionClass<EClassNotFound>();
  vdAddLinkedComExceptionClass<EMethodNotFound>();
  vdAddLinkedComExceptionClass<EInvalidImage>();
  vdAddLinkedComExceptionClass<EFilerError>();
  vdAddLinkedComExceptionClass<EStreamError>();
  vdAddLinkedComExceptionClass<EResNotFound>();
  vdAddLinkedComExceptionClass<EListError>();
  vdAddLinkedComExceptionClass<EBitsError>();
  vdAddLinkedComExceptionClass<EStringListError>();
  vdAddLinkedComExceptionClass<EComponentError>();
  vdAddLinkedComExceptionClass<EParserError>();
  vdAddLinkedComExceptionClass<EOutOfResources>();
  vdAddLinkedComExceptionClass<EInvalidOperation>();
  vdAddLinkedComExceptionClass<EConvertError>();
  vdAddLinkedComExceptionClass<EInvalidCast>();
  vdAddLinkedComExceptionClass<EInvalidPointer>();
  vdAddLinkedComExceptionClass<EOutOfMemory>();
  vdAddLinkedComExceptionClass<EHeapException>();
  vdAddLinkedComExceptionClass<EAbstractError>();
  vdAddLinkedComExceptionClass<EAbort>();
}

void safeCallErrorHandler(HRESULT code, const void* address) { vdSafeCallError(code, address); }

HRESULT objectExceptionHandler(TvdAutoIntfObject* object, const std::exception* exception, const void* address,
                               const VARIANTARG& result) {
  return vdHandleSafeCallException(exception, address, vdGetComExceptionClass(object, exception), u"", u"",
                                   object->InterfaceID(), result);
}

}  // namespace

void vdSafecallStart() {
  std::lock_guard guard(safecallStartLock());
  // A second start would save these handlers as the previous ones, and the stop could then no
  // longer restore the real ones.
  if (safecallStarted) return;
  safecallStarted = true;
  // Classes are linked before the handlers go in, so the first error can already be translated.
  linkStandardClasses();
  previousSafeCallError = setSafeCallErrorProc(&safeCallErrorHandler);
  setOleCheckHook([](HRESULT code) { vdSafeCallError(code); });
  previousDispCall = setDispCallByIDProc(&vdDispCallByID);
  previousObjectHandler = setSafeCallExceptionHandler(&objectExceptionHandler);
}

void vdSafecallStop() {
  std::lock_guard guard(safecallStartLock());
  if (!safecallStarted) return;
  safecallStarted = false;
  // The earlier handlers go back in the reverse order of the start, and the links are dropped
  // last, once the handlers that use them are out.
  setSafeCallExceptionHandler(previousObjectHandler);
  previousObjectHandler = nullptr;
  setDispCallByIDProc(previousDispCall);
  previousDispCall = nullptr;
  setOleCheckHook({});
  setSafeCallErrorProc(previousSafeCallError);
  previousSafeCallError = nullptr;
  std::lock_guard linked(linkedLock());
  linkedClasses().clear();
}

namespace {
// Declared after the state it works on: its construction starts the translation and its
// destruction stops it. Thanks to the flag, an explicit start or stop in between does not make
// these calls act twice.
struct SafecallModule {
  SafecallModule() { vdSafecallStart(); }
  ~SafecallModule() { vdSafecallStop(); }
} safecallModule;
}  // namespace

}  // namespace vd

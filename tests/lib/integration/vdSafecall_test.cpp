// The error translation across automation calls: what a server's method raises comes out at the caller.
#include "lib/integration/vdSafecall.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "lib/common/vdOle.h"
#include "lib/integration/vdComException.h"
#include "tests/lib/integration/ComTestServers.h"
#include "tests/lib/integration/IntegrationSandbox.h"

namespace vd {
namespace {

using test::DISPID_fail;
using test::TTestServer;

// The translation on the caller's side does not know this class, so a raised EServerOnly arrives
// there as EvdComException; the tests use it wherever they need that path.
VD_DECLARE_EXCEPTION(EServerOnly, Exception);

// Each test gets a fresh server object and a client that wraps it. A test puts a throwing function
// into the server's raiser and calls the member DISPID_fail through the client: CallChecked turns
// the failure into a C++ exception, while Call returns the HRESULT and leaves the error
// information pending for the test to read.
class SafecallTest : public test::IntegrationSandbox {
 protected:
  void SetUp() override {
    IntegrationSandbox::SetUp();
    IntfPtr<IErrorInfo> stale;
    // GetErrorInfo takes the pending error object and clears it, so an error left over from
    // earlier code cannot be read as the outcome of this test's first failing call.
    GetErrorInfo(0, stale);
    server = vdNewAutoObject<TTestServer>();
    client = test::wrapServer(server);
  }
  void TearDown() override {
    client.reset();
    server.reset();
    resetStdVCLTypeLib();
    IntegrationSandbox::TearDown();
  }
  // Calls the server's failing member and answers what reached the caller.
  std::exception_ptr callFailing(std::function<void()> raise) {
    server->raiser = std::move(raise);
    try {
      OleVariant out;
      client->CallChecked(DISPID_fail, {}, TypeInfoOleVariant(), &out);
    } catch (...) {
      // The pointer keeps the exception alive after the handler ends, so the test can rethrow it
      // and pick the class by its own catch clause. When nothing was raised the answer is null,
      // which must not be given to std::rethrow_exception.
      return std::current_exception();
    }
    return nullptr;
  }
  IntfPtr<TTestServer> server;
  IntfPtr<TvdIDispatchWrapper> client;
};

// Holds for E and for classes derived from it, so a subclass made by the translation would pass
// too. The second cast rules out EvdComException, the class used when the server's own is not
// known to the caller.
template <class E>
bool isExactly(const std::exception& e) {
  return dynamic_cast<const E*>(&e) != nullptr && dynamic_cast<const EvdComException*>(&e) == nullptr;
}

TEST_F(SafecallTest, ServerExceptionsReachTheCallerAsTheirClassWithTheirMessage) {
  struct Case {
    const char* why;
    std::function<void()> raise;
    std::function<bool(const std::exception&)> expectedClass;
    std::string message;
  };
  const Case cases[] = {
      {"a linked class keeps class and message", [] { throw EConvertError("x"); }, isExactly<EConvertError>, "x"},
      {"a derived linked class keeps its own class", [] { throw EFOpenError("cannot open a.txt"); },
       isExactly<EFOpenError>, "cannot open a.txt"},
      {"string list errors travel", [] { throw EStringListError("List index out of bounds (3)"); },
       isExactly<EStringListError>, "List index out of bounds (3)"},
      {"classes declared here for the standard set", [] { throw EParserError("bad line"); }, isExactly<EParserError>,
       "bad line"},
      {"unknown classes become EvdComException",
       [] { throw EServerOnly("own"); },
       [](const std::exception& e) { return dynamic_cast<const EvdComException*>(&e) != nullptr; }, "own"},
      {"standard library exceptions become EvdComException", [] { throw std::runtime_error("plain"); },
       [](const std::exception& e) { return dynamic_cast<const EvdComException*>(&e) != nullptr; }, "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::exception_ptr caught = callFailing(c.raise);
    ASSERT_TRUE(caught);
    try {
      std::rethrow_exception(caught);
    } catch (const std::exception& e) {
      EXPECT_TRUE(c.expectedClass(e)) << vdExceptionClassName(e);
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST_F(SafecallTest, TheTranslatedExceptionHoldsTheServersExceptionObject) {
  std::exception_ptr caught = callFailing([] { throw EConvertError("x"); });
  try {
    std::rethrow_exception(caught);
  } catch (const EConvertError& e) {
    IntfPtr<IvdComException> comException = vdGetLinkedComException(e);
    ASSERT_TRUE(comException);
    std::u16string className;
    EXPECT_EQ(comException->Get_className(className), S_OK);
    EXPECT_EQ(className, u"EConvertError");
    std::u16string message;
    comException->Get_message(message);
    EXPECT_EQ(message, u"x");
  }
}

TEST_F(SafecallTest, AnUnlinkedClassCarriesTheServersCodeAndObject) {
  // EOleSysError is not rebuilt on the caller's side: it arrives as EvdComException with the
  // raised code kept. The same E_NOTIMPL without error information becomes
  // EOleNotImplementedException, as the table of result codes below shows.
  std::exception_ptr caught = callFailing([] { throw EOleSysError(E_NOTIMPL); });
  try {
    std::rethrow_exception(caught);
  } catch (const EvdComException& e) {
    EXPECT_EQ(e.ErrorCode(), E_NOTIMPL);
    ASSERT_TRUE(e.ComException());
    std::u16string className;
    e.ComException()->Get_className(className);
    EXPECT_EQ(className, u"EOleSysError");
  }
  caught = callFailing([] { throw EServerOnly("own"); });
  try {
    std::rethrow_exception(caught);
  } catch (const EvdComException& e) {
    EXPECT_EQ(e.ErrorCode(), 0) << "the server's code for a class that is no OLE error";
    EXPECT_EQ(vdExceptionClassName(e), "EvdComException");
    EXPECT_STREQ(e.className(), "EvdComException") << "the name the exception reporter writes";
    EXPECT_STREQ(e.what(), "own");
  }
}

TEST_F(SafecallTest, AServerAbortEndsTheCallersOperationSilently) {
  std::exception_ptr caught = callFailing([] { throw EAbort(); });
  try {
    std::rethrow_exception(caught);
  } catch (const EAbort& e) {
    EXPECT_EQ(dynamic_cast<const IvdLinkedComException*>(&e), nullptr) << "the plain silent abort";
  }
}

TEST_F(SafecallTest, ARaiseProcedureGetsTheAbortWithItsModuleAndAddress) {
  server->raiser = [] { throw EAbort(); };
  std::exception_ptr handed;
  // Receives the translated exception instead of having it thrown. It stores the pointer before
  // throwing its own logic_error, which passes out through vdSafeCallErrorInternal, so both the
  // call and the exception can be checked.
  const TvdRaiseProc raise = [&](std::exception_ptr e) {
    handed = e;
    throw std::logic_error("handed");
  };
  OleVariant out;
  const HRESULT code = client->Call(DISPID_fail, {}, TypeInfoOleVariant(), &out);
  // The address goes into the message as hexadecimal without a prefix: 0x1234 ends up as " at
  // 1234.".
  EXPECT_THROW(vdSafeCallErrorInternal(code, nullptr, reinterpret_cast<const void*>(0x1234), &raise),
               std::logic_error);
  try {
    std::rethrow_exception(handed);
  } catch (const EAbort& e) {
    EXPECT_NE(std::string(e.what()).find("Operation aborted in module "), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(" at 1234."), std::string::npos) << e.what();
  }
}

TEST_F(SafecallTest, ResultCodesWithoutErrorInformationPickTheClassByCode) {
  struct Case {
    HRESULT code;
    std::function<bool(const std::exception&)> expectedClass;
  };
  const Case cases[] = {
      {E_NOTIMPL, isExactly<EOleNotImplementedException>},
      {E_UNEXPECTED, isExactly<EOleCatastrophicException>},
      {RPC_E_CANTCALLOUT_ININPUTSYNCCALL, isExactly<EOleOutgoingDispatchException>},
      {MK_E_UNAVAILABLE, isExactly<EOleOperationUnavailableException>},
      {HRESULT_RPC_S_SERVER_UNAVAILABLE, isExactly<EOleRPCServerUnavailableException>},
      {HRESULT_RPC_S_CALL_FAILED, isExactly<EOleRPCFailedExcception>},
      {E_FAIL, isExactly<EOleException>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    try {
      // SetUp has cleared the error information and the call brings no record, so the class
      // depends on the code alone: E_NOTIMPL gives EOleNotImplementedException, while E_FAIL gives
      // the general EOleException.
      vdOleCheck(c.code);
      ADD_FAILURE() << "no exception";
    } catch (const EOleSysError& e) {
      EXPECT_TRUE(c.expectedClass(e)) << vdExceptionClassName(e);
      EXPECT_EQ(e.ErrorCode(), c.code);
    }
  }
  EXPECT_NO_THROW(vdOleCheck(S_OK));
  EXPECT_NO_THROW(vdOleCheck(S_FALSE));
  EXPECT_NO_THROW(SafeCallCheck(S_FALSE));
}

TEST_F(SafecallTest, AnErrorRecordStandsInForMissingErrorInformation) {
  EXCEPINFO record;
  record.bstrDescription = u"Der Server sagt nein";
  record.bstrSource = u"Server.App";
  record.dwHelpContext = 7;
  try {
    vdSafeCallError(E_FAIL, &record, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const EOleException& e) {
    EXPECT_STREQ(e.what(), "Der Server sagt nein");
    EXPECT_EQ(e.Source(), "Server.App");
    EXPECT_EQ(e.HelpContext(), 7u);
  }
}

TEST_F(SafecallTest, AnExceptionPassingThroughTwoServersKeepsTheInnermostObject) {
  auto inner = vdNewAutoObject<TTestServer>();
  inner->raiser = [] { throw EServerOnly("deep down"); };
  auto innerClient = test::wrapServer(inner);
  IntfPtr<IDispatch> seenInOuter;
  // The outer server's method is itself a client of the inner one. It notes the inner server's
  // exception object and rethrows the same exception, so the error crosses a second automation
  // call on its way out.
  server->raiser = [&] {
    try {
      OleVariant out;
      innerClient->CallChecked(DISPID_fail, {}, TypeInfoOleVariant(), &out);
    } catch (const EvdComException& e) {
      auto* wrapper = dynamic_cast<TvdComExceptionWrapper*>(e.ComException().get());
      if (wrapper != nullptr) wrapper->GetTarget(seenInOuter);
      throw;
    }
  };
  // The argument is a copy of the stored function, which callFailing moves back into the same
  // server. Its captures are references to locals of this test, so they must live until the call
  // returns.
  std::exception_ptr caught = callFailing(server->raiser);
  ASSERT_TRUE(seenInOuter);
  try {
    std::rethrow_exception(caught);
  } catch (const EvdComException& e) {
    EXPECT_STREQ(e.what(), "deep down");
    auto* wrapper = dynamic_cast<TvdComExceptionWrapper*>(e.ComException().get());
    ASSERT_NE(wrapper, nullptr);
    IntfPtr<IDispatch> target;
    wrapper->GetTarget(target);
    // Equal pointers show that the outer server passed the existing object on instead of putting a
    // new one around it, so the class name read below is the inner server's too.
    EXPECT_EQ(target.get(), seenInOuter.get()) << "the inner server's own exception object";
    std::u16string className;
    e.ComException()->Get_className(className);
    EXPECT_EQ(className, u"EServerOnly");
  }
}

TEST_F(SafecallTest, TheErrorInformationAnswersForTheExceptionObject) {
  server->raiser = [] { throw EConvertError("x"); };
  OleVariant out;
  const HRESULT code = client->Call(DISPID_fail, {}, TypeInfoOleVariant(), &out);
  EXPECT_EQ(code, E_UNEXPECTED);
  IntfPtr<IErrorInfo> errorInfo;
  ASSERT_EQ(GetErrorInfo(0, errorInfo), S_OK);
  std::u16string description;
  errorInfo->GetDescription(description);
  EXPECT_EQ(description, u"x");
  IntfPtr<IvdComException> direct;
  // The error object gives the exception object by two routes: a plain interface query, and a
  // service request with IvdComException as the service and IDispatch as the interface wanted.
  EXPECT_EQ(QueryIntf<IvdComException>(static_cast<IErrorInfo*>(errorInfo.get()), direct), S_OK);
  IntfPtr<IUnknown> service;
  EXPECT_EQ(vdQueryService(static_cast<IErrorInfo*>(errorInfo.get()), IvdComException::IID, IDispatch::IID, service),
            S_OK);
  EXPECT_EQ(vdQueryService(nullptr, IvdComException::IID, IDispatch::IID, service), E_INVALIDARG);
}

// A server that chooses its own result codes.
class TCodedServer : public TTestServer {
 public:
  // Zero means no choice: GetErrorCode then leaves the result as it was and the server falls back
  // to its own rule.
  HRESULT chosen = 0;

 protected:
  void GetErrorCode(const std::exception*, VARIANTARG& result) override {
    if (chosen == 0) return;
    // Cleared before the type is overwritten, since a variant can own a string or an interface
    // that would otherwise not be released.
    vdVariantClear(result);
    result.vt = VT_I4;
    result.lVal = chosen;
  }
};

TEST_F(SafecallTest, TheServersResultCodeIsItsChoiceThenTheOleCodeThenUnexpected) {
  auto coded = vdNewAutoObject<TCodedServer>();
  auto codedClient = vdNewAutoObject<TvdIDispatchWrapper>(IntfPtr<IDispatch>(static_cast<IDispatch*>(coded.get())));
  OleVariant out;
  coded->raiser = [] { throw EConvertError("x"); };
  EXPECT_EQ(codedClient->Call(DISPID_fail, {}, TypeInfoOleVariant(), &out), E_UNEXPECTED);
  coded->raiser = [] { throw EOleSysError(MK_E_UNAVAILABLE); };
  EXPECT_EQ(codedClient->Call(DISPID_fail, {}, TypeInfoOleVariant(), &out), MK_E_UNAVAILABLE);
  // The raiser still throws MK_E_UNAVAILABLE, so this shows the server's choice winning over the
  // exception's own code. The cast is needed because the value has its top bit set and HRESULT is
  // signed.
  coded->chosen = static_cast<HRESULT>(0x80041234u);
  EXPECT_EQ(codedClient->Call(DISPID_fail, {}, TypeInfoOleVariant(), &out), coded->chosen);
  coded->chosen = 0;
  coded->raiser = [] { throw 42; };
  EXPECT_EQ(codedClient->Call(DISPID_fail, {}, TypeInfoOleVariant(), &out), E_UNEXPECTED);
  // The preset replaces the code for one failing call; the next one, with the same raiser, is back
  // at E_UNEXPECTED.
  coded->PresetSafeCallResult(E_ACCESSDENIED);
  coded->raiser = [] { throw EConvertError("x"); };
  EXPECT_EQ(codedClient->Call(DISPID_fail, {}, TypeInfoOleVariant(), &out), E_ACCESSDENIED);
  EXPECT_EQ(codedClient->Call(DISPID_fail, {}, TypeInfoOleVariant(), &out), E_UNEXPECTED) << "the preset is one-shot";
  IntfPtr<IErrorInfo> stale;
  GetErrorInfo(0, stale);
}

TEST_F(SafecallTest, ARaisedObjectThatIsNoExceptionGivesNoExceptionObject) {
  // An int has no class name or message to carry over, so only E_UNEXPECTED reaches the caller and
  // the class follows from the code, as in the table of result codes.
  std::exception_ptr caught = callFailing([] { throw 42; });
  try {
    std::rethrow_exception(caught);
  } catch (const EOleCatastrophicException& e) {
    EXPECT_EQ(e.ErrorCode(), E_UNEXPECTED);
  }
}

TEST_F(SafecallTest, TypedCallsOnStringListsTranslateTheirErrors) {
  test::registerStdVCL(programFolder() / "dlls");
  auto strings = vdNewAutoObject<TvdComStrings>();
  // A call with automatic error checking.
  EXPECT_THROW(SafeCallCheck(strings->Remove(5)), EStringListError);
  // A late-bound call by dispatch identifier: through the type information's invoke.
  OleVariant result;
  TvdDispDesc desc;
  desc.dispId = 2;  // Item
  desc.callType = DISPATCH_PROPERTYGET;
  try {
    DispCallByID(&result, static_cast<IDispatch*>(strings.get()), desc, {OleVariant(int32_t{9})});
    ADD_FAILURE() << "no exception";
  } catch (const EStringListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (9)");
  }
  desc.dispId = 5;  // Add
  desc.callType = DISPATCH_METHOD;
  DispCallByID(&result, static_cast<IDispatch*>(strings.get()), desc, {OleVariant(u"first")});
  EXPECT_EQ(result.vt(), VT_I4);
  EXPECT_EQ(result.get().lVal, 0);
  desc.dispId = 2;  // Item, written: the value goes as the named put argument
  desc.callType = DISPATCH_PROPERTYPUT;
  // The index comes first and the new value last; a property write has no result, hence the null
  // pointer.
  DispCallByID(nullptr, static_cast<IDispatch*>(strings.get()), desc, {OleVariant(int32_t{0}), OleVariant(u"changed")});
  EXPECT_EQ(strings->Strings()->Get(0), u"changed");
  desc.dispId = 77;
  desc.callType = DISPATCH_METHOD;
  EXPECT_THROW(DispCallByID(&result, static_cast<IDispatch*>(strings.get()), desc, {}), EOleException);
}

TEST_F(SafecallTest, TheCallerReadsTheServersStackAndInterfaces) {
  std::exception_ptr caught = callFailing([] { throw EServerOnly("with a stack"); });
  IntfPtr<IvdComException> comException;
  try {
    std::rethrow_exception(caught);
  } catch (const EvdComException& e) {
    comException = e.ComException();
  }
  ASSERT_TRUE(comException);
  IntfPtr<IStrings> stack;
  EXPECT_NE(comException->Get_stackList(stack), S_OK) << "string lists need the registered StdVCL";
  test::registerStdVCL(programFolder() / "dlls");
  ASSERT_EQ(comException->Get_stackList(stack), S_OK);
  ASSERT_TRUE(stack);
  int32_t lines = 0;
  EXPECT_EQ(stack->Count(lines), S_OK);
  EXPECT_GT(lines, 0);

  OleVariant iid;
  bool supported = false;
  vdTranslateGUIDToVarArg(IvdComException::IID, iid);
  EXPECT_EQ(comException->supportsIID(iid.get(), supported), S_OK);
  EXPECT_TRUE(supported);
  vdTranslateGUIDToVarArg(IStrings::IID, iid);
  // The flag is still true from the query before, so the false below shows that a refusal writes
  // it as well.
  EXPECT_EQ(comException->supportsIID(iid.get(), supported), E_NOINTERFACE);
  EXPECT_FALSE(supported);
  EXPECT_EQ(comException->supportsIID(OleVariant().get(), supported), E_INVALIDARG);
  IntfPtr<IErrorInfo> stale;
  GetErrorInfo(0, stale);
}

TEST_F(SafecallTest, StopPutsThePreviousHandlersBack) {
  server->raiser = [] { throw EConvertError("x"); };
  TvdDispDesc desc;
  desc.dispId = DISPID_fail;
  OleVariant result;
  IntfPtr<IErrorInfo> stale;
  EXPECT_EQ(dispCallByIDProc(), &vdDispCallByID);

  // From here to vdSafecallStart the translation is off. The checks between are expectations, not
  // assertions, so a failed one does not leave the test before the handlers are put back.
  vdSafecallStop();
  EXPECT_THROW(vdOleCheck(E_NOTIMPL), EOleSysError);
  try {
    // EXPECT_THROW also accepts a derived class, so this second call catches the exception and
    // checks that it is not EOleNotImplementedException.
    vdOleCheck(E_NOTIMPL);
  } catch (const EOleSysError& e) {
    EXPECT_EQ(dynamic_cast<const EOleNotImplementedException*>(&e), nullptr);
  }
  EXPECT_EQ(safeCallErrorProc(), nullptr);
  EXPECT_EQ(dispCallByIDProc(), nullptr);
  // Without the server's side an object's failure is a bare E_UNEXPECTED, with no error information.
  EXPECT_EQ(client->Call(DISPID_fail, {}, TypeInfoOleVariant(), &result), E_UNEXPECTED);
  EXPECT_NE(GetErrorInfo(0, stale), S_OK);
  // The run time's own call raises the plain OLE errors.
  EXPECT_THROW(DispCallByID(&result, static_cast<IDispatch*>(server.get()), desc, {}), EOleSysError);
  // Cleared so that the vdOleCheck after the restart finds no error information and picks its
  // class from E_NOTIMPL alone.
  GetErrorInfo(0, stale);

  vdSafecallStart();
  EXPECT_THROW(vdOleCheck(E_NOTIMPL), EOleNotImplementedException);
  EXPECT_NE(safeCallErrorProc(), nullptr);
  EXPECT_EQ(dispCallByIDProc(), &vdDispCallByID);
  // The raiser has not changed since the start of the test: the call that gave a plain OLE error
  // while stopped now brings EConvertError back.
  EXPECT_THROW(DispCallByID(&result, static_cast<IDispatch*>(server.get()), desc, {}), EConvertError);
}

}  // namespace
}  // namespace vd

// Automation objects: member tables, type information, links, deferred release, interface queries, GUIDs in
// variants, StdVCL string lists and dispatch wrappers.
#include "lib/integration/vdComObj.h"

#include <gtest/gtest.h>

#include <thread>

#include "lib/common/vdDispatcher.h"
#include "lib/integration/vdAPIExceptions.h"
#include "lib/integration/vdComException.h"
#include "lib/integration/vdComObjWrappers.h"
#include "lib/integration/vdSafecall.h"
#include "tests/lib/integration/ComTestServers.h"
#include "tests/lib/integration/IntegrationSandbox.h"

namespace vd {
namespace {

using test::TTestServer;

// The base set-up runs first because the registration needs the sandbox's programFolder().
// Teardown goes the other way round: the StdVCL type library is reset while the sandbox still
// stands, so nothing read from one test's folder is carried into the next.
class ComObjTest : public test::IntegrationSandbox {
 protected:
  void SetUp() override {
    IntegrationSandbox::SetUp();
    test::registerStdVCL(programFolder() / "dlls");
  }
  void TearDown() override {
    resetStdVCLTypeLib();
    IntegrationSandbox::TearDown();
  }
};

// An object that notes its destruction and the thread it happened on.
class TNotedObject : public TvdAutoIntfObject {
 public:
  // The flag decides which way the last release goes: true hands the object to the releaser's
  // queue, false destroys it on the spot. The thread pointer may be left out.
  explicit TNotedObject(bool deferred, bool* destroyed, std::thread::id* thread = nullptr)
      : destroyed_(destroyed), thread_(thread) {
    SetDeferredRelease(deferred);
  }
  // Writes through pointers to locals of the test, so those locals must be declared before the
  // object and outlive it, even when its destruction is queued.
  ~TNotedObject() override {
    *destroyed_ = true;
    if (thread_ != nullptr) *thread_ = std::this_thread::get_id();
  }

 private:
  bool* destroyed_;
  std::thread::id* thread_;
};

TEST_F(ComObjTest, MemberTablesAnswerNamesIgnoringCase) {
  TvdIDispatchImplementationMembers members;
  // The first name is stored with blanks around it and asked for below as "NAME", so it is found
  // only if blanks are trimmed and case is ignored. An empty name is accepted beside it.
  members.AddMembers({{" name ", 17}, {"", 5}, {"Other", 3}});
  const char16_t* names[] = {u"NAME", u"param1", u"param2"};
  int32_t ids[3] = {0, 0, 0};
  // The first name is the member and the rest are its parameters. Parameter names have no ids
  // here, so they come back as -1 while the call as a whole still succeeds.
  EXPECT_EQ(members.GetIDsOfNames(names, 3, ids), S_OK);
  EXPECT_EQ(ids[0], 17);
  EXPECT_EQ(ids[1], -1);
  EXPECT_EQ(ids[2], -1);
  const char16_t* unknown[] = {u"missing"};
  // An unknown member fails the call and also overwrites the 17 left in ids[0] with -1, so a
  // caller that skips the result does not go on with an old id.
  EXPECT_EQ(members.GetIDsOfNames(unknown, 1, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], -1);
  EXPECT_EQ(members.GetIDsOfNames(nullptr, 1, ids), E_INVALIDARG);
  EXPECT_EQ(members.GetIDsOfNames(names, 0, ids), E_INVALIDARG);
  EXPECT_EQ(members.GetIDsOfNames(names, 1, nullptr), E_INVALIDARG);
  EXPECT_THROW(members.AddMembers({{"OTHER", 9}}), EStringListError) << "a name already held";
  // The refused "OTHER" with 9 must leave the table as it was: the name still answers 3.
  const char16_t* other[] = {u"other"};
  EXPECT_EQ(members.GetIDsOfNames(other, 1, ids), S_OK);
  EXPECT_EQ(ids[0], 3);
}

TEST_F(ComObjTest, ObjectsWithAMemberTableAnswerGetIDsOfNames) {
  auto server = vdNewAutoObject<TTestServer>();
  const char16_t* names[] = {u"Echo"};
  int32_t id = 0;
  EXPECT_EQ(server->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, test::DISPID_echo);
  uint32_t count = 9;
  // A class that lives from its member table has no type information to offer, and both type
  // information calls say so.
  EXPECT_EQ(server->GetTypeInfoCount(count), E_NOTIMPL);
  IntfPtr<ITypeInfo> info;
  EXPECT_EQ(server->GetTypeInfo(0, 0, info), E_NOTIMPL);
  auto bare = vdNewAutoObject<TvdAutoIntfObject>();
  // Without a member table and without type information the answer is DISP_E_MEMBERNOTFOUND, which
  // differs from the DISP_E_UNKNOWNNAME of a table that lacks the name.
  EXPECT_EQ(bare->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(bare->Invoke(0, GUID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(ComObjTest, TwoObjectsOfOneClassReadTheTypeInformationOnce) {
  // The list is one shared instance, so the test measures its growth from here instead of
  // expecting a fixed size. Two objects of the class together add a single entry.
  const int before = TvdAutoIntfObjectInfoList::Instance().Count();
  auto first = vdNewAutoObject<TvdComStrings>();
  auto second = vdNewAutoObject<TvdComStrings>();
  EXPECT_EQ(TvdAutoIntfObjectInfoList::Instance().Count(), before + 1);
  EXPECT_EQ(first->TypeInfo().get(), second->TypeInfo().get());
  uint32_t count = 0;
  EXPECT_EQ(first->GetTypeInfoCount(count), S_OK);
  EXPECT_EQ(count, 1u);
  IntfPtr<ITypeInfo> info;
  // The count is 1, so index 0 is the only valid one.
  EXPECT_EQ(first->GetTypeInfo(1, 0, info), DISP_E_BADINDEX);
  EXPECT_EQ(first->GetTypeInfo(0, 0, info), S_OK);
  EXPECT_EQ(info->Name(), u"IStrings");
  const char16_t* names[] = {u"add"};
  int32_t id = 0;
  EXPECT_EQ(first->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
  // The id comes from the type information, again found in spite of the lower case. The wrapper
  // test below calls Add by this same 5.
  EXPECT_EQ(id, 5);
  // Rich error information is promised for the interface the class is typed by; plain IDispatch
  // gets S_FALSE.
  EXPECT_EQ(first->InterfaceSupportsErrorInfo(IStrings::IID), S_OK);
  EXPECT_EQ(first->InterfaceSupportsErrorInfo(IDispatch::IID), S_FALSE);
}

TEST_F(ComObjTest, StringListsNeedTheRegisteredStdVCL) {
  platform::RegKey::root(platform::RegRoot::LocalMachine)
      .deleteTree(u"Software\\Classes\\TypeLib\\{EE05DFE0-5549-11D0-9EA9-0020AF3D82DA}");
  // Must follow the deletion: the reset makes the next object look the library up again, and by
  // then its key is gone.
  resetStdVCLTypeLib();
  EXPECT_ANY_THROW(vdNewAutoObject<TvdComStrings>());
  // A list handed over is freed with the failed object (the leak checker watches).
  EXPECT_ANY_THROW(vdNewAutoObject<TvdComStrings>(static_cast<TTntStrings*>(new TTntStringList)));
}

TEST_F(ComObjTest, StringListsTakeTheTextOfEveryVariant) {
  auto strings = vdNewAutoObject<TvdComStrings>();
  int32_t index = -1;
  EXPECT_EQ(strings->Add(OleVariant(int32_t{42}).get(), index), S_OK);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(strings->Add(OleVariant(u"zwei").get(), index), S_OK);
  EXPECT_EQ(strings->Add(OleVariant(true).get(), index), S_OK);
  // Every value is kept as text: the integer 42 becomes "42" and the boolean becomes "True", not a
  // number.
  EXPECT_EQ(strings->Strings()->Get(0), u"42");
  EXPECT_EQ(strings->Strings()->Get(2), u"True");
  OleVariant item;
  // Reading an entry yields a string variant whatever type was added.
  EXPECT_EQ(strings->Get_Item(1, item.get()), S_OK);
  EXPECT_EQ(item.vt(), VT_BSTR);
  EXPECT_EQ(std::u16string(item.get().bstrVal), u"zwei");
  EXPECT_EQ(strings->Set_ControlDefault(1, OleVariant(2.5).get()), S_OK);
  EXPECT_EQ(strings->Strings()->Get(1), u"2.5");
  int32_t count = 0;
  // Three entries less the first leave two, so index 7 in the next call is out of range.
  EXPECT_EQ(strings->Remove(0), S_OK);
  EXPECT_EQ(strings->Count(count), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(strings->Remove(7), E_UNEXPECTED);
  IntfPtr<IErrorInfo> error;
  // GetErrorInfo hands over the thread's error object and clears it, so it can be fetched once per
  // failure.
  EXPECT_EQ(GetErrorInfo(0, error), S_OK) << "the failure left its error information";
  IntfPtr<IUnknown> enumerator;
  EXPECT_EQ(strings->_NewEnum(enumerator), S_OK);
  // Success with an empty pointer: a caller has to test the enumerator itself, not only the
  // result.
  EXPECT_FALSE(enumerator);
  EXPECT_EQ(strings->Clear(), S_OK);
  EXPECT_EQ(strings->Strings()->Count(), 0);

  TStringList narrow;
  narrow.Add("K\xF6ln");  // the system code page's o umlaut
  // This constructor takes the list by const reference, so the caller keeps its own list. The
  // pointer constructor used in the test above takes ownership instead.
  auto copied = vdNewAutoObject<TvdComStrings>(static_cast<const TStrings&>(narrow));
  EXPECT_EQ(copied->Strings()->Get(0), u"K\u00F6ln");
  IntfPtr<IvdComStrings> own;
  // The cast goes by way of IStrings to name one particular IUnknown base. From there the query
  // has to find the way back to the object's own interface.
  EXPECT_EQ(QueryIntf<IvdComStrings>(static_cast<IUnknown*>(static_cast<IStrings*>(copied.get())), own), S_OK);
  EXPECT_EQ(own->Strings(), copied->Strings());
}

TEST_F(ComObjTest, DestroyingOneOfTwoLinkedObjectsEmptiesTheOthersLinks) {
  auto keeper = vdNewAutoObject<TvdAutoIntfObject>();
  auto other = vdNewAutoObject<TvdAutoIntfObject>();
  keeper->Link(other.get());
  keeper->Link(other.get());
  // Linking the same object twice keeps one entry, and the link is entered on both sides: other
  // lists keeper without a call of its own.
  EXPECT_EQ(keeper->LinkedObjects().size(), 1u);
  EXPECT_EQ(other->LinkedObjects(), std::vector<TvdAutoIntfObject*>{keeper.get()});
  // Links are plain pointers and hold no reference, so this reset destroys the object. It has to
  // strike itself from keeper's list on the way out, or keeper would be left with a dangling
  // pointer.
  other.reset();
  EXPECT_TRUE(keeper->LinkedObjects().empty());
}

TEST_F(ComObjTest, DeferredReleaseOnAWorkerDestroysOnTheUserInterfaceThread) {
  // Only collects work; nothing runs until processPending is called, which lets the test look at
  // the state in between.
  TvdQueueDispatcher dispatcher;
  IvdDispatcher* previous = setDispatcher(&dispatcher);
  bool destroyed = false;
  std::thread::id destroyedOn;
  auto object = vdNewAutoObject<TNotedObject>(true, &destroyed, &destroyedOn);
  // The reference is moved into the lambda so that the worker drops the last one. A copy left in
  // the test would keep the object alive and nothing would be queued.
  std::thread worker([reference = std::move(object)]() mutable { reference.reset(); });
  worker.join();
  EXPECT_FALSE(destroyed) << "queued, not destroyed on the worker";
  EXPECT_EQ(vdComObjReleaser()->QueuedCount(), 1u);
  // A queued object is also linked to the releaser until it is destroyed.
  EXPECT_TRUE(vdComObjReleaser()->LinkedObjects().size() == 1u);
  // Runs the queued release on the calling thread, so the test's own thread stands for the user
  // interface thread.
  dispatcher.processPending();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(destroyedOn, std::this_thread::get_id());
  EXPECT_EQ(vdComObjReleaser()->QueuedCount(), 0u);
  EXPECT_TRUE(vdComObjReleaser()->LinkedObjects().empty());
  // The dispatcher is a local, so the previous one must be back before it goes out of scope.
  setDispatcher(previous);
}

TEST_F(ComObjTest, AnObjectWithoutDeferredReleaseGoesAtOnce) {
  bool destroyed = false;
  auto object = vdNewAutoObject<TNotedObject>(false, &destroyed);
  // The destructor runs inside this call; no dispatcher has to be pumped.
  object.reset();
  EXPECT_TRUE(destroyed);
}

TEST_F(ComObjTest, QueryServiceNeedsAnInterfaceTheClassDeclares) {
  auto exception = vdNewAutoObject<TvdComException>(nullptr, false);
  IUnknown* answer = nullptr;
  EXPECT_EQ(exception->QueryService(IvdComException::IID, IDispatch::IID, &answer), S_OK);
  ASSERT_NE(answer, nullptr);
  // A successful answer carries a reference that the caller owns; adoptIntf takes it over so that
  // the object is not leaked.
  adoptIntf(answer);
  const TGUID undeclared = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(exception->QueryService(IvdComException::IID, undeclared, &answer), E_NOINTERFACE);
  // The variable still held the earlier pointer, so this shows that a failed query clears it.
  EXPECT_EQ(answer, nullptr);
  // The service id is checked as well as the interface: a known interface under an undeclared
  // service is refused.
  EXPECT_EQ(exception->QueryService(undeclared, IDispatch::IID, &answer), E_NOINTERFACE);
  EXPECT_EQ(exception->QueryInterface(IDispatch::IID, nullptr), E_POINTER);
}

TEST_F(ComObjTest, SeveralInterfacesAreAskedForAtOnce) {
  auto object = vdNewAutoObject<TvdAutoIntfObject>();
  const TGUID undeclared = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  MULTI_QI entries[3];
  entries[0].pIID = &IDispatch::IID;
  entries[1].pIID = &undeclared;
  entries[2].pIID = nullptr;
  // The overall result is S_OK although two of the three entries fail, so a caller must look at
  // the hr of each entry before using its pointer.
  EXPECT_EQ(object->QueryMultipleInterfaces(3, entries), S_OK);
  EXPECT_EQ(entries[0].hr, S_OK);
  ASSERT_NE(entries[0].pItf, nullptr);
  adoptIntf(entries[0].pItf);
  EXPECT_EQ(entries[1].hr, E_NOINTERFACE);
  EXPECT_EQ(entries[2].hr, E_INVALIDARG);
  EXPECT_EQ(object->QueryMultipleInterfaces(0, entries), E_INVALIDARG);
  IntfPtr<IvdImplementingObject> self;
  EXPECT_EQ(QueryIntf<IvdImplementingObject>(static_cast<IDispatch*>(object.get()), self), S_OK);
  // Leads from any interface pointer back to the C++ object behind it.
  EXPECT_EQ(self->ImplementingObject(), object.get());
}

TEST_F(ComObjTest, GuidsTravelAsArraysOfSixteenBytes) {
  const TGUID guid = {0x86AAA762, 0x9FD6, 0x4299, {0xBB, 0xE7, 0x34, 0xD4, 0x1A, 0x52, 0x57, 0x76}};
  OleVariant bytes;
  vdTranslateGUIDToVarArg(guid, bytes);
  // The GUID's fields take 4 + 2 + 2 + 8 = 16 bytes, carried as an array of unsigned bytes with
  // lower bound 0.
  EXPECT_EQ(bytes.vt(), VT_ARRAY | VT_UI1);
  const SAFEARRAY* array = vdVariantArray(bytes.get());
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->lLbound, 0);
  EXPECT_EQ(array->cElements, 16u);
  TGUID back;
  EXPECT_EQ(vdTranslateVarArgToGUID(bytes.get(), back), S_OK);
  EXPECT_TRUE(IsEqualGUID(back, guid));

  struct Case {
    const char* why;
    VARTYPE elementType;
    uint32_t count;
    bool byReference;
    HRESULT expected;
  };
  // What counts is the total size, not the element type: four VT_I4 of 4 bytes and two VT_R8 of 8
  // bytes both make 16, while 15 or 17 single bytes are refused.
  const Case cases[] = {
      {"four integers make 16 bytes", VT_I4, 4, false, S_OK},
      {"a reference to an array", VT_UI1, 16, true, S_OK},
      {"two doubles", VT_R8, 2, false, S_OK},
      {"fifteen bytes", VT_UI1, 15, false, E_INVALIDARG},
      {"seventeen bytes", VT_UI1, 17, false, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SAFEARRAY* made = SafeArrayCreateVector(c.elementType, 0, c.count);
    ASSERT_NE(made, nullptr);
    OleVariant value;
    if (c.byReference) {
      // By reference, the variant holds the address of the array pointer and does not own the
      // array, so the loop has to destroy it itself below.
      value.get().vt = VT_ARRAY | VT_BYREF | c.elementType;
      value.get().byref = &made;
    } else {
      // Here the variant owns the array and frees it at the end of the pass; destroying it below
      // as well would free it twice.
      value.get().vt = VT_ARRAY | c.elementType;
      value.get().byref = made;
    }
    EXPECT_EQ(vdTranslateVarArgToGUID(value.get(), back), c.expected);
    if (c.byReference) SafeArrayDestroy(made);
  }
  EXPECT_EQ(vdTranslateVarArgToGUID(OleVariant(int32_t{1}).get(), back), E_INVALIDARG);
}

TEST_F(ComObjTest, TheServerCountHearsObjectsComeAndGo) {
  std::vector<bool> heard;
  // The callback is told true when an object comes and false when one goes. The inner block ends
  // the object's life before the second check.
  setServerCountCallback([&](bool added) { heard.push_back(added); });
  {
    auto strings = vdNewAutoObject<TvdComStrings>();
    EXPECT_EQ(heard, std::vector<bool>{true});
  }
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));
  // The callback refers to the local vector, so it must be removed before the test returns;
  // objects of later tests would otherwise write into a dead one.
  setServerCountCallback({});
}

TEST_F(ComObjTest, WrappersAnswerTheWrappedObjectsInterfaces) {
  auto strings = vdNewAutoObject<TvdComStrings>();
  try {
    // A wrapper without a target is refused at construction, so a wrapper starts out with one and
    // loses it only through ClearTarget.
    vdNewAutoObject<TvdIDispatchWrapper>(IntfPtr<IDispatch>());
    ADD_FAILURE() << "no exception";
  } catch (const EvdComObjException& e) {
    EXPECT_STREQ(e.what(), "Invalid 'disp' parameter.");
  }
  auto wrapper = vdNewAutoObject<TvdIDispatchWrapper>(IntfPtr<IDispatch>(static_cast<IStrings*>(strings.get())));
  IntfPtr<IStrings> through;
  EXPECT_EQ(QueryIntf<IStrings>(static_cast<IDispatch*>(wrapper.get()), through), S_OK);
  // The list's own pointer comes back, so calls made through it go straight to the list and past
  // the wrapper.
  EXPECT_EQ(through.get(), static_cast<IStrings*>(strings.get()));
  IntfPtr<IvdMultiQI> own;
  EXPECT_EQ(QueryIntf<IvdMultiQI>(static_cast<IDispatch*>(wrapper.get()), own), S_OK);
  EXPECT_EQ(dynamic_cast<TvdIDispatchWrapper*>(own.get()), wrapper.get()) << "its own interfaces first";
  EXPECT_TRUE(wrapper->HasTarget());

  // Late-bound calls through the wrapper reach the list's typed members.
  int32_t added = -1;
  // Arguments come in pairs of a variant type and its value. Member 5 is Add, and the index it
  // returns for the first entry is 0.
  wrapper->CallChecked(5, {static_cast<int32_t>(VT_BSTR), std::u16string(u"eins")}, TypeInfoInteger(), &added);
  EXPECT_EQ(added, 0);
  int32_t count = 0;
  wrapper->GetProperty(1, &count, TypeInfoInteger());
  EXPECT_EQ(count, 1);
  std::string item;
  // Member 2 reads an entry by index; the wide text is converted to the narrow string that the
  // result type asks for.
  wrapper->CallChecked(2, {static_cast<int32_t>(VT_I4), int32_t{0}}, TypeInfoAnsiString(), &item);
  EXPECT_EQ(item, "eins");
  // Only index 0 exists. The list's failure arrives as its own exception class, not as a general
  // automation error.
  EXPECT_THROW(wrapper->CallChecked(2, {static_cast<int32_t>(VT_I4), int32_t{3}}, TypeInfoAnsiString(), &item),
               EStringListError);
  // Members neither side has.
  EXPECT_THROW(wrapper->CallChecked(99, {}, TypeInfoAnsiString(), &item), EOleException);

  wrapper->ClearTarget();
  EXPECT_FALSE(wrapper->HasTarget());
  // After ClearTarget the wrapper itself lives on: counting the target's references gives -1, and
  // a call by id that worked before gives E_NOTIMPL.
  EXPECT_EQ(wrapper->AddRefTarget(), -1);
  EXPECT_EQ(wrapper->CallNoArgs(1, TypeInfoInteger(), &count), E_NOTIMPL);
}

// A wrapper that wraps the interface results of one member in a wrapper of its own.
class TWrappingWrapper : public TvdIDispatchWrapper {
 public:
  explicit TWrappingWrapper(const IntfPtr<IDispatch>& dispatch) : TvdIDispatchWrapper(dispatch) {
    // Registers the one member whose interface results are sent through WrapResult.
    AddResultWrapping(test::DISPID_answer, IDispatch::IID);
  }
  int wrapped = 0;

 protected:
  // Only counts the passes and leaves the result to the base class, so the test can see that
  // wrapping was asked for without changing what comes out.
  HRESULT WrapResult(IUnknown* intf, const TGUID& iid, IntfPtr<IUnknown>& out) override {
    ++wrapped;
    return TvdIDispatchWrapper::WrapResult(intf, iid, out);
  }
};

TEST_F(ComObjTest, InterfaceResultsOfAMemberAreWrapped) {
  auto server = vdNewAutoObject<TTestServer>();
  auto inner = vdNewAutoObject<TvdAutoIntfObject>();
  server->answer = OleVariant(static_cast<IDispatch*>(inner.get()), VT_DISPATCH);
  auto wrapper = vdNewAutoObject<TWrappingWrapper>(IntfPtr<IDispatch>(static_cast<IDispatch*>(server.get())));
  IntfPtr<IUnknown> result;
  wrapper->GetInterfaceProperty(test::DISPID_answer, IDispatch::IID, result);
  // The base WrapResult yields the same object, so the identity survives both passes.
  EXPECT_EQ(result.get(), static_cast<IUnknown*>(inner.get()));
  EXPECT_GE(wrapper->wrapped, 2) << "the member's record and the property's own wrapping";
}

TEST_F(ComObjTest, TheModuleEndDestroysWhatIsQueuedAndTheStartMakesANewReleaser) {
  bool destroyed = false;
  TvdQueueDispatcher dispatcher;
  IvdDispatcher* previous = setDispatcher(&dispatcher);
  auto object = vdNewAutoObject<TNotedObject>(true, &destroyed);
  object.reset();
  EXPECT_FALSE(destroyed);
  vdComObjStop();
  EXPECT_TRUE(destroyed) << "the end destroys what is still queued";
  EXPECT_EQ(vdComObjReleaser(), nullptr);
  // The dispatcher still holds the call posted by the reset above, although the object and its
  // releaser are gone.
  dispatcher.processPending();  // the posted release finds no releaser and does nothing

  // The releaser is shared by the whole program, so it must be started again or later tests would
  // find none.
  vdComObjStart();
  EXPECT_NE(vdComObjReleaser(), nullptr);
  setDispatcher(previous);
}

}  // namespace
}  // namespace vd

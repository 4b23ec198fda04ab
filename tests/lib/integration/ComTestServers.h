// Automation objects for the tests of the automation framework: a server answering from a member table whose
// members raise what the test asks, echo their arguments or answer a set result, and the registration of the
// StdVCL type library that string lists need.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "lib/integration/vdAPITypeLibs.h"
#include "lib/integration/vdComObj.h"
#include "lib/integration/vdComObjWrappers.h"
#include "platform/Registry.h"

namespace vd::test {

inline constexpr int32_t DISPID_fail = 1;    // raises through the server's raiser
inline constexpr int32_t DISPID_echo = 2;    // answers its last argument, keeps all of them
inline constexpr int32_t DISPID_answer = 3;  // answers the server's answer
inline constexpr int32_t DISPID_nested = 4;  // runs the server's nested call

class TTestServer : public TvdAutoIntfObject {
 public:
  std::function<void()> raiser;
  std::function<void()> nested;
  OleVariant answer;
  std::vector<OleVariant> received;  // the arguments of the last echo, in call order
  int calls = 0;

 protected:
  void GetMembers(IntfPtr<IvdIDispatchMembersList>& members) override {
    members = IntfPtr<IvdIDispatchMembersList>(new TvdIDispatchImplementationMembers(
        {{"fail", DISPID_fail}, {"echo", DISPID_echo}, {"answer", DISPID_answer}, {"nested", DISPID_nested}}));
  }
  HRESULT DoInvoke(int32_t dispId, const TGUID&, uint32_t, uint16_t, DISPPARAMS* params, VARIANTARG* result,
                   EXCEPINFO*, uint32_t*) noexcept override {
    if (dispId < DISPID_fail || dispId > DISPID_nested) return DISP_E_MEMBERNOTFOUND;
    return safecall([&] {
      ++calls;
      switch (dispId) {
        case DISPID_fail:
          raiser();
          break;
        case DISPID_echo:
          received.clear();
          for (uint32_t i = params->cArgs; i-- > 0;) received.emplace_back(params->rgvarg[i]);
          if (result != nullptr && !received.empty()) vdVariantCopy(*result, received.back().get());
          break;
        case DISPID_answer:
          if (result != nullptr) vdVariantCopy(*result, answer.get());
          break;
        case DISPID_nested:
          nested();
          break;
      }
    });
  }
};

// A caller's wrapper over the server's dispatch.
inline IntfPtr<TvdIDispatchWrapper> wrapServer(const IntfPtr<TTestServer>& server) {
  return vdNewAutoObject<TvdIDispatchWrapper>(IntfPtr<IDispatch>(static_cast<IDispatch*>(server.get())));
}

// Registers StdVCL 4.0 in the machine hive of the current sandbox, with a file of its own in `folder`, and
// makes the next load read it.
inline void registerStdVCL(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / "StdVCL40.dll";
  std::ofstream(file) << "type library";
  const std::u16string key = u"Software\\Classes\\TypeLib\\{EE05DFE0-5549-11D0-9EA9-0020AF3D82DA}\\4.0";
  platform::RegKey created;
  platform::RegKey::root(platform::RegRoot::LocalMachine).create(key, platform::RegAccess::ReadWrite, created);
  created.writeString(u"", u"Borland standard VCL type library");
  platform::RegKey::root(platform::RegRoot::LocalMachine)
      .create(key + u"\\0\\win32", platform::RegAccess::ReadWrite, created);
  created.writeString(u"", file.u16string());
  platform::RegKey::root(platform::RegRoot::LocalMachine)
      .create(key + u"\\FLAGS", platform::RegAccess::ReadWrite, created);
  created.writeString(u"", u"0");
  resetStdVCLTypeLib();
}

}  // namespace vd::test

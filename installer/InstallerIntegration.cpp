/*
 * Connects the installation's integration interface to the free functions of namespace vd. The
 * class keeps no state: it converts paths to the form those functions take, and the result code of
 * the library registration to a bool.
 */
#include "installer/InstallerIntegration.h"

#include "installer/package/vdufPlacement.h"
#include "lib/integration/VDSendTo.h"
#include "lib/integration/vdLibraries.h"

namespace vd {
namespace fs = std::filesystem;

namespace {

class TInstallerIntegration final : public IInstallerIntegration {
 public:
  // The vd:: qualifier is needed in these forwarding methods: the bare name would find the method
  // itself and call it without end.
  fs::path getPluginDllFileName() override { return pathFromText(vd::getPluginDllFileName()); }
  int TryAcceesToFile(const fs::path& file) override { return vd::TryAcceesToFile(textFromPath(file)); }
  bool RegisterMSOfficeSendToAddIn() override { return vd::RegisterMSOfficeSendToAddIn(); }
  bool UnRegisterMSOfficeSentToAddIn() override { return vd::UnRegisterMSOfficeSentToAddIn(); }
  // The code 0 means success and becomes true; the other codes all become false, so the caller
  // cannot tell them apart.
  bool registerLibraries(bool doRegister, bool silent) override {
    return vd::registerLibraries(doRegister, silent) == 0;
  }
  int installCbFSDriver(const fs::path& x86, const fs::path& x64, const fs::path& ia64, bool& restartNeeded) override {
    const TCbFSDriverFiles files = {x86.u16string(), x64.u16string(), ia64.u16string()};
    return vd::installCbFSDriver(files, restartNeeded);
  }
  int uninstallCbFSDriver(bool& restartNeeded) override { return vd::uninstallCbFSDriver(restartNeeded); }
};

}  // namespace

std::unique_ptr<IInstallerIntegration> makeInstallerIntegration() { return std::make_unique<TInstallerIntegration>(); }

}  // namespace vd

// The services of the Windows and Office integration that the per-package actions call: the Office "Send To"
// add-in, the client's COM libraries, the file-system driver and the add-in library's lock test. The
// installation reaches them only through this interface, so that a test can record what it asked for;
// makeInstallerIntegration() gives the one that forwards to lib/integration.
#pragma once

#include <filesystem>
#include <memory>

#include "lib/integration/vdCbFS.h"
#include "lib/integration/sysintCommon.h"

namespace vd {

class IInstallerIntegration {
 public:
  virtual ~IInstallerIntegration() = default;

  // The Office add-in library: "dlls\vdMSOfficeCOMAddIn.dll" in the program folder, as a full path.
  virtual std::filesystem::path getPluginDllFileName() = 0;
  // The Windows error code of opening the file for writing without sharing (ERROR_SHARING_VIOLATION while
  // another program has it open); 0 when that worked.
  virtual int TryAcceesToFile(const std::filesystem::path& file) = 0;
  // Registers and unregisters the Office "Send To" add-in; false when it failed (the installer goes on).
  virtual bool RegisterMSOfficeSendToAddIn() = 0;
  virtual bool UnRegisterMSOfficeSentToAddIn() = 0;
  // Registers the client's COM libraries of the "dlls" folder and removes older ones; true when every step
  // succeeded.
  virtual bool registerLibraries(bool doRegister, bool silent) = 0;
  // Installs the file-system driver from the path that matches this processor (the others may be empty);
  // the codes of vdCbFS.h (cbfsDone, cbfsAlreadyInstalled, cbfsFailed, cbfsNoPrivilege).
  virtual int installCbFSDriver(const std::filesystem::path& x86, const std::filesystem::path& x64,
                                const std::filesystem::path& ia64, bool& restartNeeded) = 0;
  virtual int uninstallCbFSDriver(bool& restartNeeded) = 0;
};

// The integration subsystem's own implementation.
std::unique_ptr<IInstallerIntegration> makeInstallerIntegration();

}  // namespace vd

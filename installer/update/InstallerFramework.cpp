/*
 * Thin calls into QERN's shared state: startInstallerFramework installs the terminate handler and
 * stopInstallerFramework replaces it with an empty one, so whatever the handler captures must live
 * until then.
 */
#include "installer/update/InstallerFramework.h"

#include "qern/src/QERNInit.h"

namespace vd {

std::string startInstallerFramework(std::string_view product, std::string_view version,
                                    std::function<void()> terminate) {
  QERNInit(product, version);
  setQERNTerminateHandler(std::move(terminate));
  return QERNApplication().name;
}

std::filesystem::path installerWorkingFolder() { return getApplicationWorkingDir(); }

void stopInstallerFramework() { setQERNTerminateHandler({}); }

}  // namespace vd

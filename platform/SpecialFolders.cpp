/*
 * Maps each folder kind to a path: sandboxFolder supplies all but the program folder, which is the
 * running executable's folder unless setProgramFolder has stored an override. That override is
 * shared between threads, so both functions touch it only under its lock.
 */
#include "platform/SpecialFolders.h"

#include <mutex>

#include "platform/Identity.h"
#include "platform/Sandbox.h"

namespace vd::platform {
namespace {

std::mutex g_programFolderLock;
std::filesystem::path g_programFolder;  // the override; empty: the executable's folder

}  // namespace

std::filesystem::path specialFolder(SpecialFolder folder) {
  const std::filesystem::path folders("folders");
  switch (folder) {
    case SpecialFolder::program: {
      std::lock_guard lock(g_programFolderLock);
      if (!g_programFolder.empty()) return g_programFolder;
      return executablePath().parent_path();
    }
    case SpecialFolder::documents:
      return sandboxFolder(folders / "Documents");
    case SpecialFolder::appData:
      return sandboxFolder(folders / "AppData" / "Roaming");
    case SpecialFolder::localAppData:
      return sandboxFolder(folders / "AppData" / "Local");
    case SpecialFolder::commonAppData:
      return sandboxFolder(folders / "ProgramData");
    case SpecialFolder::temp:
      return sandboxFolder("temp");
    case SpecialFolder::system:
      return sandboxFolder(folders / "System");
  }
  // Reached only by a value outside the enumeration, which gets an empty path.
  return {};
}

void setProgramFolder(const std::filesystem::path& folder) {
  std::filesystem::path normal;
  if (!folder.empty()) {
    std::error_code ec;
    normal = std::filesystem::absolute(folder, ec).lexically_normal();
    // A trailing separator leaves an empty file name, so "/opt/app/" becomes "/opt/app"; the root
    // has no file name either and stays "/".
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
  }
  std::lock_guard lock(g_programFolderLock);
  g_programFolder = normal;
}

}  // namespace vd::platform

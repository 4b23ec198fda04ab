// The folders that Windows code finds through SHGetFolderPath, GetModuleFileName and GetTempPath: the
// program's folder, the user's documents and application data, the machine's common application data, the
// temporary folder and the system folder that package entries name as %SYSTEM%. All but the program
// folder lie in the sandbox (VENDALORE_ROOT), so that tests and second installations never touch the
// real ones; each is created when first asked for.
#pragma once

#include <filesystem>

namespace vd::platform {

enum class SpecialFolder {
  program,        // the folder of the running executable (GetModuleFileName's folder)
  documents,      // CSIDL_PERSONAL: the user's documents
  appData,        // CSIDL_APPDATA: per-user application data
  localAppData,   // CSIDL_LOCAL_APPDATA: per-user application data of this machine only
  commonAppData,  // CSIDL_COMMON_APPDATA: application data shared by all users
  temp,           // GetTempPath: the temporary folder
  system,         // CSIDL_SYSTEM: the system folder, where %SYSTEM% entries of packages go
};

// The folder's full path, without a trailing separator.
std::filesystem::path specialFolder(SpecialFolder folder);

// Makes the program folder answer `folder` instead of the executable's folder (for tests); an empty path
// goes back to the executable's folder.
void setProgramFolder(const std::filesystem::path& folder);

}  // namespace vd::platform

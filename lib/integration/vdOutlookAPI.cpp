#include "lib/integration/vdOutlookAPI.h"

#include <filesystem>
#include <mutex>
#include <optional>

#include "lib/common/vdStrUtils.h"
#include "lib/integration/MiniReg.h"
#include "lib/integration/vdGuidText.h"

namespace vd {

const TGUID CLSID_vdOutlookAPIBridge = {0x2F1D588F, 0x497F, 0x48C0, {0x8F, 0x03, 0x12, 0xDD, 0xCA, 0x64, 0x6A, 0x54}};

namespace {

std::mutex g_outlookLock;
std::optional<std::u16string> g_libraryName;

// The registered server path when its file exists (this system has no short path names to convert to).
std::u16string existingServer(platform::RegRoot root, const std::u16string& key) {
  std::u16string path = regReadString(root, key);
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(std::filesystem::path(path), ec)) return {};
  return path;
}

// The machine's registration is read from the machine's own classes: the merged view would show the
// user's registration in its place, and a bridge registered at two different files would go unnoticed.
std::u16string readLibraryName() {
  std::u16string classKey =
      u"Software\\Classes\\CLSID\\" + GUIDToString(CLSID_vdOutlookAPIBridge) + u"\\InprocServer32\\";
  std::u16string machine = existingServer(platform::RegRoot::LocalMachine, classKey);
  std::u16string user = existingServer(platform::RegRoot::CurrentUser, classKey);
  if (machine.empty() && user.empty()) return u"dlls/vdOutAPI.dll";
  if (user.empty() || WideSameText(machine, user)) return machine;
  if (!machine.empty()) return {};  // registered at two different files: neither is trusted
  return user;
}

}  // namespace

std::u16string vdOutlookAPI_LibraryName() {
  std::lock_guard lock(g_outlookLock);
  if (!g_libraryName) g_libraryName = readLibraryName();
  return *g_libraryName;
}

void initializeOutlookAPI() {
  std::lock_guard lock(g_outlookLock);
  g_libraryName = readLibraryName();
}

}  // namespace vd

/*
 * Probes the machine for write access and builds the paths that the registrations share.
 * ICanToInstall runs a registry test and a file test; each makes its object, deletes it again and
 * answers whether making it worked. The path functions start from installerFolder, and
 * GetApplicationPath joins that folder with the installer's name, which is the one set by
 * setInstallerFileName or else the running executable's. That name is the one changeable state
 * here, guarded by g_fileNameLock.
 */
#include "lib/integration/sysintCommon.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <system_error>

#include "lib/common/vdConfinedFolder.h"
#include "lib/common/vdStrUtils.h"
#include "platform/CodePage.h"
#include "platform/DesktopDefaults.h"
#include "platform/Processes.h"
#include "platform/SpecialFolders.h"

namespace vd {

const std::array<TVdMsoButtonsDescr, 2> MSOButtons = {{
    {u"Vendalore.SendToMessage", u"Vendalore Message", u"Send current document to Vendalore's message as attachment"},
    {u"Vendalore.SendToProductionTask", u"Vendalore Production Task",
     u"Send current document to Vendalore's Production Task as attachment"},
}};

namespace {

std::mutex g_fileNameLock;
std::optional<std::u16string> g_installerFileName;  // set by setInstallerFileName

}  // namespace

uint8_t OSVersionCode(uint32_t platformId, uint32_t major, uint32_t minor) {
  if (platformId == VER_PLATFORM_WIN32_WINDOWS && major == 4) {
    if (minor == 0) return osWin95;
    if (minor == 10) return osWin98;
    if (minor == 90) return osWinMe;
    return osUnknown;
  }
  if (platformId != VER_PLATFORM_WIN32_NT) return osUnknown;
  if (major == 3 && minor == 51) return osWinNT351;
  if (major == 4 && minor == 0) return osWinNT4;
  // Relies on the codes 5, 6 and 7 standing in the order of minor versions: 5.1 gives 5 + 1 = 6,
  // osWinXP, and 5.2 gives osWin2003. Renumbering the constants breaks this.
  if (major == 5 && minor <= 2) return static_cast<uint8_t>(osWin2000 + minor);
  if (major == 6 && minor == 0) return osWinVista;
  return osUnknown;
}

// This system is not Windows: no code of the table applies, so the write test at start always runs.
uint8_t GetCurrentOSVersion() { return OSVersionCode(VER_PLATFORM_OTHER, 0, 0); }

bool TryCreateRegKey(platform::RegRoot root, std::string_view keyPath) {
  std::u16string path = platform::toWide(keyPath);
  platform::RegKey rootKey = platform::RegKey::root(root);
  platform::RegKey key;
  if (rootKey.create(path, platform::RegAccess::ReadWrite, key) != platform::RegResult::Success) return false;
  key.close();
  rootKey.deleteKey(path);
  return true;
}

bool TryCreateFile() {
  // Made and deleted through the program folder: a link planted at the name is never followed.
  const TConfinedFolder folder = TConfinedFolder::openNamed(std::filesystem::path(installerFolder()));
  // O_EXCL makes the open fail when the name is already taken, so a leftover file gives false this
  // time; it is removed below, and the next call can succeed.
  const int fd = folder.openFile(kCheckAccessFileName, O_WRONLY | O_CREAT | O_EXCL, 0600);
  const bool created = fd >= 0;
  if (created) ::close(fd);
  // The check file is this program's own: one left by an interrupted check goes too (a link as a link).
  folder.removeFile(kCheckAccessFileName);
  return created;
}

bool ICanToInstall() {
  // Both results are taken before they are combined; calling the tests inside the && would skip
  // the file test after a registry failure.
  bool registry = TryCreateRegKey(platform::RegRoot::LocalMachine, "Software\\Vendalore\\CheckAccess\\");
  bool file = TryCreateFile();
  return registry && file;
}

int TryAcceesToFile(const std::string& fileName) {
  return platform::tryOpenExclusive(std::filesystem::path(platform::toWide(fileName)));
}

std::u16string CheckSpaceChar(std::u16string_view text) {
  // Looks at the first character only. An empty text has none and becomes a pair of quotes.
  if (!text.empty() && text.front() == u'"') return std::u16string(text);
  return u"\"" + std::u16string(text) + u"\"";
}

std::u16string installerFolder() {
  std::u16string folder = platform::specialFolder(platform::SpecialFolder::program).u16string();
  // The path functions append names directly, so the separator must be there; an empty folder
  // becomes "/".
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  return folder;
}

void setInstallerFileName(std::u16string_view fileName) {
  std::lock_guard lock(g_fileNameLock);
  // An empty name drops the override, and installerFileName answers the executable's name again.
  if (fileName.empty())
    g_installerFileName.reset();
  else
    g_installerFileName = std::u16string(fileName);
}

std::u16string installerFileName() {
  {
    std::lock_guard lock(g_fileNameLock);
    if (g_installerFileName) return *g_installerFileName;
  }
  return platform::processExecutable(static_cast<int>(getpid())).filename().u16string();
}

std::u16string applicationPathFor(std::u16string_view folder, std::u16string_view fileName) {
  std::u16string path(folder);
  // With the folder "/opt/v/", "VendaloreSetup.exe" gives "/opt/v/Vendalore.exe", while
  // "Client.exe" gives "/opt/v/Client.exe".
  if (WideStartsText(u"VENDALORE", fileName))
    path += u"Vendalore.exe";
  else
    path += fileName;
  return path;
}

std::u16string GetApplicationPath() { return applicationPathFor(installerFolder(), installerFileName()); }

std::u16string GetMSODllFileName() { return installerFolder() + u"dlls/vdMSOfficeCOMAddIn.dll"; }

std::u16string RunProgramFileName() { return installerFolder() + u"VendaloreRun.exe"; }

void NotifySystemChangedRegistry() { platform::notifyDesktopAssociationsChanged(); }

}  // namespace vd

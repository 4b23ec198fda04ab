// The questions the installer asks the machine before it touches it (system version, write access, a
// locked file) and the few process-wide paths that the registrations share (run program, client program,
// Office add-in library). Call GetCurrentOSVersion and ICanToInstall at start; the registrations ask the
// paths when they write their entries.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/FileInUse.h"
#include "platform/Registry.h"

namespace vd {

// ---- System version -------------------------------------------------------------------------------------

// Codes of GetCurrentOSVersion.
inline constexpr uint8_t osWin95 = 0;
inline constexpr uint8_t osWin98 = 1;
inline constexpr uint8_t osWinMe = 2;
inline constexpr uint8_t osWinNT351 = 3;
inline constexpr uint8_t osWinNT4 = 4;
inline constexpr uint8_t osWin2000 = 5;
inline constexpr uint8_t osWinXP = 6;
inline constexpr uint8_t osWin2003 = 7;
inline constexpr uint8_t osWinVista = 8;
inline constexpr uint8_t osUnknown = 255;  // any other platform or version, Windows 7 and later included

// Platform ids as the system reports them with its version numbers.
inline constexpr uint32_t VER_PLATFORM_WIN32s = 0;
inline constexpr uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;
inline constexpr uint32_t VER_PLATFORM_OTHER = 0xFFFFFFFFu;  // a system of another family (Linux)

// The code of a platform id and version; osUnknown for anything outside the known table.
uint8_t OSVersionCode(uint32_t platformId, uint32_t major, uint32_t minor);
// The code of the running system.
uint8_t GetCurrentOSVersion();

// ---- Write access ---------------------------------------------------------------------------------------

// Creates the key under the root and, when that worked, deletes it again at once; whether it could be
// created.
bool TryCreateRegKey(platform::RegRoot root, std::string_view keyPath);
inline constexpr char kCheckAccessFileName[] = "CheckAccess.tmp";
// Creates "CheckAccess.tmp" in the installer's folder, exclusively and only when it does not exist yet;
// whether that worked. The file (or a link at its name, never what it leads to) is deleted in every case.
bool TryCreateFile();
// Both write tests, always both and in this order: the machine key "Software\Vendalore\CheckAccess\", then
// the file beside the installer. True only when both succeeded.
bool ICanToInstall();
// Opens an existing file for writing without sharing and answers the system's error code: 0 when it could
// be opened, 32 when another process holds it, 2 when it is missing, 5 when access is denied.
int TryAcceesToFile(const std::string& fileName);

inline constexpr int ERROR_SHARING_VIOLATION = platform::ERROR_SHARING_VIOLATION;

// ---- Texts and paths ------------------------------------------------------------------------------------

// The text unchanged when it begins with a double quote, else the text in double quotes.
std::u16string CheckSpaceChar(std::u16string_view text);
// The installer's folder with a trailing separator. Paths of this system use "/" between their parts.
std::u16string installerFolder();
// The client program's path for a folder (with trailing separator) and the installer's own file name: a
// name that begins with "VENDALORE" (any case) gives "Vendalore.exe", any other name is kept.
std::u16string applicationPathFor(std::u16string_view folder, std::u16string_view installerFileName);
// The client program's path beside the running installer.
std::u16string GetApplicationPath();
// The Office add-in library's path: the installer's folder followed by "dlls\vdMSOfficeCOMAddIn.dll".
std::u16string GetMSODllFileName();
// The run program's path: the installer's folder followed by "VendaloreRun.exe".
std::u16string RunProgramFileName();
// Tells the desktop that file associations changed (refreshes its MIME cache).
void NotifySystemChangedRegistry();

// The installer's own file name; tests and the program may set it (the running executable's name by
// default).
void setInstallerFileName(std::u16string_view fileName);
std::u16string installerFileName();

// ---- Tables shared by the registrations -----------------------------------------------------------------

// The Office applications of the "Send To" add-in, in the order their automation branches number them.
inline constexpr std::array<std::u16string_view, 2> MSOApplications = {u"Word", u"Excel"};

struct TVdMsoButtonsDescr {
  std::u16string_view Tag;
  std::u16string_view Caption;
  std::u16string_view Description;
};
// The add-in's own "Send To" buttons.
extern const std::array<TVdMsoButtonsDescr, 2> MSOButtons;

// The client's command-line switches; index 0 is empty.
inline constexpr std::array<std::u16string_view, 9> ClientSwitches = {
    u"",          u"/sendto",  u"/open", u"mailto:", u"/mail", u"/importsettings", u"/exportsettings",
    u"/username", u"/database"};
inline constexpr int switchMail = 4;

}  // namespace vd

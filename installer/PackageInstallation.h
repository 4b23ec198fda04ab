// Installing the downloaded packages and removing the unchecked ones, with the actions that the "action"
// attribute of a package's file asks for around the unpacking: close Office applications that hold add-in
// libraries, register and unregister libraries and the Office "Send To" add-in, run media setups in the
// background (tracked until they end), install or uninstall the file-system driver, reset compiled language
// files. The download run calls it on a thread of its own for each row of the download list, its hooks
// carrying what must reach the user-interface thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "installer/InstallPackages.h"
#include "installer/PackageInstallers.h"
#include "installer/VersionDownloadRun.h"
#include "installer/package/vdufPackage.h"
#include "lib/common/vdConfinedFolder.h"
#include "lib/common/vdQuestionHandler.h"
#include "platform/Processes.h"

namespace vd {

class IInstallerIntegration;
class TInstalationLink;

// What the actions do outside the process besides the integration services; tests replace them.
struct TPackageActionHooks {
  std::function<void()> processMessages;        // empty: nothing
  std::function<void(int milliseconds)> sleep;  // empty: a real pause, which the work's stop ends
  // Calls the library's own registration entry ("DllRegisterServer", or "DllUnregisterServer" when
  // unregistering); true when it answered success. Empty: the library is loaded for the call
  // (platform/SharedLibrary.h), which fails for a file this system cannot load.
  std::function<bool(const std::filesystem::path& library, bool unregister)> callServerRegistration;
  // Starts a program with its arguments without waiting; true when it started. Empty: platform startProgram.
  std::function<bool(const std::filesystem::path& program, const std::vector<std::string>& arguments)> startProgram;
  // Starts a setup in the background; the listener hears of its end on the user-interface thread. True when
  // it started. Empty: shellExecuteBackground with the verb "OPEN".
  std::function<bool(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const IntfPtr<IShellExecuteCallback>& listener)>
      startSetup;
  // The folder of the installed Flash control; nothing without one. Empty: flashControlFolder().
  std::function<std::optional<std::filesystem::path>()> flashFolder;
  // Which of this user's processes of an Office application's name the actions look at and end. Empty: every
  // one (tests narrow it to their own stand-ins).
  std::function<bool(const std::filesystem::path& executable)> processFilter;
  // Ends the listed processes of an Office application; the number told to end. Empty: endProcesses
  // (ProcessKiller.h). Tests give an application that does not go.
  std::function<int(const std::vector<platform::ProcessInfo>& processes)> endProcesses;
  // Around a setup's start the main form remembers the window in front and brings it back. Empty: nothing.
  std::function<void()> rememberForegroundWindow;
  std::function<void()> restoreForegroundWindow;
  // Asks the user a question of the actions (closing Office applications). Empty: askQuestion.
  std::function<int(const TQuestion& question)> ask;
  // A driver's installation or removal needs the computer restarted. Empty: the link's setForceReboot.
  std::function<void()> restartNeeded;
};

struct TPackageInstallationSettings {
  std::filesystem::path programFolder;
  bool demo = false;  // "/demo": packages are unpacked and removed, but no action runs (driver removal does)
};

// The actions of the "action" attribute.
inline constexpr char kActionOutlook[] = "outlook";
inline constexpr char kActionOutlookNewPlugin[] = "outlookNewPlugin";
inline constexpr char kActionVdPlugin[] = "vdplugin";
inline constexpr char kActionRegister[] = "register";
inline constexpr char kActionUnregister[] = "unregister";
inline constexpr char kActionWmf9[] = "WMFDist9";
inline constexpr char kActionWmf11[] = "WMFDist11";
inline constexpr char kActionFlashSetup[] = "FlashSetup";
inline constexpr char kActionFlashSetupAX[] = "FlashSetupAX";
inline constexpr char kActionLang[] = "lang";

// The driver action's processor, when the action is one ("Driver_CbFS_X86", "_X64", "_IA64", ignoring case):
// 0 x86, 1 x64, 2 IA64.
std::optional<int> driverActionIndex(std::string_view action);

class TPackageInstallation {
 public:
  // The integration, the setups and the link must outlive the installation; the link may be none. The
  // placement context goes with every package unpacked.
  TPackageInstallation(TPackageInstallationSettings settings, IInstallerIntegration& integration,
                       TPackageInstallers& setups, TInstalationLink* link, TPackageActionHooks hooks = {},
                       TPlacementContext placement = {});

  const TPackageInstallationSettings& settings() const { return settings_; }
  // What each package is unpacked and placed with.
  const TPlacementContext& placement() const { return placement_; }

  // Installs one row of the download list: uninstall rows and rows not downloaded are skipped. Runs the
  // actions before unpacking, unpacks the package file (unpackAndPlace; a failure keeps the package for a
  // later run and the actions still run), then the actions after it. Placed when the package was unpacked
  // and placed; otherwise the error of a row that was to be unpacked says why not. A refused Office question
  // aborts (EAbort) and leaves the remaining rows for a later run. The stop, when it can come, is the
  // placement's (in place of the context's): once it is requested nothing more is unpacked, and a package
  // whose placing has begun is finished or put back as it was (unpackAndPlace). A library placed is
  // registered after the stop too, unless it must wait for Excel and Word to close: the result is then `stopped`.
  TUnpackResult installEntry(const TVersionDownloadEntry& entry, std::stop_token stop = {});

  // Removes every file of the packages, in order, with the reverse actions. Only files inside the program
  // folder are deleted; a file name that would lead elsewhere is left alone. Once `stop` is requested no
  // further file is removed, and a wait for an Office application ends at once (its file stays).
  void removeUncheckedPackages(const std::vector<const TInstallPackage*>& packages, std::stop_token stop = {});
  void removeFile(const TInstallFile& file, std::stop_token stop = {});

  // Registers or unregisters a library (a target relative to the program folder) through its own entry,
  // else through "regsvr32.exe" of the system folder, without waiting; the Office add-in library also
  // registers or unregisters the add-in. Nothing in demo mode, nor once `stop` is requested (a library whose
  // name asks for Excel and Word to be closed first is left alone when the stop came while they were).
  void registerLibrary(std::string_view target, std::stop_token stop = {});
  void unregisterLibrary(std::string_view target, std::stop_token stop = {});

  // While a process of this user runs the executable (by file name, ignoring case), asks to close it
  // ("installer.closeApplication"): Yes ends it (up to 20 tries, a second apart), No waits for the user
  // ("installer.applicationClosed"), Cancel update raises EAbort. Nothing in demo mode. Once `stop` is
  // requested it returns at once, whatever it waits for, and asks nothing more: the caller looks at the stop.
  void closeApplication(std::string_view displayName, std::string_view executable, const std::stop_token& stop = {});
  void closeOutlookAndWord(const std::stop_token& stop = {});
  void closeExcelAndWord(const std::stop_token& stop = {});

  // Deletes the compiled language files of the target: the target's name without its extension in the
  // target's folder and in its "build" subfolder. Nothing in demo mode.
  void resetLanguageFiles(std::string_view target);

  // Starts the target in the background with the listener of a tracked setup, keeping the window in front.
  // A setup that cannot be started counts as ended at once, so that it never holds up the finish.
  bool shellExecPackage(std::string_view target, const std::vector<std::string>& parameters,
                        const IntfPtr<IShellExecuteCallback>& listener);

  // Deletes the old Flash control files ("Flash*.ocx", then "FlashUtil*.exe") in the folder of the installed
  // control; the answer is that of the second mask; true without an installed control. A folder outside the
  // system folder, or one reached through a link, is refused (false), so that no other folder loses files.
  bool deleteUnwantedFlashFiles();

 private:
  // The target's full path inside the program folder; nothing for a name that leads elsewhere or has a
  // link for a folder on its way.
  std::optional<std::filesystem::path> targetPath(std::string_view target) const;
  // The folder (a path in the program folder) opened from the program folder without following a link.
  TConfinedFolder::TOpened openInstalledFolder(const std::filesystem::path& folder) const;
  // Deletes the file (a link itself, never a folder) through its folder opened so; true when it went.
  bool deleteInstalledName(const std::filesystem::path& file) const;
  // False when the stop left it undone. `placedNow`: the library was just placed, and only a wait for Excel
  // and Word to close that the stop cut short (they still run) leaves it.
  bool serverRegistration(std::string_view target, bool unregister, const std::stop_token& stop,
                          bool placedNow = false);
  void runTrackedSetup(const std::string& action, const std::vector<std::string>& parameters,
                       std::string_view target);
  void installDriver(std::string_view target, int index);
  std::vector<platform::ProcessInfo> applicationProcesses(std::string_view executable) const;
  void deleteInstalledFile(const std::filesystem::path& file);
  void makeProgramFolderCurrent() const;
  void processMessages() const;
  // Waits, or until the stop (the sleep hook instead when one is set).
  void pause(int milliseconds, const std::stop_token& stop) const;
  int ask(const TQuestion& question) const;
  void restartNeeded() const;

  TPackageInstallationSettings settings_;
  IInstallerIntegration& integration_;
  TPackageInstallers& setups_;
  TInstalationLink* link_;
  TPackageActionHooks hooks_;
  TPlacementContext placement_;
};

// Deletes every file directly in the folder whose name matches the mask ("*" and "?", ignoring case),
// read-only ones too (a link goes itself, never what it leads to); true when none is left afterwards (and for a
// folder that is not open, or an empty mask).
bool deleteFlashMask(const TConfinedFolder& folder, std::string_view mask);

// The folder of the Flash control's file as the default value of the classes key
// "CLSID\{D27CDB6E-AE6D-11CF-96B8-444553540000}\InprocServer32" names it (the user's, else the machine's);
// nothing when neither names a file.
std::optional<std::filesystem::path> flashControlFolder();

// Whether the path lies inside the folder once links are resolved (the path itself need not exist).
bool liesInside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace vd

/*
 * Installs the downloaded packages of the version list into the program folder and takes out those
 * no longer wanted. For each entry, installEntry closes the applications or unregisters the
 * library in the way, unpacks the package, then runs what its action asks for: registration, a
 * setup, a driver or a language reset. Removal runs the other way round: removeFile undoes the
 * action first and deletes the file last. Names from the version list pass through targetPath,
 * which refuses those that would leave the program folder or cross a link. A stop token ends waits
 * and questions early, so callers look at it again after each closing step. The hooks, where set,
 * take the place of the real system calls.
 */
#include "installer/PackageInstallation.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "installer/InstalationLink.h"
#include "installer/InstallerIntegration.h"
#include "installer/ProcessKiller.h"
#include "installer/package/vdufPackage.h"
#include "installer/package/vdufPlacement.h"
#include "lib/common/commonFunctions.h"
#include "lib/common/vdConfinedFolder.h"
#include "lib/common/vdQuestionHandler.h"
#include "lib/common/vdSafePaths.h"
#include "lib/common/vdStrUtils.h"
#include "platform/CodePage.h"
#include "platform/ProgramStart.h"
#include "platform/Registry.h"
#include "platform/SharedLibrary.h"
#include "platform/SpecialFolders.h"
#include "qern/src/QERNInit.h"

namespace vd {
namespace fs = std::filesystem;

namespace {

constexpr char kAddInFileName[] = "vdMSOfficeCOMAddIn.dll";
constexpr char kAddInTarget[] = "dlls\\vdMSOfficeCOMAddIn.dll";
// closeApplication tries this often to end a program before it asks again, with pauses of
// kOfficeEndPause milliseconds between the tries.
constexpr int kOfficeEndAttempts = 20;
constexpr int kOfficeEndPause = 1000;

std::u16string wide(std::string_view text) { return platform::toWide(text); }

// The text with every "%s" replaced by the name.
std::u16string withName(std::u16string_view format, std::string_view name) {
  return WideReplaceStr(format, u"%s", platform::toWide(name));
}

// Target names of the version list use "\" or "/"; "dlls/x.dll" names the same file as "dlls\x.dll".
bool sameTarget(std::string_view a, std::string_view b) {
  std::string left(a);
  std::string right(b);
  for (char& c : left) c = c == '/' ? '\\' : c;
  for (char& c : right) c = c == '/' ? '\\' : c;
  return isSameName(left, right);
}

// Both separators count: "dlls\x.dll" and "dlls/x.dll" give "x.dll". A name without a separator
// comes back whole.
std::string fileNameOf(std::string_view target) {
  const size_t slash = target.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? target : target.substr(slash + 1));
}

// Changes only A to Z, whatever the locale; bytes of other characters stay as they are.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Matches the whole name against a mask with "*" (any run of characters, also none) and "?"
// (exactly one), without regard to ASCII case. It works by recursion on the rest of both texts:
// for "Flash*.ocx" and "flash10.ocx" the first five characters pair up, "*" skips "10", and ".ocx"
// matches the rest.
bool matchesMask(std::string_view name, std::string_view mask) {
  if (mask.empty()) return name.empty();
  if (mask.front() == '*') {
    for (size_t skip = 0; skip <= name.size(); ++skip) {
      if (matchesMask(name.substr(skip), mask.substr(1))) return true;
    }
    return false;
  }
  // The mask still wants a character here, so a name that has run out cannot match; this also
  // keeps name.front() below from reading an empty text.
  if (name.empty()) return false;
  if (mask.front() != '?' && lowerAscii(mask.front()) != lowerAscii(name.front())) return false;
  return matchesMask(name.substr(1), mask.substr(1));
}

// Loads the library, calls its registration entry and frees it again; done when the entry exists and
// answers S_OK.
bool callServerRegistrationDefault(const fs::path& library, bool unregister) {
  platform::SharedLibrary module;
  if (!module.load(library)) return false;
  using TRegistrationEntry = int32_t (*)();
  const auto entry = module.entry<TRegistrationEntry>(unregister ? "DllUnregisterServer" : "DllRegisterServer");
  // A missing entry and any answer but 0 both count as not done, which makes serverRegistration
  // fall back to regsvr32.
  return entry != nullptr && entry() == 0;
}

// Answers only whether the program started, not how it ended.
bool startProgramDefault(const fs::path& program, const std::vector<std::string>& arguments) {
  return platform::startProgram(program, arguments).started();
}

// The end of the setup is reported through the listener; the answer here is only that of the shell
// call, and the value it writes to `result` is not used.
bool startSetupDefault(const fs::path& program, const std::vector<std::string>& arguments,
                       const IntfPtr<IShellExecuteCallback>& listener) {
  std::vector<std::u16string> parameters;
  parameters.reserve(arguments.size());
  for (const std::string& argument : arguments) parameters.push_back(wide(argument));
  int result = -1;
  return shellExecuteBackground(u"OPEN", program.u16string(), parameters, {}, listener, &result);
}

}  // namespace

// The index is the slot of the driver's file in the three paths that installDriver passes on:
// "Driver_CbFS_X64" gives 1, the second path. The order of the names must therefore stay that of
// the parameters of installCbFSDriver.
std::optional<int> driverActionIndex(std::string_view action) {
  static constexpr std::string_view kDrivers[] = {"Driver_CbFS_X86", "Driver_CbFS_X64", "Driver_CbFS_IA64"};
  for (int i = 0; i < 3; ++i) {
    if (isSameName(action, kDrivers[i])) return i;
  }
  return std::nullopt;
}

// Both paths are resolved first, so links and ".." in the part that exists are followed before
// comparing. The comparison goes element by element, not by text: "C:\ab" does not lie inside
// "C:\a". The folder itself counts as inside, and a path that cannot be resolved does not.
bool liesInside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  const fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return false;
  auto [baseEnd, pathAt] = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
  (void)pathAt;
  // All elements of the base matched, or only an empty last one is left over. A base ending in a
  // separator, such as "C:\a\", has such an empty element, which would otherwise mismatch the "b"
  // of "C:\a\b".
  return baseEnd == base.end() || (std::next(baseEnd) == base.end() && baseEnd->empty());
}

// ---- TPackageInstallation -------------------------------------------------------------------------------

TPackageInstallation::TPackageInstallation(TPackageInstallationSettings settings, IInstallerIntegration& integration,
                                           TPackageInstallers& setups, TInstalationLink* link,
                                           TPackageActionHooks hooks, TPlacementContext placement)
    : settings_(std::move(settings)),
      integration_(integration),
      setups_(setups),
      link_(link),
      hooks_(std::move(hooks)),
      placement_(std::move(placement)) {}

void TPackageInstallation::processMessages() const {
  if (hooks_.processMessages) hooks_.processMessages();
}

// Waits for the time given, or until the stop is requested. A sleep hook replaces the whole wait
// and is not told of the stop.
void TPackageInstallation::pause(int milliseconds, const std::stop_token& stop) const {
  if (hooks_.sleep) {
    hooks_.sleep(milliseconds);
    return;
  }
  std::mutex lock;
  std::condition_variable_any woken;
  std::unique_lock guard(lock);
  // The predicate is always false, so a spurious wake-up goes back to waiting; only the time or
  // the stop ends it. The mutex is local because nothing is shared, it merely serves the condition
  // variable.
  woken.wait_for(guard, stop, std::chrono::milliseconds(milliseconds), [] { return false; });
}

int TPackageInstallation::ask(const TQuestion& question) const {
  return hooks_.ask ? hooks_.ask(question) : askQuestion(question);
}

// The hook goes before the link: when it is set, the link is not marked for a restart.
void TPackageInstallation::restartNeeded() const {
  if (hooks_.restartNeeded) {
    hooks_.restartNeeded();
  } else if (link_ != nullptr) {
    link_->setForceReboot();
  }
}

// The current folder belongs to the whole process, so it is set anew after an entry's actions and
// before a removal. A failure is ignored and leaves the folder as it was.
void TPackageInstallation::makeProgramFolderCurrent() const {
  std::error_code ec;
  fs::current_path(settings_.programFolder, ec);
}

// The way below the program folder is worked out from the text alone: "dlls" for the program
// folder's "dlls". The argument must therefore be built on settings_.programFolder, as the paths
// from targetPath are.
TConfinedFolder::TOpened TPackageInstallation::openInstalledFolder(const fs::path& folder) const {
  return TConfinedFolder::openNamed(settings_.programFolder)
      .openBelow(folder.lexically_relative(settings_.programFolder), false);
}

// Turns a target name of the version list into a path, or into nothing when the name or a folder
// on its way is refused. The file need not exist. Callers treat nothing as "leave this target
// alone".
std::optional<fs::path> TPackageInstallation::targetPath(std::string_view target) const {
  if (!isConfinedName(target)) return std::nullopt;
  fs::path path = confinedPath(settings_.programFolder, target);
  // No folder on the way may be a link, wherever it leads: one back into the program folder would let a
  // name reach a file its text does not show. The file itself may be a link (deleting it deletes the link).
  switch (openInstalledFolder(path.parent_path()).outcome) {
    case TConfinedFolderOpening::link:
    case TConfinedFolderOpening::swapped:
    case TConfinedFolderOpening::outside:
      return std::nullopt;
    default:
      return path;  // a folder that is missing or cannot be opened leads nowhere else either
  }
}

// Removes one entry, once, without the retry by renaming that deleteInstalledFile makes. False for
// a missing entry, a folder, or a parent folder that did not open.
bool TPackageInstallation::deleteInstalledName(const fs::path& file) const {
  TConfinedFolder::TOpened folder = openInstalledFolder(file.parent_path());
  if (folder.outcome != TConfinedFolderOpening::opened) return false;
  const std::string name = file.filename().string();
  const TConfinedEntryKind kind = folder.folder.kindOf(name);
  return kind != TConfinedEntryKind::missing && kind != TConfinedEntryKind::folder && folder.folder.removeFile(name);
}

// Handles one entry of the version list. An entry that is to be uninstalled or was not downloaded
// gives an empty result and touches nothing. In demo mode the package is unpacked but no action
// runs. The order matters: what holds or registers the old file is dealt with before the new one
// takes its place. EAbort from a cancelled question leaves this method.
TUnpackResult TPackageInstallation::installEntry(const TVersionDownloadEntry& entry, std::stop_token stop) {
  if (entry.uninstall || entry.state != TVersionDownloadState::downloaded) return {};
  processMessages();
  // An entry may come without its file record; its package is still unpacked.
  const std::string action = entry.file != nullptr ? entry.file->action : std::string();
  const std::string& target = entry.targetFile;
  const bool actions = !settings_.demo;

  if (actions) {
    if (action == kActionOutlook || action == kActionOutlookNewPlugin) {
      closeOutlookAndWord(stop);
    } else if (action == kActionVdPlugin) {
      closeExcelAndWord(stop);
    } else if (action == kActionUnregister) {
      // Unregistering calls into the library now at the target, so it has to happen before the
      // package replaces that file.
      unregisterLibrary(target, stop);
    }
    // Stopped while an application was to be closed: nothing of the package is placed, and it waits for the
    // next run.
    if (stop.stop_requested()) {
      TUnpackResult stopped;
      stopped.stopped = true;
      return stopped;
    }
  }

  // A package that cannot be unpacked stays in "autoUpdater" for a later run; its actions still run.
  TUnpackResult unpacked;
  try {
    const fs::path packageFile = packageFilePath(settings_.programFolder, entry.packageName, entry.version);
    if (stop.stop_possible()) {
      // The stop goes into a copy, so that the shared placement_ does not keep the token of one
      // call for later entries.
      TPlacementContext placement = placement_;
      placement.stop = stop;
      unpacked = unpackAndPlace(placement, packageFile);
    } else {
      unpacked = unpackAndPlace(placement_, packageFile);
    }
  } catch (const EUnsafeFileName& refused) {
    // A refused name becomes the error text of the result instead of an exception, so the steps
    // below and the caller's next entries go on.
    unpacked.error = refused.what();
  }

  if (actions) {
    if (action == kActionVdPlugin || action == kActionRegister) {
      // A package placed is finished whatever the stop, and so is its registration (neither call waits): left
      // out, the library would stay unregistered under a package counted as installed. Only a library that
      // must wait for Excel and Word to close first is left when the stop came while they run; the package
      // then counts as stopped, and the next run places and registers it.
      if (!unpacked.placed) {
        // Nothing new was placed, so this concerns whatever library already lies at the target,
        // and the stop is obeyed as usual.
        registerLibrary(target, stop);
      } else if (!serverRegistration(target, false, stop, true)) {
        unpacked.stopped = true;
      }
    } else if (action == kActionOutlookNewPlugin) {
      integration_.registerLibraries(true, true);
    }

    if (action == kActionWmf9 || action == kActionWmf11) {
      runTrackedSetup(action, {"/Q"}, target);
    } else if (action == kActionFlashSetup) {
      runTrackedSetup(action, {"/S"}, target);
    } else if (action == kActionFlashSetupAX) {
      // The setup starts only after deleteUnwantedFlashFiles answers true; on false the action
      // ends here without a setup.
      if (deleteUnwantedFlashFiles()) runTrackedSetup(action, {"/S"}, target);
    }

    if (const std::optional<int> index = driverActionIndex(action)) installDriver(target, *index);
  }

  makeProgramFolderCurrent();
  // Comes after unpacking, so that what was made from the former language file goes once the new
  // one had its turn to be placed.
  if (actions && action == kActionLang) resetLanguageFiles(target);
  return unpacked;
}

void TPackageInstallation::runTrackedSetup(const std::string& action, const std::vector<std::string>& parameters,
                                           std::string_view target) {
  // The listener is entered in setups_ before the start, so a setup that ends at once already has
  // someone to report to.
  const IntfPtr<IShellExecuteCallback> listener = setups_.add(action);
  shellExecPackage(target, parameters, listener);
}

// Starts a setup and does not wait for it. The foreground window is remembered before and restored
// after in every case, also when the target was refused. A refused target counts as not started,
// and the listener then hears an end with the code 4294967295, which is -1 as an unsigned number.
bool TPackageInstallation::shellExecPackage(std::string_view target, const std::vector<std::string>& parameters,
                                            const IntfPtr<IShellExecuteCallback>& listener) {
  if (hooks_.rememberForegroundWindow) hooks_.rememberForegroundWindow();
  bool started = false;
  if (const std::optional<fs::path> program = targetPath(target)) {
    started = hooks_.startSetup ? hooks_.startSetup(*program, parameters, listener)
                                : startSetupDefault(*program, parameters, listener);
  }
  if (hooks_.restoreForegroundWindow) hooks_.restoreForegroundWindow();
  // Its end would never be reported: counting it as running would keep the installation from finishing.
  if (!started && listener) listener->ProcessFinished(static_cast<uint32_t>(-1));
  return started;
}

void TPackageInstallation::installDriver(std::string_view target, int index) {
  const std::optional<fs::path> file = targetPath(target);
  if (!file) return;
  fs::path paths[3];
  // Only the slot of this driver is filled: for index 1 the first and third paths stay empty. The
  // index must be 0 to 2, as driverActionIndex gives it.
  paths[index] = *file;
  bool restartNeeded = false;
  const int result = integration_.installCbFSDriver(paths[0], paths[1], paths[2], restartNeeded);
  // The restart flag counts only together with one of the two good results; after any other result
  // it is ignored.
  if ((result == cbfsDone || result == cbfsAlreadyInstalled) && restartNeeded) this->restartNeeded();
}

// ---- Libraries ------------------------------------------------------------------------------------------

void TPackageInstallation::registerLibrary(std::string_view target, std::stop_token stop) {
  (void)serverRegistration(target, false, stop);
}

void TPackageInstallation::unregisterLibrary(std::string_view target, std::stop_token stop) {
  (void)serverRegistration(target, true, stop);
}

// Registers or unregisters the library at the target. False means only that a stop left the work
// undone; true does not say that it succeeded, since a refused target or a failing library also
// ends in true. With `placedNow` a stop already requested does not prevent the registration,
// because the file is in place.
bool TPackageInstallation::serverRegistration(std::string_view target, bool unregister, const std::stop_token& stop,
                                              bool placedNow) {
  if (settings_.demo) return true;
  if (stop.stop_requested() && !placedNow) return false;
  std::string lower(target);
  for (char& c : lower) c = lowerAscii(c);
  const size_t found = lower.find("dsoframer");
  // These libraries need Excel and Word closed first. The text must come after the first
  // character: in "dlls\dsoframer.ocx" it is found at 5.
  if (found != std::string::npos && found > 0) {
    closeExcelAndWord(stop);
    // closeExcelAndWord also returns when stopped, with the programs perhaps still running. A
    // library just placed is registered all the same if both are gone; otherwise the caller learns
    // that it is still to be done.
    if (stop.stop_requested() &&
        (!placedNow || !applicationProcesses("excel.exe").empty() || !applicationProcesses("winword.exe").empty()))
      return false;
  }

  if (const std::optional<fs::path> library = targetPath(target)) {
    bool done = false;
    try {
      // The library's own entry is tried first, inside this process, because that gives a direct
      // answer.
      done = hooks_.callServerRegistration ? hooks_.callServerRegistration(*library, unregister)
                                           : callServerRegistrationDefault(*library, unregister);
    } catch (const EAbort&) {
      // A cancellation must reach the caller; the handler below would turn it into a mere failed
      // registration.
      throw;
    } catch (...) {
      done = false;
    }
    const fs::path systemFolder = platform::specialFolder(platform::SpecialFolder::system);
    // Second try through the system's regsvr32. Without a known system folder it is left out, as
    // the bare name "regsvr32.exe" would be a relative path. The program is started silently
    // ("/s") and its outcome is not looked at.
    if (!done && !systemFolder.empty()) {
      std::vector<std::string> arguments;
      if (unregister) arguments.emplace_back("/u");
      arguments.emplace_back("/s");
      arguments.push_back(library->string());
      const fs::path regsvr32 = systemFolder / "regsvr32.exe";
      if (hooks_.startProgram) {
        hooks_.startProgram(regsvr32, arguments);
      } else {
        startProgramDefault(regsvr32, arguments);
      }
    }
  }

  // The add-in needs this step besides the library's registration, and gets it whether or not the
  // registration above succeeded.
  if (sameTarget(target, kAddInTarget)) {
    if (unregister) {
      integration_.UnRegisterMSOfficeSentToAddIn();
    } else {
      integration_.RegisterMSOfficeSendToAddIn();
    }
  }
  return true;
}

// ---- Office applications --------------------------------------------------------------------------------

std::vector<platform::ProcessInfo> TPackageInstallation::applicationProcesses(std::string_view executable) const {
  std::vector<platform::ProcessInfo> processes = userProcessesNamed(executable);
  // Processes the filter declines are dropped here, so they are neither asked about nor ended, and
  // serverRegistration does not count them as running.
  if (hooks_.processFilter) {
    std::erase_if(processes,
                  [&](const platform::ProcessInfo& process) { return !hooks_.processFilter(process.executable); });
  }
  return processes;
}

// Asks, and acts on the answer, until no process of that name is left. It also returns when
// stopped, so a return alone does not prove that the application is closed: callers must look at
// the token. Nothing is asked when the application is not running.
void TPackageInstallation::closeApplication(std::string_view displayName, std::string_view executable,
                                            const std::stop_token& stop) {
  if (settings_.demo) return;
  const std::u16string caption = withName(u"%s need to be closed", displayName);
  while (!stop.stop_requested() && !applicationProcesses(executable).empty()) {
    TQuestion question;
    question.id = "installer.closeApplication";
    question.kind = TQuestionKind::question;
    question.caption = caption;
    question.text = withName(
        u"To properly install Outlook Plugin for Vendalore %s must be ended.\r\nShould Vendalore close %s "
        u"automatically?",
        displayName);
    question.buttons = {{u"Cancel update", mrCancel},
                        {withName(u"No, I will close %s myself", displayName), mrNo},
                        {withName(u"Yes, close %s automatically", displayName), mrYes}};
    question.defaultResult = mrYes;
    question.cancelResult = mrCancel;
    const int answer = ask(question);
    // A question that the stop answered is no answer of the person's.
    if (stop.stop_requested()) return;
    if (answer == mrYes) {
      // The list is read anew for each try, since processes end or appear meanwhile. The first try
      // is followed at once by the second; from then on each is followed by a pause. That makes up
      // to 19 pauses of 1000 ms, about 19 seconds, before the outer loop asks again.
      for (int attempt = 0; attempt < kOfficeEndAttempts && !stop.stop_requested(); ++attempt) {
        const std::vector<platform::ProcessInfo> running = applicationProcesses(executable);
        if (running.empty()) break;
        if (hooks_.endProcesses) {
          hooks_.endProcesses(running);
        } else {
          endProcesses(running);
        }
        if (attempt >= 1) pause(kOfficeEndPause, stop);
      }
    } else if (answer == mrNo) {
      TQuestion wait;
      wait.id = "installer.applicationClosed";
      wait.kind = TQuestionKind::information;
      wait.caption = caption;
      wait.text = withName(u"Please close %s and press Ok", displayName);
      wait.buttons = {{withName(u"OK, %s is closed", displayName), mrOk}};
      wait.defaultResult = mrOk;
      wait.cancelResult = mrOk;
      // The answer is not relied on: the outer loop looks at the processes again and, if one is
      // still there, starts over with the first question.
      ask(wait);
    } else {
      // Any answer but yes or no cancels. During the closing steps at the start of installEntry
      // this means that nothing of the package is placed.
      throw EAbort("The update was cancelled");
    }
  }
}

// A stop during the first application makes the second call return without a question.
void TPackageInstallation::closeOutlookAndWord(const std::stop_token& stop) {
  closeApplication("Outlook", "Outlook.exe", stop);
  closeApplication("MS Word", "winword.exe", stop);
}

void TPackageInstallation::closeExcelAndWord(const std::stop_token& stop) {
  closeApplication("MS Excel", "excel.exe", stop);
  closeApplication("MS Word", "winword.exe", stop);
}

// ---- Language files -------------------------------------------------------------------------------------

void TPackageInstallation::resetLanguageFiles(std::string_view target) {
  if (settings_.demo) return;
  const std::optional<fs::path> file = targetPath(target);
  if (!file) return;
  const fs::path folder = file->parent_path();
  // The name without its last ending: for "languages\German.lng" the entries "languages\German"
  // and "languages\build\German" are deleted, while "German.lng" itself is not touched here.
  const fs::path name = file->stem();
  deleteInstalledName(folder / name);
  deleteInstalledName(folder / "build" / name);
}

// ---- Removal --------------------------------------------------------------------------------------------

void TPackageInstallation::removeUncheckedPackages(const std::vector<const TInstallPackage*>& packages,
                                                   std::stop_token stop) {
  makeProgramFolderCurrent();
  for (const TInstallPackage* package : packages) {
    for (const TInstallFile& file : package->files()) {
      // Checked before each file: those already removed stay removed, the rest stay in place.
      if (stop.stop_requested()) return;
      removeFile(file, stop);
    }
  }
}

// Undoes what the file's action had set up, then deletes the file. The order is needed because
// unregistering loads the library from its place. A refused name does nothing, and each early
// return leaves the file where it is.
void TPackageInstallation::removeFile(const TInstallFile& file, std::stop_token stop) {
  const std::optional<fs::path> path = targetPath(file.name);
  if (!path || stop.stop_requested()) return;
  const std::string& action = file.action;
  if (action != kActionOutlook || settings_.demo) {
    // The first matching branch wins. The add-in library under a register action is thus handled
    // by unregisterLibrary alone, which knows the add-in's target.
    if (action == kActionLang) {
      resetLanguageFiles(file.name);
    } else if (action == kActionRegister || action == kActionUnregister) {
      unregisterLibrary(file.name, stop);
    } else if (action == kActionOutlookNewPlugin) {
      closeOutlookAndWord(stop);
      unregisterLibrary(file.name, stop);
    } else if (driverActionIndex(action)) {
      bool restartNeeded = false;
      integration_.uninstallCbFSDriver(restartNeeded);
      if (restartNeeded) this->restartNeeded();
    } else if (isSameName(fileNameOf(file.name), kAddInFileName)) {
      // Only a sharing violation, the sign that another process holds the plugin file, keeps the
      // loop asking; success or any other error lets the removal go on.
      while (!stop.stop_requested() &&
             integration_.TryAcceesToFile(integration_.getPluginDllFileName()) == ERROR_SHARING_VIOLATION) {
        TQuestion question;
        question.id = "installer.officeRunning";
        question.kind = TQuestionKind::warning;
        question.caption = u"MS Office is running";
        question.text = u"Please, close applications of MS Office and press OK";
        question.buttons = {{u"Cancel, close installation", mrCancel}, {u"OK, MS Office is closed", mrOk}};
        question.defaultResult = mrOk;
        question.cancelResult = mrCancel;
        if (ask(question) != mrOk) return;  // the add-in library stays
      }
      if (stop.stop_requested()) return;
      // This branch goes by the file name alone, whatever its folder, while unregisterLibrary
      // takes the add-in out only for the target in "dlls".
      if (!settings_.demo) integration_.UnRegisterMSOfficeSentToAddIn();
      unregisterLibrary(file.name, stop);
    }
  }
  // Stopped while an application was to be closed: the file stays, as it was.
  if (stop.stop_requested()) return;
  // Works from the path checked at the start, but deleteInstalledFile opens the folder anew, since
  // questions and closing may have taken long.
  deleteInstalledFile(*path);
}

// Deletes the file or at least frees its name. Windows refuses to delete a library that is loaded
// but often allows renaming it, so a file that resists is renamed and the deletion tried again
// under the new name.
void TPackageInstallation::deleteInstalledFile(const fs::path& file) {
  const TConfinedFolder::TOpened folder = openInstalledFolder(file.parent_path());
  if (folder.outcome != TConfinedFolderOpening::opened) return;
  const std::string name = file.filename().string();
  // A folder of that name is none of the package's files.
  const TConfinedEntryKind kind = folder.folder.kindOf(name);
  // The deletion is the last part of the condition, so it is tried only for an existing entry that
  // is no folder, and success ends the method here.
  if (kind == TConfinedEntryKind::missing || kind == TConfinedEntryKind::folder || folder.folder.removeFile(name)) {
    return;
  }
  folder.folder.makeWritable(name);
  // The name with ".bak" in place of its ending, cut where that would pass the longest name.
  static constexpr std::string_view kBackupEnding = ".bak";
  const std::string backup =
      fittingName(fs::path(name).stem().string(), kLongestNameElement - kBackupEnding.size()) +
      std::string(kBackupEnding);
  // "x.dll" becomes "x.bak" in the same folder. If that cannot be deleted either, it stays, but
  // the name "x.dll" is free for a later package.
  if (folder.folder.renameFile(name, backup)) folder.folder.removeFile(backup);
}

// ---- Flash files ----------------------------------------------------------------------------------------

bool TPackageInstallation::deleteUnwantedFlashFiles() {
  // True lets the caller start the setup. With no control registered there is nothing to clear,
  // which counts as true.
  const std::optional<fs::path> folder = hooks_.flashFolder ? hooks_.flashFolder() : flashControlFolder();
  if (!folder || folder->empty()) return true;
  const fs::path system = platform::specialFolder(platform::SpecialFolder::system);
  // The folder comes from the registry and could name any place; outside the system folder nothing
  // is deleted and the answer is false.
  if (!liesInside(*folder, system)) return false;
  // Reached from the system folder one level at a time: a folder on the way that is a link is refused, and
  // its files stay.
  const TConfinedFolder::TOpened flash =
      TConfinedFolder::openNamed(system).openBelow(folder->lexically_normal().lexically_relative(system), false);
  // The registry can still name a folder that is gone; then no old files stand in the way.
  if (flash.outcome == TConfinedFolderOpening::missing) return true;
  if (flash.outcome != TConfinedFolderOpening::opened) return false;
  deleteFlashMask(flash.folder, "Flash*.ocx");
  return deleteFlashMask(flash.folder, "FlashUtil*.exe");
}

bool deleteFlashMask(const TConfinedFolder& folder, std::string_view mask) {
  if (!folder.isOpen() || mask.empty()) return true;
  // Collects the names before anything is deleted, so that the deletions do not disturb the
  // listing. Folders are passed over even when their name fits the mask.
  auto matching = [&] {
    std::vector<std::string> files;
    if (const std::optional<std::vector<TConfinedEntry>> entries = folder.list()) {
      for (const TConfinedEntry& entry : *entries) {
        if (entry.kind != TConfinedEntryKind::folder && matchesMask(entry.name, mask)) files.push_back(entry.name);
      }
    }
    return files;
  };
  for (const std::string& file : matching()) {
    // Windows does not delete a file marked read-only, so the mark goes first.
    folder.makeWritable(file);
    folder.removeFile(file);
  }
  // The answer comes from a second listing, not from the single deletions: a file that stayed, or
  // that appeared meanwhile, makes it false.
  return matching().empty();
}

// Finds the folder of the registered control: the default value of an InprocServer32 key holds the
// path of the library. The current user's entry goes before the machine's, and a missing or empty
// value moves on to the next root.
std::optional<fs::path> flashControlFolder() {
  static constexpr char16_t kServerKey[] =
      u"Software\\Classes\\CLSID\\{D27CDB6E-AE6D-11CF-96B8-444553540000}\\InprocServer32";
  for (platform::RegRoot root : {platform::RegRoot::CurrentUser, platform::RegRoot::LocalMachine}) {
    platform::RegKey key;
    std::u16string fileName;
    if (platform::RegKey::root(root).open(kServerKey, platform::RegAccess::Read, key) == platform::RegResult::Success &&
        key.readString(u"", fileName) == platform::RegResult::Success && !fileName.empty()) {
      // A value without a folder part gives an empty path, which deleteUnwantedFlashFiles treats
      // like no folder at all.
      return fs::path(fileName).parent_path();
    }
  }
  return std::nullopt;
}

}  // namespace vd

// Framework start-up: the program calls QERNInit once, on its user-interface thread, before any connection.
// The framework then knows the application's name and version, the machine's permanent identity (kept per
// user in the registry), a new identity for this run and an emptied temporary folder of its own. Here too:
// the registered message with which the client and the installer tell each other to show themselves or to
// refresh. The way the framework asks the application to end is in QERNTermination.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "qern/src/QERNTermination.h"

namespace vd {

// The framework-wide values. QERNInit writes them on the user-interface thread; every thread reads them
// afterwards.
struct TQERNApplicationInfo {
  std::string name;         // the application name; names the registry key "Software\<name>"
  std::string shortName;    // used in folder names
  std::string version;      // the application's version; the program file's own when none was given
  std::string dataVersion;  // empty: no data-version check
  std::string module;       // sent at login when set (the installer sets "Installer")
  int subversion = 18;      // sent at login as "subversion"
  std::string machineIdentity;  // "rnd" value, ":", "mac" value
  std::string runIdentity;      // 31 random letters, new at every start
  // The documents folder + short name; before QERNInit, the documents folder itself.
  std::filesystem::path temporaryFolder;
};

const TQERNApplicationInfo& QERNApplication();
void setQERNApplicationModule(std::string module);

// The online-help hook: what the proxy login dialog's "Get Help Online" calls. A program may install one; this
// one installs none. An empty hook removes it.
using TQERNOnlineHelpHook = std::function<void()>;
void setQERNOnlineHelpHook(TQERNOnlineHelpHook hook);
bool hasQERNOnlineHelpHook();
// Calls the hook; false when none is installed.
bool callQERNOnlineHelpHook();

// The registry section below "Software\<name>" and its two values.
inline constexpr char16_t kQERNIdentificationSection[] = u"identification";
inline constexpr char16_t kQERNMacValue[] = u"mac";
inline constexpr char16_t kQERNRndValue[] = u"rnd";
inline constexpr const char* kQERNMessageName = "VendaloreCommunicationMessage";
inline constexpr const char* SQERNInitVersionMismatch =
    "You have initialized QERN with version %s but your application has configured %s";

// Calls the full form with the name as application name and as short name.
void QERNInit(std::string_view name, std::string_view version = {}, std::string_view dataVersion = {});
// Stores name, short name, version (the program file's own when empty) and data version; raises
// QERNException SQERNInitVersionMismatch when a given version differs from the program file's. Makes sure
// the user's registry holds "mac" and "rnd" (written once, when missing, and kept for good), sets the
// machine identity and a new run identity, and empties the temporary folder (documents folder + short
// name), creating it when missing. Raises QERNException for an empty name or a short name that is not a
// plain folder name, before anything is changed, so that no folder but the framework's own is emptied.
void QERNInit(std::string_view name, std::string_view shortName, std::string_view version,
              std::string_view dataVersion);

// The folder of the pool's stores and of "versions.xml": the user's application-data folder + short name.
std::filesystem::path getApplicationWorkingDir();

// 31 random capital letters "A" to "Y" from the system's random source.
std::string generateUniqId();

// The id of the registered message "VendaloreCommunicationMessage"; 0 while it cannot be registered.
unsigned QERNFrameworkMessage();
// Broadcasts the framework message to the other processes; (1, 0) asks a first program instance to show
// itself. The number of processes reached.
int sendMessageToProcesses(std::uintptr_t wParam, std::intptr_t lParam);

// Equal ignoring case (8-bit text in the system code page).
bool isSameName(std::string_view a, std::string_view b);
bool isSameName(std::u16string_view a, std::u16string_view b);
// The file name without folder and without extension.
std::string ExtractFileNameNoExt(std::string_view fileName);
std::u16string WideExtractFileNameNoExt(std::u16string_view fileName);

}  // namespace vd

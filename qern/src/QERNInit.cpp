/*
 * Holds the framework-wide start-up state in one process-wide object and fills it in QERNInit.
 * QERNInit checks its names, stores the application values, compares versions, then obtains the
 * identities and empties the temporary folder, so a failed check stops it before registry or
 * folder are touched. One mutex guards the state except for the message id, which is atomic. That
 * mutex is not recursive, so registry work, folder work and the help hook run outside it.
 */
#include "qern/src/QERNInit.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>
#include <system_error>

#include "lib/common/NetUtils.h"
#include "lib/common/WideRegistry.h"
#include "lib/common/tools.h"
#include "lib/common/vdStrUtils.h"
#include "platform/CodePage.h"
#include "platform/Identity.h"
#include "platform/SpecialFolders.h"
#include "platform/WindowMessages.h"
#include "qern/src/QERNExceptionReports.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNTexts.h"
#include "qern/src/QERNFileVersions.h"

namespace fs = std::filesystem;

namespace vd {

namespace {

struct InitState {
  std::mutex lock;
  TQERNApplicationInfo info;
  bool folderSet = false;
  std::atomic<unsigned> message{0};
  TQERNOnlineHelpHook onlineHelp;
};

InitState& initState() {
  // Never deleted, so code that runs while static objects are destroyed at exit can still use it.
  static InitState* const s = new InitState;
  return *s;
}

// A name that stays one folder below the documents folder.
bool isPlainFolderName(std::string_view name) {
  // QERNInit empties the folder this name leads to: "." would be the documents folder itself and
  // ".." its parent.
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    // With a separator or a drive letter the name could lead elsewhere; joining a path such as
    // "C:\x" replaces the documents folder altogether.
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  }
  return true;
}

// A text value of the identification section; empty when it is absent or not a text.
std::string readIdentity(const TWideRegistry& registry, std::u16string_view name) {
  try {
    return platform::fromWide(registry.ReadString(name));
  } catch (const ERegistryException&) {
    // A value that cannot be read counts as missing, so machineIdentity makes a new one and tries
    // to store it.
    return {};
  }
}

void writeIdentity(const TWideRegistry& registry, std::u16string_view name, const std::string& value) {
  try {
    registry.WriteString(name, platform::toWide(value));
  } catch (const ERegistryException&) {
    // Reported, not raised: start-up goes on with the value in memory, and the next start finds
    // none stored and makes it again.
    QERNreportInconsistency("QERN: the machine identity could not be stored");
  }
}

// The machine's permanent identity: "rnd" and "mac" are made once, when missing, and then kept.
std::string machineIdentity(const std::string& applicationName) {
  TWideRegistry registry;
  const bool open = registry.OpenKey(
      u"\\Software\\" + platform::toWide(applicationName) + u"\\" + kQERNIdentificationSection, true);
  if (!open) QERNreportInconsistency("QERN: the machine identity could not be stored");
  std::string mac = open ? readIdentity(registry, kQERNMacValue) : std::string();
  std::string rnd = open ? readIdentity(registry, kQERNRndValue) : std::string();
  if (mac.empty()) {
    mac = GetMacAddress();
    // An empty address is not stored, so the next start asks for it again; for this run the
    // identity then ends in the colon.
    if (open && !mac.empty()) writeIdentity(registry, kQERNMacValue, mac);
  }
  if (rnd.empty()) {
    rnd = generateUniqId();
    if (open) writeIdentity(registry, kQERNRndValue, rnd);
  }
  return rnd + ":" + mac;
}

// Deletes everything inside the framework's own temporary folder and creates it when missing. A link or a
// file in its place is left alone: only the framework's own folder is ever emptied.
void prepareTemporaryFolder(const fs::path& folder) {
  std::error_code error;
  // symlink_status does not follow links, so a link to a folder is not taken for a folder and its
  // target is not emptied.
  const fs::file_status status = fs::symlink_status(folder, error);
  if (fs::exists(status) && !fs::is_directory(status)) {
    QERNreportInconsistency("QERN: the temporary folder " + folder.string() + " is not a folder; it was left alone");
    return;
  }
  if (fs::is_directory(status)) deleteAllFilesAndFolders(folder, true, true);
  // Also covers a folder that did not exist, for which both tests above are false.
  fs::create_directories(folder, error);
}

}  // namespace

const TQERNApplicationInfo& QERNApplication() {
  InitState& s = initState();
  std::lock_guard guard(s.lock);
  // Fills in the documents folder until QERNInit has set its own. The lock covers this step only;
  // the caller reads through the returned reference after it is released.
  if (!s.folderSet) {
    s.info.temporaryFolder = platform::specialFolder(platform::SpecialFolder::documents);
    s.folderSet = true;
  }
  return s.info;
}

void setQERNApplicationModule(std::string module) {
  InitState& s = initState();
  std::lock_guard guard(s.lock);
  // QERNInit does not write this field, so the module may be set before or after it.
  s.info.module = std::move(module);
}

void setQERNOnlineHelpHook(TQERNOnlineHelpHook hook) {
  InitState& s = initState();
  std::lock_guard guard(s.lock);
  s.onlineHelp = std::move(hook);
}

bool hasQERNOnlineHelpHook() {
  InitState& s = initState();
  std::lock_guard guard(s.lock);
  return static_cast<bool>(s.onlineHelp);
}

bool callQERNOnlineHelpHook() {
  TQERNOnlineHelpHook hook;
  {
    InitState& s = initState();
    std::lock_guard guard(s.lock);
    // The hook is copied and then called with the lock released, so it may itself replace the hook
    // or call QERNApplication without blocking on the same mutex.
    hook = s.onlineHelp;
  }
  if (!hook) return false;
  hook();
  return true;
}

void QERNInit(std::string_view name, std::string_view version, std::string_view dataVersion) {
  // With three arguments the second is the version, not the short name, and the application name
  // must itself be a plain folder name.
  QERNInit(name, name, version, dataVersion);
}

void QERNInit(std::string_view name, std::string_view shortName, std::string_view version,
              std::string_view dataVersion) {
  if (name.empty()) throw QERNException("QERN: the application name is empty");
  if (!isPlainFolderName(shortName)) {
    throw QERNException("QERN: the application short name \"" + std::string(shortName) +
                        "\" is not a plain folder name");
  }
  const std::string fileVersion = GetFileVersion(platform::executablePath());
  const std::string given = version.empty() ? fileVersion : std::string(version);

  InitState& s = initState();
  {
    std::lock_guard guard(s.lock);
    s.info.name = name;
    s.info.shortName = shortName;
    s.info.version = given;
    s.info.dataVersion = dataVersion;
  }
  if (given != fileVersion) throw QERNException(formatQERNText(SQERNInitVersionMismatch, {given, fileVersion}));

  const std::string machine = machineIdentity(s.info.name);
  const std::string run = generateUniqId();
  const fs::path folder = platform::specialFolder(platform::SpecialFolder::documents) / std::string(shortName);
  {
    std::lock_guard guard(s.lock);
    s.info.machineIdentity = machine;
    s.info.runIdentity = run;
    s.info.temporaryFolder = folder;
    // Without this flag the next QERNApplication call would put the documents folder back in place
    // of this one.
    s.folderSet = true;
  }
  prepareTemporaryFolder(folder);
}

fs::path getApplicationWorkingDir() {
  // Before QERNInit the short name is empty and this is the application-data folder itself.
  return platform::specialFolder(platform::SpecialFolder::appData) / QERNApplication().shortName;
}

std::string generateUniqId() {
  std::random_device random;
  // Both bounds are included, which gives 25 letters, "A" to "Y", and 25 to the power of 31
  // possible ids, about 144 bits.
  std::uniform_int_distribution<int> letter(0, 24);
  std::string id(31, 'A');
  for (char& c : id) c = static_cast<char>('A' + letter(random));
  return id;
}

unsigned QERNFrameworkMessage() {
  InitState& s = initState();
  unsigned id = s.message.load();
  // Two threads may both get here on the first call; Windows answers the same id for the same
  // name, so either store is right. A 0 is not kept as a result, and the next call tries again.
  if (id == 0) {
    id = platform::registerWindowMessage(std::string_view(kQERNMessageName));
    s.message.store(id);
  }
  return id;
}

int sendMessageToProcesses(std::uintptr_t wParam, std::intptr_t lParam) {
  const unsigned message = QERNFrameworkMessage();
  if (message == 0) return 0;
  return platform::broadcastMessage(message, wParam, lParam);
}

bool isSameName(std::string_view a, std::string_view b) {
  return WideSameText(platform::toWide(a), platform::toWide(b));
}

bool isSameName(std::u16string_view a, std::u16string_view b) { return WideSameText(a, b); }

std::string ExtractFileNameNoExt(std::string_view fileName) {
  return platform::fromWide(WideExtractOnlyFileName(platform::toWide(fileName)));
}

std::u16string WideExtractFileNameNoExt(std::u16string_view fileName) {
  return WideExtractOnlyFileName(fileName);
}

}  // namespace vd

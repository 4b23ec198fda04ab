/*
 * Registers and unregisters the Office add-in for each application in MSOApplications, and
 * switches the other entries of its "Send To" bar to match. The registry part decides success: a
 * failed write throws ERegistryWriteFailed, which RegisterMSOfficeSendToAddIn turns into false.
 * The automation part is best effort, and what it raises is swallowed in holdWord, releaseWord and
 * withApplication. Both entry points fetch the shared automation object once under a lock and use
 * it for the whole run, holding Word open meanwhile if they could start it.
 */
#include "lib/integration/VDSendTo.h"

#include <array>
#include <filesystem>
#include <mutex>

#include "lib/common/vdScopeGuard.h"
#include "lib/common/vdStrUtils.h"
#include "lib/integration/MiniReg.h"
#include "lib/integration/RegMailClient.h"
#include "lib/integration/sysintCommon.h"
#include "platform/CodePage.h"
#include "platform/NotDoneRequests.h"
#include "platform/Processes.h"

namespace vd {

namespace {

using platform::RegRoot;

// Indexed by the same application index that IOfficeAutomation::connect takes, so the order must
// stay Word, then Excel.
constexpr std::array<std::u16string_view, 2> kProcessNames = {u"WINWORD.EXE", u"EXCEL.EXE"};
constexpr std::u16string_view kDDEKey = u"\\SOFTWARE\\Vendalore\\DDE";
constexpr std::u16string_view kSendToBar = u"Send To";
constexpr int msoControlButton = 1;

// A registry write that failed ends the procedure, as the registry classes' exceptions do.
struct ERegistryWriteFailed {};

// Joins key and value name into one path. Throwing on failure lets the callers write several
// values in a row without checking each, and the first failure skips the rest.
void write(RegRoot root, std::u16string_view key, std::u16string_view name, std::u16string_view text) {
  if (!regWriteString(root, std::u16string(key) + u"\\" + std::u16string(name), text)) throw ERegistryWriteFailed{};
}

void writeDDE(RegRoot root) {
  const std::u16string application = GetApplicationPath();
  write(root, kDDEKey, u"Service", application);
  write(root, kDDEKey, u"ServiceApplication", application);
}

// Office does not run on this system: every start is recorded and refused.
class TNoOfficeAutomation : public IOfficeAutomation {
 public:
  // An index outside the table is still recorded, with an empty application name, before the
  // exception is raised.
  std::shared_ptr<IOfficeApplication> connect(int applicationIndex) override {
    std::u16string name = applicationIndex >= 0 && applicationIndex < static_cast<int>(MSOApplications.size())
                              ? std::u16string(MSOApplications[applicationIndex])
                              : std::u16string();
    platform::recordNotDoneRequest(u"Office", u"automation", {{u"Application", name}});
    throw EOfficeNotAvailable("Microsoft Office is not available on this system");
  }
  bool isRunning(std::u16string_view programName) override { return FindProcess(programName, false); }
};

// Guards the pointer only, not the calls made on the object. automation() hands out a shared_ptr
// of its own, so a run in progress keeps its object alive when setOfficeAutomation puts in
// another.
std::mutex g_automationLock;
std::shared_ptr<IOfficeAutomation> g_automation;

std::shared_ptr<IOfficeAutomation> automation() {
  std::lock_guard lock(g_automationLock);
  if (!g_automation) g_automation = std::make_shared<TNoOfficeAutomation>();
  return g_automation;
}

// Starts Word when it does not run, so that it stays at hand for both applications' steps; nothing when
// it runs or cannot be started.
std::shared_ptr<IOfficeApplication> holdWord(IOfficeAutomation& office) {
  // A null result also means there is nothing to quit later: a Word that the user already had open
  // must not be closed by releaseWord.
  if (office.isRunning(kProcessNames[0])) return nullptr;
  try {
    return office.connect(0);
  } catch (...) {
    return nullptr;
  }
}

void releaseWord(const std::shared_ptr<IOfficeApplication>& word) {
  if (!word) return;
  // Registration calls this from a scope guard, possibly while ERegistryWriteFailed is being
  // passed up, so an error from quit must not escape.
  try {
    word->quit();
  } catch (...) {
  }
}

// The automation part of one application's step: connects, works on its "Send To" bar, and quits the
// application again when it did not run before. Whatever the automation raises ends the part quietly.
template <typename Work>
void withApplication(IOfficeAutomation& office, int index, Work work) {
  try {
    // Has to be asked before connect, which may itself start the application and would make the
    // answer true. While holdWord keeps a Word process running, the answer for Word is true and
    // Word is not quit here. The index must be within kProcessNames; the callers get it by looking
    // up a name taken from MSOApplications.
    bool wasRunning = office.isRunning(kProcessNames[index]);
    std::shared_ptr<IOfficeApplication> application = office.connect(index);
    if (!application) return;
    work(*application);
    if (!wasRunning) application->quit();
  } catch (...) {
  }
}

void switchAll(IOfficeCommandBar* commandBar, bool enabled) {
  if (!commandBar) return;
  int count = commandBar->count();
  // Command bar positions start at 1, so the last one is count itself.
  for (int position = 1; position <= count; ++position) {
    // The add-in's own buttons keep their state in both directions.
    if (IsVendaloresTag(platform::fromWide(commandBar->tag(position)))) continue;
    commandBar->setEnabled(position, enabled);
  }
}

// The add-in keys are written first and must succeed. Switching off Office's own entries comes
// after them and cannot fail the registration, as withApplication lets no exception out.
void RegForMSOAppl(IOfficeAutomation& office, std::u16string_view application, bool switchOffOffice) {
  const std::u16string key = getOfficeApplRegPath(application);
  write(RegRoot::CurrentUser, key, u"FriendlyName", u"Vendalore AddIn for MS Office");
  if (!regWriteDword(RegRoot::CurrentUser, key + u"\\LoadBehavior", 3)) throw ERegistryWriteFailed{};
  if (!switchOffOffice) return;
  withApplication(office, getOfficeApplIndex(application),
                  [](IOfficeApplication& app) { DisableAll(app.commandBar(kSendToBar).get()); });
}

// The answer reflects only the deletion of the add-in key. The bar is restored and the buttons are
// removed whether or not that deletion succeeded, and an application that cannot be reached does
// not change the result.
bool UnRegForMSOAppl(IOfficeAutomation& office, std::u16string_view application) {
  bool deleted = platform::RegKey::root(RegRoot::CurrentUser).deleteTree(getOfficeApplRegPath(application)) ==
                 platform::RegResult::Success;
  withApplication(office, getOfficeApplIndex(application), [](IOfficeApplication& app) {
    EnableAll(app.commandBar(kSendToBar).get());
    // The control with the older tag is removed as well as the buttons in the current table.
    app.deleteControl(msoControlButton, OldSendToTag);
    for (const auto& button : MSOButtons) app.deleteControl(msoControlButton, button.Tag);
  });
  return deleted;
}

}  // namespace

// With an empty replacement g_automation becomes null, and the next call of automation() creates
// the default object again.
std::shared_ptr<IOfficeAutomation> setOfficeAutomation(std::shared_ptr<IOfficeAutomation> replacement) {
  std::lock_guard lock(g_automationLock);
  std::shared_ptr<IOfficeAutomation> previous = std::move(g_automation);
  g_automation = std::move(replacement);
  return previous;
}

std::string getPluginDllFileName() { return platform::fromWide(GetMSODllFileName()); }

std::u16string getOfficeApplRegPath(std::u16string_view application) {
  return u"\\Software\\Microsoft\\Office\\" + std::u16string(application) + u"\\Addins\\" +
         std::u16string(OfficeAddinName);
}

int getOfficeApplIndex(std::u16string_view application) {
  for (std::size_t i = 0; i < MSOApplications.size(); ++i)
    if (WideSameText(MSOApplications[i], application)) return static_cast<int>(i);
  return -1;
}

bool IsVendaloresTag(std::string_view tag) {
  std::u16string text = platform::toWide(tag);
  for (const auto& button : MSOButtons)
    if (WideSameText(button.Tag, text)) return true;
  return false;
}

bool FindProcess(std::u16string_view programName, bool fullPath) {
  // Without fullPath both sides are cut to their file names, so a wanted WINWORD.EXE matches
  // C:\Office\winword.exe. With fullPath the texts are compared as they stand apart from case; no
  // links or relative parts are resolved.
  const std::filesystem::path wanted{std::u16string(programName)};
  for (const auto& process : platform::listProcesses()) {
    if (process.executable.empty()) continue;  // a process that cannot be looked into
    bool same = fullPath ? WideSameText(process.executable.u16string(), wanted.u16string())
                         : WideSameText(process.executable.filename().u16string(), wanted.filename().u16string());
    if (same) return true;
  }
  return false;
}

void DisableAll(IOfficeCommandBar* commandBar) { switchAll(commandBar, false); }
void EnableAll(IOfficeCommandBar* commandBar) { switchAll(commandBar, true); }

// The current user's values come first and the machine-wide ones last. A failure at any write
// gives false, and what was written before it stays in place.
bool RegisterMSOfficeSendToAddIn() {
  std::shared_ptr<IOfficeAutomation> office = automation();
  try {
    writeDDE(RegRoot::CurrentUser);
    // Office's own entries are switched off unless Outlook is the default mail client. The name is
    // compared exactly, including case.
    bool switchOffOffice = GetDefaultMailClient() != u"Microsoft Outlook";
    std::shared_ptr<IOfficeApplication> word = holdWord(*office);
    {
      // The inner block ends the hold on Word before the machine-wide write, and the guard quits
      // Word also when a write in the loop throws.
      TScopeGuard releaseWordOnExit([&] { releaseWord(word); });
      for (std::u16string_view application : MSOApplications) RegForMSOAppl(*office, application, switchOffOffice);
    }
    writeDDE(RegRoot::LocalMachine);
    return true;
  } catch (const ERegistryWriteFailed&) {
    return false;
  }
}

bool UnRegisterMSOfficeSentToAddIn() {
  std::shared_ptr<IOfficeAutomation> office = automation();
  platform::RegKey::root(RegRoot::CurrentUser).deleteTree(kDDEKey.substr(1));
  // Word is held across the loop for the same reason as in registration, so that its step does not
  // have to start and quit it again.
  std::shared_ptr<IOfficeApplication> word = holdWord(*office);
  bool deleted = false;
  for (std::u16string_view application : MSOApplications) deleted = UnRegForMSOAppl(*office, application);
  releaseWord(word);
  return deleted;
}

}  // namespace vd

// The Office "Send To" add-in: its registration with Word and Excel (add-in keys, the DDE service path) and
// the switching of Office's own "Send To" entries when the client is the default mail program. Call
// RegisterMSOfficeSendToAddIn after registering the add-in library and UnRegisterMSOfficeSentToAddIn after
// unregistering it; ask TryAcceesToFile about getPluginDllFileName before replacing the library.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "lib/common/vdExceptions.h"
#include "platform/Registry.h"

namespace vd {

// ---- Office automation ----------------------------------------------------------------------------------

// An Office command bar ("Send To") as automation shows it; positions count from 1.
class IOfficeCommandBar {
 public:
  virtual ~IOfficeCommandBar() = default;
  virtual int count() = 0;
  virtual std::u16string tag(int position) = 0;
  virtual void setEnabled(int position, bool enabled) = 0;
};

// A running Office application reached through its automation server.
class IOfficeApplication {
 public:
  virtual ~IOfficeApplication() = default;
  // The CommandBars item of that name; nothing when the application has none.
  virtual std::shared_ptr<IOfficeCommandBar> commandBar(std::u16string_view name) = 0;
  // CommandBars.FindControl(type, tag) and the found control's Delete; whether one was found.
  virtual bool deleteControl(int type, std::u16string_view tag) = 0;
  virtual void quit() = 0;
};

// Starts or connects to the Office applications ("Word" index 0, "Excel" index 1). Each call may raise;
// the registration swallows what the automation raises.
class IOfficeAutomation {
 public:
  virtual ~IOfficeAutomation() = default;
  virtual std::shared_ptr<IOfficeApplication> connect(int applicationIndex) = 0;
  // Whether a process of that program runs (FindProcess by file name).
  virtual bool isRunning(std::u16string_view programName) = 0;
};

// Raised by the automation of a system without Office.
VD_DECLARE_EXCEPTION(EOfficeNotAvailable, Exception);

// Installs the automation the registration uses and answers the previous one; an empty pointer puts back
// the default, which records each start request (platform/NotDoneRequests.h) and raises
// EOfficeNotAvailable, since Office does not run on this system.
std::shared_ptr<IOfficeAutomation> setOfficeAutomation(std::shared_ptr<IOfficeAutomation> automation);

// ---- The add-in -----------------------------------------------------------------------------------------

// The add-in library: the installer's folder followed by "dlls\vdMSOfficeCOMAddIn.dll" (8-bit).
std::string getPluginDllFileName();
// "\Software\Microsoft\Office\" + application + "\Addins\vdMSOfficeCOMAddIn.DTExtensibility2".
std::u16string getOfficeApplRegPath(std::u16string_view application);
// The index in the application table ignoring case; -1 when absent.
int getOfficeApplIndex(std::u16string_view application);
// Whether the tag is one of the add-in's own buttons (ignoring case).
bool IsVendaloresTag(std::string_view tag);
// Whether a running process has that program: the whole path with fullPath, else the file names only;
// case is ignored.
bool FindProcess(std::u16string_view programName, bool fullPath);
// Switch every control of the command bar off or on, except the add-in's own buttons; nothing for none.
void DisableAll(IOfficeCommandBar* commandBar);
void EnableAll(IOfficeCommandBar* commandBar);

// Registration and unregistration; false when a registry operation failed.
bool RegisterMSOfficeSendToAddIn();
bool UnRegisterMSOfficeSentToAddIn();

inline constexpr std::u16string_view OfficeAddinName = u"vdMSOfficeCOMAddIn.DTExtensibility2";
inline constexpr std::u16string_view OldSendToTag = u"{Vendalore.SendTo}";

}  // namespace vd

// The error report that the error-report form sends to the development team: an XML document with the
// user's address and description, the application's data, the exception, a log and a screenshot, queued as
// a message of the outgoing mail queue. The form (lib/integration/ui/ExceptSend.h) collects the user's
// input and installs the screenshot hook; building and queueing happen here, without a screen.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/common/vdDateUtils.h"
#include "lib/common/vdExceptions.h"
#include "lib/integration/SendEMails.h"
#include "lib/integration/vdExceptionReporter.h"

namespace vd {

// The framework's data of this run that a report carries.
struct TErrorReportApplication {
  std::string version;      // "version"
  std::string shortName;    // "category"
  std::string runIdentity;  // the "ApplicationID" info
  bool debugMode = false;   // adds the "DebugMode" info "ON"
};

// A captured screen, saved when the report is sent.
class TScreenshot {
 public:
  virtual ~TScreenshot() = default;
  // Writes the picture as JPEG, blurred first when asked; raises when it cannot.
  virtual void SaveAsJpeg(const std::filesystem::path& file, bool blur) = 0;
};
// Captures the screen; raises when it cannot. The user-interface library installs it.
using TScreenshotHook = std::function<std::unique_ptr<TScreenshot>()>;
void setScreenshotHook(TScreenshotHook hook);
// A capture through the hook. Without a hook: nullptr and no error. When the capture fails: nullptr and the
// error as the report shows it (see screenshotErrorText).
std::unique_ptr<TScreenshot> takeScreenshot(std::string& error);
// The exception's message, " [", its class and "]", every blank a no-break space (UTF-8).
std::string screenshotErrorText(const std::exception& error);

// What the user and the caller give a report. Lines are UTF-8.
struct TErrorReport {
  std::string subjectPrefix;                   // 8-bit, system code page
  std::optional<TReportLines> exceptionLines;  // the "Exception" info, when given
  std::optional<TReportLines> logLines;        // "log.txt"; the open-objects table when not given
  std::u16string typedAddress;
  std::u16string description;
  bool attachScreenshot = true;
  bool blurScreenshot = false;
  std::unique_ptr<TScreenshot> screenshot;  // nullptr when capture failed or none was taken
  std::string screenshotError;              // why the capture failed
};

// prefix " in " short name " v. " version " (" first line of the description ")".
std::string errorReportSubject(const std::string& prefix, const TErrorReportApplication& application,
                               std::u16string_view description);

// The report document (UTF-8 with its declaration). screenshotAttached lists "screenshot.jpg" after
// "log.txt"; otherwise a non-empty screenshotError becomes the "Screenshot error" info.
std::string buildErrorReportXml(const TErrorReport& report, const TErrorReportApplication& application,
                                TDateTime sent, bool screenshotAttached, const std::string& screenshotError);

// Raised when the report could not be queued; the folder holds what was written of it.
class EErrorReportNotQueued : public Exception {
 public:
  EErrorReportNotQueued(const std::string& message, std::filesystem::path folder)
      : Exception(message, "EErrorReportNotQueued"), folder_(std::move(folder)) {}
  const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// Builds the report and queues it: from the typed address when it is a valid address (else the reporter
// address), to the bug-report address, with the subject above, the description as body and the attachments
// "report" (the XML), "log.txt" and "screenshot.jpg" (when asked for and saved). The screenshot goes through
// a file of an unpredictable name in the program's temporary folder, deleted afterwards on every path.
// Answers the queued message's id; raises EErrorReportNotQueued.
std::string queueErrorReport(TMailSendingManager& manager, TErrorReport& report,
                             const TErrorReportApplication& application);

}  // namespace vd

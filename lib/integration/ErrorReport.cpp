/*
 * Turns a filled-in error report into an XML document and a mail message with attachments, and
 * keeps the process-wide hook that captures the screen. A capture comes first: its picture and its
 * error text travel in the report until queueErrorReport saves the picture to a temporary file.
 * Whether that save worked decides what the XML says, so the XML is built only afterwards. The
 * message is filled last and handed to the mail queue. The hook slot is the only state shared
 * between calls, and a mutex guards it.
 */
#include "lib/integration/ErrorReport.h"

#include <pugixml.hpp>

#include <mutex>

#include "lib/common/commonFunctions.h"
#include "lib/common/tools.h"
#include "lib/common/vdEmailAddress.h"
#include "lib/common/vdFormatSettings.h"
#include "lib/integration/GDIResourceDump.h"
#include "platform/CodePage.h"

namespace vd {
namespace fs = std::filesystem;
namespace {

// Allocated once and never deleted, so the lock stays usable even while static objects are being
// destroyed at exit. The hook slot is kept the same way.
std::mutex& hookLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

TScreenshotHook& hookSlot() {
  static auto* hook = new TScreenshotHook;
  return *hook;
}

std::string utf8(std::u16string_view text) { return platform::fromWide(text, platform::CP_UTF8); }

// Every line gets a CR LF, the last one too: "a" and "b" give "a\r\nb\r\n", and an empty list
// gives an empty string.
std::string joinedLines(const TReportLines& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

void addInfo(pugi::xml_node root, const char* name, const std::string& text) {
  pugi::xml_node info = root.append_child("info");
  info.append_attribute("name") = name;
  info.text().set(text.c_str());
}

// The part name has to equal the attachment name that queueErrorReport uses, or the entry points
// to nothing.
void addFile(pugi::xml_node root, const char* name) {
  pugi::xml_node file = root.append_child("file");
  file.append_attribute("name") = name;
  file.append_attribute("part") = name;
}

// pugixml may deliver the document in several chunks, so write must append rather than assign.
struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

}  // namespace

// Replaces the previous hook; an empty one turns capturing off.
void setScreenshotHook(TScreenshotHook hook) {
  std::lock_guard guard(hookLock());
  hookSlot() = std::move(hook);
}

std::string screenshotErrorText(const std::exception& error) {
  const std::string text = std::string(error.what()) + " [" + reportedClassName(error) + "]";
  std::string shown;
  for (char c : text) shown += c == ' ' ? std::string("\xC2\xA0") : std::string(1, c);
  return shown;
}

std::unique_ptr<TScreenshot> takeScreenshot(std::string& error) {
  error.clear();
  TScreenshotHook hook;
  {
    // Only the copy is made under the lock. The hook runs after its release, so a slow capture
    // blocks nobody and a hook may itself call setScreenshotHook without a deadlock.
    std::lock_guard guard(hookLock());
    hook = hookSlot();
  }
  if (!hook) return nullptr;
  try {
    return hook();
  } catch (const std::exception& failure) {
    error = screenshotErrorText(failure);
  } catch (...) {
    error = screenshotErrorText(Exception("Unknown error"));
  }
  return nullptr;
}

std::string errorReportSubject(const std::string& prefix, const TErrorReportApplication& application,
                               std::u16string_view description) {
  // Without a line break end is npos, and substr then takes the whole description.
  const size_t end = description.find_first_of(u"\r\n");
  const std::string firstLine = platform::fromWide(description.substr(0, end));
  return prefix + " in " + application.shortName + " v. " + application.version + " (" + firstLine + ")";
}

std::string buildErrorReportXml(const TErrorReport& report, const TErrorReportApplication& application,
                                TDateTime sent, bool screenshotAttached, const std::string& screenshotError) {
  pugi::xml_document document;
  // Appended before the root because nodes are saved in document order and the declaration must
  // come first.
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = document.append_child("report");
  root.append_attribute("version") = "1.0";
  root.append_child("sender").text().set(utf8(report.typedAddress).c_str());
  root.append_child("sent").text().set(FormatDateTime("yyyy-mm-dd hh:nn", sent).c_str());
  root.append_child("user");
  // The version and short name are 8-bit text, so they go through UTF-16 to become UTF-8 like the
  // rest of the document.
  root.append_child("version").text().set(
      platform::fromWide(platform::toWide(application.version), platform::CP_UTF8).c_str());
  root.append_child("category")
      .text()
      .set(platform::fromWide(platform::toWide(application.shortName), platform::CP_UTF8).c_str());
  root.append_child("body").text().set(utf8(report.description).c_str());
  if (report.exceptionLines) addInfo(root, "Exception", joinedLines(*report.exceptionLines));
  // Read once, so that both "Uptime" entries show the same value.
  const std::string uptime = getUptime();
  addInfo(root, "Uptime", uptime);
  addInfo(root, "ApplicationID", application.runIdentity);
  if (application.debugMode) addInfo(root, "DebugMode", "ON");
  for (const char* empty : {"ID", "User", "Server", "Last Error"}) addInfo(root, empty, std::string());
  addInfo(root, "Uptime", uptime);
  addFile(root, "log.txt");
  if (screenshotAttached) addFile(root, "screenshot.jpg");
  else if (!screenshotError.empty()) addInfo(root, "Screenshot error", screenshotError);
  StringWriter writer;
  document.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
  return writer.text;
}

std::string queueErrorReport(TMailSendingManager& manager, TErrorReport& report,
                             const TErrorReportApplication& application) {
  // The screenshot file: reserved under an unpredictable name only this user may open.
  fs::path screenshotFile;
  bool screenshotSaved = false;
  // Starts with the error of the capture, if any; a failure to save below replaces it. Neither
  // stops the report, which then goes out without the picture.
  std::string screenshotError = report.screenshotError;
  if (report.attachScreenshot && report.screenshot) {
    try {
      screenshotFile = getTempFilePath("screenshot");
      if (screenshotFile.empty()) throw Exception("No temporary file for the screenshot");
      report.screenshot->SaveAsJpeg(screenshotFile, report.blurScreenshot);
      screenshotSaved = true;
    } catch (const std::exception& error) {
      screenshotError = screenshotErrorText(error);
    }
  }
  // Holds a reference to the path, so it must be declared after screenshotFile in order to be
  // destroyed before it. The file remains until the function returns, after Send, and a partly
  // written one is removed too. The error_code overload keeps a failed removal from throwing out
  // of the destructor.
  struct RemoveScreenshot {
    const fs::path& file;
    ~RemoveScreenshot() {
      std::error_code ec;
      if (!file.empty()) fs::remove(file, ec);
    }
  } removeScreenshot{screenshotFile};

  // A user who did not ask for a screenshot gets no error entry about it either, even if the
  // capture had failed.
  const std::string xml = buildErrorReportXml(report, application, Now(), screenshotSaved,
                                              report.attachScreenshot ? screenshotError : std::string());
  const std::string log = report.logLines ? joinedLines(*report.logLines) : DumpGDIResources();
  const std::string sender =
      validEmailAddress(report.typedAddress) ? platform::fromWide(report.typedAddress) : ReporterAddress();
  const std::string subject = errorReportSubject(report.subjectPrefix, application, report.description);

  fs::path folder;
  try {
    auto message = std::make_unique<TEmailMessage>(manager, sender, BugReportAddress(), subject);
    // Remembered before anything is attached, so the handler can still name the folder once the
    // message is gone. It stays empty if the constructor throws.
    folder = message->Folder();
    message->Body = platform::fromWide(report.description);
    message->AddTextAttachment(u"report", xml);
    message->AddTextAttachment(u"log.txt", log);
    if (screenshotSaved) message->AddFileAttachment(screenshotFile, u"screenshot.jpg");
    // Must be read before the move, which leaves message null.
    const std::string id = message->Id();
    TEmailMessage::Send(std::move(message));
    return id;
  } catch (const std::exception& error) {
    throw EErrorReportNotQueued(error.what(), folder);
  }
}

}  // namespace vd

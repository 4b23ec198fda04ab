// The outgoing mail queue: messages (in this program, error reports) wait in folders on disk and are
// delivered in the background, as an HTTP multipart upload to the bug-report endpoint or by SMTP. A message
// survives a restart in its folder until it is delivered. The main program creates one TMailSendingManager
// at start (a folder prefix under the working folder and the SMTP server); the error-report form creates
// messages and sends them through it; one sending thread serves every manager of the process.
//
// Delivery rules: a message that cannot be delivered now (no connection, an SMTP 4xx answer, an upload that
// was refused, an error while sending) is tried again after a back-off that grows with each attempt, while
// the other messages go on; an SMTP 5xx answer refuses it for good: it leaves the queue and stays on disk,
// marked failed, for the user to find.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/vdExceptions.h"

namespace vd {

// Raised when a new message's folder or files cannot be written.
VD_DECLARE_EXCEPTION(EMailQueueError, Exception);

// ---- Settings (the configuration table) -----------------------------------------------------------------

// Where error reports go; the upload is used only for messages to this address.
inline constexpr char16_t kConfBugReportAddress[] = u"mail:BugReportAddress";
inline constexpr char16_t kDefaultBugReportAddress[] = u"bugreport@vendalore.com";
// The sender of reports whose user typed no valid address.
inline constexpr char16_t kConfReporterAddress[] = u"mail:ReporterAddress";
inline constexpr char16_t kDefaultReporterAddress[] = u"reporter@vendalore.com";
// The upload endpoint for messages that carry no upload URL of their own.
inline constexpr char16_t kConfReportUploadURL[] = u"mail:ReportUploadURL";
inline constexpr char16_t kDefaultReportUploadURL[] = u"https://www.vendalore.com/user_reports_upload.php";
// The SMTP server the main program gives its manager: "host", "host:port" or "smtps://host[:port]".
inline constexpr char16_t kConfSMTPServer[] = u"mail:SMTPServer";
inline constexpr char16_t kDefaultSMTPServer[] = u"mail.vendalore.com";

std::string BugReportAddress();
std::string ReporterAddress();
std::string ReportUploadURL();

// Way options of a manager.
inline constexpr uint8_t mwUpload = 1;
inline constexpr uint8_t mwSMTP = 2;

// When a message that could not be delivered is tried again: firstDelay after the first failure, each next
// delay `factor` times the one before, never more than maxDelay.
struct TMailRetryPolicy {
  std::chrono::milliseconds firstDelay{1000};
  double factor = 2.0;
  std::chrono::milliseconds maxDelay{std::chrono::minutes(15)};
  std::chrono::milliseconds delayAfter(int failedAttempts) const;
};

class TMailSendingManager;

// ---- One message ----------------------------------------------------------------------------------------

// The files of a message folder.
inline constexpr char kMailFileName[] = "mail";
inline constexpr char kBodyFileName[] = "body";
// Written into the folder of a message that the server refused for good (the reason, UTF-8); a folder
// holding it is not queued again.
inline constexpr char kFailedFileName[] = "failed";

struct TMailAttachment {
  std::filesystem::path file;  // in the message's folder
  std::u16string name;         // the name the receiver sees
};

class TEmailMessage {
 public:
  // A new message with a new folder (prefix + id + "/", made with its parents). Raises EMailQueueError when
  // the folder cannot be made.
  TEmailMessage(TMailSendingManager& manager, std::string sender, std::string receiver, std::string subject);
  // A message read back from its folder; IsValid() tells whether the read succeeded.
  TEmailMessage(TMailSendingManager& manager, const std::filesystem::path& folder);

  TMailSendingManager& Manager() const { return *manager_; }
  // 8-bit texts in the system code page; the receiver may name several addresses separated by commas.
  std::string Sender;
  std::string Receiver;
  std::string Subject;
  std::string UploadURL;
  std::string Body;
  // The folder, with a trailing "/".
  const std::filesystem::path& Folder() const { return folder_; }
  // The folder's name: 20 letters "a" to "x" and ".mail".
  const std::string& Id() const { return id_; }
  const std::vector<TMailAttachment>& Attachments() const { return attachments_; }
  bool IsValid() const { return !invalid_; }

  // Writes the text into a new file of the folder named after the attachment and adds it. Raises
  // EMailQueueError when the file cannot be written.
  void AddTextAttachment(std::u16string_view name, std::string_view text);
  // Copies the file into the folder under its own file name (the name defaults to it) and adds it; false,
  // and nothing added, when the copy fails.
  bool AddFileAttachment(const std::filesystem::path& source, std::u16string_view name = {});
  // Writes the "mail" and "body" files. Raises EMailQueueError when they cannot be written.
  void Save() const;
  // Saves the message and hands it to its manager, which owns it from then on.
  static void Send(std::unique_ptr<TEmailMessage> message);
  // Deletes the folder's files and the folder.
  void DeleteFolder() const;

  // A path of the folder for the file name that no file has yet: the name itself, else the base name with a
  // random number from 0 to 99,999 before its extension.
  std::filesystem::path MakeUniqueFileName(const std::filesystem::path& fileName) const;

  // The sending thread's bookkeeping.
  int FailedAttempts = 0;
  std::chrono::steady_clock::time_point NextAttempt{};
  bool Sending = false;

 private:
  void read();

  TMailSendingManager* manager_;
  std::filesystem::path folder_;
  std::string id_;
  std::vector<TMailAttachment> attachments_;
  bool invalid_ = false;
};

// ---- Delivery -------------------------------------------------------------------------------------------

enum class TDeliveryResult {
  delivered,  // sent (or uploaded): the folder goes
  retry,      // not now: tried again after the back-off
  failed,     // refused for good: out of the queue, kept on disk marked failed
};

// One delivery attempt, as the sending thread makes it; `reason` says why it was not delivered. A stop ends it
// at once, whatever it waits for (the name service, the server), as not delivered now (retry).
TDeliveryResult deliverMessage(TEmailMessage& message, std::string& reason, std::stop_token stop = {});

// ---- The queue ------------------------------------------------------------------------------------------

class TMailSendingManager {
 public:
  // Loads the messages left in folders matching prefix + "*.mail" (a valid one is queued, an incomplete one
  // deleted, one marked failed left alone) and registers with the sending thread. The first manager made
  // becomes the process-wide one (MailSendingManager()).
  TMailSendingManager(std::u16string folderPrefix, std::string smtpServer);
  // Stops a delivery of one of its messages that is under way and waits for its end, then leaves the sending
  // thread (which ends with the last manager); the messages stay in their folders for a later start.
  ~TMailSendingManager();
  TMailSendingManager(const TMailSendingManager&) = delete;
  TMailSendingManager& operator=(const TMailSendingManager&) = delete;

  const std::u16string& FolderPrefix() const { return folderPrefix_; }
  const std::string& SMTPServer() const { return smtpServer_; }
  uint8_t WayOptions() const;
  void SetWayOptions(uint8_t options);
  TMailRetryPolicy RetryPolicy() const;
  void SetRetryPolicy(const TMailRetryPolicy& policy);
  // Why the last attempt that did not deliver failed.
  std::string LastError() const;

  // An id for which no file or folder prefix + id exists yet.
  std::string NewMessageId() const;
  // Queues the message and wakes the sending thread.
  void Enqueue(std::unique_ptr<TEmailMessage> message);
  // How many messages wait (the one being sent included).
  size_t Count() const;
  // Ids of the messages refused for good since the manager was made.
  std::vector<std::string> FailedIds() const;

 private:
  friend class TMailSendingThread;
  void load();

  std::u16string folderPrefix_;
  std::string smtpServer_;
  // Guarded by the sending thread's lock, like the messages.
  uint8_t wayOptions_ = 15;
  TMailRetryPolicy retry_;
  std::string lastError_;
  std::vector<std::unique_ptr<TEmailMessage>> messages_;
  std::vector<std::string> failedIds_;
};

// The process-wide manager the main program made; nullptr before and after.
TMailSendingManager* MailSendingManager();

}  // namespace vd

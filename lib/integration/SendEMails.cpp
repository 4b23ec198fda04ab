/*
 * Queues outgoing messages as folders on disk and delivers them from one background thread.
 * TEmailMessage::Send writes the message's files and hands it to its manager, whose Enqueue wakes
 * TMailSendingThread. That picks a message that is due, calls deliverMessage with the lock
 * released and then deletes, gives up or reschedules it. A new manager first takes in the folders
 * left by an earlier run and only then joins the thread. One mutex, held in TMailSendingThread,
 * guards the lists and settings of all managers; a manager's destructor waits in remove until no
 * message of its own is under way.
 */
#include "lib/integration/SendEMails.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <stop_token>
#include <thread>

#include "lib/common/commonFunctions.h"
#include "lib/common/configuration.h"
#include "lib/common/tools.h"
#include "lib/common/vdEmailAddress.h"
#include "lib/common/vdHttpSend.h"
#include "lib/common/vdStrUtils.h"
#include "lib/integration/MimeMessage.h"
#include "platform/CodePage.h"
#include "platform/ThreadPriority.h"

namespace vd {
namespace fs = std::filesystem;

namespace {

constexpr const char* kMailer = "Vendalore EMail Client v 0.1";
// "mail" and "body" files larger than this are damaged, not messages.
constexpr uintmax_t kMaxMailFileBytes = 1u << 20;
constexpr uintmax_t kMaxBodyFileBytes = 64u << 20;
// An attachment larger than this is not read into a message.
constexpr uintmax_t kMaxAttachmentBytes = 256u << 20;
constexpr int kMaxAttachments = 10000;

std::mt19937& randomSource() {
  // One generator per thread: the sending thread and the callers draw numbers without a lock.
  static thread_local std::mt19937 random{std::random_device{}()};
  return random;
}

// Gives 0 to limit - 1; the limit must be at least 1.
int randomBelow(int limit) { return std::uniform_int_distribution<int>(0, limit - 1)(randomSource()); }

std::string setting(std::u16string_view name, std::u16string_view defaultValue) {
  return platform::fromWide(getConf(name, defaultValue));
}

std::string trimmedText(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// The plain address of a field ("Doe <john@example.com>" gives "john@example.com"), in the system code page.
std::string plainAddress(const std::string& field) {
  std::u16string address;
  GetJustAddressW(platform::toWide(field), address);
  return platform::fromWide(address);
}

// Reads a whole file when it is not larger than the limit.
bool readFile(const fs::path& file, uintmax_t limit, std::string& bytes) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(file, ec);
  if (ec || size > limit) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  bytes.assign(static_cast<size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  return static_cast<uintmax_t>(in.gcount()) == size;
}

// UTF-16 little-endian with its byte-order mark, as the queue's text files are written.
std::string utf16File(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + text.size() * 2);
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// A queue text file's contents by its byte-order mark (UTF-16 in either order, UTF-8), else 8-bit text.
std::u16string textOfFile(const std::string& bytes) {
  auto utf16 = [&](size_t start, bool littleEndian) {
    std::u16string text;
    for (size_t i = start; i + 1 < bytes.size(); i += 2) {
      const auto a = static_cast<unsigned char>(bytes[i]);
      const auto b = static_cast<unsigned char>(bytes[i + 1]);
      text += static_cast<char16_t>(littleEndian ? (a | (b << 8)) : ((a << 8) | b));
    }
    return text;
  };
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') return utf16(2, true);
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') return utf16(2, false);
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
    return platform::toWide(std::string_view(bytes).substr(3), platform::CP_UTF8);
  return platform::toWide(bytes);
}

std::string withoutLineBreaks(std::string_view value) {
  std::string line;
  for (char c : value) line += (c == '\r' || c == '\n') ? ' ' : c;
  return line;
}

// The "mail" file has one field per line, so a line break inside a value would start another field
// when read() takes the file back.
std::u16string wideWithoutLineBreaks(std::u16string_view value) {
  std::u16string line;
  for (char16_t c : value) line += (c == u'\r' || c == u'\n') ? u' ' : c;
  return line;
}

// The folder given by a prefix with either kind of separator, and the beginning of the names in it.
void splitPrefix(const std::u16string& prefix, fs::path& folder, std::u16string& namePrefix) {
  std::u16string normal = prefix;
  // "mails\out-" gives the folder "mails/" and names that begin with "out-"; "mails\" leaves the
  // beginning empty, and a prefix without a separator means the current folder.
  std::replace(normal.begin(), normal.end(), u'\\', u'/');
  const size_t slash = normal.rfind(u'/');
  folder = slash == std::u16string::npos ? fs::path(u".") : fs::path(normal.substr(0, slash + 1));
  namePrefix = slash == std::u16string::npos ? normal : normal.substr(slash + 1);
}

void initialiseCurl() {
  static std::once_flag once;
  // libcurl wants its global setup done once before other use; a second caller waits here until
  // the first has finished.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// ---- Settings -------------------------------------------------------------------------------------------

std::string BugReportAddress() { return setting(kConfBugReportAddress, kDefaultBugReportAddress); }
std::string ReporterAddress() { return setting(kConfReporterAddress, kDefaultReporterAddress); }
std::string ReportUploadURL() { return setting(kConfReportUploadURL, kDefaultReportUploadURL); }

// With a first delay of 60 s, a factor of 2 and a maximum of 300 s, the failures 1, 2, 3 and 4
// give 60, 120, 240 and 300 s. The loop ends once the maximum is reached, so the product cannot
// grow without bound however many failures there were, and the result is raised to at least 0
// before it becomes an integer.
std::chrono::milliseconds TMailRetryPolicy::delayAfter(int failedAttempts) const {
  double delay = static_cast<double>(firstDelay.count());
  for (int i = 1; i < failedAttempts && delay < static_cast<double>(maxDelay.count()); ++i) delay *= factor;
  delay = std::min(delay, static_cast<double>(maxDelay.count()));
  return std::chrono::milliseconds(static_cast<int64_t>(std::max(delay, 0.0)));
}

// ---- The sending thread ---------------------------------------------------------------------------------

// The one sending thread of the process with the lock that guards every manager's messages and settings. It
// runs while at least one manager exists.
class TMailSendingThread {
 public:
  static TMailSendingThread& get() {
    static auto* sender = new TMailSendingThread;  // kept: managers may go while the program ends
    return *sender;
  }

  // Managers lock this in their own methods, so those must not be called by code that holds it:
  // the mutex is not recursive.
  std::mutex lock;
  // Signals new work to run as well as the end of a delivery to remove. Both wait on it, hence
  // notify_all: a single notification could reach the wrong one.
  std::condition_variable wake;

  void add(TMailSendingManager* manager) {
    std::lock_guard guard(lock);
    managers_.push_back(manager);
    if (managers_.size() == 1) {
      // A thread works only as long as its number is the current one. remove joins the old thread
      // after giving up the lock, so a new manager may start another one meanwhile; the old one
      // still sees that its number has passed and ends.
      const uint64_t generation = ++generation_;
      thread_ = std::thread([this, generation] { run(generation); });
    }
    wake.notify_all();
  }

  void remove(TMailSendingManager* manager) {
    std::thread ending;
    {
      std::unique_lock guard(lock);
      // A delivery of one of its messages is stopped and ends first: the message must outlive it, and stays in
      // its folder for a later start. Stopped, a delivery does not wait for a slow server or name service.
      if (current_ != nullptr && &current_->Manager() == manager) currentStop_.request_stop();
      // The wait gives up the lock, which run needs to record the result and clear current_.
      wake.wait(guard, [&] { return current_ == nullptr || &current_->Manager() != manager; });
      managers_.erase(std::remove(managers_.begin(), managers_.end(), manager), managers_.end());
      if (managers_.empty()) {
        ++generation_;
        // Taken out under the lock but joined after it: run must get the lock once more to see the
        // new number, so joining here would block for good.
        ending = std::move(thread_);
      }
      wake.notify_all();
    }
    if (ending.joinable()) ending.join();
  }

 private:
  // A message whose time has come: the first manager in order that has one gives one of them at random.
  // Otherwise the time of the next retry (max when none waits).
  TEmailMessage* pick(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point& next) {
    next = std::chrono::steady_clock::time_point::max();
    for (TMailSendingManager* manager : managers_) {
      // The pointers stay good after the search, as the list owns the messages through unique_ptr
      // and may grow without moving them.
      std::vector<TEmailMessage*> due;
      for (const auto& message : manager->messages_) {
        if (message->NextAttempt <= now) due.push_back(message.get());
        else next = std::min(next, message->NextAttempt);
      }
      if (!due.empty()) return due[static_cast<size_t>(randomBelow(static_cast<int>(due.size())))];
    }
    return nullptr;
  }

  void run(uint64_t generation) {
    platform::setCurrentThreadLowestPriority();
    std::unique_lock guard(lock);
    while (generation == generation_) {
      std::chrono::steady_clock::time_point next;
      TEmailMessage* message = pick(std::chrono::steady_clock::now(), next);
      if (message == nullptr) {
        // Waiting under the lock: a message queued meanwhile notifies after this thread sleeps, never
        // before, so none is missed.
        if (next == std::chrono::steady_clock::time_point::max()) wake.wait(guard);
        else wake.wait_until(guard, next);
        continue;
      }
      current_ = message;
      // A stop request cannot be taken back, so each delivery gets a source of its own; a stop
      // meant for the last one would end this one too.
      currentStop_ = std::stop_source();
      const std::stop_token stop = currentStop_.get_token();
      message->Sending = true;
      // deliverMessage asks the manager for its options, which takes this lock, and may run for
      // minutes. The message stays alive meanwhile, because remove waits as long as current_
      // belongs to its manager.
      guard.unlock();

      std::string reason;
      TDeliveryResult result = TDeliveryResult::retry;
      try {
        result = deliverMessage(*message, reason, stop);
        if (result == TDeliveryResult::delivered) {
          message->DeleteFolder();
        } else if (result == TDeliveryResult::failed) {
          // load passes over a folder with this file, so the refused message stays on disk but is
          // not sent again.
          saveStringToFile(reason, message->Folder() / kFailedFileName, false);
        }
      } catch (const std::exception& error) {
        // An exception that left the thread's function would end the program; here it counts as a
        // failed attempt that is tried again.
        result = TDeliveryResult::retry;
        reason = error.what();
      } catch (...) {
        result = TDeliveryResult::retry;
        reason = "Unknown error while sending.";
      }

      guard.lock();
      TMailSendingManager& manager = message->Manager();
      message->Sending = false;
      current_ = nullptr;
      if (result == TDeliveryResult::retry) {
        manager.lastError_ = reason;
        ++message->FailedAttempts;
        // The failure is counted first, so that the delay includes it, and the time runs from the
        // end of the attempt.
        message->NextAttempt = std::chrono::steady_clock::now() + manager.retry_.delayAfter(message->FailedAttempts);
      } else {
        if (result == TDeliveryResult::failed) {
          manager.lastError_ = reason;
          manager.failedIds_.push_back(message->Id());
        }
        auto& list = manager.messages_;
        list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& m) { return m.get() == message; }),
                   list.end());
      }
      wake.notify_all();
    }
  }

  std::vector<TMailSendingManager*> managers_;
  std::thread thread_;
  uint64_t generation_ = 0;
  // Null when no delivery runs; read and changed under the lock.
  TEmailMessage* current_ = nullptr;
  std::stop_source currentStop_;  // the stop of the delivery of current_
};

// ---- Messages -------------------------------------------------------------------------------------------

TEmailMessage::TEmailMessage(TMailSendingManager& manager, std::string sender, std::string receiver,
                             std::string subject)
    : Sender(std::move(sender)), Receiver(std::move(receiver)), Subject(std::move(subject)), manager_(&manager) {
  // The folder is made at once, so that attachments can be written into it before Save.
  id_ = manager.NewMessageId();
  fs::path folder;
  std::u16string namePrefix;
  splitPrefix(manager.FolderPrefix(), folder, namePrefix);
  folder_ = folder / (namePrefix + platform::toWide(id_)) / "";
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec || !fs::is_directory(folder_)) {
    throw EMailQueueError("Cannot create the message folder " + folder_.string() + ": " + ec.message());
  }
}

TEmailMessage::TEmailMessage(TMailSendingManager& manager, const fs::path& folder)
    : manager_(&manager), folder_(folder / ""), id_(folder.filename().string()), invalid_(true) {
  // The message starts out invalid, and read() clears that as its last step, so that each early
  // return leaves it invalid and load deletes its folder. The id is the whole folder name, prefix
  // included; it comes from the parameter, since folder_ ends in a separator and has no file name.
  read();
}

void TEmailMessage::read() {
  std::string bytes;
  if (!readFile(folder_ / kMailFileName, kMaxMailFileBytes, bytes)) return;
  std::map<std::u16string, std::u16string> fields;
  const std::u16string text = textOfFile(bytes);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    // Split at the first "=", so a value may contain more of them. A line without one is ignored,
    // and of two lines with the same name the first counts.
    if (const size_t equals = line.find(u'='); equals != std::u16string::npos)
      fields.emplace(line.substr(0, equals), line.substr(equals + 1));
    start = end + 1;
  }
  auto field = [&](const std::u16string& name) {
    // A missing field reads as empty, which matches Save leaving empty ones out.
    auto found = fields.find(name);
    return found != fields.end() ? found->second : std::u16string();
  };
  std::string body;
  // An absent or oversized body file does not make the message invalid; the text then stays as it
  // was.
  if (readFile(folder_ / kBodyFileName, kMaxBodyFileBytes, body)) Body = platform::fromWide(textOfFile(body));
  Sender = platform::fromWide(field(u"sender"));
  Subject = platform::fromWide(field(u"subject"));
  Receiver = platform::fromWide(field(u"receiver"));
  UploadURL = platform::fromWide(field(u"httpURL"));
  for (int n = 0; n < kMaxAttachments; ++n) {
    const std::u16string number = platform::toWide(std::to_string(n));
    // The spelling must match Save, or attachments of saved messages are lost. The first number
    // without a path ends the list.
    const std::u16string path = field(u"atttachment" + number);
    if (path.empty()) break;
    // Only files of the message's own folder are attachments, whatever path the file names.
    std::u16string normal = path;
    std::replace(normal.begin(), normal.end(), u'\\', u'/');
    const fs::path name = fs::path(normal).filename();
    std::error_code ec;
    // A listed file that is gone makes the whole message invalid, not just shorter.
    if (name.empty() || name == "." || name == ".." || !fs::is_regular_file(folder_ / name, ec)) return;
    attachments_.push_back({folder_ / name, field(u"atttachmentName" + number)});
  }
  invalid_ = false;
}

fs::path TEmailMessage::MakeUniqueFileName(const fs::path& fileName) const {
  const fs::path base = fileName.stem();
  const fs::path extension = fileName.extension();
  fs::path candidate = folder_ / fileName.filename();
  std::error_code ec;
  // If "report.txt" is taken, names such as "report48213.txt" are tried until one is free.
  // symlink_status also sees a link whose target is missing. The name is only chosen and not
  // reserved, so the caller writes the file before asking for the next.
  while (fs::exists(fs::symlink_status(candidate, ec))) {
    candidate = folder_ / (base.string() + std::to_string(randomBelow(100000)) + extension.string());
  }
  return candidate;
}

void TEmailMessage::AddTextAttachment(std::u16string_view name, std::string_view text) {
  // The file on disk gets the name as fixFileNameVar leaves it, while the attachment keeps the
  // name as given.
  std::u16string fileName(name);
  fixFileNameVar(fileName);
  const fs::path file = MakeUniqueFileName(fs::path(fileName));
  // Thrown before the attachment is listed, so the list names no file that could not be written.
  if (!saveStringToFile(text, file, false)) throw EMailQueueError("Cannot write the attachment " + file.string());
  attachments_.push_back({file, std::u16string(name)});
}

bool TEmailMessage::AddFileAttachment(const fs::path& source, std::u16string_view name) {
  // A copy goes into the message's folder, so the message stays whole when the source changes or
  // goes away before the delivery. A failed copy is answered with false here, where
  // AddTextAttachment throws.
  const fs::path file = MakeUniqueFileName(source.filename());
  std::error_code ec;
  if (!fs::copy_file(source, file, ec) || ec) return false;
  attachments_.push_back({file, name.empty() ? source.filename().u16string() : std::u16string(name)});
  return true;
}

void TEmailMessage::Save() const {
  std::u16string mail;
  auto put = [&](std::u16string_view name, std::u16string_view value) {
    if (value.empty()) return;
    mail.append(name).append(u"=").append(wideWithoutLineBreaks(value)).append(u"\r\n");
  };
  put(u"sender", platform::toWide(Sender));
  put(u"subject", platform::toWide(Subject));
  put(u"receiver", platform::toWide(Receiver));
  put(u"httpURL", platform::toWide(UploadURL));
  for (size_t n = 0; n < attachments_.size(); ++n) {
    const std::u16string number = platform::toWide(std::to_string(n));
    put(u"atttachment" + number, attachments_[n].file.u16string());
    put(u"atttachmentName" + number, attachments_[n].name);
  }
  if (!saveStringToFile(utf16File(mail), folder_ / kMailFileName, false) ||
      !saveStringToFile(utf16File(platform::toWide(Body)), folder_ / kBodyFileName, false)) {
    throw EMailQueueError("Cannot write the message files in " + folder_.string());
  }
}

void TEmailMessage::Send(std::unique_ptr<TEmailMessage> message) {
  if (!message) return;
  // On disk before it is queued: the sending thread may start on it at once, and a message that
  // cannot be saved throws here and does not enter the queue.
  message->Save();
  TMailSendingManager& manager = message->Manager();
  manager.Enqueue(std::move(message));
}

void TEmailMessage::DeleteFolder() const {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder_, ec)) {
    // Subfolders are left alone; with one inside, the remove below fails and the folder stays,
    // without an error to the caller.
    if (!entry.is_directory(ec)) deleteFileEx(entry.path());
  }
  fs::remove(folder_, ec);
}

// ---- Delivery -------------------------------------------------------------------------------------------

namespace {

bool isBugReportAddress(const std::string& receiver) {
  const std::string bugs = asciiLowerCase(BugReportAddress());
  return asciiLowerCase(receiver) == bugs || asciiLowerCase(plainAddress(receiver)) == bugs;
}

// A part header value may not close its quotes or start a new line.
std::string partName(std::u16string_view name) {
  std::string text = platform::fromWide(name);
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '"' || c == '\r' || c == '\n'; }),
             text.end());
  return text;
}

// Posts the attachments as a form, one part each; subject and body text are not part of it. A
// false answer carries the reason, and deliverMessage may still try SMTP in the same attempt.
bool uploadMessage(const TEmailMessage& message, std::string& reason, const std::stop_token& stop) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(randomBelow(2147483647)));
  const std::string boundary = std::string(digits) + "_Synapse_boundary";
  THTTPSend http;
  http.Stop = stop;
  std::string body;
  for (const auto& attachment : message.Attachments()) {
    std::string bytes;
    if (!readFile(attachment.file, kMaxAttachmentBytes, bytes)) {
      reason = "Cannot read the attachment " + attachment.file.string();
      return false;
    }
    const std::string name = partName(attachment.name);
    body += "\r\n--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + name + "\"\r\n";
    body += "Content-Type: application/octet-stream\r\n\r\n";
    body += bytes;
  }
  body += "\r\n--" + boundary + "--\r\n";
  http.Document().Write(body.data(), static_cast<int64_t>(body.size()));
  http.MimeType = "multipart/form-data; boundary=" + boundary;
  const std::string url = message.UploadURL.empty() ? ReportUploadURL() : message.UploadURL;
  if (!http.HTTPMethod("POST", url)) {
    reason = "Upload to " + url + " failed: " + http.ErrorText;
    return false;
  }
  // The same document that carried the request is now read as the server's answer.
  std::string answer(static_cast<size_t>(http.Document().Size()), '\0');
  if (!answer.empty()) http.Document().Read(answer.data(), static_cast<int64_t>(answer.size()));
  // Only an answer that begins with "+OK" counts; an HTTP status of success is not enough.
  if (answer.rfind("+OK", 0) == 0) return true;
  reason = "Upload to " + url + " was not accepted (HTTP " + std::to_string(http.ResultCode) +
           "): " + withoutLineBreaks(answer.substr(0, 200));
  return false;
}

// Ends the transfer once the delivery's stop is requested (libcurl asks several times a second).
int stopWhenAsked(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // Any value but 0 makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which
  // sendBySMTP turns into a retry.
  return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

struct SmtpServer {
  bool tls = false;
  std::string host;
  long port = 25;
};

// "host", "host:port", "smtp://host[:port]" or "smtps://host[:port]"; false for anything that is not a plain
// host name or address (it goes into a URL).
bool parseSmtpServer(const std::string& text, SmtpServer& server) {
  std::string rest = trimmedText(text);
  if (rest.rfind("smtps://", 0) == 0) {
    server.tls = true;
    server.port = 465;
    rest = rest.substr(8);
  } else if (rest.rfind("smtp://", 0) == 0) {
    rest = rest.substr(7);
  }
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string port;
  // "[v6 address]:port" or "host:port".
  const size_t close = rest.rfind(']');
  // In "[::1]:2525" the search starts at the closing bracket, past the colons of the address, and
  // finds port 2525. Without brackets such an address is cut at its first colon and refused.
  const size_t colon = rest.find(':', close == std::string::npos ? 0 : close);
  if (colon != std::string::npos) {
    port = trimmedText(rest.substr(colon + 1));
    rest = rest.substr(0, colon);
    if (port.empty()) return false;
  }
  server.host = trimmedText(rest);
  if (server.host.empty()) return false;
  for (char c : server.host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view(".-_[]:").find(c) == std::string_view::npos)
      return false;
  }
  if (!port.empty()) {
    try {
      size_t used = 0;
      server.port = std::stol(port, &used);
      // stol reads "25x" as 25 with used = 2, which is less than the 3 characters, so the text is
      // refused; a number too large for it throws.
      if (used != port.size() || server.port < 1 || server.port > 65535) return false;
    } catch (...) {
      return false;
    }
  }
  return true;
}

// What the SMTP conversation reached: the last command sent and the last reply line.
struct SmtpTrace {
  std::string lastCommand;
  std::string lastReply;
  bool quitting = false;  // the farewell after a refusal says nothing about the message
};

int traceSmtp(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* trace = static_cast<SmtpTrace*>(user);
  std::string_view text(data, size);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  // After "quit" nothing is recorded, so the trace keeps the step and the reply that ended the
  // conversation.
  if (trace->quitting) return 0;
  if (type == CURLINFO_HEADER_OUT) {
    const size_t blank = text.find_first_of(" :");
    const std::string command = asciiLowerCase(text.substr(0, blank));
    if (command == "quit") trace->quitting = true;
    else trace->lastCommand = command;
  } else if (type == CURLINFO_HEADER_IN) {
    trace->lastReply = std::string(text.substr(0, 300));
  }
  return 0;
}

struct UploadSource {
  const std::string* text;
  size_t position = 0;
};

size_t readMessage(char* buffer, size_t size, size_t count, void* user) {
  auto* source = static_cast<UploadSource*>(user);
  const size_t room = size * count;
  const size_t left = source->text->size() - source->position;
  // For 100000 bytes and a buffer of 65536 the calls give 65536, 34464 and then 0, which tells
  // libcurl that the message is complete.
  const size_t n = std::min(room, left);
  std::copy_n(source->text->data() + source->position, n, buffer);
  source->position += n;
  return n;
}

struct CurlCloser {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

TDeliveryResult sendBySMTP(const TEmailMessage& message, const std::string& receiver, const std::string& serverText,
                           const std::stop_token& stop, std::string& reason) {
  std::error_code ec;
  if (!message.IsValid() || !fs::is_regular_file(message.Folder() / kMailFileName, ec)) {
    reason = "The message's files are incomplete.";
    return TDeliveryResult::failed;
  }
  SmtpServer server;
  if (!parseSmtpServer(serverText, server)) {
    reason = "The SMTP server \"" + serverText + "\" is not a host name.";
    // The server setting is the obstacle and not the message, so the message stays queued.
    return TDeliveryResult::retry;
  }

  TMimeMessage mime;
  auto utf8 = [](const std::string& text) { return platform::fromWide(platform::toWide(text), platform::CP_UTF8); };
  mime.from = utf8(message.Sender);
  mime.to = utf8(receiver);
  mime.subject = utf8(message.Subject);
  mime.mailer = kMailer;
  mime.body = utf8(message.Body);
  for (const auto& attachment : message.Attachments()) {
    TMimeAttachment part;
    part.name = platform::fromWide(attachment.name, platform::CP_UTF8);
    if (!readFile(attachment.file, kMaxAttachmentBytes, part.bytes)) {
      reason = "Cannot read the attachment " + attachment.file.string();
      return TDeliveryResult::retry;
    }
    mime.attachments.push_back(std::move(part));
  }
  const std::string text = encodeMimeMessage(mime);

  initialiseCurl();
  std::unique_ptr<CURL, CurlCloser> curl(curl_easy_init());
  if (!curl) {
    reason = "The SMTP client could not be created.";
    return TDeliveryResult::retry;
  }
  CURL* c = curl.get();
  const std::string url = std::string(server.tls ? "smtps://" : "smtp://") + server.host + ":" +
                          std::to_string(server.port);
  const std::string from = "<" + plainAddress(message.Sender) + ">";
  std::unique_ptr<curl_slist, CurlCloser> recipients;
  for (const auto& address : splitAddressList(receiver)) {
    const std::string plain = plainAddress(address);
    if (plain.empty()) continue;
    // curl_slist_append takes the list and returns its head, so ownership leaves the pointer for
    // the call and comes back with the result.
    recipients.reset(curl_slist_append(recipients.release(), ("<" + plain + ">").c_str()));
  }
  if (!recipients) {
    reason = "The message has no receiver.";
    return TDeliveryResult::failed;
  }
  SmtpTrace trace;
  UploadSource source{&text};
  // Starts empty, so that an error without a text of its own is seen below and gets
  // curl_easy_strerror's.
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Keeps libcurl from using signals for its timeouts, which do not go well with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // The mail server is checked against the system's roots alone.
  static const std::string kNoExtraCA;
  applyCurlSettings(c, kNoExtraCA);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  // Less than 1 byte a second for 60 seconds ends the transfer, so a silent server cannot hold the
  // one sending thread.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, readMessage);
  curl_easy_setopt(c, CURLOPT_READDATA, &source);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(text.size()));
  // The trace tells at which step a refusal came; it carries no secret (no login is made).
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, traceSmtp);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &trace);
  // libcurl calls stopWhenAsked only with its progress reports switched on.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, stopWhenAsked);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &stop);

  // A stop that came while the message was being put together saves the connection.
  const CURLcode result = stop.stop_requested() ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(c);
  if (result == CURLE_OK) return TDeliveryResult::delivered;
  if (result == CURLE_ABORTED_BY_CALLBACK) {
    reason = "SMTP " + url + ": the delivery was stopped.";
    return TDeliveryResult::retry;
  }
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  reason = "SMTP " + url + ": " + (error[0] != '\0' ? std::string(error) : curl_easy_strerror(result));
  if (!trace.lastReply.empty()) reason += " (" + trace.lastReply + ")";
  // A 5xx answer to the message itself (sender, a receiver, the data) is final; a refusal before it (no
  // connection, a greeting or hello refused) and every 4xx answer are not.
  const bool messageStep = trace.lastCommand == "mail" || trace.lastCommand == "rcpt" || trace.lastCommand == "data";
  // A 550 after "rcpt" ends here as failed; the same 550 after "ehlo", or a 451 after "data", is
  // tried again.
  if (code >= 500 && code <= 599 && messageStep) return TDeliveryResult::failed;
  return TDeliveryResult::retry;
}

}  // namespace

TDeliveryResult deliverMessage(TEmailMessage& message, std::string& reason, std::stop_token stop) {
  reason.clear();
  try {
    // An empty receiver means the bug-report address, which also makes the message one for the
    // upload.
    const std::string receiver = message.Receiver.empty() ? BugReportAddress() : message.Receiver;
    const uint8_t ways = message.Manager().WayOptions();
    // Upload goes first, for the bug-report address only; when it fails, SMTP follows in the same
    // attempt if it is open.
    if ((ways & mwUpload) != 0 && isBugReportAddress(receiver) && uploadMessage(message, reason, stop))
      return TDeliveryResult::delivered;
    if (stop.stop_requested()) return TDeliveryResult::retry;  // the upload was stopped: no mail instead
    if ((ways & mwSMTP) != 0) return sendBySMTP(message, receiver, message.Manager().SMTPServer(), stop, reason);
    if (reason.empty()) reason = "No way of delivery is open for this message.";
    return TDeliveryResult::retry;
  } catch (const std::exception& error) {
    reason = error.what();
    return TDeliveryResult::retry;
  }
}

// ---- The manager ----------------------------------------------------------------------------------------

namespace {
std::atomic<TMailSendingManager*> processManager{nullptr};
}

TMailSendingManager* MailSendingManager() { return processManager.load(); }

TMailSendingManager::TMailSendingManager(std::u16string folderPrefix, std::string smtpServer)
    : folderPrefix_(std::move(folderPrefix)), smtpServer_(std::move(smtpServer)) {
  // Nothing else knows this manager yet, so load works without the lock; joining the thread comes
  // last because deliveries can start from then on.
  load();
  TMailSendingManager* none = nullptr;
  processManager.compare_exchange_strong(none, this);
  TMailSendingThread::get().add(this);
}

TMailSendingManager::~TMailSendingManager() {
  // First of all, as it waits for a running delivery that uses this object.
  TMailSendingThread::get().remove(this);
  TMailSendingManager* self = this;
  processManager.compare_exchange_strong(self, nullptr);
}

void TMailSendingManager::load() {
  fs::path folder;
  std::u16string namePrefix;
  splitPrefix(folderPrefix_, folder, namePrefix);
  std::error_code ec;
  std::vector<fs::path> found;
  // With the error code a missing folder gives an empty loop instead of an exception.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::u16string name = entry.path().filename().u16string();
    // The length test keeps the prefix and ".mail" from overlapping: with "out-" a name needs at
    // least 9 characters. Links are passed over, so only real folders are read or deleted below.
    if (!entry.is_directory(ec) || entry.is_symlink(ec) || name.size() < namePrefix.size() + 5 ||
        name.compare(0, namePrefix.size(), namePrefix) != 0 || name.compare(name.size() - 5, 5, u".mail") != 0)
      continue;
    found.push_back(entry.path());
  }
  // The folders are collected before any is deleted, as deleting during the walk could disturb it;
  // sorting makes the order independent of the file system.
  std::sort(found.begin(), found.end());
  for (const auto& path : found) {
    // Refused for good earlier: kept for the user, not sent again.
    if (fs::exists(path / kFailedFileName, ec)) continue;
    auto message = std::make_unique<TEmailMessage>(*this, path);
    if (message->IsValid()) messages_.push_back(std::move(message));
    else message->DeleteFolder();
  }
}

uint8_t TMailSendingManager::WayOptions() const {
  std::lock_guard guard(TMailSendingThread::get().lock);
  return wayOptions_;
}

void TMailSendingManager::SetWayOptions(uint8_t options) {
  std::lock_guard guard(TMailSendingThread::get().lock);
  wayOptions_ = options;
}

TMailRetryPolicy TMailSendingManager::RetryPolicy() const {
  std::lock_guard guard(TMailSendingThread::get().lock);
  return retry_;
}

void TMailSendingManager::SetRetryPolicy(const TMailRetryPolicy& policy) {
  std::lock_guard guard(TMailSendingThread::get().lock);
  retry_ = policy;
}

std::string TMailSendingManager::LastError() const {
  std::lock_guard guard(TMailSendingThread::get().lock);
  return lastError_;
}

std::string TMailSendingManager::NewMessageId() const {
  fs::path folder;
  std::u16string namePrefix;
  splitPrefix(folderPrefix_, folder, namePrefix);
  for (;;) {
    std::string id;
    // Twenty letters from "a" to "x"; load finds the folder again by the ending added below.
    for (int i = 0; i < 20; ++i) id += static_cast<char>('a' + randomBelow(24));
    id += ".mail";
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder / (namePrefix + platform::toWide(id)), ec))) return id;
  }
}

void TMailSendingManager::Enqueue(std::unique_ptr<TEmailMessage> message) {
  if (!message) return;
  TMailSendingThread& sender = TMailSendingThread::get();
  std::lock_guard guard(sender.lock);
  // The message must already be saved, as Send does: delivery by SMTP checks for its file.
  messages_.push_back(std::move(message));
  sender.wake.notify_all();
}

size_t TMailSendingManager::Count() const {
  std::lock_guard guard(TMailSendingThread::get().lock);
  // Counts a message under delivery too, since it leaves the list only afterwards.
  return messages_.size();
}

std::vector<std::string> TMailSendingManager::FailedIds() const {
  std::lock_guard guard(TMailSendingThread::get().lock);
  // Holds the refusals since this manager began; folders that load passed over are not among them.
  return failedIds_;
}

}  // namespace vd

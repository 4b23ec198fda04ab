/*
 * Runs one client connection of the test server, from the TLS handshake to the closed line, and
 * finds and stores the content its commands move. run() calls login() and, when that returns true,
 * commandLoop(), which reads a command name and passes control to the method for it. A transfer
 * method reads its arguments, calls beginExchange() to record them and take the scripted faults,
 * then lets confirm() give the go-ahead before its data. Output gathers in line_ until sendFrame()
 * or a flush sends it. Sessions share QernServerState, whose options and stored content are copied
 * out under its lock, and the methods here release that lock before using the line.
 */
#include "tools/qernserver/QernServerSession.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <thread>

#include "tools/qernserver/QernServerDigests.h"

namespace vd::test {

namespace {

// The session was ended on purpose by a scripted fault; the line is already closed.
class FaultEnded {
 public:
  // The type does not derive from std::exception, so a handler for that type lets it through.
  // run() needs its own catch for it, and so would any other caller.
  explicit FaultEnded(std::string reason) : reason(std::move(reason)) {}
  std::string reason;
};

// Built by count because a plain "\0" literal would convert to an empty string. This one has
// length 1 and holds the NUL character.
const std::string kNameListEnd(1, '\0');
constexpr const char* kLoginRefused = "5:Incorrect user or password";
constexpr const char* kDigestMismatch = "4:The server received a different file than the client";
// What a web server answers to bytes it cannot read as a request. Its first byte, taken as a string
// length by a QERN client, leaves "TTP/" at the start of the login answer.
constexpr const char* kHttpReply =
    "HTTP/1.1 400 Bad Request\r\nServer: qern-test-server\r\nContent-Type: text/html\r\n"
    "Content-Length: 50\r\nConnection: close\r\n\r\n<html><body><h1>400 Bad Request</h1></body></html>";

// Gives nullopt for a path that is not a regular file or cannot be opened, which getVersionsXml()
// turns into an error answer. An empty file gives an empty string, not nullopt.
std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<std::string> lastParam(const QernParamList& params, std::string_view name) {
  // Searched from the back so that the last value wins when a client sends the same name twice.
  for (auto it = params.rbegin(); it != params.rend(); ++it) {
    if (it->first == name) return it->second;
  }
  return std::nullopt;
}

bool isTrueText(const std::optional<std::string>& value) {
  return value && (*value == "T" || *value == "Y" || *value == "1");
}

// The lambda takes unsigned char because std::toupper is undefined for the negative values a plain
// char can hold.
std::string upperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

// Accepts the text only when the whole of it is one number that fits: "12" gives 12 and "-3" gives
// -3, while "", "12a", "+5" and an overflowing number give nullopt. Callers must check the sign
// themselves.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Maps a name sent by the client to a path below the folder, or gives nullopt. Backslashes count
// as separators on every platform, so "a\..\b" becomes "a/../b" and is refused for its ".."
// segment.
std::optional<std::filesystem::path> pathInside(const std::filesystem::path& folder, std::string_view name) {
  if (folder.empty() || name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  std::string relative(name);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  // An absolute right-hand side would replace the folder in the "/" operator below, and a drive
  // prefix such as "C:" can do the same on Windows.
  if (relative.front() == '/' || (relative.size() >= 2 && relative[1] == ':')) return std::nullopt;
  std::size_t start = 0;
  while (start <= relative.size()) {
    // find() gives npos for the last segment, and min() turns that into the end of the text. For
    // "a/b" the segments are 0 to 1 and 2 to 3, then start is 4 and the loop ends. Only a segment
    // that is exactly ".." is refused, so "..a" passes.
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    if (relative.compare(start, end - start, "..") == 0) return std::nullopt;
    start = end + 1;
  }
  return (folder / relative).lexically_normal();
}

std::string QernSessionRecord::loginParam(std::string_view name) const {
  return lastParam(loginParams, name).value_or("");
}

// Returns an index, not a reference, so that a session can still reach its record after other
// sessions have added theirs.
std::size_t QernServerState::newRecord(bool tls) {
  std::lock_guard<std::mutex> guard(lock);
  records.emplace_back().tls = tls;
  recordsChanged.notify_all();
  return records.size() - 1;
}

// The change runs while the lock is held, so it must neither take the lock again nor wait on the
// line. An index out of range changes nothing, but waiting threads are still woken.
void QernServerState::updateRecord(std::size_t index, const std::function<void(QernSessionRecord&)>& change) {
  std::lock_guard<std::mutex> guard(lock);
  if (index < records.size()) change(records[index]);
  recordsChanged.notify_all();
}

// The size comes from the member bytes_, because the parameter is already emptied by the move.
// That needs bytes_ to be declared before size_, and the pointer must not be null.
QernContent::QernContent(std::shared_ptr<const std::string> bytes)
    : bytes_(std::move(bytes)), size_(bytes_->size()) {}

QernContent::QernContent(const std::filesystem::path& file)
    : file_(std::make_shared<std::ifstream>(file, std::ios::binary)) {
  std::error_code error;
  size_ = std::filesystem::file_size(file, error);
  if (!*file_ || error) throw EQernProtocolError("cannot open " + file.string());
}

// Returns at most count bytes, and fewer only at the end: with 10 bytes, offset 8 and count 5 give
// 2. From the end onwards the view is empty. For a file the view points into buffer_, so the next
// read() invalidates it.
std::string_view QernContent::read(std::uint64_t offset, std::size_t count) {
  if (offset >= size_) return {};
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  if (bytes_) return std::string_view(*bytes_).substr(static_cast<std::size_t>(offset), count);
  buffer_.resize(count);
  // Every read seeks first, so offsets may come in any order. downloadFile() relies on this when
  // it checks the prefix and then lets sendContent() read on from there.
  file_->seekg(static_cast<std::streamoff>(offset));
  file_->read(buffer_.data(), static_cast<std::streamsize>(count));
  if (static_cast<std::size_t>(file_->gcount()) != count) throw EQernProtocolError("short read of a package file");
  return buffer_;
}

std::optional<QernContent> QernServerState::package(const std::string& name, const std::string& version) const {
  std::filesystem::path folder;
  {
    std::lock_guard<std::mutex> guard(lock);
    // Content added in memory comes before the folder. The newline keeps name and version apart in
    // the key, so "a" with "bc" does not meet "ab" with "c".
    if (auto it = packages.find(name + "\n" + version); it != packages.end()) return QernContent(it->second);
    folder = options.filesFolder;
  }
  // pathInside() would accept a subfolder, but a package name must name a file and not a path, so
  // separators are refused here.
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return std::nullopt;
  const auto path = pathInside(folder, name + "-" + version + ".vduf");
  std::error_code error;
  if (!path || !std::filesystem::is_regular_file(*path, error)) return std::nullopt;
  return QernContent(*path);
}

std::optional<QernContent> QernServerState::fileContent(const std::string& serverName) const {
  std::filesystem::path folder;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = files.find(serverName); it != files.end()) {
      // The bytes are copied while the lock is held, so a later change of the map does not alter a
      // download that is under way.
      return QernContent(std::make_shared<const std::string>(it->second));
    }
    folder = options.filesFolder;
  }
  const auto path = pathInside(folder, serverName);
  std::error_code error;
  if (!path || !std::filesystem::is_regular_file(*path, error)) return std::nullopt;
  return QernContent(*path);
}

// Takes the lock itself, so the caller must not hold it. The folder is written first: on a refused
// name or a failed write it returns false and leaves both the finished and the partial uploads as
// they were.
bool QernServerState::storeUpload(const std::string& serverName, std::string bytes) {
  std::lock_guard<std::mutex> guard(lock);
  if (!options.uploadFolder.empty()) {
    const auto path = pathInside(options.uploadFolder, serverName);
    if (!path) return false;
    std::error_code error;
    std::filesystem::create_directories(path->parent_path(), error);
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A folder that could not be created or a file that did not open also shows here, since the
    // stream then stays in its failed state.
    if (!out.flush()) return false;
  }
  partialUploads.erase(serverName);
  uploads[serverName] = std::move(bytes);
  return true;
}

void QernServerSession::run() {
  std::string endReason;
  try {
    if (line_.tls()) {
      try {
        line_.acceptTls();
      } catch (const EQernLineClosed& e) {
        // A failed handshake gets its record and its close here, because tlsError must be set as
        // well and there is no login to go on to.
        state_.updateRecord(record_, [&](QernSessionRecord& r) {
          r.tlsError = e.what();
          r.endReason = e.what();
          r.ended = true;
        });
        line_.close(false);
        return;
      }
      const std::string version = line_.tlsVersion();
      state_.updateRecord(record_, [&](QernSessionRecord& r) { r.tlsVersion = version; });
    }
    if (login()) commandLoop();
  } catch (const FaultEnded& e) {
    endReason = e.reason;
  } catch (const std::exception& e) {
    endReason = e.what();
  }
  // An empty reason means that login() or commandLoop() returned normally, and the line gets an
  // orderly close. The record is marked as ended only after the close.
  line_.close(endReason.empty());
  state_.updateRecord(record_, [&](QernSessionRecord& r) {
    r.endReason = endReason;
    r.ended = true;
  });
}

// Never returns. The exception unwinds through the exchange to run(), which stores the reason.
void QernServerSession::endByFault(const std::string& reason) {
  line_.close(false);
  throw FaultEnded(reason);
}

// Sends what has gathered in line_, after the scripted delay if there is one. A byte delay
// replaces the normal flush with one that sends slowly.
void QernServerSession::sendFrame(const QernExchangeFaults& faults) {
  const auto delay = faults.frameDelay();
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  if (const auto perByte = faults.byteDelay(); perByte.count() > 0) {
    line_.flushTrickling(perByte);
    return;
  }
  line_.flush();
}

// Never returns normally: it throws when the wait is over, or passes on what line_ raises.
void QernServerSession::stall() {
  // Whatever the client still sends is read and dropped, so that only its end (or the server's stop) ends
  // the wait.
  while (line_.waitForInput()) line_.readByte();
  throw FaultEnded("stalled by a scripted fault until the line ended");
}

// Returns whether the command loop should follow, not whether the login succeeded. A refused
// client also gets true, and loggedIn_ then decides what it may do.
bool QernServerSession::login() {
  QernParamList params;
  for (;;) {
    std::string name = line_.readString();
    if (name.empty() || name == kNameListEnd) break;
    std::string value = line_.readString();
    params.emplace_back(std::move(name), std::move(value));
  }
  state_.updateRecord(record_, [&](QernSessionRecord& r) { r.loginParams = params; });
  // Must be checked before the connection kind is read, since the database list is served without
  // reading one.
  if (lastParam(params, "module") == "QUICKLISTDB") {
    serveDatabaseList();
    return false;
  }
  const std::string kind = line_.readString();
  state_.updateRecord(record_, [&](QernSessionRecord& r) { r.connectionKind = kind; });

  // Taken once for the whole login, so the same faults also shape the challenge, the answer and
  // the hello frames.
  const QernExchangeFaults faults(state_.faults.take(kQernLoginStep));
  if (faults.has(QernFaultKind::CloseLine)) endByFault("closed after the login parameters by a scripted fault");
  if (faults.has(QernFaultKind::Stall)) stall();
  if (faults.has(QernFaultKind::HttpReply)) {
    line_.writeUnframed(kHttpReply);
    line_.close(true);
    throw FaultEnded("answered as an HTTP server by a scripted fault");
  }

  const std::string user = lastParam(params, "user").value_or("");
  std::optional<std::string> password;
  {
    std::lock_guard<std::mutex> guard(state_.lock);
    if (auto it = state_.options.users.find(user); it != state_.options.users.end()) password = it->second;
  }
  bool accepted = false;
  // A plain password takes precedence over "passMode". With neither of them, accepted stays false
  // and the login is refused.
  if (const auto plain = lastParam(params, "pass")) {
    accepted = password && *password == *plain;
  } else if (lastParam(params, "passMode") == "SHA1") {
    std::string challenge;
    {
      std::lock_guard<std::mutex> guard(state_.lock);
      challenge = state_.options.challenge;
    }
    if (challenge.empty()) challenge = randomChallenge();
    // An unknown user is challenged too, and is refused only after answering, with the same text
    // as for a wrong password.
    line_.writeString(challenge);
    sendFrame(faults);
    const std::string answer = line_.readString();
    state_.updateRecord(record_, [&](QernSessionRecord& r) {
      r.challenged = true;
      r.challenge = challenge;
      r.challengeAnswer = answer;
    });
    accepted = password && answer == expectedChallengeAnswer(challenge, *password);
  }

  std::string answer = accepted ? "" : kLoginRefused;
  // The scripted text replaces the real result in both directions: an empty text logs in even a
  // user whose password did not match.
  if (const QernFault* scripted = faults.find(QernFaultKind::LoginAnswer)) answer = scripted->text;
  line_.writeString(answer);
  state_.updateRecord(record_, [&](QernSessionRecord& r) { r.loginAnswer = answer; });
  if (!answer.empty()) {
    sendFrame(faults);
    return true;  // the client says "QUIT" or closes the line
  }
  loggedIn_ = true;
  QernCompression compression;
  {
    std::lock_guard<std::mutex> guard(state_.lock);
    compression = state_.options.compression;
  }
  const bool blockMode = compression == QernCompression::Always ||
                         (compression == QernCompression::AsClientAsks && isTrueText(lastParam(params, "compression")));
  sendHello(blockMode, faults);
  return true;
}

void QernServerSession::sendHello(bool blockMode, const QernExchangeFaults& faults) {
  QernParamList hello;
  {
    std::lock_guard<std::mutex> guard(state_.lock);
    hello = state_.options.helloParams;
  }
  for (const auto& [name, value] : hello) {
    // A "compression" entry in the options is skipped so that the hello cannot disagree with the
    // mode set below or name it twice.
    if (name == "compression") continue;  // the compression policy decides it
    line_.writeString(name);
    line_.writeString(value);
  }
  if (blockMode) {
    line_.writeString("compression");
    line_.writeString("T");
  }
  line_.writeString("");
  sendFrame(faults);
  // Switched only after the hello has been sent, so the hello itself still goes out in the earlier
  // mode and the client can read it before changing over.
  line_.setBlockMode(blockMode);
  state_.updateRecord(record_, [&](QernSessionRecord& r) {
    r.loggedIn = true;
    r.blockMode = blockMode;
  });
}

void QernServerSession::serveDatabaseList() {
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> guard(state_.lock);
    names = state_.options.databaseList;
  }
  // Faults under kQernDatabaseListStep: a server that stalls before the list, or sends it slowly.
  const QernExchangeFaults faults(state_.faults.take(kQernDatabaseListStep));
  if (faults.has(QernFaultKind::CloseLine)) endByFault("closed before the database list by a scripted fault");
  if (faults.has(QernFaultKind::Stall)) stall();
  line_.writeByte(1);
  for (const std::string& name : names) line_.writeString(name);
  // This list ends with the one-character NUL string, whereas the hello ends with an empty string.
  line_.writeNulString();
  sendFrame(faults);
  // The client reads the list and closes the line.
  while (line_.waitForInput()) line_.readByte();
}

void QernServerSession::commandLoop() {
  // When no more input comes, the loop ends without an exception, so run() records an orderly end
  // even without a "QUIT".
  while (line_.waitForInput()) {
    const std::string command = line_.readString();
    if (command == "QUIT") {
      state_.updateRecord(record_, [&](QernSessionRecord& r) {
        r.commands.push_back({command, {}});
        r.quit = true;
      });
      return;
    }
    // After a refused login only "QUIT" is accepted. Any other command is recorded without
    // arguments, because they are not read, and the exception ends the session.
    if (!loggedIn_) {
      state_.updateRecord(record_, [&](QernSessionRecord& r) { r.commands.push_back({command, {}}); });
      throw EQernProtocolError("command \"" + command + "\" before a successful login");
    }
    if (command == "getVersionsXML") {
      getVersionsXml();
    } else if (command == "DOWNLOAD") {
      download();
    } else if (command == "DOWNLOADFILE") {
      downloadFile(false);
    } else if (command == "RESUMEDOWNLOAD") {
      downloadFile(true);
    } else if (command == "UPLOADFILE") {
      // Asked last, so the names above take precedence. A false result is treated as an unknown
      // command.
      uploadFile();
    } else if (dataCommand(command)) {
      continue;
    } else {
      // Its arguments are unknown, so nothing after it can be read: answer and end the line.
      state_.updateRecord(record_, [&](QernSessionRecord& r) { r.commands.push_back({command, {}}); });
      sendError("1:Unknown command " + command);
      line_.flush();
      return;
    }
  }
}

// The caller must have read the command's arguments already. The record is written before the
// faults are looked at, so a command shows up there even if a scripted fault closes the line at
// once.
QernExchangeFaults QernServerSession::beginExchange(const std::string& command,
                                                    std::vector<std::string> arguments) {
  state_.updateRecord(record_,
                      [&](QernSessionRecord& r) { r.commands.push_back({command, std::move(arguments)}); });
  QernExchangeFaults faults(state_.faults.take(command));
  if (faults.has(QernFaultKind::CloseLine)) endByFault("closed after \"" + command + "\" by a scripted fault");
  return faults;
}

// Writes the zero byte that marks an error, then the text. Nothing is sent yet, so the caller must
// send the frame.
void QernServerSession::sendError(const std::string& text) {
  line_.writeByte(0);
  line_.writeString(text);
}

// Settles one confirmation point in a fixed order: stall, endless wait, counted waits, scripted
// answer, real error, go-ahead. On true the byte 1 is written but not sent, so that it travels
// with the caller's data. On false the answer has been sent and the caller must stop.
bool QernServerSession::confirm(const QernExchangeFaults& faults, QernFaultStage stage, int chunk,
                                const std::optional<std::string>& error) {
  if (faults.stallsAt(stage, chunk)) {
    // Sends what is already queued, so that the client sees everything up to this point before the
    // silence starts.
    line_.flush();
    stall();
  }
  if (const QernFault* endless = faults.waitsEndlesslyAt(stage, chunk)) {
    // Bounded all the same, so that a client that never gives up cannot keep the server busy.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (std::chrono::steady_clock::now() < until) {
      line_.writeByte(2);
      line_.flush();  // raises once the client has ended the line
      std::this_thread::sleep_for(endless->delay);
    }
    throw FaultEnded("waited endlessly by a scripted fault");
  }
  // Each wait byte goes out in its own frame. With two waits the client gets 2, then 2, and then
  // the final answer.
  for (int i = faults.waitsAt(stage, chunk); i > 0; --i) {
    line_.writeByte(2);
    sendFrame(faults);
  }
  if (const QernFault* terminal = faults.terminalAt(stage, chunk)) {
    if (terminal->kind == QernFaultKind::ServerError) {
      sendError(terminal->text);
    } else {
      line_.writeByte(terminal->byte);
    }
    sendFrame(faults);
    return false;
  }
  if (error) {
    sendError(*error);
    sendFrame(faults);
    return false;
  }
  line_.writeByte(1);
  return true;
}

// Sends the length left, the chunks, an empty chunk and the digest, with a confirmation before
// each chunk and after the digest. For 100,000 bytes and chunks of 32,768, that is three full
// chunks, one of 1,696 and the empty one, so the chunk numbers run from 0 to 4.
void QernServerSession::sendContent(QernContent& content, std::uint64_t offset, const QernExchangeFaults& faults) {
  std::size_t chunkSize;
  {
    std::lock_guard<std::mutex> guard(state_.lock);
    // A chunk length of 0 would mean the end of the content, and the length travels as a 16-bit
    // word, hence the limits 1 and 65,535.
    chunkSize = std::clamp<std::size_t>(state_.options.chunkSize, 1, 0xFFFF);
  }
  const QernFault* drip = faults.drip();
  if (drip != nullptr) chunkSize = 1;
  // A download cut short ends there, as if the content were no longer.
  const std::uint64_t end = std::min(content.size(), faults.contentLimit().value_or(content.size()));
  // The length counts from the offset, and is 0 when a limit lies before it. It goes out in one
  // frame with the go-ahead byte of the start confirmation.
  line_.writeIntAsString(static_cast<std::int64_t>(end - std::min(offset, end)));
  sendFrame(faults);
  Sha1Accumulator digest;
  std::uint64_t position = offset;
  for (int chunk = 0;; ++chunk) {
    if (drip != nullptr) {
      std::this_thread::sleep_for(drip->delay);
      line_.writeByte(2);
      line_.flush();  // raises once the client has ended the line
      std::this_thread::sleep_for(drip->delay);
    }
    if (!confirm(faults, QernFaultStage::Chunk, chunk)) return;
    const std::string_view bytes =
        position < end
            ? content.read(position, static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, end - position)))
            : std::string_view();
    // Past the end the view is empty, so n is 0. That length is still sent, because it tells the
    // client that the digest follows.
    const std::size_t n = bytes.size();
    line_.writeWord(static_cast<std::uint16_t>(n));
    line_.writeBytes(bytes);
    if (faults.dropsChunk(chunk)) {
      line_.dropMidFrame();
      throw FaultEnded("dropped in the middle of chunk " + std::to_string(chunk) + " by a scripted fault");
    }
    sendFrame(faults);
    // Only bytes sent in this exchange are counted, so after a resume the digest covers the part
    // from the offset on. A shortened download gets the digest of its shortened content.
    digest.add(bytes);
    position += n;
    if (n == 0) break;
  }
  std::string sha1 = digest.finish();
  // XOR with a value other than zero always changes the byte, so the digest cannot match by
  // chance.
  if (faults.has(QernFaultKind::WrongDigest)) sha1[0] = static_cast<char>(sha1[0] ^ 0x5A);
  line_.writeBytes(sha1);
  if (!confirm(faults, QernFaultStage::Final, 0)) return;
  sendFrame(faults);
}

void QernServerSession::getVersionsXml() {
  const QernExchangeFaults faults = beginExchange("getVersionsXML", {});
  std::optional<std::string> xml;
  std::filesystem::path file;
  {
    std::lock_guard<std::mutex> guard(state_.lock);
    xml = state_.versionsXml;
    file = state_.options.versionsXmlFile;
  }
  // A list set in memory wins even when it is empty, and the file is read after the lock has been
  // released.
  if (!xml && !file.empty()) xml = readWholeFile(file);
  const std::optional<std::string> error =
      xml ? std::nullopt : std::optional<std::string>("3:This server has no version list");
  // confirm() never returns true when it is given an error, so xml holds a value below. The
  // download methods use their content in the same way.
  if (!confirm(faults, QernFaultStage::Start, 0, error)) return;
  line_.writeLongString(*xml);
  if (faults.dropsChunk(0)) {
    line_.dropMidFrame();
    throw FaultEnded("dropped in the middle of the version list by a scripted fault");
  }
  sendFrame(faults);
}

void QernServerSession::download() {
  const std::string name = line_.readString();
  const std::string version = line_.readString();
  const QernExchangeFaults faults = beginExchange("DOWNLOAD", {name, version});
  auto content = state_.package(name, version);
  const std::optional<std::string> error =
      content ? std::nullopt : std::optional<std::string>("3:No package " + name + " " + version);
  if (!confirm(faults, QernFaultStage::Start, 0, error)) return;
  sendContent(*content, 0, faults);
}

void QernServerSession::downloadFile(bool resume) {
  const std::string name = line_.readString();
  std::vector<std::string> arguments{name};
  std::string offsetText, partialDigest;
  if (resume) {
    offsetText = line_.readString();
    partialDigest = line_.readString();
    arguments.push_back(offsetText);
    arguments.push_back(partialDigest);
  }
  const QernExchangeFaults faults = beginExchange(resume ? "RESUMEDOWNLOAD" : "DOWNLOADFILE", arguments);
  auto content = state_.fileContent(name);
  std::optional<std::string> error;
  std::uint64_t offset = 0;
  if (!content) {
    error = "3:No file " + name;
  } else if (resume) {
    const auto value = parseDecimal(offsetText);
    // Offset 0 is refused, while an offset equal to the size is allowed. In that case the
    // remaining length is 0 and only the empty chunk and the digest follow.
    if (!value || *value <= 0 || static_cast<std::uint64_t>(*value) > content->size()) {
      error = "4:Cannot resume " + name + " at " + offsetText;
    } else {
      offset = static_cast<std::uint64_t>(*value);
      Sha1Accumulator prefix;
      // Hashes the server's own first offset bytes in pieces of up to 65,536, so a large file is
      // not held in memory. With an offset of 100,000 the pieces are 65,536 and 34,464 bytes.
      for (std::uint64_t at = 0; at < offset;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(offset - at, 65536));
        const std::string_view piece = content->read(at, count);
        prefix.add(piece);
        at += piece.size();
      }
      // Both sides are compared in upper case, so the client may send its hex digits in either
      // case.
      if (upperCase(partialDigest) != upperHex(prefix.finish())) {
        error = "4:The partial file of " + name + " differs from the server's file";
      }
    }
  }
  if (!confirm(faults, QernFaultStage::Start, 0, error)) return;
  sendContent(*content, offset, faults);
}

void QernServerSession::uploadFile() {
  const std::string name = line_.readString();
  const std::string totalText = line_.readString();
  const QernExchangeFaults faults = beginExchange("UPLOADFILE", {name, totalText});
  std::optional<std::string> partial;
  bool nameAllowed;
  {
    std::lock_guard<std::mutex> guard(state_.lock);
    if (auto it = state_.partialUploads.find(name); it != state_.partialUploads.end()) partial = it->second;
    // Without an upload folder any name is allowed, because it is then only a key in memory.
    // Checking here refuses a bad name before the client sends its data.
    nameAllowed = state_.options.uploadFolder.empty() || pathInside(state_.options.uploadFolder, name);
  }
  // The status byte stands where other exchanges have their first confirmation, but 2 means "resume"
  // here, so wait bytes cannot go in front of it.
  if (const QernFault* terminal = faults.terminalAt(QernFaultStage::Start, 0)) {
    if (terminal->kind == QernFaultKind::ServerError) {
      sendError(terminal->text);
    } else {
      line_.writeByte(terminal->byte);
    }
    sendFrame(faults);
    return;
  }
  if (!nameAllowed) {
    sendError("4:Invalid file name " + name);
    sendFrame(faults);
    return;
  }

  std::string received;
  if (partial && !partial->empty()) {
    line_.writeByte(2);
    line_.writeIntAsString(static_cast<std::int64_t>(partial->size()));
    line_.writeString(upperHex(sha1Of(*partial)));
    sendFrame(faults);
    const std::string offsetText = line_.readString();
    // back() is the "UPLOADFILE" entry that beginExchange() added, so the offset becomes its third
    // argument.
    state_.updateRecord(record_, [&](QernSessionRecord& r) { r.commands.back().arguments.push_back(offsetText); });
    const auto offset = parseDecimal(offsetText);
    const bool usable = offset && *offset >= 0 && static_cast<std::uint64_t>(*offset) <= partial->size();
    const std::optional<std::string> error =
        usable ? std::nullopt : std::optional<std::string>("4:Cannot resume " + name + " at " + offsetText);
    if (!confirm(faults, QernFaultStage::Start, 0, error)) return;
    // The client may go on from an earlier point than the one offered. With 5,000 bytes kept and
    // an offset of 4,000, the last 1,000 are dropped and must be sent again.
    received = partial->substr(0, static_cast<std::size_t>(*offset));
  } else {
    line_.writeByte(1);
  }
  sendFrame(faults);

  // Stores the resumed prefix together with the new chunks, so the next attempt is offered
  // everything received so far. It takes the lock, so it must not be called with the lock held.
  auto keepPartial = [&] {
    std::lock_guard<std::mutex> guard(state_.lock);
    if (received.empty()) {
      state_.partialUploads.erase(name);
    } else {
      state_.partialUploads[name] = received;
    }
  };
  Sha1Accumulator digest;
  std::string clientDigest;
  try {
    for (int chunk = 0;; ++chunk) {
      const std::uint8_t marker = line_.readByte();
      if (marker == 0) {
        // The client could not read its file and gives up; what arrived stays for a resume.
        keepPartial();
        return;
      }
      if (marker != 1) throw EQernProtocolError("chunk marker " + std::to_string(marker) + " in an upload");
      const std::uint16_t n = line_.readWord();
      if (faults.dropsChunk(chunk)) {
        // Must come before endByFault(), whose exception is not caught by the handler below. The
        // bytes of this chunk have not been read and are not part of what is kept.
        keepPartial();
        endByFault("dropped in the middle of upload chunk " + std::to_string(chunk) + " by a scripted fault");
      }
      if (n == 0) break;
      const std::string bytes = line_.readBytes(n);
      digest.add(bytes);
      received += bytes;
    }
    // The 20 raw bytes of the SHA-1 digest come right after the empty chunk, with no length in
    // front.
    clientDigest = line_.readBytes(20);
  } catch (const EQernLineClosed&) {
    // A broken line is what makes a later resume useful, so the bytes are kept before the
    // exception goes on to run(), which records the reason.
    keepPartial();
    throw;
  }
  // The digest covers only the chunks of this exchange and not a resumed prefix, whose digest was
  // sent to the client with the offer. The scripted fault reports a mismatch even when the digests
  // agree.
  if (clientDigest != digest.finish() || faults.has(QernFaultKind::WrongDigest)) {
    sendError(kDigestMismatch);
    sendFrame(faults);
    return;
  }
  if (!state_.storeUpload(name, std::move(received))) {
    sendError("4:The server could not store " + name);
    sendFrame(faults);
    return;
  }
  // The upload is already stored at this point, so a scripted error here reaches the client
  // although the server holds the file.
  if (!confirm(faults, QernFaultStage::Final, 0)) return;
  sendFrame(faults);
}

}  // namespace vd::test

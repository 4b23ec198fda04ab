/*
 * Accepts loopback connections one at a time on a single thread and lets the derived server's
 * serve() hold an SMTP or HTTP dialogue on each. Both dialogues read through a buffer that lives
 * as long as the connection, so bytes that arrive early wait there for the next read. Tests script
 * answers and read results from their own thread, so both sides take lock_, and changed_ wakes a
 * waiting test once a result is stored. The thread calls a virtual method, so the derived
 * constructor starts it and the derived destructor stops it.
 */
#include "tests/lib/integration/MailTestServers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace vd::test {

// ---- LoopbackServer -------------------------------------------------------------------------------------

LoopbackServer::LoopbackServer() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 makes the kernel choose a free port, which getsockname() reads back below.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  // listener_ is set only after all four calls succeed. Otherwise it stays -1, listening() is
  // false and start() creates no thread.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    return;
  }
  listener_ = fd;
  port_ = ntohs(address.sin_port);
}

LoopbackServer::~LoopbackServer() {
  // The derived destructors have joined the thread already; this second call then finds nothing to
  // join. The listener is closed afterwards because run() polls it until it ends.
  stop();
  if (listener_ >= 0) ::close(listener_);
}

void LoopbackServer::start() {
  if (listener_ >= 0) thread_ = std::thread([this] { run(); });
}

void LoopbackServer::stop() {
  {
    // The lock is released before the join: run() and fill() take it to read the flag and could
    // never end if it were held here.
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  if (thread_.joinable()) thread_.join();
}

void LoopbackServer::run() {
  for (;;) {
    {
      std::lock_guard guard(lock_);
      if (stopping_) return;
    }
    pollfd wait{listener_, POLLIN, 0};
    // The 20 ms limit brings the loop back to the stop flag even when no client connects.
    if (::poll(&wait, 1, 20) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    serve(connection);
    ::close(connection);
  }
}

// Appends what one recv() delivers, at most 4096 bytes, so callers loop until they have enough.
// False means stop() was called, the peer closed or the socket failed.
bool LoopbackServer::fill(int connection, std::string& buffer) {
  for (;;) {
    {
      std::lock_guard guard(lock_);
      if (stopping_) return false;
    }
    pollfd wait{connection, POLLIN, 0};
    const int ready = ::poll(&wait, 1, 20);
    if (ready < 0) return false;
    // A silent client is waited for without limit; only the stop flag ends the wait.
    if (ready == 0) continue;
    char chunk[4096];
    const ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(got));
    return true;
  }
}

// With "MAIL\r\nRC" in the buffer it returns "MAIL" and leaves "RC" for the next call. An
// unfinished last line is not returned when the connection ends.
bool LoopbackServer::readLine(int connection, std::string& buffer, std::string& line) {
  for (;;) {
    const size_t end = buffer.find('\n');
    if (end != std::string::npos) {
      line = buffer.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      buffer.erase(0, end + 1);
      return true;
    }
    if (!fill(connection, buffer)) return false;
  }
}

// Bytes beyond count stay in the buffer. A body that arrived together with its headers may need no
// further read.
bool LoopbackServer::readBytes(int connection, std::string& buffer, size_t count, std::string& bytes) {
  while (buffer.size() < count) {
    if (!fill(connection, buffer)) return false;
  }
  bytes = buffer.substr(0, count);
  buffer.erase(0, count);
  return true;
}

void LoopbackServer::sendAll(int connection, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    // send() may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(connection, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// ---- SmtpSink -------------------------------------------------------------------------------------------

namespace {

std::string upper(std::string text) {
  // toupper() is undefined for negative values, which a plain char can hold.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string reply(int code, const std::string& text) { return std::to_string(code) + " " + text + "\r\n"; }

}  // namespace

// Starting in the base constructor would let the thread call serve() before this class exists.
SmtpSink::SmtpSink() { start(); }
// The thread uses this class's scripts and messages, so it must end before they are destroyed.
SmtpSink::~SmtpSink() { stop(); }

void SmtpSink::script(const std::string& step, std::vector<int> codes) {
  std::lock_guard guard(lock_);
  auto& queue = scripts_[step];
  // Codes are appended, so repeated calls for one step queue up behind each other.
  queue.insert(queue.end(), codes.begin(), codes.end());
}

void SmtpSink::refuseReceiver(const std::string& address, int code) {
  std::lock_guard guard(lock_);
  refused_[address] = code;
}

// Takes the next scripted code of the step, or the usual one when none is left. With {451}
// scripted for "end", the first message text gets 451 and the second 250.
int SmtpSink::answer(const std::string& step, int usual) {
  std::lock_guard guard(lock_);
  auto& queue = scripts_[step];
  if (queue.empty()) return usual;
  const int code = queue.front();
  queue.pop_front();
  return code;
}

std::vector<SmtpReceived> SmtpSink::messages() const {
  std::lock_guard guard(lock_);
  return messages_;
}

std::vector<SmtpReceived> SmtpSink::accepted() const {
  std::vector<SmtpReceived> result;
  // messages() takes the lock itself and returns a copy. Holding lock_ here would deadlock, as the
  // mutex is not recursive.
  for (auto& message : messages()) {
    if (message.reply == 250) result.push_back(message);
  }
  return result;
}

bool SmtpSink::waitForAccepted(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock guard(lock_);
  // The condition is tested before the first wait, so messages that arrived earlier count too.
  // After a timeout the result is the condition's last value.
  return changed_.wait_for(guard, timeout, [&] {
    return static_cast<size_t>(std::count_if(messages_.begin(), messages_.end(),
                                             [](const auto& m) { return m.reply == 250; })) >= count;
  });
}

bool SmtpSink::waitForMessages(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, timeout, [&] { return messages_.size() >= count; });
}

int SmtpSink::connections() const {
  std::lock_guard guard(lock_);
  return connections_;
}

void SmtpSink::serve(int connection) {
  {
    std::lock_guard guard(lock_);
    // Counted before the greeting, so a connection turned away there is included.
    ++connections_;
  }
  std::string buffer, line;
  const int greeting = answer("greeting", 220);
  sendAll(connection, reply(greeting, greeting == 220 ? "sink ready" : "no service"));
  if (greeting != 220) return;
  SmtpReceived current;
  while (readLine(connection, buffer, line)) {
    // Without a space find() gives npos and the whole line is the verb, as in "QUIT".
    const std::string verb = upper(line.substr(0, line.find(' ')));
    if (verb == "EHLO" || verb == "HELO") {
      const int code = answer("ehlo", 250);
      // The hyphen after the first 250 announces a further line of the same reply.
      sendAll(connection, code == 250 ? "250-sink\r\n250 SIZE 100000000\r\n" : reply(code, "go away"));
    } else if (verb == "MAIL") {
      // A new MAIL drops the sender and receivers of the message before it, so one connection can
      // carry several.
      current = SmtpReceived{};
      const int code = answer("mail", 250);
      if (code == 250) current.mailFrom = line.substr(line.find(':') + 1);
      sendAll(connection, reply(code, code == 250 ? "sender ok" : "sender refused"));
    } else if (verb == "RCPT") {
      int code = 0;
      {
        std::lock_guard guard(lock_);
        for (const auto& [address, refusal] : refused_) {
          // The address may stand anywhere in the line, but its case must match.
          if (line.find(address) != std::string::npos) code = refusal;
        }
      }
      // A receiver refused by address uses up no scripted "rcpt" code.
      if (code == 0) code = answer("rcpt", 250);
      if (code == 250) current.rcptTo.push_back(line.substr(line.find(':') + 1));
      sendAll(connection, reply(code, code == 250 ? "receiver ok" : "receiver refused"));
    } else if (verb == "DATA") {
      const int code = answer("data", 354);
      sendAll(connection, reply(code, code == 354 ? "go ahead" : "no data"));
      // After a refused DATA no text follows, so the next line is read as a command again.
      if (code != 354) continue;
      std::string text;
      bool ended = false;
      while (readLine(connection, buffer, line)) {
        if (line == ".") {
          ended = true;
          break;
        }
        // The sender doubles a dot that starts a line, so "..x" becomes ".x" again.
        if (!line.empty() && line[0] == '.') line.erase(0, 1);
        text += line + "\r\n";
      }
      // A text cut off before its final dot is neither answered nor recorded.
      if (!ended) return;
      current.data = text;
      current.reply = answer("end", 250);
      sendAll(connection, reply(current.reply, current.reply == 250 ? "queued" : "not taken"));
      {
        std::lock_guard guard(lock_);
        // Stored after the reply is sent, so a client can be done before messages() shows its
        // message; tests should wait for it.
        messages_.push_back(current);
      }
      changed_.notify_all();
    } else if (verb == "QUIT") {
      sendAll(connection, reply(221, "bye"));
      return;
    } else if (verb == "RSET" || verb == "NOOP") {
      sendAll(connection, reply(250, "ok"));
    } else {
      sendAll(connection, reply(502, "not implemented"));
    }
  }
}

// ---- HttpStub -------------------------------------------------------------------------------------------

HttpStub::HttpStub() { start(); }
HttpStub::~HttpStub() { stop(); }

void HttpStub::script(std::vector<std::string> bodies) {
  std::lock_guard guard(lock_);
  bodies_.insert(bodies_.end(), bodies.begin(), bodies.end());
}

std::string HttpStub::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port()) + path;
}

std::vector<HttpRequest> HttpStub::requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

bool HttpStub::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, timeout, [&] { return requests_.size() >= count; });
}

void HttpStub::serve(int connection) {
  std::string buffer, line;
  HttpRequest request;
  if (!readLine(connection, buffer, line)) return;
  const size_t space = line.find(' ');
  request.method = line.substr(0, space);
  // In "POST /upload HTTP/1.1" the spaces are at 4 and 12, so 12 - 4 - 1 = 7 characters give
  // "/upload".
  request.target = line.substr(space + 1, line.rfind(' ') - space - 1);
  while (readLine(connection, buffer, line) && !line.empty()) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    // Header names are case-insensitive in HTTP; one spelling makes the lookup of the length below
    // reliable.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
  }
  size_t length = 0;
  if (auto found = request.headers.find("content-length"); found != request.headers.end())
    length = std::stoul(found->second);
  // Without a Content-Length the request counts as having no body. One cut short is dropped
  // unanswered.
  if (length > 0 && !readBytes(connection, buffer, length, request.body)) return;
  std::string body = "+OK";
  {
    std::lock_guard guard(lock_);
    if (!bodies_.empty()) {
      body = bodies_.front();
      bodies_.pop_front();
    }
  }
  // The status is 200 whatever the script says, so a refusal can be told only by the body's text.
  sendAll(connection, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  {
    std::lock_guard guard(lock_);
    // The request is recorded after its answer, so a test has to use waitForRequests() rather than
    // rely on the client having finished.
    requests_.push_back(request);
  }
  changed_.notify_all();
}

// Walks from delimiter to delimiter and cuts each part at the blank line after its headers.
// "boundary=" has 9 characters, so "boundary=X" gives the delimiter CR LF "--X". A part without a
// closing delimiter is left out.
std::vector<FormPart> parseMultipartForm(const std::string& contentType, const std::string& body) {
  std::vector<FormPart> parts;
  const size_t at = contentType.find("boundary=");
  if (at == std::string::npos) return parts;
  const std::string delimiter = "\r\n--" + contentType.substr(at + 9);
  // The body begins with CR LF before its first delimiter.
  size_t position = body.find(delimiter);
  while (position != std::string::npos) {
    position += delimiter.size();
    // Two hyphens directly after a delimiter mark the end of the form.
    if (body.compare(position, 2, "--") == 0) break;
    position += 2;  // CR LF after the delimiter
    const size_t headersEnd = body.find("\r\n\r\n", position);
    if (headersEnd == std::string::npos) break;
    FormPart part;
    const std::string headers = body.substr(position, headersEnd - position);
    auto attribute = [&](const std::string& name) {
      const size_t start = headers.find(name + "=\"");
      if (start == std::string::npos) return std::string();
      const size_t from = start + name.size() + 2;
      return headers.substr(from, headers.find('"', from) - from);
    };
    // The leading "; " keeps the search from matching the end of "filename".
    part.name = attribute("; name");
    part.filename = attribute("filename");
    if (const size_t type = headers.find("Content-Type: "); type != std::string::npos)
      part.contentType = headers.substr(type + 14, headers.find("\r\n", type) - type - 14);
    // Searching from the end of the headers lets an empty part yield zero bytes.
    const size_t next = body.find(delimiter, headersEnd + 4);
    if (next == std::string::npos) break;
    part.bytes = body.substr(headersEnd + 4, next - headersEnd - 4);
    parts.push_back(std::move(part));
    // The delimiter that closes this part also opens the next.
    position = next;
  }
  return parts;
}

}  // namespace vd::test

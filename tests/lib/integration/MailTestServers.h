// Loopback servers for the mail queue's tests: an SMTP sink that takes messages and answers with scripted
// reply codes, and an HTTP stub that records requests and answers scripted bodies. Each listens on
// 127.0.0.1 on a free port and serves one connection at a time on a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vd::test {

class LoopbackServer {
 public:
  LoopbackServer();
  virtual ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  bool listening() const { return listener_ >= 0; }

 protected:
  // Starts the accepting thread; call at the end of the derived constructor.
  void start();
  // Stops it; call at the start of the derived destructor.
  void stop();
  // Serves one accepted connection; the socket is closed afterwards.
  virtual void serve(int connection) = 0;

  // Reads one line ending in LF (the CR LF removed); false when the connection ends or stop() was called.
  bool readLine(int connection, std::string& buffer, std::string& line);
  // Reads exactly count bytes after what the buffer holds.
  bool readBytes(int connection, std::string& buffer, size_t count, std::string& bytes);
  static void sendAll(int connection, const std::string& text);

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;

 private:
  void run();
  bool fill(int connection, std::string& buffer);

  int listener_ = -1;
  int port_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

struct SmtpReceived {
  std::string mailFrom;              // as given, "<...>" included
  std::vector<std::string> rcptTo;   // as given
  std::string data;                  // the message text, dot-stuffing undone
  int reply = 0;                     // the code answered to its end
};

class SmtpSink : public LoopbackServer {
 public:
  SmtpSink();
  ~SmtpSink() override;

  // The next answers to a step, used once each in order; then the step's usual answer. Steps: "greeting",
  // "ehlo", "mail", "rcpt", "data" (the DATA command), "end" (the end of the message text).
  void script(const std::string& step, std::vector<int> codes);
  // Answers every RCPT TO naming the address with the code.
  void refuseReceiver(const std::string& address, int code);
  // Every message text that reached its end, accepted or not.
  std::vector<SmtpReceived> messages() const;
  // The accepted ones (answered 250).
  std::vector<SmtpReceived> accepted() const;
  // Waits until that many messages were accepted.
  bool waitForAccepted(size_t count, std::chrono::milliseconds timeout) const;
  // Waits until that many message texts reached their end.
  bool waitForMessages(size_t count, std::chrono::milliseconds timeout) const;
  int connections() const;

 protected:
  void serve(int connection) override;

 private:
  int answer(const std::string& step, int usual);

  std::map<std::string, std::deque<int>> scripts_;
  std::map<std::string, int> refused_;
  std::vector<SmtpReceived> messages_;
  int connections_ = 0;
};

struct HttpRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class HttpStub : public LoopbackServer {
 public:
  HttpStub();
  ~HttpStub() override;

  // The next answer bodies (status 200), used once each; then "+OK".
  void script(std::vector<std::string> bodies);
  std::string url(const std::string& path) const;
  std::vector<HttpRequest> requests() const;
  bool waitForRequests(size_t count, std::chrono::milliseconds timeout) const;

 protected:
  void serve(int connection) override;

 private:
  std::deque<std::string> bodies_;
  std::vector<HttpRequest> requests_;
};

// The parts of a multipart/form-data body: the part's name attribute to its bytes, in order.
struct FormPart {
  std::string name;
  std::string filename;
  std::string contentType;
  std::string bytes;
};
std::vector<FormPart> parseMultipartForm(const std::string& contentType, const std::string& body);

}  // namespace vd::test

/*
 * Tests the HTTP client, THTTPSend and the helpers HttpGetText and ReadHTTPResponse, against
 * servers on the loopback interface. Most of them use a small server that runs on its own thread,
 * records each request and sends whatever the test's handler returns; the certificate test starts
 * openssl as a TLS server. The cases cover answers of several statuses, failed and stalled
 * requests, stopping, posting and certificate checks. The fixture takes the proxy settings out of
 * the environment before a test sends anything.
 */
#include "lib/common/commonFunctionsSynapse.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProgramStart.h"
#include "platform/Processes.h"
#include "tests/support/HeldNameService.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A listening socket on 127.0.0.1 and a free port.
int listenOnLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, which lets the system pick a free one; getsockname below reads back which
  // one it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The checks run left to right and end at the first failure, so no call is made on an invalid
  // descriptor. On failure the caller gets -1 and its port variable is left unchanged.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

// An HTTP server on the loopback interface, on a thread of its own: each connection's request is read whole
// (head and Content-Length body) and answered with what the handler makes of it; an empty answer means the
// server never answers that connection (a stalled server).
class LoopbackServer {
 public:
  using Handler = std::function<std::string(const std::string& request)>;

  // The thread starts in the constructor's body, when all members are initialised, and only if
  // there is a socket to serve. Tests ask running() to find out whether that worked.
  explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = listenOnLoopback(port_);
    if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the flag ends the thread's loops, the join waits for it, and only then is
  // the listening socket closed, so the thread never polls a descriptor that is already closed.
  ~LoopbackServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }

  bool running() const { return listener_ >= 0; }
  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Returns a copy made under the lock, because the server thread may be appending at the same
  // moment.
  std::vector<std::string> requests() {
    std::lock_guard guard(lock_);
    return requests_;
  }

 private:
  // Waits in slices of 50 ms so that a stop is noticed soon even if nothing arrives. A timeout or
  // a poll error just starts another round; false means that the server is stopping.
  bool waitReadable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, 50);
      if (ready > 0) return true;
    }
    return false;
  }

  // Reads until the wanted size is reached. That size starts at the largest possible value, so
  // reading goes on until the blank line after the head is found and the real total can be worked
  // out. If the peer closes early or the server stops, whatever has arrived is returned.
  std::string readRequest(int fd) {
    std::string request;
    char buffer[4096];
    size_t wanted = std::string::npos;
    while (request.size() < wanted && waitReadable(fd)) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
      if (request[0] < 'A' || request[0] > 'Z') break;  // not HTTP (a TLS hello): answer at once
      const size_t headEnd = request.find("\r\n\r\n");
      if (headEnd != std::string::npos && wanted == std::string::npos) {
        size_t body = 0;
        const size_t field = request.find("Content-Length: ");
        // The field counts only if it stands inside the head, so the same words in a body are
        // ignored. 16 is the length of "Content-Length: ", and the number ends at the line break.
        if (field != std::string::npos && field < headEnd) body = std::stoul(request.substr(field + 16));
        // The 4 covers the blank line itself. A GET without a body is complete as soon as its head
        // is, while a POST with a 70-byte body needs 70 bytes more.
        wanted = headEnd + 4 + body;
      }
    }
    return request;
  }

  // Handles one connection after another, so a stalled one also holds up those behind it. The
  // request is recorded before the answer goes out, which lets a test look at requests() as soon
  // as its client has returned.
  void serve() {
    while (waitReadable(listener_)) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      const std::string request = readRequest(connection);
      {
        std::lock_guard guard(lock_);
        requests_.push_back(request);
      }
      const std::string answer = handler_(request);
      // The connection stays open during the wait, so the client sees silence and not a closed
      // connection. The wait ends when the server is destroyed.
      if (answer.empty()) {
        while (!stop_) std::this_thread::sleep_for(20ms);
      }
      for (size_t sent = 0; sent < answer.size();) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that
        // has hung up into an error result; without it the SIGPIPE signal would end the test
        // program.
        const ssize_t n = ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::close(connection);
    }
  }

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  // Atomic because the destructor sets it on the test's thread while the server thread reads it.
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Extra header lines must bring their own line break, as the blank line that ends the head follows
// them directly.
std::string httpAnswer(const std::string& status, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// No proxy of the machine may stand between the tests and their loopback servers.
class HttpTest : public testing::Test {
 protected:
  void SetUp() override {
    // The upper-case form of http_proxy is not listed because libcurl ignores it. The "*" in
    // no_proxy switches proxies off for all hosts.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) ::unsetenv(name);
    ::setenv("no_proxy", "*", 1);
  }
};

using HttpGetTextTest = HttpTest;

TEST_F(HttpGetTextTest, TheBodyWhateverTheStatus) {
  // The raw-bytes case passes its length, 5, because the text contains a NUL. Its literal is split
  // before the "b", which would otherwise be read as another hex digit of the escape.
  struct Case {
    std::string answer;
    std::string expected;
    const char* why;
  } cases[] = {
      {httpAnswer("200 OK", "+OK server=a.example"), "+OK server=a.example", "a reply"},
      {httpAnswer("404 Not Found", "<html>no such page</html>"), "<html>no such page</html>", "an error page"},
      {httpAnswer("500 Internal Server Error", ""), "", "an error without a body"},
      {httpAnswer("200 OK", std::string("a\0\xFF\xFE" "b", 5)), std::string("a\0\xFF\xFE" "b", 5), "raw bytes"},
      {httpAnswer("302 Found", "moved", "Location: http://127.0.0.1:1/\r\n"), "moved", "redirects not followed"},
  };
  for (const auto& c : cases) {
    // A new server for each case, so the count of one request below also shows that nothing was
    // repeated and no redirect was followed to it.
    LoopbackServer server([&](const std::string&) { return c.answer; });
    ASSERT_TRUE(server.running());
    // Old content must be replaced, even when the body is empty.
    std::string text = "stale";
    EXPECT_TRUE(HttpGetText(server.url("/register/resolve?email=a%40b.example"), text)) << c.why;
    EXPECT_EQ(text, c.expected) << c.why;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << c.why;
    // rfind with position 0 tests for a prefix. The escaped %40 has to arrive exactly as it was
    // given.
    EXPECT_EQ(requests[0].rfind("GET /register/resolve?email=a%40b.example HTTP/1.1\r\n", 0), 0u) << requests[0];
  }
}

TEST_F(HttpGetTextTest, FailedRequestsGiveFalseAndNoText) {
  int port = 0;
  const int unused = listenOnLoopback(port);
  ASSERT_GE(unused, 0);
  ::close(unused);  // nothing listens there now
  struct Case {
    std::string url;
    const char* why;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(port) + "/", "connection refused"},
      {"file:///etc/hostname", "not an HTTP address"},
      {"ftp://127.0.0.1/", "not an HTTP address"},
      {"", "no address"},
      {"http://", "no host"},
  };
  // Schemes other than HTTP have to be refused as well, even though libcurl commonly supports both
  // file and ftp. The old text must go in all cases, so a caller cannot mistake it for an answer.
  for (const auto& c : cases) {
    std::string text = "stale";
    EXPECT_FALSE(HttpGetText(c.url, text)) << c.why;
    EXPECT_EQ(text, "") << c.why;
  }
}

TEST_F(HttpTest, AStalledServerEndsTheRequestAfterTheTimeout) {
  // The empty answer makes the server accept the request and then stay silent.
  LoopbackServer server([](const std::string&) { return std::string(); });
  THTTPSend client;
  client.Timeout = 500;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.HTTPMethod("GET", server.url()));
  // Far above the 500 ms timeout, so a slow machine does not fail the test, yet a request that
  // hangs does.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  // No status line was received, so there is no code to report.
  EXPECT_EQ(client.ResultCode, 0);
  EXPECT_FALSE(client.ErrorText.empty());
  EXPECT_EQ(client.Document().Size(), 0);
}

// A name service that never answers (a hung resolver daemon, silent name servers) holds no request past its
// time: the lookup counts against the time to connect, and a stop ends the wait for it as it ends every other.
// Before, libcurl waited for its resolver thread at the end of a transfer, and the request never returned.
TEST_F(HttpTest, ANameServiceThatNeverAnswersHoldsNoRequestPastItsTimeOrItsStop) {
  struct Case {
    const char* what;
    int timeout;                     // the request's Timeout, in milliseconds
    std::chrono::milliseconds stop;  // when the stop is requested (0: never)
    const char* says;                // what ErrorText says
  };
  // Each case leaves one way out: the first has a short timeout and no stop, the second a timeout
  // of ten minutes, so only the stop can end it within the 10 s limit.
  const Case cases[] = {
      {"its connect time runs out", 500, 0ms, "Resolving timed out"},
      {"it is stopped", 600000, 300ms, "stopped"},
  };
  for (const Case& c : cases) {
    // Held in an optional so that it can be ended in the middle of the loop body, before the
    // request's result is fetched.
    std::optional<test::THeldNameService> names(std::in_place);
    std::stop_source stop;
    THTTPSend client;
    client.Timeout = c.timeout;
    client.Stop = stop.get_token();
    const auto started = std::chrono::steady_clock::now();
    // Runs on another thread so that this one can request the stop and limit the wait. The future
    // of std::async blocks in its destructor until the task is done, so a request that hangs has
    // to be released before the loop body ends.
    auto request = std::async(std::launch::async, [&] {
      return client.HTTPMethod("GET", "https://" + test::heldHostName("registration") + "/register/resolve");
    });
    if (c.stop != 0ms) {
      std::this_thread::sleep_for(c.stop);
      stop.request_stop();
    }
    // Noted before the name service is released, because after that the request may end for the
    // wrong reason.
    const bool ended = request.wait_for(10s) == std::future_status::ready;
    const auto took = std::chrono::steady_clock::now() - started;
    names.reset();  // answers the held lookup, so that a request still waiting for it ends
    EXPECT_TRUE(ended) << c.what << ": the request waited for the name service";
    // get() waits for the request's thread to finish, which makes it sound to read the client's
    // fields here afterwards.
    EXPECT_FALSE(request.get()) << c.what;
    EXPECT_LT(took, 10s) << c.what;
    EXPECT_NE(client.ErrorText.find(c.says), std::string::npos) << c.what << ": " << client.ErrorText;
    EXPECT_EQ(client.ResultCode, 0) << c.what;
  }
}

TEST_F(HttpTest, PostSendsTheDocumentWithItsContentType) {
  LoopbackServer server([](const std::string&) { return httpAnswer("201 Created", "+OK stored"); });
  THTTPSend client;
  client.MimeType = "multipart/form-data; boundary=0000ABCD_Synapse_boundary";
  const std::string body = "--0000ABCD_Synapse_boundary\r\npart\r\n--0000ABCD_Synapse_boundary--\r\n";
  // The document serves both directions: it holds the body to send before the call and the
  // server's answer after it.
  client.Document().WriteBuffer(body.data(), static_cast<int64_t>(body.size()));

  const bool succeeded = client.HTTPMethod("POST", server.url("/user_reports_upload.php"));
  EXPECT_TRUE(succeeded);
  EXPECT_EQ(client.ResultCode, 201);
  std::string text;
  ReadHTTPResponse(client, succeeded, text);
  EXPECT_EQ(text, "+OK stored");
  ReadHTTPResponse(client, false, text);
  EXPECT_EQ(text, "") << "a failed request has no text, whatever the client holds";

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("POST /user_reports_upload.php HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(requests[0].find("\r\nContent-Type: multipart/form-data; boundary=0000ABCD_Synapse_boundary\r\n"),
            std::string::npos);
  // Skips the blank line and compares the rest whole, so neither a missing nor an added byte goes
  // unnoticed.
  EXPECT_EQ(requests[0].substr(requests[0].find("\r\n\r\n") + 4), body);

  // The same client again: the document now holds the answer, and a GET sends no body.
  EXPECT_TRUE(client.HTTPMethod("GET", server.url("/again")));
  EXPECT_EQ(server.requests().back().rfind("GET /again HTTP/1.1\r\n", 0), 0u);
}

// A server whose certificate no authority vouches for is refused, as is plain HTTP spoken to an HTTPS
// address: no request falls back to an unchecked connection. The same server is accepted once its
// authority is trusted as the extra one.
TEST_F(HttpTest, CertificatesAreChecked) {
  const fs::path openssl = platform::findProgramInPath("openssl");
  if (openssl.empty()) GTEST_SKIP() << "needs the openssl program";
  const fs::path folder = test::makeTempFolder();
  platform::StartOptions wait;
  // The certificate files must be complete before the server is started with them.
  wait.wait = true;
  const auto made =
      platform::startProgram(openssl,
                             {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-keyout", (folder / "key.pem").string(), "-out", (folder / "cert.pem").string(), "-subj",
                              "/CN=localhost", "-addext", "subjectAltName=DNS:localhost", "-days", "1"},
                             wait);
  ASSERT_TRUE(made.started() && made.exitCode == 0);

  int port = 0;
  // openssl needs a port number on its command line, so a free one is found by opening a socket
  // and closing it again.
  const int probe = listenOnLoopback(port);
  ASSERT_GE(probe, 0);
  ::close(probe);
  // Started without waiting, as the server has to run alongside the requests; its pid is used to
  // end it.
  const auto server = platform::startProgram(
      openssl, {"s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert", (folder / "cert.pem").string(),
                "-key", (folder / "key.pem").string(), "-www", "-quiet"});
  ASSERT_TRUE(server.started());
  bool listening = false;
  // Up to 200 tries with pauses of 50 ms, about 10 seconds, for the server to start listening. A
  // plain connection is enough to find out.
  for (int i = 0; i < 200 && !listening; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listening = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (!listening) std::this_thread::sleep_for(50ms);
  }

  THTTPSend client;
  client.Timeout = 5000;
  const std::string address = "https://localhost:" + std::to_string(port) + "/";
  // The results from here on are stored and checked after the cleanup. An ASSERT at this point
  // would return at once and leave the server running and its folder on disk.
  const bool succeeded = client.HTTPMethod("GET", address);
  // Copied now because the same client is used for further requests.
  const std::string refusal = client.ErrorText;
  setHttpTrustedCAFile(folder / "cert.pem");
  const bool trusted = client.HTTPMethod("GET", address);
  const int trustedStatus = client.ResultCode;
  // The setting is made by a free function and not on the client, so it would stay in force for
  // later requests if it were not cleared. An empty path removes it.
  setHttpTrustedCAFile({});
  // Has to be refused again, although the same client was accepted a moment ago.
  const bool afterwards = client.HTTPMethod("GET", address);
  platform::terminateProcess(server.pid, openssl);
  // Waits for the server to end before the folder with its key and certificate is removed.
  platform::waitForProcessEnd(server.pid, 5000);
  fs::remove_all(folder);

  ASSERT_TRUE(listening);
  EXPECT_FALSE(succeeded);
  EXPECT_NE(refusal.find("certificate"), std::string::npos) << refusal;
  EXPECT_TRUE(trusted) << "with its authority trusted";
  EXPECT_EQ(trustedStatus, 200);
  EXPECT_FALSE(afterwards) << "the extra authority is gone again";

  // A TLS hello does not begin with a capital letter, so this server answers it at once in plain
  // HTTP, and the client has to fail rather than wait.
  LoopbackServer plain([](const std::string&) { return httpAnswer("200 OK", "plain"); });
  std::string text;
  std::string plainAddress = plain.url();
  // Replaces the first four characters, "http", so only the scheme changes and the port still
  // leads to the plain server.
  plainAddress.replace(0, 4, "https");
  EXPECT_FALSE(HttpGetText(plainAddress, text));
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace vd

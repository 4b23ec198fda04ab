/*
 * Runs tinyproxy as a child process whose configuration, output and log lie in a temporary folder.
 * The constructor picks a free port, writes the configuration, spawns the program and probes the
 * port until it accepts a connection; a child that ends or never listens is reaped and another
 * port is tried. pid_ is set only once the proxy was seen listening. What the proxy was asked is
 * read from its log afterwards, and the destructor ends the process before it removes the folder.
 */
#include "tests/support/TestHttpProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "tests/support/TestHelpers.h"
#include "tests/support/TestSandbox.h"

extern char** environ;

namespace vd::test {

namespace fs = std::filesystem;

namespace {

// A loopback port nobody listens on now: the system's choice for a socket bound to port 0.
int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("no socket for a free port");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(fd);
  if (!bound) throw std::runtime_error("no free loopback port");
  // The socket is closed by now, so the port is free but not reserved; the constructor's further
  // attempts cover its loss to another program.
  return ntohs(address.sin_port);
}

// Connects and closes without sending a request, so these probes do not raise connectRequests().
bool listensOn(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return answered;
}

// Ends the process: a polite signal first, the hard one when it has not ended within five seconds.
void endProcess(pid_t pid) {
  // kill with -1 would signal every process the user may signal, and with 0 the test's own group.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // 0 means the child still runs. Its process id, once it is reaped, or -1 ends the loop.
  while (::waitpid(pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

fs::path TTestHttpProxy::program() {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr && *path != '\0' ? path : "/usr/bin:/bin";
  // The sbin folders are often not in an ordinary user's PATH, so they are searched last.
  folders += ":/usr/sbin:/sbin";
  std::stringstream list(folders);
  for (std::string folder; std::getline(list, folder, ':');) {
    if (folder.empty()) continue;
    const fs::path candidate = fs::path(folder) / "tinyproxy";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string TTestHttpProxy::missingText() {
  return "tinyproxy is not installed; tools/deps.sh installs it (Debian package tinyproxy-bin)";
}

bool TTestHttpProxy::requiredHere() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

TTestHttpProxy::TTestHttpProxy(TTestHttpProxyOptions options) {
  const fs::path tinyproxy = program();
  if (tinyproxy.empty()) throw std::runtime_error(missingText());
  // Without a ConnectPort line tinyproxy lets CONNECT reach any port. Both checks come before the
  // folder is made, so throwing here leaves nothing behind.
  if (options.connectPorts.empty()) throw std::runtime_error("the test proxy needs a port to tunnel to");
  folder_ = makeTempFolder() / "http-proxy";
  fs::create_directories(folder_);
  const fs::path config = folder_ / "tinyproxy.conf";
  const fs::path logFile = folder_ / "tinyproxy.log";
  const fs::path output = folder_ / "output.txt";

  // A port that another program takes between the choice and the proxy's start: another port.
  for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
    port_ = freeLoopbackPort();
    {
      // The inner block closes the file, and so writes it out, before the proxy reads it.
      // Truncating drops the port of an earlier attempt.
      std::ofstream text(config, std::ios::trunc);
      text << "Port " << port_ << "\n"
           << "Listen 127.0.0.1\n"
           << "Timeout 60\n"
           << "MaxClients 20\n"
           << "LogFile \"" << logFile.string() << "\"\n"
           << "LogLevel Connect\n"
           << "Allow 127.0.0.1\n"
           << "BasicAuth " << options.user << " " << options.password << "\n";
      for (const int port : options.connectPorts) text << "ConnectPort " << port << "\n";
      if (!text) throw std::runtime_error("the test proxy's configuration could not be written");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Appending keeps the output of earlier attempts for the error text. The duplication after it
    // sends the error stream to the same file, so it must follow this open.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const std::string programText = tinyproxy.string();
    const std::string configText = config.string();
    // -d: in the foreground, so that the process id is the proxy's own.
    char* arguments[] = {const_cast<char*>(programText.c_str()), const_cast<char*>("-d"), const_cast<char*>("-c"),
                         const_cast<char*>(configText.c_str()), nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number itself, which is why the message uses the result and
    // not errno. The child inherits the test's environment.
    const int spawned = ::posix_spawn(&pid, programText.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("tinyproxy could not be started: " + std::to_string(spawned));

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool ended = false;
    while (!listensOn(port_)) {
      // The child ended by itself, for instance because its port was taken. This call has reaped
      // it, so its process id must not be signalled any more.
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        ended = true;
        break;
      }
      if (std::chrono::steady_clock::now() >= until) {
        endProcess(pid);
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Setting pid_ also ends the loop over the attempts.
    if (!ended) pid_ = pid;
  }
  if (pid_ < 0) {
    // Read before the folder goes. The removal is done here because a constructor that throws gets
    // no destructor call.
    const std::string why = readFile(output) + readFile(logFile);
    removeTempFolder(folder_);
    throw std::runtime_error("tinyproxy did not start listening:\n" + why);
  }
}

TTestHttpProxy::~TTestHttpProxy() {
  // The process must end first, or it could still write into the folder being removed.
  endProcess(pid_);
  removeTempFolder(folder_);
}

int TTestHttpProxy::connectRequests() const {
  std::istringstream lines(readFile(folder_ / "tinyproxy.log"));
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    // Counts a line such as "Request (file descriptor 7): CONNECT localhost:8443 HTTP/1.1"; a
    // logged GET lacks the second part.
    if (line.find("Request (file descriptor") != std::string::npos && line.find(": CONNECT ") != std::string::npos) {
      ++count;
    }
  }
  return count;
}

std::string TTestHttpProxy::log() const { return readFile(folder_ / "tinyproxy.log"); }

}  // namespace vd::test

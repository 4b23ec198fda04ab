#include "platform/WindowMessages.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/CodePage.h"
#include "platform/RuntimeFiles.h"
#include "platform/Sandbox.h"
#include "platform/WinCodes.h"

namespace vd::platform {
namespace {

// ---- The table of registered names: runtime/messages.table, one name a line, the id being 0xC000 plus
// the line's index. Lines are only ever appended, under an exclusive lock, so ids never change.

constexpr std::size_t kMaxMessageNameLength = 255;
constexpr std::size_t kTableCapacity = LAST_REGISTERED_MESSAGE - FIRST_REGISTERED_MESSAGE + 1;

// Names compare without case: the table holds each name upper-cased (one code point to one, as Windows
// compares atoms) in UTF-8, made safe so that no name can hold a line break.
std::string tableKey(std::u16string_view name) {
  std::u16string upper;
  upper.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    UChar32 c;
    U16_NEXT(name.data(), i, name.size(), c);
    c = u_toupper(c);
    if (U_IS_BMP(c)) {
      upper += static_cast<char16_t>(c);
    } else {
      upper += static_cast<char16_t>(U16_LEAD(c));
      upper += static_cast<char16_t>(U16_TRAIL(c));
    }
  }
  return safeFileName(fromWide(upper, CP_UTF8));
}

// Runs a pread/pwrite-like call until `size` bytes are through; false on an error or an early end.
template <typename Transfer>
bool transferAll(std::size_t size, Transfer transfer) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = transfer(done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool readAll(int fd, std::string& text) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  // Each line is one safe name (at most ~220 bytes) and a line break; a bigger file was not written by us.
  constexpr off_t kLimit = static_cast<off_t>(kTableCapacity) * 256;
  if (info.st_size > kLimit) return false;
  text.resize(static_cast<std::size_t>(info.st_size));
  return transferAll(text.size(), [&](std::size_t done) {
    return ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
  });
}

bool writeAll(int fd, const std::string& text, off_t offset) {
  return transferAll(text.size(), [&](std::size_t done) {
    return ::pwrite(fd, text.data() + done, text.size() - done, offset + static_cast<off_t>(done));
  });
}

// ---- Broadcast: every listener is a datagram socket "<pid>.<n>.sock" in runtime/messages (mode 0700). A
// message is one 24-byte datagram; the receiver takes the sender's user and process from the kernel.

constexpr std::uint32_t kMagic = 0x4D57'4456;  // "VDWM" read as little-endian bytes
constexpr std::size_t kPacketSize = 24;

struct Packet {
  std::uint32_t magic;
  std::uint32_t message;
  std::uint64_t wParam;
  std::int64_t lParam;
};
static_assert(sizeof(Packet) == kPacketSize);

std::filesystem::path messagesFolder() {
  auto folder = sandboxFolder(std::filesystem::path("runtime") / "messages");
  ::chmod(folder.c_str(), 0700);
  return folder;
}

// A file descriptor closed on every path.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

Fd openFolder(const std::filesystem::path& folder) {
  return Fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The address of a socket file in the folder. Socket paths hold at most 107 bytes; a deeper sandbox is
// reached through this process's descriptor of the folder instead.
bool socketAddress(const std::filesystem::path& folder, int folderFd, const std::string& name,
                   sockaddr_un& address, socklen_t& length) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::string path = (folder / name).string();
  if (path.size() >= sizeof address.sun_path) {
    path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + name;
    if (folderFd < 0 || path.size() >= sizeof address.sun_path) return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

// The process id in a listener's file name "<pid>.<n>.sock"; 0 for files that are not listeners.
int listenerPid(const std::string& name) {
  int pid = 0;
  const char* end = name.data() + name.size();
  auto [ptr, ec] = std::from_chars(name.data(), end, pid);
  if (ec != std::errc() || pid <= 0 || ptr == end || *ptr != '.') return 0;
  unsigned serial = 0;
  auto [ptr2, ec2] = std::from_chars(ptr + 1, end, serial);
  if (ec2 != std::errc() || std::string_view(ptr2, end - ptr2) != ".sock") return 0;
  return pid;
}

std::atomic<unsigned> g_listenerSerial{0};

}  // namespace

unsigned registerWindowMessage(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxMessageNameLength) return 0;
  const std::string key = tableKey(name);
  LockFile table;
  if (!table.open(sandboxFolder("runtime") / "messages.table") ||
      table.lock(true, INFINITE) != LockResult::locked) {
    return 0;
  }
  std::string text;
  if (!readAll(table.fd(), text)) return 0;
  std::size_t index = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (std::string_view(text).substr(start, end - start) == key) {
      return static_cast<unsigned>(FIRST_REGISTERED_MESSAGE + index);
    }
    ++index;
    start = end + 1;
  }
  if (index >= kTableCapacity) return 0;
  // A line cut short by a crash counts as a name of its own; the new one starts on a line after it.
  std::string line = (!text.empty() && text.back() != '\n' ? "\n" : "") + key + "\n";
  if (!writeAll(table.fd(), line, static_cast<off_t>(text.size()))) return 0;
  return static_cast<unsigned>(FIRST_REGISTERED_MESSAGE + index);
}

unsigned registerWindowMessage(std::string_view name) { return registerWindowMessage(toWide(name)); }

struct MessageListener::State {
  Handler handler;
  std::filesystem::path folder;
  Fd folderFd;
  std::string name;
  Fd socket;
  Fd stop;  // an eventfd that wakes the thread to end
  std::thread thread;
  int error = 0;

  void run();
  void receiveAll();
};

void MessageListener::State::run() {
  pollfd entries[2] = {{socket.get(), POLLIN, 0}, {stop.get(), POLLIN, 0}};
  for (;;) {
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (entries[1].revents != 0) return;
    if (entries[0].revents != 0) receiveAll();
  }
}

void MessageListener::State::receiveAll() {
  for (;;) {
    Packet packet{};
    iovec data{&packet, sizeof packet};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(socket.get(), &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: nothing more for now
    }
    const ucred* sender = nullptr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
          c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
        sender = reinterpret_cast<const ucred*>(CMSG_DATA(c));
      }
    }
    // Only whole messages of our own kind, from another process of this user.
    if (static_cast<std::size_t>(n) != kPacketSize || (header.msg_flags & MSG_TRUNC) != 0 ||
        packet.magic != kMagic) {
      continue;
    }
    if (sender == nullptr || sender->uid != ::getuid() || sender->pid == ::getpid()) continue;
    WindowMessage message;
    message.message = packet.message;
    message.wParam = static_cast<std::uintptr_t>(packet.wParam);
    message.lParam = static_cast<std::intptr_t>(packet.lParam);
    message.senderPid = static_cast<int>(sender->pid);
    try {
      handler(message);
    } catch (...) {
      // Nobody could catch it on this thread; it must not end the whole program.
    }
  }
}

MessageListener::MessageListener(Handler handler) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.handler = std::move(handler);
  s.folder = messagesFolder();
  s.folderFd = openFolder(s.folder);
  s.name = std::to_string(::getpid()) + "." + std::to_string(g_listenerSerial.fetch_add(1)) + ".sock";
  s.socket = Fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  s.stop = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  sockaddr_un address{};
  socklen_t length = 0;
  const int on = 1;
  if (s.folderFd.get() < 0 || s.socket.get() < 0 || s.stop.get() < 0) {
    s.error = errno;
  } else if (!socketAddress(s.folder, s.folderFd.get(), s.name, address, length)) {
    s.error = ENAMETOOLONG;
  } else {
    // A file of that name is left from an ended process that had our process id.
    ::unlinkat(s.folderFd.get(), s.name.c_str(), 0);
    if (::setsockopt(s.socket.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        ::bind(s.socket.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
      s.error = errno;
    }
  }
  if (s.error != 0) {
    s.socket.reset();
    return;
  }
  s.thread = std::thread([&s] { s.run(); });
}

MessageListener::~MessageListener() {
  State& s = *state_;
  if (s.thread.joinable()) {
    const std::uint64_t one = 1;
    while (::write(s.stop.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    s.thread.join();
  }
  if (s.socket.get() >= 0) ::unlinkat(s.folderFd.get(), s.name.c_str(), 0);
}

bool MessageListener::isListening() const { return state_->thread.joinable(); }
int MessageListener::error() const { return state_->error; }

int broadcastMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  const auto folder = messagesFolder();
  Fd folderFd = openFolder(folder);
  Fd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (folderFd.get() < 0 || socket.get() < 0) return 0;
  const Packet packet{kMagic, message, static_cast<std::uint64_t>(wParam), static_cast<std::int64_t>(lParam)};

  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    const int pid = listenerPid(name);
    if (pid != 0 && pid != ::getpid()) names.push_back(std::move(name));
  }
  int reached = 0;
  for (const auto& name : names) {
    sockaddr_un address{};
    socklen_t length = 0;
    if (!socketAddress(folder, folderFd.get(), name, address, length)) continue;
    ssize_t sent;
    do {
      sent = ::sendto(socket.get(), &packet, sizeof packet, MSG_DONTWAIT | MSG_NOSIGNAL,
                      reinterpret_cast<const sockaddr*>(&address), length);
    } while (sent < 0 && errno == EINTR);
    if (sent == static_cast<ssize_t>(sizeof packet)) {
      ++reached;
    } else if (errno == ECONNREFUSED) {
      // Nobody is bound to it any more: its process has ended.
      ::unlinkat(folderFd.get(), name.c_str(), 0);
    }
    // EAGAIN: that listener's queue is full; the message is lost for it, as a post to a full queue is.
  }
  return reached;
}

}  // namespace vd::platform

/*
 * Turns free-form names into single file names, and wraps a file descriptor with its flock lock in
 * an object that can be moved but not copied. An fd_ of -1 is the one mark of a closed file: a
 * moved-from object carries it, and close, unlock and lock test for it. A lock call therefore
 * needs a successful open first, and fails without one.
 */
#include "platform/RuntimeFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>

namespace vd::platform {
namespace {

constexpr std::size_t kMaxEncodedName = 200;

// '%' and '~' are not kept, since the encoding uses them itself: "a%b" becomes "a%25b", so no
// plain name can pass for an escaped or shortened one.
bool keepsItsByte(unsigned char c, bool first) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  if (c == '-' || c == '_') return true;
  return c == '.' && !first;
}

// FNV-1a, whose multiplication is meant to wrap at 64 bits. The result becomes part of a file
// name, so every process must compute the same value; std::hash promises no such thing.
std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

void appendHex(std::string& out, std::uint64_t value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int i = digits - 1; i >= 0; --i) out += kHex[(value >> (i * 4)) & 0xF];
}

}  // namespace

std::string safeFileName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (keepsItsByte(c, i == 0)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      appendHex(out, c, 2);
    }
  }
  // Every other '%' in a result has two hex digits after it, so this name cannot clash.
  if (out.empty()) return "%";  // the empty name still gets a file of its own
  if (out.size() > kMaxEncodedName) {
    // After the cut at 200 the search starts at index 198: a '%' at 198 or 199 has lost digits and
    // goes, while one at 197 is whole and stays. The longest result is 200 + 1 + 16 = 217 bytes.
    out.resize(kMaxEncodedName);
    // Do not leave half an escape before the hash.
    if (auto pct = out.find('%', kMaxEncodedName - 2); pct != std::string::npos) out.resize(pct);
    out += '~';
    appendHex(out, fnv1a64(name), 16);
  }
  return out;
}

LockFile::~LockFile() { close(); }

LockFile::LockFile(LockFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(std::exchange(other.error_, 0)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    error_ = std::exchange(other.error_, 0);
  }
  return *this;
}

bool LockFile::open(const std::filesystem::path& path) {
  close();
  do {
    // O_NOFOLLOW makes the call fail when the last part of the path is a symbolic link. O_CLOEXEC
    // matters for the lock too: an inherited descriptor would keep it held after this process
    // closed its own.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd_ < 0 && errno == EINTR);
  error_ = fd_ < 0 ? errno : 0;
  return fd_ >= 0;
}

LockResult LockFile::lock(bool exclusive, int timeoutMs) {
  if (fd_ < 0) return LockResult::failed;
  const int kind = exclusive ? LOCK_EX : LOCK_SH;
  if (timeoutMs < 0) {
    while (::flock(fd_, kind) != 0) {
      if (errno != EINTR) {
        error_ = errno;
        return LockResult::failed;
      }
    }
    return LockResult::locked;
  }
  // flock has no timeout of its own: try, then sleep a little longer each round, up to 10 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(fd_, kind | LOCK_NB) == 0) return LockResult::locked;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error_ = errno;
      return LockResult::failed;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return LockResult::timeout;
    // Pauses run 1, 2, 4, 8, then 10 ms, and the last is cut to the time left, so one more try
    // follows at the deadline.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(10));
  }
}

void LockFile::unlock() {
  if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

void LockFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace vd::platform

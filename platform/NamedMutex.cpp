#include "platform/NamedMutex.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/CodePage.h"
#include "platform/RuntimeFiles.h"
#include "platform/Sandbox.h"

namespace vd::platform {

// A mutex is two lock files in runtime/mutexes: every open handle holds a shared lock on "<name>.handles"
// (so the mutex exists while one is held), and the owner holds an exclusive lock on "<name>.owner". The
// test "does anyone hold it open?" and the joining that follows happen under one exclusive guard lock, so
// that two processes creating the same mutex at once cannot both find it new.
struct NamedMutex::State {
  LockFile handles;
  LockFile owner;
  std::mutex lock;
  std::condition_variable freed;
  std::thread::id ownerThread;  // set while a thread owns the mutex or is taking the owner lock
  int count = 0;                // how often the owning thread has taken it
};

namespace {
constexpr std::size_t kMaxNameLength = 260;
}  // namespace

NamedMutex::NamedMutex() = default;
NamedMutex::~NamedMutex() { close(); }
NamedMutex::NamedMutex(NamedMutex&& other) noexcept
    : state_(std::move(other.state_)), lastError_(std::exchange(other.lastError_, 0)) {}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
    lastError_ = std::exchange(other.lastError_, 0);
  }
  return *this;
}

NamedMutex NamedMutex::create(std::u16string_view name, bool initialOwner) {
  NamedMutex result;
  result.lastError_ = result.openNamed(name, true, initialOwner);
  return result;
}

NamedMutex NamedMutex::create(std::string_view name, bool initialOwner) {
  return create(toWide(name), initialOwner);
}

NamedMutex NamedMutex::open(std::u16string_view name) {
  NamedMutex result;
  result.lastError_ = result.openNamed(name, false, false);
  return result;
}

NamedMutex NamedMutex::open(std::string_view name) { return open(toWide(name)); }

int NamedMutex::openNamed(std::u16string_view name, bool create, bool initialOwner) {
  if (name.empty() || name.size() > kMaxNameLength) return ERROR_INVALID_NAME;
  const auto folder = sandboxFolder(std::filesystem::path("runtime") / "mutexes");
  const std::string file = safeFileName(fromWide(name, CP_UTF8));

  auto state = std::make_unique<State>();
  LockFile guard;  // ".guard" cannot clash with a mutex: safe names never begin with a dot
  if (!guard.open(folder / ".guard") || guard.lock(true, INFINITE) != LockResult::locked) {
    return ERROR_ACCESS_DENIED;
  }
  if (!state->handles.open(folder / (file + ".handles")) || !state->owner.open(folder / (file + ".owner"))) {
    return ERROR_ACCESS_DENIED;
  }
  // Nobody else holds a shared lock when the exclusive one can be had: the mutex does not exist yet.
  // Only the guard's holder ever takes it exclusively, so the change to shared below cannot be overtaken.
  const LockResult alone = state->handles.lock(true, 0);
  if (alone == LockResult::failed) return ERROR_ACCESS_DENIED;
  const bool existed = alone == LockResult::timeout;
  if (!existed && !create) return ERROR_FILE_NOT_FOUND;  // the lock goes with the file's closing
  if (state->handles.lock(false, INFINITE) != LockResult::locked) return ERROR_ACCESS_DENIED;
  guard.close();

  if (!existed && initialOwner && state->owner.lock(true, 0) == LockResult::locked) {
    state->ownerThread = std::this_thread::get_id();
    state->count = 1;
  }
  state_ = std::move(state);
  return existed && create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
}

bool NamedMutex::isOpen() const { return state_ != nullptr; }

NamedMutex::WaitResult NamedMutex::wait(int timeoutMs) {
  if (!state_) return WaitResult::failed;
  State& s = *state_;
  const auto self = std::this_thread::get_id();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);

  std::unique_lock lock(s.lock);
  if (s.ownerThread == self) {
    ++s.count;
    return WaitResult::acquired;
  }
  // Other threads of this process that use the same handle queue here; the file lock cannot tell them apart.
  const auto isFree = [&s] { return s.ownerThread == std::thread::id(); };
  if (timeoutMs < 0) {
    s.freed.wait(lock, isFree);
  } else if (!s.freed.wait_until(lock, deadline, isFree)) {
    return WaitResult::timeout;
  }
  s.ownerThread = self;
  lock.unlock();

  int remaining = INFINITE;
  if (timeoutMs >= 0) {
    const auto left = deadline - std::chrono::steady_clock::now();
    remaining = std::max(0, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
  }
  const LockResult taken = s.owner.lock(true, remaining);

  lock.lock();
  if (taken != LockResult::locked) {
    s.ownerThread = std::thread::id();
    s.freed.notify_one();
    return taken == LockResult::timeout ? WaitResult::timeout : WaitResult::failed;
  }
  s.count = 1;
  return WaitResult::acquired;
}

bool NamedMutex::release() {
  if (!state_) return false;
  State& s = *state_;
  std::lock_guard lock(s.lock);
  if (s.ownerThread != std::this_thread::get_id() || s.count == 0) {
    lastError_ = ERROR_NOT_OWNER;
    return false;
  }
  if (--s.count == 0) {
    s.owner.unlock();
    s.ownerThread = std::thread::id();
    s.freed.notify_one();
  }
  return true;
}

void NamedMutex::close() { state_.reset(); }

NamedMutexLock::NamedMutexLock(NamedMutex& mutex, int timeoutMs)
    : mutex_(mutex), owns_(mutex.wait(timeoutMs) == NamedMutex::WaitResult::acquired) {}

NamedMutexLock::~NamedMutexLock() {
  if (owns_) mutex_.release();
}

}  // namespace vd::platform

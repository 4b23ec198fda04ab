// Named mutexes shared by the processes of one sandbox, as CreateMutex/OpenMutex give them on Windows: the
// single-instance test of the installer and the client's one-time login mutex. A mutex "exists" while some
// process holds it open; ownership belongs to a thread, may be taken again by that thread (and must then be
// released as often), and ends with the process that held it, however that process ends.
#pragma once

#include <memory>
#include <string_view>

#include "platform/WinCodes.h"

namespace vd::platform {

class NamedMutex {
 public:
  enum class WaitResult { acquired, timeout, failed };

  // CreateMutex: opens the mutex, creating it when no process holds it open. With initialOwner the calling
  // thread owns a mutex that this call created. lastError() is ERROR_ALREADY_EXISTS when it existed.
  // Names are case-sensitive; an 8-bit name is in the system code page and names the same mutex as its
  // UTF-16 form.
  static NamedMutex create(std::u16string_view name, bool initialOwner = false);
  static NamedMutex create(std::string_view name, bool initialOwner = false);
  // OpenMutex: opens the mutex only when some process holds it open; otherwise isOpen() is false and
  // lastError() is ERROR_FILE_NOT_FOUND.
  static NamedMutex open(std::u16string_view name);
  static NamedMutex open(std::string_view name);

  NamedMutex();
  ~NamedMutex();  // closes the handle; ownership that is still held is given up
  NamedMutex(NamedMutex&& other) noexcept;
  NamedMutex& operator=(NamedMutex&& other) noexcept;

  bool isOpen() const;
  bool alreadyExisted() const { return lastError_ == ERROR_ALREADY_EXISTS; }
  // 0, ERROR_ALREADY_EXISTS, ERROR_FILE_NOT_FOUND, ERROR_INVALID_NAME (an empty name or one longer than
  // 260 characters), ERROR_ACCESS_DENIED (the lock files cannot be opened) or, after release(),
  // ERROR_NOT_OWNER.
  int lastError() const { return lastError_; }

  // WaitForSingleObject: takes ownership for the calling thread within timeoutMs (0 only tries).
  WaitResult wait(int timeoutMs = INFINITE);
  // ReleaseMutex: false (ERROR_NOT_OWNER) when the calling thread does not own the mutex.
  bool release();
  // CloseHandle.
  void close();

 private:
  struct State;
  int openNamed(std::u16string_view name, bool create, bool initialOwner);

  std::unique_ptr<State> state_;
  int lastError_ = 0;
};

// Owns a mutex for a scope: waits in the constructor and releases in the destructor when it got it.
class NamedMutexLock {
 public:
  NamedMutexLock(NamedMutex& mutex, int timeoutMs = INFINITE);
  ~NamedMutexLock();
  NamedMutexLock(const NamedMutexLock&) = delete;
  NamedMutexLock& operator=(const NamedMutexLock&) = delete;

  bool ownsLock() const { return owns_; }

 private:
  NamedMutex& mutex_;
  bool owns_;
};

}  // namespace vd::platform

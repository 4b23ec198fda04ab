#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace vd::platform {

namespace {

// On Linux the nice value belongs to the thread when it is addressed by its thread id.
id_t currentThreadId() { return static_cast<id_t>(::syscall(SYS_gettid)); }

constexpr int kLowestNice = 19;

}  // namespace

bool setCurrentThreadLowestPriority() noexcept {
  return ::setpriority(PRIO_PROCESS, currentThreadId(), kLowestNice) == 0;
}

int currentThreadNiceValue() noexcept {
  errno = 0;
  return ::getpriority(PRIO_PROCESS, currentThreadId());
}

}  // namespace vd::platform

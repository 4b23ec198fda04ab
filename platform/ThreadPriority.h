// Priorities of the program's own threads: background workers (the version downloader's threads) run at
// the lowest priority, so that the user interface and other programs go first. Call it first thing on the
// worker thread.
#pragma once

namespace vd::platform {

// Gives the calling thread the lowest scheduling priority (nice 19 on Linux, Windows' THREAD_PRIORITY_IDLE
// role). False when the system refused; the thread then runs on at its priority.
bool setCurrentThreadLowestPriority() noexcept;

// The calling thread's nice value (-20..19).
int currentThreadNiceValue() noexcept;

}  // namespace vd::platform

// What the benchmarks on shown views share: the process's CPU time so far, and running the event loop until a
// state holds or a time is up.
#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <sys/resource.h>

// User and system CPU seconds this process has used so far.
inline double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Runs the event loop for the given milliseconds, or until done() holds (looked at every 50 ms).
template <typename TDone>
bool runUntil(int milliseconds, TDone done) {
  QEventLoop loop;
  QTimer look;
  bool held = false;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (done()) {
      held = true;
      loop.quit();
    }
  });
  look.start(50);
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
  return held;
}

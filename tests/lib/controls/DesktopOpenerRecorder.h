// Records what the shell hands to the desktop instead of opening it, for the help and support tests.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ShellOpen.h"

namespace vd::test {

class DesktopOpenerRecorder {
 public:
  DesktopOpenerRecorder() {
    previous_ = platform::setDesktopOpener([this](const std::string& target) {
      std::lock_guard guard(lock_);
      opened_.push_back(target);
      return true;
    });
  }
  ~DesktopOpenerRecorder() { platform::setDesktopOpener(previous_); }
  DesktopOpenerRecorder(const DesktopOpenerRecorder&) = delete;
  DesktopOpenerRecorder& operator=(const DesktopOpenerRecorder&) = delete;

  std::vector<std::string> opened() {
    std::lock_guard guard(lock_);
    return opened_;
  }
  // Waits up to ten seconds for the count of opened targets to reach n (the shell may open on a thread).
  bool waitForCount(std::size_t n) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (opened().size() < n) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> opened_;
  platform::DesktopOpener previous_;
};

}  // namespace vd::test

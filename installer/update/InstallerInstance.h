// One installer per user: the first instance holds the named mutex "VendaloreInstall.exe"; a second one asks
// the first to come to the front (the framework's broadcast with wParam 1 and lParam 0) and ends. The first
// instance listens for that broadcast. The main form keeps one for its life.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace vd {

namespace platform {
class MessageListener;
class NamedMutex;
}  // namespace platform

inline constexpr char kInstallerMutexName[] = "VendaloreInstall.exe";

class TInstallerInstance {
 public:
  TInstallerInstance();
  ~TInstallerInstance();
  TInstallerInstance(const TInstallerInstance&) = delete;
  TInstallerInstance& operator=(const TInstallerInstance&) = delete;

  // Takes the mutex and stores the daylight-saving state; false when another instance holds it, which has
  // then been asked to show itself.
  bool take();
  // Listens for the framework's broadcast; the handler gets its wParam and lParam on the listener's thread.
  void listen(std::function<void(std::uintptr_t wParam, std::intptr_t lParam)> handler);
  // Stops listening; no handler call follows.
  void stopListening();

 private:
  std::unique_ptr<platform::NamedMutex> mutex_;
  std::unique_ptr<platform::MessageListener> listener_;
};

}  // namespace vd

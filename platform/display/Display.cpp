#include "platform/display/Display.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace vd::platform {

namespace {

const char* environmentVariable(const char* name) { return std::getenv(name); }

}  // namespace

TDisplayState checkDisplay(const std::function<const char*(const char*)>& environment,
                           const std::function<bool(const char* display)>& x11Answers) {
  const auto set = [&environment](const char* name) -> const char* {
    const char* value = environment(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
  };
  const char* display = set("DISPLAY");
  if (const char* platforms = set("QT_QPA_PLATFORM")) {
    // Qt tries the platforms of the list in turn ("xcb;offscreen"), each named before its options
    // ("xcb:nograb"); only a list of X alone needs the X display to answer.
    std::string_view rest(platforms);
    bool onlyX = true;
    while (onlyX && !rest.empty()) {
      const size_t end = std::min(rest.find(';'), rest.size());
      const std::string_view entry = rest.substr(0, end);
      const std::string_view name = entry.substr(0, std::min(entry.find(':'), entry.size()));
      if (!name.empty() && name != "xcb") onlyX = false;
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    if (!onlyX) return TDisplayState::available;
  } else if (set("WAYLAND_DISPLAY") != nullptr) {
    return TDisplayState::available;
  }
  if (display == nullptr) return TDisplayState::missing;
  return x11Answers(display) ? TDisplayState::available : TDisplayState::unreachable;
}

TDisplayState displayState() {
  return checkDisplay(environmentVariable, [](const char* display) { return x11DisplayAnswers(display); });
}

bool x11DisplayAnswers(const char* display, std::chrono::milliseconds within) {
  // xcb looks the host's name up and connects without a time of its own: the attempt runs on a thread that
  // nobody waits for past the time, and that ends by itself (or with the program).
  struct TProbe {
    std::mutex lock;
    std::condition_variable done;
    std::optional<bool> answers;
  };
  auto probe = std::make_shared<TProbe>();
  std::optional<std::string> name;
  if (display != nullptr) name = display;
  std::thread([probe, name] {
    xcb_connection_t* connection = xcb_connect(name ? name->c_str() : nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    std::lock_guard guard(probe->lock);
    probe->answers = answers;
    probe->done.notify_all();
  }).detach();
  std::unique_lock guard(probe->lock);
  probe->done.wait_for(guard, within, [&probe] { return probe->answers.has_value(); });
  return probe->answers.value_or(false);
}

bool hasDisplay() {
  // The platform the windows would take if none were chosen: Wayland when its display is set, else X.
  if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland != nullptr && *wayland != '\0') return true;
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0' && x11DisplayAnswers(display);
}

void drawOffscreenWithoutDisplay() {
  // An empty choice is no choice (Qt would look for its default platform and abort without a display).
  if (const char* chosen = std::getenv("QT_QPA_PLATFORM"); chosen != nullptr && *chosen == '\0') {
    ::unsetenv("QT_QPA_PLATFORM");
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && !hasDisplay()) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

}  // namespace vd::platform

// Restarting the computer, as the desktop's own "Restart" does: the login manager (systemd's logind, or elogind
// where systemd does not run; "org.freedesktop.login1" on the system bus) is asked through dbus-send. It ends the
// programs of every session and restarts the machine; polkit decides whether this user may, and may first ask
// for a password in the desktop's authentication dialog. dbus-send rather than systemctl or busctl, which only
// systemd has: it reaches whichever login manager owns the name, and says what the manager answered. The
// requests go through the system-request runner (platform/SystemRequests.h).
#pragma once

#include <string>

namespace vd::platform {

// Whether the login manager lets this user restart the computer (its CanReboot answers "yes", or "challenge":
// after a password), and why not.
struct RestartSupport {
  bool available = false;
  std::u16string reason;  // when not available: why, in words for the user
};
RestartSupport restartSupport();

// Asks the login manager to restart the computer now (Reboot, interactive: polkit may ask for a password).
struct RestartRequest {
  bool accepted = false;  // the manager took the request: the machine goes down
  std::u16string reason;  // when not: why, in words for the user
};
RestartRequest restartComputer();

// The login manager's name, object and interface on the system bus.
inline constexpr char kLoginManager[] = "org.freedesktop.login1";
inline constexpr char kLoginManagerObject[] = "/org/freedesktop/login1";
inline constexpr char kLoginManagerInterface[] = "org.freedesktop.login1.Manager";

}  // namespace vd::platform

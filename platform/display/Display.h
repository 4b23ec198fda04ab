// Whether the program has a display to show its windows on, asked before Qt's application object is made: Qt
// ends the program with an abort in that object's constructor when it finds none, or when the X display it
// connects to does not answer. The installer says so and ends; the demonstrations draw offscreen instead when
// their work needs no person at a screen.
#pragma once

#include <chrono>
#include <functional>

namespace vd::platform {

enum class TDisplayState {
  available,    // a display answers, or QT_QPA_PLATFORM names a platform that needs no X display ("offscreen")
  missing,      // none of DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM is set
  unreachable,  // only X can show the windows, and the display DISPLAY names does not answer
};
// `environment` looks a variable up; `x11Answers` tries a connection to the X display of that name. Wayland
// (WAYLAND_DISPLAY) and platforms other than X are left to Qt, which may fall back from one to another.
TDisplayState checkDisplay(const std::function<const char*(const char*)>& environment,
                           const std::function<bool(const char* display)>& x11Answers);
// checkDisplay on this process's environment and the real X server.
TDisplayState displayState();
// How long an X display is given to answer, the lookup of its host's name and the connect included.
inline constexpr std::chrono::milliseconds kDisplayAnswerTime{10000};
// Whether the X server of the display (":0", "host:1.0", ...) accepts a connection as Qt's own would make it,
// authorisation included, within `within`. A display whose host's name the name service does not answer, or
// whose host drops the connect, does not answer either; the attempt is left to end on a thread of its own.
bool x11DisplayAnswers(const char* display, std::chrono::milliseconds within = kDisplayAnswerTime);

// Whether windows have a screen to show on: a Wayland display, or an X display that answers. A program that
// can do its work without one asks Qt to draw offscreen when there is none (and no platform was chosen; an
// empty QT_QPA_PLATFORM chooses none), instead of aborting.
bool hasDisplay();
void drawOffscreenWithoutDisplay();

}  // namespace vd::platform

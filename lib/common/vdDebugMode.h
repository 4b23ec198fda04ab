// The one process-wide debug switch: the program turns it on for its "/debug" command-line switch at start;
// the framework and the installer read it to make extra checks, raise instead of report, and show debug
// controls. Off unless set.
#pragma once

namespace vd {

bool isDebugMode() noexcept;
void setDebugMode(bool on) noexcept;

}  // namespace vd

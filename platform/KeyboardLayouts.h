// The keyboard layouts set up on this machine, as XKB names them ("us", "il", "ara"), and whether one of them
// writes right to left: edit controls ask it to choose the reading order of a new, empty text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vd::platform {

inline constexpr std::string_view kKeyboardConfigFile = "/etc/default/keyboard";

// The comma-separated layouts of the environment variable XKB_DEFAULT_LAYOUT when it is set and not empty,
// else of the XKBLAYOUT line of the keyboard configuration file; blanks trimmed, empty names dropped. Empty
// when neither is there.
std::vector<std::string> keyboardLayouts(const std::filesystem::path& configFile = kKeyboardConfigFile);

// True for the layouts of Hebrew, Arabic, Persian, Pashto and Urdu keyboards (il, ara, ir, af, pk, sy, iq),
// with or without a variant in parentheses ("il(phonetic)").
bool keyboardLayoutIsRTL(std::string_view layout);

// One of the machine's keyboard layouts writes right to left.
bool keyboardLayoutsHasRTL(const std::filesystem::path& configFile = kKeyboardConfigFile);

}  // namespace vd::platform

// The maker's online-support page, opened from the wizards' and the exception dialog's help buttons with
// parameters that say which application and which place the user came from. The program names itself
// (setSupportApplicationName) at start, after the framework has its application name.
#pragma once

#include <string>
#include <string_view>

namespace vd {

// The support page's address; a setting, "https://www.vendalore.com/support" unless changed.
std::string SupportPage();
void setSupportPage(std::string_view address);
// The application name that the page is told ("ref="); empty until the program sets it.
void setSupportApplicationName(std::u16string_view name);

// A copy in which every character other than "-", ".", the digits, "@" and the letters A-Z and a-z is "_".
std::u16string onlyValidChars(std::u16string_view text);

// Opens the support page + "?ref=" + the application name + "&ref2=" + the name (both through
// onlyValidChars) with "open" on the shell's background thread. True when the request went to its thread;
// false, and nothing opened, when the page is no http or https address.
bool getSupport(std::u16string_view name);

}  // namespace vd

// Filling the framework's resource texts: messages written with "%s" placeholders, as the texts the user
// reads are kept, get their values here.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vd {

// Each "%s" of the text gets the next argument; placeholders without an argument stay as they are.
std::string formatQERNText(std::string_view format, std::initializer_list<std::string_view> arguments);

}  // namespace vd

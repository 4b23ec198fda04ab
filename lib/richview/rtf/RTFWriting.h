// Text as RTF writers put it: ASCII as it stands (with "\", "{" and "}" escaped), every other character as
// \uN followed by its byte in the given code page (or "?" where the code page has none), for \uc1 readers.
#pragma once

#include <string>
#include <string_view>

namespace vd::rtf {

void AppendRTFText(std::string& out, std::u16string_view text, unsigned codePage);

}  // namespace vd::rtf

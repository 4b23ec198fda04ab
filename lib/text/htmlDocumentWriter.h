// Writing an HTML document back as indented HTML: THTMLDocument::WriteTo and SaveToString live in this
// module's source. Line breaks and indentation follow the tags and the elements' computed white-space, the
// style sheet's own rules go into a STYLE block at the end of HEAD, and a META charset names the output's
// encoding. Text and attribute values are written with character references.
#pragma once

#include <string>

#include "lib/text/htmlDocument.h"

namespace vd {

// A text of `count` copies of the character (the writer's indentation); empty for a count below 1.
std::u16string MakeWideCharLine(char16_t c, int count);

}  // namespace vd

// The last line against scripts in a page that is shown with scripts switched off: reads the text as a web
// browser's tokenizer reads it (which can differ from our own HTML reader on broken markup) and removes SCRIPT
// elements, on... handler attributes and attributes whose value is a javascript: address, copying everything
// else character for character. The HTML pre-processor runs it over its output.
#pragma once

#include <string>
#include <string_view>

namespace vd {

// A tag's attribute name that a browser runs as a script handler: "on" and more, any letter case.
bool IsScriptHandlerAttributeName(std::u16string_view name);

// True when a browser would read the attribute value as a javascript: address: character references (also
// "&colon;", "&Tab;" and "&NewLine;", with or without ";") are decoded and every control character and space
// is ignored before the scheme is compared without regard to case.
bool IsJavaScriptURL(std::u16string_view value);

// The page without what could run a script (see above); a page with nothing to remove comes back unchanged.
// The content of elements that browsers read as plain text (TEXTAREA, STYLE, ...) is checked as markup too,
// because inside SVG or MathML the same elements hold markup. A srcdoc attribute keeps its document, cleaned
// the same way.
std::u16string RemoveHTMLScripts(std::u16string_view html);

}  // namespace vd

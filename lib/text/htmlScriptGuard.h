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
// Because a browser's reading of broken markup inside SVG or MathML can differ from ours, markup is also
// read from every "<" followed by a letter, inside comments, values and text elements too: a handler or a
// SCRIPT start tag found there goes as well. A srcdoc attribute keeps its document, cleaned the same way.
// Text built so that this reading would take far longer than for any real page is shown as text ("<" as
// "&lt;").
std::u16string RemoveHTMLScripts(std::u16string_view html);

}  // namespace vd

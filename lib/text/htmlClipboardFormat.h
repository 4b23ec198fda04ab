// The Windows HTML clipboard format ("HTML Format"): a text header with byte offsets in front of the HTML.
// Call AddHTMLFormatClipboardHeader to make the text put on the clipboard for copied HTML, and
// PrepareHTMLFormatClipboardHeader to take the HTML (and the folder it came from) out of a pasted one.
#pragma once

#include <string>
#include <string_view>

namespace vd {

// "Version:1.0", the four offsets (StartHTML, EndHTML, StartFragment, EndFragment, as ten zero-padded
// decimal digits) and "SourceURL:" (the given URL, "unsaved://Vendalore.html" when it is empty), each line
// ended by CR LF; then the HTML with "<!--StartFragment-->" behind its BODY (else HTML) start tag and
// "<!--EndFragment-->" in front of its closing BODY (else HTML) tag. HTML without those tags is enclosed in
// "<HTML>" and "</HTML>". Offsets count bytes. An empty HTML gives an empty text.
std::string AddHTMLFormatClipboardHeader(std::string_view html, std::string_view sourceURL = {});

// Takes the HTML out of a clipboard text. A text that does not begin with "Version:" (any case) is the HTML
// itself. Otherwise the HTML runs from StartHTML (else StartFragment, else the first "<"), moved on to the
// next "<", up to EndHTML (else EndFragment, else the end of the text). An offset counts only when it is
// written with digits alone, fits, and lies inside the text after the start; one that does not is passed
// over for the next choice. `sourceFolder` is the "SourceURL:" line without a leading "file://" and cut after
// its last "/", ":" or "\". Answers false when the header's offsets could not be used as they stand.
bool PrepareHTMLFormatClipboardHeader(std::string_view clipboard, std::string& sourceFolder, std::string& html);
// The same; with `adjustLinks` every relative link (an A tag's href without ":" and not beginning with "#")
// gets the source folder in front.
bool PrepareHTMLFormatClipboardHeader(std::string_view clipboard, bool adjustLinks, std::string& html);

}  // namespace vd

// Showing a topic of one of the program's compiled help files. The HTML Help viewer of Windows has no
// counterpart here, and no desktop viewer of ".chm" files can be told a topic through the desktop's opener: a
// topic ("file::/topic") or a context number is shown in the program's own help viewer (vdHelpViewer.h), which
// reads the help file through the compiled-help reader a module of the program installs (the memo editor, which
// reads ".chm" files, does). Without a reader, and for the commands that ask for no topic, the help file goes to
// the desktop, which opens it in the user's help viewer at its start. Call HHW or HtmlHelpContext to show help;
// the help system is set up on first use.
#pragma once

#include <qwindowdefs.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lib/controls/vdHelpViewer.h"

namespace vd {

// The viewer's commands that callers pass.
inline constexpr unsigned HH_DISPLAY_TOPIC = 0;
inline constexpr unsigned HH_DISPLAY_TOC = 1;
inline constexpr unsigned HH_DISPLAY_INDEX = 2;
inline constexpr unsigned HH_DISPLAY_SEARCH = 3;
inline constexpr unsigned HH_HELP_CONTEXT = 15;
inline constexpr unsigned HH_CLOSE_ALL = 18;

// The help entry: given the caller's window, the help file (optionally followed by "::/" and a topic, or ">"
// and a window name), the command and its data, answers non-zero when it showed something and 0 when not.
using THtmlHelpEntry = std::function<std::intptr_t(WId window, std::u16string_view file, unsigned command,
                                                   std::uintptr_t data)>;

// Sets up the default entry when none is set. HH_DISPLAY_TOPIC with a topic, and HH_HELP_CONTEXT, show the topic
// in the help viewer when a compiled-help reader is installed (a topic the help file lacks, or a context its
// map does not hold, shows a page that says so) and answer 1; otherwise the display commands open the help file
// on the desktop (as a document, never as a program) and answer the shell's result. A missing file and other
// commands answer 0; HH_CLOSE_ALL closes the help viewer and answers 0.
void InitHelpSystem();
// Whether an entry is set.
bool HtmlHelpInstalled();
// Installs an entry (an empty one unsets it) and answers the previous one; for tests and other viewers.
THtmlHelpEntry setHtmlHelpEntry(THtmlHelpEntry entry);
// Installs the reader of compiled help files that the default entry shows topics with (an empty one unsets
// it) and answers the previous one.
TCompiledHelpReader setCompiledHelpReader(TCompiledHelpReader reader);

// Calls the entry, setting up the help system first when it is not yet; 0 when there is no entry.
std::intptr_t HHW(WId window, std::u16string_view file, unsigned command, std::uintptr_t data);
std::intptr_t HtmlHelpContextW(WId window, std::u16string_view file, unsigned command, std::uintptr_t data);
// HH_HELP_CONTEXT with the context number.
std::intptr_t HtmlHelpContext(WId window, std::u16string_view file, int context);
// HH_CLOSE_ALL, when the help system is set up.
void CloseHelp();

}  // namespace vd

// Opening a web address, a document or a program the way ShellExecute does, for links, help pages and the
// installer's starts of programs. Only http, https and mailto addresses and existing files are opened; everything
// else (javascript:, other schemes, odd file: forms, empty names) is refused with a failure result.
// Results follow ShellExecute: above 32 means done, 32 or below is one of the error codes below.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinCodes.h"

namespace vd::platform {

inline constexpr int SHELL_OPEN_DONE = 42;     // any result above 32 means done; this is the one given
inline constexpr int SE_ERR_FNF = 2;           // the file does not exist
inline constexpr int SE_ERR_PNF = 3;           // its folder does not exist
inline constexpr int SE_ERR_ACCESSDENIED = 5;  // refused: a target that is never opened, the verb "runas"
                                               // (elevation is not done on this system), no permission
inline constexpr int SE_ERR_OOM = 8;           // out of resources
inline constexpr int SE_ERR_NOASSOC = 31;      // an unknown verb, or no program to open the target with
// and ERROR_BAD_FORMAT (11, platform/WinCodes.h): a program the system cannot run

struct ShellRequest {
  std::string verb;                     // "" or "open" (any case); "runas" is refused; others have no program
  std::string file;                     // an http/https address, a file: URL or a path
  std::vector<std::string> parameters;  // the arguments, one each, when file is a program; else unused
  std::filesystem::path directory;      // a program's working folder; a relative path counts from here
  // For a started program: called on a background thread with its exit code when it ends.
  std::function<void(int exitCode)> onExit;
};

// Opens what the request names and returns at once:
// - http:// and https:// addresses with a host, mailto: addresses, and existing documents and folders (as a path or as
//   "file:///path" / "file://localhost/path"), go to the desktop opener (below);
// - an existing executable file given as a path is started with its parameters, without a shell;
// - anything else is refused. A file: URL never starts a program.
int shellOpen(const ShellRequest& request);
int shellOpen(const std::string& file);  // the verb "open", nothing else

// Whether the text is an http:// or https:// address with a host, the only form of a server-supplied
// address that the program opens.
bool isWebAddress(std::string_view url);
// Opens an address that came from outside (a server, a document): web addresses only; every other form,
// a path or a file: URL included, is refused with SE_ERR_ACCESSDENIED.
int shellOpenWebAddress(const std::string& url);

// Hands a URL or an absolute path to the desktop; true when that could be started. The default runs
// "xdg-open" with the target as its one argument. Tests replace it to see what would be opened.
using DesktopOpener = std::function<bool(const std::string& target)>;
// Installs an opener (an empty one restores the default) and returns the one it replaces.
DesktopOpener setDesktopOpener(DesktopOpener opener);

}  // namespace vd::platform

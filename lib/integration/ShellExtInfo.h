// What the registry store's classes view says about a file ending: its class, the class's description, the
// icon entry ("file,index") and the open command, split the way the shell splits them. The file-type
// icon component (lib/integration/ui/ShellExt.h) reads these first and turns them into icons; nothing here
// needs a screen.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vd {

// When the separator occurs in the text, rest becomes what follows its first occurrence and text what
// precedes it; otherwise rest becomes empty and text stays.
void SplitStr(std::u16string_view separator, std::u16string& text, std::u16string& rest);

// Finds a file by name (letters compared without regard to case) in the folder tree, depth first: the
// first match in a subfolder ends the whole search. True and the file's path when found. Symbolic links to
// folders are not followed, so a loop in the tree cannot keep the search going.
bool ScanDir(const std::filesystem::path& folder, std::u16string_view fileName, std::filesystem::path& path);

// An icon entry as the "DefaultIcon" keys hold it: a file, then optionally "," and an icon index.
struct TShellIconLocation {
  std::u16string file;  // without the double quotes around it
  int index = 0;        // 0 when the text after the comma is not a number
};
TShellIconLocation ParseIconLocation(std::u16string_view entry);

// An open command split into the program and its parameters: a program in double quotes ends at the next
// double quote, and the parameters begin one character after it, with every double quote removed;
// otherwise the program ends at the first blank.
struct TShellOpenCommand {
  std::u16string program;
  std::u16string parameters;
};
TShellOpenCommand SplitOpenCommand(std::u16string_view command);

// The class of an ending as HKEY_CLASSES_ROOT describes it; every text is empty when its key or value is
// missing.
struct TShellClassInfo {
  std::u16string className;       // default value of the ending's key
  std::u16string description;     // default value of the class's key
  std::u16string iconEntry;  // default value of the class's "DefaultIcon"
  bool hasOpenCommand = false;    // the class has a "Shell\Open\Command" key
  std::u16string openCommand;     // its default value
};
// The ending is given with its dot (".txt"). Reads only; nothing is created.
TShellClassInfo ReadShellClassInfo(std::u16string_view extension);

// The icon entry that the registry names for an ending: the class's "DefaultIcon", else the
// "DefaultIcon" of the COM class that the class's "CLSID" names. Empty when there is none.
std::u16string ReadRegisteredIconEntry(std::u16string_view extension);

}  // namespace vd

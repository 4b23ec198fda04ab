// Decides by file extension how a file received from the server may be handled: save-only types (programs
// and scripts unless the settings say otherwise) are offered for saving and never opened, invisible types
// are flagged for callers that hide them. The lists are the configuration entries "COM:ExtenstionsSaveOnly"
// and "COM:ExtenstionsInvisible"; open finished downloads with getExtensionsManager().openFile.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

inline constexpr char16_t kConfExtensionsSaveOnly[] = u"COM:ExtenstionsSaveOnly";
inline constexpr char16_t kConfExtensionsInvisible[] = u"COM:ExtenstionsInvisible";
// Save-only patterns while the configuration has no "COM:ExtenstionsSaveOnly" entry: programs, installers,
// scripts and links that would run code when opened. An entry (even an empty one) replaces the list.
extern const char16_t kDefaultSaveOnlyExtensions[];

// Flags answered for an extension.
enum class TvdExtensionFlag : unsigned { invisible = 1, saveOnly = 2 };
using TvdExtensionFlags = unsigned;
inline bool hasFlag(TvdExtensionFlags flags, TvdExtensionFlag flag) {
  return (flags & static_cast<unsigned>(flag)) != 0;
}

class TvdExtensionsManager {
 public:
  // The save dialog: one filter (description and pattern both, e.g. "*.exe") and the proposed file name;
  // answers the chosen path, or empty when the user cancels. The program's UI sets it; without one, a
  // save-only file is neither saved nor opened.
  using TSaveDialog = std::function<std::u16string(std::u16string_view filter, std::u16string_view proposedName)>;

  TvdExtensionsManager();

  // The flags of the extension ("DOC", ".doc" and "doc" alike). Reads the configuration entries at every
  // call, so that a changed entry takes effect at once.
  TvdExtensionFlags getFlags(std::u16string_view extension);
  bool isSaveOnly(std::u16string_view extension) { return hasFlag(getFlags(extension), TvdExtensionFlag::saveOnly); }
  bool isInvisible(std::u16string_view extension) {
    return hasFlag(getFlags(extension), TvdExtensionFlag::invisible);
  }

  // Nothing for a missing file. A save-only file goes to the save dialog and, when confirmed, is copied to
  // the chosen name (an existing file is overwritten); any other file is opened by the shell. True when the
  // file was saved or opened.
  bool openFile(std::u16string_view fileName);

  void setSaveDialog(TSaveDialog dialog);

  // The pattern lists as last parsed (for inspection).
  std::vector<std::u16string> saveOnlyPatterns();
  std::vector<std::u16string> invisiblePatterns();

  // The separators between patterns in an entry.
  static constexpr std::u16string_view separators = u";, ";

 private:
  struct PatternList {
    std::u16string lastText;
    bool read = false;
    std::vector<std::u16string> patterns;  // sorted, lower case
  };
  void refresh(PatternList& list, std::u16string_view entry, std::u16string_view defaultText);
  static bool holds(const PatternList& list, const std::u16string& pattern);

  std::mutex lock_;
  PatternList invisible_;
  PatternList saveOnly_;
  TSaveDialog saveDialog_;
};

// The process-wide manager, created on first use.
TvdExtensionsManager& getExtensionsManager();

// Splits an entry into its valid patterns, lower-cased: the entry is cut at ";" when it holds one, else at
// ",", else at " "; a part is kept when it begins "*." and has at least 3 characters; "*.*" alone stands for
// every extension.
std::vector<std::u16string> parseExtensionPatterns(std::u16string_view text);

}  // namespace vd

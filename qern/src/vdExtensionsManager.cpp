/*
 * Sorts files by extension into those that may be opened, those that may only be saved and those
 * marked invisible. Two pattern lists come from the configuration; each question reads the entry's
 * text again and parses it only if it changed, so a new setting counts from the next call.
 * openFile builds on this: an ordinary file goes to the shell, a save-only one is copied to a
 * place the save dialog returns. One lock guards both lists and the dialog.
 */
#include "qern/src/vdExtensionsManager.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "lib/common/commonShellExecute.h"
#include "lib/common/configuration.h"
#include "lib/common/tools.h"
#include "lib/common/vdStrUtils.h"

namespace vd {

namespace fs = std::filesystem;

// The adjacent literals join into one string, so each line but the last has to end in a semicolon.
// Without it "*.jse" and "*.wsf" would fuse into one pattern that matches neither.
const char16_t kDefaultSaveOnlyExtensions[] =
    u"*.exe;*.com;*.bat;*.cmd;*.scr;*.pif;*.msi;*.msp;*.msc;*.cpl;*.dll;*.sys;*.ocx;*.vbs;*.vbe;*.js;*.jse;"
    u"*.wsf;*.wsh;*.ws;*.ps1;*.psm1;*.hta;*.jar;*.lnk;*.url;*.reg;*.inf;*.scf;*.sh;*.bash;*.csh;*.ksh;*.zsh;"
    u"*.run;*.bin;*.appimage;*.desktop;*.command;*.py;*.pyw;*.pl;*.rb;*.php";

namespace {

constexpr std::u16string_view kEveryExtension = u"*.*";

// A part holding another separator ("*.a,*.b" of an entry cut at semicolons) names no extension.
bool isPattern(std::u16string_view part) {
  // Three characters are the least, as in "*.c"; "*.", ".exe" and "exe" are dropped.
  return part.size() >= 3 && part[0] == u'*' && part[1] == u'.' &&
         part.find_first_of(TvdExtensionsManager::separators) == std::u16string_view::npos;
}

}  // namespace

std::vector<std::u16string> parseExtensionPatterns(std::u16string_view text) {
  // One separator for the whole entry, the first of ";", "," and " " that it holds: "*.exe; *.bat" is cut at
  // the semicolon only, and its second part, beginning with a blank, is no pattern.
  char16_t separator = 0;
  for (char16_t candidate : TvdExtensionsManager::separators) {
    if (text.find(candidate) != std::u16string_view::npos) {
      separator = candidate;
      break;
    }
  }
  std::vector<std::u16string> patterns;
  std::u16string_view rest = text;
  while (!rest.empty()) {
    // Without a separator the whole text is one part, so a lone "*.exe" still works.
    const std::size_t cut = separator != 0 ? rest.find(separator) : std::u16string_view::npos;
    const std::u16string_view part = rest.substr(0, cut);
    rest = cut == std::u16string_view::npos ? std::u16string_view() : rest.substr(cut + 1);
    if (!isPattern(part)) continue;
    std::u16string pattern = WideLowerCase(part);
    // One "*.*" makes the other patterns pointless, so it replaces the whole list.
    if (pattern == kEveryExtension) return {std::u16string(kEveryExtension)};
    patterns.push_back(std::move(pattern));
  }
  // holds searches by halves and relies on this order. "*.EXE;*.bat;*.exe" ends as "*.bat",
  // "*.exe".
  std::sort(patterns.begin(), patterns.end());
  patterns.erase(std::unique(patterns.begin(), patterns.end()), patterns.end());
  return patterns;
}

TvdExtensionsManager::TvdExtensionsManager() = default;

// The caller must hold lock_. The text is remembered only after parsing succeeded, so an exception
// leaves the old state and the next call tries again.
void TvdExtensionsManager::refresh(PatternList& list, std::u16string_view entry, std::u16string_view defaultText) {
  std::u16string text = getConf(entry, defaultText);
  if (list.read && text == list.lastText) return;
  list.patterns = parseExtensionPatterns(text);
  list.lastText = std::move(text);
  list.read = true;
}

bool TvdExtensionsManager::holds(const PatternList& list, const std::u16string& pattern) {
  return std::binary_search(list.patterns.begin(), list.patterns.end(), pattern) ||
         std::binary_search(list.patterns.begin(), list.patterns.end(), std::u16string(kEveryExtension));
}

TvdExtensionFlags TvdExtensionsManager::getFlags(std::u16string_view extension) {
  // Brings the extension into the lists' form: "EXE" and ".exe" both become "*.exe". An empty one
  // becomes "*.", which only a list with "*.*" matches.
  std::u16string pattern = WideLowerCase(extension);
  if (pattern.empty() || pattern[0] != u'.') pattern.insert(pattern.begin(), u'.');
  pattern.insert(pattern.begin(), u'*');

  std::lock_guard guard(lock_);
  TvdExtensionFlags flags = 0;
  refresh(saveOnly_, kConfExtensionsSaveOnly, kDefaultSaveOnlyExtensions);
  if (holds(saveOnly_, pattern)) flags |= static_cast<unsigned>(TvdExtensionFlag::saveOnly);
  refresh(invisible_, kConfExtensionsInvisible, {});
  if (holds(invisible_, pattern)) flags |= static_cast<unsigned>(TvdExtensionFlag::invisible);
  return flags;
}

bool TvdExtensionsManager::openFile(std::u16string_view fileName) {
  const fs::path file{std::u16string(fileName)};
  std::error_code error;
  // Folders, missing files and failed queries all end here, as the error code overload does not
  // throw.
  if (!fs::is_regular_file(file, error)) return false;
  const std::u16string extension = WideExtractFileExt2(fileName);
  if (!isSaveOnly(extension)) return shellExecuteSafeModule(fileName);

  TSaveDialog dialog;
  {
    // Only the copy is made under the lock; holding it while the dialog is open would block other
    // threads' questions until the person had chosen.
    std::lock_guard guard(lock_);
    dialog = saveDialog_;
  }
  if (!dialog) return false;
  // A file without an extension is save-only only when every extension is; its filter still names a type.
  const std::u16string filter = u"*" + (extension.empty() ? std::u16string(u".*") : extension);
  const std::u16string chosen = dialog(filter, file.filename().u16string());
  if (chosen.empty()) return false;
  // Replaces an existing target without asking here. Choosing the source file itself is an error
  // and gives false.
  return fs::copy_file(file, fs::path(chosen), fs::copy_options::overwrite_existing, error) && !error;
}

// An empty dialog makes openFile answer false for save-only files.
void TvdExtensionsManager::setSaveDialog(TSaveDialog dialog) {
  std::lock_guard guard(lock_);
  saveDialog_ = std::move(dialog);
}

std::vector<std::u16string> TvdExtensionsManager::saveOnlyPatterns() {
  // The returned copy is made before the lock is released, so a later refresh cannot change it.
  std::lock_guard guard(lock_);
  refresh(saveOnly_, kConfExtensionsSaveOnly, kDefaultSaveOnlyExtensions);
  return saveOnly_.patterns;
}

std::vector<std::u16string> TvdExtensionsManager::invisiblePatterns() {
  std::lock_guard guard(lock_);
  // The default is empty: without a configured entry no extension is invisible.
  refresh(invisible_, kConfExtensionsInvisible, {});
  return invisible_.patterns;
}

TvdExtensionsManager& getExtensionsManager() {
  static TvdExtensionsManager manager;
  return manager;
}

}  // namespace vd

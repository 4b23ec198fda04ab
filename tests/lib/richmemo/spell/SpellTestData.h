// What the spelling tests share: their sample files (tests/lib/richmemo/spell/data), a program folder in the
// sandbox whose "AddictDictionaries" folder holds Debian's hunspell dictionaries, and the hunspell command
// line as the oracle the engine must agree with.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

#include "tests/support/TestSandbox.h"

namespace vd::test {

// The folder tests/lib/richmemo/spell/data/<subfolder>.
std::filesystem::path spellTestData(const char* subfolder);

// Debian's dictionary folder.
inline const std::filesystem::path kSystemDictionaries = "/usr/share/hunspell";

// A sandbox whose program folder holds "AddictDictionaries" with links to the named Debian dictionaries
// ("en_US", "he_IL"); the program folder goes back to the executable's folder at the end.
class SpellSandbox {
 public:
  explicit SpellSandbox(std::initializer_list<const char*> dictionaries);
  ~SpellSandbox();
  SpellSandbox(const SpellSandbox&) = delete;
  SpellSandbox& operator=(const SpellSandbox&) = delete;

  const std::filesystem::path& programFolder() const { return program_; }
  std::filesystem::path dictionaryFolder() const { return program_ / "AddictDictionaries"; }

 private:
  TestSandbox sandbox_;
  std::filesystem::path program_;
};

// True when the hunspell program and the dictionary are installed.
bool hunspellAvailable(const char* dictionary = "en_US");
// Runs "hunspell -d <Debian dictionary> <options>" on the text (UTF-8) and answers what it printed.
std::string runHunspell(const std::string& options, const std::string& input, const char* dictionary = "en_US");

}  // namespace vd::test

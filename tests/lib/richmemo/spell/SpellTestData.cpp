/*
 * Gives the spelling tests their surroundings: a program folder inside a sandbox with links to
 * installed dictionaries, and a way to run the hunspell program on a text. SpellSandbox points the
 * process-wide program folder at its own folder, and the destructor clears that setting.
 * runHunspell passes its input through a temporary file and collects what the command prints.
 */
#include "tests/lib/richmemo/spell/SpellTestData.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "platform/SpecialFolders.h"
#include "tests/support/TestHelpers.h"

namespace vd::test {

std::filesystem::path spellTestData(const char* subfolder) { return sourceFolder(__FILE__) / "data" / subfolder; }

SpellSandbox::SpellSandbox(std::initializer_list<const char*> dictionaries) : program_(sandbox_.root() / "program") {
  std::filesystem::create_directories(dictionaryFolder());
  for (const char* name : dictionaries)
    for (const char* extension : {".aff", ".dic"}) {
      const std::string file = std::string(name) + extension;
      // Creating a link does not look at its target, so a dictionary that is not installed leaves
      // a dangling link and no error here.
      std::filesystem::create_symlink(kSystemDictionaries / file, dictionaryFolder() / file);
    }
  platform::setProgramFolder(program_);
}

SpellSandbox::~SpellSandbox() { platform::setProgramFolder({}); }

bool hunspellAvailable(const char* dictionary) {
  std::error_code ec;
  return std::filesystem::exists("/usr/bin/hunspell", ec) &&
         std::filesystem::exists(kSystemDictionaries / (std::string(dictionary) + ".dic"), ec);
}

std::string runHunspell(const std::string& options, const std::string& input, const char* dictionary) {
  const std::filesystem::path folder = makeTempFolder();
  const std::filesystem::path file = folder / "input.txt";
  // The unnamed stream closes at the end of this statement, so the text is on disk before the
  // shell opens the file.
  std::ofstream(file, std::ios::binary) << input;
  const std::string command = "/usr/bin/hunspell -i utf-8 -d " + (kSystemDictionaries / dictionary).string() + " " +
                              options + " < " + file.string();
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), got);
    EXPECT_EQ(::pclose(pipe), 0) << command;
  } else {
    ADD_FAILURE() << "cannot run " << command;
  }
  removeTempFolder(folder);
  return output;
}

}  // namespace vd::test

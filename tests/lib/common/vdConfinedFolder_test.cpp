#include "lib/common/vdConfinedFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

std::string confinedFolderFileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void putNotesInto(const fs::path& folder) {
  fs::create_directory(folder);
  std::ofstream(folder / "notes.txt") << "somebody's notes\n";
}

// A folder at the temporary name once kept a record from ever being written. An empty folder in the way
// goes; one with something in it stays, and the file is written through a name of its own beside it.
TEST(ConfinedFolder, ReplaceFileGetsPastAFolderAtItsNames) {
  struct Case {
    const char* what;
    void (*make)(const fs::path& folder);
    bool written;
  };
  const Case cases[] = {
      {"an empty folder at the temporary name", [](const fs::path& f) { fs::create_directory(f / "record.txt.tmp"); },
       true},
      {"a folder with a file at the temporary name", [](const fs::path& f) { putNotesInto(f / "record.txt.tmp"); },
       true},
      {"an empty folder at the name", [](const fs::path& f) { fs::create_directory(f / "record.txt"); }, true},
      {"a folder with a file at the name", [](const fs::path& f) { putNotesInto(f / "record.txt"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestSandbox sandbox;
    const fs::path folder = sandbox.root() / "program";
    fs::create_directories(folder);
    c.make(folder);
    const TConfinedFolder opened = TConfinedFolder::openNamed(folder);
    ASSERT_TRUE(opened.isOpen());
    EXPECT_EQ(opened.replaceFile("record.txt", "new record\n"), c.written);
    if (c.written) {
      EXPECT_EQ(confinedFolderFileText(folder / "record.txt"), "new record\n");
    } else {
      EXPECT_EQ(confinedFolderFileText(folder / "record.txt" / "notes.txt"), "somebody's notes\n");
    }
    for (const char* kept : {"record.txt.tmp", "record.txt"}) {
      if (fs::is_directory(folder / kept) && fs::exists(folder / kept / "notes.txt")) {
        EXPECT_EQ(confinedFolderFileText(folder / kept / "notes.txt"), "somebody's notes\n") << kept;
      }
    }
    // Nothing but the record and what was there is left behind.
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      (void)entry;
      ++entries;
    }
    EXPECT_LE(entries, 2u);
  }
}

}  // namespace
}  // namespace vd

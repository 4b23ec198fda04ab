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
    EXPECT_EQ(opened.blockedByFolder("record.txt"), !c.written) << "told before anything is tried";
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

// A folder below is reached one element at a time without following a link at any level: a link that leads
// back into the folder itself once let a name such as "samples/VendaloreInstall.lock" reach the lock file.
TEST(ConfinedFolder, OpenBelowFollowsNoLinkAtAnyLevel) {
  struct Case {
    const char* what;
    const char* relative;
    bool make;
    TConfinedFolderOpening outcome;
    const char* at = "";  // the element told for a link
  };
  const Case cases[] = {
      {"the folder itself", "", false, TConfinedFolderOpening::opened},
      {"a folder two levels down", "dlls/sub", false, TConfinedFolderOpening::opened},
      {"a missing folder", "dlls/none", false, TConfinedFolderOpening::missing},
      {"missing folders, made", "new/deeper", true, TConfinedFolderOpening::opened},
      {"a link back to the folder itself", "samples", false, TConfinedFolderOpening::link, "samples"},
      {"a link to a folder inside", "dlls/inside", false, TConfinedFolderOpening::link, "dlls/inside"},
      {"a link on the way, folders to make below it", "outward/new", true, TConfinedFolderOpening::link, "outward"},
      {"a link to a folder that does not exist", "dangling/new", true, TConfinedFolderOpening::link, "dangling"},
      {"a step up", "dlls/../..", false, TConfinedFolderOpening::outside},
  };
  test::TestSandbox sandbox;
  const fs::path folder = sandbox.root() / "program";
  const fs::path outside = sandbox.root() / "outside";
  fs::create_directories(folder / "dlls" / "sub");
  fs::create_directories(outside);
  fs::create_directory_symlink(".", folder / "samples");
  fs::create_directory_symlink("sub", folder / "dlls" / "inside");
  fs::create_directory_symlink(outside, folder / "outward");
  fs::create_directory_symlink(sandbox.root() / "missing", folder / "dangling");
  const TConfinedFolder program = TConfinedFolder::openNamed(folder);
  ASSERT_TRUE(program.isOpen());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TConfinedFolder::TOpened opened = program.openBelow(c.relative, c.make);
    EXPECT_EQ(opened.outcome, c.outcome);
    EXPECT_EQ(opened.folder.isOpen(), c.outcome == TConfinedFolderOpening::opened);
    if (c.outcome == TConfinedFolderOpening::opened) {
      EXPECT_EQ(realPathOfDescriptor(opened.folder.handle()), fs::canonical(folder / c.relative).string());
    }
    if (c.outcome == TConfinedFolderOpening::link) {
      EXPECT_EQ(opened.at, folder / c.at);
    }
  }
  EXPECT_TRUE(fs::is_empty(outside)) << "nothing was made through the link";
  EXPECT_FALSE(fs::exists(sandbox.root() / "missing"));
}

}  // namespace
}  // namespace vd

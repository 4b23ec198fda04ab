/*
 * Runs TConfinedFolder against real folders, files and links that each test builds in a
 * TestSandbox of its own. The tests open or make a folder named "program", call its members, and
 * then look at the result through std::filesystem, a second route that does not depend on the
 * class under test. Several tests also put an "outside" folder or a missing target beside it, so
 * that a call that went through a link would leave a trace there. Failures are told by false, a
 * negative descriptor, an empty optional or an outcome, and two tests read errno as well.
 */
#include "lib/common/vdConfinedFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty text instead of an exception, because nothing is
// inserted from a stream buffer that is not open. A comparison with a non-empty text therefore
// fails as a plain mismatch. Binary mode keeps the bytes as they are on disk.
std::string confinedFolderFileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The parent of the folder must exist, since create_directory makes one level only. The stream is
// a temporary, so the notes are flushed and closed when the statement ends, before any caller goes
// on.
void putNotesInto(const fs::path& folder) {
  fs::create_directory(folder);
  std::ofstream(folder / "notes.txt") << "somebody's notes\n";
}

// A folder at the temporary name once kept a record from ever being written. An empty folder in the way
// goes; one with something in it stays, and the file is written through a name of its own beside it.
TEST(ConfinedFolder, ReplaceFileGetsPastAFolderAtItsNames) {
  // The lambdas capture nothing, which is what lets them convert to the plain function pointer.
  // The written flag serves twice: it is the expected result of replaceFile, and its opposite is
  // the expected answer of blockedByFolder.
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
    // A new sandbox for each case keeps the obstacle or the record of one case from changing what
    // the next one meets.
    test::TestSandbox sandbox;
    const fs::path folder = sandbox.root() / "program";
    fs::create_directories(folder);
    c.make(folder);
    const TConfinedFolder opened = TConfinedFolder::openNamed(folder);
    ASSERT_TRUE(opened.isOpen());
    // Asked before replaceFile, which may clear an empty folder out of the way and so change the
    // answer. A folder at the temporary name does not count as blocking, and neither does an empty
    // one at the name itself; only the last case is expected to say true.
    EXPECT_EQ(opened.blockedByFolder("record.txt"), !c.written) << "told before anything is tried";
    EXPECT_EQ(opened.replaceFile("record.txt", "new record\n"), c.written);
    if (c.written) {
      EXPECT_EQ(confinedFolderFileText(folder / "record.txt"), "new record\n");
    } else {
      EXPECT_EQ(confinedFolderFileText(folder / "record.txt" / "notes.txt"), "somebody's notes\n");
    }
    // Looks at both names because the notes lie under a different one in the second and fourth
    // cases. In the first and third cases no notes were put down, so the loop checks nothing.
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
    // Two is what the second case needs: the folder kept at record.txt.tmp and the new record.txt.
    // A temporary file of another name left behind there would be a third entry.
    EXPECT_LE(entries, 2u);
  }
}

// A folder below is reached one element at a time without following a link at any level: a link that leads
// back into the folder itself once let a name such as "samples/VendaloreInstall.lock" reach the lock file.
TEST(ConfinedFolder, OpenBelowFollowsNoLinkAtAnyLevel) {
  struct Case {
    const char* what;
    const char* relative;
    // Passed on as the second argument of openBelow: whether missing folders on the way are to be
    // made.
    bool make;
    TConfinedFolderOpening outcome;
    // Read only when the outcome is a link, so the other cases leave it at its default. It is
    // relative to the program folder and names the element where the walk stopped, which may be
    // shorter than the path asked for.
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
  // All cases share one tree. The only folders a case is expected to add are "new" and
  // "new/deeper", which no later case looks at.
  test::TestSandbox sandbox;
  const fs::path folder = sandbox.root() / "program";
  const fs::path outside = sandbox.root() / "outside";
  fs::create_directories(folder / "dlls" / "sub");
  fs::create_directories(outside);
  // A relative link target is resolved from the folder that holds the link, so "." makes "samples"
  // lead back to the program folder, and "sub" in the next line means "dlls/sub".
  fs::create_directory_symlink(".", folder / "samples");
  fs::create_directory_symlink("sub", folder / "dlls" / "inside");
  fs::create_directory_symlink(outside, folder / "outward");
  // The target is deliberately not created. If a folder were made through this link, it would
  // appear as "missing" in the sandbox, which the last check of the test would see.
  fs::create_directory_symlink(sandbox.root() / "missing", folder / "dangling");
  const TConfinedFolder program = TConfinedFolder::openNamed(folder);
  ASSERT_TRUE(program.isOpen());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TConfinedFolder::TOpened opened = program.openBelow(c.relative, c.make);
    EXPECT_EQ(opened.outcome, c.outcome);
    EXPECT_EQ(opened.folder.isOpen(), c.outcome == TConfinedFolderOpening::opened);
    if (c.outcome == TConfinedFolderOpening::opened) {
      // Compares the real path behind the open descriptor, which shows that the right folder was
      // opened and not merely some folder. The canonical form is needed on the other side because
      // the sandbox path may itself contain links, and because joining the empty relative path
      // leaves a separator at the end.
      EXPECT_EQ(realPathOfDescriptor(opened.folder.handle()), fs::canonical(folder / c.relative).string());
    }
    if (c.outcome == TConfinedFolderOpening::link) {
      // For "outward/new" this is the path of "outward": the walk stops at the link and does not
      // get as far as "new".
      EXPECT_EQ(opened.at, folder / c.at);
    }
  }
  EXPECT_TRUE(fs::is_empty(outside)) << "nothing was made through the link";
  EXPECT_FALSE(fs::exists(sandbox.root() / "missing"));
}

// Every member names an entry of the folder itself, and a link there is an entry like any other: what it leads
// to is never listed, opened, changed, renamed or deleted.
TEST(ConfinedFolder, NothingReachesWhatALinkInTheFolderLeadsTo) {
  test::TestSandbox sandbox;
  const fs::path folder = sandbox.root() / "program";
  const fs::path outside = sandbox.root() / "outside";
  fs::create_directories(folder / "sub");
  fs::create_directories(outside / "inner");
  std::ofstream(folder / "plain.txt") << "plain";
  std::ofstream(outside / "secret.txt") << "somebody's secret";
  // Read-only on purpose: if makeWritable followed "file-link", the owner's write bit would turn
  // up on this file, and the check below looks for just that bit.
  fs::permissions(outside / "secret.txt", fs::perms::owner_read);
  fs::create_symlink(outside / "secret.txt", folder / "file-link");
  fs::create_directory_symlink(outside, folder / "folder-link");
  const TConfinedFolder program = TConfinedFolder::openNamed(folder);
  ASSERT_TRUE(program.isOpen());

  const std::optional<std::vector<TConfinedEntry>> entries = program.list();
  ASSERT_TRUE(entries.has_value());
  // Collected in a map so that the order of the listing does not matter. Comparing whole maps also
  // catches an entry too many, such as "." or "..".
  std::map<std::string, TConfinedEntryKind> kinds;
  for (const TConfinedEntry& entry : *entries) kinds[entry.name] = entry.kind;
  const std::map<std::string, TConfinedEntryKind> expected = {{"plain.txt", TConfinedEntryKind::file},
                                                              {"sub", TConfinedEntryKind::folder},
                                                              {"file-link", TConfinedEntryKind::link},
                                                              {"folder-link", TConfinedEntryKind::link}};
  EXPECT_EQ(kinds, expected);
  // list and kindOf must agree on each entry, links included: both describe the link and not its
  // target.
  for (const auto& [name, kind] : expected) EXPECT_EQ(program.kindOf(name), kind) << name;
  EXPECT_EQ(program.kindOf("none"), TConfinedEntryKind::missing);

  EXPECT_LT(program.openFile("file-link", O_RDONLY), 0) << "a link is never opened";
  EXPECT_FALSE(program.makeWritable("file-link"));
  EXPECT_EQ(fs::status(outside / "secret.txt").permissions() & fs::perms::owner_write, fs::perms::none);
  // This has to come before removeFile on the same name, which takes the link away; afterwards the
  // refusal would prove nothing about links.
  EXPECT_FALSE(program.removeFolder("folder-link")) << "a link is no folder to remove";
  EXPECT_TRUE(program.removeFile("folder-link")) << "the link goes itself";
  EXPECT_TRUE(program.removeFile("file-link"));
  EXPECT_EQ(confinedFolderFileText(outside / "secret.txt"), "somebody's secret");
  // The target folder still has its content, so removing the link did not go on into what it led
  // to.
  EXPECT_TRUE(fs::is_directory(outside / "inner"));

  // A name of more than one element would pass through another folder, perhaps a link: it is refused.
  fs::create_directory_symlink(outside, folder / "sub" / "away");
  // A second opened folder is needed because the same names mean different things from each:
  // "sub/away" crosses a real folder from the program folder, and "away/secret.txt" crosses a link
  // from "sub".
  const TConfinedFolder sub = program.openBelow("sub", false).folder;
  ASSERT_TRUE(sub.isOpen());
  for (const std::string name : {"sub/away", "away/secret.txt", "..", ".", ""}) {
    SCOPED_TRACE(name);
    // Cleared first so that the EINVAL below can only come from this call and not from an earlier
    // failure.
    errno = 0;
    EXPECT_FALSE(program.removeFile(name));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(sub.removeFile(name));
    // Only the source name is bad here; "taken" is a single plain element, so the refusal is due
    // to the first argument.
    EXPECT_FALSE(sub.renameFile(name, "taken"));
    EXPECT_LT(sub.createFile(name), 0);
    EXPECT_LT(sub.openFile(name, O_RDONLY), 0);
    EXPECT_FALSE(sub.readFile(name, 100).has_value());
    EXPECT_FALSE(sub.replaceFile(name, "new"));
    EXPECT_FALSE(sub.makeWritable(name));
  }
  EXPECT_EQ(confinedFolderFileText(outside / "secret.txt"), "somebody's secret");
}

// The members that change the folder: a read-only file made writable, a file moved to another folder, two
// names swapped, an empty folder removed (one with something in it stays), a missing program folder made.
TEST(ConfinedFolder, ChangesStayInsideTheFolder) {
  test::TestSandbox sandbox;
  // Two levels are missing here, "new" and "program" below it, so makeNamed has to make the parent
  // as well.
  const fs::path folder = sandbox.root() / "new" / "program";
  const TConfinedFolder program = TConfinedFolder::makeNamed(folder);
  ASSERT_TRUE(program.isOpen());
  EXPECT_TRUE(fs::is_directory(folder));

  std::ofstream(folder / "a.txt") << "a";
  std::ofstream(folder / "b.txt") << "b";
  // Replacing the permissions leaves the owner's read bit alone, so the write bit found afterwards
  // can only have come from makeWritable.
  fs::permissions(folder / "a.txt", fs::perms::owner_read, fs::perm_options::replace);
  EXPECT_TRUE(program.makeWritable("a.txt"));
  EXPECT_NE(fs::status(folder / "a.txt").permissions() & fs::perms::owner_write, fs::perms::none);

  // Both names exist before and after; only the contents change places. From here on a.txt holds
  // "b", which is why the moved file below is expected to read "b".
  EXPECT_TRUE(program.exchange("a.txt", "b.txt"));
  EXPECT_EQ(confinedFolderFileText(folder / "a.txt"), "b");
  EXPECT_EQ(confinedFolderFileText(folder / "b.txt"), "a");

  const TConfinedFolder target = program.openBelow("target", true).folder;
  ASSERT_TRUE(target.isOpen());
  EXPECT_TRUE(program.moveFileTo("a.txt", target, "moved.txt"));
  EXPECT_EQ(confinedFolderFileText(folder / "target" / "moved.txt"), "b");
  EXPECT_EQ(program.kindOf("a.txt"), TConfinedEntryKind::missing);

  fs::create_directories(folder / "empty");
  EXPECT_TRUE(program.removeFolder("empty"));
  EXPECT_FALSE(program.removeFolder("target")) << "a folder with something in it stays";
  // removeFolder refuses a plain file, just as it refuses a link in the test above, so a caller
  // must know the kind of entry and pick removeFile for those.
  EXPECT_FALSE(program.removeFolder("b.txt"));
  EXPECT_EQ(program.kindOf("target"), TConfinedEntryKind::folder);

  // O_EXCL with O_CREAT makes the call fail if the name is taken, so the same call succeeds once
  // and then gives EEXIST. The caller owns the descriptor and closes it.
  const int made = program.openFile("new.txt", O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(made, 0);
  ::close(made);
  EXPECT_LT(program.openFile("new.txt", O_WRONLY | O_CREAT | O_EXCL, 0600), 0) << "made only when missing";
  EXPECT_EQ(errno, EEXIST);
}

// Why a folder below was not opened, as the messages of its callers say it.
TEST(ConfinedFolder, ARefusalSaysWhatWasRefusedAndWhy) {
  test::TestSandbox sandbox;
  const fs::path folder = sandbox.root() / "program";
  fs::create_directories(folder);
  // The link is the first element of "languages/build", so the refusal names "languages" and it
  // makes no difference that "build" was not created.
  fs::create_directory_symlink(sandbox.root(), folder / "languages");
  const TConfinedFolder program = TConfinedFolder::openNamed(folder);
  const TConfinedFolder::TOpened link = program.openBelow("languages/build", false);
  EXPECT_TRUE(link.refused());
  EXPECT_EQ(link.why(), "\"" + (folder / "languages").string() + "\" is a link to \"" +
                            fs::canonical(sandbox.root()).string() + "\", which is never followed");
  const TConfinedFolder::TOpened missing = program.openBelow("none", false);
  // A missing folder is not a refusal, although why() has a text for it too. Callers can thus tell
  // a folder that is simply absent from one that must not be entered.
  EXPECT_FALSE(missing.refused());
  EXPECT_EQ(missing.why(), "\"" + (folder / "none").string() + "\" does not exist");
  // The empty path opens the folder itself, and a success has no reason to tell.
  EXPECT_EQ(program.openBelow("", false).why(), "");
}

}  // namespace
}  // namespace vd

/*
 * Checks the manager of temporary files and folders on a real file system inside a sandbox. The
 * tests have the manager name or create entries, then look at the disk, at its two lists and at
 * what Clear() or the destructor removes. A rule that runs through them is that nothing outside
 * the program's temporary folder may be created, listed or deleted, whether it is reached by a
 * full path, by ".." or by a link. A manager deletes its listed entries when it goes out of scope
 * unless told otherwise, so checks on the disk come before that point.
 */
#include "lib/common/TempFilesMgr.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "platform/SpecialFolders.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh sandbox, so the program's temporary folder starts empty.
class TempFilesManagerTest : public testing::Test {
 protected:
  TempFilesManagerTest() : temp_(platform::specialFolder(platform::SpecialFolder::temp)) {}

  // Makes the file but not its folder, which must exist already.
  static void touch(const fs::path& file) { std::ofstream(file) << "x"; }
  // The folder's path as the manager writes it: UTF-16 with a trailing "/".
  static std::u16string folderName(const fs::path& folder) { return fs::weakly_canonical(folder).u16string() + u"/"; }

  // Must stay declared before temp_: members are built in this order, and the temporary folder may
  // be asked for only once the sandbox is in place.
  test::TestSandbox sandbox_;
  fs::path temp_;
};

TEST_F(TempFilesManagerTest, StartsInTheProgramsTemporaryFolder) {
  TTempFilesManager manager;
  EXPECT_EQ(manager.DefaultTempDir(), folderName(temp_));
  EXPECT_TRUE(manager.ClearOnDestroy());
  EXPECT_EQ(&TempFilesManager(), &TempFilesManager()) << "one process-wide instance";
}

// Asking for the same folder again returns the same path and adds no second entry, so the list
// still counts 1.
TEST_F(TempFilesManagerTest, CreateTempFolderMakesAndListsTheFolderOnce) {
  TTempFilesManager manager;
  const std::u16string folder = manager.CreateTempFolder(u"vd.convertToHTML");
  EXPECT_EQ(folder, manager.DefaultTempDir() + u"vd.convertToHTML/");
  EXPECT_TRUE(fs::is_directory(fs::path(folder)));
  EXPECT_EQ(manager.CreateTempFolder(u"vd.convertToHTML"), folder);
  ASSERT_EQ(manager.FoldersList().Count(), 1);
  EXPECT_EQ(manager.FoldersList().Get(0), folder);
  EXPECT_EQ(manager.CreateTempFolder(u"sub\\deeper"), manager.DefaultTempDir() + u"sub/deeper/")
      << "a backslash separates folders as well";
  EXPECT_TRUE(fs::is_directory(temp_ / "sub" / "deeper"));
}

TEST_F(TempFilesManagerTest, AnEndingGivesAnUnpredictableNameReservedOnDisk) {
  TTempFilesManager manager;
  const std::u16string name = manager.PrepareTempName(u".tmp", false);
  const std::u16string dir = manager.DefaultTempDir();
  // The name is 15 random digits followed by the 4 characters of ".tmp".
  ASSERT_EQ(name.size(), dir.size() + 15 + 4);
  EXPECT_EQ(name.substr(0, dir.size()), dir);
  EXPECT_EQ(name.substr(name.size() - 4), u".tmp");
  for (size_t k = dir.size(); k < dir.size() + 15; ++k) EXPECT_TRUE(name[k] >= u'0' && name[k] <= u'9') << k;

  // The name is taken at once, empty and private, so that nobody else can slip a file in under it.
  const fs::path file(name);
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(fs::file_size(file), 0u);
  EXPECT_EQ(fs::status(file).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  EXPECT_GE(manager.FilesList().IndexOf(name), 0) << "listed for deletion";

  EXPECT_NE(manager.PrepareTempName(u".tmp", false), name) << "a second name differs";
  const std::u16string folder = manager.PrepareTempName(u".dir", true);
  EXPECT_TRUE(fs::is_directory(fs::path(folder)));
  EXPECT_EQ(folder.back(), u'/');
  EXPECT_GE(manager.FoldersList().IndexOf(folder), 0);

  // An argument that starts with "." is taken as an ending and put behind the digits. A separator
  // in it would turn the name into a path, so both kinds of slash are refused with an empty
  // result.
  EXPECT_EQ(manager.PrepareTempName(u"./../../x", false), u"") << "an ending must not lead elsewhere";
  EXPECT_EQ(manager.PrepareTempName(u".a\\b", false), u"");
}

// Unlike an ending, a relative name reserves nothing: the parent folder is made, but the file is
// neither created nor listed. A caller who wants it deleted adds it to FilesList().
TEST_F(TempFilesManagerTest, RelativeNamesArePlacedBelowTheDefaultFolder) {
  TTempFilesManager manager;
  const std::u16string dir = manager.DefaultTempDir();
  EXPECT_EQ(manager.PrepareTempName(u"sub\\file.txt", false), dir + u"sub/file.txt");
  EXPECT_TRUE(fs::is_directory(temp_ / "sub")) << "the folder that will hold the file";
  EXPECT_FALSE(fs::exists(temp_ / "sub" / "file.txt")) << "the file itself is not made";
  EXPECT_EQ(manager.PrepareTempName(u"\\lead\\x.txt", false), dir + u"lead/x.txt") << "a leading \\ is dropped";
  EXPECT_EQ(manager.PrepareTempName(u"", false), u"");
  EXPECT_EQ(manager.FilesList().Count(), 0);
}

// PrepareTempName() hands such names back as they are, so its result alone does not prove that a
// path lies in the temporary folder. CreateTempFolder() answers the same names with an empty text.
// A single character such as "a" also counts as not relative.
TEST_F(TempFilesManagerTest, NamesThatAreNotRelativeComeBackUnchangedAndAreNeverListed) {
  const fs::path outside = test::makeTempFolder();
  const std::u16string outsideName = outside.u16string();
  const std::u16string names[] = {u"a", u"C:\\Users\\x", u"\\\\server\\share", outsideName};
  TTempFilesManager manager;
  for (const std::u16string& name : names) {
    EXPECT_EQ(manager.PrepareTempName(name, true), name);
    EXPECT_EQ(manager.CreateTempFolder(name), u"") << "a folder outside is refused";
  }
  EXPECT_EQ(manager.FoldersList().Count(), 0);
  // With nothing listed, even a deleting Clear() must leave the outside folder alone.
  manager.Clear(true);
  EXPECT_TRUE(fs::is_directory(outside));
  fs::remove_all(outside);
}

// These names look relative, so they are refused for where they lead: "sub/../../escape" enters
// sub, comes back and then goes one level above the temporary folder.
TEST_F(TempFilesManagerTest, NamesThatClimbOutOfTheTemporaryFolderAreRefused) {
  TTempFilesManager manager;
  const char16_t* names[] = {u"..\\escape", u"../escape", u"sub/../../escape", u"sub\\..\\..\\..\\x\\y.txt"};
  for (const char16_t* name : names) {
    EXPECT_EQ(manager.PrepareTempName(name, true), u"") << fs::path(name);
    EXPECT_EQ(manager.CreateTempFolder(name), u"");
  }
  EXPECT_FALSE(fs::exists(temp_.parent_path() / "escape"));
  EXPECT_FALSE(fs::exists(temp_.parent_path() / "x"));
  // "sub/.." leads back to the temporary folder. If that were listed, a later Clear(true) would be
  // asked to delete the whole folder.
  EXPECT_EQ(manager.CreateTempFolder(u"sub/.."), u"") << "the temporary folder itself is never listed";
  EXPECT_EQ(manager.FoldersList().Count(), 0);
}

// A relative name has at least two characters, no colon in second place, and starts with neither
// "/" nor a double backslash. A single leading backslash is allowed and is dropped later by
// PrepareTempName().
TEST_F(TempFilesManagerTest, IsRelativeName) {
  struct Case {
    const char16_t* name;
    bool relative;
  };
  const Case cases[] = {{u"ab", true},           {u"sub\\x.txt", true}, {u"\\sub", true},  {u"a", false},
                        {u"", false},            {u"C:\\x", false},     {u"a:b", false}, {u"\\\\host\\x", false},
                        {u"/home/user", false}};
  for (const Case& c : cases) EXPECT_EQ(TTempFilesManager::IsRelativeName(c.name), c.relative) << fs::path(c.name);
}

TEST_F(TempFilesManagerTest, DeleteFolderTreeRemovesNestedAndReadOnlyEntries) {
  const fs::path tree = temp_ / "tree";
  fs::create_directories(tree / "a" / "b");
  touch(tree / "top.txt");
  touch(tree / "a" / "b" / "deep.txt");
  touch(tree / "a" / "readonly.txt");
  fs::permissions(tree / "a" / "readonly.txt", fs::perms::owner_read);
  // Removing deep.txt needs write permission on its folder, not on the file. Without it here, the
  // manager has to change the permissions of "b" before it can empty it.
  fs::permissions(tree / "a" / "b", fs::perms::owner_read | fs::perms::owner_exec);

  TTempFilesManager manager;
  EXPECT_TRUE(manager.DeleteFolderTree(tree.u16string() + u"/"));
  EXPECT_FALSE(fs::exists(tree));
  // The tree is gone by now, so this is false for the missing folder and not for the missing "/"
  // at the end of the path.
  EXPECT_FALSE(manager.DeleteFolderTree(tree.u16string())) << "a folder that does not exist";
}

TEST_F(TempFilesManagerTest, DeleteFolderTreeNeverLeavesTheTemporaryFolder) {
  const fs::path outside = test::makeTempFolder();
  touch(outside / "keep.txt");
  fs::create_directories(temp_ / "tree");
  // Two links to the same outside folder, with different outcomes: the one inside the tree is
  // removed as an entry without being followed, while the one named directly is refused for where
  // it leads.
  fs::create_symlink(outside, temp_ / "tree" / "link");
  fs::create_symlink(outside, temp_ / "linkToOutside");

  TTempFilesManager manager;
  EXPECT_FALSE(manager.DeleteFolderTree(outside.u16string())) << "a folder outside";
  EXPECT_FALSE(manager.DeleteFolderTree((temp_ / "linkToOutside").u16string())) << "a link to a folder outside";
  EXPECT_FALSE(manager.DeleteFolderTree(temp_.u16string())) << "the temporary folder itself";
  EXPECT_TRUE(manager.DeleteFolderTree((temp_ / "tree").u16string())) << "a link inside goes as a link";
  EXPECT_FALSE(fs::exists(temp_ / "tree"));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_TRUE(fs::is_directory(temp_));
  fs::remove_all(outside);
}

TEST_F(TempFilesManagerTest, ClearDeletesWhatIsListedAndOnlyInsideTheTemporaryFolder) {
  const fs::path outside = test::makeTempFolder();
  touch(outside / "user.txt");
  TTempFilesManager manager;
  const std::u16string folder = manager.CreateTempFolder(u"pictures");
  touch(fs::path(folder) / "p.png");
  const std::u16string reserved = manager.PrepareTempName(u".tmp", false);
  // PrepareTempName() has listed this name already. Adding it again must not make Clear(true)
  // below report a failure when the file is already gone.
  manager.FilesList().Add(reserved);  // callers that list their file themselves
  const std::u16string own = manager.PrepareTempName(u"own.txt", false);
  touch(fs::path(own));
  manager.FilesList().Add(own);

  EXPECT_TRUE(manager.Clear(true));
  EXPECT_FALSE(fs::exists(fs::path(folder)));
  EXPECT_FALSE(fs::exists(fs::path(reserved)));
  EXPECT_FALSE(fs::exists(fs::path(own)));
  EXPECT_EQ(manager.FilesList().Count() + manager.FoldersList().Count(), 0);
  EXPECT_TRUE(manager.Clear(true)) << "empty lists count as success";

  // Clear() gives one result for the whole run, so this call shows that the two entries together
  // make it false, and the next check shows that the outside file survived.
  manager.FilesList().Add((outside / "user.txt").u16string());
  manager.FilesList().Add((temp_ / "missing.txt").u16string());
  EXPECT_FALSE(manager.Clear(true)) << "a file outside is refused and a missing one fails";
  EXPECT_TRUE(fs::exists(outside / "user.txt"));

  const std::u16string kept = manager.CreateTempFolder(u"kept");
  EXPECT_TRUE(manager.Clear(false));
  EXPECT_TRUE(fs::is_directory(fs::path(kept))) << "without delete the lists are only emptied";
  EXPECT_EQ(manager.FoldersList().Count(), 0);
  fs::remove_all(outside);
}

TEST_F(TempFilesManagerTest, DestructionDeletesUnlessToldOtherwise) {
  std::u16string deleted, kept;
  {
    // The manager lives only in this block, so its destructor has run before the disk is checked
    // below.
    TTempFilesManager manager;
    deleted = manager.CreateTempFolder(u"goes");
  }
  {
    TTempFilesManager manager;
    manager.SetClearOnDestroy(false);
    kept = manager.CreateTempFolder(u"stays");
  }
  EXPECT_FALSE(fs::exists(fs::path(deleted)));
  EXPECT_TRUE(fs::exists(fs::path(kept)));
}

TEST_F(TempFilesManagerTest, TheDefaultFolderStaysInsideTheTemporaryFolder) {
  const fs::path outside = test::makeTempFolder();
  TTempFilesManager manager;
  const std::u16string start = manager.DefaultTempDir();

  // The setter reports nothing, so whether a folder was accepted shows only in DefaultTempDir()
  // afterwards.
  manager.SetDefaultTempDir((temp_ / "run" / "one").u16string());
  EXPECT_EQ(manager.DefaultTempDir(), start + u"run/one/") << "made with its parents";
  EXPECT_TRUE(fs::is_directory(temp_ / "run" / "one"));
  EXPECT_EQ(manager.CreateTempFolder(u"xy"), start + u"run/one/xy/");

  // A refused value keeps the last accepted folder and does not fall back to the starting one. The
  // path through ".." must not be made on disk either.
  const std::u16string refused[] = {u"", outside.u16string(), (temp_ / ".." / "sibling").u16string(), u"/"};
  for (const std::u16string& value : refused) {
    manager.SetDefaultTempDir(value);
    EXPECT_EQ(manager.DefaultTempDir(), start + u"run/one/") << fs::path(value);
  }
  EXPECT_FALSE(fs::exists(temp_.parent_path() / "sibling"));

  manager.SetDefaultTempDir(start);
  EXPECT_EQ(manager.DefaultTempDir(), start) << "the temporary folder itself may be the default";

  manager.SetDefaultTempDir((temp_ / "gone").u16string());
  fs::remove(temp_ / "gone");
  // The empty value was refused above and the default was kept. Here the current default no longer
  // exists, so the same call puts the manager back to the starting folder.
  manager.SetDefaultTempDir(u"");
  EXPECT_EQ(manager.DefaultTempDir(), start) << "a default folder that went is reset";
  fs::remove_all(outside);
}

}  // namespace
}  // namespace vd

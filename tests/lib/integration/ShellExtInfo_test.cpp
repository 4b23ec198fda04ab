/*
 * Pins down how registry text about file types is taken apart and how classes and files are looked
 * up. The first three tests run pure string functions over tables of input and expected output and
 * need no setup. The others use the sandbox fixture: the class tests write registry entries first
 * and then read them back through the lookup functions, and the scan tests build small folder
 * trees under the sandbox root. Lookups that find nothing are checked too, as they must give empty
 * results and leave no trace.
 */
#include "lib/integration/ShellExtInfo.h"

#include <gtest/gtest.h>

#include "lib/integration/MiniReg.h"
#include "tests/lib/integration/IntegrationSandbox.h"

namespace vd {
namespace {

using platform::RegRoot;
using test::narrow;

TEST(SplitStr, CutsAtTheFirstSeparatorOnly) {
  struct Case {
    std::u16string separator, text, expectedText, expectedRest;
  } cases[] = {
      {u",", u"file.ico,3", u"file.ico", u"3"},
      {u",", u"a,b,c", u"a", u"b,c"},              // only the first occurrence
      {u",", u"no separator", u"no separator", u""},  // text stays, rest empties
      {u" -", u"prog.exe -x -y", u"prog.exe", u"x -y"},
      {u",", u",lead", u"", u"lead"},
      {u"", u"abc", u"abc", u""},  // an empty separator never occurs
  };
  for (const auto& c : cases) {
    // SplitStr changes both strings in place, so it works on a copy of the row. The stale rest
    // proves that it is overwritten even when the separator does not occur.
    std::u16string text = c.text, rest = u"stale";
    SplitStr(c.separator, text, rest);
    EXPECT_EQ(text, c.expectedText) << narrow(c.text);
    EXPECT_EQ(rest, c.expectedRest) << narrow(c.text);
  }
}

TEST(ParseIconLocation, FileAndIndexAsTheShellWritesThem) {
  struct Case {
    std::u16string entry, file;
    int index;
  } cases[] = {
      {u"/opt/app/app.ico", u"/opt/app/app.ico", 0},
      {u"/opt/app/app.exe,3", u"/opt/app/app.exe", 3},
      {u"/opt/app/app.exe, 1", u"/opt/app/app.exe", 1},  // blanks before the number, as RegMailClient writes
      {u"\"/opt/my app/app.exe\",2", u"/opt/my app/app.exe", 2},
      {u"/opt/app/app.exe,x", u"/opt/app/app.exe", 0},  // not a number
      {u"/opt/app/app.exe,-101", u"/opt/app/app.exe", -101},
      {u"/opt/app/app.exe,99999999999", u"/opt/app/app.exe", 0},  // beyond int
      {u"", u"", 0},
  };
  // A bad index never costs the file name: both ",x" and ",99999999999" give the file with index
  // 0. Index 0 therefore does not tell whether the entry named an index.
  for (const auto& c : cases) {
    const TShellIconLocation location = ParseIconLocation(c.entry);
    EXPECT_EQ(location.file, c.file) << narrow(c.entry);
    EXPECT_EQ(location.index, c.index) << narrow(c.entry);
  }
}

TEST(SplitOpenCommand, QuotedAndPlainPrograms) {
  struct Case {
    std::u16string command, program, parameters;
  } cases[] = {
      {u"\"/opt/My App/app\" \"%1\"", u"/opt/My App/app", u"%1"},
      {u"\"/opt/My App/app\" /open \"%1\"", u"/opt/My App/app", u"/open %1"},
      {u"\"/opt/app\"", u"/opt/app", u""},
      {u"/usr/bin/viewer %1 -x", u"/usr/bin/viewer", u"%1 -x"},
      {u"/usr/bin/viewer", u"/usr/bin/viewer", u""},  // no blank: no parameters
      {u"\"/opt/unclosed", u"/opt/unclosed", u""},
      {u"", u"", u""},
  };
  // Quotes are dropped from the parameters as well as from the program, so /open "%1" comes back
  // as /open %1. Without quotes the program ends at the first blank, which is why a path with
  // blanks has to be quoted.
  for (const auto& c : cases) {
    const TShellOpenCommand command = SplitOpenCommand(c.command);
    EXPECT_EQ(command.program, c.program) << narrow(c.command);
    EXPECT_EQ(command.parameters, c.parameters) << narrow(c.command);
  }
}

class ShellClasses : public test::IntegrationSandbox {};

TEST_F(ShellClasses, ReadsTheClassesViewOfUserAndMachine) {
  ASSERT_TRUE(regWriteString(RegRoot::LocalMachine, u"Software\\Classes\\.vdx\\", u"Vendalore.Doc"));
  ASSERT_TRUE(regWriteString(RegRoot::LocalMachine, u"Software\\Classes\\Vendalore.Doc\\", u"Vendalore Document"));
  // The user's own entries win over the machine's.
  ASSERT_TRUE(
      regWriteString(RegRoot::CurrentUser, u"Software\\Classes\\Vendalore.Doc\\DefaultIcon\\", u"/x/doc.ico,1"));
  ASSERT_TRUE(regWriteString(RegRoot::LocalMachine, u"Software\\Classes\\Vendalore.Doc\\DefaultIcon\\", u"/y/old.ico"));
  ASSERT_TRUE(regWriteString(RegRoot::LocalMachine, u"Software\\Classes\\Vendalore.Doc\\Shell\\Open\\Command\\",
                             u"\"/opt/vd/client\" \"%1\""));

  // The lookup goes from the extension to the class name and from there to the class key. The
  // views are merged entry by entry, not class by class: the icon comes from the user's part, the
  // description and the command from the machine's.
  const TShellClassInfo info = ReadShellClassInfo(u".VDX");  // names are case-insensitive
  EXPECT_EQ(narrow(info.className), "Vendalore.Doc");
  EXPECT_EQ(narrow(info.description), "Vendalore Document");
  EXPECT_EQ(narrow(info.iconEntry), "/x/doc.ico,1");
  EXPECT_TRUE(info.hasOpenCommand);
  EXPECT_EQ(narrow(info.openCommand), "\"/opt/vd/client\" \"%1\"");
  // The entry is returned raw, with ",1" still attached; splitting it is the job of
  // ParseIconLocation.
  EXPECT_EQ(narrow(ReadRegisteredIconEntry(u".vdx")), "/x/doc.ico,1");

  const TShellClassInfo unknown = ReadShellClassInfo(u".nothing");
  EXPECT_TRUE(unknown.className.empty());
  EXPECT_FALSE(unknown.hasOpenCommand);
  EXPECT_TRUE(ReadRegisteredIconEntry(u".nothing").empty());
  EXPECT_FALSE(keyExists(RegRoot::CurrentUser, u"Software\\Classes\\.nothing")) << "reading creates nothing";
}

// The class has no DefaultIcon of its own here, so the search goes on from .vdo to
// Vendalore.Object, to its CLSID and to the DefaultIcon under Classes\CLSID.
TEST_F(ShellClasses, RegisteredIconFallsBackOnTheComClass) {
  ASSERT_TRUE(regWriteString(RegRoot::CurrentUser, u"Software\\Classes\\.vdo\\", u"Vendalore.Object"));
  ASSERT_TRUE(regWriteString(RegRoot::CurrentUser, u"Software\\Classes\\Vendalore.Object\\CLSID\\",
                             u"{11111111-2222-3333-4444-555555555555}"));
  ASSERT_TRUE(regWriteString(RegRoot::CurrentUser,
                             u"Software\\Classes\\CLSID\\{11111111-2222-3333-4444-555555555555}\\DefaultIcon\\",
                             u"/opt/vd/object.ico,0"));
  EXPECT_EQ(narrow(ReadRegisteredIconEntry(u".vdo")), "/opt/vd/object.ico,0");
}

class ScanDirTest : public test::IntegrationSandbox {};

TEST_F(ScanDirTest, FindsByNameIgnoringCaseDepthFirst) {
  const auto tree = root() / "windows";
  writeFile(tree / "a" / "readme.txt", "x");
  writeFile(tree / "b" / "deeper" / "SHIMGVW.DLL", "x");
  writeFile(tree / "c" / "shimgvw.dll", "x");
  std::filesystem::path found;
  ASSERT_TRUE(ScanDir(tree, u"shimgvw.dll", found));
  // Folder c holds a match nearer to the top, but b comes first and is searched to its full depth
  // before c. The path keeps the spelling found on disk, not the one asked for.
  EXPECT_EQ(found, tree / "b" / "deeper" / "SHIMGVW.DLL") << "the first match in a subfolder ends the search";

  writeFile(tree / "Top.TXT", "x");
  ASSERT_TRUE(ScanDir(tree, u"top.txt", found));
  EXPECT_EQ(found, tree / "Top.TXT");

  // The output path may only be written on success. A folder that does not exist counts as not
  // found and must not throw.
  found = "unchanged";
  EXPECT_FALSE(ScanDir(tree, u"missing.dll", found));
  EXPECT_FALSE(ScanDir(tree / "no such folder", u"readme.txt", found));
  EXPECT_EQ(found, "unchanged");
}

TEST_F(ScanDirTest, DoesNotFollowFolderLinks) {
  const auto tree = root() / "looped";
  std::filesystem::create_directories(tree / "sub");
  // The link leads back to the top, so following it would repeat sub/back without end. Asking for
  // a missing name forces a complete scan, which has to finish by itself.
  std::filesystem::create_directory_symlink(tree, tree / "sub" / "back");
  std::filesystem::path found;
  EXPECT_FALSE(ScanDir(tree, u"missing.dll", found));
}

}  // namespace
}  // namespace vd

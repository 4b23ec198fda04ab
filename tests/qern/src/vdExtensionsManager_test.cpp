// The extensions manager: the save-only and invisible lists read from the configuration at every call, the
// parsing of their entries, the default list of program and script types, and opening a received file
// (saved through the save dialog when save-only, opened by the shell otherwise).
#include "qern/src/vdExtensionsManager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "lib/common/configuration.h"
#include "platform/ShellOpen.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

using vd::test::readFile;

// Truncation means that writing over an existing file leaves nothing of its old content, and
// binary mode keeps the bytes exactly as given.
void overwriteFile(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// First in this file: no test before it has written the entry.
TEST(ExtensionsManager, WithoutAnEntryProgramsAndScriptsAreSaveOnly) {
  initializeConfiguration();
  TvdExtensionsManager manager;
  // The spellings are mixed on purpose: the leading dot is optional and case does not matter, so
  // u"EXE" and u".exe" must give the same answer.
  for (const char16_t* extension : {u".exe", u"EXE", u".bat", u"cmd", u".vbs", u".js", u".msi", u".sh", u".ps1",
                                    u".scr", u".lnk", u".desktop", u".jar"}) {
    EXPECT_TRUE(manager.isSaveOnly(extension));
  }
  // The extension must match as a whole: .exe2 is not caught by the default for .exe. An empty
  // extension is not save-only either.
  for (const char16_t* extension : {u".doc", u".pdf", u".txt", u"", u".jpeg", u".exe2"}) {
    EXPECT_FALSE(manager.isSaveOnly(extension));
  }
  EXPECT_FALSE(manager.isInvisible(u".exe"));
}

TEST(ExtensionsManager, EntriesDecideAndChangesTakeEffectAtTheNextCall) {
  initializeConfiguration();
  struct Case {
    const char16_t* entry;
    std::vector<std::u16string> patterns;
    const char* why;
  };
  // The expected lists are compared in order, and the manager returns them sorted:
  // "*.exe;*.bat;*.cmd" comes back as bat, cmd, exe. In "*.a,*.b;*.c" the semicolon is the only
  // separator, so the first part is "*.a,*.b", which is no pattern, and just "*.c" remains.
  const std::vector<Case> cases{
      {u"*.exe;*.bat;*.cmd", {u"*.bat", u"*.cmd", u"*.exe"}, "semicolons"},
      {u"*.exe; *.bat", {u"*.exe"}, "a part that begins with a blank is no pattern"},
      {u"exe;*.b", {u"*.b"}, "a pattern needs its star and dot"},
      {u"*.EXE,*.Bat", {u"*.bat", u"*.exe"}, "commas, lower-cased"},
      {u"*.exe *.bat", {u"*.bat", u"*.exe"}, "blanks"},
      {u"*.a;*.*;*.b", {u"*.*"}, "every extension ends the list"},
      {u"*.a,*.b;*.c", {u"*.c"}, "the semicolon decides for the whole entry"},
      {u"", {}, "an empty entry: nothing is save-only"},
      {u"*.;*;.x", {}, "too short or no star"},
  };
  TvdExtensionsManager manager;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The same manager serves every case, so a list kept from an earlier call would fail the next
    // comparison.
    setConf(kConfExtensionsSaveOnly, c.entry);
    EXPECT_EQ(manager.saveOnlyPatterns(), c.patterns);
  }

  setConf(kConfExtensionsSaveOnly, u"*.exe;*.bat;*.cmd");
  EXPECT_TRUE(manager.isSaveOnly(u".EXE"));
  EXPECT_TRUE(manager.isSaveOnly(u"bat"));
  EXPECT_TRUE(manager.isSaveOnly(u".cmd"));
  EXPECT_FALSE(manager.isSaveOnly(u".sh"));
  // The catch-all covers even a file without an extension, which the default list leaves out.
  setConf(kConfExtensionsSaveOnly, u"*.*");
  EXPECT_TRUE(manager.isSaveOnly(u".doc"));
  EXPECT_TRUE(manager.isSaveOnly(u""));
  // An empty entry differs from a missing one: it switches the default list off, so even .exe may
  // be opened.
  setConf(kConfExtensionsSaveOnly, u"");
  EXPECT_FALSE(manager.isSaveOnly(u".exe"));

  // The save-only entry is still empty here, so TMP carries the invisible flag alone; once *.tmp
  // stands in both entries, the two bits are combined.
  setConf(kConfExtensionsInvisible, u"*.tmp;*.bak");
  EXPECT_EQ(manager.getFlags(u"TMP"), static_cast<unsigned>(TvdExtensionFlag::invisible));
  setConf(kConfExtensionsSaveOnly, u"*.tmp");
  EXPECT_EQ(manager.getFlags(u".tmp"),
            static_cast<unsigned>(TvdExtensionFlag::invisible) | static_cast<unsigned>(TvdExtensionFlag::saveOnly));
  EXPECT_EQ(manager.getFlags(u".doc"), 0u);
}

class ExtensionsOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initializeConfiguration();
    setConf(kConfExtensionsSaveOnly, u"*.exe");
    // The opener outlives the fixture while the lambda holds this, so TearDown must put the
    // previous one back.
    previousOpener_ = platform::setDesktopOpener([this](const std::string& target) {
      opened_.push_back(target);
      return true;
    });
    // The answer is read when the dialog is asked, so a test sets chosen_ before it calls
    // openFile; an empty name stands for a cancelled dialog.
    manager_.setSaveDialog([this](std::u16string_view filter, std::u16string_view proposed) {
      asked_.emplace_back(filter, proposed);
      return chosen_;
    });
  }
  void TearDown() override { platform::setDesktopOpener(previousOpener_); }

  test::TestSandbox sandbox_;
  TvdExtensionsManager manager_;
  platform::DesktopOpener previousOpener_;
  std::vector<std::string> opened_;
  std::vector<std::pair<std::u16string, std::u16string>> asked_;
  std::u16string chosen_;
};

TEST_F(ExtensionsOpenTest, SaveOnlyFilesGoToTheSaveDialogAndAreNeverOpened) {
  const fs::path file = sandbox_.root() / "setup.EXE";
  overwriteFile(file, "MZ program");
  const fs::path target = sandbox_.root() / "saved.exe";
  // The target already exists with other content, so the check below also shows that saving
  // replaces it.
  overwriteFile(target, "old");

  chosen_ = target.u16string();
  EXPECT_TRUE(manager_.openFile(file.u16string()));
  ASSERT_EQ(asked_.size(), 1u);
  // The filter keeps the file's own spelling, *.EXE, although the entry that matched is *.exe.
  EXPECT_EQ(asked_[0].first, u"*.EXE");
  EXPECT_EQ(asked_[0].second, u"setup.EXE");
  EXPECT_EQ(readFile(target), "MZ program");

  chosen_.clear();  // cancelled
  EXPECT_FALSE(manager_.openFile(file.u16string()));
  // Covers both calls: neither a completed save nor a cancelled one falls back to the opener.
  EXPECT_TRUE(opened_.empty());
}

TEST_F(ExtensionsOpenTest, OtherFilesAreOpenedAndMissingFilesIgnored) {
  const fs::path file = sandbox_.root() / "letter.doc";
  overwriteFile(file, "text");
  EXPECT_TRUE(manager_.openFile(file.u16string()));
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_NE(opened_[0].find("letter.doc"), std::string::npos);
  EXPECT_TRUE(asked_.empty());

  // One name is save-only and the other is not, so both paths must give up before the dialog or
  // the opener is reached.
  EXPECT_FALSE(manager_.openFile((sandbox_.root() / "missing.exe").u16string()));
  EXPECT_FALSE(manager_.openFile((sandbox_.root() / "missing.doc").u16string()));
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(opened_.size(), 1u);
}

TEST(ExtensionsManager, OneManagerForTheProcess) { EXPECT_EQ(&getExtensionsManager(), &getExtensionsManager()); }

}  // namespace
}  // namespace vd

/*
 * Checks the desktop integration: where the XDG data and config folders lie, how a command becomes
 * an Exec line, and how desktop entries and default applications are written to files. The tests
 * that touch files create a TestSandbox first, which puts both folders below its own root.
 */
#include "platform/DesktopDefaults.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/TestHelpers.h"
#include "tests/support/TestSandbox.h"

namespace vd::platform {
namespace {

using vd::test::readFile;

TEST(DesktopDefaults, HomesLieInTheSandbox) {
  test::TestSandbox sandbox;
  EXPECT_EQ(xdgDataHome(), sandbox.root() / "xdg" / "data");
  EXPECT_EQ(xdgConfigHome(), sandbox.root() / "xdg" / "config");
}

TEST(DesktopDefaults, ExecLineQuotesOnlyWhatTheDesktopWouldReadOtherwise) {
  struct Case {
    std::vector<std::string> exec;
    std::string line;
    const char* why;
  };
  // Quoting runs in two steps: a"b$c becomes "a\"b\$c" with quotes and escapes, then each
  // backslash is doubled for the file. %u stays a field code, while the percent of 100% is doubled
  // to be read as a character.
  const Case cases[] = {
      {{"/opt/v/VendaloreRun.exe", "%u"}, "/opt/v/VendaloreRun.exe %u", "plain path and a field code"},
      {{"/opt/my v/run", "%u"}, "\"/opt/my v/run\" %u", "a blank needs quotes"},
      {{"/opt/v/run", "100%"}, "/opt/v/run 100%%", "a literal percent is doubled"},
      {{"/opt/v/run", "a\"b$c"},
       "/opt/v/run \"a\\\\\"b\\\\$c\"",
       "quote and dollar escaped inside quotes, then the backslashes for the file's string form"},
      {{"/opt/v/run", ""}, "/opt/v/run \"\"", "an empty argument stays an argument"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktopExecLine(c.exec), c.line) << c.why;
}

TEST(DesktopDefaults, EntryWithLineBreakIsRefused) {
  test::TestSandbox sandbox;
  DesktopEntry entry{"x.desktop", "Name\nExec=/bin/evil", "", {"/bin/true"}, {}, ""};
  EXPECT_FALSE(installDesktopEntry(entry));
  EXPECT_FALSE(std::filesystem::exists(desktopEntryPath("x.desktop")));
  // The name is put right first, so that the next refusal can only come from the argument; the
  // final success shows that the rest of the entry was acceptable.
  entry.name = "X";
  entry.exec = {"/bin/true", "a\nb"};
  EXPECT_FALSE(installDesktopEntry(entry));
  entry.exec = {"/bin/true"};
  EXPECT_TRUE(installDesktopEntry(entry));
}

TEST(DesktopDefaults, DefaultsKeepTheRestOfTheFile) {
  test::TestSandbox sandbox;
  const auto list = xdgConfigHome() / "mimeapps.list";
  std::filesystem::create_directories(list.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the calls below read a
  // complete file.
  std::ofstream(list) << "# the user's file\n"
                         "[Default Applications]\n"
                         "text/html=firefox.desktop\n"
                         "message/rfc822=thunderbird.desktop\n"
                         "\n"
                         "[Removed Associations]\n"
                         "image/png=gimp.desktop;\n";
  EXPECT_EQ(defaultApplication("message/rfc822"), "thunderbird.desktop");
  EXPECT_EQ(defaultApplication("x-scheme-handler/mailto"), "");

  ASSERT_TRUE(setDefaultApplication("message/rfc822", "vendalore-mail.desktop"));
  ASSERT_TRUE(setDefaultApplication("x-scheme-handler/mailto", "vendalore-mail.desktop"));
  ASSERT_TRUE(setDefaultApplication("x-scheme-handler/mailto", "vendalore-mail.desktop")) << "twice: no duplicate";
  EXPECT_EQ(defaultApplication("message/rfc822"), "vendalore-mail.desktop");
  EXPECT_EQ(defaultApplication("x-scheme-handler/mailto"), "vendalore-mail.desktop");
  // The whole file is compared to show what stays: the comment, the blank line and the other
  // section. The new application goes in front of the old one, which remains as second choice, and
  // a new key goes at the end of its section.
  EXPECT_EQ(readFile(list),
            "# the user's file\n"
            "[Default Applications]\n"
            "text/html=firefox.desktop\n"
            "message/rfc822=vendalore-mail.desktop;thunderbird.desktop;\n"
            "x-scheme-handler/mailto=vendalore-mail.desktop;\n"
            "\n"
            "[Removed Associations]\n"
            "image/png=gimp.desktop;\n"
            "\n"
            "[Added Associations]\n"
            "message/rfc822=vendalore-mail.desktop;\n"
            "x-scheme-handler/mailto=vendalore-mail.desktop;\n");
}

TEST(DesktopDefaults, NamesThatWouldBreakTheFileAreRefused) {
  test::TestSandbox sandbox;
  // Each of these characters has a meaning in the file: a semicolon separates applications, an
  // equals sign ends the key and a line break could start a new section. The refusals leave no
  // file behind.
  EXPECT_FALSE(setDefaultApplication("message/rfc822", "a;b.desktop"));
  EXPECT_FALSE(setDefaultApplication("message/rfc822\n[x]", "a.desktop"));
  EXPECT_FALSE(setDefaultApplication("a=b", "a.desktop"));
  EXPECT_FALSE(std::filesystem::exists(xdgConfigHome() / "mimeapps.list"));
}

}  // namespace
}  // namespace vd::platform

/*
 * Installs the mail client's registry entries in a sandbox and reads them back, then checks what
 * the desktop is told about the default mail program. The fixture prepares a run program that
 * exists and can be executed, and install() fixes every argument but the registry root, so the
 * tests differ in the root and in what was there before. Some entries go to the chosen root and
 * others to the machine root whatever the choice, which several tests rely on.
 */
#include "lib/integration/RegMailClient.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "lib/integration/sysintCommon.h"
#include "platform/DesktopDefaults.h"
#include "platform/ProgramStart.h"
#include "tests/lib/integration/IntegrationSandbox.h"

namespace vd {
namespace {

using platform::RegRoot;

constexpr std::u16string_view kClient = u"Software\\Clients\\Mail\\Vendalore";
constexpr std::u16string_view kChoice =
    u"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\mailto\\UserChoice";

class MailClient : public test::IntegrationSandbox {
 protected:
  void SetUp() override {
    IntegrationSandbox::SetUp();
    runProgram_ = RunProgramFileName();
    // The run program must exist for the desktop to offer it.
    writeFile(std::filesystem::path(runProgram_), "#!/bin/sh\n");
    // The add option sets the owner's execute bit and keeps the permissions the file already has.
    std::filesystem::permissions(std::filesystem::path(runProgram_), std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    client_ = installerFolder() + u"Vendalore.exe";
  }
  bool install(RegRoot root) {
    return InstallMailClient(root, runProgram_, u"%1", u"Vendalore", u"@" + client_ + u",-1", client_, 0);
  }
  std::u16string runProgram_, client_;
};

TEST_F(MailClient, EntriesAsTheInstallerWritesThem) {
  EXPECT_TRUE(install(RegRoot::LocalMachine));
  const std::u16string key(kClient);
  const std::u16string icon = client_ + u", 0";
  // Each row pairs a key and value name with the expected text. The empty fourth string only gives
  // both pairs the same type.
  const std::pair<std::u16string, std::u16string> expected[][2] = {
      {{key, u""}, {u"Vendalore", u""}},
      {{key, u"LocalizedString"}, {u"@" + client_ + u",-1", u""}},
      {{key, u"DllPath"}, {installerFolder() + u"dlls/vdMSOfficeCOMAddIn.dll", u""}},
      {{key + u"\\DefaultIcon", u""}, {icon, u""}},
      {{key + u"\\Protocols\\Mailto", u""}, {u"URL:MailTo Protocol", u""}},
      {{key + u"\\Protocols\\Mailto", u"URL Protocol"}, {u"", u""}},
      {{key + u"\\Protocols\\Mailto\\DefaultIcon", u""}, {icon, u""}},
      {{key + u"\\Protocols\\Mailto\\shell\\open\\command", u""}, {runProgram_ + u" %1", u""}},
      {{key + u"\\shell\\open\\command", u""}, {runProgram_ + u" /mail", u""}},
  };
  for (const auto& entry : expected)
    EXPECT_EQ(stringValue(RegRoot::LocalMachine, entry[0].first, entry[0].second), entry[1].first)
        << test::narrow(entry[0].first) << " " << test::narrow(entry[0].second);
  platform::RegValue flags;
  // The value is binary, so it is read raw with its type instead of through stringValue().
  createKey(RegRoot::LocalMachine, key + u"\\Protocols\\Mailto").queryValue(u"EditFlags", flags);
  EXPECT_EQ(flags.type, platform::RegType::Binary);
  EXPECT_EQ(flags.data, (std::vector<uint8_t>{2, 0, 0, 0})) << "exactly four bytes";
}

// With the per-user root the client's name goes to the user's hive, while the localized name still
// goes to the machine's. The machine key therefore exists but has no default value.
TEST_F(MailClient, PerUserRootKeepsTheMachineEntries) {
  EXPECT_TRUE(install(RegRoot::CurrentUser));
  EXPECT_EQ(stringValue(RegRoot::CurrentUser, kClient, u""), u"Vendalore");
  EXPECT_EQ(stringValue(RegRoot::LocalMachine, kClient, u"LocalizedString"), u"@" + client_ + u",-1");
  EXPECT_FALSE(stringValue(RegRoot::LocalMachine, kClient, u""));
}

TEST_F(MailClient, RefusedMachineWritesFailButTheRestIsWritten) {
  platform::setMachineHiveReadOnly(true);
  // The result reports the refused machine writes, yet the call must not stop at the first of
  // them: the user's command and the desktop default are still set.
  EXPECT_FALSE(install(RegRoot::CurrentUser));
  EXPECT_EQ(stringValue(RegRoot::CurrentUser, std::u16string(kClient) + u"\\shell\\open\\command", u""),
            runProgram_ + u" /mail");
  EXPECT_EQ(platform::defaultApplication("x-scheme-handler/mailto"), "vendalore-mail.desktop");
}

TEST_F(MailClient, UserChoiceOfMailtoIsKeptAside) {
  createKey(RegRoot::LocalMachine, kChoice).writeString(u"Progid", u"Thunderbird.Url.mailto");
  install(RegRoot::LocalMachine);
  EXPECT_EQ(stringValue(RegRoot::LocalMachine, kChoice, u"bak.Progid"), u"Thunderbird.Url.mailto");
  // The choice is moved, not copied: once it is under "bak.Progid" the original value has to be
  // gone.
  EXPECT_FALSE(stringValue(RegRoot::LocalMachine, kChoice, u"Progid"));

  // The second half uses the other hive, so the backup made above cannot satisfy or spoil it.
  createKey(RegRoot::CurrentUser, kChoice).writeString(u"Progid", u"");
  install(RegRoot::CurrentUser);
  EXPECT_FALSE(stringValue(RegRoot::CurrentUser, kChoice, u"bak.Progid")) << "an empty choice is left alone";
}

// The three stages build on each other: no entry gives an empty name, a machine entry is found,
// and a user entry then wins while the machine entry is still there.
TEST_F(MailClient, DefaultMailProgramPerUserBeforeMachine) {
  EXPECT_EQ(GetDefaultMailClient(), u"");
  createKey(RegRoot::LocalMachine, u"Software\\Clients\\Mail").writeString(u"", u"Microsoft Outlook");
  EXPECT_EQ(GetDefaultMailClient(), u"Microsoft Outlook");
  createKey(RegRoot::CurrentUser, u"Software\\Clients\\Mail").writeString(u"", u"Vendalore");
  EXPECT_EQ(GetDefaultMailClient(), u"Vendalore");
}

TEST_F(MailClient, DesktopOffersTheClient) {
  const auto list = platform::xdgConfigHome() / "mimeapps.list";
  // Only message/rfc822 has a default beforehand, so it is the one with something to keep.
  writeFile(list, "[Default Applications]\nmessage/rfc822=thunderbird.desktop\n");
  EXPECT_TRUE(install(RegRoot::LocalMachine));
  const std::string entry = readFile(platform::desktopEntryPath("vendalore-mail.desktop"));
  // The desktop entry has %u, its own placeholder for one URL, although install() passes %1 for
  // the registry command.
  EXPECT_NE(entry.find("Exec=" + test::narrow(runProgram_) + " %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/mailto;message/rfc822;\n"), std::string::npos) << entry;
  EXPECT_EQ(platform::defaultApplication("message/rfc822"), "vendalore-mail.desktop");
  EXPECT_EQ(platform::defaultApplication("x-scheme-handler/mailto"), "vendalore-mail.desktop");
  // The old default is kept in the user's hive even though the machine root was chosen.
  EXPECT_EQ(stringValue(RegRoot::CurrentUser, u"SOFTWARE\\Vendalore\\Uninstall\\DesktopDefaults", u"message/rfc822"),
            u"thunderbird.desktop")
      << "the previous default is kept";
  // By now the client itself is the default. Saving that again would lose the program to go back
  // to.
  EXPECT_TRUE(install(RegRoot::LocalMachine));
  EXPECT_EQ(stringValue(RegRoot::CurrentUser, u"SOFTWARE\\Vendalore\\Uninstall\\DesktopDefaults", u"message/rfc822"),
            u"thunderbird.desktop")
      << "a second start does not overwrite it with the client itself";
}

// What the desktop's own tool answers, asked with the sandbox's homes and no system folders.
std::string xdgMimeDefault(const std::filesystem::path& tool, const std::string& type) {
  // env -i drops the test's own environment, and the home and system folders point to a path that
  // does not exist. An answer can then come only from the sandbox's two folders. PATH stays
  // because the tool needs other programs.
  std::string command = "env -i PATH=/usr/bin:/bin HOME=/nonexistent XDG_DATA_HOME='" +
                        platform::xdgDataHome().string() + "' XDG_CONFIG_HOME='" + platform::xdgConfigHome().string() +
                        "' XDG_DATA_DIRS=/nonexistent XDG_CONFIG_DIRS=/nonexistent '" + tool.string() +
                        "' query default " + type;
  std::string output;
  // If the command cannot be started the result is empty, the same as for a type without a
  // default.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
  }
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
}

TEST_F(MailClient, XdgMimeNamesTheClient) {
  const std::filesystem::path tool = platform::findProgramInPath("xdg-mime");
  if (tool.empty()) GTEST_SKIP() << "xdg-mime is not installed (Debian package xdg-utils)";
  // The empty answer beforehand shows that the later ones come from the installation and not from
  // the machine running the test.
  EXPECT_EQ(xdgMimeDefault(tool, "message/rfc822"), "");
  ASSERT_TRUE(install(RegRoot::LocalMachine));
  EXPECT_EQ(xdgMimeDefault(tool, "message/rfc822"), "vendalore-mail.desktop");
  EXPECT_EQ(xdgMimeDefault(tool, "x-scheme-handler/mailto"), "vendalore-mail.desktop");
}

}  // namespace
}  // namespace vd

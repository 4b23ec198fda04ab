// The command line: every switch and word with its meaning, the values, "/lang=", "/packages=" and the
// "/quick=" hand-over.
#include "installer/InstallerCommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vd {
namespace {

// Parses with a reader that only notes the "/quick=" files, or drops them when no vector is given,
// so no test here stores a connection. The reader must be set before parse, which hands the files
// over while it runs.
TInstallerCommandLine parsed(const std::vector<std::string>& arguments,
                             std::vector<std::string>* quickFiles = nullptr) {
  TInstallerCommandLine commandLine;
  commandLine.setQuickReader([quickFiles](const std::string& file) {
    if (quickFiles) quickFiles->push_back(file);
  });
  commandLine.parse(arguments);
  return commandLine;
}

TEST(InstallerCommandLine, EverySwitchSetsItsFlag) {
  struct Case {
    std::vector<std::string> arguments;
    // A pointer to member lets each row name the flag it expects, and the loops below read it with
    // flags.*c.flag.
    bool TInstallerFlags::*flag;
    const char* why;
  };
  const Case cases[] = {
      {{"/demo"}, &TInstallerFlags::demo, "demo mode"},
      {{"/DEBUG"}, &TInstallerFlags::debug, "words ignore case"},
      {{"/register"}, &TInstallerFlags::registration, "registration mode"},
      {{"/register"}, &TInstallerFlags::background, "registration implies background"},
      {{"/forcewmf"}, &TInstallerFlags::forceWmf, "media setups needed"},
      {{"/forceflash"}, &TInstallerFlags::forceFlash, "Flash setups needed"},
      {{"/forceversion"}, &TInstallerFlags::forceVersion, "remove the client first"},
      {{"/forcereboot"}, &TInstallerFlags::forceReboot, "restart Windows at the end"},
      {{"background"}, &TInstallerFlags::background, "background mode"},
      {{"Update"}, &TInstallerFlags::update, "update mode"},
      {{"continue"}, &TInstallerFlags::continueRun, "install what was downloaded"},
      {{"update=yes"}, &TInstallerFlags::update, "a word also counts in the form word=value"},
  };
  for (const Case& c : cases) {
    const TInstallerFlags flags = parsed(c.arguments).flags();
    EXPECT_TRUE(flags.*c.flag) << c.why;
  }
  // Each argument resembles a known one without being it: "/demonstration" begins with "/demo",
  // "updates" with "update". All the flags from the table must stay off, so a comparison by prefix
  // would fail here.
  const TInstallerFlags none = parsed({"host=x", "/demonstration", "updates", "backgroundx"}).flags();
  for (const Case& c : cases) EXPECT_FALSE(none.*c.flag) << "no prefix matches: " << c.why;
}

TEST(InstallerCommandLine, ValuesComeFromTheFirstArgumentWithTheirName) {
  // "HOST=srv1" stands before "host=srv2", so the expected "srv1" shows both that names ignore
  // case and that the first match wins.
  const TInstallerCommandLine commandLine =
      parsed({"update", "HOST=srv1", "host=srv2", "port=7112", "db=", "sender=C:\\V\\Vendalore.exe",
              "param=/open `a b` /x", "/partner=Acme"});
  EXPECT_EQ(commandLine.value("host"), "srv1");
  EXPECT_EQ(commandLine.value("port"), "7112");
  // A value given as empty is "" while one not given is nullopt; value keeps the two apart, and
  // valueOr falls back for the empty one too.
  EXPECT_EQ(commandLine.value("db"), "");
  EXPECT_EQ(commandLine.value("user"), std::nullopt);
  // An empty or missing value keeps the company's own.
  EXPECT_EQ(commandLine.valueOr("db", "acme"), "acme");
  EXPECT_EQ(commandLine.valueOr("port", "443"), "7112");
  EXPECT_EQ(commandLine.clientPath(), "C:\\V\\Vendalore.exe");
  // Back-quotes in "param=" become double quotes, so a quoted parameter can be passed on inside a
  // single argument.
  EXPECT_EQ(commandLine.clientParameters(), "/open \"a b\" /x");
  EXPECT_EQ(commandLine.value("/partner"), "Acme");
  // With no "sender=" the client path falls back to the plain program name.
  EXPECT_EQ(parsed({}).clientPath(), "Vendalore.exe");
  EXPECT_EQ(parsed({}).clientParameters(), "");
}

TEST(InstallerCommandLine, LanguagePackagesAndQuickAreTakenOutOfTheArguments) {
  std::vector<std::string> quick;
  const TInstallerCommandLine commandLine =
      parsed({"/quick=C:\\setup.exe", "update", "/LANG=1031", "/Packages=client|lang", "background"}, &quick);
  EXPECT_EQ(quick, std::vector<std::string>{"C:\\setup.exe"});
  // Only the three prefixed arguments are removed; the other words keep their order.
  EXPECT_EQ(commandLine.arguments(), (std::vector<std::string>{"update", "background"}));
  EXPECT_EQ(commandLine.languageId(), 1031);
  // Holds only because "background" is among the arguments as well; the package list alone does
  // not switch the mode on.
  EXPECT_TRUE(commandLine.isPreferedPackagesMode());
}

TEST(InstallerCommandLine, LanguageIds) {
  struct Case {
    std::vector<std::string> arguments;
    int id;
  };
  // No "/lang=" gives 0, and text that is not wholly a number gives -1, as does 99999999999, which
  // does not fit a 32-bit int. A sign is accepted. Of two "/lang=" arguments the last wins, unlike
  // the named values, where the first does.
  const Case cases[] = {
      {{}, 0}, {{"/lang=1033"}, 1033}, {{"/lang=+1049"}, 1049}, {{"/lang=-5"}, -5}, {{"/lang=english"}, -1},
      {{"/lang="}, -1}, {{"/lang=12x"}, -1}, {{"/lang=99999999999"}, -1}, {{"/lang=1033", "/lang=1031"}, 1031},
  };
  for (const Case& c : cases) {
    // The message shows the last argument; the row without arguments needs the check, since back()
    // on an empty vector is undefined.
    EXPECT_EQ(parsed(c.arguments).languageId(), c.id) << (c.arguments.empty() ? "" : c.arguments.back());
  }
}

TEST(InstallerCommandLine, PreferredPackages) {
  struct Case {
    const char* text;
    std::vector<std::string> preferred;
    std::vector<std::string> notPreferred;
  };
  // "LANG" against "lang" shows that identifiers ignore case, and the empty identifier is not
  // preferred while a list exists.
  const Case cases[] = {
      {"client|lang", {"client", "LANG"}, {"other", ""}},
      {"client||lang|", {"client", "lang"}, {"lang|", ""}},  // a trailing "|" leaves no "lang|" behind
      {"|", {"anything"}, {}},                              // no identifier: no list, everything is preferred
  };
  for (const Case& c : cases) {
    // "background" is added because the preferred packages mode needs it.
    TInstallerCommandLine commandLine = parsed({std::string("/packages=") + c.text, "background"});
    for (const std::string& id : c.preferred) EXPECT_TRUE(commandLine.isPreferedPackage(id)) << c.text << " " << id;
    for (const std::string& id : c.notPreferred) EXPECT_FALSE(commandLine.isPreferedPackage(id)) << c.text << " " << id;
  }
  // A text of separators only yields no identifiers and so counts as no list at all.
  EXPECT_FALSE(parsed({"/packages=|"}).hasPreferedPackages());

  // Without background mode the list exists but the mode is off; leaving background mode ends it too.
  TInstallerCommandLine foreground = parsed({"/packages=client"});
  EXPECT_TRUE(foreground.hasPreferedPackages());
  EXPECT_FALSE(foreground.isPreferedPackagesMode());
  // There is no "background" word here: "/register" implies background mode, and that is enough to
  // switch the package mode on.
  TInstallerCommandLine background = parsed({"/packages=client", "/register"});
  EXPECT_TRUE(background.isPreferedPackagesMode());
  background.setBackgroundMode(false);
  EXPECT_FALSE(background.isPreferedPackagesMode());
}

}  // namespace
TEST(InstallerCommandLine, FirstUnknownArgumentNamesWhatIsNoWordOfTheInstaller) {
  struct Case {
    std::vector<std::string> arguments;
    // nullopt means that all the arguments are known. It must stay distinct from an empty string,
    // which is the answer when the unknown argument is itself empty.
    std::optional<std::string> unknown;
    const char* why;
  };
  // The form matters as much as the word: "host" alone is unknown because a value needs its "=",
  // while "update" is known both alone and as "update=1". The name before "=" must match in full,
  // so "hostname=x" is not taken for "host". With several arguments the first unknown one is
  // answered, even if known ones follow it.
  const Case cases[] = {
      {{"update", "background", "host=h", "port=443", "db=d", "sender=Vendalore.exe", "param=/a `b`"},
       std::nullopt,
       "what the client starts the installer with"},
      {{"continue", "cafile=ca.pem", "/quick=x.exe", "/lang=1031", "/packages=a|b", "/partner="},
       std::nullopt,
       "values, the prefixes the parse takes out, an empty partner"},
      {{"/DEMO", "/Debug", "/register", "/forcewmf", "/forceflash", "/forceversion", "/forcereboot"},
       std::nullopt,
       "switches ignore case"},
      {{"-NoOutlook", "/nooutlook"}, std::nullopt, "the library registration's switch in both forms"},
      {{"update=1"}, std::nullopt, "a word in the form word=value, as the lookups take it"},
      {{"update", "upate"}, "upate", "a mistyped word"},
      {{"--bogus", "update"}, "--bogus", "the first unknown argument is named"},
      {{"host"}, "host", "a value name without its value"},
      {{"hostname=x"}, "hostname=x", "a longer name that starts with a value's name"},
      {{""}, "", "an empty argument"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(firstUnknownArgument(c.arguments), c.unknown) << c.why;
  }
}

}  // namespace vd

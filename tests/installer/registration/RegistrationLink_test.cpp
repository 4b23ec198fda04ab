// The link between the installer and the registration wizard: the routines reach a linked wizard only, and
// the ten operations do on the installer what the wizard relies on.
#include "installer/registration/RegistrationLink.h"

#include <gtest/gtest.h>

#include "installer/InstallPackages.h"
#include "installer/InstallerCommandLine.h"

namespace vd {
namespace {

// Records what reaches the wizard.
class TWizardSpy : public IRegistrationWizard {
 public:
  void flashReady() override { calls.push_back("flashReady"); }
  void soundReady() override { calls.push_back("soundReady"); }
  // The length of the text is recorded in place of the text, so "Installation done" shows up as
  // 17.
  void showProgress(int index, int count, int position, int total, std::u16string_view text, bool done) override {
    calls.push_back("showProgress " + std::to_string(index) + " " + std::to_string(count) + " " +
                    std::to_string(position) + " " + std::to_string(total) + " " + std::to_string(text.size()) +
                    (done ? " done" : ""));
  }
  // The four values are joined without blanks. "1001" therefore reads as visible, tag 0, no
  // attention, highlighted.
  void showStatus(bool visible, std::u16string_view, int tag, bool attention, bool highlight) override {
    calls.push_back("showStatus " + std::to_string(visible) + std::to_string(tag) + std::to_string(attention) +
                    std::to_string(highlight));
  }
  // Enabling one language only lets a test tell the wizard's answer from a constant one given by
  // the link.
  bool isLanguageEnabled(int locale) override { return locale == 1031; }
  void languageChanged(int locale) override { calls.push_back("languageChanged " + std::to_string(locale)); }
  void setPartnerName(std::string_view name) override { calls.push_back("partner " + std::string(name)); }
  void setForceReboot() override { calls.push_back("forceReboot"); }
  std::vector<std::string> calls;
};

// Records what the link asks of the installer.
class THostSpy : public IRegistrationLinkHost {
 public:
  bool tlsAvailable() override { return tls; }
  void startRegistrationRun() override { calls.push_back("run"); }
  void endRegistration() override { calls.push_back("end"); }
  void switchLanguage(int locale) override { calls.push_back("language " + std::to_string(locale)); }
  void startClient(std::string_view extra) override { calls.push_back("client " + std::string(extra)); }
  void restartWindows() override { calls.push_back("restart"); }
  bool tls = true;
  std::vector<std::string> calls;
};

// Only the Windows Media probe varies; the others are fixed so that the result does not depend on
// the computer running the test.
TMediaNeeds media(bool wmfLoadable) {
  TMediaNeeds::TProbes probes;
  probes.windowsMediaLoadable = [wmfLoadable] { return wmfLoadable; };
  probes.flashInstalled = [] { return true; };
  probes.isWin2K = [] { return false; };
  probes.isWinNT = [] { return true; };
  return TMediaNeeds(probes);
}

class RegistrationLinkTest : public testing::Test {
 protected:
  RegistrationLinkTest() : media_(media(true)), link_(commandLine_, host_, media_) {}
  void parse(const std::vector<std::string>& arguments) {
    commandLine_.setQuickReader({});
    commandLine_.parse(arguments);
  }
  // link_ is built from the three members before it and so has to be declared after them. It
  // refers to commandLine_ and host_ rather than copying them: tests call parse() or change
  // host_.tls after construction, and the link sees the change.
  TInstallerCommandLine commandLine_;
  THostSpy host_;
  TMediaNeeds media_;
  TRegistrationLink link_;
  TWizardSpy wizard_;
};

TEST_F(RegistrationLinkTest, WithoutAWizardTheRoutinesChangeNothing) {
  link_.notifyFlashReady();
  link_.notifySoundReady();
  link_.showProgress(1, 2, 3, 4, u"x", false);
  link_.showStatus(true, u"x", 1, true, true);
  link_.languageChanged(1031);
  link_.setPartnerName("Acme");
  link_.setForceReboot();
  // The spy would say yes to 1031, so this false is the link's own answer when no wizard is
  // attached.
  EXPECT_FALSE(link_.isLanguageEnabled(1031));
  EXPECT_TRUE(wizard_.calls.empty());
  EXPECT_TRUE(host_.calls.empty());
}

TEST_F(RegistrationLinkTest, ALinkedWizardGetsEveryRoutineInOrder) {
  link_.attachWizard(&wizard_);
  link_.notifyFlashReady();
  link_.notifySoundReady();
  link_.showProgress(-1, 0, 0, 0, u"Installation done", true);
  link_.showStatus(true, u"Starting download...", 0, false, true);
  link_.languageChanged(1031);
  link_.setPartnerName("Acme");
  link_.setForceReboot();
  EXPECT_TRUE(link_.isLanguageEnabled(1031));
  EXPECT_FALSE(link_.isLanguageEnabled(1049));
  EXPECT_EQ(wizard_.calls,
            (std::vector<std::string>{"flashReady", "soundReady", "showProgress -1 0 0 0 17 done", "showStatus 1001",
                                      "languageChanged 1031", "partner Acme", "forceReboot"}));
  // After detaching, the count stays at the seven calls listed above, so setForceReboot no longer
  // reaches the spy.
  link_.detachWizard();
  link_.setForceReboot();
  EXPECT_EQ(wizard_.calls.size(), 7u);
}

TEST_F(RegistrationLinkTest, TheTenOperations) {
  // The switch is given in upper case and asked for in lower case below, so the lookup has to
  // ignore case.
  parse({"/register", "/FORCEREBOOT", "/lang=1031"});
  link_.attachWizard(&wizard_);
  // 1: switches of the command line.
  EXPECT_TRUE(link_.hasParameter("/forcereboot"));
  EXPECT_FALSE(link_.hasParameter("/demo"));
  // 2: the first call starts the run, later ones renew the server only; the user is not used.
  link_.startDownload(u"reg.example", u"443", u"acme", u"alice");
  // Host, port and database are replaced by the second call, but no further run is requested from
  // the installer.
  link_.startDownload(u"other.example", u"7113", u"beta", u"bob");
  EXPECT_EQ(link_.host(), "other.example");
  EXPECT_EQ(link_.port(), "7113");
  EXPECT_EQ(link_.database(), "beta");
  EXPECT_TRUE(link_.connectionSet());
  // 3: tag 1 tries again, other tags do nothing.
  link_.statusClicked(0);
  link_.statusClicked(2);
  // This click causes the second "run" in the list at the end; the first came from the first
  // startDownload. Tags 0 and 2 add nothing.
  link_.statusClicked(TRegistrationLink::kRetryTag);
  // 5, 6, 7.
  link_.setLanguage(1049);
  // Still 1031 although 1049 was just set: the value comes from /lang= on the command line, not
  // from the language switched to later.
  EXPECT_EQ(link_.installerFlag(), 1031);
  link_.wizardShown();
  // 8, 9.
  link_.startClient(u"/loginmutex=abc");
  link_.restartWindows();
  // 10: the Windows Media runtime is present here.
  EXPECT_FALSE(link_.needsMediaSetup());
  // 4: the installer ends and the link forgets the wizard.
  link_.wizardClosed();
  EXPECT_EQ(link_.wizard(), nullptr);
  // The exact list also shows what stays away from the installer: wizardShown, the ignored tags
  // and the second startDownload leave no entry.
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"run", "run", "language 1049", "client /loginmutex=abc", "restart",
                                                   "end"}));
  EXPECT_TRUE(wizard_.calls.empty()) << "the operations themselves tell the wizard nothing";
}

TEST_F(RegistrationLinkTest, WithoutTlsThePlainPortIsUsed) {
  // Changed after the link was built, so TLS has to be queried when the download starts. The 443
  // passed in is then replaced by 7111, whereas with TLS the given port is kept.
  host_.tls = false;
  link_.startDownload(u"reg.example", u"443", u"acme", u"");
  EXPECT_EQ(link_.port(), "7111");
}

TEST_F(RegistrationLinkTest, MediaSetupAndLanguageIdDefaults) {
  const TMediaNeeds missing = media(false);
  // A second link over the same command line, which was never parsed here, so the language falls
  // back to 0. Only the media probes differ from the fixture's link.
  TRegistrationLink link(commandLine_, host_, missing);
  EXPECT_TRUE(link.needsMediaSetup());
  EXPECT_EQ(link.installerFlag(), 0) << "no /lang=";
}

}  // namespace
}  // namespace vd

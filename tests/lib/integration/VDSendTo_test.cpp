/*
 * Runs the registration and removal of the Office add-in against an Office kept in memory and the
 * sandbox registry. The fixture installs a FakeOffice; the code under test connects through it,
 * gets an application and from that a command bar, and both work directly on the FakeOffice's
 * lists and flags. The tests then compare the registry, the state of the bars and the logged order
 * of calls. The small helpers for names, tags and processes are tested first, without the fixture.
 */
#include "lib/integration/VDSendTo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "lib/integration/sysintCommon.h"
#include "platform/NotDoneRequests.h"
#include "platform/Processes.h"
#include "tests/lib/integration/IntegrationSandbox.h"

namespace vd {
namespace {

using platform::RegRoot;

// Office as automation shows it: two applications, each with a "Send To" bar of tagged controls, running
// or not; what the registration did is logged.
class FakeOffice : public IOfficeAutomation {
 public:
  struct Control {
    std::u16string tag;
    bool enabled = true;
  };
  // Index 0 is Word and 1 is Excel, here, in bars and in connect; the numbers must agree with
  // getOfficeApplIndex.
  bool running[2] = {false, false};
  std::vector<Control> bars[2];
  std::vector<std::string> log;

  std::shared_ptr<IOfficeApplication> connect(int index) override;
  bool isRunning(std::u16string_view program) override {
    return running[program == u"WINWORD.EXE" ? 0 : program == u"EXCEL.EXE" ? 1 : -1];
  }
  static std::string name(int index) { return index == 0 ? "Word" : "Excel"; }
};

// Works on the FakeOffice's own list through a reference, so changes show up in the test at once
// and the bar must not outlive the office. Positions count from 1, as in Office collections; at()
// throws for 0 or for a position past the end.
class FakeBar : public IOfficeCommandBar {
 public:
  explicit FakeBar(std::vector<FakeOffice::Control>& controls) : controls_(controls) {}
  int count() override { return static_cast<int>(controls_.size()); }
  std::u16string tag(int position) override { return controls_.at(position - 1).tag; }
  void setEnabled(int position, bool enabled) override { controls_.at(position - 1).enabled = enabled; }

 private:
  std::vector<FakeOffice::Control>& controls_;
};

class FakeApplication : public IOfficeApplication {
 public:
  FakeApplication(FakeOffice& office, int index) : office_(office), index_(index) {}
  std::shared_ptr<IOfficeCommandBar> commandBar(std::u16string_view name) override {
    if (name != u"Send To") return nullptr;
    return std::make_shared<FakeBar>(office_.bars[index_]);
  }
  // Removes at most one control per call and reports whether it did, so a caller can repeat the
  // call until it gets false. Erasing invalidates the iterator, hence the immediate return.
  bool deleteControl(int type, std::u16string_view tag) override {
    auto& bar = office_.bars[index_];
    for (auto it = bar.begin(); it != bar.end(); ++it)
      if (type == 1 && it->tag == tag) {
        office_.log.push_back("delete " + test::narrow(tag) + " in " + FakeOffice::name(index_));
        bar.erase(it);
        return true;
      }
    return false;
  }
  // The bar is left as it is, so tests can still check the button states after the application has
  // quit.
  void quit() override {
    office_.running[index_] = false;
    office_.log.push_back("quit " + FakeOffice::name(index_));
  }

 private:
  FakeOffice& office_;
  int index_;
};

// Defined after FakeApplication because it creates one. The log line has to come before the flag
// is set: "(started)" is added only when the application was not yet running.
std::shared_ptr<IOfficeApplication> FakeOffice::connect(int index) {
  log.push_back("connect " + name(index) + (running[index] ? "" : " (started)"));
  running[index] = true;
  return std::make_shared<FakeApplication>(*this, index);
}

// One foreign button, one with the old tag in braces, and two that IsVendaloresTag accepts.
// Switching off everything but the product's own buttons therefore gives off, on, off, on.
const std::vector<FakeOffice::Control> kSendToBar = {
    {u"MailRecipient"}, {u"Vendalore.SendToMessage"}, {u"{Vendalore.SendTo}"}, {u"Vendalore.SendToProductionTask"}};

class SendToAddIn : public test::IntegrationSandbox {
 protected:
  void SetUp() override {
    IntegrationSandbox::SetUp();
    office_ = std::make_shared<FakeOffice>();
    office_->bars[0] = office_->bars[1] = kSendToBar;
    setOfficeAutomation(office_);
    setInstallerFileName(u"VendaloreInstall.exe");
  }
  // The automation and the installer name are set through free functions and would carry over into
  // later tests, so both are put back before the sandbox goes.
  void TearDown() override {
    setOfficeAutomation(nullptr);
    setInstallerFileName(u"");
    IntegrationSandbox::TearDown();
  }
  // Writes the key's unnamed value. The name decides the course of registration: with Microsoft
  // Outlook the Office buttons stay on, with Vendalore they are switched off.
  static void setDefaultMailProgram(std::u16string_view name) {
    createKey(RegRoot::CurrentUser, u"Software\\Clients\\Mail").writeString(u"", name);
  }
  static std::vector<bool> enabledStates(const std::vector<FakeOffice::Control>& bar) {
    std::vector<bool> states;
    for (const auto& control : bar) states.push_back(control.enabled);
    return states;
  }
  std::shared_ptr<FakeOffice> office_;
};

TEST(SendToNames, TagsApplicationsAndPaths) {
  EXPECT_TRUE(IsVendaloresTag("vendalore.sendtomessage")) << "case is ignored";
  EXPECT_TRUE(IsVendaloresTag("Vendalore.SendToProductionTask"));
  EXPECT_FALSE(IsVendaloresTag("{Vendalore.SendTo}")) << "the old single button is not one of them";
  EXPECT_FALSE(IsVendaloresTag(""));
  EXPECT_EQ(getOfficeApplIndex(u"word"), 0);
  EXPECT_EQ(getOfficeApplIndex(u"EXCEL"), 1);
  EXPECT_EQ(getOfficeApplIndex(u"PowerPoint"), -1);
  EXPECT_EQ(getOfficeApplRegPath(u"Word"),
            u"\\Software\\Microsoft\\Office\\Word\\Addins\\vdMSOfficeCOMAddIn.DTExtensibility2");
  // A null bar is a real case: commandBar returns one for a name it does not know.
  DisableAll(nullptr);  // nothing happens without a bar
}

TEST(SendToNames, FindProcessByNameOrWholePath) {
  // The test's own process is the one program certain to be running, so its path serves as the
  // name to find. With true the whole path must match; with false any folder in front of the name
  // is ignored.
  const std::filesystem::path self = platform::processExecutable(static_cast<int>(getpid()));
  EXPECT_TRUE(FindProcess(self.filename().u16string(), false));
  EXPECT_TRUE(FindProcess(self.u16string(), true));
  EXPECT_FALSE(FindProcess(self.filename().u16string(), true)) << "a whole path is compared whole";
  EXPECT_TRUE(FindProcess(u"/elsewhere/" + self.filename().u16string(), false)) << "only the file names count";
  EXPECT_FALSE(FindProcess(u"WINWORD.EXE", false));
}

TEST_F(SendToAddIn, RegistryEntries) {
  setDefaultMailProgram(u"Microsoft Outlook");
  EXPECT_TRUE(RegisterMSOfficeSendToAddIn());
  const std::u16string application = installerFolder() + u"Vendalore.exe";
  // The DDE entries go to both the user's and the machine's part, while the add-in entries below
  // are looked up in the user's part only.
  for (RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
    EXPECT_EQ(stringValue(root, u"SOFTWARE\\Vendalore\\DDE", u"Service"), application);
    EXPECT_EQ(stringValue(root, u"SOFTWARE\\Vendalore\\DDE", u"ServiceApplication"), application);
  }
  for (std::u16string_view app : {u"Word", u"Excel"}) {
    // createKey would make a missing key, so it is the values read below that prove the
    // registration, not the key itself.
    platform::RegKey key = createKey(RegRoot::CurrentUser, getOfficeApplRegPath(app));
    std::u16string name;
    uint32_t behavior = 0;
    EXPECT_EQ(key.readString(u"FriendlyName", name), platform::RegResult::Success);
    EXPECT_EQ(name, u"Vendalore AddIn for MS Office");
    EXPECT_EQ(key.readDword(u"LoadBehavior", behavior), platform::RegResult::Success);
    EXPECT_EQ(behavior, 3u);
  }
  EXPECT_EQ(office_->log, (std::vector<std::string>{"connect Word (started)", "quit Word"}))
      << "with Outlook as mail program only Word is started, to be at hand, and quit again";
  EXPECT_EQ(enabledStates(office_->bars[0]), (std::vector<bool>{true, true, true, true}));
}

TEST_F(SendToAddIn, OfficeEntriesSwitchedOffWhenTheClientSends) {
  setDefaultMailProgram(u"Vendalore");
  office_->running[1] = true;  // Excel runs, Word does not
  EXPECT_TRUE(RegisterMSOfficeSendToAddIn());
  const std::vector<bool> switched = {false, true, false, true};  // the product's own buttons stay on
  EXPECT_EQ(enabledStates(office_->bars[0]), switched);
  EXPECT_EQ(enabledStates(office_->bars[1]), switched);
  // The first connection starts Word and holds it. The second finds it running, so "(started)" is
  // missing, and Excel was running from the beginning. Only Word is quit, and only after both bars
  // are done, because registration started it.
  EXPECT_EQ(office_->log,
            (std::vector<std::string>{"connect Word (started)", "connect Word", "connect Excel", "quit Word"}));
  EXPECT_TRUE(office_->running[1]) << "an application that ran before stays";
  EXPECT_FALSE(office_->running[0]);
}

TEST_F(SendToAddIn, MachineEntriesRefusedFailAfterTheUserEntries) {
  setDefaultMailProgram(u"Microsoft Outlook");
  platform::setMachineHiveReadOnly(true);
  // A false result does not mean that nothing was written: the user's entries come first and are
  // not rolled back when the machine's part refuses.
  EXPECT_FALSE(RegisterMSOfficeSendToAddIn());
  EXPECT_TRUE(stringValue(RegRoot::CurrentUser, u"SOFTWARE\\Vendalore\\DDE", u"Service"));
  EXPECT_TRUE(keyExists(RegRoot::CurrentUser, getOfficeApplRegPath(u"Excel")));
  EXPECT_FALSE(stringValue(RegRoot::LocalMachine, u"SOFTWARE\\Vendalore\\DDE", u"Service"));
  EXPECT_FALSE(office_->running[0]) << "Word was quit on the way out";
}

TEST_F(SendToAddIn, WithoutOfficeTheRegistryPartStillCounts) {
  setOfficeAutomation(nullptr);  // this system's automation: Office does not exist
  // An Office that cannot be reached does not make the result false; each failed connection is
  // only recorded as a request. No mail program is set in this test, and the step that switches
  // entries off still runs.
  EXPECT_TRUE(RegisterMSOfficeSendToAddIn());
  // Read before unregistering, so that requests from that call cannot add to the count.
  auto requests = platform::notDoneRequests(u"Office");
  ASSERT_EQ(requests.size(), 3u) << "Word to hold, then Word and Excel to switch their entries off";
  EXPECT_EQ(requests[0].details, (platform::NotDoneDetails{{u"Application", u"Word"}}));
  EXPECT_EQ(requests[2].details, (platform::NotDoneDetails{{u"Application", u"Excel"}}));
  EXPECT_TRUE(UnRegisterMSOfficeSentToAddIn());
}

TEST_F(SendToAddIn, Unregistration) {
  setDefaultMailProgram(u"Vendalore");
  // Registering with Vendalore as mail program switches MailRecipient off, so the check at the end
  // shows that unregistering turns it on again.
  ASSERT_TRUE(RegisterMSOfficeSendToAddIn());
  office_->log.clear();
  EXPECT_TRUE(UnRegisterMSOfficeSentToAddIn());
  EXPECT_FALSE(keyExists(RegRoot::CurrentUser, u"SOFTWARE\\Vendalore\\DDE"));
  EXPECT_TRUE(keyExists(RegRoot::LocalMachine, u"SOFTWARE\\Vendalore\\DDE")) << "the machine's key stays";
  EXPECT_FALSE(keyExists(RegRoot::CurrentUser, getOfficeApplRegPath(u"Word")));
  EXPECT_FALSE(keyExists(RegRoot::CurrentUser, getOfficeApplRegPath(u"Excel")));
  for (const auto& bar : office_->bars) {
    ASSERT_EQ(bar.size(), 1u) << "the old button and both product buttons are deleted";
    EXPECT_EQ(bar[0].tag, u"MailRecipient");
    EXPECT_TRUE(bar[0].enabled);
  }
  EXPECT_FALSE(UnRegisterMSOfficeSentToAddIn()) << "the outcome of deleting Excel's key, which is gone now";
}

}  // namespace
}  // namespace vd

/*
 * Checks how a driver file is picked, compared with the installed version, installed and removed,
 * with no real driver touched. The fixture places a scripted driver behind the library's interface
 * and writes image files with a known version into the sandbox. Each test on it sets the script's
 * fields, calls the library, then reads the result code, the restart flag and the log of calls
 * that got through. The interface is shared state, so it is set after the sandbox is ready and
 * taken out before it goes. The last test runs without the script and reads the platform's own
 * record of requests.
 */
#include "lib/integration/vdCbFS.h"

#include <gtest/gtest.h>

#include "platform/MachineInfo.h"
#include "platform/NotDoneRequests.h"
#include "tests/lib/common/PEImageBuilder.h"
#include "tests/lib/integration/IntegrationSandbox.h"

namespace vd {
namespace {

// The driver's user-mode interface as a script: what the status query answers, whether the calls work,
// and what was asked.
class FakeDriver : public platform::FileSystemDriver {
 public:
  bool privilege = true;
  bool statusWorks = true;
  bool installed = false;
  uint32_t versionHigh = 0, versionLow = 0;
  bool callsWork = true;
  bool restart = false;
  std::vector<std::string> log;

  // Leaves no log entry, so an empty log means that no status, install or uninstall call was made,
  // not that the privilege was not asked for.
  bool enableLoadDriverPrivilege() override { return privilege; }
  bool status(std::string_view productId, platform::FileSystemDriverStatus& status) override {
    log.push_back("status " + std::string(productId));
    // Filled in even when the query is set to fail, so a caller that ignored the return value
    // would act on these numbers and be caught.
    status = {installed, versionHigh, versionLow, 0};
    return statusWorks;
  }
  bool install(const std::filesystem::path& file, std::string_view, bool& restartNeeded) override {
    // The folder is left out, so the builds for all three architectures log the same "install
    // cbfs.sys".
    log.push_back("install " + file.filename().string());
    // Set on failure too, which lets a test see that a failed call still reports no restart.
    restartNeeded = restart;
    return callsWork;
  }
  bool uninstall(std::string_view, bool& restartNeeded) override {
    log.push_back("uninstall");
    restartNeeded = restart;
    return callsWork;
  }
};

class CbFSDriver : public test::IntegrationSandbox {
 protected:
  void SetUp() override {
    IntegrationSandbox::SetUp();
    // The fixture keeps its own pointer, so a test can change the script after handing it over.
    driver_ = std::make_shared<FakeDriver>();
    setCbFSDriverInterface(driver_);
  }
  void TearDown() override {
    setCbFSDriverInterface(nullptr);
    IntegrationSandbox::TearDown();
  }
  // The three files, each a driver of version 2.1.0.4, all present unless removed.
  TCbFSDriverFiles makeFiles() {
    TCbFSDriverFiles files;
    const char* names[3] = {"x86/cbfs.sys", "x64/cbfs.sys", "ia64/cbfs.sys"};
    // The index doubles as the architecture number: 0 is x86, 1 is x64, 2 is ia64. Reordering the
    // names breaks the tests that index by architecture.
    for (int i = 0; i < 3; ++i) {
      auto file = programFolder() / "drivers" / names[i];
      auto image = test::buildPEImage({.major = 2, .minor = 1, .release = 0, .build = 4});
      writeFile(file, std::string(image.begin(), image.end()));
      files[i] = file.u16string();
    }
    return files;
  }
  std::shared_ptr<FakeDriver> driver_;
};

TEST(CbFSVersions, FourPartsInOrder) {
  // Each 32-bit half holds two 16-bit parts, high word first: 0x00020001 gives 2 and 1, 0x00000005
  // gives 0 and 5.
  EXPECT_EQ(cbfsVersionOf(0x00020001, 0x00000005), (TFileVersion{2, 1, 0, 5}));
  // The first differing part decides: 0 against 1 in second place outweighs the nines after it.
  EXPECT_LT(compareFileVersions({2, 0, 9, 9}, {2, 1, 0, 0}), 0);
  EXPECT_GT(compareFileVersions({2, 1, 0, 5}, {2, 1, 0, 4}), 0);
  EXPECT_EQ(compareFileVersions({2, 1, 0, 4}, {2, 1, 0, 4}), 0);
  EXPECT_GT(compareFileVersions({3, 0, 0, 0}, {2, 65535, 65535, 65535}), 0);
}

TEST_F(CbFSDriver, FileChosenByArchitecture) {
  TCbFSDriverFiles files = makeFiles();
  bool restart = true;
  for (int architecture : {platform::archX86, platform::archX64, platform::archIA64}) {
    driver_->log.clear();
    EXPECT_EQ(installCbFSDriverFor(architecture, files, restart), cbfsDone);
    EXPECT_EQ(driver_->log.back(), "install cbfs.sys");
  }
  EXPECT_EQ(installCbFSDriverFor(platform::archOther, files, restart), cbfsFailed) << "ARM has no driver";
  EXPECT_FALSE(restart);

  std::filesystem::remove(std::filesystem::path(files[1]));
  driver_->log.clear();
  EXPECT_EQ(installCbFSDriverFor(platform::archX64, files, restart), cbfsFailed)
      << "a missing x64 file fails even though the x86 one exists";
  // The file is looked for before the driver is asked anything, so not even a status query is
  // logged.
  EXPECT_TRUE(driver_->log.empty());
  files[0].clear();
  EXPECT_EQ(installCbFSDriverFor(platform::archX86, files, restart), cbfsFailed) << "no file named";
}

TEST_F(CbFSDriver, InstalledVersionDecides) {
  struct Case {
    bool installed;
    uint32_t high, low;
    bool statusWorks;
    uint8_t result;
    const char* why;
  };
  const Case cases[] = {
      {true, 0x00020001, 0x00000005, true, cbfsAlreadyInstalled, "2.1.0.5 installed, file 2.1.0.4"},
      {true, 0x00020001, 0x00000004, true, cbfsAlreadyInstalled, "the same version"},
      {true, 0x00020000, 0x00090009, true, cbfsDone, "2.0.9.9 installed: the file is newer"},
      {false, 0x00090000, 0x00000000, true, cbfsDone, "not installed: its version is not looked at"},
      {true, 0x00090000, 0x00000000, false, cbfsDone, "a failed query installs"},
  };
  TCbFSDriverFiles files = makeFiles();
  for (const auto& c : cases) {
    driver_->installed = c.installed;
    driver_->versionHigh = c.high;
    driver_->versionLow = c.low;
    driver_->statusWorks = c.statusWorks;
    driver_->restart = true;
    driver_->log.clear();
    bool restart = false;
    EXPECT_EQ(installCbFSDriverFor(platform::archX64, files, restart), c.result) << c.why;
    EXPECT_EQ(restart, c.result == cbfsDone) << c.why;
    // Two entries are the query and the install; one is the query alone.
    EXPECT_EQ(driver_->log.size(), c.result == cbfsDone ? 2u : 1u) << c.why;
  }
}

TEST_F(CbFSDriver, FailuresAndPrivilege) {
  TCbFSDriverFiles files = makeFiles();
  bool restart = true;
  driver_->callsWork = false;
  driver_->restart = true;
  EXPECT_EQ(installCbFSDriverFor(platform::archX86, files, restart), cbfsFailed);
  EXPECT_FALSE(restart);
  EXPECT_EQ(uninstallCbFSDriver(restart), cbfsFailed);

  driver_->callsWork = true;
  driver_->statusWorks = false;
  // Calls work again here, so only the failed query can cause this result.
  EXPECT_EQ(uninstallCbFSDriver(restart), cbfsFailed) << "removal needs a working status query";
  driver_->statusWorks = true;
  EXPECT_EQ(uninstallCbFSDriver(restart), cbfsDone) << "whether it is installed is not looked at";
  EXPECT_TRUE(restart);

  driver_->privilege = false;
  driver_->log.clear();
  EXPECT_EQ(installCbFSDriverFor(platform::archX86, files, restart), cbfsNoPrivilege);
  EXPECT_EQ(uninstallCbFSDriver(restart), cbfsNoPrivilege);
  EXPECT_TRUE(driver_->log.empty());
}

TEST_F(CbFSDriver, ThisSystemRecordsTheRequestAndAnswersFailed) {
  setCbFSDriverInterface(nullptr);
  TCbFSDriverFiles files = makeFiles();
  bool restart = true;
  EXPECT_EQ(installCbFSDriver(files, restart), cbfsFailed);
  EXPECT_FALSE(restart);
  EXPECT_EQ(uninstallCbFSDriver(restart), cbfsFailed);
  auto requests = platform::notDoneRequests(u"FileSystemDriver");
  int architecture = platform::processorArchitecture();
  if (architecture <= platform::archIA64) {  // a machine with a driver build: its file was asked for
    // The status query adds no request of its own, so exactly the install and the uninstall are
    // recorded, in that order.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].action, u"install");
    EXPECT_EQ(requests[0].details,
              (platform::NotDoneDetails{{u"Product", u"{6C7556B4-9A9D-4380-9EDE-557D7F4C2CB9}"},
                                        {u"File", files[static_cast<std::size_t>(architecture)]}}));
    EXPECT_EQ(requests[1].action, u"uninstall");
  }
}

}  // namespace
}  // namespace vd

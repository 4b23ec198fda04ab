// The main form against the loopback QERN test server over TLS, with the framework's version downloader
// behind it and the sample update of UpdateScenario.h: the pages as a user goes through them, and a
// background update that asks beside the notification area, and one whose version list fails. Files are
// checked byte for byte. A server that never answers the request for the version list holds neither the
// Cancel button nor the window's closing.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "installer/PackageModel.h"
#include "installer/ui/DownloadListView.h"
#include "installer/ui/PackageTreeView.h"
#include "installer/ui/VendaloreUpdater.h"
#include "installer/update/InstallationLock.h"
#include "lib/controls/CoolHintForm.h"
#include "tests/installer/ui/UpdaterTestSupport.h"
#include "tools/updaterun/UpdateScenario.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readBinaryFile;
using test::TUpdateScenario;

const char kParameters[] = "param=/session=`Demo company` /user=anna";
const char kClientStart[] = "start <p>/Vendalore.exe [/session=Demo company] [/user=anna]";

class UpdaterServerTest : public test::UpdaterFixture {
 protected:
  void SetUp() override {
    UpdaterFixture::SetUp();
    scenario_ = std::make_unique<TUpdateScenario>(sandbox_.root() / "update");
    program_ = scenario_->programFolder();
    platform::setProgramFolder(program_);
    names_ = test::TPathNames(program_, platform::specialFolder(platform::SpecialFolder::system));
    acceptLicence();
  }
  void TearDown() override {
    UpdaterFixture::TearDown();
    scenario_.reset();
  }

  // The form with the framework's downloader.
  TVendaloreUpdater& createWithServer(std::vector<std::string> arguments) {
    arguments.push_back(kParameters);
    return *create(std::move(arguments), [](TUpdaterServices& services) { services.makeDownloader = nullptr; });
  }

  std::string installed(std::string_view target) const {
    const fs::path path = scenario_->installedPath(target);
    std::error_code ec;
    return fs::exists(path, ec) ? readBinaryFile(path) : "(missing)";
  }

  void expectUpdated() {
    for (const test::TSamplePackage& package : scenario_->packages) {
      for (const test::TSampleFile& file : package.files) {
        SCOPED_TRACE(file.target);
        if (package.id == "oldplugin") {
          EXPECT_EQ(installed(file.target), "(missing)");
        } else {
          EXPECT_TRUE(installed(file.target) == file.content) << "differs from the package";
          for (const auto& [target, bytes] : file.moreEntries) EXPECT_EQ(installed(target), bytes);
        }
      }
    }
    EXPECT_EQ(readBinaryFile(scenario_->outsideFile()), "a file outside the program folder\n");
    EXPECT_EQ(installed("userdata\\notes.txt"), "the user's own notes\n");
  }

  std::unique_ptr<TUpdateScenario> scenario_;
};

TEST_F(UpdaterServerTest, AnUpdateGoesThroughThePagesAgainstTheServer) {
  scenario_->start();
  TVendaloreUpdater& form = createWithServer({"update"});
  ASSERT_EQ(form.pageIndex(), 1);
  ASSERT_TRUE(pumpUntil([&] { return form.model()->packages().size() == scenario_->packages.size(); }));
  TPackageTreeView& tree = *form.packageTree();
  TPackageTreeNode* oldPlugin = form.model()->findNode("oldplugin");
  ASSERT_NE(oldPlugin, nullptr);
  EXPECT_TRUE(oldPlugin->isChecked());  // installed, so checked
  tree.clickCheck(*oldPlugin);
  EXPECT_EQ(tree.indexOf(oldPlugin).siblingAtColumn(1).data().toString(), "Uninstall");
  tree.setCurrentIndex(tree.indexOf(form.model()->findNode("help")));
  screenshot(form, "updater-server-packages");

  form.nextButton()->click();
  ASSERT_EQ(form.pageIndex(), 2);
  EXPECT_EQ(form.nextButton()->text(), "&Download");
  TDownloadListView& list = *form.downloadList();
  ASSERT_EQ(rowsOf(list), 6);  // four downloads, the two files of the old plugin to remove
  EXPECT_EQ(cellText(list, 0, 0), "Vendalore client");
  EXPECT_EQ(cellText(list, 0, 2), "for download");
  EXPECT_EQ(cellText(list, 5, 2), "uninstall");
  screenshot(form, "updater-server-installation");

  form.nextButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return logged("terminate"); }));
  expectUpdated();
  EXPECT_TRUE(logged(kClientStart));
  EXPECT_TRUE(questions_->asked().empty());
  EXPECT_TRUE(lastVersionRefresh().has_value());
  for (const test::QernSessionRecord& session : scenario_->server().sessions()) {
    EXPECT_TRUE(session.tls && session.tlsError.empty()) << session.tlsError;
    EXPECT_EQ(session.loginParam("db"), "DEMO");
  }
}

TEST_F(UpdaterServerTest, ABackgroundUpdateDownloadsThenAsksBesideTheNotificationArea) {
  // Nobody unchecks anything in the background: the packages are the ones the client needs.
  std::erase_if(scenario_->packages, [](const test::TSamplePackage& package) { return package.id == "oldplugin"; });
  scenario_->start();
  TVendaloreUpdater& form = createWithServer({"update", "background"});
  EXPECT_FALSE(form.isVisible());
  ASSERT_TRUE(pumpUntil([&] { return form.installHint() != nullptr || logged("terminate"); }));
  ASSERT_NE(form.installHint(), nullptr);
  EXPECT_EQ(installed("help\\manual.txt"), "The manual of version 1.\n");  // nothing installed before the answer
  EXPECT_TRUE(fs::exists(program_ / "autoUpdater" / "help-2.0.vduf"));
  screenshot(*form.installHint(), "updater-server-hint");

  form.installHint()->SpTBXYes()->click();
  ASSERT_TRUE(pumpUntil([&] { return logged("terminate"); }));
  for (const test::TSamplePackage& package : scenario_->packages) {
    for (const test::TSampleFile& file : package.files)
      EXPECT_TRUE(installed(file.target) == file.content) << file.target;
  }
  EXPECT_TRUE(logged(kClientStart));
  EXPECT_TRUE(questions_->asked().empty());
  EXPECT_EQ(form.exitCode(), kExitSucceeded);
}

TEST_F(UpdaterServerTest, ABackgroundUpdateWhoseVersionListFailsOffersNothingAndEndsWithAFailure) {
  scenario_->start();
  scenario_->server().addFault("getVersionsXML", test::QernFault::serverError("3:The database is offline"),
                               test::kQernFaultAlways);
  questions_->answerDefault("installer.connectionError");
  TVendaloreUpdater& form = createWithServer({"update", "background"});
  ASSERT_TRUE(pumpUntil([&] { return form.installHint() != nullptr || logged("terminate"); }));
  pump();

  EXPECT_EQ(form.installHint(), nullptr) << "nothing was downloaded, so nothing may be offered";
  EXPECT_TRUE(logged("terminate"));
  EXPECT_EQ(questions_->timesAsked("installer.connectionError"), 1);
  EXPECT_EQ(form.exitCode(), kExitNotDownloaded);
  EXPECT_FALSE(logged(kClientStart));
  EXPECT_EQ(installed("help\\manual.txt"), "The manual of version 1.\n");
}

// Room for a loaded machine, far below the 89 seconds after which a silent server is given up by default.
constexpr auto kStoppedPromptly = std::chrono::seconds(5);

TEST_F(UpdaterServerTest, CancelWhileASilentServerHoldsTheVersionListGivesThePageBack) {
  scenario_->start();
  // Silent the first time only: the fetch the user asks for again gets the list.
  scenario_->server().addFault("getVersionsXML", test::QernFault::stall(), 1);
  TVendaloreUpdater& form = createWithServer({"update"});
  ASSERT_TRUE(pumpUntil([&] { return form.runState() == TRunState::fetchingVersionList; }));
  ASSERT_TRUE(pumpUntil([&] {
    return !scenario_->server().commandNames().empty() && scenario_->server().commandNames().back() == "getVersionsXML";
  }));
  ASSERT_TRUE(form.cancelButton()->isVisible());
  screenshot(form, "updater-server-fetching");

  const auto cancelling = std::chrono::steady_clock::now();
  QTest::mouseClick(form.cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return form.runState() == TRunState::idle; }, kStoppedPromptly));
  EXPECT_LT(std::chrono::steady_clock::now() - cancelling, kStoppedPromptly);
  pump();
  screenshot(form, "updater-server-fetch-cancelled");
  EXPECT_TRUE(questions_->asked().empty()) << "a cancel is no connection error";
  EXPECT_FALSE(logged("terminate"));
  EXPECT_TRUE(form.model()->packages().empty());

  // Leaving the welcome page again fetches the list, which comes this time.
  ASSERT_EQ(form.pageIndex(), 0);
  form.nextButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return form.model()->packages().size() == scenario_->packages.size(); }));
}

TEST_F(UpdaterServerTest, ClosingTheWindowWhileASilentServerHoldsTheVersionListEndsTheProgramAtOnce) {
  scenario_->start();
  scenario_->server().addFault("getVersionsXML", test::QernFault::stall(), test::kQernFaultAlways);
  TVendaloreUpdater& form = createWithServer({"update"});
  ASSERT_TRUE(pumpUntil([&] {
    return !scenario_->server().commandNames().empty() && scenario_->server().commandNames().back() == "getVersionsXML";
  }));
  pump();

  // The window's close button, then the form goes as the program's end takes it.
  const auto closing = std::chrono::steady_clock::now();
  form.close();
  ASSERT_TRUE(pumpUntil([&] { return logged("terminate"); }, kStoppedPromptly));
  delete form_;
  form_ = nullptr;
  EXPECT_LT(std::chrono::steady_clock::now() - closing, kStoppedPromptly) << "the fetch was waited out";
  EXPECT_TRUE(questions_->asked().empty());
  EXPECT_TRUE(scenario_->server().waitForEndedSessions(1, kStoppedPromptly)) << "the line was left open";
}

// Cancel shows exactly while a step waits, and ends it within a moment: pressed while another installation
// holds the program folder (the form says so, with Cancel), then while a file of the installation is in use.
// Each gives the page back with nothing half done: the lock free, every file old or new, what was not
// placed kept for the next Install, which then completes the update.
TEST_F(UpdaterServerTest, CancelEndsTheWaitsOfARunAndGivesThePageBack) {
  std::erase_if(scenario_->packages, [](const test::TSamplePackage& package) { return package.id == "oldplugin"; });
  scenario_->start();
  TInstallationLock other(program_);
  ASSERT_TRUE(other.tryLock());
  questions_->answer(kQuestionAnotherInstallation, mrRetry).answer("installer.fileLocked", IDYES);
  std::atomic<bool> reportsInUse{false};
  std::atomic<int> triesInUse{0};
  placement_.sleep = nullptr;  // the real pause between the tries, which the stop cuts short
  placement_.isLocked = [&](const fs::path& file) {
    if (!reportsInUse || file.filename() != "report.dat") return false;
    ++triesInUse;
    return true;
  };
  TVendaloreUpdater& form = createWithServer({"update"});
  ASSERT_TRUE(pumpUntil([&] { return form.model()->packages().size() == scenario_->packages.size(); }));
  form.nextButton()->click();
  ASSERT_EQ(form.pageIndex(), 2);
  EXPECT_FALSE(form.cancelButton()->isVisible()) << "nothing runs that Cancel would stop";

  auto pressCancel = [&](const char* picture) {
    ASSERT_TRUE(form.cancelButton()->isVisible());
    screenshot(form, picture);
    const auto cancelling = std::chrono::steady_clock::now();
    QTest::mouseClick(form.cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return form.runState() == TRunState::idle && !form.cancelButton()->isVisible(); },
                          kStoppedPromptly));
    EXPECT_LT(std::chrono::steady_clock::now() - cancelling, kStoppedPromptly);
    pump();
    EXPECT_FALSE(logged("terminate"));
    EXPECT_TRUE(form.nextButton()->isVisible());
    EXPECT_EQ(form.exitCode(), kExitSucceeded) << "the user chose to stop";
  };

  {
    SCOPED_TRACE("another installation holds the program folder");
    form.nextButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return form.runState() == TRunState::waitingForInstallation; }));
    EXPECT_EQ(form.statusLabel()->text(), "Waiting for another installation of Vendalore to end ...");
    pressCancel("updater-server-lock-wait");
    screenshot(form, "updater-server-lock-wait-cancelled");
    EXPECT_EQ(installed("help\\manual.txt"), "The manual of version 1.\n");
  }
  {
    SCOPED_TRACE("a file of the installation is in use");
    other.unlock();
    reportsInUse = true;
    form.nextButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return form.runState() == TRunState::installing && triesInUse >= 2; }));
    pressCancel("updater-server-file-in-use");
    screenshot(form, "updater-server-file-in-use-cancelled");
    // The page shows what is left: the reports, whose package waits to be installed.
    EXPECT_EQ(form.nextButton()->text(), "&Install");
    EXPECT_FALSE(fs::exists(scenario_->installedPath("reports\\report.dat")));
    EXPECT_TRUE(fs::exists(program_ / "autoUpdater" / "reports-1.5.vduf")) << "kept for the next Install";
    TInstallationLock after(program_);
    EXPECT_TRUE(after.tryLock()) << "the stopped run keeps the lock";
  }
  EXPECT_TRUE(questions_->asked().size() == 1) << "asked after a Cancel";
  EXPECT_FALSE(logged(kClientStart));

  // The next Install places what is left and ends as an update does.
  reportsInUse = false;
  form.nextButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return logged("terminate"); }));
  expectUpdated();
  EXPECT_TRUE(logged(kClientStart));
  EXPECT_EQ(form.exitCode(), kExitSucceeded);
}

}  // namespace
}  // namespace vd

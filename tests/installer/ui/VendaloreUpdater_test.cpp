// The installer's main form driven as a user drives it: the licence, the company, the packages and the
// installation pages, the run states on screen, a second start, a background update that asks from the
// notification area, and the order of the form's own messages. The version downloader is the in-memory one
// of UpdaterTestSupport.h; VendaloreUpdaterServer_test.cpp runs the same road against the loopback server.
#include "installer/ui/VendaloreUpdater.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "installer/PackageModel.h"
#include "installer/ui/DownloadListView.h"
#include "installer/ui/LicenceView.h"
#include "installer/ui/PackageTreeView.h"
#include "installer/update/DownloadRun.h"
#include "lib/common/vdDispatcher.h"
#include "lib/common/vdScopeGuard.h"
#include "lib/controls/CoolHintForm.h"
#include "lib/controls/vdImageList.h"
#include "lib/controls/vdTrayIcon.h"
#include "lib/integration/ui/ExceptDlg.h"
#include "platform/CodePage.h"
#include "tests/installer/ui/UpdaterTestSupport.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using test::Log;
using test::onePackage;
using test::readBinaryFile;
using test::versionsXml;
using test::writeBinaryFile;

// The client and its help, both new to this machine.
const std::string kClientAndHelp = versionsXml(
    R"(<package id="client" default="T"><name>Vendalore client</name><description>The program itself.</description>)"
    R"(<file name="Vendalore.exe" required="2.0" packSize="2048"/></package>)"
    R"(<package id="help" default="T" required="T"><name>Help</name><description>The manual.</description>)"
    R"(<file name="help\manual.txt" vduf="help" required="1.0" packSize="4096"/></package>)");

// The tests share one pattern: set up the program folder, the stored connections and
// configureDownloader, then call create() with the command line arguments and press the form's own
// buttons. A test that needs several forms deletes form_ and sets it to null between rounds,
// because a form started while another one lives hands over to it and terminates.
class UpdaterTest : public test::UpdaterFixture {
 protected:
  // The server's file names are built from the version list: the package file's name, a dash, the
  // required version and ".vduf". The name is the vduf attribute where there is one, so help gives
  // "help-1.0.vduf", and otherwise the file's own name, so the client gives
  // "Vendalore.exe-2.0.vduf". A change to kClientAndHelp needs the same change here, or the
  // download finds nothing.
  void serveClientAndHelp(test::TMemoryDownloader& downloader) {
    downloader.versionList = kClientAndHelp;
    downloader.server["Vendalore.exe-2.0.vduf"] = onePackage("Vendalore.exe", "client 2.0");
    downloader.server["help-1.0.vduf"] = onePackage("help\\manual.txt", "the manual");
  }

  // Returns the content, or "(missing)" where there is no file, so that a single comparison tells
  // a missing file from a wrong one and a failure prints which it was. The error code overload
  // keeps exists() from throwing.
  std::string installed(const fs::path& relative) const {
    std::error_code ec;
    return fs::exists(program_ / relative, ec) ? readBinaryFile(program_ / relative) : "(missing)";
  }
};

TEST_F(UpdaterTest, AFirstInstallationGoesThroughLicenceCompanyPackagesAndInstallation) {
  writeConnections({"Acme"});
  fs::create_directories(program_ / "licenses");
  // The text carries a font table, a colour table and list tables, none of which may turn up in
  // the plain text. The title's \par and the second \par after the formatting reset make the empty
  // line that the check for "Agreement\n\nYou may use" expects.
  writeBinaryFile(program_ / "licenses" / "VendaloreLicense.EN.rtf",
                  "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1 Symbol;}}"
                  "{\\colortbl;\\red192\\green0\\blue0;}{\\*\\listtable{\\list{\\listlevel\\levelnfc0"
                  "{\\leveltext\\'02\\'00.;}\\fi-360\\li720}\\listid1}}"
                  "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}"
                  "\\pard\\qc\\f0\\fs28\\b Vendalore Licence Agreement\\par\\pard\\fs20\\b0\\par "
                  "You may use this program in your company.\\par"
                  "\\pard\\ls1 {\\listtext 1.\\tab}You may {\\b not} sell it.\\par"
                  "\\pard\\ls1 {\\listtext 2.\\tab}{\\cf1 You may not take it apart.}\\par}");
  // Set before create(), so that the list and the package files are in place for whichever fetch
  // the form starts.
  configureDownloader = [this](test::TMemoryDownloader& downloader) { serveClientAndHelp(downloader); };
  TVendaloreUpdater& form = *create({});

  // The welcome page asks for the licence first.
  EXPECT_FALSE(form.terminating());
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.pageIndex(), 0);
  EXPECT_FALSE(form.licenceView()->isHidden());
  EXPECT_TRUE(form.licenceView()->toPlainText().startsWith("Vendalore Licence Agreement\n\nYou may use"));
  EXPECT_FALSE(form.nextButton()->isEnabled());
  EXPECT_FALSE(form.backButton()->isEnabled());
  EXPECT_TRUE(form.forceCheck()->isHidden());
  EXPECT_EQ(form.windowTitle(), "Vendalore Update");  // the mode is known once the licence is accepted
  EXPECT_EQ(supportTitle, u"Vendalore Installer");
  EXPECT_EQ(QERNApplication().module, "Installer");
  // Ticking the box merely enables Next. The licence counts as accepted when Next is pressed,
  // which is also when the title changes from Update to Install.
  form.licenceCheck()->click();
  EXPECT_TRUE(form.nextButton()->isEnabled());
  pump();
  screenshot(form, "updater-welcome-licence");

  // With one company the confirmation moves on to the packages, which the server's list fills.
  form.nextButton()->click();
  EXPECT_TRUE(form.licenceView()->isHidden());
  EXPECT_TRUE(form.licenceAccepted());
  EXPECT_EQ(form.windowTitle(), "Vendalore Install");
  EXPECT_TRUE(form.firstInstallation());
  EXPECT_EQ(form.pageIndex(), 1);
  // Lets the event loop work off what the page change started before the fetch, the connection and
  // the tree are checked.
  pump();
  EXPECT_EQ(count("downloadVersionList"), 1);
  EXPECT_TRUE(logged("setConnection server1:443/DB1"));
  EXPECT_FALSE(form.forceCheck()->isChecked());
  TPackageTreeView& tree = *form.packageTree();
  ASSERT_EQ(rowsOf(tree), 2);
  EXPECT_EQ(cellText(tree, 0, 0), "Vendalore client");
  EXPECT_EQ(cellText(tree, 0, 1), "Install");
  EXPECT_EQ(checkOf(tree, 0), Qt::Checked);
  EXPECT_EQ(checkOf(tree, 1), Qt::PartiallyChecked);  // required
  // The description label follows the current row, so a row has to be made current before its text
  // can be checked.
  tree.setCurrentIndex(tree.model()->index(0, 0));
  EXPECT_EQ(form.descriptionLabel()->text(), "The program itself.");
  // Both packages are to be installed: 2048 + 4096 = 6144 bytes, which is 6 KB.
  EXPECT_EQ(form.downloadSizeLabel()->text(), "Download: 6 KB");
  EXPECT_TRUE(form.backButton()->isEnabled());
  EXPECT_TRUE(form.nextButton()->isEnabled());
  screenshot(form, "updater-packages");

  // The installation page lists the downloads; Download fetches and installs them and starts the client.
  form.nextButton()->click();
  EXPECT_EQ(form.pageIndex(), 2);
  EXPECT_EQ(form.nextButton()->text(), "&Download");
  TDownloadListView& list = *form.downloadList();
  ASSERT_EQ(rowsOf(list), 2);
  EXPECT_EQ(cellText(list, 0, 0), "Vendalore client");
  EXPECT_EQ(cellText(list, 0, 1), "2 KB");
  EXPECT_EQ(cellText(list, 0, 2), "for download");
  EXPECT_EQ(cellText(list, 1, 0), "Help (required)");
  screenshot(form, "updater-installation");

  // The second press of the same button, now captioned Download, starts the run. The client is
  // started and the program ends at the end of it, so "terminate" in the log is the sign that
  // everything before it is done.
  form.nextButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return logged("terminate"); })) << "the run goes on in the event loop's turns";
  EXPECT_EQ(installed("Vendalore.exe"), "client 2.0");
  EXPECT_EQ(installed("help/manual.txt"), "the manual");
  EXPECT_TRUE(logged("start <p>/Vendalore.exe"));
  EXPECT_TRUE(logged("terminate"));
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.run()->installed());
  // A run that goes well must not stop to ask the user anything.
  EXPECT_TRUE(questions_->asked().empty());
}

TEST_F(UpdaterTest, WithSeveralCompaniesTheUserChoosesOneOnTheWelcomePage) {
  writeConnections({"Acme", "Globex"});
  // Globex is the second company in the list, so finding it selected proves that the stored
  // session decides and not the order.
  writeLoginValue(u"session", u"Globex");
  TVendaloreUpdater& form = *create({});
  form.licenceCheck()->click();
  // With two companies this Next just confirms the licence and stays on page 0, where the company
  // box appears. It takes another Next to reach the packages.
  form.nextButton()->click();
  EXPECT_EQ(form.pageIndex(), 0);
  EXPECT_TRUE(form.companyBox()->isVisibleTo(&form));
  ASSERT_EQ(form.companyBox()->count(), 2);
  EXPECT_EQ(form.companyBox()->currentText(), "Globex");  // the last session's company
  // The run's settings follow the preselected company at once, without the user touching the box.
  EXPECT_EQ(form.run()->settings().host, "server2");

  form.companyBox()->setCurrentIndex(0);
  // Qt emits activated() when a user picks an entry, not when setCurrentIndex() is called, so the
  // test emits it itself to act as the user's choice.
  emit form.companyBox()->activated(0);
  EXPECT_EQ(form.run()->settings().host, "server1");
  EXPECT_EQ(form.run()->settings().database, "DB1");
  form.nextButton()->click();
  EXPECT_EQ(form.pageIndex(), 1);
}

TEST_F(UpdaterTest, AnAcceptedLicenceIsNotAskedAgain) {
  // Stores the acceptance before the form exists; the form then opens without the licence and with
  // Next enabled from the start.
  acceptLicence();
  writeConnections({"Acme"});
  TVendaloreUpdater& form = *create({});
  EXPECT_TRUE(form.licenceView()->isHidden());
  EXPECT_FALSE(form.forceCheck()->isHidden());
  EXPECT_TRUE(form.nextButton()->isEnabled());
  EXPECT_FALSE(form.companyBox()->isVisibleTo(&form));  // one company needs no choice
}

TEST_F(UpdaterTest, HoldingShiftWhileLeavingTheWelcomePageFetchesAFreshListAgain) {
  struct Case {
    bool shift;
    int fetches;
  };
  // The stored list is fresh in both rounds, so without Shift nothing is fetched and the single
  // fetch of the second round can come from Shift alone.
  for (const Case& c : {Case{false, 0}, Case{true, 1}}) {
    SCOPED_TRACE(c.shift);
    // The fetches are counted in the log, so a round must not start with the entries of the one
    // before.
    log_.clear();
    acceptLicence();
    writeConnections({"Acme"});
    writeVersionList(kClientAndHelp);
    // A refresh time of now leaves the force check clear. With a ticked check the list would be
    // fetched in both rounds and Shift would make no difference.
    storeLastVersionRefresh(Now());
    configureDownloader = [this](test::TMemoryDownloader& downloader) { serveClientAndHelp(downloader); };
    TVendaloreUpdater& form = *create({});
    EXPECT_FALSE(form.forceCheck()->isChecked());
    // Set after the form was created, so it is the state at the moment of the click that counts.
    // It stays set for the second Next below, which must ignore it.
    shiftHeld = c.shift;
    form.nextButton()->click();
    pump();
    EXPECT_EQ(form.pageIndex(), 1);
    EXPECT_EQ(count("downloadVersionList"), c.fetches);
    EXPECT_EQ(rowsOf(*form.packageTree()), 2);  // entering the page loaded the tree
    // Shift counts only when leaving the welcome page.
    form.nextButton()->click();
    pump();
    EXPECT_EQ(count("downloadVersionList"), c.fetches);
    // The form has to be gone before the next create(), or the next round's form would find a
    // running instance and terminate.
    delete form_;
    form_ = nullptr;
  }
}

TEST_F(UpdaterTest, AnOldListIsFetchedAgainOnceAndTheUsersChecksStay) {
  acceptLicence();
  writeConnections({"Acme"});
  writeVersionList(kClientAndHelp);
  // A refresh time this far back ticks the force check when the form opens, where the time now
  // leaves it clear.
  storeLastVersionRefresh(Now() - 20);
  configureDownloader = [this](test::TMemoryDownloader& downloader) { serveClientAndHelp(downloader); };
  TVendaloreUpdater& form = *create({});
  EXPECT_TRUE(form.forceCheck()->isChecked());
  form.nextButton()->click();
  pump();
  EXPECT_EQ(count("downloadVersionList"), 1);
  TPackageTreeView& tree = *form.packageTree();
  ASSERT_EQ(rowsOf(tree), 2);
  // Clears the client's check, which stands for a choice the user made after the fetch. A second
  // fetch or a reload on the next page change would lose it.
  tree.clickCheck(*tree.nodeOf(tree.model()->index(0, 0)));
  EXPECT_EQ(checkOf(tree, 0), Qt::Unchecked);
  form.nextButton()->click();
  pump();
  EXPECT_EQ(count("downloadVersionList"), 1);
  EXPECT_EQ(checkOf(tree, 0), Qt::Unchecked);
  // The help is required and stays checked, while the client's cleared check takes it out of the
  // downloads.
  EXPECT_EQ(rowsOf(*form.downloadList()), 1);  // only the help
}

TEST_F(UpdaterTest, NextFollowsTheDownloadsAndRemovals) {
  acceptLicence();
  writeConnections({"Acme"});
  writeVersionList(kClientAndHelp);
  storeLastVersionRefresh(Now());
  // With "update" the form skips the welcome page and opens on the packages.
  TVendaloreUpdater& form = *create({"update"});
  ASSERT_EQ(form.pageIndex(), 1);
  EXPECT_EQ(form.nextButton()->text(), "&Next");
  form.nextButton()->click();
  // Neither package file is in "autoUpdater" yet, so there is something to download.
  EXPECT_EQ(form.nextButton()->text(), "&Download");

  // Every package file already lies in "autoUpdater".
  writeBinaryFile(packageFilePath(program_, "Vendalore.exe", "2.0"), onePackage("Vendalore.exe", "client 2.0"));
  writeBinaryFile(packageFilePath(program_, "help", "1.0"), onePackage("help\\manual.txt", "the manual"));
  form.reloadPackageTree();
  // With nothing left to download but packages still to be placed, the caption changes to Install.
  // The form learns of the new files through reloadPackageTree().
  EXPECT_EQ(form.nextButton()->text(), "&Install");
  EXPECT_TRUE(form.nextButton()->isEnabled());

  // An installed package that is unchecked is removed.
  writeBinaryFile(program_ / "Vendalore.exe", "client 2.0");
  form.reloadPackageTree();
  TPackageTreeView& tree = *form.packageTree();
  // Clears the client's check. Its file lies in the program folder, so this makes a removal, and
  // the caption becomes Update although the help is still to be installed.
  tree.clickCheck(*tree.nodeOf(tree.model()->index(0, 0)));
  EXPECT_TRUE(form.model()->removals());
  EXPECT_EQ(form.nextButton()->text(), "&Update");

  // Nothing to download and nothing to remove: Next cannot be pressed.
  tree.clickCheck(*tree.nodeOf(tree.model()->index(0, 0)));
  // The second click set the check again, which takes the removal back and leaves the model as it
  // was before.
  EXPECT_FALSE(form.model()->removals());
  writeVersionList(
      versionsXml(R"(<package id="client"><name>Client</name><file name="Vendalore.exe" required="2.0"/></package>)"));
  form.reloadPackageTree();
  EXPECT_FALSE(form.nextButton()->isEnabled());
}

TEST_F(UpdaterTest, TheRunStateDecidesWhatTheFormShows) {
  acceptLicence();
  writeConnections({"Acme"});
  TVendaloreUpdater& form = *create({"sender=C:\\Programs\\Vendalore.exe"});
  // What the form shows in one run state. runPanel means that Cancel is there and Next is not;
  // list and fetching say whether the download list and the fetching panel show.
  struct Case {
    TRunState state;
    bool status;
    const char* statusText;
    bool runPanel;
    bool list;
    bool fetching;
  };
  // The order of the rows matters. Fetching the version list sets no status text of its own, so
  // its row expects the text left by the row before it, and the idle row at the end shows that the
  // normal page comes back after a run.
  const Case cases[] = {
      {TRunState::downloading, false, "", true, true, false},
      {TRunState::installing, true, "Installing ...", true, false, false},
      {TRunState::waitingForClient, true, "Waiting for Vendalore to terminate ...", true, false, false},
      {TRunState::waitingForInstallation, true, "Waiting for another installation of Vendalore to end ...", true, false,
       false},
      {TRunState::fetchingVersionList, true, "Waiting for another installation of Vendalore to end ...", true, false,
       true},
      {TRunState::idle, false, "", false, true, false},
  };
  form.showPage(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    form.setRunState(c.state);
    // isHidden() asks about the widget's own flag, while isVisibleTo(&form) below also takes in
    // the parents between the widget and the form. The latter is needed for a button that
    // disappears because the panel around it does.
    EXPECT_EQ(!form.statusLabel()->isHidden(), c.status);
    if (c.status) {
      EXPECT_EQ(form.statusLabel()->text(), c.statusText);  // fetching keeps the text it had
    }
    EXPECT_EQ(form.cancelButton()->isVisibleTo(&form), c.runPanel);
    EXPECT_EQ(!form.nextButton()->isVisibleTo(&form), c.runPanel);
    EXPECT_EQ(!form.downloadList()->isHidden(), c.list);
    EXPECT_EQ(!form.fetchingPanel()->isHidden(), c.fetching);
    if (c.state == TRunState::installing) screenshot(form, "updater-installing");
  }
}

// The limit is 2000000 bytes: a client of 1999999 bytes or none at all counts as a first
// installation, one of exactly 2000000 bytes as an update.
TEST_F(UpdaterTest, TheClientsSizeDecidesBetweenInstallAndUpdate) {
  struct Case {
    std::int64_t size;  // -1: no client
    const char* title;
  };
  for (const Case& c : {Case{-1, "Vendalore Install"}, Case{1999999, "Vendalore Install"},
                        Case{2000000, "Vendalore Update"}}) {
    SCOPED_TRACE(c.size);
    acceptLicence();
    writeConnections({"Acme"});
    std::error_code ec;
    // The round before may have left a client of its own size, and the round with -1 needs none to
    // be there.
    fs::remove(program_ / "Vendalore.exe", ec);
    if (c.size >= 0) {
      // Creates an empty file, which resize_file() then stretches to the size wanted. The size
      // alone decides, so no content has to be written.
      std::ofstream(program_ / "Vendalore.exe").close();
      fs::resize_file(program_ / "Vendalore.exe", static_cast<std::uintmax_t>(c.size));
    }
    TVendaloreUpdater& form = *create({});
    EXPECT_EQ(form.windowTitle().toStdString(), c.title);
    // The size -1 for no client is below the limit too, so one comparison covers all three cases.
    EXPECT_EQ(form.firstInstallation(), c.size < 2000000);
    delete form_;
    form_ = nullptr;
  }
}

TEST_F(UpdaterTest, ASecondStartHandsOverToTheFirst) {
  acceptLicence();
  writeConnections({"Acme"});
  TVendaloreUpdater& first = *create({});
  // Drops what the first form logged, so that the whole log can be compared with what the second
  // one does.
  log_.clear();
  // Made directly and not through create(), so that form_ goes on holding the first form and the
  // test deletes the second itself.
  TVendaloreUpdater* second = vdCreateForm<TVendaloreUpdater>(services());
  EXPECT_TRUE(second->terminating());
  EXPECT_FALSE(second->isVisible());
  // The whole log is compared: the second instance does nothing but end the program. It has no run
  // object either, so it stops before anything of an update is set up.
  EXPECT_EQ(log_, Log{"terminate"});
  EXPECT_EQ(second->run(), nullptr);
  delete second;

  // The first instance hears the framework's message: it comes to the front and reloads while idle.
  writeConnections({"Acme", "Globex"});
  // During a run the message is still answered with true, but the companies are not read again:
  // the box keeps its single entry although the file now holds two.
  first.setRunState(TRunState::downloading);
  EXPECT_TRUE(first.frameworkMessage(1, 0));
  EXPECT_EQ(first.companyBox()->count(), 1);
  first.setRunState(TRunState::idle);
  // Hidden first, so that the visible form afterwards is the message's doing.
  first.hide();
  EXPECT_TRUE(first.frameworkMessage(1, 0));
  EXPECT_TRUE(first.isVisible());
  EXPECT_EQ(first.companyBox()->count(), 2);
  // Of the values tried, only 1 is taken as a message; for 0 and 2 the form returns false, which
  // leaves them to others.
  EXPECT_FALSE(first.frameworkMessage(0, 0));
  EXPECT_FALSE(first.frameworkMessage(2, 0));
}

TEST_F(UpdaterTest, WithoutCompaniesTheConnectionWizardRuns) {
  struct Case {
    bool wizardGivesOne;
  };
  for (const Case& c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.wizardGivesOne);
    log_.clear();
    acceptLicence();
    std::error_code ec;
    // The second round would otherwise find whatever connection file is there, and the wizard runs
    // only when there is no company.
    fs::remove(program_ / "connections.xml", ec);
    // Plays the wizard. It returns the new company's name, or an empty string when the user gave
    // none, and in that case the form terminates.
    newConnection = [&]() -> std::string {
      if (!c.wizardGivesOne) return {};
      // The return value carries just the name. Host and port reach the run's settings through the
      // stored connection, so it must be stored before the name is returned.
      storeConnection(program_, "Initech", "initech.example", "7111", "INITECH");
      return "Initech";
    };
    TVendaloreUpdater& form = *create({"update", "background"});
    EXPECT_TRUE(logged("connection wizard"));
    EXPECT_EQ(form.terminating(), !c.wizardGivesOne);
    EXPECT_FALSE(form.flags().background);  // the wizard takes the program out of background mode
    if (c.wizardGivesOne) {
      EXPECT_EQ(form.companyBox()->currentText(), "Initech");
      EXPECT_EQ(form.run()->settings().host, "initech.example");
      EXPECT_EQ(form.run()->settings().port, "7111");
    }
    delete form_;
    form_ = nullptr;
  }
}

TEST_F(UpdaterTest, ABackgroundUpdateAsksBesideTheNotificationAreaBeforeInstalling) {
  struct Case {
    bool yes;
  };
  // Kept outside the loop: the first round records where the hint stood and the second compares
  // with it, so the round that answers yes has to come first.
  QRect hintPlace;
  for (const Case& c : {Case{true}, Case{false}}) {
    SCOPED_TRACE(c.yes);
    log_.clear();
    acceptLicence();
    writeConnections({"Acme"});
    writeVersionList(kClientAndHelp);
    storeLastVersionRefresh(Now());
    std::error_code ec;
    // The first round downloads the packages and installs the client. Both are cleared away so
    // that the second round downloads again and a missing client proves that No was respected.
    fs::remove_all(program_ / "autoUpdater", ec);
    fs::create_directories(program_ / "autoUpdater");
    fs::remove(program_ / "Vendalore.exe", ec);
    configureDownloader = [this](test::TMemoryDownloader& downloader) { serveClientAndHelp(downloader); };
    // The param value goes to the client when it is started. The backquotes hold "x y" together as
    // a single argument, as the check of the start entry at the end of the round shows.
    TVendaloreUpdater& form = *create({"update", "background", "param=/autostart `x y`"});
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.tray()->Active());
    // A background update goes straight to the installation page, with the main window hidden and
    // the tray icon as its one sign.
    EXPECT_EQ(form.pageIndex(), 2);
    pump();
    // The download needs no consent, but the installation does: the files are fetched once and the
    // client is still missing while the hint waits.
    EXPECT_EQ(count("downloadAll"), 1);
    TCoolHintForm* hint = form.installHint();
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->Label1()->text().startsWith("New Updates of Vendalore are downloaded."));
    EXPECT_EQ(installed("Vendalore.exe"), "(missing)");
    if (c.yes) screenshot(*hint, "updater-hint");
    // No notification area here: the hint sits in the work area's bottom right corner, its tail pointing
    // down to the right, in the same place on every run.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(hint->frameGeometry())) << "inside the work area";
    // The gap to the right and bottom edges may be at most 4 pixels, and since the check before it
    // puts the hint inside the area, the gap cannot be negative.
    EXPECT_LE(area.right() - hint->frameGeometry().right(), 4);
    EXPECT_LE(area.bottom() - hint->frameGeometry().bottom(), 4);
    EXPECT_EQ(hint->Quadrant(), 3) << "the tail points down to the right";
    if (c.yes) {
      hintPlace = hint->frameGeometry();
      // The hint where it shows on the screen.
      QImage desktop(area.size(), QImage::Format_RGB32);
      desktop.fill(Qt::darkGray);
      // The picture begins at the work area's corner, not at the screen's, so that corner is
      // subtracted from the hint's position. The mask limits the drawing to the hint's own shape.
      hint->render(&desktop, hint->frameGeometry().topLeft() - area.topLeft(), hint->mask());
      desktop.save(QString::fromStdString(test::picturePath("updater-hint-on-screen.png").string()));
    } else {
      EXPECT_EQ(hint->frameGeometry(), hintPlace) << "the same place every run";
    }

    if (c.yes) {
      // Keys that reach the question before the person turned to it answer nothing; a click on the
      // notification icon brings it forward (not the hidden main window), and then Alt+Y answers.
      QTest::keyClick(hint, Qt::Key_Y, Qt::AltModifier);
      QTest::keyClick(hint->SpTBXYes(), Qt::Key_Space);
      // Gives the event loop time to act on the two keys. Without the wait the checks below would
      // pass even if the keys had been taken as an answer.
      QTest::qWait(200);
      EXPECT_TRUE(hint->isVisible()) << "answered by keys before the person turned to it";
      EXPECT_EQ(installed("Vendalore.exe"), "(missing)");
      // A click on the icon consists of the button going down and coming up, so both messages are
      // sent.
      form.tray()->HandleTrayMessage(WM_LBUTTONDOWN, QPoint(), {});
      form.tray()->HandleTrayMessage(WM_LBUTTONUP, QPoint(), {});
      ASSERT_TRUE(QTest::qWaitFor([&] { return hint->BroughtForward(); }, 3000)) << "the icon's click";
      EXPECT_FALSE(form.isVisible()) << "the question is what the person turned to";
      // The next key is sent to whatever widget has the focus, so the hint must be the active
      // window first.
      ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == hint; }, 2000));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Y, Qt::AltModifier);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !hint->isVisible(); }, 2000)) << "Alt+Y answers";
    } else {
      // A mouse click on No answers at once; the hint need not be brought forward for it.
      hint->SpTBXNo()->click();
    }
    ASSERT_TRUE(pumpUntil([&] { return logged("terminate"); }));
    EXPECT_EQ(installed("Vendalore.exe"), c.yes ? "client 2.0" : "(missing)");
    // After No the client is neither installed nor started, and the program still ends.
    EXPECT_EQ(logged("start <p>/Vendalore.exe [/autostart] [x y]"), c.yes);
    // The hint goes away in a later turn of the event loop, so one is needed before the pointer is
    // null.
    pump();
    EXPECT_EQ(form.installHint(), nullptr);
    delete form_;
    form_ = nullptr;
  }
}

TEST_F(UpdaterTest, ACommandThatComesDuringAFetchWaitsForIt) {
  acceptLicence();
  writeConnections({"Acme"});
  configureDownloader = [this](test::TMemoryDownloader& downloader) {
    serveClientAndHelp(downloader);
    // The user interface keeps running while the list is on its way.
    downloader.duringFetch = [] { pump(); };
  };
  TVendaloreUpdater& form = *create({"update"});
  form.showPage(2);
  // Drops what creating the form logged, so that the order checked below is that of the two
  // commands posted next.
  log_.clear();
  form.postMessage(kUpdaterCommandMessage, kFetchVersionInformation);
  // Both commands are in the queue before either is handled. The fetch pumps the event loop, so
  // this one arrives in the middle of it and has to be put off until the list is there.
  form.postMessage(kUpdaterCommandMessage, kStartMainRun);
  ASSERT_TRUE(pumpUntil([&] { return logged("terminate"); }));
  // The downloader itself notes a download begun during a fetch, which the order of the log
  // entries alone might not show.
  EXPECT_FALSE(downloader_->startedWhileFetching);
  const auto fetch = std::find(log_.begin(), log_.end(), "downloadVersionList");
  const auto download = std::find(log_.begin(), log_.end(), "downloadAll");
  ASSERT_NE(fetch, log_.end());
  ASSERT_NE(download, log_.end());
  // Both iterators point into the same log, so comparing them compares the order in which the two
  // calls came.
  EXPECT_LT(fetch, download);
  EXPECT_EQ(installed("Vendalore.exe"), "client 2.0");
}

TEST_F(UpdaterTest, CancelStopsTheDownloads) {
  acceptLicence();
  writeConnections({"Acme"});
  writeVersionList(kClientAndHelp);
  storeLastVersionRefresh(Now());
  configureDownloader = [this](test::TMemoryDownloader& downloader) {
    // The list is valid but no package file can be had. Without the Cancel the run would have
    // failed downloads to deal with, so a second downloadAll would show that it tried again.
    downloader.versionList = kClientAndHelp;  // nothing on the server: every attempt fails
    downloader.duringDownload = [this] {
      // Presses Cancel from inside the download, as a user would during it. The look at the log
      // keeps it to one press, and the look at the state keeps it from being pressed outside the
      // download.
      if (form_->runState() == TRunState::downloading && !logged("cancelAll")) form_->cancelButton()->click();
    };
  };
  TVendaloreUpdater& form = *create({"update"});
  form.nextButton()->click();
  ASSERT_EQ(form.pageIndex(), 2);
  form.nextButton()->click();
  pump();
  EXPECT_EQ(count("downloadAll"), 1) << "no attempt after the Cancel";
  EXPECT_EQ(form.runState(), TRunState::idle);
  EXPECT_TRUE(form.nextButton()->isVisibleTo(&form));
  // After a Cancel the form stays open and idle with Next back in place; the program does not end
  // and no question is asked.
  EXPECT_FALSE(logged("terminate"));
  EXPECT_TRUE(questions_->asked().empty());
  EXPECT_EQ(form.exitCode(), kExitSucceeded) << "the user chose to stop";
}

TEST_F(UpdaterTest, ChoosingAnotherLanguageChecksItsPackages) {
  acceptLicence();
  writeConnections({"Acme"});
  // The list is marked as fresh, so the form works with the two language packages written next and
  // does not fetch another list.
  storeLastVersionRefresh(Now());
  writeVersionList(versionsXml(
      R"(<package id="de" lang="DEU"><name>Deutsch</name><file name="lang\de.lng" required="1.0" packSize="10"/></package>)"
      R"(<package id="en" lang="ENU"><name>English</name><file name="lang\en.lng" required="1.0" packSize="10"/></package>)"));
  TVendaloreUpdater& form = *create({"update"});
  TPackageTreeView& tree = *form.packageTree();
  ASSERT_EQ(rowsOf(tree), 2);
  EXPECT_EQ(form.languageCode(), "ENU");
  // Neither package is marked as a default, so the checks come from the language alone: the one
  // whose lang equals the form's code is checked.
  EXPECT_EQ(checkOf(tree, 0), Qt::Unchecked);
  EXPECT_EQ(checkOf(tree, 1), Qt::Checked);
  const int german = form.languageBox()->findData(1031);
  // findData() returns -1 when no entry has that value, and setting the index to -1 would clear
  // the selection instead of choosing a language.
  ASSERT_GE(german, 0);
  // Here the change of index is enough; unlike the company box, no activated() has to be emitted
  // for the form to react.
  form.languageBox()->setCurrentIndex(german);
  EXPECT_EQ(form.languageCode(), "DEU");
  ASSERT_EQ(rowsOf(tree), 2);
  EXPECT_EQ(checkOf(tree, 0), Qt::Checked);
  EXPECT_EQ(checkOf(tree, 1), Qt::Unchecked);
}

TEST_F(UpdaterTest, UnpackingShowsTheFileAndItsProgress) {
  acceptLicence();
  writeConnections({"Acme"});
  TVendaloreUpdater& form = *create({});
  form.showPage(2);
  form.setRunState(TRunState::installing);
  ASSERT_NE(form.run(), nullptr);
  // Takes the function that the form gave the installation for its progress, so the test can
  // report files itself without a real installation.
  const TUnpackProgress receiver = form.run()->installation().placement().progress;
  ASSERT_TRUE(receiver);

  // The numbers are the amount done and the total. They go to the progress bar as its value and
  // its maximum, and the status line names the full path.
  receiver((program_ / "help" / "manual.txt").string(), 5, 10);
  pump();  // what the installation's thread reports reaches the window in the event loop's turn
  EXPECT_EQ(form.statusLabel()->text().toStdString(), "Decompressing " + (program_ / "help" / "manual.txt").string());
  EXPECT_FALSE(form.progressBar()->isHidden());
  EXPECT_EQ(form.progressBar()->maximum(), 10);
  EXPECT_EQ(form.progressBar()->value(), 5);
  const QWidget* page = form.page(2);
  EXPECT_EQ(form.progressBar()->x(), (page->width() - form.progressBar()->width()) / 2);
  // The bar is centred across the page and its top lies one bar height below the middle: on a page
  // 300 high, a bar of 20 would start at 150 + 20 = 170.
  EXPECT_EQ(form.progressBar()->y(), page->height() / 2 + form.progressBar()->height());

  // With -1 for both numbers there is no progress to show, so the bar is hidden and the status
  // gives just the file's name without its folder.
  receiver((program_ / "help" / "manual.txt").string(), -1, -1);  // a file placed without unpacking
  pump();
  EXPECT_EQ(form.statusLabel()->text(), "Updating manual.txt");
  EXPECT_TRUE(form.progressBar()->isHidden());
}

TEST_F(UpdaterTest, TheWelcomePageWithTheLicenceFitsTheDesignedSizeWithoutScrolling) {
  // A desktop font a few points larger than Qt's own makes the page's wrapped texts and rows taller than
  // designed; the licence view gives up the height, the pages do not scroll.
  const QFont shipped = QApplication::font();
  // The application's font is shared by all tests in the process. The guard puts it back even when
  // an ASSERT leaves the test early; the saved font is declared before it and so outlives it.
  TScopeGuard restoreFont([&] { QApplication::setFont(shipped); });
  fs::create_directories(program_ / "licenses");
  writeBinaryFile(program_ / "licenses" / "VendaloreLicense.EN.rtf",
                  "{\\rtf1\\ansi{\\b Vendalore Licence Agreement}\\par You may use this program.\\par}");
  // The first round uses the font as it is, the second one 4 points larger. The window must keep
  // its designed size in both.
  for (const int points : {shipped.pointSize(), shipped.pointSize() + 4}) {
    SCOPED_TRACE(points);
    QFont font = shipped;
    font.setPointSize(points);
    QApplication::setFont(font);
    writeConnections({"Acme"});
    TVendaloreUpdater& form = *create({});
    pump();
    ASSERT_FALSE(form.licenceView()->isHidden());
    EXPECT_EQ(form.size(), QSize(537, 416));
    const QScrollArea* scroller = form.findChild<QScrollArea*>();
    ASSERT_NE(scroller, nullptr);
    EXPECT_FALSE(scroller->verticalScrollBar()->isVisible());
    EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible());
    // Mapped to the viewport, the rectangle tells whether the box lies in the part of the page
    // that is in sight, which isVisible() does not.
    const QRect check(form.licenceCheck()->mapTo(scroller->viewport(), QPoint(0, 0)), form.licenceCheck()->size());
    EXPECT_TRUE(scroller->viewport()->rect().contains(check)) << "the agree box shows without scrolling";
    // The captions of the language and company boxes show their whole text, and the boxes start together.
    std::vector<const QLabel*> captions;
    for (const QLabel* label : form.findChildren<QLabel*>())
      if (label->isVisible() &&
          (label->text() == QStringLiteral("Language:") || label->text() == QStringLiteral("Company:")))
        captions.push_back(label);
    // Stops the test here when no caption was found; the loop below would then check nothing and
    // still pass.
    ASSERT_FALSE(captions.empty());
    for (const QLabel* caption : captions) {
      SCOPED_TRACE(caption->text().toStdString());
      EXPECT_GE(caption->width(), caption->fontMetrics().horizontalAdvance(caption->text()));
      // Captions of equal width are what make the boxes beside them begin at the same place, so
      // the wider text sets the width for both.
      EXPECT_EQ(caption->width(), captions[0]->width());
    }
    if (points != shipped.pointSize()) screenshot(form, "updater-welcome-licence-large-font");
    delete form_;
    form_ = nullptr;
    // Lets the events left over from the deleted form run out before the next font is set.
    pump();
  }
}

TEST_F(UpdaterTest, TheFormStaysInsideTheAvailableArea) {
  acceptLicence();
  // Two companies make the company box part of the welcome page, which gives the page more to fit
  // in.
  writeConnections({"Acme", "Beta"});
  TVendaloreUpdater& form = *create({});
  form.show();
  pump();
  const QScrollArea* scroller = form.findChild<QScrollArea*>();
  ASSERT_NE(scroller, nullptr);
  struct Case {
    QRect available;
    bool shrinks;
    const char* picture;
  };
  const Case cases[] = {
      {{0, 0, 1280, 1024}, false, nullptr},
      {{0, 0, 640, 400}, true, "updater-640x400"},
      {{0, 28, 640, 372}, true, "updater-640x400-panel-on-top"},
      {{1280, 0, 640, 400}, true, nullptr},  // a second screen to the right
  };
  for (const Case& c : cases) {
    // One number that differs for each corner used here: (0, 28) gives 280000 and (1280, 0) gives
    // 1280. The first two cases share the corner (0, 0) and so both give 0.
    SCOPED_TRACE(c.available.y() * 10000 + c.available.x());
    form.fitInto(c.available);
    pump();
    // The frame includes the title bar and borders that the window system adds, while size() below
    // is the inside alone.
    const QRect frame = form.frameGeometry();
    EXPECT_TRUE(c.available.contains(frame)) << "the frame, title bar included, lies on the screen";
    if (!c.shrinks) {
      EXPECT_EQ(form.size(), QSize(537, 416)) << "the designed size where it fits";
      // One pixel of difference is allowed, since a frame of even size in an area of odd size, or
      // the reverse, has no exact middle.
      EXPECT_LE(std::abs(frame.center().x() - c.available.center().x()), 1) << "centred";
      EXPECT_LE(std::abs(frame.center().y() - c.available.center().y()), 1) << "centred";
    }
    for (const QPushButton* button : {form.backButton(), form.nextButton(), form.exitButton()}) {
      EXPECT_TRUE(button->isVisible());
      // The buttons are checked in screen coordinates, because the available area may begin away
      // from the origin, as on the second screen.
      const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
      EXPECT_TRUE(c.available.contains(onScreen)) << button->text().toStdString() << " can be reached";
    }
    // A scroll bar's maximum is above 0 exactly when the page is taller than the space left for
    // it, so this also checks that nothing scrolls at the designed size.
    EXPECT_EQ(scroller->verticalScrollBar()->maximum() > 0, c.shrinks) << "the pages scroll when they must";
    if (c.picture != nullptr) {
      // The screen as the user sees it: the form where it stands on it.
      QImage desktop(c.available.bottomRight().x() + 1, c.available.bottomRight().y() + 1, QImage::Format_RGB32);
      // The picture reaches from the origin to the area's last pixel: {0, 28, 640, 372} gives 640
      // by 400, with the top 28 rows left grey where the panel would be.
      desktop.fill(Qt::darkGray);
      form.render(&desktop, frame.topLeft());
      desktop.save(QString::fromStdString(test::picturePath(std::string(c.picture) + ".png").string()));
    }
  }
  // Scrolled down, the lowest of the welcome page's controls shows above the buttons.
  form.fitInto({0, 0, 640, 400});
  pump();
  // Scrolls to the very end. The cast is needed because the scroll area was kept as a pointer to
  // const for the checks above.
  const_cast<QScrollArea*>(scroller)->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
  pump();
  const QRect check(form.forceCheck()->mapTo(&form, QPoint(0, 0)), form.forceCheck()->size());
  EXPECT_TRUE(scroller->geometry().contains(check)) << "the force check can be scrolled into sight";
  screenshot(form, "updater-640x400-scrolled");
  // The next page opens at its top, not where the welcome page was scrolled to.
  form.showPage(1);
  pump();
  EXPECT_EQ(scroller->verticalScrollBar()->value(), scroller->verticalScrollBar()->minimum());
}

// Counts the paint events a widget gets.
class TPaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  // Counts and passes the event on. The base class returns false, so the watched widget still gets
  // its paint event and paints as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

TEST_F(UpdaterTest, TheWindowKeepsPaintingWhileAFileWaitsToBePlaced) {
  acceptLicence();
  writeConnections({"Acme"});
  writeVersionList(kClientAndHelp);
  storeLastVersionRefresh(Now());
  configureDownloader = [this](test::TMemoryDownloader& downloader) { serveClientAndHelp(downloader); };
  // The manual stays locked for a while; meanwhile the window is uncovered (everything to paint again),
  // and a picture of what the screen shows is taken.
  TPaintCounter counter;
  const fs::path manual = program_ / "help" / "manual.txt";
  // The functions below are set before the form exists, so they reach it through this pointer,
  // which is filled right after create() and well before the installation runs.
  TVendaloreUpdater* shown = nullptr;
  int attempts = 0;
  // Both counts start at -1, so the comparison at the end fails if the pauses that fill them never
  // came.
  int paintsWhenUncovered = -1;
  int paintsMidWay = -1;
  QImage midWay;
  // The pause between attempts runs on the installation's thread: what it does to the window it hands to the
  // user-interface thread, and it pauses a moment, as the real pause does.
  placement_.isLocked = [&](const fs::path& file) { return file == manual && attempts < 6; };
  // The manual counts as locked until the sixth pause. The first pause asks for a repaint and
  // notes the count; the fourth reads the count again and takes the picture, so the pauses between
  // them give the window time to paint.
  placement_.sleep = [&](int) {
    ++attempts;
    if (attempts == 1) {
      // Widgets and the counter belong to the user-interface thread. synchronize() runs this there
      // while the installation's thread waits, so it works only if that thread is still handling
      // its events, which is what the test is about.
      vdDispatcher().synchronize([&] {
        shown->update();
        shown->statusLabel()->update();
        paintsWhenUncovered = counter.paints;
      });
    } else if (attempts == 4) {
      vdDispatcher().synchronize([&] {
        paintsMidWay = counter.paints;
        midWay = QGuiApplication::primaryScreen()->grabWindow(shown->winId()).toImage();
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  TVendaloreUpdater& form = *create({"update"});
  shown = &form;
  pump();
  form.showPage(2);
  pump();
  ASSERT_EQ(form.nextButton()->text(), "&Download");
  // Installed after the pages have been shown, so the paints of opening the form are not counted.
  form.statusLabel()->installEventFilter(&counter);

  form.nextButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return logged("terminate"); }));
  // Six pauses and no more: the file is tried again after each one and placed as soon as the lock
  // is gone.
  EXPECT_EQ(attempts, 6);
  EXPECT_EQ(installed("help/manual.txt"), "the manual") << "placed once the lock went";
  EXPECT_EQ(installed("Vendalore.exe"), "client 2.0");
  EXPECT_GT(paintsMidWay, paintsWhenUncovered) << "the window painted while the file waited";
  ASSERT_FALSE(midWay.isNull());
  midWay.save(QString::fromStdString(test::picturePath("updater-placing.png").string()));
  // Not blank: the status text shows in the page's middle.
  const QRect label(form.statusLabel()->mapTo(&form, QPoint(0, 0)) * midWay.devicePixelRatio(),
                    form.statusLabel()->size() * midWay.devicePixelRatio());
  // The picture is in device pixels, so the label's rectangle above was scaled: at a ratio of 2, a
  // label at (10, 20) lies at (20, 40). A pixel just inside its corner, away from the text in the
  // middle, gives the background.
  const QColor background = midWay.pixelColor(label.topLeft() + QPoint(2, 2));
  int textPixels = 0;
  for (int y = label.top(); y <= label.bottom() && y < midWay.height(); ++y) {
    for (int x = label.left(); x <= label.right() && x < midWay.width(); ++x) {
      // A pixel counts as text when it is more than 80 grey levels darker than the background, so
      // slight differences in shade are not taken for letters.
      if (qGray(midWay.pixel(x, y)) < qGray(background.rgb()) - 80) ++textPixels;
    }
  }
  EXPECT_GT(textPixels, 50) << "the status text was painted";
  QSet<QRgb> colours;
  // Looks at one pixel in three in both directions, which is enough to tell a painted window from
  // a blank one.
  for (int y = 0; y < midWay.height(); y += 3) {
    for (int x = 0; x < midWay.width(); x += 3) colours.insert(midWay.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 3) << "the picture is not one colour";
}

TEST_F(UpdaterTest, TheRegistrationWizardDrivesTheRunThroughTheLink) {
  test::TRecordingWizard wizard;
  configureDownloader = [this](test::TMemoryDownloader& downloader) { serveClientAndHelp(downloader); };
  TVendaloreUpdater& form = *create({"/register"}, [&](TUpdaterServices& services) {
    // Takes the place of the online registration: it attaches the recording wizard to the link,
    // after which the run reports its status to the wizard.
    services.runOnlineRegistration = [&](TInstalationLink& link) { link.attachWizard(&wizard); };
  });
  EXPECT_FALSE(form.isVisible());  // the wizard replaces the pages
  // Nothing stored an acceptance in this test; starting with "/register" is enough for the licence
  // to count as accepted.
  EXPECT_TRUE(form.licenceAccepted());
  ASSERT_FALSE(wizard.events.empty());
  EXPECT_EQ(wizard.events.back(), "status shown \"Prepared to download... (press \"Continue\")\" tag 0");

  // The wizard registered the user: the installer stores the connection and downloads from that server.
  form.link()->startDownload(u"reg.example", u"443", u"ACME", u"anna");
  EXPECT_TRUE(logged("setConnection reg.example:443/ACME"));
  // Waits for the installation itself and not for "terminate", which does not come while the
  // wizard is open.
  ASSERT_TRUE(pumpUntil([&] { return form.run()->installed(); }));
  EXPECT_EQ(installed("Vendalore.exe"), "client 2.0");
  // The value given as database also becomes the company's name, so the stored entry has ACME in
  // both places.
  EXPECT_EQ(loadConnections(program_), (std::vector<TCompanyConnection>{{"ACME", "reg.example", "443", "ACME"}}));
  EXPECT_EQ(wizard.events.back(), "status shown \"Installation done\" tag 0 highlight");
  EXPECT_FALSE(logged("terminate"));  // the wizard goes on
  EXPECT_EQ(form.runState(), TRunState::idle);

  // A second hand-over only renews the values; closing the wizard ends the program.
  const int fetches = count("downloadVersionList");
  form.link()->startDownload(u"reg.example", u"443", u"ACME", u"anna");
  // The packages are already installed, so the same hand-over must not fetch the list again.
  EXPECT_EQ(count("downloadVersionList"), fetches);
  form.link()->wizardClosed();
  EXPECT_TRUE(logged("stopAll"));
  EXPECT_TRUE(logged("terminate"));
  // Closing the wizard also takes the program out of registration mode, besides stopping the
  // downloads and ending it.
  EXPECT_FALSE(form.flags().registration);
}

// "/forceversion" deletes the client and empties "languages" and "languages/build" of the program folder. A
// "languages" or "languages/build" that somebody who may write the program folder planted as a link to a folder
// elsewhere once had every file there deleted, attended and in the background: the link is refused and said
// (a message on the screen, a line on standard error in the background), and what lies behind it stays.
TEST_F(UpdaterTest, AForcedVersionEmptiesTheLanguageFoldersButNeverThroughALink) {
  // One way of starting and one arrangement of the folders. watched tells where the refusal has to
  // appear: on the screen when true, on standard error when false.
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* link;  // what is planted as a link to the folder outside; none: both are real folders
    bool watched;
  };
  const std::vector<std::string> attended = {"/forceversion"};
  const std::vector<std::string> background = {"/forceversion", "update", "background"};
  const Case cases[] = {
      {"attended, real folders", attended, nullptr, true},
      {"attended, languages a link", attended, "languages", true},
      {"attended, languages/build a link", attended, "languages/build", true},
      {"in the background, languages a link", background, "languages", false},
      {"in the background, languages/build a link", background, "languages/build", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.clear();
    std::error_code ec;
    const fs::path outside = sandbox_.root() / "outside";
    fs::remove_all(outside, ec);
    // remove_all() deletes a link itself and does not follow it, so clearing up after a round with
    // a planted link leaves the folder outside alone.
    fs::remove_all(program_ / "languages", ec);
    fs::create_directories(outside / "build");
    writeBinaryFile(outside / "notes.txt", "somebody's notes");
    writeBinaryFile(outside / "build" / "notes.txt", "more notes");
    if (c.link != nullptr && std::string(c.link) == "languages") {
      // With this link the outside folder's own "build" is also reachable as languages/build, so
      // both notes would be in reach of a deletion that follows the link.
      fs::create_directory_symlink(outside, program_ / "languages");
    } else {
      fs::create_directories(program_ / "languages");
      writeBinaryFile(program_ / "languages" / "VendaloreInstall.NTV", "old language file");
      if (c.link != nullptr) {
        // Here "languages" is a real folder and just its "build" leads outside, so the old
        // language file must go while the notes stay.
        fs::create_directory_symlink(outside, program_ / "languages" / "build");
      } else {
        fs::create_directories(program_ / "languages" / "build");
        writeBinaryFile(program_ / "languages" / "build" / "VendaloreInstall.DEU", "old compiled file");
      }
    }
    writeBinaryFile(program_ / "Vendalore.exe", "client 1.0");
    acceptLicence();
    writeConnections({"Acme"});
    writeVersionList(kClientAndHelp);
    storeLastVersionRefresh(Now());
    configureDownloader = [this](test::TMemoryDownloader& downloader) { serveClientAndHelp(downloader); };
    // Gives the message its default answer, so that the round does not wait for a person.
    questions_->answerDefault("installer.forcedVersionRefused");
    // The questions pile up over the rounds, so those asked from here on are told apart by their
    // position.
    const size_t askedBefore = questions_->asked().size();
    std::vector<std::string> lines;
    // The program makes its folder the current one before the main form starts.
    fs::current_path(program_);
    // The hook has to be in place before the form is made, because the folders are emptied and a
    // refusal is said as the form starts.
    TVendaloreUpdater& form = *create(c.arguments, [&lines](TUpdaterServices& services) {
      services.runHooks.standardError = [&lines](const std::string& line) { lines.push_back(line); };
    });
    pump();

    EXPECT_FALSE(fs::exists(program_ / "Vendalore.exe")) << "the client goes in every case";
    // A background run fetches the list at once, which clears the check again.
    if (c.watched) {
      EXPECT_TRUE(form.forceCheck()->isChecked()) << "a fresh list is fetched";
    }
    // Like installed(), but for a full path, since the notes lie outside the program folder.
    const auto contentOf = [](const fs::path& file) {
      std::error_code missing;
      return fs::exists(file, missing) ? readBinaryFile(file) : "(missing)";
    };
    EXPECT_EQ(contentOf(outside / "notes.txt"), "somebody's notes");
    EXPECT_EQ(contentOf(outside / "build" / "notes.txt"), "more notes");
    if (c.link == nullptr || std::string(c.link) == "languages/build") {
      EXPECT_FALSE(fs::exists(program_ / "languages" / "VendaloreInstall.NTV")) << "a real folder is emptied";
    }
    if (c.link == nullptr) {
      EXPECT_FALSE(fs::exists(program_ / "languages" / "build" / "VendaloreInstall.DEU"));
      EXPECT_TRUE(fs::is_directory(program_ / "languages" / "build")) << "only the files go";
    }
    // Collects the refusals from the screen and from standard error in one list, so that the
    // single count below also catches one said in both places.
    std::vector<std::u16string> told;
    const std::vector<TQuestion> asked = questions_->asked();
    for (size_t i = askedBefore; i < asked.size(); ++i) {
      if (asked[i].id == "installer.forcedVersionRefused") told.push_back(asked[i].text);
    }
    for (const std::string& line : lines) {
      if (line.find("link") != std::string::npos) told.push_back(platform::toWide(line, platform::CP_UTF8));
    }
    if (c.link == nullptr) {
      EXPECT_TRUE(told.empty());
    } else {
      EXPECT_EQ(told.size(), 1u) << "the refusal is said once, " << (c.watched ? "on the screen" : "on standard error");
      const std::string text = told.empty() ? std::string() : platform::fromWide(told.front(), platform::CP_UTF8);
      // The message must name the link inside the program folder, which is the thing the user can
      // find and remove, and say that it is a link.
      EXPECT_NE(text.find((program_ / c.link).string()), std::string::npos) << text;
      EXPECT_NE(text.find("is a link"), std::string::npos) << text;
      // Ties the place to the way of starting: an attended run leaves standard error empty, a
      // background run writes to it.
      EXPECT_EQ(lines.empty(), c.watched) << "said where the person is";
    }
    delete form_;
    form_ = nullptr;
    pump();
  }
}

TEST_F(UpdaterTest, ExitEndsTheProgram) {
  acceptLicence();
  writeConnections({"Acme"});
  TVendaloreUpdater& form = *create({});
  form.exitButton()->click();
  EXPECT_TRUE(form.terminating());
  // Counted and not just looked up, because the program must be ended exactly once.
  EXPECT_EQ(count("terminate"), 1);
}

}  // namespace
}  // namespace vd

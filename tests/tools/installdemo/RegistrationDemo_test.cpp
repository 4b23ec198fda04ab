// The registration road of the install demonstration as a person leaves it: the wizard closed at any page while
// the installation runs behind it.
#include "tools/installdemo/RegistrationDemo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "installer/InstalationLink.h"
#include "installer/update/DownloadRun.h"
#include "lib/common/vdScriptedQuestions.h"
#include "platform/Sandbox.h"
#include "platform/SpecialFolders.h"
#include "tests/support/TestSandbox.h"

namespace vd::test {
namespace {

namespace fs = std::filesystem;

// The person goes through the wizard as the demonstration does up to the page, there closes the wizard and
// answers yes to the question whether to quit. The installer's reports after that (its run goes on until it
// has stopped) reach no wizard: the program ends by itself, with 0, as after a person's Cancel.
TEST(RegistrationRoad, TheWizardClosedAtAnyPageEndsTheInstallerAsACancel) {
  const fs::path startFolder = fs::current_path();
  for (const int page : {rpWelcome, rpLicense, rpRegistration, rpResult, rpTriggers}) {
    SCOPED_TRACE("closed at page " + std::to_string(page));
    TestSandbox sandbox;
    auto answers = std::make_shared<TScriptedQuestionHandler>();
    answers->answer(kQuitInstallationQuestion, mrYes)
        .answer(kQuitRegistrationQuestion, mrYes)
        .answerDefault("installer.connectionError");
    TQuestionHandlerScope scope(answers);
    int exitCode = -1;
    bool closed = false;
    const IRegistrationWizard* gone = nullptr;
    bool timedOut = false;
    {
      TRegistrationRoad road(platform::sandboxRoot() / "road");
      ASSERT_TRUE(road.start(false));
      std::ostringstream person;
      QTimer driver;
      QObject::connect(&driver, &QTimer::timeout, [&] {
        TfrmRegistrationOnline* wizard = road.wizard();
        if (wizard == nullptr || closed) return;
        if (wizard->pageIndex() == page) {
          closed = true;
          gone = wizard;
          wizard->close();
          return;
        }
        pressOn(*wizard, person);
      });
      driver.start(20);
      QTimer bound;
      bound.setSingleShot(true);
      QObject::connect(&bound, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(99);
      });
      bound.start(std::chrono::seconds(60));
      exitCode = road.run();
      driver.stop();
      EXPECT_TRUE(closed) << person.str();
      EXPECT_EQ(road.wizard(), nullptr) << "the wizard went";
      // What the installer reports from now on reaches nothing.
      TInstalationLink* installer = road.startup().form()->link();
      ASSERT_NE(installer, nullptr);
      EXPECT_NE(installer->wizard(), gone) << "the installer's link still names the wizard that went";
      installer->showStatus(true, u"Downloading version information...", 0, false, false);
    }
    fs::current_path(startFolder);
    // The installer's end also queues an end of the application's loop, which the next case's loop would take.
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    EXPECT_FALSE(timedOut);
    // Whatever was on its way (the version list, the early run, the packages) is given up by the close, which
    // is no failure; the early run, which has nothing to fetch here (every package comes with the main run),
    // failed nothing either.
    EXPECT_EQ(exitCode, kExitSucceeded) << "the person's Cancel";
  }
}

}  // namespace
}  // namespace vd::test

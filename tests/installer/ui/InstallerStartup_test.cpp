// The installer's start-up: the write-access question and the elevated restart, the language files, the
// error reports' mail queue, the hidden application window at the end of a session, and an unattended update
// (`update background`) run through the whole start-up against the loopback QERN test server, answered in
// the hint window beside the notification area.
#include "installer/ui/InstallerStartup.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/CompanyConnections.h"
#include "installer/package/vdufPackage.h"
#include "installer/ui/ApplicationWindow.h"
#include "installer/ui/ConnectionWizard.h"
#include "installer/ui/InstallerPictures.h"
#include "installer/ui/VendaloreUpdater.h"
#include "installer/update/DownloadRun.h"
#include "installer/update/InstallationLock.h"
#include "lib/common/WideRegistry.h"
#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdHttpSend.h"
#include "lib/common/vdScriptedQuestions.h"
#include "lib/controls/CoolHintForm.h"
#include "lib/controls/vdDialogButtons.h"
#include "lib/integration/SendEMails.h"
#include "lib/integration/sysintCommon.h"
#include "lib/integration/ui/ExceptDlg.h"
#include "platform/CodePage.h"
#include "platform/Elevation.h"
#include "platform/Identity.h"
#include "platform/Sandbox.h"
#include "platform/SpecialFolders.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNSocketConnector.h"
#include "qern/src/ui/QERNProxyPasswordForm.h"
#include "tests/qern/src/ui/ProxyDialogScript.h"
#include "tests/support/SystemRequestRecorder.h"
#include "tests/support/TestSandbox.h"
#include "tools/qernserver/QernTestCertificates.h"
#include "tools/qernserver/QernTestServer.h"
#include "tools/updaterun/StubProcess.h"
#include "tools/updaterun/UpdateScenario.h"
#include "tools/vdufbuilder/VdufBuilder.h"

namespace vd::test {
namespace {

namespace fs = std::filesystem;

std::string versionText(const std::optional<TFileVersion>& v) {
  if (!v) return "none";
  return std::to_string(v->Major) + "." + std::to_string(v->Minor) + "." + std::to_string(v->Release) + "." +
         std::to_string(v->Build);
}

TEST(parseFileVersion, TakesFourNumbersOfSixteenBits) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"1.0.0.0", "1.0.0.0"}, {"65535.2.3.65534", "65535.2.3.65534"}, {"1.0.0", "none"}, {"1.0.0.0.0", "none"},
      {"1.0.0.65536", "none"}, {"1..0.0", "none"},          {"-1.0.0.0", "none"},  {"", "none"},
      {"1.0.0.0 ", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(versionText(parseFileVersion(c.text)), c.expected) << c.text;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = sandbox_.root() / "program";
    fs::create_directories(program_);
    platform::setProgramFolder(program_);
  }
  void TearDown() override {
    // A form that ended the program outside the message loop leaves Qt ending every loop at once (modal
    // dialogs too) until the application's loop has run; it runs here, briefly, so that the next test starts
    // afresh.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QApplication::exec();
    std::error_code ec;
    fs::current_path(startFolder_, ec);
    platform::setProgramFolder({});
  }

  TInstallerStartOptions options() {
    TInstallerStartOptions options;
    options.questionDialogs = false;
    options.programName = kInstallerProgramName;
    return options;
  }

  // The command line with which the client starts an unattended update against the scenario's server.
  TInstallerStartOptions unattendedUpdate(const TUpdateScenario& scenario) {
    TInstallerStartOptions given = options();
    given.arguments = {"update",
                       "background",
                       "host=" + std::string(TUpdateScenario::kHost),
                       "port=" + std::to_string(scenario.port()),
                       "db=" + std::string(TUpdateScenario::kDatabase),
                       "sender=Vendalore.exe",
                       "param=/session=`Demo company`"};
    given.adjustServices = [](TUpdaterServices& services) { services.ownFileName = kInstallerProgramName; };
    return given;
  }

  // The older installation's user accepted the licence long ago.
  static void acceptLicence() {
    TWideRegistry registry;
    ASSERT_TRUE(registry.OpenKey(u"\\Software\\Vendalore\\login", true));
    registry.WriteString(u"licenceReaded", u"1");
  }

  static void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }

  TestSandbox sandbox_;
  fs::path program_;
  const fs::path startFolder_ = fs::current_path();
  std::shared_ptr<TScriptedQuestionHandler> questions_ = std::make_shared<TScriptedQuestionHandler>();
  TQuestionHandlerScope questionScope_{questions_};
};

TEST_F(StartupTest, TheWriteAccessQuestionContinuesExitsOrRestartsElevated) {
  struct Case {
    std::uint8_t system;
    bool canInstall;
    bool pkexec;     // polkit's pkexec is installed
    int pkexecEnds;  // what pkexec ends with: the elevated program's exit code, or 126 (cancelled), 127
    int answer;      // 0: not asked
    bool goesOn;
    std::optional<int> elevatedExit;
    bool toldNotElevated;
    const char* why;
  } cases[] = {
      {osUnknown, true, true, 0, 0, true, std::nullopt, false, "the program may write: no question"},
      {osWinVista, false, true, 0, 0, true, std::nullopt, false, "Vista is never asked, even without rights"},
      {osUnknown, false, true, 0, kAccessContinue, true, std::nullopt, false, "Continue this installation process"},
      {osUnknown, false, true, 0, kAccessExit, false, std::nullopt, false, "No, exit installation"},
      {osUnknown, false, true, 0, kAccessElevate, false, 0, false, "Yes, run as Administrator: it updated"},
      {osUnknown, false, true, 2, kAccessElevate, false, 2, false, "as Administrator its downloads failed"},
      {osUnknown, false, true, 126, kAccessElevate, false, std::nullopt, true, "the authentication was cancelled"},
      {osUnknown, false, true, 127, kAccessElevate, false, std::nullopt, true, "this user may not"},
      {osUnknown, false, false, 0, kAccessExit, false, std::nullopt, false, "no pkexec: not offered, and exit"},
  };
  for (const Case& c : cases) {
    auto answers = std::make_shared<TScriptedQuestionHandler>();
    if (c.answer != 0) answers->answer(kQuestionCantInstall, c.answer);
    answers->answer(kQuestionElevationFailed, mrOk);
    TQuestionHandlerScope scope(answers);
    TSystemRequestRecorder system;
    if (c.pkexec) system.install("pkexec");
    system.answer([&](const platform::SystemRequest&) { return TSystemRequestRecorder::pkexecEnds(c.pkexecEnds); });
    TInstallerStartOptions given = options();
    given.arguments = {"update", "param=/session=`Demo company`", "host=server 1"};
    given.osVersion = [&] { return c.system; };
    given.canInstall = [&] { return c.canInstall; };
    TInstallerStartup startup(given);
    EXPECT_EQ(startup.checkAccess(), c.goesOn) << c.why;
    EXPECT_EQ(startup.elevatedExitCode(), c.elevatedExit) << c.why;
    EXPECT_EQ(answers->timesAsked(kQuestionCantInstall), c.answer != 0 ? 1 : 0) << c.why;
    EXPECT_EQ(answers->timesAsked(kQuestionElevationFailed), c.toldNotElevated ? 1 : 0) << c.why;
    const std::vector<platform::SystemRequest> ran = system.requests();
    ASSERT_EQ(ran.size(), c.answer == kAccessElevate ? 1u : 0u) << c.why;
    if (!ran.empty()) {
      // pkexec runs this program with each argument passed on as it was given: nothing is split, quoted or
      // joined; env hands on the display and sets the program's folder as the working folder.
      EXPECT_EQ(ran[0].program, "pkexec");
      const std::vector<std::string>& words = ran[0].arguments;
      ASSERT_GE(words.size(), 6u);
      EXPECT_EQ(words[0], "/usr/bin/env");
      EXPECT_EQ(words[1], "--chdir=" + platform::executablePath().parent_path().string());
      EXPECT_NE(std::find(words.begin(), words.end(), "QT_QPA_PLATFORM=offscreen"), words.end());
      EXPECT_EQ(std::vector<std::string>(words.end() - 4, words.end()),
                (std::vector<std::string>{platform::executablePath().string(), "update",
                                          "param=/session=`Demo company`", "host=server 1"}));
    }
    if (c.answer != 0) {
      const TQuestion question = answers->asked().at(0);
      EXPECT_EQ(question.text, u"Can't install or update");
      std::vector<std::u16string> buttons;
      for (const TQuestionButton& button : question.buttons) buttons.push_back(button.caption);
      std::vector<std::u16string> offered = {u"Continue this installation process", u"No, exit installation"};
      if (c.pkexec) offered.push_back(u"Yes, run as Administrator");
      EXPECT_EQ(buttons, offered) << c.why;
      if (c.pkexec) {
        EXPECT_EQ(question.cancelResult, kAccessElevate) << "closing the question counts as the third button";
        EXPECT_TRUE(question.detail.empty());
      } else {
        EXPECT_EQ(question.cancelResult, kAccessExit) << "without the third button closing exits";
        EXPECT_NE(question.detail.find(u"Running a program as Administrator needs polkit's pkexec"),
                  std::u16string::npos);
      }
    }
    if (c.toldNotElevated) EXPECT_FALSE(answers->asked().back().detail.empty()) << "the reason is told";
  }
}

// The question as a person meets it: the dialog with its three buttons, the click on "Yes, run as
// Administrator", and the program run again through pkexec; where pkexec is missing the dialog has two buttons
// and says why.
TEST_F(StartupTest, ThePersonAtTheWriteAccessQuestionRunsTheInstallerAsAdministrator) {
  for (const bool pkexec : {true, false}) {
    TSystemRequestRecorder system;
    if (pkexec) system.install("pkexec");
    TInstallerStartOptions given = options();
    given.questionDialogs = true;
    given.arguments = {"update", "host=server 1"};
    given.osVersion = [] { return osUnknown; };
    given.canInstall = [] { return false; };
    TInstallerStartup startup(given);
    std::vector<QString> captions;
    QString text;
    QTimer::singleShot(0, [&] {
      auto* form = qobject_cast<TvdCustomForm*>(QApplication::activeModalWidget());
      ASSERT_NE(form, nullptr) << "no question is shown";
      ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
      for (TvdDialogButton* button : form->findChildren<TvdDialogButton*>())
        captions.push_back(QString::fromStdU16String(button->Caption()));
      for (QLabel* label : form->findChildren<QLabel*>()) text += label->text();
      form->grab().save(QString::fromStdString(
          picturePath(pkexec ? "cant-install-run-as-administrator.png" : "cant-install-without-pkexec.png").string()));
      for (TvdDialogButton* button : form->findChildren<TvdDialogButton*>()) {
        if (button->Caption() == (pkexec ? u"Yes, run as Administrator" : u"No, exit installation"))
          QTest::mouseClick(button, Qt::LeftButton);
      }
    });
    EXPECT_FALSE(startup.checkAccess());
    std::vector<QString> offered = {QStringLiteral("Continue this installation process"),
                                    QStringLiteral("No, exit installation")};
    if (pkexec) offered.push_back(QStringLiteral("Yes, run as Administrator"));
    EXPECT_EQ(captions, offered);
    EXPECT_EQ(text.contains(QStringLiteral("pkexec")), !pkexec) << text.toStdString();
    const std::vector<std::string> ran = system.commandLines();
    ASSERT_EQ(ran.size(), pkexec ? 1u : 0u);
    if (pkexec) {
      EXPECT_TRUE(ran[0].starts_with("pkexec /usr/bin/env --chdir=")) << ran[0];
      EXPECT_TRUE(ran[0].ends_with(platform::executablePath().string() + " update host=server 1")) << ran[0];
      EXPECT_EQ(startup.elevatedExitCode(), 0);
    }
  }
}

// The start-up gives the program its icon: the forms' resource "FORM_ICO" (a PNG of the mark) and the
// application's icon at every size a desktop asks for; both go again with the start-up.
TEST_F(StartupTest, TheProgramCarriesTheProductIconWhileItRuns) {
  {
    TInstallerStartup startup(options());
    const std::optional<std::vector<uint8_t>> resource = loadProgramResource("FORM_ICO");
    ASSERT_TRUE(resource.has_value());
    EXPECT_EQ(loadProgramResource("form_ico"), resource) << "resource names are matched ignoring case";
    EXPECT_EQ(loadProgramResource("OTHER"), std::nullopt);
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(resource->data(), static_cast<int>(resource->size()), "PNG"));
    EXPECT_EQ(picture.size(), QSize(256, 256));
    QList<int> sizes;
    for (const QSize& size : QApplication::windowIcon().availableSizes()) sizes.push_back(size.width());
    EXPECT_EQ(sizes, (QList<int>{16, 22, 24, 32, 48, 64, 128, 256}));
    for (const QSize& size : iconFromResource(*resource).availableSizes()) EXPECT_EQ(size.width(), size.height());
  }
  EXPECT_TRUE(QApplication::windowIcon().isNull());
  EXPECT_EQ(loadProgramResource("FORM_ICO"), std::nullopt);
}

TEST_F(StartupTest, TheLocalizerIsSetUpOnlyWithTheProgramsLanguageFile) {
  const std::string table = "[Languages]\n1031=Deutsch\n[1031]\nNext=Weiter\n";
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;  // below "languages"
    bool setUp;
    std::string looked;  // the language file looked for last; empty: none
    bool buildFolder;    // made once a language file was found
    const char* why;
  } cases[] = {
      {{}, false, "", false, "no languages folder"},
      {{{"VendaloreInstall.lng", table}}, false, "VendaloreInstall.NTV.lng", false,
       "only a \".lng\" file: not set up"},
      {{{"VendaloreInstall.NTV", table}}, true, "VendaloreInstall.NTV", true, "the \".NTV\" file"},
      {{{"VendaloreInstall.NTV.lng", table}}, true, "VendaloreInstall.NTV.lng", true, "\".NTV\" then \".lng\""},
      {{{"Other.NTV", table}}, false, "VendaloreInstall.NTV.lng", false, "another program's file"},
      {{{"VendaloreInstall.NTV", "[1031]\nno separator\n"}}, false, "VendaloreInstall.NTV", true,
       "a file the localizer refuses leaves the program untranslated"},
  };
  for (const Case& c : cases) {
    const fs::path languages = program_ / kLanguagesFolderName;
    fs::remove_all(languages);
    if (c.looked.empty()) {
      ASSERT_TRUE(c.files.empty());
    } else {
      fs::create_directories(languages);
    }
    for (const auto& [name, bytes] : c.files) writeFile(languages / name, bytes);
    TInstallerStartup startup(options());
    EXPECT_EQ(startup.setUpLanguages(), c.setUp) << c.why;
    EXPECT_EQ(startup.localizer().initialized(), c.setUp) << c.why;
    EXPECT_EQ(startup.languageFile().filename().string(), c.looked) << c.why;
    EXPECT_EQ(fs::is_directory(languages / kLanguagesBuildFolderName), c.buildFolder) << c.why;
    if (c.setUp) {
      EXPECT_TRUE(startup.localizer().offers(1031)) << c.why;
      EXPECT_EQ(startup.localizer().buildFolder(), languages / kLanguagesBuildFolderName);
    }
  }
}

// The language folders are reached from the program folder without following a link: a "languages" or
// "languages/build" that somebody planted as a link to a folder elsewhere is refused (the program runs
// untranslated, and says why), and nothing is made in the folder it leads to.
TEST_F(StartupTest, ALanguageFolderThatIsALinkIsRefused) {
  const std::string table = "[Languages]\n1031=Deutsch\n[1031]\nNext=Weiter\n";
  struct Case {
    const char* link;  // below the program folder, to the folder outside
    const char* refused;
  } cases[] = {
      {"languages", "languages"},
      {"languages/build", "languages/build"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const fs::path languages = program_ / kLanguagesFolderName;
    const fs::path outside = fs::path(sandbox_.root()) / "outside";
    fs::remove_all(languages);
    fs::remove_all(outside);
    fs::create_directories(outside);
    writeFile(outside / "VendaloreInstall.NTV", table);
    if (std::string(c.link) == "languages") {
      fs::create_directory_symlink(outside, languages);
    } else {
      fs::create_directories(languages);
      writeFile(languages / "VendaloreInstall.NTV", table);
      fs::create_directory_symlink(outside, languages / kLanguagesBuildFolderName);
    }
    TInstallerStartup startup(options());
    EXPECT_FALSE(startup.setUpLanguages());
    EXPECT_FALSE(startup.localizer().initialized());
    EXPECT_EQ(startup.languagesRefused(), "The language files are not used: \"" + (program_ / c.refused).string() +
                                              "\" is a link to \"" + fs::canonical(outside).string() +
                                              "\", which is never followed.");
    EXPECT_FALSE(fs::exists(outside / kLanguagesBuildFolderName)) << "nothing made through the link";
  }
}

TEST_F(StartupTest, TheMailQueueIsMadeOnceInTheWorkingFolder) {
  TInstallerStartup startup(options());
  EXPECT_TRUE(HandlerInstalled()) << "unhandled exceptions go to the exception dialog";
  ASSERT_TRUE(startup.start());
  ASSERT_NE(startup.mailQueue(), nullptr);
  EXPECT_EQ(MailSendingManager(), startup.mailQueue());
  EXPECT_EQ(fs::path(startup.mailQueue()->FolderPrefix()),
            getApplicationWorkingDir() / "mailTransfer" / "sendReport-");
  EXPECT_EQ(startup.mailQueue()->SMTPServer(), kDefaultReportMailServer);
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QString::fromLatin1(kInstallerTitle));
  ASSERT_NE(startup.applicationWindow(), nullptr);
  EXPECT_FALSE(startup.applicationWindow()->isVisible());
  ASSERT_NE(startup.form(), nullptr);
  EXPECT_EQ(fs::current_path(), program_) << "the main form starts in the program's folder";

  // A queue that exists already (made by a module) is not made a second time. (The second main form finds the
  // first one's instance and ends its program at once.)
  TInstallerStartup second(options());
  ASSERT_TRUE(second.start());
  EXPECT_EQ(second.mailQueue(), nullptr);
  EXPECT_EQ(MailSendingManager(), startup.mailQueue());
  EXPECT_TRUE(second.form()->terminating());
  EXPECT_FALSE(startup.form()->terminating());
}

TEST_F(StartupTest, WithoutACompanyConnectionTheConnectionWizardAsksTheDownloadersServer) {
  const QernTestCertificates certificates = makeQernTestCertificates(sandbox_.root() / "certificates");
  setQERNTrustedCAFile(certificates.caCertificate);
  QernTestServerOptions serverOptions;
  serverOptions.tls = true;
  serverOptions.certificateFile = certificates.serverCertificate;
  serverOptions.keyFile = certificates.serverKey;
  serverOptions.users = {{"anna", "secret"}};
  serverOptions.databaseList = {"Acme"};
  QernTestServer server(serverOptions);
  server.start();
  {
    TWideRegistry registry;
    ASSERT_TRUE(registry.OpenKey(u"\\Software\\Vendalore\\login", true));
    registry.WriteString(u"licenceReaded", u"1");
  }
  // The user goes through the wizard that the main form opens while it is made; then, a second time, cancels.
  auto addConnection = [&] {
    auto* wizard = qobject_cast<TfrmConnectionWizard*>(QApplication::activeModalWidget());
    ASSERT_NE(wizard, nullptr);
    wizard->privateServerButton()->setChecked(true);
    wizard->nextClick();
    wizard->hostBox()->setEditText(QStringLiteral("127.0.0.1"));
    wizard->portEdit()->setText(QString::number(server.port()));
    // "Proxy Settings" opens the program's proxy login window; Cancel leaves everything as it was.
    {
      TProxyDialogScript proxyWindow({[](TfrmProxyPassword& form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Proxy Connection Login"));
        QTest::mouseClick(form.cancelButton(), Qt::LeftButton);
      }});
      QTest::mouseClick(wizard->proxyButton(), Qt::LeftButton);
      EXPECT_EQ(proxyWindow.shown(), 1);
    }
    // Next, and the end of the wait on the server it may start.
    auto next = [wizard] {
      wizard->nextClick();
      ASSERT_TRUE(QTest::qWaitFor([wizard] { return !wizard->waiting(); }, 60000));
    };
    next();
    next();
    wizard->userEdit()->setText(QStringLiteral("anna"));
    wizard->passwordEdit()->setText(QStringLiteral("secret"));
    next();
    wizard->nextClick();
  };
  QTimer::singleShot(0, addConnection);
  {
    TInstallerStartup startup(options());
    ASSERT_TRUE(startup.start());
    ASSERT_NE(startup.form(), nullptr);
    EXPECT_FALSE(startup.form()->terminating());
    ASSERT_EQ(startup.form()->companies().size(), 1u);
    EXPECT_EQ(startup.form()->companies()[0].name, "Acme");
    EXPECT_EQ(startup.form()->companies()[0].port, std::to_string(server.port()));
  }
  QApplication::processEvents();

  fs::remove(program_ / kConnectionsFileName);
  QTimer::singleShot(0, [] {
    auto* wizard = qobject_cast<TfrmConnectionWizard*>(QApplication::activeModalWidget());
    ASSERT_NE(wizard, nullptr);
    wizard->cancelClick();
  });
  TInstallerStartup cancelled(options());
  ASSERT_TRUE(cancelled.start());
  EXPECT_TRUE(cancelled.form()->terminating()) << "no company connection: the program ends";
  setQERNTrustedCAFile({});
}

// A stop (SIGTERM or Ctrl+C: what their handler calls) while the wizard waits for a server that keeps silent
// before its company list ends the start at once, long before the wait's stall bound (45 seconds): the wait's
// line is cut and its worker ends; nothing is stored.
TEST_F(StartupTest, AStopWhileTheWizardWaitsForASilentServerEndsTheStartAtOnce) {
  const QernTestCertificates certificates = makeQernTestCertificates(sandbox_.root() / "certificates");
  setQERNTrustedCAFile(certificates.caCertificate);
  QernTestServerOptions serverOptions;
  serverOptions.tls = true;
  serverOptions.certificateFile = certificates.serverCertificate;
  serverOptions.keyFile = certificates.serverKey;
  serverOptions.databaseList = {"Acme"};
  QernTestServer server(serverOptions);
  server.start();
  server.addFault(kQernDatabaseListStep, QernFault::stall(), kQernFaultAlways);
  {
    TWideRegistry registry;
    ASSERT_TRUE(registry.OpenKey(u"\\Software\\Vendalore\\login", true));
    registry.WriteString(u"licenceReaded", u"1");
  }
  TInstallerStartup* running = nullptr;
  std::optional<std::chrono::steady_clock::time_point> stopped;
  QTimer::singleShot(0, [&] {
    auto* wizard = qobject_cast<TfrmConnectionWizard*>(QApplication::activeModalWidget());
    ASSERT_NE(wizard, nullptr);
    wizard->privateServerButton()->setChecked(true);
    wizard->nextClick();
    wizard->hostBox()->setEditText(QStringLiteral("127.0.0.1"));
    wizard->portEdit()->setText(QString::number(server.port()));
    wizard->nextClick();
    ASSERT_TRUE(wizard->waiting());
    stopped = std::chrono::steady_clock::now();
    running->stop();
  });
  {
    TInstallerStartup startup(options());
    running = &startup;
    startup.start();
    ASSERT_TRUE(stopped) << "the wizard never waited";
    const auto took = std::chrono::steady_clock::now() - *stopped;
    std::printf("[ measured ] the start ended %lld ms after the stop\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, std::chrono::seconds(30)) << "the stop waited for the server";
    EXPECT_TRUE(startup.stopped());
    startup.run();
  }
  QApplication::processEvents();
  EXPECT_TRUE(loadConnections(program_).empty());
  setQERNTrustedCAFile({});
}

// ---- The program's exit code -------------------------------------------------------------------------------

// The program's main entry (runInstaller) on an unattended update of the sample installation, each case in a
// sandbox of its own, its questions answered by a script, the question beside the notification area with Yes.
class ProgramExitTest : public StartupTest {
 protected:
  struct Run {
    int code = -1;
    std::string errors;  // what the program wrote to standard error
    bool hintAnswered = false;
  };

  // `update background` with the scenario's server and client, then `more`.
  Run runProgram(TUpdateScenario& scenario, const std::vector<std::string>& more = {},
                 const std::function<void(TInstallerStartOptions&)>& adjust = {}) {
    TInstallerStartOptions given = unattendedUpdate(scenario);
    given.arguments.insert(given.arguments.end(), more.begin(), more.end());
    if (adjust) adjust(given);

    Run run;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* hint = dynamic_cast<TCoolHintForm*>(window);
        if (hint == nullptr || !hint->isVisible()) continue;
        answer.stop();
        run.hintAnswered = true;
        hint->SpTBXYesClick();
        return;
      }
    });
    answer.start(20);
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] {
      timedOut = true;
      QCoreApplication::exit(1);
    });
    limit.start(std::chrono::seconds(120));
    testing::internal::CaptureStderr();
    run.code = runInstaller(given);
    run.errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(timedOut);
    // What the program left for its loop (a second request to end) must not end the next one at once.
    QTimer settle;
    settle.setSingleShot(true);
    QObject::connect(&settle, &QTimer::timeout, [] { QCoreApplication::exit(0); });
    settle.start(0);
    QApplication::exec();
    return run;
  }

  void TearDown() override {
    setQERNTrustedCAFile({});
    setHttpTrustedCAFile({});
    StartupTest::TearDown();
  }
};

TEST_F(ProgramExitTest, TheExitCodeSaysHowTheUpdateEnded) {
  struct Case {
    const char* why;
    std::function<void(TUpdateScenario&)> prepare;  // after the scenario's start
    int code;
    bool hint;             // the install question came beside the notification area
    const char* question;  // the one message the program showed; nullptr: none
    bool clientStarted;
    const char* said = nullptr;  // what the program wrote to standard error about it
  };
  const Case cases[] = {
      {"the update installed", [](TUpdateScenario&) {}, kExitSucceeded, true, nullptr, true},
      {"a version list cut short",
       [](TUpdateScenario& scenario) { scenario.server().setVersionsXml(scenario.versionsXml().substr(0, 700)); },
       kExitNotDownloaded, false, "installer.versionListRefused", false, "was cut short"},
      {"a damaged package",
       [](TUpdateScenario& scenario) {
         std::string corrupt = scenario.packageBytes(scenario.file("help\\manual.txt"));
         corrupt[corrupt.size() - 10] ^= 0x40;
         scenario.server().addPackage("help", "2.0", corrupt);
       },
       kExitNotInstalled, true, "installer.packagesNotInstalled", true, "their packages are damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TestSandbox fresh;
    TUpdateScenario scenario(fresh.root() / "update");
    scenario.start();
    platform::setProgramFolder(scenario.programFolder());
    acceptLicence();
    c.prepare(scenario);
    auto answers = std::make_shared<TScriptedQuestionHandler>();
    answers->answerDefault("installer.versionListRefused").answerDefault("installer.packagesNotInstalled");
    TQuestionHandlerScope scope(answers);

    const Run run = runProgram(scenario);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.hintAnswered, c.hint);
    std::vector<std::string> asked;
    for (const TQuestion& question : answers->asked()) asked.push_back(question.id);
    EXPECT_EQ(asked, c.question ? std::vector<std::string>{c.question} : std::vector<std::string>{});
    // The message shown is said on standard error too, where the script that started the run reads it.
    if (c.said != nullptr) {
      EXPECT_NE(run.errors.find(std::string("VendaloreInstall: ")), std::string::npos) << run.errors;
      EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
    }
    EXPECT_EQ(TUpdateScenario::waitForRecord(scenario.clientRecord(), std::chrono::seconds(c.clientStarted ? 10 : 0))
                  .has_value(),
              c.clientStarted);
  }
}

TEST_F(ProgramExitTest, AnErrorThatEndsTheProgramIsToldAndEndsWithOne) {
  struct Case {
    const char* why;
    std::function<void(TUpdateScenario&)> prepare;  // after the scenario's start
    std::vector<std::string> more;                   // further words of the command line
    std::function<void(TInstallerStartOptions&)> adjust;
    const char* said;  // a part of the message, told through "installer.failed" unless it is the folder's
  };
  const Case cases[] = {
      {"the user's settings store is damaged",
       [](TUpdateScenario&) {
         // The file replaced by garbage, with the journal of its last writes gone too.
         const fs::path hive = platform::sandboxFolder("registry") / "HKEY_CURRENT_USER.db";
         for (const char* ending : {"", "-wal", "-shm"}) fs::remove(hive.string() + ending);
         writeFile(hive, std::string(4096, 'x'));
       },
       {}, {}, "registry store HKEY_CURRENT_USER is damaged"},
      {"the authority named on the command line is missing", [](TUpdateScenario&) {}, {"cafile=missing.pem"}, {},
       "missing.pem is missing, empty or cannot be read"},
      {"the authority named on the command line holds random bytes",
       [](TUpdateScenario& scenario) {
         std::string bytes(2048, '\0');
         for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 40503u) >> 7);
         writeFile(scenario.programFolder() / "random.pem", bytes);
       },
       {"cafile=random.pem"}, {}, "random.pem holds no certificate"},
      {"the authority in the settings is a folder",
       [](TUpdateScenario& scenario) {
         fs::create_directories(scenario.programFolder() / "authority");
         TWideRegistry registry;
         ASSERT_TRUE(registry.OpenKey(u"\\Software\\Vendalore", true));
         registry.WriteString(u"trustedCAFile", u"authority");
       },
       {}, {}, "authority is missing, empty or cannot be read"},
      {"the program folder cannot be written and the user ends", [](TUpdateScenario&) {}, {},
       [](TInstallerStartOptions& given) {
         given.osVersion = [] { return osUnknown; };
         given.canInstall = [] { return false; };
       },
       "cannot be written"},
      {"the program folder cannot be written and elevation is refused", [](TUpdateScenario&) {}, {},
       [](TInstallerStartOptions& given) {
         given.osVersion = [] { return osUnknown; };
         given.canInstall = [] { return false; };
       },
       "cannot be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TestSandbox fresh;
    TUpdateScenario scenario(fresh.root() / "update");
    scenario.start();
    platform::setProgramFolder(scenario.programFolder());
    acceptLicence();
    c.prepare(scenario);
    const bool folder = std::string_view(c.said) == "cannot be written";
    auto answers = std::make_shared<TScriptedQuestionHandler>();
    answers->answerDefault(kQuestionInstallerFailed)
        .answer(kQuestionCantInstall, std::string_view(c.why).ends_with("user ends") ? kAccessExit : kAccessElevate)
        .answer(kQuestionElevationFailed, mrOk);
    TQuestionHandlerScope scope(answers);
    // pkexec is there, and the user cancels its authentication.
    TSystemRequestRecorder system({"pkexec"});
    system.answer([](const platform::SystemRequest&) {
      return TSystemRequestRecorder::pkexecEnds(platform::kPkexecDismissed);
    });

    const Run run = runProgram(scenario, c.more, c.adjust);
    EXPECT_EQ(run.code, kExitFailed);
    EXPECT_NE(run.errors.find(std::string("VendaloreInstall: ")), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
    if (folder) {
      EXPECT_EQ(answers->timesAsked(kQuestionCantInstall), 1);
      EXPECT_EQ(answers->timesAsked(kQuestionInstallerFailed), 0) << "the question has told the user";
    } else {
      EXPECT_EQ(answers->timesAsked(kQuestionInstallerFailed), 1);
      const std::vector<TQuestion> asked = answers->asked();
      EXPECT_TRUE(!asked.empty() &&
                  platform::fromWide(asked.back().text, platform::CP_UTF8).find(c.said) != std::string::npos);
    }
    EXPECT_FALSE(run.hintAnswered);
    EXPECT_TRUE(scenario.server().sessions().empty()) << "nothing was fetched";
    EXPECT_EQ(TUpdateScenario::waitForRecord(scenario.clientRecord(), std::chrono::milliseconds(0)), std::nullopt);
  }
}

// The user goes on past "Can't install or update", and the folder the downloads go to cannot take a file
// (here a file holds its name): the run says so and ends with 1, without a download attempt.
TEST_F(ProgramExitTest, ContinuingWhereTheDownloadsCannotBeWrittenEndsWithOne) {
  TUpdateScenario scenario(sandbox_.root() / "update");
  scenario.start();
  platform::setProgramFolder(scenario.programFolder());
  acceptLicence();
  writeFile(scenario.programFolder() / "autoUpdater", "not a folder");
  auto answers = std::make_shared<TScriptedQuestionHandler>();
  answers->answer(kQuestionCantInstall, kAccessContinue).answerDefault("installer.folderNotWritable");
  TQuestionHandlerScope scope(answers);

  const Run run = runProgram(scenario, {}, [](TInstallerStartOptions& given) {
    given.osVersion = [] { return osUnknown; };
    given.canInstall = [] { return false; };
  });
  EXPECT_EQ(run.code, kExitFailed);
  EXPECT_NE(run.errors.find("autoUpdater cannot be written"), std::string::npos) << run.errors;
  EXPECT_EQ(answers->timesAsked("installer.folderNotWritable"), 1);
  EXPECT_FALSE(run.hintAnswered);
  size_t downloads = 0;
  for (const test::QernSessionRecord& session : scenario.server().sessions()) {
    for (const test::QernCommandRecord& command : session.commands) downloads += command.name == "DOWNLOAD";
  }
  EXPECT_EQ(downloads, 0u);
  EXPECT_LE(scenario.server().sessions().size(), 1u) << "the version list at most";
  EXPECT_EQ(TUpdateScenario::waitForRecord(scenario.clientRecord(), std::chrono::milliseconds(0)), std::nullopt);
}

// Answers the question after the stop came while it waited (the events of the time a person takes are
// handled meanwhile, as a dialog's loop handles them).
class TStopWhileAsked : public IQuestionHandler {
 public:
  TStopWhileAsked(std::string id, int answer, std::function<void()> stop)
      : id_(std::move(id)), answer_(answer), stop_(std::move(stop)) {}
  int ask(const TQuestion& question) override {
    if (question.id != id_) throw EUnscriptedQuestion(question.id);
    ++asked;
    stop_();
    QTest::qWait(300);
    return answer_;
  }
  int asked = 0;

 private:
  std::string id_;
  int answer_;
  std::function<void()> stop_;
};

// SIGINT (Ctrl+C) and SIGTERM (a script, the session's end) once ended the installer at once with 130 and 143:
// no clean-up, a code no script knows. Now either stops the run as closing its window does, at whatever it
// was doing: the lock is let go, nothing is half placed, no temporary file stays, the client is not started,
// and the program ends with the run's outcome (a stop is no failure: 0). Before the main form stands it ends
// the start with 0 (the write-access question is not taken for its third button, a restart as Administrator).
TEST_F(ProgramExitTest, AStopSignalEndsTheRunInOrderWithItsOutcome) {
  enum class TMoment { accessQuestion, waitForAnotherInstallation, downloading, placing };
  struct Case {
    const char* why;
    int signal;
    TMoment moment;
  };
  const Case cases[] = {
      {"SIGTERM at the write-access question", SIGTERM, TMoment::accessQuestion},
      {"SIGTERM while another installation is waited for", SIGTERM, TMoment::waitForAnotherInstallation},
      {"SIGINT while downloading", SIGINT, TMoment::downloading},
      {"SIGTERM while placing a file in use", SIGTERM, TMoment::placing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TestSandbox fresh;
    TUpdateScenario scenario(fresh.root() / "update");
    scenario.start();
    const fs::path program = scenario.programFolder();
    platform::setProgramFolder(program);
    acceptLicence();
    auto answers = std::make_shared<TScriptedQuestionHandler>();
    TQuestionHandlerScope scope(answers);
    std::optional<std::chrono::steady_clock::time_point> raised;
    const auto raiseNow = [&] {
      if (raised) return;
      raised = std::chrono::steady_clock::now();
      std::raise(c.signal);
    };
    std::optional<TInstallationLock> other;
    QTimer moment;  // looks for the moment from the test's side
    // pkexec is there: a stop taken for the third button would run the installer as Administrator.
    TSystemRequestRecorder system({"pkexec"});
    std::function<void(TInstallerStartOptions&)> adjust;
    switch (c.moment) {
      case TMoment::accessQuestion:
        adjust = [&](TInstallerStartOptions& given) {
          given.osVersion = [] { return osUnknown; };
          given.canInstall = [] { return false; };
        };
        break;
      case TMoment::waitForAnotherInstallation:
        other.emplace(program);
        ASSERT_TRUE(other->tryLock());
        // Once the version list came, the run waits for the lock.
        QObject::connect(&moment, &QTimer::timeout, [&] {
          if (lastVersionRefresh()) QTimer::singleShot(300, raiseNow);
        });
        break;
      case TMoment::downloading:
        scenario.server().addFault("DOWNLOAD", test::QernFault::slowPeer(std::chrono::milliseconds(200)), 4);
        QObject::connect(&moment, &QTimer::timeout, [&] {
          std::error_code ec;
          for (fs::directory_iterator it(program / "autoUpdater", ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() == ".part") raiseNow();
          }
        });
        break;
      case TMoment::placing:
        adjust = [&](TInstallerStartOptions& given) {
          given.adjustServices = [&](TUpdaterServices& services) {
            services.ownFileName = kInstallerProgramName;
            services.runHooks.placement.isLocked = [&, manual = scenario.installedPath("help\\manual.txt")](
                                                       const fs::path& file) {
              if (file != manual) return false;
              raiseNow();  // on the installation's thread, as a signal may come on any thread
              return true;
            };
          };
        };
        break;
    }
    if (c.moment == TMoment::accessQuestion) {
      // The signal comes while the question waits; its dialog's loop (here the events handled meanwhile)
      // takes it, and the dialog closes without a button, which would count as the third.
      auto user = std::make_shared<TStopWhileAsked>(kQuestionCantInstall, kAccessElevate, raiseNow);
      TQuestionHandlerScope asking(user);
      const Run run = runProgram(scenario, {}, adjust);
      EXPECT_EQ(user->asked, 1);
      EXPECT_EQ(run.code, kExitSucceeded) << run.errors;
      EXPECT_TRUE(system.requests().empty()) << "the stop was taken for a restart as Administrator";
      EXPECT_TRUE(scenario.server().sessions().empty()) << "the start went on";
      continue;
    }
    moment.start(10);
    const Run run = runProgram(scenario, {}, adjust);
    moment.stop();
    const auto ended = std::chrono::steady_clock::now();

    ASSERT_TRUE(raised) << "the moment never came";
    EXPECT_LT(ended - *raised, std::chrono::seconds(10)) << "the stop did not end the program";
    EXPECT_EQ(run.code, kExitSucceeded) << run.errors;
    if (other) other->unlock();
    TInstallationLock lock(program);
    EXPECT_TRUE(lock.tryLock()) << "the run kept the lock";
    // Every file the packages name is the old one or the new one, whole; no temporary file stays.
    for (const test::TSamplePackage& package : scenario.packages) {
      for (const test::TSampleFile& file : package.files) {
        if (file.target.starts_with("..")) continue;
        const fs::path path = scenario.installedPath(file.target);
        std::error_code ec;
        const std::string now = fs::exists(path, ec) ? test::readBinaryFile(path) : "(missing)";
        EXPECT_TRUE(now == file.installed.value_or("(missing)") || now == file.content) << file.target;
      }
    }
    std::error_code ec;
    for (fs::recursive_directory_iterator it(program, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      const bool inAutoUpdater = it->path().parent_path().filename() == "autoUpdater";
      EXPECT_FALSE(name.find(".vdnew-") != std::string::npos || name.ends_with(".part") ||
                   (inAutoUpdater && it->is_regular_file() && it->path().extension() != ".vduf"))
          << "left behind: " << it->path();
    }
    EXPECT_EQ(TUpdateScenario::waitForRecord(scenario.clientRecord(), std::chrono::milliseconds(300)), std::nullopt);
  }
}

// ---- The localizer ----------------------------------------------------------------------------------------

TEST(InstallerLocalizer, ReadsItsLanguageFileAndRefusesMalformedLines) {
  struct Case {
    std::u16string text;
    std::string error;  // empty: read
  } cases[] = {
      {u"; comment\n[Languages]\r\n1031 = Deutsch\n\n[1031]\n&Next = &Weiter\nA\\=B\\n=C\\\\D\n", ""},
      {u"Next=Weiter\n", "Language file line 1: an entry before the first section"},
      {u"[Deutsch]\n", "Language file line 1: a section that is neither [Languages] nor a locale id"},
      {u"[1031\n", "Language file line 1: a section name without \"]\""},
      {u"[1031]\nWeiter\n", "Language file line 2: no \"=\""},
      {u"[1031]\n=Weiter\n", "Language file line 2: an empty English text"},
      {u"[1031]\nA\\x=B\n", "Language file line 2: unknown escape"},
      {u"[Languages]\nGerman=Deutsch\n", "Language file line 2: a language that is no locale id"},
  };
  for (const Case& c : cases) {
    std::map<int, std::u16string> names;
    std::map<int, std::map<std::u16string, std::u16string>> tables;
    try {
      parseLanguageFile(c.text, names, tables);
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(names.at(1031), u"Deutsch");
      EXPECT_EQ(tables.at(1031).at(u"&Next"), u"&Weiter");
      EXPECT_EQ(tables.at(1031).at(u"A=B\n"), u"C\\D");
    } catch (const ELocalizerError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

TEST(InstallerLocalizer, TranslatesWindowsAndPutsEnglishBack) {
  TestSandbox sandbox;
  const fs::path file = sandbox.root() / "VendaloreInstall.NTV";
  // UTF-16 with its byte-order mark.
  const std::u16string text = u"\uFEFF[1031]\nNext=Weiter\nVendalore Update=Vendalore Aktualisierung\n";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(text.data()),
                                              static_cast<std::streamsize>(text.size() * 2));
  TInstallerLocalizer localizer;
  localizer.setup(file, sandbox.root(), sandbox.root() / "build");
  EXPECT_TRUE(localizer.offers(kEnglishLocale));
  EXPECT_TRUE(localizer.offers(1031));
  EXPECT_FALSE(localizer.offers(1049));

  QWidget window;
  window.setWindowTitle(QStringLiteral("Vendalore Update"));
  auto* next = new QPushButton(QStringLiteral("Next"), &window);
  auto* other = new QLabel(QStringLiteral("Untranslated"), &window);
  window.show();
  localizer.switchTo(1049);  // not offered: nothing changes
  EXPECT_EQ(localizer.currentLanguage(), kEnglishLocale);
  localizer.switchTo(1031);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Vendalore Aktualisierung"));
  EXPECT_EQ(next->text(), QStringLiteral("Weiter"));
  EXPECT_EQ(other->text(), QStringLiteral("Untranslated"));

  // A window shown later comes up translated.
  QWidget later;
  auto* laterNext = new QPushButton(QStringLiteral("Next"), &later);
  later.show();
  EXPECT_EQ(laterNext->text(), QStringLiteral("Weiter"));

  localizer.switchTo(kEnglishLocale);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Vendalore Update"));
  EXPECT_EQ(next->text(), QStringLiteral("Next"));
  EXPECT_EQ(laterNext->text(), QStringLiteral("Next"));
}

// ---- The hidden application window ---------------------------------------------------------------------

TEST(ApplicationWindow, TheSessionEndsWithTheWizardOnlyWhenTheWizardAgrees) {
  auto* window = vdCreateForm<TfrmApplicationWindow>();
  EXPECT_EQ(TfrmApplicationWindow::instance(), window);
  int terminated = 0;
  window->setTerminate([&] { ++terminated; });

  // Without a wizard the window answers with its enabled state; nothing ends here.
  EXPECT_TRUE(window->queryEndSession());
  window->setEnabled(false);
  EXPECT_FALSE(window->queryEndSession());
  window->setEnabled(true);
  EXPECT_EQ(terminated, 0);

  // A wizard that refuses (the user wants to stay) keeps the installer running.
  auto* wizard = new QWidget;
  wizard->show();
  bool agree = false;
  int asked = 0;
  window->attachWizard(wizard, [&] {
    ++asked;
    return agree;
  });
  EXPECT_FALSE(window->queryEndSession());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(terminated, 0);
  EXPECT_TRUE(wizard->isVisible());

  // One that agrees ends the program and closes the windows; the exception dialog is no longer wanted.
  InitializeHandler();
  agree = true;
  EXPECT_TRUE(window->queryEndSession());
  EXPECT_EQ(terminated, 1);
  EXPECT_FALSE(HandlerInstalled());
  EXPECT_FALSE(wizard->isVisible());
  EXPECT_EQ(window->wizard(), nullptr);

  // The reference goes with the wizard.
  auto* second = new QWidget;
  window->attachWizard(second);
  delete second;
  EXPECT_EQ(window->wizard(), nullptr);
  delete wizard;
  TvdCustomForm::Free(window);
  EXPECT_EQ(TfrmApplicationWindow::instance(), nullptr);
}

// ---- An unattended update through the whole start-up ---------------------------------------------------

TEST_F(StartupTest, AnUnattendedUpdateAsksBesideTheNotificationAreaAndRestartsTheClient) {
  TUpdateScenario scenario(sandbox_.root() / "update");
  scenario.start();
  platform::setProgramFolder(scenario.programFolder());
  acceptLicence();
  TStubProcess olderClient(scenario.installedPath(kClientFileName));
  questions_->answer("installer.closeClient", mrYes);
  // What stands on the screen while the question to close the client is asked.
  struct TWatchedQuestions : IQuestionHandler {
    std::shared_ptr<IQuestionHandler> next;
    std::function<void(const TQuestion&)> seen;
    int ask(const TQuestion& question) override {
      seen(question);
      return next->ask(question);
    }
  };
  auto watched = std::make_shared<TWatchedQuestions>();
  watched->next = questions_;
  std::vector<QString> windowsAtQuestion;
  watched->seen = [&](const TQuestion& question) {
    if (question.id != "installer.closeClient") return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible()) continue;
      windowsAtQuestion.push_back(QString::fromLatin1(window->metaObject()->className()) + QLatin1Char(' ') +
                                  window->windowTitle());
      window->grab().save(QString::fromStdString(picturePath("update-close-client-behind.png").string()));
    }
  };
  TQuestionHandlerScope watchedScope(watched);

  TInstallerStartup startup(unattendedUpdate(scenario));
  std::vector<std::string> reported;
  ASSERT_TRUE(startup.start());
  setExceptionReportHooks([&](const Exception& e) { reported.push_back(e.what()); },
                          [&](const std::string& text) { reported.push_back(text); });
  TVendaloreUpdater* form = startup.form();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->flags().background);
  EXPECT_FALSE(form->isVisible()) << "a background run shows no window";

  // The user turns to the question beside the notification area once it comes (a click on its text) and
  // answers it with Alt+Y; no empty window of the installer stands behind the question that follows, to close
  // the client.
  std::string hintText;
  QTimer answer;
  std::optional<std::chrono::steady_clock::time_point> hintSeen;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    TCoolHintForm* hint = form->installHint();
    if (hint == nullptr || !hint->isVisible()) return;
    if (!hintSeen) hintSeen = std::chrono::steady_clock::now();
    if (!hint->BroughtForward()) QTest::mouseClick(hint->Label1(), Qt::LeftButton);
    // The keys go where the focus is: the hint takes it once clicked, which on a busy machine may come a few
    // event-loop turns later, as the window system's activation does.
    QWidget* typedInto = QApplication::focusWidget();
    const bool focused = typedInto != nullptr && typedInto->window() == hint;
    if (!focused && std::chrono::steady_clock::now() - *hintSeen < std::chrono::seconds(10)) return;
    answer.stop();
    hintText = hint->Label1()->text().toStdString();
    if (!focused) {
      ADD_FAILURE() << "the hint has no focus";
      hint->SpTBXNoClick();
      return;
    }
    QTest::keyClick(typedInto, Qt::Key_Y, Qt::AltModifier);
  });
  answer.start(20);
  bool timedOut = false;
  QTimer::singleShot(std::chrono::seconds(120), [&] {
    timedOut = true;
    QCoreApplication::exit(1);
  });
  EXPECT_EQ(startup.run(), 0);
  ASSERT_FALSE(timedOut);
  EXPECT_FALSE(hintText.empty()) << "the install question was asked beside the notification area";
  EXPECT_EQ(questions_->timesAsked("installer.closeClient"), 1);
  for (const QString& window : windowsAtQuestion) ADD_FAILURE() << "behind the question: " << window.toStdString();
  EXPECT_TRUE(olderClient.waitForEnd(5000)) << "the running client was ended";
  const auto arguments = TUpdateScenario::waitForRecord(scenario.clientRecord(), std::chrono::seconds(10));
  ASSERT_TRUE(arguments.has_value()) << "the new client was started";
  EXPECT_EQ(*arguments, splitParameters("/session=\"Demo company\"")) << "with the client's parameters";
  const TSampleFile& client = scenario.file(kClientFileName);
  std::ifstream placed(scenario.installedPath(kClientFileName), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(placed), {}), client.content);
  for (const QernSessionRecord& session : scenario.server().sessions()) EXPECT_TRUE(session.tls);
  clearExceptionReportHooks();
  EXPECT_TRUE(reported.empty()) << reported.front();
}

}  // namespace
}  // namespace vd::test

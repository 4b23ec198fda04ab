// The connection wizard against the loopback QERN test server (TLS with a test CA), driven as the user drives
// it: the server and its company list, the login test, the connection's name and the row it adds to
// "connections.xml"; the company filter; failures that keep their page. Pictures of the pages go into the
// test's build folder.
#include "installer/ui/ConnectionWizard.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QCheckBox>
#include <QFrame>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "installer/CompanyConnections.h"
#include "installer/update/ConnectionTester.h"
#include "lib/common/ui/vdQtDispatcher.h"
#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdScriptedQuestions.h"
#include "lib/controls/vdDialogButtons.h"
#include "lib/controls/vdWizard.h"
#include "lib/controls/vdWizardHeader.h"
#include "platform/Identity.h"
#include "platform/SpecialFolders.h"
#include "qern/src/QERNConnectorPool.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNSocketConnector.h"
#include "qern/src/ui/QERNProxyPasswordForm.h"
#include "tests/lib/controls/ScreenFitChecks.h"
#include "tests/qern/src/RefusedHostName.h"
#include "tests/qern/src/ui/ProxyDialogScript.h"
#include "tests/support/TestConnectProxy.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestHttpProxy.h"
#include "tests/support/TestSandbox.h"
#include "tools/qernserver/QernTestCertificates.h"
#include "tools/qernserver/QernTestServer.h"

namespace vd::test {
namespace {

namespace fs = std::filesystem;

// The longest a test waits for a step of the wizard that the loopback server answers.
constexpr int kStepWaitMs = 60000;

QStringList listed(const QListWidget* list) {
  QStringList names;
  for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
  return names;
}

class ConnectionWizardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    QERNInit("Vendalore");
    installQtDispatcher();
  }

  void SetUp() override {
    program_ = sandbox_.root() / "program";
    fs::create_directories(program_);
    platform::setProgramFolder(program_);
    certificates_ = makeQernTestCertificates(sandbox_.root() / "certificates");
    setQERNTrustedCAFile(certificates_.caCertificate);
    setExceptionReportHooks([this](const Exception& e) { reported_.push_back(e.what()); },
                            [this](const std::string& text) { reported_.push_back(text); });
  }

  void TearDown() override {
    clearExceptionReportHooks();
    EXPECT_TRUE(reported_.empty()) << reported_.front();
    if (wizard_ != nullptr) TvdCustomForm::Free(wizard_);
    QApplication::processEvents();
    setQERNTrustedCAFile({});
    platform::setProgramFolder({});
  }

  // Starts the TLS test server with the databases and one user.
  void startServer(std::vector<std::string> databases) {
    QernTestServerOptions options;
    options.tls = true;
    options.certificateFile = certificates_.serverCertificate;
    options.keyFile = certificates_.serverKey;
    options.users = {{"anna", "secret"}};
    options.databaseList = std::move(databases);
    server_ = std::make_unique<QernTestServer>(options);
    server_->start();
  }
  std::string port() const { return std::to_string(server_->port()); }

  TfrmConnectionWizard* showWizard(IConnectionTester* tester = nullptr) {
    wizard_ = vdCreateForm<TfrmConnectionWizard>();
    wizard_->setTester(tester != nullptr ? tester : &tester_);
    wizard_->show();
    QApplication::processEvents();
    return wizard_;
  }

  // Next, as the button does, and the end of the wait on the server it may start.
  void next() {
    wizard_->nextClick();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !wizard_->waiting(); }, kStepWaitMs)) << "the step never ended";
  }
  void clickNext() {
    QTest::mouseClick(wizard_->nextButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !wizard_->waiting(); }, kStepWaitMs)) << "the step never ended";
  }

  // From the first page over the private-server page to the company list.
  void connectPrivately(const std::string& host, const std::string& port) {
    wizard_->privateServerButton()->setChecked(true);
    next();
    ASSERT_EQ(wizard_->pageIndex(), cwpServer);
    wizard_->hostBox()->setEditText(QString::fromStdString(host));
    wizard_->portEdit()->setText(QString::fromStdString(port));
    next();
  }

  static fs::path screenshot(QWidget& widget, const std::string& name) {
    QApplication::processEvents();  // the layout follows changed texts
    const fs::path file = picturePath(name + ".png");
    widget.grab().save(QString::fromStdString(file.string()));
    return file;
  }

  TestSandbox sandbox_;
  fs::path program_;
  QernTestCertificates certificates_;
  std::unique_ptr<QernTestServer> server_;
  TQERNConnectorPool pool_;
  TQERNConnectionTester tester_{pool_, "Vendalore"};
  TfrmConnectionWizard* wizard_ = nullptr;
  std::shared_ptr<TScriptedQuestionHandler> questions_ = std::make_shared<TScriptedQuestionHandler>();
  TQuestionHandlerScope questionScope_{questions_};
  std::vector<std::string> reported_;
};

TEST_F(ConnectionWizardTest, AddsACompanyConnectionAfterALoginTest) {
  startServer({"Acme", "Bolt", "Cargo"});
  showWizard();
  EXPECT_EQ(wizard_->windowTitle(), QStringLiteral("Vendalore initialization wizard"));
  EXPECT_EQ(wizard_->size(), QSize(504, 388));
  EXPECT_EQ(wizard_->pageIndex(), cwpInfo);
  EXPECT_FALSE(wizard_->backButton()->isEnabled());
  EXPECT_FALSE(wizard_->publicServerButton()->isChecked());
  EXPECT_FALSE(wizard_->privateServerButton()->isChecked());
  EXPECT_EQ(wizard_->portEdit()->text(), QStringLiteral("443"));
  EXPECT_EQ(wizard_->header()->CurrentCaption(), u"New Database Setup");
  screenshot(*wizard_, "connection_wizard_0_info");

  // The choices' captions wrap beside their buttons; a click on one chooses it.
  QLabel* privateCaption = nullptr;
  for (QLabel* label : wizard_->findChildren<QLabel*>()) {
    if (label->buddy() == wizard_->privateServerButton()) privateCaption = label;
  }
  ASSERT_NE(privateCaption, nullptr);
  EXPECT_TRUE(privateCaption->text().startsWith(QStringLiteral("Private Server - this is for customers")));
  QTest::mouseClick(privateCaption, Qt::LeftButton);
  EXPECT_TRUE(wizard_->privateServerButton()->isChecked());
  next();
  ASSERT_EQ(wizard_->pageIndex(), cwpServer);
  EXPECT_EQ(wizard_->header()->CurrentCaption(), u"Choose a server");
  EXPECT_EQ(wizard_->header()->CurrentComment(), u"Choose a server from the list or enter the server name");
  EXPECT_EQ(wizard_->hostBox()->currentText(), QStringLiteral("online.vendalore.com"));
  wizard_->hostBox()->setEditText(QStringLiteral("127.0.0.1"));
  wizard_->portEdit()->setText(QString::fromStdString(port()));
  screenshot(*wizard_, "connection_wizard_1_server");

  next();
  ASSERT_EQ(wizard_->pageIndex(), cwpDatabase) << wizard_->statusLabel()->text().toStdString();
  EXPECT_EQ(wizard_->header()->CurrentCaption(), u"Select your company");
  EXPECT_EQ(wizard_->databases(), (std::vector<std::string>{"Acme", "Bolt", "Cargo"}));
  // Three companies: listed before anything is typed, the first one selected.
  EXPECT_EQ(listed(wizard_->companyList()), (QStringList{"Acme", "Bolt", "Cargo"}));
  EXPECT_EQ(wizard_->companyList()->currentRow(), 0);
  EXPECT_TRUE(wizard_->nextButton()->isEnabled());
  wizard_->companyList()->setCurrentRow(1);
  screenshot(*wizard_, "connection_wizard_3_database");

  next();
  ASSERT_EQ(wizard_->pageIndex(), cwpLogin);
  EXPECT_EQ(wizard_->database(), "Bolt");
  EXPECT_EQ(wizard_->passwordEdit()->echoMode(), QLineEdit::Password);
  wizard_->userEdit()->setText(QStringLiteral("anna"));
  wizard_->passwordEdit()->setText(QStringLiteral("secret"));
  screenshot(*wizard_, "connection_wizard_4_login");

  next();
  ASSERT_EQ(wizard_->pageIndex(), cwpFinal) << pool_.lastErrorText();
  EXPECT_EQ(wizard_->nextButton()->text(), QStringLiteral("Finish"));
  EXPECT_EQ(wizard_->nameEdit()->text(), QStringLiteral("Bolt")) << "the database is proposed as the name";
  EXPECT_EQ(wizard_->linkLabel()->toolTip(), QStringLiteral("Click to go to site"));
  wizard_->nameEdit()->setText(QStringLiteral("  Bolt Ltd  "));
  screenshot(*wizard_, "connection_wizard_5_final");

  next();
  EXPECT_EQ(wizard_->ModalResult(), mrOk);
  EXPECT_EQ(wizard_->connectionName(), "Bolt Ltd");
  const std::vector<TCompanyConnection> stored = loadConnections(program_);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], (TCompanyConnection{"Bolt Ltd", "127.0.0.1", port(), "Bolt"}));

  // The server saw the list of databases and a login of the user into the chosen one, all over TLS.
  ASSERT_TRUE(server_->waitForEndedSessions(2, std::chrono::seconds(10)));
  bool loggedIn = false;
  for (const QernSessionRecord& session : server_->sessions()) {
    EXPECT_TRUE(session.tls);
    if (session.loggedIn && session.loginParam("user") == "anna") loggedIn = true;
  }
  EXPECT_TRUE(loggedIn);
  EXPECT_TRUE(questions_->asked().empty());
}

TEST_F(ConnectionWizardTest, GetNewConnectionRunsTheWizardModallyOnThePublicServer) {
  startServer({"Acme"});
  std::string seen;
  QTimer::singleShot(0, [&] {
    auto* wizard = qobject_cast<TfrmConnectionWizard*>(QApplication::activeModalWidget());
    ASSERT_NE(wizard, nullptr);
    wizard->publicServerButton()->setChecked(true);
    wizard->portEdit()->setText(QString::fromStdString(port()));
    auto next = [wizard] {
      wizard->nextClick();
      ASSERT_TRUE(QTest::qWaitFor([wizard] { return !wizard->waiting(); }, kStepWaitMs));
    };
    next();  // straight to the company list of the first public server
    seen = std::to_string(wizard->pageIndex());
    next();
    wizard->userEdit()->setText(QStringLiteral("anna"));
    wizard->passwordEdit()->setText(QStringLiteral("secret"));
    next();
    seen += " " + std::to_string(wizard->pageIndex());
    wizard->nextClick();
  });
  const std::string name = getNewConnection(tester_, {{"127.0.0.1"}, "https://www.vendalore.com", program_});
  EXPECT_EQ(seen, "3 5");
  EXPECT_EQ(name, "Acme");
  ASSERT_EQ(loadConnections(program_).size(), 1u);
  EXPECT_EQ(loadConnections(program_)[0].host, "127.0.0.1");

  // Cancel: no connection, nothing stored.
  QTimer::singleShot(0, [] {
    auto* wizard = qobject_cast<TfrmConnectionWizard*>(QApplication::activeModalWidget());
    ASSERT_NE(wizard, nullptr);
    wizard->cancelClick();
  });
  EXPECT_EQ(getNewConnection(tester_), "");
  EXPECT_EQ(loadConnections(program_).size(), 1u);
}

TEST_F(ConnectionWizardTest, TheCompanyFilterNeedsTwoCharactersWhenThereAreMoreThanFive) {
  startServer({"Foxtrot", "alpha", "Bravo", "charlie", "Delta", "Echo Alpha"});
  showWizard();
  connectPrivately("127.0.0.1", port());
  ASSERT_EQ(wizard_->pageIndex(), cwpDatabase);
  struct Case {
    QString typed;
    QStringList shown;
    const char* why;
  } cases[] = {
      {"", {}, "six companies: nothing before anything is typed"},
      {"a", {}, "one character is no filter"},
      {"*", {"alpha", "Bravo", "charlie", "Delta", "Echo Alpha", "Foxtrot"}, "a star shows all, sorted"},
      {"AL", {"alpha", "Echo Alpha"}, "a part of the name, case ignored"},
      {"zz", {}, "no company matches"},
  };
  for (const Case& c : cases) {
    wizard_->filterEdit()->setText(c.typed);
    emit wizard_->filterEdit()->textEdited(c.typed);
    EXPECT_EQ(listed(wizard_->companyList()), c.shown) << c.why;
    EXPECT_EQ(wizard_->companyList()->currentRow(), c.shown.isEmpty() ? -1 : 0) << c.why;
    EXPECT_EQ(wizard_->nextButton()->isEnabled(), !c.shown.isEmpty()) << c.why;
  }

  // Down in the filter moves to the list and on to the next company, stopping at the last.
  wizard_->filterEdit()->setText(QStringLiteral("AL"));
  emit wizard_->filterEdit()->textEdited(QStringLiteral("AL"));
  for (int expected : {1, 1}) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(wizard_->filterEdit(), &down);
    EXPECT_EQ(wizard_->companyList()->currentRow(), expected);
  }

  // Back from the company list goes to the server page, never to "Connecting".
  wizard_->backClick();
  EXPECT_EQ(wizard_->pageIndex(), cwpServer);
}

TEST_F(ConnectionWizardTest, FailuresKeepTheirPageWithTheirMessage) {
  startServer({});
  showWizard();

  // A server without databases.
  connectPrivately("127.0.0.1", port());
  EXPECT_EQ(wizard_->pageIndex(), cwpConnecting);
  EXPECT_EQ(wizard_->headerPage(), kConnectionErrorHeader);
  EXPECT_EQ(wizard_->header()->CurrentCaption(), u"Error Has Occured");
  EXPECT_EQ(wizard_->statusLabel()->text().toStdString(),
            "Error occurred during connection to the server 127.0.0.1\n" + std::string(kNoDatabaseText));
  EXPECT_TRUE(wizard_->backButton()->isEnabled());
  EXPECT_FALSE(wizard_->nextButton()->isEnabled());
  screenshot(*wizard_, "connection_wizard_2_error");
  wizard_->backClick();
  EXPECT_EQ(wizard_->pageIndex(), cwpServer);

  // No server at all on that port.
  server_->stop();
  next();
  EXPECT_EQ(wizard_->pageIndex(), cwpConnecting);
  EXPECT_EQ(wizard_->headerPage(), kConnectionErrorHeader);
  EXPECT_TRUE(wizard_->statusLabel()->text().startsWith(
      QStringLiteral("Error occurred during connection to the server 127.0.0.1\n")));
  EXPECT_GT(wizard_->statusLabel()->text().size(), 60) << "the reason follows";
}

TEST_F(ConnectionWizardTest, AFailedLoginStaysOnTheLoginPage) {
  startServer({"Acme"});
  showWizard();
  connectPrivately("127.0.0.1", port());
  next();
  ASSERT_EQ(wizard_->pageIndex(), cwpLogin);
  questions_->answerDefault(kQuestionLoginFailed);
  wizard_->userEdit()->setText(QStringLiteral("anna"));
  wizard_->passwordEdit()->setText(QStringLiteral("wrong"));
  next();
  EXPECT_EQ(wizard_->pageIndex(), cwpLogin);
  EXPECT_EQ(questions_->timesAsked(kQuestionLoginFailed), 1);
  EXPECT_TRUE(loadConnections(program_).empty());

  // The right password then goes on; an empty name cannot finish.
  wizard_->passwordEdit()->setText(QStringLiteral("secret"));
  next();
  ASSERT_EQ(wizard_->pageIndex(), cwpFinal) << pool_.lastErrorText();
  wizard_->nameEdit()->setText(QStringLiteral("   "));
  EXPECT_FALSE(wizard_->nextButton()->isEnabled());
  next();
  EXPECT_EQ(wizard_->ModalResult(), mrNone);
  EXPECT_TRUE(loadConnections(program_).empty());
}

// A server that the machine reaches only through an HTTP proxy (tinyproxy on the loopback, with a login; the
// server's name is refused to the program and resolved by the proxy): "Proxy Settings" names the proxy in the
// proxy login window, a wrong password makes the connect ask again, the right one reaches the server's list and
// the login, and what worked is kept in the server's encrypted store; "No Proxy" gives it up again.
TEST_F(ConnectionWizardTest, ProxySettingsReachAServerThatOnlyTheProxyReaches) {
  if (TTestHttpProxy::program().empty()) {
    if (TTestHttpProxy::requiredHere()) FAIL() << TTestHttpProxy::missingText();
    GTEST_SKIP() << TTestHttpProxy::missingText();
  }
  constexpr const char* kServerName = "localhost";  // the server's certificate names it
  const QString proxyPassword = QStringLiteral("Pr0xy-pass");
  startServer({"Acme"});
  TTestHttpProxy proxy({"proxyuser", proxyPassword.toStdString(), {server_->port()}});
  const QString proxyPort = QString::number(proxy.port());
  TRefusedHostName refused(kServerName);
  registerQERNProxyPasswordForm();
  struct Unregister {
    ~Unregister() { setProxyPasswordDialog({}); }
  } unregister;

  showWizard();
  auto typeInto = [](QWidget* field, const QString& text) {
    QTest::mouseClick(field, Qt::LeftButton);
    typeOver(text);
  };
  QTest::mouseClick(wizard_->privateServerButton(), Qt::LeftButton);
  clickNext();
  ASSERT_EQ(wizard_->pageIndex(), cwpServer);
  typeInto(wizard_->hostBox()->lineEdit(), QString::fromLatin1(kServerName));
  typeInto(wizard_->portEdit(), QString::fromStdString(port()));

  // Without the proxy the server is out of reach, and nobody is asked for a proxy's login.
  {
    TProxyDialogScript none;
    clickNext();
    EXPECT_EQ(wizard_->pageIndex(), cwpConnecting);
    EXPECT_TRUE(wizard_->statusLabel()->text().startsWith(
        QStringLiteral("Error occurred during connection to the server localhost\n")));
  }
  QTest::mouseClick(wizard_->backButton(), Qt::LeftButton);
  ASSERT_EQ(wizard_->pageIndex(), cwpServer);

  // "Proxy Settings": no proxy yet, so the window asks for one, its host first; a wrong password is kept to
  // be saved.
  auto script = std::make_unique<TProxyDialogScript>(std::vector<TProxyDialogScript::TStep>{
      [&](TfrmProxyPassword& form) {
        EXPECT_TRUE(form.serverPanel()->isVisible());
        EXPECT_FALSE(form.compactPanel()->isVisible());
        EXPECT_EQ(form.titleLabel()->text(), QStringLiteral("Connect through a proxy server"))
            << "no proxy asked for a login";
        EXPECT_EQ(form.portEdit()->text(), QStringLiteral("8080")) << "the usual port of an HTTP proxy";
        EXPECT_EQ(QApplication::focusWidget(), form.hostEdit());
        QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(proxy.host()));
        keyAtFocus(Qt::Key_Tab);
        typeOver(proxyPort);
        keyAtFocus(Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("proxyuser"));
        keyAtFocus(Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("wrong"));
        keyAtFocus(Qt::Key_Tab);
        keyAtFocus(Qt::Key_Space);  // Save Password
        saveScreen(form, form.screen()->geometry(), "connection_wizard_proxy_settings");
        keyAtFocus(Qt::Key_Return);
      },
      // Next: the connect through the proxy fails on its login, and the window asks again, compact.
      [&](TfrmProxyPassword& form) {
        EXPECT_EQ(form.titleLabel()->text(), QStringLiteral("Your proxy server asks for a login")) << pool_.lastErrorText();
        EXPECT_TRUE(form.compactPanel()->isVisible());
        EXPECT_EQ(form.proxyLabel()->text(), QString::fromStdString(proxy.host()) + ":" + proxyPort);
        EXPECT_EQ(QApplication::focusWidget(), form.passwordEdit());
        EXPECT_TRUE(form.savePasswordBox()->isChecked());
        saveScreen(form, form.screen()->geometry(), "connection_wizard_proxy_asked_again");
        typeOver(proxyPassword);
        keyAtFocus(Qt::Key_Return);
      },
  });
  QTest::mouseClick(wizard_->proxyButton(), Qt::LeftButton);
  EXPECT_EQ(script->shown(), 1);
  EXPECT_EQ(pool_.proxyHost(), proxy.host());
  clickNext();
  EXPECT_EQ(script->shown(), 2);
  script.reset();
  ASSERT_EQ(wizard_->pageIndex(), cwpDatabase) << wizard_->statusLabel()->text().toStdString() << "\n" << proxy.log();
  EXPECT_EQ(listed(wizard_->companyList()), QStringList{"Acme"});
  EXPECT_EQ(proxy.connectRequests(), 2) << "the wrong login once, the right one once\n" << proxy.log();

  clickNext();
  ASSERT_EQ(wizard_->pageIndex(), cwpLogin);
  QTest::keyClicks(wizard_->userEdit(), QStringLiteral("anna"));
  QTest::keyClicks(wizard_->passwordEdit(), QStringLiteral("secret"));
  clickNext();
  ASSERT_EQ(wizard_->pageIndex(), cwpFinal) << pool_.lastErrorText();
  clickNext();
  EXPECT_EQ(wizard_->ModalResult(), mrOk);
  EXPECT_GE(proxy.connectRequests(), 3) << "the refused tunnel, the list and the login all went to the proxy";
  for (const QernSessionRecord& session : server_->sessions()) EXPECT_TRUE(session.tls);

  // What worked is kept for the server, the password too (it was to be saved), encrypted.
  const fs::path storeFile = pool_.storesFolder() / kServerName;
  auto kept = [&] {
    auto store = std::make_unique<TQERNSecretStorage>();
    store->open(storeFile, QERNApplication().machineIdentity, false);
    return store;
  };
  EXPECT_EQ(kept()->getValue("localhost.proxyServer"), proxy.host());
  EXPECT_EQ(kept()->getValue("localhost.proxyPort"), proxyPort.toStdString());
  EXPECT_EQ(kept()->getValue("proxyUser:" + proxy.host()), "proxyuser");
  EXPECT_EQ(kept()->getValue("proxyPass:" + proxy.host()), proxyPassword.toStdString());
  EXPECT_EQ(readFile(storeFile).find(proxyPassword.toStdString()), std::string::npos);
  TvdCustomForm::Free(wizard_);
  wizard_ = nullptr;

  // A new connection: "No Proxy" in the window gives the proxy up, its password included, and the server is out
  // of reach again.
  showWizard();
  QTest::mouseClick(wizard_->privateServerButton(), Qt::LeftButton);
  clickNext();
  typeInto(wizard_->hostBox()->lineEdit(), QString::fromLatin1(kServerName));
  typeInto(wizard_->portEdit(), QString::fromStdString(port()));
  TProxyDialogScript noProxy({[](TfrmProxyPassword& form) {
    EXPECT_TRUE(form.compactPanel()->isVisible()) << "the pool's proxy is shown";
    QTest::mouseClick(form.noProxyButton(), Qt::LeftButton);
  }});
  QTest::mouseClick(wizard_->proxyButton(), Qt::LeftButton);
  EXPECT_EQ(noProxy.shown(), 1);
  EXPECT_EQ(pool_.proxyHost(), "");
  EXPECT_EQ(kept()->getValue("localhost.proxyServer"), "");
  EXPECT_EQ(kept()->getValue("proxyPass:" + proxy.host()), "");
  clickNext();
  EXPECT_EQ(wizard_->pageIndex(), cwpConnecting);
  EXPECT_EQ(noProxy.shown(), 1) << "no proxy took part: nobody is asked";
}

// Counts the paint events a widget gets.
class TPaintCounter : public QObject {
 public:
  explicit TPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints() const { return paints_; }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints_;
    return false;
  }

 private:
  int paints_ = 0;
};

using std::chrono::milliseconds;
using std::chrono::steady_clock;

long long msSince(steady_clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count();
}

// A server that keeps silent (before its list of companies, before the login answer) holds no window: the
// Connecting page says what the wizard waits for and repaints, and Back, Cancel, Escape and the window's close
// each end the wait at once, long before the server's ten minutes of silence would.
TEST_F(ConnectionWizardTest, AWaitOnASilentServerLeavesTheWindowFreeAndEndsAtOnce) {
  startServer({"Acme"});
  TQERNLineLimits patient;
  patient.stallTime = std::chrono::minutes(10);
  TQERNConnectionTester tester(pool_, "Vendalore", patient);
  enum class End { back, cancel, escape, close };
  struct Case {
    const char* step;
    End end;
    const char* why;
  } cases[] = {
      {kQernDatabaseListStep, End::back, "Back stops the wait for the list and returns to the server page"},
      {kQernDatabaseListStep, End::cancel, "Cancel stops the wait and ends the wizard"},
      {kQernDatabaseListStep, End::close, "the window's close does as Cancel"},
      {kQernLoginStep, End::escape, "Escape ends the wizard during the login test"},
      {kQernLoginStep, End::back, "Back stops the login test and returns to the login page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    server_->clearFaults();
    // Modal, as getNewConnection shows it: Cancel, Escape and the close end it.
    wizard_ = vdCreateForm<TfrmConnectionWizard>();
    wizard_->setTester(&tester);
    wizard_->setModal(true);
    wizard_->show();
    QTest::mouseClick(wizard_->privateServerButton(), Qt::LeftButton);
    clickNext();
    ASSERT_EQ(wizard_->pageIndex(), cwpServer);
    wizard_->hostBox()->setEditText(QStringLiteral("127.0.0.1"));
    wizard_->portEdit()->setText(QString::fromStdString(port()));
    const bool login = std::string(c.step) == kQernLoginStep;
    QString waitsFor = QStringLiteral("Connecting to the server 127.0.0.1 for its list of companies");
    if (login) {
      clickNext();
      ASSERT_EQ(wizard_->pageIndex(), cwpDatabase) << wizard_->statusLabel()->text().toStdString();
      clickNext();
      ASSERT_EQ(wizard_->pageIndex(), cwpLogin);
      QTest::keyClicks(wizard_->userEdit(), QStringLiteral("anna"));
      QTest::keyClicks(wizard_->passwordEdit(), QStringLiteral("secret"));
      waitsFor = QStringLiteral("Logging in to the company Acme on the server 127.0.0.1 as anna");
    }
    const int from = wizard_->pageIndex();
    server_->addFault(c.step, QernFault::stall(), kQernFaultAlways);
    const steady_clock::time_point clicked = steady_clock::now();
    QTest::mouseClick(wizard_->nextButton(), Qt::LeftButton);
    const long long clickTook = msSince(clicked);
    ASSERT_TRUE(wizard_->waiting()) << "the click returns while the server keeps silent";
    EXPECT_EQ(wizard_->pageIndex(), cwpConnecting);
    const QString said = wizard_->statusLabel()->text();
    EXPECT_TRUE(said.startsWith(waitsFor)) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("sends nothing for 600 seconds"))) << said.toStdString();
    EXPECT_TRUE(wizard_->backButton()->isEnabled());
    EXPECT_FALSE(wizard_->nextButton()->isEnabled());
    EXPECT_TRUE(wizard_->cancelButton()->isEnabled());

    // The window repaints while it waits.
    TPaintCounter counter(wizard_->statusLabel());
    const steady_clock::time_point asked = steady_clock::now();
    wizard_->statusLabel()->update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints() > 0; }, 10000)) << "no repaint while waiting";
    const long long repaintTook = msSince(asked);
    if (c.end == End::back && !login) screenshot(*wizard_, "connection_wizard_2_waiting");
    if (c.end == End::back && login) screenshot(*wizard_, "connection_wizard_2_waiting_login");

    const steady_clock::time_point ending = steady_clock::now();
    switch (c.end) {
      case End::back:
        QTest::mouseClick(wizard_->backButton(), Qt::LeftButton);
        break;
      case End::cancel:
        QTest::mouseClick(wizard_->cancelButton(), Qt::LeftButton);
        break;
      case End::escape:
        QTest::keyClick(wizard_, Qt::Key_Escape);
        break;
      case End::close:
        wizard_->close();
        break;
    }
    // Far below the server's ten minutes: the stop cut the line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard_->waiting(); }, 20000)) << "the wait did not stop";
    std::printf(
        "[ measured ] %s: the click returned after %lld ms, a repaint came after %lld ms, the wait ended "
        "%lld ms after the stop\n",
        c.why, clickTook, repaintTook, msSince(ending));
    if (c.end == End::back) {
      EXPECT_TRUE(wizard_->isVisible());
      EXPECT_EQ(wizard_->pageIndex(), from);
      EXPECT_EQ(wizard_->ModalResult(), mrNone);
    } else {
      EXPECT_FALSE(wizard_->isVisible());
      EXPECT_EQ(wizard_->ModalResult(), mrCancel);
    }
    TvdCustomForm::Free(wizard_);
    wizard_ = nullptr;
  }
  EXPECT_TRUE(loadConnections(program_).empty());
  EXPECT_TRUE(questions_->asked().empty()) << "a stopped wait asks nothing";
}

// A server that keeps silent or drips its answer ends the wait within the stall bound and the rate's window
// (the update's downloadStallSeconds and downloadMinimumRate), with words that say what the server did: on the
// Connecting page for the list, in the failed login's message for the login test.
TEST_F(ConnectionWizardTest, ASilentOrDrippingServerEndsTheWaitWithWords) {
  startServer({"Acme"});
  TQERNLineLimits bounded;
  bounded.stallTime = std::chrono::seconds(1);
  bounded.minimumRate = 1024;
  bounded.rateWindow = std::chrono::seconds(2);
  TQERNConnectionTester tester(pool_, "Vendalore", bounded);
  questions_->answerDefault(kQuestionLoginFailed);
  struct Case {
    const char* step;
    QernFault fault;
    QString words;
    const char* why;
  } cases[] = {
      {kQernDatabaseListStep, QernFault::stall(), "The server sent nothing for 1 second", "silent before its list"},
      {kQernDatabaseListStep, QernFault::trickle(milliseconds(700)), "fewer than", "drips its list"},
      {kQernLoginStep, QernFault::stall(), "The server sent nothing for 1 second", "silent before the login answer"},
      {kQernLoginStep, QernFault::trickle(milliseconds(700)), "fewer than", "drips its login answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    server_->clearFaults();
    showWizard(&tester);
    connectPrivately("127.0.0.1", port());
    const bool login = std::string(c.step) == kQernLoginStep;
    if (login) {
      ASSERT_EQ(wizard_->pageIndex(), cwpDatabase) << wizard_->statusLabel()->text().toStdString();
      next();
      wizard_->userEdit()->setText(QStringLiteral("anna"));
      wizard_->passwordEdit()->setText(QStringLiteral("secret"));
    } else {
      wizard_->backClick();
      ASSERT_EQ(wizard_->pageIndex(), cwpServer);
    }
    server_->addFault(c.step, c.fault, kQernFaultAlways);
    const int askedBefore = questions_->timesAsked(kQuestionLoginFailed);
    const steady_clock::time_point clicked = steady_clock::now();
    QTest::mouseClick(wizard_->nextButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard_->waiting(); }, kStepWaitMs)) << "the wait never ended";
    std::printf("[ measured ] %s: the wait ended after %lld ms\n", c.why, msSince(clicked));
    if (login) {
      EXPECT_EQ(wizard_->pageIndex(), cwpLogin);
      ASSERT_EQ(questions_->timesAsked(kQuestionLoginFailed), askedBefore + 1);
      const QString told = QString::fromStdU16String(questions_->asked().back().text);
      EXPECT_TRUE(told.contains(c.words)) << told.toStdString();
    } else {
      EXPECT_EQ(wizard_->pageIndex(), cwpConnecting);
      EXPECT_EQ(wizard_->headerPage(), kConnectionErrorHeader);
      const QString said = wizard_->statusLabel()->text();
      EXPECT_TRUE(said.startsWith(QStringLiteral("Error occurred during connection to the server 127.0.0.1\n")));
      EXPECT_TRUE(said.contains(c.words)) << said.toStdString();
      if (c.fault.kind == QernFaultKind::Stall) screenshot(*wizard_, "connection_wizard_2_stalled");
    }
    TvdCustomForm::Free(wizard_);
    wizard_ = nullptr;
  }
}

// A proxy kept for the server in an earlier run: "Proxy Settings" shows it (server, port, user), and "No Proxy"
// gives it up for good: the server's store no longer holds it or its login, and the company list and the login
// test go to the server directly.
TEST_F(ConnectionWizardTest, NoProxyForgetsTheProxyKeptInAnEarlierRun) {
  if (TTestHttpProxy::program().empty()) {
    if (TTestHttpProxy::requiredHere()) FAIL() << TTestHttpProxy::missingText();
    GTEST_SKIP() << TTestHttpProxy::missingText();
  }
  constexpr const char* kServerName = "localhost";  // the server's certificate names it
  const std::string proxyPassword = "Pr0xy-pass";
  startServer({"Acme"});
  TTestHttpProxy proxy({"proxyuser", proxyPassword, {server_->port()}});
  const std::string proxyPort = std::to_string(proxy.port());
  const fs::path storeFile = pool_.storesFolder() / kServerName;
  auto kept = [&] {
    auto store = std::make_unique<TQERNSecretStorage>();
    store->open(storeFile, QERNApplication().machineIdentity, false);
    return store;
  };
  {
    // What an earlier run kept after a connect through the proxy that worked, its password to be saved.
    auto store = kept();
    store->setValue("localhost.proxyServer", proxy.host());
    store->setValue("localhost.proxyPort", proxyPort);
    store->setValue("localhost.proxyType", "4");
    store->setValue("proxyUser:" + proxy.host(), "proxyuser");
    store->setValue("proxyPass:" + proxy.host(), proxyPassword);
  }
  registerQERNProxyPasswordForm();
  struct Unregister {
    ~Unregister() { setProxyPasswordDialog({}); }
  } unregister;

  // This run's pool is set up on no server yet, as the wizard's is when the program has no company.
  showWizard();
  QTest::mouseClick(wizard_->privateServerButton(), Qt::LeftButton);
  clickNext();
  ASSERT_EQ(wizard_->pageIndex(), cwpServer);
  wizard_->hostBox()->setEditText(QString::fromLatin1(kServerName));
  wizard_->portEdit()->setText(QString::fromStdString(port()));
  TProxyDialogScript noProxy({[&](TfrmProxyPassword& form) {
    EXPECT_TRUE(form.compactPanel()->isVisible()) << "the kept proxy is shown";
    EXPECT_EQ(form.proxyLabel()->text().toStdString(), proxy.host() + ":" + proxyPort);
    EXPECT_EQ(form.userEdit()->text(), QStringLiteral("proxyuser"));
    EXPECT_EQ(form.titleLabel()->text(), QStringLiteral("Connect through a proxy server"));
    saveScreen(form, form.screen()->geometry(), "connection_wizard_proxy_kept");
    QTest::mouseClick(form.noProxyButton(), Qt::LeftButton);
  }});
  QTest::mouseClick(wizard_->proxyButton(), Qt::LeftButton);
  EXPECT_EQ(noProxy.shown(), 1);
  EXPECT_EQ(pool_.proxyHost(), "");
  EXPECT_EQ(kept()->getValue("localhost.proxyServer"), "");
  EXPECT_EQ(kept()->getValue("localhost.proxyPort"), "");
  EXPECT_EQ(kept()->getValue("proxyUser:" + proxy.host()), "");
  EXPECT_EQ(kept()->getValue("proxyPass:" + proxy.host()), "");

  clickNext();
  ASSERT_EQ(wizard_->pageIndex(), cwpDatabase) << wizard_->statusLabel()->text().toStdString();
  clickNext();
  QTest::keyClicks(wizard_->userEdit(), QStringLiteral("anna"));
  QTest::keyClicks(wizard_->passwordEdit(), QStringLiteral("secret"));
  clickNext();
  ASSERT_EQ(wizard_->pageIndex(), cwpFinal) << pool_.lastErrorText();
  EXPECT_EQ(proxy.connectRequests(), 0) << "the list and the login went to the server directly\n" << proxy.log();
  EXPECT_EQ(kept()->getValue("localhost.proxyServer"), "") << "the login test keeps no proxy";
}

// The server is reached only through a proxy kept for it (its name is refused to the program), a stand-in
// that refuses every login with 407: the window says the proxy asks for a login, and the person is asked once
// for each failure. Cancel ends the list with the proxy's refusal; the refused login is not sent again, not even
// when the person asks for the list again; a login given in the window is sent, once.
TEST_F(ConnectionWizardTest, AProxyRefusingItsLoginIsAskedAboutOnceAndItsLoginIsSentOnce) {
  constexpr const char* kServerName = "localhost";
  TConnectProxy proxy("HTTP/1.1 407 Proxy Authentication Required\r\n"
                      "Proxy-Authenticate: Basic realm=\"office\"\r\nContent-Length: 0\r\n\r\n");
  const std::string proxyHost = "127.0.0.1:" + std::to_string(proxy.port());
  TRefusedHostName refused(kServerName);
  registerQERNProxyPasswordForm();
  struct Unregister {
    ~Unregister() { setProxyPasswordDialog({}); }
  } unregister;
  TQERNProxyInfo kept;
  kept.host = "127.0.0.1";
  kept.port = std::to_string(proxy.port());
  kept.userName = "proxyuser";
  kept.password = "wrong";
  kept.type = TQERNProxyInfo::kTypeHttp;
  pool_.setProxyInfo(kept);

  showWizard();
  QTest::mouseClick(wizard_->privateServerButton(), Qt::LeftButton);
  clickNext();
  ASSERT_EQ(wizard_->pageIndex(), cwpServer);
  wizard_->hostBox()->setEditText(QString::fromLatin1(kServerName));
  wizard_->portEdit()->setText(QStringLiteral("29999"));
  const auto cancelled = [](TfrmProxyPassword& form) {
    EXPECT_EQ(form.titleLabel()->text(), QStringLiteral("Your proxy server asks for a login"));
    EXPECT_TRUE(form.compactPanel()->isVisible()) << "the kept proxy is shown";
    keyAtFocus(Qt::Key_Escape);
  };
  const auto saidRefusal = [&] {
    EXPECT_EQ(wizard_->pageIndex(), cwpConnecting);
    const std::string said = wizard_->statusLabel()->text().toStdString();
    EXPECT_NE(said.find("The proxy " + proxyHost + " refused the login of proxyuser"), std::string::npos) << said;
    EXPECT_EQ(said.find("resolve"), std::string::npos) << said;
  };
  {
    TProxyDialogScript script({cancelled});
    clickNext();
    EXPECT_EQ(script.shown(), 1);
  }
  saidRefusal();
  EXPECT_EQ(proxy.connectRequests(), 1);
  screenshot(*wizard_, "connection_wizard_proxy_refused");

  // Asked for the list again: the window, but the refused login stays unsent.
  QTest::mouseClick(wizard_->backButton(), Qt::LeftButton);
  ASSERT_EQ(wizard_->pageIndex(), cwpServer);
  {
    TProxyDialogScript script({cancelled});
    clickNext();
    EXPECT_EQ(script.shown(), 1);
  }
  saidRefusal();
  EXPECT_EQ(proxy.connectRequests(), 1) << "a refused login is not sent again";

  // A password typed in the window is sent, once, and its refusal asked about once more.
  QTest::mouseClick(wizard_->backButton(), Qt::LeftButton);
  {
    TProxyDialogScript script({[](TfrmProxyPassword& form) {
                                 EXPECT_EQ(QApplication::focusWidget(), form.passwordEdit());
                                 typeOver(QStringLiteral("still-wrong"));
                                 keyAtFocus(Qt::Key_Return);
                               },
                               cancelled});
    clickNext();
    EXPECT_EQ(script.shown(), 2);
  }
  saidRefusal();
  EXPECT_EQ(proxy.connectRequests(), 2);
  const std::vector<std::string> requests = proxy.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0], requests[1]) << "the second CONNECT carries the login typed";
}

// The same proxy asked again with a login the person confirms unchanged: "Ok" is the person's act, so that login
// is sent once more, once; a login typed in the window and confirmed after the wizard was closed under it (its
// stop) is not sent.
TEST_F(ConnectionWizardTest, AStopWhileTheProxyWindowIsOpenSendsNothingMore) {
  constexpr const char* kServerName = "localhost";
  TConnectProxy proxy("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
  TRefusedHostName refused(kServerName);
  registerQERNProxyPasswordForm();
  struct Unregister {
    ~Unregister() { setProxyPasswordDialog({}); }
  } unregister;
  TQERNProxyInfo kept;
  kept.host = "127.0.0.1";
  kept.port = std::to_string(proxy.port());
  kept.userName = "proxyuser";
  kept.password = "wrong";
  kept.type = TQERNProxyInfo::kTypeHttp;
  pool_.setProxyInfo(kept);

  showWizard();
  QTest::mouseClick(wizard_->privateServerButton(), Qt::LeftButton);
  clickNext();
  ASSERT_EQ(wizard_->pageIndex(), cwpServer);
  wizard_->hostBox()->setEditText(QString::fromLatin1(kServerName));
  wizard_->portEdit()->setText(QStringLiteral("29999"));
  {
    // Confirmed unchanged: sent again, once, then asked about again; the wizard then closes under the window.
    TProxyDialogScript script({[](TfrmProxyPassword&) { keyAtFocus(Qt::Key_Return); },
                               [this](TfrmProxyPassword&) {
                                 typeOver(QStringLiteral("typed-before-the-stop"));
                                 wizard_->close();
                                 keyAtFocus(Qt::Key_Return);
                               }});
    QTest::mouseClick(wizard_->nextButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.shown() == 2 && !wizard_->waiting(); }, kStepWaitMs));
  }
  EXPECT_EQ(proxy.connectRequests(), 2) << "the window confirmed after the stop sends nothing";
}

// A proxy that tunnels the company list and then refuses its login (407) at the login test: the window says the
// proxy asks for a login, once; Cancel ends the test with the proxy's refusal in the failed login's message, and
// the refused login went once. A login typed in the window after the wizard was closed under it (its stop) is
// not sent.
TEST_F(ConnectionWizardTest, AProxyRefusingItsLoginAtTheLoginTestIsAskedAboutOnce) {
  constexpr const char* kServerName = "localhost";  // the server's certificate names it
  startServer({"Acme"});
  TConnectProxyOptions options;
  options.behaviour = TProxyBehaviour::answer;
  options.answer = "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n";
  options.tunnelsFirst = 1;
  TRefusedHostName refused(kServerName);
  registerQERNProxyPasswordForm();
  struct Unregister {
    ~Unregister() { setProxyPasswordDialog({}); }
  } unregister;
  questions_->answerDefault(kQuestionLoginFailed);
  for (const bool stopUnderTheWindow : {false, true}) {
    SCOPED_TRACE(stopUnderTheWindow ? "the wizard closed under the window" : "Cancel in the window");
    TConnectProxy proxy(options);
    TQERNProxyInfo kept;
    kept.host = "127.0.0.1";
    kept.port = std::to_string(proxy.port());
    kept.userName = "proxyuser";
    kept.password = "wrong";
    kept.type = TQERNProxyInfo::kTypeHttp;
    pool_.forgetProxyLoginRefusal();
    pool_.setProxyInfo(kept);
    showWizard();
    connectPrivately(kServerName, port());
    ASSERT_EQ(wizard_->pageIndex(), cwpDatabase) << wizard_->statusLabel()->text().toStdString();
    next();
    ASSERT_EQ(wizard_->pageIndex(), cwpLogin);
    QTest::keyClicks(wizard_->userEdit(), QStringLiteral("anna"));
    QTest::keyClicks(wizard_->passwordEdit(), QStringLiteral("secret"));
    const int askedBefore = questions_->timesAsked(kQuestionLoginFailed);
    {
      TProxyDialogScript script({[&](TfrmProxyPassword& form) {
        EXPECT_EQ(form.titleLabel()->text(), QStringLiteral("Your proxy server asks for a login"));
        if (stopUnderTheWindow) {
          typeOver(QStringLiteral("typed-before-the-stop"));
          wizard_->close();
          keyAtFocus(Qt::Key_Return);
        } else {
          keyAtFocus(Qt::Key_Escape);
        }
      }});
      QTest::mouseClick(wizard_->nextButton(), Qt::LeftButton);
      ASSERT_TRUE(QTest::qWaitFor([&] { return script.shown() == 1 && !wizard_->waiting(); }, kStepWaitMs));
    }
    EXPECT_EQ(proxy.connectRequests(), 2) << "the list, and the refused login once";
    if (stopUnderTheWindow) {
      EXPECT_EQ(questions_->timesAsked(kQuestionLoginFailed), askedBefore) << "a stopped wizard tells nothing";
    } else {
      EXPECT_EQ(wizard_->pageIndex(), cwpLogin);
      ASSERT_EQ(questions_->timesAsked(kQuestionLoginFailed), askedBefore + 1);
      const std::string told = QString::fromStdU16String(questions_->asked().back().text).toStdString();
      EXPECT_NE(told.find("refused the login of proxyuser"), std::string::npos) << told;
    }
    TvdCustomForm::Free(wizard_);
    wizard_ = nullptr;
  }
  pool_.setProxyInfo({});
}

// A proxy that fails otherwise (silent, closes, sends noise or an SSH server's banner): the window is offered
// once, to name another proxy, and the list ends with the proxy's own words within the stall bound, never with
// the direct line's failure. Cancel during the wait ends it at once.
TEST_F(ConnectionWizardTest, AProxyThatFailsEndsTheListWithItsWords) {
  constexpr const char* kServerName = "localhost";
  TRefusedHostName refused(kServerName);
  registerQERNProxyPasswordForm();
  struct Unregister {
    ~Unregister() { setProxyPasswordDialog({}); }
  } unregister;
  TQERNLineLimits bounded;
  bounded.stallTime = std::chrono::seconds(1);
  bounded.minimumRate = 1024;
  bounded.rateWindow = std::chrono::seconds(2);
  TQERNConnectionTester tester(pool_, "Vendalore", bounded);
  struct Case {
    TProxyBehaviour behaviour;
    const char* words;
  } cases[] = {
      {TProxyBehaviour::silent, "did not answer within 1 second"},
      {TProxyBehaviour::close, "closed the connection without answering"},
      {TProxyBehaviour::garbage, "answered with something that is not HTTP"},
      {TProxyBehaviour::sshBanner, "answered with something that is not HTTP"},
  };
  for (const Case& c : cases) {
    TConnectProxyOptions options;
    options.behaviour = c.behaviour;
    TConnectProxy proxy(options);
    SCOPED_TRACE(c.words);
    TQERNProxyInfo kept;
    kept.host = "127.0.0.1";
    kept.port = std::to_string(proxy.port());
    kept.type = TQERNProxyInfo::kTypeHttp;
    pool_.setProxyInfo(kept);
    showWizard(&tester);
    QTest::mouseClick(wizard_->privateServerButton(), Qt::LeftButton);
    clickNext();
    ASSERT_EQ(wizard_->pageIndex(), cwpServer);
    wizard_->hostBox()->setEditText(QString::fromLatin1(kServerName));
    wizard_->portEdit()->setText(QStringLiteral("29999"));
    {
      TProxyDialogScript script({[](TfrmProxyPassword& form) {
        EXPECT_EQ(form.titleLabel()->text(), QStringLiteral("Connect through a proxy server")) << "no login was asked";
        keyAtFocus(Qt::Key_Escape);
      }});
      const steady_clock::time_point clicked = steady_clock::now();
      clickNext();
      std::printf("[ measured ] proxy %s: the list ended after %lld ms\n", c.words, msSince(clicked));
    }
    EXPECT_EQ(wizard_->pageIndex(), cwpConnecting);
    const std::string said = wizard_->statusLabel()->text().toStdString();
    EXPECT_NE(said.find("The proxy 127.0.0.1:" + kept.port), std::string::npos) << said;
    EXPECT_NE(said.find(c.words), std::string::npos) << said;
    EXPECT_EQ(said.find("resolve"), std::string::npos) << said;
    if (c.behaviour == TProxyBehaviour::silent) {
      screenshot(*wizard_, "connection_wizard_proxy_silent");
      // Cancel while the silent proxy is waited for ends the wizard at once, and nobody is asked.
      QTest::mouseClick(wizard_->backButton(), Qt::LeftButton);
      TProxyDialogScript none;
      QTest::mouseClick(wizard_->nextButton(), Qt::LeftButton);
      ASSERT_TRUE(QTest::qWaitFor([&] { return proxy.connectRequests() == 2; }, kStepWaitMs));
      const steady_clock::time_point cancelled = steady_clock::now();
      QTest::mouseClick(wizard_->cancelButton(), Qt::LeftButton);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard_->waiting(); }, 500)) << "Cancel did not end the wait";
      std::printf("[ measured ] Cancel during a silent proxy's wait ended it after %lld ms\n", msSince(cancelled));
      EXPECT_EQ(wizard_->ModalResult(), mrCancel);
    }
    TvdCustomForm::Free(wizard_);
    wizard_ = nullptr;
    pool_.setProxyInfo({});
  }
}

// On a small screen and on a scaled one the wizard lies whole on the screen, and its buttons and the server
// page's fields are within reach, as the person goes on to the server page with the mouse.
TEST_F(ConnectionWizardTest, TheWizardFitsASmallOrScaledScreen) {
  for (const TSmallScreen& screen : kSmallScreens) {
    SCOPED_TRACE(screen.name);
    wizard_ = vdCreateForm<TfrmConnectionWizard>();
    wizard_->setTester(&tester_);
    TDialogFit* fit = dialogFit(*wizard_);
    ASSERT_NE(fit, nullptr);
    fit->fitInto(screen.area);
    wizard_->show();
    QApplication::processEvents();
    EXPECT_TRUE(screen.area.contains(outerRect(*wizard_))) << "the frame, title bar included, lies on the screen";
    QTest::mouseClick(wizard_->privateServerButton(), Qt::LeftButton);
    ASSERT_TRUE(reachable(*wizard_->nextButton(), screen.area));
    clickNext();
    ASSERT_EQ(wizard_->pageIndex(), cwpServer);
    QApplication::processEvents();
    for (QWidget* control :
         std::initializer_list<QWidget*>{wizard_->helpButton(), wizard_->backButton(), wizard_->nextButton(),
                                         wizard_->cancelButton(), wizard_->hostBox(), wizard_->portEdit()}) {
      EXPECT_TRUE(reachable(*control, screen.area)) << control->metaObject()->className();
    }
    saveScreen(*wizard_, screen.area, std::string("connection_wizard_1_server-") + screen.name);
    TvdCustomForm::Free(wizard_);
    wizard_ = nullptr;
  }
}

}  // namespace
}  // namespace vd::test

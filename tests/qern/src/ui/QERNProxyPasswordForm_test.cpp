// The proxy login window "Proxy Connection Login": its two layouts and where the focus goes for what it is
// filled with, the buttons and keys and what each does to the proxy, the knowledge-base link and the help
// button, small and scaled screens; then the connection pool's failed connect through a real HTTP proxy
// (tinyproxy) to a server that the client can reach only through it, answered in the window as a person does.
#include "qern/src/ui/QERNProxyPasswordForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lib/common/vdScriptedQuestions.h"
#include "lib/controls/vdDialogButtons.h"
#include "lib/controls/vdFormPtr.h"
#include "qern/src/QERNConnectorPool.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNSocketConnector.h"
#include "qern/src/QERNVersions.h"
#include "tests/lib/controls/DesktopOpenerRecorder.h"
#include "tests/lib/controls/ScreenFitChecks.h"
#include "tests/qern/src/RefusedHostName.h"
#include "tests/qern/src/ui/ProxyDialogScript.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestHttpProxy.h"
#include "tests/support/TestSandbox.h"
#include "tools/qernserver/QernTestServer.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using test::keyAtFocus;
using test::typeOver;

TQERNProxyInfo proxyInfo(std::string host, std::string port, std::string user, std::string password,
                         std::uint8_t type = 0, bool save = false) {
  TQERNProxyInfo info;
  info.host = std::move(host);
  info.port = std::move(port);
  info.userName = std::move(user);
  info.password = std::move(password);
  info.type = type;
  info.savePassword = save;
  return info;
}

bool sameProxy(const TQERNProxyInfo& a, const TQERNProxyInfo& b) {
  return a.host == b.host && a.port == b.port && a.userName == b.userName && a.password == b.password &&
         a.type == b.type && a.savePassword == b.savePassword;
}

std::string describe(const TQERNProxyInfo& info) {
  return info.host + ":" + info.port + " user=" + info.userName + " password=" + info.password +
         " type=" + std::to_string(info.type) + (info.savePassword ? " saved" : "");
}

class ProxyPasswordFormTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { QERNInit("Vendalore"); }
  void TearDown() override {
    form_.reset();
    setQERNOnlineHelpHook({});
    QApplication::processEvents();
  }

  // The window filled from the proxy and shown as the pool shows it, but without waiting.
  TfrmProxyPassword& show(const TQERNProxyInfo& info, TProxyPasswordFormSettings settings = {}) {
    form_ = vdMakeForm<TfrmProxyPassword>(nullptr, std::move(settings));
    form_->fill(info);
    form_->show();
    QApplication::processEvents();
    return *form_;
  }

  TvdFormPtr<TfrmProxyPassword> form_;
};

// The large text says the proxy asks for a login only when it did; opened by the person to name the proxy, it
// says what the window is for.
TEST_F(ProxyPasswordFormTest, ItSaysAProxyAskedForALoginOnlyWhenOneDid) {
  struct Case {
    bool flag;
    QString title;
    const char* why;
  } cases[] = {
      {true, "Connect through a proxy server", "opened from \"Proxy Settings\": no proxy asked anything"},
      {false, "Your proxy server asks for a login", "the proxy refused its login"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    QString seen;
    vd::test::TProxyDialogScript script({[&](TfrmProxyPassword& form) {
      seen = form.titleLabel()->text();
      QTest::keyClick(&form, Qt::Key_Escape);
    }});
    TQERNProxyInfo info = proxyInfo("proxy.example", "3128", "pu", "");
    EXPECT_FALSE(showProxyPasswordDialog(info, c.flag)) << "Escape cancels";
    EXPECT_EQ(seen, c.title);
  }
}

TEST_F(ProxyPasswordFormTest, ItsPartsFromTopToBottom) {
  TProxyPasswordFormSettings settings;
  settings.title = u"Log in to your proxy";
  TfrmProxyPassword& form = show(proxyInfo("proxy.example", "3128", "pu", ""), settings);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Proxy Connection Login"));
  EXPECT_EQ(form.titleLabel()->text(), QStringLiteral("Log in to your proxy"));
  EXPECT_GT(form.titleLabel()->font().pointSizeF(), form.userEdit()->font().pointSizeF()) << "one large label";
  EXPECT_EQ(form.proxyServerButton()->text(), QStringLiteral("Proxy Server:"));
  EXPECT_EQ(form.savePasswordBox()->text(), QStringLiteral("Save Password"));
  EXPECT_EQ(form.passwordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(form.linkLabel()->text().contains(QStringLiteral("Read more on Vendalore Knowledge Base")), true);
  EXPECT_EQ(form.helpButton()->text(), QStringLiteral("Get Help Online"));
  EXPECT_EQ(form.noProxyButton()->text(), QStringLiteral("No Proxy"));
  EXPECT_EQ(form.noProxyButton()->ModalResult(), mrYes);
  EXPECT_EQ(form.okButton()->text(), QStringLiteral("Ok"));
  EXPECT_EQ(form.okButton()->ModalResult(), mrOk);
  EXPECT_TRUE(form.okButton()->isDefault());
  EXPECT_EQ(form.cancelButton()->text(), QStringLiteral("Cancel"));
  EXPECT_EQ(form.cancelButton()->ModalResult(), mrCancel);
  // The type is kept but never asked: the list is there, hidden, with its five kinds.
  EXPECT_FALSE(form.typeBox()->isVisibleTo(&form));
  EXPECT_FALSE(form.typeLabel()->isVisibleTo(&form));
  ASSERT_EQ(form.typeBox()->count(), 5);
  const QStringList kinds = {"Auto Detect", "Socks V4", "Socks V4A", "Socks V5", "HTTP"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(form.typeBox()->itemText(i), kinds[i]);
  // Panels from top to bottom.
  EXPECT_LT(form.titleLabel()->mapTo(&form, QPoint()).y(), form.proxyServerButton()->mapTo(&form, QPoint()).y());
  EXPECT_LT(form.proxyServerButton()->mapTo(&form, QPoint()).y(), form.userEdit()->mapTo(&form, QPoint()).y());
  EXPECT_LT(form.savePasswordBox()->mapTo(&form, QPoint()).y(), form.linkLabel()->mapTo(&form, QPoint()).y());
  EXPECT_LT(form.linkLabel()->mapTo(&form, QPoint()).y(), form.okButton()->mapTo(&form, QPoint()).y());
}

// With a proxy the window is compact and asks for what is missing; without one it asks for the proxy first.
TEST_F(ProxyPasswordFormTest, TheLayoutAndTheFocusFollowWhatItIsFilledWith) {
  struct Case {
    const char* why;
    TQERNProxyInfo info;
    bool compact;
    const char* focused;  // "host", "user" or "password"
    QString label;
    QString port;
    int type;
  } cases[] = {
      {"a proxy and its user: the password is asked", proxyInfo("proxy.example", "3128", "pu", ""), true, "password",
       "proxy.example:3128", "3128", 0},
      {"a proxy with user and password: the password, to be checked", proxyInfo("proxy.example", "3128", "pu", "pw", 4),
       true, "password", "proxy.example:3128", "3128", 4},
      {"a proxy without a user: the user name", proxyInfo("proxy.example", "", "", ""), true, "user",
       "proxy.example:", "8080", 0},
      {"no proxy: the server panel, its host first", proxyInfo("", "", "pu", ""), false, "host", ":", "8080", 0},
  };
  int compactHeight = 0;
  int fullHeight = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TfrmProxyPassword& form = show(c.info);
    EXPECT_EQ(form.compactPanel()->isVisible(), c.compact);
    EXPECT_EQ(form.serverPanel()->isVisible(), !c.compact);
    EXPECT_EQ(form.proxyLabel()->text(), c.label);
    EXPECT_EQ(form.portEdit()->text(), c.port) << "an empty port reads 8080, the usual HTTP proxy port";
    EXPECT_EQ(form.typeBox()->currentIndex(), c.type);
    EXPECT_EQ(form.userEdit()->text().toStdString(), c.info.userName);
    EXPECT_EQ(form.passwordEdit()->text().toStdString(), c.info.password);
    const std::string focused = std::string(c.focused);
    QWidget* expected = focused == "host" ? form.hostEdit() : focused == "user" ? form.userEdit() : form.passwordEdit();
    EXPECT_EQ(QApplication::focusWidget(), expected);
    // The window is as high as its visible panels.
    EXPECT_EQ(form.height(), form.layout()->totalHeightForWidth(form.width()));
    (c.compact ? compactHeight : fullHeight) = form.height();
  }
  EXPECT_LT(compactHeight, fullHeight);

  // "Proxy Server:" puts the server panel in place of the compact one, as high as it needs.
  TfrmProxyPassword& form = show(proxyInfo("proxy.example", "3128", "pu", ""));
  test::saveScreen(form, QRect(0, 0, 640, 480), "proxy_login_compact");
  QTest::mouseClick(form.proxyServerButton(), Qt::LeftButton);
  EXPECT_FALSE(form.compactPanel()->isVisible());
  EXPECT_TRUE(form.serverPanel()->isVisible());
  EXPECT_EQ(form.hostEdit()->text(), QStringLiteral("proxy.example"));
  EXPECT_EQ(QApplication::focusWidget(), form.hostEdit());
  EXPECT_EQ(form.height(), fullHeight);
  test::saveScreen(form, QRect(0, 0, 640, 480), "proxy_login_full");
}

// Each road to an answer, by keys and clicks, and what it leaves in the proxy.
TEST_F(ProxyPasswordFormTest, TheButtonsAndKeysAnswerAsTheySay) {
  const TQERNProxyInfo known = proxyInfo("proxy.example", "3128", "pu", "old-pw", 4);
  struct Case {
    const char* why;
    TQERNProxyInfo start;
    std::function<void(TfrmProxyPassword&)> act;
    bool answer;
    TQERNProxyInfo expected;
  } cases[] = {
      {"Enter is Ok: the password typed", known,
       [](TfrmProxyPassword&) {
         typeOver("new-pw");
         keyAtFocus(Qt::Key_Return);
       },
       true, proxyInfo("proxy.example", "3128", "pu", "new-pw", 4)},
      {"Tab to Save Password, Space ticks it, Enter", known,
       [](TfrmProxyPassword&) {
         typeOver("new-pw");
         keyAtFocus(Qt::Key_Tab);
         keyAtFocus(Qt::Key_Space);
         keyAtFocus(Qt::Key_Return);
       },
       true, proxyInfo("proxy.example", "3128", "pu", "new-pw", 4, true)},
      {"Escape cancels and changes nothing", known,
       [](TfrmProxyPassword&) {
         typeOver("typed");
         keyAtFocus(Qt::Key_Escape);
       },
       false, known},
      {"the close box cancels", known, [](TfrmProxyPassword& form) { form.close(); }, false, known},
      {"a click on Cancel", known,
       [](TfrmProxyPassword& form) { QTest::mouseClick(form.cancelButton(), Qt::LeftButton); }, false, known},
      {"No Proxy clears the proxy and its password", known,
       [](TfrmProxyPassword& form) { QTest::mouseClick(form.noProxyButton(), Qt::LeftButton); }, true,
       proxyInfo("", "3128", "pu", "", 4)},
      {"No Proxy by Tab and Space", known,
       [](TfrmProxyPassword& form) {
         // Password, Save Password, the link, then "No Proxy" ("Get Help Online" has no help to give).
         for (int i = 0; i < 3; ++i) keyAtFocus(Qt::Key_Tab);
         EXPECT_EQ(QApplication::focusWidget(), form.noProxyButton());
         keyAtFocus(Qt::Key_Space);
       },
       true, proxyInfo("", "3128", "pu", "", 4)},
      {"Proxy Server: names another proxy", known,
       [](TfrmProxyPassword& form) {
         QTest::mouseClick(form.proxyServerButton(), Qt::LeftButton);
         typeOver("other.proxy");
         keyAtFocus(Qt::Key_Tab);
         typeOver("8081");
         keyAtFocus(Qt::Key_Return);
       },
       true, proxyInfo("other.proxy", "8081", "pu", "old-pw", 4)},
      {"no proxy yet: host, port as offered, user, password", proxyInfo("", "", "", ""),
       [](TfrmProxyPassword&) {
         QTest::keyClicks(QApplication::focusWidget(), "proxy.local");
         keyAtFocus(Qt::Key_Tab);  // the port keeps 8080
         keyAtFocus(Qt::Key_Tab);
         QTest::keyClicks(QApplication::focusWidget(), "u1");
         keyAtFocus(Qt::Key_Tab);
         QTest::keyClicks(QApplication::focusWidget(), "p1");
         keyAtFocus(Qt::Key_Return);
       },
       true, proxyInfo("proxy.local", "8080", "u1", "p1", 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TQERNProxyInfo info = c.start;
    test::TProxyDialogScript script({c.act});
    EXPECT_EQ(showProxyPasswordDialog(info, false), c.answer);
    EXPECT_EQ(script.shown(), 1);
    EXPECT_TRUE(sameProxy(info, c.expected)) << describe(info);
  }
}

TEST_F(ProxyPasswordFormTest, TheLinkOpensTheKnowledgeBaseAndHelpIsTheFrameworksHook) {
  test::DesktopOpenerRecorder opened;
  TProxyPasswordFormSettings settings;
  settings.knowledgeBasePage = "https://kb.example/proxy";
  TfrmProxyPassword& form = show(proxyInfo("proxy.example", "3128", "pu", ""), settings);
  QTest::mouseClick(form.linkLabel(), Qt::LeftButton, {}, QPoint(8, form.linkLabel()->height() / 2));
  ASSERT_TRUE(opened.waitForCount(1));
  EXPECT_EQ(opened.opened()[0], "https://kb.example/proxy");
  // By keys: Tab to the link, Enter.
  form.passwordEdit()->setFocus();
  keyAtFocus(Qt::Key_Tab);
  keyAtFocus(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), form.linkLabel());
  keyAtFocus(Qt::Key_Return);
  ASSERT_TRUE(opened.waitForCount(2));
  EXPECT_EQ(form.ModalResult(), mrNone) << "Enter on the link opens it and closes nothing";

  // No help hook (as in this program): the button cannot be pressed. With one, it calls it.
  EXPECT_FALSE(form.helpButton()->isEnabled());
  int helped = 0;
  setQERNOnlineHelpHook([&] { ++helped; });
  TfrmProxyPassword& helping = show(proxyInfo("proxy.example", "3128", "pu", ""));
  ASSERT_TRUE(helping.helpButton()->isEnabled());
  QTest::mouseClick(helping.helpButton(), Qt::LeftButton);
  EXPECT_EQ(helped, 1);
  EXPECT_EQ(helping.ModalResult(), mrNone);
}

// On a small screen and on a scaled one the window lies whole on the screen with every control in reach, in
// both layouts.
TEST_F(ProxyPasswordFormTest, TheWindowFitsASmallOrScaledScreen) {
  for (const bool compact : {true, false}) {
    for (const test::TSmallScreen& screen : test::kSmallScreens) {
      SCOPED_TRACE(std::string(compact ? "compact " : "full ") + screen.name);
      form_ = vdMakeForm<TfrmProxyPassword>();
      form_->fill(compact ? proxyInfo("proxy.example", "3128", "pu", "") : proxyInfo("", "", "", ""));
      TDialogFit* fit = test::dialogFit(*form_);
      ASSERT_NE(fit, nullptr);
      fit->fitInto(screen.area);
      form_->show();
      QApplication::processEvents();
      EXPECT_TRUE(screen.area.contains(test::outerRect(*form_))) << "the frame, title bar included, on the screen";
      for (QWidget* control : form_->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(form_.get()) || control->focusPolicy() == Qt::NoFocus) continue;
        EXPECT_TRUE(test::reachable(*control, screen.area)) << control->metaObject()->className();
      }
      test::saveScreen(*form_, screen.area,
                       std::string("proxy_login_") + (compact ? "compact-" : "full-") + screen.name);
      form_.reset();
    }
  }
}

// ---- Through a real proxy -------------------------------------------------------------------------------

constexpr const char* kServerName = "localhost";  // the system resolves it; the framework is told it cannot
constexpr const char* kProxyUser = "proxyuser";
constexpr const char* kProxyPassword = "Pr0xy-pass";

class ProxyLoginThroughAProxyTest : public ProxyPasswordFormTest {
 protected:
  void SetUp() override {
    if (test::TTestHttpProxy::program().empty()) {
      if (test::TTestHttpProxy::requiredHere()) FAIL() << test::TTestHttpProxy::missingText();
      GTEST_SKIP() << test::TTestHttpProxy::missingText();
    }
    questions_->answer(kQuestionNewerVersion, mrNo);
    scope_ = std::make_unique<TQuestionHandlerScope>(questions_);
    test::QernTestServerOptions options;
    options.users = {{"anna", "secret"}};
    server_ = std::make_unique<test::QernTestServer>(options);
    server_->start();
    proxy_ = std::make_unique<test::TTestHttpProxy>(
        test::TTestHttpProxyOptions{kProxyUser, kProxyPassword, {server_->port()}});
    registerQERNProxyPasswordForm();
  }
  void TearDown() override {
    setProxyPasswordDialog({});
    proxy_.reset();
    server_.reset();
    scope_.reset();
    ProxyPasswordFormTest::TearDown();
  }

  std::unique_ptr<TQERNConnectorPool> pool() {
    auto pool = std::make_unique<TQERNConnectorPool>();
    pool->setConnection("anna", "secret", "DB", kServerName, std::to_string(server_->port()),
                        new TQERNConnectorSBSocket(nullptr), false);
    return pool;
  }
  std::unique_ptr<TQERNSecretStorage> store(const TQERNConnectorPool& pool) const {
    auto store = std::make_unique<TQERNSecretStorage>();
    store->open(pool.storesFolder() / kServerName, QERNApplication().machineIdentity, false);
    return store;
  }
  std::string proxyPort() const { return std::to_string(proxy_->port()); }

  test::TestSandbox sandbox_;
  test::TRefusedHostName refused_{kServerName};
  std::shared_ptr<TScriptedQuestionHandler> questions_ = std::make_shared<TScriptedQuestionHandler>();
  std::unique_ptr<TQuestionHandlerScope> scope_;
  std::unique_ptr<test::QernTestServer> server_;
  std::unique_ptr<test::TTestHttpProxy> proxy_;
};

TEST_F(ProxyLoginThroughAProxyTest, AFailedConnectAsksUntilTheProxysLoginIsRightAndKeepsWhatWorked) {
  {
    // Without the proxy the server cannot be reached, and nobody is asked: no proxy took part.
    const auto direct = pool();
    test::TProxyDialogScript none;
    EXPECT_FALSE(direct->testLogin(true, true));
    EXPECT_EQ(direct->lastErrorCode(), 0);
    EXPECT_EQ(proxy_->connectRequests(), 0);
  }

  // The proxy, named with a wrong password: the login window asks; a wrong one again asks again; the right one,
  // with "Save Password" ticked, connects.
  const auto first = pool();
  first->setProxyInfo(proxyInfo(proxy_->host(), proxyPort(), kProxyUser, "wrong-1"));
  QString shownLabel;
  bool passwordFocused = false;
  auto script = std::make_unique<test::TProxyDialogScript>(std::vector<test::TProxyDialogScript::TStep>{
      [&](TfrmProxyPassword& form) {
        shownLabel = form.proxyLabel()->text();
        passwordFocused = QApplication::focusWidget() == form.passwordEdit();
        EXPECT_TRUE(form.compactPanel()->isVisible());
        test::saveScreen(form, form.screen()->geometry(), "proxy_login_asked_again");
        typeOver("wrong-2");
        keyAtFocus(Qt::Key_Return);
      },
      [&](TfrmProxyPassword&) {
        typeOver(kProxyPassword);
        keyAtFocus(Qt::Key_Tab);
        keyAtFocus(Qt::Key_Space);  // Save Password
        keyAtFocus(Qt::Key_Return);
      },
  });
  ASSERT_TRUE(first->testLogin(true, true)) << first->lastErrorText() << "\n" << proxy_->log();
  EXPECT_EQ(script->shown(), 2);
  script.reset();
  EXPECT_EQ(shownLabel.toStdString(), proxy_->host() + ":" + proxyPort());
  EXPECT_TRUE(passwordFocused);
  EXPECT_GE(proxy_->connectRequests(), 3) << "every attempt went to the proxy";
  ASSERT_TRUE(server_->waitForEndedSessions(1, std::chrono::seconds(10)));
  EXPECT_TRUE(server_->sessions().back().loggedIn);

  // What worked is kept in the server's encrypted store, the password too (it was to be saved), never in the
  // clear.
  {
    const auto kept = store(*first);
    EXPECT_EQ(kept->getValue(std::string(kServerName) + ".proxyServer"), proxy_->host());
    EXPECT_EQ(kept->getValue(std::string(kServerName) + ".proxyPort"), proxyPort());
    EXPECT_EQ(kept->getValue("proxyUser:" + proxy_->host()), kProxyUser);
    EXPECT_EQ(kept->getValue("proxyPass:" + proxy_->host()), kProxyPassword);
    EXPECT_EQ(test::readFile(first->storesFolder() / kServerName).find(kProxyPassword), std::string::npos);
  }

  // The next run connects through the kept proxy without asking.
  {
    const auto later = pool();
    {
      test::TProxyDialogScript none;
      EXPECT_TRUE(later->testLogin(true, true)) << later->lastErrorText();
    }

    // Asked again, "No Proxy" gives the proxy up: nothing of it is kept any more, and the server is out of reach.
    test::TProxyDialogScript noProxy(
        {[](TfrmProxyPassword& form) { QTest::mouseClick(form.noProxyButton(), Qt::LeftButton); }});
    EXPECT_TRUE(later->askProxyPassword(true));
    EXPECT_EQ(later->proxyHost(), "");
    const auto kept = store(*later);
    EXPECT_EQ(kept->getValue(std::string(kServerName) + ".proxyServer"), "");
    EXPECT_EQ(kept->getValue("proxyPass:" + proxy_->host()), "") << "the given-up proxy's password goes too";
    EXPECT_FALSE(later->testLogin(true, true));
  }

  // Cancel in the window ends the connect with the pool's message (followed by why the last line failed).
  const auto cancelled = pool();
  cancelled->setProxyInfo(proxyInfo(proxy_->host(), proxyPort(), kProxyUser, "wrong"));
  test::TProxyDialogScript cancel({[](TfrmProxyPassword&) { keyAtFocus(Qt::Key_Escape); }});
  EXPECT_FALSE(cancelled->testLogin(true, true));
  EXPECT_EQ(cancelled->lastErrorText().rfind(
                "Connection to server localhost has failed. Please check your internet connection. (", 0),
            0u)
      << cancelled->lastErrorText();
}

}  // namespace
}  // namespace vd

// The online-registration wizard against the registration service's stand-in (HTTPS with a test CA): a new
// account through every page to the client's start and its login mutex, an existing account through its
// questions, the field checks and notes, the stored values, print and save, the language switch (right to
// left) and the installer's reports. Every page is also written as a screenshot beside the test program.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "installer/registration/RegistrationValues.h"
#include "installer/ui/InstallerLocalizer.h"
#include "installer/ui/RegistrationOnline.h"
#include "installer/ui/RegistrationResources.h"
#include "installer/ui/RegistrationTextViews.h"
#include "installer/ui/RegistrationWaitDialog.h"
#include "lib/common/WideRegistry.h"
#include "lib/common/ui/vdQtDispatcher.h"
#include "lib/common/vdHttpSend.h"
#include "lib/common/vdRegistryStorage.h"
#include "lib/common/vdScriptedQuestions.h"
#include "lib/controls/infoPanelEx.h"
#include "lib/controls/richlabel/RichLabel.h"
#include "lib/controls/vdDialogButtons.h"
#include "lib/controls/vdQuestionDialogHandler.h"
#include "lib/controls/vdScreenFit.h"
#include "lib/richview/engine/RVStyle.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/html/qt/QtFontService.h"
#include "platform/CodePage.h"
#include "platform/Identity.h"
#include "platform/NamedMutex.h"
#include "platform/Registry.h"
#include "tests/support/SystemRequestRecorder.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSandbox.h"
#include "tools/qernserver/QernTestCertificates.h"
#include "tools/registrationstub/RegistrationServiceStub.h"

namespace vd::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The wizard's texts are UTF-16 while the checks search and print std::string, so texts are turned
// into UTF-8 before they are compared.
std::string narrow(const std::u16string& text) { return platform::fromWide(text, platform::CP_UTF8); }

// Runs the events, deferred deletions included (a closed wizard deletes itself).
void pump() {
  // processEvents alone does not carry out a deleteLater that was posted at this loop level, so
  // the deletions are sent by hand. Without the second call a closed wizard would stay in memory
  // and wizard_ would not become null.
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The installer's side as the wizard sees it: every call recorded; the client's start makes the client's
// login mutex after a moment, as the client does once it runs.
class TRecordingLink : public TInstalationLink {
 public:
  // One entry for each recorded call, in the order they came: the method's name, then its
  // arguments separated by spaces, such as "statusClicked 1". Tests look for a beginning with
  // called, or compare entries and their number to show that nothing more arrived.
  std::vector<std::string> calls;
  std::vector<std::string> parameters;  // what hasParameter answers true for
  bool mediaSetupNeeded = false;
  // Time from startClient to the creation of the login mutex. A test that measures the wizard's
  // wait sets it longer, so that the wait can be told from ordinary delays.
  int clientDelayMs = 300;
  bool clientStarts = true;
  // The name the wizard passed behind "/loginmutex=". It is kept even when clientStarts is false,
  // so a test can look at the name although no mutex follows.
  std::u16string loginMutex;
  // Empty until the pretended client runs. The mutex object is kept here and not in the timer's
  // callback, where it would be gone again as soon as the callback returned.
  std::optional<platform::NamedMutex> clientMutex;

  bool hasParameter(std::string_view parameter) override {
    for (const std::string& p : parameters) {
      if (p == parameter) return true;
    }
    return false;
  }
  void startDownload(std::u16string_view host, std::u16string_view port, std::u16string_view database,
                     std::u16string_view user) override {
    // Nothing is downloaded. The tests play the installer themselves and send its reports to the
    // wizard through showProgress and showStatus.
    calls.push_back("startDownload " + narrow(std::u16string(host)) + " " + narrow(std::u16string(port)) + " " +
                    narrow(std::u16string(database)) + " " + narrow(std::u16string(user)));
  }
  void statusClicked(int tag) override { calls.push_back("statusClicked " + std::to_string(tag)); }
  void wizardClosed() override {
    // The call is recorded before the link lets go of the wizard, so a test can see it after the
    // wizard itself is gone.
    calls.push_back("wizardClosed");
    detachWizard();
  }
  void setLanguage(int locale) override {
    calls.push_back("setLanguage " + std::to_string(locale));
    // Reports the new language straight back, as an installer that accepts every choice would. The
    // texts themselves come from the translate function in the wizard's options, not from this
    // link.
    languageChanged(locale);
  }
  int installerFlag() override { return 0; }
  void wizardShown() override { calls.push_back("wizardShown"); }
  void startClient(std::u16string_view extra) override {
    calls.push_back("startClient " + narrow(std::u16string(extra)));
    const std::u16string prefix = u"/loginmutex=";
    // Takes the mutex's name from the parameter: the prefix is 12 characters long, so
    // "/loginmutex=Ab3dE9xY" leaves "Ab3dE9xY". A parameter with another beginning leaves
    // loginMutex as it was.
    if (extra.substr(0, prefix.size()) == prefix) loginMutex = std::u16string(extra.substr(prefix.size()));
    if (!clientStarts) return;
    // The mutex is made from the event loop, after startClient has returned, so the wizard really
    // has to wait for it. The timer has no context object to cancel it, so this link has to exist
    // until the delay is over.
    QTimer::singleShot(clientDelayMs, [this] { clientMutex = platform::NamedMutex::create(loginMutex); });
  }
  void restartWindows() override { calls.push_back("restartWindows"); }
  bool needsMediaSetup() override { return mediaSetupNeeded; }

  // Tells whether some recorded call begins with the given text. That lets a test look for
  // "startClient /loginmutex=" without knowing the random name behind it.
  bool called(const std::string& prefix) const {
    for (const std::string& call : calls) {
      // rfind with position 0 can match only at the very beginning, so a name that merely occurs
      // within another entry's arguments does not count.
      if (call.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
};

// The service's account reply without its leading sign: host, session and user, one on each line.
// Tests put "+" before it for an activated account and "?" for one that is only prepared.
const char kAccount[] = "srv.example\nVendalore Public\njoe";

// Gives each test a service on localhost, a recording installer link and scripted answers to the
// wizard's questions. Tests set the service's replies first and then call open, because requests
// may start as soon as a page is left. TearDown removes the wizard before the link and the service
// it uses are destroyed.
class RegistrationWizardTest : public ::testing::Test {
 protected:
  // Installed once for the whole suite, before the first wizard is opened.
  static void SetUpTestSuite() { installQtDispatcher(); }

  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) ::unsetenv(name);
    program_ = sandbox_.root() / "program";
    fs::create_directories(program_ / "licenses");
    // The one licence file the wizard finds. Its first words are what the licence page's check
    // looks for, so the two have to change together.
    std::ofstream(program_ / "licenses" / "VendaloreLicense.EN.rtf")
        << R"({\rtf1\ansi\ansicpg1252 {\b Vendalore licence agreement}\par You may use the program.\par})";
    // The order matters here: the certificates are written first, then their CA is made the
    // trusted one, and then the service starts with the server certificate and key from the same
    // set.
    certificates_ = makeQernTestCertificates(sandbox_.root() / "certificates");
    setHttpTrustedCAFile(certificates_.caCertificate);
    stub_ = std::make_unique<RegistrationServiceStub>(certificates_.serverCertificate, certificates_.serverKey);
  }
  void TearDown() override {
    // wizard_ is null when the wizard has already deleted itself, and deleting null does nothing,
    // so tests that close the wizard and tests that leave it open both end here.
    delete wizard_.data();
    // The trusted CA is set for the whole program and not for one wizard, so it is taken back
    // before other tests run.
    setHttpTrustedCAFile({});
  }

  TRegistrationWizardOptions options() {
    TRegistrationWizardOptions result;
    // The port belongs to the service that is running now, so this has to be called after stub_ is
    // made. A test that replaces stub_ asks for new options afterwards.
    result.publicHost = u"localhost:" + stub_->portText();
    result.programFolder = program_;
    result.fonts = std::make_shared<const oldhtml::TQtFontService>();  // the pages as the program lays them out
    // Printing is recorded instead of shown, so no preview dialog holds up the test. The text and
    // title are copied, because the document is only lent for the call.
    result.printPreview = [this](QTextDocument& document, const QString& title) {
      printed_ = document.toPlainText().toStdU16String();
      printTitle_ = title.toStdString();
    };
    return result;
  }

  // Opens the wizard and lets its first events run. The reference it returns is good only as long
  // as the wizard lives; after a close, tests go by wizard_, which turns null by itself.
  TfrmRegistrationOnline& open(TRegistrationWizardOptions wizardOptions) {
    wizard_ = runOnlineRegistration(link_, std::move(wizardOptions));
    QApplication::processEvents();
    return *wizard_;
  }
  TfrmRegistrationOnline& open() { return open(options()); }

  void fill(const std::u16string& email, const std::u16string& password, const std::u16string& userName = {}) {
    // The address goes in before the user name, because a change of address puts a suggested name
    // into that field as long as the user has not entered it. Without a userName argument the
    // suggestion stays.
    wizard_->emailEdit()->setText(QString::fromStdU16String(email));
    if (!userName.empty()) wizard_->userNameEdit()->setText(QString::fromStdU16String(userName));
    wizard_->passwordEdit()->setText(QString::fromStdU16String(password));
    wizard_->realNameEdit()->setText(QStringLiteral("Joe Doe"));
    // Entry 57 is the one the service receives as "Czech Republic" in the first test.
    wizard_->countryBox()->setCurrentIndex(57);
  }
  // Welcome, licence agreed, registration page.
  void toRegistrationPage() {
    wizard_->continueClick();
    wizard_->licenceCheck()->setChecked(true);
    wizard_->continueClick();
    // An ASSERT in a helper leaves only the helper. The calling test goes on, so its own checks
    // will fail as well if the page was not reached.
    ASSERT_EQ(wizard_->pageIndex(), rpRegistration);
  }

  static fs::path screenshot(QWidget& widget, const std::string& name) {
    // Lets pending layout and painting finish first, so that the picture shows the page as it
    // stands and not as it was before the last change.
    QApplication::processEvents();
    const fs::path file = picturePath("registration_" + name + ".png");
    widget.grab().save(QString::fromStdString(file.string()));
    return file;
  }

  // Reads a string below the current user's root. A missing key and a missing value each give a
  // text of their own, so a failed comparison shows which of them was absent, and neither is
  // mistaken for an empty value.
  static std::u16string userValue(std::u16string_view key, std::u16string_view name) {
    platform::RegKey opened;
    if (platform::RegKey::root(platform::RegRoot::CurrentUser).open(key, platform::RegAccess::Read, opened) !=
        platform::RegResult::Success) {
      return u"(no key)";
    }
    std::u16string value;
    if (opened.readString(name, value) != platform::RegResult::Success) return u"(no value)";
    return value;
  }

  // Runs `act` on the user-interface thread, from the event loop that waits, once `held` is true (at most 10 s
  // on, so that a request that never arrives still lets the test end).
  void whenHeld(std::function<bool()> held, std::function<void()> act) {
    // The timer belongs to waitTimers_ and not to the wizard, so it goes on when the wizard is
    // closed or freed in the meantime.
    auto* looking = new QTimer(&waitTimers_);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    QObject::connect(looking, &QTimer::timeout, [looking, held = std::move(held), act = std::move(act), giveUp] {
      // Once the ten seconds are over, act runs although held is still false. It then has to cope
      // with a request that did not come, and the test's later checks report that.
      if (!held() && std::chrono::steady_clock::now() < giveUp) return;
      // Stopped before act runs, because act may run events of its own, and the timer would then
      // call it a second time.
      looking->stop();
      act();
    });
    looking->start(5);
  }

  QObject waitTimers_;
  TestSandbox sandbox_;
  fs::path program_;
  QernTestCertificates certificates_;
  std::unique_ptr<RegistrationServiceStub> stub_;
  TRecordingLink link_;
  // Becomes null when the wizard is deleted, whoever deletes it. The tests take that as the sign
  // that the wizard is really gone and not merely hidden.
  QPointer<TfrmRegistrationOnline> wizard_;
  std::shared_ptr<TScriptedQuestionHandler> questions_ = std::make_shared<TScriptedQuestionHandler>();
  // Sends the questions asked during a test to questions_. It has to be declared after questions_,
  // since members are initialised in the order of their declaration.
  TQuestionHandlerScope questionScope_{questions_};
  std::u16string printed_;
  std::string printTitle_;
};

TEST_F(RegistrationWizardTest, ANewAccountGoesThroughEveryPageToTheClientsStart) {
  // A queued reply is used once, and the reply set for the same action answers after it. The first
  // "resolve" therefore finds no account and leads to "register", while the later one, when the
  // client is to be started, finds the account.
  stub_->queueReply("resolve", "-E2:unknown address");
  stub_->setReply("register", std::string("+") + kAccount);
  stub_->setReply("resolve", std::string("+") + kAccount);  // activated by the time Continue asks again
  TfrmRegistrationOnline& wizard = open();

  EXPECT_TRUE(link_.called("wizardShown"));
  // The download is not expected by the time open returns, so events are run until the link has
  // recorded it, for two seconds at most.
  ASSERT_TRUE(waitUntil([&] { QApplication::processEvents(); return link_.called("startDownload"); }, 2000));
  EXPECT_TRUE(link_.called("startDownload localhost:" + narrow(stub_->portText()) + " 443 Vendalore Public admin"));
  EXPECT_EQ(wizard.pageIndex(), rpWelcome);
  EXPECT_NE(narrow(wizard.welcomeText()->plainText()).find("Welcome to the Vendalore installation program"),
            std::string::npos);
  link_.showStatus(true, u"Prepared to download... (press \"Continue\")", 0, false, false);
  screenshot(wizard, "0_welcome");

  wizard.continueClick();
  ASSERT_EQ(wizard.pageIndex(), rpLicense);
  EXPECT_NE(narrow(wizard.licenceView()->plainText()).find("Vendalore licence agreement"), std::string::npos)
      << "the licence of another letter case is found";
  EXPECT_FALSE(wizard.continueButton()->isEnabled()) << "Continue waits for the agreement";
  wizard.licenceCheck()->setChecked(true);
  EXPECT_TRUE(wizard.continueButton()->isEnabled());
  screenshot(wizard, "1_license");
  wizard.continueClick();
  ASSERT_EQ(wizard.pageIndex(), rpRegistration);

  link_.showProgress(1, 4, 50, 100, u"Downloading VendaloreClient.vduf", false);
  wizard.emailEdit()->setText(QStringLiteral("joe@b.example"));
  // The suggested name is eight characters long: here "joe" from the address and five more. Those
  // five are not foreseeable, so only the beginning and the length are checked.
  EXPECT_EQ(wizard.userNameEdit()->text().left(3), QStringLiteral("joe")) << "suggested from the address";
  EXPECT_EQ(wizard.userNameEdit()->text().size(), 8);
  // A fixed name replaces the suggestion, so that the request and the stored values can be
  // compared exactly further down.
  wizard.userNameEdit()->setText(QStringLiteral("joe"));
  wizard.passwordEdit()->setText(QStringLiteral("secret"));
  wizard.realNameEdit()->setText(QStringLiteral("Joe Doe"));
  wizard.countryBox()->setCurrentIndex(57);
  wizard.businessBox()->setCurrentIndex(3);
  wizard.employeeCountEdit()->setText(QStringLiteral("50"));
  screenshot(wizard, "2_registration");

  // Both requests, "resolve" and "register", are over when this call returns, which is why the
  // page can be checked without waiting.
  wizard.continueClick();
  ASSERT_EQ(wizard.pageIndex(), rpResult);
  EXPECT_TRUE(wizard.registrationCompleted());
  const std::string result = narrow(wizard.resultText()->plainText());
  EXPECT_NE(result.find("We have created a Vendalore account for you."), std::string::npos) << result;
  EXPECT_NE(result.find("the account must be activated"), std::string::npos) << result;
  EXPECT_TRUE(wizard.printSaveButton()->isVisibleTo(&wizard));
  screenshot(wizard, "3_result");

  const std::vector<RegistrationStubRequest> requests = stub_->requests();
  // The list of actions is checked with ASSERT because the lines below read requests[1], which is
  // there only if "register" followed "resolve".
  ASSERT_EQ(stub_->actions(), (std::vector<std::string>{"resolve", "register"}));
  EXPECT_TRUE(requests[1].tls);
  EXPECT_EQ(requests[1].param("email"), "joe@b.example");
  EXPECT_EQ(requests[1].param("user"), "joe");
  EXPECT_EQ(requests[1].param("country"), "Czech Republic");
  // The business and the number of employees travel together in the address field, as name:value
  // entries that each end in a carriage return. The names are compared exactly as they are sent.
  EXPECT_EQ(requests[1].param("address"), "bussinesType:3\remployeeCount:50\r");
  EXPECT_EQ(requests[1].param("mailconfirm"), "T");

  // No movie: the video page is skipped; the triggers page waits for the installation.
  wizard.continueClick();
  ASSERT_EQ(wizard.pageIndex(), rpTriggers);
  EXPECT_NE(narrow(wizard.triggersView()->plainText()).find("Vendalore and triggers"), std::string::npos);
  EXPECT_EQ(wizard.continueButton()->text(), QStringLiteral("&Start Vendalore"));
  EXPECT_FALSE(wizard.continueButton()->isEnabled());
  // Continue was still disabled before these two reports. Both end in true, unlike the earlier
  // ones in this test, and after them the button can be used.
  link_.showProgress(-1, 0, 0, 0, u"Installation done", true);
  link_.showStatus(true, u"Installation done", 0, false, true);
  EXPECT_TRUE(wizard.continueButton()->isEnabled());
  screenshot(wizard, "5_triggers");
  wizard.backClick();
  EXPECT_EQ(wizard.pageIndex(), rpResult) << "back over the skipped video page";
  wizard.continueClick();
  ASSERT_EQ(wizard.pageIndex(), rpTriggers);

  // The client takes a full second to make its mutex, so the lower bound of 900 ms below proves
  // that the wizard waited for it. The upper bound of 8 s shows that it was the mutex, and not
  // this test's patience, that ended the wait.
  link_.clientDelayMs = 1000;
  const auto started = std::chrono::steady_clock::now();
  wizard.continueClick();
  ASSERT_EQ(wizard.pageIndex(), rpWait);
  EXPECT_EQ(wizard.continueButton()->text(), QStringLiteral("&Close"));
  screenshot(wizard, "6_wait");
  // The wizard makes up the name itself. Eight letters and digits need no quoting on a command
  // line, and the length is checked first so that an empty name cannot slip through the loop.
  ASSERT_EQ(link_.loginMutex.size(), 8u);
  for (const char16_t c : link_.loginMutex) {
    EXPECT_TRUE((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'));
  }
  // The events have to run inside the wait, because the mutex's timer and the wizard's own
  // deletion both depend on them. Afterwards the reference wizard points to nothing, so the checks
  // below use the link, the service and the registry.
  ASSERT_TRUE(waitUntil([&] { pump(); return wizard_.isNull(); }, 10000))
      << "the wizard closes once the client holds its mutex";
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, 900ms);
  EXPECT_LT(waited, 8s);
  EXPECT_TRUE(link_.called("wizardClosed"));
  EXPECT_EQ(stub_->actions().back(), "resolve") << "the activation check";
  EXPECT_TRUE(questions_->asked().empty()) << "nothing to ask on this road";

  EXPECT_EQ(narrow(userValue(u"SOFTWARE\\Vendalore\\login", u"session")), "Vendalore Public");
  EXPECT_EQ(narrow(userValue(u"SOFTWARE\\Vendalore\\login", u"user")), "joe");
  EXPECT_EQ(narrow(userValue(u"Software\\Vendalore\\login", u"licenceReaded")), "1");
  // The values are read back with the program's own load function from the place where the wizard
  // saved them. The last page reached is stored too, here the waiting page.
  TvdAppRegistryStorage storage;
  storage.SetRoot(kRegistrationStorageRoot);
  const TRegistrationValues stored = loadRegistrationValues(storage);
  EXPECT_TRUE(stored.completed);
  EXPECT_EQ(narrow(stored.email), "joe@b.example");
  EXPECT_EQ(stored.country, 57);
  EXPECT_EQ(stored.businessType, 3);
  EXPECT_EQ(stored.activeTab, rpWait);
  // Read by its plain name from the same root, past loadRegistrationValues, so a password left
  // there would show.
  EXPECT_EQ(storage.ReadString(u"password"), u"") << "the password is never stored";
}

TEST_F(RegistrationWizardTest, AnExistingAccountGoesThroughItsQuestions) {
  stub_->setReply("resolve", std::string("+") + kAccount);
  // The address belongs to an activated account, but the password is refused. That leads to the
  // question whether to reset it, which is first answered with No and then with Yes.
  stub_->setReply("checkPassword", "-wrong");
  stub_->setReply("resetPassword", std::string("+") + kAccount);
  TfrmRegistrationOnline& wizard = open();
  toRegistrationPage();
  fill(u"joe@b.example", u"wrong1", u"joe");

  questions_->answerOnce(kResetPasswordQuestion, mrNo);
  wizard.continueClick();
  EXPECT_EQ(wizard.pageIndex(), rpRegistration) << "Take Me Back stays";
  EXPECT_EQ(wizard.fieldNote(ftPassword)->text(), QStringLiteral("Incorrect password."));
  EXPECT_TRUE(wizard.fieldNote(ftPassword)->isVisibleTo(&wizard));
  EXPECT_FALSE(wizard.registrationCompleted());
  screenshot(wizard, "2_registration_wrong_password");

  // The entries are still in their fields, so this second Continue makes the whole check again and
  // meets the same question. That is why it has been asked twice in the end.
  questions_->answerOnce(kResetPasswordQuestion, mrYes);
  wizard.continueClick();
  ASSERT_EQ(wizard.pageIndex(), rpResult);
  EXPECT_NE(narrow(wizard.resultText()->plainText()).find("Your new password has been reset and sent to email."),
            std::string::npos);
  EXPECT_EQ(stub_->actions().back(), "resetPassword");
  EXPECT_EQ(questions_->timesAsked(kResetPasswordQuestion), 2);
}

TEST_F(RegistrationWizardTest, AnotherUserNameOfAnActivatedAccountIsShownInRed) {
  stub_->setReply("resolve", std::string("+") + kAccount);
  stub_->setReply("checkPassword", "+ok");
  TfrmRegistrationOnline& wizard = open();
  toRegistrationPage();
  // The password is right, but the name typed is "jim" while the service knows the account as
  // "joe". The result page has to go by the service's name and point out the difference.
  fill(u"joe@b.example", u"secret", u"jim");
  wizard.continueClick();
  ASSERT_EQ(wizard.pageIndex(), rpResult);
  EXPECT_NE(narrow(wizard.resultText()->plainText()).find("The User Name entered is incorrect."), std::string::npos);
  // text() is the page's HTML and plainText() is what the reader sees, so the colour can be found
  // only in the former.
  EXPECT_NE(narrow(wizard.resultText()->text()).find("<b><font color=red>joe</font></b>"), std::string::npos);
}

TEST_F(RegistrationWizardTest, APreparedAccountAsksWhetherToForceTheNewPassword) {
  // The "?" marks an account that is prepared but not activated. Its password is checked with
  // "checkRegisterPassword" and not with "checkPassword", and a refusal leads to the question
  // about forcing the new one.
  stub_->setReply("resolve", std::string("?") + kAccount);
  stub_->setReply("checkRegisterPassword", "-E12:wrong password");
  TfrmRegistrationOnline& wizard = open();
  toRegistrationPage();
  fill(u"joe@b.example", u"wrong1", u"joe");
  // No is meant to leave everything as it is: the page stays, and exactly one question has been
  // asked.
  questions_->answerOnce(kForceRegistrationQuestion, mrNo);
  wizard.continueClick();
  EXPECT_EQ(wizard.pageIndex(), rpRegistration);
  ASSERT_EQ(questions_->asked().size(), 1u);
  EXPECT_NE(narrow(questions_->asked()[0].text).find("with new entered password?"), std::string::npos);
}

TEST_F(RegistrationWizardTest, ValidatingTheAddressShowsTheAccountAndSkipsTheResult) {
  stub_->setReply("resolve", std::string("+") + kAccount);
  TfrmRegistrationOnline& wizard = open();
  toRegistrationPage();
  fill(u"joe@b.example", u"secret", u"joe");
  // One button has two roles. Here it validates the address and switches to account mode, where
  // its caption becomes "New Email".
  wizard.modeClick();
  ASSERT_TRUE(wizard.accountMode());
  EXPECT_TRUE(wizard.accountPanel()->isVisibleTo(&wizard));
  EXPECT_FALSE(wizard.entryPanel()->isVisibleTo(&wizard));
  EXPECT_FALSE(wizard.emailEdit()->isEnabled());
  EXPECT_EQ(wizard.modeButton()->text(), QStringLiteral("New Email"));
  EXPECT_NE(narrow(wizard.accountInfoText()->plainText()).find("This Email address is already linked"),
            std::string::npos);
  screenshot(wizard, "2_registration_account");

  // In account mode Back undoes only the mode, so a second Back would be needed to leave the page.
  // The next step turns the mode on again to try Continue from there.
  wizard.backClick();
  EXPECT_FALSE(wizard.accountMode()) << "Back leaves account mode first";
  EXPECT_EQ(wizard.pageIndex(), rpRegistration);
  wizard.modeClick();
  ASSERT_TRUE(wizard.accountMode());
  // Nothing was registered on this road, so there is no result to show and Continue passes over
  // that page as well as the video page. Back has to skip the same two.
  wizard.continueClick();
  EXPECT_EQ(wizard.pageIndex(), rpTriggers) << "no result page and no movie";
  wizard.backClick();
  EXPECT_EQ(wizard.pageIndex(), rpRegistration) << "back over video and result pages";
}

TEST_F(RegistrationWizardTest, FieldNotesFollowTheEntries) {
  TfrmRegistrationOnline& wizard = open();
  toRegistrationPage();
  QLabel* password = wizard.fieldNote(ftPassword);
  wizard.passwordEdit()->setText(QStringLiteral("1234"));
  // The password needs five characters: four are entered, so one is missing. Five are accepted in
  // the right-to-left test below.
  EXPECT_EQ(password->text(), QStringLiteral("required 1 characters"));
  EXPECT_NE(password->styleSheet().indexOf(QStringLiteral("#808080")), -1) << "grey before the first check";
  wizard.emailEdit()->setText(QStringLiteral("jo"));
  EXPECT_FALSE(wizard.fieldNote(ftEmail)->isVisibleTo(&wizard)) << "no red marks before the first check";
  // Only the first two letters can be foreseen. The expected text borrows the rest from the field
  // itself, so that the made-up ending does not matter.
  EXPECT_EQ(wizard.userNameEdit()->text(), QStringLiteral("jo") + wizard.userNameEdit()->text().mid(2));

  // This first Continue is refused, and it also switches the marks on: from now on the notes
  // follow each change in red, without another click.
  wizard.continueClick();
  EXPECT_EQ(wizard.pageIndex(), rpRegistration);
  EXPECT_TRUE(stub_->actions().empty()) << "nothing goes to the service";
  EXPECT_EQ(wizard.fieldNote(ftEmail)->text(), QStringLiteral("Invalid email address."));
  EXPECT_NE(password->styleSheet().indexOf(QStringLiteral("#ff0000")), -1) << "red after the first check";
  EXPECT_NE(narrow(wizard.accountWarningText()->plainText()).find("Some fields contain invalid values"),
            std::string::npos);

  // A character outside ASCII is refused whole, whatever its low byte reads as.
  wizard.emailEdit()->setText(QString::fromStdU16String(u"jo\u0161@b.example"));
  EXPECT_EQ(wizard.fieldNote(ftEmail)->text(), QStringLiteral("Invalid email address."));
  wizard.emailEdit()->setText(QStringLiteral("jo@b.example"));
  EXPECT_FALSE(wizard.fieldNote(ftEmail)->isVisibleTo(&wizard));

  // After a click into the user name no suggestion replaces it.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // The event is sent to the field directly, so this works without the window being active. The
  // press alone counts as the user entering the field.
  QApplication::sendEvent(wizard.userNameEdit(), &press);
  wizard.userNameEdit()->setText(QStringLiteral("mine"));
  wizard.emailEdit()->setText(QStringLiteral("other@b.example"));
  EXPECT_EQ(wizard.userNameEdit()->text(), QStringLiteral("mine"));
  // Typed as keys, because QLineEdit applies a validator to the user's input and not to setText.
  // Of "1x2a" the two digits remain.
  QTest::keyClicks(wizard.employeeCountEdit(), QStringLiteral("1x2a"));
  EXPECT_EQ(wizard.employeeCountEdit()->text(), QStringLiteral("12")) << "digits only";
}

TEST_F(RegistrationWizardTest, TheUserNameFollowsTheEmailUntilTheUserEntersIt) {
  // The user types an address without "@" (the whole text is the suggestion), enters the user name by
  // keyboard or by mouse, types a name and goes back to finish the address.
  struct Case {
    const char* how;
    bool byMouse;
  };
  for (const Case& c : {Case{"Tab", false}, Case{"click", true}}) {
    SCOPED_TRACE(c.how);
    TfrmRegistrationOnline& wizard = open();
    toRegistrationPage();
    wizard.activateWindow();
    // Keyboard focus exists only in an active window, and the keys below go to whichever widget
    // holds the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&wizard));
    ASSERT_EQ(QApplication::focusWidget(), wizard.emailEdit());
    QTest::keyClicks(wizard.emailEdit(), QStringLiteral("anna"));
    const QString suggested = wizard.userNameEdit()->text();
    EXPECT_EQ(suggested.left(4), QStringLiteral("anna")) << "suggested while the user has not entered the field";
    EXPECT_EQ(suggested.size(), 8);

    if (c.byMouse) {
      // The click lands four pixels from the right edge and not on the text's first letters. An
      // ordinary click would only set the cursor, so the selection checked below has to come from
      // entering the field.
      QTest::mouseClick(wizard.userNameEdit(), Qt::LeftButton, {}, QPoint(wizard.userNameEdit()->width() - 4, 6));
    } else {
      // At most four Tabs are sent. If the user name cannot be reached with them, the loop ends
      // and the focus check below fails, instead of the test running on.
      for (int tabs = 0; tabs < 4 && QApplication::focusWidget() != wizard.userNameEdit(); ++tabs) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      }
    }
    pump();
    ASSERT_EQ(QApplication::focusWidget(), wizard.userNameEdit());
    // The whole suggestion has to be selected, or the typed "anna" would be added to it instead of
    // taking its place.
    EXPECT_EQ(wizard.userNameEdit()->selectedText(), suggested) << "the suggestion is selected on entry";
    QTest::keyClicks(wizard.userNameEdit(), QStringLiteral("anna"));
    EXPECT_EQ(wizard.userNameEdit()->text(), QStringLiteral("anna")) << "typing replaces the suggestion";

    if (c.byMouse) {
      QTest::mouseClick(wizard.emailEdit(), Qt::LeftButton, {}, QPoint(wizard.emailEdit()->width() - 4, 6));
      QTest::keyClick(wizard.emailEdit(), Qt::Key_End);
    } else {
      while (QApplication::focusWidget() != wizard.emailEdit())
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
      // Coming back with Backtab selects the whole address, and typing would then replace it. End
      // drops the selection and puts the cursor behind "anna", so that the rest is added.
      QTest::keyClick(wizard.emailEdit(), Qt::Key_End);
    }
    QTest::keyClicks(wizard.emailEdit(), QStringLiteral("@b.example"));
    EXPECT_EQ(wizard.emailEdit()->text(), QStringLiteral("anna@b.example"));
    EXPECT_EQ(wizard.userNameEdit()->text(), QStringLiteral("anna")) << "the user's name stays";
    // The wizard goes before the next round opens another one, since all rounds share the one link
    // and wizard_ can follow only one wizard.
    delete wizard_.data();
  }
}

TEST_F(RegistrationWizardTest, ValuesFromUsersAndTheServiceAreEscaped) {
  // Session and user name both carry markup. The name typed is "jim", so the page has to show the
  // service's user name beside it, and both values end up in the page's HTML.
  stub_->setReply("resolve", "+srv\n<script>alert(1)</script>\nj&<b>oe</b>");
  stub_->setReply("checkPassword", "+ok");
  TfrmRegistrationOnline& wizard = open();
  toRegistrationPage();
  fill(u"joe@b.example", u"secret", u"jim");
  wizard.continueClick();
  ASSERT_EQ(wizard.pageIndex(), rpResult);
  // The source and the visible text are checked separately: the tag must be missing from the HTML,
  // its escaped form must be there, and the reader must still see the characters as the service
  // sent them.
  const std::string html = narrow(wizard.resultText()->text());
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;"), std::string::npos);
  const std::string shown = narrow(wizard.resultText()->plainText());
  EXPECT_NE(shown.find("<script>alert(1)</script>"), std::string::npos) << "shown as the text it is";
  EXPECT_NE(shown.find("j&<b>oe</b>"), std::string::npos) << shown;
}

TEST_F(RegistrationWizardTest, StoredValuesReopenTheWizard) {
  struct Case {
    int storedTab;
    bool licenceAgreed;
    bool completed;
    int page;
  };
  // Stored page 7 opens the triggers page. Stored page 1 opens the registration page if the
  // licence was agreed and the licence page if not. A completed registration starts over at the
  // welcome page, whatever page was stored.
  for (const Case& c : {Case{7, false, false, rpTriggers}, Case{1, true, false, rpRegistration},
                        Case{1, false, false, rpLicense}, Case{4, false, true, rpWelcome}}) {
    TvdAppRegistryStorage storage;
    storage.SetRoot(kRegistrationStorageRoot);
    TRegistrationValues values;
    values.email = u"kept@b.example";
    values.userName = u"kept";
    values.country = 3;
    values.activeTab = c.storedTab;
    values.completed = c.completed;
    saveRegistrationValues(storage, values);
    // The agreement lies apart from the other values and outlasts each round. It is deleted here
    // so that each case decides for itself whether the licence was agreed.
    platform::RegKey::root(platform::RegRoot::CurrentUser).deleteTree(u"Software\\Vendalore\\login");
    if (c.licenceAgreed) markLicenceAgreed();
    TfrmRegistrationOnline& wizard = open();
    EXPECT_EQ(wizard.pageIndex(), c.page) << "stored page " << c.storedTab;
    // After a completed registration the old entries are not offered again: the address is empty
    // and the country list stands at its first entry.
    EXPECT_EQ(wizard.emailEdit()->text(), c.completed ? QString() : QStringLiteral("kept@b.example"));
    EXPECT_EQ(wizard.countryBox()->currentIndex(), c.completed ? 0 : 3);
    delete wizard_.data();
  }
}

TEST_F(RegistrationWizardTest, WithoutALicenceFileNothingCanBeAgreed) {
  fs::remove_all(program_ / "licenses");
  TfrmRegistrationOnline& wizard = open();
  wizard.continueClick();
  ASSERT_EQ(wizard.pageIndex(), rpLicense);
  EXPECT_NE(narrow(wizard.licenceView()->plainText()).find("There is no license text file."), std::string::npos);
  // The box is ticked by program, as a click would do it, and has to be unticked again by itself.
  // Otherwise Continue would open the way past a licence nobody could read.
  wizard.licenceCheck()->setChecked(true);
  EXPECT_FALSE(wizard.licenceCheck()->isChecked());
  EXPECT_FALSE(wizard.continueButton()->isEnabled());
}

TEST_F(RegistrationWizardTest, TheLicenceAgreedBeforeLeadsStraightToTheRegistration) {
  markLicenceAgreed();
  TfrmRegistrationOnline& wizard = open();
  // The licence page is left out in both directions: Continue goes from welcome to registration,
  // and Back returns to welcome.
  wizard.continueClick();
  EXPECT_EQ(wizard.pageIndex(), rpRegistration);
  wizard.backClick();
  EXPECT_EQ(wizard.pageIndex(), rpWelcome);
}

TEST_F(RegistrationWizardTest, TheInstallersReportsShowInTheFoot) {
  TfrmRegistrationOnline& wizard = open();
  link_.showProgress(1, 4, 50, 100, u"Downloading", false);
  EXPECT_EQ(wizard.progressBar()->maximum(), 1000);
  // The bar covers all steps together in thousandths: step 1 of 4 with 50 of 100 done is (1 + 0.5)
  // / 4, which gives 375.
  EXPECT_EQ(wizard.progressBar()->value(), 375);
  EXPECT_EQ(wizard.progressBar()->format(), QStringLiteral("1/4"));
  // By the same sum this report would give 750. As the position equals the total, the bar and its
  // "1/4" stay where they were, and only the label takes the new text.
  link_.showProgress(2, 4, 100, 100, u"Unpacking", false);
  EXPECT_EQ(wizard.progressBar()->value(), 375) << "total equal to position moves no bar";
  EXPECT_EQ(wizard.progressBar()->format(), QStringLiteral("1/4"));
  EXPECT_EQ(wizard.progressLabel()->text(), QStringLiteral("Unpacking"));

  // This report brings the status panel up in place of the progress bar. The number 1 comes back
  // unchanged through statusClicked when the panel is clicked, which tells the installer what the
  // click was about.
  link_.showStatus(true, u"The server cannot be reached. Click here to try again.", 1, true, false);
  EXPECT_TRUE(wizard.statusPanel()->isVisibleTo(&wizard));
  EXPECT_FALSE(wizard.progressBar()->isVisibleTo(&wizard));
  screenshot(wizard, "0_welcome_status");
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(wizard.statusPanel(), &press);
  EXPECT_TRUE(link_.called("statusClicked 1"));

  wizard.licenceCheck()->setChecked(false);
  // The problem does not hold the welcome and licence pages. Only the registration page stays,
  // although its entries are complete, and no request is sent from it.
  wizard.continueClick();
  wizard.licenceCheck()->setChecked(true);
  wizard.continueClick();
  ASSERT_EQ(wizard.pageIndex(), rpRegistration);
  fill(u"joe@b.example", u"secret", u"joe");
  wizard.continueClick();
  EXPECT_EQ(wizard.pageIndex(), rpRegistration) << "a problem that needs the user holds the page";
  EXPECT_TRUE(stub_->actions().empty());
}

TEST_F(RegistrationWizardTest, ResultPageIsPrintedAndSavedAsAPicture) {
  stub_->queueReply("resolve", "-E2:unknown");
  stub_->setReply("register", std::string("+") + kAccount);
  TRegistrationWizardOptions wizardOptions = options();
  const fs::path saved = sandbox_.root() / "result";
  // Stands in for the file dialog: it picks the first filter and gives a name without an
  // extension, so the wizard has to add ".bmp" itself.
  wizardOptions.askSaveFile = [&](int& filter) {
    filter = 0;
    return saved;
  };
  TfrmRegistrationOnline& wizard = open(std::move(wizardOptions));
  toRegistrationPage();
  fill(u"joe@b.example", u"secret", u"joe");
  wizard.continueClick();
  ASSERT_EQ(wizard.pageIndex(), rpResult);

  // The page's own links run print and save.
  const std::u16string html = wizard.resultText()->text();
  EXPECT_NE(html.find(u"<a href=\"printbutton\"><img src=\"printbutton\"></a>"), std::u16string::npos);
  // Calls the link's handler with the same name that stands in the page's href, so the path from
  // the link to the action is tested without looking for the picture's place on the page.
  wizard.resultText()->OnLinkClick(u"printbutton");
  EXPECT_EQ(printTitle_, "Online Registration");
  EXPECT_NE(narrow(printed_).find("We have created a Vendalore account for you."), std::string::npos);
  wizard.resultText()->OnLinkClick(u"savebutton");
  const fs::path bitmap = sandbox_.root() / "result.bmp";
  ASSERT_TRUE(fs::exists(bitmap)) << "\".bmp\" is added to a name without one";
  QImage picture(QString::fromStdString(bitmap.string()));
  // The file is loaded as an image again, which shows that it is a real picture. Its size is that
  // of the whole wizard and not of the result text alone.
  EXPECT_EQ(picture.size(), wizard.size());
}

// "Print" from the result page's Print/Save button opens the print preview, where the activation steps'
// numbers stand before their text at the text's size: no band of ink is taller than a few lines of text. (The
// numbers came out as many times larger as the printer has more dots than the screen, over the text.)
TEST_F(RegistrationWizardTest, ThePrintPreviewShowsTheResultPagesListAtTheTextsSize) {
  stub_->queueReply("resolve", "-E2:unknown");
  stub_->setReply("register", std::string("+") + kAccount);
  TRegistrationWizardOptions wizardOptions = options();
  wizardOptions.printPreview = nullptr;  // Qt's own print preview dialog
  TfrmRegistrationOnline& wizard = open(std::move(wizardOptions));
  toRegistrationPage();
  fill(u"joe@b.example", u"secret", u"joe");
  wizard.continueClick();
  ASSERT_EQ(wizard.pageIndex(), rpResult);

  QImage shot;
  QTimer poll;
  // The preview is modal: the trigger call below returns only when the dialog is closed. The
  // picture therefore has to be taken from a timer, which runs in the dialog's own event loop.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    poll.stop();
    auto* preview = dialog->findChild<QPrintPreviewWidget*>();
    if (preview != nullptr) {
      // The new width changes the layout of the preview, and the events have to run before the
      // picture is taken, or it could still show the old layout.
      preview->fitToWidth();
      QApplication::processEvents();
      shot = preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
      shot.save(QString::fromStdString(test::picturePath("registration-result-print-preview.png").string()));
    }
    // Ends the dialog's loop, so that the trigger call returns and the checks below can run. It is
    // called even when no preview widget was found, and shot then stays empty and fails the check.
    dialog->reject();
  });
  poll.start(20);
  // A way out if the poll above does not close the dialog: after ten seconds whatever modal window
  // is still open is closed, so the test fails instead of hanging.
  QTimer::singleShot(10000, [] {
    if (QWidget* open = QApplication::activeModalWidget()) open->close();
  });
  QMenu* menu = wizard.printSaveButton()->menu();
  ASSERT_NE(menu, nullptr);
  ASSERT_FALSE(menu->actions().isEmpty());
  ASSERT_EQ(menu->actions().first()->text(), QStringLiteral("Print"));
  menu->actions().first()->trigger();
  ASSERT_FALSE(shot.isNull()) << "the print preview showed";

  // The page is the white area; the bands of rows its ink falls into are its lines.
  QRect page;
  // page grows into the smallest rectangle that holds all pure white pixels. The picture was
  // converted to RGB32 before, so the colours can be compared exactly.
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (shot.pixel(x, y) == qRgb(255, 255, 255)) page |= QRect(x, y, 1, 1);
  ASSERT_FALSE(page.isEmpty());
  int band = 0, tallest = 0, bands = 0;
  // Two pixels are left out on each side, so that the page's edge is not taken for ink.
  for (int y = page.top() + 2; y < page.bottom() - 2; ++y) {
    bool ink = false;
    for (int x = page.left() + 2; x < page.right() - 2 && !ink; ++x) ink = qGray(shot.pixel(x, y)) < 128;
    // band counts the inked rows that follow one another, and a blank row sets it back to 0. Rows
    // of ink, ink, blank, ink give two bands, the tallest of them 2 rows high.
    if (ink && band == 0) ++bands;
    band = ink ? band + 1 : 0;
    tallest = std::max(tallest, band);
  }
  // The limit follows from the result page's own font and not from a fixed number of pixels, so it
  // holds for whatever font the machine has.
  const int line = QFontMetrics(wizard.resultText()->font()).height();
  EXPECT_GT(bands, 5) << "the page's lines are printed apart";
  EXPECT_LE(tallest, 2 * line) << "a band of ink " << tallest << " pixels tall";
}

TEST_F(RegistrationWizardTest, ClosingWhileTheInstallationRunsAsks) {
  TfrmRegistrationOnline& wizard = open();
  // The first close is answered with No. Events are run afterwards, because a wizard that closed
  // in spite of the answer would disappear only then.
  questions_->answerOnce(kQuitInstallationQuestion, mrNo);
  wizard.close();
  pump();
  ASSERT_FALSE(wizard_.isNull()) << "No keeps the wizard";
  EXPECT_FALSE(link_.called("wizardClosed"));
  questions_->answerOnce(kQuitInstallationQuestion, mrYes);
  wizard.close();
  // After Yes the wizard deletes itself through the event loop, so wizard_ is not expected to be
  // null directly after close.
  ASSERT_TRUE(waitUntil([&] { pump(); return wizard_.isNull(); }, 2000));
  EXPECT_TRUE(link_.called("wizardClosed"));
}

// Closing the wizard while a request waits behind its "Please Wait..." dialog for a service that never answers
// stops the request at once: the wizard goes within a moment instead of after the request's 90 seconds, the
// check tells the page nothing and asks nothing more, and nothing of it reaches the wizard once it is gone. The
// program's end freeing the wizard in the middle of the wait takes the same road.
TEST_F(RegistrationWizardTest, ClosingTheWizardStopsTheRequestUnderWay) {
  struct Case {
    const char* what;
    std::function<void(RegistrationServiceStub&)> service;  // what the service answers, and what it holds
    bool validate;                                          // "Validate Email" instead of Continue
    bool freed;                                             // freed (the program's end) instead of closed
    std::vector<std::string> actions;                       // the requests the service got
  };
  const std::vector<Case> cases = {
      {"Continue's address check", [](RegistrationServiceStub& s) { s.holdReplies("resolve"); }, false, false,
       {"resolve"}},
      {"the registration of a new address",
       [](RegistrationServiceStub& s) {
         s.queueReply("resolve", "-E2:unknown address");
         s.holdReplies("register");
       },
       false, false, {"resolve", "register"}},
      {"the password check of an activated account",
       [](RegistrationServiceStub& s) {
         s.setReply("resolve", std::string("+") + kAccount);
         s.holdReplies("checkPassword");
       },
       false, false, {"resolve", "checkPassword"}},
      {"a redirect the address check follows",
       [](RegistrationServiceStub& s) {
         // A "+" reply with a host and "null" for session and user sends the check on to that
         // host. Here it is the same service again, so its second "resolve" is the one held back.
         s.queueReply("resolve", "+localhost:" + narrow(s.portText()) + "\nnull\nnull");
         s.holdReplies("resolve");
       },
       false, false, {"resolve", "resolve"}},
      {"Validate Email", [](RegistrationServiceStub& s) { s.holdReplies("resolve"); }, true, false, {"resolve"}},
      {"the wizard freed by the program's end", [](RegistrationServiceStub& s) { s.holdReplies("resolve"); }, false,
       true, {"resolve"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new service for each case, so that the actions and dropped requests counted below belong
    // to this case alone.
    stub_ = std::make_unique<RegistrationServiceStub>(certificates_.serverCertificate, certificates_.serverKey);
    c.service(*stub_);
    TRegistrationWizardOptions wizardOptions = options();
    wizardOptions.publicHost = u"localhost:" + stub_->portText();
    // The program's own wait dialog is passed in here, so the request runs behind it and its event
    // loop lets the timer of whenHeld fire.
    wizardOptions.transport.waitDialog = registrationWaitDialog();
    TfrmRegistrationOnline& wizard = open(std::move(wizardOptions));
    toRegistrationPage();
    fill(u"joe@b.example", u"secret", u"joe");

    std::chrono::steady_clock::time_point closed;
    bool waitedBehindTheDialog = false;
    const size_t askedBefore = questions_->asked().size();
    size_t callsAtClose = 0;
    // Closed once the service holds the request (a busy machine may take a while to get it there).
    whenHeld([&] { return stub_->actions().size() >= c.actions.size(); }, [&] {
      // Everything is noted before the wizard is closed, because afterwards it may be gone and the
      // modal dialog with it. The number of calls marks where the entries after the close begin.
      callsAtClose = link_.calls.size();
      waitedBehindTheDialog = QApplication::activeModalWidget() != nullptr;
      closed = std::chrono::steady_clock::now();
      if (c.freed) {
        delete wizard_.data();
      } else {
        // The answer is given only now and for one question. Freeing the wizard asks nothing,
        // which is why the expected number of questions differs between the two ways.
        questions_->answerOnce(kQuitInstallationQuestion, mrYes);
        wizard_->close();
      }
    });
    // The click does not return while the request waits, so the close had to be arranged before
    // it. When it does return, the wizard may no longer exist, and the reference must not be used
    // again.
    if (c.validate) {
      wizard.modeClick();
    } else {
      wizard.continueClick();
    }
    const auto returned = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil([&] { pump(); return wizard_.isNull(); }, 5000)) << "the wizard went";
    const auto gone = std::chrono::steady_clock::now();

    EXPECT_TRUE(waitedBehindTheDialog);
    EXPECT_LT(returned - closed, 5s) << "the click's wait ended at the close, not at the request's time-out";
    EXPECT_LT(gone - closed, 5s);
    EXPECT_EQ(stub_->actions(), c.actions);
    // The service sees the broken connection on its own side and perhaps a little later, so the
    // count is waited for. Exactly one held request may have been dropped.
    EXPECT_TRUE(waitUntil([&] { return stub_->droppedHeld() == 1; }, 2000)) << "the transfer was given up";
    EXPECT_EQ(questions_->asked().size() - askedBefore, c.freed ? 0u : 1u)
        << "the quit question only, no message about the check";
    // Compares only the entries made after the close began. A closed wizard reports "wizardClosed"
    // and nothing else, and a freed one reports nothing.
    EXPECT_EQ(std::vector<std::string>(link_.calls.begin() + static_cast<std::ptrdiff_t>(callsAtClose), link_.calls.end()),
              c.freed ? std::vector<std::string>{} : std::vector<std::string>{"wizardClosed"})
        << "nothing reached the link after the close";
    TvdAppRegistryStorage storage;
    storage.SetRoot(kRegistrationStorageRoot);
    const TRegistrationValues stored = loadRegistrationValues(storage);
    // The stored values show the state before the check: registration is still the current page
    // and nothing counts as completed.
    EXPECT_FALSE(stored.completed) << "no outcome was saved after the close";
    EXPECT_EQ(stored.activeTab, rpRegistration);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the wait dialog went with the request";
  }
}

// The activation check made as the client is started runs without "Please Wait...": its request waits all the
// same on a worker, while the window goes on repainting and takes no input that would run the check again.
// Closing the wizard, freeing it, or the program's end while the service never answers ends that wait at
// once, instead of after the request's 90 seconds: the client is not started and nothing more is asked or told.
TEST_F(RegistrationWizardTest, ClosingTheWizardStopsTheQuietActivationCheck) {
  // Three ways the wait can end early: the user closes the window, the object is deleted, or the
  // event loops are told to end while the wizard stays alive.
  enum class End { closed, freed, programEnd };
  struct Case {
    const char* what;
    End end;
  };
  const Case cases[] = {
      {"the wizard closed", End::closed},
      {"the wizard freed", End::freed},
      {"the program's end (every loop left)", End::programEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stub_ = std::make_unique<RegistrationServiceStub>(certificates_.serverCertificate, certificates_.serverKey);
    stub_->holdReplies("resolve");
    TRegistrationWizardOptions wizardOptions = options();
    wizardOptions.publicHost = u"localhost:" + stub_->portText();
    wizardOptions.transport.waitDialog = registrationWaitDialog();
    TfrmRegistrationOnline& wizard = open(std::move(wizardOptions));
    // Goes straight to the triggers page. The address is filled in because the activation check
    // asks the service about it, and the two reports after it enable the button.
    wizard.showPage(rpTriggers);
    wizard.emailEdit()->setText(QStringLiteral("joe@b.example"));
    link_.showProgress(-1, 0, 0, 0, u"Installation done", true);
    link_.showStatus(true, u"Installation done", 0, false, true);
    ASSERT_TRUE(wizard.continueButton()->isEnabled());
    // These answers stand for as often as the questions come, unlike answerOnce, so the test does
    // not depend on which of the two a close asks.
    questions_->answer(kQuitRegistrationQuestion, mrYes);
    questions_->answer(kQuitInstallationQuestion, mrYes);

    // Counts how often the event loop gets round to a 20 ms timer. If the check blocked the
    // user-interface thread, the count would stand still.
    int ticks = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    ticking.start(20);
    // Only the callback sets this to 0 or more, so -1 at the end shows that it did not run.
    // dialogShown starts as true for a like reason: without the callback its check fails.
    int ticksAtClose = -1;
    bool dialogShown = true;
    std::vector<std::string> actionsAtClose;
    QString emailAtClose;
    size_t askedAfterClose = 0, callsAfterClose = 0;
    std::chrono::steady_clock::time_point closed;
    // Closed once the service holds the request and the user-interface thread has had time to show it goes on.
    whenHeld([&] { return !stub_->actions().empty() && ticks >= 5; }, [&] {
      ticksAtClose = ticks;
      dialogShown = QApplication::activeModalWidget() != nullptr;
      // Input that would run the check again, or change the page, is not taken while it waits.
      QTest::mouseClick(wizard_->continueButton(), Qt::LeftButton);
      // The mouse click, the space key and the typed letter would each have an effect if they got
      // through: a second "resolve" in the service's list, or an "x" in the address.
      QTest::keyClick(wizard_->continueButton(), Qt::Key_Space);
      QTest::keyClicks(wizard_->emailEdit(), QStringLiteral("x"));
      actionsAtClose = stub_->actions();
      emailAtClose = wizard_->emailEdit()->text();
      closed = std::chrono::steady_clock::now();
      switch (c.end) {
        case End::closed: wizard_->close(); break;
        case End::freed: delete wizard_.data(); break;
        case End::programEnd: QCoreApplication::exit(0); break;
      }
      // Counted after the close and not before it, because closing may itself ask a question and
      // tell the link. Whatever is added later comes from a check that went on although it should
      // have ended.
      askedAfterClose = questions_->asked().size();
      callsAfterClose = link_.calls.size();
    });
    const auto started = std::chrono::steady_clock::now();
    wizard.continueClick();
    const auto returned = std::chrono::steady_clock::now();
    if (c.end == End::programEnd) {
      // The test has no main loop to leave: run one for a moment, so that later loops run again.
      QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
      QCoreApplication::exec();
    } else {
      ASSERT_TRUE(waitUntil([&] { pump(); return wizard_.isNull(); }, 5000)) << "the wizard went";
    }
    const auto gone = std::chrono::steady_clock::now();
    ticking.stop();

    ASSERT_GE(ticksAtClose, 0) << "the close never came";
    // The time runs from the click to its return, so it covers the whole check. A wait for the
    // service's answer would far exceed five seconds.
    EXPECT_LT(returned - started, 5s) << "the check waited for the request's time-out";
    EXPECT_LT(gone - closed, 5s);
    EXPECT_GE(ticksAtClose, 5) << "the user-interface thread stood still while the check waited";
    EXPECT_FALSE(dialogShown) << "a quiet check shows no dialog";
    EXPECT_EQ(actionsAtClose, std::vector<std::string>{"resolve"}) << "the check ran again";
    EXPECT_EQ(emailAtClose, QStringLiteral("joe@b.example")) << "typing reached the wizard meanwhile";
    EXPECT_EQ(stub_->actions(), std::vector<std::string>{"resolve"});
    EXPECT_TRUE(waitUntil([&] { return stub_->droppedHeld() == 1; }, 2000)) << "the transfer was given up";
    EXPECT_EQ(questions_->asked().size(), askedAfterClose) << "something was asked or told after the close";
    EXPECT_EQ(link_.calls.size(), callsAfterClose) << "something reached the link after the close";
    EXPECT_FALSE(link_.called("startClient"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    if (c.end == End::programEnd) {
      // Leaving the loops does not delete the wizard. It stays on its page, and the typed "x"
      // shows that the input taken away for the check was given back.
      ASSERT_FALSE(wizard_.isNull());
      EXPECT_EQ(wizard.pageIndex(), rpTriggers) << "the check went on";
      QTest::keyClicks(wizard.emailEdit(), QStringLiteral("x"));
      EXPECT_EQ(wizard.emailEdit()->text(), QStringLiteral("joe@b.examplex")) << "the input stayed blocked";
      delete wizard_.data();
    }
    // The link is shared by all cases, so its record is emptied before the next one begins.
    link_.calls.clear();
  }
}

TEST_F(RegistrationWizardTest, AClientThatNeverStartsLeavesTheWaitToItsEnd) {
  // The wait itself is TWaitingThread's (its own tests time it); here only that the wizard stays meanwhile.
  stub_->setReply("resolve", std::string("+") + kAccount);
  // No mutex will appear, so the wizard has nothing to end its wait early and has to be found
  // still open.
  link_.clientStarts = false;
  link_.parameters = {"/forcereboot"};
  questions_->answer(kRestartQuestion, mrNo);
  TfrmRegistrationOnline& wizard = open();
  wizard.showPage(rpTriggers);
  EXPECT_EQ(wizard.continueButton()->text(), QStringLiteral("&Continue")) << "with /forcereboot";
  // The button can be used although no report of a finished installation was sent, unlike on the
  // same page without "/forcereboot".
  EXPECT_TRUE(wizard.continueButton()->isEnabled());
  wizard.emailEdit()->setText(QStringLiteral("joe@b.example"));
  wizard.continueClick();
  ASSERT_EQ(wizard.pageIndex(), rpWait);
  EXPECT_EQ(questions_->timesAsked(kRestartQuestion), 1);
  // The restart was declined, so the client is started at once. The parameter shows that the
  // wizard waits for this very client by the name of its mutex.
  EXPECT_TRUE(link_.called("startClient /loginmutex="));
  QApplication::processEvents();
  EXPECT_FALSE(wizard_.isNull());
  ASSERT_NE(wizard.waitingThread(), nullptr);
}

// With "/forcereboot" the person at the last page meets "Restart Computer?" and clicks "Yes, close all running
// applications and restart system.": the installer is asked to restart the computer, then the client starts.
// Where the computer's login manager cannot restart it, that button is not there and the question says why.
TEST_F(RegistrationWizardTest, ThePersonAtTheRestartQuestionRestartsTheComputerWhereItCanBeRestarted) {
  stub_->setReply("resolve", std::string("+") + kAccount);
  link_.clientStarts = false;
  link_.parameters = {"/forcereboot"};
  for (const bool loginManager : {true, false}) {
    SCOPED_TRACE(loginManager ? "the login manager may restart" : "no login manager");
    link_.calls.clear();
    // Takes the place of the system for "dbus-send", so no real login manager is asked or told to
    // restart anything. The reply decides whether a restart counts as possible.
    TSystemRequestRecorder system({"dbus-send"});
    system.answer([&](const platform::SystemRequest&) {
      return loginManager ? TSystemRequestRecorder::loginManagerReply("challenge")
                          : TSystemRequestRecorder::loginManagerError(
                                "org.freedesktop.DBus.Error.ServiceUnknown: The name org.freedesktop.login1 was not "
                                "provided by any .service files");
    });
    // Replaces the scripted answers with the program's real question dialog until the end of the
    // round, since the buttons and the text a person sees are what is tested here.
    TQuestionHandlerScope dialogs(std::make_shared<TvdQuestionDialogHandler>());
    TfrmRegistrationOnline& wizard = open();
    wizard.showPage(rpTriggers);
    wizard.emailEdit()->setText(QStringLiteral("joe@b.example"));
    std::vector<QString> captions;
    QString text;
    // The person answers once the question is up: the activation check before it waits with the window
    // running, so the question is looked for until it comes.
    QTimer answering;
    QObject::connect(&answering, &QTimer::timeout, [&] {
      auto* form = qobject_cast<TvdCustomForm*>(QApplication::activeModalWidget());
      if (form == nullptr) return;
      // The timer is stopped first, because screenshot runs the events while the dialog is still
      // open. A second tick would collect the captions and the text twice.
      answering.stop();
      for (TvdDialogButton* button : form->findChildren<TvdDialogButton*>())
        captions.push_back(QString::fromStdU16String(button->Caption()));
      for (QLabel* label : form->findChildren<QLabel*>()) text += label->text();
      screenshot(*form, loginManager ? "restart-question" : "restart-question-without-login-manager");
      // A second pass over the buttons, made after the captions are collected and the picture is
      // taken, because the click closes the dialog. mrRetry belongs to the restart button and mrNo
      // to the one that starts the program now.
      for (TvdDialogButton* button : form->findChildren<TvdDialogButton*>()) {
        if (button->ModalResult() == (loginManager ? mrRetry : mrNo)) QTest::mouseClick(button, Qt::LeftButton);
      }
    });
    answering.start(10);
    // Returns only after the question has been answered, since the dialog runs inside the click.
    // The checks below therefore need no waiting.
    QTest::mouseClick(wizard.continueButton(), Qt::LeftButton);
    answering.stop();
    std::vector<QString> offered = {QStringLiteral("No, I will do it later. Start Vendalore now.")};
    if (loginManager) offered.push_back(QStringLiteral("Yes, close all running applications and restart system."));
    EXPECT_EQ(captions, offered);
    EXPECT_EQ(text.contains(QStringLiteral("cannot be restarted from here")), !loginManager) << text.toStdString();
    // A restart is asked for only where it was offered. The client is started in both cases, so
    // the wizard stands on the waiting page either way.
    EXPECT_EQ(link_.called("restartWindows"), loginManager);
    EXPECT_TRUE(link_.called("startClient /loginmutex="));
    EXPECT_EQ(wizard.pageIndex(), rpWait);
    delete wizard_.data();
  }
}

TEST_F(RegistrationWizardTest, ARightToLeftLanguageMirrorsThePages) {
  stub_->setReply("resolve", "-E2:unknown address");
  stub_->setReply("register", std::string("+") + kAccount);
  const fs::path file = sandbox_.root() / "VendaloreInstall.NTV";
  // The file lists its languages by number and then has a section for each with lines of the form
  // English=translation, in UTF-8. Only three texts are translated, which is why the result page
  // further down is still looked for in English.
  std::ofstream(file, std::ios::binary)
      << "[Languages]\n1037=\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA\n[1037]\n"
         "Online Registration=\xD7\xA8\xD7\x99\xD7\xA9\xD7\x95\xD7\x9D \xD7\x9E\xD7\xA7\xD7\x95\xD7\x95\xD7\x9F\n"
         "Welcome to the Vendalore installation program=\xD7\x91\xD7\xA8\xD7\x95\xD7\x9B\xD7\x99\xD7\x9D "
         "\xD7\x94\xD7\x91\xD7\x90\xD7\x99\xD7\x9D \xD7\x9C-Vendalore\n"
         "&Continue=\xD7\x94\xD7\x9E\xD7\xA9\xD7\x9A\n";
  TInstallerLocalizer localizer;
  localizer.setup(file, sandbox_.root(), sandbox_.root());
  TRegistrationWizardOptions wizardOptions = options();
  for (const auto& [locale, name] : localizer.languageNames()) wizardOptions.languages.push_back({locale, name});
  // The wizard asks this function for its texts, and the localizer is captured by reference. A
  // switch of the localizer therefore changes what the wizard gets the next time it asks.
  wizardOptions.translate = [&](std::u16string_view english) { return localizer.translate(english); };
  wizardOptions.userLocale = 1037;
  TfrmRegistrationOnline& wizard = open(std::move(wizardOptions));
  EXPECT_TRUE(wizard.isLanguageEnabled(1037)) << "the user's own language";
  EXPECT_FALSE(wizard.isLanguageEnabled(1031)) << "a language the file does not offer";

  // The arrows point the way the buttons lead, before and after the switch.
  const auto shows = [](const QAbstractButton* button, const QImage& expected) {
    // Draws the icon at the size of the expected picture and brings both into the same pixel
    // format, since images of different formats do not compare equal.
    return button->icon().pixmap(expected.size()).toImage().convertToFormat(QImage::Format_ARGB32) ==
           expected.convertToFormat(QImage::Format_ARGB32);
  };
  const QImage back = registrationPicture("BACK_IMAGE16");
  const QImage forward = registrationPicture("CONTINUE_IMAGE16");
  ASSERT_NE(back, back.mirrored(true, false)) << "an arrow that looks the same both ways tests nothing";
  EXPECT_TRUE(shows(wizard.backButton(), back));
  EXPECT_TRUE(shows(wizard.continueButton(), forward));

  // The localizer has to be switched before the wizard is told, because the wizard fetches its
  // texts anew on the change and would otherwise get them in the old language.
  localizer.switchTo(1037);
  wizard.chooseLanguage(1037);
  EXPECT_TRUE(link_.called("setLanguage 1037"));
  EXPECT_EQ(wizard.layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(narrow(wizard.languageCode()), "he");
  EXPECT_EQ(wizard.windowTitle().toStdU16String(), localizer.translate(u"Online Registration"));
  EXPECT_NE(
      wizard.welcomeText()->plainText().find(localizer.translate(u"Welcome to the Vendalore installation program")),
      std::u16string::npos);
  EXPECT_TRUE(shows(wizard.backButton(), back.mirrored(true, false)));
  EXPECT_TRUE(shows(wizard.continueButton(), forward.mirrored(true, false)));
  pump();
  // In a mirrored layout the button that leads on lies to the left of Back, so its x is the
  // smaller one. The layout needs the events run before the positions are right.
  EXPECT_LT(wizard.continueButton()->x(), wizard.backButton()->x()) << "Continue leads leftwards";
  screenshot(wizard, "rtl_0_welcome");
  wizard.continueClick();
  wizard.licenceCheck()->setChecked(true);
  screenshot(wizard, "rtl_1_license");
  wizard.continueClick();
  fill(u"joe@b.example", u"1234", u"joe");
  wizard.continueClick();
  // Four characters are one too few, so the page stays and the next picture shows it with its
  // marks.
  ASSERT_EQ(wizard.pageIndex(), rpRegistration) << "the password is too short";
  screenshot(wizard, "rtl_2_registration");

  // The result page as a registration fills it, its text painted on the page.
  wizard.passwordEdit()->setText(QStringLiteral("12345"));
  wizard.continueClick();
  ASSERT_EQ(wizard.pageIndex(), rpResult);
  const QString resultText = QString::fromStdU16String(wizard.resultText()->plainText());
  EXPECT_TRUE(resultText.contains(QStringLiteral("We have created a Vendalore account for you.")))
      << resultText.toStdString();
  QWidget& label = *wizard.resultText();
  // Takes the picture from the wizard and not from the label alone, cut to the label's place. Text
  // hidden under another widget, or moved out of the label by the mirroring, would therefore be
  // missing.
  const QImage painted = wizard.grab(QRect(label.mapTo(&wizard, QPoint(0, 0)), label.size())).toImage();
  int dark = 0;
  for (int y = 0; y < painted.height(); ++y) {
    // Counts the pixels darker than grey level 96. A page without its text would hardly have any,
    // so 500 of them are taken as proof that it was painted.
    for (int x = 0; x < painted.width(); ++x) dark += qGray(painted.pixel(x, y)) < 96 ? 1 : 0;
  }
  EXPECT_GT(dark, 500) << "the text is painted";
  screenshot(wizard, "rtl_3_result");

  // No movie: on to the triggers, then the wait for the client.
  wizard.continueClick();
  ASSERT_EQ(wizard.pageIndex(), rpTriggers);
  link_.showProgress(-1, 0, 0, 0, u"Installation done", true);
  screenshot(wizard, "rtl_5_triggers");
  // Opened directly, because Continue passes over this page when there is no movie.
  wizard.showPage(rpVideo);
  screenshot(wizard, "rtl_4_video");
  wizard.showPage(rpWait);
  screenshot(wizard, "rtl_6_wait");
}

TEST_F(RegistrationWizardTest, OnASmallScreenTheAgreeBoxAndTheButtonsStayInReach) {
  TfrmRegistrationOnline& wizard = open();
  // Remembered before any fitting, as the measure for the first case below.
  const QSize designed = wizard.size();
  auto* fit = wizard.findChild<TScreenFit*>();
  ASSERT_NE(fit, nullptr);
  const QScrollArea* scroller = wizard.findChild<QScrollArea*>();
  ASSERT_NE(scroller, nullptr);
  const auto onScreen = [](const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); };
  // True only if the whole widget lies within the visible part of the scroll area. The place is
  // worked out relative to the viewport, so it changes as the page scrolls.
  const auto inSight = [&](const QWidget* widget) {
    return QRect(widget->mapTo(scroller->viewport(), QPoint(0, 0)), widget->size())
               .intersects(scroller->viewport()->rect()) &&
           scroller->viewport()->rect().contains(
               QRect(widget->mapTo(scroller->viewport(), QPoint(0, 0)), widget->size()));
  };

  // The screen is given as a rectangle, so the result does not depend on the display the test
  // happens to run on. The large one comes first and must change nothing.
  fit->fitInto({0, 0, 1280, 1024});
  pump();
  EXPECT_EQ(wizard.size(), designed) << "the designed size where it fits";
  EXPECT_FALSE(scroller->verticalScrollBar()->isVisible()) << "nothing scrolls at the designed size";
  EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible());

  const QRect screen(0, 0, 640, 400);
  fit->fitInto(screen);
  pump();
  // geometry() leaves out the window's frame, so the frame's margins are added before the
  // comparison. Otherwise the title bar could lie above the screen unnoticed.
  EXPECT_TRUE(screen.contains(wizard.geometry().marginsAdded(fit->frame())))
      << "the frame, title bar included, lies on the screen";
  // The welcome text shows whole (the page scrolls to its end), its last line not cut off.
  const auto* welcome = wizard.findChild<TRegistrationPageText*>(QStringLiteral("lbWelcome"));
  ASSERT_NE(welcome, nullptr);
  const QTextEdit* view = welcome->label()->View();
  // The text's full height has to fit into the view that shows it, with one pixel to spare for
  // rounding. If it were higher, the label itself would cut off the last line.
  EXPECT_LE(view->document()->size().height(), view->viewport()->height() + 1)
      << "text " << view->document()->size().height() << " in " << view->viewport()->height();
  QTest::mouseClick(wizard.continueButton(), Qt::LeftButton);
  pump();
  ASSERT_EQ(wizard.pageIndex(), rpLicense);
  for (const QWidget* widget :
       {static_cast<const QWidget*>(wizard.licenceCheck()), static_cast<const QWidget*>(wizard.backButton()),
        static_cast<const QWidget*>(wizard.continueButton())}) {
    SCOPED_TRACE(widget->objectName().toStdString());
    EXPECT_TRUE(widget->isVisible());
    EXPECT_TRUE(screen.contains(onScreen(widget)));
  }
  EXPECT_TRUE(inSight(wizard.licenceCheck())) << "the agree box shows without scrolling";
  // The window is painted onto a picture of the whole small screen at its own position, so a part
  // that sticks out is visibly missing from the picture.
  QImage desktop(screen.size(), QImage::Format_RGB32);
  desktop.fill(Qt::darkGray);
  wizard.render(&desktop, wizard.frameGeometry().topLeft());
  desktop.save(QString::fromStdString(picturePath("registration_640x400_1_license.png").string()));

  // Clicks six pixels from the left at half height, where the box itself is drawn, as a person
  // would tick it.
  QTest::mouseClick(wizard.licenceCheck(), Qt::LeftButton, {}, QPoint(6, wizard.licenceCheck()->height() / 2));
  EXPECT_TRUE(wizard.licenceAgreed());
  QTest::mouseClick(wizard.continueButton(), Qt::LeftButton);
  pump();
  ASSERT_EQ(wizard.pageIndex(), rpRegistration);
  EXPECT_TRUE(screen.contains(onScreen(wizard.continueButton())));
  // The registration page is taller than the room: it scrolls, and its last field can be brought into sight.
  const_cast<QScrollArea*>(scroller)->ensureWidgetVisible(wizard.employeeCountEdit());
  pump();
  EXPECT_TRUE(inSight(wizard.employeeCountEdit()));
  // The country list's prompt shows whole in its box.
  QStyleOptionComboBox box;
  // The style is asked for the room the box leaves for its text, without the arrow and the
  // borders. The width of the whole widget would say too much.
  box.initFrom(wizard.countryBox());
  box.currentText = wizard.countryBox()->currentText();
  const QRect field = wizard.countryBox()->style()->subControlRect(QStyle::CC_ComboBox, &box,
                                                                   QStyle::SC_ComboBoxEditField, wizard.countryBox());
  EXPECT_GE(field.width(), wizard.countryBox()->fontMetrics().horizontalAdvance(box.currentText))
      << box.currentText.toStdString();
  desktop.fill(Qt::darkGray);
  wizard.render(&desktop, wizard.frameGeometry().topLeft());
  desktop.save(QString::fromStdString(picturePath("registration_640x400_2_registration.png").string()));
}

// On a small screen the registration page scrolls down as the person moves through its fields; the page that
// follows opens at its top all the same, its heading in sight, and so does the page the Back button returns to.
TEST_F(RegistrationWizardTest, OnASmallScreenEachPageOpensAtItsTop) {
  stub_->setReply("register", std::string("+") + kAccount);
  stub_->setReply("resolve", "-E2:unknown address");
  TfrmRegistrationOnline& wizard = open();
  auto* fit = wizard.findChild<TScreenFit*>();
  ASSERT_NE(fit, nullptr);
  QScrollArea* scroller = wizard.findChild<QScrollArea*>();
  ASSERT_NE(scroller, nullptr);
  const QRect screen(0, 0, 640, 400);
  fit->fitInto(screen);
  wizard.show();
  // The Tab keys below move the focus only if this window is the active one.
  QApplication::setActiveWindow(&wizard);
  pump();
  const auto atTop = [&] { return scroller->verticalScrollBar()->value() == scroller->verticalScrollBar()->minimum(); };
  // Whether the widget's first line lies in the scroller's sight.
  const auto headInSight = [&](const QWidget* widget) {
    // Asks whether the widget's first ten pixels can be seen. After scrolling 30 pixels down, the
    // top of a text at the page's head lies at -30 and the answer is no.
    const QPoint top = widget->mapTo(scroller->viewport(), QPoint(0, 0));
    return top.y() >= 0 && top.y() + 10 <= scroller->viewport()->height();
  };

  QTest::mouseClick(wizard.continueButton(), Qt::LeftButton);
  pump();
  ASSERT_EQ(wizard.pageIndex(), rpLicense);
  QTest::mouseClick(wizard.licenceCheck(), Qt::LeftButton, {}, QPoint(6, wizard.licenceCheck()->height() / 2));
  QTest::mouseClick(wizard.continueButton(), Qt::LeftButton);
  pump();
  ASSERT_EQ(wizard.pageIndex(), rpRegistration);
  EXPECT_TRUE(atTop());
  fill(u"joe@b.example", u"secret", u"joe");
  // The person goes down the fields with Tab to the last one; the page scrolls with the focus.
  wizard.realNameEdit()->setFocus();
  // Twelve Tabs at most, so that a field out of the focus order ends the loop and fails the check
  // below.
  for (int i = 0; i < 12 && QApplication::focusWidget() != wizard.employeeCountEdit(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  ASSERT_EQ(QApplication::focusWidget(), wizard.employeeCountEdit());
  QTest::keyClicks(wizard.employeeCountEdit(), QStringLiteral("50"));
  pump();
  // The test means something only if the page really was scrolled before Continue. If it all
  // fitted, the next page would open at its top in any case.
  ASSERT_FALSE(atTop()) << "the page did not scroll, so the case shows nothing";

  QTest::mouseClick(wizard.continueButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil(
      [&] {
        pump();
        return wizard.pageIndex() == rpResult;
      },
      5000));
  pump();
  EXPECT_TRUE(atTop()) << "the result page opened scrolled down by " << scroller->verticalScrollBar()->value();
  EXPECT_TRUE(headInSight(wizard.resultText())) << "the heading is hidden";
  EXPECT_NE(narrow(wizard.resultText()->plainText()).find("We have created a Vendalore account for you."),
            std::string::npos);
  QImage desktop(screen.size(), QImage::Format_RGB32);
  desktop.fill(Qt::darkGray);
  wizard.render(&desktop, wizard.frameGeometry().topLeft());
  desktop.save(QString::fromStdString(test::picturePath("registration_640x400_3_result.png").string()));

  // Scrolled down on the result page, Back opens the registration page at its top too.
  scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
  // The result page was scrolled to its end just before, so the registration page has to be put at
  // its top by the change of page and not by chance.
  QTest::mouseClick(wizard.backButton(), Qt::LeftButton);
  pump();
  ASSERT_EQ(wizard.pageIndex(), rpRegistration);
  EXPECT_TRUE(atTop());
}

TEST_F(RegistrationWizardTest, ThePagesAreMeasuredWithTheFontsTheProgramGives) {
  // At twice the usual resolution 24 pixels are 9 points; without fonts given, the fixed list's 96 ppi: 18.
  for (const auto& [fonts, points] : {std::pair<std::shared_ptr<const oldhtml::IFontService>, int>{
                                          std::make_shared<const oldhtml::TFixedFontService>(192), 9},
                                      {nullptr, 18}}) {
    // A point is 1/72 inch: 24 * 72 / 192 gives 9 points, and 24 * 72 / 96 gives 18. If the given
    // fonts were ignored, both rounds would come out the same.
    TRegistrationWizardOptions wizardOptions = options();
    wizardOptions.fonts = fonts;
    TfrmRegistrationOnline& wizard = open(std::move(wizardOptions));
    // Three texts from different pages are measured, since each has a view of its own and one
    // could miss the fonts it was meant to get.
    for (TRegistrationPageText* text : {wizard.welcomeText(), wizard.resultText(), wizard.waitText()}) {
      text->setText(u"<html><span style=\"font-size:24px\">sized</span></html>");
      const TRVDocument& document = text->document();
      int item = document.ItemCount() - 1;
      while (item >= 0 && !(document.GetItemStyle(item) >= 0 && document.GetItemText(item) == u"sized")) --item;
      // The search runs from the last item back to the one that reads "sized", passing over items
      // with a negative style, which have no text style to look up. It ends at -1 if there is
      // none, and that must not be used as an index.
      ASSERT_GE(item, 0);
      EXPECT_EQ(text->label()->Style()->TextStyles[document.GetItemStyle(item)].Size, points);
    }
    delete wizard_.data();
  }
}

TEST_F(RegistrationWizardTest, EveryPageHasAScreenshot) {
  // The pages the roads above do not reach on their way: the video page's waiting text.
  TfrmRegistrationOnline& wizard = open();
  // Shown directly, since the normal road skips this page when there is no movie. The waiting text
  // has to be there although no installation is running.
  wizard.showPage(rpVideo);
  EXPECT_EQ(wizard.pageIndex(), rpVideo);
  EXPECT_NE(narrow(wizard.videoText()->plainText()).find("Please wait, we are installing video support..."),
            std::string::npos);
  screenshot(wizard, "4_video");
}

}  // namespace
}  // namespace vd::test

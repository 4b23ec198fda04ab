/*
 * Plays an online registration from start to finish on one machine and checks what it left behind.
 * The road first sets up the servers, the program folder and the trusted CA, then starts the
 * installer, whose start-up calls back to make the link and the wizard. While the installer's
 * message loop runs, a repeating timer looks at the wizard, records its pages, stands in for the
 * running client and, when unattended, presses the buttons. The link between wizard and installer
 * swaps in the test server's address and picks up the login mutex's name, which the timer and the
 * summary read. The question handler has to be in place before the start, and the summary is drawn
 * up only after the loop has ended.
 */
#include "tools/installdemo/RegistrationDemo.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "installer/InstalationLink.h"
#include "installer/registration/RegistrationValues.h"
#include "installer/ui/InstallerStartup.h"
#include "installer/ui/RegistrationOnline.h"
#include "installer/ui/RegistrationTextViews.h"
#include "installer/update/DownloadRun.h"
#include "lib/common/WideRegistry.h"
#include "lib/common/vdHttpSend.h"
#include "lib/common/vdScriptedQuestions.h"
#include "lib/richview/html/qt/QtFontService.h"
#include "platform/CodePage.h"
#include "platform/NamedMutex.h"
#include "platform/SpecialFolders.h"
#include "tools/qernserver/QernTestCertificates.h"
#include "tools/registrationstub/RegistrationServiceStub.h"
#include "tools/updaterun/HeadlessRunHost.h"
#include "tools/updaterun/UpdateScenario.h"

namespace vd::test {
namespace {

namespace fs = std::filesystem;

// Indexed directly by the wizard's page index, so the order has to follow the page constants, and
// a page added to the wizard needs its name here at the same position.
const char* const kPageNames[] = {"Welcome", "License", "Registration", "Result", "Video", "Triggers", "Wait"};

// Reads in binary mode, so that line ends stay as they are for a byte for byte comparison. A file
// that cannot be opened gives an empty string rather than an error, which then differs from any
// expected content that is not empty.
std::string fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The wizard's link in the demonstration. Here the registration service and the Vendalore server are two
// programs on this machine: the server the wizard hands over for the downloads (the registration service's)
// becomes the QERN test server's; everything else goes to the installer's own link unchanged. The installer
// reports to this link as to its wizard, and the link passes each report on to the wizard attached to it: the
// wizard attaches itself when made and detaches itself when it goes, so that a report after the wizard closed
// reaches nothing.
class TDemoLink : public TInstalationLink, public IRegistrationWizard {
 public:
  // From here on the installer's reports arrive at this object, so it has to stay until the
  // installer has gone. Both arguments are kept as references and not owned.
  TDemoLink(TInstalationLink& installer, TUpdateScenario& scenario) : installer_(installer), scenario_(scenario) {
    installer_.attachWizard(this);
  }
  TDemoLink(const TDemoLink&) = delete;
  TDemoLink& operator=(const TDemoLink&) = delete;

  // Empty until the wizard starts the client with a login mutex; the timer in runRegistrationDemo
  // takes that as the sign to wait for the client's record.
  std::u16string loginMutex;

  // ---- The wizard's operations ----
  bool hasParameter(std::string_view parameter) override { return installer_.hasParameter(parameter); }
  // The wizard's host, port and database are only printed. The installer gets the scenario's
  // values in their place, and the user name is the one argument passed through.
  void startDownload(std::u16string_view host, std::u16string_view port, std::u16string_view database,
                     std::u16string_view user) override {
    std::cout << "  the wizard hands over its server: " << printable(host) << ":" << printable(port) << " / "
              << printable(database) << " (the demonstration's server: " << TUpdateScenario::kHost << ":"
              << scenario_.port() << " / " << TUpdateScenario::kDatabase << ")\n";
    const std::string serverPort = std::to_string(scenario_.port());
    installer_.startDownload(platform::toWide(TUpdateScenario::kHost), platform::toWide(serverPort),
                             platform::toWide(TUpdateScenario::kDatabase), user);
  }
  void statusClicked(int tag) override { installer_.statusClicked(tag); }
  void wizardClosed() override {
    std::cout << "  the wizard closed\n";
    // Detached before the installer hears of the closing, so that a report it makes in answer no
    // longer goes to the closing wizard.
    detachWizard();
    installer_.wizardClosed();
  }
  void setLanguage(int locale) override { installer_.setLanguage(locale); }
  int installerFlag() override { return installer_.installerFlag(); }
  void wizardShown() override { installer_.wizardShown(); }
  void startClient(std::u16string_view extra) override {
    std::cout << "  the wizard starts the client with \"" << printable(extra) << "\"\n";
    const std::u16string prefix = u"/loginmutex=";
    // With "/loginmutex=ABCDEFGH" the first 12 characters match the prefix and "ABCDEFGH" is kept.
    // Everything after the prefix counts as the name. A shorter text is merely cut short by substr
    // and does not match. The name is stored before the client starts, so it is known by the time
    // the client leaves its record.
    if (extra.substr(0, prefix.size()) == prefix) loginMutex = std::u16string(extra.substr(prefix.size()));
    installer_.startClient(extra);
  }
  void restartWindows() override { installer_.restartWindows(); }
  bool needsMediaSetup() override { return installer_.needsMediaSetup(); }

  // ---- The installer's reports, passed on to the wizard while one is attached ----
  void flashReady() override { notifyFlashReady(); }
  void soundReady() override { notifySoundReady(); }
  // The qualified call selects the base link's implementation, which does the passing on. Without
  // the class name the call would come back to this override and never end; the same holds for the
  // overrides below.
  void showProgress(int index, int count, int position, int total, std::u16string_view text, bool done) override {
    TInstalationLink::showProgress(index, count, position, total, text, done);
  }
  void showStatus(bool visible, std::u16string_view text, int tag, bool attention, bool highlight) override {
    TInstalationLink::showStatus(visible, text, tag, attention, highlight);
  }
  bool isLanguageEnabled(int locale) override { return TInstalationLink::isLanguageEnabled(locale); }
  void languageChanged(int locale) override { TInstalationLink::languageChanged(locale); }
  void setPartnerName(std::string_view name) override { TInstalationLink::setPartnerName(name); }
  void setForceReboot() override { TInstalationLink::setForceReboot(); }

 private:
  TInstalationLink& installer_;
  TUpdateScenario& scenario_;
};

// ---- The road ------------------------------------------------------------------------------------------------

TRegistrationRoad::TRegistrationRoad(const fs::path& root) : scenario_(root / "update") {
  // The server is started first because its port is needed later, when the wizard hands over its
  // server and when the addresses are printed.
  scenario_.start();
  const fs::path program = scenario_.programFolder();
  platform::setProgramFolder(program);
  fs::create_directories(program / "licenses");
  std::ofstream(program / "licenses" / "VendaloreLicense.en.rtf")
      << R"({\rtf1\ansi\ansicpg1252{\b Vendalore licence agreement (demonstration)}\par )"
         R"(You may install and use Vendalore on this computer.\par})";

  const QernTestCertificates certificates = makeQernTestCertificates(root / "registration-certificates");
  // The stub's certificate comes from this run's own CA, so the HTTPS client has to trust that CA
  // before the wizard sends its first request.
  setHttpTrustedCAFile(certificates.caCertificate);
  service_ = std::make_unique<RegistrationServiceStub>(certificates.serverCertificate, certificates.serverKey);
  // A positive answer is a plus sign and three lines: the host, the database and the user.
  const std::string account = std::string("+register.example\n") + TUpdateScenario::kDatabase + "\nanna";
  // The queued reply serves the first "resolve" only, and the set replies stand for what follows.
  // The wizard so hears that the address is free, then gets the account from "register", then the
  // same account from the second "resolve". The summary expects exactly this sequence of requests.
  service_->queueReply("resolve", "-E2:no account uses this address");
  service_->setReply("register", account);
  service_->setReply("resolve", account);  // activated by the time the wizard asks again
}

// The order matters: first the wizard, then the installer, then the link between them. The
// QPointer does not own the wizard, so it is deleted by hand; if it has already gone the pointer
// is null and the delete does nothing.
TRegistrationRoad::~TRegistrationRoad() {
  // The wizard holds the demonstration's link until it goes.
  delete wizard_.data();
  // The installer reports through the link, so it has to go while the link still exists.
  startup_.reset();
  link_.reset();
}

// The link and the wizard are made inside the runOnlineRegistration callback, not here. The
// callbacks hold this object's address, so the road must stay in place as long as the installer
// does.
bool TRegistrationRoad::start(bool questionDialogs) {
  TInstallerStartOptions options;
  options.arguments = {"/register"};
  options.questionDialogs = questionDialogs;
  options.programName = kInstallerProgramName;
  options.adjustServices = [this](TUpdaterServices& services) {
    services.ownFileName = kInstallerProgramName;
    services.runOnlineRegistration = [this](TInstalationLink& link) {
      link_ = std::make_unique<TDemoLink>(link, scenario_);
      TRegistrationWizardOptions wizardOptions;
      // Sends the wizard to the stub's port on this machine in place of a public host.
      wizardOptions.publicHost = u"localhost:" + service_->portText();
      wizardOptions.fonts = std::make_shared<const oldhtml::TQtFontService>();
      wizard_ = runOnlineRegistration(*link_, std::move(wizardOptions));
    };
  };
  startup_ = std::make_unique<TInstallerStartup>(std::move(options));
  // Evaluated from left to right: the wizard is looked at only after the start has had its chance
  // to run the callback. If the callback never ran, the pointer is still null and the result is
  // false.
  return startup_->start() && startup_->form() != nullptr && wizard_ != nullptr;
}

// The link outlives the wizard, so the name can still be read for the summary after the wizard has
// closed.
std::u16string TRegistrationRoad::loginMutex() const { return link_ != nullptr ? link_->loginMutex : u""; }

// ---- The person --------------------------------------------------------------------------------------------

void pressOn(TfrmRegistrationOnline& wizard, std::ostream& out) {
  // Handles at most one page per call and returns without pressing when the page is not ready; the
  // timer's next call tries again.
  const int page = wizard.pageIndex();
  if (page == rpLicense && !wizard.licenceCheck()->isChecked()) {
    out << "  I agree with the license\n";
    wizard.licenceCheck()->setChecked(true);
  }
  // Asked only after the licence has been ticked, since the tick may be what enables the button.
  if (!wizard.continueButton()->isEnabled()) return;
  switch (page) {
    case rpRegistration:
      // A filled address means that an earlier call has already sent the page. Without this return
      // each tick would send it again while the service's answer is awaited.
      if (!wizard.emailEdit()->text().isEmpty()) return;  // being checked
      wizard.emailEdit()->setText(QStringLiteral("anna@vendalore-demo.example"));
      wizard.userNameEdit()->setText(QStringLiteral("anna"));
      wizard.passwordEdit()->setText(QStringLiteral("demo-password"));
      wizard.realNameEdit()->setText(QStringLiteral("Anna Demo"));
      // The row has to be the country that the line printed below names.
      wizard.countryBox()->setCurrentIndex(57);
      out << "  entered: anna@vendalore-demo.example, user anna, Anna Demo, Czech Republic\n";
      break;
    case rpResult: {
      // The page's first words: its heading.
      std::string shown = printable(wizard.resultText()->plainText());
      // The text has " / " between its parts. For example " / Account ready / Welcome" loses its
      // leading separator here, and the next line keeps "Account ready". A text without a
      // separator is shown whole.
      shown.erase(0, shown.find_first_not_of(" /"));
      out << "  the result: \"" << shown.substr(0, shown.find(" / ")) << "\"\n";
      break;
    }
    case rpWait: return;  // the wizard closes itself once the client holds its mutex
    default: break;
  }
  out << "  Continue\n";
  wizard.continueClick();
}

// ---- The demonstration ---------------------------------------------------------------------------------------

int runRegistrationDemo(const fs::path& root, bool interactive) {
  const auto started = std::chrono::steady_clock::now();
  TRegistrationRoad road(root);
  TUpdateScenario& scenario = road.scenario();
  RegistrationServiceStub& service = road.service();
  std::cout << "== The installation in " << scenario.programFolder().string() << "\n"
            << "== The Vendalore server: QERN test server on " << TUpdateScenario::kHost << ":" << scenario.port()
            << " (TLS), " << scenario.packages.size() << " packages in its version list\n"
            << "== The registration service: its stand-in on localhost:" << service.port()
            << " (HTTPS; certificates of a test CA made for this run)\n"
            << "== The installer (" << QGuiApplication::platformName().toStdString() << " display)\n";

  auto answers = std::make_shared<TScriptedQuestionHandler>();
  answers->answer("installer.closeClient", mrYes)
      .answer("installer.fileLocked", mrYes)
      .answer("installer.closeApplication", mrYes)
      .answer("installer.officeRunning", mrOk)
      .answerDefault("installer.connectionError");
  std::unique_ptr<TQuestionHandlerScope> scripted;
  // The same flag goes to the road's start: the installer uses its own question dialogs only when
  // a user is there, and otherwise leaves this handler to answer.
  if (!interactive) {
    scripted = std::make_unique<TQuestionHandlerScope>(std::make_shared<TPrintingQuestionHandler>(answers, std::cout));
  }

  std::cout << "  command line: [/register]\n";
  if (!road.start(interactive)) {
    std::cout << "The installer ended at its start, or opened no wizard.\n";
    return 1;
  }

  // The user's part: each page once, then Continue when the page lets it.
  std::vector<int> pagesSeen;
  // Kept outside the timer's handler so that the mutex stays held between ticks and until the
  // demonstration returns. While it is empty the handler knows that it has still to create it.
  std::optional<platform::NamedMutex> clientMutex;
  bool mutexAnnounced = false;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    TfrmRegistrationOnline* wizard = road.wizard();
    if (wizard == nullptr) return;
    const int page = wizard->pageIndex();
    // Only a change of page is recorded, so several ticks on one page give one entry, while a
    // return to an earlier page gives a new one. This comes before the press below, which may
    // already move the wizard on.
    if (pagesSeen.empty() || pagesSeen.back() != page) {
      pagesSeen.push_back(page);
      std::cout << "  page " << page << ": " << kPageNames[page] << "\n";
    }
    // The client's stand-in: once it has been started it holds the login mutex, as the client does.
    const std::u16string loginMutex = road.loginMutex();
    // The name alone is not enough: the record shows that the client was really started. A mutex
    // created earlier could let the wait page close before that.
    if (!loginMutex.empty() && !clientMutex && fs::exists(scenario.clientRecord())) {
      clientMutex = platform::NamedMutex::create(loginMutex);
      std::cout << "  the client runs and holds its login mutex \"" << printable(loginMutex) << "\"\n";
      mutexAnnounced = true;
    }
    if (!interactive) pressOn(*wizard, std::cout);
  });
  driver.start(100);
  bool timedOut = false;
  // The exit code alone would not tell a timeout from an installer that ended with 1, hence the
  // flag of its own.
  QTimer::singleShot(std::chrono::minutes(interactive ? 30 : 3), [&] {
    timedOut = true;
    QCoreApplication::exit(1);
  });
  const int exitCode = road.run();
  driver.stop();

  std::cout << "== Summary\n";
  int failures = 0;
  // Counts a failure and carries on, so that one run shows every check that does not hold.
  auto check = [&](bool holds, const std::string& what) {
    std::cout << (holds ? "  ok      " : "  FAILED  ") << what << "\n";
    failures += holds ? 0 : 1;
  };
  check(!timedOut, "the installer ended by itself");
  check(exitCode == kExitSucceeded, "the installer's exit code: " + std::to_string(exitCode));
  // Checked only when unattended, because a user may go back and visit a page twice.
  if (!interactive) {
    check(pagesSeen == std::vector<int>{rpWelcome, rpLicense, rpRegistration, rpResult, rpTriggers, rpWait},
          "the wizard went through welcome, licence, registration, result, triggers (no movie player) and wait");
  }
  std::string actions;
  for (const std::string& action : service.actions()) actions += " " + action;
  check(service.actions() == std::vector<std::string>{"resolve", "register", "resolve"},
        "the registration service was asked:" + actions);
  // Starts as true, so an empty list of requests would pass here; the check before it already
  // demands three.
  bool tls = true;
  for (const RegistrationStubRequest& request : service.requests()) tls = tls && request.tls;
  check(tls, "every registration request used HTTPS");
  for (const TSamplePackage& package : scenario.packages) {
    for (const TSampleFile& file : package.files) {
      // A file that already had the new content would match even if nothing had been installed, so
      // comparing it proves nothing.
      if (file.installed && *file.installed == file.content) continue;
      // Files of an optional package are expected only where an older copy was installed. An
      // optional file with an older copy is therefore compared, and one without a copy is skipped.
      if (!package.byDefault && !file.installed) continue;
      if (package.id == "oldplugin") continue;
      check(fileBytes(scenario.installedPath(file.target)) == file.content, "placed byte for byte: " + file.target);
    }
  }
  // The client is a process of its own and may write its record a little after the installer ends.
  // If none appears in time, the empty list leaves the mutex argument unfound and the check fails.
  const auto arguments = TUpdateScenario::waitForRecord(scenario.clientRecord(), std::chrono::seconds(5));
  bool mutexArgument = false;
  std::string shown;
  for (const std::string& argument : arguments.value_or(std::vector<std::string>{})) {
    shown += " [" + argument + "]";
    mutexArgument = mutexArgument || argument == "/loginmutex=" + printable(road.loginMutex());
  }
  // The length is checked too, since an empty name would match a bare "/loginmutex=" argument.
  check(mutexArgument && road.loginMutex().size() == 8, "the client was started with its login mutex:" + shown);
  check(mutexAnnounced, "the wizard waited for the client's login mutex and then closed");
  TWideRegistry registry;
  std::u16string session;
  std::u16string user;
  // If the key cannot be opened both values stay empty, and the check below fails and shows them
  // so.
  if (registry.OpenKeyReadOnly(u"\\SOFTWARE\\Vendalore\\login")) {
    session = registry.ReadString(u"session");
    user = registry.ReadString(u"user");
  }
  check(printable(session) == TUpdateScenario::kDatabase && printable(user) == "anna",
        "the client's login values: session \"" + printable(session) + "\", user \"" + printable(user) + "\"");

  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::cout << (failures == 0 ? "The registration succeeded" : "The registration FAILED") << " in " << elapsed.count()
            << " ms.\n";
  return failures == 0 ? 0 : 1;
}

}  // namespace vd::test

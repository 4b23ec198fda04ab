// The update session without a screen: which server a run takes (the chosen company, the command line over
// it), the first-installation rule, and what its observers are told (pages, companies, run states and the
// download list's rows).
#include "installer/update/UpdateSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "installer/PackageModel.h"
#include "lib/common/WideRegistry.h"
#include "lib/common/vdDispatcher.h"
#include "lib/common/vdHttpSend.h"
#include "lib/common/vdScriptedQuestions.h"
#include "platform/CodePage.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNSocketConnector.h"
#include "tests/installer/support/InstallerDoubles.h"
#include "tests/installer/support/InstallerFixture.h"
#include "tests/support/SystemRequestRecorder.h"
#include "tests/support/TestHelpers.h"
#include "tools/qernserver/QernTestCertificates.h"
#include "tools/updaterun/StubProcess.h"
#include "tools/vdufbuilder/VdufBuilder.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using Log = std::vector<std::string>;

// A downloader whose version list is given and whose rows are told to the session as the framework's are.
class TListDownloader : public IVersionDownloadRun {
 public:
  explicit TListDownloader(Log& log) : log_(log) {}
  std::string versionList;

  void clear() override {
    entries_.clear();
    if (rowsObserver() != nullptr) rowsObserver()->rowsCleared();
  }
  TVersionDownloadState addDownload(const TVersionDownloadRequest& request) override {
    TVersionDownloadEntry entry;
    entry.targetFile = request.targetFile;
    entry.packageName = request.packageName;
    entry.version = request.version;
    entries_.push_back(entry);
    if (rowsObserver() != nullptr) rowsObserver()->rowsAdded({rows().back()});
    return entry.state;
  }
  void addUninstall(std::string_view, std::string_view, const TInstallFile*) override {}
  void setConnection(std::string_view host, std::string_view port, std::string_view database) override {
    log_.push_back("setConnection " + std::string(host) + ":" + std::string(port) + "/" + std::string(database));
  }
  // The version list stays on its way until a stop gives it up, as a server that does not answer yet keeps it.
  bool holdList = false;

  void downloadVersionList(TListFetched done) override {
    if (holdList) {
      held_ = std::move(done);
      return;
    }
    fs::create_directories(getApplicationWorkingDir());
    test::writeBinaryFile(getApplicationWorkingDir() / "versions.xml", versionList);
    done(true, {});
  }
  void downloadAll(TDownloaded done) override { done(false); }
  void cancelAll() override {}
  void cancelVersionList() override { giveUpList(); }
  void stopAll() override { giveUpList(); }
  std::vector<TVersionDownloadEntry> entries() const override { return entries_; }
  std::vector<TDownloadRow> rows() const override {
    std::vector<TDownloadRow> shown;
    for (const TVersionDownloadEntry& entry : entries_)
      shown.push_back({entry.targetFile, false, 0, entry.state, "for download"});
    return shown;
  }

 private:
  void giveUpList() {
    if (TListFetched done = std::exchange(held_, nullptr)) done(false, "the connection was closed");
  }

  Log& log_;
  std::vector<TVersionDownloadEntry> entries_;
  TListFetched held_;
};

// Writes down what the session tells.
class TRecordingObserver : public IUpdateSessionObserver {
 public:
  Log events;
  void runStateChanged(TRunState state) override { events.push_back("state " + std::to_string(int(state))); }
  void pageRequested(int page) override { events.push_back("page " + std::to_string(page)); }
  void companiesChanged() override { events.push_back("companies"); }
  void modeDecided() override { events.push_back("mode"); }
  void packageTreeReloaded() override { events.push_back("tree"); }
  void rowsCleared() override { events.push_back("rows cleared"); }
  void rowsAdded(const std::vector<TDownloadRow>& rows) override {
    for (const TDownloadRow& row : rows) events.push_back("row " + row.displayName);
  }
};

class UpdateSessionTest : public test::InstallerFixture {
 protected:
  static void SetUpTestSuite() { QERNInit("Vendalore"); }

  void writeCompanies(const std::vector<std::string>& names) {
    std::string rows;
    for (size_t i = 0; i < names.size(); ++i) {
      rows += "<row><name>" + names[i] + "</name><host>server" + std::to_string(i + 1) +
              "</host><port>443</port><database>DB" + std::to_string(i + 1) + "</database></row>";
    }
    test::writeBinaryFile(program_ / "connections.xml", "<?xml version=\"1.0\"?>\n<data>" + rows + "</data>");
  }
  void writeClient(size_t size) { test::writeBinaryFile(program_ / "Vendalore.exe", std::string(size, 'x')); }

  TUpdateSession& start(std::vector<std::string> arguments) {
    TUpdateSessionOptions options;
    options.arguments = std::move(arguments);
    options.programFolder = program_;
    options.makeDownloader = [this]() -> std::unique_ptr<IVersionDownloadRun> {
      auto downloader = std::make_unique<TListDownloader>(log_);
      downloader_ = downloader.get();
      return downloader;
    };
    options.integration = std::make_unique<test::TRecordingIntegration>(log_, names_);
    options.outlookInstalled = [] { return false; };
    options.mediaProbes.windowsMediaLoadable = [] { return true; };
    options.mediaProbes.flashInstalled = [] { return true; };
    session_ = std::make_unique<TUpdateSession>(std::move(options));
    session_->addObserver(observer_);
    session_->start();
    return *session_;
  }

  // The fetch as a step of the session, waited for as the user-interface thread does.
  static bool fetch(TUpdateSession& session) {
    std::optional<bool> fetched;
    session.fetchVersionInformation([&fetched](bool came) { fetched = came; });
    while (session.busy()) vdDispatcher().processPending(std::chrono::milliseconds(10));
    return fetched.value_or(false);
  }

  void TearDown() override {
    session_.reset();
    std::error_code ec;
    fs::current_path(startFolder_, ec);
    InstallerFixture::TearDown();
  }

  const fs::path startFolder_ = fs::current_path();
  Log log_;
  test::TPathNames names_{{}, {}};
  TRecordingObserver observer_;
  TListDownloader* downloader_ = nullptr;
  std::unique_ptr<TUpdateSession> session_;
};

TEST_F(UpdateSessionTest, TheServerComesFromTheChosenCompanyAndTheCommandLineWins) {
  struct Case {
    std::vector<std::string> arguments;
    const char* lastSession;  // the company the client worked with last
    const char* host;
    const char* database;
    int company;
  };
  const Case cases[] = {
      {{}, "", "server1", "DB1", 0},
      {{}, "Globex", "server2", "DB2", 1},
      {{"host=cmd.example", "db=CMD"}, "Globex", "cmd.example", "CMD", 1},
      {{"host=", "db=CMD"}, "", "server1", "CMD", 0},  // an empty value keeps the company's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    writeCompanies({"Acme", "Globex"});
    TWideRegistry registry;
    ASSERT_TRUE(registry.OpenKey(u"\\Software\\Vendalore\\login", true));
    registry.WriteString(u"session", platform::toWide(c.lastSession));
    TUpdateSession& session = start(c.arguments);
    session.prepare();
    EXPECT_EQ(session.begin(), TSessionStart::nothing);
    EXPECT_EQ(session.selectedCompany(), c.company);
    EXPECT_EQ(session.run()->settings().host, c.host);
    EXPECT_EQ(session.run()->settings().database, c.database);
    EXPECT_TRUE(session.run()->settings().companySelected);

    // The user's choice of the other company takes its server.
    session.chooseCompany(1 - c.company);
    EXPECT_EQ(session.run()->settings().host, "server" + std::to_string(2 - c.company));
  }
}

TEST_F(UpdateSessionTest, AFirstInstallationLacksTheClientOrACompany) {
  struct Case {
    size_t clientSize;  // 0: no client file
    bool company;
    bool first;
  };
  for (const Case& c : {Case{0, true, true}, Case{1999999, true, true}, Case{2000000, true, false},
                        Case{2000000, false, true}}) {
    SCOPED_TRACE(c.clientSize);
    std::error_code ec;
    fs::remove(program_ / "Vendalore.exe", ec);
    if (c.clientSize > 0) writeClient(c.clientSize);
    writeCompanies(c.company ? std::vector<std::string>{"Acme"} : std::vector<std::string>{});
    TUpdateSession& session = start({});
    session.prepare();
    session.begin();
    EXPECT_EQ(session.firstInstallation(), c.first);
    EXPECT_EQ(session.modeWord(), c.first ? "Install" : "Update");
    EXPECT_EQ(session.model()->context().firstInstallation, c.first);
  }
}

TEST_F(UpdateSessionTest, ObserversAreToldThePagesTheStatesAndTheRows) {
  writeCompanies({"Acme"});
  TUpdateSession& session = start({"update"});
  session.prepare();
  EXPECT_EQ(session.begin(), TSessionStart::nothing);
  downloader_->versionList =
      R"(<?xml version="1.0" encoding="windows-1252"?>)"
      "\n"
      R"(<versions><package id="help" default="T"><name>Help</name>)"
      R"(<file name="help\manual.txt" required="2.0" packSize="10"/></package></versions>)";
  observer_.events.clear();
  ASSERT_TRUE(fetch(session));
  // Fetching, idle again, then the rebuilt download list and the tree.
  ASSERT_GE(observer_.events.size(), 5u);
  EXPECT_EQ(Log(observer_.events.begin(), observer_.events.begin() + 3), (Log{"state 4", "state 0", "rows cleared"}));
  EXPECT_EQ(Log(observer_.events.end() - 2, observer_.events.end()), (Log{"row help\\manual.txt", "tree"}));
  ASSERT_EQ(session.rows().size(), 1u);
  EXPECT_EQ(log_.back(), "setConnection server1:443/DB1");

  // An observer that is gone hears nothing more.
  session.removeObserver(observer_);
  observer_.events.clear();
  session.reloadPackageTree();
  EXPECT_TRUE(observer_.events.empty());
}

TEST_F(UpdateSessionTest, ACompanysAuthorityComesFromTheCommandLineOrTheSettings) {
  const fs::path company = sandbox_.root() / "company" / "ca.pem";
  struct Case {
    std::string argument;  // "cafile=..."; empty: none
    const char* user;      // the user's setting; empty: none
    const char* machine;   // the machine's setting; empty: none
    fs::path expected;     // relative to the program folder unless absolute; empty: none
  };
  const Case cases[] = {
      {"", "", "", ""},
      {"", "", "certs/machine.pem", "certs/machine.pem"},
      {"", "user.pem", "certs/machine.pem", "user.pem"},
      {"cafile=" + company.string(), "user.pem", "", company},
  };
  writeCompanies({"Acme"});
  const test::QernTestCertificates certificates = test::makeQernTestCertificates(sandbox_.root() / "certificates");
  for (const fs::path& file : {program_ / "certs/machine.pem", program_ / "user.pem", company}) {
    fs::create_directories(file.parent_path());
    fs::copy_file(certificates.caCertificate, file);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.string());
    for (const auto& [root, value] : {std::pair{platform::RegRoot::CurrentUser, c.user},
                                      std::pair{platform::RegRoot::LocalMachine, c.machine}}) {
      TWideRegistry registry;
      registry.SetRootKey(root);
      ASSERT_TRUE(registry.OpenKey(u"\\Software\\Vendalore", true));
      registry.WriteString(kTrustedCAFileValue, platform::toWide(value));
    }
    setQERNTrustedCAFile({});
    setHttpTrustedCAFile({});
    std::vector<std::string> arguments;
    if (!c.argument.empty()) arguments.push_back(c.argument);
    start(arguments);
    const fs::path expected = c.expected.empty() || c.expected.is_absolute() ? c.expected : program_ / c.expected;
    EXPECT_EQ(QERNTrustedCAFile(), expected);
    EXPECT_EQ(httpTrustedCAFile(), expected);
  }

  // An authority that is named but cannot be read, or holds no certificate, ends the start; nothing is
  // trusted from it.
  struct Unusable {
    const char* name;
    std::string bytes;  // nothing written when empty
  };
  std::string randomBytes(4096, '\0');
  for (size_t i = 0; i < randomBytes.size(); ++i) randomBytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  const Unusable unusable[] = {
      {"missing.pem", ""},
      {"random.pem", randomBytes},
      {"key-only.pem", test::readBinaryFile(certificates.serverKey)},
      {"header-only.pem", "-----BEGIN CERTIFICATE-----\n"},
  };
  for (const Unusable& u : unusable) {
    SCOPED_TRACE(u.name);
    if (!u.bytes.empty()) test::writeBinaryFile(program_ / u.name, u.bytes);
    setQERNTrustedCAFile({});
    EXPECT_THROW(start({std::string("cafile=") + u.name}), EInstallerFailure);
    EXPECT_EQ(QERNTrustedCAFile(), fs::path());
  }
  setQERNTrustedCAFile({});
  setHttpTrustedCAFile({});
}

// The registration wizard's "restart system" goes to the computer's login manager; a refusal is told with its
// reason (the wizard then starts the client), never passed over as if the machine were going down.
TEST_F(UpdateSessionTest, TheWizardsRestartGoesToTheLoginManagerAndARefusalIsTold) {
  struct Case {
    platform::SystemRequestResult manager;
    bool told;
    const char* why;
  } cases[] = {
      {{true, 0, {}}, false, "the login manager restarts the computer"},
      {test::TSystemRequestRecorder::loginManagerError("org.freedesktop.DBus.Error.AccessDenied: Permission denied"),
       true, "the login manager refused"},
  };
  writeCompanies({"Acme"});
  TUpdateSession& session = start({"/register"});
  for (const Case& c : cases) {
    test::TSystemRequestRecorder system({"dbus-send"});
    system.answer([&](const platform::SystemRequest&) { return c.manager; });
    auto script = std::make_shared<TScriptedQuestionHandler>();
    script->answer(kQuestionRestartFailed, mrOk);
    TQuestionHandlerScope scope(script);
    ASSERT_NE(session.link(), nullptr);
    session.link()->restartWindows();
    const std::vector<std::string> asked = system.commandLines();
    ASSERT_EQ(asked.size(), 1u) << c.why;
    EXPECT_NE(asked[0].find("org.freedesktop.login1.Manager.Reboot boolean:true"), std::string::npos) << c.why;
    ASSERT_EQ(script->timesAsked(kQuestionRestartFailed), c.told ? 1 : 0) << c.why;
    if (c.told) {
      EXPECT_NE(script->asked().at(0).detail.find(u"refused to restart the computer: Error "
                                                  u"org.freedesktop.DBus.Error.AccessDenied: Permission denied"),
                std::u16string::npos);
    }
  }
}

// The person closes the registration wizard while the version list is still on its way (at the welcome page the
// wizard has already handed its server over): a Cancel, which ends the program with 0, not as a failed download.
TEST_F(UpdateSessionTest, TheWizardClosedWhileTheListIsOnItsWayIsACancel) {
  TUpdateSession& session = start({"/register"});
  downloader_->holdList = true;
  ASSERT_NE(session.link(), nullptr);
  session.link()->startDownload(u"register.example", u"443", u"DEMO", u"anna");
  ASSERT_TRUE(session.busy()) << "the list is on its way";
  session.link()->wizardClosed();
  ASSERT_TRUE(test::waitUntil(
      [&] {
        vdDispatcher().processPending(std::chrono::milliseconds(10));
        return !session.busy();
      },
      10000));
  EXPECT_TRUE(session.terminating());
  EXPECT_EQ(session.exitCode(), kExitSucceeded);
}

// "/forceversion" deletes the client's file; on this system that succeeds while the client runs, and the client
// then ran on beside the new one that the update placed and started, nobody asked. The user is asked to stop a
// client that runs, whatever became of its file, as one whose file stays is; giving up ends the start.
TEST_F(UpdateSessionTest, AForcedVersionAsksToStopAClientThatRunsThoughItsFileWent) {
  struct Case {
    const char* what;
    bool stops;  // the user stops the client when asked (else gives up)
  };
  for (const Case c : {Case{"the user stops it", true}, Case{"the user gives up", false}}) {
    SCOPED_TRACE(c.what);
    auto client = std::make_unique<test::TStubProcess>(program_ / "Vendalore.exe");
    class TStoppingUser : public IQuestionHandler {
     public:
      TStoppingUser(std::unique_ptr<test::TStubProcess>& client, bool stops) : client_(client), stops_(stops) {}
      int ask(const TQuestion& question) override {
        ++asked;
        if (question.id != "installer.stopClient" || asked > 3) return IDNO;
        if (!stops_) return IDNO;
        client_.reset();  // ended and waited for
        return IDYES;
      }
      int asked = 0;

     private:
      std::unique_ptr<test::TStubProcess>& client_;
      bool stops_;
    };
    auto user = std::make_shared<TStoppingUser>(client, c.stops);
    TQuestionHandlerScope scope(user);
    writeCompanies({"Acme"});
    TUpdateSession& session = start({"/forceversion"});
    session.prepare();
    EXPECT_EQ(session.prepareForcedVersion(), c.stops);
    EXPECT_EQ(user->asked, 1) << "the running client is asked about once";
    EXPECT_FALSE(fs::exists(program_ / "Vendalore.exe"));
    session_.reset();
  }
}

}  // namespace
}  // namespace vd

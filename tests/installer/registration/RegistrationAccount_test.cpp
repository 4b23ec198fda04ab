/*
 * Checks how registration requests are built and how an account check reaches its decision. The
 * first tests call the parameter builders directly. Most of the later ones run a TAccountCheck
 * against a local stub, which plays the service with replies set per action and records what it
 * was sent. Questions to the user go to a scripted handler, installed through a scope object
 * before the check starts, because the check asks in between its requests. The outcome, the
 * recorded actions and the questions asked are then compared with what the case expects.
 */
#include "installer/registration/RegistrationAccount.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "installer/registration/RegistrationCountries.h"
#include "lib/common/vdHttpSend.h"
#include "lib/common/vdScriptedQuestions.h"
#include "platform/CodePage.h"
#include "tools/registrationstub/RegistrationServiceStub.h"
#include "tests/support/TestSandbox.h"
#include "tools/qernserver/QernTestCertificates.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using test::RegistrationServiceStub;

// Parameters are UTF-16, while the stub and the expected lists hold byte strings, so values are
// converted to UTF-8 before they are compared.
std::string narrow(const std::u16string& text) { return platform::fromWide(text, platform::CP_UTF8); }

TEST(RegistrationSettings, PublicServiceOrTestServer) {
  EXPECT_EQ(registrationServerSettings(false).serverPort, u"443");
  EXPECT_EQ(registrationServerSettings(false).downloadDatabase, u"Vendalore Public");
  EXPECT_EQ(registrationServerSettings(true).serverPort, u"7111");
  EXPECT_EQ(registrationServerSettings(true).downloadDatabase, u"Testing 1");
  // With the test flag set, the third argument becomes the host. The two arguments differ, so
  // taking the wrong one would show.
  EXPECT_EQ(registrationServerSettings(true, u"a", u"t").serverHost, u"t");
  EXPECT_EQ(registrationServerSettings(false).downloadUser, u"admin");
}

// Choices count from 1, so position 239 is the last of 239 entries, while 240 and -1 fall outside.
// Positions outside give the same n/a as the prompt at 0.
TEST(RegistrationParams, CountryIsSentInEnglishByPosition) {
  ASSERT_EQ(registrationCountries().size(), 239u);
  EXPECT_EQ(countryParameter(0), u"n/a") << "the first entry asks for a choice";
  EXPECT_EQ(countryParameter(1), u"Aaland Islands");
  EXPECT_EQ(countryParameter(239), u"Zimbabwe");
  EXPECT_EQ(countryParameter(240), u"n/a");
  EXPECT_EQ(countryParameter(-1), u"n/a");
}

// Each part is left out on its own when it is unset (type 0, empty count), and each part present
// is closed by its own carriage return, the last one included. Type 3 with count 50 gives two
// closed lines; type 0 with count 7 gives the count alone.
TEST(RegistrationParams, AddressLinesEndInCarriageReturns) {
  EXPECT_EQ(addressParameter(0, u""), u"");
  EXPECT_EQ(addressParameter(3, u"50"), u"bussinesType:3\remployeeCount:50\r");
  EXPECT_EQ(addressParameter(0, u"7"), u"employeeCount:7\r");
  EXPECT_EQ(addressParameter(13, u""), u"bussinesType:13\r");
}

TEST(RegistrationParams, RegisterSendsTheServicesOrder) {
  TAccountEntries entries;
  entries.email = u"a@b.example";
  entries.userName = u"a_very_long_user_name_over_20";
  entries.password = u"secret";
  entries.realName = u"A B";
  entries.country = 1;
  entries.newsletterAgreed = false;
  // The request is only filled and read back through params(), never sent, so any host will do.
  TRegistrationRequest request(u"h", u"443", true);
  addRegisterParams(request, entries, false);
  std::vector<std::string> names;
  for (const auto& [name, value] : request.params()) names.push_back(narrow(name) + "=" + narrow(value));
  EXPECT_EQ(names, (std::vector<std::string>{"email=a@b.example", "user=a_very_long_user_nam", "pass=secret",
                                             "realname=A B", "country=Aaland Islands", "mailconfirm=F"}))
      << "no address without business type and count; the user name is cut to 20";

  // A business type without an employee count is enough for an address. It goes in at index 5,
  // right after the country at index 4, which puts force at 7 and the partner at 8.
  entries.partnerName = "Partner";
  entries.businessType = 2;
  TRegistrationRequest forced(u"h", u"443", true);
  addRegisterParams(forced, entries, true);
  EXPECT_EQ(narrow(forced.params()[5].first), "address");
  EXPECT_EQ(narrow(forced.params()[7].first + u"=" + forced.params()[7].second), "force=T");
  EXPECT_EQ(narrow(forced.params()[8].first + u"=" + forced.params()[8].second), "partner=Partner");
}

// ---- The checks against the stub ----------------------------------------------------------------------

class AccountCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy set in the environment could come between the client and the stub on this machine.
    // The variables stay unset for the rest of the test process.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) ::unsetenv(name);
    folder_ = test::makeTempFolder();
    certificates_ = test::makeQernTestCertificates(folder_ / "certificates");
    setHttpTrustedCAFile(certificates_.caCertificate);  // the program's own client, trusting the test CA
  }
  void TearDown() override {
    // The trusted CA file is a setting outside this fixture, so it is cleared before the folder
    // holding that certificate goes; later tests must not inherit a path to a deleted file.
    setHttpTrustedCAFile({});
    // With an error code, a failed removal does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // Each call gives a new TLS stub without replies or recorded requests, so cases in a loop cannot
  // affect one another. The caller must keep it alive while a check talks to it.
  std::unique_ptr<RegistrationServiceStub> startStub() {
    return std::make_unique<RegistrationServiceStub>(certificates_.serverCertificate, certificates_.serverKey);
  }
  // The stub's port travels inside the host name, and the requests reach the stub although the
  // separate port argument says 443. The last argument turns TLS on.
  static TAccountCheck checkFor(const RegistrationServiceStub& stub) {
    return TAccountCheck(u"localhost:" + stub.portText(), u"443", true);
  }
  // The default user name equals the third line of the account replies used below, so a test gets
  // a differing name only by passing another one.
  static TAccountEntries entries(std::u16string userName = u"joe") {
    TAccountEntries e;
    e.email = u"joe@b.example";
    e.userName = std::move(userName);
    e.password = u"secret";
    e.realName = u"Joe Doe";
    e.country = 57;
    return e;
  }

  fs::path folder_;
  test::QernTestCertificates certificates_;
};

TEST_F(AccountCheckTest, DecisionsFollowTheServicesAnswersAndTheUsersChoices) {
  // An account reply has three lines: server, database and user name. The character put before it
  // gives the state: + for an activated account, ? for a prepared one.
  const std::string account = "srv.example\nVendalore Public\njoe";
  struct Case {
    const char* why;
    // An action without an entry here counts as unanswered for the client, which is how the cases
    // without an answer are made.
    std::map<std::string, std::string> replies;  // per action
    std::u16string userName;
    std::map<std::string, int> answers;  // question id -> answer
    bool success;
    // Compared as a whole, so a flag too many fails like a missing one. A forced registration ends
    // with rfCreated alone: what was found out about the prepared account before is dropped.
    TServerResultFlags flags;
    std::vector<std::string> actions;
  };
  // The reply to resolve picks the path. -E2 leads to register, + to checkPassword, ? to
  // checkRegisterPassword, and anything else ends the check. For example, "?" with user jim
  // against the account's joe passes the password check, but the name differs, so the force
  // question comes; Yes sends register and the result is rfCreated. JOE against joe raises no
  // rfNameDiffers, as case is ignored. The reply "+x\ny" has no third line and so gives
  // rfShortReply.
  const std::vector<Case> cases = {
      {"a new address is registered", {{"resolve", "-E2:unknown"}, {"register", "+" + account}}, u"joe", {}, true,
       rfCreated, {"resolve", "register"}},
      {"a refused registration fails", {{"resolve", "-E2:unknown"}, {"register", "-E4:taken"}}, u"joe", {}, false,
       rfNameTaken, {"resolve", "register"}},
      {"no reply at all fails", {}, u"joe", {}, false, 0, {"resolve"}},
      {"an invalid address fails", {{"resolve", "-E1:bad"}}, u"joe", {}, false, rfInvalidEmail, {"resolve"}},
      {"a domain without accounts fails", {{"resolve", "+x\ny"}}, u"joe", {}, false, rfShortReply, {"resolve"}},
      {"an activated account with the right password",
       {{"resolve", "+" + account}, {"checkPassword", "+"}}, u"JOE", {}, true, rfExists | rfPasswordOK,
       {"resolve", "checkPassword"}},
      {"an activated account whose check got no answer", {{"resolve", "+" + account}}, u"joe", {}, false, rfExists,
       {"resolve", "checkPassword"}},
      {"another user name with the right password shows the right one",
       {{"resolve", "+" + account}, {"checkPassword", "+"}}, u"jim", {}, true, rfExists | rfNameDiffers,
       {"resolve", "checkPassword"}},
      {"no user name with the right password", {{"resolve", "+" + account}, {"checkPassword", "+"}}, u"", {}, true,
       rfExists | rfNameEmpty, {"resolve", "checkPassword"}},
      {"another user name is never accepted without a confirmed password",
       {{"resolve", "+" + account}, {"checkPassword", "?"}}, u"jim", {}, false, rfExists | rfNameDiffers,
       {"resolve", "checkPassword"}},
      {"a wrong password, back to the page", {{"resolve", "+" + account}, {"checkPassword", "-"}}, u"joe",
       {{kResetPasswordQuestion, mrNo}}, false, rfExists | rfWrongPassword, {"resolve", "checkPassword"}},
      {"a wrong password, reset and go on",
       {{"resolve", "+" + account}, {"checkPassword", "-"}, {"resetPassword", "+" + account}}, u"joe",
       {{kResetPasswordQuestion, mrYes}}, true, rfExists | rfPasswordReset,
       {"resolve", "checkPassword", "resetPassword"}},
      {"a wrong password, ignored", {{"resolve", "+" + account}, {"checkPassword", "-"}}, u"joe",
       {{kResetPasswordQuestion, mrIgnore}}, true, rfExists | rfWrongPassword, {"resolve", "checkPassword"}},
      {"a prepared account with the right password and name",
       {{"resolve", "?" + account}, {"checkRegisterPassword", "+" + account}}, u"joe", {}, true,
       rfPrepared | rfPasswordOK, {"resolve", "checkRegisterPassword"}},
      {"a prepared account, wrong password, not forced",
       {{"resolve", "?" + account}, {"checkRegisterPassword", "-E12:wrong"}}, u"joe",
       {{kForceRegistrationQuestion, mrNo}}, false, rfPrepared | rfWrongPassword,
       {"resolve", "checkRegisterPassword"}},
      {"a prepared account, other name, forced",
       {{"resolve", "?" + account}, {"checkRegisterPassword", "+" + account}, {"register", "+" + account}}, u"jim",
       {{kForceRegistrationQuestion, mrYes}}, true, rfCreated, {"resolve", "checkRegisterPassword", "register"}},
      {"a prepared account whose check got no answer", {{"resolve", "?" + account}}, u"joe", {}, false, rfPrepared,
       {"resolve", "checkRegisterPassword"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto stub = startStub();
    for (const auto& [action, reply] : c.replies) stub->setReply(action, reply);
    auto script = std::make_shared<TScriptedQuestionHandler>();
    for (const auto& [id, answer] : c.answers) script->answer(id, answer);
    TQuestionHandlerScope scope(script);

    const TCheckOutcome outcome = checkFor(*stub).checkAccount(entries(c.userName));
    EXPECT_EQ(outcome.success, c.success);
    EXPECT_EQ(outcome.account.flags, c.flags);
    EXPECT_EQ(outcome.account.email, u"joe@b.example");
    EXPECT_EQ(stub->actions(), c.actions);
    // Together with the counts below this pins the questions exactly: none beyond the scripted
    // ones, and each scripted one asked once.
    EXPECT_TRUE(script->unscripted().empty());
    for (const auto& [id, answer] : c.answers) EXPECT_EQ(script->timesAsked(id), 1) << id;
  }
}

TEST_F(AccountCheckTest, TheRequestsCarryTheAccountsValues) {
  auto stub = startStub();
  stub->setReply("resolve", "?srv.example\nDB 1\njoe");
  stub->setReply("checkRegisterPassword", "-E12:wrong");
  stub->setReply("register", "+srv.example\nDB 1\njim");
  auto script = std::make_shared<TScriptedQuestionHandler>();
  script->answer(kForceRegistrationQuestion, mrYes);
  TQuestionHandlerScope scope(script);
  // The name jim differs from joe and the password is refused with -E12, so the question must name
  // both. Yes then leads to register.
  const TCheckOutcome outcome = checkFor(*stub).checkAccount(entries(u"jim"));
  EXPECT_TRUE(outcome.success);
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_NE(script->asked()[0].text.find(u"new entered user name and password?"), std::u16string::npos);
  EXPECT_EQ(script->asked()[0].buttons[0].caption, u"Yes, use new values");

  // In the order sent: resolve, checkRegisterPassword, register.
  const auto requests = stub->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].param("email"), "joe@b.example");
  EXPECT_EQ(requests[1].param("pass"), "secret");
  EXPECT_EQ(requests[2].param("force"), "T");
  EXPECT_EQ(requests[2].param("country"), narrow(countryParameter(57)));

  // New replies on the same stub switch the next check to the activated path. The stub keeps its
  // earlier requests, so the password check is found at the end of the list.
  stub->setReply("resolve", "+srv.example\nDB 1\njoe");
  stub->setReply("checkPassword", "+");
  checkFor(*stub).checkAccount(entries());
  const auto check = stub->requests().back();
  EXPECT_EQ(check.action, "checkPassword");
  EXPECT_EQ(check.param("db"), "DB 1") << "the account's database and user from the resolve";
  EXPECT_EQ(check.param("user"), "joe");
}

TEST_F(AccountCheckTest, TheForceQuestionNamesWhatDiffers) {
  struct Case {
    bool nameDiffers, passwordWrong;
    const char16_t* what;
    const char16_t* button;
  };
  const std::vector<Case> cases = {{true, true, u"user name and password", u"Yes, use new values"},
                                   {false, true, u"password", u"Yes, use new password"},
                                   {true, false, u"user name", u"Yes, use new user name"}};
  for (const Case& c : cases) {
    auto script = std::make_shared<TScriptedQuestionHandler>();
    script->answer(kForceRegistrationQuestion, mrNo);
    TQuestionHandlerScope scope(script);
    EXPECT_FALSE(askForceRegistration(c.nameDiffers, c.passwordWrong));
    // Using at() makes a question that was never asked fail the test with an exception instead of
    // reading past an empty list.
    const TQuestion asked = script->asked().at(0);
    // The closing question mark matters: "user name" also begins "user name and password", so
    // without it the wording for both would pass as the one for the name alone.
    EXPECT_NE(asked.text.find(std::u16string(u"new entered ") + c.what + u"?"), std::u16string::npos);
    EXPECT_EQ(asked.buttons[0].caption, c.button);
  }
}

TEST_F(AccountCheckTest, EmailCheckTellsWhyAnAddressCannotBeUsed) {
  struct Case {
    std::string reply;
    bool success;
    const char* message;
  };
  // Only an activated account with all three lines succeeds. Two lines mean a domain without
  // accounts, and a prepared account fails without any message.
  const std::vector<Case> cases = {{"+srv\ndb\njoe", true, nullptr},
                                   {"+srv\ndb", false, kDomainNotAllowedMessage},
                                   {"-E2:unknown", false, kEmailNotRegisteredMessage},
                                   {"?srv\ndb\njoe", false, nullptr}};
  for (const Case& c : cases) {
    auto stub = startStub();
    stub->setReply("resolve", c.reply);
    auto script = std::make_shared<TScriptedQuestionHandler>();
    script->answerDefault(kDomainNotAllowedMessage).answerDefault(kEmailNotRegisteredMessage);
    TQuestionHandlerScope scope(script);
    const TCheckOutcome outcome = checkFor(*stub).checkEmail(u"joe@b.example");
    EXPECT_EQ(outcome.success, c.success) << c.reply;
    EXPECT_EQ(outcome.account.email, u"joe@b.example");
    EXPECT_EQ(script->asked().size(), c.message != nullptr ? 1u : 0u) << c.reply;
    // EXPECT does not stop the test, so the list is checked again before its first element is
    // read.
    if (c.message != nullptr && !script->asked().empty()) {
      EXPECT_EQ(script->asked()[0].id, c.message);
    }
  }
}

TEST_F(AccountCheckTest, ActivationAsksUntilTheUserDecides) {
  struct Case {
    std::vector<std::string> replies;
    std::vector<int> answers;
    TActivationAnswer expected;
    size_t requests;
  };
  // Every resolve that does not report an activated account leads to one question, and only Retry
  // sends another. In the last case the empty reply counts as not activated; Retry sends a second
  // request, for which nothing is queued, and Ignore then ends with activateLater after 2
  // requests.
  const std::vector<Case> cases = {
      {{"+srv\ndb\njoe"}, {}, TActivationAnswer::activated, 1},
      {{"?srv\ndb\njoe", "+srv\ndb\njoe"}, {mrRetry}, TActivationAnswer::activated, 2},
      {{"?srv\ndb\njoe"}, {mrIgnore}, TActivationAnswer::activateLater, 1},
      {{"?srv\ndb\njoe"}, {mrAbort}, TActivationAnswer::backToRegistration, 1},
      {{""}, {mrRetry, mrIgnore}, TActivationAnswer::activateLater, 2},
  };
  for (const Case& c : cases) {
    auto stub = startStub();
    // Queued replies are used up one per request, so a retry can meet a different state than the
    // first try.
    for (const std::string& reply : c.replies) stub->queueReply("resolve", reply);
    auto script = std::make_shared<TScriptedQuestionHandler>();
    for (const int answer : c.answers) script->answerOnce(kActivationPendingQuestion, answer);
    TQuestionHandlerScope scope(script);
    EXPECT_EQ(checkFor(*stub).checkActivation(u"joe@b.example"), c.expected);
    EXPECT_EQ(stub->requests().size(), c.requests);
    EXPECT_TRUE(script->unscripted().empty());
  }
}

TEST_F(AccountCheckTest, PasswordResetOnlyAfterConfirmation) {
  auto stub = startStub();
  stub->setReply("resetPassword", "+srv\ndb\njoe");
  auto script = std::make_shared<TScriptedQuestionHandler>();
  // The answers are used in this order: Cancel for the first call, which must send nothing, and
  // Yes for the second.
  script->answerOnce(kConfirmPasswordResetQuestion, mrCancel).answerOnce(kConfirmPasswordResetQuestion, mrYes);
  TQuestionHandlerScope scope(script);
  TAccountCheck check = checkFor(*stub);
  EXPECT_FALSE(check.askAndResetPassword(u"joe@b.example"));
  EXPECT_TRUE(stub->requests().empty());
  EXPECT_TRUE(check.askAndResetPassword(u"joe@b.example"));
  ASSERT_EQ(stub->actions(), std::vector<std::string>{"resetPassword"});
  EXPECT_EQ(stub->requests()[0].param("email"), "joe@b.example");
}

TEST_F(AccountCheckTest, WithoutTlsAPasswordCheckIsRefusedBeforeAnythingIsSent) {
  RegistrationServiceStub plain;
  // An unknown address makes the check go on to register, the first request here that would carry
  // the password. That one is refused with an exception rather than a failed outcome, so the stub
  // has seen resolve alone.
  plain.setReply("resolve", "-E2:unknown");
  TAccountCheck check(u"127.0.0.1", plain.portText(), false);
  EXPECT_THROW(check.checkAccount(entries()), EServerRequestRefused);
  EXPECT_EQ(plain.actions(), std::vector<std::string>{"resolve"}) << "the address alone may travel in the clear";
}

}  // namespace
}  // namespace vd

/*
 * Tests the client side of the registration service: how a request's URL is built and escaped, how
 * a reply's first characters and lines become flags and fields, and how execute() behaves against
 * a local stub server. The first tests work on strings alone. The fixture then starts a TLS stub
 * for each test, makes the HTTP client accept the test CA, and clears both afterwards. Replies are
 * set or queued before execute(), and the stub's recorded requests are read after it. Several
 * tests also check that the shared count of requests in progress is back at zero.
 */
#include "installer/registration/RegistrationRequests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/vdHttpSend.h"
#include "platform/CodePage.h"
#include "tools/registrationstub/RegistrationServiceStub.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSandbox.h"
#include "tools/qernserver/QernTestCertificates.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using test::RegistrationServiceStub;
using test::RegistrationStubRequest;

// Converts UTF-16 to UTF-8 bytes, so that a mismatch prints as readable text and the stub's byte
// strings can be compared with the values that were added to a request.
std::string requestUtf8(const std::u16string& text) { return platform::fromWide(text, platform::CP_UTF8); }

// ---- URLs and parameter values (no network) -----------------------------------------------------------

TEST(RegistrationUrl, SchemePortAndQueryFollowTheTlsChoice) {
  struct Case {
    bool tls;
    std::vector<std::pair<std::u16string, std::u16string>> params;
    std::u16string expected;
    const char* why;
  };
  // Parameters appear in the order they were added. An empty value drops its name and its
  // separator too: email=a, empty= and db=Vendalore Public give email=a&db=Vendalore%20Public,
  // with no doubled ampersand.
  const std::vector<Case> cases = {
      {true, {{u"email", u"jo.doe@b.example"}}, u"https://reg.example/register/resolve?email=jo.doe%40b.example",
       "with TLS the scheme's port applies and none is written"},
      {false, {{u"email", u"jo.doe@b.example"}},
       u"http://reg.example:443/register/resolve?email=jo.doe%40b.example",
       "without TLS the configured port is written after a colon"},
      {true, {}, u"https://reg.example/register/resolve?", "the question mark stands without parameters"},
      {true, {{u"email", u"a"}, {u"empty", u""}, {u"db", u"Vendalore Public"}},
       u"https://reg.example/register/resolve?email=a&db=Vendalore%20Public", "an empty value adds nothing"},
  };
  for (const Case& c : cases) {
    // The port is 443 in each case, so the :443 in the plain URL and its absence from the TLS ones
    // come from the tls argument alone.
    TResolveRequest request(u"reg.example", u"443", c.tls);
    for (const auto& [name, value] : c.params) request.addParam(name, value);
    EXPECT_EQ(requestUtf8(request.url()), requestUtf8(c.expected)) << c.why;
  }
}

// A second addParam() with a known name replaces the value in place: email=a, user=b, email=c
// gives email=c&user=b and not user=b&email=c.
TEST(RegistrationUrl, AParameterSetTwiceKeepsItsPlace) {
  TRegistrationRequest request(u"h", u"1", true);
  request.addParam(u"email", u"a");
  request.addParam(u"user", u"b");
  request.addParam(u"email", u"c");
  EXPECT_EQ(requestUtf8(request.url()), "https://h/register/register?email=c&user=b");
}

// Escaping works on UTF-8 bytes and not on UTF-16 units: U+00E9 is the two bytes C3 A9 and becomes
// %C3%A9. The comparison is exact, so the hex digits have to be upper case.
TEST(RegistrationUrl, EveryByteOutsideTheUnreservedSetIsEncoded) {
  struct Case {
    std::u16string value;
    std::string expected;
    const char* why;
  };
  // The NUL case passes the length 5 explicitly. A string built from the literal alone would stop
  // at the NUL, and encodeUrl() would never see the cd behind it.
  const std::vector<Case> cases = {
      {u"a b+c", "a%20b%2Bc", "space and plus are escaped"},
      {u"Az09-._~", "Az09-._~", "unreserved characters stay"},
      {u"x@y.z", "x%40y.z", "the at sign is reserved"},
      {u"line\r\nnext", "line%0D%0Anext", "control characters cannot end the request line"},
      {u"&pass=x", "%26pass%3Dx", "a value cannot add a parameter"},
      {u"Jos\u00E9", "Jos%C3%A9", "non-ASCII letters travel as escaped UTF-8"},
      {u"#?/%", "%23%3F%2F%25", "fragment, query and path characters are escaped"},
      {std::u16string(u"ab\0cd", 5), "ab", "the value ends at its first NUL"},
  };
  for (const Case& c : cases) EXPECT_EQ(requestUtf8(encodeUrl(c.value)), c.expected) << c.why;
}

// ---- The reply grammar (no network) ---------------------------------------------------------------------

std::unique_ptr<TServerRequest> makeRequest(const std::string& action) {
  // Host and port are fillers, since the reply table calls parseReply() and sends nothing. A name
  // other than the four tested here gives the reset request, so a new action needs its own line
  // before a table can use it.
  if (action == "register") return std::make_unique<TRegistrationRequest>(u"h", u"8080", true);
  if (action == "resolve") return std::make_unique<TResolveRequest>(u"h", u"8080", true);
  if (action == "checkPassword") return std::make_unique<TPasswordCheckRequest>(u"h", u"8080", true);
  if (action == "checkRegisterPassword") return std::make_unique<TResolveEmailPasswordRequest>(u"h", u"8080", true);
  return std::make_unique<TResetPasswordRequest>(u"h", u"8080", true);
}

// The same reply means different things per action: a leading + is rfCreated for register,
// rfExists for resolve and rfPasswordReset for resetPassword. The whole flag set is compared for
// equality, so an extra flag fails a case just as a missing one does.
TEST(RegistrationReply, EachReplyKindGivesItsFlagsPerAction) {
  struct Case {
    const char* action;
    std::u16string reply;
    TServerResultFlags flags;
  };
  // A full reply has three lines: server, database, user. Two lines are rfShortReply for resolve,
  // while checkRegisterPassword accepts them.
  const std::u16string lines = u"srv.example\ndb1\njoe";
  // An error code has to be read up to its colon: -E12:x gives rfWrongPassword | rfPrepared, where
  // a match on the prefix -E1 would give rfInvalidEmail. The field word after -E3 is matched in
  // either letter case. Blank lines, CRLF breaks and spaces around a line do not change the line
  // count. In the last row the two lines reading null turn an ordinary + reply into a redirect to
  // the server on its first line.
  const std::vector<Case> cases = {
      {"register", u"+" + lines, rfCreated},
      {"register", u"-" + lines, rfExists},
      {"register", u"?" + lines, rfPrepared},
      {"register", u"-E1:bad", rfInvalidEmail},
      {"register", u"-E3:user:empty", rfNameEmpty},
      {"register", u"-E3:User:", rfNameEmpty},
      {"register", u"-E3:realname:empty", 0},
      {"register", u"-E3:user", 0},  // the field word needs a colon after it
      {"register", u"-E4:x", rfNameTaken},
      {"register", u"-E5:x", 0},
      {"register", u"-E7:x", rfInvalidName},
      {"register", u"-E8:x", rfPasswordTooShort},
      {"register", u"-E9:x", rfNameTaken},
      {"register", u"-Exx:x", 0},
      {"register", u"!" + lines, 0},
      {"resolve", u"+" + lines, rfExists},
      {"resolve", u"-" + lines, 0},
      {"resolve", u"?" + lines, rfPrepared},
      {"resolve", u"-E1:x", rfInvalidEmail},
      {"resolve", u"-E2:x", rfUnknownEmail},
      {"resolve", u"-E3:x", 0},
      {"resolve", u"+srv\ndb", rfShortReply},
      {"resolve", u"+srv\r\n\r\n db1 \r\n\r\njoe\r\n", rfExists},
      {"checkPassword", u"+", rfPasswordOK | rfExists},
      {"checkPassword", u"-", rfWrongPassword},
      {"checkPassword", u"?", 0},
      {"checkPassword", u"-E3:x", rfEmailRefused},
      {"checkPassword", u"-E6:x", rfEmailRefused},
      {"checkPassword", u"-E7:x", rfEmailRefused},
      {"checkPassword", u"-E4:x", rfWrongPassword},
      {"checkPassword", u"-Exx:x", rfWrongPassword},
      {"checkRegisterPassword", u"+" + lines, rfPasswordOK | rfPrepared},
      {"checkRegisterPassword", u"+srv\ndb", rfPasswordOK | rfPrepared},
      {"checkRegisterPassword", u"-", 0},
      {"checkRegisterPassword", u"?" + lines, 0},
      {"checkRegisterPassword", u"-E1:x", rfInvalidEmail},
      {"checkRegisterPassword", u"-E2:x", rfUnknownEmail},
      {"checkRegisterPassword", u"-E12:x", rfWrongPassword | rfPrepared},
      {"checkRegisterPassword", u"-Exx:x", 0},
      {"resetPassword", u"+" + lines, rfPasswordReset},
      {"resetPassword", u"+x", rfPasswordReset},
      {"resetPassword", u"-", 0},
      {"resetPassword", u"?other.example", rfRedirect},
      {"resetPassword", u"-E1:x", rfInvalidEmail},
      {"resetPassword", u"-E2:x", 0},
      {"register", u"+srv\nnull\nnull", rfRedirect},
  };
  for (const Case& c : cases) {
    TServerResult result;
    // A new request and a new result for each case keep flags from carrying over to the next one.
    makeRequest(c.action)->parseReply(c.reply, result);
    EXPECT_EQ(result.flags, c.flags) << c.action << " " << requestUtf8(c.reply);
  }
}

TEST(RegistrationReply, LinesFillServerDatabaseAndUserAndThePort) {
  TServerResult result;
  // Blank lines are skipped and the fourth line is ignored. The port is not part of the reply:
  // 8080 comes from the request. The email stays empty because no reply line carries it.
  TResolveRequest(u"h", u"8080", true).parseReply(u"+srv.example\r\n\r\ndb1\r\njoe\r\nextra", result);
  EXPECT_EQ(result, (TServerResult{rfExists, u"", u"joe", u"db1", u"srv.example", u"8080"}));

  TServerResult reset;
  TResetPasswordRequest(u"h", u"8080", true).parseReply(u"? other.example \n", reset);
  EXPECT_EQ(reset.server, u" other.example \n") << "a reset redirect takes the rest of the reply as it is";
  // Unlike the three-line reply above, a reset redirect leaves the port unset, although the
  // request was made with 8080.
  EXPECT_TRUE(reset.port.empty());

  TServerResult check;
  TPasswordCheckRequest(u"h", u"8080", true).parseReply(u"+srv\ndb\nuser", check);
  EXPECT_TRUE(check.server.empty()) << "a password check does not read lines";
}

TEST(RegistrationReply, ReplyTextIsReadAsUtf8WhenItIsUtf8) {
  // C3 A9 is a complete UTF-8 sequence. A lone E9 would need two more bytes to be one, so the
  // second check takes the fallback, and expects a code page in which E9 is the same letter.
  EXPECT_EQ(decodeReply("Jos\xC3\xA9"), u"Jos\u00E9");
  EXPECT_EQ(decodeReply("Jos\xE9"), u"Jos\u00E9") << "bytes that are not UTF-8 are read in the system code page";
  // EF BF BD is the valid UTF-8 form of U+FFFD, the character decoders also put in place of bad
  // input. It has to come back as itself: a decoder that recognised bad input by finding U+FFFD in
  // its output would wrongly take the fallback here.
  EXPECT_EQ(decodeReply("\xEF\xBF\xBD"), u"\uFFFD");
  EXPECT_EQ(decodeReply(""), u"");
}

// The count is shared with the code that sends requests, so the test first asserts that it starts
// at zero. If the unmatched endSendRequests() stored -1, the two begins after it would give 1
// instead of 2.
TEST(RegistrationCounter, NeverGoesBelowZero) {
  ASSERT_EQ(requestsInProgress(), 0);
  endSendRequests();
  EXPECT_EQ(requestsInProgress(), 0);
  beginSendRequests();
  beginSendRequests();
  EXPECT_EQ(requestsInProgress(), 2);
  endSendRequests();
  endSendRequests();
  EXPECT_EQ(requestsInProgress(), 0);
}

// ---- Against the stub ----------------------------------------------------------------------------------

class RegistrationServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With one of these variables set, the client could send its requests to a proxy instead of to
    // the stub on this machine.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) ::unsetenv(name);
    folder_ = test::makeTempFolder();
    certificates_ = test::makeQernTestCertificates(folder_ / "certificates");
    // The certificates have to be made first: the stub is constructed from the server pair, and
    // the client is then pointed at the CA that belongs to it.
    stub_ = std::make_unique<RegistrationServiceStub>(certificates_.serverCertificate, certificates_.serverKey);
    setHttpTrustedCAFile(certificates_.caCertificate);  // the program's own client, trusting the test CA
  }
  void TearDown() override {
    // The trusted CA is a setting outside the fixture and would otherwise reach the next test. The
    // stub ends before its folder is deleted, so no server is left running on removed files. The
    // error code overload keeps a failed delete from throwing out of TearDown().
    setHttpTrustedCAFile({});
    stub_.reset();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // The stub's address as the host of a TLS request: with TLS the URL carries no port of its own.
  std::u16string host() const { return u"localhost:" + stub_->portText(); }

  RegistrationStubRequest only() const {
    const std::vector<RegistrationStubRequest> requests = stub_->requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? RegistrationStubRequest{} : requests.front();
  }

  fs::path folder_;
  test::QernTestCertificates certificates_;
  // Held by pointer so that a test can put a new stub in its place, as the stop test does for each
  // of its cases. host() follows such a change, because it asks the current stub for its port.
  std::unique_ptr<RegistrationServiceStub> stub_;
};

TEST_F(RegistrationServiceTest, EveryActionSendsItsParametersOverHttps) {
  struct Case {
    std::unique_ptr<TServerRequest> request;
    std::vector<std::pair<std::u16string, std::u16string>> params;
    const char* action;
  };
  // The cases own their requests through unique_ptr and cannot be copied, which rules out an
  // initializer list. The order of the push_back calls matters: the stub's record is compared by
  // position, and the last check picks the register request by its index.
  std::vector<Case> cases;
  cases.push_back({std::make_unique<TResolveRequest>(host(), u"443", true), {{u"email", u"a@b.example"}}, "resolve"});
  cases.push_back({std::make_unique<TResolveEmailPasswordRequest>(host(), u"443", true),
                   {{u"email", u"a@b.example"}, {u"pass", u"p&ss word"}},
                   "checkRegisterPassword"});
  cases.push_back({std::make_unique<TPasswordCheckRequest>(host(), u"443", true),
                   {{u"db", u"Vendalore Public"}, {u"user", u"J\u00F6rg"}, {u"pass", u"secret"}},
                   "checkPassword"});
  cases.push_back({std::make_unique<TRegistrationRequest>(host(), u"443", true),
                   {{u"email", u"a@b.example"},
                    {u"user", u"joe"},
                    {u"pass", u"secret"},
                    {u"realname", u"Joe Doe"},
                    {u"country", u"Aaland Islands"},
                    {u"address", u"bussinesType:3\remployeeCount:50\r"},
                    {u"mailconfirm", u"T"},
                    {u"force", u"T"},
                    {u"partner", u"Partner Ltd"}},
                   "register"});
  cases.push_back(
      {std::make_unique<TResetPasswordRequest>(host(), u"443", true), {{u"email", u"a@b.example"}}, "resetPassword"});

  for (Case& c : cases) {
    for (const auto& [name, value] : c.params) c.request->addParam(name, value);
    // The result is ignored, because no reply has been set and the test looks at what was sent.
    c.request->execute(true);
  }
  const std::vector<RegistrationStubRequest> got = stub_->requests();
  // The sizes are asserted and not just expected, since the loops below index the stub's lists by
  // the cases' positions and would read past the end of a shorter one.
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_TRUE(got[i].tls);
    EXPECT_EQ(got[i].action, cases[i].action);
    ASSERT_EQ(got[i].params.size(), cases[i].params.size()) << cases[i].action;
    for (size_t p = 0; p < cases[i].params.size(); ++p) {
      EXPECT_EQ(got[i].params[p].first, requestUtf8(cases[i].params[p].first));
      EXPECT_EQ(got[i].params[p].second, requestUtf8(cases[i].params[p].second)) << "the value arrives unchanged";
    }
  }
  // Index 3 is the register request, whose address value holds two carriage returns. The loop has
  // shown that they arrive in the decoded value; this looks at the query as it was sent, where a
  // raw one would break the request line.
  EXPECT_EQ(got[3].query.find('\r'), std::string::npos) << "the address lines' carriage returns are escaped";
}

TEST_F(RegistrationServiceTest, RepliesBecomeResults) {
  // The reply holds UTF-8 bytes, CRLF breaks and a break at its end, so decoding and line
  // splitting are tested together. The port expected in the result is the 443 given to the
  // constructor, not the stub's real port inside host().
  stub_->setReply("resolve", "+srv.example\r\nVendalore Public\r\nJ\xC3\xB6rg\r\n");
  stub_->setReply("checkPassword", "-");
  TResolveRequest resolve(host(), u"443", true);
  resolve.addParam(u"email", u"a@b.example");
  const TServerResult resolved = resolve.execute(false);
  EXPECT_EQ(resolved, (TServerResult{rfExists, u"", u"J\u00F6rg", u"Vendalore Public", u"srv.example", u"443"}));

  TPasswordCheckRequest check(host(), u"443", true);
  check.addParam(u"pass", u"x");
  EXPECT_EQ(check.execute(true).flags, rfWrongPassword);
  EXPECT_EQ(requestsInProgress(), 0);
}

TEST_F(RegistrationServiceTest, AnEmptyOrFailedReplyGivesAnEmptyResult) {
  TResolveRequest resolve(host(), u"443", true);
  // A default result has no flags and empty fields. An empty body and a failed connection both
  // give it, so a caller cannot tell the two apart by the result. The second request uses port 1
  // on this machine, where no listener is expected.
  EXPECT_EQ(resolve.execute(true), TServerResult{}) << "an empty body";

  TResolveRequest nowhere(u"localhost:1", u"443", true);
  EXPECT_EQ(nowhere.execute(true), TServerResult{}) << "no connection";
}

TEST_F(RegistrationServiceTest, ThePlainClientRefusesAnUntrustedCertificate) {
  setHttpTrustedCAFile({});  // the system's trusted roots only
  // A complete reply is set so that an accepted certificate would show up as rfExists. With an
  // empty reply the result would be the same whether or not the certificate was refused.
  stub_->setReply("resolve", "+srv\ndb\nuser");
  TResolveRequest resolve(host(), u"443", true);
  resolve.addParam(u"email", u"a@b.example");
  EXPECT_EQ(resolve.execute(true), TServerResult{});
  EXPECT_TRUE(stub_->requests().empty()) << "nothing was sent to a server whose certificate was refused";
}

TEST_F(RegistrationServiceTest, APasswordNeverTravelsOverPlainHttp) {
  // A stub constructed without a certificate and key speaks plain HTTP. The fixture's TLS stub
  // takes no part in this test.
  RegistrationServiceStub plain;
  std::vector<std::unique_ptr<TServerRequest>> requests;
  requests.push_back(std::make_unique<TRegistrationRequest>(u"127.0.0.1", plain.portText(), false));
  requests.push_back(std::make_unique<TPasswordCheckRequest>(u"127.0.0.1", plain.portText(), false));
  requests.push_back(std::make_unique<TResolveEmailPasswordRequest>(u"127.0.0.1", plain.portText(), false));
  for (auto& request : requests) {
    request->addParam(u"email", u"a@b.example");
    request->addParam(u"pass", u"secret");
    // The refusal is an exception, so a caller can tell it from the empty result of a failed
    // connection. It has to come before anything is sent, as the empty record below shows, and the
    // count of requests in progress must be balanced even though execute() leaves by a throw.
    EXPECT_THROW(request->execute(true), EServerRequestRefused) << requestUtf8(request->getAction());
  }
  EXPECT_TRUE(plain.requests().empty());
  EXPECT_EQ(requestsInProgress(), 0);

  // Without a password plain HTTP is still used, with the port.
  plain.setReply("resolve", "?srv\ndb\nuser");
  TResolveRequest resolve(u"127.0.0.1", plain.portText(), false);
  resolve.addParam(u"email", u"a@b.example");
  EXPECT_EQ(resolve.execute(true).flags, rfPrepared);
  ASSERT_EQ(plain.requests().size(), 1u);
  EXPECT_FALSE(plain.requests()[0].tls);
}

TEST_F(RegistrationServiceTest, ResolveFollowsRedirectsUpToSixRequests) {
  const std::string here = "localhost:" + std::to_string(stub_->port());
  // Queued replies are used up in order, one per request, while a reply from setReply() answers
  // each later request. The first part therefore queues a redirect and then an account, and the
  // endless part sets a single redirect that keeps coming back.
  stub_->queueReply("resolve", "+" + here + "\nnull\nnull");
  stub_->queueReply("resolve", "+srv\ndb\nuser");
  TResolveRequest resolve(u"127.0.0.1:1", u"443", true);  // nothing listens there: the redirect must take over
  // The host is read when the request is executed, so this assignment replaces the constructor's
  // address and the first of the two recorded requests goes to the stub.
  resolve.host = host();
  resolve.addParam(u"email", u"a@b.example");
  EXPECT_EQ(resolve.execute(true).flags, rfExists);
  EXPECT_EQ(stub_->actions(), (std::vector<std::string>{"resolve", "resolve"}));
  EXPECT_EQ(stub_->requests()[1].param("email"), "a@b.example") << "the redirect repeats the parameters";

  stub_->setReply("resolve", "+" + here + "\nnull\nnull");
  TResolveRequest endless(host(), u"443", true);
  const TServerResult result = endless.execute(true);
  EXPECT_EQ(result.flags, rfRedirect);
  // The stub's record still holds the 2 requests of the first part, so 6 more make 8. The sixth
  // reply is a redirect as well, but it is returned as rfRedirect instead of being followed.
  EXPECT_EQ(stub_->requests().size(), 2u + 6u) << "the first request and five redirects";
  EXPECT_EQ(requestsInProgress(), 0);
}

TEST_F(RegistrationServiceTest, OnlyResolveAndResetFollowRedirects) {
  const std::string here = "localhost:" + std::to_string(stub_->port());
  stub_->setReply("register", "+" + here + "\nnull\nnull");
  // A reset reply names its target straight after the question mark, without the two null lines
  // that register and resolve use. The register redirect above is reported in the flags, but its
  // parameters, a password among them, are not sent on.
  stub_->queueReply("resetPassword", "?" + here);
  stub_->queueReply("resetPassword", "+srv\ndb\nuser");
  TRegistrationRequest registration(host(), u"443", true);
  registration.addParam(u"pass", u"x");
  EXPECT_EQ(registration.execute(true).flags, rfRedirect);
  TResetPasswordRequest reset(host(), u"443", true);
  EXPECT_EQ(reset.execute(true).flags, rfPasswordReset);
  EXPECT_EQ(stub_->actions(), (std::vector<std::string>{"register", "resetPassword", "resetPassword"}));
}

TEST_F(RegistrationServiceTest, ARedirectToSomethingOtherThanAHostIsNotFollowed) {
  stub_->setReply("resolve", "+evil.example/steal?x=\nnull\nnull");
  TResolveRequest resolve(host(), u"443", true);
  EXPECT_EQ(resolve.execute(true).flags, rfRedirect);
  EXPECT_EQ(stub_->requests().size(), 1u);
}

// A wait dialog that records how it was used: "show" for a wait with the dialog shown, "wait" without.
struct RecordingWaitDialog : IRequestWaitDialog {
  // The log is kept by reference and has to outlive the dialog, so the tests declare it before the
  // request that creates one.
  RecordingWaitDialog(std::vector<std::string>& log, bool shown) : log(log), shown(shown) {}
  // Returns at once instead of running a loop, so the request still has to wait for its reply
  // after this call. True means the wait was not cut short; EndingWaitDialog returns false for
  // that.
  bool showModal() override {
    log.push_back(shown ? "show" : "wait");
    return true;
  }
  void close() override { log.push_back("close"); }
  std::vector<std::string>& log;
  bool shown;
};

TEST_F(RegistrationServiceTest, ARequestThatIsNotQuietWaitsBehindTheDialog) {
  std::vector<std::string> log;
  stub_->setReply("resolve", "?srv\ndb\nuser");
  TResolveRequest resolve(host(), u"443", true);
  // The factory gets shown as true from execute(false) and as false from execute(true). Each
  // dialog it makes is logged once when its wait starts and once when it is closed.
  resolve.transport.waitDialog = [&log](bool shown) { return std::make_unique<RecordingWaitDialog>(log, shown); };
  EXPECT_EQ(resolve.execute(false).flags, rfPrepared);
  EXPECT_EQ(log, (std::vector<std::string>{"show", "close"}));

  log.clear();
  EXPECT_EQ(resolve.execute(true).flags, rfPrepared);
  EXPECT_EQ(log, (std::vector<std::string>{"wait", "close"})) << "a quiet request waits the same, with no dialog";
}

// A wait dialog that ends on its own after a while, without the reply, as the program's end leaves its loop.
// Ends its wait without the reply once the service holds the request (a busy machine may take a while to get
// it there), as the program's end does.
struct EndingWaitDialog : IRequestWaitDialog {
  EndingWaitDialog(std::vector<std::string>& log, bool shown, std::function<bool()> held)
      : log(log), shown(shown), held(std::move(held)) {}
  bool showModal() override {
    log.push_back(shown ? "show" : "wait");
    // The limit keeps the test from hanging if the request never gets to the service. The case
    // then fails on its request count instead.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!held() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // False reports a wait that ended without the reply, which execute() has to turn into
    // rfStopped although no stop was requested.
    return false;
  }
  void close() override { log.push_back("close"); }
  std::vector<std::string>& log;
  bool shown;
  std::function<bool()> held;
};

// A request that waits for a service that never answers ends within a moment of its stop, as stopped (no
// failure, no result): without the stop it would hold its caller for its 90 seconds. The cases hold the
// request in each place a request waits.
TEST_F(RegistrationServiceTest, AStoppedRequestEndsAtOnceAsStopped) {
  // With none the transport gets no dialog factory. With endsWithoutReply the dialog itself ends
  // the request, so those cases ask for no stop.
  enum class Dialog { none, recording, endsWithoutReply };
  struct Case {
    const char* what;
    bool quiet;
    Dialog dialog;
    bool redirectFirst;  // the first reply redirects to the same host, whose next request is held
    bool stopBefore;     // the stop is requested before the request starts
    bool stopLater;      // the stop is requested once the service holds the request
  };
  // In each row exactly one thing ends the request: the later stop, the stop before the start, or
  // the dialog that gives up its wait.
  const Case cases[] = {
      {"behind the wait dialog", false, Dialog::recording, false, false, true},
      {"without a dialog, the dispatcher served meanwhile", false, Dialog::none, false, false, true},
      {"quiet, without a dialog", true, Dialog::none, false, false, true},
      {"quiet, in its wait with nothing shown", true, Dialog::recording, false, false, true},
      {"quiet, its wait ended without the reply (the program's end)", true, Dialog::endsWithoutReply, false, false,
       false},
      {"in the redirect it follows", false, Dialog::recording, true, false, true},
      {"its wait dialog ended without the reply (the program's end)", false, Dialog::endsWithoutReply, false, false,
       false},
      {"stopped before it starts: nothing is sent", false, Dialog::recording, false, true, false},
  };
  for (const Case& c : cases) {
    // A new stub per case starts with an empty record, so the request count and the count of
    // dropped connections can be compared with fixed numbers.
    stub_ = std::make_unique<RegistrationServiceStub>(certificates_.serverCertificate, certificates_.serverKey);
    if (c.redirectFirst) stub_->queueReply("resolve", "+" + requestUtf8(host()) + "\nnull\nnull");
    stub_->holdReplies("resolve");
    std::vector<std::string> log;
    std::stop_source stop;
    TResolveRequest resolve(host(), u"443", true);
    resolve.addParam(u"email", u"a@b.example");
    resolve.transport.stop = stop.get_token();
    if (c.dialog == Dialog::recording) {
      resolve.transport.waitDialog = [&log](bool shown) { return std::make_unique<RecordingWaitDialog>(log, shown); };
    }
    // The queued redirect answers the first request even though replies are held, so in that case
    // the second request is the one that waits.
    const size_t held = c.redirectFirst ? 2u : 1u;
    if (c.dialog == Dialog::endsWithoutReply) {
      resolve.transport.waitDialog = [&log, this, held](bool shown) {
        return std::make_unique<EndingWaitDialog>(log, shown,
                                                  [this, held] { return stub_->requests().size() >= held; });
      };
    }
    if (c.stopBefore) stop.request_stop();
    // Cases without a later stop are timed from here. In the others the thread sets a new time
    // just before it requests the stop, so the wait for the service to get the request is not
    // counted.
    auto stoppedAt = std::chrono::steady_clock::now();
    // Stopped once the service holds the request (a busy machine may take a while to get it there).
    std::jthread stopper([&, later = c.stopLater] {
      if (!later) return;
      test::waitUntil([&] { return stub_->requests().size() >= held; }, 10000);
      stoppedAt = std::chrono::steady_clock::now();
      stop.request_stop();
    });
    const TServerResult result = resolve.execute(c.quiet);
    // The thread writes stoppedAt without a lock, so it has to be joined before the time is read
    // below.
    stopper.join();
    const auto took = std::chrono::steady_clock::now() - stoppedAt;

    TServerResult stopped;
    // The flag stands alone with empty fields, which keeps a stopped request apart from the
    // flagless result of a failed one.
    stopped.flags = rfStopped;
    EXPECT_EQ(result, stopped) << c.what;
    // Five seconds leave room for a slow machine and are still far below the 90 seconds the
    // request would otherwise wait.
    EXPECT_LT(took, std::chrono::seconds(5)) << c.what << ": it waited for the service";
    EXPECT_EQ(requestsInProgress(), 0) << c.what;
    if (c.stopBefore) {
      EXPECT_TRUE(stub_->requests().empty()) << c.what;
      EXPECT_TRUE(log.empty()) << c.what << ": no dialog for a request that never starts";
      // Nothing reached the stub, so there is no held connection and no dialog log to check.
      continue;
    }
    EXPECT_EQ(stub_->requests().size(), held) << c.what;
    // Polled, because the stub may notice the closed connection a little after execute() returns.
    // The count is 1 in the redirect case too, since its first request was answered.
    EXPECT_TRUE(test::waitUntil([&] { return stub_->droppedHeld() == 1; }, 2000))
        << c.what << ": the client gave the held connection up";
    // Each request in a redirect chain gets its own dialog, so the pair appears twice there.
    if (c.dialog == Dialog::recording) {
      const std::string wait = c.quiet ? "wait" : "show";
      const std::vector<std::string> shownAndClosed = {wait, "close"};
      const std::vector<std::string> twice = {wait, "close", wait, "close"};
      EXPECT_EQ(log, c.redirectFirst ? twice : shownAndClosed) << c.what << ": the stop ends the dialog";
    }
  }
}

// The HTTPS tests above cannot pass with a client that lacks TLS; this check names that cause
// directly.
TEST(RegistrationTls, TheHttpClientOffersTls) { EXPECT_TRUE(isSLLPresent()); }

}  // namespace
}  // namespace vd

// The test server against a raw client with bytes of its own: login, hello, version list and downloads over
// plain and TLS lines, with and without blocks, the file-transfer exchanges, and the scripted faults.
#include "tools/qernserver/QernTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <functional>
#include <thread>

#include "tests/support/TestSandbox.h"
#include "tests/tools/qernserver/RawQernClient.h"
#include "tools/qernserver/QernServerDigests.h"
#include "tools/qernserver/QernServerSession.h"
#include "tools/qernserver/QernTestCertificates.h"

namespace vd::test {
namespace {

using namespace std::chrono_literals;

// A string of one zero byte, which is what readString gives for the protocol's NUL string. It
// differs from the empty string; std::string("\0") would make the empty one.
const std::string kNul(1, '\0');

// A command and its string arguments, as a client sends them.
void sendCommand(RawQernClient& client, std::initializer_list<std::string> words) {
  // Neither a count nor an end mark is sent, so the command's name alone tells how many arguments
  // follow. A word too few leaves the server waiting, and one too many is taken for the next
  // command.
  for (const std::string& word : words) client.string(word);
}

// A 0 in place of the confirmation and the server's error text.
void expectServerError(RawQernClient& client, const std::string& text) {
  EXPECT_EQ(client.readByte(), 0);
  EXPECT_EQ(client.readString(), text);
}

// Bytes that deflate well but are not all alike.
std::string sampleContent(std::size_t size) {
  // The number in each line runs from 0 to 96 and starts again, and the last line is cut to reach
  // the exact size. The same size always gives the same bytes, and size 0 gives an empty string.
  std::string data;
  for (std::size_t i = 0; data.size() < size; ++i) data += "line " + std::to_string(i % 97) + " of a package\n";
  data.resize(size);
  return data;
}

// Common ground for the server cases: one set of certificates for the suite, options with the
// single user anna, and clients that trust the CA. Each case builds its own server, so faults and
// session records do not mix.
class QernTestServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certificates_ = makeQernTestCertificates(makeTempFolder() / "certs"); }

  static QernTestServerOptions optionsFor(bool tls) {
    QernTestServerOptions options;
    options.tls = tls;
    // Filled in for a plain server too, so a case can turn tls on later by setting that field
    // alone.
    options.certificateFile = certificates_.serverCertificate;
    options.keyFile = certificates_.serverKey;
    options.users = {{"anna", "secret"}};
    return options;
  }

  static RawTlsSettings trusting() {
    RawTlsSettings settings;
    settings.caFile = certificates_.caCertificate;
    return settings;
  }

  // A client logged in with the plain password, hello read.
  static std::unique_ptr<RawQernClient> loggedIn(const QernTestServer& server, bool compression = false) {
    const RawTlsSettings settings = trusting();
    auto client = std::make_unique<RawQernClient>(server.port(), server.tls() ? &settings : nullptr);
    // A failed expectation here is recorded but does not stop the helper, so the client is
    // returned in any case.
    EXPECT_EQ(rawLogin(*client, loginParams("anna", "secret", false, compression), "fileTransfer"), "");
    const RawParams hello = readHello(*client);
    for (const auto& [name, value] : hello) {
      // The hello itself travels without blocks. The client changes over only after reading all of
      // it, and only when the server names compression there; both sides must change at the same
      // byte or they lose the frame limits.
      if (name == "compression" && !value.empty()) client->setBlockMode(true);
    }
    return client;
  }

  static QernTestCertificates certificates_;
};

QernTestCertificates QernTestServerTest::certificates_;

struct RoundTripCase {
  const char* name;
  bool tls;
  bool compression;
};

class QernTestServerRoundTrip : public QernTestServerTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Follows one session from login to QUIT, first by the bytes the client gets and then by the
// record the server kept of it. The four parameter sets run the same steps with and without TLS
// and blocks.
TEST_P(QernTestServerRoundTrip, LoginHelloVersionListAndDownload) {
  const RoundTripCase& c = GetParam();
  QernTestServer server(optionsFor(c.tls));
  // Larger than the 65,530 bytes a block can hold, so the block cases need more than one block for
  // it.
  const std::string package = sampleContent(100000);
  const std::string versions = "<versions><package name=\"core\"/></versions>";
  server.addPackage("core", "5.1.2", package);
  server.setVersionsXml(versions);
  server.start();
  // The port was picked by the server itself, and its number alone must tell a client whether to
  // speak TLS.
  EXPECT_EQ(QernTestServer::portMeansTls(server.port()), c.tls) << server.port();

  const RawTlsSettings settings = trusting();
  RawQernClient client(server.port(), c.tls ? &settings : nullptr);
  ASSERT_EQ(rawLogin(client, loginParams("anna", "secret", false, c.compression), "versionsDownloader"), "");
  const RawParams hello = readHello(client);
  EXPECT_EQ(hello.front(), (std::pair<std::string, std::string>{"version", "1.2"}));
  // Counting the pairs checks both sides: the offer comes exactly once when the login asked for
  // compression, and not at all when it did not.
  EXPECT_EQ(std::count(hello.begin(), hello.end(), std::pair<std::string, std::string>{"compression", "T"}),
            c.compression ? 1 : 0);
  client.setBlockMode(c.compression);

  client.string("getVersionsXML");
  // The byte 1 confirms the command; what follows depends on the command, here a long string.
  EXPECT_EQ(client.readByte(), 1);
  EXPECT_EQ(client.readLongString(), versions);

  sendCommand(client, {"DOWNLOAD", "core", "5.1.2"});
  if (c.compression) {
    client.flushCompressed();  // the server must inflate what it reads too
  }
  ASSERT_EQ(client.readByte(), 1);
  const RawDownload answer = readDownloadAnswer(client);
  // The size comes as decimal text, not as a binary number.
  EXPECT_EQ(answer.total, "100000");
  EXPECT_EQ(answer.content, package);
  EXPECT_EQ(answer.digest, rawSha1(package));
  EXPECT_EQ(answer.finalConfirmation, 1);
  if (c.compression) {
    EXPECT_GT(client.compressedBlocksRead(), 0);
  }

  client.string("QUIT");
  // QUIT gets no answer; the closed line is the reply.
  EXPECT_TRUE(client.serverClosed());
  // The record is complete only when the session has ended, which can be later than the close the
  // client saw.
  ASSERT_TRUE(server.waitForEndedSessions(1, 5s));
  const QernSessionRecord record = server.sessions().at(0);
  EXPECT_EQ(record.tls, c.tls);
  EXPECT_EQ(record.tlsVersion.empty(), !c.tls);
  // The record keeps the login parameters in the order they came, with the user first.
  EXPECT_EQ(record.loginParams.at(0).first, "user");
  EXPECT_EQ(record.loginParam("pass"), "secret");
  EXPECT_EQ(record.loginParam("db"), "VENDALORE");
  EXPECT_EQ(record.connectionKind, "versionsDownloader");
  EXPECT_TRUE(record.loggedIn);
  EXPECT_EQ(record.blockMode, c.compression);
  EXPECT_TRUE(record.quit);
  EXPECT_EQ(record.endReason, "");
  // QUIT counts as a command, so there are three, and the download is at index 1.
  ASSERT_EQ(record.commands.size(), 3u);
  EXPECT_EQ(record.commands[1].name, "DOWNLOAD");
  EXPECT_EQ(record.commands[1].arguments, (std::vector<std::string>{"core", "5.1.2"}));
  EXPECT_EQ(server.commandNames(), (std::vector<std::string>{"getVersionsXML", "DOWNLOAD", "QUIT"}));
}

// The last argument names each instance after its case, so a failure shows "TlsBlocks" instead of
// a number. These names must differ and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, QernTestServerRoundTrip,
                         ::testing::Values(RoundTripCase{"Plain", false, false},
                                           RoundTripCase{"PlainBlocks", false, true},
                                           RoundTripCase{"Tls", true, false},
                                           RoundTripCase{"TlsBlocks", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QernServerDigests, ChallengeAnswerIsSha1OfChallengeAndRipemdText) {
  // Worked out apart from OpenSSL: RIPEMD-160("secret") = CD98BF02...2C78, upper-case, after the challenge.
  EXPECT_EQ(upperHex(ripemd160Of("secret")), "CDA3F9E8390030C5F3A8F6933B2942815605D2B7");
  // The same challenge and password are used in LoginAnswersByPassword, so the value the raw
  // client sends over the line can be compared with this one.
  EXPECT_EQ(expectedChallengeAnswer("CHALLENGE-1", "secret"), "27C259952CC48C1DE5F165FFED277536990819CE");
}

TEST_F(QernTestServerTest, LoginAnswersByPassword) {
  struct Case {
    const char* why;
    const char* user;
    const char* password;
    bool challenged;
    const char* answer;
  };
  const Case cases[] = {
      {"plain, right", "anna", "secret", false, ""},
      {"plain, wrong", "anna", "Secret", false, "5:Incorrect user or password"},
      {"challenged, right", "anna", "secret", true, ""},
      {"challenged, wrong", "anna", "guess", true, "5:Incorrect user or password"},
      {"challenged, unknown user", "bert", "secret", true, "5:Incorrect user or password"},
  };
  QernTestServerOptions options = optionsFor(false);
  // A fixed challenge makes the answer the same on every run, so the case can compare it with a
  // constant.
  options.challenge = "CHALLENGE-1";
  QernTestServer server(options);
  server.start();
  for (const Case& c : cases) {
    RawQernClient client(server.port());
    // An unknown user gets the same text as a wrong password, so the answer does not tell which of
    // the two was wrong.
    EXPECT_EQ(rawLogin(client, loginParams(c.user, c.password, c.challenged, false), "auth", c.password), c.answer)
        << c.why;
  }
  // The clients come one after the other, so the session at an index belongs to the case at that
  // index: 2 is the right challenged login, 1 the wrong plain one.
  ASSERT_TRUE(server.waitForEndedSessions(std::size(cases), 5s));
  const QernSessionRecord challenged = server.sessions().at(2);
  EXPECT_TRUE(challenged.challenged);
  EXPECT_EQ(challenged.challenge, "CHALLENGE-1");
  EXPECT_EQ(challenged.challengeAnswer, "27C259952CC48C1DE5F165FFED277536990819CE");
  // In a challenged login the password does not travel; the record holds only the answer made from
  // it.
  EXPECT_EQ(challenged.loginParam("pass"), "");
  EXPECT_FALSE(server.sessions().at(1).loggedIn);
}

// No challenge is set in the options here, so the server makes one for each login, and two logins
// must not get the same.
TEST_F(QernTestServerTest, RandomChallengesDiffer) {
  QernTestServer server(optionsFor(false));
  server.start();
  for (int i = 0; i < 2; ++i) {
    RawQernClient client(server.port());
    EXPECT_EQ(rawLogin(client, loginParams("anna", "secret", true, false), "auth", "secret"), "");
  }
  ASSERT_TRUE(server.waitForEndedSessions(2, 5s));
  EXPECT_NE(server.sessions()[0].challenge, server.sessions()[1].challenge);
}

// Each fault on a DOWNLOAD of 2,500 bytes in chunks of 1,000, read by the raw client after the command.
struct DownloadFaultCase {
  const char* name;
  QernFault fault;
  // Reads the answer from its first byte, right after the command was sent, and may stop wherever
  // its fault has shown itself.
  std::function<void(RawQernClient&, const std::string& content)> check;
};

// Reads the given number of whole chunks from the first one on: the confirmation 1, a length word
// and the data. Chunk i is compared at i * 1000, so this fits only a server whose chunk size is
// 1000 and a client that has just read the total.
void expectChunks(RawQernClient& client, const std::string& content, int chunks) {
  for (int i = 0; i < chunks; ++i) {
    ASSERT_EQ(client.readByte(), 1);
    const std::uint16_t n = client.readWord();
    EXPECT_EQ(client.readBytes(n), content.substr(static_cast<std::size_t>(i) * 1000, n));
  }
}

class QernTestServerDownloadFault : public QernTestServerTest,
                                    public ::testing::WithParamInterface<DownloadFaultCase> {};

TEST_P(QernTestServerDownloadFault, PlaysIntoTheBytes) {
  QernTestServer server(optionsFor(false));
  const std::string content = sampleContent(2500);
  server.addPackage("core", "1", content);
  server.setChunkSize(1000);
  // The fault is tied to the command's name, so the login and hello in loggedIn pass untouched and
  // it plays on the first DOWNLOAD.
  server.addFault("DOWNLOAD", GetParam().fault);
  server.start();
  auto client = loggedIn(server);
  sendCommand(*client, {"DOWNLOAD", "core", "1"});
  GetParam().check(*client, content);

  // The fault was used once: the next exchange on a new line is clean.
  auto second = loggedIn(server);
  sendCommand(*second, {"DOWNLOAD", "core", "1"});
  ASSERT_EQ(second->readByte(), 1);
  EXPECT_EQ(readDownloadAnswer(*second).content, content);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, QernTestServerDownloadFault,
    ::testing::Values(
        DownloadFaultCase{"WaitsBeforeTheFirstConfirmation", QernFault::waitConfirmations(2),
                          [](RawQernClient& client, const std::string& content) {
                            // The byte 2 tells the client to go on waiting and 1 confirms. Two
                            // waits therefore read as 2, 2, 1, and the answer after them is the
                            // usual one.
                            EXPECT_EQ(client.readByte(), 2);
                            EXPECT_EQ(client.readByte(), 2);
                            EXPECT_EQ(client.readByte(), 1);
                            EXPECT_EQ(readDownloadAnswer(client).content, content);
                          }},
        DownloadFaultCase{"WaitBeforeChunkOne", QernFault::waitConfirmations(1, QernFaultStage::Chunk, 1),
                          [](RawQernClient& client, const std::string& content) {
                            // Chunks count from 0, so chunk 1 is the second. The first comes
                            // untouched, then a wait stands before the confirmation of the next.
                            ASSERT_EQ(client.readByte(), 1);
                            EXPECT_EQ(client.readString(), "2500");
                            expectChunks(client, content, 1);
                            EXPECT_EQ(client.readByte(), 2);
                            EXPECT_EQ(client.readByte(), 1);
                            EXPECT_EQ(client.readWord(), 1000);
                          }},
        DownloadFaultCase{
            "ServerErrorInsteadOfTheConfirmation", QernFault::serverError("3:No such package"),
            [](RawQernClient& client, const std::string&) { expectServerError(client, "3:No such package"); }},
        DownloadFaultCase{"WrongByteBeforeChunkTwo", QernFault::wrongConfirmation(7, QernFaultStage::Chunk, 2),
                          [](RawQernClient& client, const std::string& content) {
                            ASSERT_EQ(client.readByte(), 1);
                            EXPECT_EQ(client.readString(), "2500");
                            // Chunks 0 and 1 pass; the wrong byte stands where chunk 2, the last
                            // 500 bytes, would be confirmed.
                            expectChunks(client, content, 2);
                            EXPECT_EQ(client.readByte(), 7);
                          }},
        DownloadFaultCase{"ServerErrorAfterTheDigest", QernFault::serverError("4:Disk", QernFaultStage::Final),
                          [](RawQernClient& client, const std::string& content) {
                            ASSERT_EQ(client.readByte(), 1);
                            EXPECT_EQ(client.readString(), "2500");
                            // 2,500 bytes make chunks of 1000, 1000 and 500. An empty chunk ends
                            // them, then come the 20 bytes of the SHA-1 digest, and the error
                            // stands where the final confirmation would be.
                            expectChunks(client, content, 3);
                            EXPECT_EQ(client.readByte(), 1);
                            EXPECT_EQ(client.readWord(), 0);
                            EXPECT_EQ(client.readBytes(20), rawSha1(content));
                            expectServerError(client, "4:Disk");
                          }},
        DownloadFaultCase{"WrongDigest", QernFault::wrongDigest(),
                          [](RawQernClient& client, const std::string& content) {
                            ASSERT_EQ(client.readByte(), 1);
                            const RawDownload answer = readDownloadAnswer(client);
                            EXPECT_EQ(answer.content, content);
                            // The content is right and the final confirmation still says 1, so a
                            // client notices this fault only by comparing the digest itself.
                            EXPECT_NE(answer.digest, rawSha1(content));
                            EXPECT_EQ(answer.finalConfirmation, 1);
                          }},
        DownloadFaultCase{"LineDroppedInChunkOne", QernFault::dropMidChunk(1),
                          [](RawQernClient& client, const std::string& content) {
                            ASSERT_EQ(client.readByte(), 1);
                            EXPECT_EQ(client.readString(), "2500");
                            expectChunks(client, content, 1);
                            // The header of the second chunk arrives whole and promises 1000
                            // bytes; the line ends before they are all there.
                            EXPECT_EQ(client.readByte(), 1);
                            EXPECT_EQ(client.readWord(), 1000);
                            EXPECT_THROW(client.readBytes(1000), std::runtime_error);
                          }},
        DownloadFaultCase{"DripsAWaitAndAByte", QernFault::drip(1ms),
                          [](RawQernClient& client, const std::string& content) {
                            ASSERT_EQ(client.readByte(), 1);
                            EXPECT_EQ(client.readString(), "2500");
                            // Each data byte is a chunk of its own with a wait in front: 2, 1, the
                            // length 1, one byte. Three rounds show the pattern, and the rest of
                            // the 2,500 is left unread.
                            for (std::size_t i = 0; i < 3; ++i) {
                              EXPECT_EQ(client.readByte(), 2);
                              EXPECT_EQ(client.readByte(), 1);
                              ASSERT_EQ(client.readWord(), 1);
                              EXPECT_EQ(client.readBytes(1), content.substr(i, 1));
                            }
                          }},
        DownloadFaultCase{"LineClosedWithoutAnswer", QernFault::closeLine(),
                          [](RawQernClient& client, const std::string&) { EXPECT_TRUE(client.serverClosed()); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The line here has both TLS and blocks, so the drop has to cut through those layers too, and the
// server must record the fault as the reason for the end.
TEST_F(QernTestServerTest, DroppedLineIsRecordedAsTheFaultsEnd) {
  QernTestServer server(optionsFor(true));
  server.addPackage("core", "1", sampleContent(5000));
  server.setChunkSize(1000);
  server.addFault("DOWNLOAD", QernFault::dropMidChunk(0));
  server.start();
  auto client = loggedIn(server, true);
  sendCommand(*client, {"DOWNLOAD", "core", "1"});
  // The confirmation and the size still come through; only the first chunk is hit.
  EXPECT_EQ(client->readByte(), 1);
  EXPECT_EQ(client->readString(), "5000");
  EXPECT_THROW(readDownloadAnswer(*client), std::runtime_error);  // the block itself is cut
  ASSERT_TRUE(server.waitForEndedSessions(1, 5s));
  // Only a part of the reason is compared, so the text around it is free to change.
  EXPECT_NE(server.sessions()[0].endReason.find("dropped in the middle of chunk 0"), std::string::npos);
}

TEST_F(QernTestServerTest, SlowPeerWaitsBetweenFrames) {
  QernTestServer server(optionsFor(false));
  server.addPackage("core", "1", sampleContent(2500));
  server.setChunkSize(1000);
  server.addFault("DOWNLOAD", QernFault::slowPeer(40ms));
  server.start();
  auto client = loggedIn(server);
  // The clock starts after the login, whose frames are not part of the six.
  const auto started = std::chrono::steady_clock::now();
  sendCommand(*client, {"DOWNLOAD", "core", "1"});
  ASSERT_EQ(client->readByte(), 1);
  // Reading the answer to its end is needed for the timing, as each pause comes before a frame.
  EXPECT_EQ(readDownloadAnswer(*client).content.size(), 2500u);
  // Size, three chunks, the empty chunk and the final confirmation: six frames, each after a pause.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 6 * 40ms);
}

// Without a list the command is refused. With one, two faults are put on a single request to show
// that they work together.
TEST_F(QernTestServerTest, VersionListFaults) {
  QernTestServer server(optionsFor(false));
  server.start();
  {
    auto client = loggedIn(server);
    client->string("getVersionsXML");
    expectServerError(*client, "3:This server has no version list");
  }
  // The list is set while the server runs and holds for requests that come later.
  server.setVersionsXml(sampleContent(3000));
  server.addFault("getVersionsXML", QernFault::waitConfirmations(3));
  server.addFault("getVersionsXML", QernFault::dropMidChunk(0));
  auto client = loggedIn(server);
  client->string("getVersionsXML");
  // Both faults play on this one request: three waits and the confirmation from the first, then
  // the cut inside the long string from the second.
  EXPECT_EQ(client->readBytes(4), std::string("\2\2\2\1"));
  EXPECT_THROW(client->readLongString(), std::runtime_error);
}

TEST_F(QernTestServerTest, LoginFaults) {
  // Started before the other server, because the redirect needs its port.
  QernTestServer second(optionsFor(false));
  second.start();
  QernTestServer first(optionsFor(false));
  first.start();

  // A fault on the login is added under the step's constant, not under a command's name. The three
  // below are each added just before the login that uses them up.
  first.addFault(kQernLoginStep, QernFault::redirect("127.0.0.1", second.port(), "OTHER"));
  {
    RawQernClient client(first.port());
    // The redirect comes as the login's answer, in the form ">host:port:database". The raw client
    // does not follow it, so the case connects to the second server itself.
    EXPECT_EQ(rawLogin(client, loginParams("anna", "secret", false, false), "auth"),
              ">127.0.0.1:" + std::to_string(second.port()) + ":OTHER");
  }
  {
    RawQernClient client(second.port());
    EXPECT_EQ(rawLogin(client, loginParams("anna", "secret", false, false), "auth"), "");
  }
  first.addFault(kQernLoginStep, QernFault::loginAnswer("9:Account locked"));
  {
    RawQernClient client(first.port());
    EXPECT_EQ(rawLogin(client, loginParams("anna", "secret", false, false), "auth"), "9:Account locked");
    client.string("QUIT");
    // A refused login leaves the line open for QUIT, which the record below also shows as a proper
    // end.
    EXPECT_TRUE(client.serverClosed());
  }
  first.addFault(kQernLoginStep, QernFault::httpReply());
  {
    RawQernClient client(first.port());
    const std::string answer = rawLogin(client, loginParams("anna", "secret", false, false), "auth");
    // The raw client takes the first byte of the reply, "H", for a string's length byte. Its code
    // is 72, so the answer is the 72 bytes after it and starts with "TTP/".
    EXPECT_EQ(answer.substr(0, 4), "TTP/");
    EXPECT_EQ(answer.size(), 72u);
  }
  ASSERT_TRUE(first.waitForEndedSessions(3, 5s));
  EXPECT_FALSE(first.sessions()[0].loggedIn);
  EXPECT_TRUE(first.sessions()[1].quit);
}

TEST_F(QernTestServerTest, FileDownloadAndResume) {
  QernTestServer server(optionsFor(false));
  const std::string content = sampleContent(3000);
  // The name holds backslashes, and the client asks for it by the same spelling.
  server.addFile("2008\\12\\31\\report.doc", content);
  server.start();
  auto client = loggedIn(server);

  sendCommand(*client, {"DOWNLOADFILE", "2008\\12\\31\\report.doc"});
  ASSERT_EQ(client->readByte(), 1);
  EXPECT_EQ(readDownloadAnswer(*client).content, content);

  // A resume sends the name, the number of bytes the client already has and the upper-case hex
  // SHA-1 of those bytes, which lets the server compare them with the start of its own file.
  sendCommand(*client,
              {"RESUMEDOWNLOAD", "2008\\12\\31\\report.doc", "1000", upperHex(rawSha1(content.substr(0, 1000)))});
  ASSERT_EQ(client->readByte(), 1);
  const RawDownload rest = readDownloadAnswer(*client);
  // Total, content and digest all describe the rest alone: 3000 - 1000 = 2000 bytes.
  EXPECT_EQ(rest.total, "2000");
  EXPECT_EQ(rest.content, content.substr(1000));
  EXPECT_EQ(rest.digest, rawSha1(content.substr(1000)));  // only the bytes of this answer

  // The offset is valid but the digest belongs to other bytes, so the server sends no data that
  // would be joined to a wrong start.
  sendCommand(*client, {"RESUMEDOWNLOAD", "2008\\12\\31\\report.doc", "1000", upperHex(rawSha1("something else"))});
  expectServerError(*client, "4:The partial file of 2008\\12\\31\\report.doc differs from the server's file");

  // The line still serves commands after the error above; these refusals do not end the session.
  sendCommand(*client, {"DOWNLOADFILE", "missing.doc"});
  expectServerError(*client, "3:No file missing.doc");
}

TEST_F(QernTestServerTest, FilesFolderServesOnlyInsideIt) {
  const std::filesystem::path root = makeTempFolder();
  std::filesystem::create_directories(root / "files");
  auto write = [](const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  };
  write(root / "files" / "core-5.1.vduf", "package bytes");
  write(root / "files" / "notes.txt", "notes");
  // This file really exists next to the served folder, so the refusals below cannot come from a
  // missing file.
  write(root / "secret.txt", "outside");
  QernTestServerOptions options = optionsFor(false);
  options.filesFolder = root / "files";
  QernTestServer server(options);
  server.start();
  auto client = loggedIn(server);

  // A package is found in the folder by its name and version: "core" and "5.1" lead to
  // core-5.1.vduf.
  sendCommand(*client, {"DOWNLOAD", "core", "5.1"});
  ASSERT_EQ(client->readByte(), 1);
  EXPECT_EQ(readDownloadAnswer(*client).content, "package bytes");
  // A backslash must count as a separator as well, or the third name would pass for a plain file
  // name.
  for (const char* name : {"notes.txt", "../secret.txt", "..\\secret.txt", "/etc/hostname"}) {
    sendCommand(*client, {"DOWNLOADFILE", name});
    const bool inside = std::string(name) == "notes.txt";
    ASSERT_EQ(client->readByte(), inside ? 1 : 0) << name;
    if (inside) {
      EXPECT_EQ(readDownloadAnswer(*client).content, "notes");
    } else {
      // The text is the one a missing file gets, so the answer does not show whether something
      // lies outside the folder.
      EXPECT_EQ(client->readString(), std::string("3:No file ") + name);
    }
  }
}

// The rule goes by the parts of the name. "x/../a.txt" would end inside the folder and is still
// refused for its ".." part, while "a..b.txt" passes because its dots are within a file name. A
// name that is empty, starts with a separator or has a drive letter is refused too.
TEST(QernServerPaths, PathInsideRefusesEscapes) {
  const std::filesystem::path folder = "/srv/files";
  struct Case {
    const char* name;
    const char* expected;  // nullptr: refused
  };
  const Case cases[] = {
      {"a.txt", "/srv/files/a.txt"},     {"2008\\12\\a.doc", "/srv/files/2008/12/a.doc"},
      {"x/../a.txt", nullptr},           {"..", nullptr},
      {"/etc/passwd", nullptr},          {"\\etc\\passwd", nullptr},
      {"C:\\windows", nullptr},          {"", nullptr},
      {"a..b.txt", "/srv/files/a..b.txt"},
  };
  for (const Case& c : cases) {
    const auto path = pathInside(folder, c.name);
    if (c.expected == nullptr) {
      EXPECT_FALSE(path.has_value()) << c.name;
    } else {
      // With value_or a name refused by mistake shows up as an empty path in the comparison
      // instead of an exception.
      EXPECT_EQ(path.value_or(""), std::filesystem::path(c.expected)) << c.name;
    }
  }
}

// The client's side of an upload from the offset: chunks of at most 700 bytes, the empty chunk, the digest.
void sendUpload(RawQernClient& client, const std::string& data, std::size_t offset, bool rightDigest = true) {
  // For 2000 bytes the pieces are 700, 700 and 600; from offset 300 they are 700, 700 and 300. An
  // offset at the end sends no pieces, only the empty chunk and the digest.
  for (std::size_t at = offset; at < data.size(); at += 700) {
    const std::string piece = data.substr(at, 700);
    client.byte(1);
    client.word(static_cast<std::uint16_t>(piece.size()));
    client.bytes(piece);
  }
  client.byte(1);
  client.word(0);
  // The digest covers the bytes sent in this upload, from the offset on, not the whole file.
  client.bytes(rightDigest ? rawSha1(data.substr(offset)) : rawSha1("other"));
}

TEST_F(QernTestServerTest, UploadsFreshResumedAndRefused) {
  const std::filesystem::path uploads = makeTempFolder();
  QernTestServerOptions options = optionsFor(false);
  options.uploadFolder = uploads;
  QernTestServer server(options);
  server.start();
  const std::string data = sampleContent(2000);
  auto client = loggedIn(server);

  // The size is sent as text. The answer 1 asks for the file from its start.
  sendCommand(*client, {"UPLOADFILE", "in/new.doc", "2000"});
  ASSERT_EQ(client->readByte(), 1);
  sendUpload(*client, data, 0);
  EXPECT_EQ(client->readByte(), 1);
  // The upload is checked in the server's memory and on disk, where the subfolder "in" did not
  // exist before.
  EXPECT_EQ(server.uploadedFile("in/new.doc"), data);
  std::ifstream written(uploads / "in" / "new.doc", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), data);

  // Gives the server the first 300 bytes, as if an earlier upload had broken off there.
  server.setPartialUpload("part.doc", data.substr(0, 300));
  sendCommand(*client, {"UPLOADFILE", "part.doc", "2000"});
  // Here 2 does not mean waiting: it says that a part exists, and its size and digest follow so
  // that the client can check it against its own file.
  ASSERT_EQ(client->readByte(), 2);
  EXPECT_EQ(client->readString(), "300");
  EXPECT_EQ(client->readString(), upperHex(rawSha1(data.substr(0, 300))));
  // The client answers with the offset it goes on from, and the server confirms before the data is
  // sent.
  client->string("300");
  ASSERT_EQ(client->readByte(), 1);
  sendUpload(*client, data, 300);
  EXPECT_EQ(client->readByte(), 1);
  EXPECT_EQ(server.uploadedFile("part.doc"), data);
  // Once the upload is complete the part is gone, so a later upload of this name is not offered a
  // resume.
  EXPECT_FALSE(server.partialUpload("part.doc").has_value());

  sendCommand(*client, {"UPLOADFILE", "bad.doc", "2000"});
  ASSERT_EQ(client->readByte(), 1);
  sendUpload(*client, data, 0, false);
  // The wrong digest is found only after all the data has come; the file is then dropped, not kept
  // under its name.
  expectServerError(*client, "4:The server received a different file than the client");
  EXPECT_FALSE(server.uploadedFile("bad.doc").has_value());

  // The name is refused before any data is asked for, so the client must not send the ten bytes it
  // announced.
  sendCommand(*client, {"UPLOADFILE", "../escape.doc", "10"});
  expectServerError(*client, "4:Invalid file name ../escape.doc");
}

TEST_F(QernTestServerTest, BrokenUploadKeepsItsPartForAResume) {
  QernTestServer server(optionsFor(false));
  server.start();
  const std::string data = sampleContent(2000);
  {
    auto client = loggedIn(server);
    sendCommand(*client, {"UPLOADFILE", "doc", "2000"});
    ASSERT_EQ(client->readByte(), 1);
    client->byte(1);
    client->word(700);
    client->bytes(data.substr(0, 700));
    // The second chunk announces 700 bytes and brings 100; the client's end at the close of the
    // scope then breaks the line.
    client->byte(1);
    client->word(700);
    client->bytes(data.substr(700, 100));  // the line breaks in the second chunk
    client->flush();
  }
  ASSERT_TRUE(server.waitForEndedSessions(1, 5s));
  // Only whole chunks are kept: 700 bytes, not the 800 that were sent. A resume therefore starts
  // at a chunk's end.
  EXPECT_EQ(server.partialUpload("doc"), data.substr(0, 700));
}

TEST_F(QernTestServerTest, DatabaseList) {
  QernTestServerOptions options = optionsFor(false);
  options.databaseList = {"FIRST", "", "THIRD"};
  QernTestServer server(options);
  server.start();
  RawQernClient client(server.port());
  client.string("module");
  // The list is asked for in place of a login: names and values in pairs, with an empty string as
  // the end, and no user or password.
  client.string("QUICKLISTDB");
  client.string("application");
  client.string("VendaloreInstall");
  client.string("");
  // One byte comes before the names and must be taken off the line; its value is not checked.
  client.readByte();
  std::vector<std::string> names;
  // The loop compares with kNul and not with the empty string, or it would stop at the second
  // entry.
  for (std::string name = client.readString(); name != kNul; name = client.readString()) names.push_back(name);
  EXPECT_EQ(names, options.databaseList);  // an empty name is an entry; the NUL string ends the list
}

TEST_F(QernTestServerTest, CommandsTheServerCannotServe) {
  QernTestServer server(optionsFor(false));
  server.start();
  {
    auto client = loggedIn(server);
    client->string("SHUTDOWNDB");
    expectServerError(*client, "1:Unknown command SHUTDOWNDB");
    // Unlike the refusals with 3 and 4, an unknown command ends the session: the server cannot
    // tell how many arguments follow it, so it could not find the next command.
    EXPECT_TRUE(client->serverClosed());
  }
  {
    RawQernClient client(server.port());
    EXPECT_NE(rawLogin(client, loginParams("anna", "wrong", false, false), "auth"), "");
    client.string("getVersionsXML");
    // After a refused login a command gets no error text; the line just closes.
    EXPECT_TRUE(client.serverClosed());
  }
}

TEST_F(QernTestServerTest, PortsFollowTheParityRule) {
  for (const bool tls : {false, true}) {
    QernTestServer server(optionsFor(tls));
    server.start();
    // TLS servers take odd ports and plain ones even ports.
    EXPECT_EQ(server.port() % 2, tls ? 1 : 0);
    EXPECT_NE(server.port(), 7111);
  }
  // Finds an even port that the system could give, then frees it, so that the refusals below come
  // from the parity and not from a port in use.
  QernTestServer probe(optionsFor(false));
  probe.start();
  const std::uint16_t even = probe.port();
  probe.stop();
  QernTestServerOptions options = optionsFor(true);
  options.port = even;
  EXPECT_THROW(QernTestServer(options).start(), EQernTestServerError);
  options = optionsFor(false);
  // An even port is at most 65,534, so adding one cannot overflow.
  options.port = static_cast<std::uint16_t>(even + 1);
  EXPECT_THROW(QernTestServer(options).start(), EQernTestServerError);
  // With tls on, the odd port is now right, so the missing key is the ground left for the refusal.
  options.tls = true;
  options.keyFile.clear();
  EXPECT_THROW(QernTestServer(options).start(), EQernTestServerError);
}

// The client is logged in and sends nothing, so the server's session is waiting for a command.
// stop must break that wait and finish the session itself.
TEST_F(QernTestServerTest, StopEndsOpenLines) {
  QernTestServer server(optionsFor(true));
  server.start();
  auto client = loggedIn(server);
  const auto started = std::chrono::steady_clock::now();
  server.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "not after the idle time-out";
  EXPECT_TRUE(client->serverClosed());
  EXPECT_FALSE(server.running());
  // Read without waiting: when stop returns, the sessions have already ended and their records are
  // complete.
  EXPECT_TRUE(server.sessions().at(0).ended);
}

}  // namespace
}  // namespace vd::test

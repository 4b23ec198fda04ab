// The file-transfer client against the loopback test server: downloads and uploads with their SHA-1 check,
// resumes after a line cut at a random place, partial files that cannot be resumed, digest mismatches tried
// again a bounded number of times, cancelling, files of 2 GiB and more, and the mapping of server names to
// dated folders that never leads out of the transfer folder.
#include "qern/src/QERNFileTransfer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>
#include <iterator>
#include <random>

#include "lib/common/vdScriptedQuestions.h"
#include "platform/CodePage.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNMessageDigests.h"
#include "qern/src/QERNSocketConnector.h"
#include "qern/src/QERNTexts.h"
#include "qern/src/QERNValues.h"
#include "qern/src/QERNVersions.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSandbox.h"
#include "tools/qernserver/QernTestServer.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using test::QernFault;
using test::QernTestServer;
using test::QernTestServerOptions;

constexpr const char* kTransferUser = "anna";
constexpr const char* kTransferPassword = "s3cret-Pa55";

using vd::test::readFile;

// Creates the parent folders first and replaces any earlier content.
void writeFileWithFolders(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Upper case matches the form in which the client sends its digests and getFileSHA1 returns them.
std::string sha1Hex(std::string_view bytes) {
  TSHA1 digest;
  digest.TransformString(bytes);
  digest.Complete();
  std::string hex = digest.GetDigestHex();
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

// A seed printed with every failure, so that a failing random case can be run again.
unsigned testSeed() {
  // Drawn once per program run, so every test and its printed trace use the same number.
  static const unsigned seed = std::random_device{}();
  return seed;
}

// Draws one number for each byte, so the content depends on how often the generator was used
// before as well as on the seed.
std::string seededRandomBytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

int stateOf(const TQERNFileTransfer& transfer) { return transfer.state.load(); }

// Returns the matches themselves, not a number, so that callers can ask for emptiness or for a
// count.
std::vector<std::string> commandsNamed(const QernTestServer& server, std::string_view name) {
  std::vector<std::string> found;
  for (const auto& command : server.commandNames()) {
    if (command == name) found.push_back(command);
  }
  return found;
}

// Puts a real client and pool against a test server on the loopback address, with all files in a
// sandbox of its own.
class FileTransferTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { QERNInit("Vendalore"); }

  void SetUp() override {
    sandbox_ = std::make_unique<test::TestSandbox>();
    questions_ = std::make_shared<TScriptedQuestionHandler>();
    // Settles the question about a newer version in advance, so that connecting does not depend on
    // a user.
    questions_->answer(kQuestionNewerVersion, mrNo);
    questionScope_ = std::make_unique<TQuestionHandlerScope>(questions_);
    QernTestServerOptions options;
    options.users = {{kTransferUser, kTransferPassword}};
    server_ = std::make_unique<QernTestServer>(options);
    server_->start();
    pool_ = std::make_unique<TQERNConnectorPool>();
    // The port is known only after start(), so the server has to be running before the pool is set
    // up.
    pool_->setConnection(kTransferUser, kTransferPassword, "DB", QernTestServer::host(),
                         std::to_string(server_->port()), new TQERNConnectorSBSocket(nullptr), false);
    folder_ = sandbox_->root() / "transfers";
    // Seeding for each test makes its random values independent of which tests ran before.
    random_.seed(testSeed());
  }

  void TearDown() override {
    // The pool goes first, while the server it is connected to still exists, and the sandbox last,
    // after everything that may hold files in it.
    pool_.reset();
    server_.reset();
    questionScope_.reset();
    sandbox_.reset();
  }

  // Only prepares the object; nothing is sent before run(). The local name goes through the same
  // mapping from server names that the mapping tests check.
  std::unique_ptr<TQERNFileTransfer> downloadOf(const std::string& serverName) {
    auto transfer = std::make_unique<TQERNFileTransfer>(pool_.get());
    transfer->serverName = serverName;
    transfer->localName = TQERNFileTransfer::serverNameToLocalPath(folder_, serverName).u16string();
    return transfer;
  }

  // An upload is a download object with the direction switched. localName is then the copy in the
  // transfer folder and originalFileName the user's own file.
  std::unique_ptr<TQERNFileTransfer> uploadOf(const std::string& serverName, const fs::path& userFile) {
    auto transfer = downloadOf(serverName);
    transfer->uploader = true;
    transfer->originalFileName = userFile.u16string();
    return transfer;
  }

  static fs::path localOf(const TQERNFileTransfer& transfer) { return fs::path(transfer.localName); }
  static fs::path tempOf(const TQERNFileTransfer& transfer) { return fs::path(transfer.tempFileName); }

  std::unique_ptr<test::TestSandbox> sandbox_;
  std::shared_ptr<TScriptedQuestionHandler> questions_;
  std::unique_ptr<TQuestionHandlerScope> questionScope_;
  std::unique_ptr<QernTestServer> server_;
  std::unique_ptr<TQERNConnectorPool> pool_;
  fs::path folder_;
  std::mt19937 random_;
};

// ---- Downloads ------------------------------------------------------------------------------------------

TEST_F(FileTransferTest, DownloadEndsWithTheServersBytesAndReportsProgressOncePerPercent) {
  SCOPED_TRACE("seed " + std::to_string(testSeed()));
  // Between 300000 and 399999 bytes, enough for many progress steps.
  const std::string content = seededRandomBytes(random_, 300000 + random_() % 100000);
  server_->addFile("20081231report.doc", content);
  auto transfer = downloadOf("20081231report.doc");
  std::vector<std::int64_t> positions;
  std::int64_t moved = 0;
  transfer->OnProgress = [&](TQERNFileTransfer* sender, std::int64_t p, std::int64_t delta, std::int64_t total) {
    EXPECT_EQ(sender, transfer.get());
    EXPECT_EQ(total, static_cast<std::int64_t>(content.size()));
    positions.push_back(p);
    // Adding up the deltas shows whether any bytes were reported twice or left out.
    moved += delta;
  };

  ASSERT_TRUE(transfer->run());

  EXPECT_EQ(localOf(*transfer), folder_ / "2008" / "12" / "31" / "report.doc");
  EXPECT_EQ(getFileSHA1(localOf(*transfer)), sha1Hex(content));
  // The partial file has become the local file, so none may remain.
  EXPECT_FALSE(fs::exists(tempOf(*transfer)));
  EXPECT_EQ(stateOf(*transfer), ftsFinished);
  EXPECT_FALSE(transfer->running);
  EXPECT_EQ(transfer->totalSize.load(), static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(moved, static_cast<std::int64_t>(content.size()));
  // A report comes at most once per whole percent, however many chunks arrive.
  EXPECT_LE(positions.size(), 100u);
  EXPECT_EQ(positions.back(), static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(server_->sessions().front().connectionKind, "fileTransfer");
}

TEST_F(FileTransferTest, ExistingLocalFileEndsAtOnceWithoutAskingAndTheObjectRunsTheNextRequest) {
  server_->addFile("a.txt", "server bytes");
  server_->addFile("b.txt", "second file");
  auto transfer = downloadOf("a.txt");
  // The content differs from the server's on purpose, so a download that overwrote it would show.
  writeFileWithFolders(localOf(*transfer), "already here");

  ASSERT_TRUE(transfer->run());
  EXPECT_EQ(stateOf(*transfer), ftsFinished);
  EXPECT_FALSE(transfer->running);
  EXPECT_EQ(readFile(localOf(*transfer)), "already here");
  // An existing file is accepted on its presence alone, without a command to the server.
  EXPECT_TRUE(commandsNamed(*server_, "DOWNLOADFILE").empty());

  // Reuses the object with the finished state still set; run() must start afresh and not take the
  // old result for the new file.
  transfer->serverName = "b.txt";
  transfer->localName = TQERNFileTransfer::serverNameToLocalPath(folder_, "b.txt").u16string();
  ASSERT_TRUE(transfer->run());
  EXPECT_EQ(readFile(localOf(*transfer)), "second file");
}

TEST_F(FileTransferTest, DownloadCutAtARandomPlaceResumesAndCoversOnlyTheRestWithItsDigest) {
  SCOPED_TRACE("seed " + std::to_string(testSeed()));
  // A chunk has 1000 to 20999 bytes and the line is cut in chunk 1 to 8.
  const std::size_t chunk = 1000 + random_() % 20000;
  const int cutChunk = 1 + static_cast<int>(random_() % 8);
  // At least two whole chunks lie beyond the cut, so the file can never be complete by then. With
  // chunks of 1000 and cut 3 it has 5000 bytes or more, and 3000 of them are kept.
  const std::string content = seededRandomBytes(random_, chunk * (cutChunk + 2) + random_() % chunk);
  server_->setChunkSize(chunk);
  server_->addFile("docs\\plan.pdf", content);
  server_->addFault("DOWNLOADFILE", QernFault::dropMidChunk(cutChunk));
  auto transfer = downloadOf("docs\\plan.pdf");

  EXPECT_THROW(transfer->run(), QERNConnectException);
  EXPECT_EQ(stateOf(*transfer), ftsFailed);
  const std::string partial = readFile(tempOf(*transfer));
  // Only whole chunks are written; the part of the chunk that was cut is not in the file.
  ASSERT_EQ(partial.size(), chunk * cutChunk);
  EXPECT_EQ(partial, content.substr(0, partial.size()));
  EXPECT_FALSE(fs::exists(localOf(*transfer)));

  ASSERT_TRUE(transfer->run());
  EXPECT_EQ(getFileSHA1(localOf(*transfer)), sha1Hex(content));
  EXPECT_EQ(stateOf(*transfer), ftsFinished);
  EXPECT_FALSE(fs::exists(tempOf(*transfer)));
  const auto sessions = server_->sessions();
  const auto& resume = sessions.back().commands.front();
  ASSERT_EQ(resume.name, "RESUMEDOWNLOAD");
  // The client sends the length of its partial file as the offset, and the digest of those bytes
  // lets the server check that both have the same beginning.
  EXPECT_EQ(resume.arguments.at(1), std::to_string(partial.size()));
  EXPECT_EQ(resume.arguments.at(2), sha1Hex(partial));
}

// A partial file that cannot be resumed is replaced by a whole download instead of failing every later try.
TEST_F(FileTransferTest, PartialFileThatCannotBeResumedIsDownloadedAfresh) {
  // Each case plants a partial file and lists the commands the client should send to recover from
  // it.
  struct Case {
    const char* why;
    std::string partial;
    bool serverResumes;
    std::vector<std::string> commands;
  };
  const std::string content(70000, 'r');
  const std::vector<Case> cases{
      {"a server without resume", content.substr(0, 5000), false, {"DOWNLOADFILE"}},
      {"an empty partial file", "", true, {"DOWNLOADFILE"}},
      {"a partial file the server does not recognise", "other bytes", true, {"RESUMEDOWNLOAD", "DOWNLOADFILE"}},
      {"a partial file longer than the server's file", content + "more", true, {"RESUMEDOWNLOAD", "DOWNLOADFILE"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string name = "case" + std::to_string(++n) + ".bin";
    server_->addFile(name, content);
    // "0" makes the server announce itself as one that cannot resume, so the client must not even
    // try.
    server_->setHelloParam("subversion", c.serverResumes ? "1" : "0");
    auto transfer = downloadOf(name);
    // Built by hand from the local name and the ending, because the file has to be there before
    // the first run.
    writeFileWithFolders(localOf(*transfer).u16string() + kQERNTransferTempEnding, c.partial);
    // The server's log covers all cases, so only the commands after this point belong to the
    // current one.
    const std::size_t before = server_->commandNames().size();

    ASSERT_TRUE(transfer->run());

    EXPECT_EQ(readFile(localOf(*transfer)), content);
    EXPECT_EQ(stateOf(*transfer), ftsFinished);
    const auto all = server_->commandNames();
    std::vector<std::string> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    // The farewell is not part of what is compared.
    std::erase(sent, "QUIT");
    EXPECT_EQ(sent, c.commands);
  }
}

TEST_F(FileTransferTest, DigestMismatchIsTriedAgainABoundedNumberOfTimes) {
  const std::string content(50000, 'd');
  server_->addFile("ok-at-last.bin", content);
  // Every attempt but the last gets a wrong digest, so success shows that the full number of
  // attempts is used.
  server_->addFault("DOWNLOADFILE", QernFault::wrongDigest(), kQERNTransferDigestAttempts - 1);
  auto recovering = downloadOf("ok-at-last.bin");
  ASSERT_TRUE(recovering->run());
  EXPECT_EQ(readFile(localOf(*recovering)), content);
  EXPECT_EQ(commandsNamed(*server_, "DOWNLOADFILE").size(), static_cast<std::size_t>(kQERNTransferDigestAttempts));

  server_->clearFaults();
  server_->addFile("never.bin", content);
  server_->addFault("DOWNLOADFILE", QernFault::wrongDigest(), test::kQernFaultAlways);
  auto failing = downloadOf("never.bin");
  // The successful half already left its commands in the log; the difference counts this download
  // alone.
  const std::size_t before = commandsNamed(*server_, "DOWNLOADFILE").size();
  try {
    failing->run();
    FAIL() << "a download whose digest never matches must fail";
  } catch (const QERNException& error) {
    EXPECT_STREQ(error.what(), SQERNTransferDigestDifferent);
  }
  EXPECT_EQ(stateOf(*failing), ftsFailed);
  // Bytes whose digest never matched must not appear under the final name.
  EXPECT_FALSE(fs::exists(localOf(*failing)));
  EXPECT_EQ(commandsNamed(*server_, "DOWNLOADFILE").size() - before,
            static_cast<std::size_t>(kQERNTransferDigestAttempts));
}

TEST_F(FileTransferTest, CancelledDownloadSendsQuitAfterTheChunkAndKeepsThePartialFile) {
  // 400000 bytes in chunks of 4096 make about 98 chunks, so a cancel after the first progress
  // report comes long before the end.
  server_->setChunkSize(4096);
  server_->addFile("big.bin", std::string(400000, 'c'));
  auto transfer = downloadOf("big.bin");
  transfer->OnProgress = [&](TQERNFileTransfer* sender, std::int64_t p, std::int64_t, std::int64_t) {
    // Cancels from inside the callback, that is, in the middle of run() on the same thread.
    if (p > 0) sender->cancel();
  };

  // Cancelling is not an error: run() returns true and only the state tells it from a finished
  // transfer.
  EXPECT_TRUE(transfer->run());

  EXPECT_EQ(stateOf(*transfer), ftsCancelled);
  EXPECT_FALSE(transfer->running);
  EXPECT_FALSE(fs::exists(localOf(*transfer)));
  const auto partial = fs::file_size(tempOf(*transfer));
  // What has arrived is kept for a later resume.
  EXPECT_GT(partial, 0u);
  EXPECT_LT(partial, 400000u);
  // The line is given up: the server, still sending, loses it.
  EXPECT_TRUE(server_->waitForEndedSessions(1, std::chrono::seconds(60)));
}

TEST_F(FileTransferTest, FilesOf2GiBAndMoreAreRefusedWithAClearError) {
  // Sparse files: the size is there without the bytes.
  const fs::path serverFiles = sandbox_->root() / "server-files";
  fs::create_directories(serverFiles);
  { std::ofstream created(serverFiles / "huge.iso"); }
  // Exactly 2 GiB, 2147483648 bytes. The wide type is needed because shifting an int by 31 would
  // not fit.
  fs::resize_file(serverFiles / "huge.iso", std::uintmax_t{1} << 31);
  QernTestServerOptions options;
  options.users = {{kTransferUser, kTransferPassword}};
  options.filesFolder = serverFiles;
  // This server serves files from a folder on disk, so the one from SetUp is replaced, and the
  // pool after it, because the port changes.
  server_ = std::make_unique<QernTestServer>(options);
  server_->start();
  pool_ = std::make_unique<TQERNConnectorPool>();
  pool_->setConnection(kTransferUser, kTransferPassword, "DB", QernTestServer::host(), std::to_string(server_->port()),
                       new TQERNConnectorSBSocket(nullptr), false);

  auto download = downloadOf("huge.iso");
  try {
    download->run();
    FAIL() << "a download of 2 GiB must be refused";
  } catch (const QERNException& error) {
    // The message names the file, so the user can tell which transfer was refused.
    EXPECT_EQ(std::string(error.what()), formatQERNText(SQERNTransferTooLarge, {"huge.iso"}));
  }
  EXPECT_EQ(stateOf(*download), ftsFailed);
  EXPECT_FALSE(fs::exists(localOf(*download)));

  const fs::path userFile = sandbox_->root() / "user" / "huge.iso";
  fs::create_directories(userFile.parent_path());
  { std::ofstream created(userFile); }
  fs::resize_file(userFile, std::uintmax_t{1} << 31);
  auto upload = uploadOf("in\\huge.iso", userFile);
  upload->localName = userFile.u16string();  // no copy into the transfer folder
  EXPECT_THROW(upload->run(), QERNException);
  EXPECT_EQ(stateOf(*upload), ftsFailed);
  // The size is checked before the upload command goes out.
  EXPECT_TRUE(commandsNamed(*server_, "UPLOADFILE").empty());
}

// ---- Uploads --------------------------------------------------------------------------------------------

TEST_F(FileTransferTest, UploadCopiesTheUsersFileIntoTheTransferFolderAndSendsIt) {
  SCOPED_TRACE("seed " + std::to_string(testSeed()));
  const std::string content = seededRandomBytes(random_, 100000 + random_() % 100000);
  const fs::path userFile = sandbox_->root() / "user" / "offer.xlsx";
  writeFileWithFolders(userFile, content);
  auto transfer = uploadOf("20240102offer.xlsx", userFile);
  // Refers to the user's own file: it is deleted after success, while the copy in the transfer
  // folder stays.
  transfer->deleteOnFinish = true;
  std::int64_t moved = 0;
  transfer->OnProgress = [&](TQERNFileTransfer*, std::int64_t, std::int64_t delta, std::int64_t) { moved += delta; };

  ASSERT_TRUE(transfer->run());

  EXPECT_EQ(stateOf(*transfer), ftsFinished);
  // A missing upload becomes an empty string, whose digest differs, so the check fails without
  // reading an empty optional.
  EXPECT_EQ(sha1Hex(server_->uploadedFile("20240102offer.xlsx").value_or("")), sha1Hex(content));
  EXPECT_EQ(getFileSHA1(localOf(*transfer)), sha1Hex(content));
  EXPECT_FALSE(fs::exists(userFile));
  EXPECT_EQ(moved, static_cast<std::int64_t>(content.size()));
}

TEST_F(FileTransferTest, UploadCutAtARandomPlaceResumesFromWhatTheServerKept) {
  SCOPED_TRACE("seed " + std::to_string(testSeed()));
  // At least six chunks of 16384 bytes, while the cut comes in chunk 1 to 5, so some of the file
  // is always left to send.
  const std::string content = seededRandomBytes(random_, 16384 * 6 + random_() % 16384);
  const fs::path userFile = sandbox_->root() / "user" / "scan.tif";
  writeFileWithFolders(userFile, content);
  server_->addFault("UPLOADFILE", QernFault::dropMidChunk(1 + static_cast<int>(random_() % 5)));
  auto transfer = uploadOf("scan.tif", userFile);

  // Any exception will do, as the broken line may show up while sending or while reading.
  EXPECT_ANY_THROW(transfer->run());
  const std::string kept = server_->partialUpload("scan.tif").value_or("");
  ASSERT_GT(kept.size(), 0u);
  ASSERT_LT(kept.size(), content.size());

  ASSERT_TRUE(transfer->run());
  EXPECT_EQ(sha1Hex(server_->uploadedFile("scan.tif").value_or("")), sha1Hex(content));
  // The second run opens a new session, and its first command ends with the offset, which must
  // equal what the server kept.
  EXPECT_EQ(server_->sessions().back().commands.front().arguments.back(), std::to_string(kept.size()));
}

TEST_F(FileTransferTest, UploadResumesAtTheServersOffsetAndRestartsWhenItIsTheWholeFile) {
  SCOPED_TRACE("seed " + std::to_string(testSeed()));
  const std::string content = seededRandomBytes(random_, 60000);
  const fs::path userFile = sandbox_->root() / "user" / "memo.txt";
  writeFileWithFolders(userFile, content);
  // One random offset inside the file and one equal to its size, 60000.
  for (const std::size_t offset : {static_cast<std::size_t>(1 + random_() % 59999), content.size()}) {
    SCOPED_TRACE("server kept " + std::to_string(offset));
    server_->setPartialUpload("memo.txt", content.substr(0, offset));
    auto transfer = uploadOf("memo.txt", userFile);
    ASSERT_TRUE(transfer->run());
    EXPECT_EQ(sha1Hex(server_->uploadedFile("memo.txt").value_or("")), sha1Hex(content));
    const std::string sentOffset = server_->sessions().back().commands.front().arguments.back();
    // With the whole file already on the server there is nothing left to append, so the client
    // starts again at 0; any smaller offset is used as it is.
    EXPECT_EQ(sentOffset, offset == content.size() ? "0" : std::to_string(offset));
  }
}

TEST_F(FileTransferTest, EmptyFileUploadsAsOneEmptyChunkAndEndsAsEmpty) {
  const fs::path userFile = sandbox_->root() / "user" / "empty.txt";
  writeFileWithFolders(userFile, "");
  auto transfer = uploadOf("empty.txt", userFile);
  ASSERT_TRUE(transfer->run());
  // An empty file has its own end state, apart from the usual finished one.
  EXPECT_EQ(stateOf(*transfer), ftsFinishedEmpty);
  // Comparing with an optional tells an uploaded empty file from one that never arrived.
  EXPECT_EQ(server_->uploadedFile("empty.txt"), std::optional<std::string>(""));
}

TEST_F(FileTransferTest, UploadDigestMismatchIsTriedAgainThenFails) {
  const fs::path userFile = sandbox_->root() / "user" / "a.doc";
  writeFileWithFolders(userFile, std::string(30000, 'u'));
  server_->addFault("UPLOADFILE", QernFault::wrongDigest(), kQERNTransferDigestAttempts - 1);
  auto recovering = uploadOf("a.doc", userFile);
  ASSERT_TRUE(recovering->run());
  EXPECT_TRUE(server_->uploadedFile("a.doc").has_value());

  server_->addFault("UPLOADFILE", QernFault::wrongDigest(), test::kQernFaultAlways);
  auto failing = uploadOf("b.doc", userFile);
  // For uploads the server finds the mismatch, so the error arrives as a server exception.
  EXPECT_THROW(failing->run(), QERNServerException);
  EXPECT_EQ(stateOf(*failing), ftsFailed);
  EXPECT_FALSE(server_->uploadedFile("b.doc").has_value());
  // The first upload used all its attempts, the last one successfully, and the second used them
  // all in vain.
  EXPECT_EQ(commandsNamed(*server_, "UPLOADFILE").size(), 2u * kQERNTransferDigestAttempts);
}

TEST_F(FileTransferTest, CancelledUploadStopsAfterTheChunkAndStoresNothing) {
  const fs::path userFile = sandbox_->root() / "user" / "long.avi";
  writeFileWithFolders(userFile, std::string(16384 * 20, 'v'));
  auto transfer = uploadOf("long.avi", userFile);
  int chunks = 0;
  transfer->OnProgress = [&](TQERNFileTransfer* sender, std::int64_t p, std::int64_t, std::int64_t) {
    // Acts on the first chunk only, with 20 chunks in the file.
    if (p > 0 && ++chunks == 1) sender->cancel();
  };
  EXPECT_TRUE(transfer->run());
  EXPECT_EQ(stateOf(*transfer), ftsCancelled);
  EXPECT_FALSE(transfer->running);
  EXPECT_LT(transfer->position.load(), 16384 * 20);
  // The server must not take the part it received for a complete file.
  EXPECT_FALSE(server_->uploadedFile("long.avi").has_value());
}

TEST_F(FileTransferTest, RunRefusesWhileRunningAndRaisesWhenNoLineCanBeHad) {
  server_->addFile("a.txt", "bytes");
  auto transfer = downloadOf("a.txt");
  // Set by hand to imitate a run in progress. The second call is refused with false, before it
  // opens a session.
  transfer->running = true;
  EXPECT_FALSE(transfer->run());
  EXPECT_TRUE(server_->sessions().empty());

  transfer->running = false;
  server_->stop();
  // With the server stopped no line can be opened, and that is reported as an exception, unlike
  // the refusal above.
  EXPECT_THROW(transfer->run(), QERNConnectException);
  EXPECT_FALSE(fs::exists(localOf(*transfer)));
}

// Destroying the pool during a transfer must end the run but not free the transfer object, which
// belongs to the test.
TEST_F(FileTransferTest, PoolGoingAwayStopsARunningTransferAndLeavesItToItsOwner) {
  server_->setChunkSize(1024);
  server_->addFile("slow.bin", std::string(1024 * 400, 's'));
  // Slows the server so that the transfer is still under way when the pool goes.
  server_->addFault("DOWNLOADFILE", QernFault::slowPeer(std::chrono::milliseconds(5)));
  auto transfer = downloadOf("slow.bin");
  std::promise<void> moving;
  std::atomic<bool> told{false};
  transfer->OnProgress = [&](TQERNFileTransfer*, std::int64_t p, std::int64_t, std::int64_t) {
    // Setting a promise twice throws, so only the first report may do it.
    if (p > 0 && !told.exchange(true)) moving.set_value();
  };
  std::thread worker([&] {
    // An exception that left the thread function would end the whole program.
    try {
      transfer->run();
    } catch (const std::exception&) {
      // The line went with the pool.
    }
  });
  // The pool may go only once bytes are moving; earlier, the test would hit the connect instead.
  ASSERT_EQ(moving.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  pool_.reset();
  // After the join no other thread uses the transfer, so its state can be checked and the object
  // freed.
  worker.join();
  // Still ours to free: the pool did not free it under its thread (AddressSanitizer would see it).
  EXPECT_NE(stateOf(*transfer), ftsFinished);
  EXPECT_FALSE(fs::exists(localOf(*transfer)));
  transfer.reset();
}

TEST_F(FileTransferTest, UploadOfAMissingFileFails) {
  auto transfer = uploadOf("x.doc", sandbox_->root() / "user" / "missing.doc");
  try {
    transfer->run();
    FAIL() << "uploading a missing file must fail";
  } catch (const QERNException& error) {
    EXPECT_STREQ(error.what(), SQERNFileDoesNotExist);
  }
  // The missing file is noticed before the server is told of an upload.
  EXPECT_TRUE(commandsNamed(*server_, "UPLOADFILE").empty());
}

// ---- Free routines and progress -------------------------------------------------------------------------

TEST(FileTransferNames, ServerNamesBecomeDatedFolders) {
  // Eight leading digits split into four, two and two, and six into four and two; five, as in
  // "12345abc", stay together as one folder. Digits after a folder, as in "docs", are split as
  // well.
  const std::vector<std::pair<std::string, std::u16string>> cases{
      {"report.doc", u"report.doc"},
      {"12345abc", u"12345\\abc"},
      {"12345678", u"1234\\56\\78"},  // the last character never counts as a leading digit
      {"1234567", u"1234\\56\\7"},
      {"20081231report.doc", u"2008\\12\\31\\report.doc"},
      {"200812report.doc", u"2008\\12\\report.doc"},
      {"docs\\20081231a.txt", u"docs\\2008\\12\\31\\a.txt"},
      {"00000000|mail|in.eml", u"0000\\00\\00\\\\mail\\in.eml"},
      {"1|x", u"1\\|x"},  // "|" stays outside the 0000\00\ form
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(TQERNFileTransfer::serverNameToPath(name), expected) << name;
  }
  // serverNameToPath returns backslashes; the local form turns them into real folders below the
  // given one.
  EXPECT_EQ(TQERNFileTransfer::serverNameToLocalPath("/t", "20081231report.doc"), fs::path("/t/2008/12/31/report.doc"));
}

TEST(FileTransferNames, NamesThatWouldLeaveTheTransferFolderAreRefused) {
  for (const char* name : {"", "..\\x.doc", "a/../../x.doc", "/etc/passwd", "\\\\server\\share\\x", "C:\\x.doc",
                           "c:x.doc", "20081231..\\..\\x", "00000000|..|..|..|x", "docs\\. .\\x", "...\\x",
                           "12345678/../../../x"}) {
    // Both functions are checked, so neither can be called as a way round the rule.
    EXPECT_THROW(TQERNFileTransfer::serverNameToPath(name), QERNException) << name;
    EXPECT_THROW(TQERNFileTransfer::serverNameToLocalPath("/t", name), QERNException) << name;
  }
}

// Names that pass for relative paths but name no file below the folder, or hold what no file name may.
TEST(FileTransferNames, NamesOfNoFileAndBadCharactersAreRefused) {
  using namespace std::string_literals;
  struct Case {
    std::string name;
    const char* why;
  };
  const Case refused[] = {
      {".", "the folder itself"},
      {"./", "the folder itself"},
      {".\\", "the folder itself"},
      {"./.", "the folder itself"},
      {". ", "the folder itself as Windows reads it"},
      {" ", "a blank name"},
      {"docs/", "a folder"},
      {"docs\\.", "a folder"},
      {"00000000|", "the dated folder of the 0000\\00 form"},
      {"..\0x"s, "a NUL: the system would see \"..\""},
      {"x\0.doc"s, "a NUL"},
      {"a\tb.doc", "a control character"},
      {"a\x1f.doc", "a control character"},
      {"docs\n\\x.doc", "a control character in a folder"},
      {encodeQERNWide(u"a\xD800.doc"), "a lone high surrogate in the wide form"},
      {encodeQERNWide(u"a\xDC00.doc"), "a lone low surrogate"},
      {encodeQERNWide(u"\xDE00\xD83D.doc"), "a pair the wrong way round"},
      {encodeQERNWide(u"a.doc\xD83D"), "a high surrogate at the end"},
  };
  for (const Case& c : refused) {
    // Tries each name with both functions, 0 for the relative path and 1 for the local one.
    for (int local = 0; local < 2; ++local) {
      try {
        if (local == 0) {
          TQERNFileTransfer::serverNameToPath(c.name);
        } else {
          TQERNFileTransfer::serverNameToLocalPath("/t", c.name);
        }
        ADD_FAILURE() << c.why << " passed";
      } catch (const QERNException& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("Invalid file name from the server")) << c.why;
      } catch (const std::exception& error) {
        // Another exception type counts as a failure: the name must be refused by the check itself
        // and not by the file system or a conversion later on.
        ADD_FAILURE() << c.why << ": " << error.what();
      }
    }
  }
  try {
    TQERNFileTransfer::serverNameToPath("..\0x"s);
  } catch (const QERNException& error) {
    // The NUL appears as "?" in the message, so the text is not cut short at that point. The loop
    // above has already shown that this name throws.
    EXPECT_STREQ(error.what(), "Invalid file name from the server: ..?x");
  }
  // Names close to the refused ones that must pass: dots inside a name, a "." folder in the
  // middle, which disappears, and a proper surrogate pair.
  const std::pair<std::string, fs::path> accepted[] = {
      {".hidden", "/t/.hidden"},
      {"a..b", "/t/a..b"},
      {"docs/./x.doc", "/t/docs/x.doc"},
      {encodeQERNWide(u"\U0001F600.doc"), fs::path(u"/t/\U0001F600.doc")},
      {encodeQERNWide(u"caf\u00e9.doc"), fs::path(u"/t/caf\u00e9.doc")},
  };
  for (const auto& [name, expected] : accepted) {
    EXPECT_EQ(TQERNFileTransfer::serverNameToLocalPath("/t", name), expected) << expected;
  }
}

TEST(FileTransferDigests, FileSha1OfTheWholeFileOrItsFirstBytes) {
  test::TestSandbox sandbox;
  const fs::path file = sandbox.root() / "f.bin";
  std::string content(200000, '\0');
  // The pattern repeats every 256 bytes and needs no random seed.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  writeFileWithFolders(file, content);
  EXPECT_EQ(getFileSHA1(file), sha1Hex(content));
  EXPECT_EQ(getFileSHA1(file, 70000), sha1Hex(content.substr(0, 70000)));
  // A limit of 0 means no bytes, not the whole file.
  EXPECT_EQ(getFileSHA1(file, 0), sha1Hex(""));
  // A limit beyond the end of the file is harmless: reading stops after the 200000 bytes there
  // are.
  EXPECT_EQ(getFileSHA1(file, 1 << 30), sha1Hex(content));
  // A missing file gives an empty string and no exception, so callers have to test for it.
  EXPECT_EQ(getFileSHA1(sandbox.root() / "missing"), "");
  EXPECT_TRUE(checkLocalExistence());
}

TEST(FileTransferState, ProgressFiresPerWholePercentWithoutOverflowAndFinishStateDecides) {
  TQERNFileTransfer transfer(nullptr);
  std::vector<std::int64_t> deltas;
  transfer.OnProgress = [&](TQERNFileTransfer*, std::int64_t, std::int64_t delta, std::int64_t) {
    deltas.push_back(delta);
  };
  // The largest allowed size puts the percent calculation under the greatest strain.
  transfer.totalSize = kQERNMaxTransferSize;
  // One two-hundredth is half a percent, so nothing is reported yet.
  transfer.setProgress(kQERNMaxTransferSize / 200);  // below one percent
  EXPECT_TRUE(deltas.empty());
  transfer.setProgress(kQERNMaxTransferSize / 2);
  transfer.setProgress(kQERNMaxTransferSize);
  // The first delta is the full half: the earlier half percent was held back and is included, so
  // the deltas still add up to the total.
  EXPECT_EQ(deltas,
            (std::vector<std::int64_t>{kQERNMaxTransferSize / 2, kQERNMaxTransferSize - kQERNMaxTransferSize / 2}));
  EXPECT_EQ(transfer.percent, 100);

  struct Case {
    std::uint8_t before;
    std::string error;
    std::int64_t total;
    std::uint8_t after;
  };
  // A running transfer ends by its error text first and then by its size; states that are already
  // cancelled or failed are not overwritten.
  for (const Case& c : std::vector<Case>{{ftsRunning, "", 10, ftsFinished},
                                          {ftsRunning, "", 0, ftsFinishedEmpty},
                                          {ftsRunning, "broken", 10, ftsFailed},
                                          {ftsCancelled, "", 10, ftsCancelled},
                                          {ftsFailed, "", 10, ftsFailed}}) {
    transfer.state = c.before;
    transfer.errorText = c.error;
    transfer.totalSize = c.total;
    transfer.running = true;
    transfer.finishState(true);
    EXPECT_EQ(stateOf(transfer), c.after);
    // The flag is cleared whatever the outcome, or the object could never run again.
    EXPECT_FALSE(transfer.running);
  }
}

TEST(FileTransferList, TransfersLeaveTheListWhenDestroyedAndTheRestAreFreedAtTheEnd) {
  auto* kept = new TQERNFileTransfer(nullptr);
  auto* gone = new TQERNFileTransfer(nullptr);
  QERNFileTransfererList().add(kept);
  QERNFileTransfererList().add(gone);
  // Adding the same transfer twice keeps one entry; otherwise a dangling pointer could stay behind
  // after the delete.
  QERNFileTransfererList().add(gone);
  EXPECT_EQ(QERNFileTransfererList().count(), 2);
  // The destructor takes the transfer off the list, so the final cleanup does not free it a second
  // time.
  delete gone;
  EXPECT_EQ(QERNFileTransfererList().count(), 1);
  EXPECT_TRUE(QERNFileTransfererList().contains(kept));
  // Deletes what is still listed, so kept must not be deleted here as well.
  freeQERNFileTransfers();
  EXPECT_EQ(QERNFileTransfererList().count(), 0);
}

}  // namespace
}  // namespace vd

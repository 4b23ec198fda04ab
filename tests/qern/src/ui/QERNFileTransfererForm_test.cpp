// The file-transfer manager window: its parts and what they show for the queue, the file-type icons, the
// framework's window class and instance, and a download through the window against the loopback server.
#include "qern/src/ui/QERNFileTransfererForm.h"

#include <QAction>
#include <QApplication>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "lib/common/ui/vdQtDispatcher.h"
#include "lib/common/vdScriptedQuestions.h"
#include "qern/src/QERNConnectorPool.h"
#include "qern/src/QERNFileTransfer.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNSocketConnector.h"
#include "qern/src/QERNVersions.h"
#include "tests/support/TestSandbox.h"
#include "tools/qernserver/QernTestServer.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

// Drives the window and its transfer queue with a real connection pool in a sandbox: first without
// a connection, setting request states by hand, then with downloads from a local server. form()
// makes the window on first use, so a test can set the pool's connection before Initialize hands
// the pool to the window. The newer-version question is answered No by script, so that no connect
// waits for a person. Download tests wait until the queue is empty and then compare the SHA-1 of
// the stored files with that of the generated bytes.
class FileTransfererFormTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    installQtDispatcher();
    QERNInit("Vendalore");
  }
  void SetUp() override {
    questions_->answer(kQuestionNewerVersion, mrNo);
    scope_ = std::make_unique<TQuestionHandlerScope>(questions_);
    pool_ = std::make_unique<TQERNConnectorPool>();
  }
  void TearDown() override {
    // The window was given the pool as a raw pointer, so it goes first. The question handler is
    // still in place here and answers anything asked while the two close.
    form_.reset();
    pool_.reset();
  }
  TQERNFileTransfererForm& form() {
    if (!form_) {
      form_ = std::make_unique<TQERNFileTransfererForm>();
      form_->Initialize(pool_.get(), nullptr);
    }
    return *form_;
  }

  // Declared first and so destroyed last, after the members that may still use its folders.
  test::TestSandbox sandbox_;
  std::shared_ptr<TScriptedQuestionHandler> questions_ = std::make_shared<TScriptedQuestionHandler>();
  std::unique_ptr<TQuestionHandlerScope> scope_;
  std::unique_ptr<TQERNConnectorPool> pool_;
  std::unique_ptr<TQERNFileTransfererForm> form_;
};

// The pool has no connection here, so nothing starts by itself and the states written into the
// requests stay as the test set them.
TEST_F(FileTransfererFormTest, ShowsTheQueueInItsParts) {
  TQERNFileTransfererForm& window = form();
  EXPECT_EQ(window.windowTitle(), "File Transfer Manager");
  EXPECT_EQ(window.cancelAction()->toolTip(), "Cancel selected file transfer");
  EXPECT_EQ(window.cancelAllAction()->toolTip(), "Cancel all file transfers");
  EXPECT_EQ(window.list()->model()->rowCount(), 0);
  EXPECT_FALSE(window.cancelAllAction()->isVisible());

  // Offline, background downloads wait; the list shows at most a hundred of them.
  for (int i = 0; i < 101; ++i) {
    ASSERT_NE(window.queue().queueRequest("", "f" + std::to_string(i) + ".txt", false, "", false, false, "sync", u""),
              nullptr);
  }
  EXPECT_EQ(window.list()->model()->rowCount(), 100);
  // The limit of a hundred cuts only the list; the status texts count the whole queue. 101 is the
  // smallest number that shows the difference.
  EXPECT_EQ(window.statusText(0), "Transfers: 101");
  EXPECT_EQ(window.statusText(1), "Speed: None");
  EXPECT_EQ(window.statusText(2), "Downloads: 101");
  EXPECT_EQ(window.statusText(3), "Uploads: 0");
  EXPECT_EQ(window.list()->model()->index(0, 0).data().toString(), "f0.txt");

  // The toolbar follows the selected request.
  struct Case {
    std::uint8_t state;
    const char* errorText;
    bool pause, restore, retry;
  } cases[] = {
      {ftrsWaiting, "", true, false, false},
      {ftrsPaused, "", false, false, true},
      {ftrsFailed, "", false, false, true},
      {ftrsFailed, "no such file", false, true, false},
  };
  TQERNFileTransferRequest* first = window.queue().requests()[0];
  // The loop below and the single cancel at the end act on the selected row, so the first request
  // has to be selected before them.
  window.list()->setCurrentIndex(window.list()->model()->index(0, 0));
  for (const Case& c : cases) {
    first->state = c.state;
    first->errorText = c.errorText;
    // The fields were written directly, which the window does not notice; this call makes it read
    // them again.
    window.transfersChanged();
    SCOPED_TRACE(int(c.state));
    EXPECT_EQ(window.pauseAction()->isVisible(), c.pause);
    EXPECT_EQ(window.restoreAction()->isVisible(), c.restore);
    EXPECT_EQ(window.retryAction()->isVisible(), c.retry);
    EXPECT_TRUE(window.cancelAction()->isVisible());
    EXPECT_TRUE(window.cancelAllAction()->isVisible());
  }

  // Rows paint with a progress bar, and a transfer that stopped on an error with its status in red.
  window.show();
  // 400 of 1000 gives a bar that is partly filled, neither empty nor full.
  first->total = 1000;
  first->position = 400;
  TQERNFileTransferRequest* second = window.queue().requests()[1];
  second->state = ftrsFailed;
  second->transferState = ftsConnectionLost;
  second->statusText = "File delivery failed due to loss of internet connection";
  window.progressChanged();
  // Grabbing renders the window into a picture, which runs the painting of the rows. Only the
  // existence of the picture is checked, not its colours.
  EXPECT_FALSE(window.grab().isNull());

  // Cancel All removes the waiting (and failed) requests; a paused one stays paused. The empty window hides.
  first->state = ftrsPaused;
  first->errorText.clear();
  window.cancelAllAction()->trigger();
  ASSERT_EQ(window.list()->model()->rowCount(), 1);
  first->state = ftrsWaiting;
  window.cancelAction()->trigger();
  EXPECT_EQ(window.list()->model()->rowCount(), 0);
  // Tells something only because the window was shown above; one that was never shown would pass
  // too.
  EXPECT_FALSE(window.isVisible());
}

TEST_F(FileTransfererFormTest, FileTypeIconsAreCachedPerExtension) {
  TQERNFileTransfererForm& window = form();
  // The index for overlay 0 is the base of its extension, and the overlay number is added to it.
  // The checks compare with this base, so they do not depend on the order in which icons were
  // loaded.
  const int txt = window.getImageIndex(u"a.txt", 0);
  EXPECT_EQ(window.getImageIndex(u"B.TXT", 0), txt);
  // A copy number after the extension does not make a new type.
  EXPECT_EQ(window.getImageIndex(u"c.txt (2)", 0), txt);
  EXPECT_EQ(window.getImageIndex(u"a.txt", 3), txt + 3);
  EXPECT_EQ(window.getImageIndex(u"noextension", 2), 2);  // the generic icon with its overlay
  // A dot with nothing after it counts as no extension and gets the generic icon, at 0.
  EXPECT_EQ(window.getImageIndex(u"odd.", 0), 0);
  EXPECT_FALSE(window.fileIcon(0).isNull());
  EXPECT_FALSE(window.fileIcon(txt + 5).isNull());
}

TEST_F(FileTransfererFormTest, TheFrameworkMakesTheWindowThroughItsClass) {
  // Holds only while no earlier test has left a class registered, which is why the last line of
  // this test empties it again.
  EXPECT_FALSE(QERNFileTransfererFormClass());
  registerQERNFileTransfererForm();
  ASSERT_TRUE(QERNFileTransfererFormClass());
  // The first call returns the registered class, the second makes a window from it; the caller
  // owns the result.
  std::unique_ptr<TQERNFileTransfererFormAbstract> window(QERNFileTransfererFormClass()());
  EXPECT_EQ(QERNFileTransfererFormInstance(), window.get());
  window->Initialize(pool_.get(), nullptr);
  EXPECT_FALSE(window->hasFileLocaly("missing.doc", -1));
  // Destroying the window must also clear the global instance, or later users would get a dangling
  // pointer.
  window.reset();
  EXPECT_EQ(QERNFileTransfererFormInstance(), nullptr);
  setQERNFileTransfererFormClass({});
}

TEST_F(FileTransfererFormTest, ADownloadThroughTheWindowArrivesWhole) {
  test::QernTestServerOptions options;
  options.users = {{"anna", "pw-anna-1"}};
  options.chunkSize = 4096;
  test::QernTestServer server(options);
  server.start();
  // A fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 random(20261214);
  // Not a multiple of the chunk size: 73 × 4096 = 299008 leaves 992 bytes, so the end of the file
  // is tested with a short rest.
  std::string bytes(300000, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  server.addFile("20261214report.doc", bytes);
  pool_->setConnection("anna", "pw-anna-1", "DB", test::QernTestServer::host(), std::to_string(server.port()),
                       new TQERNConnectorSBSocket(nullptr), false);

  TQERNFileTransfererForm& window = form();
  std::vector<fs::path> opened;
  // Stands in for opening the document: it notes the path and reports the file as handled.
  window.queue().OnOpenFile = [&](const fs::path& file, const std::string&, bool& handled, const fs::path&) {
    opened.push_back(file);
    handled = true;
  };
  TQERNFileTransferRequest* request =
      window.queue().queueRequest("5", "20261214report.doc", false, "", false, false, "open", u"Report.doc");
  ASSERT_NE(request, nullptr);
  // Already running on return, although no client was connected beforehand; the "sync" requests of
  // the next test need one.
  EXPECT_EQ(request->state, ftrsRunning);
  // The eight leading digits of the server's name become three folder levels, and the rest is the
  // file name.
  const fs::path stored = window.queue().homeFolder() / "2026" / "12" / "14" / "report.doc";
  // The wait keeps the event loop running, and a finished request leaves the queue, so `request`
  // must not be used after this. On a timeout the error text of the first one left is printed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.queue().requests().empty(); }, 60000))
      << (window.queue().requests().empty() ? "" : window.queue().requests()[0]->errorText);
  ASSERT_EQ(opened.size(), 1u);
  // The opened copy has the name given as the last argument of queueRequest, while the stored one
  // keeps the server's; both are compared below.
  EXPECT_EQ(opened[0].filename(), "Report.doc");
  // The server's bytes, written here, are the measure of both copies.
  const fs::path sent = sandbox_.root() / "sent.bin";
  // The temporary stream is closed at the end of this statement, so the file is complete before it
  // is hashed.
  std::ofstream(sent, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const std::string expected = getFileSHA1(sent);
  // SHA-1 in hex has 40 digits. Without this check, two empty results would compare as equal.
  ASSERT_EQ(expected.size(), 40u);
  EXPECT_EQ(getFileSHA1(stored), expected);
  EXPECT_EQ(getFileSHA1(opened[0]), expected);
  EXPECT_FALSE(fs::exists(pool_->storesFolder() / "transfers.vdf"));
}

// Eleven is one more than may run at once, so the last request has to wait for a free place.
TEST_F(FileTransfererFormTest, ElevenBackgroundDownloadsRunTenAtOnceAndAllArrive) {
  test::QernTestServerOptions options;
  options.users = {{"anna", "pw-anna-1"}};
  test::QernTestServer server(options);
  server.start();
  std::mt19937 random(11);
  std::vector<std::string> contents;
  for (int i = 0; i < 11; ++i) {
    // Sizes run from 20000 to 30000 bytes, each different, so files mixed up with one another
    // would be noticed.
    std::string bytes(20000 + 1000 * i, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    server.addFile("f" + std::to_string(i) + ".bin", bytes);
    contents.push_back(std::move(bytes));
  }
  pool_->setConnection("anna", "pw-anna-1", "DB", test::QernTestServer::host(), std::to_string(server.port()),
                       new TQERNConnectorSBSocket(nullptr), false);
  // The pool is online while one of its clients is connected.
  auto online = std::make_unique<TQERNClient>("main", pool_.get(), true, false);
  ASSERT_TRUE(pool_->hasConnectedClient());

  TQERNFileTransfererForm& window = form();
  for (int i = 0; i < 11; ++i) {
    ASSERT_NE(window.queue().queueRequest("", "f" + std::to_string(i) + ".bin", false, "", false, false, "sync", u""),
              nullptr);
  }
  // Read before the event loop runs again; the check relies on none of the ten having given up its
  // place yet.
  EXPECT_EQ(window.queue().runningCount(), 10);
  EXPECT_EQ(window.queue().requests().back()->state, ftrsWaiting);
  // The queue can empty only if the eleventh request was started too, once a place became free.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.queue().requests().empty(); }, 120000));
  EXPECT_EQ(window.queue().runningCount(), 0);
  const fs::path sent = sandbox_.root() / "sent.bin";
  for (int i = 0; i < 11; ++i) {
    // Each round overwrites the same file, so the hash covers only the bytes of file i. These
    // names have no leading digits and are stored directly in the home folder.
    std::ofstream(sent, std::ios::binary | std::ios::trunc)
        .write(contents[i].data(), static_cast<std::streamsize>(contents[i].size()));
    EXPECT_EQ(getFileSHA1(window.queue().homeFolder() / ("f" + std::to_string(i) + ".bin")), getFileSHA1(sent)) << i;
  }
  online.reset();
}

}  // namespace
}  // namespace vd

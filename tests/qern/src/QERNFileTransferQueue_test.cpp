/*
 * Drives the transfer queue through its public calls and checks the request list, the counts and
 * the files left behind. Except for one test that lets a real connection hang in its name lookup,
 * the queue tests use a subclass whose runs block until a ticket is released, so a test decides
 * when a transfer ends and how. Runs happen on worker threads, and their results reach the list
 * through work the test pumps from the dispatcher. A test therefore queues, releases, waits for a
 * condition and then asserts. The queue file in the pool's folder carries requests from one queue
 * object to the next within a test.
 */
#include "qern/src/QERNFileTransferQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "lib/common/vdDispatcher.h"
#include "lib/common/vdScriptedQuestions.h"
#include "platform/CodePage.h"
#include "qern/src/QERNConnectorPool.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNFileTransfer.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNLocalQueries.h"
#include "qern/src/QERNNotifications.h"
#include "qern/src/QERNSocketConnector.h"
#include "qern/src/QERNTriggers.h"
#include "tests/qern/src/HeldResolver.h"
#include "tests/qern/src/TestDatabaseOwner.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Stands in for the save dialog: it notes each proposed name and answers with whatever path the
// test put in saveAs, which stays empty unless set.
struct QueueRecordingView : IQERNFileTransferView {
  fs::path askSaveFileName(const std::u16string& proposedName) override {
    proposed.push_back(proposedName);
    return saveAs;
  }
  std::vector<std::u16string> proposed;
  fs::path saveAs;
};

// A queue whose transfers do not touch the network: each run waits until the test lets it go (or it is
// cancelled) and then does what the test says.
class GatedQueue : public TQERNFileTransferQueue {
 public:
  using TQERNFileTransferQueue::TQERNFileTransferQueue;
  // The queue is saved as it stands when it closes: a run still waiting ends without doing its work, so
  // that no download can finish between the close and the save (which would make what is saved depend on
  // timing).
  ~GatedQueue() override {
    {
      std::lock_guard guard(lock);
      // Set under the same lock that waiting runs hold while they test it, so a run cannot miss
      // the change between its check and its wait.
      closing = true;
    }
    changed.notify_all();
    // Must happen in this destructor and not be left to the base class: once this body ends, the
    // mutex, the condition variable and the overrides that the worker threads use are gone.
    shutdown();
  }

  // Lets n waiting runs go on.
  void release(int n) {
    {
      std::lock_guard guard(lock);
      // Tickets add up and are kept until used, so a release may come before the run that takes
      // it. A test that expects many retries can release 1000 at the start.
      tickets += n;
    }
    changed.notify_all();
  }
  // Counts runs that started, including those that end cancelled without ever taking a ticket.
  int runs() const { return started.load(); }

  // Answers poolOnline(). While it is false, background downloads stay waiting, but foreground
  // downloads and uploads start all the same.
  bool online = false;
  // What a released run does; the default finishes the download with a small file.
  std::function<void(TQERNFileTransfer&)> body = [](TQERNFileTransfer& transfer) {
    // The local name may lie in dated subfolders that do not exist yet, and opening the stream
    // would then fail silently.
    fs::create_directories(fs::path(transfer.localName).parent_path());
    std::ofstream(fs::path(transfer.localName), std::ios::binary) << "data";
    // Matches the four bytes just written.
    transfer.totalSize = 4;
    transfer.state = ftsFinished;
  };

 protected:
  bool poolOnline() override { return online; }
  // Replaces the real transfer on the worker thread. What the body throws passes through to the
  // base class, which is how tests reach the queue's handling of server and connection errors.
  void runTransfer(TQERNFileTransfer& transfer) override {
    ++started;
    // The wait wakes every 10 ms because cancelling a request only changes the transfer's state
    // and does not signal this condition variable.
    std::unique_lock guard(lock);
    while (tickets == 0 && transfer.state != ftsCancelled && !closing) changed.wait_for(guard, 10ms);
    // Cancelling and closing win over a ticket that is also there. The ticket is left untouched
    // for another run.
    if (transfer.state == ftsCancelled || closing) return;
    --tickets;
    // The body runs without the lock, so several released transfers can work at the same time and
    // a long body does not block release() or the destructor.
    guard.unlock();
    transfer.state = ftsRunning;
    body(transfer);
  }

 private:
  std::mutex lock;
  std::condition_variable changed;
  int tickets = 0;
  bool closing = false;
  std::atomic<int> started{0};
};

// Gives each test its own sandbox, pool and scripted answers. Queues are locals of the test
// bodies, so they close, and save, while these members still exist.
class FileTransferQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { questions_ = std::make_unique<TQuestionHandlerScope>(scripted); }

  // The new queue loads the queue file it finds in the pool's folder, so calling this again after
  // the first queue is destroyed plays a restart of the program. There is no database owner here.
  std::unique_ptr<GatedQueue> makeQueue() {
    auto queue = std::make_unique<GatedQueue>(view);
    queue->initialize(&pool, nullptr);
    return queue;
  }
  // Runs what the worker threads posted until the condition holds (generous limit).
  bool waitFor(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 30s;
    // The condition is tested before anything is processed, so one that already holds returns at
    // once and leaves posted work pending.
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      vdDispatcher().processPending(10ms);
    }
    return true;
  }
  static int countState(const TQERNFileTransferQueue& queue, std::uint8_t state) {
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const TQERNFileTransferRequest* request : queue.requests()) n += request->state == state;
    return n;
  }

  test::TestSandbox sandbox;  // first: the pool's folders lie in it
  std::shared_ptr<TScriptedQuestionHandler> scripted = std::make_shared<TScriptedQuestionHandler>();
  std::unique_ptr<TQuestionHandlerScope> questions_;
  TQERNConnectorPool pool;
  QueueRecordingView view;
};

// The limit of ten applies to background downloads only; other requests start beyond it.
TEST_F(FileTransferQueueTest, TenBackgroundDownloadsRunAtOnceTheEleventhWaits) {
  auto queue = makeQueue();
  queue->online = true;
  for (int i = 0; i < 11; ++i)
    queue->queueRequest("", "file" + std::to_string(i) + ".doc", false, "", false, false, "sync", u"");
  // "sync" is a background action, so file0 to file9 take the ten places and file10, the eleventh,
  // has to wait.
  EXPECT_EQ(queue->runningCount(), 10);
  EXPECT_EQ(countState(*queue, ftrsRunning), 10);
  ASSERT_EQ(queue->requests().back()->state, ftrsWaiting);
  EXPECT_EQ(queue->requests().back()->serverName, "file10.doc");
  // Waiting downloads count too: ten running and one waiting.
  EXPECT_EQ(queue->downloadCount(), 11);

  // A finished background download hands its thread and transfer to the waiting one.
  queue->release(1);
  // It does not matter which of the ten takes the ticket. One request leaves the list, 11 - 1 =
  // 10, and file10.doc stays last but now runs.
  ASSERT_TRUE(waitFor([&] { return queue->requests().size() == 10; }));
  EXPECT_EQ(queue->runningCount(), 10);
  EXPECT_EQ(countState(*queue, ftrsRunning), 10);
  EXPECT_EQ(queue->requests().back()->serverName, "file10.doc");
  EXPECT_EQ(queue->downloadCount(), 10);

  // An upload, a foreground download and a request put in front start at once all the same.
  fs::path userFile = pool.storesFolder() / "mine.txt";
  std::ofstream(userFile) << "x";
  queue->queueUpload("", "up.txt", "1", "documents", userFile.u16string());
  queue->queueRequest("", "open.doc", false, "", false, false, "open", u"");
  queue->queueRequest("", "front.doc", true, "", false, false, "sync", u"");
  // Ten background downloads plus the upload, the "open" download and the one queued with the
  // front flag make 13. The flag also puts front.doc at the head of the list.
  EXPECT_EQ(queue->runningCount(), 13);
  EXPECT_EQ(queue->requests().front()->serverName, "front.doc");
  EXPECT_EQ(queue->uploadCount(), 1);
}

// When a finished download passes its thread and transfer object to the next request, its own file
// must still be copied out and its listeners told.
TEST_F(FileTransferQueueTest, AFinishedDownloadThatHandsOnItsThreadIsStillDelivered) {
  struct Listener : IQERNFileTransferListener {
    void transferFinished(const std::string& serverName, bool isDownload) override {
      // Counting instead of setting a flag lets the check below catch a download reported twice as
      // well as one never reported.
      if (isDownload) ++told[serverName];
    }
    std::map<std::string, int> told;
  } listener;
  auto queue = makeQueue();
  queue->addListener(&listener);
  queue->online = true;
  const fs::path target = pool.storesFolder() / "delivered";
  // The folder exists before the requests name it, and each file is expected inside it under its
  // original name.
  fs::create_directories(target);
  for (int i = 0; i < 11; ++i) {
    const std::string name = "s" + std::to_string(i) + ".doc";
    queue->queueRequest("", name, false, target.string(), false, false, "savetodisk", platform::toWide(name));
  }
  ASSERT_EQ(queue->runningCount(), 10);
  // Ten tickets serve the running downloads and the eleventh stays until the waiting request has
  // taken over a thread.
  queue->release(11);
  // Both conditions are needed, because the last request leaving the list does not by itself prove
  // that no run is still counted.
  ASSERT_TRUE(waitFor([&] { return queue->requests().empty() && queue->runningCount() == 0; }));
  for (int i = 0; i < 11; ++i) {
    const std::string name = "s" + std::to_string(i) + ".doc";
    EXPECT_TRUE(fs::exists(target / name)) << name;
    EXPECT_EQ(listener.told[name], 1) << name;
  }
}

// Going online is not enough to start a waiting download; the next timer tick does it.
TEST_F(FileTransferQueueTest, OfflineBackgroundDownloadsWaitForTheTimer) {
  auto queue = makeQueue();
  TQERNFileTransferRequest* request = queue->queueRequest("", "a.doc", false, "", false, false, "store", u"");
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->state, ftrsWaiting);
  EXPECT_EQ(queue->runningCount(), 0);
  // A waiting request keeps the timer on, since nothing else would look at it again.
  EXPECT_TRUE(queue->timerEnabled());
  // A tick while offline must leave the request as it is.
  queue->timerTick();
  EXPECT_EQ(request->state, ftrsWaiting);
  queue->online = true;
  queue->timerTick();
  EXPECT_EQ(request->state, ftrsRunning);
  queue->release(1);
  ASSERT_TRUE(waitFor([&] { return queue->requests().empty(); }));
  EXPECT_EQ(queue->runningCount(), 0);
  // After "store" the request goes but the file stays in the transfer folder.
  EXPECT_TRUE(fs::exists(queue->homeFolder() / "a.doc"));
}

// A name that would climb out of the transfer folder yields nullptr and adds no request.
// "sub/../../x", for example, goes down one folder and up two.
TEST_F(FileTransferQueueTest, ServerNamesStayInTheTransferFolder) {
  auto queue = makeQueue();
  for (const char* name : {"../escape.doc", "000000/../../escape.doc", "/etc/passwd", "sub/../../x"}) {
    EXPECT_EQ(queue->queueRequest("", name, false, "", false, false, "sync", u""), nullptr) << name;
  }
  EXPECT_TRUE(queue->requests().empty());
  TQERNFileTransferRequest* dated = queue->queueRequest("", "20081231report.doc", false, "", false, false, "sync", u"");
  ASSERT_NE(dated, nullptr);
  // The eight leading digits become year, month and day folders: 20081231 turns into 2008/12/31,
  // and the rest is the file name.
  EXPECT_EQ(fs::path(dated->localName), queue->homeFolder() / "2008" / "12" / "31" / "report.doc");
}

// Builds one request in each state, waiting, running, paused and failed, plus a running upload,
// closes the queue and expects a second queue to show the same entries in the same order and
// states.
TEST_F(FileTransferQueueTest, TheQueueSurvivesARestartInTheSameStates) {
  std::vector<TQERNTransferQueueEntry> before;
  std::vector<std::uint8_t> states;
  {
    auto queue = makeQueue();
    queue->queueRequest("1", "waiting.doc", false, "", false, false, "sync", u"Waiting.doc");
    queue->queueRequest("2", "running.doc", false, "/tmp", false, false, "open", u"Running.doc");
    TQERNFileTransferRequest* paused = queue->queueRequest("3", "paused.doc", false, "", false, false, "sync", u"");
    // Paused while still waiting: a "sync" download does not start offline.
    queue->pause(paused);
    TQERNFileTransferRequest* failed = queue->queueRequest("4", "failed.doc", false, "", false, false, "save", u"");
    ASSERT_TRUE(waitFor([&] { return failed->state == ftrsRunning; }));
    // Changing the body here is in time because both foreground runs still wait for a ticket, and
    // the body is read only after one is taken.
    queue->body = [](TQERNFileTransfer&) { throw QERNServerException("file not found"); };
    queue->release(1);  // running.doc or failed.doc: whichever runs first fails
    ASSERT_TRUE(waitFor([&] { return countState(*queue, ftrsFailed) == 1; }));
    fs::path upload = pool.storesFolder() / "upload-source.txt";
    std::ofstream(upload) << "abc";
    queue->queueUpload("5", "upload.txt", "9", "documents", upload.u16string());
    // The foreground download that did not fail and the upload. Both stay at the gate, so the
    // snapshot below cannot change under the test.
    ASSERT_TRUE(waitFor([&] { return queue->runningCount() == 2; }));
    for (const TQERNFileTransferRequest* request : queue->requests()) {
      // Copied by value now, because the requests are destroyed with the queue.
      before.push_back(queueEntryOf(*request));
      states.push_back(request->state);
    }
    // The program ends here: the queue is saved while two transfers run.
  }
  ASSERT_TRUE(fs::exists(pool.storesFolder() / "transfers.vdf"));
  // The upload's copy in the transfer folder is there only once its run began; it is what a restart needs.
  fs::create_directories(pool.storesFolder() / "storedFiles");
  // Without this file the loading queue would drop the upload, as the next test shows.
  std::ofstream(pool.storesFolder() / "storedFiles" / "upload.txt") << "abc";

  auto queue = makeQueue();
  std::vector<TQERNTransferQueueEntry> after;
  std::vector<std::uint8_t> statesAfter;
  for (const TQERNFileTransferRequest* request : queue->requests()) {
    after.push_back(queueEntryOf(*request));
    statesAfter.push_back(request->state);
  }
  EXPECT_EQ(after, before);
  // The two requests saved while running must be running again, not merely waiting.
  EXPECT_EQ(statesAfter, states);
  EXPECT_EQ(queue->uploadCount(), 1);
  // The waiting, running, paused and failed downloads; the failed one still counts.
  EXPECT_EQ(queue->downloadCount(), 4);
}

// Loading compares each saved request with the disk: a download whose file is already there has
// nothing left to do, and an upload whose file is missing cannot be done.
TEST_F(FileTransferQueueTest, LoadingDropsDownloadsThatArrivedAndUploadsWithoutTheirFile) {
  {
    auto queue = makeQueue();
    queue->queueRequest("", "there.doc", false, "", false, false, "sync", u"");
    queue->queueRequest("", "20200101missing.doc", false, "", false, false, "sync", u"");
    queue->queueUpload("", "gone.txt", "", "", u"/nonexistent/gone.txt");
  }
  fs::create_directories(pool.storesFolder() / "storedFiles");
  // Written between the two queues, so the download looks as if it had arrived after the save.
  std::ofstream(pool.storesFolder() / "storedFiles" / "there.doc") << "ok";
  auto queue = makeQueue();
  // Of three saved requests only the download that is still missing remains.
  ASSERT_EQ(queue->requests().size(), 1u);
  EXPECT_EQ(queue->requests()[0]->serverName, "20200101missing.doc");
}

TEST_F(FileTransferQueueTest, AnEmptyQueueRemovesTheQueueFile) {
  {
    auto queue = makeQueue();
    queue->queueRequest("", "a.doc", false, "", false, false, "sync", u"");
  }
  ASSERT_TRUE(fs::exists(pool.storesFolder() / "transfers.vdf"));
  {
    auto queue = makeQueue();
    ASSERT_EQ(queue->requests().size(), 1u);
    queue->cancel(queue->requests()[0]);  // a waiting request is removed
    EXPECT_TRUE(queue->requests().empty());
  }
  // Closing with nothing queued deletes the file. If the old one stayed, the cancelled request
  // would come back at the next start.
  EXPECT_FALSE(fs::exists(pool.storesFolder() / "transfers.vdf"));
}

// The unclosed document makes reading fail, and the queue must start empty instead of passing the
// error on.
TEST_F(FileTransferQueueTest, ABrokenQueueFileIsIgnored) {
  fs::create_directories(pool.storesFolder());
  std::ofstream(pool.storesFolder() / "transfers.vdf") << "<transfers><file>";
  auto queue = makeQueue();
  EXPECT_TRUE(queue->requests().empty());
}

// Unlike a waiting request, which cancel() removes, a running one stays in the list as paused and
// can be restored.
TEST_F(FileTransferQueueTest, CancellingARunningRequestPausesItAndRestoreStartsItAgain) {
  auto queue = makeQueue();
  TQERNFileTransferRequest* request = queue->queueRequest("", "a.doc", false, "", false, false, "open", u"");
  ASSERT_EQ(request->state, ftrsRunning);
  queue->cancel(request);
  // The state changes at once, although the worker thread may not have left its run yet.
  EXPECT_EQ(request->state, ftrsPaused);
  // Lets the cancelled run end and its result be handled, so that the next check shows a late
  // result does not overwrite the paused state.
  ASSERT_TRUE(waitFor([&] { return queue->runningCount() == 0; }));
  EXPECT_EQ(request->state, ftrsPaused);
  // The request gives up its transfer object once the run is over.
  EXPECT_EQ(request->transfer(), nullptr);
  EXPECT_EQ(queue->requests().size(), 1u);

  scripted->answer(kQuestionFTUnknownOperation, mrOk);
  request->action = "store";
  queue->restore(request);
  // The pool is offline and "store" is a background action, yet an explicit restore starts it at
  // once.
  EXPECT_EQ(request->state, ftrsRunning);
  queue->release(1);
  ASSERT_TRUE(waitFor([&] { return queue->requests().empty(); }));
}

// The queue's end (the program's) stops a transfer wherever it waits, as the version downloader's end does:
// here for a name service that does not answer its connect's lookup. It once waited for the lookup, up to the
// connect's whole step time (two minutes), before the program could end.
TEST_F(FileTransferQueueTest, TheQueuesEndStopsATransferThatWaitsForTheNameService) {
  test::THeldResolver names;
  TQERNConnectorPool silent;
  silent.setConnection("u", "p", "DB", "files.example", "7112", new TQERNConnectorSBSocket(nullptr), false);
  // The real queue, not the gated one, because the run has to reach the connector's own name
  // lookup.
  auto queue = std::make_unique<TQERNFileTransferQueue>(view);
  queue->initialize(&silent, nullptr);
  queue->queueRequest("", "a.doc", false, "", false, false, "open", u"");
  // The transfer must be stuck inside the lookup before the queue is ended, or the test would
  // prove nothing.
  ASSERT_TRUE(names.waitForCalls(1)) << "the transfer never looked its server up";

  const auto closing = std::chrono::steady_clock::now();
  std::atomic<bool> ended{false};
  std::thread ending([&] {
    queue.reset();
    ended = true;
  });
  // The queue ends on another thread; this one only watches (what the transfer posts stays unrun).
  while (!ended && std::chrono::steady_clock::now() - closing < 10s) std::this_thread::sleep_for(5ms);
  // Read before the resolver is released, since after that even a queue that had hung would end.
  const bool endedPromptly = ended;
  const auto took = std::chrono::steady_clock::now() - closing;
  // Has to come before the join, or a queue that still hangs would block the test for as long as
  // the lookup is held.
  names.release();  // a queue that still waits ends now
  ending.join();
  EXPECT_TRUE(endedPromptly) << "the queue's end waited for the name service";
  // The loop above gives up after 10 seconds so that a hang becomes a failure; a good end must
  // take less than half of that.
  EXPECT_LT(took, 5s);
}

// A lost connection is tried again without help from the user until the retry count reaches 21.
TEST_F(FileTransferQueueTest, AConnectionLostTwentyOneTimesEndsFailed) {
  auto queue = makeQueue();
  queue->online = true;
  queue->body = [](TQERNFileTransfer&) { throw QERNConnectException("line dropped"); };
  TQERNFileTransferRequest* request = queue->queueRequest("", "a.doc", false, "", false, false, "open", u"");
  // More tickets than the retries can use, so the queue's own limit is what stops them.
  queue->release(1000);
  ASSERT_TRUE(waitFor([&] { return request->state == ftrsFailed && queue->runningCount() == 0; }));
  // The first run counts as well: each of the 21 runs loses its line and raises retries by one,
  // and the twenty-first ends the request.
  EXPECT_EQ(queue->runs(), 21);
  EXPECT_EQ(request->retries, 21);
  EXPECT_EQ(request->transferState, ftsFailed);
  // The request shows the queue's fixed text, not the thrown "line dropped".
  EXPECT_EQ(request->errorText, SQERNFTConnectionLost);
}

// A background download that fails leaves the list without a trace, while a digest mismatch is
// retried and can still succeed.
TEST_F(FileTransferQueueTest, FailedBackgroundDownloadsGoDigestMismatchesAreTriedAgain) {
  auto queue = makeQueue();
  queue->online = true;
  // Atomic because the body runs on worker threads.
  std::atomic<int> calls{0};
  queue->body = [&](TQERNFileTransfer& transfer) {
    // Runs one and two of digest.doc throw and the third gets past, as 3 < 3 is false. The name is
    // tested first, so broken.doc never raises the count.
    if (transfer.serverName == "digest.doc" && ++calls < 3)
      throw QERNServerException("Server has received different file");
    // The same exception type as above with another text: the message is what marks an error as
    // worth a retry. In the restart test such an error ended a foreground download as failed.
    if (transfer.serverName == "broken.doc") throw QERNServerException("no such file");
    std::ofstream(fs::path(transfer.localName)) << "x";
    transfer.state = ftsFinished;
  };
  queue->queueRequest("", "broken.doc", false, "", false, false, "sync", u"");
  TQERNFileTransferRequest* digest = queue->queueRequest("", "digest.doc", false, "", false, false, "save", u"d.doc");
  // Set before any run is released, because the save dialog is asked as soon as the download
  // finishes.
  view.saveAs = pool.storesFolder() / "chosen.doc";
  queue->release(1000);
  ASSERT_TRUE(waitFor([&] { return queue->requests().empty(); }));
  (void)digest;
  EXPECT_EQ(calls.load(), 3);
  // The dialog appears once, after the successful run, and not for the two failed attempts.
  ASSERT_EQ(view.proposed.size(), 1u);
  EXPECT_EQ(view.proposed[0], u"d.doc");
  EXPECT_TRUE(fs::exists(view.saveAs));
}

// Runs the built-in save actions and two custom ones side by side and checks where each copy ends
// up and who is asked.
TEST_F(FileTransferQueueTest, ActionsOnFinishedDownloads) {
  auto queue = makeQueue();
  queue->online = true;
  const fs::path target = pool.storesFolder() / "target";
  fs::create_directories(target);
  std::vector<std::string> custom;
  queue->OnFileAction = [&](const std::string& action, const std::string& serverName, const std::u16string&,
                            const std::u16string&) {
    custom.push_back(action + ":" + serverName);
    // Returning true claims the action. "theirs" is turned down, so the queue has to ask the user
    // about it.
    return action == "mine";
  };
  scripted->answer(kQuestionFTUnknownOperation, mrOk);
  // The original name comes from the server: only its file part names the copy.
  queue->queueRequest("", "a.doc", false, target.string(), false, false, "save", u"C:\\Users\\x\\evil.doc");
  // An original name that climbs with ".." is refused when queued, whereas the drive path above is
  // cut down to evil.doc.
  EXPECT_EQ(queue->queueRequest("", "e.doc", false, target.string(), false, false, "save", u"..\\..\\e.doc"), nullptr);
  // Here the target names a file that does not exist, not a folder, so the copy takes the name
  // renamed.doc.
  queue->queueRequest("", "b.doc", false, (target / "renamed.doc").string(), false, false, "savetodisk", u"b.doc");
  queue->queueRequest("", "c.doc", false, "", false, false, "mine", u"c.doc");
  queue->queueRequest("", "d.doc", false, "", false, false, "theirs", u"d.doc");
  // One ticket for each of the four accepted requests.
  queue->release(4);
  ASSERT_TRUE(waitFor([&] { return queue->requests().empty(); }));
  EXPECT_TRUE(fs::exists(target / "evil.doc"));
  EXPECT_TRUE(fs::exists(target / "renamed.doc"));
  // Only "mine" and "theirs" reach the hook; "save" and "savetodisk" are dealt with before it.
  EXPECT_EQ(custom.size(), 2u);
  EXPECT_EQ(scripted->timesAsked(kQuestionFTUnknownOperation), 1);
}

// An empty action means opening. The user gets a copy in a folder named after the record, here 77,
// under the original name, so the stored file itself is not handed out.
TEST_F(FileTransferQueueTest, OpeningCopiesIntoTheTemporaryFolderAndHandsTheCopyOn) {
  auto queue = makeQueue();
  std::vector<fs::path> opened;
  queue->OnOpenFile = [&](const fs::path& file, const std::string&, bool& handled, const fs::path&) {
    opened.push_back(file);
    // Tells the queue that the hook has taken care of opening the file.
    handled = true;
  };
  queue->queueRequest("77", "x.doc", false, "", false, false, "", u"Report.doc");
  queue->release(1);
  ASSERT_TRUE(waitFor([&] { return queue->requests().empty(); }));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QERNApplication().temporaryFolder / "77" / "Report.doc");
  EXPECT_TRUE(fs::exists(opened[0]));
}

// Two transfers report at the same time, and neither may overwrite or hide the other's figures in
// its row.
TEST_F(FileTransferQueueTest, ProgressOfTransfersRunningTogetherReachesEveryRow) {
  auto queue = makeQueue();
  std::atomic<bool> finish{false};
  queue->body = [&](TQERNFileTransfer& transfer) {
    const std::int64_t half = transfer.serverName == "a.doc" ? 500 : 700;
    while (!finish) {
      // Called directly, bypassing the per-percent filter, and repeated so that reports from both
      // threads overlap.
      transfer.OnProgress(&transfer, half, 0, 2 * half);
      std::this_thread::sleep_for(20ms);
    }
    // Ending as cancelled avoids any copying or opening of a file that was never written.
    transfer.state = ftsCancelled;
  };
  TQERNFileTransferRequest* a = queue->queueRequest("", "a.doc", false, "", false, false, "open", u"");
  TQERNFileTransferRequest* b = queue->queueRequest("", "b.doc", false, "", false, false, "open", u"");
  queue->release(2);
  // EXPECT and not ASSERT: leaving the test here would skip finish = true, and the bodies would
  // loop on while the queue waits for them.
  EXPECT_TRUE(waitFor([&] { return a->position == 500 && b->position == 700; }));
  EXPECT_EQ(a->total, 1000);
  EXPECT_EQ(b->total, 1400);
  finish = true;
  ASSERT_TRUE(waitFor([&] { return queue->runningCount() == 0; }));
}

// The expected size selects the rule: -1 accepts any size, 0 asks the database, and a positive
// number must match exactly. A file that fails the check is deleted.
TEST_F(FileTransferQueueTest, AStoredFileIsValidAtTheSizeItShouldHave) {
  pool.setTextEncoding(kQERNUTF8Text);  // the database's server speaks UTF-8
  test::TestDatabaseOwner owner(&pool);
  owner.local = std::make_unique<TQERNLocalConnection>();
  // Gives the local database two sizes: known.doc agrees with the five bytes written below,
  // wrong.doc does not.
  owner.local->execute(
      "create table documents(id integer, serverName text, size integer);"
      "insert into documents values(1, 'known.doc', 5), (2, 'wrong.doc', 9);");
  auto queue = std::make_unique<GatedQueue>(view);
  queue->initialize(&pool, &owner);
  struct Case {
    const char* serverName;
    const char* bytes;  // nil: no stored file
    std::int64_t expectedSize;
    bool valid;
    bool kept;
  } cases[] = {
      {"missing.doc", nullptr, -1, false, false},
      {"any.doc", "", -1, true, true},             // any size will do, even none
      {"known.doc", "12345", 0, true, true},       // the database's size
      {"wrong.doc", "12345", 0, false, false},     // the database expects 9 bytes
      {"unrecorded.doc", "12345", 0, true, true},  // no size known: a file with bytes counts
      {"empty.doc", "", 0, false, false},
      {"exact.doc", "12345", 5, true, true},
      {"short.doc", "1234", 5, false, false},
  };
  for (const Case& c : cases) {
    const fs::path file = queue->homeFolder() / c.serverName;
    // A null pointer leaves no file at all, while an empty string creates a file of zero bytes;
    // the cases tell the two apart.
    if (c.bytes != nullptr) std::ofstream(file, std::ios::binary) << c.bytes;
    EXPECT_EQ(queue->isStoredFileValid(c.serverName, c.expectedSize), c.valid) << c.serverName;
    EXPECT_EQ(fs::exists(file), c.kept) << c.serverName;
  }
  queue.reset();
}

// After an upload the queue prepares one statement that writes the file's data to the record that
// owns it.
TEST_F(FileTransferQueueTest, AFinishedUploadUpdatesItsRecord) {
  test::TestDatabaseOwner owner;
  auto queue = std::make_unique<GatedQueue>(view);
  queue->initialize(&pool, &owner);
  // Does the part of a real upload that matters here: it places the user's file in the transfer
  // folder, where the queue reads it afterwards.
  queue->body = [](TQERNFileTransfer& transfer) {
    fs::create_directories(fs::path(transfer.localName).parent_path());
    fs::copy_file(fs::path(transfer.originalFileName), fs::path(transfer.localName));
    transfer.totalSize = 3;
    transfer.state = ftsFinished;
  };
  const fs::path source = pool.storesFolder() / "mine.txt";
  std::ofstream(source) << "abc";
  queue->queueUpload("7", "up.txt", "42", "documents", source.u16string());
  queue->queueUpload("7", "up.txt", "42", "documents", source.u16string());  // already queued
  // The second identical request is not added, so one ticket is enough to empty the list.
  EXPECT_EQ(queue->uploadCount(), 1);
  queue->release(1);
  ASSERT_TRUE(waitFor([&] { return queue->requests().empty(); }));
  const auto prepared = owner.callsStartingWith("prepare");
  ASSERT_EQ(prepared.size(), 1u);
  EXPECT_NE(prepared[0].find("documents"), std::string::npos);
  // The statement has to carry the table, the record id 42 and this hex text for the uploaded
  // content.
  EXPECT_NE(prepared[0].find("A9993E364706816ABA3E25717850C26C9CD0D89D"), std::string::npos) << prepared[0];
  EXPECT_NE(prepared[0].find("42"), std::string::npos) << prepared[0];
  queue.reset();
}

// Feeds document changes to the queue's database trigger and checks which of them queue a "sync"
// download.
TEST_F(FileTransferQueueTest, ChangedDocumentsFetchTheirMissingFiles) {
  test::TestDatabaseOwner owner;
  auto queue = std::make_unique<GatedQueue>(view);
  queue->initialize(&pool, &owner);
  ASSERT_EQ(queue->triggers().size(), 2u);
  EXPECT_EQ(owner.state.triggers.size(), 2u);
  fs::create_directories(queue->homeFolder());
  std::ofstream(queue->homeFolder() / "here.doc") << "x";
  // Registers a file whose synchronisation is still to come, along with the name it should be
  // shown under.
  queue->addWaitingSync("later.doc", u"Later.doc");

  // Builds the new values as a linked chain. A null size adds no item at all, which differs from a
  // size of "0".
  const auto values = [](const char* serverName, const char* size, const char* versionLine) {
    TChainItem* chain = new TParamItem("serverName", nullptr, serverName);
    if (size != nullptr) appendChainItem(chain, new TParamItem("size", nullptr, size));
    appendChainItem(chain, new TParamItem("versionLine", nullptr, versionLine));
    appendChainItem(chain, new TParamItem("localName", nullptr, std::string("Local ") + serverName));
    return chain;
  };
  // Each case is one change event. later.doc is queued in spite of its version line because it was
  // registered above, and grown.doc because its size went from 4 to 9.
  struct Case {
    const char* serverName;
    const char* size;
    const char* versionLine;
    const char* oldSize;  // nil: an insert
    bool queued;
  } cases[] = {
      {"new.doc", "5", "", nullptr, true},
      {"versioned.doc", "5", "3", nullptr, false},  // documents with a version line wait for mode 2
      {"empty.doc", "0", "", nullptr, false},
      {"nosize.doc", nullptr, "", nullptr, false},
      {"here.doc", "5", "", nullptr, false},  // already stored
      {"later.doc", "7", "3", "4", true},     // waiting for its synchronisation
      {"grown.doc", "9", "", "4", true},
  };
  TQERNTrigger* trigger = queue->triggers()[0];
  for (const Case& c : cases) {
    TChainItem* old = c.oldSize != nullptr ? new TParamItem("size", nullptr, c.oldSize) : nullptr;
    TQERNUpdate change("documents", nullptr, values(c.serverName, c.size, c.versionLine), old);
    const std::size_t before = queue->requests().size();
    trigger->OnChange(*trigger, change);
    // Compares with the count before the event, since requests from earlier cases stay in the
    // list.
    ASSERT_EQ(queue->requests().size(), before + (c.queued ? 1 : 0)) << c.serverName;
    if (c.queued) {
      EXPECT_EQ(queue->requests().back()->serverName, c.serverName);
      EXPECT_EQ(queue->requests().back()->action, "sync");
    }
  }
  // new.doc, later.doc and grown.doc were queued in that order, so index 1 is later.doc. Its name
  // comes from addWaitingSync, not from the "Local later.doc" in the change.
  EXPECT_EQ(queue->requests()[1]->originalFileName, u"Later.doc");
  setQERNFileSyncMode(2);
  TQERNUpdate versioned("documents", nullptr, values("versioned.doc", "5", "3"));
  trigger->OnChange(*trigger, versioned);
  // The mode is global, so it is put back before later tests can see it.
  setQERNFileSyncMode(0);
  EXPECT_EQ(queue->requests().back()->serverName, "versioned.doc");
  queue.reset();
  // The queue takes its triggers away when it ends; otherwise the owner would call into a
  // destroyed object.
  EXPECT_TRUE(owner.state.triggers.empty());
}

// The wanted name is used if it is free or can be made free by deleting the old file. Otherwise
// the first number that works goes in front of the extension.
TEST(FileTransferCopyName, ACopyThatCannotBeDeletedGetsANumber) {
  const fs::path folder = fs::path(std::getenv("VENDALORE_ROOT")) / "copies";
  fs::create_directories(folder);
  EXPECT_EQ(freeCopyName(folder, u"report.doc"), folder / "report.doc");
  std::ofstream(folder / "report.doc") << "old";
  EXPECT_EQ(freeCopyName(folder, u"report.doc"), folder / "report.doc");  // deleted
  EXPECT_FALSE(fs::exists(folder / "report.doc"));
  // A folder that is not empty stands for a file that is locked.
  fs::create_directories(folder / "report.doc" / "in-use");
  // Removing a folder that has something in it fails, so report.doc counts as taken and the number
  // starts at 1.
  EXPECT_EQ(freeCopyName(folder, u"report.doc"), folder / "report1.doc");
  fs::create_directories(folder / "report1.doc" / "in-use");
  EXPECT_EQ(freeCopyName(folder, u"report.doc"), folder / "report2.doc");
}

}  // namespace
}  // namespace vd

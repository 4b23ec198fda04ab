/*
 * Drives the mail queue from outside: a test queues a message, the manager's own thread delivers
 * it to the loopback servers, and the test then compares what arrived with what is left in the
 * queue and on disk. Since sending runs on another thread, tests wait for a state instead of
 * assuming it, and they take a message's folder or id before Send() takes the message over.
 * Scripted reply codes decide whether a message is delivered, tried again or kept as failed. A few
 * tests save or read messages directly, with the queue idle, to pin down the files in a message
 * folder.
 */
#include "lib/integration/SendEMails.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "tests/lib/integration/MailQueueFixture.h"
#include "tests/support/HeldNameService.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::MailQueueTest;

// Holds every byte value once, among them zero, CR and LF, so that cutting at a zero or converting
// line ends shows up as a difference.
std::string binaryBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

bool allOf(const std::string& text, const char* allowed) {
  // Empty text has to be excluded here, since find_first_not_of() finds nothing in it and the
  // check would pass.
  return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

// Lower-case digits match what Python's hex() prints for the same bytes.
std::string hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (char c : bytes) {
    // Without the cast a byte of 0x80 or more could be negative and index before the table.
    text += kHex[static_cast<unsigned char>(c) >> 4];
    text += kHex[static_cast<unsigned char>(c) & 15];
  }
  return text;
}

// The decoded "mail" file of a message folder.
std::u16string mailFileText(const fs::path& folder) {
  std::ifstream in(folder / kMailFileName, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE") << "UTF-16 little-endian with its mark";
  std::u16string text;
  // Starts after the two bytes of the mark and joins pairs with the low byte first, so 41 00
  // becomes "A". A single byte left at the end is ignored.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text +=
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return text;
}

// A mail parser independent of the code under test turns the message into one line per fact. Line
// ends in the body are shown as "|" and attachments as hex, so each stays on its line. The defect
// count shows malformed structure that the parser would otherwise tolerate.
const char* const kParseWithPython = R"(import email, sys
from email import policy
with open(sys.argv[1], 'rb') as f:
    m = email.message_from_binary_file(f, policy=policy.default)
print('subject=' + str(m['subject']))
print('from=' + str(m['from']))
print('to=' + str(m['to']))
print('mailer=' + str(m['x-mailer']))
print('defects=' + str(len(m.defects)))
for part in m.walk():
    if part.is_multipart():
        continue
    data = part.get_payload(decode=True)
    name = part.get_filename()
    if name is None:
        print('body=' + data.decode('utf-8').replace('\r\n', '|'))
    else:
        print('part=' + name + ':' + data.hex())
)";

TEST_F(MailQueueTest, AQueuedReportIsDeliveredBySmtpAndReadsAsAnEmail) {
  TMailSendingManager& manager = startManager();
  EXPECT_EQ(MailSendingManager(), &manager) << "the first manager is the process-wide one";
  const fs::path source = root() / "shot.jpg";
  writeFile(source, binaryBytes());

  // The second receiver has a comma inside its quoted name, which must not split it. The subject
  // holds its two non-ASCII letters as the single bytes FC and DF; the parsed mail must show them
  // as C3 BC and C3 9F, so they are converted to UTF-8 on the way.
  auto message = std::make_unique<TEmailMessage>(manager, "Reporter <reporter@example.com>",
                                                 "first@example.com, \"Doe, John\" <john@example.com>",
                                                 "New bug in Vendalore v. 1.2 (Gr\xFC\xDF" "e)");
  message->Body = "It crashed.\r\nTwice.";
  message->AddTextAttachment(u"log.txt", "line 1\r\nline 2\r\n");
  ASSERT_TRUE(message->AddFileAttachment(source, u"screenshot.jpg"));
  const fs::path folder = message->Folder();
  TEmailMessage::Send(std::move(message));

  ASSERT_TRUE(sink_.waitForAccepted(1, 20s));
  // The sink records the message on its side of the connection, and the manager cleans up after
  // the reply, so the cleanup needs a wait of its own.
  ASSERT_TRUE(waitUntil([&] { return manager.Count() == 0 && !fs::exists(folder); }))
      << "a delivered message leaves the queue and the disk";
  const auto received = sink_.accepted().front();
  // The address with its brackets is 22 characters long. The sink keeps parameters that follow it,
  // and they are cut off here.
  EXPECT_EQ(received.mailFrom.substr(0, 22), "<reporter@example.com>");
  // The envelope carries the bare addresses; the display names appear only in the header checked
  // below.
  EXPECT_EQ(received.rcptTo, (std::vector<std::string>{"<first@example.com>", "<john@example.com>"}));
  EXPECT_TRUE(stub_.requests().empty()) << "mail to another receiver is never uploaded";

  const fs::path data = root() / "received.eml";
  writeFile(data, received.data);
  const auto parsed = runPython(kParseWithPython, data);
  if (!parsed) GTEST_SKIP() << "python3 is not installed";
  EXPECT_EQ(*parsed,
            "subject=New bug in Vendalore v. 1.2 (Gr\xC3\xBC\xC3\x9F" "e)\n"
            "from=Reporter <reporter@example.com>\n"
            "to=first@example.com, \"Doe, John\" <john@example.com>\n"
            "mailer=Vendalore EMail Client v 0.1\n"
            "defects=0\n"
            "body=It crashed.|Twice.\n"
            "part=log.txt:" + hex("line 1\r\nline 2\r\n") + "\n"
            "part=screenshot.jpg:" + hex(binaryBytes()) + "\n");
}

// Calls deliverMessage() directly on messages that are never queued, so each case is exactly one
// attempt. Codes from 400 mean retry and codes from 500 mean failure, except at the greeting and
// the hello, where even a 5xx says nothing about the message and leads to a retry.
TEST_F(MailQueueTest, SmtpAnswersDecideBetweenRetryAndFailure) {
  TMailSendingManager& manager = startManager(mwSMTP);
  struct Case {
    const char* step;
    std::vector<int> codes;
    TDeliveryResult result;
    const char* why;
  };
  // The hello case has two codes because the sink uses the same step for EHLO and HELO, so a
  // client that falls back to the older command is refused again. "none" is a step the sink never
  // asks for, so its case gets the usual answers throughout.
  const Case cases[] = {
      {"none", {}, TDeliveryResult::delivered, "accepted"},
      {"greeting", {554}, TDeliveryResult::retry, "a server that does not serve now"},
      {"ehlo", {550, 550}, TDeliveryResult::retry, "hello refused: nothing was said about the message"},
      {"mail", {451}, TDeliveryResult::retry, "sender refused for now"},
      {"mail", {550}, TDeliveryResult::failed, "sender refused for good"},
      {"rcpt", {450}, TDeliveryResult::retry, "mailbox busy"},
      {"rcpt", {550}, TDeliveryResult::failed, "no such mailbox"},
      {"data", {554}, TDeliveryResult::failed, "no data accepted"},
      {"end", {451}, TDeliveryResult::retry, "local error, try later"},
      {"end", {552}, TDeliveryResult::failed, "message too large"},
  };
  for (const auto& c : cases) {
    // A case has to use up all its codes, as one left over would answer the same step in a later
    // case.
    sink_.script(c.step, c.codes);
    TEmailMessage message(manager, "me@example.com", "you@example.com", c.why);
    message.Save();
    std::string reason;
    EXPECT_EQ(deliverMessage(message, reason), c.result) << c.why << ": " << reason;
    if (c.result != TDeliveryResult::delivered) {
      // Only the delivered case has an empty list, so back() has an element here.
      EXPECT_NE(reason.find(std::to_string(c.codes.back())), std::string::npos) << c.why << ": " << reason;
    }
    // The message was not given to the queue, so the test removes its folder itself.
    message.DeleteFolder();
  }
}

TEST_F(MailQueueTest, ATemporaryRefusalIsRetriedUntilDelivered) {
  TMailSendingManager& manager = startManager();
  // One code is scripted, so the first attempt gets 451 and the second the usual 250.
  sink_.script("end", {451});
  auto message = std::make_unique<TEmailMessage>(manager, "me@example.com", "you@example.com", "retry me");
  const fs::path folder = message->Folder();
  TEmailMessage::Send(std::move(message));
  ASSERT_TRUE(sink_.waitForAccepted(1, 20s));
  // messages() includes the refused attempt, which accepted() would leave out.
  const auto all = sink_.messages();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].reply, 451);
  EXPECT_EQ(all[1].reply, 250);
  EXPECT_TRUE(waitUntil([&] { return manager.Count() == 0 && !fs::exists(folder); }));
  // The later success does not clear the last error.
  EXPECT_NE(manager.LastError().find("451"), std::string::npos) << manager.LastError();
}

TEST_F(MailQueueTest, APermanentRefusalKeepsTheMessageAsFailedAndTheQueueMovesOn) {
  TMailSendingManager& manager = startManager();
  sink_.script("end", {550});
  auto refused = std::make_unique<TEmailMessage>(manager, "me@example.com", "you@example.com", "refused");
  const fs::path refusedFolder = refused->Folder();
  // The id is copied now because the message belongs to the queue after Send().
  const std::string refusedId = refused->Id();
  TEmailMessage::Send(std::move(refused));
  // The reply is final, so the failed list is what shows that the attempt is over.
  ASSERT_TRUE(waitUntil([&] { return !manager.FailedIds().empty(); }));
  EXPECT_EQ(manager.FailedIds(), std::vector<std::string>{refusedId});
  EXPECT_NE(readFile(refusedFolder / kFailedFileName).find("550"), std::string::npos) << "the reason is kept";
  EXPECT_TRUE(fs::exists(refusedFolder / kMailFileName)) << "a refused message is kept on disk";

  TEmailMessage::Send(std::make_unique<TEmailMessage>(manager, "me@example.com", "you@example.com", "next"));
  ASSERT_TRUE(sink_.waitForAccepted(1, 20s));
  // A failed message stays on disk but no longer counts as queued.
  EXPECT_TRUE(waitUntil([&] { return manager.Count() == 0; }));
  // One attempt for the refused message and one for the next make two; a retry would make it
  // three.
  EXPECT_EQ(sink_.messages().size(), 2u) << "the refused message was tried once";

  // The next start leaves it alone.
  manager_.reset();
  TMailSendingManager& again = startManager();
  // The new manager reads the same folder, where the reason file marks the message as not to be
  // queued.
  EXPECT_EQ(again.Count(), 0u);
  EXPECT_TRUE(fs::exists(refusedFolder / kMailFileName));
}

TEST_F(MailQueueTest, AMessageThatKeepsFailingDoesNotHoldUpTheOthers) {
  TMailSendingManager& manager = startManager();
  // The refusal holds for every attempt, but its code is temporary, so this message is retried and
  // never becomes failed.
  sink_.refuseReceiver("blocked@example.com", 451);
  auto blocked = std::make_unique<TEmailMessage>(manager, "me@example.com", "blocked@example.com", "blocked");
  const fs::path blockedFolder = blocked->Folder();
  TEmailMessage::Send(std::move(blocked));
  // Waiting for the first error puts the blocked message into its back-off before the others are
  // queued behind it.
  ASSERT_TRUE(waitUntil([&] { return !manager.LastError().empty(); })) << "the blocked message was tried";
  for (const char* subject : {"second", "third"})
    TEmailMessage::Send(std::make_unique<TEmailMessage>(manager, "me@example.com", "ok@example.com", subject));
  ASSERT_TRUE(sink_.waitForAccepted(2, 20s));
  EXPECT_TRUE(waitUntil([&] { return manager.Count() == 1; })) << "only the blocked message waits";
  EXPECT_TRUE(fs::exists(blockedFolder / kMailFileName));
  // With one connection per attempt, the first try and the two deliveries make three, so a fourth
  // shows a retry.
  EXPECT_TRUE(waitUntil([&] { return sink_.connections() >= 4; })) << "the blocked message is tried again";
  EXPECT_EQ(manager.Count(), 1u);
}

TEST_F(MailQueueTest, AMessageQueuedWhileTheSenderWaitsIsPickedUp) {
  TMailSendingManager& manager = startManager();
  std::this_thread::sleep_for(50ms);  // the thread waits with nothing to do
  TEmailMessage::Send(std::make_unique<TEmailMessage>(manager, "me@example.com", "ok@example.com", "first"));
  ASSERT_TRUE(sink_.waitForAccepted(1, 20s));

  // A message waiting for an hour's back-off makes the thread sleep until then; a new one wakes it.
  TMailRetryPolicy slow;
  slow.firstDelay = std::chrono::hours(1);
  slow.maxDelay = std::chrono::hours(1);
  // The policy is changed while the manager runs, before the message it should apply to is queued.
  manager.SetRetryPolicy(slow);
  sink_.refuseReceiver("later@example.com", 452);
  TEmailMessage::Send(std::make_unique<TEmailMessage>(manager, "me@example.com", "later@example.com", "later"));
  // Looks for the code itself, as it identifies the refusal of this very message.
  ASSERT_TRUE(waitUntil([&] { return manager.LastError().find("452") != std::string::npos; }));
  // Gives the thread time to go from the failed attempt into its long wait.
  std::this_thread::sleep_for(50ms);
  TEmailMessage::Send(std::make_unique<TEmailMessage>(manager, "me@example.com", "ok@example.com", "now"));
  // The count includes "first". A sender that slept through the new message would wait an hour,
  // far beyond the 20 seconds allowed.
  EXPECT_TRUE(sink_.waitForAccepted(2, 20s));
  EXPECT_TRUE(waitUntil([&] { return manager.Count() == 1; }));
}

TEST_F(MailQueueTest, AFailureWhileSendingIsNoDelivery) {
  TMailSendingManager& manager = startManager(0);  // no way open yet: the message waits
  const fs::path source = root() / "data.bin";
  writeFile(source, "payload");
  auto message = std::make_unique<TEmailMessage>(manager, "me@example.com", "you@example.com", "lost attachment");
  ASSERT_TRUE(message->AddFileAttachment(source));
  const fs::path folder = message->Folder();
  // This is the file the message refers to for its attachment, and it is the one removed below.
  const fs::path attachment = message->Attachments().front().file;
  TEmailMessage::Send(std::move(message));
  // The error shows that the message was queued and tried with its attachment still there.
  // Removing the file earlier would test a different case.
  ASSERT_TRUE(waitUntil([&] { return manager.LastError().find("No way") != std::string::npos; }));

  fs::remove(attachment);
  // Opening a way makes the waiting message go through a real attempt, which now fails at the
  // missing file.
  manager.SetWayOptions(mwSMTP);
  ASSERT_TRUE(waitUntil([&] { return manager.LastError().find("Cannot read the attachment") != std::string::npos; }));
  EXPECT_EQ(manager.Count(), 1u);
  EXPECT_TRUE(fs::exists(folder / kMailFileName)) << "the message is kept for the next attempt";
  // The sink records a text only once its final dot arrives, so an empty list means no shortened
  // mail was passed off as complete.
  EXPECT_TRUE(sink_.messages().empty());
}

TEST_F(MailQueueTest, AnUnreachableServerKeepsTheMessage) {
  int closedPort = 0;
  {
    // The sink is opened just to get a port number and is gone at the end of the block, so nothing
    // of the test listens there any more.
    test::SmtpSink gone;
    closedPort = gone.port();
  }
  // Built by hand because startManager() would point the manager at the running sink.
  manager_ = std::make_unique<TMailSendingManager>(prefix(), "127.0.0.1:" + std::to_string(closedPort));
  TMailRetryPolicy fast;
  fast.firstDelay = 20ms;
  fast.maxDelay = 50ms;
  manager_->SetRetryPolicy(fast);
  auto message = std::make_unique<TEmailMessage>(*manager_, "me@example.com", "you@example.com", "unreachable");
  const fs::path folder = message->Folder();
  TEmailMessage::Send(std::move(message));
  ASSERT_TRUE(waitUntil([&] { return !manager_->LastError().empty(); }));
  EXPECT_EQ(manager_->Count(), 1u);
  // Nothing is learned about the message when no server answers, so it must not count as refused.
  EXPECT_TRUE(fs::exists(folder / kMailFileName));
}

// The program's end takes the queue's manager with it: a delivery under way is stopped, whatever it waits for,
// and the message stays for a later start. Before, the end waited for the delivery, and with a name service
// that never answers (libcurl waiting for its lookup) it never came: the installer could not be closed.
TEST_F(MailQueueTest, AManagerThatGoesStopsItsDeliveryEvenWhileTheNameServiceIsSilent) {
  struct Case {
    const char* what;
    uint8_t ways;
    bool toBugAddress;  // uploaded (else mailed)
  };
  const Case cases[] = {
      {"an upload", mwUpload, true},
      {"a mail", mwSMTP, false},
  };
  for (const Case& c : cases) {
    // Kept in an optional so that it can be released in the middle of the test. It is in place
    // before the manager starts, so that the first lookup is already held.
    std::optional<test::THeldNameService> names(std::in_place);
    // Both the upload address and the mail server get held names, so whichever way the case uses
    // ends in a lookup without an answer.
    setConf(kConfReportUploadURL, platform::toWide("https://" + test::heldHostName("reports") + "/upload.php"));
    manager_ = std::make_unique<TMailSendingManager>(prefix(), test::heldHostName("mail") + ":25");
    manager_->SetWayOptions(c.ways);
    auto message = std::make_unique<TEmailMessage>(*manager_, "me@example.com",
                                                   c.toBugAddress ? kBugs : "you@example.com", c.what);
    const fs::path folder = message->Folder();
    TEmailMessage::Send(std::move(message));
    // Closing before the lookup has begun would pass without testing anything.
    ASSERT_TRUE(waitUntil([&] { return names->waiting() > 0; })) << c.what << ": the delivery never began";

    const auto closing = std::chrono::steady_clock::now();
    std::atomic<bool> gone{false};
    // The manager is destroyed on a thread of its own. If that blocked, the test could still
    // notice, release the lookups and report it instead of hanging.
    std::thread ending([&] {
      manager_.reset();
      gone = true;
    });
    // The wait is longer than the 5 seconds demanded below, so an end that is merely slow is told
    // apart from one that does not come.
    const bool ended = waitUntil([&] { return gone.load(); }, 10s);
    const auto took = std::chrono::steady_clock::now() - closing;
    names.reset();  // answers the held lookups, so that a manager still waiting goes too
    ending.join();
    EXPECT_TRUE(ended) << c.what << ": the manager waited for the name service";
    EXPECT_LT(took, 5s) << c.what;
    EXPECT_TRUE(fs::exists(folder / kMailFileName)) << c.what << ": the message stays for a later start";
    // The next case uses the same queue folder, and its manager would take up this message at its
    // start.
    fs::remove_all(folder);
  }
}

TEST_F(MailQueueTest, ReportsToTheBugAddressAreUploadedAsMultipart) {
  TMailSendingManager& manager = startManager();
  const fs::path source = root() / "shot.jpg";
  writeFile(source, binaryBytes());
  // No receiver is given, and the report must still be taken as one for the bug-report address and
  // be uploaded.
  auto message = std::make_unique<TEmailMessage>(manager, "me@example.com", "", "report");
  message->AddTextAttachment(u"report", "<report version=\"1.0\"/>");
  message->AddTextAttachment(u"log.txt", "log");
  ASSERT_TRUE(message->AddFileAttachment(source, u"screenshot.jpg"));
  const fs::path folder = message->Folder();
  TEmailMessage::Send(std::move(message));

  ASSERT_TRUE(stub_.waitForRequests(1, 20s));
  ASSERT_TRUE(waitUntil([&] { return manager.Count() == 0 && !fs::exists(folder); }));
  const test::HttpRequest request = stub_.requests().front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/user_reports_upload.php");
  const std::string contentType = request.headers.at("content-type");
  const std::string boundaryStart = "multipart/form-data; boundary=";
  // The boundary is 8 hex digits followed by the 17 characters of "_Synapse_boundary". The digits
  // vary, so only their form is checked.
  ASSERT_EQ(contentType.size(), boundaryStart.size() + 8 + 17) << contentType;
  EXPECT_EQ(contentType.substr(0, boundaryStart.size()), boundaryStart);
  EXPECT_TRUE(allOf(contentType.substr(boundaryStart.size(), 8), "0123456789ABCDEF")) << contentType;
  EXPECT_EQ(contentType.substr(boundaryStart.size() + 8), "_Synapse_boundary");
  const auto parts = test::parseMultipartForm(contentType, request.body);
  // The count has to be right before the loop below indexes the parts.
  ASSERT_EQ(parts.size(), 3u);
  const std::pair<const char*, std::string> expected[] = {
      {"report", "<report version=\"1.0\"/>"}, {"log.txt", "log"}, {"screenshot.jpg", binaryBytes()}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(parts[i].name, expected[i].first);
    // The name and the file name of a part are both the name given to the attachment; "shot.jpg",
    // the source's own name, must not appear.
    EXPECT_EQ(parts[i].filename, expected[i].first);
    EXPECT_EQ(parts[i].contentType, "application/octet-stream");
    EXPECT_EQ(parts[i].bytes, expected[i].second) << expected[i].first;
  }
  EXPECT_TRUE(sink_.messages().empty()) << "an uploaded report is not mailed too";
}

TEST_F(MailQueueTest, TheUploadGoesToTheMessagesOwnAddressAndARefusalFallsThroughToSmtp) {
  TMailSendingManager& manager = startManager();
  // The stub still answers with status 200, so the sender has to recognise the refusal from the
  // body.
  stub_.script({"-ERR busy"});
  // The configured address is in lower case and has no display name, so the match must ignore both
  // differences.
  auto message = std::make_unique<TEmailMessage>(manager, "me@example.com", "Bugs <BUGS@example.com>", "fall through");
  // The fixture configures another path on the same stub, so the recorded target tells which
  // address was used.
  message->UploadURL = stub_.url("/own.php");
  TEmailMessage::Send(std::move(message));
  ASSERT_TRUE(sink_.waitForAccepted(1, 20s));
  ASSERT_EQ(stub_.requests().size(), 1u) << "the plain address matched the bug-report address";
  EXPECT_EQ(stub_.requests().front().target, "/own.php");
  // The comparison ignores case, but the receiver is mailed exactly as it was written.
  EXPECT_EQ(sink_.accepted().front().rcptTo, std::vector<std::string>{"<BUGS@example.com>"});
}

TEST_F(MailQueueTest, QueueFoldersLeftFromAnEarlierRunAreDeliveredOrRemoved) {
  fs::path kept, broken, refused;
  {
    // With no way open, all three messages are written to disk and stay there when the manager
    // goes.
    TMailSendingManager& first = startManager(0);  // nothing is delivered in the first run
    auto one = std::make_unique<TEmailMessage>(first, "me@example.com", "you@example.com", "left over");
    one->AddTextAttachment(u"log.txt", "log");
    kept = one->Folder();
    TEmailMessage::Send(std::move(one));
    auto two = std::make_unique<TEmailMessage>(first, "me@example.com", "you@example.com", "attachment gone");
    two->AddTextAttachment(u"log.txt", "log");
    broken = two->Folder();
    TEmailMessage::Send(std::move(two));
    auto three = std::make_unique<TEmailMessage>(first, "me@example.com", "you@example.com", "refused earlier");
    refused = three->Folder();
    TEmailMessage::Send(std::move(three));
    manager_.reset();
  }
  ASSERT_TRUE(fs::exists(kept / kMailFileName)) << "the folders outlive their manager";
  fs::remove(broken / "log.txt");
  // This file is what marks a message as refused for good, so the third folder now looks like one
  // from an earlier failure.
  writeFile(refused / kFailedFileName, "550 earlier");

  TMailSendingManager& second = startManager();
  // Checked without waiting, so the folder has to be gone by the time the manager has started.
  EXPECT_FALSE(fs::exists(broken)) << "a message missing an attachment is removed at start";
  ASSERT_TRUE(sink_.waitForAccepted(1, 20s));
  // The count reaches zero although the refused folder is still there, because it is not queued.
  EXPECT_TRUE(waitUntil([&] { return second.Count() == 0 && !fs::exists(kept); }));
  EXPECT_EQ(sink_.accepted().size(), 1u);
  EXPECT_NE(sink_.accepted().front().data.find("Subject: left over"), std::string::npos);
  EXPECT_TRUE(fs::exists(refused / kMailFileName)) << "a message refused for good stays for the user";
}

TEST_F(MailQueueTest, TheMailFileListsItsFieldsAndAttachmentsInOrder) {
  TMailSendingManager& manager = startManager(0);
  TEmailMessage message(manager, "me@example.com", "you@example.com", "subject\r\nBcc: injected");
  message.AddTextAttachment(u"log.txt", "first");
  // The same name again, so the second file must not overwrite the first in the message folder.
  message.AddTextAttachment(u"log.txt", "second");
  message.Body = "body text";
  message.Save();
  // An id is 20 letters from a to x followed by ".mail", 25 characters in all.
  ASSERT_EQ(message.Id().size(), 25u);
  EXPECT_TRUE(allOf(message.Id().substr(0, 20), "abcdefghijklmnopqrstuvwx")) << message.Id();
  EXPECT_EQ(message.Id().substr(20), ".mail");
  EXPECT_EQ(message.Folder().parent_path().filename().string(), "sendReport-" + message.Id());
  ASSERT_EQ(message.Attachments().size(), 2u);
  const fs::path first = message.Attachments()[0].file;
  const fs::path second = message.Attachments()[1].file;
  EXPECT_EQ(first.filename(), "log.txt");
  const std::string secondName = second.filename().string();
  // "log" and ".txt" take 7 characters, so a length of 8 to 12 leaves one to five digits. For
  // "log123.txt" the middle is 10 - 7 = 3 characters from position 3, "123".
  EXPECT_TRUE(secondName.size() > 7 && secondName.size() <= 12 && secondName.substr(0, 3) == "log" &&
              secondName.substr(secondName.size() - 4) == ".txt" &&
              allOf(secondName.substr(3, secondName.size() - 7), "0123456789"))
      << secondName << ": a second file of the same name gets a number before its extension";
  EXPECT_EQ(readFile(second), "second");
  // The two attachments share a display name and differ only in their paths. The line break in the
  // subject has become two spaces, and the body is not part of this file.
  EXPECT_EQ(mailFileText(message.Folder()),
            u"sender=me@example.com\r\n"
            u"subject=subject  Bcc: injected\r\n"
            u"receiver=you@example.com\r\n"
            u"atttachment0=" + first.u16string() + u"\r\n"
            u"atttachmentName0=log.txt\r\n"
            u"atttachment1=" + second.u16string() + u"\r\n"
            u"atttachmentName1=log.txt\r\n")
      << "no httpURL line without an upload URL; a value cannot start a line of its own";
  // A file that cannot be found is refused and leaves the attachment list unchanged.
  EXPECT_FALSE(message.AddFileAttachment(root() / "missing.bin"));
  EXPECT_EQ(message.Attachments().size(), 2u);
  message.DeleteFolder();
  // Folder() still returns the path after the folder is deleted.
  EXPECT_FALSE(fs::exists(message.Folder()));
}

TEST_F(MailQueueTest, AttachmentsReadBackStayInsideTheirMessageFolder) {
  TMailSendingManager& manager = startManager(0);
  const fs::path outside = root() / "secret.txt";
  writeFile(outside, "private");
  TEmailMessage written(manager, "me@example.com", "you@example.com", "tampered");
  written.AddTextAttachment(u"log.txt", "log");
  written.Save();
  std::u16string mail = mailFileText(written.Folder());
  const std::u16string inside = written.Attachments().front().file.u16string();
  // Puts the outside path where the attachment's own path was and leaves the rest of the file as
  // the message wrote it.
  mail.replace(mail.find(inside), inside.size(), outside.u16string());
  // Rebuilds the format that mailFileText() decodes: the mark first, then each unit with its low
  // byte first.
  std::string bytes = "\xFF\xFE";
  for (char16_t c : mail) bytes += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  writeFile(written.Folder() / kMailFileName, bytes);

  TEmailMessage read(manager, written.Folder());
  EXPECT_FALSE(read.IsValid()) << "a path outside the folder names no attachment of the message";
  // The mail file still names the outside path, but a file of that name now lies in the message
  // folder. The message becomes valid because just the file name counts and is looked up inside
  // the folder.
  fs::copy_file(outside, written.Folder() / "secret.txt");
  TEmailMessage again(manager, written.Folder());
  ASSERT_TRUE(again.IsValid());
  EXPECT_EQ(again.Attachments().front().file, written.Folder() / "secret.txt");
  // The other fields are read back from the same file, so the changed path did not disturb them.
  EXPECT_EQ(again.Subject, "tampered");
}

TEST(TMailRetryPolicy, DelaysGrowByTheFactorUpToTheLimit) {
  TMailRetryPolicy policy;
  policy.firstDelay = 1000ms;
  policy.factor = 2;
  policy.maxDelay = 5000ms;
  // Attempt 3 waits 1000 * 2 * 2 = 4000 ms. Attempt 4 would reach 8000 and is held at 5000. The
  // very large counts check that the growth stops at the limit instead of overflowing.
  const std::pair<int, int64_t> cases[] = {{1, 1000}, {2, 2000}, {3, 4000}, {4, 5000}, {50, 5000}, {100000, 5000}};
  for (const auto& [attempts, delay] : cases) EXPECT_EQ(policy.delayAfter(attempts).count(), delay) << attempts;
}

}  // namespace
}  // namespace vd

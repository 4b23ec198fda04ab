/*
 * Exercises messages between processes over Unix datagram sockets: a table file in the sandbox
 * turns names into ids, and a broadcast goes to the socket files that listeners keep in the
 * messages folder. Peers are other processes that run one of the roles defined here; they share
 * the test's sandbox and report back through files, raised signals and their exit code. Every test
 * makes its sandbox before anything else, because the table and the sockets lie beneath its root.
 */
#include "platform/WindowMessages.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/Processes.h"
#include "platform/Sandbox.h"
#include "tests/platform/PeerProcess.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSandbox.h"

namespace vd::platform {
namespace {

namespace fs = std::filesystem;

const char* const kMessageName = "VendaloreCommunicationMessage";

// Collects what a listener receives.
class Inbox {
 public:
  // The handler keeps a pointer to this Inbox, so declare the Inbox before its listener:
  // destruction in reverse order then ends the listener first.
  MessageListener::Handler handler() {
    return [this](const WindowMessage& m) {
      std::lock_guard lock(mutex_);
      messages_.push_back(m);
      arrived_.notify_all();
    };
  }
  // Waits until `count` messages are in or the time is up; the messages so far.
  std::vector<WindowMessage> wait(std::size_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so messages that came in before the call count too.
    // On a timeout the result may hold fewer than asked for.
    arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return messages_.size() >= count; });
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<WindowMessage> messages_;
};

// The order of the fields has to match the line that exchangeWithAPeer expects in received.txt.
std::string describe(const WindowMessage& m) {
  std::ostringstream text;
  text << m.message << ' ' << m.wParam << ' ' << m.lParam << ' ' << m.senderPid;
  return text.str();
}

// Writes every message it receives as a line into "received.txt" until told to quit.
const test::PeerRole listen("listen", [](const std::string&) {
  std::mutex fileLock;
  MessageListener listener([&fileLock](const WindowMessage& m) {
    std::lock_guard lock(fileLock);
    std::ofstream(sandboxRoot() / "received.txt", std::ios::app) << describe(m) << "\n";
  });
  ASSERT_TRUE(listener.isListening()) << listener.error();
  test::raiseSignal("listening");
  // The limit of 10 seconds ends the peer even when the test fails before it raises "quit".
  test::waitForSignal("quit", 10000);
});

// Registers the names of the argument in its own order and writes their ids as a line; then sends junk
// and one broadcast to every listener.
const test::PeerRole registerAndBroadcast("registerAndBroadcast", [](const std::string&) {
  // The test has registered only kMessageName by now, so the peer meets the names in another
  // order. Equal ids on both sides then show that they come from the shared table and not from a
  // count in each process.
  std::ofstream(sandboxRoot() / "ids.txt")
      << registerWindowMessage("second name") << ' ' << registerWindowMessage(kMessageName) << '\n';
  const int socket = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  // The junk goes out ahead of the broadcast, so a listener that passed it on would show a message
  // too many.
  for (const auto& entry : fs::directory_iterator(sandboxRoot() / "runtime" / "messages")) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, entry.path().c_str(), sizeof address.sun_path - 1);
    ::sendto(socket, "junk", 4, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  ::close(socket);
  EXPECT_EQ(broadcastMessage(registerWindowMessage(kMessageName), 1, 0), 2)
      << "the test's and the listening peer's";
});

TEST(WindowMessages, RegisteredIdsAreStableAndIgnoreCase) {
  test::TestSandbox sandbox;
  const unsigned id = registerWindowMessage(kMessageName);
  EXPECT_GE(id, FIRST_REGISTERED_MESSAGE);
  EXPECT_LE(id, LAST_REGISTERED_MESSAGE);
  EXPECT_EQ(registerWindowMessage(kMessageName), id);
  EXPECT_EQ(registerWindowMessage("vendalorecommunicationMESSAGE"), id) << "names compare without case";
  EXPECT_EQ(registerWindowMessage(u"VendaloreCommunicationMessage"), id) << "8-bit and UTF-16 names meet";
  // Byte C4 is a capital A umlaut in Latin-1 and U+00E4 is the small one, so this needs both the
  // 8-bit decoding and the case folding.
  EXPECT_EQ(registerWindowMessage("\xC4pfel"), registerWindowMessage(u"\u00E4PFEL")) << "beyond ASCII too";

  const unsigned other = registerWindowMessage("VDMessageToAll");
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, id);
  // A line break in a name must not split it into two table entries.
  const unsigned broken = registerWindowMessage("a\nVDMessageToAll");
  EXPECT_NE(broken, other);
  EXPECT_NE(broken, registerWindowMessage("a"));
  EXPECT_EQ(registerWindowMessage("VDMessageToAll"), other);
}

TEST(WindowMessages, RefusesNamesWithoutAnId) {
  test::TestSandbox sandbox;
  EXPECT_EQ(registerWindowMessage(""), 0u);
  EXPECT_EQ(registerWindowMessage(std::string(256, 'x')), 0u);
  EXPECT_NE(registerWindowMessage(std::string(255, 'x')), 0u);
}

TEST(WindowMessages, AFullTableGivesNoNewIds) {
  test::TestSandbox sandbox;
  const unsigned first = registerWindowMessage("first");
  {
    std::ofstream table(sandbox.root() / "runtime" / "messages.table", std::ios::app);
    // An id is the first id plus the line's position. "first" holds position 0, NAME1 gets
    // position 1, and NAME16383 takes the last id, which leaves no room for another name.
    for (unsigned i = 1; i <= LAST_REGISTERED_MESSAGE - FIRST_REGISTERED_MESSAGE; ++i)
      table << "NAME" << i << "\n";
  }
  EXPECT_EQ(registerWindowMessage("first"), first) << "known names keep their ids";
  EXPECT_EQ(registerWindowMessage("name16383"), LAST_REGISTERED_MESSAGE);
  EXPECT_EQ(registerWindowMessage("one too many"), 0u);
}

// "SECOND" is at position 1 although its line has no end. Appending "third" straight after it
// would join the two into one name, so the line has to be ended first; "third" then gets position
// 2.
TEST(WindowMessages, ALineCutShortKeepsItsIdAndTheNextNameGetsItsOwn) {
  test::TestSandbox sandbox;
  fs::create_directories(sandbox.root() / "runtime");
  std::ofstream(sandbox.root() / "runtime" / "messages.table")
      << "FIRST\nSECOND";  // no line break at the end
  EXPECT_EQ(registerWindowMessage("third"), FIRST_REGISTERED_MESSAGE + 2);
  EXPECT_EQ(registerWindowMessage("second"), FIRST_REGISTERED_MESSAGE + 1);
  EXPECT_EQ(registerWindowMessage("first"), FIRST_REGISTERED_MESSAGE);
}

// Runs the exchange between this process and a peer in the current sandbox.
void exchangeWithAPeer() {
  const unsigned id = registerWindowMessage(kMessageName);
  Inbox inbox;
  MessageListener listener(inbox.handler());
  ASSERT_TRUE(listener.isListening()) << listener.error();

  const int peer = test::startPeer("listen");
  ASSERT_GT(peer, 0);
  ASSERT_TRUE(test::waitForSignal("listening", 4000));
  EXPECT_EQ(broadcastMessage(id, 7, -3), 1) << "the peer's listener, not our own";

  const std::string expected = std::to_string(id) + " 7 -3 " + std::to_string(::getpid()) + "\n";
  const auto received = sandboxRoot() / "received.txt";
  // The peer writes the file in its own time after the broadcast has returned, so the content is
  // polled for.
  test::waitUntil([&] { return test::readFile(received) == expected; }, 2000);
  EXPECT_EQ(test::readFile(received), expected);

  // The peer's answer: registered ids agree, junk is dropped, the broadcast arrives with the sender's id.
  const int code = test::runPeer("registerAndBroadcast");
  EXPECT_EQ(code, 0);
  const auto answers = inbox.wait(1, 4000);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].message, id);
  EXPECT_EQ(answers[0].wParam, 1u);
  EXPECT_EQ(answers[0].lParam, 0);
  EXPECT_NE(answers[0].senderPid, ::getpid());
  std::istringstream ids(test::readFile(sandboxRoot() / "ids.txt"));
  unsigned peerSecond = 0;
  unsigned peerId = 0;
  ids >> peerSecond >> peerId;
  EXPECT_EQ(peerId, id);
  EXPECT_EQ(registerWindowMessage("second name"), peerSecond);

  test::raiseSignal("quit");
  EXPECT_TRUE(waitForProcessEnd(peer, 4000));
  // Asks for a second message that must not come: the wait runs out after 50 ms and still finds
  // one.
  EXPECT_EQ(inbox.wait(2, 50).size(), 1u) << "our own broadcast never came back to us";
}

TEST(WindowMessages, BroadcastsReachOtherProcessesButNotTheSender) {
  test::TestSandbox sandbox;
  exchangeWithAPeer();
}

TEST(WindowMessages, WorkInASandboxTooDeepForSocketPaths) {
  test::TestSandbox sandbox;
  // The two folder names take 120 characters, more than the 108 bytes that Linux gives a socket
  // path.
  const auto deep = sandbox.root() / std::string(60, 'd') / std::string(60, 'e');
  fs::create_directories(deep);
  setenv("VENDALORE_ROOT", deep.c_str(), 1);
  ASSERT_GT((deep / "runtime" / "messages" / "123456.0.sock").string().size(), sizeof(sockaddr_un::sun_path));
  exchangeWithAPeer();
}

TEST(WindowMessages, ListenersOfEndedProcessesAreCleanedUp) {
  test::TestSandbox sandbox;
  const auto folder = sandboxRoot() / "runtime" / "messages";
  fs::create_directories(folder);
  // A socket file whose listener is gone, as a crashed process leaves it.
  const auto stale = folder / "2147483.0.sock";
  // Closing a bound socket does not delete its file, which leaves a path that refuses whatever is
  // sent to it. The broadcast below has to count no receiver and remove that file.
  const int socket = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(socket);
  std::ofstream(folder / "notes.txt") << "not a listener";

  EXPECT_EQ(broadcastMessage(FIRST_REGISTERED_MESSAGE, 0, 0), 0);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(folder / "notes.txt")) << "files that are no listeners are left alone";
}

TEST(WindowMessages, AListenerRemovesItsSocketAndOnlyTheUserMayReachIt) {
  test::TestSandbox sandbox;
  const auto folder = sandboxRoot() / "runtime" / "messages";
  {
    Inbox inbox;
    MessageListener listener(inbox.handler());
    ASSERT_TRUE(listener.isListening());
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    // The mask drops the special mode bits, so just the access rights are compared; without rights
    // on the folder, other users cannot reach the socket in it.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  }
  EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace vd::platform

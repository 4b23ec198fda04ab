// Scripted misbehaviour of the QERN test server: a test adds faults for a command ("DOWNLOAD",
// "getVersionsXML", ... or "login" for the login answer) and the server plays them on the next exchanges
// of that command, so that a client's handling of waits, server errors, broken lines and redirects can be
// tested against real bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vd::test {

// Where in an exchange a confirmation fault is played.
enum class QernFaultStage {
  Start,  // the confirmation right after the command (for UPLOADFILE: its status byte)
  Chunk,  // the confirmation in front of chunk number `chunk` (0 = first; the closing empty chunk counts)
  Final,  // the confirmation after the 20-byte digest
};

enum class QernFaultKind {
  WaitConfirmations,  // `count` wait bytes (2) in front of the confirmation
  ServerError,        // 0 and the error `text` ("N:text") instead of the confirmation; the exchange ends
  WrongConfirmation,  // the byte `byte` instead of the confirmation; the exchange ends
  WrongDigest,        // downloads: a digest that does not match the data; uploads: the check fails
  DropMidChunk,       // chunk `chunk` is cut in the middle of its frame and the line closed
  SlowPeer,           // `delay` before every frame the server sends in the exchange
  CloseLine,          // the line is closed right after the command has been read, without an answer
  LoginAnswer,        // "login" only: `text` is the login answer (an error or ">host:port:database")
  HttpReply,          // "login" only: an HTTP server's reply instead of the login answer, then close
  Stall,              // nothing more from the confirmation at that place on; the line stays open until the
                      // client ends it (or the server stops)
  TrickleBytes,       // every byte of the exchange's frames leaves alone, `delay` after the one before
  ShortContent,       // downloads: only the first `count` bytes are sent, announced and digested as the whole
  WaitEndlessly,      // a wait byte (2) every `delay` at that place, never the confirmation, until the client
                      // ends the line (ten minutes at most)
  Drip,               // downloads: chunks of one byte, each with a wait byte (2) in front of its confirmation;
                      // the wait byte and the chunk each leave `delay` after what went before
};

struct QernFault {
  QernFaultKind kind = QernFaultKind::CloseLine;
  QernFaultStage stage = QernFaultStage::Start;
  int chunk = 0;
  int count = 0;
  std::string text;
  std::uint8_t byte = 0;
  // Fractions of a millisecond too: a server that answers faster than the client's clock would round.
  std::chrono::microseconds delay{0};

  static QernFault waitConfirmations(int count, QernFaultStage stage = QernFaultStage::Start, int chunk = 0);
  static QernFault serverError(std::string text, QernFaultStage stage = QernFaultStage::Start, int chunk = 0);
  static QernFault wrongConfirmation(std::uint8_t byte, QernFaultStage stage = QernFaultStage::Start,
                                     int chunk = 0);
  static QernFault wrongDigest();
  static QernFault dropMidChunk(int chunk = 0);
  static QernFault slowPeer(std::chrono::microseconds delay);
  static QernFault closeLine();
  static QernFault loginAnswer(std::string text);
  // A login answer that sends the client to another server: ">" host ":" port ":" database.
  static QernFault redirect(const std::string& host, int port, const std::string& database = "");
  static QernFault httpReply();
  // A server that stops answering: at the confirmation of that place ("login": before the login answer).
  static QernFault stall(QernFaultStage stage = QernFaultStage::Start, int chunk = 0);
  // A server that sends one byte every `delay`.
  static QernFault trickle(std::chrono::microseconds delay);
  // A download cut short to its first `bytes` bytes, with the size and the digest of what is sent.
  static QernFault shortContent(int bytes);
  // A server that only ever asks to wait: a wait byte every `delay` at the confirmation of that place.
  static QernFault waitEndlessly(std::chrono::microseconds delay, QernFaultStage stage = QernFaultStage::Start,
                                 int chunk = 0);
  // A server that keeps a download alive with as little as it can: a wait byte and a byte of data, each
  // `delay` after the one before.
  static QernFault drip(std::chrono::microseconds delay);
};

// The command name under which login faults are added.
inline constexpr const char* kQernLoginStep = "login";
// The command name under which faults of the database list ("QUICKLISTDB") are added: CloseLine, Stall,
// SlowPeer and TrickleBytes.
inline constexpr const char* kQernDatabaseListStep = "QUICKLISTDB";
// times value for a fault that stays for every exchange.
inline constexpr int kQernFaultAlways = -1;

// The faults still to play, shared by all sessions of a server.
class QernFaultScript {
 public:
  void add(std::string command, QernFault fault, int times);
  void clear();
  // The faults for one exchange of the command; each use counts against its times.
  std::vector<QernFault> take(const std::string& command);

 private:
  struct Rule {
    std::string command;
    QernFault fault;
    int remaining;
  };
  std::mutex lock_;
  std::vector<Rule> rules_;
};

// The faults of one exchange, with the questions the exchange asks of them.
class QernExchangeFaults {
 public:
  QernExchangeFaults() = default;
  explicit QernExchangeFaults(std::vector<QernFault> faults) : faults_(std::move(faults)) {}

  bool has(QernFaultKind kind) const { return find(kind) != nullptr; }
  const QernFault* find(QernFaultKind kind) const;
  // The wait bytes to send in front of the confirmation at that place (the faults' counts summed).
  int waitsAt(QernFaultStage stage, int chunk) const;
  // The server error or wrong byte that replaces the confirmation there (the first one added), if any.
  const QernFault* terminalAt(QernFaultStage stage, int chunk) const;
  bool dropsChunk(int chunk) const;
  std::chrono::microseconds frameDelay() const;
  bool stallsAt(QernFaultStage stage, int chunk) const;
  // The endless wait at that place, if any.
  const QernFault* waitsEndlesslyAt(QernFaultStage stage, int chunk) const;
  // The pause between single bytes; 0 when the frames leave whole.
  std::chrono::microseconds byteDelay() const;
  // How many bytes of a download are sent at most; nothing when all of them.
  std::optional<std::uint64_t> contentLimit() const;
  // The drip of a download, if any.
  const QernFault* drip() const { return find(QernFaultKind::Drip); }

 private:
  static bool at(const QernFault& fault, QernFaultStage stage, int chunk) {
    return fault.stage == stage && (stage != QernFaultStage::Chunk || fault.chunk == chunk);
  }
  std::vector<QernFault> faults_;
};

}  // namespace vd::test

/*
 * Builds fault descriptions, keeps them in a list of rules per command, and answers what a running
 * exchange has to do at a given place. A test adds rules to the shared script; take() copies out
 * those for one exchange and counts them down under the lock. The copies then live in a
 * QernExchangeFaults, whose queries only read them and need no lock.
 */
#include "tools/qernserver/QernServerFaults.h"

#include <algorithm>

namespace vd::test {

namespace {

// Fields not set here keep the struct's defaults; the factories below fill in just the count,
// text, byte or delay that their kind uses.
QernFault makeFault(QernFaultKind kind, QernFaultStage stage = QernFaultStage::Start, int chunk = 0) {
  QernFault fault;
  fault.kind = kind;
  fault.stage = stage;
  fault.chunk = chunk;
  return fault;
}

}  // namespace

QernFault QernFault::waitConfirmations(int count, QernFaultStage stage, int chunk) {
  QernFault f = makeFault(QernFaultKind::WaitConfirmations, stage, chunk);
  f.count = count;
  return f;
}

QernFault QernFault::serverError(std::string text, QernFaultStage stage, int chunk) {
  QernFault f = makeFault(QernFaultKind::ServerError, stage, chunk);
  f.text = std::move(text);
  return f;
}

QernFault QernFault::wrongConfirmation(std::uint8_t byte, QernFaultStage stage, int chunk) {
  QernFault f = makeFault(QernFaultKind::WrongConfirmation, stage, chunk);
  f.byte = byte;
  return f;
}

QernFault QernFault::wrongDigest() { return makeFault(QernFaultKind::WrongDigest); }

QernFault QernFault::dropMidChunk(int chunk) {
  return makeFault(QernFaultKind::DropMidChunk, QernFaultStage::Chunk, chunk);
}

QernFault QernFault::slowPeer(std::chrono::microseconds delay) {
  QernFault f = makeFault(QernFaultKind::SlowPeer);
  f.delay = delay;
  return f;
}

QernFault QernFault::closeLine() { return makeFault(QernFaultKind::CloseLine); }

QernFault QernFault::loginAnswer(std::string text) {
  QernFault f = makeFault(QernFaultKind::LoginAnswer);
  f.text = std::move(text);
  return f;
}

// The database part may be empty but its colon stays: host "h" and port 700 give ">h:700:".
QernFault QernFault::redirect(const std::string& host, int port, const std::string& database) {
  return loginAnswer(">" + host + ":" + std::to_string(port) + ":" + database);
}

QernFault QernFault::httpReply() { return makeFault(QernFaultKind::HttpReply); }

QernFault QernFault::stall(QernFaultStage stage, int chunk) { return makeFault(QernFaultKind::Stall, stage, chunk); }

QernFault QernFault::waitEndlessly(std::chrono::microseconds delay, QernFaultStage stage, int chunk) {
  QernFault f = makeFault(QernFaultKind::WaitEndlessly, stage, chunk);
  f.delay = delay;
  return f;
}

QernFault QernFault::trickle(std::chrono::microseconds delay) {
  QernFault f = makeFault(QernFaultKind::TrickleBytes);
  f.delay = delay;
  return f;
}

QernFault QernFault::drip(std::chrono::microseconds delay) {
  QernFault f = makeFault(QernFaultKind::Drip);
  f.delay = delay;
  return f;
}

QernFault QernFault::shortContent(int bytes) {
  QernFault f = makeFault(QernFaultKind::ShortContent);
  f.count = bytes;
  return f;
}

void QernFaultScript::add(std::string command, QernFault fault, int times) {
  // A rule stored with 0 would never run out, because take() only counts down positive values.
  if (times == 0) return;
  std::lock_guard<std::mutex> guard(lock_);
  rules_.push_back({std::move(command), std::move(fault), times});
}

void QernFaultScript::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  rules_.clear();
}

// Returns a copy of each rule's fault for the command, in the order added, so several faults can
// act in one exchange. Exchanges that already took theirs are not affected by clear().
std::vector<QernFault> QernFaultScript::take(const std::string& command) {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<QernFault> faults;
  for (auto it = rules_.begin(); it != rules_.end();) {
    if (it->command != command) {
      ++it;
      continue;
    }
    faults.push_back(it->fault);
    // A rule added with 2 goes to 1 on the first take and is erased on the second, after its fault
    // was copied. Negative values are never counted down, which keeps kQernFaultAlways in place.
    if (it->remaining > 0 && --it->remaining == 0) {
      it = rules_.erase(it);
    } else {
      ++it;
    }
  }
  return faults;
}

const QernFault* QernExchangeFaults::find(QernFaultKind kind) const {
  for (const QernFault& f : faults_) {
    if (f.kind == kind) return &f;
  }
  return nullptr;
}

// Counts of 2 and 3 at the same place give 5 wait bytes. The chunk number matters only for the
// Chunk stage; at Start and Final it is ignored.
int QernExchangeFaults::waitsAt(QernFaultStage stage, int chunk) const {
  int waits = 0;
  for (const QernFault& f : faults_) {
    if (f.kind == QernFaultKind::WaitConfirmations && at(f, stage, chunk)) waits += f.count;
  }
  return waits;
}

// The pointer leads into this object's own list, so it must not outlive the object.
const QernFault* QernExchangeFaults::terminalAt(QernFaultStage stage, int chunk) const {
  for (const QernFault& f : faults_) {
    if ((f.kind == QernFaultKind::ServerError || f.kind == QernFaultKind::WrongConfirmation) &&
        at(f, stage, chunk)) {
      return &f;
    }
  }
  return nullptr;
}

bool QernExchangeFaults::dropsChunk(int chunk) const {
  for (const QernFault& f : faults_) {
    // Compares the chunk number alone; the stage of the fault plays no part.
    if (f.kind == QernFaultKind::DropMidChunk && f.chunk == chunk) return true;
  }
  return false;
}

// Several slow-peer faults add up, unlike byteDelay(), where the first trickle fault decides
// alone.
std::chrono::microseconds QernExchangeFaults::frameDelay() const {
  std::chrono::microseconds delay{0};
  for (const QernFault& f : faults_) {
    if (f.kind == QernFaultKind::SlowPeer) delay += f.delay;
  }
  return delay;
}

bool QernExchangeFaults::stallsAt(QernFaultStage stage, int chunk) const {
  for (const QernFault& f : faults_) {
    if (f.kind == QernFaultKind::Stall && at(f, stage, chunk)) return true;
  }
  return false;
}

const QernFault* QernExchangeFaults::waitsEndlesslyAt(QernFaultStage stage, int chunk) const {
  for (const QernFault& f : faults_) {
    if (f.kind == QernFaultKind::WaitEndlessly && at(f, stage, chunk)) return &f;
  }
  return nullptr;
}

std::chrono::microseconds QernExchangeFaults::byteDelay() const {
  const QernFault* trickle = find(QernFaultKind::TrickleBytes);
  return trickle != nullptr ? trickle->delay : std::chrono::microseconds(0);
}

std::optional<std::uint64_t> QernExchangeFaults::contentLimit() const {
  const QernFault* cut = find(QernFaultKind::ShortContent);
  if (cut == nullptr) return std::nullopt;
  // A negative count becomes 0 before the cast, which would otherwise turn it into a huge limit. A
  // limit of 0 means no content, while an empty optional means no limit.
  return static_cast<std::uint64_t>(std::max(cut->count, 0));
}

}  // namespace vd::test

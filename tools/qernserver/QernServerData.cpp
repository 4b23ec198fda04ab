// The sessions' data exchanges (QernServerSession.h): transactions ("CREATETR"/"STARTTR" ... "FINISHTR"/
// "STOPTR"), record changes ("insert", "update", "delete"), locks ("LOCK", "UNLOCK"), remote commands
// ("EXECCOM") and the time query ("TIMESYNC"), read with the server's own chain reader. Accepted changes go
// into the server's store of rows per table (QernDataStore), so that a test sees what reached the server;
// refusals are scripted.
#include <algorithm>
#include <thread>
#include <utility>

#include "tools/qernserver/QernServerSession.h"

namespace vd::test {

namespace {

// A string of one NUL character, which differs from an empty string: it ends the lists of strings
// in a request, where an empty entry is ordinary data.
const std::string kNul(1, '\0');
constexpr int kMaxChainDepth = 32;
constexpr const char* kUnknownTransaction = "1:Unknown server transaction";

bool isChange(const std::string& command) {
  return command == "insert" || command == "update" || command == "delete";
}

// Decides what dataCommand hands to dataSingleRequest. Each command accepted here needs its own
// branch in readDataRequest, which otherwise raises a protocol error.
bool isDataRequest(const std::string& command) {
  return isChange(command) || command == "LOCK" || command == "UNLOCK" || command == "EXECCOM";
}

std::int64_t numberOf(const std::string& text) {
  const auto value = parseDecimal(text);
  if (!value) throw EQernProtocolError("a number was expected, not \"" + text + "\"");
  return *value;
}

// Whether a row meets every "=" condition of a where chain.
bool rowMatches(const QernParamList& row, const QernChain& where) {
  for (const QernChainValue& condition : where) {
    if (condition.kind != 11) continue;
    auto field = std::find_if(row.begin(), row.end(), [&](const auto& entry) { return entry.first == condition.name; });
    if (field == row.end() || field->second != condition.value) return false;
  }
  // A chain without items of kind 11 also ends here, so an empty where chain matches every row of
  // the table.
  return true;
}

// Replaces the value in place or appends a new field, so a row built through it holds each name
// once, in the order of first use.
void setField(QernParamList& row, const std::string& name, const std::string& value) {
  for (auto& entry : row) {
    if (entry.first == name) {
      entry.second = value;
      return;
    }
  }
  row.emplace_back(name, value);
}

// One accepted change applied to the rows: its change id and, for an insert, the row's new id.
struct AppliedChange {
  std::int64_t changeId = 0;
  std::int64_t newId = 0;
};

// Call it with state_.lock held, since it draws ids from the shared counters and edits the shared
// rows. A change id is used up even when an update or delete matches no row.
AppliedChange applyChange(QernDataStore& data, const QernDataRequest& request) {
  AppliedChange applied;
  applied.changeId = data.nextChangeId++;
  std::vector<QernParamList>& rows = data.rows[request.table];
  if (request.command == "insert") {
    QernParamList row;
    for (const QernChainValue& value : request.values) setField(row, value.name, value.value);
    applied.newId = data.nextGeneratedId++;
    // Set after the client's values so that the generated id wins: if the client sends id 5 and
    // the next generated id is 12, the row is stored with 12.
    setField(row, "id", std::to_string(applied.newId));
    rows.push_back(std::move(row));
  } else if (request.command == "update") {
    for (QernParamList& row : rows) {
      if (!rowMatches(row, request.where)) continue;
      for (const QernChainValue& value : request.values) setField(row, value.name, value.value);
    }
  } else if (request.command == "delete") {
    std::erase_if(rows, [&](const QernParamList& row) { return rowMatches(row, request.where); });
  }
  return applied;
}

// Uses up one scripted refusal. With refusals at 2, the next two calls return true and the third
// returns false, leaving text and current as the caller set them. The caller must hold
// state_.lock.
bool takeRefusal(QernDataStore& data, std::string& text, QernParamList& current) {
  if (data.refusals <= 0) return false;
  --data.refusals;
  text = data.refusalText;
  current = data.refusalValues;
  return true;
}

}  // namespace

// Looks at the top level of the chain only, not into left and right. A missing name and an empty
// value both give an empty string.
std::string chainValue(const QernChain& chain, std::string_view name) {
  for (const QernChainValue& item : chain) {
    if ((item.kind == 10 || item.kind == 11) && item.name == name) return item.value;
  }
  return {};
}

// ---- Session side -------------------------------------------------------------------------------------

bool QernServerSession::dataCommand(const std::string& command) {
  if (command == "CREATETR" || command == "STARTTR") {
    dataTransaction(command == "CREATETR");
  } else if (isDataRequest(command)) {
    dataSingleRequest(command);
  } else if (command == "TIMESYNC") {
    timeSync();
  } else {
    return false;
  }
  return true;
}

// Reads items until a kind byte of 0, which closes this chain only; a nested chain has its own
// closing 0. The fields carry no overall length, so each kind must read exactly its own fields in
// this order, or the next kind byte is taken from the wrong place.
QernChain QernServerSession::readChain(int depth) {
  // The outermost chain has depth 0, so depth 32 is still read and depth 33 raises the error. This
  // bounds the recursion that the client's input drives.
  if (depth > kMaxChainDepth) throw EQernProtocolError("criteria nested too deeply");
  QernChain chain;
  for (;;) {
    QernChainValue item;
    item.kind = line_.readByte();
    switch (item.kind) {
      case 0: return chain;
      case 1: item.name = line_.readString(); break;
      case 10:
      case 11:
        item.name = line_.readString();
        // The stored type is one higher than the byte on the line: a 3 is kept as 4.
        item.type = line_.readByte() + 1;
        item.value = line_.readString();
        if (item.kind == 11) item.op = line_.readString();
        break;
      case 12:
        item.left = readChain(depth + 1);
        item.right = readChain(depth + 1);
        break;
      case 4:
        item.name = line_.readString();
        item.op = line_.readString();
        item.left = readChain(depth + 1);
        item.right = readChain(depth + 1);
        break;
      case 2:
        item.name = line_.readString();
        item.op = line_.readString();
        item.left = readChain(depth + 1);
        break;
      case 3:
        item.name = line_.readString();
        item.descending = line_.readByte() == 1;
        break;
      default: throw EQernProtocolError("unknown chain item kind " + std::to_string(item.kind));
    }
    chain.push_back(std::move(item));
  }
}

// Writes the values as items of kind 10 with a closing 0, so an empty list is that single 0 byte.
// A number is still sent as text; only its type byte differs, 3 for "12" and 1 for "abc".
void QernServerSession::writeParamChain(const QernParamList& values) {
  for (const auto& [name, value] : values) {
    line_.writeByte(10);
    line_.writeString(name);
    const bool number = parseDecimal(value).has_value();
    line_.writeByte(number ? 3 : 1);  // integer or string
    if (value == kNul) {
      line_.writeNulString();
    } else {
      line_.writeString(value);
    }
  }
  line_.writeByte(0);
}

// The command word has already been read; this reads the rest in the order it stands on the line.
// It changes no stored rows, so a transaction can be read in full before it is accepted or
// refused.
QernDataRequest QernServerSession::readDataRequest(const std::string& command) {
  QernDataRequest request;
  request.command = command;
  auto readList = [this] {
    std::vector<std::string> entries;
    // The closing NUL string is consumed but not stored, so the next read starts behind the list.
    for (std::string entry = line_.readString(); entry != kNul; entry = line_.readString()) entries.push_back(entry);
    return entries;
  };
  if (isChange(command)) {
    request.requestNumber = line_.readWord();
    request.table = line_.readString();
    request.rowId = line_.readWord();
    // An update carries both chains, values first; an insert has only values and a delete only the
    // where chain.
    if (command != "delete") request.values = readChain(0);
    if (command != "insert") request.where = readChain(0);
  } else if (command == "LOCK") {
    request.lockMode = line_.readWord();
    request.table = line_.readString();
    request.lockOwnerId = line_.readWord();
    request.where = readChain(0);
  } else if (command == "UNLOCK") {
    request.table = line_.readString();
    request.lockId = line_.readWord();
  } else if (command == "EXECCOM") {
    request.commandName = line_.readString();
    request.firstNumber = numberOf(line_.readString());
    // A negative number means that the four lists are absent, so the next string is already the
    // wide text.
    if (request.firstNumber >= 0) {
      for (int list = 0; list < 4; ++list) request.lists.push_back(readList());
    }
    request.wideText = line_.readString();
    request.mode = line_.readString();
    request.secondNumber = numberOf(line_.readString());
    if (request.secondNumber >= 0) {
      request.keyName = line_.readString();
      request.keyList = readList();
      // Sections repeat until the number -1. Any other number announces a key and its list, and is
      // not kept itself.
      for (std::int64_t number = numberOf(line_.readString()); number != -1; number = numberOf(line_.readString())) {
        std::string key = line_.readString();
        std::vector<std::string> entries = readList();
        request.sections.emplace_back(std::move(key), std::move(entries));
      }
    }
    // Newer servers know where the insert texts end: at a NUL string.
    std::int64_t serverSubversion = 0;
    {
      std::lock_guard<std::mutex> guard(state_.lock);
      for (const auto& [name, value] : state_.options.helloParams) {
        if (name == "subversion") serverSubversion = parseDecimal(value).value_or(0);
      }
    }
    std::int64_t clientSubversion = 0;
    state_.updateRecord(record_, [&](QernSessionRecord& r) {
      clientSubversion = parseDecimal(r.loginParam("subversion")).value_or(0);
    });
    // Both sides must be new enough: subversions 3 and 9 read the list, 3 and 8 do not. Waiting
    // for a list that the client did not send would take the strings after it as insert texts. A
    // missing or unreadable subversion counts as 0.
    if (serverSubversion >= 3 && clientSubversion >= 9) {
      request.insertTexts = readList();
      request.closingNul = true;
    }
  } else {
    // Reached from dataTransaction, which passes on every word that does not end the transaction.
    throw EQernProtocolError("\"" + command + "\" is no data request");
  }
  return request;
}

void QernServerSession::answerRefusedChange(const QernDataRequest& request, const QernParamList& current) {
  line_.writeString(request.table);
  line_.writeByte(current.empty() ? 0 : 1);
  if (!current.empty()) writeParamChain(current);
}

// Works in three steps: it reads all requests up to the closing word, decides and applies them
// under one hold of the lock, then answers from its local copies without the lock. A refused
// transaction therefore changes no rows, and other sessions that take the lock do not see it half
// applied.
void QernServerSession::dataTransaction(bool create) {
  std::uint16_t serverId = 0;
  if (!create) serverId = line_.readWord();
  const QernExchangeFaults faults =
      beginExchange(create ? "CREATETR" : "STARTTR", {create ? std::string() : std::to_string(serverId)});
  QernDataTransaction transaction;
  transaction.created = create;
  transaction.serverId = serverId;
  for (;;) {
    const std::string word = line_.readString();
    if (word == "FINISHTR" || word == "STOPTR") {
      transaction.finish = word == "FINISHTR";
      line_.readByte();
      break;
    }
    transaction.requests.push_back(readDataRequest(word));
  }

  std::string refusalText;
  QernParamList current;
  std::vector<AppliedChange> applied;
  int countOffset = 0;
  {
    std::lock_guard<std::mutex> guard(state_.lock);
    QernDataStore& data = state_.data;
    // Taking the offset resets it to 0, so it alters the count of one transaction only, even if
    // that one is refused.
    countOffset = std::exchange(data.feedbackCountOffset, 0);
    // Tested before takeRefusal, so an unknown id does not use up a scripted refusal.
    if (!create && data.openTransactions.count(serverId) == 0) {
      transaction.refused = true;
      refusalText = kUnknownTransaction;
    } else if (takeRefusal(data, refusalText, current)) {
      transaction.refused = true;
    }
    if (!transaction.refused) {
      if (create) transaction.serverId = data.nextTransactionId++;
      for (const QernDataRequest& request : transaction.requests) {
        // Requests that change no rows get an empty entry, which keeps applied[i] in step with
        // requests[i] for the answer below.
        applied.push_back(isChange(request.command) ? applyChange(data, request) : AppliedChange{});
      }
      if (transaction.finish) {
        data.openTransactions.erase(transaction.serverId);
      } else {
        // STOPTR leaves the transaction open, so a later STARTTR may name its id. The size is the
        // index this transaction gets from the push_back below, so it must be taken first: with 4
        // recorded, it is 4.
        data.openTransactions[transaction.serverId] = data.transactions.size();
      }
    }
    data.transactions.push_back(transaction);
  }

  // With an offset of 1, 3 requests are announced as 4; the entries that follow are not affected.
  const auto count = static_cast<std::int64_t>(transaction.requests.size()) + countOffset;
  if (transaction.refused) {
    sendError(refusalText);
    line_.writeIntAsString(count);
    for (const QernDataRequest& request : transaction.requests) {
      // Every change gets the same current values. For an unknown transaction they are empty, so
      // only the table and a 0 follow.
      if (isChange(request.command)) answerRefusedChange(request, current);
    }
    sendFrame(faults);
    return;
  }
  line_.writeByte(1);
  if (create) line_.writeWord(transaction.serverId);
  line_.writeIntAsString(count);
  for (std::size_t i = 0; i < transaction.requests.size(); ++i) {
    const QernDataRequest& request = transaction.requests[i];
    if (!isChange(request.command)) continue;
    line_.writeString(request.table);
    line_.writeString(request.command);
    line_.writeIntAsString(applied[i].changeId);
    if (request.command != "insert") line_.writeByte(0);  // no returned where values
    if (request.command == "insert") {
      writeParamChain({{"id", std::to_string(applied[i].newId)}});
    } else if (request.command == "update") {
      // An empty chain: an update has no new values to return, where an insert returns its new id.
      line_.writeByte(0);
    }
  }
  line_.writeByte(1);
  sendFrame(faults);
}

// The request is read before beginExchange because the exchange is logged or matched by its table
// name.
void QernServerSession::dataSingleRequest(const std::string& command) {
  QernDataRequest request = readDataRequest(command);
  const QernExchangeFaults faults = beginExchange(command, {request.table});
  std::string refusalText;
  QernParamList current;
  bool refused = false;
  AppliedChange applied;
  std::uint16_t lockId = 0;
  {
    std::lock_guard<std::mutex> guard(state_.lock);
    QernDataStore& data = state_.data;
    // Only changes can be refused, so a LOCK, UNLOCK or EXECCOM leaves the scripted refusals for a
    // later change.
    if (isChange(command)) refused = takeRefusal(data, refusalText, current);
    if (!refused && isChange(command)) applied = applyChange(data, request);
    if (command == "LOCK") lockId = data.nextLockId++;
    data.singleRequests.push_back(request);
  }
  if (refused) {
    sendError(refusalText);
    answerRefusedChange(request, current);
    sendFrame(faults);
    return;
  }
  // The change is already applied and recorded here, and stays so when confirm returns false and
  // the rest of the answer is not sent.
  if (!confirm(faults, QernFaultStage::Start, 0)) return;
  if (isChange(command)) {
    line_.writeIntAsString(applied.changeId);
    if (command == "insert") {
      writeParamChain({{"id", std::to_string(applied.newId)}});
      // The new id goes out twice: for id 7 as the field "id" in the chain and again in
      // "insert:7".
      line_.writeString("insert:" + std::to_string(applied.newId));
    } else if (command == "update") {
      writeParamChain({});
    }
  } else if (command == "LOCK") {
    line_.writeWord(lockId);
  }
  sendFrame(faults);
}

void QernServerSession::timeSync() {
  const QernExchangeFaults faults = beginExchange("TIMESYNC", {});
  std::string answer;
  std::chrono::milliseconds delay{0};
  {
    std::lock_guard<std::mutex> guard(state_.lock);
    answer = state_.data.timeAnswer;
    delay = state_.data.timeDelay;
  }
  // The wait comes after the lock is released, so a delayed answer does not hold up other sessions
  // that need the shared state.
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  line_.writeString(answer);
  sendFrame(faults);
}

// ---- Server side ----------------------------------------------------------------------------------------

}  // namespace vd::test

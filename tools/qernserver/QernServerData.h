// The test server's data exchanges: transactions ("CREATETR"/"STARTTR" ... "FINISHTR"/"STOPTR"), record
// changes ("insert", "update", "delete"), locks ("LOCK", "UNLOCK"), remote commands ("EXECCOM") and the time
// query ("TIMESYNC"), read with the server's own chain reader. Accepted changes go into a small store of
// rows per table, so that a test sees what reached the server; refusals are scripted.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/qernserver/QernTestServer.h"

namespace vd::test {

// What every session of a server shares of the data exchanges (guarded by the server state's lock).
struct QernDataStore {
  std::map<std::string, std::vector<QernParamList>> rows;  // table -> rows (field, value)
  std::vector<QernDataTransaction> transactions;
  std::vector<QernDataRequest> singleRequests;
  std::map<std::uint16_t, std::size_t> openTransactions;  // server id -> index in transactions
  std::uint16_t nextTransactionId = 700;
  std::uint16_t nextLockId = 50;
  std::int64_t nextChangeId = 1;
  std::int64_t nextGeneratedId = 1000;

  // Scripted refusals: the next `refusals` transactions (or single changes) are refused with the text; a
  // refused change answers the current values when there are any.
  int refusals = 0;
  std::string refusalText;
  QernParamList refusalValues;
  // Added to the count of the next transaction's feedback (then cleared).
  int feedbackCountOffset = 0;
  std::string timeAnswer = "01012026120000";
  std::chrono::milliseconds timeDelay{0};
};

}  // namespace vd::test

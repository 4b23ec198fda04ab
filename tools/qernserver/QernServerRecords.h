// The test server's options and what it records: the sessions as the server saw them, the data requests and
// transaction lists it received and the rows it keeps. Shared by the server, its sessions and the tests that
// read the records.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vd::test {

// Whether the block layer is switched on after the hello.
enum class QernCompression {
  AsClientAsks,  // when the login carried "compression" = "T" (or "Y" or "1")
  Never,
  Always,
};

enum class QernTlsVersions {
  Modern,     // TLS 1.2 and newer
  Tls10Only,  // TLS 1.0 alone, at OpenSSL security level 0, for clients that must refuse it
};

using QernParamList = std::vector<std::pair<std::string, std::string>>;

struct QernTestServerOptions {
  bool tls = false;
  // 0: a free port whose parity matches the mode. A given port must match it too (plain: even or 7111;
  // TLS: odd and not 7111).
  std::uint16_t port = 0;
  std::filesystem::path certificateFile;  // PEM, the server's certificate (and chain); TLS only
  std::filesystem::path keyFile;          // PEM, its private key
  QernTlsVersions tlsVersions = QernTlsVersions::Modern;

  // "DOWNLOAD" of package P version V serves <filesFolder>/P-V.vduf, read piece by piece as it is sent (a
  // package of any size is never held whole); "DOWNLOADFILE" and
  // "RESUMEDOWNLOAD" serve the server name as a path inside the folder. Packages and files added through
  // the server's methods come first.
  std::filesystem::path filesFolder;
  // The answer to "getVersionsXML" (setVersionsXml() replaces it).
  std::filesystem::path versionsXmlFile;
  // Finished uploads are also written here, by server name inside the folder (empty: kept in memory only).
  std::filesystem::path uploadFolder;

  std::map<std::string, std::string> users;  // user name -> password; no one else logs in
  // The hello parameters after a login, in this order; "compression" = "T" is added when the block layer
  // is switched on. A "subversion" above 0 lets clients resume downloads.
  QernParamList helloParams{{"version", "1.2"}, {"subversion", "1"}, {"databaseId", "QERN-TEST-DB"}};
  QernCompression compression = QernCompression::AsClientAsks;
  std::size_t chunkSize = 32768;  // bytes per chunk of a download, at most 65,535
  std::string challenge;          // the login challenge; empty: a fresh random one for each login
  std::vector<std::string> databaseList{"QERN-TEST-DB"};  // the answer to the "QUICKLISTDB" module
  std::chrono::milliseconds idleTimeout{30000};            // a silent client loses its line after this
};

struct QernCommandRecord {
  std::string name;
  std::vector<std::string> arguments;  // as received (numbers in their decimal text)
};

// What one connection did, as the server saw it.
struct QernSessionRecord {
  bool tls = false;
  std::string tlsVersion;  // the version agreed, e.g. "TLSv1.3"
  std::string tlsError;    // the handshake failed for this reason
  QernParamList loginParams;  // in arrival order
  std::string connectionKind;
  bool challenged = false;  // the client asked for "passMode" = "SHA1"
  std::string challenge;
  std::string challengeAnswer;
  std::string loginAnswer;  // what the server answered; empty: logged in
  bool loggedIn = false;
  bool blockMode = false;  // the block layer was on after the hello
  std::vector<QernCommandRecord> commands;  // "QUIT" included
  bool quit = false;
  bool ended = false;
  std::string endReason;  // empty for an orderly end, else what ended the line

  // The last value sent under that login parameter name, empty when there is none.
  std::string loginParam(std::string_view name) const;
};

// One item of a criteria chain as the server read it.
struct QernChainValue {
  std::uint8_t kind = 0;  // 1 field, 2 function, 3 order, 4 operator, 10 parameter, 11 condition, 12 OR
  std::string name;       // the name (kinds 1, 3, 10, 11) or alias (2, 4)
  int type = 0;           // value type (the wire byte + 1), kinds 10 and 11
  std::string value;      // as sent (the NUL string stays a one-character string holding 0)
  std::string op;         // the operator (kinds 4, 11) or the function name (kind 2)
  bool descending = false;
  std::vector<QernChainValue> left;   // OR and operator: left branch; function: its arguments
  std::vector<QernChainValue> right;  // OR and operator: right branch
};
using QernChain = std::vector<QernChainValue>;

// The value of the first parameter or condition of that name in a chain; empty when there is none.
std::string chainValue(const QernChain& chain, std::string_view name);

// One data request as the server received it.
struct QernDataRequest {
  std::string command;  // "insert", "update", "delete", "LOCK", "UNLOCK" or "EXECCOM"
  std::string table;
  std::uint16_t requestNumber = 0;
  std::uint16_t rowId = 0;
  std::uint16_t lockMode = 0;
  std::uint16_t lockOwnerId = 0;
  std::uint16_t lockId = 0;
  QernChain values;
  QernChain where;
  // "EXECCOM"
  std::string commandName;
  std::int64_t firstNumber = -1;
  std::int64_t secondNumber = -1;
  std::vector<std::vector<std::string>> lists;  // lists 1 to 4 (when firstNumber >= 0)
  std::string wideText;
  std::string mode;
  std::string keyName;
  std::vector<std::string> keyList;  // list 5
  std::vector<std::pair<std::string, std::vector<std::string>>> sections;  // key + ":C" / ":P" and entries
  std::vector<std::string> insertTexts;
  bool closingNul = false;  // the NUL string that ends the command for newer servers came
};

// One transaction list as the server received and answered it.
struct QernDataTransaction {
  bool created = false;  // "CREATETR" (else "STARTTR")
  std::uint16_t serverId = 0;
  bool finish = false;  // "FINISHTR" (else "STOPTR")
  bool refused = false;
  std::vector<QernDataRequest> requests;
};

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

// A loopback QERN server for tests: it binds 127.0.0.1 on a free port whose parity matches its mode (even:
// plain, odd: TLS), answers logins, "getVersionsXML", "DOWNLOAD", "DOWNLOADFILE", "RESUMEDOWNLOAD",
// "UPLOADFILE", the database list, the data exchanges (transactions, record changes, locks, "EXECCOM",
// "TIMESYNC") and "QUIT" on threads of its own, records what clients sent, and plays scripted faults
// (QernServerFaults.h). Start it in a test fixture's SetUp; stop() or destruction ends it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/qernserver/QernServerFaults.h"
#include "tools/qernserver/QernServerRecords.h"

namespace vd::test {

// The server could not start (port taken or of the wrong parity, certificate unreadable, ...).
class EQernTestServerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class QernServerState;

class QernTestServer {
 public:
  explicit QernTestServer(QernTestServerOptions options = {});
  ~QernTestServer();
  QernTestServer(const QernTestServer&) = delete;
  QernTestServer& operator=(const QernTestServer&) = delete;

  // Binds and starts accepting; raises EQernTestServerError when it cannot.
  void start();
  // Closes the listener and every open line, and waits for the server's threads. Idempotent.
  void stop();
  bool running() const;

  std::uint16_t port() const { return port_; }
  static std::string host() { return "127.0.0.1"; }
  bool tls() const;
  // True when the port number asks the client for TLS (odd and not 7111).
  static bool portMeansTls(std::uint16_t port) { return port % 2 == 1 && port != 7111; }

  // Content; each may change while the server runs and applies from the next exchange on.
  void addUser(const std::string& name, const std::string& password);
  void setVersionsXml(std::string xml);
  void addPackage(const std::string& name, const std::string& version, std::string bytes);
  void addFile(const std::string& serverName, std::string bytes);
  // A partly received upload: the next "UPLOADFILE" of that name is answered with a resume offset.
  void setPartialUpload(const std::string& serverName, std::string bytes);
  void setHelloParam(const std::string& name, const std::string& value);
  void removeHelloParam(const std::string& name);
  void setCompression(QernCompression compression);
  void setChunkSize(std::size_t bytes);

  // Faults for the next `times` exchanges of the command (kQernFaultAlways: every one); the command is a
  // protocol word ("DOWNLOAD", "getVersionsXML", ...) or kQernLoginStep.
  void addFault(const std::string& command, QernFault fault, int times = 1);
  void clearFaults();

  // Records.
  std::vector<QernSessionRecord> sessions() const;
  // The names of all commands received, over all sessions in order of the sessions' start.
  std::vector<std::string> commandNames() const;
  std::optional<std::string> uploadedFile(const std::string& serverName) const;
  std::optional<std::string> partialUpload(const std::string& serverName) const;
  // Waits until at least `count` sessions have ended; false on time-out.
  bool waitForEndedSessions(std::size_t count, std::chrono::milliseconds timeout) const;

  // Data exchanges.
  // The transaction lists and the requests sent alone, in arrival order.
  std::vector<QernDataTransaction> dataTransactions() const;
  std::vector<QernDataRequest> singleDataRequests() const;
  // The rows of a table after the accepted changes; an inserted row gets "id" from the server's counter
  // (1000 on), which the server returns to the client.
  std::vector<QernParamList> tableRows(const std::string& table) const;
  void addTableRow(const std::string& table, QernParamList row);
  // The next `times` transaction lists or changes sent alone are refused with the text ("N:message"); a
  // refused change answers currentValues when they are not empty.
  void refuseTransactions(std::string errorText, QernParamList currentValues = {}, int times = 1);
  // The next transaction's feedback announces this many items more (or fewer) than it answers.
  void setFeedbackCountOffset(int offset);
  // The answer to "TIMESYNC" and the time the server takes before it.
  void setTimeAnswer(std::string text, std::chrono::milliseconds delay = std::chrono::milliseconds(0));

 private:
  void acceptLoop();
  void reapFinished(bool all);

  std::unique_ptr<QernServerState> state_;
  std::uint16_t port_ = 0;
  struct Runtime;
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace vd::test

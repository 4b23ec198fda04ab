// The test server's side of one connection: login (plain or challenged password, redirects and refusals),
// the hello, and the command exchanges, with the scripted faults played into the bytes. QernTestServer
// runs one session per accepted line on a thread of its own; tests use QernTestServer, not this.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tools/qernserver/QernServerFaults.h"
#include "tools/qernserver/QernServerLine.h"
#include "tools/qernserver/QernServerRecords.h"

namespace vd::test {

// The bytes of one download: held in memory, or read piece by piece from a file of the files folder, so that
// a large package is never held whole.
class QernContent {
 public:
  explicit QernContent(std::shared_ptr<const std::string> bytes);
  // Raises EQernProtocolError when the file cannot be opened.
  explicit QernContent(const std::filesystem::path& file);

  std::uint64_t size() const { return size_; }
  // Up to count bytes at offset, fewer only at the end; valid until the next call. Raises EQernProtocolError
  // when the file cannot be read.
  std::string_view read(std::uint64_t offset, std::size_t count);

 private:
  std::shared_ptr<const std::string> bytes_;
  std::shared_ptr<std::ifstream> file_;
  std::uint64_t size_ = 0;
  std::string buffer_;
};

// What every session of one server shares: content, faults and records.
class QernServerState {
 public:
  explicit QernServerState(QernTestServerOptions options) : options(std::move(options)) {}

  mutable std::mutex lock;  // guards everything below except faults
  mutable std::condition_variable recordsChanged;
  QernTestServerOptions options;
  std::optional<std::string> versionsXml;
  std::map<std::string, std::shared_ptr<const std::string>> packages;  // name + "\n" + version -> bytes
  std::map<std::string, std::string> files;     // server name -> bytes
  std::map<std::string, std::string> partialUploads;
  std::map<std::string, std::string> uploads;
  std::vector<QernSessionRecord> records;
  QernFaultScript faults;
  QernDataStore data;

  std::size_t newRecord(bool tls);
  void updateRecord(std::size_t index, const std::function<void(QernSessionRecord&)>& change);
  // The bytes the server offers for a package or a server file, when it has them; a file of the files folder
  // is read piece by piece as it is sent, so that one of any size (a sparse one of several GiB) is never
  // held whole.
  std::optional<QernContent> package(const std::string& name, const std::string& version) const;
  std::optional<QernContent> fileContent(const std::string& serverName) const;
  // Keeps a finished upload (and writes it to the upload folder when there is one); false when it could
  // not be written there.
  bool storeUpload(const std::string& serverName, std::string bytes);
};

// A decimal number that fills the whole text; nothing otherwise.
std::optional<std::int64_t> parseDecimal(std::string_view text);

// A path inside the folder for a name that came over the wire; nothing for an empty, absolute, drive or
// ".." name. Backslashes count as folder separators.
std::optional<std::filesystem::path> pathInside(const std::filesystem::path& folder, std::string_view name);

class QernServerSession {
 public:
  QernServerSession(QernServerState& state, QernServerLine& line, std::size_t record)
      : state_(state), line_(line), record_(record) {}

  // Runs the session to its end; never raises. The record says how it ended.
  void run();

 private:
  // False when the session is over after it (the database list).
  bool login();
  void serveDatabaseList();
  void sendHello(bool blockMode, const QernExchangeFaults& faults);
  void commandLoop();
  void getVersionsXml();
  void download();
  void downloadFile(bool resume);
  void uploadFile();
  // The data exchanges (QernServerData.cpp): false when the command is none of them.
  bool dataCommand(const std::string& command);
  void dataTransaction(bool create);
  void dataSingleRequest(const std::string& command);
  void timeSync();
  QernDataRequest readDataRequest(const std::string& command);
  QernChain readChain(int depth);
  void writeParamChain(const QernParamList& values);
  // The refused feedback of a change: its table, then 1 and the current values, or 0.
  void answerRefusedChange(const QernDataRequest& request, const QernParamList& current);

  QernExchangeFaults beginExchange(const std::string& command, std::vector<std::string> arguments);
  // Plays the confirmation (waits, then 1 or the scripted error or wrong byte); false when the exchange
  // must stop there.
  // A given error replaces the 1 when no fault is scripted there.
  bool confirm(const QernExchangeFaults& faults, QernFaultStage stage, int chunk,
               const std::optional<std::string>& error = std::nullopt);
  void sendError(const std::string& text);
  void sendFrame(const QernExchangeFaults& faults);
  void sendContent(QernContent& content, std::uint64_t offset, const QernExchangeFaults& faults);
  // Plays a stall: sends nothing more and waits until the line ends; then ends the session.
  [[noreturn]] void stall();
  [[noreturn]] void endByFault(const std::string& reason);

  QernServerState& state_;
  QernServerLine& line_;
  std::size_t record_;
  bool loggedIn_ = false;
};

}  // namespace vd::test

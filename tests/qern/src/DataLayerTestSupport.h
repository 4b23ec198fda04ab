// Helpers of the data layer's tests: chains made from a list of values or names, the wire bytes of chain
// items as a server would send them, and a line to the loopback server for a database owner double.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "lib/common/vdScriptedQuestions.h"
#include "qern/src/QERNConnectorPool.h"
#include "qern/src/QERNCriteria.h"
#include "qern/src/QERNSocketConnector.h"
#include "qern/src/QERNVersions.h"
#include "tests/qern/src/MemoryConnector.h"
#include "tests/qern/src/TestDatabaseOwner.h"
#include "tools/qernserver/QernTestServer.h"

namespace vd::test {

// ---- Chains ---------------------------------------------------------------------------------------------

// Parameter items (strings), in order; unreferenced.
inline TChainItem* valuesChain(std::initializer_list<std::pair<const char*, const char*>> entries) {
  TChainItem* chain = nullptr;
  for (const auto& [name, value] : entries) chain = appendChainItem(chain, new TParamItem(name, nullptr, value));
  return chain;
}
// Plain items (fields, orderings, limits), in order; unreferenced.
inline TChainItem* namesChain(std::initializer_list<const char*> names) {
  TChainItem* chain = nullptr;
  for (const char* name : names) chain = appendChainItem(chain, new TChainItem(name, nullptr));
  return chain;
}
inline TChainItem* whereId(std::int64_t id) { return new TWhereItem("id", nullptr, id, "="); }

// ---- Wire bytes -----------------------------------------------------------------------------------------

inline const std::string kChainEnd(1, '\0');
inline std::string wireWord(std::uint16_t value) {
  return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}
// A parameter item: kind 10, name, type byte (type - 1), value.
inline std::string wireParam(const std::string& name, const std::string& value, int type = 2) {
  return "\x0A" + wireString(name) + static_cast<char>(type - 1) + wireString(value);
}
// A condition item: kind 11, name, type byte, value, operator.
inline std::string wireWhere(const std::string& name, const std::string& value, int type = 2,
                             const std::string& op = "=") {
  return "\x0B" + wireString(name) + static_cast<char>(type - 1) + wireString(value) + wireString(op);
}

// ---- Loopback line --------------------------------------------------------------------------------------

// A loopback server with one user, a pool on it and a logged-in client whose line a database owner double
// uses. Call QERNInit before making one.
class LoopbackLine {
 public:
  static constexpr const char* kUser = "anna";
  static constexpr const char* kPassword = "s3cret-Pa55";

  explicit LoopbackLine(QernParamList helloParams = {}) : questions_(std::make_shared<TScriptedQuestionHandler>()) {
    // A test program has no version stamp, so every server seems to offer a newer version.
    questions_->answer(kQuestionNewerVersion, mrNo);
    questionScope_ = std::make_unique<TQuestionHandlerScope>(questions_);
    QernTestServerOptions options;
    options.users = {{kUser, kPassword}};
    if (!helloParams.empty()) options.helloParams = std::move(helloParams);
    server = std::make_unique<QernTestServer>(options);
    server->start();
    pool = std::make_unique<TQERNConnectorPool>();
    pool->setConnection(kUser, kPassword, "DB", QernTestServer::host(), std::to_string(server->port()),
                        new TQERNConnectorSBSocket(nullptr), false);
  }
  ~LoopbackLine() {
    if (owner_ != nullptr) owner_->connector = nullptr;
    client.reset();
    pool.reset();
    server.reset();
  }
  LoopbackLine(const LoopbackLine&) = delete;
  LoopbackLine& operator=(const LoopbackLine&) = delete;

  // Logs a client in and gives its line to the owner.
  void connect(TestDatabaseOwner& owner) {
    client = std::make_unique<TQERNClient>("db", pool.get(), true, false);
    owner.connector = dynamic_cast<TQERNConnectorDatabase*>(client->connector());
    owner_ = &owner;
  }
  void disconnect() {
    if (owner_ != nullptr) owner_->connector = nullptr;
    owner_ = nullptr;
    client.reset();
  }

  std::unique_ptr<QernTestServer> server;
  std::unique_ptr<TQERNConnectorPool> pool;
  std::unique_ptr<TQERNClient> client;

 private:
  std::shared_ptr<TScriptedQuestionHandler> questions_;
  std::unique_ptr<TQuestionHandlerScope> questionScope_;
  TestDatabaseOwner* owner_ = nullptr;
};

}  // namespace vd::test

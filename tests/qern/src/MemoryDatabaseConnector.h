// A database connector over two strings for the tests of criteria and communication items: reads come from
// `input` (what the server answered), writes go to `output` (what the client sent). Reading past the input
// raises as a line that ended would; confirmations are read from the input as from a server.
#pragma once

#include <string>

#include "qern/src/QERNDatabaseConnectors.h"
#include "tests/qern/src/MemoryConnector.h"

namespace vd::test {

class MemoryDatabaseConnector : public MemoryTransport<TQERNConnectorDatabase> {
 public:
  explicit MemoryDatabaseConnector(std::string input = {}) : MemoryTransport(nullptr, std::move(input)) {}
  ~MemoryDatabaseConnector() override { beforeDestruction(); }

  bool flushTransport() override { return true; }
  bool connect(const std::string&, const std::string&, bool) override { return true; }
  bool checkAfterFailure() override { return true; }
  bool isConnected() override { return true; }
  TQERNConnector* clone() override { return new MemoryDatabaseConnector(); }
};

}  // namespace vd::test

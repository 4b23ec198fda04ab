// A database connector over two strings for the tests of criteria and communication items: reads come from
// `input` (what the server answered), writes go to `output` (what the client sent). Reading past the input
// raises as a line that ended would; confirmations are read from the input as from a server.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "qern/src/QERNDatabaseConnectors.h"

namespace vd::test {

class MemoryDatabaseConnector : public TQERNConnectorDatabase {
 public:
  explicit MemoryDatabaseConnector(std::string input = {}) : TQERNConnectorDatabase(nullptr), input(std::move(input)) {}
  ~MemoryDatabaseConnector() override { beforeDestruction(); }

  bool flushTransport() override { return true; }
  std::int64_t readRaw(void* buffer, std::int64_t count) override {
    const auto n = std::min<std::int64_t>(count, static_cast<std::int64_t>(input.size() - position));
    std::memcpy(buffer, input.data() + position, static_cast<std::size_t>(n));
    position += static_cast<std::size_t>(n);
    return n;
  }
  void writeRaw(const void* buffer, std::int64_t count) override {
    output.append(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
  }
  bool connect(const std::string&, const std::string&, bool) override { return true; }
  bool checkAfterFailure() override { return true; }
  bool isConnected() override { return true; }
  TQERNConnector* clone() override { return new MemoryDatabaseConnector(); }
  bool hasIncomingData() override { return position < input.size(); }

  std::string input;
  std::size_t position = 0;
  std::string output;
};

}  // namespace vd::test

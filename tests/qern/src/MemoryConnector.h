// A connector over two strings for connector tests: reads come from `input` (what the server sent), writes
// go to `output` (what the client sent), and a read past the input gives what is left, as a line that ends.
// It uses the connector's own flush, so the block layer works on it as on a socket.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qern/src/QERNConnector.h"

namespace vd::test {

// The transport over two strings, on top of any connector class: `input` is read from `position` on, and
// what is written is appended to `output`.
template <class Connector>
class MemoryTransport : public Connector {
 public:
  MemoryTransport(TQERNConnectorContainer* container, std::string input)
      : Connector(container), input(std::move(input)) {}

  std::int64_t readRaw(void* buffer, std::int64_t count) override {
    const auto n = std::min<std::int64_t>(count, static_cast<std::int64_t>(input.size() - position));
    std::memcpy(buffer, input.data() + position, static_cast<std::size_t>(n));
    position += static_cast<std::size_t>(n);
    return n;
  }
  void writeRaw(const void* buffer, std::int64_t count) override {
    output.append(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
  }
  bool hasIncomingData() override { return position < input.size(); }

  std::string input;
  std::size_t position = 0;
  std::string output;
};

class MemoryConnector : public MemoryTransport<TQERNConnector> {
 public:
  explicit MemoryConnector(TQERNConnectorContainer* container = nullptr, std::string input = {})
      : MemoryTransport(container, std::move(input)) {}
  ~MemoryConnector() override { beforeDestruction(); }

  bool flushTransport() override {
    ++transportFlushes;
    return true;
  }
  void close() override {
    ++closes;
    connected = false;
  }
  bool connect(const std::string& host, const std::string& port, bool noProxy) override {
    connects.push_back(host + ":" + port + (noProxy ? " direct" : ""));
    return connected;
  }
  bool checkAfterFailure() override { return connected; }
  bool isConnected() override { return connected; }
  TQERNConnector* clone() override { return new MemoryConnector(container()); }

  // Appends bytes for the client to read.
  void serverSends(std::string_view bytes) { input += bytes; }

  bool connected = true;
  int transportFlushes = 0;
  int closes = 0;
  std::vector<std::string> connects;
};

// The wire form of a string as a test writes it: length byte (or 255 and a big-endian word), then bytes.
inline std::string wireString(std::string_view text) {
  std::string out;
  if (text.size() > 253) {
    out += static_cast<char>(255);
    out += static_cast<char>(text.size() >> 8);
    out += static_cast<char>(text.size() & 0xFF);
  } else {
    out += static_cast<char>(text.size());
  }
  out += text;
  return out;
}

}  // namespace vd::test

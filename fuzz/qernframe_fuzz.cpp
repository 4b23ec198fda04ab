// Arbitrary bytes as a QERN server's answer: read through the connector's frame reader (with and without
// the block layer) as a sequence of wire values chosen by the bytes themselves, and the round trip that must
// hold: a payload written through the block layer reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qern/src/QERNDatabaseConnectors.h"
#include "qern/src/QERNParams.h"
#include "qern/src/QERNValues.h"

namespace {

// An in-memory line that reads confirmations as a server connection does.
class FuzzConnector : public vd::TQERNStringConnector {
 public:
  using TQERNStringConnector::TQERNStringConnector;
  ~FuzzConnector() override { beforeDestruction(); }
  std::uint8_t receiveConfirmation(bool raiseOnError) override {
    return TQERNConnector::receiveConfirmation(raiseOnError);
  }
};

void switchBlocksOn(vd::TQERNConnector& connector) {
  connector.helloParams().setParam("compression", "T");
  connector.initCompression();
}

void require(bool condition) {
  if (!condition) std::abort();
}

void readValues(FuzzConnector& connector) {
  vd::TQERNParams params;
  // Each value is chosen by the byte in front of it, so the choices travel inside the frames too.
  for (int step = 0; step < 4096; ++step) {
    switch (connector.readByte() % 11) {
      case 0: connector.readWord(); break;
      case 1: connector.readInteger(); break;
      case 2: connector.readRawString(); break;
      case 3: connector.readString(); break;
      case 4: connector.readWideString(); break;
      case 5: connector.readLongString(); break;
      case 6: connector.receiveConfirmation(false); break;
      case 7: connector.receiveOk(); break;
      case 8: connector.readStatus(); break;
      case 9: connector.readResult(); break;
      case 10:
        params.loadFromStream(connector);
        connector.helloParams().Assign(params);
        connector.initCompression();
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  {
    FuzzConnector connector(bytes);
    connector.setTextEncoding({(mode & 2) != 0});
    if ((mode & 1) != 0) switchBlocksOn(connector);
    try {
      readValues(connector);
    } catch (const vd::Exception&) {
      // Bad input must end in one of the framework's exceptions, never in a crash or another exception.
    }
  }

  // What the block layer sends it reads back.
  FuzzConnector writer;
  switchBlocksOn(writer);
  writer.writeData(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  writer.sendBufferedBlock();
  FuzzConnector reader(writer.getDataString());
  switchBlocksOn(reader);
  std::string back(bytes.size(), '\0');
  if (!back.empty()) reader.readData(back.data(), static_cast<std::int64_t>(back.size()));
  require(back == bytes);
  require(!reader.hasIncomingData());
  return 0;
}

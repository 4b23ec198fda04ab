// Connectors between the abstract QERN connector and its users. TQERNConnectorDatabase is the base of every
// connector that carries database traffic: it reads and writes typed values (numbers, dates and times in
// the server's forms). TQERNStringConnector carries its bytes in memory: the framework rebuilds a stored
// communication item from its string with the item's ordinary reading code, so that a stored item and one
// received from the server are read alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/common/vdStreams.h"
#include "qern/src/QERNConnector.h"

namespace vd {

class TQERNConnectorDatabase : public TQERNConnector {
 public:
  using TQERNConnector::TQERNConnector;

  // A string (readString); type 5 through FloatSrvToClient, 6 DateSrvToClient, 7 DateTimeSrvToClient,
  // 8 TimeSrvToClient, a converted value that comes out empty being the NUL string. Other types give the
  // text as read.
  std::string readTypedValue(int type);
  // Neither empty nor the NUL string: type 5 through FloatClientToSrv; 6, 7 and 8 read as a local date,
  // date-time or time (day 0 when they are none) and written in the server's form. Then writeString.
  void writeTypedValue(std::string_view value, int type);
};

// A connector over an 8-bit string held in memory. It has no container and is never in a pool; writes
// append at the position, reads past the end give a single byte 0 (an empty string), and a confirmation is
// taken as given without reading.
class TQERNStringConnector : public TQERNConnectorDatabase {
 public:
  // Holds a copy of the data, positioned at its start.
  explicit TQERNStringConnector(std::string data = {});
  ~TQERNStringConnector() override;

  // Everything held: the initial data and what was written.
  std::string getDataString() const { return stream_.DataString(); }

  bool flushTransport() override { return true; }
  // At the end: one byte 0 (and 1) for a count above 0, 0 for none. Otherwise exactly count bytes; a
  // shorter rest raises EReadError.
  std::int64_t readRaw(void* buffer, std::int64_t count) override;
  void writeRaw(const void* buffer, std::int64_t count) override;
  std::uint8_t receiveConfirmation(bool raiseOnError) override;
  bool connect(const std::string& host, const std::string& port, bool noProxy) override;
  bool checkAfterFailure() override { return true; }
  bool isConnected() override { return true; }
  // A new string connector over the current data.
  TQERNConnector* clone() override;
  bool flush() override { return true; }
  bool hasIncomingData() override;

 private:
  TStringStream stream_;
};

}  // namespace vd

/*
 * Converts typed field values between the client's local text and the server's text as they pass
 * through a connector's string reads and writes, and provides a connector that works on an
 * in-memory stream instead of a server. Floats, dates, date-times and times are converted; other
 * types pass unchanged. On the in-memory connector, connecting and confirming succeed at once
 * without touching the stream.
 */
#include "qern/src/QERNDatabaseConnectors.h"

#include <initializer_list>

#include "lib/common/DateTimeConvert.h"
#include "qern/src/QERNFieldValues.h"
#include "qern/src/QERNValues.h"

namespace vd {

namespace {

// The first format that reads the text, else day 0 of the date system.
TDateTime parseLocal(std::string_view text, std::initializer_list<const char*> formats) {
  // Only EConvertError leads on to the next format; any other exception leaves the function.
  for (const char* format : formats) {
    try {
      return FormatStrToDateTime(format, text);
    } catch (const EConvertError&) {
    }
  }
  return 0;
}

}  // namespace

// ---- TQERNConnectorDatabase -----------------------------------------------------------------------------

std::string TQERNConnectorDatabase::readTypedValue(int type) {
  // One string is read whatever the type, so an unknown type does not put later reads out of step.
  std::string value = readString();
  std::string converted;
  switch (type) {
    case kQERNFieldFloat: converted = FloatSrvToClient(value); break;
    case kQERNFieldDate: converted = DateSrvToClient(value); break;
    case kQERNFieldDateTime: converted = DateTimeSrvToClient(value); break;
    case kQERNFieldTime: converted = TimeSrvToClient(value); break;
    default: return value;
  }
  // An empty conversion result is handed on as the null marker; types without conversion return
  // their text as it came, even when empty.
  return converted.empty() ? kQERNNulString : converted;
}

void TQERNConnectorDatabase::writeTypedValue(std::string_view value, int type) {
  // Empty and null values are written as they are, since parsing them would turn them into day 0.
  if (value.empty() || isQERNNul(value)) {
    writeString(value);
    return;
  }
  switch (type) {
    case kQERNFieldFloat: writeString(FloatClientToSrv(value)); return;
    case kQERNFieldDate: writeString(IntDateClientToSrv(parseLocal(value, {"ddddd"}))); return;
    case kQERNFieldDateTime: {
      TDateTime dateTime = 0;
      // Text that cannot be read is sent as day 0 instead of raising, as parseLocal does for dates
      // and times.
      if (!tryLocalStrToDateTime(value, dateTime)) dateTime = 0;
      writeString(IntDateTimeClientToSrv(dateTime));
      return;
    }
    case kQERNFieldTime: writeString(IntTimeClientToSrv(parseLocal(value, {"tt", "t"}))); return;
    default: writeString(value); return;
  }
}

// ---- TQERNStringConnector -------------------------------------------------------------------------------

TQERNStringConnector::TQERNStringConnector(std::string data)
    : TQERNConnectorDatabase(nullptr), stream_(std::move(data)) {}

// Called here, while the stream member still exists.
TQERNStringConnector::~TQERNStringConnector() { beforeDestruction(); }

std::int64_t TQERNStringConnector::readRaw(void* buffer, std::int64_t count) {
  return readRawFromStream(stream_, buffer, count);
}

void TQERNStringConnector::writeRaw(const void* buffer, std::int64_t count) {
  // A zero or negative count writes nothing.
  if (count > 0) stream_.WriteBuffer(buffer, count);
}

// Reads no byte from the stream, so the data needs to hold no confirmation.
std::uint8_t TQERNStringConnector::receiveConfirmation(bool /*raiseOnError*/) { return 1; }

bool TQERNStringConnector::connect(const std::string& /*host*/, const std::string& /*port*/, bool /*noProxy*/) {
  return true;
}

// The copy gets a stream of its own, so reading from one does not move the other; the caller
// receives a plain pointer to a new object.
TQERNConnector* TQERNStringConnector::clone() { return new TQERNStringConnector(getDataString()); }

// With 10 bytes held, position 9 still has data and position 10 has none.
bool TQERNStringConnector::hasIncomingData() { return stream_.Position() < stream_.Size(); }

}  // namespace vd

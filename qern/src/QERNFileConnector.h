// A connector over a file, for parameter files: TQERNParams blocks kept on disk in the form they travel
// in. Reading past the end of the file gives a byte 0, which reads as an empty string and so ends a
// parameter list. A file being written is replaced as a whole when it is committed, never left half
// written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "lib/common/vdStreams.h"
#include "qern/src/QERNConnector.h"
#include "qern/src/QERNParams.h"

namespace vd {

class TQERNFileConnector : public TQERNConnector {
 public:
  // For reading the file is opened at once (EFOpenError when it cannot be). For writing the bytes gather in
  // memory until commit().
  TQERNFileConnector(const std::filesystem::path& fileName, bool forReading);
  ~TQERNFileConnector() override;

  // Creates the file's missing folders and replaces the file with what was written. Raises EFCreateError
  // when it cannot be written (the old file is then untouched). Nothing for a file opened for reading.
  void commit();

  bool flushTransport() override { return true; }
  // At the end: one byte 0 (and 1) for a count above 0. Otherwise exactly count bytes (EReadError when
  // fewer are left).
  std::int64_t readRaw(void* buffer, std::int64_t count) override;
  void writeRaw(const void* buffer, std::int64_t count) override;
  std::uint8_t receiveConfirmation(bool raiseOnError) override;
  bool connect(const std::string& host, const std::string& port, bool noProxy) override;
  bool checkAfterFailure() override { return true; }
  bool isConnected() override { return true; }
  // A file cannot be copied into a second connection: nil.
  TQERNConnector* clone() override { return nullptr; }
  bool flush() override { return true; }
  // While the position is before the end.
  bool hasIncomingData() override;

 private:
  std::filesystem::path fileName_;
  bool forReading_;
  std::unique_ptr<TStream> stream_;
};

// A parameter block from a file (through a file connector opened for reading), read in the text encoding
// the list has (the encoding of the server whose parameters the file keeps).
void QERNParamsLoadFromFile(TQERNParams& params, const std::filesystem::path& fileName);
// A parameter block into a file in the list's text encoding, its folders created, the file replaced as a
// whole.
void QERNParamsSaveToFile(const TQERNParams& params, const std::filesystem::path& fileName);

}  // namespace vd

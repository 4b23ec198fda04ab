/*
 * Lets parameter lists be loaded from and saved to a file through the connector interface that
 * they otherwise use for a connection. Reading goes straight to the opened file, while writing
 * gathers in a memory stream that commit puts on disk.
 */
#include "qern/src/QERNFileConnector.h"

#include <system_error>

#include "lib/common/commonFunctions.h"

namespace vd {

TQERNFileConnector::TQERNFileConnector(const std::filesystem::path& fileName, bool forReading)
    : TQERNConnector(nullptr), fileName_(fileName), forReading_(forReading) {
  if (forReading) {
    stream_ = std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyNone);
  } else {
    stream_ = std::make_unique<TStringStream>();
  }
}

// Called here because, once the base destructor runs, stream_ and this class's overrides are gone.
TQERNFileConnector::~TQERNFileConnector() { beforeDestruction(); }

void TQERNFileConnector::commit() {
  if (forReading_) return;
  // A failure to create the folders is not raised here; it shows when the file cannot be saved.
  std::error_code error;
  if (fileName_.has_parent_path()) std::filesystem::create_directories(fileName_.parent_path(), error);
  // The cast holds because the constructor makes a TStringStream whenever forReading_ is false.
  const std::string& data = static_cast<TStringStream&>(*stream_).DataString();
  if (!saveStringToFile(data, fileName_, false)) {
    throw EFCreateError("Cannot create file \"" + fileName_.string() + "\".");
  }
}

std::int64_t TQERNFileConnector::readRaw(void* buffer, std::int64_t count) {
  return readRawFromStream(*stream_, buffer, count);
}

void TQERNFileConnector::writeRaw(const void* buffer, std::int64_t count) {
  if (count > 0) stream_->WriteBuffer(buffer, count);
}

std::uint8_t TQERNFileConnector::receiveConfirmation(bool /*raiseOnError*/) { return 1; }

bool TQERNFileConnector::connect(const std::string& /*host*/, const std::string& /*port*/, bool /*noProxy*/) {
  return true;
}

bool TQERNFileConnector::hasIncomingData() { return stream_->Position() < stream_->Size(); }

void QERNParamsLoadFromFile(TQERNParams& params, const std::filesystem::path& fileName) {
  TQERNFileConnector file(fileName, true);
  file.setTextEncoding(params.textEncoding());
  params.loadFromStream(file);
}

void QERNParamsSaveToFile(const TQERNParams& params, const std::filesystem::path& fileName) {
  TQERNFileConnector file(fileName, false);
  file.setTextEncoding(params.textEncoding());
  params.saveToStream(file);
  // Without this call nothing reaches the disk, so an exception while saving leaves the old file
  // as it was.
  file.commit();
}

}  // namespace vd

/*
 * Sends one GET with a client of its own, then hands that client to ReadHTTPResponse, which copies
 * the body out byte for byte.
 */
#include "lib/common/commonFunctionsSynapse.h"

#include <utility>

namespace vd {

bool HttpGetText(std::string_view url, std::string& text, std::stop_token stop) {
  THTTPSend client;
  client.Stop = std::move(stop);
  const bool succeeded = client.HTTPMethod("GET", url);
  ReadHTTPResponse(client, succeeded, text);
  return succeeded;
}

void ReadHTTPResponse(THTTPSend& client, bool succeeded, std::string& text) {
  text.clear();
  if (!succeeded) return;
  TMemoryStream& document = client.Document();
  text.resize(static_cast<size_t>(document.Size()));
  // Reading begins at the position, so rewind to get the whole body.
  document.SetPosition(0);
  if (!text.empty()) document.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
}

}  // namespace vd

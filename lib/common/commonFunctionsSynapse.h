// Fetching a URL as text, for the registration requests: one GET whose answer is wanted as bytes, and the
// reading of a client's answer after a request of its own.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "lib/common/vdHttpSend.h"

namespace vd {

// One GET with a new client. True when an answer arrived, whatever its HTTP status (an error page counts);
// the text is then the whole body as bytes, empty otherwise. The stop ends the GET at once, as failed
// (THTTPSend::Stop).
bool HttpGetText(std::string_view url, std::string& text, std::stop_token stop = {});
// The client's answer from its start when succeeded is true; empty otherwise.
void ReadHTTPResponse(THTTPSend& client, bool succeeded, std::string& text);

}  // namespace vd

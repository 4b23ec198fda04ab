// A small HTTP and HTTPS client for requests whose answer is wanted whole in memory: the registration
// requests, the upload of error reports and HttpGetText. One object makes one request at a time; the same
// object may make several in turn. Certificates and host names are checked, TLS 1.2 at least, no redirect
// is followed, and a request that cannot connect (the wait for the name service included) or stalls ends
// after Timeout, or as soon as its Stop is requested.
#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "lib/common/vdStreams.h"

namespace vd {

class THTTPSend {
 public:
  THTTPSend() = default;
  THTTPSend(const THTTPSend&) = delete;
  THTTPSend& operator=(const THTTPSend&) = delete;

  // Before a request: the body to send (for POST and other methods with a body). After it: the body of the
  // answer, positioned at its start.
  TMemoryStream& Document() { return document_; }
  // The content type of the body sent.
  std::string MimeType = "text/html";
  // Milliseconds to connect, and the longest time the transfer may go without any data moving.
  int Timeout = 90000;
  // Ends a request under way at once (from any thread), as if it had failed; ErrorText then says it was
  // stopped. A request begun after the stop fails at once.
  std::stop_token Stop;

  // Sends the request ("GET", "POST", "PUT", "HEAD", ...) to an http:// or https:// URL. True when an answer
  // arrived, whatever its HTTP status (ResultCode); false when the request failed (no connection, a refused
  // certificate, a time-out, another scheme), with ResultCode 0, an empty Document and the reason in
  // ErrorText.
  bool HTTPMethod(std::string_view method, std::string_view url);

  int ResultCode = 0;
  std::string ErrorText;

 private:
  TMemoryStream document_;
};

// A certificate authority (a PEM file) that HTTPS requests trust besides the system's roots: a company's own
// authority, or a test's. Empty (the default) trusts the system's roots alone. Process-wide.
void setHttpTrustedCAFile(const std::filesystem::path& file);
std::filesystem::path httpTrustedCAFile();
// The settings of every libcurl transfer of the program (HTTP requests, e-mail, movie downloads), on the
// handle (a CURL*): the peer's certificate chain and host name verified, TLS 1.2 at least, and `extraCAFile`
// trusted beside the system's roots when it is not empty (take it from httpTrustedCAFile() before the
// transfer; it must outlive the transfer). A host-name lookup belongs to the transfer's time to connect: when
// that time runs out, or the transfer is stopped (its progress function says so), the lookup is left to end on
// libcurl's resolver thread, which ends when the system's resolver gives up, instead of the transfer waiting
// for it (which, with a name service that never answers, is for ever).
void applyCurlSettings(void* curlHandle, const std::string& extraCAFile);

}  // namespace vd

// A small HTTP and HTTPS client for requests whose answer is wanted whole in memory: the registration
// requests, the upload of error reports and HttpGetText. One object makes one request at a time; the same
// object may make several in turn. Certificates and host names are checked, TLS 1.2 at least, no redirect
// is followed, and a request that cannot connect or stalls ends after Timeout.
#pragma once

#include <filesystem>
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
// The TLS settings of every libcurl transfer of the program (HTTP requests, e-mail, movie downloads), on the
// handle (a CURL*): the peer's certificate chain and host name verified, TLS 1.2 at least, and `extraCAFile`
// trusted beside the system's roots when it is not empty (take it from httpTrustedCAFile() before the
// transfer; it must outlive the transfer).
void applyCurlTlsSettings(void* curlHandle, const std::string& extraCAFile);

}  // namespace vd

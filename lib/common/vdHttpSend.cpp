#include "lib/common/vdHttpSend.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vd {
namespace {

void initialiseCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlCloser {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
// CURLM and CURL are the same type to the compiler.
struct CurlMultiCloser {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Runs the transfer to its end. Through a multi handle rather than curl_easy_perform, whose wait between two
// looks at the progress function lasts up to a second while nothing arrives: the stop wakes this wait, so
// the transfer ends within a moment of it.
CURLcode performUntilStopped(CURL* curl, const std::stop_token& stop) {
  std::unique_ptr<CURLM, CurlMultiCloser> multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  std::optional<CURLcode> code;
  {
    const std::stop_callback wake(stop, [m = multi.get()] { curl_multi_wakeup(m); });
    int running = 1;
    while (running > 0 && !stop.stop_requested()) {
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
      if (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) break;
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == curl) code = message->data.result;
    }
  }
  curl_multi_remove_handle(multi.get(), curl);
  if (code) return *code;
  return stop.stop_requested() ? CURLE_ABORTED_BY_CALLBACK : CURLE_FAILED_INIT;
}

// Appends what arrives to the answer; a stream that cannot grow ends the transfer.
size_t receive(char* data, size_t size, size_t count, void* target) {
  auto* answer = static_cast<TMemoryStream*>(target);
  const size_t bytes = size * count;
  try {
    answer->WriteBuffer(data, static_cast<int64_t>(bytes));
  } catch (...) {
    return 0;
  }
  return bytes;
}

std::mutex trustedCAMutex;
std::filesystem::path& trustedCAFile() {
  static std::filesystem::path file;
  return file;
}

// Ends the transfer once its stop is requested; libcurl asks several times a second, also while it waits for
// the name service.
int stopWhenAsked(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

// Adds the extra authority to the roots the connection already trusts (CURLOPT_CAINFO would replace them).
CURLcode trustExtraCA(CURL*, void* context, void* file) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
  const auto* path = static_cast<const std::string*>(file);
  return X509_STORE_load_file(store, path->c_str()) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

void setHttpTrustedCAFile(const std::filesystem::path& file) {
  std::lock_guard lock(trustedCAMutex);
  trustedCAFile() = file;
}

std::filesystem::path httpTrustedCAFile() {
  std::lock_guard lock(trustedCAMutex);
  return trustedCAFile();
}

void applyCurlSettings(void* curlHandle, const std::string& extraCAFile) {
  CURL* c = static_cast<CURL*>(curlHandle);
  // Without it libcurl waits, as the transfer ends, for a lookup that its time-out or its stop gave up.
  curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (extraCAFile.empty()) return;
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, trustExtraCA);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &extraCAFile);
}

bool THTTPSend::HTTPMethod(std::string_view method, std::string_view url) {
  initialiseCurl();
  ResultCode = 0;
  ErrorText.clear();

  std::string body(static_cast<size_t>(document_.Size()), '\0');
  if (!body.empty()) std::copy_n(static_cast<const char*>(document_.Memory()), body.size(), body.data());
  document_.Clear();

  std::unique_ptr<CURL, CurlCloser> curl(curl_easy_init());
  if (!curl) {
    ErrorText = "The HTTP client could not be created.";
    return false;
  }
  CURL* c = curl.get();
  const std::string target(url);
  const std::string verb(method);
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  const std::string extraCA = httpTrustedCAFile().string();
  applyCurlSettings(c, extraCA);
  const long timeout = std::max(Timeout, 1);
  const std::stop_token stop = Stop;
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, stopWhenAsked);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &stop);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(timeout / 1000, 1L));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, receive);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &document_);

  std::unique_ptr<curl_slist, CurlCloser> headers;
  if (verb == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (verb == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    if (verb != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    const std::string contentType = "Content-Type: " + MimeType;
    headers.reset(curl_slist_append(nullptr, contentType.c_str()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  }

  const CURLcode code = stop.stop_requested() ? CURLE_ABORTED_BY_CALLBACK : performUntilStopped(c, stop);
  if (code != CURLE_OK) {
    ErrorText = code == CURLE_ABORTED_BY_CALLBACK ? "The request was stopped."
                : error[0] != '\0'                ? error
                                                   : curl_easy_strerror(code);
    document_.Clear();
    return false;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  ResultCode = static_cast<int>(status);
  document_.SetPosition(0);
  return true;
}

}  // namespace vd

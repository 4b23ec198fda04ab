#include "installer/registration/RegistrationRequests.h"

#include <curl/curl.h>

#include <charconv>
#include <optional>
#include <stop_token>
#include <thread>

#include "lib/common/commonFunctionsSynapse.h"
#include "lib/common/simpleTools.h"
#include "lib/common/vdDispatcher.h"
#include "lib/common/vdRtlStringLists.h"
#include "lib/common/vdStrUtils.h"
#include "lib/common/vdUrlCoding.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

// ---- Process-wide state (changed on the user-interface thread) ----------------------------------------

int& requestDepth() {
  static int depth = 0;
  return depth;
}

bool httpGet(const std::string& url, std::string& reply, const THttpGetText& get, std::stop_token stop) {
  reply.clear();
  if (get) return get(url, reply, std::move(stop));
  return HttpGetText(url, reply, std::move(stop));
}

// ---- The reply grammar ---------------------------------------------------------------------------------

// An error reply: longer than three characters, "-E" first and a ":" somewhere.
bool isErrorReply(std::u16string_view reply) {
  return reply.size() > 3 && reply.substr(0, 2) == u"-E" && reply.find(u':') != std::u16string_view::npos;
}

// The number between "-E" and the first ":"; -1 when it is not a decimal number.
int errorCode(std::u16string_view reply) {
  const std::u16string_view digits = reply.substr(2, reply.find(u':') - 2);
  const std::string text = platform::fromWide(digits);
  std::string_view number = text;
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  int code = -1;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), code);
  if (number.empty() || error != std::errc() || end != number.data() + number.size()) return -1;
  return code;
}

// Whether the word between the first and the second ":" is "user" (a second ":" must follow).
bool namesUserField(std::u16string_view reply) {
  const size_t first = reply.find(u':');
  const size_t second = reply.find(u':', first + 1);
  if (second == std::u16string_view::npos) return false;
  return WideSameText(reply.substr(first + 1, second - first - 1), u"user");
}

// A host named by a redirect reply goes into a URL: it must be a host (and port), nothing that would change
// the URL's path, query or user part.
bool isPlainHost(std::u16string_view host) {
  if (host.empty()) return false;
  for (const char16_t c : host) {
    const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                         c == u'.' || c == u'-' || c == u':' || c == u'[' || c == u']';
    if (!allowed) return false;
  }
  return true;
}

template <class Request>
TServerResult followRedirect(const TServerRequest& request, const TServerResult& result) {
  if (!result.has(rfRedirect) || requestsInProgress() > kMaxRedirectDepth || !isPlainHost(result.server)) {
    return result;
  }
  Request next(request.host, request.port, request.useTLS);
  next.assign(request);
  next.host = result.server;
  return next.execute(false);
}

}  // namespace

// ---- TServerRequest ------------------------------------------------------------------------------------

TServerRequest::TServerRequest(std::u16string host, std::u16string port, bool useTLS)
    : host(std::move(host)), port(std::move(port)), useTLS(useTLS) {}

void TServerRequest::addParam(std::u16string_view name, std::u16string_view value) {
  if (value.empty()) return;
  for (auto& [existing, existingValue] : params_) {
    if (existing == name) {
      existingValue = value;
      return;
    }
  }
  params_.emplace_back(name, value);
}

bool TServerRequest::carriesPassword() const {
  for (const auto& param : params_) {
    if (param.first == u"pass") return true;
  }
  return false;
}

std::u16string TServerRequest::url() const {
  std::u16string address = useTLS ? u"https://" : u"http://";
  address += host;
  if (!useTLS) address += u":" + port;
  address += u"/register/" + getAction() + u"?";
  bool first = true;
  for (const auto& [name, value] : params_) {
    if (!first) address += u'&';
    first = false;
    address += name + u"=" + encodeUrl(value);
  }
  return address;
}

TServerResult TServerRequest::execute(bool quiet) {
  TServerResult stopped;
  stopped.flags = rfStopped;
  if (transport.stop.stop_requested()) return stopped;
  if (carriesPassword() && !useTLS) {
    throw EServerRequestRefused(
        "The password was not sent: the registration server \"" + platform::fromWide(host) +
        "\" can only be reached over an unencrypted connection here, and a password travels only over HTTPS.");
  }
  beginSendRequests();
  struct EndGuard {
    ~EndGuard() { endSendRequests(); }
  } guard;
  const TRequestReply reply = sendRequest(url(), quiet, transport);
  // A stop that came while the reply was handed over still wins: whoever stopped reads nothing more.
  if (reply.stopped || transport.stop.stop_requested()) return stopped;
  TServerResult result;
  if (!reply.text.empty()) parseReply(reply.text, result);
  return finishResult(result);
}

void TServerRequest::assign(const TServerRequest& source) {
  host = source.host;
  port = source.port;
  useTLS = source.useTLS;
  transport = source.transport;
  params_ = source.params_;
}

TServerResult TServerRequest::finishResult(const TServerResult& result) { return result; }

bool TServerRequest::readLines(std::u16string_view reply, TServerResult& result) const {
  result.port = port;
  const std::unique_ptr<TTntStringList> lines = splitStringW(reply.substr(1), u"\n", true, 0, true);
  if (lines->Count() < 3) {
    result.flags = rfShortReply;
    return false;
  }
  result.server = lines->Get(0);
  result.database = lines->Get(1);
  result.user = lines->Get(2);
  if (result.database == u"null" && result.user == u"null") {
    result.flags = rfRedirect;
    return false;
  }
  return true;
}

// ---- The five actions ----------------------------------------------------------------------------------

void TRegistrationRequest::parseReply(std::u16string_view reply, TServerResult& result) {
  if (isErrorReply(reply)) {
    switch (errorCode(reply)) {
      case 1: result.flags = rfInvalidEmail; break;
      case 3: result.flags = namesUserField(reply) ? rfNameEmpty : 0; break;
      case 4:
      case 9: result.flags = rfNameTaken; break;
      case 7: result.flags = rfInvalidName; break;
      case 8: result.flags = rfPasswordTooShort; break;
      default: break;
    }
    return;
  }
  switch (reply.front()) {
    case u'+': if (readLines(reply, result)) result.flags |= rfCreated; break;
    case u'-': if (readLines(reply, result)) result.flags |= rfExists; break;
    case u'?': if (readLines(reply, result)) result.flags |= rfPrepared; break;
    default: break;
  }
}

void TResolveRequest::parseReply(std::u16string_view reply, TServerResult& result) {
  if (isErrorReply(reply)) {
    const int code = errorCode(reply);
    if (code == 1) result.flags = rfInvalidEmail;
    if (code == 2) result.flags = rfUnknownEmail;
    return;
  }
  if (reply.front() == u'+' && readLines(reply, result)) result.flags |= rfExists;
  if (reply.front() == u'?' && readLines(reply, result)) result.flags |= rfPrepared;
}

TServerResult TResolveRequest::finishResult(const TServerResult& result) {
  return followRedirect<TResolveRequest>(*this, result);
}

void TPasswordCheckRequest::parseReply(std::u16string_view reply, TServerResult& result) {
  if (isErrorReply(reply)) {
    const int code = errorCode(reply);
    if (code == 3 || code == 6 || code == 7) {
      result.flags = rfEmailRefused;
      return;
    }
  }
  if (reply.front() == u'+') result.flags = rfPasswordOK | rfExists;
  if (reply.front() == u'-') result.flags = rfWrongPassword;
}

void TResolveEmailPasswordRequest::parseReply(std::u16string_view reply, TServerResult& result) {
  if (isErrorReply(reply)) {
    switch (errorCode(reply)) {
      case 1: result.flags = rfInvalidEmail; break;
      case 2: result.flags = rfUnknownEmail; break;
      case 12: result.flags = rfWrongPassword | rfPrepared; break;
      default: break;
    }
    return;
  }
  if (reply.front() == u'+') {
    readLines(reply, result);
    result.flags = rfPasswordOK | rfPrepared;
  }
}

void TResetPasswordRequest::parseReply(std::u16string_view reply, TServerResult& result) {
  if (isErrorReply(reply)) {
    if (errorCode(reply) == 1) result.flags = rfInvalidEmail;
    return;
  }
  if (reply.front() == u'+') {
    readLines(reply, result);
    result.flags = rfPasswordReset;
  } else if (reply.front() == u'?') {
    result.server = reply.substr(1);
    result.flags = rfRedirect;
  }
}

TServerResult TResetPasswordRequest::finishResult(const TServerResult& result) {
  return followRedirect<TResetPasswordRequest>(*this, result);
}

// ---- Sending -------------------------------------------------------------------------------------------

std::u16string encodeUrl(std::u16string_view value) {
  const std::u16string_view untilNul = value.substr(0, value.find(u'\0'));
  return platform::toWide(URLEncodeValueW(untilNul));
}

std::u16string decodeReply(std::string_view reply8) {
  std::u16string text = platform::toWide(reply8, platform::CP_UTF8);
  // U+FFFD that the bytes did not spell out marks bytes that are not UTF-8.
  const bool replaced = text.find(u'\uFFFD') != std::u16string::npos &&
                        reply8.find("\xEF\xBF\xBD") == std::string_view::npos;
  return replaced ? platform::toWide(reply8) : text;
}

namespace {

// What the worker hands over: the reply, once.
struct TRequestExchange {
  std::string reply;
  bool done = false;
};

// Runs the GET on a worker thread and waits on the user-interface thread until the reply has arrived: behind
// the wait dialog, shown or (quiet) not. The GET has a stop of its own, requested by the transport's stop and
// by a wait that ended without the reply, so that the worker, and with it this wait, ends within a moment of
// either.
class TRequestSender {
 public:
  // The reply; nullopt when the request was stopped.
  std::optional<std::string> send(const std::string& url, const TRequestTransport& transport, bool showDialog) {
    IvdDispatcher& dispatcher = vdDispatcher();
    std::stop_source stop;
    const std::stop_callback followTransport(transport.stop, [&stop] { stop.request_stop(); });
    std::unique_ptr<IRequestWaitDialog> dialog = transport.waitDialog ? transport.waitDialog(showDialog) : nullptr;
    IRequestWaitDialog* waiting = dialog.get();
    auto exchange = std::make_shared<TRequestExchange>();
    std::thread worker([url, exchange, waiting, &dispatcher, get = transport.httpGet, token = stop.get_token()] {
      std::string reply;
      httpGet(url, reply, get, token);
      dispatcher.post([exchange, waiting, reply = std::move(reply)] {
        exchange->reply = reply;
        exchange->done = true;
        if (waiting != nullptr) waiting->close();
      });
    });
    if (dialog && !dialog->showModal()) stop.request_stop();
    // The wait may end before the reply's task has run (or there is none): wait for it either way, so that
    // the task never reaches a wait that is gone. The stop ends the worker's GET, so this wait is short.
    dispatcherWaitUntil(dispatcher, [&] { return exchange->done; });
    worker.join();
    if (stop.stop_requested()) return std::nullopt;
    return std::move(exchange->reply);
  }
};

}  // namespace

TRequestReply sendRequest(std::u16string_view url, bool quiet, const TRequestTransport& transport) {
  // A quiet request waits as the others do, only with no dialog on the screen: the window goes on repainting,
  // and a close or the program's end stops it at once.
  const std::optional<std::string> reply8 = TRequestSender().send(platform::fromWide(url), transport, !quiet);
  if (!reply8 || transport.stop.stop_requested()) return {{}, true};
  return {decodeReply(*reply8), false};
}

void beginSendRequests() { ++requestDepth(); }

void endSendRequests() {
  if (requestDepth() > 0) --requestDepth();
}

int requestsInProgress() { return requestDepth(); }

bool isSLLPresent() {
  static const bool present = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && (info->features & CURL_VERSION_SSL) != 0;
  }();
  return present;
}

}  // namespace vd

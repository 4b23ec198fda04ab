// The registration wizard's requests to the registration web service: resolve an address, register an
// account, check a password (of an activated or of a prepared account) and reset it. Build a request, add its
// parameters, call execute and read the TServerResult; resolve and resetPassword follow the service's
// redirects themselves. A request's GET runs on a worker while the user-interface thread waits: behind the
// progress dialog, or, for a quiet one, in the same wait with nothing shown.
// A request ends at once, as stopped (rfStopped), when its transport's stop is requested: the wizard's close.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/common/vdExceptions.h"

namespace vd {

// ---- The result ----------------------------------------------------------------------------------------

using TServerResultFlags = std::uint32_t;

inline constexpr TServerResultFlags rfCreated = 0x1;            // register "+": the account was created
inline constexpr TServerResultFlags rfExists = 0x2;             // an activated account uses the address
inline constexpr TServerResultFlags rfPrepared = 0x4;           // an account exists but is not activated yet
inline constexpr TServerResultFlags rfNameTaken = 0x8;          // the user name belongs to another address
inline constexpr TServerResultFlags rfWrongPassword = 0x10;
inline constexpr TServerResultFlags rfEmailRefused = 0x20;      // the address cannot be used for registration
inline constexpr TServerResultFlags rfPasswordTooShort = 0x40;
inline constexpr TServerResultFlags rfInvalidEmail = 0x80;
inline constexpr TServerResultFlags rfInvalidName = 0x100;      // the user name holds characters not allowed
inline constexpr TServerResultFlags rfNameDiffers = 0x200;      // set by the wizard, never by a reply
inline constexpr TServerResultFlags rfNameEmpty = 0x400;
inline constexpr TServerResultFlags rfUnknownEmail = 0x800;     // no account uses the address
inline constexpr TServerResultFlags rfShortReply = 0x1000;      // a reply with fewer than three lines
inline constexpr TServerResultFlags rfRedirect = 0x2000;        // repeat the request at the host in `server`
inline constexpr TServerResultFlags rfNameGenerated = 0x4000;   // set only by the wizard's debug pages
inline constexpr TServerResultFlags rfPasswordReset = 0x8000;   // a new password was sent by e-mail
inline constexpr TServerResultFlags rfPasswordOK = 0x10000;
// The request was stopped (its transport's stop, or its wait dialog ended without the reply): the service's
// answer, if any came, is not read, no redirect is followed, and there is nothing to tell the user.
inline constexpr TServerResultFlags rfStopped = 0x20000;

struct TServerResult {
  TServerResultFlags flags = 0;
  std::u16string email;     // not filled by the requests: the address the wizard asked about
  std::u16string user;      // third line of a reply
  std::u16string database;  // second line of a reply
  std::u16string server;    // first line of a reply; also the target of a redirect
  std::u16string port;      // the port of the request whose reply filled the lines

  bool has(TServerResultFlags any) const { return (flags & any) != 0; }
  bool operator==(const TServerResult&) const = default;
};

// A request that carries a password and would travel over plain HTTP. It is never sent: the message says
// why, for the user.
VD_DECLARE_EXCEPTION(EServerRequestRefused, Exception);

// The wait while a request runs: the program gives its progress dialog ("Please Wait...",
// "Connecting to the Vendalore Server"), made `shown` for a request that is not quiet; a quiet request waits in
// the same way with nothing on the screen. showModal returns once close has been called, answering true; close
// comes on the user-interface thread, possibly before showModal. It answers false when the wait ended
// otherwise (the program's end left its loop, a Cancel): the request is then stopped.
class IRequestWaitDialog {
 public:
  virtual ~IRequestWaitDialog() = default;
  virtual bool showModal() = 0;
  virtual void close() = 0;
};
using TRequestWaitDialogFactory = std::function<std::unique_ptr<IRequestWaitDialog>(bool shown)>;
// One GET; it ends soon, as failed, once `stop` is requested (from any thread).
using THttpGetText = std::function<bool(const std::string& url, std::string& reply, std::stop_token stop)>;

// How a request reaches the service: the wait made for each request, its dialog shown unless the request is
// quiet (empty: no wait of its own, the dispatcher's tasks run meanwhile), the GET (empty: HttpGetText; a test
// gives one that trusts its test CA) and the stop of every request sent through it (the wizard's: requested
// when it closes or goes).
struct TRequestTransport {
  TRequestWaitDialogFactory waitDialog;
  THttpGetText httpGet;
  std::stop_token stop;
};

// ---- The requests --------------------------------------------------------------------------------------

class TServerRequest {
 public:
  TServerRequest(std::u16string host, std::u16string port, bool useTLS);
  virtual ~TServerRequest() = default;
  TServerRequest(const TServerRequest&) = delete;
  TServerRequest& operator=(const TServerRequest&) = delete;

  std::u16string host;  // the service's host; a redirect replaces it
  std::u16string port;  // written into the URL only without TLS
  bool useTLS;          // HTTPS when true
  TRequestTransport transport;

  // Sets the parameter; a name already present keeps its place. An empty value adds nothing.
  void addParam(std::u16string_view name, std::u16string_view value);
  const std::vector<std::pair<std::u16string, std::u16string>>& params() const { return params_; }
  // Whether a "pass" parameter is set: such a request goes over HTTPS only.
  bool carriesPassword() const;

  // "https://host/register/<action>?<parameters>" with TLS, "http://host:port/register/<action>?..."
  // without; the "?" stands even without parameters.
  std::u16string url() const;

  // Sends the request and turns the reply into the final result (redirects followed where the action does).
  // A failed transfer gives an empty result; a stopped one (the transport's stop, requested before or while it
  // runs) the result rfStopped, with nothing sent when the stop came first. Raises EServerRequestRefused, before anything is sent, for a
  // request with a password when useTLS is off.
  virtual TServerResult execute(bool quiet);
  // Copies host, port, useTLS, the transport and every parameter from the other request.
  virtual void assign(const TServerRequest& source);

  virtual std::u16string getAction() const = 0;
  // Fills the result from a non-empty reply.
  virtual void parseReply(std::u16string_view reply, TServerResult& result) = 0;

 protected:
  // The parsed result as the caller gets it; the base hands it on unchanged.
  virtual TServerResult finishResult(const TServerResult& result);
  // Reads the lines after the reply's first character into server, database and user; false (with the
  // flags rfShortReply or rfRedirect) when they are unreadable. `port` is filled either way.
  bool readLines(std::u16string_view reply, TServerResult& result) const;

 private:
  std::vector<std::pair<std::u16string, std::u16string>> params_;
};

class TRegistrationRequest : public TServerRequest {
 public:
  using TServerRequest::TServerRequest;
  std::u16string getAction() const override { return u"register"; }
  void parseReply(std::u16string_view reply, TServerResult& result) override;
};

class TResolveRequest : public TServerRequest {
 public:
  using TServerRequest::TServerRequest;
  std::u16string getAction() const override { return u"resolve"; }
  void parseReply(std::u16string_view reply, TServerResult& result) override;

 protected:
  TServerResult finishResult(const TServerResult& result) override;
};

class TPasswordCheckRequest : public TServerRequest {
 public:
  using TServerRequest::TServerRequest;
  std::u16string getAction() const override { return u"checkPassword"; }
  void parseReply(std::u16string_view reply, TServerResult& result) override;
};

class TResolveEmailPasswordRequest : public TPasswordCheckRequest {
 public:
  using TPasswordCheckRequest::TPasswordCheckRequest;
  std::u16string getAction() const override { return u"checkRegisterPassword"; }
  void parseReply(std::u16string_view reply, TServerResult& result) override;
};

class TResetPasswordRequest : public TServerRequest {
 public:
  using TServerRequest::TServerRequest;
  std::u16string getAction() const override { return u"resetPassword"; }
  void parseReply(std::u16string_view reply, TServerResult& result) override;

 protected:
  TServerResult finishResult(const TServerResult& result) override;
};

// ---- Sending -------------------------------------------------------------------------------------------

// The query-string form of one parameter value: UTF-8, every byte outside the unreserved set (A-Z, a-z,
// 0-9, "-", ".", "_", "~") as "%" and two upper-case hexadecimal digits. The value ends at its first NUL.
std::u16string encodeUrl(std::u16string_view value);

// The reply's text: UTF-8 when its bytes are valid UTF-8 (what the service sends), else the system code page.
std::u16string decodeReply(std::string_view reply8);

// What a send brings: the reply's text (empty when the transfer failed), or that it was stopped.
struct TRequestReply {
  std::u16string text;
  bool stopped = false;
};

// Sends the URL (its 8-bit form in the system code page; certificates and host names are checked) and answers
// the reply's text. The GET runs on a worker thread while the user-interface thread waits in the transport's
// wait, its progress dialog shown unless the request is quiet (or, with no wait, keeps running the
// dispatcher's tasks), until the worker hands the reply over. The transport's stop ends the GET wherever it
// waits (the worker, and so the wait, end within a moment); so does a wait that ended without the reply.
TRequestReply sendRequest(std::u16string_view url, bool quiet, const TRequestTransport& transport = {});

// The nesting depth of running requests (a redirect runs inside the request that received it).
void beginSendRequests();
void endSendRequests();  // never below 0
int requestsInProgress();

// Whether TLS can be used: the HTTP client was built with TLS support. Asked once, remembered.
bool isSLLPresent();

// How many requests one redirect chain may hold: the first and five redirects.
inline constexpr int kMaxRedirectDepth = 5;

}  // namespace vd

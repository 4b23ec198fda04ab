// What the connection wizard asks of a Vendalore server before it stores a connection: the server's company
// databases, a login test and the proxy's password. The update session hands the wizard the tester over the
// connection pool its downloads go through, so that the wizard needs nothing of the framework.
//
// The list and the login test wait for the network: the wizard calls them on a worker thread of its step
// (lib/common/vdTask.h), never on the user-interface thread, with the step's stop token, which cuts their line
// at once. Each wait on the server is bounded by the tester's line limits (the update's stall time and minimum
// rate). They never ask the person anything: what failed comes back as words, and the wizard asks on the
// user-interface thread (the proxy's login window through askProxyPassword, the failed login's message).
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

#include "lib/common/vdExceptions.h"
#include "qern/src/QERNSocketConnector.h"

namespace vd {

class TQERNConnectorPool;
struct TDownloadLimits;

// Why the proxy window opens: the person pressed "Proxy Settings", a connect through the proxy failed, or
// the proxy refused its login (it answered the tunnel with 407).
enum class TProxyWindowReason { settings, connectFailed, loginRefused };

// A connect in which a proxy took part failed: the way on is the proxy's window, asked once for each failure.
class EProxyConnectFailed : public Exception {
 public:
  EProxyConnectFailed(const std::string& message, TProxyWindowReason reason)
      : Exception(message, "EProxyConnectFailed"), reason_(reason) {}
  TProxyWindowReason reason() const { return reason_; }

 private:
  TProxyWindowReason reason_;
};

// How a login test ended: logged in, or the words that say why not.
struct TLoginTestResult {
  bool loggedIn = false;
  std::string failure;
  // A proxy took part in the failed connect (connectFailed or loginRefused): ask about the proxy rather than
  // only tell the failure; settings when it did not.
  TProxyWindowReason proxy = TProxyWindowReason::settings;
};

class IConnectionTester {
 public:
  virtual ~IConnectionTester() = default;
  // The company databases the server at host:port lists, unsorted; raises an exception whose message says
  // why when the server cannot be reached (EProxyConnectFailed when a proxy took part). Worker thread;
  // the stop cuts the line, and the call then raises soon.
  virtual std::vector<std::string> databaseList(const std::string& host, const std::string& port,
                                                std::stop_token stop) = 0;
  // Logs in as the user over TLS and checks the client's version; the failure's words when that failed. The
  // password is kept only in the pool's encrypted store. Worker thread, as databaseList.
  virtual TLoginTestResult testLogin(const std::string& user, const std::string& password, const std::string& database,
                                     const std::string& host, const std::string& port, std::stop_token stop) = 0;
  // The proxy's login window for the server host (the proxy kept for it shown; what is confirmed kept for it);
  // true when the person confirmed it ("Ok" or "No Proxy"). User-interface thread.
  virtual bool askProxyPassword(const std::string& host, TProxyWindowReason reason) = 0;
  // How long a wait on the server may bring nothing before it is given up (0: no bound of its own), for the
  // words that say what the wizard waits for.
  virtual std::chrono::milliseconds stallTime() const { return {}; }
};

// The question id of the message that tells a failed login test: the framework's own for a failed login, so
// that the wizard's and the framework's are answered alike.
extern const char* const kQuestionLoginTestFailed;

// The bounds of the update's waits on the server (TDownloadLimits) for one line of the wizard.
TQERNLineLimits wizardLineLimits(const TDownloadLimits& limits);

// The tester over a pool of the framework, naming the application the server is told when it lists its
// databases (empty: the framework's application short name), its lines bounded by the limits. The pool must
// outlive the tester.
class TQERNConnectionTester : public IConnectionTester {
 public:
  explicit TQERNConnectionTester(TQERNConnectorPool& pool, std::string applicationName = {},
                                 TQERNLineLimits limits = {});

  std::vector<std::string> databaseList(const std::string& host, const std::string& port,
                                        std::stop_token stop) override;
  TLoginTestResult testLogin(const std::string& user, const std::string& password, const std::string& database,
                             const std::string& host, const std::string& port, std::stop_token stop) override;
  bool askProxyPassword(const std::string& host, TProxyWindowReason reason) override;
  std::chrono::milliseconds stallTime() const override { return limits_.stallTime; }

 private:
  TQERNConnectorPool& pool_;
  std::string applicationName_;
  TQERNLineLimits limits_;
};

}  // namespace vd

#include "installer/update/ConnectionTester.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "installer/update/DownloadLimits.h"
#include "lib/common/vdRtlStringLists.h"
#include "qern/src/QERNConnectorPool.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNTexts.h"

namespace vd {

namespace {

// What a failure of the pool says of the proxy: its login, when it wanted one or refused the one it was sent
// (QERNProxyLoginException); a connect in which a proxy took part otherwise (code 8), which the proxy's own
// words explain; settings when no proxy took part.
TProxyWindowReason proxyPartIn(std::uint8_t code, const std::string& className) {
  if (className == "QERNProxyLoginException") return TProxyWindowReason::loginRefused;
  return code == 8 ? TProxyWindowReason::connectFailed : TProxyWindowReason::settings;
}

std::chrono::seconds secondsOf(std::int64_t seconds) {
  return std::chrono::seconds(std::clamp<std::int64_t>(seconds, 0, INT_MAX));
}

}  // namespace

const char* const kQuestionLoginTestFailed = kQuestionLoginFailed;

TQERNLineLimits wizardLineLimits(const TDownloadLimits& limits) {
  TQERNLineLimits line;
  line.stallTime = secondsOf(limits.stallSeconds);
  line.minimumRate = limits.minimumRate;
  line.rateWindow = secondsOf(limits.rateWindowSeconds);
  line.waitTime = secondsOf(limits.waitSeconds);
  return line;
}

TQERNConnectionTester::TQERNConnectionTester(TQERNConnectorPool& pool, std::string applicationName,
                                             TQERNLineLimits limits)
    : pool_(pool), applicationName_(std::move(applicationName)), limits_(std::move(limits)) {}

std::vector<std::string> TQERNConnectionTester::databaseList(const std::string& host, const std::string& port,
                                                             std::stop_token stop) {
  const auto connector = std::make_unique<TQERNConnectorSBSocket>(nullptr);
  connector->setLineLimits(limits_);
  connector->stopWith(stop);
  const std::string application = applicationName_.empty() ? QERNApplication().shortName : applicationName_;
  std::unique_ptr<TStringList> list;
  try {
    list = pool_.getDatabaseList(host, port, connector.get(), application);
  } catch (const QERNException& error) {
    const TProxyWindowReason proxy = proxyPartIn(error.code(), error.className());
    if (proxy != TProxyWindowReason::settings && !stop.stop_requested()) throw EProxyConnectFailed(error.what(), proxy);
    throw;
  }
  if (list == nullptr) {
    // The line could not be opened; the connector tells why.
    std::string reason = connector->lastError();
    if (reason.empty()) reason = formatQERNText(SQERNConnectionFailed, {host});
    throw QERNConnectException(reason);
  }
  std::vector<std::string> databases;
  databases.reserve(static_cast<size_t>(list->Count()));
  for (int i = 0; i < list->Count(); ++i) databases.push_back(list->Get(i));
  return databases;
}

TLoginTestResult TQERNConnectionTester::testLogin(const std::string& user, const std::string& password,
                                                  const std::string& database, const std::string& host,
                                                  const std::string& port, std::stop_token stop) {
  auto* connector = new TQERNConnectorSBSocket(nullptr);
  connector->setLineLimits(limits_);
  connector->stopWith(stop);
  TLoginTestResult result;
  // Silent: the person is told on the user-interface thread, by the wizard.
  result.loggedIn = pool_.loginAndCheckVersion(user, password, database, host, port, connector, true, true);
  if (!result.loggedIn) {
    result.failure = pool_.lastErrorText();
    if (!stop.stop_requested()) result.proxy = proxyPartIn(pool_.lastErrorCode(), pool_.lastErrorClass());
  }
  return result;
}

bool TQERNConnectionTester::askProxyPassword(const std::string& host, TProxyWindowReason reason) {
  // The window says the proxy asks for a login only when it did.
  return pool_.askProxyPasswordFor(host, reason != TProxyWindowReason::loginRefused);
}

}  // namespace vd

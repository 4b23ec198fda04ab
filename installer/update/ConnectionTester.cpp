#include "installer/update/ConnectionTester.h"

#include <memory>

#include "lib/common/vdRtlStringLists.h"
#include "qern/src/QERNConnectorPool.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNSocketConnector.h"
#include "qern/src/QERNTexts.h"

namespace vd {

TQERNConnectionTester::TQERNConnectionTester(TQERNConnectorPool& pool, std::string applicationName)
    : pool_(pool), applicationName_(std::move(applicationName)) {}

std::vector<std::string> TQERNConnectionTester::databaseList(const std::string& host, const std::string& port) {
  const std::unique_ptr<TQERNConnector> connector = std::make_unique<TQERNConnectorSBSocket>(nullptr);
  const std::string application = applicationName_.empty() ? QERNApplication().shortName : applicationName_;
  const std::unique_ptr<TStringList> list = pool_.getDatabaseList(host, port, connector.get(), application);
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

bool TQERNConnectionTester::testLogin(const std::string& user, const std::string& password,
                                      const std::string& database, const std::string& host,
                                      const std::string& port) {
  return pool_.loginAndCheckVersion(user, password, database, host, port, new TQERNConnectorSBSocket(nullptr), true,
                                    false);
}

void TQERNConnectionTester::askProxyPassword() { pool_.askProxyPassword(true); }

}  // namespace vd

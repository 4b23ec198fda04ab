#include "qern/src/QERNConnectorPool.h"

#include "qern/src/QERNClientVersions.h"

namespace vd {

struct TQERNConnectorPool::State {};

TConnnectionPair::TConnnectionPair(std::string_view hostAndPort) : host(hostAndPort), port("0") {}

TQERNClient::TQERNClient(std::string clientName, TQERNConnectorPool* pool, bool connectAtOnce, bool compression)
    : clientName_(std::move(clientName)), pool_(pool), connectAtOnce_(connectAtOnce), compression_(compression) {}
TQERNClient::TQERNClient(std::string clientName, TQERNConnectorPool* pool, bool compression)
    : clientName_(std::move(clientName)), pool_(pool), compression_(compression) {}
TQERNClient::~TQERNClient() = default;
void TQERNClient::objectDestroyed(TQERNObject* other) { TQERNObject::objectDestroyed(other); }
TQERNConnector* TQERNClient::connector() const { return connector_; }
TQERNConnectorPool* TQERNClient::pool() const { return pool_; }
void TQERNClient::setPool(TQERNConnectorPool*, bool, bool) {}
void TQERNClient::connectClient(bool) {}
void TQERNClient::reconnect() {}
void TQERNClient::releaseConnector() {}

TQERNConnectorPool::TQERNConnectorPool() : state_(std::make_unique<State>()) {}
TQERNConnectorPool::~TQERNConnectorPool() = default;
void TQERNConnectorPool::objectDestroyed(TQERNObject* other) { TQERNConnectorContainer::objectDestroyed(other); }
void TQERNConnectorPool::removeConnector(TQERNConnector* c) { TQERNConnectorContainer::removeConnector(c); }
void TQERNConnectorPool::loginConnector(TQERNConnector*&) { throw QERNException("not yet"); }
void TQERNConnectorPool::connectorStateChanged(TQERNConnector*, int, const std::string&) {}
void TQERNConnectorPool::saveProxySettings(const std::string&) {}
void TQERNConnectorPool::loadProxySettings(const std::string&) {}
bool TQERNConnectorPool::askProxyPassword(bool) { return false; }
void TQERNConnectorPool::setConnection(const std::string&, const std::string&, const std::string&, const std::string&,
                                       const std::string&, TQERNConnector*, bool) {}
bool TQERNConnectorPool::loginAndCheckVersion(const std::string&, const std::string&, const std::string&,
                                              const std::string&, const std::string&, TQERNConnector*, bool, bool) {
  return false;
}
bool TQERNConnectorPool::testLogin(bool, bool) { return false; }
std::unique_ptr<TStringList> TQERNConnectorPool::getDatabaseList(const std::string&, const std::string&,
                                                                 TQERNConnector*, const std::string&) {
  return nullptr;
}
TQERNConnector* TQERNConnectorPool::createClientConnector(TQERNClient*) { return nullptr; }
bool TQERNConnectorPool::connectConnector(TQERNConnector*, const std::string&, const std::string&) { return false; }
bool TQERNConnectorPool::connectWithProxyRetry(TQERNConnector*, const std::string&, const std::string&) {
  return false;
}
void TQERNConnectorPool::addClient(TQERNClient*) {}
void TQERNConnectorPool::removeClient(TQERNClient*) {}
void TQERNConnectorPool::forgetConnector(TQERNConnector*) {}
void TQERNConnectorPool::purgeClients() {}
void TQERNConnectorPool::disconnectClients() {}
bool TQERNConnectorPool::hasConnectedClient() { return false; }
int TQERNConnectorPool::clientCount() { return 0; }
void TQERNConnectorPool::downloadVersionsXML(TQERNConnector*) {}
std::filesystem::path TQERNConnectorPool::getVersionsFileName() const { return {}; }
void TQERNConnectorPool::setDatabaseId(const std::string&, const std::string&) {}
void TQERNConnectorPool::checkDatabaseId(TQERNConnector*) {}
void TQERNConnectorPool::storeConnectionParams(TQERNConnector*) {}
void TQERNConnectorPool::storePlugins(TQERNConnector*) {}
void TQERNConnectorPool::loadPlugins() {}
bool TQERNConnectorPool::checkStoredPassword() { return true; }
bool TQERNConnectorPool::setCodePage(const std::string&) { return false; }
TQERNSecretStorage* TQERNConnectorPool::getStorageFor(const std::string&) { return nullptr; }
void TQERNConnectorPool::releaseStorage(TQERNSecretStorage*) {}
std::unique_ptr<TQERNSecretStorage> TQERNConnectorPool::openProfileStorage() { return nullptr; }
void TQERNConnectorPool::loadProfile() {}
void TQERNConnectorPool::setLastError(const std::string&, const std::string&, std::uint8_t) {}
void TQERNConnectorPool::setLastErrorFromException(const std::exception&) {}
void TQERNConnectorPool::setErrorText(const std::string&, const std::string&) {}
std::filesystem::path TQERNConnectorPool::storesFolder() const { return {}; }
void TQERNConnectorPool::setStateEvent(TStateEvent) {}
void TQERNConnectorPool::doLogin(TQERNConnector*, const std::string&, const std::string&) {}
void TQERNConnectorPool::doRedirect(TQERNConnector*, const std::string&) {}

}  // namespace vd

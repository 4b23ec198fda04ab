/*
 * Logs connectors in to the company server and keeps what the server answers. A pool is configured
 * with setConnection, which opens the encrypted store of the configured host; loginConnector then
 * tries addresses, follows redirects, reads the hello and writes its values back to that store.
 * Each client gets its own clone of the pool's template connector, logged in at once or later. The
 * pool's values are guarded by the state lock, its template and client list by the global lock,
 * and the addresses still to try by the alternatives lock. Proxy settings are loaded before a
 * connect and kept through the same stores.
 */
#include "qern/src/QERNConnectorPool.h"

#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <functional>
#include <system_error>
#include <thread>

#include "lib/common/commonFunctions.h"
#include "lib/common/simpleTools.h"
#include "lib/common/tools.h"
#include "lib/common/vdDebugMode.h"
#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdSafePaths.h"
#include "lib/common/vdScopeGuard.h"
#include "lib/common/vdStrUtils.h"
#include "platform/CodePage.h"
#include "qern/src/QERNExceptionReports.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNMessageDigests.h"
#include "qern/src/QERNTexts.h"
#include "qern/src/QERNValues.h"
#include "qern/src/QERNVersions.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

// A login follows three ">" answers in a row; a fourth one is no longer followed and ends the
// login as a server refusal.
constexpr int kMaxRedirects = 3;
constexpr const char* kTlsFallbackPort = "7113";
constexpr const char* kDefaultTlsPort = "443";
constexpr const char* kProfileFileName = "profile.vdprof";

// The port text read as an integer and written back: "0" for a missing or malformed port.
std::string normalisedPort(std::string_view text) {
  // " 443 " and "+443" both give "443"; "443x", an empty text and a number beyond 32 bits give
  // "0". Callers use "0" as the mark for an address without a usable port.
  text = trimmedBlanks(text);
  // std::from_chars accepts a minus sign but no plus, so a leading plus has to go before the
  // parse.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return "0";
  return std::to_string(value);
}

// A name from outside (host, database id, user) that becomes one element of a path: a plain file name.
bool isPlainFileName(std::string_view name) {
  // Both kinds of slash are refused on every platform, and "." too, because it would name the
  // folder itself instead of an entry in it.
  return isConfinedName(name) && name.find_first_of("/\\") == std::string_view::npos && name != ".";
}

// Closes a store batch however the batch ends.
class TStoreBatch {
 public:
  explicit TStoreBatch(TQERNSecretStorage& store) : store_(store) { store_.lock(); }
  ~TStoreBatch() { store_.unlock(); }
  TStoreBatch(const TStoreBatch&) = delete;
  TStoreBatch& operator=(const TStoreBatch&) = delete;

 private:
  TQERNSecretStorage& store_;
};

// The lines of a text (CR LF, LF or CR ending each), each ended by CR LF.
std::string withCrLfLines(std::string_view text) {
  // "a\rb\n\nc" becomes "a\r\nb\r\n\r\nc\r\n": the empty line is kept and the last line gets an
  // ending it did not have. A text that already ends in a line break gets no extra line, since the
  // loop stops when start reaches the size; an empty text stays empty.
  std::string out;
  out.reserve(text.size() + text.size() / 32 + 2);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      out.append(text.substr(start));
      out += "\r\n";
      break;
    }
    out.append(text.substr(start, end - start));
    out += "\r\n";
    // CR followed by LF counts as one ending and is skipped as two characters; otherwise each
    // would produce a line of its own.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return out;
}

}  // namespace

// ---- TConnnectionPair -----------------------------------------------------------------------------------

TConnnectionPair::TConnnectionPair(std::string_view hostAndPort) {
  // "srv:7113" gives host "srv" and port "7113"; "srv" alone and "srv:abc" both give port "0".
  // Without a colon, find returns npos and substr(0, npos) takes the whole text as the host.
  const std::size_t colon = hostAndPort.find(':');
  host = std::string(hostAndPort.substr(0, colon));
  port = colon == std::string_view::npos ? "0" : normalisedPort(hostAndPort.substr(colon + 1));
}

// ---- Pool state -----------------------------------------------------------------------------------------

struct TQERNConnectorPool::State {
  mutable std::recursive_mutex lock;  // the values below
  std::string user;
  std::string loginName;
  std::string printerUsers;
  std::string password;
  std::string database;
  // Unlike its neighbours this pointer is read under QERNGlobalLock, and objectDestroyed sets it
  // to nil when the connector dies.
  TQERNConnector* templateConnector = nullptr;  // watched
  std::string databaseId;
  std::string codePage;
  std::string alternativeCodePage;
  std::string alternativeConnections;
  std::string clientIdPrefix;
  std::string countryId;
  int serverSubVersion = 0;
  bool plainPassword = true;
  std::string lastErrorText;
  std::string lastErrorClass;
  std::uint8_t lastErrorCode = 0;
  std::string profileDigest;
  std::string profileName;
  bool storePassword = true;
  bool serverSearchEngine = false;
  bool loginTested = false;
  bool clientLogging = false;
  bool utf8 = false;
  TQERNTextEncoding textEncoding;
  double timeDifference = 0;
  bool pluginsChanged = false;
  std::string configuredHost;
  std::string configuredPort;
  TStateEvent stateEvent;
  fs::path databaseFolder;
  fs::path databaseRoot;
  fs::path storesFolder;
  TQERNParams serverParameters;
  TQERNParams dynamicValues;
  std::string dynamicValuesText;

  // Read and changed under QERNGlobalLock. An entry can be nil or belong to a destroyed object, so
  // code that walks the list tests for nil and isLive, or calls purgeClients first.
  TQERNNotifiedObjectListWithCS clients;
  TQERNSecretStorage store;
  TDoubleStringList profileValues;
  std::vector<std::unique_ptr<TConnnectionPair>> alternatives;  // under the container's alternatives lock
  std::unique_ptr<TQERNVersions> versions;
  // Logins under way on the owner thread, and whether the user cancelled the proxy login window in them: the
  // login's further attempts (alternative addresses, redirects) then ask no more.
  std::atomic<int> ownerLogins{0};
  std::atomic<bool> proxyDeclined{false};
};

// ---- TQERNClient ----------------------------------------------------------------------------------------

TQERNClient::TQERNClient(std::string clientName, TQERNConnectorPool* pool, bool connectAtOnce, bool compression,
                         std::stop_token stop)
    : clientName_(std::move(clientName)), stop_(std::move(stop)) {
  // With connectAtOnce set, the whole login runs inside this constructor, and a failed login
  // leaves it as an exception.
  setPool(pool, compression, connectAtOnce);
}

// Sets the pool reference and nothing more: the client is not yet in the pool's list and has no
// connector. setPool or reconnect does both later.
TQERNClient::TQERNClient(std::string clientName, TQERNConnectorPool* pool, bool compression)
    : clientName_(std::move(clientName)), compression_(compression) {
  setPoolReference(pool);
}

// The client leaves the pool's list before its connector ends, so the pool no longer finds it on a
// walk. The catch is needed because an exception that leaves a destructor ends the process.
TQERNClient::~TQERNClient() {
  beforeDestruction();
  try {
    if (TQERNConnectorPool* owner = pool()) owner->removeClient(this);
    releaseConnector();
    setPoolReference(nullptr);
  } catch (...) {
    reportExceptionTakeCurrent();
  }
}

void TQERNClient::objectDestroyed(TQERNObject* other) {
  if (other != nullptr) {
    if (other == connector_) connector_ = nullptr;
    if (other == pool_) pool_ = nullptr;
  }
  TQERNObject::objectDestroyed(other);
}

TQERNConnector* TQERNClient::connector() const {
  std::lock_guard guard(QERNGlobalLock());
  return connector_;
}

TQERNConnectorPool* TQERNClient::pool() const {
  std::lock_guard guard(QERNGlobalLock());
  return pool_;
}

void TQERNClient::setConnectorReference(TQERNConnector* connector) {
  QERNAssignObjectToSelfObjectVarAndNotify(this, connector_, connector);
}

void TQERNClient::setPoolReference(TQERNConnectorPool* pool) {
  QERNAssignObjectToSelfObjectVarAndNotify(this, pool_, pool);
}

// The order matters. The old pool is left while its reference still stands, because
// releaseConnector needs it for the locks. The new reference is set before addClient, which
// reports a client whose pool is not set. Compression is stored before connectClient, since
// createClientConnector reads it from the client. A nil pool just detaches the client.
void TQERNClient::setPool(TQERNConnectorPool* pool, bool compression, bool connectAtOnce) {
  if (TQERNConnectorPool* old = this->pool()) {
    old->removeClient(this);
    releaseConnector();
  }
  setPoolReference(pool);
  if (pool != nullptr) pool->addClient(this);
  compression_ = compression;
  connectClient(connectAtOnce);
  poolAttached();
}

// The flag is stored first because createClientConnector asks the client for it to decide whether
// to log in now. The old connector is ended before a new one is made, and without a pool the
// client is left with none.
void TQERNClient::connectClient(bool connectAtOnce) {
  connectAtOnce_ = connectAtOnce;
  releaseConnector();
  TQERNConnectorPool* owner = pool();
  if (owner == nullptr) return;
  setConnectorReference(owner->createClientConnector(this));
}

void TQERNClient::reconnect() { setPool(pool(), compression_, true); }

void TQERNClient::releaseConnector() {
  TQERNConnector* ending = connector();
  if (ending == nullptr) return;
  // A released connector may outlive this client in another thread's hands: it must not call back here.
  ending->setOnClientState({});
  if (TQERNConnectorPool* owner = pool()) {
    // Takes the global lock and then the connector lock, so no disconnect on another thread can
    // run between forgetting the connector and ending it. The references are cleared before
    // terminateConnector, which may free the object.
    const auto guard = owner->lockConnectors();
    owner->forgetConnector(ending);
    setConnectorReference(nullptr);
    terminateConnector(ending);
  } else {
    setConnectorReference(nullptr);
    terminateConnector(ending);
  }
}

// ---- TQERNConnectorPool: life ---------------------------------------------------------------------------

TQERNConnectorPool::TQERNConnectorPool() : state_(std::make_unique<State>()) {
  // The identity is the key under which the stores are opened, so it has to be set before
  // setConnection or any other call that opens one.
  setMachineIdentity(QERNApplication().machineIdentity);
  state_->storesFolder = getApplicationWorkingDir();
  state_->versions = std::make_unique<TQERNVersions>(this);
}

// Clients are released and freed here, while the pool's state still exists; their release calls
// back into the pool for its locks and its list.
TQERNConnectorPool::~TQERNConnectorPool() {
  try {
    disconnectClients();
  } catch (...) {
    reportExceptionTakeCurrent();
  }
  // The container's part ends every connector; the template is one of them.
  beforeDestruction();
  std::lock_guard guard(pluginsLock_);
  plugins_.clear();
}

void TQERNConnectorPool::objectDestroyed(TQERNObject* other) {
  if (other != nullptr && other == state_->templateConnector) state_->templateConnector = nullptr;
  TQERNConnectorContainer::objectDestroyed(other);
}

// ---- Values ---------------------------------------------------------------------------------------------

#define VD_POOL_VALUE(type, name, field)            \
  type TQERNConnectorPool::name() const {            \
    std::lock_guard guard(state_->lock);             \
    return state_->field;                            \
  }
// Each getter returns a copy taken under the state lock, so the caller's value stays as it is when
// another thread changes the pool. Two getters called in turn may still see values from before and
// after a change; code that needs a matching set, as doLogin does, copies it under one lock.
VD_POOL_VALUE(std::string, user, user)
VD_POOL_VALUE(std::string, loginName, loginName)
VD_POOL_VALUE(std::string, password, password)
VD_POOL_VALUE(std::string, database, database)
VD_POOL_VALUE(std::string, configuredHost, configuredHost)
VD_POOL_VALUE(std::string, configuredPort, configuredPort)
VD_POOL_VALUE(std::string, databaseId, databaseId)
VD_POOL_VALUE(std::string, codePage, codePage)
VD_POOL_VALUE(std::string, alternativeCodePage, alternativeCodePage)
VD_POOL_VALUE(std::string, alternativeConnections, alternativeConnections)
VD_POOL_VALUE(std::string, clientIdPrefix, clientIdPrefix)
VD_POOL_VALUE(std::string, countryId, countryId)
VD_POOL_VALUE(std::string, printerUsers, printerUsers)
VD_POOL_VALUE(std::string, profileName, profileName)
VD_POOL_VALUE(std::string, profileDigest, profileDigest)
VD_POOL_VALUE(std::string, lastErrorText, lastErrorText)
VD_POOL_VALUE(std::string, lastErrorClass, lastErrorClass)
VD_POOL_VALUE(std::uint8_t, lastErrorCode, lastErrorCode)
VD_POOL_VALUE(int, serverSubVersion, serverSubVersion)
VD_POOL_VALUE(bool, utf8, utf8)
VD_POOL_VALUE(TQERNTextEncoding, textEncoding, textEncoding)
VD_POOL_VALUE(double, timeDifference, timeDifference)
VD_POOL_VALUE(bool, plainPassword, plainPassword)
VD_POOL_VALUE(bool, storePassword, storePassword)
VD_POOL_VALUE(bool, serverSearchEngine, serverSearchEngine)
VD_POOL_VALUE(bool, clientLogging, clientLogging)
VD_POOL_VALUE(bool, loginTested, loginTested)
VD_POOL_VALUE(bool, pluginsChanged, pluginsChanged)
VD_POOL_VALUE(fs::path, storesFolder, storesFolder)
VD_POOL_VALUE(fs::path, databaseRoot, databaseRoot)
VD_POOL_VALUE(fs::path, databaseFolder, databaseFolder)
#undef VD_POOL_VALUE

void TQERNConnectorPool::getServerParameters(TQERNParams& target) const {
  std::lock_guard guard(state_->lock);
  target.Assign(state_->serverParameters);
}

void TQERNConnectorPool::getDynamicValues(TQERNParams& target) const {
  std::lock_guard guard(state_->lock);
  target.Assign(state_->dynamicValues);
}

// The value is taken by copy and moved into the state, so the caller's object is never shared with
// the pool.
#define VD_POOL_SETTER(type, name, field)     \
  void TQERNConnectorPool::name(type value) { \
    std::lock_guard guard(state_->lock);      \
    state_->field = std::move(value);         \
  }
VD_POOL_SETTER(bool, setPlainPassword, plainPassword)
VD_POOL_SETTER(bool, setPluginsChanged, pluginsChanged)
VD_POOL_SETTER(TStateEvent, setStateEvent, stateEvent)
VD_POOL_SETTER(TQERNTextEncoding, setTextEncoding, textEncoding)
VD_POOL_SETTER(double, setTimeDifference, timeDifference)
#undef VD_POOL_SETTER

TQERNConnector* TQERNConnectorPool::templateConnector() const {
  std::lock_guard guard(QERNGlobalLock());
  return state_->templateConnector;
}

TQERNSecretStorage& TQERNConnectorPool::store() { return state_->store; }
IQERNVersionsOwner::TConnection TQERNConnectorPool::installerConnection() const {
  return {currentHost(), database(), currentPort(), user()};
}

TQERNVersions& TQERNConnectorPool::versions() { return *state_->versions; }
TDoubleStringList& TQERNConnectorPool::profileValues() { return state_->profileValues; }

fs::path TQERNConnectorPool::getVersionsFileName() const { return storesFolder() / kQERNVersionsFileName; }

// ---- Errors ---------------------------------------------------------------------------------------------

void TQERNConnectorPool::setLastError(const std::string& text, const std::string& className, std::uint8_t code) {
  // Text, class and code change under one lock, so they are replaced together. An empty text means
  // that there is no error, which is how loginConnector tells an accepted login.
  std::lock_guard guard(state_->lock);
  state_->lastErrorText = text;
  state_->lastErrorClass = className;
  state_->lastErrorCode = code;
}

void TQERNConnectorPool::setErrorText(const std::string& text, const std::string& className) {
  setLastError(text, className, 0);
}

void TQERNConnectorPool::setLastErrorFromException(const std::exception& error) {
  // Exceptions from outside the framework carry no code, so they are kept with code 0.
  const auto* framework = dynamic_cast<const QERNException*>(&error);
  setLastError(error.what(), exceptionClassName(error), framework != nullptr ? framework->code() : 0);
}

// ---- Set-up ---------------------------------------------------------------------------------------------

void TQERNConnectorPool::setConnection(const std::string& user, const std::string& password,
                                       const std::string& database, const std::string& host,
                                       const std::string& port, TQERNConnector* templateConnector,
                                       bool checkLogin) {
  // The host becomes the name of the store file below the stores folder, so it has to be a plain
  // file name before anything is opened or changed.
  if (!isPlainFileName(host)) {
    // The pool takes the connector it is given, also when it refuses the configuration.
    if (templateConnector != nullptr && templateConnector->container() == nullptr)
      terminateConnector(templateConnector);
    throw QERNException("Invalid server name: " + host);
  }
  // Giving the same template again keeps it alive; only a different one ends the old template. Its
  // reference is cleared first, so nobody obtains a connector that is being ended.
  if (templateConnector != nullptr) {
    TQERNConnector* old = this->templateConnector();
    if (old != nullptr && old != templateConnector) {
      QERNAssignObjectToSelfObjectVarAndNotify<TQERNConnector>(this, state_->templateConnector, nullptr);
      terminateConnector(old);
    }
  }
  {
    std::lock_guard guard(state_->lock);
    state_->user = user;
    state_->loginName = user;
    state_->password = password;
    state_->database = database;
    state_->configuredHost = host;
    state_->configuredPort = port;
  }
  // These are the fallback values; once the store is open, the address kept from an earlier login
  // may replace them.
  setCurrentHost(host);
  setCurrentPort(port);
  if (templateConnector != nullptr) {
    // A connector may be listed by one container at a time, so it leaves its previous pool before
    // this one takes it.
    if (TQERNConnectorContainer* previous = templateConnector->container(); previous != nullptr && previous != this) {
      previous->removeConnector(templateConnector);
    }
    templateConnector->setContainer(this);
    addConnector(templateConnector);
    QERNAssignObjectToSelfObjectVarAndNotify(this, state_->templateConnector, templateConnector);
    std::lock_guard guard(state_->lock);
    state_->loginTested = false;
  }
  // One store file serves one configured host. Inside it, keys start with the database name, so
  // several databases on the same host share the file.
  state_->store.open(storesFolder() / host, machineIdentity(), false);
  // The host that last accepted a login is tried first. If "srv" is configured and a login to
  // database "sales" was redirected to "srv2", "sales.actualHost" holds "srv2" and the next start
  // goes there directly. Without a stored value the configured host stays.
  setCurrentHost(state_->store.getValue(database + ".actualHost", host));
  setCurrentPort(state_->store.getValue(database + ".actualport", port));
  {
    // Addresses of another configuration are no longer the ones to try.
    std::lock_guard guard(alternativesLock());
    state_->alternatives.clear();
  }
  loadProxySettings(host);
  loadPlugins();
  // Runs last because it needs the open store. When it raises, the new configuration is already in
  // place.
  if (checkLogin && !checkStoredPassword()) throw QERNException(SQERNIncorrectUserOrPassword);
}

bool TQERNConnectorPool::checkStoredPassword() {
  // Compares locally, without asking the server. For database "sales" and user "ann" the key is
  // "sales.ann.pass". With nothing stored any password passes here, and the server decides at
  // login.
  const std::string stored = state_->store.getValue(database() + "." + user() + ".pass");
  return stored.empty() || stored == password();
}

bool TQERNConnectorPool::loginAndCheckVersion(const std::string& user, const std::string& password,
                                              const std::string& database, const std::string& host,
                                              const std::string& port, TQERNConnector* templateConnector,
                                              bool quitAfter, bool silent) {
  bool done = false;
  // testLogin catches its own failures and answers false, so this catch sees those of
  // setConnection and the user gets one message box, not two. EAbort is kept as the last error but
  // shows no box.
  try {
    setConnection(user, password, database, host, port, templateConnector, true);
    done = testLogin(quitAfter, silent);
  } catch (const std::exception& error) {
    setLastErrorFromException(error);
    if (!silent && dynamic_cast<const EAbort*>(&error) == nullptr) {
      Application_MessageBoxW(kQuestionLoginFailed, platform::toWide(lastErrorText()), u"Error", MB_OK | MB_ICONERROR);
    }
  }
  // After a failure the pool has no template, so a later login or client raises "No connector to
  // log in with" until setConnection gives it a new one.
  if (!done) {
    QERNAssignObjectToSelfObjectVarAndNotify<TQERNConnector>(this, state_->templateConnector, nullptr);
  }
  return done;
}

bool TQERNConnectorPool::testLogin(bool quitAfter, bool silent) {
  try {
    TQERNConnector* connector = templateConnector();
    if (connector == nullptr) throw QERNException("No connector to log in with");
    // Works on a local copy of the pointer, since loginConnector takes it by reference. A refusal
    // arrives as an exception, so the lines below run for an accepted login.
    loginConnector(connector);
    const std::string dataVersion = connector->getServerParam("dataVersion", "");
    const std::string download = connector->getServerParam("applicationDownload", "");
    const std::string version = connector->getServerParam("applicationVersion", "");
    checkVersion(version, download, dataVersion);
    {
      // The hello's parameters become the pool's once checkVersion has let them through, and
      // before quit ends the connection they came from.
      std::lock_guard guard(state_->lock);
      state_->serverParameters.Assign(connector->helloParams());
    }
    if (quitAfter) connector->quit();
    std::lock_guard guard(state_->lock);
    state_->loginTested = true;
    return true;
  } catch (const std::exception& error) {
    setLastErrorFromException(error);
    if (!silent && dynamic_cast<const EAbort*>(&error) == nullptr) {
      Application_MessageBoxW(kQuestionLoginFailed, platform::toWide(lastErrorText()), u"Error", MB_OK | MB_ICONERROR);
    }
    return false;
  }
}

// ---- Alternatives ---------------------------------------------------------------------------------------

void TQERNConnectorPool::generateAlternativeConnections() {
  // Rebuilds the list in the order it will be tried. With "srv:443" current, "b:444,c" as the
  // server's alternatives and "main:443" configured, the result is srv:443, srv:7113, b:444,
  // main:443, main:7113; "c" has no port and is dropped. When the current address is the
  // configured one, the last two are left out.
  std::lock_guard guard(alternativesLock());
  auto& list = state_->alternatives;
  list.clear();
  const std::string host = currentHost();
  const std::string port = currentPort();
  list.push_back(std::make_unique<TConnnectionPair>(host, port));
  if (port == kDefaultTlsPort) list.push_back(std::make_unique<TConnnectionPair>(host, kTlsFallbackPort));

  const std::unique_ptr<TStringList> stored = splitString(alternativeConnections(), ",", true);
  for (int i = 0; i < stored->Count(); ++i) {
    auto pair = std::make_unique<TConnnectionPair>(stored->Get(i));
    if (pair->port != "0") list.push_back(std::move(pair));
  }

  const std::string configuredHost = this->configuredHost();
  const std::string configuredPort = this->configuredPort();
  if (!isSameName(host, configuredHost) || !isSameName(port, configuredPort)) {
    list.push_back(std::make_unique<TConnnectionPair>(configuredHost, configuredPort));
    if (configuredPort == kDefaultTlsPort) {
      list.push_back(std::make_unique<TConnnectionPair>(configuredHost, kTlsFallbackPort));
    }
  }
}

std::vector<std::string> TQERNConnectorPool::alternativeAddresses() {
  std::lock_guard guard(alternativesLock());
  std::vector<std::string> addresses;
  for (const auto& pair : state_->alternatives) addresses.push_back(pair->host + ":" + pair->port);
  return addresses;
}

// ---- Connecting -----------------------------------------------------------------------------------------

bool TQERNConnectorPool::connectConnector(TQERNConnector* connector, const std::string& host,
                                          const std::string& port) {
  // Read again for every attempt, so a proxy or login stored since the last one is used. A proxy
  // the pool already has is not replaced.
  loadProxySettings(configuredHost());
  connector->setContainer(this);
  if (QERNApplicationTerminating()) return false;
  // A connector that is already connected keeps its line; host and port are then not used.
  if (!connector->isConnected()) {
    connector->setState(qcsConnecting);
    connector->connect(host, port, false);
  }
  if (connector->isConnected()) {
    connector->setState(qcsConnected);
    return true;
  }
  std::string text = formatQERNText(SQERNConnectionFailed, {host});
  // Why: a name service that did not answer, a refused lookup, a server that refused the line, a run whose
  // time is over.
  if (const std::string reason = connector->lastError(); !reason.empty()) text += " (" + reason + ")";
  setErrorText(text, "QERNConnectException");
  connector->setState(qcsDisconnected);
  // Code 8: a proxy took part, the system's that the connector just found or the pool's own (given in the
  // proxy dialog or kept from a connect that worked), so its login may be what failed.
  const bool throughProxy = connector->useProxy() || !proxyHost().empty();
  if (connector->lastErrorClass() == "QERNProxyLoginException") {
    std::int32_t refusal = 0;
    // The kept refusal tells which kind it was; when none is kept for this proxy and login, the
    // general kLoginRefused stands in.
    proxyLoginRefusal(proxyInfo(), &refusal);
    setErrorText(text, "QERNProxyLoginException");
    throw QERNProxyLoginException(text, refusal != 0 ? refusal : QERNProxyLoginException::kLoginRefused, 8);
  }
  throw QERNConnectException(text, throughProxy ? 8 : 0);
}

bool TQERNConnectorPool::connectWithProxyRetry(TQERNConnector* connector, const std::string& host,
                                               const std::string& port) {
  // Code 8 marks a failure in which a proxy took part, and no other failure opens the dialog.
  // After each confirmed dialog the connect is tried again with the new settings; the loop ends
  // with a connect, another kind of failure, a cancelled dialog or a stop.
  for (;;) {
    try {
      return connectConnector(connector, host, port);
    } catch (const QERNException& error) {
      // A stopped connector asks nobody and tries nothing more.
      if (error.code() != 8 || state_->proxyDeclined || connector->stopped()) throw;
      // The window says that the proxy asks for a login only where it did; after any other failure through
      // the proxy it opens as the proxy's settings.
      const bool proxyAsked = dynamic_cast<const QERNProxyLoginException*>(&error) != nullptr;
      // The stop is tested again after the dialog, because the connector may have been stopped
      // while the window was open.
      if (!askProxyPassword(!proxyAsked) || connector->stopped()) {
        // Remembered just for a login under way. getDatabaseList also comes through here without
        // one, and a cancel there must not silence the dialog of a later login.
        if (state_->ownerLogins > 0) state_->proxyDeclined = true;
        throw;
      }
    }
  }
}

// ---- Login ----------------------------------------------------------------------------------------------

void TQERNConnectorPool::doLogin(TQERNConnector* connector, const std::string& host, const std::string& port) {
  // Only the user-interface thread may show the proxy dialog.
  const bool connected = std::this_thread::get_id() == ownerThreadId() ? connectWithProxyRetry(connector, host, port)
                                                                      : connectConnector(connector, host, port);
  if (!connected) return;
  // A stop that came while the line was made sends no login.
  if (connector->stopped()) throw QERNConnectException(SQERNSocketDisconnected);
  connector->setState(qcsAuthorizing);

  // Copied together under one lock, so the name, password and database sent belong to the same
  // configuration even if another thread changes it meanwhile. No lock is held while the server is
  // written to or waited for.
  std::string user;
  std::string name;
  std::string password;
  std::string database;
  bool plain = true;
  {
    std::lock_guard guard(state_->lock);
    user = state_->user;
    name = state_->loginName.empty() ? state_->user : state_->loginName;
    password = state_->password;
    database = state_->database;
    plain = state_->plainPassword;
  }
  const TQERNApplicationInfo& application = QERNApplication();
  connector->setLoginName(name);
  connector->writeParam("user", name);
  if (plain) {
    connector->writeParam("pass", password);
  } else {
    connector->writeParam("passMode", "SHA1");
  }
  connector->writeParam("db", database);
  connector->writeParam("id", machineIdentity());
  // The run identity is joined with the configured user, not with the login name, which the server
  // may have replaced: storeConnectionParams takes "loginName" from the hello.
  connector->writeParam("appId", application.runIdentity + ":" + user);
  connector->writeParam("appVersion", application.version);
  if (!application.module.empty()) connector->writeParam("appModule", application.module);
  connector->writeParam("appName", application.name);
  connector->writeParam("subversion", std::to_string(application.subversion));
  if (connector->wantCompression()) connector->writeParam("compression", "T");
  if (connector->sendVersions()) connector->writeParam("sendVersions", "T");
  // The empty string closes the parameters; the connection kind follows as a plain string. Nothing
  // needs an explicit flush, since the read of the answer sends pending output first.
  connector->writeString("");
  connector->writeString(connector->getConnectionKind());

  // In this mode the server sends a challenge and gets an answer computed from it and the
  // password, in place of the password. The answer is written raw, so no text conversion changes
  // its bytes.
  if (!plain) {
    const std::string challenge = connector->readRawString();
    connector->writeString(loginChallengeAnswer(challenge, password), true);
  }

  // An empty answer accepts the login. Anything else is not raised here but left as the pool's
  // last error, because it may be a redirect (">...") rather than a refusal; loginConnector
  // decides.
  const std::string answer = connector->readString();
  connector->setLastError(answer, answer.empty() ? std::string() : "QERNServerException");
  setLastError(answer, answer.empty() ? std::string() : "QERNServerException", 0);
  if (answer.empty()) {
    connector->setLoggedIn(true);
    // The address is kept under the database name as soon as the login is accepted, for
    // setConnection to start from next time. The batch covers both values.
    TStoreBatch batch(state_->store);
    state_->store.setValue(database + ".actualHost", host);
    state_->store.setValue(database + ".actualPort", port);
  }
}

// The text holds host, port and database, separated by colons. ">srv2:7113:sales" switches all
// three; ">srv2" keeps port and database, and ">srv2::sales" keeps the port. A new database also
// changes the store keys used from here on. The list of alternatives is rebuilt for the new
// address, but a failed connect to it is raised at once, since this runs outside loginConnector's
// retry loop.
void TQERNConnectorPool::doRedirect(TQERNConnector* connector, const std::string& text) {
  connector->disconnect();
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  setCurrentHost(parts[0]);
  if (parts.size() > 1 && !parts[1].empty()) setCurrentPort(parts[1]);
  if (parts.size() > 2 && !parts[2].empty()) {
    std::lock_guard guard(state_->lock);
    state_->database = parts[2];
  }
  generateAlternativeConnections();
  doLogin(connector, currentHost(), currentPort());
}

void TQERNConnectorPool::loginConnector(TQERNConnector*& connector) {
  if (connector == nullptr) throw QERNException("No connector to log in with");
  const bool onOwnerThread = std::this_thread::get_id() == ownerThreadId();
  // Logins on the owner thread can be nested. Only the outermost one, which finds the counter at
  // 0, lets the proxy dialog appear again; an inner one respects a cancel already given.
  if (onOwnerThread && state_->ownerLogins++ == 0) state_->proxyDeclined = false;
  TScopeGuard loginEnds([&] {
    if (onOwnerThread) --state_->ownerLogins;
  });
  {
    // An empty list means that none was built yet or that the last login used it up. The rebuild
    // starts from the current address and adds the configured one if it differs, so the way back
    // to the configured server stays open.
    std::lock_guard guard(alternativesLock());
    if (state_->alternatives.empty()) generateAlternativeConnections();
  }
  for (;;) {
    try {
      doLogin(connector, currentHost(), currentPort());
      break;
    } catch (const QERNException&) {
      std::lock_guard guard(alternativesLock());
      auto& list = state_->alternatives;
      // A stopped connector tries no other address.
      if (list.empty() || connector->stopped()) throw;
      // Each entry is removed as it is taken, so the loop ends at the latest when the list is
      // empty, with the last failure raised. A fresh list starts with the current address: for
      // "srv:443" the attempts are srv:443, srv:443 again, srv:7113 and then the rest. The pool
      // stays on the address that worked. Exceptions other than QERNException end the login at
      // once.
      setCurrentHost(list.front()->host);
      setCurrentPort(list.front()->port);
      list.erase(list.begin());
      // The next attempt opens a new line, wherever the failed one stopped.
      try {
        // A failure while closing the old line is dropped, since it must not keep the next address
        // from being tried.
        connector->disconnect();
      } catch (...) {
      }
    }
  }

  // The "H" is missing because the answer is read as a length-prefixed string: "H" is byte 72, so
  // it is taken as the length and the text starts with "TTP/".
  if (lastErrorText().rfind("TTP/", 0) == 0 && !isSameName(currentHost(), configuredHost())) {
    // A web server answered at the current address: back to the address the user configured.
    connector->disconnect();
    setCurrentHost(configuredHost());
    setCurrentPort(configuredPort());
    doLogin(connector, currentHost(), currentPort());
    generateAlternativeConnections();
  }
  // Each doRedirect logs in again and replaces the last error: empty when accepted, another ">"
  // text when sent on, or a refusal.
  for (int i = 0; i < kMaxRedirects; ++i) {
    const std::string error = lastErrorText();
    if (error.empty() || error.front() != '>') break;
    doRedirect(connector, error.substr(1));
  }
  {
    // The name actually sent becomes the pool's, so further connectors log in under it.
    std::lock_guard guard(state_->lock);
    state_->loginName = connector->loginName();
  }

  const std::string refusal = lastErrorText();
  // For "2:No access" the last error keeps the whole text with the mapped code 4, while the
  // exception carries "No access" and the same code. A failing quit is ignored, so the caller sees
  // the refusal and not a broken line.
  if (!refusal.empty()) {
    try {
      connector->quit();
    } catch (...) {
    }
    QERNServerException error = makeQERNServerException(refusal);
    setLastError(refusal, "QERNServerException", error.code());
    throw error;
  }

  // The server sends its hello after an accepted login, so this must not run earlier. The text
  // encoding found in it is kept in the pool, and new client connectors start with it.
  connector->readServerHello();
  setTextEncoding(connector->textEncoding());
  setCodePage(connector->getServerParam("serverDefaultCodePage", ""));
  {
    std::lock_guard guard(state_->lock);
    state_->alternativeConnections = connector->getServerParam("alternativeConnections", "");
    const std::string alternative = connector->getServerParam("serverAlternativeCodePage", "");
    // "utf8" is not taken over as the alternative code page; the earlier value stays.
    if (!isSameName(alternative, "utf8")) state_->alternativeCodePage = alternative;
  }
  // Asked for only by connectors that announced "sendVersions" in the login. When the check says
  // no, the connection is ended and the login fails with an exception that has no text.
  if (connector->sendVersions()) {
    if (!state_->versions->checkServerVersions(connector->getServerParam("versions", ""), connector)) {
      try {
        connector->quit();
      } catch (...) {
      }
      throw QERNInvalidVersionException("");
    }
  }
  storeConnectionParams(connector);
  // The first login of the pool sets up the local folder from the server's database id. Later
  // logins, such as those of further clients, find it set and go to checkDatabaseId instead.
  if (databaseFolder().empty()) {
    setDatabaseId(connector->getServerParam("databaseId", ""), user());
  } else {
    checkDatabaseId(connector);
  }
  setLastError("", "", 0);
}

bool TQERNConnectorPool::setCodePage(const std::string& codePage) {
  std::lock_guard guard(state_->lock);
  // The name and the flag derived from it change together. The result tells whether the server's
  // code page is UTF-8.
  state_->codePage = codePage;
  state_->utf8 = isSameName(codePage, "UTF8");
  return state_->utf8;
}

// ---- Bookkeeping ----------------------------------------------------------------------------------------

void TQERNConnectorPool::storeConnectionParams(TQERNConnector* connector) {
  const TQERNParams& hello = connector->helloParams();
  std::string prefix;
  {
    // A parameter missing from the hello mostly leaves the pool's value as it was: login name,
    // country, printer users and the password setting are replaced only when sent. The search
    // engine setting is taken from connections of kind "db", so other kinds do not reset it.
    std::lock_guard guard(state_->lock);
    state_->databaseId = hello.getParamU("databaseId");
    state_->serverSubVersion = connector->serverSubVersion();
    prefix = hello.getParamU("clientGeneratedIdPrefix");
    state_->storePassword = hello.getParamBoolean("storePassword", state_->storePassword);
    if (hello.hasParam("loginName")) state_->loginName = hello.getParamU("loginName");
    if (hello.hasParam("countryId")) state_->countryId = hello.getParamU("countryId");
    if (hello.hasParam("printerUsers")) state_->printerUsers = hello.getParamU("printerUsers");
    if (isSameName(connector->getConnectionKind(), "db")) {
      state_->serverSearchEngine = hello.getParamU("serverSearchEngine", "F") == "T";
    }
    const std::string dynamic = hello.getParamU("dynamicValues");
    if (!dynamic.empty()) {
      // The encoding has to be set before the text is parsed. The unparsed text is kept beside the
      // values, because that form goes into the store.
      state_->dynamicValues.setTextEncoding(hello.textEncoding());
      state_->dynamicValues.setFromDynamicValuesStringU(dynamic);
      state_->dynamicValuesText = dynamic;
    }
  }
  // Any value but "F" switches the system proxy on; a hello without the parameter leaves the
  // setting alone.
  if (hello.hasParam("useProxy")) setUseSystemProxy(hello.getParamU("useProxy") != "F");
  // Without an id prefix the values stay in memory: nothing is written to the store and the
  // plugins are not updated.
  if (prefix.empty()) return;
  writeConnectionParams(hello, prefix);
  storePlugins(connector);
}

void TQERNConnectorPool::writeConnectionParams(const TQERNParams& hello, const std::string& prefix) {
  // Keys come at two levels. For database "sales" and user "ann", "sales" holds the database id
  // and "sales.countryId" a value shared by the database's users, while "sales.ann" holds the id
  // prefix and "sales.ann.codePage" a value of that user. When the server forbids keeping the
  // password, an empty one is written, which also clears a password kept before.
  std::lock_guard guard(state_->lock);
  State& s = *state_;
  s.clientLogging = hello.getParamBoolean("clientLogging", false);
  s.clientIdPrefix = prefix;
  const std::string& d = s.database;
  const std::string p = d + "." + s.user;
  {
    TStoreBatch batch(s.store);
    s.store.setValue(d, s.databaseId);
    s.store.setValue(p, prefix);
    s.store.setValue(d + ".serverSubVersion", std::to_string(s.serverSubVersion));
    s.store.setValue(d + ".countryId", s.countryId);
    s.store.setValue(p + ".user", s.user);
    s.store.setValue(p + ".loginName", s.loginName);
    s.store.setValue(p + ".printerUsers", s.printerUsers);
    s.store.setValue(p + ".data", QERNApplication().dataVersion);
    s.store.setValue(p + ".codePage", s.codePage);
    s.store.setValue(p + ".alternativeCodePage", s.alternativeCodePage);
    s.store.setValue(p + ".alternativeConnections", s.alternativeConnections);
    s.store.setValueBool(p + ".clientLogging", s.clientLogging);
    s.store.setValueBool(p + ".useProxy", useSystemProxy());
    s.store.setValueBool(p + ".serverSearchEngine", s.serverSearchEngine);
    // In the hello's own form, which the dynamic values are read from.
    if (s.dynamicValues.Count() > 0) s.store.setValue(p + ".dynamicValues", s.dynamicValuesText);
    // The store is encrypted with the machine identity: the only place the password is kept.
    s.store.setValue(p + ".pass", s.storePassword ? s.password : std::string());
  }
}

void TQERNConnectorPool::storePlugins(TQERNConnector* connector) {
  const TQERNParams& hello = connector->helloParams();
  const std::string text = hello.getParamU("plugins");
  const std::string d = database();
  state_->store.setValue(d + "." + user() + ".plugins", text);
  const std::unique_ptr<TStringList> list = splitString(text, ",", true);
  std::vector<std::string> names;
  for (int i = 0; i < list->Count(); ++i) names.push_back(list->Get(i));

  // The flag is sticky: once set it survives further logins with an unchanged list, until
  // setPluginsChanged(false) clears it.
  const bool wasChanged = pluginsChanged();
  bool changed = false;
  {
  std::lock_guard guard(pluginsLock_);
  changed = wasChanged || plugins_.count() != static_cast<int>(names.size());
  for (const std::string& name : names) {
    // The update stands on the left of the "or" on purpose. With the operands swapped, the first
    // change found would skip the update of the remaining plugins.
    changed = plugins_.obtain(name)->updateFromServer(hello, state_->store, d) || changed;
  }
  // By now the server's plugins are all in the list, so a larger count means that old ones are
  // left. With "a,b" known and "b,c" sent, the list holds three entries and "a" goes. The walk
  // runs backwards because a removal shifts the entries behind it.
  if (plugins_.count() != static_cast<int>(names.size())) {
    for (int i = plugins_.count() - 1; i >= 0; --i) {
      const std::string name = plugins_.item(i)->name();
      const bool listed =
          std::any_of(names.begin(), names.end(), [&](const std::string& n) { return isSameName(n, name); });
      if (!listed) plugins_.remove(name);
    }
    changed = true;
  }
  }
  setPluginsChanged(changed);
}

void TQERNConnectorPool::loadPlugins() {
  const std::string d = database();
  const std::string text = state_->store.getValue(d + "." + user() + ".plugins");
  if (text.empty()) return;
  std::lock_guard guard(pluginsLock_);
  plugins_.clear();
  const std::unique_ptr<TStringList> names = splitString(text, ",", true);
  for (int i = 0; i < names->Count(); ++i) plugins_.obtain(names->Get(i))->loadFromStore(state_->store, d);
}

void TQERNConnectorPool::setDatabaseId(const std::string& databaseId, const std::string& user) {
  {
    std::lock_guard guard(state_->lock);
    // Once a folder is in use, a different id is refused, since the local files there belong to
    // the other database. An empty id on either side is no conflict.
    if (!state_->databaseFolder.empty() && !state_->databaseId.empty() && !databaseId.empty() &&
        state_->databaseId != databaseId) {
      throw QERNException(SQERNDatabaseIdDifferent);
    }
    state_->databaseId = databaseId;
    // The id comes from the server and the user from the command line: each must stay one folder name. A
    // login without a user (the installer's) keeps its files in the database root.
    if (databaseId.empty()) return;
    if (!isPlainFileName(databaseId) || (!user.empty() && !isPlainFileName(user))) {
      throw QERNException("Invalid database identification or user name for a folder: " + databaseId + ", " + user);
    }
    // Id "db1" and user "ann" give the root "db1" and the folder "db1/ann" below the stores
    // folder. The profile lies in the root, so the users of one database share it.
    state_->databaseRoot = state_->storesFolder / databaseId;
    state_->databaseFolder = user.empty() ? state_->databaseRoot : state_->databaseRoot / user;
  }
  // Creating the folder and reading the profile happen after the lock is released, so file work
  // does not hold up threads that read the pool's values.
  std::error_code error;
  fs::create_directories(databaseFolder(), error);
  if (error) throw QERNException("Cann't create local dir for store " + databaseFolder().string());
  // The digest tells that a profile was already read; while it is empty, each call looks for one
  // again.
  if (profileDigest().empty()) loadProfile();
}

void TQERNConnectorPool::checkDatabaseId(TQERNConnector* connector) {
  if (!connector->helloParams().hasParam("databaseId")) return;
  const std::string helloId = connector->getServerParam("databaseId", "");
  const std::string prefix = connector->getServerParam("clientGeneratedIdPrefix", "");
  if (!prefix.empty() && prefix != clientIdPrefix()) storeConnectionParams(connector);
  const std::string known = databaseId();
  if (!known.empty() && known != helloId && isDebugMode()) {
    connector->disconnect();
    state_->store.setValue(database(), "");
    throw QERNException(SQERNDatabaseIdChanged);
  }
}

std::unique_ptr<TQERNSecretStorage> TQERNConnectorPool::openProfileStorage() {
  const fs::path root = databaseRoot();
  // No root is known before a login has delivered a database id. The caller owns the returned
  // store and must handle nil.
  if (root.empty()) return nullptr;
  auto store = std::make_unique<TQERNSecretStorage>();
  store->open(root / kProfileFileName, machineIdentity(), true);
  return store;
}

void TQERNConnectorPool::loadProfile() {
  // The file is read before the lock is taken. A missing or empty profile clears the values and
  // the digest.
  const std::unique_ptr<TQERNSecretStorage> store = openProfileStorage();
  const std::string text = store ? store->wholeText() : std::string();
  std::lock_guard guard(state_->lock);
  state_->profileValues.Clear();
  if (text.empty() || isQERNNul(text)) {
    state_->profileDigest.clear();
    return;
  }
  // Computed before the parse, so a profile that cannot be parsed still has a digest and is not
  // read again by setDatabaseId; its values then stay empty.
  state_->profileDigest = getStringSHA1(text);
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size());
  if (!parsed) {
    QERNreportException(std::string("QERN: profile cannot be read: ") + parsed.description(), nullptr, false);
    return;
  }
  const pugi::xml_node root = document.document_element();
  state_->profileName = root.attribute("name").value();
  // Depth first; keys are the element names joined by dots below the root.
  std::function<void(const pugi::xml_node&, const std::string&)> visit = [&](const pugi::xml_node& node,
                                                                              const std::string& prefix) {
    for (const pugi::xml_node& element : node.children()) {
      if (element.type() != pugi::node_element) continue;
      // For <mail><server port="25">box</server></mail> below the root, the entries are
      // mail.server = box and mail.server.port = 25. An element without text takes its "value"
      // attribute: <limit value="5"/> gives limit = 5 and, from the attribute loop, limit.value =
      // 5 as well. Empty texts and attributes add nothing.
      const std::string key = prefix + element.name();
      std::string value = element.child_value();
      if (value.empty()) value = element.attribute("value").value();
      if (!value.empty()) state_->profileValues.add(key, value);
      for (const pugi::xml_attribute& attribute : element.attributes()) {
        if (*attribute.value() != '\0') state_->profileValues.add(key + "." + attribute.name(), attribute.value());
      }
      visit(element, key + ".");
    }
  };
  visit(root, "");
}

// ---- Stores and proxies ---------------------------------------------------------------------------------

TQERNSecretStorage* TQERNConnectorPool::getStorageFor(const std::string& host) {
  if (!isPlainFileName(host)) throw QERNException("Invalid server name: " + host);
  const fs::path file = storesFolder() / host;
  // The pool's own store is handed out when it is open on this file, so one file is not worked on
  // through two objects here. Otherwise a new store is opened. Either way the caller gives it back
  // through releaseStorage, which deletes it unless it is the pool's own.
  if (state_->store.isOpenedOn(file)) return &state_->store;
  auto* store = new TQERNSecretStorage();
  store->open(file, machineIdentity(), false);
  return store;
}

void TQERNConnectorPool::releaseStorage(TQERNSecretStorage* store) {
  if (store != &state_->store) delete store;
}

void TQERNConnectorPool::loadProxySettings(const std::string& host) {
  if (!isPlainFileName(host)) return;
  TQERNSecretStorage* store = getStorageFor(host);
  TScopeGuard releaseStorageOnExit([&] { releaseStorage(store); });
  // The reload picks up what the file holds now, but is held back while a batch is open on the
  // store, as its values are still being written.
  if (store == &state_->store && store->batchCount() == 0) store->reload();
  TQERNProxyInfo info = proxyInfo();
  // A proxy already set in the pool wins over the stored one; in that case only its login is
  // looked up below.
  if (store->isOpen() && info.host.empty()) {
    info.host = store->getValue(host + ".proxyServer");
    info.port = store->getValue(host + ".proxyPort");
    std::int64_t type = 0;
    const std::string typeText = store->getValue(host + ".proxyType");
    std::from_chars(typeText.data(), typeText.data() + typeText.size(), type);
    // An empty or unreadable type leaves 0, and a number outside one byte, such as 300, becomes 0
    // as well.
    info.type = type >= 0 && type <= 255 ? static_cast<std::uint8_t>(type) : 0;
  }
  if (!info.host.empty()) {
    // Logins are keyed by the proxy's name, not by the server's, so servers kept in the same store
    // share the login of one proxy. A stored password replaces the current one and marks it as to
    // be kept; without one, a password just typed stays.
    info.userName = store->getValue("proxyUser:" + info.host, info.userName);
    const std::string password = store->getValue("proxyPass:" + info.host);
    if (!password.empty()) {
      info.password = password;
      info.savePassword = true;
    }
  }
  setProxyInfo(std::move(info));
}

void TQERNConnectorPool::saveProxySettings(const std::string& host) {
  // A pool set up on no server yet (the connection wizard's list of databases) has no store for them; the
  // login test that follows keeps them in the server's.
  if (configuredHost().empty()) return;
  // The store is that of the configured host, while the keys carry the host given, which after a
  // redirect or an alternative address may be another.
  keepProxySettings(configuredHost(), host, {});
}

void TQERNConnectorPool::keepProxySettings(const std::string& storeHost, const std::string& host,
                                           const std::string& givenUp) {
  try {
    TQERNSecretStorage* store = getStorageFor(storeHost);
    TScopeGuard releaseStorageOnExit([&] { releaseStorage(store); });
    const TQERNProxyInfo info = proxyInfo();
    TStoreBatch batch(*store);
    // Without a proxy, empty values are written over the old ones, so an earlier proxy does not
    // come back at the next load. The password is written only when the person chose to keep it;
    // otherwise any kept one is cleared.
    store->setValue(host + ".proxyServer", info.host);
    store->setValue(host + ".proxyPort", info.host.empty() ? std::string() : info.port);
    store->setValue(host + ".proxyType", info.host.empty() ? std::string() : std::to_string(info.type));
    if (!info.host.empty()) {
      store->setValue("proxyUser:" + info.host, info.userName);
      store->setValue("proxyPass:" + info.host, info.savePassword ? info.password : std::string());
    }
    // A proxy given up ("No Proxy") leaves no login behind.
    if (!givenUp.empty() && givenUp != info.host) {
      store->setValue("proxyUser:" + givenUp, std::string());
      store->setValue("proxyPass:" + givenUp, std::string());
    }
  } catch (const std::exception& error) {
    // Called from inside a connect that worked: keeping the settings must not undo it.
    QERNreportException(error, nullptr, false);
  }
}

bool TQERNConnectorPool::askProxyPassword(bool flag) {
  // Other threads get false, the same answer as for a cancelled dialog, and so give up instead of
  // opening a window.
  if (std::this_thread::get_id() != ownerThreadId()) return false;
  // Loaded before the dialog, so that it opens with the stored settings when the pool has none
  // yet.
  if (proxyHost().empty()) loadProxySettings(configuredHost());
  TQERNProxyInfo info = proxyInfo();
  const std::string droppedProxy = info.host;
  if (!updateProxyPassword(info, flag)) return false;
  const bool noProxy = info.host.empty();
  // A person gave the login: it may be tried, even the one refused before.
  forgetProxyLoginRefusal();
  setProxyInfo(std::move(info));
  saveProxySettings(currentHost());
  // "No Proxy": the password kept for the proxy given up goes too.
  if (noProxy && !droppedProxy.empty() && !configuredHost().empty()) {
    try {
      TQERNSecretStorage* store = getStorageFor(configuredHost());
      TScopeGuard releaseStorageOnExit([&] { releaseStorage(store); });
      store->setValue("proxyPass:" + droppedProxy, std::string());
    } catch (const std::exception& error) {
      QERNreportException(error, nullptr, false);
    }
  }
  return true;
}

bool TQERNConnectorPool::askProxyPasswordFor(const std::string& host, bool flag) {
  if (!isPlainFileName(host)) return askProxyPassword(flag);
  if (std::this_thread::get_id() != ownerThreadId()) return false;
  if (proxyHost().empty()) loadProxySettings(host);
  TQERNProxyInfo info = proxyInfo();
  const std::string shown = info.host;
  if (!updateProxyPassword(info, flag)) return false;
  // A person gave the login: it may be tried, even the one refused before.
  forgetProxyLoginRefusal();
  setProxyInfo(std::move(info));
  // The proxy shown before the dialog is passed as the one given up. Its login is therefore
  // cleared both when no proxy is chosen and when another one takes its place.
  keepProxySettings(host, host, shown);
  return true;
}

// ---- Database list --------------------------------------------------------------------------------------

std::unique_ptr<TStringList> TQERNConnectorPool::getDatabaseList(const std::string& host, const std::string& port,
                                                                 TQERNConnector* connector,
                                                                 const std::string& applicationName) {
  // Nil means that there was no connector or that no connection was made because the application
  // is ending; a failed connect raises instead. The connector stays the caller's and is closed
  // here, not freed.
  if (connector == nullptr || !connectWithProxyRetry(connector, host, port)) return nullptr;
  auto list = std::make_unique<TStringList>();
  // The server has nothing more to say on this line.
  TScopeGuard closeOnExit([connector] { connector->close(); });
  connector->writeParam("module", "QUICKLISTDB");
  connector->writeParam("application", applicationName);
  connector->writeString("");
  connector->readByte();
  for (;;) {
    std::string name = connector->readString();
    // The NUL string, not an empty one, ends the list, so an empty name would still be added as an
    // entry.
    if (isQERNNul(name)) break;
    list->Add(name);
  }
  return list;
}

// ---- Clients and connectors -----------------------------------------------------------------------------

TQERNConnector* TQERNConnectorPool::createClientConnector(TQERNClient* client) {
  // Returns a connector that is set up and, for a client with connectAtOnce, logged in. Without it
  // the connector comes back disconnected, and its ensureConnected calls loginConnector later.
  TQERNConnector* source = templateConnector();
  if (source == nullptr) throw QERNException("No connector to log in with");
  TQERNConnector* connector = source->clone();
  if (connector == nullptr) throw QERNException("The connector cannot be copied");
  // Covers every exception from here to the dismiss. The state event is cleared first because it
  // holds a plain pointer to the client, which must not be called while the connector ends.
  TScopeGuard terminateOnFailure([&connector] {
    connector->setOnClientState({});
    terminateConnector(connector);
  });
  {
    std::lock_guard guard(alternativesLock());
    connector->setOnClientState([client](TQERNConnector* c, int state, const std::string& text) {
      client->connectorStateChanged(c, state, text);
    });
    // Encoding, compression, kind, versions flag and stop have to be set before the login, which
    // sends or uses them. The alternatives lock covers this set-up but not the login, which may
    // wait long for the server.
    connector->setTextEncoding(textEncoding());
    connector->setWantCompression(client->compression());
    connector->setConnectionKind(client->getClientName());
    connector->setSendVersions(client->sendVersions());
    connector->stopWith(client->stopToken());
    // A clone normally belongs to the template's container already; only one without a container
    // is added, so none is listed twice.
    if (connector->container() == nullptr) {
      connector->setContainer(this);
      addConnector(connector);
    }
  }
  if (client->connectAtOnce()) {
    loginConnector(connector);
    client->connected(connector);
  }
  terminateOnFailure.dismiss();
  return connector;
}

void TQERNConnectorPool::removeConnector(TQERNConnector* connector) {
  // First the container's list, then the pool's own references to the connector: the template and
  // whatever clients still point to it.
  TQERNConnectorContainer::removeConnector(connector);
  forgetConnector(connector);
}

void TQERNConnectorPool::forgetConnector(TQERNConnector* connector) {
  if (connector == nullptr) return;
  std::lock_guard global(QERNGlobalLock());
  if (state_->templateConnector == connector) {
    QERNAssignObjectToSelfObjectVarAndNotify<TQERNConnector>(this, state_->templateConnector, nullptr);
  }
  auto& clients = state_->clients;
  clients.beginWalk();
  try {
    for (int i = 0; i < clients.count(); ++i) {
      TQERNObject* item = clients.item(i);
      if (item == nullptr) continue;
      // Tested before the cast, because dynamic_cast on a destroyed object is undefined behaviour.
      // The same holds for the other walks over this list.
      if (!TQERNObject::isLive(item)) {
        clients.deleteAt(i);
        continue;
      }
      auto* client = dynamic_cast<TQERNClient*>(item);
      if (client != nullptr && client->connector_ == connector) client->setConnectorReference(nullptr);
    }
  } catch (...) {
    reportExceptionTakeCurrent();
  }
  clients.endWalk();
}

void TQERNConnectorPool::addClient(TQERNClient* client) {
  // Wrong use is reported and not raised. A nil client or one already listed changes nothing; a
  // client whose pool reference is missing or points elsewhere is added and has it corrected.
  if (client == nullptr) {
    QERNreportInconsistency("Weird client address");
    return;
  }
  std::lock_guard global(QERNGlobalLock());
  if (state_->clients.indexOf(client) >= 0) {
    QERNreportInconsistency("QERN: QERNClient Inserted 2x");
    return;
  }
  state_->clients.add(client);
  if (client->pool_ != this) {
    QERNreportInconsistency("QERN: QERNClient Inserted without CP set");
    client->setPoolReference(this);
  }
}

void TQERNConnectorPool::removeClient(TQERNClient* client) {
  // Dead entries go first, so the removal works on a list of live clients.
  purgeClients();
  std::lock_guard global(QERNGlobalLock());
  state_->clients.remove(client);
}

void TQERNConnectorPool::purgeClients() {
  std::lock_guard global(QERNGlobalLock());
  auto& clients = state_->clients;
  clients.beginWalk();
  for (int i = 0; i < clients.count(); ++i) {
    TQERNObject* item = clients.item(i);
    if (item != nullptr && !TQERNObject::isLive(item)) clients.deleteAt(i);
  }
  clients.endWalk();
}

int TQERNConnectorPool::clientCount() {
  purgeClients();
  std::lock_guard global(QERNGlobalLock());
  int count = 0;
  for (int i = 0; i < state_->clients.count(); ++i) count += state_->clients.item(i) != nullptr ? 1 : 0;
  return count;
}

bool TQERNConnectorPool::hasConnectedClient() {
  purgeClients();
  std::lock_guard global(QERNGlobalLock());
  auto& clients = state_->clients;
  for (int i = 0; i < clients.count(); ++i) {
    TQERNObject* item = clients.item(i);
    if (item == nullptr) continue;
    auto* client = dynamic_cast<TQERNClient*>(item);
    if (client == nullptr) {
      QERNreportInconsistency("QERN: Incorrect type in clients - " + item->className());
      clients.deleteAt(i);
      // The list has changed, so the walk starts over: the loop's increment turns -1 into 0. The
      // entry just deleted cannot be met again, so the restarts come to an end.
      i = -1;
      continue;
    }
    TQERNConnector* connector = client->connector_;
    if (connector != nullptr && connector->isConnected()) return true;
  }
  return false;
}

void TQERNConnectorPool::disconnectClients() {
  {
    std::lock_guard guard(state_->lock);
    // Cleared first, so nobody relies on an earlier login test while the connections are being
    // ended.
    state_->loginTested = false;
  }
  purgeClients();
  for (;;) {
    TQERNClient* client = nullptr;
    {
      std::lock_guard global(QERNGlobalLock());
      auto& clients = state_->clients;
      // Takes one client at a time out of the front of the list and ends it outside this lock.
      // Since the next round starts at index 0 again, clients that come or go meanwhile do no
      // harm. Entries that are nil or no clients are simply dropped, and nil after the loop means
      // that the list is empty.
      while (clients.count() > 0 && client == nullptr) {
        TQERNObject* item = clients.item(0);
        clients.deleteAt(0);
        client = dynamic_cast<TQERNClient*>(item);
      }
    }
    if (client == nullptr) break;
    try {
      client->releaseConnector();
      client->setPoolReference(nullptr);
      // A client for which terminateWorkerThread answers false is freed here; with true it must
      // not be touched again. A failure with one client is reported and the rest are still ended.
      if (!client->terminateWorkerThread()) client->Free();
    } catch (...) {
      reportExceptionTakeCurrent();
    }
  }
}

void TQERNConnectorPool::connectorStateChanged(TQERNConnector* connector, int state, const std::string& text) {
  TStateEvent event;
  {
    // The event is copied under the lock and called without it, so a handler may use the pool, or
    // wait for a thread that does, and another thread may replace the event meanwhile.
    std::lock_guard guard(state_->lock);
    event = state_->stateEvent;
  }
  if (!event) return;
  try {
    // A connector that has left the list may be about to end, so the handler gets nil for it,
    // together with the state and text.
    event(isListed(connector, false) ? connector : nullptr, state, text);
  } catch (...) {
    if (isDebugMode()) throw;
    reportExceptionTakeCurrent();
  }
}

// ---- Version list ---------------------------------------------------------------------------------------

void TQERNConnectorPool::downloadVersionsXML(TQERNConnector* connector) {
  if (connector == nullptr) throw QERNException("No connector to log in with");
  // The command is confirmed before the data: receiveOk raises the server's error text on a
  // refusal, so the long string is read only when one follows.
  connector->writeString("getVersionsXML");
  connector->receiveOk();
  const std::string text = connector->readLongString();
  const fs::path file = getVersionsFileName();
  std::error_code error;
  // The error code is not examined: if the folder is missing, saving the file fails below and
  // raises with its name.
  fs::create_directories(file.parent_path(), error);
  // A list that cannot be written must not pass for a fresh one.
  if (!saveStringToFile(withCrLfLines(text), file, false)) {
    throw QERNException("Can't write the version list " + file.string());
  }
}

}  // namespace vd

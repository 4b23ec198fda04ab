// The connection pool: the framework's connection manager for one server and database, and the clients that
// use it. Configure the pool with setConnection (nothing is opened then); every user of the server is a
// TQERNClient, which asks the pool for a connector: the pool clones its template connector, connects it
// (alternative addresses, proxy retry) and logs it in (plain or challenged password, HTTP-server check, up
// to three redirects, the server hello and the bookkeeping of what the server tells, kept in the encrypted
// secret store of the configured host). The connection wizard uses testLogin and getDatabaseList.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/vdRtlStringLists.h"
#include "qern/src/QERNClientVersions.h"
#include "qern/src/QERNConnector.h"
#include "qern/src/QERNDoubleStringLists.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNLists.h"
#include "qern/src/QERNParams.h"
#include "qern/src/QERNPlugins.h"
#include "qern/src/QERNSecretStorage.h"

namespace vd {

class TQERNConnectorPool;

// ---- Texts ----------------------------------------------------------------------------------------------

inline constexpr const char* SQERNIncorrectUserOrPassword = "Incorrect user or password";
inline constexpr const char* SQERNConnectionFailed =
    "Connection to server %s has failed. Please check your internet connection.";
inline constexpr const char* SQERNDatabaseIdDifferent = "Can't login - database ID is different!";
inline constexpr const char* SQERNDatabaseIdChanged =
    "Database identification has changed. This is very unusual situation and it may be some error in the "
    "server configuration. Contact your Vendalore server Administrator to retrieve more info.\r\nIf you want "
    "to continue work online, you must restart Vendalore. After that you will loose all your offline actions, "
    "configurations, etc. But your data will not be lost. You Vendalore server Administrator will help you to "
    "solve this problem.";

// The identifier of testLogin's message box, for scripts and tests.
inline constexpr const char* kQuestionLoginFailed = "qern.loginFailed";

// The name of the version list in the stores folder.
inline constexpr const char* kQERNVersionsFileName = "versions.xml";

// ---- TConnnectionPair -----------------------------------------------------------------------------------

// One address still to try: built from "host:port", the text before the first colon is the host and the
// rest read as a number (and written back) is the port, so a missing or malformed port reads "0".
class TConnnectionPair : public TObject {
 public:
  TConnnectionPair(std::string host, std::string port) : host(std::move(host)), port(std::move(port)) {}
  explicit TConnnectionPair(std::string_view hostAndPort);

  std::string host;
  std::string port;
};

// ---- TQERNClient ----------------------------------------------------------------------------------------

// A user of the server (the version-list and download clients, file transfers). It is attached to a pool and
// gets connectors from it for its lifetime; destroying it detaches it and releases its connector.
//
// The client name is the connection kind its connectors announce at login. It is given to the constructor
// because the connecting constructor logs in before a derived class exists (a C++ constructor cannot reach
// the derived class's overrides); overrides of connected, poolAttached and connectorStateChanged are
// likewise reached only after construction. So is the stop of the work the client serves: its connectors are
// made under it (TQERNConnector::stopWith), so that the work's stop cuts their lines, the login's included.
class TQERNClient : public TQERNObject {
 public:
  // Attaches to the pool with setPool (connecting, and with connectAtOnce logging in, at once). A failing
  // login raises out of the constructor; the client is then not attached.
  TQERNClient(std::string clientName, TQERNConnectorPool* pool, bool connectAtOnce, bool compression,
              std::stop_token stop = {});
  // Only takes the pool reference and the compression; no connector and not in the pool's client list.
  TQERNClient(std::string clientName, TQERNConnectorPool* pool, bool compression);
  ~TQERNClient() override;

  void objectDestroyed(TQERNObject* other) override;

  // The connection kind; the name given to the constructor.
  virtual std::string getClientName() const { return clientName_; }
  // A connector of this client has just logged in.
  virtual void connected(TQERNConnector* /*connector*/) {}
  // The client was attached to a pool (setPool).
  virtual void poolAttached() {}
  // A state change of this client's connector.
  virtual void connectorStateChanged(TQERNConnector* /*connector*/, int /*state*/, const std::string& /*text*/) {}
  // A client that runs a worker thread tells it to end and answers true; the pool then leaves the client
  // to its thread instead of freeing it when it disconnects its clients.
  virtual bool terminateWorkerThread() { return false; }

  TQERNConnector* connector() const;
  TQERNConnectorPool* pool() const;

  // Leaves the old pool (its connector released), attaches to the new one, sets the compression, then
  // connectClient(connectAtOnce) and poolAttached.
  void setPool(TQERNConnectorPool* pool, bool compression, bool connectAtOnce);
  // Releases any connector and gets a new one from the pool; with connectAtOnce it is logged in at once.
  void connectClient(bool connectAtOnce);
  // setPool with the same pool and compression, connecting at once.
  void reconnect();
  // Under the pool's connector lock: the pool forgets the connector and it is terminated.
  void releaseConnector();

  bool compression() const { return compression_; }
  bool connectAtOnce() const { return connectAtOnce_; }
  // The stop the client's connectors are made under.
  const std::stop_token& stopToken() const { return stop_; }
  bool sendVersions() const { return sendVersions_; }
  void setSendVersions(bool on) { sendVersions_ = on; }

 protected:
  // The stop its connectors are made under from now on, for a client made without one that keeps its own
  // stop source (set it before the client's first connector).
  void setStopToken(std::stop_token stop) { stop_ = std::move(stop); }

 private:
  friend class TQERNConnectorPool;
  // Only the references; the pool's own list changes are its business.
  void setConnectorReference(TQERNConnector* connector);
  void setPoolReference(TQERNConnectorPool* pool);

  std::string clientName_;
  std::stop_token stop_;
  TQERNConnector* connector_ = nullptr;
  TQERNConnectorPool* pool_ = nullptr;
  bool sendVersions_ = false;
  bool connectAtOnce_ = false;
  bool compression_ = false;
};

// ---- TQERNConnectorPool ---------------------------------------------------------------------------------

class TQERNConnectorPool : public TQERNConnectorContainer, public IQERNVersionsOwner {
 public:
  using TStateEvent = std::function<void(TQERNConnector* connector, int state, const std::string& text)>;

  TQERNConnectorPool();
  // Disconnects the clients, terminates every connector, frees the lists and the store.
  ~TQERNConnectorPool() override;

  void objectDestroyed(TQERNObject* other) override;
  // The container's removal, then forgetConnector.
  void removeConnector(TQERNConnector* connector) override;
  // Logs the connector in: alternatives, HTTP-server check, redirects, hello and bookkeeping. Raises the
  // refusal (QERNServerException), QERNConnectException, QERNInvalidVersionException or QERNException. A
  // connect that fails raises SQERNConnectionFailed followed by why the connector could not connect (its
  // last error, in brackets), so that the one who reads it learns more than that it failed.
  void loginConnector(TQERNConnector*& connector) override;
  // To the state event: (connector, ...) when the pool lists it, else (nil, ...).
  void connectorStateChanged(TQERNConnector* connector, int state, const std::string& text) override;
  // Keeps the proxy that worked in the configured host's store, under keys of the given host (nothing while
  // no host is configured: there is no store yet).
  void saveProxySettings(const std::string& host) override;
  // Reads the host's proxy settings when the pool has no proxy host yet.
  virtual void loadProxySettings(const std::string& host);
  // The proxy login dialog (owner thread only); confirmed: the settings are saved, a refusal of a proxy login
  // kept is forgotten (the person gave the login again) and the answer is true. "No Proxy" also forgets the
  // password kept for the proxy given up.
  virtual bool askProxyPassword(bool flag);
  // The proxy login dialog for a server the pool need not be set up on (the connection wizard's): the proxy
  // kept for that server is shown when the pool has none, and what is confirmed is kept in that server's
  // store; "No Proxy" forgets there the proxy and the login kept for it. Confirmed, a refusal of a proxy login
  // is forgotten, as in askProxyPassword. A host that cannot name a store is left to askProxyPassword. Owner
  // thread only.
  bool askProxyPasswordFor(const std::string& host, bool flag);

  // ---- Set-up and login ----

  // Sets user, password, database and address; takes the template (may be nil: the old one stays); opens
  // the configured host's store and reads the last working address, proxy settings and plugins. With
  // checkLogin, a stored password that differs from the given one raises "Incorrect user or password". A
  // host that cannot name its store file (a path, "..") raises QERNException before anything changes.
  void setConnection(const std::string& user, const std::string& password, const std::string& database,
                     const std::string& host, const std::string& port, TQERNConnector* templateConnector,
                     bool checkLogin);
  // setConnection with checkLogin, then testLogin; on failure the template reference is dropped. A refusal
  // of setConnection (a stored password that differs) ends like a failed testLogin: false, the last error
  // and, unless silent, the message box.
  bool loginAndCheckVersion(const std::string& user, const std::string& password, const std::string& database,
                            const std::string& host, const std::string& port, TQERNConnector* templateConnector,
                            bool quitAfter, bool silent);
  // Logs the template in; false (with the last error, and unless silent a message box) on any exception.
  bool testLogin(bool quitAfter, bool silent);
  // The database names the server at host:port lists (an empty name is an entry; the NUL string ends the
  // list); nil when the connector could not connect.
  std::unique_ptr<TStringList> getDatabaseList(const std::string& host, const std::string& port,
                                               TQERNConnector* connector, const std::string& applicationName);

  // ---- Connectors and clients ----

  // A clone of the template set up for the client (state event, compression, kind, sendVersions, the
  // client's stop) and added to the pool; logged in (and the client told) when the client connects at once. A
  // failure frees it.
  TQERNConnector* createClientConnector(TQERNClient* client);
  // Connects the connector; a failure raises QERNConnectException, with code 8 when a proxy took part (the
  // system's the connector found, or the pool's own): QERNProxyLoginException when the proxy wants a login or
  // refused the one it was given (which is then not sent again: proxyLoginRefusal).
  bool connectConnector(TQERNConnector* connector, const std::string& host, const std::string& port);
  // connectConnector, and after a failure with code 8 the proxy dialog (askProxyPassword) and again, as often
  // as the user confirms it. Cancel raises the failure; within one login (loginConnector) the dialog is then
  // not shown again for its other addresses. A stopped connector (its stop, or the one it was made under)
  // raises the failure at once: no dialog, and no further connect; nor does loginConnector then try other
  // addresses, nor doLogin send a login.
  bool connectWithProxyRetry(TQERNConnector* connector, const std::string& host, const std::string& port);

  void addClient(TQERNClient* client);
  void removeClient(TQERNClient* client);
  void forgetConnector(TQERNConnector* connector);
  void purgeClients();
  void disconnectClients();
  bool hasConnectedClient();
  int clientCount();

  // ---- Version list ----

  // Sends "getVersionsXML", reads the answer and writes it to getVersionsFileName with CR LF line ends
  // (a temporary file, then renamed). Raises on a server error and on a failed write.
  void downloadVersionsXML(TQERNConnector* connector) override;
  // The current host and port, the database and the user.
  TConnection installerConnection() const override;
  // The stores folder + "versions.xml".
  std::filesystem::path getVersionsFileName() const;

  // ---- Bookkeeping ----

  void setDatabaseId(const std::string& databaseId, const std::string& user);
  void checkDatabaseId(TQERNConnector* connector);
  void storeConnectionParams(TQERNConnector* connector);
  void storePlugins(TQERNConnector* connector);
  void loadPlugins();
  // False when a password is stored for the user and differs from the pool's.
  bool checkStoredPassword();
  // Stores the code page; true when it is UTF-8.
  bool setCodePage(const std::string& codePage);

  // ---- What the pool's server says of its values ----

  // How the server carries text, as the hello of the last login said (a connector's own text encoding
  // after its hello); client connectors start with it, so that one of a kind whose hello does not decide
  // (file transfers, the version list) speaks as the server's login did. The code page at first.
  TQERNTextEncoding textEncoding() const;
  void setTextEncoding(TQERNTextEncoding encoding);
  // The server's time-zone difference in days, which the "gd" conditions of this server's data use: 0 until
  // the time synchronisation publishes one (QERNTimeSynchronize.h).
  double timeDifference() const;
  void setTimeDifference(double days);
  // The pool's own store when it is open on the host's file, else a new store opened there (release it with
  // releaseStorage). Raises QERNException for a host that cannot be a file name.
  TQERNSecretStorage* getStorageFor(const std::string& host);
  void releaseStorage(TQERNSecretStorage* store);
  // Keeps the pool's proxy in the store of storeHost under keys of host; givenUp names a proxy given up
  // for it ("No Proxy"), whose login is forgotten.
  void keepProxySettings(const std::string& storeHost, const std::string& host, const std::string& givenUp);
  // The database's profile store ("profile.vdprof" in the database root), whole-string mode.
  std::unique_ptr<TQERNSecretStorage> openProfileStorage();
  void loadProfile();

  void setLastError(const std::string& text, const std::string& className, std::uint8_t code);
  void setLastErrorFromException(const std::exception& error);
  void setErrorText(const std::string& text, const std::string& className);

  // ---- Values ----

  std::string user() const;
  std::string loginName() const;
  std::string password() const;
  std::string database() const;
  std::string configuredHost() const;
  std::string configuredPort() const;
  std::string databaseId() const;
  std::string codePage() const;
  std::string alternativeCodePage() const;
  std::string alternativeConnections() const;
  std::string clientIdPrefix() const;
  std::string countryId() const;
  std::string printerUsers() const;
  std::string profileName() const;
  std::string profileDigest() const;
  std::string lastErrorText() const;
  std::string lastErrorClass() const;
  std::uint8_t lastErrorCode() const;
  int serverSubVersion() const;
  bool utf8() const;
  bool plainPassword() const;
  void setPlainPassword(bool on);
  bool storePassword() const;
  bool serverSearchEngine() const;
  bool clientLogging() const;
  bool loginTested() const;
  bool pluginsChanged() const;
  void setPluginsChanged(bool on);

  TQERNConnector* templateConnector() const;
  TQERNSecretStorage& store();
  TQERNVersions& versions();
  // Copies of the last tested hello and of the dynamic values.
  void getServerParameters(TQERNParams& target) const;
  void getDynamicValues(TQERNParams& target) const;
  TDoubleStringList& profileValues();
  // The plugins by name, under the plugins lock.
  std::recursive_mutex& pluginsLock() { return pluginsLock_; }
  TQERNPluginList& plugins() { return plugins_; }

  // Working folder + short name: the stores, "versions.xml".
  std::filesystem::path storesFolder() const;
  // Stores folder + database id; empty until the database id is known.
  std::filesystem::path databaseRoot() const;
  // Database root + user.
  std::filesystem::path databaseFolder() const;

  void setStateEvent(TStateEvent event);

  // The addresses still to try, as "host:port", for inspection.
  std::vector<std::string> alternativeAddresses();
  // Clears and refills the alternatives (current address, stored alternatives, configured address).
  void generateAlternativeConnections();

 protected:
  // One attempt at host:port: connect, login parameters, challenge, answer.
  void doLogin(TQERNConnector* connector, const std::string& host, const std::string& port);
  void doRedirect(TQERNConnector* connector, const std::string& text);
  // The connection parameters into the store, in one batch.
  void writeConnectionParams(const TQERNParams& hello, const std::string& prefix);

 private:
  struct State;
  std::unique_ptr<State> state_;
  TQERNPluginList plugins_;
  std::recursive_mutex pluginsLock_;
};

}  // namespace vd

// What the connection wizard asks of a Vendalore server before it stores a connection: the server's company
// databases, a login test and the proxy's password. The update session hands the wizard the tester over the
// connection pool its downloads go through, so that the wizard needs nothing of the framework.
#pragma once

#include <string>
#include <vector>

namespace vd {

class TQERNConnectorPool;

class IConnectionTester {
 public:
  virtual ~IConnectionTester() = default;
  // The company databases the server at host:port lists, unsorted; raises an exception whose message says
  // why when the server cannot be reached.
  virtual std::vector<std::string> databaseList(const std::string& host, const std::string& port) = 0;
  // Logs in as the user over TLS and checks the client's version; false when that failed (the user has been
  // told why). The password is kept only in the pool's encrypted store.
  virtual bool testLogin(const std::string& user, const std::string& password, const std::string& database,
                         const std::string& host, const std::string& port) = 0;
  // The proxy's login dialog.
  virtual void askProxyPassword() = 0;
};

// The tester over a pool of the framework, naming the application the server is told when it lists its
// databases (empty: the framework's application short name). The pool must outlive the tester.
class TQERNConnectionTester : public IConnectionTester {
 public:
  explicit TQERNConnectionTester(TQERNConnectorPool& pool, std::string applicationName = {});

  std::vector<std::string> databaseList(const std::string& host, const std::string& port) override;
  bool testLogin(const std::string& user, const std::string& password, const std::string& database,
                 const std::string& host, const std::string& port) override;
  void askProxyPassword() override;

 private:
  TQERNConnectorPool& pool_;
  std::string applicationName_;
};

}  // namespace vd

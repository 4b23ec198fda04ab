// A server that the framework cannot reach by its name while other programs can: for its lifetime the
// framework's lookups of that one name (setHostResolver) answer "no such name", every other name is looked up
// by the system. A proxy that resolves with the system then reaches the server the client cannot reach
// directly. Also clears the proxy variables of the environment meanwhile, so that no system proxy of the
// machine the test runs on takes part.
#pragma once

#include <netdb.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/common/vdStrUtils.h"
#include "qern/src/vdHostLookup.h"

namespace vd::test {

class TRefusedHostName {
 public:
  explicit TRefusedHostName(std::string name) {
    setHostResolver([name = std::move(name)](const std::string& host, const std::string& service, int family) {
      if (asciiLowerCase(host) == asciiLowerCase(name)) return THostAnswer{EAI_NONAME, {}};
      return systemHostResolver(host, service, family);
    });
    for (const char* variable : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      const char* value = std::getenv(variable);
      saved_.emplace_back(variable, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(variable);
    }
  }
  ~TRefusedHostName() {
    setHostResolver({});
    for (const auto& [variable, value] : saved_) {
      if (value) ::setenv(variable.c_str(), value->c_str(), 1);
    }
  }
  TRefusedHostName(const TRefusedHostName&) = delete;
  TRefusedHostName& operator=(const TRefusedHostName&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vd::test

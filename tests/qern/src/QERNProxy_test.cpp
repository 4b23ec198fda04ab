#include "qern/src/QERNProxy.h"

#include <gtest/gtest.h>

#include <chrono>

#include <cstdlib>
#include <map>
#include <optional>

namespace vd {
namespace {

// Sets the proxy variables for one case and puts the old values back afterwards.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::map<std::string, std::string>& values) {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY",
                             "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::unsetenv(name);
    }
    for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~ProxyEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string entryText(const TQERNProxyEntry& entry) {
  return entry.host.empty() ? "" : entry.host + ":" + std::to_string(entry.port);
}

TEST(QERNProxyTest, ProxyListsFillTheirEntries) {
  struct Case {
    std::string list;
    std::array<std::string, 5> entries;
    const char* why;
  };
  const Case cases[] = {
      {"proxy:8080", {"proxy:8080", "", "", "", ""}, "one host and port without \"=\" is the http entry alone"},
      {"http=a:1 https=b:2 ftp=c:3 gopher=d:4 socks=e:5", {"a:1", "b:2", "c:3", "d:4", "e:5"}, "every protocol"},
      {"https=b:2  http=a:1 http=z:9", {"a:1", "b:2", "", "", ""}, "the first piece of a protocol wins"},
      {"http=a https=b:x socks=", {"", "b:0", "", "", ""}, "no colon sets nothing; a port that is no number is 0"},
      {"proxy", {"", "", "", "", ""}, "a single host without port sets nothing"},
      {"", {"", "", "", "", ""}, "nothing"},
  };
  for (const Case& c : cases) {
    std::array<TQERNProxyEntry, 5> entries;
    entries[kProxyEntrySocks].host = "stale";
    ResolveProxyList(c.list, entries);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(entryText(entries[i]), c.entries[i]) << c.why << " (" << i << ")";
  }
}

TEST(QERNProxyTest, TheSystemProxyComesFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::string http, https, ftp, socks, bypass;
    int access;
    const char* why;
  };
  const Case cases[] = {
      {{}, "", "", "", "", "", kProxyAccessDirect, "no variables: direct"},
      {{{"http_proxy", "http://user:secret@proxy.example:3128/"}}, "proxy.example:3128", "", "", "", "",
       kProxyAccessNamedProxy, "scheme, credentials and path are dropped"},
      {{{"HTTP_PROXY", "upper:1"}, {"https_proxy", "tls.example"}}, "upper:1", "tls.example:0", "", "", "",
       kProxyAccessNamedProxy, "upper case works; a missing port is 0"},
      {{{"https_proxy", "https://tls.example:443"}}, "tls.example:443", "tls.example:443", "", "", "",
       kProxyAccessNamedProxy, "without http_proxy the https proxy carries this program's connections"},
      {{{"ftp_proxy", "f:21"}, {"all_proxy", "socks5://s:1080"}, {"no_proxy", "localhost,.corp"}}, "", "", "f:21",
       "s:1080", "localhost,.corp", kProxyAccessNamedProxy, "ftp, socks and the bypass list"},
      {{{"all_proxy", "http://not-socks:1"}}, "", "", "", "", "", kProxyAccessDirect, "all_proxy only for socks"},
  };
  for (const Case& c : cases) {
    ProxyEnvironment environment(c.environment);
    TQERNSystemProxyInfo info;
    info.entries[kProxyEntryGopher].host = "stale";
    EXPECT_TRUE(GetDefaultProxyInfo(info)) << c.why;
    EXPECT_EQ(entryText(info.entries[kProxyEntryHttp]), c.http) << c.why;
    EXPECT_EQ(entryText(info.entries[kProxyEntryHttps]), c.https) << c.why;
    EXPECT_EQ(entryText(info.entries[kProxyEntryFtp]), c.ftp) << c.why;
    EXPECT_EQ(entryText(info.entries[kProxyEntryGopher]), "") << c.why;
    EXPECT_EQ(entryText(info.entries[kProxyEntrySocks]), c.socks) << c.why;
    EXPECT_EQ(info.bypassList, c.bypass) << c.why;
    EXPECT_EQ(info.accessType, c.access) << c.why;
  }
}

// Lookups of these tests may take the name service's time, up to a bound that no answering one comes near.
THostLookupBound withinTenSeconds() { return {{}, std::chrono::steady_clock::now() + std::chrono::seconds(10)}; }

TEST(QERNProxyTest, TheBypassListExemptsNamesDomainsAndRanges) {
  struct Case {
    std::string host;
    std::string list;
    bool bypassed;
  };
  const Case cases[] = {
      {"srv.corp.example", "corp.example", true},      {"corp.example", "corp.example", true},
      {"notcorp.example", "corp.example", false},      {"srv.corp.example", ".corp.example", true},
      {"corp.example", ".corp.example", true},         {"srv.corp.example", "*.corp.example", true},
      {"SRV.Corp.Example", "corp.example", true},      {"anything", "*", true},
      {"srv.example", "a.example, srv.example", true}, {"srv.example", "srv.example:8080", true},
      {"10.1.2.3", "10.0.0.0/8", true},                {"11.1.2.3", "10.0.0.0/8", false},
      {"10.1.2.3", "10.1.2.3", true},                  {"10.1.2.3", "10.0.0.0/40", false},
      {"srv.example", "", false},                      {"", "*", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isProxyBypassed(c.host, c.list, withinTenSeconds()), c.bypassed) << c.host << " / " << c.list;
  }
}

TEST(QERNProxyTest, LocalNetworksByInterfaceAndMask) {
  struct Case {
    const char* address;
    const char* interfaceAddress;
    const char* mask;
    bool local;
  };
  const Case cases[] = {
      {"192.168.1.20", "192.168.1.1", "255.255.255.0", true},
      {"192.168.2.20", "192.168.1.1", "255.255.255.0", false},
      {"10.9.8.7", "10.0.0.1", "255.0.0.0", true},
      {"10.9.8.7", "10.0.0.1", "", false},
      {"10.9.8.7", "not an address", "255.0.0.0", false},
      {"host.example", "10.0.0.1", "0.0.0.0", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isInLocalNetwork(c.address, c.interfaceAddress, c.mask), c.local) << c.address << " " << c.mask;
  }
  EXPECT_TRUE(isInLocalNetwork(std::string("127.0.0.1"), withinTenSeconds()));
  EXPECT_TRUE(isInLocalNetwork(std::string("localhost"), withinTenSeconds())) << "loopback counts as local";
  EXPECT_FALSE(isInLocalNetwork(std::string(""), withinTenSeconds()));
  EXPECT_FALSE(isInLocalNetwork(std::string("no-such-host.invalid"), withinTenSeconds()))
      << "an unresolvable host is not local";
  EXPECT_EQ(Host2IP("localhost", withinTenSeconds()), "127.0.0.1");
  EXPECT_EQ(Host2IP("203.0.113.5", withinTenSeconds()), "203.0.113.5");
  EXPECT_EQ(Host2IP("", withinTenSeconds()), "");
  // A step whose time is over asks the name service nothing (a name that was not looked up before, whose
  // answer is not at hand); an address needs none.
  const THostLookupBound over{{}, std::chrono::steady_clock::now()};
  EXPECT_EQ(Host2IP("not-looked-up-yet.example", over), "");
  EXPECT_EQ(Host2IP("203.0.113.5", over), "203.0.113.5");
  EXPECT_TRUE(isInLocalNetwork(std::string("127.0.0.1"), over));
}

TEST(QERNProxyTest, TheLoginDialogsButtons) {
  TQERNProxyInfo start;
  start.host = "old.example";
  start.port = "3128";
  start.userName = "anna";
  start.password = "old";
  TProxyPasswordValues values{"bert", "new", "proxy.example", "8080", TQERNProxyInfo::kTypeHttp, true};

  TQERNProxyInfo ok = start;
  EXPECT_TRUE(applyProxyPasswordAnswer(ok, TProxyPasswordButton::Ok, values));
  EXPECT_EQ(ok.userName + "/" + ok.password + "@" + ok.host + ":" + ok.port, "bert/new@proxy.example:8080");
  EXPECT_TRUE(ok.savePassword);
  EXPECT_EQ(ok.type, TQERNProxyInfo::kTypeHttp);

  TQERNProxyInfo none = start;
  EXPECT_TRUE(applyProxyPasswordAnswer(none, TProxyPasswordButton::NoProxy, values))
      << "true with an empty host, so the pool retries without a proxy";
  EXPECT_EQ(none.host, "");
  EXPECT_EQ(none.password, "");
  EXPECT_EQ(none.userName, "anna");

  TQERNProxyInfo cancel = start;
  EXPECT_FALSE(applyProxyPasswordAnswer(cancel, TProxyPasswordButton::Cancel, values));
  EXPECT_EQ(cancel.host, "old.example");
  EXPECT_EQ(cancel.password, "old");

  TQERNProxyInfo unanswered = start;
  EXPECT_FALSE(updateProxyPassword(unanswered, false)) << "without a dialog nobody can answer";
  EXPECT_EQ(unanswered.host, "old.example");
  setProxyPasswordDialog([&](TQERNProxyInfo& info, bool) {
    return applyProxyPasswordAnswer(info, TProxyPasswordButton::Ok, values);
  });
  EXPECT_TRUE(updateProxyPassword(unanswered, false));
  EXPECT_EQ(unanswered.host, "proxy.example");
  setProxyPasswordDialog({});
}

}  // namespace
}  // namespace vd

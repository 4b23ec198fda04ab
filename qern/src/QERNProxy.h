// Proxies for QERN connections: the proxy settings a connection pool holds, the system's proxy taken from
// the environment (http_proxy, https_proxy, ftp_proxy, all_proxy, no_proxy), the test whether a host lies in
// one of this machine's networks (loopback included), and the proxy login dialog that the pool shows when a
// connect through a proxy fails. The dialog itself is a form of the user interface, which installs it with
// setProxyPasswordDialog; the core only calls it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "qern/src/vdHostLookup.h"

namespace vd {

// The proxy a container connects through. Types index "Auto Detect", "Socks V4", "Socks V4A", "Socks V5",
// "HTTP"; connections always tunnel with HTTP CONNECT. The password lives in memory only.
struct TQERNProxyInfo {
  static constexpr std::uint8_t kTypeHttp = 4;

  std::string host;  // empty: no proxy
  std::string port;  // text; empty or no number: 8080
  std::string userName;
  std::string password;
  std::uint8_t type = 0;
  bool savePassword = false;

  // Empties host and password.
  void clear() {
    host.clear();
    password.clear();
  }
};

// ---- The system's proxy ---------------------------------------------------------------------------------

// The five entries of a proxy list, in this order.
enum TQERNProxyProtocol : int {
  kProxyEntryHttp = 0,
  kProxyEntryHttps = 1,
  kProxyEntryFtp = 2,
  kProxyEntryGopher = 3,
  kProxyEntrySocks = 4,
};
inline constexpr std::array<const char*, 5> kProxyProtocolNames = {"http", "https", "ftp", "gopher", "socks"};

inline constexpr int kProxyAccessDirect = 1;
inline constexpr int kProxyAccessNamedProxy = 3;

struct TQERNProxyEntry {
  std::string host;
  int port = 0;  // 0: none given
};

struct TQERNSystemProxyInfo {
  int accessType = kProxyAccessDirect;
  std::array<TQERNProxyEntry, 5> entries;
  std::string bypassList;  // no_proxy: names, domains, addresses and address/prefix ranges
};

// Reads the proxy from the environment: http_proxy (else HTTP_PROXY, else https_proxy, HTTPS_PROXY: the
// proxy of this program's own connections) for "http", https_proxy for "https", ftp_proxy for "ftp", a
// socks all_proxy for "socks", no_proxy for the bypass list. Values may be URLs; their scheme, credentials
// and path are dropped. True: the environment can always be read.
bool GetDefaultProxyInfo(TQERNSystemProxyInfo& info);
// A list with "=": pieces separated by blanks, the first piece "<protocol>=host:port" of each protocol fills
// its entry; a list without "=" is one "host:port" for the http entry alone. A piece without ":" sets
// nothing. All five entries are cleared first.
void ResolveProxyList(std::string_view list, std::array<TQERNProxyEntry, 5>& entries);
// Whether no_proxy exempts the host: "*", the host itself, a domain it lies in (with or without a leading
// "." or "*."), or an address range "a.b.c.d/n" that holds its address (looked up as Host2IP does, within
// the bound).
bool isProxyBypassed(std::string_view host, std::string_view bypassList, const THostLookupBound& bound);

// ---- Local network --------------------------------------------------------------------------------------

// The host's first IPv4 address as dotted text; empty when it cannot be resolved, or when the bound's stop
// or deadline comes before the resolver answered (the lookup is left behind: vdHostLookup.h).
std::string Host2IP(const std::string& host, const THostLookupBound& bound);
// The host's address agrees with one of this machine's IPv4 interfaces under its mask (loopback counts as
// local). False for a host that cannot be resolved (or was not, within the bound) and on any failure.
bool isInLocalNetwork(const std::string& host, const THostLookupBound& bound);
// All three must be dotted IPv4 addresses; then whether address and interface agree under the mask.
bool isInLocalNetwork(std::string_view address, std::string_view interfaceAddress, std::string_view interfaceMask);

// ---- Proxy login dialog ---------------------------------------------------------------------------------

// The dialog's buttons: "Ok" (the default), "No Proxy", "Cancel".
enum class TProxyPasswordButton { Ok, NoProxy, Cancel };

// What the dialog's edits hold when a button is pressed.
struct TProxyPasswordValues {
  std::string userName;
  std::string password;
  std::string host;
  std::string port;
  std::uint8_t type = 0;
  bool savePassword = false;
};

// The dialog's default port text for an empty port edit: the usual port of an HTTP proxy, the only kind
// connections go through (1080 would be a SOCKS proxy's).
inline constexpr const char* kProxyDialogDefaultPort = "8080";

// What a button does to the proxy info: "Ok" stores the values and answers true; "No Proxy" clears the
// proxy host and password and answers true (the caller retries without a proxy); "Cancel" changes nothing
// and answers false.
bool applyProxyPasswordAnswer(TQERNProxyInfo& info, TProxyPasswordButton button, const TProxyPasswordValues& values);

// Shows the dialog filled from the info and applies the pressed button (applyProxyPasswordAnswer). flag:
// false when the proxy asked for its login, true otherwise (the person opened the dialog to name the proxy, or
// a connect through the proxy failed for another reason).
using TProxyPasswordDialog = std::function<bool(TQERNProxyInfo& info, bool flag)>;
void setProxyPasswordDialog(TProxyPasswordDialog dialog);
// The installed dialog's answer; without one (a run with no user interface) nobody can answer, which is a
// cancel: false and nothing changed.
bool updateProxyPassword(TQERNProxyInfo& info, bool flag);

}  // namespace vd

/*
 * Works out the system's proxy and whether a host can be reached without one. GetDefaultProxyInfo
 * turns environment variables into a "protocol=host:port" list, which ResolveProxyList splits into
 * the entries. isProxyBypassed and isInLocalNetwork compare IPv4 addresses as host-order integers
 * under a mask and get the host's address from Host2IP, whose lookup is limited by the caller's
 * bound. The login dialog is a process-wide callback behind one mutex.
 */
#include "qern/src/QERNProxy.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "lib/common/vdStrUtils.h"

namespace vd {

namespace {

std::string_view trimmedField(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool startsWithText(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && asciiLowerCase(text.substr(0, prefix.size())) == asciiLowerCase(prefix);
}

// Yields 0 for empty text, for trailing characters ("80x") and for a number too large for int,
// because from_chars must both succeed and use up the whole text.
int portNumber(std::string_view text) {
  int value = 0;
  text = trimmedField(text);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// "host:port" into the entry; a piece without ":" sets nothing.
void setEntry(std::string_view hostAndPort, TQERNProxyEntry& entry) {
  // The first colon splits host from port. "gate:" stores the host "gate" with port 0, which means
  // none given.
  const std::size_t colon = hostAndPort.find(':');
  if (colon == std::string_view::npos) return;
  entry.host = std::string(hostAndPort.substr(0, colon));
  entry.port = portNumber(hostAndPort.substr(colon + 1));
}

// A variable that is set but empty counts as unset, so the search goes on to the next name.
const char* environment(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

// A proxy variable's value (a URL or "host[:port]") as "host:port" (the port may be empty); empty when it
// names no host.
std::string proxyHostAndPort(std::string_view value) {
  value = trimmedField(value);
  // The scheme goes first, since its slashes would otherwise end the text at the next cut. The
  // path goes before the search for "@", so that only the credentials are searched, and the last
  // "@" is taken because a password may contain one. "user:pw@gate:3128/x" becomes "gate:3128",
  // and plain "gate" becomes "gate:" because setEntry ignores text without a colon.
  if (const std::size_t scheme = value.find("://"); scheme != std::string_view::npos) value.remove_prefix(scheme + 3);
  value = value.substr(0, value.find_first_of("/?#"));
  if (const std::size_t at = value.rfind('@'); at != std::string_view::npos) value.remove_prefix(at + 1);
  if (value.empty() || value.front() == ':') return {};
  return value.find(':') == std::string_view::npos ? std::string(value) + ":" : std::string(value);
}

bool parseIPv4(std::string_view text, std::uint32_t& address) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string copy(text);
  in_addr parsed{};
  if (::inet_pton(AF_INET, copy.c_str(), &parsed) != 1) return false;
  // Host order puts the first octet in the top byte, which the prefix masks and the loopback test
  // rely on.
  address = ntohl(parsed.s_addr);
  return true;
}

// Reads the address as IPv4 without checking its family, so callers request or filter for AF_INET
// first.
std::string dotted(const sockaddr* address) {
  char text[INET_ADDRSTRLEN] = {};
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
  return ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) != nullptr ? text : "";
}

// A local static is built on first use, so the lock exists even when a dialog is installed during
// static initialisation.
std::mutex& dialogLock() {
  static std::mutex lock;
  return lock;
}

TProxyPasswordDialog& installedDialog() {
  static TProxyPasswordDialog dialog;
  return dialog;
}

}  // namespace

// ---- The system's proxy ---------------------------------------------------------------------------------

void ResolveProxyList(std::string_view list, std::array<TQERNProxyEntry, 5>& entries) {
  for (TQERNProxyEntry& entry : entries) entry = TQERNProxyEntry{};
  if (list.find('=') == std::string_view::npos) {
    setEntry(trimmedField(list), entries[kProxyEntryHttp]);
    return;
  }
  std::vector<std::string_view> pieces;
  // At the last piece end equals the size, so start moves past it and the loop stops. Repeated
  // blanks give empty pieces, which are dropped: "a  b" yields "a" and "b".
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t end = std::min(list.find(' ', start), list.size());
    if (end > start) pieces.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t protocol = 0; protocol < kProxyProtocolNames.size(); ++protocol) {
    // The "=" belongs to the prefix so that "http" does not match a piece starting with "https=".
    const std::string prefix = std::string(kProxyProtocolNames[protocol]) + "=";
    for (std::string_view piece : pieces) {
      if (startsWithText(piece, prefix)) {
        setEntry(piece.substr(prefix.size()), entries[protocol]);
        break;
      }
    }
  }
}

bool GetDefaultProxyInfo(TQERNSystemProxyInfo& info) {
  info = TQERNSystemProxyInfo{};
  std::string list;
  auto addPiece = [&list](const char* protocol, const char* value) {
    if (value == nullptr) return;
    const std::string hostAndPort = proxyHostAndPort(value);
    if (hostAndPort.empty()) return;
    list += std::string(list.empty() ? "" : " ") + protocol + "=" + hostAndPort;
  };
  // With only https_proxy set, both the http and the https entry receive that proxy.
  addPiece("http", environment({"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"}));
  addPiece("https", environment({"https_proxy", "HTTPS_PROXY"}));
  addPiece("ftp", environment({"ftp_proxy", "FTP_PROXY"}));
  // Only a value starting with "socks" is used; an all_proxy that names an HTTP proxy is left out.
  if (const char* all = environment({"all_proxy", "ALL_PROXY"}); all != nullptr && startsWithText(all, "socks")) {
    addPiece("socks", all);
  }
  // Always in the form with "=", so that one variable fills only its own entry.
  if (!list.empty()) ResolveProxyList(list, info.entries);
  // A variable may be set and still name no host, so the access type follows from the entries and
  // not from the variables.
  const bool any = std::any_of(info.entries.begin(), info.entries.end(),
                               [](const TQERNProxyEntry& entry) { return !entry.host.empty(); });
  info.accessType = any ? kProxyAccessNamedProxy : kProxyAccessDirect;
  if (const char* bypass = environment({"no_proxy", "NO_PROXY"})) info.bypassList = bypass;
  return true;
}

// Walks the entries, separated by commas or blanks, and stops at the first match. Only a range
// entry needs the host's address, so a list of plain names never causes a lookup.
bool isProxyBypassed(std::string_view host, std::string_view bypassList, const THostLookupBound& bound) {
  const std::string name = asciiLowerCase(trimmedField(host));
  if (name.empty()) return false;
  std::string address;  // resolved once, when a range asks for it
  for (std::size_t start = 0; start <= bypassList.size();) {
    const std::size_t end = std::min(bypassList.find_first_of(", ", start), bypassList.size());
    std::string entry = asciiLowerCase(trimmedField(bypassList.substr(start, end - start)));
    start = end + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (const std::size_t slash = entry.find('/'); slash != std::string::npos) {
      const int bits = portNumber(std::string_view(entry).substr(slash + 1));
      std::uint32_t network = 0;
      if (bits < 0 || bits > 32 || !parseIPv4(std::string_view(entry).substr(0, slash), network)) continue;
      if (address.empty()) address = Host2IP(name, bound);
      std::uint32_t hostAddress = 0;
      if (!parseIPv4(address, hostAddress)) continue;
      // Shifting a 32-bit value by 32 is undefined, so a prefix of 0 gets its mask directly. A
      // prefix of 24 shifts by 8 and gives 0xFFFFFF00.
      const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
      if ((hostAddress & mask) == (network & mask)) return true;
      continue;
    }
    // "*.lan" becomes ".lan", so both spellings share the test below.
    if (entry.rfind("*.", 0) == 0) entry.erase(0, 1);
    // A port in the entry ("name:8080") is not part of the name.
    if (std::count(entry.begin(), entry.end(), ':') == 1) entry.erase(entry.find(':'));
    if (entry.front() == '.') {
      // ".lan" matches "db.lan" here by its ending, and the bare name "lan" in the next test.
      if (name.size() > entry.size() && name.compare(name.size() - entry.size(), entry.size(), entry) == 0) return true;
      if (name == entry.substr(1)) return true;
      continue;
    }
    if (name == entry) return true;
    // A plain entry also covers its subdomains, but only at a dot: "corp.lan" matches
    // "db.corp.lan" and not "mycorp.lan", where the character before the ending is "y".
    if (name.size() > entry.size() + 1 && name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
        name[name.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

// ---- Local network --------------------------------------------------------------------------------------

std::string Host2IP(const std::string& host, const THostLookupBound& bound) {
  if (host.empty()) return {};
  // Asking for AF_INET alone is what lets dotted treat the first answer as an IPv4 address.
  const THostLookup lookup = lookUpHost(host, {}, AF_INET, bound);
  if (!lookup.found()) return {};
  return dotted(reinterpret_cast<const sockaddr*>(&lookup.answer.addresses.front().address));
}

bool isInLocalNetwork(std::string_view address, std::string_view interfaceAddress, std::string_view interfaceMask) {
  std::uint32_t host = 0, local = 0, mask = 0;
  if (!parseIPv4(address, host) || !parseIPv4(interfaceAddress, local) || !parseIPv4(interfaceMask, mask)) {
    return false;
  }
  // Both sides are masked because the interface address carries its own host bits: 0x0A000105 and
  // 0x0A000101 under 0xFFFFFF00 both give 0x0A000100.
  return (host & mask) == (local & mask);
}

bool isInLocalNetwork(const std::string& host, const THostLookupBound& bound) {
  try {
    const std::string address = Host2IP(host, bound);
    if (address.empty()) return false;
    std::uint32_t value = 0;
    // The whole 127 block is loopback, so this answers without listing the interfaces.
    if (parseIPv4(address, value) && (value >> 24) == 127) return true;
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) return false;
    bool local = false;
    for (const ifaddrs* each = interfaces; each != nullptr && !local; each = each->ifa_next) {
      // getifaddrs may report an interface without an address, and the list mixes families, so the
      // pointers are tested before the family is read.
      if (each->ifa_addr == nullptr || each->ifa_netmask == nullptr || each->ifa_addr->sa_family != AF_INET) continue;
      local = isInLocalNetwork(address, dotted(each->ifa_addr), dotted(each->ifa_netmask));
    }
    ::freeifaddrs(interfaces);
    return local;
  } catch (...) {
    return false;
  }
}

// ---- Proxy login dialog ---------------------------------------------------------------------------------

bool applyProxyPasswordAnswer(TQERNProxyInfo& info, TProxyPasswordButton button, const TProxyPasswordValues& values) {
  switch (button) {
    case TProxyPasswordButton::Ok:
      info.userName = values.userName;
      info.password = values.password;
      info.savePassword = values.savePassword;
      info.host = values.host;
      info.port = values.port;
      info.type = values.type;
      return true;
    case TProxyPasswordButton::NoProxy:
      // User name, port and type survive here; an empty host alone means no proxy.
      info.clear();
      return true;
    case TProxyPasswordButton::Cancel:
      return false;
  }
  // Reached only by a value outside the enumerators, which is treated like Cancel.
  return false;
}

void setProxyPasswordDialog(TProxyPasswordDialog dialog) {
  std::lock_guard guard(dialogLock());
  installedDialog() = std::move(dialog);
}

bool updateProxyPassword(TQERNProxyInfo& info, bool flag) {
  TProxyPasswordDialog dialog;
  {
    std::lock_guard guard(dialogLock());
    // The callback is copied under the lock and called after its release. A dialog can stay open
    // for long, and holding the mutex would block setProxyPasswordDialog meanwhile, or deadlock if
    // the dialog called it itself. The copy also stays valid if another dialog is installed during
    // the call.
    dialog = installedDialog();
  }
  return dialog ? dialog(info, flag) : false;
}

}  // namespace vd

/*
 * Checks the lookup of hardware addresses against an interface list built on disk, so that the
 * results do not depend on the machine. NetFolder writes one folder per interface, and its path is
 * passed to the functions under test in place of the system's list. GetAdapterInfo() is asked for
 * one interface number, GetMacAddress() for the lowest-numbered one that qualifies. The last test
 * reads the real machine and can therefore check only the form of the answer.
 */
#include "lib/common/NetUtils.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

// A folder laid out as the system lists its network interfaces.
class NetFolder {
 public:
  NetFolder() : root_(test::makeTempFolder()) {}
  ~NetFolder() { fs::remove_all(root_); }
  // Each value is followed by a line break, which the reader has to strip. An empty address leaves
  // a file that holds only the line break.
  void add(const char* name, const char* index, const char* type, const char* address) {
    const fs::path folder = root_ / name;
    fs::create_directories(folder);
    std::ofstream(folder / "ifindex") << index << "\n";
    std::ofstream(folder / "type") << type << "\n";
    std::ofstream(folder / "address") << address << "\n";
  }
  const fs::path& path() const { return root_; }

 private:
  fs::path root_;
};

TEST(GetAdapterInfo, TheAddressOfAnEthernetAdapter) {
  NetFolder net;
  net.add("lo", "1", "772", "00:00:00:00:00:00");
  net.add("eth0", "2", "1", "02:42:ac:11:00:02");
  net.add("wlan0", "3", "1", "52:54:00:AB:cd:EF");
  net.add("tun0", "4", "65534", "");
  // This entry and the two below have the same type as eth0, so only their address can rule them
  // out.
  net.add("dummy0", "5", "1", "00:00:00:00:00:00");
  net.add("broken0", "6", "1", "52:54:00:ab:cd");
  net.add("broken1", "7", "1", "zz:54:00:ab:cd:ef");
  struct Case {
    int adapter;
    const char* expected;
    const char* why;
  } cases[] = {
      {2, "02:42:AC:11:00:02", "upper-case digits"},
      {3, "52:54:00:AB:CD:EF", "wireless adapters are Ethernet-type too"},
      {1, SMacNotFound, "the loopback interface is no adapter"},
      {4, SMacNotFound, "a tunnel has no hardware address"},
      {5, SMacNotFound, "an all-zero address"},
      {6, SMacNotFound, "an address cut short"},
      {7, SMacNotFound, "an address that is not hexadecimal"},
      {99, SMacNotFound, "no such adapter"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetAdapterInfo(c.adapter, net.path()), c.expected) << c.why;
}

// eth1 is made before eth0, and docker0 comes first by name, so neither the order of creation nor
// the names lead to the expected answer, only the number 11.
TEST(GetMacAddress, TheAdapterWithTheLowestNumber) {
  NetFolder net;
  EXPECT_EQ(GetMacAddress(net.path()), "") << "no adapters";
  EXPECT_EQ(GetMacAddress(net.path() / "missing"), "") << "no interface list";
  net.add("lo", "1", "772", "00:00:00:00:00:00");
  net.add("tun0", "2", "65534", "");
  EXPECT_EQ(GetMacAddress(net.path()), "") << "only interfaces that are no adapters";
  net.add("eth1", "12", "1", "52:54:00:00:00:12");
  net.add("eth0", "11", "1", "52:54:00:00:00:11");
  net.add("docker0", "30", "1", "02:42:00:00:00:30");
  EXPECT_EQ(GetMacAddress(net.path()), "52:54:00:00:00:11");
}

// Six upper-case two-digit hexadecimal numbers joined by ":".
bool isAddressText(const std::string& text) {
  // Six pairs and five colons make 6 * 2 + 5 = 17 characters, with the colons at 2, 5, 8, 11 and
  // 14, where i % 3 is 2.
  if (text.size() != 17) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool ok = i % 3 == 2 ? c == ':' : (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (!ok) return false;
  }
  return true;
}

// Empty is accepted because a machine may have no adapter.
TEST(GetMacAddress, OnThisMachineAnAddressOrEmpty) {
  const std::string address = GetMacAddress();
  EXPECT_TRUE(address.empty() || isAddressText(address)) << address;
}

}  // namespace
}  // namespace vd

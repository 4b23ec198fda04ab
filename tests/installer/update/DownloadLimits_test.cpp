/*
 * Checks which registry settings readDownloadLimits accepts in place of the defaults of
 * TDownloadLimits. Each table row holds a function that writes settings, the field to look at and
 * the number expected there. The loop gives every row a sandbox of its own, runs the writes
 * through writeSetting and then reads the limits. Rows cover strings and DWORDs, unusable or
 * excessive numbers, and the user's hive against the machine's.
 */
#include "installer/update/DownloadLimits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "lib/common/WideRegistry.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

// The ASSERT returns from this helper only: if the key cannot be opened, the failure is recorded,
// nothing is written and the calling test goes on.
void writeSetting(platform::RegRoot root, const std::function<void(TWideRegistry&)>& write) {
  TWideRegistry registry;
  registry.SetRootKey(root);
  ASSERT_TRUE(registry.OpenKey(u"\\Software\\Vendalore", true));
  write(registry);
}

void writeDword(TWideRegistry& registry, std::u16string_view name, std::uint32_t value) {
  registry.PutData(name, &value, sizeof value, rdInteger);
}

TEST(DownloadLimits, SettingsReplaceTheDefaultsOnlyWithNumbers) {
  // Taken from a default-constructed object, so the rows that expect a default stay right when a
  // default changes.
  const TDownloadLimits defaults;
  struct Case {
    const char* why;
    // Kept as a function because the table is built before any sandbox exists; the write must wait
    // until the loop has made one.
    std::function<void()> write;
    std::int64_t TDownloadLimits::*field;
    std::int64_t expected;
  } const cases[] = {
      {"nothing set", [] {}, &TDownloadLimits::stallSeconds, defaults.stallSeconds},
      {"a decimal string",
       [] {
         writeSetting(platform::RegRoot::CurrentUser,
                      [](TWideRegistry& r) { r.WriteString(kDownloadStallSecondsValue, u"7"); });
       },
       &TDownloadLimits::stallSeconds, 7},
      {"a DWORD",
       [] {
         writeSetting(platform::RegRoot::CurrentUser,
                      [](TWideRegistry& r) { writeDword(r, kDownloadMinimumRateValue, 4096); });
       },
       &TDownloadLimits::minimumRate, 4096},
      {"0 switches a bound off",
       [] {
         writeSetting(platform::RegRoot::CurrentUser,
                      [](TWideRegistry& r) { writeDword(r, kUpdateRunMinutesValue, 0); });
       },
       &TDownloadLimits::runMinutes, 0},
      {"no number keeps the default",
       [] {
         // The leading 3 must not be taken by itself: the whole text has to be a number.
         writeSetting(platform::RegRoot::CurrentUser,
                      [](TWideRegistry& r) { r.WriteString(kDownloadStallRetriesValue, u"3x"); });
       },
       &TDownloadLimits::stallRetries, defaults.stallRetries},
      {"a negative number keeps the default",
       [] {
         writeSetting(platform::RegRoot::CurrentUser,
                      [](TWideRegistry& r) { r.WriteString(kDownloadRateWindowSecondsValue, u"-5"); });
       },
       &TDownloadLimits::rateWindowSeconds, defaults.rateWindowSeconds},
      {"a run longer than a year would overflow the clock: the default",
       [] {
         // In nanoseconds this many minutes is about 5.4e23, far above the 9.2e18 that a signed
         // 64-bit count holds.
         writeSetting(platform::RegRoot::CurrentUser,
                      [](TWideRegistry& r) { r.WriteString(kUpdateRunMinutesValue, u"9000000000000"); });
       },
       &TDownloadLimits::runMinutes, defaults.runMinutes},
      {"a rate past a gigabyte a second would overflow the rate check: the default",
       [] {
         // The number fits an unsigned DWORD, whose largest value is 4294967295, so it is the
         // limit on the rate that rejects it and not the storage.
         writeSetting(platform::RegRoot::CurrentUser,
                      [](TWideRegistry& r) { writeDword(r, kDownloadMinimumRateValue, 4000000000u); });
       },
       &TDownloadLimits::minimumRate, defaults.minimumRate},
      {"how long to wait for another installer",
       [] {
         writeSetting(platform::RegRoot::CurrentUser,
                      [](TWideRegistry& r) { r.WriteString(kInstallationWaitSecondsValue, u"30"); });
       },
       &TDownloadLimits::installationWaitSeconds, 30},
      {"how long the server may ask to wait",
       [] {
         writeSetting(platform::RegRoot::CurrentUser,
                      [](TWideRegistry& r) { writeDword(r, kDownloadWaitSecondsValue, 9); });
       },
       &TDownloadLimits::waitSeconds, 9},
      {"the spare time of a run",
       [] {
         writeSetting(platform::RegRoot::CurrentUser,
                      [](TWideRegistry& r) { r.WriteString(kUpdateRunSpareSecondsValue, u"30"); });
       },
       &TDownloadLimits::runSpareSeconds, 30},
      {"the machine's value when the user has none",
       [] {
         writeSetting(platform::RegRoot::LocalMachine,
                      [](TWideRegistry& r) { r.WriteString(kDownloadStallRetriesValue, u"4"); });
       },
       &TDownloadLimits::stallRetries, 4},
      {"the user's value wins over the machine's",
       [] {
         // The two hives hold different numbers, neither being shared, so the 30 read back shows
         // which one was used.
         writeSetting(platform::RegRoot::LocalMachine,
                      [](TWideRegistry& r) { r.WriteString(kDownloadStallSecondsValue, u"90"); });
         writeSetting(platform::RegRoot::CurrentUser,
                      [](TWideRegistry& r) { r.WriteString(kDownloadStallSecondsValue, u"30"); });
       },
       &TDownloadLimits::stallSeconds, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Must stand before the write and last until the read. With one sandbox for all rows, the "3x"
    // written for the user earlier would still be there when the machine's retries are tested.
    test::TestSandbox sandbox;
    c.write();
    EXPECT_EQ(readDownloadLimits().*c.field, c.expected);
  }
}

}  // namespace
}  // namespace vd

/*
 * Fills the update's time, rate and retry bounds from the registry, over the defaults of the
 * struct. A table ties each value name to the field it sets and its upper bound, and one loop
 * looks up each row under the two roots. The rows are independent: one with no usable value keeps
 * its default and leaves the others alone.
 */
#include "installer/update/DownloadLimits.h"

#include <charconv>
#include <optional>
#include <string>

#include "lib/common/WideRegistry.h"
#include "platform/CodePage.h"

namespace vd {

namespace {

// The setting as a number from 0 to `most`; nothing when it is missing, out of that range or no number (a
// value beyond any sensible one would overflow the clocks and rates it sets).
std::optional<std::int64_t> readSetting(TWideRegistry& registry, std::u16string_view name, std::int64_t most) {
  if (!registry.ValueExists(name)) return std::nullopt;
  std::int64_t value = -1;
  if (registry.GetDataType(name) == rdInteger) {
    std::uint32_t number = 0;
    TRegDataType type = rdUnknown;
    if (registry.GetData(name, &number, sizeof number, type) != sizeof number) return std::nullopt;
    value = number;
  } else {
    const std::string text = platform::fromWide(registry.ReadString(name));
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must take up the whole text: "45s" ends early and " 45" does not parse, while
    // "-5" parses and is left to the range check below.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  }
  if (value < 0 || value > most) return std::nullopt;
  return value;
}

}  // namespace

TDownloadLimits readDownloadLimits() {
  TDownloadLimits limits;
  struct Setting {
    const char16_t* name;
    std::int64_t TDownloadLimits::*field;
    std::int64_t most;
  };
  constexpr std::int64_t kDay = 24 * 60 * 60;
  const Setting settings[] = {
      {kDownloadStallSecondsValue, &TDownloadLimits::stallSeconds, kDay},
      {kDownloadMinimumRateValue, &TDownloadLimits::minimumRate, std::int64_t{1} << 30},
      {kDownloadRateWindowSecondsValue, &TDownloadLimits::rateWindowSeconds, kDay},
      {kDownloadWaitSecondsValue, &TDownloadLimits::waitSeconds, kDay},
      {kDownloadStallRetriesValue, &TDownloadLimits::stallRetries, 1000},
      {kUpdateRunMinutesValue, &TDownloadLimits::runMinutes, 366 * 24 * 60},
      {kUpdateRunSpareSecondsValue, &TDownloadLimits::runSpareSeconds, kDay},
      {kInstallationWaitSecondsValue, &TDownloadLimits::installationWaitSeconds, kDay},
  };
  for (const Setting& setting : settings) {
    // The user's value wins over the machine's.
    for (const platform::RegRoot root : {platform::RegRoot::CurrentUser, platform::RegRoot::LocalMachine}) {
      // Caught inside the loop over the roots, a registry error under the user's still lets the
      // machine's be read.
      try {
        TWideRegistry registry;
        registry.SetRootKey(root);
        if (!registry.OpenKeyReadOnly(u"\\Software\\Vendalore")) continue;
        // An out-of-range user value does not hide the machine's: 90000 stall seconds exceed the
        // 86400 of kDay, so a machine value of 60 is taken.
        if (const std::optional<std::int64_t> value = readSetting(registry, setting.name, setting.most)) {
          limits.*setting.field = *value;
          break;
        }
      } catch (const ERegistryException&) {
      }
    }
  }
  return limits;
}

}  // namespace vd

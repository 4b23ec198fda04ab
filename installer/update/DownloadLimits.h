// How long the update waits for a slow or silent server: the program's settings for the bounds of every
// download and of the whole run, with defaults that a slow but living line passes and that end a run against
// a stalled or crawling server within a few minutes. Read once when the session starts.
#pragma once

#include <cstdint>

namespace vd {

// The values under "\Software\Vendalore" (the user's, then the machine's), each a DWORD or a decimal string;
// one that is missing or no number keeps its default.
inline constexpr char16_t kDownloadStallSecondsValue[] = u"downloadStallSeconds";
inline constexpr char16_t kDownloadMinimumRateValue[] = u"downloadMinimumRate";
inline constexpr char16_t kDownloadRateWindowSecondsValue[] = u"downloadRateWindowSeconds";
inline constexpr char16_t kDownloadStallRetriesValue[] = u"downloadStallRetries";
inline constexpr char16_t kUpdateRunMinutesValue[] = u"updateRunMinutes";

struct TDownloadLimits {
  // A wait on the server that brings nothing for this long has stalled.
  std::int64_t stallSeconds = 45;
  // A line that brings fewer bytes a second than this over the window of waiting has stalled (0: no floor).
  std::int64_t minimumRate = 128;
  std::int64_t rateWindowSeconds = 60;
  // The stalls a run tries again; the next one ends its downloads (exit code 2).
  std::int64_t stallRetries = 2;
  // The longest a run may wait for the server in all (0: no bound).
  std::int64_t runMinutes = 720;
};

TDownloadLimits readDownloadLimits();

}  // namespace vd

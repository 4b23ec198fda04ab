// How long the update waits: the program's settings for the bounds of every download and of the whole run,
// with defaults that a slow but living line passes and that end a run against a stalled, crawling or
// endlessly waiting server soon after what its packages take at the minimum rate; and how long a run waits
// for another installer on the same folder. Read once when the session starts.
#pragma once

#include <cstdint>

namespace vd {

// The values under "\Software\Vendalore" (the user's, then the machine's), each a DWORD or a decimal string;
// one that is missing or no number keeps its default.
inline constexpr char16_t kDownloadStallSecondsValue[] = u"downloadStallSeconds";
inline constexpr char16_t kDownloadMinimumRateValue[] = u"downloadMinimumRate";
inline constexpr char16_t kDownloadRateWindowSecondsValue[] = u"downloadRateWindowSeconds";
inline constexpr char16_t kDownloadWaitSecondsValue[] = u"downloadWaitSeconds";
inline constexpr char16_t kDownloadStallRetriesValue[] = u"downloadStallRetries";
inline constexpr char16_t kUpdateRunMinutesValue[] = u"updateRunMinutes";
inline constexpr char16_t kUpdateRunSpareSecondsValue[] = u"updateRunSpareSeconds";
inline constexpr char16_t kInstallationWaitSecondsValue[] = u"installationWaitSeconds";

struct TDownloadLimits {
  // A wait on the server that brings nothing for this long has stalled.
  std::int64_t stallSeconds = 45;
  // A line that brings fewer bytes a second than this over the window of waiting has stalled (0: no floor).
  // The server's "wait" bytes are no progress and do not count. A slow line (a modem, a weak mobile line)
  // brings several times this; a trickle of a few hundred bytes a second does not.
  std::int64_t minimumRate = 1024;
  std::int64_t rateWindowSeconds = 60;
  // The longest the server may keep asking to wait ("wait" bytes) without sending anything else (0: no
  // bound).
  std::int64_t waitSeconds = 120;
  // The stalls a run tries again; the next one ends its downloads (exit code 2).
  std::int64_t stallRetries = 2;
  // The longest a run may wait for the server in all (0: no bound).
  std::int64_t runMinutes = 720;
  // With a minimum rate, a run may also wait for the server only as long as its packages' sizes take at
  // that rate, and this much more (for the version list, the logins, the waits and the retries).
  std::int64_t runSpareSeconds = 600;
  // The longest a run waits for another installer of the same folder to end.
  std::int64_t installationWaitSeconds = 300;
};

TDownloadLimits readDownloadLimits();

}  // namespace vd

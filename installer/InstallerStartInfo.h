// What the installer learns at start besides its arguments: a company connection appended to a file
// ("/quick=") and the history of background starts that decides whether a background update shows its
// window. The partner name is the command line's (readPartnerName in InstallerCommandLine.h).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "installer/CompanyConnections.h"
#include "lib/common/vdDateUtils.h"

namespace vd {

// ---- "/quick=" ------------------------------------------------------------------------------------------

// The last bytes of a "/quick=" file that are read.
inline constexpr int kQuickTailSize = 255;

// The connection at the end of the text: "|" name "|" host "|" port "|" database with nothing after the
// database, each field made of blanks, "&", "'", "-", ".", "_", digits and ASCII letters. Nothing when a
// field is empty.
std::optional<TCompanyConnection> parseQuickConnection(std::string_view tail);

enum class TStartInfoResult {
  noFile,        // the file does not exist
  notOpened,     // it could not be opened within a minute
  noConnection,  // its end holds no complete connection
  stored,        // the connection is in "connections.xml"
  writeFailed,   // "connections.xml" could not be written
};

// What buildStartInfo waits with while the file cannot be opened; empty: the thread sleeps.
using TSleepRoutine = std::function<void(int milliseconds)>;

// The "/quick=" reader: when the file exists, opens it for reading (retrying every 1,000 ms for at most a
// minute while it cannot be opened), reads its last 255 bytes and, when they end with a complete
// connection, stores it in folder/"connections.xml". Never raises.
TStartInfoResult buildStartInfo(const std::filesystem::path& fileName, const std::filesystem::path& folder,
                                const TSleepRoutine& sleep = {});

// ---- Start history --------------------------------------------------------------------------------------

// The number of starts kept, the per-user key and the values' name prefix ("start0" is the newest).
inline constexpr int kStartHistorySize = 5;
inline constexpr char16_t kStartHistoryKey[] = u"Software\\Vendalore\\installer";
inline constexpr char16_t kStartHistoryPrefix[] = u"start";

// Records a background start with `update` at `now` (the newest value becomes `now`, the others move one
// place older) and answers whether the window is shown instead of downloading at once: true when all five
// recorded starts, this one included, fall within the last minute (a client that keeps restarting the
// installer), and when the registry cannot be read or written.
bool recordStart(TDateTime now);
bool recordStart();

}  // namespace vd

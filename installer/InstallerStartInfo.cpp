/*
 * Takes a company connection from the end of a file and keeps a short history of start times in
 * the registry. buildStartInfo() reads the file's tail, has parseQuickConnection() split it and
 * passes the four fields to storeConnection(), with a result code for each outcome. recordStart()
 * loads the recorded times, moves them one place, writes them back and judges by the oldest
 * whether the starts came in a burst.
 */
#include "installer/InstallerStartInfo.h"

#include <chrono>
#include <fstream>
#include <thread>

#include "lib/common/DateTimeConvert.h"
#include "lib/common/simpleTools.h"
#include "lib/common/vdExceptions.h"
#include "lib/common/vdFormatSettings.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"

namespace vd {

namespace fs = std::filesystem;
using platform::RegAccess;
using platform::RegKey;
using platform::RegResult;
using platform::RegRoot;

// ---- "/quick=" ------------------------------------------------------------------------------------------

namespace {

// The bar is not in this set, which is what makes the backward scan stop at a field's start.
bool isFieldCharacter(char c) {
  return c == ' ' || c == '&' || c == '\'' || c == '-' || c == '.' || c == '_' || (c >= '0' && c <= '9') ||
         (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

// Scanning from the end means that whatever precedes the first bar does not matter.
// "xx|Acme|srv|80|db" fills the fields with "db", "80", "srv" and "Acme" in that order. A line
// break behind the database makes the first field empty and the whole text fail.
std::optional<TCompanyConnection> parseQuickConnection(std::string_view tail) {
  std::string fields[4];  // database, port, host, name: read from the end backwards
  size_t position = tail.size();
  for (std::string& field : fields) {
    size_t start = position;
    while (start > 0 && isFieldCharacter(tail[start - 1])) --start;
    // Fails when the text runs out before a bar, when a character outside the set precedes the
    // field, or when the field is empty.
    if (start == 0 || tail[start - 1] != '|' || start == position) return std::nullopt;
    field = std::string(tail.substr(start, position - start));
    position = start - 1;
  }
  return TCompanyConnection{fields[3], fields[2], fields[1], fields[0]};
}

TStartInfoResult buildStartInfo(const fs::path& fileName, const fs::path& folder, const TSleepRoutine& sleep) {
  try {
    std::error_code ec;
    if (!fs::is_regular_file(fileName, ec)) return TStartInfoResult::noFile;

    constexpr int kAttempts = 60;  // one a second for a minute
    const auto first = std::chrono::steady_clock::now();
    std::ifstream in;
    for (int attempt = 1;; ++attempt) {
      in.open(fileName, std::ios::binary);
      if (in) break;
      // Attempts 1 to 60 are each followed by a wait and the 61st failure gives up. The clock ends
      // the loop sooner when opening itself is slow; the count ends it when the sleep routine
      // returns at once.
      if (attempt > kAttempts || std::chrono::steady_clock::now() - first >= std::chrono::minutes(1)) {
        return TStartInfoResult::notOpened;
      }
      if (sleep) sleep(1000);
      else std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // A file of 1,000 bytes is read from offset 745, one of 100 bytes from its beginning.
    const std::streamoff start = size > kQuickTailSize ? size - kQuickTailSize : 0;
    in.seekg(start);
    std::string tail(static_cast<size_t>(size - start), '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    // Drops the zero padding when fewer bytes arrived than expected; left in place, it would stand
    // behind the database and spoil the parse.
    tail.resize(static_cast<size_t>(in.gcount()));
    in.close();

    const std::optional<TCompanyConnection> connection = parseQuickConnection(tail);
    if (!connection) return TStartInfoResult::noConnection;
    // A separate try keeps a failed store apart from errors while reading, which the outer handler
    // reports as noConnection.
    try {
      storeConnection(folder, connection->name, *connection->host, *connection->port, *connection->database);
    } catch (const std::exception&) {
      return TStartInfoResult::writeFailed;
    }
    return TStartInfoResult::stored;
  } catch (const std::exception&) {
    return TStartInfoResult::noConnection;
  }
}

// ---- Start history --------------------------------------------------------------------------------------

namespace {

// Builds the digit from one character, so the index must stay within 0 to 9; this also limits
// kStartHistorySize to 10.
std::u16string startValueName(int index) {
  return std::u16string(kStartHistoryPrefix) + static_cast<char16_t>(u'0' + index);
}

// The recorded start, 0 when the value is missing or no date and time.
TDateTime readStart(const RegKey& key, int index) {
  std::u16string text;
  if (key.readString(startValueName(index), text) != RegResult::Success || text.empty()) return 0;
  try {
    return FormatStrToDateTime("c", platform::fromWide(text));
  } catch (const Exception&) {
    return 0;
  }
}

}  // namespace

bool recordStart(TDateTime now) {
  RegKey key;
  if (RegKey::root(RegRoot::CurrentUser).create(kStartHistoryKey, RegAccess::ReadWrite, key) != RegResult::Success) {
    return true;
  }
  TDateTime starts[kStartHistorySize] = {};
  for (int i = 0; i < kStartHistorySize; ++i) starts[i] = readStart(key, i);

  // Goes from the oldest place down so that each time is copied before it is overwritten; counting
  // upwards would spread starts[0] over all places.
  for (int i = kStartHistorySize - 1; i > 0; --i) starts[i] = starts[i - 1];
  starts[0] = now;
  for (int i = 0; i < kStartHistorySize; ++i) {
    // An unused place is written as an empty text, which readStart turns back into 0.
    const std::string text = starts[i] == 0 ? std::string() : DateTimeToStr(starts[i]);
    if (key.writeString(startValueName(i), platform::toWide(text)) != RegResult::Success) return true;
  }
  // The texts keep minutes only (the program's time format), so a recorded start reads as up to a minute
  // older than it was: a burst of starts may be missed, a slow series never shows the window.
  const TDateTime oldest = starts[kStartHistorySize - 1];
  const TDateTime minute = 1.0 / MinsPerDay;
  // A 0 in the last place means that fewer than five starts are known, so there is no burst yet.
  // The upper bound rejects a time later than `now`, as after the clock was set back.
  return oldest != 0 && oldest >= now - minute && oldest <= now;
}

bool recordStart() { return recordStart(Now()); }

}  // namespace vd

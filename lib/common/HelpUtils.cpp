/*
 * Builds the quick-help path from the program's folder and cuts a version out of a help file's
 * tail, turning stream errors into an empty result.
 */
#include "lib/common/HelpUtils.h"

#include <string_view>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdStreams.h"
#include "platform/SpecialFolders.h"

namespace vd {

std::filesystem::path QuickHelpFileName() {
  return platform::specialFolder(platform::SpecialFolder::program) / "help" / "vendaloreQuick.chm";
}

std::string GetVersionOfCHM(const std::filesystem::path& fileName) {
  constexpr int64_t kTailSize = 20;
  constexpr std::string_view kStamp = "Version [";
  std::string tail(kTailSize, '\0');
  try {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyNone);
    const int64_t size = stream.Size();
    if (size < kTailSize) return {};
    stream.Seek(size - kTailSize, soBeginning);
    stream.ReadBuffer(tail.data(), kTailSize);
  } catch (const EStreamError&) {
    return {};
  }
  const size_t at = tail.find(kStamp);
  if (at == std::string::npos) return {};
  // With "Version [4.2.1]" as the last 15 of the 20 bytes, at is 5, first is 14 and last is 19, so
  // the five characters "4.2.1" are taken.
  const size_t first = at + kStamp.size();
  const size_t last = tail.size() - 1;  // the closing character, not part of the version
  return first < last ? tail.substr(first, last - first) : std::string();
}

}  // namespace vd

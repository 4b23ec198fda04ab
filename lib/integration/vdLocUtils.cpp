#include "lib/integration/vdLocUtils.h"

#include <filesystem>
#include <mutex>
#include <string>

#include "lib/common/commonFunctions.h"

namespace vd {

namespace {

std::mutex g_lock;
std::optional<TFileVersion> g_programVersion;

}  // namespace

void setProgramLanguageVersion(std::optional<TFileVersion> version) {
  std::lock_guard lock(g_lock);
  g_programVersion = version;
}

std::optional<TFileVersion> programLanguageVersion() {
  std::lock_guard lock(g_lock);
  return g_programVersion;
}

void DeleteInvalidDllVersion(std::u16string_view fileName) {
  const std::filesystem::path file(std::u16string{fileName});
  std::error_code ec;
  if (fileName.empty() || !std::filesystem::is_regular_file(file, ec)) return;
  std::optional<TFileVersion> program = programLanguageVersion();
  std::optional<TFileVersion> language = readPEFileVersion(file);
  if (!program || !language) return;  // nothing to compare: the file stays
  if (!(*language == *program)) deleteFileEx(file);
}

}  // namespace vd

#include "lib/integration/vdLocUtils.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>

#include "lib/common/vdConfinedFolder.h"
#include "platform/SpecialFolders.h"

namespace vd {

namespace {

// A compiled language file is a resource module of a few megabytes at most; a larger file is judged not at all.
constexpr std::int64_t kMostLanguageFileBytes = std::int64_t{256} << 20;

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
  if (fileName.empty()) return;
  // A file below the program folder is reached from it one level at a time, never through a link: a
  // "languages" or "build" planted there as a link cannot lead the deletion to a folder elsewhere.
  std::string name;
  const TConfinedFolder::TOpened opened = openFolderOf(platform::specialFolder(platform::SpecialFolder::program),
                                                       std::filesystem::path(std::u16string{fileName}), name);
  if (opened.outcome != TConfinedFolderOpening::opened) return;  // refused or missing: the file stays
  const TConfinedFolder& folder = opened.folder;
  if (name.empty() || folder.kindOf(name) != TConfinedEntryKind::file) return;
  const std::optional<TFileVersion> program = programLanguageVersion();
  if (!program) return;  // nothing to compare: the file stays
  const std::optional<std::string> bytes = folder.readFile(name, kMostLanguageFileBytes);
  if (!bytes) return;
  const std::optional<TFileVersion> language =
      readPEFileVersion(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  if (!language) return;
  if (!(*language == *program)) folder.removeFile(name);
}

}  // namespace vd

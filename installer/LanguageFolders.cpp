#include "installer/LanguageFolders.h"

#include <optional>

#include "lib/common/vdConfinedFolder.h"

namespace vd {

namespace {

// Deletes every entry of the folder that is no folder, except the one named `keep`.
void removeFilesOf(const TConfinedFolder& folder, const std::string& keep) {
  const std::optional<std::vector<TConfinedEntry>> entries = folder.list();
  if (!entries) return;
  for (const TConfinedEntry& entry : *entries) {
    if (entry.kind != TConfinedEntryKind::folder && entry.name != keep) folder.removeFile(entry.name);
  }
}

}  // namespace

std::vector<std::string> emptyLanguageFolders(const std::filesystem::path& programFolder) {
  std::vector<std::string> refused;
  const TConfinedFolder program = TConfinedFolder::openNamed(programFolder);
  if (!program.isOpen()) return refused;  // no program folder, no language files
  const TConfinedFolder::TOpened languages = program.openBelow(kLanguagesFolderName, false);
  if (languages.refused()) refused.push_back(languages.why());
  if (languages.outcome != TConfinedFolderOpening::opened) return refused;
  const TConfinedFolder::TOpened build = languages.folder.openBelow(kLanguagesBuildFolderName, false);
  if (build.refused()) refused.push_back(build.why());
  if (build.outcome == TConfinedFolderOpening::opened) removeFilesOf(build.folder, {});
  // A "build" that was refused keeps its name: what was refused stays as it was found.
  removeFilesOf(languages.folder, build.refused() ? kLanguagesBuildFolderName : "");
  return refused;
}

}  // namespace vd

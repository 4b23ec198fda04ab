// Names of temporary files and folders below the program's own temporary folder, and their removal when the
// manager goes: the process-wide TempFilesManager() deletes at the end of the run everything it handed out.
// It deletes only inside the program's temporary folder (the platform's temp folder); a folder outside it
// is never listed nor removed, so a user's folder cannot be lost. Use it from the main thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/common/vdComponents.h"
#include "lib/common/vdRtlStringLists.h"

namespace vd {

class TTempFilesManager : public TComponent {
 public:
  // The default folder starts as the program's temporary folder.
  explicit TTempFilesManager(TComponent* owner = nullptr);
  // With ClearOnDestroy, deletes every listed file and folder.
  ~TTempFilesManager() override;

  // Folders to delete, each with a trailing "/", no duplicates.
  const TTntStringList& FoldersList() const { return foldersList_; }
  // Files to delete; callers add to it themselves. Only files inside the program's temporary folder are
  // deleted.
  TTntStringList& FilesList() { return filesList_; }

  // The base folder of relative names, with a trailing "/".
  const std::u16string& DefaultTempDir() const { return defaultTempDir_; }
  // A default folder that no longer exists is first reset to the program's temporary folder. Then the value
  // becomes the default folder when it is not empty, lies inside (or is) the program's temporary folder and
  // exists or can be created with its parents; otherwise it is refused.
  void SetDefaultTempDir(std::u16string_view value);

  bool ClearOnDestroy() const { return clearOnDestroy_; }
  void SetClearOnDestroy(bool value) { clearOnDestroy_ = value; }

  // Makes the folder of that name (PrepareTempName as a folder) and lists it for deletion, once. Answers
  // its path with a trailing "/", or empty for an empty name or one that does not lead inside the program's
  // temporary folder.
  std::u16string CreateTempFolder(std::u16string_view name);

  // - An empty name gives an empty result.
  // - A name that begins with "." is an ending: the default folder, 15 random digits and the ending. The
  //   name is reserved on disk at once (an empty file, or with isFolder an empty folder, that only this user
  //   may open) and listed for deletion; an ending that holds a path delimiter gives an empty result.
  // - A relative name (IsRelativeName; "\" counts as a delimiter, a leading one is dropped) is placed below
  //   the default folder, and the folder itself (isFolder) or the folder that will hold the file is created
  //   with its parents; a name that climbs out of the program's temporary folder gives an empty result.
  // - Any other name is answered unchanged.
  std::u16string PrepareTempName(std::u16string_view name, bool isFolder);

  // With deleteFiles, deletes the listed files (in order), then the listed folders (DeleteFolderTree). Both
  // lists are always emptied. True when every deletion succeeded; a file outside the program's temporary
  // folder is not deleted and counts as a failure.
  bool Clear(bool deleteFiles);

  // No ":", at least 2 characters, and beginning with neither "\\" nor "/" (an absolute path here).
  static bool IsRelativeName(std::u16string_view name);

  // Deletes the folder with everything in it; entries are deleted whatever their permissions, symbolic
  // links as links (what they point to stays). False when the folder does not exist, lies outside the
  // program's temporary folder, or anything in it could not be deleted (the folder then stays).
  bool DeleteFolderTree(std::u16string_view folder);

 private:
  // Whether the path lies strictly inside the program's temporary folder (symbolic links resolved).
  bool isOwned(const std::filesystem::path& path) const;
  std::u16string reserveName(std::u16string_view ending, bool isFolder);

  TTntStringList foldersList_;
  TTntStringList filesList_;
  std::filesystem::path ownFolder_;  // the program's temporary folder, symbolic links resolved
  std::u16string defaultTempDir_;
  bool clearOnDestroy_ = true;
};

// The process-wide manager, created without owner on first use and destroyed when the program ends, which
// deletes what it listed.
TTempFilesManager& TempFilesManager();

}  // namespace vd

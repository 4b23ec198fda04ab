// Placing unpacked package entries: each temporary file from the package reader (vdufPackage.h) takes the
// place of its target in the installation. Target names are confined to the program folder, with
// "%SYSTEM%\" and "%SYSTEM32%\" at their start naming the system folder; the installer's own executable is
// diverted to a ".new" file beside it. A target is replaced atomically: the new file gets the target's name
// by a rename, so the target is at every moment wholly old or wholly new.
//
// Locked targets. A running program that has a file open does not lock it here: the rename gives the name
// to the new file while the program keeps the old one. A target counts as locked when an attempt to put the
// new file in its place fails: its folder cannot be made or written, a file or folder in the way cannot be
// replaced, the file system is read-only or full, or the lock test of the placement context says so. Locked
// targets are retried ten times 500 ms apart (the context's pause); then the user is asked through the
// context ("installer.fileLocked"): Yes allows ten more attempts, No one last attempt. The context's stop
// (the Cancel button) ends the retries of the current entry. Every routine takes the caller's context
// (vdufPlacementContext.h); none keeps state between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/package/vdufPlacementContext.h"
#include "lib/common/vdConfinedFolder.h"
#include "lib/common/vdExceptions.h"
#include "lib/common/vdSafePaths.h"

namespace vd {

// A target name that would lead out of the program folder: "..", an absolute or drive form, a placeholder
// that does not start the name, characters that no file name may hold.
VD_DECLARE_EXCEPTION(EUnsafeTargetName, EArgumentException);

// 8-bit names (system code page) of package entries as paths, and back.
std::filesystem::path pathFromText(std::string_view text);
std::string textFromPath(const std::filesystem::path& path);


// Checks a target name as a package entry gives it (8-bit text, "\" or "/" separators) and raises
// EUnsafeTargetName when it is refused. Touches no folder.
void checkTargetName(std::string_view name);
// Checks a base folder for the entries (relative, empty for the program folder itself) the same way.
void checkBaseFolder(std::string_view baseFolder);

// The full path of a target name (checked as above): a name that starts with "%SYSTEM%\" or "%SYSTEM32%\"
// lies in the system folder, any other in the base folder below the program folder. The base folder is a
// relative folder checked the same way; empty for the program folder itself. A target that would take one of
// the installer's own names (InstallerOwnFiles.h) raises EUnsafeTargetName too.
std::filesystem::path absolutizePath(std::string_view baseFolder, std::string_view name);

// The installer's own executable (compared ignoring case) becomes the same name with the extension ".new";
// any other target comes back unchanged.
std::filesystem::path checkForExistingFileAndRename(const std::filesystem::path& target);

// The file routines below keep the file inside the program folder (the system folder for a file below that):
// every folder on its way is opened from the one before without following a link, and checked to lie where
// it is named, before anything is written, renamed or deleted there, so that a folder planted as a link can
// lead the file neither out nor to another name inside (such as the installer's own lock). Such a folder, or
// a file outside both folders, raises EUnsafeTargetName.

// What the placing of one package replaced, kept until the whole package stands, so that a package that cannot
// be placed whole is put back as it was: each file that a placement replaced lives on under a second name in
// its folder (".<name>.vdold-" and eight letters), and each new file is known by its identity. Placing a
// package: placements with the undo, then commit() when every entry stands (the old files go), or putBack().
// Destroyed with neither, it puts back. Move-only.
class TPlacementUndo {
 public:
  TPlacementUndo() = default;
  ~TPlacementUndo();
  TPlacementUndo(TPlacementUndo&&) noexcept = default;
  TPlacementUndo& operator=(TPlacementUndo&&) = delete;
  TPlacementUndo(const TPlacementUndo&) = delete;
  TPlacementUndo& operator=(const TPlacementUndo&) = delete;

  // A placement: the name of the folder holds the new file (its device and inode); `kept` is the second name
  // of the file it replaced (empty: it replaced none).
  void add(TConfinedFolder folder, std::string name, std::string kept, std::uint64_t device, std::uint64_t inode);
  // Every name placed gets its old file back, or loses the new one where it had none, latest first; a name
  // whose new file somebody replaced since keeps what stands. True when everything was put back.
  bool putBack();
  // The package stands: the old files go.
  void commit();
  size_t size() const { return placed_.size(); }

 private:
  struct TPlaced {
    TConfinedFolder folder;
    std::string name;
    std::string kept;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };
  std::vector<TPlaced> placed_;
};

// Deletes the file under the retry rule; true when it is gone (a missing file counts as deleted).
bool deleteFileSafe(const TPlacementContext& context, const std::filesystem::path& file);

// Replaces the target with the source under the retry rule and removes the source. The target's folders
// are made; the new file keeps the old target's permissions, made writable by its owner (a file that replaces
// nothing keeps its own, and may also be run when it is a program: an ELF image or a script). False when the
// source does not exist or is no plain file (a link is never followed; both at once) or the target stayed
// locked (the old target is then untouched). Only the file opened as the source takes the target's name.
bool copyFileSafe(const TPlacementContext& context, const std::filesystem::path& source,
                  const std::filesystem::path& target, int* error = nullptr);
// The same with the source named inside an open folder (one name of it): the source is opened, renamed and
// deleted through that folder only, so that its folder swapped for a link meanwhile cannot lead any of these
// elsewhere.
// `error`, when given, receives the system's error of the last failed attempt at the target (0: none known).
// With an undo, the placement is noted in it, and the file it replaces is kept until the undo commits.
bool copyFileSafe(const TPlacementContext& context, const TConfinedFolder& sourceFolder, const std::string& sourceName,
                  const std::filesystem::path& target, int* error = nullptr, TPlacementUndo* undo = nullptr);

// Whether the system's error says that the disk has no room (full, or the user's quota used up).
bool isDiskFull(int error);
// Whether the system's error is one that no retry can mend: the name is too long for the file system, or holds
// what it cannot store, or the file is larger than it takes. Such a target is not tried again nor asked about:
// its placement fails at once, with the error.
bool isRetryUseless(int error);
// The system's words for the error ("File name too long").
std::string errorText(int error);

// Asks whether to retry a file that could not be replaced (question "installer.fileLocked", Yes and No);
// true for Yes. The question says what happened: the disk is full (`error` says so), or the file is still in
// use, with the system's words for any other error known. An error that no retry mends is never asked about.
bool askToRetry(const std::filesystem::path& file, int error = 0);
// That question, as the retry rule asks it through its context.
TQuestion fileLockedQuestion(const std::filesystem::path& file, int error = 0);

}  // namespace vd

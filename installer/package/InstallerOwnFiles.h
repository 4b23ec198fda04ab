// The files the installer keeps for itself in the program folder: its lock among the installers of every
// user, its record of placed versions, its note of an update of itself offered in vain, the folder it
// downloads into, and the temporary names it writes them through. Nothing from outside may take one of
// these names: a version list or a package entry that names one (or a file below one) is refused before
// anything is placed, so that what the server sends can never replace, remove or block the installer's own
// files.
#pragma once

#include <string>
#include <string_view>

namespace vd {

inline constexpr char kInstallationLockFileName[] = "VendaloreInstall.lock";
inline constexpr char kPlacedVersionsFileName[] = "placedVersions.txt";
// The package of the installer's update that was offered and could not complete for want of the run
// program, so that later background runs do not offer it again.
inline constexpr char kInstallerUpdateOfferedFileName[] = "installerUpdateOffered.txt";
inline constexpr char kAutoUpdaterFolderName[] = "autoUpdater";

// The installer's own name that a name from outside (relative to the program folder, "\" or "/"
// separators, 8-bit text) would take or lie below, compared ignoring case: the files above and every name
// they are written through ("<file>.tmp" and the like), "autoUpdater" and everything in it, the ".new" file
// that an update of the installer's executable is placed as, and the temporary files that placement writes
// beside a target. Empty when the name takes none of them. A name for the system folder ("%SYSTEM%\...")
// takes none.
std::string installerOwnFileOf(std::string_view name);

}  // namespace vd

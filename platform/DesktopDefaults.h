// Registering a program with the desktop the freedesktop.org way, as the registry's "Clients\Mail" and
// "UserChoice" entries do on Windows: a desktop entry in the applications folder of the data home, and the
// default application per MIME type (a URL scheme is "x-scheme-handler/<scheme>") in the config home's
// "mimeapps.list". Inside a sandbox (VENDALORE_ROOT set) both homes lie in it, so that a test never changes
// the user's desktop.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vd::platform {

// <VENDALORE_ROOT>/xdg/data when VENDALORE_ROOT is set, else $XDG_DATA_HOME or ~/.local/share.
std::filesystem::path xdgDataHome();
// <VENDALORE_ROOT>/xdg/config when VENDALORE_ROOT is set, else $XDG_CONFIG_HOME or ~/.config.
std::filesystem::path xdgConfigHome();

struct DesktopEntry {
  std::string id;  // the file name, "vendalore-mail.desktop"
  std::string name;
  std::string comment;
  // The program and its arguments; an argument that is exactly a field code ("%u", "%U", "%f", "%F") is
  // passed as one, every other argument literally.
  std::vector<std::string> exec;
  std::vector<std::string> mimeTypes;
  std::string icon;  // empty: none
};

// The Exec line of an argument vector: each argument quoted when it holds a character the desktop would
// read otherwise, "%" doubled, then escaped for the entry file's string form.
std::string desktopExecLine(const std::vector<std::string>& exec);
// Writes the entry into <data home>/applications (replacing the file as a whole); false when a name or
// value holds a line break or the file cannot be written.
bool installDesktopEntry(const DesktopEntry& entry);
std::filesystem::path desktopEntryPath(std::string_view id);

// The first desktop entry of [Default Applications] for the type in the config home's mimeapps.list; empty
// when there is none.
std::string defaultApplication(std::string_view mimeType);
// Makes the entry the type's default (first in [Default Applications]) and adds it to the type's
// [Added Associations]; everything else in the file is kept. False when the file cannot be written.
bool setDefaultApplication(std::string_view mimeType, std::string_view desktopId);

// Tells the desktop that entries or associations changed: refreshes the data home's MIME cache with
// update-desktop-database when that program exists (waiting for it). False when it is missing or failed.
bool notifyDesktopAssociationsChanged();

}  // namespace vd::platform

/*
 * Checks that names from a package cannot claim files the installer keeps for itself in the
 * program folder. installerOwnFileOf turns a target name into the own file it would collide with,
 * or an empty string, and absolutizePath refuses such a name with EUnsafeTargetName once base
 * folder and entry are taken together.
 */
#include "installer/package/InstallerOwnFiles.h"

#include <gtest/gtest.h>

#include <string>

#include "installer/package/vdufPlacement.h"
#include "platform/Identity.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

TEST(InstallerOwnFiles, NamesThatTakeTheInstallersOwnAreFound) {
  // Built from the running executable, because the reserved name follows it: a program called
  // setup.exe would reserve setup.new.
  const std::string diverted = platform::executablePath().filename().replace_extension(".new").string();
  struct {
    std::string name;
    // For a temporary of a record this is the record's name, not the temporary's; a placement
    // temporary is returned as its own file name without the folder.
    std::string own;  // empty: none of the installer's own
    const char* why;
  } const cases[] = {
      {"VendaloreInstall.lock", kInstallationLockFileName, "the lock that keeps installers apart"},
      {"vendaloreinstall.LOCK", kInstallationLockFileName, "names are compared ignoring case"},
      {".\\VendaloreInstall.lock", kInstallationLockFileName, "a \".\" element leads to the same file"},
      {"VendaloreInstall.lock\\x.dll", kInstallationLockFileName, "a folder in the lock's place blocks it"},
      {"placedVersions.txt", kPlacedVersionsFileName, "the record of placed versions"},
      {"placedVersions.txt.tmp", kPlacedVersionsFileName, "the name the record is written through"},
      {"installerUpdateOffered.txt.tmp-a1B2c3D4", kInstallerUpdateOfferedFileName,
       "the name it is written through when a folder holds the first"},
      {"autoUpdater\\client-1.0.vduf", kAutoUpdaterFolderName, "a package planted among the downloads"},
      {"AUTOUPDATER", kAutoUpdaterFolderName, "the download folder itself"},
      {diverted, diverted, "where an update of the installer's executable waits for the run program"},
      {"dlls\\.report.dll.vdnew-Ab12Cd", ".report.dll.vdnew-Ab12Cd", "placement's temporary beside a target"},
      {"Vendalore.exe", "", "the client is the list's to place"},
      {"VendaloreRun.exe", "", "so is the run program"},
      {"dlls\\VendaloreInstall.lock", "", "the same name in a folder of the client is another file"},
      {"placedVersions.txt2", "", "only the record's own names are taken"},
      {"help\\autoUpdater\\manual.txt", "", "a folder of that name below the program folder is the client's"},
      {"%SYSTEM%\\VendaloreInstall.lock", "", "the system folder holds none of them"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(installerOwnFileOf(c.name), c.own) << c.name;
  }
}

// Neither part need be suspicious alone: "autoUpdater" with "x.vduf" lands in the download folder
// and is refused, while "sub" with the lock's name gives a file one level down, which is allowed.
TEST(InstallerOwnFiles, APackageEntryOrItsBaseFolderCannotTakeThem) {
  test::TestSandbox sandbox;
  EXPECT_THROW(absolutizePath("", "VendaloreInstall.lock"), EUnsafeTargetName);
  EXPECT_THROW(absolutizePath("autoUpdater", "x.vduf"), EUnsafeTargetName);
  EXPECT_THROW(absolutizePath("placedVersions.txt.tmp", "x"), EUnsafeTargetName);
  EXPECT_NO_THROW(absolutizePath("sub", "VendaloreInstall.lock")) << "below a base folder it is another file";
  // Caught by hand because EXPECT_THROW checks only the type, and here the message has to name the
  // file that was in the way.
  try {
    absolutizePath("", "placedVersions.txt");
  } catch (const EUnsafeTargetName& refused) {
    EXPECT_NE(std::string(refused.what()).find("the installer's own \"placedVersions.txt\""), std::string::npos)
        << refused.what();
  }
}

}  // namespace
}  // namespace vd

// The packages of the server's version list: each package's files, whether it is required, checked by
// default, changeable and visible, and its status from the versions of the installed files. The package
// model (PackageModel.h) builds them from "versions.xml"; the packages page and the installation read them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/PlacedVersions.h"

namespace vd {

// ---- Files ----------------------------------------------------------------------------------------------

// One "file" element of a package.
struct TInstallFile {
  std::string name;         // target, relative to the program folder; the key of the file in its package
  std::string displayName;  // the "name" child element; empty when absent
  std::string vduf;         // base name of the package file; empty: the target's file name
  std::string required;     // version the file must have at least
  std::string optional;     // newer version that may be installed; "required" when absent
  bool force = false;       // the element has a "force" attribute
  int64_t fileSize = 0;     // unpacked size
  int64_t packSize = 0;     // size of the package file to download
  std::string action;       // what the installation does around unpacking

  // The higher of "required" and "optional".
  std::string targetVersion() const;
  // The package file's base name: "vduf", else the target's file name.
  std::string packageName() const;
  // The package file's name in "autoUpdater" for the target version (packageFileNameOf).
  std::string packageFileName() const;
};

// The local file of a downloaded package: programFolder/"autoUpdater"/packageFileNameOf(name, version). Raises
// EUnsafeFileName when the name or the version would lead out of "autoUpdater".
std::filesystem::path packageFilePath(const std::filesystem::path& programFolder, std::string_view packageName,
                                      std::string_view version);

// ---- Media setups ---------------------------------------------------------------------------------------

// Whether the Windows Media Format and Flash setups are needed. The probes ask the system; the Flash answer
// is asked once and kept.
class TMediaNeeds {
 public:
  struct TProbes {
    std::function<bool()> windowsMediaLoadable;  // "WMVCORE.DLL" can be loaded
    std::function<bool()> flashInstalled;        // a Flash control of major version 9 or later is registered
    std::function<bool()> isWin2K;
    std::function<bool()> isWinNT;
  };
  // The system's probes: "WMVCORE.DLL" in the system folder, the Flash control's registration, and the
  // Windows version flags of commonFunctions.h.
  static TProbes systemProbes();

  explicit TMediaNeeds(TProbes probes = systemProbes(), bool forceWmf = false, bool forceFlash = false);

  bool windowsMediaNeeded() const;  // the library cannot be loaded, or "/forcewmf"
  bool wmf9Needed() const;          // Windows 2000 and Windows Media needed
  bool wmf11Needed() const;         // an NT system other than Windows 2000 and Windows Media needed
  bool flashNeeded() const;         // Flash not installed, or "/forceflash"
  bool forceWmf() const { return forceWmf_; }
  bool forceFlash() const { return forceFlash_; }

 private:
  TProbes probes_;
  bool forceWmf_;
  bool forceFlash_;
  mutable std::optional<bool> flashInstalled_;
};

// The Flash control's registration: the default value of "Software\Classes\CLSID\{D27CDB6E-AE6D-11CF-96B8-
// 444553540000}\InprocServer32" under the current user, else the machine, names a file that exists and whose
// major version is above 8.
bool isFlashControlInstalled();

// ---- Packages -------------------------------------------------------------------------------------------

// What a package's rules depend on besides its element.
struct TPackageContext {
  std::filesystem::path programFolder;  // targets and "autoUpdater" lie here
  std::string languageCode;             // the chosen language's three-letter abbreviation ("ENU")
  bool firstInstallation = false;
  bool registrationMode = false;
  bool outlookInstalled = false;
  bool preferredPackagesMode = false;
  std::function<bool(std::string_view id)> isPreferred;  // empty: every package is preferred
  const TMediaNeeds* media = nullptr;                    // none: no media setup is needed
  // What earlier runs placed, for files known only by their size; nil: nothing is known.
  std::shared_ptr<const TPlacedVersions> placed;
};

// The status of a package from its installed files.
enum class TPackageStatus : uint8_t {
  install = 0,          // no file exists (or the package has no files)
  installMissing = 1,   // some files exist, some are missing
  requiredUpdate = 2,   // a file with "force" differs from its target version
  updateAvailable = 3,  // all exist, some are older
  ok = 4,               // all exist and are current
};

// The element's items as the version list gives them.
struct TPackageElement {
  std::string id = "xx";
  std::optional<std::string> name;
  std::string description;
  bool hidden = false;          // hidden="T"
  bool required = false;        // required="T"
  bool byDefault = false;       // default="T"
  std::string lang = "xx";
  bool force = false;           // a "force" attribute
  std::vector<TInstallFile> files;
};

class TInstallPackage {
 public:
  // Builds the package and computes its status from its installed files.
  TInstallPackage(TPackageElement element, const TPackageContext& context);
  // Builds the package with the installed versions of its files as they were found already (one for each
  // file, in order; installedVersion), and computes its status from them. `stamps`: what stood at each
  // target, looked at before its version was read (none known when empty).
  TInstallPackage(TPackageElement element, const TPackageContext& context,
                  std::vector<std::optional<std::string>> installed, std::vector<TFileStamp> stamps = {});

  const std::string& id() const { return element_.id; }
  const std::string& name() const { return name_; }
  const std::string& description() const { return element_.description; }
  const std::vector<TInstallFile>& files() const { return element_.files; }
  bool hasFiles() const { return !element_.files.empty(); }
  // The element's own "required" and "force" attributes (not the computed rules).
  bool elementRequired() const { return element_.required; }
  bool elementForce() const { return element_.force; }

  bool checkedByDefault() const { return checkedByDefault_; }
  bool required() const { return required_; }
  bool enabled() const { return enabled_; }
  bool visible() const { return visible_; }
  bool forceAll() const { return forceAll_; }
  bool mainRun() const { return mainRun_; }
  TPackageStatus status() const { return status_; }
  // The installed version of each file, in the order of files(), as the status was last computed from them
  // (installedVersion); nothing for a file that does not exist. What the package model builds the download
  // list from, so that a file is looked at once a reading of the version list.
  const std::vector<std::optional<std::string>>& installedVersions() const { return installed_; }
  // What stood at each file's target when its installed version was read, in the order of files(): a run
  // that holds the installation lock tells by it whether another installation placed the file since.
  const std::vector<TFileStamp>& installedStamps() const { return stamps_; }

  // Computes the status again from the installed files.
  void updateStatus(const std::filesystem::path& programFolder, const TPlacedVersions* placed = nullptr);

 private:
  void takeStatus(std::vector<std::optional<std::string>> installed, std::vector<TFileStamp> stamps);

  TPackageElement element_;
  std::string name_;
  bool checkedByDefault_ = false;
  bool required_ = false;
  bool enabled_ = false;
  bool visible_ = false;
  bool forceAll_ = false;
  bool mainRun_ = true;
  TPackageStatus status_ = TPackageStatus::install;
  std::vector<std::optional<std::string>> installed_;
  std::vector<TFileStamp> stamps_;
};

// All packages in creation order (parents before children); owns them.
using TInstallPackageList = std::vector<std::unique_ptr<TInstallPackage>>;

// The installed version of a target file: its version resource, else what its kind carries, else the
// version a run placed there while the file is unchanged since (TPlacedVersions), else its size followed by
// "b"; nothing when the file does not exist.
std::optional<std::string> installedVersion(const std::filesystem::path& programFolder, const TInstallFile& file,
                                            const TPlacedVersions* placed = nullptr);
// What stands at a target file (fileStampOf); nothing for a name that leads out of the program folder.
TFileStamp installedStamp(const std::filesystem::path& programFolder, const TInstallFile& file);

// ---- How a package shows ----------------------------------------------------------------------------------

// The text of the status column for a checked (or mixed) package; "Install", "Install missing parts",
// "Required Update", "Update Available", "Ok".
const char* statusText(TPackageStatus status);
// The status column: nothing without files; the status text when checked; "Uninstall" or "No Change" when
// unchecked.
std::string statusColumnText(const TInstallPackage& package, bool checked);

enum class TStatusColor { navy, maroon, silver };
TStatusColor statusColor(const TInstallPackage& package, bool checked);
// The picture of column 0: 0 without files, else by status 0 -> 1, 1 -> 5, 2 -> 4, 3 -> 3, 4 -> 2.
int statusImageIndex(const TInstallPackage& package);

}  // namespace vd

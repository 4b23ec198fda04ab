/*
 * Works out which packages of a version list are required, preselected and changeable, and how
 * their files compare with what is installed. A package's rules are fixed at construction from its
 * element and the context, with TMediaNeeds answering for the media setups. Its status comes from
 * takeStatus, fed either with versions found earlier or by updateStatus, which looks at the disk.
 * The display functions at the end derive text, colour and picture from that status alone and the
 * check state.
 */
#include "installer/InstallPackages.h"

#include <algorithm>
#include <optional>

#include "installer/PlacedVersions.h"
#include "lib/common/commonFunctions.h"
#include "lib/common/simpleTools.h"
#include "lib/common/vdConfinedFolder.h"
#include "lib/common/vdPEFile.h"
#include "lib/common/vdSafePaths.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "qern/src/QERNVersionDownloader.h"
#include "qern/src/QERNVersions.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

// Equal ignoring the case of the ASCII letters (identifiers and versions).
bool sameText(std::string_view a, std::string_view b) { return a.size() == b.size() && startsWith(a, b, false); }

}  // namespace

// ---- Files ----------------------------------------------------------------------------------------------

std::string TInstallFile::targetVersion() const {
  // "optional" absent or lower than "required": the required version.
  return isLowerVersion(optional, required) ? required : optional;
}

// Both slash kinds separate folders, so "bin\tool.exe" and "bin/tool.exe" both give "tool.exe".
std::string TInstallFile::packageName() const {
  if (!vduf.empty()) return vduf;
  const size_t separator = name.find_last_of("\\/");
  return separator == std::string::npos ? name : name.substr(separator + 1);
}

std::string TInstallFile::packageFileName() const { return packageFileNameOf(packageName(), targetVersion()); }

fs::path packageFilePath(const fs::path& programFolder, std::string_view packageName, std::string_view version) {
  return confinedPath(programFolder / kQERNAutoUpdaterFolder, packageFileNameOf(packageName, version));
}

// EUnsafeFileName from confinedPath is not caught here and reaches the caller, unlike in
// installedStamp.
std::optional<std::string> installedVersion(const fs::path& programFolder, const TInstallFile& file,
                                            const TPlacedVersions* placed) {
  const fs::path target = confinedPath(programFolder, file.name);
  std::error_code ec;
  if (!fs::is_regular_file(target, ec)) return std::nullopt;
  std::string version = GetFileVersion(target);
  // A trailing "b" marks a version that is only a size, such as "1234b". A recorded version
  // replaces it if there is one; otherwise the size text is returned.
  if (placed != nullptr && !version.empty() && version.back() == 'b') {
    if (std::optional<std::string> recorded = placed->versionOf(target, file.name)) return recorded;
  }
  return version;
}

TFileStamp installedStamp(const fs::path& programFolder, const TInstallFile& file) {
  try {
    return fileStampOf(confinedPath(programFolder, file.name));
  } catch (const EUnsafeFileName&) {
    return {};
  }
}

// ---- Media setups ---------------------------------------------------------------------------------------

bool isFlashControlInstalled() {
  static constexpr char16_t kServerKey[] =
      u"Software\\Classes\\CLSID\\{D27CDB6E-AE6D-11CF-96B8-444553540000}\\InprocServer32";
  std::u16string fileName;
  // The current user's entry wins over the machine's. A value that reads successfully ends the
  // search even when it is empty, and the result is then false.
  for (platform::RegRoot root : {platform::RegRoot::CurrentUser, platform::RegRoot::LocalMachine}) {
    platform::RegKey key;
    if (platform::RegKey::root(root).open(kServerKey, platform::RegAccess::Read, key) == platform::RegResult::Success &&
        key.readString(u"", fileName) == platform::RegResult::Success) {
      break;
    }
    // Drops whatever a failed attempt left, so that the test after the loop sees only a value that
    // was read successfully.
    fileName.clear();
  }
  if (fileName.empty()) return false;
  const fs::path file(fileName);
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  const std::optional<TFileVersion> version = readPEFileVersion(file);
  // A file without a readable version counts as not installed; major version 9 passes and 8 does
  // not.
  return version && version->Major > 8;
}

TMediaNeeds::TProbes TMediaNeeds::systemProbes() {
  TProbes probes;
  probes.windowsMediaLoadable = [] {
    const fs::path folder = platform::specialFolder(platform::SpecialFolder::system);
    const std::optional<std::vector<TConfinedEntry>> entries = TConfinedFolder::openNamed(folder).list();
    // A folder that cannot be listed counts as lacking the library, which makes the Windows Media
    // setup needed.
    if (!entries) return false;
    return std::any_of(entries->begin(), entries->end(), [&folder](const TConfinedEntry& entry) {
      std::error_code ec;
      // Only looked at: a library reached through a link counts as it always did.
      return sameText(entry.name, "WMVCORE.DLL") && fs::is_regular_file(folder / entry.name, ec);
    });
  };
  probes.flashInstalled = isFlashControlInstalled;
  probes.isWin2K = isWin2K;
  probes.isWinNT = isWinNT;
  return probes;
}

TMediaNeeds::TMediaNeeds(TProbes probes, bool forceWmf, bool forceFlash)
    : probes_(std::move(probes)), forceWmf_(forceWmf), forceFlash_(forceFlash) {}

// An empty probe counts as "not loadable", so the setup is then needed. With forceWmf_ set the
// probe is not called.
bool TMediaNeeds::windowsMediaNeeded() const {
  return forceWmf_ || !(probes_.windowsMediaLoadable && probes_.windowsMediaLoadable());
}

bool TMediaNeeds::wmf9Needed() const { return probes_.isWin2K && probes_.isWin2K() && windowsMediaNeeded(); }

// Forcing does not bypass the system test: with forceWmf_ set, Windows 2000 still gets false here
// and true from wmf9Needed.
bool TMediaNeeds::wmf11Needed() const {
  return probes_.isWinNT && probes_.isWinNT() && !(probes_.isWin2K && probes_.isWin2K()) && windowsMediaNeeded();
}

// The first answer is kept in a mutable member, so a Flash control installed later does not change
// the result for this object. A forced setup returns before the probe is asked.
bool TMediaNeeds::flashNeeded() const {
  if (forceFlash_) return true;
  if (!flashInstalled_) flashInstalled_ = probes_.flashInstalled && probes_.flashInstalled();
  return !*flashInstalled_;
}

// ---- Packages -------------------------------------------------------------------------------------------

TInstallPackage::TInstallPackage(TPackageElement element, const TPackageContext& context)
    : TInstallPackage(std::move(element), context, {}) {
  // The delegated constructor has already computed a status with every file counted as missing;
  // this replaces it with what is on the disk.
  updateStatus(context.programFolder, context.placed.get());
}

// name_ is read from element_, not from the moved parameter, and so relies on element_ being
// declared before name_.
TInstallPackage::TInstallPackage(TPackageElement element, const TPackageContext& context,
                                 std::vector<std::optional<std::string>> installed, std::vector<TFileStamp> stamps)
    : element_(std::move(element)), name_(element_.name.value_or("Unknown package")) {
  const std::string& id = element_.id;
  const bool a = sameText(id, "wmf9");
  const bool b = sameText(id, "wmf11");
  const bool c = sameText(id, "AdobeFlashPlayerAX");
  const bool d = sameText(id, "AdobeFlashPlayer");
  const TMediaNeeds* media = context.media;
  const bool mediaNeeded = media && ((a && media->wmf9Needed()) || (b && media->wmf11Needed()) ||
                                     ((c || d) && media->flashNeeded()));

  // In registration mode three of the media setups are left out of the main run;
  // "AdobeFlashPlayer" stays in it.
  mainRun_ = !((a || b || c) && context.registrationMode);
  // This mode ignores the element's own attributes and the media needs: preference alone decides,
  // and the user cannot change the choice.
  if (context.preferredPackagesMode) {
    const bool preferred = !context.isPreferred || context.isPreferred(id);
    required_ = preferred;
    checkedByDefault_ = preferred;
    enabled_ = false;
    forceAll_ = preferred;
  } else {
    required_ = element_.required || mediaNeeded;
    // The "outlook" id is compared exactly, while the media ids above ignore case.
    checkedByDefault_ = element_.byDefault || element_.lang == context.languageCode ||
                        (id == "outlook" && context.outlookInstalled && !context.registrationMode) || mediaNeeded;
    // Media setups can only be changed while they are needed; all other packages are enabled.
    enabled_ = mediaNeeded || !(a || b || c || d);
    forceAll_ = media && (((c || d) && media->forceFlash()) || ((a || b) && media->forceWmf()));
  }
  // A disabled package is also hidden, so in preferred packages mode none is visible.
  visible_ = !element_.hidden && enabled_;
  // A list of versions that does not match the files counts as none found: each file is missing.
  installed.resize(element_.files.size());
  // Keeps both lists parallel to the files, since takeStatus indexes the versions by file
  // position. Surplus entries are cut off and absent ones become empty.
  stamps.resize(element_.files.size());
  takeStatus(std::move(installed), std::move(stamps));
}

void TInstallPackage::updateStatus(const fs::path& programFolder, const TPlacedVersions* placed) {
  std::vector<std::optional<std::string>> installed;
  std::vector<TFileStamp> stamps;
  installed.reserve(element_.files.size());
  stamps.reserve(element_.files.size());
  for (const TInstallFile& file : element_.files) {
    // The stamp is taken before the version is read. If the file is replaced in between, the stamp
    // still describes the old file, so the change can be noticed later.
    stamps.push_back(installedStamp(programFolder, file));
    installed.push_back(installedVersion(programFolder, file, placed));
  }
  takeStatus(std::move(installed), std::move(stamps));
}

void TInstallPackage::takeStatus(std::vector<std::optional<std::string>> installed, std::vector<TFileStamp> stamps) {
  installed_ = std::move(installed);
  stamps_ = std::move(stamps);
  bool anyExists = false, anyMissing = false, anyForced = false, anyOutdated = false;
  for (size_t i = 0; i < element_.files.size(); ++i) {
    const TInstallFile& file = element_.files[i];
    const std::optional<std::string>& version = installed_[i];
    if (!version) {
      anyMissing = true;
      continue;
    }
    anyExists = true;
    const std::string target = file.targetVersion();
    // With "force" any difference counts, even a newer file: installed 3.0 against target 2.0 asks
    // for an update. Without it, only a lower version does.
    if (file.force && !sameText(*version, target)) anyForced = true;
    else if (isLowerVersion(*version, target)) anyOutdated = true;
  }
  if (!anyExists) status_ = TPackageStatus::install;
  else if (anyForced) status_ = TPackageStatus::requiredUpdate;
  else if (!anyMissing) status_ = anyOutdated ? TPackageStatus::updateAvailable : TPackageStatus::ok;
  else status_ = TPackageStatus::installMissing;
}

// ---- How a package shows ----------------------------------------------------------------------------------

const char* statusText(TPackageStatus status) {
  switch (status) {
    case TPackageStatus::install: return "Install";
    case TPackageStatus::installMissing: return "Install missing parts";
    case TPackageStatus::requiredUpdate: return "Required Update";
    case TPackageStatus::updateAvailable: return "Update Available";
    case TPackageStatus::ok: return "Ok";
  }
  // Reached only for a value outside the enumeration.
  return "";
}

std::string statusColumnText(const TInstallPackage& package, bool checked) {
  if (!package.hasFiles()) return {};
  if (checked) return statusText(package.status());
  // Clearing the box of a package with nothing installed leaves nothing to remove, hence "No
  // Change".
  return package.status() != TPackageStatus::install ? "Uninstall" : "No Change";
}

TStatusColor statusColor(const TInstallPackage& package, bool checked) {
  const TPackageStatus status = package.status();
  // Navy goes with a pending uninstall and silver with no change, matching the texts of
  // statusColumnText.
  if (!checked) return status != TPackageStatus::install ? TStatusColor::navy : TStatusColor::silver;
  switch (status) {
    case TPackageStatus::installMissing:
    case TPackageStatus::requiredUpdate: return TStatusColor::maroon;
    case TPackageStatus::ok: return TStatusColor::silver;
    default: return TStatusColor::navy;
  }
}

int statusImageIndex(const TInstallPackage& package) {
  if (!package.hasFiles()) return 0;
  static constexpr int kImages[] = {1, 5, 4, 3, 2};
  // The table is indexed by the enumerator's number, so reordering TPackageStatus or adding a
  // value needs a matching change here.
  return kImages[static_cast<int>(package.status())];
}

}  // namespace vd

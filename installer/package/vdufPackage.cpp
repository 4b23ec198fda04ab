#include "installer/package/vdufPackage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "installer/package/vdufPlacement.h"
#include "lib/common/vdConfinedFolder.h"
#include "lib/common/vdScopeGuard.h"
#include "platform/SpecialFolders.h"

namespace vd {
namespace fs = std::filesystem;

namespace {

void replaceFirst(std::string& text, std::string_view what, const std::string& with) {
  size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
}

}  // namespace

// ---- Names ----------------------------------------------------------------------------------------------

std::string expandTargetName(std::string_view name) {
  std::string result(name);
  if (result.find("%SYSTEM") == std::string::npos) return result;
  const std::string system = textFromPath(platform::specialFolder(platform::SpecialFolder::system));
  replaceFirst(result, "%SYSTEM%", system);
  replaceFirst(result, "%SYSTEM32%", system);
  return result;
}

std::string temporaryNameOf(std::string_view expandedName) {
  std::string result(expandedName);
  std::replace_if(
      result.begin(), result.end(), [](char c) { return c == '/' || c == ':' || c == '\\'; }, '.');
  // Measured as the file system names it: a character of the code page may take several bytes there.
  const std::string onDisk = pathFromText(result).string();
  if (onDisk.size() <= kLongestTemporaryName) return result;
  return textFromPath(fs::path(fittingName(onDisk, kLongestTemporaryName)));
}

// ---- Reading --------------------------------------------------------------------------------------------

TPackageReader::TPackageReader(TFile& file) : file_(file) {
  uint8_t header[5];
  file_.ReadExact(header, sizeof header);
  entryCount_ = file_.ReadWord();
}

TPackageEntryHeader TPackageReader::ReadEntryHeader() {
  TPackageEntryHeader entry;
  entry.flag = file_.ReadByte();
  entry.targetName = file_.ReadString16();
  checkTargetName(entry.targetName);
  entry.secondText = file_.ReadString16();
  entry.size = file_.ReadDWord();
  entry.reserved = file_.ReadDWord();
  return entry;
}

void TPackageReader::UnpackEntry(const TPackageEntryHeader& entry, const std::string& progressName, TFile& out,
                                 const TUnpackProgress& progress) {
  // Pieces of 8,096 bytes are decoded into a buffer of eight, which is written when full: fewer, larger
  // writes, and memory that stays small.
  constexpr int64_t kPiecesPerWrite = 8;
  TCompressedBlockReader block(file_, decompressor_);
  std::vector<uint8_t> buffer(static_cast<size_t>(kPieceSize * kPiecesPerWrite));
  const int64_t size = entry.size;
  int64_t done = 0;
  int64_t buffered = 0;
  while (done < size) {
    if (progress) progress(progressName, done, size);
    int64_t count = std::min(kPieceSize, size - done);
    block.Read(buffer.data() + buffered, count);
    buffered += count;
    done += count;
    if (buffered + kPieceSize > static_cast<int64_t>(buffer.size()) || done == size) {
      out.WriteExact(buffer.data(), buffered);
      buffered = 0;
    }
  }
  if (progress) progress(progressName, size, size);
}

namespace {

[[noreturn]] void refuseUnpackFolder(const fs::path& folder, const std::string& why) {
  throw EUnsafeTargetName("Refused the folder \"" + folder.string() + "\": " + why);
}

std::string leadsOutside(const std::string& real) {
  return "it leads to \"" + real + "\", outside the program folder";
}

}  // namespace

// ---- The unpack folder ----------------------------------------------------------------------------------

TUnpackFolder TUnpackFolder::openAutoUpdater() {
  const fs::path program = platform::specialFolder(platform::SpecialFolder::program);
  const fs::path path = program / "autoUpdater";
  // A first installation makes its program folder.
  TConfinedFolder::makeNamed(program);
  // The same checked opening as the download's, so that both steps refuse alike.
  TConfinedFolder::TOpened opened = TConfinedFolder::openInside(program, "autoUpdater", true);
  switch (opened.outcome) {
    case TConfinedFolderOpening::opened: return TUnpackFolder(std::move(opened.folder));
    case TConfinedFolderOpening::link:
    case TConfinedFolderOpening::outside: refuseUnpackFolder(path, leadsOutside(opened.realPath));
    case TConfinedFolderOpening::swapped: refuseUnpackFolder(path, "a link stood in its place as it was opened");
    case TConfinedFolderOpening::missing: raiseFileError(ENOENT);
    case TConfinedFolderOpening::failed: break;
  }
  raiseFileError(opened.error);
}

TUnpackFolder::TUnpackFolder(const fs::path& folder) : folder_(TConfinedFolder::openNamed(folder)) {
  if (!folder_.isOpen()) raiseFileError(errno);
}

int TUnpackFolder::openPackage(const fs::path& fileName) const {
  // A package of the folder is opened through it, one below it through its folders (never through a link);
  // one that a caller names elsewhere through the folder it names.
  if (fileName.is_absolute()) {
    return TConfinedFolder::openNamed(fileName.parent_path()).openFile(fileName.filename().string(), O_RDONLY);
  }
  if (!fileName.has_parent_path()) return folder_.openFile(fileName.string(), O_RDONLY);
  const TConfinedFolder::TOpened below = folder_.openBelow(fileName.parent_path(), false);
  if (below.outcome != TConfinedFolderOpening::opened) {
    errno = below.refused() ? ELOOP : (below.error != 0 ? below.error : ENOENT);
    return -1;
  }
  return below.folder.openFile(fileName.filename().string(), O_RDONLY);
}

// Whatever had the name goes first (a link is removed, never followed), and the file is made only when the
// name is free, never through a link.
int TUnpackFolder::createFile(const std::string& name) const {
  const int handle = folder_.createFile(name);
  if (handle < 0) raiseFileError(errno);
  return handle;
}

// ---- Unpacking ------------------------------------------------------------------------------------------

TPackage::TPackage(TUnpackFolder folder, const fs::path& fileName, const TUnpackProgress& progress)
    : folder_(std::move(folder)), fileName_(fileName) {
  TOwnedDescriptor packageHandle(folder_.openPackage(fileName));
  if (packageHandle.get() < 0) raiseFileError(errno);
  THandleStream packageStream(packageHandle.get());
  TFile file(packageStream);
  TPackageReader reader(file);
  // Half-unpacked data is of no use to a later run, which unpacks the package again.
  TScopeGuard removeTemporaryFilesOnFailure([this] { removeTemporaryFiles(); });
  for (unsigned index = 0; index < reader.EntryCount(); ++index) {
    TPackageEntryHeader header = reader.ReadEntryHeader();
    TCompressFile entry;
    entry.SourceName = header.targetName;
    entry.TargetName = expandTargetName(header.targetName);
    // Made where no file has the name: neither the package itself, nor another package kept in the folder,
    // nor another entry's data can lose its file to it, whatever the entry is named.
    std::string tempName;
    TOwnedDescriptor owned(folder_.folder().createUniqueFile(
        "." + pathFromText(temporaryNameOf(entry.TargetName)).string() + kUnpackMark, tempName));
    if (owned.get() < 0) raiseFileError(errno);
    entry.TempFileName = folder_.path() / tempName;
    files_.push_back(entry);
    const int handle = owned.get();
    THandleStream stream(handle);
    TFile out(stream);
    reader.UnpackEntry(header, entry.TargetName, out, progress);
  }
  removeTemporaryFilesOnFailure.dismiss();
}

void TPackage::removeTemporaryFiles() {
  for (const TCompressFile& entry : files_) folder_.removeFile(entry.TempFileName.filename());
}

bool placeEntry(const TPlacementContext& context, std::string_view baseFolder, TCompressFile& entry,
                const TUnpackFolder* folder, int* error, TPlacementUndo* undo) {
  entry.Target = checkForExistingFileAndRename(absolutizePath(baseFolder, entry.SourceName));
  entry.TargetName = textFromPath(entry.Target);
  context.reportProgress(entry.TargetName, -1, -1);
  if (folder == nullptr) return copyFileSafe(context, entry.TempFileName, entry.Target, error);
  return copyFileSafe(context, folder->folder(), entry.TempFileName.filename().string(), entry.Target, error, undo);
}

// ---- Unpacking a downloaded package ---------------------------------------------------------------------

fs::path autoUpdaterFolder() { return platform::specialFolder(platform::SpecialFolder::program) / "autoUpdater"; }

namespace {

// The real place of an existing folder or file's folder, with the file's name.
fs::path realPlaceOf(const fs::path& file) {
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(fs::absolute(file).parent_path(), ec);
  if (ec) folder = fs::absolute(file).parent_path().lexically_normal();
  return folder / file.filename();
}

// An entry that would take the package file's own place would be deleted with the package once placed.
void refuseEntriesReplacingThePackage(std::string_view baseFolder, TPackage& package, const fs::path& packageFile) {
  const fs::path packagePlace = realPlaceOf(packageFile);
  for (const TCompressFile& entry : package.Files()) {
    const fs::path target = checkForExistingFileAndRename(absolutizePath(baseFolder, entry.SourceName));
    if (realPlaceOf(target) == packagePlace) {
      throw EUnsafeTargetName("Refused package entry \"" + pathFromText(entry.SourceName).string() +
                              "\": it would replace the package itself");
    }
  }
}

TUnpackResult failure(std::string error) { return TUnpackResult{false, std::move(error)}; }

TUnpackResult stoppedBeforePlacing() {
  TUnpackResult result = failure("The installation was stopped before every file of the package was placed");
  result.stopped = true;
  return result;
}

// A package whose bytes are damaged (a block that fails its check, a file cut short) would fail the same way
// on every later run: a downloaded one is deleted, so that the next run fetches it again.
TUnpackResult forgetDamagedPackage(const fs::path& inFolder, const std::string& error) {
  if (!inFolder.is_relative()) return failure(error);
  if (!TUnpackFolder::openAutoUpdater().removeFile(inFolder)) return failure(error);
  TUnpackResult result = failure(error + "; the package is damaged and will be downloaded again");
  result.packageDeleted = true;
  return result;
}

}  // namespace

TUnpackResult unpackAndPlace(const TPlacementContext& context, const fs::path& packageFile,
                             std::string_view baseFolder) {
  try {
    // A refused base folder is known before anything is unpacked.
    checkBaseFolder(baseFolder);
    TUnpackFolder folder = TUnpackFolder::openAutoUpdater();
    // A package in "autoUpdater" is read and deleted through the folder's descriptor, whatever path names it.
    fs::path inFolder = packageFile;
    if (packageFile.is_absolute() &&
        packageFile.parent_path().lexically_normal() == folder.path().lexically_normal()) {
      inFolder = packageFile.filename();
    }
    const fs::path packagePath = inFolder.is_relative() ? folder.path() / inFolder : inFolder;

    // A stop while a large package is unpacked ends the unpacking too; what was unpacked goes.
    struct TUnpackStopped {};
    const TUnpackProgress progress = [&context](const std::string& target, int64_t done, int64_t total) {
      if (context.stopRequested()) throw TUnpackStopped{};
      context.reportProgress(target, done, total);
    };
    std::optional<TPackage> unpacked;
    try {
      unpacked.emplace(std::move(folder), inFolder, progress);
    } catch (const TUnpackStopped&) {
      return stoppedBeforePlacing();
    } catch (const ECompressDataError& damage) {
      return forgetDamagedPackage(inFolder, damage.what());
    } catch (const EFileError& error) {
      if (error.ErrorCode() != ERROR_HANDLE_EOF) throw;
      return forgetDamagedPackage(inFolder, error.what());
    }
    TPackage& package = *unpacked;
    bool allPlaced = true;
    std::string noRoomFor;  // the first target that the disk had no room for
    std::string cannotPlace;  // the first target that no retry can place, and why
    bool putBack = false;   // stopped while placing, with an entry that could not be placed
    {
      TScopeGuard removeTemporaryFilesOnExit([&package] { package.removeTemporaryFiles(); });
      refuseEntriesReplacingThePackage(baseFolder, package, packagePath);
      // Stopped before anything is placed: the package stays for a later run, which unpacks it again.
      if (context.stopRequested()) return stoppedBeforePlacing();
      // Once placing has begun, the package is finished whatever stops the work (placing is local and short),
      // or put back as it was: a folder never holds part of a package.
      TPlacementUndo undo;
      for (TCompressFile& entry : package.Files()) {
        int error = 0;
        if (placeEntry(context, baseFolder, entry, &package.folder(), &error, &undo)) continue;
        allPlaced = false;
        if (isDiskFull(error) && noRoomFor.empty()) noRoomFor = entry.Target.string();
        if (isRetryUseless(error) && cannotPlace.empty()) {
          cannotPlace = "\"" + entry.Target.string() + "\" cannot be placed: " + errorText(error);
        }
        // The package stays for a later run, which unpacks it again: the data unpacked now is of no use.
        package.folder().removeFile(entry.TempFileName.filename());
        if (context.stopRequested()) {
          putBack = true;
          break;
        }
      }
      if (putBack) {
        undo.putBack();
      } else {
        undo.commit();
        removeTemporaryFilesOnExit.dismiss();
      }
    }
    if (putBack) return stoppedBeforePlacing();
    if (!allPlaced && !cannotPlace.empty()) {
      TUnpackResult result = failure("Not every file of the package could be placed: " + cannotPlace);
      result.unplaceable = true;
      return result;
    }
    if (!allPlaced && !noRoomFor.empty()) {
      return failure("Not every file of the package could be placed: there is not enough space on the disk for \"" +
                     noRoomFor + "\"");
    }
    if (!allPlaced) return failure("Not every file of the package could be placed");
    if (!package.folder().removeFile(inFolder)) return failure("The package file could not be deleted");
    return TUnpackResult{true, {}};
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& error) {
    return failure(error.what());
  } catch (...) {
    return failure("Unknown error");
  }
}

TUnpackResult decompressFile(const TPlacementContext& context, std::string_view argument) {
  std::string_view packageText = argument;
  std::string_view baseFolder;
  if (size_t star = argument.find('*'); star != std::string_view::npos) {
    packageText = argument.substr(0, star);
    baseFolder = argument.substr(star + 1);
  }
  return unpackAndPlace(context, pathFromText(packageText), baseFolder);
}

}  // namespace vd

#include "installer/package/vdufPackage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "installer/package/vdufPlacement.h"
#include "lib/common/commonFunctions.h"
#include "platform/SpecialFolders.h"

namespace vd {
namespace fs = std::filesystem;

namespace {

std::mutex g_progressLock;
TUnpackProgress g_progress;

void replaceFirst(std::string& text, std::string_view what, const std::string& with) {
  size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
}

}  // namespace

// ---- Unpack progress ------------------------------------------------------------------------------------

TUnpackProgress setUnpackProgress(TUnpackProgress receiver) {
  std::lock_guard lock(g_progressLock);
  return std::exchange(g_progress, std::move(receiver));
}

void reportUnpackProgress(const std::string& targetName, int64_t done, int64_t total) {
  TUnpackProgress receiver;
  {
    std::lock_guard lock(g_progressLock);
    receiver = g_progress;
  }
  if (receiver) receiver(targetName, done, total);
}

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
  return result;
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

void TPackageReader::UnpackEntry(const TPackageEntryHeader& entry, const std::string& progressName, TFile& out) {
  // Pieces of 8,096 bytes are decoded into a buffer of eight, which is written when full: fewer, larger
  // writes, and memory that stays small.
  constexpr int64_t kPiecesPerWrite = 8;
  TCompressedBlockReader block(file_, decompressor_);
  std::vector<uint8_t> buffer(static_cast<size_t>(kPieceSize * kPiecesPerWrite));
  const int64_t size = entry.size;
  int64_t done = 0;
  int64_t buffered = 0;
  while (done < size) {
    reportUnpackProgress(progressName, done, size);
    int64_t count = std::min(kPieceSize, size - done);
    block.Read(buffer.data() + buffered, count);
    buffered += count;
    done += count;
    if (buffered + kPieceSize > static_cast<int64_t>(buffer.size()) || done == size) {
      out.WriteExact(buffer.data(), buffered);
      buffered = 0;
    }
  }
  reportUnpackProgress(progressName, size, size);
}

namespace {

// A descriptor closed when it goes.
class TOpenHandle {
 public:
  explicit TOpenHandle(int handle) : handle_(handle) {}
  ~TOpenHandle() {
    if (handle_ >= 0) ::close(handle_);
  }
  TOpenHandle(const TOpenHandle&) = delete;
  TOpenHandle& operator=(const TOpenHandle&) = delete;
  int get() const { return handle_; }

 private:
  int handle_;
};

// Creates the temporary file anew in the folder: whatever had the name goes first (a link is removed, never
// followed), and the file is made only when the name is free, never through a link.
int createTemporaryFile(int folder, const std::string& name) {
  if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) raiseFileError(errno);
  int handle;
  do {
    handle = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) raiseFileError(errno);
  return handle;
}

}  // namespace

TPackage::TPackage(const fs::path& fileName, const fs::path& tempFolder) : fileName_(fileName) {
  TFile file(fileName, TFileDisposition::openExisting, TFileAccess::read, TFileSharing::none);
  TPackageReader reader(file);
  const fs::path packagePath = fs::absolute(fileName).lexically_normal();
  struct stat packageInfo {};
  const bool packageKnown = ::stat(fileName.c_str(), &packageInfo) == 0;
  TOpenHandle folder(::open(tempFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) raiseFileError(errno);
  // Whether the temporary name is the package's own name or another name of the package file.
  auto isPackage = [&](const std::string& name) {
    if (fs::absolute(tempFolder / pathFromText(name)).lexically_normal() == packagePath) return true;
    struct stat info {};
    return packageKnown && ::fstatat(folder.get(), pathFromText(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           info.st_dev == packageInfo.st_dev && info.st_ino == packageInfo.st_ino;
  };
  std::set<std::string> usedNames;
  try {
    for (unsigned index = 0; index < reader.EntryCount(); ++index) {
      TPackageEntryHeader header = reader.ReadEntryHeader();
      TCompressFile entry;
      entry.SourceName = header.targetName;
      entry.TargetName = expandTargetName(header.targetName);
      // Two targets can flatten to the same temporary name ("a.b" and "a\b"), and a name can match the
      // package itself; a suffix keeps every entry's data apart.
      std::string tempName = temporaryNameOf(entry.TargetName);
      for (unsigned suffix = 1; usedNames.contains(tempName) || isPackage(tempName); ++suffix) {
        tempName = temporaryNameOf(entry.TargetName) + "." + std::to_string(suffix);
      }
      entry.TempFileName = tempFolder / pathFromText(tempName);
      usedNames.insert(tempName);
      const int handle = createTemporaryFile(folder.get(), pathFromText(tempName).string());
      files_.push_back(entry);
      TOpenHandle owned(handle);
      THandleStream stream(handle);
      TFile out(stream);
      reader.UnpackEntry(header, entry.TargetName, out);
    }
  } catch (...) {
    // Half-unpacked data is of no use to a later run, which unpacks the package again.
    removeTemporaryFiles();
    throw;
  }
}

void TPackage::removeTemporaryFiles() {
  std::error_code ignored;
  for (const TCompressFile& entry : files_) fs::remove(entry.TempFileName, ignored);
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

// "autoUpdater" must really lie inside the program folder: unpacking writes there.
void checkUnpackFolder(const fs::path& folder) {
  const fs::path program = fs::canonical(platform::specialFolder(platform::SpecialFolder::program));
  const fs::path real = fs::canonical(folder);
  const fs::path relative = real.lexically_relative(program);
  if (relative.empty() || *relative.begin() == ".." || relative == ".") {
    throw EUnsafeTargetName("Refused the folder \"" + folder.string() + "\": it leads to \"" + real.string() +
                            "\", outside the program folder");
  }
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

}  // namespace

bool decompressFile(std::string_view argument, std::string* errorMessage) {
  try {
    const fs::path folder = autoUpdaterFolder();
    fs::create_directories(folder);
    checkUnpackFolder(folder);
    std::string_view packageText = argument;
    std::string_view baseFolder;
    if (size_t star = argument.find('*'); star != std::string_view::npos) {
      packageText = argument.substr(0, star);
      baseFolder = argument.substr(star + 1);
    }
    // A refused base folder is known before anything is unpacked.
    checkBaseFolder(baseFolder);
    fs::path packageFile = pathFromText(packageText);
    if (packageFile.is_relative()) packageFile = folder / packageFile;

    TPackage package(packageFile, folder);
    bool allPlaced = true;
    try {
      refuseEntriesReplacingThePackage(baseFolder, package, packageFile);
      for (TCompressFile& entry : package.Files()) {
        if (!placeEntry(baseFolder, entry)) allPlaced = false;
      }
    } catch (...) {
      package.removeTemporaryFiles();
      throw;
    }
    if (!allPlaced) {
      if (errorMessage) *errorMessage = "Not every file of the package could be placed";
      return false;
    }
    if (!deleteFileEx(packageFile)) {
      if (errorMessage) *errorMessage = "The package file could not be deleted";
      return false;
    }
    return true;
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& error) {
    if (errorMessage) *errorMessage = error.what();
    return false;
  } catch (...) {
    if (errorMessage) *errorMessage = "Unknown error";
    return false;
  }
}

}  // namespace vd

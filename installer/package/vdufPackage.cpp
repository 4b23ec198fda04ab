#include "installer/package/vdufPackage.h"

#include <algorithm>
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

TPackage::TPackage(const fs::path& fileName, const fs::path& tempFolder) : fileName_(fileName) {
  TFile file(fileName, TFileDisposition::openExisting, TFileAccess::read, TFileSharing::none);
  TPackageReader reader(file);
  const fs::path packagePath = fs::absolute(fileName).lexically_normal();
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
      for (unsigned suffix = 1;; ++suffix) {
        entry.TempFileName = tempFolder / pathFromText(tempName);
        if (!usedNames.contains(tempName) && fs::absolute(entry.TempFileName).lexically_normal() != packagePath) break;
        tempName = temporaryNameOf(entry.TargetName) + "." + std::to_string(suffix);
      }
      usedNames.insert(tempName);
      files_.push_back(entry);
      TFile out(entry.TempFileName, TFileDisposition::createAlways, TFileAccess::write, TFileSharing::none);
      reader.UnpackEntry(header, entry.TargetName, out);
    }
  } catch (...) {
    // Half-unpacked data is of no use to a later run, which unpacks the package again.
    std::error_code ignored;
    for (const TCompressFile& entry : files_) fs::remove(entry.TempFileName, ignored);
    throw;
  }
}

// ---- Unpacking a downloaded package ---------------------------------------------------------------------

fs::path autoUpdaterFolder() { return platform::specialFolder(platform::SpecialFolder::program) / "autoUpdater"; }

bool decompressFile(std::string_view argument, std::string* errorMessage) {
  try {
    const fs::path folder = autoUpdaterFolder();
    fs::create_directories(folder);
    std::string_view packageText = argument;
    std::string_view baseFolder;
    if (size_t star = argument.find('*'); star != std::string_view::npos) {
      packageText = argument.substr(0, star);
      baseFolder = argument.substr(star + 1);
    }
    fs::path packageFile = pathFromText(packageText);
    if (packageFile.is_relative()) packageFile = folder / packageFile;

    TPackage package(packageFile, folder);
    bool allPlaced = true;
    for (TCompressFile& entry : package.Files()) {
      if (!placeEntry(baseFolder, entry)) allPlaced = false;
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

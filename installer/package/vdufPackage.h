// Package files (".vduf"): a 5-byte header, a 16-bit entry count and the entries, each with its target
// name, its unpacked size and one compressed block (vdufCompress.h); integers outside the blocks are
// big-endian. decompressFile unpacks a downloaded package into "autoUpdater" and places its entries in the
// installation (vdufPlacement.h); the package file stays on disk until every entry is placed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/package/vdufCompress.h"
#include "installer/package/vdufFile.h"

namespace vd {

// ---- Unpack progress ------------------------------------------------------------------------------------

// The receiver of unpack progress (the main form): the entry's expanded target name, the bytes done and
// the total; a negative total while an entry is placed.
using TUnpackProgress = std::function<void(const std::string& targetName, int64_t done, int64_t total)>;

// Registers the receiver (empty: none) and answers the one it replaces.
TUnpackProgress setUnpackProgress(TUnpackProgress receiver);
// Calls the receiver; nothing happens without one.
void reportUnpackProgress(const std::string& targetName, int64_t done, int64_t total);

// ---- Names ----------------------------------------------------------------------------------------------

// "%SYSTEM%" replaced by the system folder, then "%SYSTEM32%" by the system folder too (this system has one
// system folder); each at its first occurrence.
std::string expandTargetName(std::string_view name);
// The name of an entry's temporary file: the expanded target name with every "/", ":" and "\" made ".".
std::string temporaryNameOf(std::string_view expandedName);

// ---- Reading --------------------------------------------------------------------------------------------

// One entry's header as the package file holds it.
struct TPackageEntryHeader {
  uint8_t flag = 0;
  std::string targetName;  // 8-bit text, as written in the package
  std::string secondText;
  uint32_t size = 0;  // the unpacked size
  uint32_t reserved = 0;
};

// Reads a package from a file: the header with the entry count, then entry by entry. Keeps one LZMA
// decompressor for all the package's blocks.
class TPackageReader {
 public:
  static constexpr int64_t kPieceSize = 8096;

  // Reads the 5 header bytes and the entry count.
  explicit TPackageReader(TFile& file);

  uint16_t EntryCount() const { return entryCount_; }
  // Reads the next entry's header; raises EUnsafeTargetName for a target that would lie outside the
  // program folder.
  TPackageEntryHeader ReadEntryHeader();
  // Unpacks the entry's block (which must follow its header) into out, in pieces of 8,096 bytes, reporting
  // progress under the name. The file is left at the end of the block.
  void UnpackEntry(const TPackageEntryHeader& entry, const std::string& progressName, TFile& out);

 private:
  TFile& file_;
  uint16_t entryCount_ = 0;
  TLZMADecompressor decompressor_;
};

// One unpacked entry.
struct TCompressFile {
  std::string SourceName;              // the target name as the package gives it
  std::string TargetName;              // expanded; after placement the resolved target
  std::filesystem::path TempFileName;  // the unpacked data, until placement moves it
  std::filesystem::path Target;        // set by placement
};

// A package file unpacked into temporary files, one per entry, in file order. A temporary file is always
// made anew: whatever had its name before (a link too) is removed first, never written through. When
// unpacking fails, the temporary files made so far are removed and the exception propagates.
class TPackage {
 public:
  TPackage(const std::filesystem::path& fileName, const std::filesystem::path& tempFolder);

  const std::filesystem::path& FileName() const { return fileName_; }
  std::vector<TCompressFile>& Files() { return files_; }
  // Removes the entries' temporary files that are still there (placement moves the others away).
  void removeTemporaryFiles();

 private:
  std::filesystem::path fileName_;
  std::vector<TCompressFile> files_;
};

// The folder "autoUpdater" in the program folder, where packages are downloaded and unpacked.
std::filesystem::path autoUpdaterFolder();

// Unpacks and places one package. The argument is the package file (8-bit text; a relative name lies in
// "autoUpdater"), optionally followed by "*" and a base folder for the entries below the program folder.
// True when every entry was placed and the package file deleted. Failures give false and keep the package
// file, and their message goes to errorMessage when given; a silent abort (EAbort) propagates. Refused
// before anything is placed: a base folder or entry that would lead out of the program folder, an entry
// that would take the package file's own place, an "autoUpdater" that really lies outside the program
// folder. A refusal or error while placing removes the temporary files left (a later run unpacks again).
bool decompressFile(std::string_view argument, std::string* errorMessage = nullptr);

}  // namespace vd

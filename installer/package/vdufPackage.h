// Package files (".vduf"): a 5-byte header, a 16-bit entry count and the entries, each with its target
// name, its unpacked size and one compressed block (vdufCompress.h); integers outside the blocks are
// big-endian. unpackAndPlace (and decompressFile, its form with one argument text) unpacks a downloaded
// package into "autoUpdater" and places its entries in the installation (vdufPlacement.h), with the
// placement context its caller gives (vdufPlacementContext.h); the package file stays on disk until every
// entry is placed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer/package/vdufCompress.h"
#include "installer/package/vdufFile.h"
#include "installer/package/vdufPlacement.h"
#include "installer/package/vdufPlacementContext.h"
#include "lib/common/vdConfinedFolder.h"

namespace vd {

// ---- Names ----------------------------------------------------------------------------------------------

// "%SYSTEM%" replaced by the system folder, then "%SYSTEM32%" by the system folder too (this system has one
// system folder); each at its first occurrence.
std::string expandTargetName(std::string_view name);
// The readable part of the name of an entry's temporary file: the expanded target name with every "/", ":"
// and "\" made ".", cut (fittingName) when the file system's form of it is longer than kLongestTemporaryName
// bytes. The file itself is "." + that + kUnpackMark + eight letters, made only where no file has the name
// (never in the place of one): a name that no package file of the folder ("<name>-<version>.vduf", with
// ".part" while it downloads) can have, whatever the entry is called.
inline constexpr char kUnpackMark[] = ".vdunpack-";
inline constexpr size_t kLongestTemporaryName = 255 - 1 - (sizeof kUnpackMark - 1) - 8;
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
  // progress under the name (an empty receiver hears nothing). The file is left at the end of the block.
  void UnpackEntry(const TPackageEntryHeader& entry, const std::string& progressName, TFile& out,
                   const TUnpackProgress& progress = {});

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

// The folder that packages are unpacked in, opened once: every file the unpacking reads, makes, renames or
// deletes there is named relative to this descriptor, so the folder swapped for a link meanwhile cannot lead
// any of it elsewhere. Move-only.
class TUnpackFolder {
 public:
  // "autoUpdater" in the program folder, made when missing and opened without following a link; raises
  // EUnsafeTargetName when it is a link or does not really lie inside the program folder.
  static TUnpackFolder openAutoUpdater();
  // A folder the caller chose (tests, benchmarks); raises EFileError when it cannot be opened.
  explicit TUnpackFolder(const std::filesystem::path& folder);

  int handle() const { return folder_.handle(); }
  const TConfinedFolder& folder() const { return folder_; }
  // The path it was opened by, for messages and for the entries' TempFileName.
  const std::filesystem::path& path() const { return folder_.path(); }
  // A new file of that name (one element) for writing, made as TConfinedFolder::createFile makes it; raises
  // EFileError when that failed.
  int createFile(const std::string& name) const;
  // Opens a package file for reading: a name of the folder (or below it) through the folder, never through a
  // link; an absolute name through the folder it names. The descriptor, or -1 with errno set.
  int openPackage(const std::filesystem::path& fileName) const;
  // Deletes a file of the folder (one name) without following a link; true when it was deleted.
  bool removeFile(const std::filesystem::path& name) const { return folder_.removeFile(name.string()); }

 private:
  explicit TUnpackFolder(TConfinedFolder folder) : folder_(std::move(folder)) {}

  TConfinedFolder folder_;
};

// A package file unpacked into temporary files in the unpack folder, one per entry, in file order. A
// temporary file is always made anew under a name of its own (temporaryNameOf), never in the place of
// another file (a link too), nor written through one. When unpacking fails, the temporary files made so far are removed and the exception
// propagates.
class TPackage {
 public:
  // The package file is relative to the folder or absolute.
  TPackage(TUnpackFolder folder, const std::filesystem::path& fileName, const TUnpackProgress& progress = {});

  const std::filesystem::path& FileName() const { return fileName_; }
  const TUnpackFolder& folder() const { return folder_; }
  std::vector<TCompressFile>& Files() { return files_; }
  // Removes the entries' temporary files that are still there (placement moves the others away).
  void removeTemporaryFiles();

 private:
  TUnpackFolder folder_;
  std::filesystem::path fileName_;
  std::vector<TCompressFile> files_;
};

// Places one entry: resolves its target (which replaces the entry's target), reports it to the context's
// progress receiver with -1 for done and total, and moves the temporary file into place. The context's stop
// is cleared first. True when the target holds the new file; false when it stayed locked or the temporary
// file is gone. The temporary file is gone after a success. With a folder, the temporary file is the
// entry's file name in it; without, TempFileName as it stands. `error`, when given, receives the system's
// error of the last failed attempt (0 when none is known).
// With an undo (and a folder), the placement is noted in it (TPlacementUndo).
bool placeEntry(const TPlacementContext& context, std::string_view baseFolder, TCompressFile& entry,
                const TUnpackFolder* folder = nullptr, int* error = nullptr, TPlacementUndo* undo = nullptr);

// The folder "autoUpdater" in the program folder, where packages are downloaded and unpacked.
std::filesystem::path autoUpdaterFolder();

// What unpacking and placing a package came to: placed when every entry was placed and the package file
// deleted; otherwise the error says why, in the words the user reads.
struct TUnpackResult {
  bool placed = false;
  std::string error;
  // The package's bytes were damaged and its file was deleted, so that the next run downloads it again
  // (it is not kept).
  bool packageDeleted = false;
  // The work was stopped (the context's stop) before every entry was placed: the package is kept, nothing is
  // wrong with it, and a later run places it.
  bool stopped = false;
  // An entry cannot be placed here however often it is tried (isRetryUseless): its name is too long for the
  // file system, and the like; the error says which and why.
  bool unplaceable = false;
  explicit operator bool() const { return placed; }
};

// Unpacks and places one package (a relative name lies in "autoUpdater"), the entries below the base folder
// (8-bit text, relative to the program folder; empty for the program folder itself). Failures keep the
// package file and give their message, except that a package in "autoUpdater" whose bytes are damaged (a
// block that fails its check, a file cut short) is deleted, so that the next run downloads it again; a
// silent abort (EAbort) propagates. The context's stop ends the unpacking, but once the first entry is placed
// the package is finished: the stop is honoured between packages. Should an entry then fail to be placed (a
// file in use is not tried again after the stop), every entry placed is put back as it was (TPlacementUndo), so
// that the package stands whole or not at all; the result is then `stopped`. Refused before anything is
// placed: a base folder or entry that would lead out of the program folder, an entry that would take the
// package file's own place, an "autoUpdater" that is a link or really lies outside the program folder. A
// refusal or error while placing removes the temporary files left (a later run unpacks again).
[[nodiscard]] TUnpackResult unpackAndPlace(const TPlacementContext& context, const std::filesystem::path& packageFile,
                                           std::string_view baseFolder = {});
// The same with one argument text: the package file (8-bit text), optionally followed by "*" and the base
// folder.
[[nodiscard]] TUnpackResult decompressFile(const TPlacementContext& context, std::string_view argument);

}  // namespace vd

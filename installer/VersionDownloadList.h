// The download list as the package model fills it: one row per package file to download and one per
// installed file to remove. The version downloader of the framework implements it (through an adapter in
// this folder, since the framework sits below the installer); tests implement it in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pugi {
class xml_document;
}

namespace vd {

// A version list as it was read and checked once: the package model builds its tree from it.
using TVersionListDocument = std::shared_ptr<const pugi::xml_document>;

struct TInstallFile;

// A row's state, numbered as the downloader numbers them.
enum class TVersionDownloadState : uint8_t {
  waiting = 0,      // "for download"
  downloading = 1,  // the progress bar shows instead of a text
  downloaded = 2,   // "downloaded" (or the package file already lay in "autoUpdater")
  canceled = 3,
  failed = 4,
  uninstall = 5,    // the row stands for a file to remove; never downloaded
};

// What a download row is made of.
struct TVersionDownloadRequest {
  std::string displayName;    // first column
  std::string targetFile;     // relative to the program folder
  std::string packageName;    // sent with "DOWNLOAD", part of the local file name
  std::string version;        // sent with "DOWNLOAD", part of the local file name
  std::string furtherText;    // the installed version; empty for a missing file
  int64_t packedSize = 0;
  int64_t fileSize = 0;
  bool required = false;      // the row shows "(required)"
  const TInstallFile* file = nullptr;  // the version list's file record, kept for the installation
};

class IVersionDownloadList {
 public:
  virtual ~IVersionDownloadList() = default;
  // Around a rebuild, so that a view repaints once.
  virtual void beginUpdate() {}
  virtual void endUpdate() {}
  // Empties the list.
  virtual void clear() = 0;
  // Adds a download row and answers its state: downloaded when its package file already lies in
  // "autoUpdater", else waiting. Raises when a download of the same package name is already listed.
  virtual TVersionDownloadState addDownload(const TVersionDownloadRequest& request) = 0;
  // Adds a row for an installed file to remove.
  virtual void addUninstall(std::string_view displayName, std::string_view targetFile, const TInstallFile* file) = 0;
};

}  // namespace vd

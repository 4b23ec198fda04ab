// What the download run asks of the version downloader besides filling its list: configure the connection,
// fetch the version list, download the queued package files, cancel and stop, and read the rows back for the
// installation. The adapter over the framework's TQERNVersionDownloader implements it; tests implement it in
// memory. The same object is the package model's download list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "installer/VersionDownloadList.h"

namespace vd {

// One row of the download list as the installation reads it.
struct TVersionDownloadEntry {
  std::string targetFile;   // relative to the program folder
  std::string packageName;  // with the version, names the package file in "autoUpdater"
  std::string version;
  TVersionDownloadState state = TVersionDownloadState::waiting;
  bool uninstall = false;
  const TInstallFile* file = nullptr;  // the version list's file record (its action); may be none
};

class IVersionDownloadRun : public IVersionDownloadList {
 public:
  // Gives the downloader's connection pool the server (no user, no password, a TLS socket connector as the
  // template of its connections, the login check requested); nothing is opened yet.
  virtual void setConnection(std::string_view host, std::string_view port, std::string_view database) = 0;
  // Fetches "versions.xml" into the working folder while the user interface stays responsive; false with the
  // error's text when that failed.
  virtual bool downloadVersionList(std::string& errorText) = 0;
  // One attempt at every row that can start (failed and canceled rows are tried again); true when the list
  // is not empty and every row is downloaded or an uninstall row.
  virtual bool downloadAll() = 0;
  // The Cancel button while downloading: waiting and running rows become canceled.
  virtual void cancelAll() = 0;
  // Asks every row's worker to stop (the program is ending).
  virtual void stopAll() = 0;
  virtual std::vector<TVersionDownloadEntry> entries() const = 0;
};

}  // namespace vd

// What the download run asks of the version downloader besides filling its list: configure the connection,
// fetch the version list, download the queued package files, cancel and stop, and read the rows back for the
// installation. The adapter over the framework's TQERNVersionDownloader implements it; tests implement it in
// memory. The same object is the package model's download list, and it tells one observer (the update
// session) how its rows look, so that a view shows them without knowing the framework.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/VersionDownloadList.h"
#include "lib/common/configuration.h"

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

// One row of the download list as a view shows it.
struct TDownloadRow {
  std::string displayName;
  bool required = false;       // the row shows "(required)"
  int64_t packedSize = 0;      // 0: not known
  TVersionDownloadState state = TVersionDownloadState::waiting;
  std::string statusText;      // "for download", "downloaded", "failed " with the reason, ...
  TColor statusColor = clNone;  // the status text's colour; clNone: the view's own
  // A row that waits again after an attempt of the run failed: how that attempt ended ("failed: " and the
  // reason), so that it is not taken for a row the run never tried. Empty otherwise.
  std::string lastFailure{};
};

// A row whose state changed, with its place in the list.
struct TDownloadRowChange {
  size_t index = 0;
  TDownloadRow row;
};

// What a view of the download list is told, on the user-interface thread. A list of many rows is told in
// few calls: a rebuild's rows at once, and then only the rows that changed.
class IDownloadRowsObserver {
 public:
  virtual ~IDownloadRowsObserver() = default;
  virtual void rowsCleared() {}
  // Rows appended at the end of the list, in order.
  virtual void rowsAdded(const std::vector<TDownloadRow>& /*rows*/) {}
  // Rows whose states changed, their texts and colours with them; the other rows stay as they were.
  virtual void rowsChanged(const std::vector<TDownloadRowChange>& /*changes*/) {}
  // The current download's progress; the bar shows over the downloading row while `shown`.
  virtual void downloadProgress(bool /*shown*/, int64_t /*maximum*/, int64_t /*position*/) {}
};

class IVersionDownloadRun : public IVersionDownloadList {
 public:
  // The end of a fetch of the version list: whether it worked, and the error's text when not.
  using TListFetched = std::function<void(bool fetched, const std::string& errorText)>;
  // The end of a download attempt: whether the list is not empty and every row is downloaded or an
  // uninstall row.
  using TDownloaded = std::function<void(bool allDownloaded)>;

  // The one observer of the rows (nil: none); the update session sets it and tells its own observers.
  void setRowsObserver(IDownloadRowsObserver* observer) { rowsObserver_ = observer; }
  IDownloadRowsObserver* rowsObserver() const { return rowsObserver_; }

  // Gives the downloader's connection pool the server (no user, no password, a TLS socket connector as the
  // template of its connections, the login check requested); nothing is opened yet.
  virtual void setConnection(std::string_view host, std::string_view port, std::string_view database) = 0;
  // Fetches "versions.xml" into the working folder without holding the user-interface thread; `done` is told
  // how it went, on that thread, at once or later.
  virtual void downloadVersionList(TListFetched done) = 0;
  // The Cancel button while the version list is fetched: the fetch gives up soon, whatever the server does,
  // and its `done` is told that no list came. Nothing when no fetch runs.
  virtual void cancelVersionList() {}
  // Hands over the list the last fetch that worked read and checked, once; none when the downloader reads
  // nothing (the package model then reads the file).
  virtual TVersionListDocument takeFetchedVersionList() { return nullptr; }
  // Whether the last fetch that failed brought an answer that is no version list (cut short, not XML, too
  // many files): the server was reached, and the error text says what was wrong with its answer.
  virtual bool versionListRefused() const { return false; }
  // One attempt at every row that can start (failed and canceled rows are tried again), without holding the
  // user-interface thread; `done` is told how it ended, on that thread, at once or later.
  virtual void downloadAll(TDownloaded done) = 0;
  // The Cancel button while downloading: waiting and running rows become canceled.
  virtual void cancelAll() = 0;
  // Asks every row's worker to stop (the program is ending).
  virtual void stopAll() = 0;
  virtual std::vector<TVersionDownloadEntry> entries() const = 0;
  // The rows as a view shows them, in order (none for a downloader that shows nothing).
  virtual std::vector<TDownloadRow> rows() const { return {}; }
  // Why this run's downloads ended for good (a server that stalled too often, a run past its time); empty
  // while they may go on.
  virtual std::string stoppedReason() const { return {}; }

 private:
  IDownloadRowsObserver* rowsObserver_ = nullptr;
};

}  // namespace vd

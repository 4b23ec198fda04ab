// The installer's download list and download run over the framework's version downloader: the package model
// adds its rows, the download run configures the pool, fetches the version list, downloads the package files
// and reads the rows back (with their version-list file records) for the installation. The main form creates
// one at start, on the user-interface thread, and keeps it for the life of the program. The downloader keeps
// package files in the program folder's "autoUpdater", the folder the installation unpacks from. What the
// downloader would draw goes to the rows observer as rows (IDownloadRowsObserver), so that no view needs the
// framework.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "installer/VersionDownloadRun.h"
#include "installer/VersionList.h"
#include "installer/update/DownloadLimits.h"
#include "lib/common/vdTask.h"

namespace vd {

class TQERNConnectorPool;
class TQERNStallBudget;
class TQERNVersionDownload;
class TQERNVersionDownloader;

// The row the window shows for a download: its name, size, state and the downloader's status text and colour.
TDownloadRow downloadRowOf(const TQERNVersionDownload& item);

class TQERNVersionDownloadAdapter : public IVersionDownloadRun {
 public:
  // The downloader's progress on the user-interface thread: the current row (-1 between rows), the number of
  // rows, the bytes received and the package's size (0 when not known).
  using TProgress = std::function<void(int index, int count, std::int64_t position, std::int64_t total)>;

  TQERNVersionDownloadAdapter();
  ~TQERNVersionDownloadAdapter() override;
  TQERNVersionDownloadAdapter(const TQERNVersionDownloadAdapter&) = delete;
  TQERNVersionDownloadAdapter& operator=(const TQERNVersionDownloadAdapter&) = delete;

  TQERNVersionDownloader& downloader() { return *downloader_; }
  // The pool the downloads and the version list go through (the connection wizard tests logins on it).
  TQERNConnectorPool& pool();
  const TQERNVersionDownloader& downloader() const { return *downloader_; }
  void setOnProgress(TProgress progress) { progress_ = std::move(progress); }
  // Where downloadVersionList writes "versions.xml"; its folder is the package model's working folder.
  std::filesystem::path versionListFile() const;

  // ---- The download list ----
  // A rebuild's rows reach the rows observer together at its end, and "autoUpdater" is opened once for them.
  void beginUpdate() override;
  void endUpdate() override;
  void clear() override;
  // The row keeps the request's file record; it comes back with entries().
  TVersionDownloadState addDownload(const TVersionDownloadRequest& request) override;
  void addUninstall(std::string_view displayName, std::string_view targetFile, const TInstallFile* file) override;

  // ---- The run ----
  // The pool gets the server with no user and no password, a new TLS socket connector as its template and
  // the login check. A configuration the pool refuses (a host that cannot be a store name, a stored
  // password that differs) is kept: the next fetch answers false with its message, and downloads start
  // nothing until a configuration is taken.
  void setConnection(std::string_view host, std::string_view port, std::string_view database) override;
  // The bounds of every line to the server from the next connection on. The run's time is what its lines
  // wait for the server, never the time a page waits for a person or the run for another installation.
  // With a minimum rate, the run may wait for the server only as long as the packages' sizes take at that
  // rate and the limits' spare time (and never past their run time). Once the run may wait no longer, the
  // packages not begun are not tried.
  void setLimits(const TDownloadLimits& limits);
  // A fetched list that readVersionList refuses (read on a thread of its own: a long list takes a while)
  // counts as a failed fetch, and the file is removed; one that passes is kept as read until it is taken
  // (takeFetchedVersionList) or the next fetch.
  void downloadVersionList(TListFetched done) override;
  void cancelVersionList() override;
  TVersionListDocument takeFetchedVersionList() override { return std::move(versionList_); }
  bool versionListRefused() const override { return versionListRefused_; }
  // The error text of the last fetch that failed (for a log); empty after one that worked.
  const std::string& versionListError() const { return versionListError_; }
  void downloadAll(TDownloaded done) override;
  void cancelAll() override;
  // Cancels every row and stops the downloader's workers (their lines are cut, wherever they wait); later
  // downloads start nothing, as the program is ending.
  void stopAll() override;
  std::vector<TVersionDownloadEntry> entries() const override;
  std::vector<TDownloadRow> rows() const override;
  std::string stoppedReason() const override;

 private:
  class TRowsView;

  // Reads and checks a list that the framework fetched, then tells `done` (and empties it).
  TTask<> fetchVersionList(std::shared_ptr<TListFetched> done);

  std::unique_ptr<TRowsView> view_;
  std::unique_ptr<TQERNVersionDownloader> downloader_;
  TProgress progress_;
  std::string refusedConfiguration_;
  std::string versionListError_;
  TVersionListDocument versionList_;
  bool versionListRefused_ = false;
  bool stopped_ = false;
  // The program's end (stopAll): every worker of the downloader is started under it.
  std::stop_source stop_;
  std::optional<TDownloadLimits> limits_;  // none: lines wait as long as the socket lets them
  std::shared_ptr<TQERNStallBudget> budget_;
  // The packages (name and version) whose sizes the run's bound counts, and their sum.
  std::unordered_set<std::string> sizedPackages_;
  std::int64_t sizesToDownload_ = 0;

  // Bounds the run's time by the sizes of the packages to download (those not counted yet are added).
  void boundRunBySizes();

  TTaskScope fetches_;  // last: it goes first, with the reading it waits for
};

}  // namespace vd

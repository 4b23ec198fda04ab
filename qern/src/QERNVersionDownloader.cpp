#include "qern/src/QERNVersionDownloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "lib/common/tools.h"
#include "lib/common/vdConfinedFolder.h"
#include "lib/common/vdDispatcher.h"
#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdSafePaths.h"
#include "lib/common/vdScopeGuard.h"
#include "lib/common/vdStreams.h"
#include "platform/CodePage.h"
#include "platform/SpecialFolders.h"
#include "platform/ThreadPriority.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNMessageDigests.h"
#include "qern/src/QERNTexts.h"

namespace vd {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kPauseBetweenItems = 100ms;

// Message texts are UTF-8; names from the server are 8-bit text in the system code page.
std::string utf8(std::string_view text) { return platform::fromWide(platform::toWide(text), platform::CP_UTF8); }

std::string pathText(const fs::path& path) { return platform::fromWide(path.u16string()); }

bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

// A name or version that may stand in a file name of "autoUpdater": no separator and not "." or "..".
bool isPlainPart(std::string_view part) {
  return part != "." && part != ".." && std::none_of(part.begin(), part.end(), isPathSeparator);
}

// The file name of a package in "autoUpdater" (packageFileNameOf); refused when it would not name a file of
// that folder.
std::string localPackageName(const std::string& packageName, const std::string& version) {
  const std::string fileName = packageFileNameOf(packageName, version);
  if (!isPlainPart(packageName) || !isPlainPart(version) || !isConfinedName(fileName)) {
    throw EUnsafeFileName(formatQERNText(SQERNUnsafePackageName, {utf8(packageName), utf8(version)}));
  }
  return fileName;
}

fs::path programFolder() { return platform::specialFolder(platform::SpecialFolder::program); }

// The local file of a package: the program folder + "autoUpdater" + name + "-" + version + ".vduf".
fs::path localPackageFile(const std::string& packageName, const std::string& version) {
  return confinedPath(programFolder() / kQERNAutoUpdaterFolder, localPackageName(packageName, version));
}

// "autoUpdater", opened once without following a link; every file of a download is made, renamed and
// deleted through it. A link or a folder that really lies elsewhere is refused, so that nothing is written
// or deleted outside the program folder. Without `make`, a missing folder answers a closed one.
TConfinedFolder openDownloadFolder(bool make) {
  std::error_code ignored;
  if (make) fs::create_directories(programFolder(), ignored);
  TConfinedFolder::TOpened opened = TConfinedFolder::openInside(programFolder(), kQERNAutoUpdaterFolder, make);
  const std::string folder = utf8(pathText(programFolder() / kQERNAutoUpdaterFolder));
  switch (opened.outcome) {
    case TConfinedFolderOpening::opened: return std::move(opened.folder);
    case TConfinedFolderOpening::missing: return {};
    case TConfinedFolderOpening::link:
    case TConfinedFolderOpening::outside:
    case TConfinedFolderOpening::swapped:
      throw QERNException(formatQERNText(SQERNDownloadFolderRefused, {folder, opened.realPath}));
    case TConfinedFolderOpening::failed: break;
  }
  throw QERNException(formatQERNText(SQERNCannotCreateLocalDir, {folder}));
}

// Whether the package file in the folder may stand for the download: a plain file of the listed size (any
// size when none is listed).
bool packageTrusted(const TConfinedFolder& folder, const std::string& fileName, std::int64_t listedSize) {
  const std::optional<std::int64_t> size = folder.fileSize(fileName);
  return size && (listedSize <= 0 || *size == listedSize);
}

// The folder part of a name, up to and including its last separator; empty when it has none.
std::string extractFilePath(const std::string& fileName) {
  const std::size_t separator = fileName.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : fileName.substr(0, separator + 1);
}

// Folder texts compared as the file system of the program would: either separator, no trailing one, any case.
std::string folderKey(std::string folder) {
  std::replace(folder.begin(), folder.end(), '\\', '/');
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// A worker's last word: that it has ended. Nothing may escape the thread.
void tellEnded(const std::function<void()>& ended) noexcept {
  try {
    if (ended) ended();
  } catch (...) {}
}

// Waits the pause between two rows; false when the stop ended it.
bool pauseBetweenRows(const std::stop_token& stop) {
  std::mutex lock;
  std::condition_variable_any woken;
  std::unique_lock guard(lock);
  woken.wait_for(guard, stop, kPauseBetweenItems, [] { return false; });
  return !stop.stop_requested();
}

// position * 100 / maximum without overflow for any 64-bit value; 0 for a maximum of 0 or less.
std::int64_t percentOf(std::int64_t position, std::int64_t maximum) {
  if (maximum <= 0) return 0;
  position = std::clamp<std::int64_t>(position, 0, maximum);
  return static_cast<std::int64_t>(static_cast<__int128>(position) * 100 / maximum);
}

}  // namespace

std::string packageFileNameOf(std::string_view packageName, std::string_view version) {
  static constexpr std::string_view kEnding = ".vduf";
  std::string named;
  named.reserve(packageName.size() + version.size() + 1);
  named.append(packageName).append("-").append(version);
  // Measured as the file system stores it: a character of the code page may take several bytes there.
  const std::string onDisk = fs::path(platform::toWide(named)).string();
  const size_t most = kLongestNameElement - kEnding.size() - std::strlen(kQERNPartEnding);
  if (onDisk.size() > most) named = platform::fromWide(fs::path(fittingName(onDisk, most)).u16string());
  return named.append(kEnding);
}

// ---- TQERNVersionDownload -------------------------------------------------------------------------------

TQERNVersionDownload::TQERNVersionDownload(std::string displayName, std::string targetFile, std::string packageName,
                                           std::string version, std::string furtherText, std::int64_t packedSize,
                                           std::int64_t fileSize, bool required, bool uninstall)
    : required_(required),
      displayName_(std::move(displayName)),
      targetFile_(std::move(targetFile)),
      packageName_(std::move(packageName)),
      furtherText_(std::move(furtherText)),
      version_(std::move(version)),
      packedSize_(packedSize),
      fileSize_(fileSize),
      uninstall_(uninstall) {
  if (packageName_.empty()) {
    const std::size_t separator = targetFile_.find_last_of("\\/");
    packageName_ = separator == std::string::npos ? targetFile_ : targetFile_.substr(separator + 1);
  }
  if (uninstall_) state_ = qvdUninstall;
}

TQERNVersionDownload::~TQERNVersionDownload() = default;

std::string TQERNVersionDownload::errorText() const {
  std::lock_guard guard(lock_);
  return errorText_;
}

fs::path TQERNVersionDownload::getLocalFileName() const { return localPackageFile(packageName_, version_); }

namespace {

// "autoUpdater" as it is, to look for kept packages in; closed when it is missing, and when it is refused:
// a refused folder holds nothing to trust, and the download says why.
TConfinedFolder openKeptPackagesFolder() {
  try {
    return openDownloadFolder(false);
  } catch (const QERNException&) {
    return {};
  }
}

}  // namespace

bool TQERNVersionDownload::keptPackageTrusted() const { return keptPackageTrusted(openKeptPackagesFolder()); }

bool TQERNVersionDownload::keptPackageTrusted(const TConfinedFolder& folder) const {
  return packageTrusted(folder, localPackageName(packageName_, version_), packedSize_);
}

bool TQERNVersionDownload::begin(const std::stop_source& stop) {
  {
    std::lock_guard guard(lock_);
    if (state_ != qvdWaiting) return false;
    state_ = qvdDownloading;
    downloadStop_ = stop;
  }
  setState(qvdDownloading);
  return true;
}

void TQERNVersionDownload::setState(int state) {
  state_ = state;
  if (TQERNVersionThread* thread = thread_.load())
    downloader_->reportProgress(*this, thread->position(), thread->total());
}

void TQERNVersionDownload::reportProgress(std::int64_t received, std::int64_t total) {
  if (total <= 0 || downloader_ == nullptr) return;
  if (percentOf(received, total) == downloader_->shownPercent()) return;
  TQERNVersionThread* thread = thread_.load();
  if (thread == nullptr) return;
  thread->setProgress(received, total);
  downloader_->reportProgress(*this, received, total);
}

void TQERNVersionDownload::download(TQERNVersionThread* thread, std::stop_token stop) {
  if (uninstall_ || downloader_ == nullptr) return;
  thread_ = thread;
  if (thread != nullptr) thread->setProgress(0, 0);
  // The download's own stop: the worker's requests it, and so does the row's cancel. The client and its
  // connector are made under it.
  const std::stop_source own;
  const std::stop_callback<TQERNRequestStop> withTheWorker(stop, TQERNRequestStop{own});
  try {
    if (begin(own)) {
      std::unique_ptr<TQERNVersionDownloaderOfFile> client(
          new TQERNVersionDownloaderOfFile(&downloader_->pool(), false, this, own.get_token()));
      const bool done = client->downloadFile(thread, packageName_, version_);
      if (done) downloader_->recordDownloadedFile(client->localFileName(), targetFile_);
      client.reset();
      if (!done) throw EAbort();
      setState(qvdDownloaded);
    }
  } catch (...) {
    // A stopped download fails with whatever its cut line was doing: the reason is the stop.
    if (own.stop_requested()) {
      try {
        setState(qvdCanceled);
      } catch (...) {
        reportExceptionTakeCurrent();
      }
    } else if (state_ != qvdCanceled) {
      std::string message = "Unknown error";
      try {
        throw;
      } catch (const std::exception& error) {
        message = error.what();
      } catch (...) {
      }
      {
        std::lock_guard guard(lock_);
        errorText_ = message;
      }
      try {
        setState(qvdFailed);
      } catch (...) {
        reportExceptionTakeCurrent();
      }
    }
  }
  thread_ = nullptr;
}

void TQERNVersionDownload::cancel() {
  std::optional<std::stop_source> stop;
  {
    std::lock_guard guard(lock_);
    const int state = state_.load();
    if (state == qvdDownloading) {
      stop = downloadStop_;
    } else if (state != qvdWaiting) {
      return;
    }
    state_ = qvdCanceled;
  }
  // Outside the lock: the stop cuts the download's line at once, wherever it waits (the lookup of the
  // server's name, the connect, the login, the data).
  if (stop) stop->request_stop();
  setState(qvdCanceled);
}

void TQERNVersionDownload::resetForRetry() {
  if (!uninstall_ && state_ > qvdDownloaded && !failedForGood()) setState(qvdWaiting);
}

// ---- TQERNVersionDownloader -----------------------------------------------------------------------------

TQERNVersionDownloader::TQERNVersionDownloader(IQERNVersionDownloadView* view)
    : view_(view), pool_(new TQERNConnectorPool) {
  clear();
}

TQERNVersionDownloader::~TQERNVersionDownloader() {
  *alive_ = false;
  downloadThread_.reset();
  listThread_.reset();
  items_.clear();
  pool_.reset();
}

TQERNVersionDownload& TQERNVersionDownloader::addDownload(const std::string& displayName, const std::string& targetFile,
                                                          const std::string& packageName, const std::string& version,
                                                          const std::string& furtherText, std::int64_t packedSize,
                                                          std::int64_t fileSize, bool required) {
  return add(std::make_unique<TQERNVersionDownload>(displayName, targetFile, packageName, version, furtherText,
                                                    packedSize, fileSize, required, false));
}

TQERNVersionDownload& TQERNVersionDownloader::addUninstall(const std::string& displayName,
                                                           const std::string& targetFile) {
  return add(std::make_unique<TQERNVersionDownload>(displayName, targetFile, "", "", "", 0, 0, false, true));
}

TQERNVersionDownload& TQERNVersionDownloader::add(std::unique_ptr<TQERNVersionDownload> item) {
  checkNotBusy();
  if (!item->uninstall()) {
    if (!packageNames_.insert(item->packageName()).second) {
      throw Exception(SQERNDuplicatePackage + utf8(item->packageName()));
    }
    bool kept = false;
    if (updateDepth_ > 0) {
      if (updateFolder_ == nullptr) updateFolder_ = std::make_unique<TConfinedFolder>(openKeptPackagesFolder());
      kept = item->keptPackageTrusted(*updateFolder_);
    } else {
      kept = item->keptPackageTrusted();
    }
    item->state_ = kept ? qvdDownloaded : qvdWaiting;
  }
  item->downloader_ = this;
  items_.push_back(std::move(item));
  TQERNVersionDownload& added = *items_.back();
  if (view_ != nullptr) added.treeNode_ = view_->addRow(added);
  return added;
}

void TQERNVersionDownloader::beginUpdate() { ++updateDepth_; }

void TQERNVersionDownloader::endUpdate() {
  if (updateDepth_ > 0 && --updateDepth_ == 0) updateFolder_.reset();
}

void TQERNVersionDownloader::checkNotBusy() const {
  if (busy_) throw EInvalidOperation(SQERNDownloaderBusy);
}

void TQERNVersionDownloader::downloadVersionList(TListFetched done, std::stop_token stop) {
  checkNotBusy();
  busy_ = true;
  // The worker's end comes to the user-interface thread as a task of its own; there the worker is joined
  // (it has nothing left to do) and the caller told.
  listThread_ = std::make_unique<TQERNVersionFileThread>(
      *pool_,
      [this, done = std::move(done)]() mutable {
        report([this, done = std::move(done)] {
          const bool fetched = listThread_->success();
          const std::string errorText = listThread_->errorText();
          listThread_.reset();
          busy_ = false;
          if (done) done(fetched, errorText);
        });
      },
      std::move(stop));
  listThread_->resume();
}

void TQERNVersionDownloader::cancelVersionList() {
  if (listThread_ != nullptr) listThread_->cancel();
}

void TQERNVersionDownloader::downloadAll(TDownloaded done, std::stop_token stop) {
  checkNotBusy();
  for (const auto& item : items_) item->resetForRetry();
  if (view_ != nullptr) view_->invalidateRows();
  busy_ = true;
  // Posted after every report of the worker, so the caller hears of the end once the rows show it.
  downloadThread_ = std::make_unique<TQERNVersionThread>(
      *this,
      [this, done = std::move(done)]() mutable {
        report([this, done = std::move(done)] {
          downloadThread_.reset();
          busy_ = false;
          if (done) done(allDownloaded());
        });
      },
      std::move(stop));
  downloadThread_->resume();
}

void TQERNVersionDownloader::report(std::function<void()> report) {
  IvdDispatcher& dispatcher = vdDispatcher();
  if (dispatcher.isUIThread()) {
    report();
    return;
  }
  dispatcher.post([alive = alive_, report = std::move(report)] {
    if (*alive) report();
  });
}

void TQERNVersionDownloader::reportProgress(const TQERNVersionDownload& item, std::int64_t position,
                                            std::int64_t total) {
  // What the bar shows once this report has run: the next chunk compares with it, as it would once the
  // report had run, without waiting for that.
  barMaximum_ = total;
  barPosition_ = position;
  // The row downloading now, as it is when the report is made; the worker may be at the next by the time it
  // runs.
  TQERNVersionDownload* current = currentItem();
  TShownProgress shown{current, current != nullptr ? currentIndex_.load() : -1,
                       current != nullptr && current->state() == qvdDownloading, position, total};
  report([this, &item, shown] { showProgress(item, shown); });
}

bool TQERNVersionDownloader::allDownloaded() const {
  return !items_.empty() && std::all_of(items_.begin(), items_.end(), [](const auto& item) {
           return item->uninstall() || item->state() == qvdDownloaded;
         });
}

void TQERNVersionDownloader::cancelAll() {
  for (const auto& item : items_) item->cancel();
  if (downloadThread_ != nullptr) downloadThread_->terminate();
  // Waiting rows became canceled without a report of their own.
  if (view_ != nullptr) view_->invalidateRows();
}

void TQERNVersionDownloader::clear() {
  checkNotBusy();
  if (view_ != nullptr) {
    view_->clearRows();
    view_->setProgressVisible(false);
  }
  items_.clear();
  packageNames_.clear();
}

void TQERNVersionDownloader::recordDownloadedFile(const fs::path& localFile, const std::string& targetFile) {
  std::string entry = pathText(localFile);
  const std::string targetFolder = extractFilePath(targetFile);
  const std::string programFolder = pathText(platform::specialFolder(platform::SpecialFolder::program));
  if (!targetFolder.empty() && !isSameName(folderKey(targetFolder), folderKey(programFolder))) {
    entry += "*" + targetFolder;
  }
  std::lock_guard guard(downloadedLock_);
  downloadedFiles_.push_back(std::move(entry));
}

std::vector<std::string> TQERNVersionDownloader::downloadedFiles() const {
  std::lock_guard guard(downloadedLock_);
  return downloadedFiles_;
}

std::string TQERNVersionDownloader::getStatusText(const TQERNVersionDownload& item) {
  switch (item.state()) {
    case qvdWaiting: return SQERNDownloadStateWaiting;
    case qvdDownloaded: return SQERNDownloadStateDownloaded;
    case qvdCanceled: return SQERNDownloadStateCanceled;
    case qvdFailed: return std::string(SQERNDownloadStateFailed) + " " + item.errorText();
    case qvdUninstall: return SQERNDownloadStateUninstall;
    default: return "";
  }
}

TColor TQERNVersionDownloader::getStatusColor(const TQERNVersionDownload& item) {
  switch (item.state()) {
    case qvdWaiting: return kQERNRowColorBlack;
    case qvdDownloaded: return kQERNRowColorBlue;
    case qvdCanceled:
    case qvdFailed: return kQERNRowColorRed;
    case qvdUninstall: return kQERNRowColorMaroon;
    default: return clNone;
  }
}

std::int64_t TQERNVersionDownloader::shownPercent() const { return percentOf(barPosition_, barMaximum_); }

void TQERNVersionDownloader::showProgress(const TQERNVersionDownload& item, const TShownProgress& shown) {
  // The bar's numbers were set when the report was made: a report that runs late must not set them back
  // behind the worker, which would report a percent a second time.
  if (view_ != nullptr) {
    view_->setProgressVisible(shown.downloading && view_->isRowWhollyVisible(*shown.current));
    view_->setProgress(shown.total, shown.position);
    // Only the reporting item's row can have changed; it goes first, so that the bar knows its row.
    view_->invalidateRow(item);
    view_->repaintProgress();
  }
  fireProgress(shown.index, shown.position, shown.total);
}

void TQERNVersionDownloader::fireProgress(int index, std::int64_t position, std::int64_t total) {
  if (onProgress_) onProgress_(*this, index, items_, position, total);
}

// ---- TQERNVersionDownloaderOfFile -----------------------------------------------------------------------

TQERNVersionDownloaderOfFile::TQERNVersionDownloaderOfFile(TQERNConnectorPool* pool, bool compression,
                                                           TQERNVersionDownload* item, std::stop_token stop)
    : TQERNClient(kQERNVersionDownloaderClientName, pool, true, compression, std::move(stop)), item_(item) {}

bool TQERNVersionDownloaderOfFile::terminateWorkerThread() {
  try {
    if (TQERNConnector* line = connector()) line->stop();
  } catch (...) {
  }
  return true;
}

void TQERNVersionDownloaderOfFile::downloadVersionList() {
  TQERNConnectorPool* owner = pool();
  TQERNConnector* line = connector();
  if (owner == nullptr || line == nullptr) throw QERNConnectException(SQERNSocketDisconnected);
  owner->downloadVersionsXML(line);
  line->quit();
}

bool TQERNVersionDownloaderOfFile::downloadFile(TQERNVersionThread* /*thread*/, const std::string& packageName,
                                                const std::string& version) {
  localFileName_ = localPackageFile(packageName, version);
  const std::string fileName = localFileName_.filename().string();
  const TConfinedFolder folder = openDownloadFolder(true);
  if (packageTrusted(folder, fileName, item_ != nullptr ? item_->packedSize() : 0)) return true;

  TQERNConnector* line = connector();
  if (line == nullptr) throw QERNConnectException(SQERNSocketDisconnected);
  const std::string partName = fileName + kQERNPartEnding;
  {
    // A part that did not arrive whole is of no use to a later download.
    TScopeGuard removePartUnlessComplete([&] { folder.removeFile(partName); });
    receivePackage(*line, packageName, version, folder, partName);
    if (canceled()) return false;
    removePartUnlessComplete.dismiss();
  }
  if (!folder.renameFile(partName, fileName)) {
    folder.removeFile(partName);
    const std::string local = utf8(pathText(localFileName_));
    throw Exception(formatQERNText(SQERNCannotRenamePart, {local, local}));
  }
  return true;
}

void TQERNVersionDownloaderOfFile::receivePackage(TQERNConnector& line, const std::string& packageName,
                                                  const std::string& version, const TConfinedFolder& folder,
                                                  const std::string& partName) {
  const int handle = folder.createFile(partName);
  if (handle < 0) {
    const int error = errno;
    throw EFCreateError(formatQERNText("Cannot create file \"%s\". %s",
                                       {utf8(pathText(folder.path() / partName)), std::strerror(error)}));
  }
  TScopeGuard closeFile([handle] { ::close(handle); });
  THandleStream file(handle);
  TSHA1 digest;
  std::vector<std::uint8_t> buffer(kQERNDownloadBufferSize);

  line.writeString("DOWNLOAD");
  line.writeString(packageName);
  line.writeString(version);
  line.receiveOk();
  const std::int64_t total = line.readIntAsString();
  if (item_ != nullptr) item_->reportProgress(0, total);
  // The size the version list gives (0: none); a package that grows past it is no longer the one listed.
  const std::int64_t listed = item_ != nullptr ? item_->packedSize() : 0;
  std::int64_t received = 0;
  // The data flows once the server confirms its first chunk; the waits before it are the server's to
  // prepare the package, bounded by themselves.
  bool flowing = false;
  TScopeGuard payloadEndsOnExit([&] {
    if (flowing) line.payloadEnds();
  });
  for (;;) {
    line.receiveOk();
    if (!flowing) {
      line.payloadBegins();
      flowing = true;
    }
    const std::uint16_t n = line.readWord();
    if (n > 0) {
      line.readPayload(buffer.data(), n);
      file.WriteBuffer(buffer.data(), n);
      digest.Transform(buffer.data(), n);
    }
    received += n;
    if (listed > 0 && received > listed) {
      // The rest is not wanted, and the exchange cannot end in order without it.
      if (item_ != nullptr) ++item_->sizeMismatches_;
      line.disconnect();
      throw QERNException(
          formatQERNText(SQERNPackageSizeDiffers, {std::to_string(received), std::to_string(listed)}));
    }
    if (item_ != nullptr) item_->reportProgress(received, total);
    if (n == 0 || canceled()) break;
  }
  // A stop leaves the exchange unfinished; the line is gone anyway.
  if (canceled()) return;
  digest.Complete();
  std::uint8_t serverDigest[kSha1DigestSize];
  line.readExactly(serverDigest, kSha1DigestSize);
  line.receiveOk();
  // The digest only says that the bytes are the ones the server sent: a package cut short comes with the
  // digest of what was sent and would fail only when it is unpacked.
  if (listed > 0 && received != listed) {
    if (item_ != nullptr) ++item_->sizeMismatches_;
    throw QERNException(formatQERNText(SQERNPackageSizeDiffers, {std::to_string(received), std::to_string(listed)}));
  }
  if (!compareSha1(digest.GetDigest(), serverDigest)) throw QERNException(SQERNServerFileDifferent);
}

// ---- TQERNVersionThread ---------------------------------------------------------------------------------

TQERNVersionThread::TQERNVersionThread(TQERNVersionDownloader& downloader, std::function<void()> ended,
                                       std::stop_token stop)
    : downloader_(downloader), ended_(std::move(ended)) {
  outerStop_.emplace(std::move(stop), TQERNRequestStop{stop_});
}

TQERNVersionThread::~TQERNVersionThread() {
  outerStop_.reset();
  // The row that downloads is stopped with the worker: its line is cut, wherever it waits.
  stop_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void TQERNVersionThread::resume() {
  if (!thread_.joinable()) thread_ = std::thread([this, stop = stop_.get_token()] { execute(stop); });
}

void TQERNVersionThread::execute(std::stop_token stop) {
  platform::setCurrentThreadLowestPriority();
  try {
    downloader_.report([this] { downloader_.fireProgress(0, 0, 0); });
    const TQERNVersionDownloadList& items = downloader_.items();
    bool downloadedOne = false;
    for (std::size_t i = 0; i < items.size() && !stop.stop_requested(); ++i) {
      TQERNVersionDownload& item = *items[i];
      const int index = static_cast<int>(i);
      // Once the run may not wait for the server any more, the rows left are not tried: they stay waiting
      // instead of each failing with the run's reason.
      if (TQERNVersionDownloader::canStart(item) && downloader_.runOver()) break;
      if (!TQERNVersionDownloader::canStart(item)) {
        // Rows that need no download (already there, canceled, failed, to remove) pass without the pause,
        // and a run of them is reported once, with its last index: the rows of a list that is downloaded
        // already, or canceled, neither wait 100 ms each nor flood the user-interface thread.
        if (i + 1 == items.size() || TQERNVersionDownloader::canStart(*items[i + 1])) {
          downloader_.report([this, index] { downloader_.fireProgress(index, 0, 0); });
        }
        continue;
      }
      if (downloadedOne && !pauseBetweenRows(stop)) break;
      downloadedOne = true;
      downloader_.setCurrentItem(&item, index);
      currentItem_ = &item;
      item.download(this, stop);
      currentItem_ = nullptr;
      downloader_.setCurrentItem(nullptr, -1);
      downloader_.report([this, index] { downloader_.fireProgress(index, 0, 0); });
    }
  } catch (...) {
    reportExceptionTakeCurrent();
  }
  currentItem_ = nullptr;
  downloader_.setCurrentItem(nullptr, -1);
  done_ = true;
  tellEnded(ended_);
}

// ---- TQERNVersionFileThread -----------------------------------------------------------------------------

TQERNVersionFileThread::TQERNVersionFileThread(TQERNConnectorPool& pool, std::function<void()> ended,
                                               std::stop_token stop)
    : pool_(pool), ended_(std::move(ended)) {
  outerStop_.emplace(std::move(stop), TQERNRequestStop{stop_});
}

TQERNVersionFileThread::~TQERNVersionFileThread() {
  outerStop_.reset();
  stop_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void TQERNVersionFileThread::resume() {
  if (!thread_.joinable()) thread_ = std::thread([this, stop = stop_.get_token()] { execute(stop); });
}

void TQERNVersionFileThread::execute(std::stop_token stop) {
  platform::setCurrentThreadLowestPriority();
  success_ = true;
  try {
    if (stop.stop_requested()) throw EAbort(SQERNVersionListCanceled);
    // Made under the fetch's stop: the stop cuts its line, the login's included.
    std::unique_ptr<TQERNVersionDownloaderOfFile> client(new TQERNVersionDownloaderOfFile(&pool_, true, nullptr, stop));
    client->downloadVersionList();
  } catch (const std::exception& error) {
    success_ = false;
    // A cut line fails with whatever the read was doing; the reason is the stop.
    errorText_ = stop.stop_requested() ? SQERNVersionListCanceled : error.what();
  } catch (...) {
    success_ = false;
    errorText_ = "Unknown error";
  }
  terminated_ = true;
  tellEnded(ended_);
}

}  // namespace vd

#include "installer/update/QERNVersionDownloadAdapter.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

#include "lib/common/vdConfinedFolder.h"
#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdExceptions.h"
#include "qern/src/QERNSocketConnector.h"
#include "qern/src/QERNVersionDownloader.h"

namespace vd {

namespace {

// What a fetch that failed on its way says of why.
std::string fetchFailureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("The version list could not be fetched: ") + e.what();
  } catch (...) {
    return "The version list could not be fetched";
  }
}
// The most the sizes of a run's packages count for its bound (2^52 bytes): far beyond any run, and in
// milliseconds at any rate still clear of overflow.
constexpr std::int64_t kMostSizes = std::int64_t{1} << 52;

}  // namespace

TDownloadRow downloadRowOf(const TQERNVersionDownload& item) {
  TDownloadRow row;
  row.displayName = item.displayName();
  row.required = item.required();
  row.packedSize = item.packedSize();
  row.state = static_cast<TVersionDownloadState>(item.state());
  row.statusText = TQERNVersionDownloader::getStatusText(item);
  row.statusColor = TQERNVersionDownloader::getStatusColor(item);
  // A failed row goes back to waiting at the next attempt and keeps the reason it failed with.
  if (item.state() == qvdWaiting) {
    if (std::string error = item.errorText(); !error.empty()) row.lastFailure = SQERNDownloadStateFailed + error;
  }
  return row;
}

// What the downloader draws, handed to the rows observer as rows. Whether the downloading row lies in view
// is the view's own question: the progress counts as shown while a row downloads. The observer is told what
// changed only: the rows of an update at its end, all at once, and then the rows whose state differs from
// what it was told, so that a list of many rows costs little on every report.
class TQERNVersionDownloadAdapter::TRowsView : public IQERNVersionDownloadView {
 public:
  explicit TRowsView(TQERNVersionDownloadAdapter& adapter) : adapter_(adapter) {}

  // The handle is the row's place in the list, plus one (a nil handle is no row).
  void* addRow(TQERNVersionDownload& item) override {
    told_.push_back(item.state());
    if (updateDepth_ == 0) flushAdded();
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(told_.size()));
  }
  void clearRows() override {
    progressShown_ = false;
    told_.clear();
    toldRows_ = 0;
    if (IDownloadRowsObserver* observer = adapter_.rowsObserver()) {
      observer->rowsCleared();
      observer->downloadProgress(false, 0, 0);
    }
  }
  void setProgressVisible(bool visible) override { progressShown_ = visible; }
  void setProgress(std::int64_t maximum, std::int64_t position) override {
    maximum_ = maximum;
    position_ = position;
  }
  void repaintProgress() override {
    if (IDownloadRowsObserver* observer = adapter_.rowsObserver()) {
      observer->downloadProgress(progressShown_, maximum_, position_);
    }
  }
  bool isRowWhollyVisible(const TQERNVersionDownload&) override { return true; }
  void invalidateRows() override {
    std::vector<TDownloadRowChange> changes;
    const TQERNVersionDownloadList& items = adapter_.downloader().items();
    for (size_t i = 0; i < items.size() && i < toldRows_; ++i) noteChange(i, *items[i], changes);
    tell(changes);
  }
  void invalidateRow(const TQERNVersionDownload& item) override {
    const auto handle = reinterpret_cast<std::uintptr_t>(item.treeNode());
    const TQERNVersionDownloadList& items = adapter_.downloader().items();
    if (handle == 0 || handle > toldRows_ || handle > items.size() || items[handle - 1].get() != &item) {
      invalidateRows();
      return;
    }
    std::vector<TDownloadRowChange> changes;
    noteChange(handle - 1, item, changes);
    tell(changes);
  }

  // Rows added while an update lasts reach the observer together when it ends.
  void beginUpdate() { ++updateDepth_; }
  void endUpdate() {
    if (updateDepth_ > 0 && --updateDepth_ == 0) flushAdded();
  }

 private:
  // The rows the observer has not heard of, as they are now.
  void flushAdded() {
    const TQERNVersionDownloadList& items = adapter_.downloader().items();
    const size_t count = std::min(items.size(), told_.size());
    if (toldRows_ >= count) return;
    std::vector<TDownloadRow> rows;
    rows.reserve(count - toldRows_);
    for (size_t i = toldRows_; i < count; ++i) {
      told_[i] = items[i]->state();
      rows.push_back(downloadRowOf(*items[i]));
    }
    toldRows_ = count;
    if (IDownloadRowsObserver* observer = adapter_.rowsObserver()) observer->rowsAdded(rows);
  }
  void noteChange(size_t index, const TQERNVersionDownload& item, std::vector<TDownloadRowChange>& changes) {
    const int state = item.state();
    if (told_[index] == state) return;
    told_[index] = state;
    changes.push_back({index, downloadRowOf(item)});
  }
  void tell(const std::vector<TDownloadRowChange>& changes) {
    if (changes.empty()) return;
    if (IDownloadRowsObserver* observer = adapter_.rowsObserver()) observer->rowsChanged(changes);
  }

  TQERNVersionDownloadAdapter& adapter_;
  std::vector<int> told_;  // each row's state as the observer last heard it
  size_t toldRows_ = 0;    // the rows the observer has heard of; the others wait for the update's end
  int updateDepth_ = 0;
  bool progressShown_ = false;
  std::int64_t maximum_ = 0;
  std::int64_t position_ = 0;
};

TQERNVersionDownloadAdapter::TQERNVersionDownloadAdapter()
    : view_(std::make_unique<TRowsView>(*this)), downloader_(std::make_unique<TQERNVersionDownloader>(view_.get())) {
  downloader_->setOnProgress([this](TQERNVersionDownloader&, int index, const TQERNVersionDownloadList& items,
                                    std::int64_t position, std::int64_t total) {
    if (progress_) progress_(index, static_cast<int>(items.size()), position, total);
  });
}

TQERNVersionDownloadAdapter::~TQERNVersionDownloadAdapter() = default;

TQERNConnectorPool& TQERNVersionDownloadAdapter::pool() { return downloader_->pool(); }

std::filesystem::path TQERNVersionDownloadAdapter::versionListFile() const {
  return downloader_->pool().getVersionsFileName();
}

void TQERNVersionDownloadAdapter::beginUpdate() {
  view_->beginUpdate();
  downloader_->beginUpdate();
}

void TQERNVersionDownloadAdapter::endUpdate() {
  downloader_->endUpdate();
  view_->endUpdate();
}

void TQERNVersionDownloadAdapter::clear() { downloader_->clear(); }

TVersionDownloadState TQERNVersionDownloadAdapter::addDownload(const TVersionDownloadRequest& request) {
  TQERNVersionDownload& item =
      downloader_->addDownload(request.displayName, request.targetFile, request.packageName, request.version,
                               request.furtherText, request.packedSize, request.fileSize, request.required);
  // The downloader keeps the caller's record untyped; entries() gives it back as the const record it was.
  item.setPackageObject(const_cast<TInstallFile*>(request.file));
  return item.state() == qvdDownloaded ? TVersionDownloadState::downloaded : TVersionDownloadState::waiting;
}

void TQERNVersionDownloadAdapter::addUninstall(std::string_view displayName, std::string_view targetFile,
                                               const TInstallFile* file) {
  TQERNVersionDownload& item = downloader_->addUninstall(std::string(displayName), std::string(targetFile));
  item.setPackageObject(const_cast<TInstallFile*>(file));
}

void TQERNVersionDownloadAdapter::setConnection(std::string_view host, std::string_view port,
                                                std::string_view database) {
  refusedConfiguration_.clear();
  try {
    auto* connector = new TQERNConnectorSBSocket(nullptr);
    if (limits_) {
      // One budget for the whole run: its time is what all its lines wait for the server.
      if (!budget_) {
        budget_ = std::make_shared<TQERNStallBudget>(
            static_cast<int>(std::min<std::int64_t>(limits_->stallRetries, INT_MAX)),
            std::chrono::minutes(std::min<std::int64_t>(limits_->runMinutes, INT_MAX)));
        // A proxy that refused the run's login refuses every row's: the rows left are not tried.
        downloader_->setRunOver([budget = budget_, &pool = downloader_->pool()] {
          return !budget->reason().empty() || !pool.proxyLoginRefusal().empty();
        });
      }
      TQERNLineLimits line;
      line.stallTime = std::chrono::seconds(std::min<std::int64_t>(limits_->stallSeconds, INT_MAX));
      line.minimumRate = limits_->minimumRate;
      line.rateWindow = std::chrono::seconds(std::min<std::int64_t>(limits_->rateWindowSeconds, INT_MAX));
      line.waitTime = std::chrono::seconds(std::min<std::int64_t>(limits_->waitSeconds, INT_MAX));
      line.budget = budget_;
      boundRunBySizes();
      connector->setLineLimits(std::move(line));
    }
    downloader_->pool().setConnection("", "", std::string(database), std::string(host), std::string(port),
                                      connector, true);
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& error) {
    refusedConfiguration_ = error.what();
    if (refusedConfiguration_.empty()) refusedConfiguration_ = "The server settings were refused";
  }
}

void TQERNVersionDownloadAdapter::setLimits(const TDownloadLimits& limits) { limits_ = limits; }

std::string TQERNVersionDownloadAdapter::stoppedReason() const {
  if (budget_) {
    std::string reason = budget_->reason();
    if (!reason.empty()) return reason;
  }
  // A refused proxy login is not sent again in this run: nothing can change until a person gives another.
  if (std::string refusal = downloader_->pool().proxyLoginRefusal(); !refusal.empty()) return refusal;
  // Rows the server sent with a wrong length twice are not tried again; once nothing else is left to try,
  // no further attempt can change anything.
  const TQERNVersionDownload* final = nullptr;
  for (const auto& item : downloader_->items()) {
    if (item->uninstall() || item->state() == qvdDownloaded) continue;
    if (!item->failedForGood()) return {};
    if (final == nullptr) final = item.get();
  }
  if (final == nullptr) return {};
  return final->displayName() + ": " + final->errorText() + ", again; it is not downloaded again";
}

void TQERNVersionDownloadAdapter::downloadVersionList(TListFetched done) {
  versionList_ = nullptr;
  versionListRefused_ = false;
  if (!refusedConfiguration_.empty()) {
    versionListError_ = refusedConfiguration_;
    if (done) done(false, versionListError_);
    return;
  }
  // `done` is told once: by the fetch, or here when the fetch failed on its way, so that the step that waits
  // for the list does not wait for ever.
  auto told = std::make_shared<TListFetched>(std::move(done));
  fetches_.start(fetchVersionList(told), [this, told](std::exception_ptr error) {
    if (!error) return;
    TListFetched tell = std::exchange(*told, nullptr);
    if (!tell) {
      reportUnheardException(error);
      return;
    }
    versionListError_ = fetchFailureText(error);
    tell(false, versionListError_);
  });
}

void TQERNVersionDownloadAdapter::cancelVersionList() { downloader_->cancelVersionList(); }

TTask<> TQERNVersionDownloadAdapter::fetchVersionList(std::shared_ptr<TListFetched> done) {
  struct TFetched {
    bool fetched = false;
    std::string errorText;
  };
  auto fetching = whenDone<TFetched>([this](TDone<TFetched> arrived) {
    downloader_->downloadVersionList(
        [arrived = std::move(arrived)](bool fetched, const std::string& errorText) { arrived({fetched, errorText}); },
        stop_.get_token());
  });
  TFetched result = co_await fetching;
  // The server's answer arrived whole as far as the line can tell; a list cut short or without packages
  // must still not pass for one, or the run would offer to install what never came. It is removed, so
  // that no later step builds a package tree from it and the next run fetches it again. One that passes
  // goes on as read; the file stays for the next run and for "continue".
  if (result.fetched) {
    struct TRead {
      TVersionListDocument document;
      std::string reason;
    };
    auto reading = onWorkerThread([file = versionListFile()] {
      TRead list;
      try {
        list.document = readVersionList(file, list.reason);
      } catch (const std::exception& error) {
        list.reason = std::string("The version list from the server could not be read: ") + error.what();
      }
      return list;
    });
    TRead read = co_await reading;
    versionList_ = std::move(read.document);
    versionListRefused_ = versionList_ == nullptr;
    if (versionListRefused_) {
      result = {false, std::move(read.reason)};
      const std::filesystem::path file = versionListFile();
      TConfinedFolder::openNamed(file.parent_path()).removeFile(file.filename().string());
    }
  }
  versionListError_ = result.fetched ? std::string() : result.errorText;
  if (TListFetched tell = std::exchange(*done, nullptr)) tell(result.fetched, result.errorText);
}

void TQERNVersionDownloadAdapter::boundRunBySizes() {
  if (!budget_ || !limits_ || limits_->minimumRate <= 0) return;
  // Every package to download counts once, however often it is tried: what the run may take is its sizes at
  // the slowest rate a line may have, and the spare time for the rest.
  for (const auto& item : downloader_->items()) {
    if (item->uninstall() || item->state() == qvdDownloaded) continue;
    if (sizedPackages_.insert(item->packageName() + "-" + item->version()).second) {
      // The list's sizes are the server's word: a sum past any real one stays there instead of wrapping.
      sizesToDownload_ += std::min(std::max<std::int64_t>(item->packedSize(), 0), kMostSizes - sizesToDownload_);
    }
  }
  const std::int64_t spare = std::min<std::int64_t>(limits_->runSpareSeconds, INT_MAX) * 1000;
  const std::int64_t forSizes = sizesToDownload_ / limits_->minimumRate * 1000 +
                                sizesToDownload_ % limits_->minimumRate * 1000 / limits_->minimumRate;
  budget_->limitTo(std::chrono::milliseconds(spare + forSizes));
}

void TQERNVersionDownloadAdapter::downloadAll(TDownloaded done) {
  boundRunBySizes();
  // Nothing goes to a server that was refused (the pool may still hold the one before); rows already present
  // need none.
  if (stopped_ || !refusedConfiguration_.empty()) {
    if (done) done(downloader_->allDownloaded());
    return;
  }
  downloader_->downloadAll(std::move(done), stop_.get_token());
}

void TQERNVersionDownloadAdapter::cancelAll() { downloader_->cancelAll(); }

void TQERNVersionDownloadAdapter::stopAll() {
  stopped_ = true;
  stop_.request_stop();
  downloader_->cancelAll();
}

std::vector<TVersionDownloadEntry> TQERNVersionDownloadAdapter::entries() const {
  std::vector<TVersionDownloadEntry> entries;
  entries.reserve(downloader_->items().size());
  for (const auto& item : downloader_->items()) {
    TVersionDownloadEntry entry;
    entry.targetFile = item->targetFile();
    entry.packageName = item->packageName();
    entry.version = item->version();
    entry.state = static_cast<TVersionDownloadState>(item->state());
    entry.uninstall = item->uninstall();
    entry.file = static_cast<const TInstallFile*>(item->packageObject());
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<TDownloadRow> TQERNVersionDownloadAdapter::rows() const {
  std::vector<TDownloadRow> rows;
  rows.reserve(downloader_->items().size());
  for (const auto& item : downloader_->items()) rows.push_back(downloadRowOf(*item));
  return rows;
}

}  // namespace vd

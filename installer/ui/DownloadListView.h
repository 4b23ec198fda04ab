// The download list of the installation page: one row per entry of the version downloader (module, size,
// status), texts and colours read from the entry at every repaint, and the shared progress bar laid over
// the status cell of the row that is downloading. The downloader draws through IQERNVersionDownloadView;
// the main form creates the list with the page's progress bar.
#pragma once

#include <QPointer>
#include <QTreeWidget>

#include <cstdint>

#include "qern/src/QERNVersionDownloader.h"

class QProgressBar;

namespace vd {

class TDownloadListView : public QTreeWidget, public IQERNVersionDownloadView {
  Q_OBJECT

 public:
  // Column widths of "Module", "Size" and "Status".
  static constexpr int kModuleWidth = 214;
  static constexpr int kSizeWidth = 100;
  static constexpr int kStatusWidth = 208;

  // The bar is not owned; it may sit on any ancestor of the list.
  explicit TDownloadListView(QProgressBar* progressBar, QWidget* parent = nullptr);

  // ---- IQERNVersionDownloadView ----
  void* addRow(TQERNVersionDownload& item) override;
  void clearRows() override;
  void setProgressVisible(bool visible) override;
  void setProgress(std::int64_t maximum, std::int64_t position) override;
  void repaintProgress() override;
  bool isRowWhollyVisible(const TQERNVersionDownload& item) override;
  void invalidateRows() override;

  // The entry a row shows; nil for no row.
  static TQERNVersionDownload* entryOf(const QTreeWidgetItem* row);
  QTreeWidgetItem* rowOf(const TQERNVersionDownload& item) const;
  // The texts of a row as the list shows them: module (with " (required)" for a required entry), size in
  // kilobytes (empty for 0) and status.
  static QString moduleText(const TQERNVersionDownload& item);
  static QString sizeText(const TQERNVersionDownload& item);
  static QString statusText(const TQERNVersionDownload& item);
  // Moves the progress bar over the status cell of the downloading row, when there is one.
  void placeProgressBar();

 protected:
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refreshRow(QTreeWidgetItem* row);

  QPointer<QProgressBar> progressBar_;
};

}  // namespace vd

// The download list of the installation page: one row per row of the update session's download list
// (module, size, status), texts and colours as the session last told them, and the shared progress bar laid
// over the status cell of the row that is downloading while that row lies wholly in view. The list observes
// the session; the main form creates it with the page's progress bar.
#pragma once

#include <QPointer>
#include <QTreeWidget>

#include <cstdint>
#include <vector>

#include "installer/update/UpdateSession.h"

class QProgressBar;

namespace vd {

class TDownloadListView : public QTreeWidget, public IUpdateSessionObserver {
  Q_OBJECT

 public:
  // Column widths of "Module", "Size" and "Status".
  static constexpr int kModuleWidth = 214;
  static constexpr int kSizeWidth = 100;
  static constexpr int kStatusWidth = 208;

  // The bar is not owned; it may sit on any ancestor of the list.
  explicit TDownloadListView(QProgressBar* progressBar, QWidget* parent = nullptr);

  // ---- The session's rows ----
  void rowsCleared() override;
  void rowAdded(const TDownloadRow& row) override;
  void rowsChanged(const std::vector<TDownloadRow>& rows) override;
  void downloadProgress(bool shown, std::int64_t maximum, std::int64_t position) override;

  // The session row a list row shows; nil for no row.
  const TDownloadRow* rowData(const QTreeWidgetItem* row) const;
  // Whether the row at index lies wholly inside the list's client area.
  bool isRowWhollyVisible(int index) const;
  // The texts of a row as the list shows them: module (with " (required)" for a required row) and size in
  // kilobytes (empty for 0).
  static QString moduleText(const TDownloadRow& row);
  static QString sizeText(const TDownloadRow& row);
  // Moves the progress bar over the status cell of the downloading row, when there is one.
  void placeProgressBar();

 protected:
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refreshRow(QTreeWidgetItem* row);
  int downloadingRow() const;

  QPointer<QProgressBar> progressBar_;
  std::vector<TDownloadRow> rows_;
};

}  // namespace vd

// The download list of the installation page: one row per row of the update session's download list
// (module, size, status), texts and colours as the session last told them, and the shared progress bar laid
// over the status cell of the row that is downloading while that row lies wholly in view. The list observes
// the session; the main form creates it with the page's progress bar. The rows live in a model of the list's
// own that hands the view only what it paints, so that a list of a hundred thousand rows is added at once
// and a changed row costs one row's repaint.
#pragma once

#include <QPointer>
#include <QTreeView>

#include <cstdint>
#include <vector>

#include "installer/update/UpdateSession.h"

class QProgressBar;

namespace vd {

class TDownloadRowsModel;

class TDownloadListView : public QTreeView, public IUpdateSessionObserver {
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
  void rowsAdded(const std::vector<TDownloadRow>& rows) override;
  void rowsChanged(const std::vector<TDownloadRowChange>& changes) override;
  void downloadProgress(bool shown, std::int64_t maximum, std::int64_t position) override;

  // The number of rows, and the session row a list row shows (nil for no row).
  int rowCount() const;
  const TDownloadRow* rowData(int row) const;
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
  TDownloadRowsModel* rows_;
  QPointer<QProgressBar> progressBar_;
  int downloadingRow_ = -1;  // the row whose state is downloading; -1: none
};

}  // namespace vd

// The client's "File Transfer Manager" window: the queue of file transfers in a list with progress bars and
// file-type icons, a toolbar to pause, restore, retry and cancel them, and the counters and speed in the
// status bar. The framework reaches it through TQERNFileTransfererFormAbstract; call
// registerQERNFileTransfererForm() at start so that the framework can make it when a transfer is asked for.
#pragma once

#include <QAbstractListModel>
#include <QIcon>
#include <QStyledItemDelegate>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

#include "qern/src/QERNFileTransferQueue.h"
#include "qern/src/QERNFileTransfererFormAbstract.h"

class QAction;
class QLabel;
class QListView;
class QTimer;
class QToolBar;

namespace vd {

class TQERNFileTransfererForm;

// The rows of the list: the first hundred requests of the queue.
class TQERNFileTransferListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  inline static constexpr int kMaxRows = 100;

  explicit TQERNFileTransferListModel(TQERNFileTransfererForm& form);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  TQERNFileTransferRequest* requestAt(int row) const;
  // The list changed: the rows are made again.
  void reload();
  // Only positions changed: the rows are painted again.
  void repaint();

 private:
  TQERNFileTransfererForm& form_;
  int rows_ = 0;
};

// Paints a row: the original file name in bold with its file-type icon, the progress as a thin bar along the
// bottom (or the status text in red for a paused or failed transfer that ended in an error), and position
// and total at the top right.
class TQERNFileTransferDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  inline static constexpr int kRowHeight = 36;

  explicit TQERNFileTransferDelegate(TQERNFileTransfererForm& form, QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  TQERNFileTransfererForm& form_;
};

class TQERNFileTransfererForm : public QWidget, public TQERNFileTransfererFormAbstract, public IQERNFileTransferView {
  Q_OBJECT

 public:
  explicit TQERNFileTransfererForm(QWidget* parent = nullptr);
  // Saves the queue and ends the transfers; the process-wide instance forgets the window.
  ~TQERNFileTransfererForm() override;

  // ---- TQERNFileTransfererFormAbstract ----
  void becomeOnline() override;
  void prepareDestroying() override;
  void saveTransfers() override;
  void cancelTransfers() override;
  bool hasFileLocaly(const std::string& serverName, std::int64_t expectedSize) override;
  void uploadFileFromThread(const std::string& recordServerId, const std::string& serverName,
                            const std::string& recordId, const std::string& recordTable,
                            const std::u16string& originalFileName) override;
  int getImageIndex(const std::u16string& fileName, int overlay) override;
  void Initialize(TQERNConnectorPool* pool, TQERNDatabaseOwner* database) override;

  // ---- IQERNFileTransferView ----
  void transfersChanged() override;
  void progressChanged() override;
  void setTimerEnabled(bool on) override;
  std::filesystem::path askSaveFileName(const std::u16string& proposedName) override;

  TQERNFileTransferQueue& queue() { return *queue_; }
  // The icon of an index getImageIndex answered (large or small).
  QIcon fileIcon(int index) const;

  // ---- The parts, for the program and its tests ----
  QListView* list() const { return list_; }
  QAction* pauseAction() const { return pause_; }
  QAction* restoreAction() const { return restore_; }
  QAction* retryAction() const { return retry_; }
  QAction* restoreAllAction() const { return restoreAll_; }
  QAction* cancelAction() const { return cancel_; }
  QAction* cancelAllAction() const { return cancelAll_; }
  QString statusText(int panel) const;
  TQERNFileTransferRequest* selectedRequest() const;

 protected:
  // Replaces the queue (before Initialize): tests give one whose transfers are their own.
  void setQueue(std::unique_ptr<TQERNFileTransferQueue> queue);

 private:
  void updateToolbar();
  void updateStatus();
  void addIconSet(const QIcon& base);

  std::unique_ptr<TQERNFileTransferQueue> queue_;
  TQERNFileTransferListModel* model_ = nullptr;
  QListView* list_ = nullptr;
  QLabel* emptyLabel_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QAction* pause_ = nullptr;
  QAction* restore_ = nullptr;
  QAction* retry_ = nullptr;
  QAction* restoreAll_ = nullptr;
  QAction* cancel_ = nullptr;
  QAction* cancelAll_ = nullptr;
  std::vector<QLabel*> panels_;
  QTimer* timer_ = nullptr;
  std::vector<QIcon> icons_;                  // the generic set first, then six per file type
  std::map<std::u16string, int> iconCache_;  // lower-case extension -> index of its first icon
};

// Makes the window the framework's file-transfer window class.
void registerQERNFileTransfererForm();

}  // namespace vd

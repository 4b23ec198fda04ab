/*
 * Shows the file transfers of a queue in a window and passes the user's commands back to that
 * queue. The queue owns the order of the requests. The list model reads them by row, the delegate
 * paints name, icon and progress, and the form fills the status bar and toolbar from the same
 * queue. Changes to the list arrive through transfersChanged, which rebuilds the rows, while
 * progressChanged only repaints them. File-type icons are kept in one growing vector, in sets that
 * begin with the plain icon and continue with its overlay variants, so an icon is addressed by set
 * start plus overlay number.
 */
#include "qern/src/ui/QERNFileTransfererForm.h"

#include <QAction>
#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMimeDatabase>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "lib/common/tools.h"
#include "lib/controls/vdDialogs.h"
#include "platform/CodePage.h"
#include "qern/src/QERNFileTransfer.h"
#include "qern/src/vdExtensionsManager.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

// The length is passed explicitly because a view need not end in a null character.
QString qs(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }
QString qsAnsi(std::string_view text) { return qs(platform::toWide(text)); }
std::u16string u16(const QString& text) { return text.toStdU16String(); }

// An icon set holds kOverlays + 1 = 6 icons: the plain one at offset 0 and the marked ones at
// offsets 1 to 5. getImageIndex depends on this layout.
constexpr int kOverlays = 5;
constexpr int kTimerInterval = 5000;

// The overlay marks drawn over a file-type icon (images 1 to 5 of the generic list).
QIcon withOverlay(const QIcon& base, int overlay) {
  // Overlay 0 means no mark, so the first icon of a set is the base itself.
  if (overlay == 0) return base;
  QIcon result;
  for (int size : {16, 32}) {
    QPixmap pixmap = base.pixmap(size, size);
    // A base without a picture at this size still gets a near-white square, so the mark has
    // something to be drawn on.
    if (pixmap.isNull()) {
      pixmap = QPixmap(size, size);
      pixmap.fill(QColor(0xFC, 0xFC, 0xFC));
    }
    QPainter painter(&pixmap);
    static const QColor colours[kOverlays] = {Qt::darkGreen, Qt::blue, Qt::red, Qt::darkYellow, Qt::darkMagenta};
    // The mark is a third of the icon in the bottom left corner: for size 16 it is 5 pixels wide
    // and starts at y = 11, for size 32 it is 10 wide and starts at y = 22.
    const int mark = size / 3;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colours[(overlay - 1) % kOverlays]);
    painter.setPen(Qt::white);
    painter.drawEllipse(0, size - mark, mark, mark);
    // Painting must end before the pixmap is handed to the icon, because a pixmap should not be
    // copied while a painter is active on it.
    painter.end();
    result.addPixmap(pixmap);
  }
  return result;
}

// The file type's icon from the platform: the mime type's theme icon, else the icon provider's for the name.
QIcon typeIcon(const std::u16string& extension) {
  static const QMimeDatabase mimes;
  // Matching works on a file name, so ".pdf" is looked up as "file.pdf". MatchExtension keeps the
  // database from opening a file of that name.
  const QString name = QStringLiteral("file") + qs(extension);
  const QMimeType type = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  // The default type is what the database returns for an extension it does not know. Its icon is
  // not used here.
  if (type.isValid() && !type.isDefault()) {
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (!icon.isNull()) return icon;
  }
  // An empty icon makes getImageIndex fall back to the generic set at index 0.
  return {};
}

}  // namespace

// ---- The list model -------------------------------------------------------------------------------------

TQERNFileTransferListModel::TQERNFileTransferListModel(TQERNFileTransfererForm& form)
    : QAbstractListModel(&form), form_(form) {}

// The list is flat, so a valid parent has no children.
int TQERNFileTransferListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

// The row is checked against both rows_ and the queue, because the two can differ until reload
// runs. After setQueue puts in a queue of 2 requests while rows_ is still 5, row 3 gives null
// instead of reading past the end.
TQERNFileTransferRequest* TQERNFileTransferListModel::requestAt(int row) const {
  const auto& requests = form_.queue().requests();
  return row >= 0 && row < rows_ && row < static_cast<int>(requests.size()) ? requests[static_cast<std::size_t>(row)]
                                                                            : nullptr;
}

QVariant TQERNFileTransferListModel::data(const QModelIndex& index, int role) const {
  const TQERNFileTransferRequest* request = requestAt(index.row());
  if (request == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole: {
      // The delegate takes this text for the row's caption and also derives the icon from its
      // extension, so a change here affects both.
      const std::u16string& name = request->originalFileName.empty() ? platform::toWide(request->serverName)
                                                                      : request->originalFileName;
      return qs(name);
    }
    case Qt::ToolTipRole:
      return qsAnsi(request->statusText.empty() ? request->serverName : request->statusText);
    default:
      return {};
  }
}

// The reset makes attached views drop their current index, so transfersChanged has to select the
// row again. The count is capped at kMaxRows, and requests beyond it stay in the queue without a
// row.
void TQERNFileTransferListModel::reload() {
  beginResetModel();
  rows_ = std::min(static_cast<int>(form_.queue().requests().size()), kMaxRows);
  endResetModel();
}

// Reports the existing rows as changed without a reset, so selection and scroll position survive.
// With no rows there is no valid index range to report.
void TQERNFileTransferListModel::repaint() {
  if (rows_ > 0) emit dataChanged(index(0), index(rows_ - 1));
}

// ---- The row painter ------------------------------------------------------------------------------------

TQERNFileTransferDelegate::TQERNFileTransferDelegate(TQERNFileTransfererForm& form, QObject* parent)
    : QStyledItemDelegate(parent), form_(form) {}

QSize TQERNFileTransferDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), kRowHeight};
}

void TQERNFileTransferDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  // The cast is unchecked: the delegate works only on a view whose model is
  // TQERNFileTransferListModel itself, not on one with a proxy model in between.
  const auto* model = static_cast<const TQERNFileTransferListModel*>(index.model());
  const TQERNFileTransferRequest* request = model->requestAt(index.row());
  if (request == nullptr) return;
  const bool selected = (option.state & QStyle::State_Selected) != 0;
  const QPalette& palette = option.palette;
  painter->save();
  painter->fillRect(option.rect, selected ? palette.highlight() : QBrush(Qt::white));
  const QColor text = selected ? palette.highlightedText().color() : palette.text().color();

  const QRect rect = option.rect.adjusted(2, 2, -2, -2);
  const QString name = index.data(Qt::DisplayRole).toString();
  // getImageIndex may load an icon and extend icons_ and iconCache_, so painting the first row of
  // a new file type changes the form.
  const QIcon icon = form_.fileIcon(const_cast<TQERNFileTransfererForm&>(form_).getImageIndex(u16(name), 0));
  int left = rect.left();
  if (!icon.isNull()) {
    icon.paint(painter, QRect(left, rect.top(), 24, 24));
    left += 28;
  }

  QFont bold = option.font;
  bold.setBold(true);
  painter->setFont(bold);
  painter->setPen(text);
  const QRect top(left, rect.top(), rect.right() - left, rect.height() - 8);
  if (request->total > 0) {
    painter->setFont(option.font);
    painter->drawText(top, Qt::AlignRight | Qt::AlignTop,
                      qsAnsi(IntToGMKBytes(request->position) + " / " + IntToGMKBytes(request->total)));
    // Bold must be set again before the name is drawn, since fontMetrics measures with the
    // painter's current font when the name is shortened.
    painter->setFont(bold);
  }
  // The 110 pixels are left free for the sizes on the right. Shortening in the middle keeps the
  // end of the name, and with it the extension, visible.
  painter->drawText(top, Qt::AlignLeft | Qt::AlignTop,
                    painter->fontMetrics().elidedText(name, Qt::ElideMiddle, top.width() - 110));

  // The reason for the stop takes the place of the progress bar. The range test relies on the
  // order in which the transfer states are declared, so a state inserted between the two limits is
  // shown in red as well. A request stopped in a state outside the range keeps its bar.
  const bool stopped = request->state == ftrsPaused || request->state == ftrsFailed;
  if (stopped && request->transferState >= ftsConnectionLost && request->transferState <= ftsCancelled) {
    painter->setFont(option.font);
    painter->setPen(Qt::red);
    painter->drawText(QRect(left, rect.bottom() - 14, rect.right() - left, 14), Qt::AlignLeft | Qt::AlignVCenter,
                      qsAnsi(request->statusText));
  } else {
    // A 5-pixel bar along the bottom: blue for what is done, button face for the rest.
    const QRect bar(left, rect.bottom() - 5, rect.right() - left, 5);
    painter->setPen(palette.window().color());
    painter->setBrush(palette.button());
    painter->drawRect(bar);
    if (request->total > 0 && request->position > 0) {
      // A position beyond the total is capped at a full bar. With position 50 of 200 and a bar 401
      // pixels wide, done is 0.25 and the blue part is 400 * 0.25 = 100 pixels.
      const double done = std::min(1.0, static_cast<double>(request->position) / request->total);
      painter->fillRect(
          QRect(bar.left() + 1, bar.top() + 1, static_cast<int>((bar.width() - 1) * done), bar.height() - 1), Qt::blue);
    }
  }
  painter->restore();
}

// ---- The window -----------------------------------------------------------------------------------------

TQERNFileTransfererForm::TQERNFileTransfererForm(QWidget* parent)
    : QWidget(parent, Qt::Window), queue_(std::make_unique<TQERNFileTransferQueue>(*this)) {
  // The queue was given this form before the widgets below exist, so its constructor must not call
  // transfersChanged, progressChanged or setTimerEnabled.
  setWindowTitle(QStringLiteral("File Transfer Manager"));
  resize(535, 340);
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(8);
  setFont(font);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  toolbar_ = new QToolBar(this);
  toolbar_->setMovable(false);
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  QStyle* style = this->style();
  auto addAction = [&](QStyle::StandardPixmap pixmap, const QString& text, const QString& hint) {
    QAction* action = toolbar_->addAction(style->standardIcon(pixmap), text);
    if (!hint.isEmpty()) action->setToolTip(hint);
    return action;
  };
  pause_ = addAction(QStyle::SP_MediaPause, QStringLiteral("Pause"), QStringLiteral("Pause selected file transfer"));
  restore_ =
      addAction(QStyle::SP_MediaPlay, QStringLiteral("Restore"), QStringLiteral("Restore selected file transfer"));
  retry_ = addAction(QStyle::SP_BrowserReload, QStringLiteral("Retry"), QStringLiteral("Retry selected file transfer"));
  restoreAll_ = addAction(QStyle::SP_MediaSeekForward, QStringLiteral("Restore All Transfers"), {});
  toolbar_->addSeparator();
  cancel_ = addAction(QStyle::SP_DialogCancelButton, QStringLiteral("Cancel"),
                      QStringLiteral("Cancel selected file transfer"));
  cancelAll_ = addAction(QStyle::SP_DialogDiscardButton, QStringLiteral("Cancel All Transfers"),
                         QStringLiteral("Cancel all file transfers"));
  layout->addWidget(toolbar_);

  // A white panel that says so when the list is empty.
  auto* panel = new QWidget(this);
  panel->setAutoFillBackground(true);
  QPalette white = panel->palette();
  white.setColor(QPalette::Window, Qt::white);
  panel->setPalette(white);
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  emptyLabel_ = new QLabel(QStringLiteral("All file transfers are finished"), panel);
  emptyLabel_->setAlignment(Qt::AlignCenter);
  panelLayout->addWidget(emptyLabel_);
  model_ = new TQERNFileTransferListModel(*this);
  list_ = new QListView(panel);
  list_->setModel(model_);
  list_->setItemDelegate(new TQERNFileTransferDelegate(*this, list_));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // The view may then take one size hint for the whole list, which holds because the delegate
  // returns kRowHeight for each row.
  list_->setUniformItemSizes(true);
  list_->setMouseTracking(true);
  panelLayout->addWidget(list_);
  layout->addWidget(panel, 1);

  auto* status = new QStatusBar(this);
  status->setSizeGripEnabled(false);
  // The order of the panels matters: updateStatus writes transfers, speed, downloads and uploads
  // to positions 0 to 3. The one with width 100, the speed, takes the spare room.
  for (int width : {120, 100, 120, 120}) {
    auto* label = new QLabel(status);
    label->setMinimumWidth(width);
    status->addWidget(label, width == 100 ? 1 : 0);
    panels_.push_back(label);
  }
  layout->addWidget(status);

  timer_ = new QTimer(this);
  timer_->setInterval(kTimerInterval);
  connect(timer_, &QTimer::timeout, this, [this] { queue_->timerTick(); });

  // Builds a click handler from a queue method. Both the selected request and queue_ are read at
  // the click, so the handlers keep working after setQueue, and a click without a selection does
  // nothing.
  auto selected = [this](auto command) {
    return [this, command] {
      if (TQERNFileTransferRequest* request = selectedRequest()) (queue_.get()->*command)(request);
    };
  };
  connect(pause_, &QAction::triggered, this, selected(&TQERNFileTransferQueue::pause));
  connect(restore_, &QAction::triggered, this, selected(&TQERNFileTransferQueue::restore));
  // Retry and Restore run the same queue method; updateToolbar decides which of the two buttons is
  // shown.
  connect(retry_, &QAction::triggered, this, selected(&TQERNFileTransferQueue::restore));
  connect(cancel_, &QAction::triggered, this, selected(&TQERNFileTransferQueue::cancel));
  connect(cancelAll_, &QAction::triggered, this, [this] { queue_->cancelAll(); });
  connect(restoreAll_, &QAction::triggered, this, [this] { queue_->restoreAll(); });
  // This must follow setModel, which gives the view a new selection model.
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { updateToolbar(); });

  // A received program or script is offered for saving through the program's save dialog.
  getExtensionsManager().setSaveDialog([](std::u16string_view filter, std::u16string_view proposedName) {
    TvdSaveDialog dialog;
    dialog.Filter = std::u16string(filter) + u"|" + std::u16string(filter);
    dialog.FileName = std::u16string(proposedName);
    dialog.Options = openOptions({ofOverwritePrompt, ofHideReadOnly, ofEnableSizing});
    return dialog.Execute() ? dialog.FileName : std::u16string();
  });

  // The generic set has to be the first one added: it takes indexes 0 to 5, and index 0 is the
  // fallback for unknown extensions.
  addIconSet(QFileIconProvider().icon(QFileIconProvider::File));
  transfersChanged();
}

// The queue is shut down while the form's widgets still exist, since Qt deletes child widgets
// later, in the QWidget destructor.
TQERNFileTransfererForm::~TQERNFileTransfererForm() {
  prepareDestroying();
  queue_->shutdown();
}

// Takes ownership of the new queue, which must not be null because transfersChanged uses it at
// once. The old queue is shut down before the assignment destroys it.
void TQERNFileTransfererForm::setQueue(std::unique_ptr<TQERNFileTransferQueue> queue) {
  queue_->shutdown();
  queue_ = std::move(queue);
  transfersChanged();
}

// ---- The framework's operations -------------------------------------------------------------------------

void TQERNFileTransfererForm::becomeOnline() { queue_->resumeAll(); }
void TQERNFileTransfererForm::prepareDestroying() { releaseQERNFileTransfererFormInstance(this); }
void TQERNFileTransfererForm::saveTransfers() { queue_->saveQueue(); }
void TQERNFileTransfererForm::cancelTransfers() {}

bool TQERNFileTransfererForm::hasFileLocaly(const std::string& serverName, std::int64_t expectedSize) {
  return queue_->isStoredFileValid(serverName, expectedSize);
}

void TQERNFileTransfererForm::uploadFileFromThread(const std::string& recordServerId, const std::string& serverName,
                                                   const std::string& recordId, const std::string& recordTable,
                                                   const std::u16string& originalFileName) {
  queue_->queueUpload(recordServerId, serverName, recordId, recordTable, originalFileName);
}

void TQERNFileTransfererForm::Initialize(TQERNConnectorPool* pool, TQERNDatabaseOwner* database) {
  queue_->initialize(pool, database);
}

// ---- File-type icons ------------------------------------------------------------------------------------

void TQERNFileTransfererForm::addIconSet(const QIcon& base) {
  for (int overlay = 0; overlay <= kOverlays; ++overlay) icons_.push_back(withOverlay(base, overlay));
}

// Returns the position in icons_ for a file name and overlay, loading the type's set on first use.
// If ".pdf" is the first type found after the generic set, its set starts at 6, and overlay 2
// gives 6 + 2 = 8.
int TQERNFileTransfererForm::getImageIndex(const std::u16string& fileName, int overlay) {
  std::u16string extension = WideExtractFileExt2(fileName);
  // A suffix after the extension is dropped, so ".pdf (2)" is looked up as ".pdf".
  const std::size_t cut = extension.find(u" (");
  if (cut != std::u16string::npos) extension.resize(cut);
  // Only the letters A to Z are lowered, which lets ".PDF" and ".pdf" share one cache entry.
  for (char16_t& c : extension) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  int index = 0;
  if (const auto found = iconCache_.find(extension); found != iconCache_.end()) {
    index = found->second;
  } else if (!extension.empty() && extension != u".") {
    const QIcon icon = typeIcon(extension);
    if (!icon.isNull()) {
      // The start index must be taken before addIconSet appends the six icons.
      index = static_cast<int>(icons_.size());
      addIconSet(icon);
    }
    // A type without an icon is stored too, with index 0, so the lookup in the mime database is
    // not repeated for it.
    iconCache_[extension] = index;
  }
  // The clamp keeps the result inside the set; an overlay of 9 would otherwise reach into the next
  // type's icons.
  return index + std::clamp(overlay, 0, kOverlays);
}

QIcon TQERNFileTransfererForm::fileIcon(int index) const {
  return index >= 0 && index < static_cast<int>(icons_.size()) ? icons_[static_cast<std::size_t>(index)] : QIcon();
}

// ---- The view -------------------------------------------------------------------------------------------

TQERNFileTransferRequest* TQERNFileTransfererForm::selectedRequest() const {
  const QModelIndex current = list_->currentIndex();
  return current.isValid() ? model_->requestAt(current.row()) : nullptr;
}

QString TQERNFileTransfererForm::statusText(int panel) const {
  return panel >= 0 && panel < static_cast<int>(panels_.size()) ? panels_[static_cast<std::size_t>(panel)]->text()
                                                                 : QString();
}

// Rebuilds the view after requests were added, removed or changed state. The selected request is
// fetched before the reset clears the current index, then found again by its pointer, so the
// selection follows it to its new row. If it is no longer in the queue or lies beyond the last
// row, nothing is selected again.
void TQERNFileTransfererForm::transfersChanged() {
  TQERNFileTransferRequest* selected = selectedRequest();
  model_->reload();
  const int row = queue_->indexOf(selected);
  if (row >= 0 && row < model_->rowCount()) list_->setCurrentIndex(model_->index(row));
  const bool any = model_->rowCount() > 0;
  list_->setVisible(any);
  emptyLabel_->setVisible(!any);
  // The window closes itself from view once the list is empty.
  if (!any && isVisible()) hide();
  updateStatus();
  updateToolbar();
}

// The row count and toolbar are left alone here, so a change of the list or of a request's state
// needs transfersChanged instead.
void TQERNFileTransfererForm::progressChanged() {
  model_->repaint();
  updateStatus();
}

// Starting a running timer begins its interval of 5000 milliseconds anew, so repeated calls with
// true put off the next tick.
void TQERNFileTransfererForm::setTimerEnabled(bool on) {
  if (on) {
    timer_->start();
  } else {
    timer_->stop();
  }
}

void TQERNFileTransfererForm::updateStatus() {
  // Counts the whole queue, which can be more than the rows shown, since the model stops at
  // kMaxRows.
  const int transfers = static_cast<int>(queue_->requests().size());
  panels_[0]->setText(QStringLiteral("Transfers: %1").arg(transfers));
  panels_[1]->setText(qsAnsi(queue_->speedText()));
  panels_[2]->setText(QStringLiteral("Downloads: %1").arg(queue_->downloadCount()));
  panels_[3]->setText(QStringLiteral("Uploads: %1").arg(queue_->uploadCount()));
}

// At most one of Pause, Restore and Retry is visible. An error text brings up Restore whatever the
// state, a paused or failed request without one gets Retry, and other selected requests get Pause.
// Without a selection the three are hidden along with Cancel.
void TQERNFileTransfererForm::updateToolbar() {
  const TQERNFileTransferRequest* request = selectedRequest();
  const bool stopped = request != nullptr && (request->state == ftrsPaused || request->state == ftrsFailed);
  const bool hasError = request != nullptr && !request->errorText.empty();
  pause_->setVisible(request != nullptr && !stopped && !hasError);
  restore_->setVisible(hasError);
  retry_->setVisible(stopped && !hasError);
  cancel_->setVisible(request != nullptr);
  cancelAll_->setVisible(!queue_->requests().empty());
  restoreAll_->setVisible(true);
}

// Returns an empty path when the user cancels, so callers must check for it before writing.
fs::path TQERNFileTransfererForm::askSaveFileName(const std::u16string& proposedName) {
  TvdSaveDialog dialog;
  dialog.Filter = u"All Files|*.*";
  dialog.FileName = proposedName;
  dialog.DefaultExt = WideExtractFileExt2(proposedName);
  // The default extension is given without its dot: ".pdf" becomes "pdf".
  if (!dialog.DefaultExt.empty() && dialog.DefaultExt[0] == u'.') dialog.DefaultExt.erase(0, 1);
  dialog.Options = openOptions({ofOverwritePrompt, ofHideReadOnly, ofEnableSizing});
  if (!dialog.Execute(this)) return {};
  return fs::path(dialog.FileName);
}

void registerQERNFileTransfererForm() {
  setQERNFileTransfererFormClass([]() -> TQERNFileTransfererFormAbstract* {
    auto* window = new TQERNFileTransfererForm();
    // Closing then only hides the window, so the pointer registered below stays valid and the
    // queue lives on.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    setQERNFileTransfererFormInstance(window);
    return window;
  });
}

}  // namespace vd

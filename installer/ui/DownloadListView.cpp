#include "installer/ui/DownloadListView.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QProgressBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <limits>

#include "lib/common/tools.h"
#include "lib/controls/vdGraphicsTypes.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

constexpr int kEntryRole = Qt::UserRole + 1;
constexpr char kRequiredText[] = "(required)";
const QColor kMaroon(0x80, 0x00, 0x00);
const QColor kSilver(0xC0, 0xC0, 0xC0);

QString fromSystem(const std::string& text) { return QString::fromStdU16String(platform::toWide(text)); }

// Draws the rows from their entries: the required mark in maroon beside the module, the size in silver, the
// status in the entry's colour.
class TDownloadRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const auto* entry = reinterpret_cast<const TQERNVersionDownload*>(index.data(kEntryRole).value<quintptr>());
    if (entry == nullptr) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    const bool selected = (opt.state & QStyle::State_Selected) != 0;
    switch (index.column()) {
      case 0: {
        const QString name = fromSystem(entry->displayName());
        opt.text = name;
        if (!entry->required()) break;
        // The row's background without text, then the name, then the mark in its own colour.
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        painter->save();
        painter->setFont(opt.font);
        const QString shown = opt.fontMetrics.elidedText(name, Qt::ElideRight, text.width());
        painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, shown);
        const int used = opt.fontMetrics.horizontalAdvance(shown + QLatin1Char(' '));
        painter->setPen(selected ? opt.palette.color(QPalette::HighlightedText) : kMaroon);
        painter->drawText(text.adjusted(used, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          QString::fromLatin1(kRequiredText));
        painter->restore();
        return;
      }
      case 1:
        opt.text = TDownloadListView::sizeText(*entry);
        if (!selected) opt.palette.setColor(QPalette::Text, kSilver);
        break;
      default: {
        opt.text = TDownloadListView::statusText(*entry);
        const TColor color = TQERNVersionDownloader::getStatusColor(*entry);
        if (!selected && color != clNone) opt.palette.setColor(QPalette::Text, toQColor(color));
        break;
      }
    }
    const QWidget* widget = opt.widget;
    QStyle* style = widget != nullptr ? widget->style() : nullptr;
    if (style != nullptr) {
      style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    } else {
      QStyledItemDelegate::paint(painter, opt, index);
    }
  }
};

}  // namespace

TDownloadListView::TDownloadListView(QProgressBar* progressBar, QWidget* parent)
    : QTreeWidget(parent), progressBar_(progressBar) {
  setColumnCount(3);
  setHeaderLabels({QStringLiteral("Module"), QStringLiteral("Size"), QStringLiteral("Status")});
  header()->resizeSection(0, kModuleWidth);
  header()->resizeSection(1, kSizeWidth);
  header()->resizeSection(2, kStatusWidth);
  header()->setStretchLastSection(true);
  setRootIsDecorated(false);
  setAlternatingRowColors(true);  // the horizontal bands
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setItemDelegate(new TDownloadRowDelegate(this));
  if (progressBar_ != nullptr) progressBar_->hide();
}

TQERNVersionDownload* TDownloadListView::entryOf(const QTreeWidgetItem* row) {
  if (row == nullptr) return nullptr;
  return reinterpret_cast<TQERNVersionDownload*>(row->data(0, kEntryRole).value<quintptr>());
}

QString TDownloadListView::moduleText(const TQERNVersionDownload& item) {
  QString text = fromSystem(item.displayName());
  if (item.required()) text += QLatin1Char(' ') + QString::fromLatin1(kRequiredText);
  return text;
}

QString TDownloadListView::sizeText(const TQERNVersionDownload& item) {
  return item.packedSize() == 0 ? QString() : fromSystem(IntToKb(item.packedSize()));
}

QString TDownloadListView::statusText(const TQERNVersionDownload& item) {
  return fromSystem(TQERNVersionDownloader::getStatusText(item));
}

void TDownloadListView::refreshRow(QTreeWidgetItem* row) {
  const TQERNVersionDownload* entry = entryOf(row);
  if (entry == nullptr) return;
  // The texts are kept on the row too, for the hint, for accessibility and for the sorting of the view;
  // painting reads the entry itself.
  const QString status = statusText(*entry);
  const QSignalBlocker quiet(this);
  row->setText(0, moduleText(*entry));
  row->setText(1, sizeText(*entry));
  row->setText(2, status);
  for (int column = 0; column < 3; ++column) row->setToolTip(column, status);
}

void* TDownloadListView::addRow(TQERNVersionDownload& item) {
  auto* row = new QTreeWidgetItem();
  for (int column = 0; column < 3; ++column) {
    row->setData(column, kEntryRole, QVariant::fromValue(reinterpret_cast<quintptr>(&item)));
  }
  addTopLevelItem(row);
  refreshRow(row);
  return row;
}

void TDownloadListView::clearRows() { clear(); }

void TDownloadListView::setProgressVisible(bool visible) {
  if (progressBar_ == nullptr) return;
  if (visible) placeProgressBar();
  progressBar_->setVisible(visible);
  if (visible) progressBar_->raise();
}

void TDownloadListView::setProgress(std::int64_t maximum, std::int64_t position) {
  if (progressBar_ == nullptr) return;
  // The bar counts in int; large files are shown in proportion.
  int shift = 0;
  while ((maximum >> shift) > std::numeric_limits<int>::max()) ++shift;
  progressBar_->setRange(0, static_cast<int>(std::max<std::int64_t>(maximum, 0) >> shift));
  progressBar_->setValue(static_cast<int>(std::clamp<std::int64_t>(position, 0, maximum) >> shift));
  placeProgressBar();
}

void TDownloadListView::repaintProgress() {
  if (progressBar_ != nullptr) progressBar_->repaint();
}

QTreeWidgetItem* TDownloadListView::rowOf(const TQERNVersionDownload& item) const {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    if (entryOf(topLevelItem(i)) == &item) return topLevelItem(i);
  }
  return nullptr;
}

bool TDownloadListView::isRowWhollyVisible(const TQERNVersionDownload& item) {
  QTreeWidgetItem* row = rowOf(item);
  if (row == nullptr) return false;
  const QRect rect = visualItemRect(row);
  return rect.isValid() && viewport()->rect().contains(rect);
}

void TDownloadListView::invalidateRows() {
  for (int i = 0; i < topLevelItemCount(); ++i) refreshRow(topLevelItem(i));
  viewport()->update();
  placeProgressBar();
}

void TDownloadListView::placeProgressBar() {
  if (progressBar_ == nullptr) return;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = topLevelItem(i);
    const TQERNVersionDownload* entry = entryOf(row);
    if (entry == nullptr || !TQERNVersionDownloader::isDownloading(*entry)) continue;
    const QRect cell = visualRect(indexFromItem(row, 2));
    if (!cell.isValid()) return;
    // The cell in the coordinates of the bar's parent, one pixel wider so that the bar meets the border.
    QWidget* parent = progressBar_->parentWidget();
    const QPoint topLeft =
        parent != nullptr ? parent->mapFromGlobal(viewport()->mapToGlobal(cell.topLeft())) : cell.topLeft();
    progressBar_->setGeometry(QRect(topLeft, QSize(cell.width() + 1, cell.height())));
    return;
  }
}

void TDownloadListView::scrollContentsBy(int dx, int dy) {
  QTreeWidget::scrollContentsBy(dx, dy);
  placeProgressBar();
}

void TDownloadListView::resizeEvent(QResizeEvent* event) {
  QTreeWidget::resizeEvent(event);
  placeProgressBar();
}

}  // namespace vd

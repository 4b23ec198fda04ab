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

constexpr int kIndexRole = Qt::UserRole + 1;
constexpr char kRequiredText[] = "(required)";
const QColor kMaroon(0x80, 0x00, 0x00);
const QColor kSilver(0xC0, 0xC0, 0xC0);

QString fromSystem(const std::string& text) { return QString::fromStdU16String(platform::toWide(text)); }

// Draws the rows from the session's rows: the required mark in maroon beside the module, the size in silver,
// the status in the row's colour.
class TDownloadRowDelegate : public QStyledItemDelegate {
 public:
  explicit TDownloadRowDelegate(TDownloadListView* list) : QStyledItemDelegate(list), list_(list) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const TDownloadRow* entry = list_->rowData(list_->topLevelItem(index.row()));
    if (entry == nullptr) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    const bool selected = (opt.state & QStyle::State_Selected) != 0;
    switch (index.column()) {
      case 0: {
        const QString name = fromSystem(entry->displayName);
        opt.text = name;
        if (!entry->required) break;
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
        opt.text = fromSystem(entry->statusText);
        const TColor color = entry->statusColor;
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

 private:
  TDownloadListView* list_;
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

const TDownloadRow* TDownloadListView::rowData(const QTreeWidgetItem* row) const {
  if (row == nullptr) return nullptr;
  bool ok = false;
  const int index = row->data(0, kIndexRole).toInt(&ok);
  if (!ok || index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
  return &rows_[static_cast<size_t>(index)];
}

QString TDownloadListView::moduleText(const TDownloadRow& row) {
  QString text = fromSystem(row.displayName);
  if (row.required) text += QLatin1Char(' ') + QString::fromLatin1(kRequiredText);
  return text;
}

QString TDownloadListView::sizeText(const TDownloadRow& row) {
  return row.packedSize == 0 ? QString() : fromSystem(IntToKb(row.packedSize));
}

void TDownloadListView::refreshRow(QTreeWidgetItem* row) {
  const TDownloadRow* entry = rowData(row);
  if (entry == nullptr) return;
  // The texts are kept on the row too, for the hint, for accessibility and for the sorting of the view;
  // painting reads the session's row itself.
  const QString status = fromSystem(entry->statusText);
  const QSignalBlocker quiet(this);
  row->setText(0, moduleText(*entry));
  row->setText(1, sizeText(*entry));
  row->setText(2, status);
  for (int column = 0; column < 3; ++column) row->setToolTip(column, status);
}

void TDownloadListView::rowAdded(const TDownloadRow& row) {
  rows_.push_back(row);
  auto* item = new QTreeWidgetItem();
  for (int column = 0; column < 3; ++column) item->setData(column, kIndexRole, static_cast<int>(rows_.size() - 1));
  addTopLevelItem(item);
  refreshRow(item);
}

void TDownloadListView::rowsCleared() {
  clear();
  rows_.clear();
}

void TDownloadListView::rowsChanged(const std::vector<TDownloadRow>& rows) {
  // The session tells every row; rows it has not added (none, normally) are left out.
  for (size_t i = 0; i < rows_.size() && i < rows.size(); ++i) rows_[i] = rows[i];
  for (int i = 0; i < topLevelItemCount(); ++i) refreshRow(topLevelItem(i));
  viewport()->update();
  placeProgressBar();
}

void TDownloadListView::downloadProgress(bool shown, std::int64_t maximum, std::int64_t position) {
  if (progressBar_ == nullptr) return;
  // The bar counts in int; large files are shown in proportion.
  const std::int64_t top = std::max<std::int64_t>(maximum, 0);
  int shift = 0;
  while ((top >> shift) > std::numeric_limits<int>::max()) ++shift;
  progressBar_->setRange(0, static_cast<int>(top >> shift));
  progressBar_->setValue(static_cast<int>(std::clamp<std::int64_t>(position, 0, top) >> shift));
  // The bar shows while a row downloads and that row lies wholly in view.
  const int index = downloadingRow();
  const bool visible = shown && index >= 0 && isRowWhollyVisible(index);
  if (visible) placeProgressBar();
  progressBar_->setVisible(visible);
  if (visible) progressBar_->raise();
  progressBar_->repaint();
}

int TDownloadListView::downloadingRow() const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].state == TVersionDownloadState::downloading) return static_cast<int>(i);
  }
  return -1;
}

bool TDownloadListView::isRowWhollyVisible(int index) const {
  QTreeWidgetItem* row = topLevelItem(index);
  if (row == nullptr) return false;
  const QRect rect = visualItemRect(row);
  return rect.isValid() && viewport()->rect().contains(rect);
}

void TDownloadListView::placeProgressBar() {
  if (progressBar_ == nullptr) return;
  const int index = downloadingRow();
  if (index < 0) return;
  const QRect cell = visualRect(indexFromItem(topLevelItem(index), 2));
  if (!cell.isValid()) return;
  // The cell in the coordinates of the bar's parent, one pixel wider so that the bar meets the border.
  QWidget* parent = progressBar_->parentWidget();
  const QPoint topLeft =
      parent != nullptr ? parent->mapFromGlobal(viewport()->mapToGlobal(cell.topLeft())) : cell.topLeft();
  progressBar_->setGeometry(QRect(topLeft, QSize(cell.width() + 1, cell.height())));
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

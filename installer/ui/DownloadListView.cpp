/*
 * Shows the session's download rows as a three-column table and lays one shared progress bar over
 * the status cell of the row in progress. Session calls change the row model first and then the
 * remembered downloading row, whose index places the bar. The view asks the model for plain texts,
 * while the delegate reads the same rows through rowData to add the colours. Scrolling, resizing
 * and row changes only move the bar; downloadProgress decides whether it shows. Row pointers
 * handed out here point into the model's vector, so they hold only until rows are next added or
 * cleared.
 */
#include "installer/ui/DownloadListView.h"

#include <QAbstractTableModel>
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

// Holds no leading space: moduleText puts one before it, and the delegate leaves the width of one
// when it places the mark.
constexpr char kRequiredText[] = "(required)";
const QColor kMaroon(0x80, 0x00, 0x00);
const QColor kSilver(0xC0, 0xC0, 0xC0);

QString fromSystem(const std::string& text) { return QString::fromStdU16String(platform::toWide(text)); }

}  // namespace

// The session's rows as the view reads them: a row's texts are made when it is painted, never kept.
class TDownloadRowsModel : public QAbstractTableModel {
 public:
  explicit TDownloadRowsModel(QObject* parent) : QAbstractTableModel(parent) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 3; }
  QVariant data(const QModelIndex& index, int role) const override {
    // An invalid index has row -1, for which row() gives null, so it ends in the empty answer
    // below.
    const TDownloadRow* entry = row(index.row());
    if (entry == nullptr || !index.isValid()) return {};
    switch (role) {
      case Qt::DisplayRole:
        switch (index.column()) {
          case 0:
            return TDownloadListView::moduleText(*entry);
          case 1:
            return TDownloadListView::sizeText(*entry);
          default:
            return fromSystem(entry->statusText);
        }
      case Qt::ToolTipRole:
        // The hint of a row is its status.
        return fromSystem(entry->statusText);
      // Other roles stay empty, colours included: those are set by the delegate at painting time.
      default:
        return {};
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    static const char* const kTitles[] = {"Module", "Size", "Status"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 2) return {};
    return QString::fromLatin1(kTitles[section]);
  }

  // The pointer goes straight into rows_. change() overwrites the row behind it, while append()
  // and clear() can leave it dangling.
  const TDownloadRow* row(int index) const {
    return index >= 0 && index < static_cast<int>(rows_.size()) ? &rows_[static_cast<size_t>(index)] : nullptr;
  }
  void clear() {
    if (rows_.empty()) return;
    beginResetModel();
    rows_.clear();
    endResetModel();
  }
  void append(const std::vector<TDownloadRow>& rows) {
    // A model row is an int: rows past its range are not shown.
    const size_t room = static_cast<size_t>(std::numeric_limits<int>::max()) - rows_.size();
    // Capping the count keeps the int casts below in range.
    const size_t count = std::min(rows.size(), room);
    if (count == 0) return;
    const int first = static_cast<int>(rows_.size());
    // The last row is inclusive: with 5 rows held and 3 added, the range is 5 to 7. An empty batch
    // has no such range, hence the early return above. The view must be told before the vector
    // grows and again after it.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(count) - 1);
    rows_.insert(rows_.end(), rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(count));
    endInsertRows();
  }
  // False for an index the model does not hold.
  bool change(size_t index, const TDownloadRow& row) {
    if (index >= rows_.size()) return false;
    rows_[index] = row;
    const int at = static_cast<int>(index);
    // Naming just this row's three cells lets the view repaint them without laying the list out
    // again.
    emit dataChanged(this->index(at, 0), this->index(at, 2));
    return true;
  }

 private:
  std::vector<TDownloadRow> rows_;
};

namespace {

// Draws the rows from the session's rows: the required mark in maroon beside the module, the size in silver,
// the status in the row's colour.
class TDownloadRowDelegate : public QStyledItemDelegate {
 public:
  explicit TDownloadRowDelegate(TDownloadListView* list) : QStyledItemDelegate(list), list_(list) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const TDownloadRow* entry = list_->rowData(index.row());
    if (entry == nullptr) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    const bool selected = (opt.state & QStyle::State_Selected) != 0;
    switch (index.column()) {
      case 0: {
        const QString name = fromSystem(entry->displayName);
        // initStyleOption has filled in the model's text, which already ends in the mark for a
        // required row. The bare name replaces it so that the mark can be drawn apart, in its own
        // colour.
        opt.text = name;
        if (!entry->required) break;
        // The row's background without text, then the name, then the mark in its own colour.
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        // Asks the style where it would put the text, so that a name drawn by hand lines up with
        // the cells the style draws itself.
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        painter->save();
        painter->setFont(opt.font);
        const QString shown = opt.fontMetrics.elidedText(name, Qt::ElideRight, text.width());
        painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, shown);
        // The space is measured together with the name as shown. A name of 90 pixels and a space
        // of 4 put the mark 94 pixels right of the text's left edge.
        const int used = opt.fontMetrics.horizontalAdvance(shown + QLatin1Char(' '));
        painter->setPen(selected ? opt.palette.color(QPalette::HighlightedText) : kMaroon);
        painter->drawText(text.adjusted(used, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          QString::fromLatin1(kRequiredText));
        painter->restore();
        // The cell is complete here; going on to the shared drawing below would paint the item a
        // second time over these texts.
        return;
      }
      case 1:
        opt.text = TDownloadListView::sizeText(*entry);
        // A selected row keeps the selection's own text colour, which has to stand out from the
        // highlight.
        if (!selected) opt.palette.setColor(QPalette::Text, kSilver);
        break;
      default: {
        opt.text = fromSystem(entry->statusText);
        const TColor color = entry->statusColor;
        // clNone means that the row has no colour of its own, so the palette's normal text colour
        // stays.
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

// The model and the delegate get the list as their QObject parent, which deletes them with it. The
// bar stays with its owner; the QPointer turns null if the bar is destroyed first, which is why
// its users test it.
TDownloadListView::TDownloadListView(QProgressBar* progressBar, QWidget* parent)
    : QTreeView(parent), rows_(new TDownloadRowsModel(this)), progressBar_(progressBar) {
  // Must come before the widths: the header has no sections to resize until a model supplies the
  // columns.
  setModel(rows_);
  header()->resizeSection(0, kModuleWidth);
  header()->resizeSection(1, kSizeWidth);
  header()->resizeSection(2, kStatusWidth);
  header()->setStretchLastSection(true);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setAlternatingRowColors(true);  // the horizontal bands
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Lets the view take one row's height for all of them instead of measuring each, which matters
  // for very long lists.
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setItemDelegate(new TDownloadRowDelegate(this));
  if (progressBar_ != nullptr) progressBar_->hide();
}

int TDownloadListView::rowCount() const { return rows_->rowCount(); }

const TDownloadRow* TDownloadListView::rowData(int row) const { return rows_->row(row); }

QString TDownloadListView::moduleText(const TDownloadRow& row) {
  QString text = fromSystem(row.displayName);
  if (row.required) text += QLatin1Char(' ') + QString::fromLatin1(kRequiredText);
  return text;
}

QString TDownloadListView::sizeText(const TDownloadRow& row) {
  return row.packedSize == 0 ? QString() : fromSystem(IntToKb(row.packedSize));
}

void TDownloadListView::rowsAdded(const std::vector<TDownloadRow>& rows) {
  const int first = rows_->rowCount();
  rows_->append(rows);
  // Looks at the new rows only, and the bound is read from the model because append may take fewer
  // rows than it was given. If several are downloading, the last one wins.
  for (int i = first; i < rows_->rowCount(); ++i) {
    if (rows_->row(i)->state == TVersionDownloadState::downloading) downloadingRow_ = i;
  }
}

void TDownloadListView::rowsCleared() {
  rows_->clear();
  // The old index would otherwise point at whatever row is added in that place next.
  downloadingRow_ = -1;
}

void TDownloadListView::rowsChanged(const std::vector<TDownloadRowChange>& changes) {
  // Rows the session has not added (none, normally) are left out.
  for (const TDownloadRowChange& change : changes) {
    if (!rows_->change(change.index, change.row)) continue;
    const int index = static_cast<int>(change.index);
    if (change.row.state == TVersionDownloadState::downloading) {
      downloadingRow_ = index;
    } else if (downloadingRow_ == index) {
      downloadingRow_ = -1;
    }
  }
  placeProgressBar();
}

void TDownloadListView::downloadProgress(bool shown, std::int64_t maximum, std::int64_t position) {
  if (progressBar_ == nullptr) return;
  // The bar counts in int; large files are shown in proportion.
  const std::int64_t top = std::max<std::int64_t>(maximum, 0);
  // Halves the maximum until it fits an int. For 5,000,000,000 the shift becomes 2 and the top
  // 1,250,000,000; a position of 2,500,000,000 becomes 625,000,000, still half way.
  int shift = 0;
  while ((top >> shift) > std::numeric_limits<int>::max()) ++shift;
  // The range goes first because QProgressBar ignores a value outside its current range. A maximum
  // of 0 or less gives the range 0 to 0, which Qt shows as a busy indicator.
  progressBar_->setRange(0, static_cast<int>(top >> shift));
  // Clamping before the shift keeps a position past the maximum at the end of the bar and a
  // negative one at 0.
  progressBar_->setValue(static_cast<int>(std::clamp<std::int64_t>(position, 0, top) >> shift));
  // The bar shows while a row downloads and that row lies wholly in view.
  const bool visible = shown && downloadingRow_ >= 0 && isRowWhollyVisible(downloadingRow_);
  // Placed before it is shown, so that the bar does not appear for a moment at its former place.
  if (visible) placeProgressBar();
  progressBar_->setVisible(visible);
  if (visible) progressBar_->raise();
  // Paints at once instead of waiting for the event loop to come round.
  progressBar_->repaint();
}

// Joins the first and the last cell into one rectangle and asks whether the viewport contains it.
// A row 20 pixels high starting at 190 in a viewport 200 high is cut off, so the answer is false;
// so it is when the columns reach past the right edge.
bool TDownloadListView::isRowWhollyVisible(int index) const {
  if (index < 0 || index >= rows_->rowCount()) return false;
  const QRect first = visualRect(rows_->index(index, 0));
  const QRect last = visualRect(rows_->index(index, rows_->columnCount() - 1));
  const QRect rect = first.united(last);
  return first.isValid() && last.isValid() && viewport()->rect().contains(rect);
}

void TDownloadListView::placeProgressBar() {
  if (progressBar_ == nullptr || downloadingRow_ < 0) return;
  // visualRect answers in viewport coordinates, which is why the mapping below starts from the
  // viewport and not from the list.
  const QRect cell = visualRect(rows_->index(downloadingRow_, 2));
  if (!cell.isValid()) return;
  // The cell in the coordinates of the bar's parent, one pixel wider so that the bar meets the border.
  QWidget* parent = progressBar_->parentWidget();
  const QPoint topLeft =
      parent != nullptr ? parent->mapFromGlobal(viewport()->mapToGlobal(cell.topLeft())) : cell.topLeft();
  progressBar_->setGeometry(QRect(topLeft, QSize(cell.width() + 1, cell.height())));
}

// The bar is no part of the viewport's contents, so scrolling does not carry it along; it is
// placed again once the base class has scrolled.
void TDownloadListView::scrollContentsBy(int dx, int dy) {
  QTreeView::scrollContentsBy(dx, dy);
  placeProgressBar();
}

void TDownloadListView::resizeEvent(QResizeEvent* event) {
  QTreeView::resizeEvent(event);
  placeProgressBar();
}

}  // namespace vd

/*
 * Paints and operates a grid of equal cells with one selected cell and a vertical scroll bar.
 * Setters of counts, sizes and border end in relayout, which fits the widget to its cells or
 * leaves the cells to share the widget's size, depending on the bounds type. Painting and mouse
 * hits both take their geometry from CellRect, so they agree. Mouse and keyboard change the
 * selection through SelectCell, while wheel and scroll bar go through ScrollTo. The flags
 * layingOut_ and syncingScrollBar_ stop the grid from reacting to its own resizing and scroll bar
 * updates.
 */
#include "lib/richmemo/dialogs/vdRVGrids.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <qdrawutil.h>

#include <algorithm>

namespace vd {

namespace {

// Counts must be at least 1 because the cell size calculations divide by them. The setters call
// this before they store anything, so a rejected value leaves the grid unchanged.
void checkCount(int value, const char* what) {
  if (value < 1) throw EAssertionFailed(std::string("Incorrect ") + what + " value " + std::to_string(value));
}

}  // namespace

TvdRVCustomGrid::TvdRVCustomGrid(QWidget* parent) : QWidget(parent) {
  // Must exist before the first relayout, which positions it.
  scrollBar_ = new QScrollBar(Qt::Vertical, this);
  scrollBar_->hide();
  connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) { scrolled(value); });
  setFocusPolicy(Qt::StrongFocus);
  // Tells Qt not to erase the background first; paintEvent therefore has to fill the whole widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(100, 100);
  InitDefaults();
  relayout();
}

TvdRVCustomGrid::~TvdRVCustomGrid() = default;

void TvdRVCustomGrid::InitDefaults() {
  color_ = clWindow;
  borderStyle_ = bsSingle;
  col_ = row_ = topRow_ = 0;
  rowCount_ = colCount_ = rowsVisible_ = 10;
  defaultColWidth_ = defaultRowHeight_ = 16;
  gridLineWidth_ = 1;
  gridLineColor_ = clScrollBar;
  boundsType_ = bbtByCellBounds;
}

void TvdRVCustomGrid::SetColCount(int value) {
  checkCount(value, "ColCount");
  if (value == colCount_) return;
  colCount_ = value;
  // A cleared selection (-1) passes through the minimum unchanged. OnSelectCell is not called when
  // the selection is moved here.
  col_ = std::min(col_, colCount_ - 1);
  relayout();
}

void TvdRVCustomGrid::SetRowCount(int value) {
  checkCount(value, "RowCount");
  rowCount_ = value;
  row_ = std::min(row_, rowCount_ - 1);
  // Returning to the top keeps topRow_ within the new scroll range. This also happens when the
  // count is set to its present value.
  topRow_ = 0;
  relayout();
}

void TvdRVCustomGrid::SetRowsVisible(int value) {
  checkCount(value, "RowsVisible");
  rowsVisible_ = value;
  topRow_ = 0;
  relayout();
}

void TvdRVCustomGrid::SetDefaultColWidth(int value) {
  defaultColWidth_ = std::max(1, value);
  relayout();
}

void TvdRVCustomGrid::SetDefaultRowHeight(int value) {
  defaultRowHeight_ = std::max(1, value);
  relayout();
}

void TvdRVCustomGrid::SetGridLineWidth(int value) {
  gridLineWidth_ = std::max(0, value);
  relayout();
}

void TvdRVCustomGrid::SetGridLineColor(TColor value) {
  gridLineColor_ = value;
  update();
}

void TvdRVCustomGrid::SetBorderStyle(TvdRVGridBorderStyle value) {
  if (value == borderStyle_) return;
  borderStyle_ = value;
  relayout();
}

void TvdRVCustomGrid::SetBoundsType(TvdRVGridBoundsType value) {
  if (value == boundsType_) return;
  boundsType_ = value;
  relayout();
}

void TvdRVCustomGrid::SetColor(TColor value) {
  color_ = value;
  update();
}

int TvdRVCustomGrid::frameWidth() const { return borderStyle_ == bsSingle ? 2 : 0; }

bool TvdRVCustomGrid::HasScrollBar() const { return rowsVisible_ < rowCount_; }

// Worked out from the current size on each call, without the frame and the bar; the size is never
// negative, even for a tiny widget.
QRect TvdRVCustomGrid::ClientRect() const {
  const int frame = frameWidth();
  const int bar = HasScrollBar() ? scrollBar_->sizeHint().width() : 0;
  return QRect(frame, frame, std::max(0, width() - 2 * frame - bar), std::max(0, height() - 2 * frame));
}

// In cell bounds mode the widget's size follows from the cells, so a size set from outside is
// replaced; otherwise the size stays and the cells adapt. The flag is needed because resize can
// deliver resizeEvent at once, which would enter here again.
void TvdRVCustomGrid::relayout() {
  if (layingOut_) return;
  layingOut_ = true;
  const int frame = frameWidth();
  const int bar = HasScrollBar() ? scrollBar_->sizeHint().width() : 0;
  if (boundsType_ == bbtByCellBounds) {
    // No line follows the last column, hence the subtraction. The defaults give (16 + 1) * 10 - 1
    // = 169, and 173 with the frame on both sides.
    const int clientWidth = (defaultColWidth_ + gridLineWidth_) * colCount_ - gridLineWidth_;
    const int clientHeight = (defaultRowHeight_ + gridLineWidth_) * rowsVisible_ - gridLineWidth_;
    resize(clientWidth + 2 * frame + bar, clientHeight + 2 * frame);
  }
  const QRect client = ClientRect();
  scrollBar_->setGeometry(width() - frame - bar, frame, bar, client.height());
  layingOut_ = false;
  updateScrollBar();
  update();
}

void TvdRVCustomGrid::updateScrollBar() {
  // setRange and setValue can both emit valueChanged. Without the flag, a value clamped to the new
  // range would come back through scrolled and move topRow_.
  syncingScrollBar_ = true;
  if (HasScrollBar()) {
    // The largest value is the top row that shows the last row at the bottom: 25 rows with 10
    // visible give 15.
    scrollBar_->setRange(0, rowCount_ - rowsVisible_);
    scrollBar_->setPageStep(rowsVisible_);
    scrollBar_->setSingleStep(1);
    scrollBar_->setValue(topRow_);
    scrollBar_->show();
  } else {
    scrollBar_->hide();
  }
  syncingScrollBar_ = false;
}

// The cells' share of the client area, from its size now (a hidden control is resized without events).
int64_t TvdRVCustomGrid::ColWidthThousandths() const {
  // Thousandths keep the fraction that whole pixels would lose. A client width of 100 with 3
  // columns and 1-pixel lines gives (100 - 2) * 1000 / 3 = 32666.
  return std::max<int64_t>(0, int64_t{ClientRect().width() - (colCount_ - 1) * gridLineWidth_} * 1000 / colCount_);
}

int64_t TvdRVCustomGrid::RowHeightThousandths() const {
  return std::max<int64_t>(0,
                           int64_t{ClientRect().height() - (rowsVisible_ - 1) * gridLineWidth_} * 1000 / rowsVisible_);
}

// Multiplies before dividing, so rounding does not add up from column to column. With 32666
// thousandths and 1-pixel lines the columns start at 0, 33 and 67, making cells 32 or 33 pixels
// wide.
int TvdRVCustomGrid::ColLeft(int col) const {
  if (boundsType_ == bbtByGridBounds)
    return static_cast<int>(int64_t{col} * (int64_t{1000} * gridLineWidth_ + ColWidthThousandths()) / 1000);
  return col * (defaultColWidth_ + gridLineWidth_);
}

// Relative to the first visible row, so rows above it get negative positions.
int TvdRVCustomGrid::RowTop(int row) const {
  const int64_t r = row - topRow_;
  if (boundsType_ == bbtByGridBounds)
    return static_cast<int>(r * (int64_t{1000} * gridLineWidth_ + RowHeightThousandths()) / 1000);
  return static_cast<int>(r * (defaultRowHeight_ + gridLineWidth_));
}

QRect TvdRVCustomGrid::CellRect(int col, int row) const {
  const QPoint origin = ClientRect().topLeft();
  const int left = ColLeft(col), top = RowTop(row);
  // The far edges come from the next cell's start, so the gap between neighbours is exactly one
  // line wide despite the rounding.
  const int right = ColLeft(col + 1) - gridLineWidth_, bottom = RowTop(row + 1) - gridLineWidth_;
  return QRect(origin.x() + left, origin.y() + top, std::max(0, right - left), std::max(0, bottom - top));
}

// Looks at visible rows only. Each cell is extended over the line after it, so a click on a line
// hits the cell to its left or above. On false, col and row are left untouched.
bool TvdRVCustomGrid::CellAt(const QPoint& point, int& col, int& row) const {
  const QRect client = ClientRect();
  if (!client.contains(point)) return false;
  for (int c = 0; c < colCount_; ++c)
    for (int r = topRow_; r < std::min(rowCount_, topRow_ + rowsVisible_); ++r)
      if (CellRect(c, r).adjusted(0, 0, gridLineWidth_, gridLineWidth_).contains(point)) {
        col = c;
        row = r;
        return true;
      }
  return false;
}

// Each coordinate is judged alone: an invalid one keeps its old value while the other is still
// taken, and OnSelectCell is called even when the answer is false.
bool TvdRVCustomGrid::SelectCell(int col, int row) {
  const bool colValid = col >= 0 && col < colCount_;
  const bool rowValid = row >= 0 && row < rowCount_;
  if (colValid) col_ = col;
  if (rowValid) row_ = row;
  if (row_ >= 0) {
    // Scrolls just far enough to show the row: with 10 rows visible from row 0, selecting row 12
    // makes row 3 the top.
    if (row_ < topRow_)
      topRow_ = row_;
    else if (row_ >= topRow_ + rowsVisible_)
      topRow_ = std::max(0, row_ - rowsVisible_ + 1);
  }
  updateScrollBar();
  update();
  DoSelectCell();
  return rowValid && colValid;
}

void TvdRVCustomGrid::ClearSelection() {
  // No cell has index -1, so none is painted as selected.
  col_ = row_ = -1;
  update();
}

void TvdRVCustomGrid::DoSelectCell() {
  if (OnSelectCell) OnSelectCell(*this);
}

void TvdRVCustomGrid::ScrollTo(int row) {
  const int top = std::clamp(row, 0, std::max(0, rowCount_ - rowsVisible_));
  // Ends here when nothing moves, so TopLeftChanged follows real scrolling only.
  if (top == topRow_) return;
  topRow_ = top;
  updateScrollBar();
  TopLeftChanged();
  update();
}

void TvdRVCustomGrid::scrolled(int value) {
  if (syncingScrollBar_) return;
  ScrollTo(value);
}

// Pulls the selected row along into the visible range: with row 2 selected, scrolling the top to 5
// selects row 5. OnSelectCell is not called for this, and a cleared selection stays cleared.
void TvdRVCustomGrid::TopLeftChanged() {
  if (row_ >= 0) {
    if (row_ < topRow_)
      row_ = topRow_;
    else if (row_ >= topRow_ + rowsVisible_)
      row_ = std::min(rowCount_ - 1, topRow_ + rowsVisible_ - 1);
  }
  if (OnTopLeftChanged) OnTopLeftChanged(*this);
}

void TvdRVCustomGrid::paintEvent(QPaintEvent*) {
  QPainter canvas(this);
  canvas.setFont(font());
  canvas.fillRect(rect(), toQColor(color_));
  if (borderStyle_ == bsSingle) qDrawShadePanel(&canvas, rect(), palette(), true, frameWidth());
  const QRect client = ClientRect();
  // Keeps cells and lines from painting over the frame.
  canvas.setClipRect(client);
  if (gridLineWidth_ > 0) DrawGridLines(canvas);
  const int lastRow = std::min(rowCount_, topRow_ + rowsVisible_);
  for (int c = 0; c < colCount_; ++c)
    for (int r = topRow_; r < lastRow; ++r) DrawCell(canvas, c, r, CellRect(c, r), c == col_ && r == row_);
}

void TvdRVCustomGrid::DrawGridLines(QPainter& canvas) {
  const QRect client = ClientRect();
  const QColor color = toQColor(gridLineColor_);
  // Each line fills the gap that ends the cell before it.
  for (int c = 1; c < colCount_; ++c)
    canvas.fillRect(client.left() + ColLeft(c) - gridLineWidth_, client.top(), gridLineWidth_, client.height(), color);
  // Runs to rowsVisible_, so lines are also drawn across the empty space when there are fewer
  // rows.
  for (int r = topRow_ + 1; r < topRow_ + rowsVisible_; ++r)
    canvas.fillRect(client.left(), client.top() + RowTop(r) - gridLineWidth_, client.width(), gridLineWidth_, color);
}

void TvdRVCustomGrid::DrawCell(QPainter& canvas, int col, int row, const QRect& rect, bool selected) {
  // Saving and restoring keeps pen, font or clip changes made by the handler out of the next cell.
  canvas.save();
  canvas.fillRect(rect, selected ? toQColor(clHighlight) : toQColor(color_));
  canvas.setPen(selected ? toQColor(clHighlightText) : palette().color(QPalette::Text));
  if (OnDrawCell) OnDrawCell(*this, canvas, col, row, rect, selected);
  canvas.restore();
}

void TvdRVCustomGrid::resizeEvent(QResizeEvent*) {
  if (!layingOut_) relayout();
}

void TvdRVCustomGrid::selectAt(const QPoint& point) {
  int col = 0, row = 0;
  if (!CellAt(point, col, row)) return;
  // Dragging within one cell would otherwise call OnSelectCell for every mouse move.
  if (col == col_ && row == row_) return;
  SelectCell(col, row);
}

void TvdRVCustomGrid::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  selectAt(event->position().toPoint());
}

void TvdRVCustomGrid::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) selectAt(event->position().toPoint());
}

void TvdRVCustomGrid::keyPressEvent(QKeyEvent* event) {
  // A cleared selection counts as the first cell, so Right then selects column 1 of row 0.
  const int col = std::max(col_, 0), row = std::max(row_, 0);
  // The keypad flag is masked out so that Ctrl with keypad Home or End works too; Ctrl together
  // with Shift does not count.
  const bool ctrlAlone = (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
  switch (event->key()) {
    // Page Up and Page Down go to the first and last row, not one page further.
    case Qt::Key_PageUp:
      SelectCell(col, 0);
      break;
    case Qt::Key_PageDown:
      SelectCell(col, rowCount_ - 1);
      break;
    case Qt::Key_End:
      SelectCell(colCount_ - 1, ctrlAlone ? rowCount_ - 1 : row);
      break;
    case Qt::Key_Home:
      SelectCell(0, ctrlAlone ? 0 : row);
      break;
    case Qt::Key_Left:
      SelectCell(col - 1, row);
      break;
    case Qt::Key_Right:
      SelectCell(col + 1, row);
      break;
    case Qt::Key_Up:
      SelectCell(col, row - 1);
      break;
    case Qt::Key_Down:
      SelectCell(col, row + 1);
      break;
    default:
      update();
      return QWidget::keyPressEvent(event);
  }
  event->accept();
}

void TvdRVCustomGrid::wheelEvent(QWheelEvent* event) {
  const int steps = event->angleDelta().y();
  // One row per event, whatever the size of the turn; ScrollTo clamps the result at both ends.
  if (steps != 0) ScrollTo(topRow_ + (steps > 0 ? -1 : 1));
  event->accept();
}

bool TvdRVCustomGrid::event(QEvent* event) {
  // The arrow keys and Home/End belong to the grid, not to the dialog's focus chain.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_Up:
      case Qt::Key_Down:
        // Accepting the override makes Qt deliver the key as an ordinary key press, which then
        // reaches keyPressEvent.
        event->accept();
        return true;
      default:
        break;
    }
  }
  return QWidget::event(event);
}

}  // namespace vd

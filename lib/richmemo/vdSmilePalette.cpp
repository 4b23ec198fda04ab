/*
 * Draws a list's pictures in a grid and plays the frames of the one under the mouse. Mouse moves
 * and leaving the widget both go through setHot, which resets the frame and arms the timer; each
 * timeout advances the frame and arms it again with the new frame's delay. The item count is read
 * once, in the constructor, so pictures added later do not appear. The list is borrowed and must
 * outlive the widget.
 */
#include "lib/richmemo/vdSmilePalette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>

#include "lib/richmemo/vdSmileList.h"

namespace vd {

TvdTBXImgPalette::TvdTBXImgPalette(QWidget* owner, const TGifImageList* list) : QWidget(owner), list_(list) {
  count_ = list ? list->GetCount() : 0;
  // At least one column, since rows and cells divide by it: 10 pictures give 3 columns and 4 rows,
  // none gives 1 and 0.
  columns_ = std::max(1, static_cast<int>(std::lround(std::sqrt(static_cast<double>(count_)))));
  rows_ = (count_ + columns_ - 1) / columns_;
  const int width = list ? list->Width() : 21;
  const int height = list ? list->Height() : 21;
  cell_ = QSize(width + 2 * kCellMargin, height + 2 * kCellMargin);
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] {
    AdvanceFrame();
    scheduleFrame();
  });
  setMouseTracking(true);
  setFixedSize(sizeHint());
}

QSize TvdTBXImgPalette::sizeHint() const { return QSize(columns_ * cell_.width(), rows_ * cell_.height()); }

QRect TvdTBXImgPalette::CellRect(int index) const {
  if (index < 0 || index >= count_) return {};
  return QRect(QPoint((index % columns_) * cell_.width(), (index / columns_) * cell_.height()), cell_);
}

int TvdTBXImgPalette::CellAt(const QPoint& point) const {
  // Checked before dividing, because -5 / 29 truncates to 0 and would hit the first column.
  if (point.x() < 0 || point.y() < 0 || cell_.isEmpty()) return -1;
  const int column = point.x() / cell_.width();
  const int row = point.y() / cell_.height();
  // Without this, a point right of the last column would count as the next row's first cell.
  if (column >= columns_) return -1;
  const int index = row * columns_ + column;
  return index < count_ ? index : -1;
}

void TvdTBXImgPalette::AdvanceFrame() {
  if (!list_ || hot_ < 0) return;
  const int frames = list_->FrameCount(hot_);
  frame_ = frames > 0 ? (frame_ + 1) % frames : 0;
  update(CellRect(hot_));
}

void TvdTBXImgPalette::scheduleFrame() {
  if (!list_ || hot_ < 0 || list_->FrameCount(hot_) < 2) return;
  timer_->start(list_->FrameDelay(hot_, frame_));
}

void TvdTBXImgPalette::setHot(int index) {
  // Moves within one cell must not restart its animation.
  if (index == hot_) return;
  const int old = hot_;
  hot_ = index;
  frame_ = 0;
  // A timeout still pending for the old cell would otherwise advance the new one.
  timer_->stop();
  update(CellRect(old));
  update(CellRect(hot_));
  scheduleFrame();
  if (hot_ >= 0 && OnCellHover) OnCellHover(hot_);
}

void TvdTBXImgPalette::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  for (int i = 0; i < count_; ++i) {
    const QRect cell = CellRect(i);
    if (i == hot_) painter.fillRect(cell.adjusted(1, 1, -1, -1), palette().highlight().color().lighter(170));
    painter.setPen(i == hot_ ? palette().highlight().color() : palette().mid().color());
    // One pixel smaller, since a one-pixel outline reaches past the rectangle's right and bottom.
    painter.drawRect(cell.adjusted(0, 0, -1, -1));
    const QImage picture = i == hot_ ? list_->Frame(i, frame_) : list_->FirstFrame(i);
    if (!picture.isNull()) painter.drawImage(cell.topLeft() + QPoint(kCellMargin, kCellMargin), picture);
  }
}

void TvdTBXImgPalette::mouseMoveEvent(QMouseEvent* event) { setHot(CellAt(event->position().toPoint())); }

void TvdTBXImgPalette::mouseReleaseEvent(QMouseEvent* event) {
  const int index = CellAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton && index >= 0 && OnCellClick) OnCellClick(index);
}

void TvdTBXImgPalette::leaveEvent(QEvent*) { setHot(-1); }

}  // namespace vd

// TvdTBXImgPalette: the smiley picker of the memo's toolbar. A grid of the smiley list's pictures, about as
// many columns as rows (the square root of the count, rounded), each cell a picture plus a margin wide and
// high, framed on the window's background. The smiley under the mouse animates through its frames at the
// list's frame delays; hovering and clicking a cell report the smiley's index.
//
//   auto* palette = new TvdTBXImgPalette(menu, smileList());
//   palette->OnCellClick = [&](int index) { insertSmiley(index); };
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>

class QTimer;

namespace vd {

class TGifImageList;

class TvdTBXImgPalette : public QWidget {
  Q_OBJECT

 public:
  // The margin around each picture, in pixels.
  static constexpr int kCellMargin = 4;

  TvdTBXImgPalette(QWidget* owner, const TGifImageList* list);

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  QSize CellSize() const { return cell_; }
  // The cell of a smiley (empty for an index outside the list); the smiley under a point (-1 for none).
  QRect CellRect(int index) const;
  int CellAt(const QPoint& point) const;
  // The smiley under the mouse (-1 for none) and the frame it shows.
  int HotCell() const { return hot_; }
  int HotFrame() const { return frame_; }
  // Moves the animation of the hot smiley to its next frame (after the last, the first again); the timer
  // calls it after each frame's delay.
  void AdvanceFrame();

  std::function<void(int index)> OnCellHover;
  std::function<void(int index)> OnCellClick;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void setHot(int index);
  void scheduleFrame();

  const TGifImageList* list_;
  int count_ = 0;
  int columns_ = 1;
  int rows_ = 0;
  QSize cell_;
  int hot_ = -1;
  int frame_ = 0;
  QTimer* timer_ = nullptr;
};

}  // namespace vd

// A small owner-drawn grid: fixed-size cells (the control sizes itself to them) or cells that share the
// client area, a vertical scroll bar when more rows exist than are visible, selection by keys and mouse, and
// a drawing event per cell. The bullet character dialog shows its characters on it.
//
//   auto* grid = new TvdRVGrid(parent);
//   grid->SetColCount(20); grid->SetRowCount(10); grid->SetRowsVisible(10);
//   grid->OnDrawCell = [](TvdRVCustomGrid&, QPainter& p, int col, int row, const QRect& r, bool selected) {...};
//   grid->OnSelectCell = [](TvdRVCustomGrid& g) { ... g.Col(), g.Row() ... };
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

#include "lib/common/vdExceptions.h"
#include "lib/controls/vdGraphicsTypes.h"

class QScrollBar;

namespace vd {

// A broken precondition of a property ("Incorrect ColCount value 0").
VD_DECLARE_EXCEPTION(EAssertionFailed, Exception);

enum TvdRVGridBorderStyle : uint8_t { bsNone, bsSingle };
// bbtByCellBounds: the control takes the size of its cells; bbtByGridBounds: the cells share the client area.
enum TvdRVGridBoundsType : uint8_t { bbtByCellBounds, bbtByGridBounds };

class TvdRVCustomGrid;
using TvdRVDrawCellEvent =
    std::function<void(TvdRVCustomGrid& sender, QPainter& canvas, int col, int row, const QRect& rect, bool selected)>;
using TvdRVGridEvent = std::function<void(TvdRVCustomGrid& sender)>;

class TvdRVCustomGrid : public QWidget {
  Q_OBJECT

 public:
  explicit TvdRVCustomGrid(QWidget* parent = nullptr);
  ~TvdRVCustomGrid() override;

  int ColCount() const { return colCount_; }
  int RowCount() const { return rowCount_; }
  int RowsVisible() const { return rowsVisible_; }
  int DefaultColWidth() const { return defaultColWidth_; }
  int DefaultRowHeight() const { return defaultRowHeight_; }
  int GridLineWidth() const { return gridLineWidth_; }
  TColor GridLineColor() const { return gridLineColor_; }
  TvdRVGridBorderStyle BorderStyle() const { return borderStyle_; }
  TvdRVGridBoundsType BoundsType() const { return boundsType_; }
  TColor Color() const { return color_; }

  // Each raises EAssertionFailed ("Incorrect ColCount value %d", ...) below 1.
  void SetColCount(int value);
  void SetRowCount(int value);    // the top row goes back to 0
  void SetRowsVisible(int value);  // the top row goes back to 0
  void SetDefaultColWidth(int value);
  void SetDefaultRowHeight(int value);
  void SetGridLineWidth(int value);
  void SetGridLineColor(TColor value);
  void SetBorderStyle(TvdRVGridBorderStyle value);
  void SetBoundsType(TvdRVGridBoundsType value);
  void SetColor(TColor value);

  // The selected cell and the first visible row.
  int Col() const { return col_; }
  int Row() const { return row_; }
  int TopRow() const { return topRow_; }
  // Column width and row height in thousandths of a pixel (cells sharing the client area).
  int64_t ColWidthThousandths() const;
  int64_t RowHeightThousandths() const;

  // The area the cells are drawn in: the control without its border and scroll bar.
  QRect ClientRect() const;
  bool HasScrollBar() const;
  QScrollBar* ScrollBar() const { return scrollBar_; }

  // Pixel positions inside the client area; a row above the top row gives a negative top.
  int ColLeft(int col) const;
  virtual int RowTop(int row) const;
  QRect CellRect(int col, int row) const;
  // The cell under a point of the client area; false when no cell is there.
  bool CellAt(const QPoint& point, int& col, int& row) const;

  // Selects the cell: a valid column and a valid row are taken; true only when both were valid. The view
  // scrolls to show the row; OnSelectCell fires in every case.
  virtual bool SelectCell(int col, int row);
  // No cell selected: Col and Row answer -1 until a cell is selected again.
  void ClearSelection();

  // Scrolls so that `row` is the top row (kept within 0 .. RowCount - RowsVisible); keeps the selection visible.
  void ScrollTo(int row);

  TvdRVDrawCellEvent OnDrawCell;
  TvdRVGridEvent OnSelectCell;
  TvdRVGridEvent OnTopLeftChanged;

 protected:
  virtual void InitDefaults();
  virtual void DrawGridLines(QPainter& canvas);
  virtual void DrawCell(QPainter& canvas, int col, int row, const QRect& rect, bool selected);
  virtual void DoSelectCell();
  virtual void TopLeftChanged();

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void relayout();
  void updateScrollBar();
  int frameWidth() const;
  void selectAt(const QPoint& widgetPoint);
  void scrolled(int value);

  int colCount_ = 10;
  int rowCount_ = 10;
  int rowsVisible_ = 10;
  int defaultColWidth_ = 16;
  int defaultRowHeight_ = 16;
  int gridLineWidth_ = 1;
  TColor gridLineColor_ = clScrollBar;
  TvdRVGridBorderStyle borderStyle_ = bsSingle;
  TvdRVGridBoundsType boundsType_ = bbtByCellBounds;
  TColor color_ = clWindow;
  int col_ = 0;
  int row_ = 0;
  int topRow_ = 0;
  QScrollBar* scrollBar_ = nullptr;
  bool layingOut_ = false;
  bool syncingScrollBar_ = false;
};

// The grid as forms place it.
class TvdRVGrid : public TvdRVCustomGrid {
  Q_OBJECT

 public:
  explicit TvdRVGrid(QWidget* parent = nullptr) : TvdRVCustomGrid(parent) {}
};

}  // namespace vd

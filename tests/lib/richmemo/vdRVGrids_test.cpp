// The owner-drawn grid: geometry of both bounds types, selection by keys, mouse and code, scrolling over a
// larger row count, and the property checks.
#include "lib/richmemo/dialogs/vdRVGrids.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>

#include <memory>

#include "tests/lib/richmemo/MemoTestSupport.h"

namespace vd {
namespace {

// The caller owns the window. It must be shown because Qt reports a child such as the scroll bar
// as visible only when its parents are, and it is activated and focused before a test sends it
// input.
std::unique_ptr<TvdRVGrid> shownGrid(int cols, int rows, int visible) {
  auto grid = std::make_unique<TvdRVGrid>();
  grid->SetColCount(cols);
  grid->SetRowCount(rows);
  grid->SetRowsVisible(visible);
  grid->show();
  QApplication::setActiveWindow(grid.get());
  grid->setFocus();
  test::settle();
  return grid;
}

TEST(vdRVGrid, DefaultsSizeTheControlToItsCells) {
  TvdRVGrid grid;
  EXPECT_EQ(grid.ColCount(), 10);
  EXPECT_EQ(grid.RowCount(), 10);
  EXPECT_EQ(grid.RowsVisible(), 10);
  EXPECT_EQ(grid.DefaultColWidth(), 16);
  EXPECT_EQ(grid.GridLineWidth(), 1);
  EXPECT_EQ(grid.BorderStyle(), bsSingle);
  EXPECT_EQ(grid.BoundsType(), bbtByCellBounds);
  EXPECT_FALSE(grid.HasScrollBar());
  // Ten cells of 16 with nine lines between them.
  EXPECT_EQ(grid.ClientRect().size(), QSize(169, 169));
  // A column starts after the cells and lines before it: 3 * (16 + 1) = 51, and likewise 2 * 17 =
  // 34 for the row.
  EXPECT_EQ(grid.ColLeft(3), 51);
  EXPECT_EQ(grid.RowTop(2), 34);
  // ColLeft and RowTop count from the client area, while CellRect includes that area's origin, so
  // the origin is subtracted before comparing.
  const QRect cell = grid.CellRect(3, 2);
  EXPECT_EQ(cell.size(), QSize(16, 16));
  EXPECT_EQ(cell.topLeft() - grid.ClientRect().topLeft(), QPoint(51, 34));
}

TEST(vdRVGrid, GridBoundsShareTheClientArea) {
  TvdRVGrid grid;
  // Without a border the whole widget is client area, so the size set below is exactly what the
  // cells and lines share.
  grid.SetBorderStyle(bsNone);
  grid.SetBoundsType(bbtByGridBounds);
  grid.SetColCount(3);
  grid.SetRowsVisible(2);
  grid.SetRowCount(2);
  grid.resize(101, 51);
  // (101 - 2 lines) / 3 columns = 33 pixels; (51 - 1 line) / 2 rows = 25.
  EXPECT_EQ(grid.ColWidthThousandths(), 33000);
  EXPECT_EQ(grid.RowHeightThousandths(), 25000);
  // Two columns of 33 and two lines put column 2 at 68; one row of 25 and one line put row 1 at
  // 26. CellRect gives the same position, as the client area starts at 0,0.
  EXPECT_EQ(grid.ColLeft(2), 68);
  EXPECT_EQ(grid.RowTop(1), 26);
  EXPECT_EQ(grid.CellRect(2, 1), QRect(68, 26, 33, 25));
}

TEST(vdRVGrid, CountsBelowOneAreRefused) {
  TvdRVGrid grid;
  const struct {
    std::function<void()> set;
    const char* message;
  } cases[] = {
      {[&] { grid.SetColCount(0); }, "Incorrect ColCount value 0"},
      {[&] { grid.SetRowCount(-3); }, "Incorrect RowCount value -3"},
      {[&] { grid.SetRowsVisible(0); }, "Incorrect RowsVisible value 0"},
  };
  for (const auto& c : cases) {
    try {
      c.set();
      // Reached only when the setter returns normally, so a count that is silently accepted fails
      // the test too.
      ADD_FAILURE() << c.message << " was not raised";
    } catch (const EAssertionFailed& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // A refused value leaves the earlier count in force, here the default of 10.
  EXPECT_EQ(grid.ColCount(), 10);
  EXPECT_EQ(grid.RowCount(), 10);
}

// Column and row are judged separately, each against 0 to 9. The result is true only if both are
// valid, but a valid half is still applied.
TEST(vdRVGrid, SelectCellTakesWhatIsValid) {
  TvdRVGrid grid;
  int selections = 0;
  grid.OnSelectCell = [&](TvdRVCustomGrid&) { ++selections; };
  EXPECT_TRUE(grid.SelectCell(4, 5));
  EXPECT_FALSE(grid.SelectCell(12, 7));  // the row is taken, the column kept
  EXPECT_EQ(grid.Col(), 4);
  EXPECT_EQ(grid.Row(), 7);
  EXPECT_FALSE(grid.SelectCell(2, 10));  // the column is taken, the row kept
  EXPECT_EQ(grid.Col(), 2);
  EXPECT_EQ(grid.Row(), 7);
  // The handler runs for the two half-accepted calls as well, so a false result does not mean that
  // nothing was selected.
  EXPECT_EQ(selections, 3);
}

TEST(vdRVGrid, KeysMoveTheSelection) {
  // Different counts give the edges different numbers, 19 and 9, so a mix-up of column and row
  // shows. All ten rows are visible, so a page key from row 5 reaches the first or last row.
  auto grid = shownGrid(20, 10, 10);
  const struct {
    int col, row;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int wantCol, wantRow;
  } cases[] = {
      {5, 5, Qt::Key_Right, Qt::NoModifier, 6, 5},
      {5, 5, Qt::Key_Left, Qt::NoModifier, 4, 5},
      {5, 5, Qt::Key_Up, Qt::NoModifier, 5, 4},
      {5, 5, Qt::Key_Down, Qt::NoModifier, 5, 6},
      {0, 0, Qt::Key_Left, Qt::NoModifier, 0, 0},    // edges hold
      {19, 9, Qt::Key_Down, Qt::NoModifier, 19, 9},
      {5, 5, Qt::Key_PageUp, Qt::NoModifier, 5, 0},
      {5, 5, Qt::Key_PageDown, Qt::NoModifier, 5, 9},
      {5, 5, Qt::Key_End, Qt::NoModifier, 19, 5},
      {5, 5, Qt::Key_End, Qt::ControlModifier, 19, 9},  // the last cell
      {5, 5, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier, 19, 5},  // Ctrl alone only
      {5, 5, Qt::Key_Home, Qt::NoModifier, 0, 5},
      {5, 5, Qt::Key_Home, Qt::ControlModifier, 0, 0},
      {5, 5, Qt::Key_A, Qt::NoModifier, 5, 5},
  };
  for (const auto& c : cases) {
    // Each case sets its own starting cell and so does not depend on where the previous key ended.
    grid->SelectCell(c.col, c.row);
    QTest::keyClick(grid.get(), c.key, c.modifiers);
    EXPECT_EQ(grid->Col(), c.wantCol) << "key " << c.key << " from " << c.col << "," << c.row;
    EXPECT_EQ(grid->Row(), c.wantRow) << "key " << c.key << " from " << c.col << "," << c.row;
  }
}

TEST(vdRVGrid, MouseSelectsTheCellUnderIt) {
  auto grid = shownGrid(10, 10, 10);
  QTest::mouseClick(grid.get(), Qt::LeftButton, Qt::NoModifier, grid->CellRect(7, 3).center());
  EXPECT_EQ(grid->Col(), 7);
  EXPECT_EQ(grid->Row(), 3);
  QTest::mousePress(grid.get(), Qt::LeftButton, Qt::NoModifier, grid->CellRect(1, 1).center());
  // A move has no button that caused it, hence NoButton, while the set of held buttons contains
  // the left one. That makes it a drag from cell 1,1 to cell 2,8.
  QMouseEvent move(QEvent::MouseMove, grid->CellRect(2, 8).center(), grid->mapToGlobal(grid->CellRect(2, 8).center()),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid.get(), &move);
  QTest::mouseRelease(grid.get(), Qt::LeftButton, Qt::NoModifier, grid->CellRect(2, 8).center());
  EXPECT_EQ(grid->Col(), 2);
  EXPECT_EQ(grid->Row(), 8);
}

TEST(vdRVGrid, PagesDownOverMoreRowsThanAreVisible) {
  auto grid = shownGrid(5, 30, 10);
  ASSERT_TRUE(grid->HasScrollBar());
  QScrollBar* bar = grid->ScrollBar();
  EXPECT_TRUE(bar->isVisible());
  // The bar's value is the top row, so it ends at 30 - 10 = 20, where the last ten rows fill the
  // view.
  EXPECT_EQ(bar->maximum(), 20);
  EXPECT_EQ(bar->pageStep(), 10);
  int moves = 0;
  grid->OnTopLeftChanged = [&](TvdRVCustomGrid&) { ++moves; };
  // The third step starts at the maximum and must stay there.
  for (int want : {10, 20, 20}) {
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(grid->TopRow(), want);
    // The selection stays in view: row 0 was left behind and moved along.
    EXPECT_GE(grid->Row(), grid->TopRow());
    EXPECT_LT(grid->Row(), grid->TopRow() + 10);
  }
  // Only real changes of the top row are reported: three steps were made, but the last one moved
  // nothing.
  EXPECT_EQ(moves, 2);
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(grid->TopRow(), 10);
  // Rows 10 to 19 are now in view and the selection was at 20 or below, so it is pulled to the
  // nearest visible row.
  EXPECT_EQ(grid->Row(), 19);  // came from below: the last visible row
  // The wheel scrolls one row.
  QWheelEvent wheel(QPointF(10, 10), grid->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  // An angle of -120 is one standard wheel notch downwards, which takes the top row from 10 to 11.
  QApplication::sendEvent(grid.get(), &wheel);
  EXPECT_EQ(grid->TopRow(), 11);
  // Selecting a row out of view scrolls to it.
  grid->SelectCell(0, 29);
  // The view moves only as far as needed: row 29 becomes the last of ten visible rows, so the top
  // is 29 - 9 = 20. Going back up, row 2 becomes the top row itself.
  EXPECT_EQ(grid->TopRow(), 20);
  grid->SelectCell(0, 2);
  EXPECT_EQ(grid->TopRow(), 2);
  // Scrolling caused by a selection must also move the bar, or the next bar action would start
  // from a stale position.
  EXPECT_EQ(bar->value(), 2);
}

TEST(vdRVGrid, ScrollBarComesAndGoesWithTheVisibleRows) {
  auto grid = shownGrid(4, 10, 10);
  EXPECT_FALSE(grid->HasScrollBar());
  // Measured while no bar exists, as the base for the comparison below.
  const int narrow = grid->width();
  grid->SetRowsVisible(4);
  EXPECT_TRUE(grid->HasScrollBar());
  EXPECT_TRUE(grid->ScrollBar()->isVisible());
  EXPECT_GT(grid->width(), narrow);  // the bar is beside the cells, not over them
  // Four cells of 16 and three lines make 67, the same width as without the bar.
  EXPECT_EQ(grid->ClientRect().width(), 4 * 17 - 1);
  // Three rows fit into the four visible ones, so the bar goes away again.
  grid->SetRowCount(3);
  EXPECT_FALSE(grid->HasScrollBar());
  EXPECT_EQ(grid->Row(), 0);
}

}  // namespace
}  // namespace vd

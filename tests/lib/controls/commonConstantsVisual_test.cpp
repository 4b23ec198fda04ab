/*
 * Checks which Qt shape stands behind the drag cursor numbers before and after loading, and pins
 * the modal result numbers and the empty starting state of the modal globals.
 */
#include "lib/controls/commonConstantsVisual.h"

#include <gtest/gtest.h>

namespace vd {
namespace {

TEST(DragCursors, NumberedAsTheCursorTableHasThem) {
  EXPECT_EQ(dragCursor(crDragWhite).shape(), Qt::ArrowCursor) << "not loaded yet";
  loadDragCursors();
  // A second load must change nothing. Numbers without a cursor, such as 6 and -1, fall back to
  // the arrow.
  loadDragCursors();
  struct Case {
    int cursor;
    Qt::CursorShape shape;
  };
  const Case cases[] = {{crDragWhite, Qt::DragMoveCursor},     {crDragWhitePlus, Qt::DragCopyCursor},
                        {crDragBlack, Qt::DragMoveCursor},     {crDragBlackPlus, Qt::DragCopyCursor},
                        {crNoDrop2, Qt::ForbiddenCursor},      {0, Qt::ArrowCursor},
                        {6, Qt::ArrowCursor},                  {-1, Qt::ArrowCursor}};
  for (const Case& c : cases) EXPECT_EQ(dragCursor(c.cursor).shape(), c.shape) << c.cursor;
}

TEST(ModalResults, TheClassLibrarysNumbers) {
  EXPECT_EQ(mrOk, 1);
  EXPECT_EQ(mrCancel, 2);
  EXPECT_EQ(mrYesToAll, 10);
  EXPECT_EQ(mrClose, 11);
  EXPECT_EQ(ModalForm, nullptr);
  EXPECT_EQ(ModalFormHandle, 0u);
  EXPECT_FALSE(DialogButtonImages);
}

}  // namespace
}  // namespace vd

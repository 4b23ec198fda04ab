/*
 * Checks how mirroring changes a form between left-to-right and right-to-left. A widget placed by
 * hand should land at parent width minus its x minus its width, with y untouched, and nested
 * widgets are measured against their own panel. Widgets in a layout are moved by that layout
 * instead, and a line edit keeps the position of what it contains. Most cases start from the same
 * form, whose round numbers let the expected positions be worked out by hand.
 */
#include "lib/controls/MirrorControls.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QWidget>

#include <gtest/gtest.h>

namespace vd {
namespace {

// A form with widgets placed by hand, a panel holding more of them, and a status bar.
struct HandPlacedForm {
  // The form must stay the first member: the initializers below it take its address as parent. As
  // their ancestor it also deletes the panel, labels, edit and status bar, so the raw pointers
  // need no cleanup.
  QWidget form;
  QWidget* panel = new QWidget(&form);
  QLabel* caption = new QLabel("Caption", &form);
  QLabel* inner = new QLabel("Inner", panel);
  QLineEdit* edit = new QLineEdit(panel);
  QStatusBar* statusBar = new QStatusBar(&form);

  HandPlacedForm() {
    form.resize(300, 200);
    panel->setGeometry(20, 10, 150, 100);
    caption->setGeometry(200, 10, 60, 20);
    inner->setGeometry(5, 5, 40, 20);
    edit->setGeometry(50, 40, 90, 20);
    statusBar->setGeometry(0, 180, 300, 20);
  }
};

TEST(MirrorControl, MovesHandPlacedWidgetsAndTakesTheDirection) {
  HandPlacedForm f;
  MirrorControl(&f.form, true);
  EXPECT_EQ(f.form.layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(BiDiModeOf(&f.form), bdRightToLeft);
  // The panel goes from x 20 to 130, which keeps its 20 pixel gap but on the right side. By the
  // same rule the caption goes from 200 to 40, the inner label from 5 to 105 and the edit from 50
  // to 10.
  EXPECT_EQ(f.panel->x(), 300 - 20 - 150);
  EXPECT_EQ(f.caption->x(), 300 - 200 - 60);
  EXPECT_EQ(f.inner->x(), 150 - 5 - 40) << "inside the panel, against the panel's width";
  EXPECT_EQ(f.edit->x(), 150 - 50 - 90);
  EXPECT_EQ(f.panel->y(), 10) << "only the horizontal position changes";
  EXPECT_EQ(f.edit->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(f.statusBar->layoutDirection(), Qt::RightToLeft);
}

TEST(MirrorControl, MirroringTwiceRestoresEveryPosition) {
  HandPlacedForm f;
  MirrorControl(&f.form, true);
  MirrorControl(&f.form, false);
  EXPECT_EQ(f.form.layoutDirection(), Qt::LeftToRight);
  // The same formula undoes itself: 300 - 130 - 150 gives 20 again. Whole rectangles are compared,
  // so a changed size or y would fail too.
  EXPECT_EQ(f.panel->geometry(), QRect(20, 10, 150, 100));
  EXPECT_EQ(f.caption->geometry(), QRect(200, 10, 60, 20));
  EXPECT_EQ(f.inner->geometry(), QRect(5, 5, 40, 20));
  EXPECT_EQ(f.edit->geometry(), QRect(50, 40, 90, 20));
  EXPECT_EQ(f.statusBar->layoutDirection(), Qt::LeftToRight);
}

TEST(MirrorControl, ReadingOnlyControlsAndAllInsideThemAreLeftAlone) {
  HandPlacedForm f;
  // Must be set before the form is mirrored, since the mode is what stops the walk at the panel.
  SetBiDiMode(f.panel, bdRightToLeftReadingOnly);
  MirrorControl(&f.form, true);
  EXPECT_EQ(f.panel->x(), 300 - 20 - 150) << "the parent still places it";
  EXPECT_EQ(BiDiModeOf(f.panel), bdRightToLeftReadingOnly);
  EXPECT_EQ(f.panel->layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(f.inner->x(), 5);
  EXPECT_EQ(f.edit->x(), 50);
  EXPECT_EQ(f.edit->layoutDirection(), Qt::LeftToRight);
}

TEST(MirrorControl, LaidOutWidgetsFollowTheirLayout) {
  QWidget form;
  auto* layout = new QHBoxLayout(&form);
  auto* first = new QLabel("first");
  auto* second = new QLabel("second");
  layout->addWidget(first);
  layout->addWidget(second);
  form.resize(300, 50);
  form.show();
  // The layout places its labels only once events are handled, so positions are read after
  // processing them, here and after each mirroring.
  QApplication::processEvents();
  ASSERT_LT(first->x(), second->x());
  MirrorControl(&form, true);
  QApplication::processEvents();
  EXPECT_GT(first->x(), second->x()) << "the layout mirrors them, not a second move";
  MirrorControl(&form, false);
  QApplication::processEvents();
  EXPECT_LT(first->x(), second->x());
}

TEST(MirrorControl, EditControlsKeepTheirInsides) {
  QLineEdit edit;
  edit.resize(100, 20);
  auto* button = new QWidget(&edit);
  button->setGeometry(80, 0, 20, 20);
  MirrorControl(&edit, true);
  EXPECT_EQ(edit.layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(button->x(), 80);
  MirrorControl(nullptr, true);
}

TEST(MirrorStatusBar, ReversesItsPanels) {
  QStatusBar statusBar;
  MirrorStatusBar(&statusBar);
  EXPECT_EQ(statusBar.layoutDirection(), Qt::RightToLeft);
  // The call takes no direction and flips the current one, so a second call returns to
  // left-to-right.
  MirrorStatusBar(&statusBar);
  EXPECT_EQ(statusBar.layoutDirection(), Qt::LeftToRight);
  MirrorStatusBar(nullptr);
}

}  // namespace
}  // namespace vd

/*
 * Checks how an alignment panel gets its colour, keeps out of the focus and reports its resizing.
 * Colours are judged both by the stored value and by rendering the parent with the panel on it,
 * since clNone means that the panel lets the parent show through.
 */
#include "lib/controls/vdSpTBXCtrls.h"

#include <QApplication>
#include <QLineEdit>
#include <QResizeEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/lib/controls/PaintTestSupport.h"

namespace vd {
namespace {

using test::rendered;
using test::StripedParent;

TEST(AlignmentPanel, ClNoneShowsTheParentAnyOtherColourFills) {
  StripedParent parent;
  parent.resize(100, 60);
  auto* panel = new TSpTBXAlignmentPanel(&parent);
  panel->setGeometry(20, 10, 60, 40);

  panel->SetColor(clNone);
  QImage image = rendered(parent);
  // The panel covers rows 10 to 49, so row 5 shows the bare parent and row 30 the inside. Columns
  // 40 and 42 fall on different stripes, so a panel filled with one colour would fail.
  EXPECT_EQ(image.pixelColor(40, 30), image.pixelColor(40, 5)) << "the stripe above the panel goes on inside it";
  EXPECT_EQ(image.pixelColor(42, 30), image.pixelColor(42, 5));
  EXPECT_NE(image.pixelColor(40, 30), image.pixelColor(42, 30));

  panel->SetColor(RGB(0, 0, 255));
  image = rendered(parent);
  for (int x : {21, 40, 42, 79}) EXPECT_EQ(image.pixelColor(x, 30), QColor(Qt::blue)) << x;
  EXPECT_FALSE(panel->ParentColor());
}

TEST(AlignmentPanel, TakesItsParentsColour) {
  QWidget parent;
  QPalette palette = parent.palette();
  palette.setColor(QPalette::Window, QColor(10, 20, 30));
  parent.setPalette(palette);
  auto* outer = new TSpTBXAlignmentPanel(&parent);
  auto* inner = new TSpTBXAlignmentPanel(outer);
  EXPECT_TRUE(outer->ParentColor());
  EXPECT_EQ(outer->Color(), RGB(10, 20, 30));
  outer->SetColor(clNone);
  // The inner panel has no colour set, so it follows each later change of the outer one.
  EXPECT_EQ(inner->Color(), clNone) << "the parent panel's colour, clNone included";
  outer->SetColor(RGB(1, 2, 3));
  EXPECT_EQ(inner->Color(), RGB(1, 2, 3));
}

TEST(AlignmentPanel, NeverTakesTheFocusAlsoWhenClicked) {
  QWidget form;
  auto* edit = new QLineEdit(&form);
  auto* panel = new TSpTBXAlignmentPanel(&form);
  edit->setGeometry(0, 0, 100, 20);
  panel->setGeometry(0, 30, 100, 40);
  form.show();
  QApplication::setActiveWindow(&form);
  edit->setFocus();
  QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(50, 20));
  EXPECT_FALSE(panel->hasFocus());
  EXPECT_FALSE(panel->CanFocus());
  EXPECT_EQ(panel->focusPolicy(), Qt::NoFocus);
}

TEST(AlignmentPanel, ToldOfEveryResize) {
  TSpTBXAlignmentPanel panel;
  int resized = 0;
  panel.OnResize = [&resized, &panel](TSpTBXAlignmentPanel* sender) {
    EXPECT_EQ(sender, &panel);
    ++resized;
  };
  panel.resize(50, 50);
  // Qt holds back the resize event of a widget that is not shown, so one is sent by hand.
  QResizeEvent event(QSize(60, 60), QSize(50, 50));
  QApplication::sendEvent(&panel, &event);
  EXPECT_GE(resized, 1);
}

}  // namespace
}  // namespace vd

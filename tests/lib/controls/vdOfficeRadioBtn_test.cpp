/*
 * Exercises the radio group and its buttons: limits, grid geometry, key steps, choice, and
 * painting, which is judged by counting pixels in a rendered picture. The group keeps a button for
 * each item, so the tests change the items and read the effect from the buttons. Cells are
 * numbered down each column first: with three rows, cell i is in column i / 3 and row i % 3, and
 * both the geometry and the key steps rest on that.
 */
#include "lib/controls/vdOfficeRadioBtn.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <string>

#include "tests/lib/controls/PaintTestSupport.h"

namespace vd {
namespace {

// Captions run "Item 0", "Item 1" and so on. The digit is made by adding to the character 0, so
// count must not exceed 10.
void fillGroup(TvdOfficeRadioGroup& group, int count) {
  for (int i = 0; i < count; ++i) group.Items().Add()->SetCaption(u"Item " + std::u16string(1, char16_t(u'0' + i)));
}

TEST(OfficeRadioGroup, ColumnsStayWithinOneToSixteen) {
  TvdOfficeRadioGroup group;
  struct Case {
    int set;
    int expected;
  };
  // Values outside the range are clamped, not ignored: 0 and -4 become 1, and 20 becomes 16.
  for (const Case& c : {Case{0, 1}, Case{20, 16}, Case{3, 3}, Case{-4, 1}}) {
    group.SetColumns(c.set);
    EXPECT_EQ(group.Columns(), c.expected) << c.set;
  }
}

TEST(OfficeRadioGroup, TheGridFillsColumnByColumn) {
  TvdOfficeRadioGroup group;
  group.resize(320, 260);
  group.SetColumns(3);
  fillGroup(group, 7);
  ASSERT_EQ(group.ButtonCount(), 7);
  const int textHeight = group.fontMetrics().height();
  // 320 less 20 leaves 300, so each column is 100 wide.
  const int columnWidth = (320 - 20) / 3;
  // Seven items in three columns need three rows, which is why the height is divided by 3 too. The
  // last column then holds item 6 alone.
  const int rowHeight = (260 - textHeight - 20 - 1) / 3;
  for (int i = 0; i < 7; ++i) {
    const QRect geometry = group.Button(i)->geometry();
    // Item 4, for example, is in column 1 and row 1: its left edge is 100 + 15 = 115 and its width
    // 90.
    EXPECT_EQ(geometry.left(), (i / 3) * columnWidth + 15) << i;
    EXPECT_EQ(geometry.top(), (i % 3) * rowHeight + textHeight + 1 + 10) << i;
    EXPECT_EQ(geometry.size(), QSize(columnWidth - 10, rowHeight)) << i;
    EXPECT_EQ(group.Button(i)->Caption(), u"Item " + std::u16string(1, char16_t(u'0' + i)));
  }
  group.Items().Delete(6);
  EXPECT_EQ(group.ButtonCount(), 6) << "buttons follow the items";
  group.Items().Items(0)->SetCaption(u"Renamed");
  EXPECT_EQ(group.Button(0)->Caption(), u"Renamed");
  group.Items().Items(1)->SetEnabled(false);
  EXPECT_FALSE(group.Button(1)->isEnabled());
}

TEST(OfficeRadioGroup, ArrowKeysStepThroughTheGridAndWrap) {
  TvdOfficeRadioGroup group;
  group.SetColumns(3);
  fillGroup(group, 7);
  struct Case {
    int from;
    int key;
    int to;
    const char* why;
  };
  // The grid has nine cells, of which 7 and 8 are empty. Left and Right move by a column of three
  // cells and change the row when they run off the grid; Up and Down move by one cell.
  const Case cases[] = {
      {6, Qt::Key_Right, 1, "from the last column one row further"},
      {4, Qt::Key_Right, 2, "cell 7 is empty: stepped over"},
      {0, Qt::Key_Left, 5, "from the first cell to the last, which is empty, then on"},
      {1, Qt::Key_Left, 6, "from the first column one row back"},
      {2, Qt::Key_Down, 3, "down runs on into the next column"},
      {0, Qt::Key_Up, 6, "up from the first wraps past the empty cells"},
      {3, Qt::Key_Left, 0, "one column back"},
  };
  for (const Case& c : cases) EXPECT_EQ(group.MakeStep(c.from, c.key), c.to) << c.why;
  // From 0, Left tries the empty cell 8, then the disabled 5, and so ends at 2.
  group.Items().Items(5)->SetEnabled(false);
  EXPECT_EQ(group.MakeStep(0, Qt::Key_Left), 2) << "a disabled button is stepped over too";

  TvdOfficeRadioGroup lonely;
  fillGroup(lonely, 1);
  // The search has to end even though its sole button is disabled, and -1 reports that nothing was
  // found.
  lonely.Items().Items(0)->SetEnabled(false);
  EXPECT_EQ(lonely.MakeStep(0, Qt::Key_Down), -1) << "no button can take the focus";
}

TEST(OfficeRadioGroup, ItemIndexIsClampedAndOnlyItsButtonIsOn) {
  TvdOfficeRadioGroup group;
  fillGroup(group, 4);
  group.SetItemIndex(9);
  EXPECT_EQ(group.ItemIndex(), 3) << "beyond the items: the last one";
  EXPECT_TRUE(group.Button(3)->isChecked());
  group.SetItemIndex(1);
  EXPECT_TRUE(group.Button(1)->isChecked());
  EXPECT_FALSE(group.Button(3)->isChecked());
  // A negative index is brought to -1, which stands for no choice and turns the buttons off.
  group.SetItemIndex(-7);
  EXPECT_EQ(group.ItemIndex(), -1);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(group.Button(i)->isChecked());
}

TEST(OfficeRadioGroup, ClicksAndKeysChooseAndTellTheGroup) {
  QWidget window;
  auto* group = new TvdOfficeRadioGroup(&window);
  group->SetColumns(2);
  fillGroup(*group, 4);
  window.resize(300, 300);
  window.show();
  window.activateWindow();
  // The key press below needs the focus, and a widget gets that only in an active window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  int clicks = 0, doubleClicks = 0;
  group->OnClick = [&](TvdOfficeRadioGroup&) { ++clicks; };
  group->OnDblClickItem = [&](TvdOfficeRadioGroup&) { ++doubleClicks; };

  QTest::mouseClick(group->Button(2), Qt::LeftButton, {}, group->Button(2)->rect().center());
  EXPECT_EQ(group->ItemIndex(), 2);
  EXPECT_EQ(clicks, 1);
  QTest::mouseDClick(group->Button(2), Qt::LeftButton, {}, group->Button(2)->rect().center());
  EXPECT_EQ(doubleClicks, 1);

  // Right from item 2 (second column of two rows, the last column) goes on to item 1.
  group->Button(2)->setFocus();
  QTest::keyClick(group->Button(2), Qt::Key_Right);
  EXPECT_EQ(group->ItemIndex(), 1) << "the focus moves and turns the button on";
  EXPECT_TRUE(group->Button(1)->isChecked());
  EXPECT_FALSE(group->Button(2)->isChecked());
}

// A group whose CanModify says no. The test below shows that this holds back clicks and keys,
// while SetItemIndex from code still takes effect.
class ReadOnlyGroup : public TvdOfficeRadioGroup {
 public:
  bool CanModify() const override { return false; }
};

TEST(OfficeRadioGroup, AGroupThatCannotBeModifiedKeepsItsChoice) {
  QWidget window;
  auto* group = new ReadOnlyGroup;
  // The class declares no constructor that takes a parent, so it is set here. The window then
  // deletes the group.
  group->setParent(&window);
  fillGroup(*group, 3);
  group->SetItemIndex(0);
  window.resize(300, 300);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::mouseClick(group->Button(1), Qt::LeftButton, {}, group->Button(1)->rect().center());
  group->Button(0)->setFocus();
  QTest::keyClick(group->Button(0), Qt::Key_Space);
  EXPECT_EQ(group->ItemIndex(), 0);
  EXPECT_TRUE(group->Button(0)->isChecked());
  EXPECT_FALSE(group->Button(1)->isChecked());
}

TEST(OfficeRadioButton, PictureAndCaptionAreas) {
  TvdOfficeRadioButton button;
  button.resize(60, 140);
  button.SetTextPosition(orbtpTop);
  // The caption area takes 30 pixels at the top, which leaves 140 - 30 = 110 for the picture.
  EXPECT_EQ(button.GetImageRect(), QRect(0, 30, 60, 110));
  button.SetSquare(true);
  // The square has the button's width of 60 and is centred in the 110 pixels left: 30 + (110 - 60)
  // / 2 = 55.
  EXPECT_EQ(button.GetImageRect(), QRect(0, 55, 60, 60)) << "a square below the caption area, centred";
  EXPECT_EQ(button.GetTextRect(), QRect(0, 0, 60, 53)) << "the caption ends 2 pixels above the picture";
  button.SetSquare(false);
  button.SetTextPosition(orbtpBottom);
  EXPECT_EQ(button.GetImageRect(), QRect(0, 0, 60, 110));
  // The same gap of 2 pixels, now below the picture: 110 + 2 = 112.
  EXPECT_EQ(button.GetTextRect().top(), 112);
}

// Counts the pixels of exactly this colour, leaving alpha out of the comparison. QRect's bottom
// and right are the last pixels inside, hence <=. The area must lie within the image.
int countPixels(const QImage& image, const QRect& area, QRgb colour) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) count += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
  }
  return count;
}

TEST(OfficeRadioButton, ADisabledCaptionIsEmbossedWithoutVisualStyles) {
  TvdOfficeRadioButton button;
  button.resize(120, 120);
  button.SetCaption(u"Numbered");
  button.SetUseXPThemes(false);
  button.setEnabled(false);
  const QRgb highlight = toQColor(clBtnHighlight).rgb();
  const QRgb shadow = toQColor(clBtnShadow).rgb();
  // Embossing draws the caption in two colours, so both must occur in the text area; a flat
  // caption uses the shadow colour alone.
  QImage embossed = test::rendered(button);
  EXPECT_GT(countPixels(embossed, button.GetTextRect(), highlight), 0);
  EXPECT_GT(countPixels(embossed, button.GetTextRect(), shadow), 0);
  button.SetDisabled3D(false);
  QImage flat = test::rendered(button);
  EXPECT_EQ(countPixels(flat, button.GetTextRect(), highlight), 0) << "without Disabled3D only the shadow colour";
  EXPECT_GT(countPixels(flat, button.GetTextRect(), shadow), 0);
}

TEST(OfficeRadioButton, TheChosenButtonIsFramedInTheSelectionColour) {
  TvdOfficeRadioButton button;
  button.resize(100, 100);
  button.SetSelColor(RGB(255, 0, 0));
  button.SetSelWidth(3);
  const QRgb red = qRgb(255, 0, 0);
  // Counted before the button is chosen, to show that the red found later comes from the selection
  // frame.
  EXPECT_EQ(countPixels(test::rendered(button), button.GetImageRect(), red), 0);
  button.setChecked(true);
  EXPECT_GT(countPixels(test::rendered(button), button.GetImageRect(), red), 100);

  bool drawn = false;
  // The expected inset of 7 is the selection width of 3 set above plus 4.
  button.OnCustomDraw = [&](TvdOfficeRadioButton&, QPainter&, const QRect& rect, bool&) {
    drawn = true;
    EXPECT_EQ(rect, button.GetImageRect().adjusted(7, 7, -7, -7)) << "inside the selection width and 4 more";
  };
  test::rendered(button);
  // Without this flag the check inside the handler would pass unnoticed if the handler were not
  // called.
  EXPECT_TRUE(drawn);
}

}  // namespace
}  // namespace vd

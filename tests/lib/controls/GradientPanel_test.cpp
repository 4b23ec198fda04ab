/*
 * These tests render the panel into an image and judge it by its pixels. The fixture fixes the
 * width and font, and each test then sets properties and renders again, so settings carry over
 * within a test. Gradient rows are compared with a tolerance, while the one-pixel lines at top and
 * bottom must match exactly. Caption placement is measured from the dark columns it leaves.
 */
#include "lib/controls/GradientPanel.h"

#include <QGuiApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include "lib/controls/commonFunctionsVisual.h"
#include "tests/lib/controls/PaintTestSupport.h"

namespace vd {
namespace {

using test::describe;
using test::rendered;

bool nearGradientColor(QColor actual, TColor expected, int tolerance = 12) {
  return ColorSimilar(fromQColor(actual), expected, tolerance);
}

class HighlightPanel : public ::testing::Test {
 protected:
  HighlightPanel() {
    // Width 120 makes the column numbers in the tests predictable. The height is left at the
    // panel's own default, which one of the tests checks.
    panel.resize(120, panel.height());
    QFont font = panel.font();
    font.setPixelSize(11);
    panel.setFont(font);
  }
  // The layout direction belongs to the whole application, so it is put back for the tests that
  // follow.
  void TearDown() override { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }

  // The first and last columns holding caption ink (much darker than the strip).
  std::pair<int, int> captionColumns(const QImage& image) {
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
      // The first and last rows are skipped because a top or bottom line there could pass for ink.
      // An image without ink gives {-1, -1}.
      for (int y = 1; y < image.height() - 1; ++y) {
        if (qGray(image.pixel(x, y)) < 90) {
          if (first < 0) first = x;
          last = x;
        }
      }
    }
    return {first, last};
  }
  int captionWidth() {
    QImage scratch(1, 1, QImage::Format_RGB32);
    QPainter painter(&scratch);
    painter.setFont(panel.font());
    return GetTextWidthW(&painter, panel.CaptionW());
  }

  TXPHighlightPanel panel;
};

TEST_F(HighlightPanel, DefaultsFromWindowColourToTheThemeWithABottomLine) {
  EXPECT_EQ(panel.height(), 19);
  EXPECT_EQ(panel.Alignment(), taLeftJustify);
  EXPECT_FALSE(panel.PaintTopLine());
  EXPECT_TRUE(panel.paintBottomLine());
  const QImage image = rendered(panel);
  EXPECT_TRUE(nearGradientColor(image.pixelColor(60, 0), clWindow)) << describe(image.pixelColor(60, 0));
  // With a height of 19, row 18 is the bottom line and row 17 the last row of the gradient.
  EXPECT_TRUE(nearGradientColor(image.pixelColor(60, 17), clBtnShadow, 20)) << describe(image.pixelColor(60, 17));
  EXPECT_EQ(image.pixelColor(0, 18), toQColor(clHighlight));
  EXPECT_EQ(image.pixelColor(119, 18), toQColor(clHighlight));
}

TEST_F(HighlightPanel, HighlightedEndsInOrangeAndSwitchedStartsWithIt) {
  panel.SetHighlighted(true);
  QImage image = rendered(panel);
  EXPECT_TRUE(nearGradientColor(image.pixelColor(60, 17), TXPHighlightPanel::HighlightColor, 20))
      << describe(image.pixelColor(60, 17));
  EXPECT_EQ(toQColor(TXPHighlightPanel::HighlightColor), QColor(0xFF, 0xBB, 0x44));

  panel.SetSwitchedColors(true);
  // The highlight set above is still on. Swapping the colours puts orange at the start of the
  // gradient, and the top line moves it down to row 1; without a bottom line it runs on to row 18.
  panel.SetPaintTopLine(true);
  panel.SetpaintBottomLine(false);
  image = rendered(panel);
  EXPECT_EQ(image.pixelColor(60, 0), toQColor(clWindow)) << "the top line takes the bottom colour";
  EXPECT_TRUE(nearGradientColor(image.pixelColor(60, 1), TXPHighlightPanel::HighlightColor, 20))
      << describe(image.pixelColor(60, 1));
  EXPECT_TRUE(nearGradientColor(image.pixelColor(60, 18), clWindow))
      << "no bottom line: " << describe(image.pixelColor(60, 18));
}

TEST_F(HighlightPanel, TopLineInTheBottomColour) {
  panel.SetPaintTopLine(true);
  const QImage image = rendered(panel);
  EXPECT_EQ(image.pixelColor(0, 0), toQColor(clBtnShadow));
  EXPECT_EQ(image.pixelColor(119, 0), toQColor(clBtnShadow));
}

TEST_F(HighlightPanel, CaptionPlacedByItsAlignment) {
  panel.SetCaptionW(u"MMMM");
  const int width = captionWidth();
  ASSERT_GT(width, 10);
  struct Case {
    TAlignment alignment;
    bool rightToLeft;
    int left;  // where the caption's box starts
    const char* why;
  };
  // A caption 40 pixels wide starts at 4 on the left, at 120 - 40 - 4 = 76 on the right and at 40
  // in the centre. Right-to-left layout swaps the first two.
  const Case cases[] = {
      {taLeftJustify, false, 4, "left"},
      {taRightJustify, false, 120 - width - 4, "right"},
      {taCenter, false, (120 - width) / 2, "centre"},
      {taLeftJustify, true, 120 - width - 4, "left means right in a right-to-left interface"},
      {taRightJustify, true, 4, "right means left in a right-to-left interface"},
      {taCenter, true, (120 - width) / 2, "centre stays centre"},
  };
  for (const Case& c : cases) {
    QGuiApplication::setLayoutDirection(c.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    panel.SetAlignment(c.alignment);
    const auto [first, last] = captionColumns(rendered(panel));
    // Two pixels of slack cover the blank margin that a glyph has around its ink. A missing
    // caption still fails, as -1 is 5 away from the nearest expected start, 4.
    EXPECT_NEAR(first, c.left, 2) << c.why;
    EXPECT_NEAR(last, c.left + width - 1, 2) << c.why;
  }
}

}  // namespace
}  // namespace vd

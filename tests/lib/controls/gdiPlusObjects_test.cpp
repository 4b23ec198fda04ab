/*
 * Checks the drawing layer from both ends: the values its brushes, pens and formats report, and
 * the pixels that reach an image. Canvases are made over a small white QImage, so a test can draw
 * and then read back which columns hold ink. The function tests cover colour and style conversion,
 * rebuilding a gradient, choosing a reading direction from the text, and measuring. The last test
 * puts a counting subclass on a real widget and follows one paint from its buffer to the grabbed
 * picture. Text positions are checked as loose ranges, because exact glyph widths depend on the
 * installed font.
 */
#include "lib/controls/gdiPlusObjects.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>

#include "lib/controls/gdiPlusFunctions.h"

namespace vd {
namespace {

// The columns in which anything but the ground colour was drawn.
std::pair<int, int> inkColumns(const QImage& image, QRgb ground) {
  // The start values are chosen so that an image without ink gives {width, -1}, a pair no drawn
  // image can give. Callers have to test last >= 0 before they trust first.
  int first = image.width(), last = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // The comparison is exact, so faint anti-aliased edge pixels count as ink too.
      if (image.pixel(x, y) != ground) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
  }
  return {first, last};
}

// A new QImage holds uninitialised memory, so the fill is needed before pixels can be compared
// with white.
QImage whiteImage(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  return image;
}

TEST(GDIPlusCanvas, ComesWithItsBrushesAndPen) {
  QImage image = whiteImage(10, 10);
  // The canvas gets a pointer to the image. The image is declared first and so is destroyed after
  // the canvas.
  TGDIPlusCanvas canvas(&image);
  EXPECT_EQ(canvas.HatchBrush().GetHatchStyle(), HatchStyleHorizontal);
  EXPECT_EQ(canvas.HatchBrush().GetForegroundColor(), kGPOpaqueWhite);
  EXPECT_EQ(canvas.HatchBrush().GetBackgroundColor(), kGPOpaqueBlack);
  EXPECT_EQ(canvas.LinearGradientBrush().Start(), QPointF(0, 0));
  EXPECT_EQ(canvas.LinearGradientBrush().End(), QPointF(100, 0));
  EXPECT_EQ(canvas.LinearGradientBrush().GetColor1(), kGPOpaqueWhite);
  EXPECT_EQ(canvas.LinearGradientBrush().GetColor2(), kGPOpaqueBlack);
  EXPECT_EQ(canvas.Pen().GetColor(), kGPOpaqueBlack);
  EXPECT_EQ(canvas.Pen().GetWidth(), 1);
  EXPECT_EQ(canvas.SolidBrush().GetColor(), kGPOpaqueWhite);
  EXPECT_EQ(canvas.GetCompositingQuality(), CompositingQualityHighSpeed);
  // The hint is read only after PrepareText, the call that readies the canvas for text.
  canvas.PrepareText();
  EXPECT_EQ(canvas.GetTextRenderingHint(), TextRenderingHintAntiAliasGridFit);
}

TEST(GDIPlusFunctions, ColourAndFontStyleConversion) {
  EXPECT_EQ(colorToARGB(0x0000FF), 0xFFFF0000u);  // $00BBGGRR red
  // The input is blue 12, green 34, red 56. Alpha 80 goes in front and red and blue change places,
  // which gives 80 56 34 12. Without the second argument, as in the line above, alpha is FF.
  EXPECT_EQ(colorToARGB(0x123456, 0x80), 0x80563412u);
  // clHighlight is a system colour and not a plain RGB value, so it has to be resolved first.
  // Converting it directly must give the same result as resolving it by hand.
  EXPECT_EQ(colorToARGB(clHighlight), colorToARGB(ColorToRGB(clHighlight)));
  // GDI+ uses the bits bold 1, italic 2, underline 4 and strikeout 8. The two calls together cover
  // all four.
  EXPECT_EQ(getGDIPlusFontStyles(fsBold | fsUnderline), 1 | 4);
  EXPECT_EQ(getGDIPlusFontStyles(fsItalic | fsStrikeOut), 2 | 8);
}

TEST(GDIPlusFunctions, RebuildingAGradientKeepsItsColoursAndWrapMode) {
  TGDIPlusLinearGradientBrush brush(QPointF(0, 0), QPointF(100, 0), 0xFF112233, 0xFF445566);
  brush.SetWrapMode(WrapModeClamp);
  const QRectF rect(10, 20, 200, 40);
  // The angle is just short of 90 degrees, so the gradient line leans slightly and its length
  // depends on the width as well as the height: 200 * cos 89.5 + 40 * sin 89.5 is about 1.75 +
  // 40.0 = 41.74.
  rebuildLinearGradientBrush(brush, rect, 89.5);
  EXPECT_EQ(getLinearGradientBrushColor1(brush), 0xFF112233u);
  EXPECT_EQ(getLinearGradientBrushColor2(brush), 0xFF445566u);
  EXPECT_EQ(brush.GetWrapMode(), WrapModeClamp);
  // Nearly vertical: the first colour at the top edge, the second at the bottom edge of the rectangle.
  const QPointF along = brush.End() - brush.Start();
  const double length = std::hypot(along.x(), along.y());
  const QPointF unit = along / length;
  // Projects a point on the gradient line and returns it as a fraction: 0 at the start colour, 1
  // at the end colour.
  auto position = [&](QPointF p) { return QPointF::dotProduct(p - brush.Start(), unit) / length; };
  EXPECT_NEAR(position(rect.topLeft()), 0.0, 1e-9);
  EXPECT_NEAR(position(rect.bottomRight()), 1.0, 1e-9);
  // The lean puts the bottom left corner a little before the end: 40.0 / 41.74 is about 0.96.
  EXPECT_GT(position(rect.bottomLeft()), 0.9);

  setLinearGradientBrushColor2(brush, 0xFF000000);
  EXPECT_EQ(getLinearGradientBrushColor1(brush), 0xFF112233u);
  EXPECT_EQ(getLinearGradientBrushColor2(brush), 0xFF000000u);
}

TEST(GDIPlusFunctions, FormatFollowsTheTextsReadingOrder) {
  const std::u16string hebrew = u"\u05E9\u05DC\u05D5\u05DD";
  TGPStringFormat centred;
  centred.alignment = StringAlignmentCenter;
  centred.lineAlignment = StringAlignmentFar;
  centred.flags = StringFormatFlagsNoWrap;
  TGPStringFormat rightToLeft;
  rightToLeft.flags = StringFormatFlagsDirectionRightToLeft;
  rightToLeft.alignment = StringAlignmentFar;
  // The fields after format are the expected result. The direction bit has its own field, so
  // otherFlags holds the remaining flags only.
  struct Case {
    const char* why;
    std::u16string text;
    const TGPStringFormat* format;
    bool rightToLeft;
    TGPStringAlignment alignment;
    TGPStringAlignment lineAlignment;
    uint32_t otherFlags;
  };
  const Case cases[] = {
      {"Latin text without a format: generic default", u"Hello", nullptr, false, StringAlignmentNear,
       StringAlignmentNear, 0},
      {"Hebrew text without a format reads right to left", hebrew, nullptr, true, StringAlignmentNear,
       StringAlignmentNear, 0},
      {"Hebrew text keeps centring, vertical place and flags", hebrew, &centred, true, StringAlignmentCenter,
       StringAlignmentFar, StringFormatFlagsNoWrap},
      {"Latin text with a right-to-left format reads left to right, from its own start", u"Hello",
       &rightToLeft, false, StringAlignmentNear, StringAlignmentNear, 0},
      {"Hebrew text with a right-to-left format keeps it unchanged", hebrew, &rightToLeft, true,
       StringAlignmentFar, StringAlignmentNear, 0},
      {"an empty text takes the format as it is", u"", &rightToLeft, true, StringAlignmentFar,
       StringAlignmentNear, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The direction comes from the text and the rest from the format. In the Latin case with a
    // right-to-left format, Far turns into Near: both name the left edge, each in its own
    // direction.
    const TGPStringFormat used = stringFormatForText(c.text, c.format);
    EXPECT_EQ(used.rightToLeft(), c.rightToLeft);
    EXPECT_EQ(used.alignment, c.alignment);
    EXPECT_EQ(used.lineAlignment, c.lineAlignment);
    EXPECT_EQ(used.flags & ~StringFormatFlagsDirectionRightToLeft, c.otherFlags);
  }
  EXPECT_FALSE(rightToLeft.flags & StringFormatFlagsNoWrap) << "the caller's format is never changed";
  EXPECT_EQ(rightToLeft.alignment, StringAlignmentFar);
}

TEST(GDIPlusFunctions, DrawsATextInItsReadingDirection) {
  const QFont font(QStringLiteral("DejaVu Sans"), 12);
  const QRectF layout(0, 0, 300, 40);
  TGPStringFormat leftToRight;  // near: the start of the reading direction
  TGPStringFormat rightToLeft;
  rightToLeft.flags = StringFormatFlagsDirectionRightToLeft;
  struct Case {
    const char* why;
    std::u16string text;
    const TGPStringFormat* format;
    bool startsRight;
  };
  const Case cases[] = {
      {"Latin with a left-to-right format starts at the left", u"Hello", &leftToRight, false},
      {"Hebrew with a left-to-right format is drawn right to left", u"\u05E9\u05DC\u05D5\u05DD", &leftToRight,
       true},
      {"Arabic with a left-to-right format is drawn right to left", u"\u0645\u0631\u062D\u0628\u0627",
       &leftToRight, true},
      {"Latin with a right-to-left format is drawn left to right", u"Hello", &rightToLeft, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    QImage image = whiteImage(300, 40);
    {
      // The inner block ends the canvas, and with it the painting, before the image is read.
      TGDIPlusCanvas canvas(&image);
      TGDIPlusSolidBrush brush(kGPOpaqueBlack);
      drawStringW(canvas, c.text, font, brush, c.format, layout);
    }
    const auto [first, last] = inkColumns(image, qRgb(255, 255, 255));
    // Without ink the pair is {300, -1}, which would pass both first > 150 and last < 150.
    // Stopping here keeps an empty picture from looking half right.
    ASSERT_GE(last, 0) << "nothing was drawn";
    if (c.startsRight) {
      // The layout is 300 wide and the words are short enough for one half, so 150 separates text
      // that starts at the right from text that starts at the left.
      EXPECT_GT(first, 150);
      EXPECT_GE(last, 280);
    } else {
      EXPECT_LE(first, 20);
      EXPECT_LT(last, 150);
    }
  }
}

TEST(GDIPlusFunctions, MeasuresTexts) {
  QImage image = whiteImage(10, 10);
  TGDIPlusCanvas canvas(&image);
  const QFont font(QStringLiteral("DejaVu Sans"), 10);
  EXPECT_EQ(measureStringW(canvas, u"", font, QRectF(0, 0, 100, 100), nullptr), QRectF(0, 0, 0, 0));

  // A layout height of 0 sets no limit: the measured text still has its full line height.
  const QRectF oneLine = measureStringW(canvas, u"one two three four", font, QRectF(0, 0, 1000, 0), nullptr);
  EXPECT_GT(oneLine.width(), 50);
  EXPECT_GT(oneLine.height(), 5);
  const QRectF wrapped = measureStringW(canvas, u"one two three four", font, QRectF(0, 0, 60, 0), nullptr);
  EXPECT_LE(wrapped.width(), 60);
  EXPECT_GE(wrapped.height(), 2 * oneLine.height());
  TGPStringFormat noWrap;
  noWrap.flags = StringFormatFlagsNoWrap;
  // The same narrow layout that wrapped above must now give the height of one line.
  const QRectF kept = measureStringW(canvas, u"one two three four", font, QRectF(0, 0, 60, 0), &noWrap);
  EXPECT_DOUBLE_EQ(kept.height(), oneLine.height());
}

// Records how often Paint runs and how large the buffer is at that moment, and draws a small green
// square that the test can find again in the grabbed widget.
class PaintCounter : public TGDIPlusCustomControl {
 public:
  using TGDIPlusCustomControl::TGDIPlusCustomControl;
  int paints = 0;
  QSize bufferSizeAtPaint;

 protected:
  void Paint() override {
    ++paints;
    bufferSizeAtPaint = Buffer().size();
    TGDIPlusSolidBrush brush(0xFF00FF00);
    Canvas().FillRectangle(brush, QRectF(0, 0, 5, 5));
  }
};

TEST(GDIPlusCustomControl, PaintsThroughItsBufferWhichFollowsTheSize) {
  PaintCounter control;
  control.resize(40, 30);
  control.show();
  EXPECT_EQ(control.Buffer().size(), QSize(40, 30));
  control.resize(70, 20);
  EXPECT_EQ(control.Buffer().size(), QSize(70, 20)) << "the buffer follows before the next paint";
  // Showing and resizing may already have caused paints, so only the difference over the grab is
  // checked.
  const int paintsBefore = control.paints;
  const QImage shot = control.grab().toImage();
  EXPECT_EQ(control.paints, paintsBefore + 1);
  EXPECT_EQ(control.bufferSizeAtPaint, QSize(70, 20));
  // Pixel (2, 2) lies inside the 5 by 5 square. Green here shows that what was drawn on the
  // buffer's canvas was carried over to the widget.
  EXPECT_EQ(shot.pixelColor(2, 2), QColor(0, 255, 0));
  EXPECT_TRUE(control.Canvas().isActive()) << "the canvas stays usable between paints";
}

}  // namespace
}  // namespace vd

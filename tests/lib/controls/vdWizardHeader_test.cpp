/*
 * Checks the wizard header from the inside out: first the gradient painter, then the bitmap
 * helpers, then the whole control. Each drawing test paints into an image and compares single
 * pixels, so the coordinates follow from the sizes chosen here, such as 100 x 40 for gradients and
 * 400 x 60 for the header. The gradient tests share redToBlue and drawn, which paint on white so
 * that untouched pixels can be told apart. The control tests start from a fixture that fixes size
 * and fonts, and read texts, colours and symbol after changing one property at a time.
 */
#include "lib/controls/vdWizardHeader.h"

#include <QBitmap>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "lib/controls/commonFunctionsVisual.h"
#include "tests/lib/controls/PaintTestSupport.h"

namespace vd {
namespace {

using test::describe;
using test::rendered;

// ColorToRGB turns system colours such as clWindow into real ones before the comparison. Callers
// pass 0 for flat areas and a larger tolerance where a gradient step may be slightly off the end
// colour.
bool nearHeaderColor(const QColor& actual, TColor expected, int tolerance = 6) {
  return ColorSimilar(fromQColor(actual), ColorToRGB(expected), tolerance);
}

// A new QImage has undefined content, hence the fill. The 32-bit format also keeps the image above
// the 16 bits per pixel that GradientBox needs.
QImage white(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

// Red and blue are far apart, so a swapped direction can't pass within the tolerance. The gradient
// has to be active, or GradientBox draws nothing.
TvdWizardHeaderGradient redToBlue(TglGradientDir orientation) {
  TvdWizardHeaderGradient gradient;
  gradient.SetFromColor(RGB(255, 0, 0));
  gradient.SetToColor(RGB(0, 0, 255));
  gradient.SetOrientation(orientation);
  gradient.SetActive(true);
  return gradient;
}

QImage drawn(const TvdWizardHeaderGradient& gradient, int w = 100, int h = 40) {
  QImage image = white(w, h);
  QPainter painter(&image);
  GradientBox(painter, image.rect(), gradient, 1, Qt::SolidLine);
  return image;
}

// Each case names one pixel where the first colour must lie and one for the second. The
// orientation names the stripes, not the direction of change: vertical stripes change from x = 0
// to x = 99. In the convergent cases the second colour is in the middle, so the sample is at row
// 19 of 40 or column 49 of 100.
TEST(GradientBox, RunsTheColoursAlongItsOrientation) {
  struct Case {
    TglGradientDir orientation;
    QPoint fromAt;
    QPoint toAt;
    const char* why;
  };
  const Case cases[] = {
      {fgdVertical, {0, 20}, {99, 20}, "vertical stripes run left to right"},
      {fgdHorizontal, {50, 0}, {50, 39}, "horizontal bands run top to bottom"},
      {fgdRectangle, {0, 0}, {50, 20}, "rectangles run from the border to the centre"},
      {fgdHorzConvergent, {50, 0}, {50, 19}, "the second colour lies in the middle"},
      {fgdVertConvergent, {99, 20}, {49, 20}, "the second colour lies in the middle"},
      {fgdLeftBias, {0, 0}, {99, 39}, "diagonals from the top-left corner"},
      {fgdRightBias, {99, 0}, {0, 39}, "diagonals from the top-right corner"},
  };
  for (const Case& c : cases) {
    const QImage image = drawn(redToBlue(c.orientation));
    EXPECT_TRUE(nearHeaderColor(image.pixelColor(c.fromAt), RGB(255, 0, 0), 12))
        << c.why << " " << describe(image.pixelColor(c.fromAt));
    EXPECT_TRUE(nearHeaderColor(image.pixelColor(c.toAt), RGB(0, 0, 255), 12))
        << c.why << " " << describe(image.pixelColor(c.toAt));
  }
}

// Three ways to get no gradient: switched off, a single step, and a device with too few colours.
// SetSteps(0) is raised to 1, which still draws nothing.
TEST(GradientBox, DrawsNothingInactiveWithOneStepOrOnFewColours) {
  TvdWizardHeaderGradient inactive = redToBlue(fgdVertical);
  inactive.SetActive(false);
  TvdWizardHeaderGradient oneStep = redToBlue(fgdVertical);
  oneStep.SetSteps(0);
  EXPECT_EQ(oneStep.Steps(), 1) << "steps are clamped to 1..255";
  for (const auto* gradient : {&inactive, &oneStep}) {
    EXPECT_EQ(drawn(*gradient).pixelColor(10, 10), QColor(Qt::white));
  }

  // A device of fewer than 16 bits per pixel (as a 256-colour display) gets no gradient.
  QBitmap bitmap(20, 10);
  bitmap.fill(Qt::color0);
  {
    // The inner block ends the painter before the bitmap is converted to an image.
    QPainter painter(&bitmap);
    GradientBox(painter, QRect(0, 0, 20, 10), redToBlue(fgdVertical), 1, Qt::SolidLine);
  }
  const QImage bits = bitmap.toImage();
  // In a QBitmap color0 stands for white, so 255 means the pixel is untouched.
  for (int x = 0; x < 20; ++x) EXPECT_EQ(qGray(bits.pixel(x, 5)), 255) << x;
}

// The share is tested only after a step is drawn: step 3 gives 30 %, step 4 gives 40 % and ends
// the loop. A filling of 35 % thus covers 50 of the 100 pixels.
TEST(GradientBox, StopsOnceThePercentFillingIsPassed) {
  TvdWizardHeaderGradient gradient = redToBlue(fgdVertical);
  gradient.SetSteps(10);
  gradient.SetPercentFilling(35);
  const QImage image = drawn(gradient);
  // Steps 0..4 are drawn (4 / 10 is the first share above 35 %), each 10 pixels wide.
  EXPECT_NE(image.pixelColor(45, 20), QColor(Qt::white));
  // x = 55 belongs to step 5, the first one left out.
  EXPECT_EQ(image.pixelColor(55, 20), QColor(Qt::white));
  gradient.SetPercentFilling(150);
  EXPECT_EQ(gradient.PercentFilling(), 100);
}

TEST(GradientBox, BufferedAndHatchedDrawing) {
  TvdWizardHeaderGradient gradient = redToBlue(fgdVertical);
  const QImage direct = drawn(gradient);
  gradient.SetBufferedDraw(true);
  EXPECT_EQ(drawn(gradient), direct) << "the buffer only changes how it reaches the device";

  // Buffered drawing is still on here, so the hatch is checked through the buffer.
  gradient.SetBrushStyle(bsCross);
  const QImage hatched = drawn(gradient);
  int untouched = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 100; ++x) untouched += hatched.pixelColor(x, y) == QColor(Qt::white) ? 1 : 0;
  }
  // The image has 100 * 40 = 4000 pixels, so more than half must stay white.
  EXPECT_GT(untouched, 2000) << "a hatch leaves the background between its lines";
}

// Every corner gets its own red value. TColor keeps red in the low byte, so QColor(3, 0, 0) is
// simply 3 and the expected value tells which corner was read.
TEST(WizardHeaderBitmaps, TransparentColourCorners) {
  QImage image = white(4, 3);
  image.setPixelColor(0, 0, QColor(1, 0, 0));
  image.setPixelColor(0, 2, QColor(2, 0, 0));
  image.setPixelColor(3, 0, QColor(3, 0, 0));
  image.setPixelColor(3, 2, QColor(4, 0, 0));
  // Corners 1 to 4 are top left, bottom left, top right and bottom right. 0 gives colour 0 without
  // reading a corner, and 9 is treated like 4.
  const std::pair<int, TColor> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {9, 4}};
  for (const auto& [corner, expected] : cases) EXPECT_EQ(GetTransparentColor(image, corner), expected) << corner;
  EXPECT_EQ(GetTransparentColor(QImage(), 1), 0);
  EXPECT_FALSE(IsItAFilledBitmap(QImage()));
  EXPECT_TRUE(IsItAFilledBitmap(image));
}

// One 4 x 4 picture serves all modes: the black pixel at (1, 1) shows placement, the grey one at
// (2, 2) recolouring. Plain drawing at offset 3 puts the black pixel at (4, 4); the second tile
// puts it at (5, 5).
TEST(WizardHeaderBitmaps, PlacementStatesAndTransparency) {
  QImage picture = white(4, 4);
  picture.fill(QColor(255, 0, 255));  // the transparent colour
  picture.setPixelColor(1, 1, Qt::black);
  picture.setPixelColor(2, 2, QColor(128, 128, 128));

  QImage plain = CreateBitmapExt(picture, QSize(10, 10), 3, 3, bpPlain, bdsNormal, true, RGB(255, 0, 255));
  EXPECT_EQ(plain.pixelColor(4, 4), QColor(Qt::black));
  EXPECT_EQ(plain.pixelColor(3, 3).alpha(), 0) << "the transparent colour lets the background through";
  EXPECT_EQ(plain.pixelColor(0, 0).alpha(), 0) << "so does the rest of the rectangle";

  QImage tiled = CreateBitmapExt(picture, QSize(10, 10), 0, 0, bpTile, bdsNormal, false, clNone);
  EXPECT_EQ(tiled.pixelColor(5, 5), QColor(Qt::black)) << "the second tile repeats the picture";

  // Doubling the size turns pixel (1, 1) into the square from (2, 2) to (3, 3), so both its
  // corners are checked.
  QImage stretched = CreateBitmapExt(picture, QSize(8, 8), 0, 0, bpStretch, bdsNormal, false, clNone);
  EXPECT_EQ(stretched.pixelColor(2, 2), QColor(Qt::black));
  EXPECT_EQ(stretched.pixelColor(3, 3), QColor(Qt::black));

  // The middle grey is replaced by the system's shadow colour.
  QImage recoloured = CreateBitmapExt(picture, QSize(4, 4), 0, 0, bpPlain, bdsRecoloured, false, clNone);
  EXPECT_TRUE(nearHeaderColor(recoloured.pixelColor(2, 2), clBtnShadow, 0));

  // The disabled look is the shape in the shadow colour with a highlight copy offset by one: (3,
  // 3) is the highlight of the grey pixel at (2, 2). The rest becomes the button face.
  QImage disabled = CreateBitmapExt(picture, QSize(4, 4), 0, 0, bpPlain, bdsDisabled, true, RGB(255, 0, 255));
  EXPECT_TRUE(nearHeaderColor(disabled.pixelColor(1, 1), clBtnShadow, 0)) << describe(disabled.pixelColor(1, 1));
  EXPECT_TRUE(nearHeaderColor(disabled.pixelColor(3, 3), clBtnHighlight, 0))
      << "the shape again, one pixel down and right";
  EXPECT_TRUE(nearHeaderColor(disabled.pixelColor(0, 3), clBtnFace, 0));

  // This changes the picture in place, so it has to stay after the calls that use the original
  // colours.
  ChangeBitmapColor(picture, clBlack, RGB(0, 255, 0));
  EXPECT_EQ(picture.pixelColor(1, 1), QColor(0, 255, 0));
}

class WizardHeaderTest : public ::testing::Test {
 protected:
  // The pixel tests depend on this size, and a font size in pixels keeps the text height from
  // following the screen's resolution.
  WizardHeaderTest() {
    header.resize(400, 60);
    QFont font = header.font();
    font.setPixelSize(11);
    header.SetCommentFont(font);
    font.setBold(true);
    header.SetCaptionFont(font);
  }
  TvdWizardHeader header;
};

// Pages count from 0, and each list is looked up by itself: on page 2 the third caption goes with
// the second and last comment. An empty list gives the built-in text, but an empty entry is shown
// as it is, as page 0's comment shows.
TEST_F(WizardHeaderTest, ThePageNumberPicksTheTexts) {
  EXPECT_EQ(header.height(), 60);
  EXPECT_EQ(header.PageNo(), 1);
  EXPECT_EQ(header.CurrentCaption(), u"Caption") << "an empty list";
  EXPECT_EQ(header.CurrentComment(), u"Some comment text");
  header.SetCaptions({u"New Database Setup", u"Choose a server", u"Connecting"});
  header.SetComments({u"", u"Choose a server from the list"});
  struct Case {
    int page;
    std::u16string caption;
    std::u16string comment;
  };
  const Case cases[] = {
      {0, u"New Database Setup", u""},
      {1, u"Choose a server", u"Choose a server from the list"},
      {2, u"Connecting", u"Choose a server from the list"},
      {6, u"Connecting", u"Choose a server from the list"},  // past the end: the last entry
  };
  for (const Case& c : cases) {
    header.SetPageNo(c.page);
    EXPECT_EQ(header.CurrentCaption(), c.caption) << c.page;
    EXPECT_EQ(header.CurrentComment(), c.comment) << c.page;
  }
}

// The etched line takes the last two rows, 58 and 59 of 60: shadow above, highlight below.
TEST_F(WizardHeaderTest, PaintsTheWindowColourAnEtchedLineAndTheGradientStrip) {
  const QImage image = rendered(header);
  EXPECT_TRUE(nearHeaderColor(image.pixelColor(5, 5), clWindow, 0));
  EXPECT_TRUE(nearHeaderColor(image.pixelColor(200, 58), clBtnShadow, 0)) << describe(image.pixelColor(200, 58));
  EXPECT_TRUE(nearHeaderColor(image.pixelColor(200, 59), clBtnHighlight, 0));
  // The strip from the indented text's left (40) to its right (340), rows 50 to 53.
  EXPECT_TRUE(nearHeaderColor(image.pixelColor(40, 51), clWindow, 8)) << describe(image.pixelColor(40, 51));
  // 339 is the last column of the strip, so it has almost reached the second colour.
  EXPECT_TRUE(nearHeaderColor(image.pixelColor(339, 51), clHighlight, 8)) << describe(image.pixelColor(339, 51));
  EXPECT_TRUE(nearHeaderColor(image.pixelColor(345, 51), clWindow, 0)) << "nothing beyond the text area";
}

// The sample (370, 30) is glyph pixel (16, 16), inside the green square; (355, 15) is glyph pixel
// (1, 1), which has the corner colour and lets the window colour through.
TEST_F(WizardHeaderTest, TheGlyphStandsAtTheSideWithItsCornerColourTransparent) {
  QImage glyph(32, 32, QImage::Format_RGB32);
  glyph.fill(QColor(255, 0, 255));
  // The unnamed painter ends with this statement, so the glyph is complete before it is handed
  // over.
  QPainter(&glyph).fillRect(8, 8, 16, 16, Qt::darkGreen);
  header.SetGlyph(glyph);
  QImage image = rendered(header);
  // d = (60 - 32) / 2 = 14: the glyph spans x 354..385 and y 14..45.
  EXPECT_EQ(image.pixelColor(370, 30), QColor(Qt::darkGreen));
  EXPECT_TRUE(nearHeaderColor(image.pixelColor(355, 15), clWindow, 0)) << "the corner colour is transparent";

  // Mirrored, the glyph spans x 14 to 45, and x = 30 is again its column 16.
  header.SetBiDiMode(bdRightToLeft);
  image = rendered(header);
  EXPECT_EQ(image.pixelColor(30, 30), QColor(Qt::darkGreen)) << "mirrored: 14 pixels from the left edge";
}

TEST_F(WizardHeaderTest, ASymbolIsCutToItsFirstCharacterAndBoxed) {
  header.SetSymbol(u"NXY");
  const QImage image = rendered(header);
  EXPECT_EQ(header.Symbol(), u"N");
  // The box: from the text's right - 50 to right - 5, below the caption line.
  const int captionHeight = QFontMetrics(header.CaptionFont()).height();
  // The box starts at 340 - 50 = 290, so this point lies 2 pixels inside its left edge, away from
  // the letter.
  EXPECT_TRUE(nearHeaderColor(image.pixelColor(340 - 48, 8 + captionHeight + 7), clHighlight, 0));

  header.SetSymbol(u"\U0001F600!");
  // Painted only for its effect on the symbol; the picture is dropped. The character takes two
  // UTF-16 units, and a cut after the first would leave half of it.
  rendered(header);
  EXPECT_EQ(header.Symbol(), u"\U0001F600") << "a character outside the basic plane stays whole";
}

// Right-to-left swaps the two colours, so the strip runs the other way. The swap may happen only
// when the direction really changes; otherwise setting the same mode twice would turn the gradient
// back.
TEST_F(WizardHeaderTest, SwitchingTheReadingDirectionTwiceRestoresTheGradient) {
  const TColor from = header.Gradient().FromColor();
  const TColor to = header.Gradient().ToColor();
  header.SetBiDiMode(bdRightToLeft);
  EXPECT_EQ(header.Gradient().FromColor(), to);
  EXPECT_EQ(header.Gradient().ToColor(), from);
  header.SetBiDiMode(bdRightToLeft);
  EXPECT_EQ(header.Gradient().FromColor(), to) << "setting the same direction changes nothing";
  header.SetBiDiMode(bdLeftToRight);
  EXPECT_EQ(header.Gradient().FromColor(), from);
  EXPECT_EQ(header.Gradient().ToColor(), to);
}

// Compares no pixels: it saves two pictures to the folder in VD_GRAB_DIR and fails only if one
// can't be written. Without the variable it is skipped.
TEST_F(WizardHeaderTest, AScreenshotForTheEye) {
  const char* folder = std::getenv("VD_GRAB_DIR");
  if (folder == nullptr) GTEST_SKIP() << "set VD_GRAB_DIR to keep a picture of the header";
  header.resize(504, 57);
  header.SetCaptions({u"New Database Setup", u"Choose a server"});
  header.SetComments({u"", u"Choose a server from the list or enter the server name"});
  QImage glyph(32, 32, QImage::Format_RGB32);
  glyph.fill(Qt::white);
  {
    QPainter painter(&glyph);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x30, 0x8c, 0xc6));
    painter.drawEllipse(4, 4, 24, 24);
  }
  header.SetGlyph(glyph);
  ASSERT_TRUE(header.grab().save(QString::fromUtf8(folder) + "/wizard-header.png"));
  // The glyph is removed first so that the second picture shows the symbol in its place.
  header.SetGlyph(QImage());
  header.SetSymbol(u"?");
  ASSERT_TRUE(header.grab().save(QString::fromUtf8(folder) + "/wizard-header-symbol.png"));
}

}  // namespace
}  // namespace vd

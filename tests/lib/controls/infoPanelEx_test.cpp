/*
 * Tests the info panel from its properties through to its pixels. Setters change the panel, the
 * panel hands its state to a painter chosen by the theme, and the tests ask that painter for
 * rectangles, text format and colours without drawing anything. The glow tests use a subclass that
 * steps the timer by hand and decides whether the mouse is inside, so they need neither waiting
 * nor a real cursor. The painting tests render a panel to an image and compare single pixels
 * within a tolerance. Where the height has to follow the caption, the panel sits on a form that
 * must be shown first.
 */
#include "lib/controls/infoPanelEx.h"
#include "tests/support/TestSandbox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QWidget>

namespace vd {
namespace {

// Opens the panel's tick and cursor for the tests.
class TestPanel : public TInfoPanelEx {
 public:
  using TInfoPanelEx::TInfoPanelEx;
  // Stands in for the mouse position. It starts as false, so ticks fade the glow unless a test
  // sets it.
  bool cursorInside = false;
  // Runs the timer's handler directly, so that a test can count fading steps exactly.
  void Tick() { GlowTimerTick(); }

 protected:
  bool CursorInside() const override { return cursorInside; }
};

QColor pixel(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

QColor qcolor(TColor color) { return toQColor(color); }

// Each channel within the tolerance.
::testing::AssertionResult colorsNear(const QColor& actual, const QColor& expected, int tolerance = 3) {
  // Alpha is not compared. The tolerance applies to each channel alone, so a difference of 3 in
  // all three channels still passes with the default.
  if (std::abs(actual.red() - expected.red()) <= tolerance &&
      std::abs(actual.green() - expected.green()) <= tolerance &&
      std::abs(actual.blue() - expected.blue()) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << actual.name().toStdString() << " is not " << expected.name().toStdString();
}

TEST(InfoPanelColours, Arithmetic) {
  // Each channel is raised on its own and stops at 255: 10 + 10 = 20, 250 + 10 is cut to 255, 100
  // + 10 = 110.
  EXPECT_EQ(lightenColor(RGB(10, 250, 100), 10), RGB(20, 255, 110));
  EXPECT_EQ(lightenColor(clBlack, 150), RGB(150, 150, 150));
  // Even full weight loses one step: 255 * 255 / 256 is 254 after truncation. The same happens to
  // the other colour at weight 0.
  EXPECT_EQ(MixColors(RGB(255, 0, 0), RGB(0, 0, 255), 255), RGB(254, 0, 0));
  EXPECT_EQ(MixColors(RGB(255, 0, 0), RGB(0, 0, 255), 0), RGB(0, 0, 254));
  // The channel weights 76, 150 and 30 add up to 256, so white gives exactly 255.
  EXPECT_EQ(colorIntensity(clWhite), (76 * 255 + 150 * 255 + 30 * 255) / 256);
  EXPECT_EQ(colorIntensity(clBlack), 0);
}

TEST(InfoPanel, StartsEmptyInCodeAndTakesTheDesignedValuesWhenLoaded) {
  TInfoPanelEx panel;
  EXPECT_EQ(panel.theme(), iptXP);
  EXPECT_EQ(panel.kind(), ikInfo);
  EXPECT_EQ(panel.alignment(), taLeftJustify);
  EXPECT_EQ(panel.imageIndex(), 0);
  EXPECT_EQ(panel.margin(), 0);
  EXPECT_FALSE(panel.autoHeight());
  EXPECT_EQ(panel.majorColor(), kInfoPanelInfoColor) << "the kind's colours come with the first re-layout";
  EXPECT_NE(dynamic_cast<TXPInfoPanelPainter*>(&panel.Painter()), nullptr);

  // The callback sets the caption and nothing else, so the other values checked below come from
  // ReadState itself.
  panel.ReadState([](TInfoPanelEx& p) { p.setCaption(u"Loaded"); });
  EXPECT_EQ(panel.alignment(), taCenter);
  EXPECT_TRUE(panel.autoHeight());
  EXPECT_EQ(panel.glyphPosition(), gpLeft);
  EXPECT_EQ(panel.hottrackColor(), 0x0033AAFF);
  EXPECT_EQ(panel.hottrackStyle(), htColor);
  EXPECT_EQ(panel.kind(), ikCustom);
  EXPECT_EQ(panel.majorColor(), clHighlight);
  EXPECT_EQ(panel.minorColor(), clHighlight);
  EXPECT_EQ(panel.margin(), 5);
  EXPECT_EQ(panel.roundValue(), 10);
  EXPECT_EQ(panel.innerMargin(), 3);
  EXPECT_EQ(panel.valignment(), vaMiddle);
  EXPECT_EQ(panel.theme(), iptVistaRounded);
  EXPECT_EQ(panel.caption(), u"Loaded");
  // The painter has to change together with the theme; the XP painter of the fresh panel is no
  // longer in use.
  EXPECT_NE(dynamic_cast<TVistaRoundedInfoPanelPainter*>(&panel.Painter()), nullptr);
}

TEST(InfoPanel, KindsColourThePanelAndAColourMakesItCustom) {
  TInfoPanelEx panel;
  panel.setKind(ikWarning);
  EXPECT_EQ(panel.majorColor(), kInfoPanelWarningColor);
  EXPECT_EQ(panel.minorColor(), kInfoPanelWarningColor);
  // Setting one colour by hand moves the kind to custom, because the pair no longer belongs to a
  // fixed kind.
  panel.setMajorColor(0x123456);
  EXPECT_EQ(panel.kind(), ikCustom);
  EXPECT_EQ(panel.majorColor(), 0x123456);
  EXPECT_EQ(panel.minorColor(), kInfoPanelWarningColor) << "custom leaves the colours as they are";
  // Goes back to a fixed kind first. The panel is already custom at this point, so the minor
  // colour's setter would otherwise show no effect on the kind.
  panel.setKind(ikInfo);
  panel.setMinorColor(0x654321);
  EXPECT_EQ(panel.kind(), ikCustom);
}

TEST(InfoPanel, ThemesChooseThePainter) {
  TInfoPanelEx panel;
  panel.setTheme(iptVista);
  EXPECT_NE(dynamic_cast<TVistaInfoPanelPainter*>(&panel.Painter()), nullptr);
  // A cast to the plain Vista painter would also succeed for a class derived from it. This second
  // check makes sure that the rounded one was not chosen.
  EXPECT_EQ(dynamic_cast<TVistaRoundedInfoPanelPainter*>(&panel.Painter()), nullptr);
  panel.setTheme(iptVistaRounded);
  EXPECT_NE(dynamic_cast<TVistaRoundedInfoPanelPainter*>(&panel.Painter()), nullptr);
}

TEST(InfoPanel, AnImageIndexPutsTheGlyphOnTheLeft) {
  TInfoPanelEx panel;
  // An index of -1 means no image, and the glyph's place is cleared with it.
  panel.setImageIndex(-1);
  EXPECT_EQ(panel.glyphPosition(), gpNone);
  panel.setImageIndex(2);
  EXPECT_EQ(panel.glyphPosition(), gpLeft);
  // The left side is only the default when no place is set. A side that was chosen explicitly must
  // survive the next change of index.
  panel.setGlyphPosition(gpRight);
  panel.setImageIndex(3);
  EXPECT_EQ(panel.glyphPosition(), gpRight);
}

TEST(InfoPanel, HeightFollowsTheCaptionWithAutoHeight) {
  QWidget form;
  form.resize(400, 400);
  TInfoPanelEx panel(&form);
  panel.setGeometry(10, 10, 200, 30);
  panel.setMargin(5);
  panel.setInnerMargin(3);
  panel.setBorderWidth(1);
  panel.setAutoHeight(true);
  EXPECT_EQ(panel.height(), 30) << "without a window nothing is measured";
  // Showing the form gives the panel its window, and the height is then measured without any
  // further setter call.
  form.show();
  const int empty = panel.height();
  // Margin, inner margin and border count at top and bottom: 2 * 9 = 18, less than the 30 set
  // before, so the panel can shrink as well as grow.
  EXPECT_EQ(empty, 2 * (5 + 3 + 1)) << "an empty caption leaves the frame";
  panel.setCaption(u"short");
  const int oneLine = panel.height();
  EXPECT_GT(oneLine, empty);
  panel.setCaption(u"a much longer caption that cannot stay on one line in a panel two hundred pixels wide");
  EXPECT_GT(panel.height(), oneLine + 10) << "taller at once";
  const int wrapped = panel.height();
  // The new wrapping mode has to be in force before the height is measured. In the other order the
  // panel would keep the height of the wrapped text until the next change.
  panel.setSingleLine(true);
  EXPECT_EQ(panel.height(), oneLine) << "the change that stops the wrapping is measured with it";
  panel.setSingleLine(false);
  EXPECT_EQ(panel.height(), wrapped);

  panel.setAutoHeight(false);
  panel.setCaption(u"x");
  EXPECT_EQ(panel.height(), wrapped) << "without autoHeight the height never changes";
  // With autoHeight off a height set from outside is kept, and no measuring overrides it.
  panel.resize(300, 50);
  EXPECT_EQ(panel.height(), 50);
}

TEST(InfoPanel, GlyphAndTextRectangles) {
  TvdImageList images(16, 12);
  images.Add(QPixmap(16, 12));
  // The last two fields are the rectangles expected from the painter. With the numbers below, the
  // text is 200 - 25 - 7 = 168 wide and 60 - 2 * 7 = 46 high beside a glyph. A single line centres
  // the glyph at (60 - 12) / 2 = 24.
  struct Case {
    const char* why;
    Qt::LayoutDirection direction;
    TInfoPanelGlyphPosition position;
    bool singleLine;
    QRectF glyph;
    QRectF text;
  };
  // Client 200 × 60; d = e = margin 4 + innerMargin 2 + border 1 = 7; f = 7 + 16 + 2 = 25.
  const Case cases[] = {
      {"glyph on the left", Qt::LeftToRight, gpLeft, false, QRectF(7, 7, 16, 12), QRectF(25, 7, 200 - 25 - 7, 46)},
      {"glyph on the right", Qt::LeftToRight, gpRight, false, QRectF(200 - 7 - 16, 7, 16, 12),
       QRectF(7, 7, 200 - 25 - 7, 46)},
      {"right to left puts a left glyph on the right", Qt::RightToLeft, gpLeft, false,
       QRectF(200 - 7 - 16, 7, 16, 12), QRectF(7, 7, 200 - 25 - 7, 46)},
      {"single line centres the glyph", Qt::LeftToRight, gpLeft, true, QRectF(7, 24, 16, 12),
       QRectF(25, 7, 200 - 25 - 7, 46)},
      {"no glyph", Qt::LeftToRight, gpNone, false, QRectF(), QRectF(7, 7, 200 - 14, 46)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TInfoPanelEx panel;
    panel.resize(200, 60);
    panel.setLayoutDirection(c.direction);
    panel.setMargin(4);
    panel.setInnerMargin(2);
    panel.setBorderWidth(1);
    panel.setImageList(&images);
    // Setting an index can itself move the glyph to the left, so the position under test is set
    // after it. Otherwise the case without a glyph could be lost.
    panel.setImageIndex(0);
    panel.setGlyphPosition(c.position);
    panel.setSingleLine(c.singleLine);
    EXPECT_EQ(panel.Painter().GetGlyphRect(), c.glyph);
    EXPECT_EQ(panel.Painter().GetTextRect(), c.text);
  }
}

TEST(InfoPanel, StringFormatFollowsAlignmentAndDirection) {
  struct Case {
    TAlignment alignment;
    Qt::LayoutDirection direction;
    TInfoPanelVerticalAlign valign;
    bool singleLine;
    TGPStringAlignment horizontal;
    TGPStringAlignment vertical;
    bool rightToLeft;
    bool noWrap;
  };
  const Case cases[] = {
      {taLeftJustify, Qt::LeftToRight, vaTop, false, StringAlignmentNear, StringAlignmentNear, false, false},
      {taRightJustify, Qt::LeftToRight, vaBottom, true, StringAlignmentFar, StringAlignmentFar, false, true},
      {taCenter, Qt::LeftToRight, vaMiddle, false, StringAlignmentCenter, StringAlignmentCenter, false, false},
      // Right to left: left and right exchanged, and the direction flag unless centred.
      {taLeftJustify, Qt::RightToLeft, vaTop, false, StringAlignmentFar, StringAlignmentNear, true, false},
      {taRightJustify, Qt::RightToLeft, vaTop, false, StringAlignmentNear, StringAlignmentNear, true, false},
      {taCenter, Qt::RightToLeft, vaTop, false, StringAlignmentCenter, StringAlignmentNear, false, false},
  };
  for (const Case& c : cases) {
    TInfoPanelEx panel;
    panel.setLayoutDirection(c.direction);
    panel.setAlignment(c.alignment);
    panel.setValignment(c.valign);
    panel.setSingleLine(c.singleLine);
    // The format is read after all four setters, so it has to reflect the last state of the panel,
    // whatever the order of the changes.
    const TGPStringFormat& format = panel.Painter().StringFormat();
    // The failure text names alignment and direction as numbers, to tell the rows apart.
    EXPECT_EQ(format.alignment, c.horizontal) << int(c.alignment) << " " << int(c.direction);
    EXPECT_EQ(format.lineAlignment, c.vertical);
    EXPECT_EQ(format.rightToLeft(), c.rightToLeft);
    EXPECT_EQ((format.flags & StringFormatFlagsNoWrap) != 0, c.noWrap);
  }
}

TEST(InfoPanel, GlowHoldsUnderTheMouseAndFadesOverFiftyTicks) {
  QWidget form;
  TestPanel panel(&form);
  form.show();
  // Highlight starts the glow at its top level of 50 in one step; only the way down is gradual.
  panel.Highlight();
  EXPECT_EQ(panel.glowLevel(), 50);
  EXPECT_TRUE(panel.glowing());
  panel.cursorInside = true;
  // Ticks under the mouse leave the level at 50, so the fading starts from the top whenever the
  // mouse leaves.
  for (int i = 0; i < 10; ++i) panel.Tick();
  EXPECT_EQ(panel.glowLevel(), 50);
  panel.cursorInside = false;
  // One level is lost per tick: 50 - 49 = 1, and the panel still counts as glowing. The next tick
  // reaches 0 and ends the glow.
  for (int i = 0; i < 49; ++i) panel.Tick();
  EXPECT_EQ(panel.glowLevel(), 1);
  EXPECT_TRUE(panel.glowing());
  panel.Tick();
  EXPECT_EQ(panel.glowLevel(), 0);
  EXPECT_FALSE(panel.glowing());
}

TEST(InfoPanel, HotTrackingMixesOrLightensWithTheGlow) {
  QWidget form;
  TestPanel panel(&form);
  form.show();
  panel.setMajorColor(RGB(100, 100, 100));
  panel.setHottrackColor(RGB(255, 0, 0));
  panel.setHottrackStyle(htColor);
  EXPECT_EQ(panel.Painter().GetMajorColor(), RGB(100, 100, 100)) << "not hot";
  panel.Highlight();
  // Level 50 corresponds to the full mixing weight of 255.
  EXPECT_EQ(panel.Painter().GetMajorColor(), MixColors(RGB(255, 0, 0), RGB(100, 100, 100), 255));
  // The cursor counts as outside here, so 25 ticks bring the level from 50 to 25. As a weight that
  // is 25 * 255 / 50 = 127.5, rounded up to 128.
  for (int i = 0; i < 25; ++i) panel.Tick();
  EXPECT_EQ(panel.Painter().GetMajorColor(), MixColors(RGB(255, 0, 0), RGB(100, 100, 100), 128));
  panel.setHottrackStyle(htLighten);
  // Lightening adds the glow level itself to each channel: 100 + 25 = 125. The hot-track colour
  // plays no part in this style.
  EXPECT_EQ(panel.Painter().GetMajorColor(), RGB(125, 125, 125));
}

TEST(InfoPanel, AutoColorWeightTurnsTextWhiteOnDarkGrounds) {
  TInfoPanelEx panel;
  panel.setFontColor(RGB(40, 40, 40));
  panel.setAutoColorWeight(true);
  panel.setMajorColor(clWhite);
  const TColor onLight = panel.Painter().GetTextColor();
  // The font colour is grey, so looking at the red channel is enough. It may rise by at most 2
  // from 40.
  EXPECT_LE(GetRValue(onLight) - 40, 2) << "nearly unchanged on a light ground";
  // This ground has an intensity of (76 * 30 + 150 * 30 + 30 * 60) / 256 = 33, dark enough to turn
  // the text fully white.
  panel.setMajorColor(RGB(30, 30, 60));
  EXPECT_EQ(panel.Painter().GetTextColor(), clWhite);
  panel.setMajorColor(clBlack);
  EXPECT_EQ(panel.Painter().GetTextColor(), clWhite) << "intensity 0 counts as 1";
}

// Paints the panel alone on a white ground.
QImage paintPanel(TInfoPanelEx& panel) {
  QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  // render() draws the widget without showing it, so these tests need no form. The white fill is
  // what remains wherever the panel paints nothing.
  panel.render(&image);
  return image;
}

TEST(InfoPanelPainting, XPFillsTheFrameWithTheMajorColourInsideALightenedBorder) {
  TInfoPanelEx panel;
  panel.resize(100, 40);
  panel.setColor(clWhite);
  panel.setMargin(5);
  panel.setBorderWidth(1);
  panel.setBorderColor(RGB(0, 0, 100));
  panel.setMajorColor(RGB(200, 30, 30));
  const QImage image = paintPanel(panel);
  EXPECT_TRUE(colorsNear(pixel(image, 2, 2), Qt::white)) << "margin: the panel's Color";
  EXPECT_TRUE(colorsNear(pixel(image, 50, 20), QColor(200, 30, 30))) << "inside: the major colour";
  // The frame rectangle starts at margin + border = 6; its one-pixel outline in the lightened colour runs
  // along that line, anti-aliased half into row 5 (over the ground) and half into row 6 (over the fill).
  const QColor border = qcolor(lightenColor(RGB(0, 0, 100), 150));
  // The lightened border is (150, 150, 250). Half of it over the fill (200, 30, 30) gives (175,
  // 90, 140) in row 6.
  EXPECT_TRUE(colorsNear(pixel(image, 50, 6), QColor((border.red() + 200) / 2, (border.green() + 30) / 2,
                                                (border.blue() + 30) / 2), 4));
  // The other half lies over the white ground and gives about (202, 202, 252) in row 5.
  EXPECT_TRUE(colorsNear(pixel(image, 50, 5), QColor((border.red() + 255) / 2, (border.green() + 255) / 2,
                                                (border.blue() + 255) / 2), 4));
}

TEST(InfoPanelPainting, VistaShadesFromTheMinorToTheMajorColour) {
  TInfoPanelEx panel;
  panel.resize(120, 90);
  panel.setTheme(iptVista);
  panel.setColor(clWhite);
  panel.setMargin(0);
  panel.setBorderWidth(0);
  panel.setMajorColor(RGB(0, 0, 200));
  panel.setMinorColor(RGB(0, 100, 0));
  const QImage image = paintPanel(panel);
  // Only the minor colour is lightened, by 80 to (80, 180, 80); the major colour is expected as it
  // was set.
  const QColor minor = qcolor(lightenColor(RGB(0, 100, 0), 80));
  const QColor major(0, 0, 200);
  // The sampled rows lie a little away from the points where the pure colours stand, so the
  // tolerance is wider than usual.
  EXPECT_TRUE(colorsNear(pixel(image, 60, 1), minor, 12)) << "top: the (lightened) minor colour";
  EXPECT_TRUE(colorsNear(pixel(image, 60, 29), major, 12)) << "a third down: the major colour";
  EXPECT_TRUE(colorsNear(pixel(image, 60, 86), minor, 12)) << "bottom: the minor colour again";
}

TEST(InfoPanelPainting, RoundedCornersFollowRoundValue) {
  for (const int roundValue : {0, 20}) {
    TInfoPanelEx panel;
    panel.resize(100, 60);
    panel.setTheme(iptVistaRounded);
    panel.setColor(clWhite);
    panel.setMargin(4);
    panel.setBorderWidth(1);
    panel.setBorderColor(clBlack);
    panel.setRoundValue(roundValue);
    panel.setMajorColor(RGB(0, 0, 200));
    // Both colours are the same, so the shading has little say in the corner pixel and the shape
    // of the frame decides it.
    panel.setMinorColor(RGB(0, 0, 200));
    const QImage image = paintPanel(panel);
    // Just inside the frame's top left corner (5, 5).
    const QColor corner = pixel(image, 6, 6);
    // The frame starts at margin 4 + border 1 = 5. Pixel (6, 6) belongs to a square corner, but
    // lies outside the curve when the round value is 20.
    if (roundValue == 0) {
      EXPECT_FALSE(colorsNear(corner, Qt::white, 10)) << "square corners are filled";
    } else {
      EXPECT_TRUE(colorsNear(corner, Qt::white, 10)) << "rounded corners leave the ground";
    }
  }
}

TEST(InfoPanelPainting, ATransparentPanelShowsItsParent) {
  QWidget form;
  form.resize(120, 60);
  QPalette palette = form.palette();
  palette.setColor(QPalette::Window, QColor(10, 200, 10));
  form.setPalette(palette);
  // The parent has to paint its own background; without this the green of the palette might not be
  // there to show through.
  form.setAutoFillBackground(true);
  TInfoPanelEx panel(&form);
  panel.setGeometry(0, 0, 120, 60);
  panel.setColor(clNone);
  panel.setTransparent(true);
  panel.setMargin(10);
  panel.setMajorColor(RGB(200, 0, 0));
  form.show();
  // The whole form is grabbed, because the panel alone would have no parent underneath it.
  const QImage image = form.grab().toImage();
  EXPECT_TRUE(colorsNear(pixel(image, 3, 3), QColor(10, 200, 10))) << "the parent shows through the margin";
  EXPECT_TRUE(colorsNear(pixel(image, 60, 30), QColor(200, 0, 0)));
}

TEST(InfoPanelPainting, WritesAScreenshot) {
  QWidget form;
  form.resize(340, 130);
  TvdImageList images(16, 16);
  QPixmap glyph(16, 16);
  glyph.fill(QColor(0x2A, 0x6F, 0xD0));
  images.Add(glyph);
  TInfoPanelEx panel(&form);
  // The callback runs during loading, so the panel is drawn with the designed look: rounded Vista
  // theme, centred text and automatic height. The height of 40 set here is therefore only a start
  // value.
  panel.ReadState([&](TInfoPanelEx& p) {
    p.setGeometry(10, 10, 320, 40);
    p.setImageList(&images);
    p.setImageIndex(0);
    p.setCaption(u"The installation of the client is running. Please wait until it has finished.");
  });
  TInfoPanelEx warning(&form);
  warning.ReadState([](TInfoPanelEx& p) {
    p.setGeometry(10, 75, 320, 40);
    // The kind is set inside the callback, so it replaces the custom kind that loading brings, and
    // its colours with it.
    p.setKind(ikWarning);
    p.setCaption(u"\u05D4\u05D4\u05EA\u05E7\u05E0\u05D4 \u05E2\u05D3\u05D9\u05D9\u05DF \u05E4\u05D5\u05E2\u05DC\u05EA");
  });
  form.show();
  const QImage shot = form.grab().toImage();
  // The test demands only that the picture can be written; its look is for a person to judge.
  EXPECT_TRUE(shot.save(QString::fromStdString(test::picturePath("info_panel.png").string())));
}

}  // namespace
}  // namespace vd

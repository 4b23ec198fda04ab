/*
 * Draws text with explicit or natural reading order into small off-screen images and compares the
 * pictures pixel by pixel, so no reference images are needed. Text that a prefix turns around must
 * look like a string typed in the visible order: a marked "ab!" must match a plain "!ab". The
 * clipboard cases write through the prefix-aware functions and read back both through them and
 * through Qt's own clipboard. That clipboard is shared by the whole process, so these cases first
 * write the content they check. Fonts, painting and clipboard need a QGuiApplication that exists
 * before the tests run.
 */
#include "lib/text/ui/vdBiDiText.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QObject>
#include <QPainter>

#include "lib/text/ui/vdClipboard.h"

namespace vd {
namespace {

const std::u16string kMarker(kBiDiPrefixMarker);
const std::u16string kRTLPrefix(kBiDiPrefixRightToLeft);

// Canvas size, pen and font size are fixed, so two results differ only through text and flags and
// can be compared with ==. The value returned by vdBiDiDrawTextEx goes to `height` unless that is
// null.
QImage render(std::u16string_view text, uint32_t flags, int* height = nullptr) {
  QImage image(160, 40, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(Qt::black);
  QFont font = painter.font();
  font.setPixelSize(16);
  painter.setFont(font);
  QRect rect(0, 0, 160, 40);
  // A string_view need not end in a NUL, so the length is passed explicitly.
  const int h = vdBiDiDrawTextEx(painter, text.data(), static_cast<int64_t>(text.size()), flags, rect);
  if (height) *height = h;
  return image;
}

// Compares with opaque white, so the image must have been filled white first; a single grey edge
// pixel of a glyph already makes it non-blank.
bool blank(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != qRgb(255, 255, 255)) return false;
  return true;
}

TEST(vdBiDiTextTest, DrawsWithTheTextsReadingDirection) {
  const uint32_t flags = DT_LEFT | DT_SINGLELINE | DT_NOPREFIX;
  int height = 0;
  const QImage rtl = render(kMarker + u"ab!", flags, &height);
  EXPECT_GT(height, 0);
  EXPECT_FALSE(blank(rtl));
  // Read right to left, the neutral "!" goes to the left end of the line; the prefix itself draws nothing.
  EXPECT_EQ(rtl, render(u"!ab", flags));
  // Shows that the two orders can be told apart in this font, without which the equality above
  // would prove little.
  EXPECT_NE(rtl, render(u"ab!", flags));
  EXPECT_EQ(render(kRTLPrefix + u"ab!", flags), rtl);
  EXPECT_EQ(render(u"ab!", flags | DT_RTLREADING), render(u"ab!", flags));  // the text decides, not the flag
}

TEST(vdBiDiTextTest, NothingIsDrawnForNoTextOrAPrefixAlone) {
  int height = -1;
  EXPECT_TRUE(blank(render(u"", DT_LEFT, &height)));
  EXPECT_EQ(height, 0);
  EXPECT_TRUE(blank(render(kMarker, DT_LEFT, &height)));
  EXPECT_EQ(height, 0);
  QImage image(10, 10, QImage::Format_ARGB32);
  QPainter painter(&image);
  QRect rect(0, 0, 10, 10);
  // Only the return value is compared, because this image is never filled and its pixels are
  // undefined.
  EXPECT_EQ(vdBiDiDrawTextEx(painter, u"abc", -2, DT_LEFT, rect), 0);
}

TEST(vdBiDiTextTest, ReadingOrderSurvivesAClipboardRoundTrip) {
  const std::u16string text = kMarker + u"abc 12";
  // ASSERT ends the case if the write fails, as the reads below would otherwise see whatever was
  // on the clipboard before.
  ASSERT_TRUE(vdBiDiStringSetClipboardText(text));
  std::u16string back;
  EXPECT_TRUE(vdBiDiStringGetClipboardText(back));
  EXPECT_EQ(back, text);
  // Programs that read only the plain text get it without the prefix.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("abc 12"));
  EXPECT_TRUE(Clipboard().HasFormat(RegisterClipboardFormat(u"Vendalore BiDi Text")));

  // The full prefix comes back as it was written, not shortened to the marker.
  const std::u16string full = kRTLPrefix + u"\u05D0\u05D1";
  ASSERT_TRUE(vdBiDiStringSetClipboardText(full));
  EXPECT_TRUE(vdBiDiStringGetClipboardText(back));
  EXPECT_EQ(back, full);
}

TEST(vdBiDiTextTest, EmptyTextAndTextWithoutPrefix) {
  ASSERT_TRUE(vdBiDiStringSetClipboardText(u""));
  TvdClipboard& clipboard = Clipboard();
  EXPECT_FALSE(clipboard.HasFormat(RegisterClipboardFormat(u"Vendalore BiDi Text")));
  // Filled beforehand to prove that a read returning false still empties its output.
  std::u16string back = u"old";
  EXPECT_FALSE(vdBiDiStringGetClipboardText(back));
  EXPECT_TRUE(back.empty());

  ASSERT_TRUE(vdBiDiStringSetClipboardText(u"plain"));
  EXPECT_FALSE(clipboard.HasFormat(RegisterClipboardFormat(u"Vendalore BiDi Text")));
  EXPECT_TRUE(vdBiDiStringGetClipboardText(back));
  EXPECT_EQ(back, u"plain");

  // Text put there by another program.
  QGuiApplication::clipboard()->setText(QString::fromUtf8("fr\xC3\xA9mde"));
  EXPECT_TRUE(vdBiDiStringGetClipboardText(back));
  EXPECT_EQ(back, u"fr\u00E9mde");
}

TEST(vdBiDiTextTest, WidgetReadingOrderGoesThroughItsInputOrderProperty) {
  // A bare QObject is enough: setProperty with an undeclared name creates a dynamic property. The
  // value 1 is read as right to left, and 0 is written for left to right.
  QObject widget;
  widget.setProperty("inputOrder", 1);
  EXPECT_EQ(vdBiDiGetComponentReadingOrder(&widget), roRightToLeft);
  EXPECT_EQ(vdBiDiStringWithReadingOrder(u"abc", &widget), kMarker + u"abc");
  std::u16string shown;
  // The widget is still right to left here, so the 0 read back next proves that the text's order
  // was written to the property.
  EXPECT_EQ(vdBiDiStringSetToControl(u"abc", &widget, shown), roLeftToRightNatural);
  EXPECT_EQ(widget.property("inputOrder").toInt(), 0);
  EXPECT_EQ(shown, u"abc");

  QObject plain;  // neither property nor interface: the interface default, left to right
  EXPECT_EQ(vdBiDiGetComponentReadingOrder(&plain), roLeftToRight);
  // The cast chooses the QObject overload. A null pointer yields the natural order, unlike an
  // existing object without the property.
  EXPECT_EQ(vdBiDiGetComponentReadingOrder(static_cast<const QObject*>(nullptr)), roLeftToRightNatural);
}

// A white 160 x 40 canvas with a 16 pixel font and a black pen, handed to `draw`.
template <typename Draw>
QImage onCanvas(Draw draw, Qt::LayoutDirection direction = Qt::LeftToRight, const QBrush& brush = Qt::NoBrush) {
  QImage image(160, 40, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(Qt::black);
  painter.setBrush(brush);
  painter.setLayoutDirection(direction);
  QFont font = painter.font();
  font.setPixelSize(16);
  painter.setFont(font);
  draw(painter);
  // Drawing may switch the painter's layout direction only for its own duration; this check runs
  // for every canvas made here.
  EXPECT_EQ(painter.layoutDirection(), direction);
  return image;
}

// Columns that hold a non-white pixel, as [first, last]; {-1, -1} for a blank image.
std::pair<int, int> inkedColumns(const QImage& image) {
  std::pair<int, int> columns{-1, -1};
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (image.pixel(x, y) != qRgb(255, 255, 255)) {
        // Columns are visited from left to right, so `first` is set once while `second` moves on
        // to the latest inked column.
        if (columns.first < 0) columns.first = x;
        columns.second = x;
        break;
      }
  return columns;
}

TEST(vdBiDiTextTest, CanvasTextOutReadsInTheTextsDirection) {
  struct Case {
    std::u16string text;
    Qt::LayoutDirection canvasDirection;
    std::u16string drawnAs;  // the same picture from vdCanvasTextOut on a left-to-right canvas
  };
  const Case cases[] = {
      {kMarker + u"ab!", Qt::LeftToRight, u"!ab"},      // the neutral goes to the left end
      {kRTLPrefix + u"ab!", Qt::LeftToRight, u"!ab"},
      {u"ab!", Qt::RightToLeft, u"ab!"},                // the text decides, not the canvas
      {u"a&b", Qt::LeftToRight, u"a&b"},                // no mnemonic underline
      {u"\u05D0\u05D1!", Qt::LeftToRight, u"!\u05D0\u05D1"},  // natural order; telling only where a font has Hebrew
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromStdU16String(c.text).toStdString());
    int end = 0, plainEnd = 0;
    // Both calls start at x = 30, so the pen position can be compared as well as the picture: a
    // marked "ab!" must end where "!ab" ends, not at the left edge of the text.
    const QImage drawn = onCanvas([&](QPainter& p) { end = vdBiDiCanvasTextOut(p, 30, 5, c.text); }, c.canvasDirection);
    const QImage plain = onCanvas([&](QPainter& p) { plainEnd = vdCanvasTextOut(p, 30, 5, c.drawnAs); });
    // Two empty pictures would also be equal, so ink is required first.
    EXPECT_FALSE(blank(drawn));
    EXPECT_EQ(drawn, plain);
    EXPECT_EQ(end, plainEnd);
  }
  int end = -1;
  EXPECT_TRUE(blank(onCanvas([&](QPainter& p) { end = vdBiDiCanvasTextOut(p, 30, 5, kMarker); })));
  EXPECT_EQ(end, 30);  // the prefix alone has no width
  EXPECT_TRUE(blank(onCanvas([&](QPainter& p) { end = vdBiDiCanvasTextOut(p, 30, 5, u""); })));
  EXPECT_EQ(end, 30);
}

TEST(vdBiDiTextTest, CanvasTextOutStartsAtXAndAnswersWhereThePenStands) {
  const std::pair<int, int> starts[] = {{0, 5}, {40, 5}, {90, 20}};
  for (const auto& [startX, startY] : starts) {
    // Copies, because clang 14 does not let a lambda capture a structured binding.
    const int x = startX, y = startY;
    int end = 0;
    const QImage image = onCanvas([&](QPainter& p) {
      end = vdCanvasTextOut(p, x, y, u"Wxy");
      // The expected end is measured with the painter's own metrics, so it holds for whatever font
      // the system supplies.
      EXPECT_EQ(end, x + p.fontMetrics().horizontalAdvance(QStringLiteral("Wxy")));
    });
    const auto [first, last] = inkedColumns(image);
    // A glyph's side bearing can shift its first ink a little, hence the tolerance: for x = 40
    // columns 39 to 43 are accepted.
    EXPECT_GE(first, x - 1) << x;
    EXPECT_LE(first, x + 3) << x;
    EXPECT_LE(last, end + 1) << x;
    for (int row = 0; row < y; ++row) EXPECT_EQ(image.pixel(first, row), qRgb(255, 255, 255));  // y is the top
  }
}

TEST(vdBiDiTextTest, CanvasTextRectClipsToTheRectangleAndFillsItWithTheBrush) {
  struct Case {
    QRect rect;
    QBrush brush;
    bool filled;
  };
  const Case cases[] = {
      {QRect(0, 0, 20, 40), QBrush(Qt::NoBrush), false},
      {QRect(10, 0, 30, 40), QBrush(Qt::red), true},
      {QRect(100, 10, 40, 20), QBrush(Qt::green), true},
  };
  const QImage unclipped = onCanvas([](QPainter& p) { vdCanvasTextOut(p, 5, 5, u"WWWWWWWWWWWW"); });
  // The reference text must run past the right edges of the first two rectangles, columns 19 and
  // 39, and well into the third, which begins at column 100; otherwise there would be nothing to
  // clip.
  ASSERT_GT(inkedColumns(unclipped).second, 120);
  for (const Case& c : cases) {
    const QImage image = onCanvas([&](QPainter& p) { vdCanvasTextRect(p, c.rect, 5, 5, u"WWWWWWWWWWWW"); },
                                  Qt::LeftToRight, c.brush);
    bool inkInside = false;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = image.pixel(x, y);
        if (!c.rect.contains(x, y)) {
          // ASSERT stops at the first stray pixel instead of reporting up to 6400 of them.
          ASSERT_EQ(pixel, qRgb(255, 255, 255)) << x << "," << y;  // nothing outside the rectangle
        } else if (pixel != unclipped.pixel(x, y) && !c.filled) {
          ADD_FAILURE() << "differs from the unclipped text at " << x << "," << y;
        }
        // By qGray's weights pure red gives 87 and pure green 127, so a value under 60 comes from
        // the black text and not from the fill.
        if (c.rect.contains(x, y) && qGray(pixel) < 60) inkInside = true;
      }
    EXPECT_TRUE(inkInside);  // the text is drawn over the fill
    // QRect::bottomRight is the last pixel inside, (39, 39) for QRect(10, 0, 30, 40). It lies
    // below the line of text, so it shows the background alone.
    if (c.filled) EXPECT_EQ(image.pixel(c.rect.bottomRight()), c.brush.color().rgb());
    else EXPECT_EQ(image.pixel(c.rect.bottomRight()), qRgb(255, 255, 255));
  }
}

}  // namespace
}  // namespace vd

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

QImage render(std::u16string_view text, uint32_t flags, int* height = nullptr) {
  QImage image(160, 40, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(Qt::black);
  QFont font = painter.font();
  font.setPixelSize(16);
  painter.setFont(font);
  QRect rect(0, 0, 160, 40);
  const int h = vdBiDiDrawTextEx(painter, text.data(), static_cast<int64_t>(text.size()), flags, rect);
  if (height) *height = h;
  return image;
}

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
  EXPECT_EQ(vdBiDiDrawTextEx(painter, u"abc", -2, DT_LEFT, rect), 0);
}

TEST(vdBiDiTextTest, ReadingOrderSurvivesAClipboardRoundTrip) {
  const std::u16string text = kMarker + u"abc 12";
  ASSERT_TRUE(vdBiDiStringSetClipboardText(text));
  std::u16string back;
  EXPECT_TRUE(vdBiDiStringGetClipboardText(back));
  EXPECT_EQ(back, text);
  // Programs that read only the plain text get it without the prefix.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("abc 12"));
  EXPECT_TRUE(Clipboard().HasFormat(RegisterClipboardFormat(u"Vendalore BiDi Text")));

  const std::u16string full = kRTLPrefix + u"\u05D0\u05D1";
  ASSERT_TRUE(vdBiDiStringSetClipboardText(full));
  EXPECT_TRUE(vdBiDiStringGetClipboardText(back));
  EXPECT_EQ(back, full);
}

TEST(vdBiDiTextTest, EmptyTextAndTextWithoutPrefix) {
  ASSERT_TRUE(vdBiDiStringSetClipboardText(u""));
  TvdClipboard& clipboard = Clipboard();
  EXPECT_FALSE(clipboard.HasFormat(RegisterClipboardFormat(u"Vendalore BiDi Text")));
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
  QObject widget;
  widget.setProperty("inputOrder", 1);
  EXPECT_EQ(vdBiDiGetComponentReadingOrder(&widget), roRightToLeft);
  EXPECT_EQ(vdBiDiStringWithReadingOrder(u"abc", &widget), kMarker + u"abc");
  std::u16string shown;
  EXPECT_EQ(vdBiDiStringSetToControl(u"abc", &widget, shown), roLeftToRightNatural);
  EXPECT_EQ(widget.property("inputOrder").toInt(), 0);
  EXPECT_EQ(shown, u"abc");

  QObject plain;  // neither property nor interface: the interface default, left to right
  EXPECT_EQ(vdBiDiGetComponentReadingOrder(&plain), roLeftToRight);
  EXPECT_EQ(vdBiDiGetComponentReadingOrder(static_cast<const QObject*>(nullptr)), roLeftToRightNatural);
}

}  // namespace
}  // namespace vd

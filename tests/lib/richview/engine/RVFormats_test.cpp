// How list markers show their text: a symbol font that is not installed gives its bullets in a face that has
// them, so that neither the memo's markers nor the dialogs' bullet pictures come out blank.
#include "lib/richview/engine/RVFormats.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>

namespace vd {
namespace {

bool installed(const char16_t* family) {
  return QFontInfo(QFont(QString::fromUtf16(family)))
             .family()
             .compare(QString::fromUtf16(family), Qt::CaseInsensitive) == 0;
}

// The pixels a text darkens when drawn in black on white.
int inkOf(const QFont& font, const QString& text) {
  QImage picture(64, 64, QImage::Format_RGB32);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(picture.rect(), Qt::AlignCenter, text);
  painter.end();
  int ink = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) ink += picture.pixel(x, y) != QColor(Qt::white).rgb();
  return ink;
}

TEST(MarkerLookOf, SymbolFontBulletsBecomeTheirUnicodeLookalikesWhereTheFontIsMissing) {
  const struct {
    const char16_t* family;
    const char16_t* text;
    const char16_t* shown;  // where the family is not installed
  } cases[] = {
      {u"Symbol", u"\u00B7", u"\u2022"},
      {u"Wingdings", u"\u00D8", u"\u27A2"},
      {u"wingdings", u"\uF0FC", u"\u2714"},  // the code moved up to U+F000
      {u"Wingdings", u"x\u00A7", u"x\u25AA"},
      {u"DejaVu Sans", u"\u00B7", u"\u00B7"},  // other fonts keep their characters
  };
  for (const auto& c : cases) {
    TRVMarkerFont font;
    font.Name = c.family;
    font.Size = 10;
    font.Style = fsBold;
    const rvformat::TMarkerLook look = rvformat::MarkerLookOf(font, c.text);
    const bool symbolFont = std::u16string_view(c.family) != u"DejaVu Sans";
    if (installed(c.family)) {
      EXPECT_EQ(look.text.toStdU16String(), c.text) << "the installed font draws its own codes";
      continue;
    }
    EXPECT_EQ(look.text.toStdU16String(), c.shown);
    if (symbolFont) {
      EXPECT_NE(look.font.family(), QString::fromUtf16(c.family)) << "a face that has the character";
      EXPECT_EQ(look.font.pointSize(), 10);
      EXPECT_TRUE(look.font.bold());
    }
    EXPECT_GT(inkOf(look.font, look.text), 0) << "the bullet shows";
  }
}

// Whatever fonts the machine has, Symbol's bullet shows (the face Qt finds for "Symbol" where it is missing may
// lack U+2022 and draw nothing for it, with no fallback: a symbol face gets none).
TEST(MarkerLookOf, SymbolsBulletShowsWithOrWithoutTheFont) {
  TRVMarkerFont font;
  font.Name = u"Symbol";
  font.Size = 10;
  const rvformat::TMarkerLook look = rvformat::MarkerLookOf(font, u"\u00B7");
  EXPECT_GT(inkOf(look.font, look.text), 0);
}

}  // namespace
}  // namespace vd

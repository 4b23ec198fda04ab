#include "lib/richmemo/dialogs/vdRVPreview.h"

#include <QFontDatabase>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

#include "lib/richview/engine/RVData.h"

namespace vd {

QImage paintRVDocumentPage(TRVDocument& document, QSize size, const QColor& background) {
  QImage picture(size, QImage::Format_ARGB32_Premultiplied);
  picture.fill(background);
  QTextDocument* text = document.Qt();
  text->setTextWidth(size.width());
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::TextAntialiasing);
  text->drawContents(&painter, QRectF(0, 0, size.width(), size.height()));
  painter.end();
  return picture;
}

int roundHalfEven(double value) {
  const double clamped = std::clamp(value, -1e9, 1e9);
  return static_cast<int>(std::nearbyint(clamped));  // the default rounding mode: to nearest, halves to even
}

bool isNumberedListType(TRVListType type, bool withCounter) {
  switch (type) {
    case rvlstDecimal:
    case rvlstLowerAlpha:
    case rvlstUpperAlpha:
    case rvlstLowerRoman:
    case rvlstUpperRoman:
      return true;
    case rvlstImageListCounter:
      return withCounter;
    default:
      return false;
  }
}

int previewMarkerSize(int size) { return std::clamp(size, 1, 72); }

bool isFontInstalled(std::u16string_view family) {
  return QFontDatabase::hasFamily(QString::fromStdU16String(std::u16string(family)));
}

namespace {

bool sameFamily(std::u16string_view family, const QString& name) {
  return QString::fromStdU16String(std::u16string(family)).compare(name, Qt::CaseInsensitive) == 0;
}

char16_t symbolCharacter(char16_t code) {
  switch (code) {
    case 0xB7:
      return 0x2022;  // bullet
    default:
      return code;
  }
}

char16_t wingdingsCharacter(char16_t code) {
  switch (code) {
    case 0x6C:
      return 0x25CF;  // black circle
    case 0x6E:
      return 0x25A0;  // black square
    case 0x71:
      return 0x2751;  // shadowed white square
    case 0x75:
      return 0x25C6;  // black diamond
    case 0x76:
      return 0x2756;  // black diamond minus white X
    case 0x9F:
      return 0x2022;  // bullet
    case 0xA7:
      return 0x25AA;  // small black square
    case 0xA8:
      return 0x25FB;  // white medium square
    case 0xD8:
      return 0x27A2;  // arrowhead
    case 0xE0:
      return 0x2192;  // rightwards arrow
    case 0xFC:
      return 0x2714;  // check mark
    default:
      return code;
  }
}

}  // namespace

std::u16string symbolFontText(std::u16string_view family, std::u16string_view text) {
  const bool symbol = sameFamily(family, QStringLiteral("Symbol"));
  const bool wingdings = sameFamily(family, QStringLiteral("Wingdings"));
  std::u16string out(text);
  if ((!symbol && !wingdings) || isFontInstalled(family)) return out;
  for (char16_t& ch : out) {
    // Symbol fonts also answer their codes moved up to U+F000.
    const char16_t code = (ch >= 0xF020 && ch <= 0xF0FF) ? static_cast<char16_t>(ch - 0xF000) : ch;
    const char16_t mapped = symbol ? symbolCharacter(code) : wingdingsCharacter(code);
    if (mapped != code) ch = mapped;
  }
  return out;
}

}  // namespace vd

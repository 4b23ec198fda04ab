/*
 * Paints the top of a document into an in-memory picture for previews, and answers small questions
 * about numbers, list types and fonts. No function here keeps state between calls.
 */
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
  // A new QImage has undefined pixels, so the fill must come before the text is drawn over it.
  picture.fill(background);
  QTextDocument* text = document.Qt();
  // This lays the document out again, and the width stays set on the caller's document afterwards.
  text->setTextWidth(size.width());
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::TextAntialiasing);
  text->drawContents(&painter, QRectF(0, 0, size.width(), size.height()));
  painter.end();
  return picture;
}

int roundHalfEven(double value) {
  // Clamping keeps the cast within int; 2.5 gives 2 and 3.5 gives 4.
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

}  // namespace vd

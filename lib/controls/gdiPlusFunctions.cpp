/*
 * Gives GDI+ style helpers for colours, brushes, pens and text on top of Qt painting. Measuring
 * and drawing text follow the same path: stringFormatForText fits the format to the text's reading
 * direction, TextLayoutScope sets up the painter and restores it afterwards, and textFlags turns
 * the format into Qt flags. Because both share these steps, a measured rectangle matches what is
 * drawn with the same arguments.
 */
#include "lib/controls/gdiPlusFunctions.h"

#include <QPainter>
#include <QString>

#include "lib/text/vdBiDiString.h"

namespace vd {

TGPColor colorToARGB(TColor color, uint8_t alpha) {
  const TColor rgb = ColorToRGB(color);
  return makeGPColor(alpha, GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// Keeps the low four bits and drops the rest: 0x13 gives 0x03.
int getGDIPlusFontStyles(TFontStyles styles) { return styles & 0x0F; }

void setSolidBrushColor(TGDIPlusSolidBrush& brush, TGPColor color) { brush.SetColor(color); }

TGPColor getLinearGradientBrushColor1(const TGDIPlusLinearGradientBrush& brush) { return brush.GetColor1(); }

TGPColor getLinearGradientBrushColor2(const TGDIPlusLinearGradientBrush& brush) { return brush.GetColor2(); }

void setLinearGradientBrushColor1(TGDIPlusLinearGradientBrush& brush, TGPColor color) {
  // The brush takes both colours at once, so the one that is to stay is read back and passed
  // along.
  brush.SetColors(color, brush.GetColor2());
}

void setLinearGradientBrushColor2(TGDIPlusLinearGradientBrush& brush, TGPColor color) {
  brush.SetColors(brush.GetColor1(), color);
}

void rebuildLinearGradientBrush(TGDIPlusLinearGradientBrush& brush, const QRectF& rect, double angle) {
  // Rectangle and angle go in through the constructor, so a new brush is made and assigned over
  // the caller's. The two colours and the wrap mode are what is carried over from the old one.
  TGDIPlusLinearGradientBrush rebuilt(rect, brush.GetColor1(), brush.GetColor2(), angle);
  rebuilt.SetWrapMode(brush.GetWrapMode());
  brush = rebuilt;
}

void setPenColor(TGDIPlusPen& pen, TGPColor color) { pen.SetColor(color); }

void setPenWidth(TGDIPlusPen& pen, double width) { pen.SetWidth(width); }

TGPStringFormat stringFormatForText(std::u16string_view text, const TGPStringFormat* format) {
  // A null format stands for the generic default.
  const TGPStringFormat given = format != nullptr ? *format : TGPStringFormat::GenericDefault();
  if (text.empty()) return given;
  const TvdBiDiReadingOrder order = vdBiDiStringGetReadingOrder(text);
  const bool wantRightToLeft = order == roRightToLeft || order == roRightToLeftNatural;
  // A format that already agrees with the text is returned untouched, its alignment included; only
  // a change of direction resets near and far.
  if (given.rightToLeft() == wantRightToLeft) return given;
  // Starts from the default, so fields not copied below do not keep the caller's values.
  TGPStringFormat adjusted = TGPStringFormat::GenericDefault();
  adjusted.flags = wantRightToLeft ? (given.flags | StringFormatFlagsDirectionRightToLeft)
                                   : (given.flags & ~StringFormatFlagsDirectionRightToLeft);
  // Near and far follow the new reading direction (the text starts at its own reading start), but a centred
  // or vertically placed text stays where the caller put it.
  adjusted.lineAlignment = given.lineAlignment;
  if (given.alignment == StringAlignmentCenter) adjusted.alignment = StringAlignmentCenter;
  return adjusted;
}

namespace {

int textFlags(const TGPStringFormat& format, const QRectF& layoutRect) {
  int flags = 0;
  switch (format.alignment) {
    case StringAlignmentNear: flags |= Qt::AlignLeft; break;  // mirrored by a right-to-left direction
    case StringAlignmentCenter: flags |= Qt::AlignHCenter; break;
    case StringAlignmentFar: flags |= Qt::AlignRight; break;
  }
  switch (format.lineAlignment) {
    case StringAlignmentNear: flags |= Qt::AlignTop; break;
    case StringAlignmentCenter: flags |= Qt::AlignVCenter; break;
    case StringAlignmentFar: flags |= Qt::AlignBottom; break;
  }
  // Looks at the caller's rectangle, not the widened one: with width 0 the text stays on its own
  // lines instead of wrapping at the substitute width.
  if ((format.flags & StringFormatFlagsNoWrap) == 0 && layoutRect.width() > 0) flags |= Qt::TextWordWrap;
  return flags;
}

// Lays the painter out for the format for the lifetime of the object.
class TextLayoutScope {
 public:
  TextLayoutScope(TGDIPlusCanvas& canvas, const QFont& font, const TGPStringFormat& format)
      : painter_(canvas.painter()) {
    // Called before save, so painter state changed by PrepareText would outlast this scope, while
    // the font and direction set below are undone.
    canvas.PrepareText();
    painter_.save();
    painter_.setFont(font);
    painter_.setLayoutDirection(format.rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  }
  ~TextLayoutScope() { painter_.restore(); }
  TextLayoutScope(const TextLayoutScope&) = delete;
  TextLayoutScope& operator=(const TextLayoutScope&) = delete;

 private:
  QPainter& painter_;
};

// Without a width or a height the layout rectangle does not limit that direction.
QRectF unlimited(const QRectF& layoutRect) {
  QRectF rect = layoutRect;
  // A rectangle 0 wide and 20 high becomes 1e6 wide and stays 20 high.
  if (rect.width() <= 0) rect.setWidth(1e6);
  if (rect.height() <= 0) rect.setHeight(1e6);
  return rect;
}

}  // namespace

QRectF measureStringW(TGDIPlusCanvas& canvas, std::u16string_view text, const QFont& font,
                      const QRectF& layoutRect, const TGPStringFormat* format) {
  // Leaves before the painter is touched, which needs an active canvas; the answer is then a null
  // rectangle.
  if (text.empty() || !canvas.isActive()) return QRectF();
  const TGPStringFormat used = stringFormatForText(text, format);
  TextLayoutScope scope(canvas, font, used);
  // The length is passed because a string view need not end in a null character.
  const QString qtext = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  return canvas.painter().boundingRect(unlimited(layoutRect), textFlags(used, layoutRect), qtext);
}

void drawStringW(TGDIPlusCanvas& canvas, std::u16string_view text, const QFont& font, const TGPBrush& brush,
                 const TGPStringFormat* format, const QRectF& layoutRect) {
  if (text.empty() || !canvas.isActive()) return;
  const TGPStringFormat used = stringFormatForText(text, format);
  TextLayoutScope scope(canvas, font, used);
  // Qt paints text with the pen, so the brush is wrapped in one and a gradient shows in the
  // letters. It is set after the scope has saved the painter, so the caller's pen comes back.
  canvas.painter().setPen(QPen(brush.toQBrush(), 0));
  const QString qtext = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  canvas.painter().drawText(unlimited(layoutRect), textFlags(used, layoutRect), qtext);
}

}  // namespace vd

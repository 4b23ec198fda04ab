// Small routines around the GDI+-style objects: colour and font-style conversion, brush and pen setters, and
// text measuring and drawing that follow the text's own reading order (a Hebrew or Arabic text reads right
// to left whatever the format says). Used by the info panels and the question dialog's speech bubble.
#pragma once

#include <QFont>
#include <QRectF>
#include <string_view>

#include "lib/controls/gdiPlusObjects.h"
#include "lib/controls/vdGraphicsTypes.h"

namespace vd {

// The colour as 0xAARRGGBB with the given alpha; system colours are resolved first.
TGPColor colorToARGB(TColor color, uint8_t alpha = 255);
// GDI+ style bits: bold 1, italic 2, underline 4, strike-out 8 (the style set's own bit order).
int getGDIPlusFontStyles(TFontStyles styles);

void setSolidBrushColor(TGDIPlusSolidBrush& brush, TGPColor color);
TGPColor getLinearGradientBrushColor1(const TGDIPlusLinearGradientBrush& brush);
TGPColor getLinearGradientBrushColor2(const TGDIPlusLinearGradientBrush& brush);
void setLinearGradientBrushColor1(TGDIPlusLinearGradientBrush& brush, TGPColor color);
void setLinearGradientBrushColor2(TGDIPlusLinearGradientBrush& brush, TGPColor color);
// Makes the brush a gradient over the rectangle at the angle (degrees, not scaled), keeping its two colours
// and its wrap mode.
void rebuildLinearGradientBrush(TGDIPlusLinearGradientBrush& brush, const QRectF& rect, double angle);
void setPenColor(TGDIPlusPen& pen, TGPColor color);
void setPenWidth(TGDIPlusPen& pen, double width);

// The format a text is laid out with: the given one (the generic default without one) when its direction
// agrees with the text's reading order, else a copy of the generic default with the given flags, its
// direction set to the text's, and the given vertical alignment and centring kept. The caller's format is
// never changed.
TGPStringFormat stringFormatForText(std::u16string_view text, const TGPStringFormat* format);

// The bounding rectangle of the text laid out in the rectangle; all zeros for an empty text. A layout
// rectangle without width does not wrap.
QRectF measureStringW(TGDIPlusCanvas& canvas, std::u16string_view text, const QFont& font,
                      const QRectF& layoutRect, const TGPStringFormat* format);
void drawStringW(TGDIPlusCanvas& canvas, std::u16string_view text, const QFont& font, const TGPBrush& brush,
                 const TGPStringFormat* format, const QRectF& layoutRect);

}  // namespace vd

// Resizing of pictures with a choice of filters (canvas stretch, bilinear, tent, Lanczos-3), optionally after a
// box pre-shrink, keeping a transparent colour transparent; and a box blur of part of a picture, blended with
// the unblurred one. The document import resizes with Lanczos-3 and no pre-shrink, picture items pass their own
// filter with the pre-shrink on, and the error report blurs its screenshot with FastBlur(5, 90).
#pragma once

#include <QImage>

#include <cstdint>

#include "lib/common/gui/vdColors.h"

namespace vd {

// Filter kinds; any value above 3 counts as 3.
using TStretchFilter = uint8_t;
inline constexpr TStretchFilter sfCanvasStretch = 0;  // the painter's own stretch (nearest pixel)
inline constexpr TStretchFilter sfBilinear = 1;
inline constexpr TStretchFilter sfTent = 2;
inline constexpr TStretchFilter sfLanczos3 = 3;

// A picture with the class library's bitmap transparency: while Transparent is set, the pixels of
// TransparentColor are the ones not drawn.
struct TTransparentBitmap {
  QImage Picture;
  bool Transparent = false;
  TColor TransparentColor = clNone;
};

// Resamples Src into Dst at Dst's current size (a width or height of 0 takes Src's). Nothing happens for a Src
// less than 2 pixels wide or high; a Dst of Src's size becomes a copy of Src. With Prefilter, a reduction by
// more than 2 in both directions together first averages blocks of whole pixels. Src is never changed. Dst
// becomes a 32-bit picture: opaque (RGB32) for an opaque Src, premultiplied alpha when Src has an alpha
// channel, which is resampled like the colours.
void Stretch(const QImage& Src, QImage& Dst, TStretchFilter Filter, bool Prefilter);
// The same; a transparent Src gives a Dst that is transparent in the same colour, exactly at the places where
// the nearest-pixel stretch of Src has that colour (filtering alone would blend it into its neighbours).
void Stretch(const TTransparentBitmap& Src, TTransparentBitmap& Dst, TStretchFilter Filter, bool Prefilter);

// Blurs the rectangle of Bitmap in place: each pixel becomes the mean of the window of Radius + 1 pixels
// around it (clipped to the rectangle), blended with its own value by Amount percent (100 and above: the
// plain mean). A Width or Height of 0 reaches to the picture's edge; nothing happens for an Amount of 0 or an
// empty picture. The picture becomes RGB32, or premultiplied ARGB32 when it has an alpha channel.
void FastBlur(QImage& Bitmap, uint8_t Radius, uint8_t Amount, int Left, int Top, int Width, int Height);

// ---- The Lanczos-3 kernel -------------------------------------------------------------------------------

// sin(pi x) / (pi x); 1 at 0.
double SinC(double x);
// SinC(x) * SinC(x / 3) inside |x| < 3, else 0.
double Lanczos3Filter(double x);
// trunc(x), plus 1 when x has a positive fractional part.
int Ceil(double x);

// The Lanczos-3 pass runs eight integer channels at a time where the processor has AVX2; tests switch that off
// to compare the two paths. On by default.
void setStretchVectorPath(bool enabled);

}  // namespace vd

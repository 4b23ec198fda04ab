// The class library's drawing vocabulary on Qt: colour values (lib/common/gui/vdColors.h), font style sets,
// text alignment and MulDiv. Controls that keep the class library's property values
// use these and convert to Qt's types only where they draw.
#pragma once

#include <QFont>
#include <cstdint>

#include "lib/common/gui/vdColors.h"  // TColor, clNone, system colours
#include "lib/common/tools.h"         // fsBold, ...

namespace vd {

// A font's style set: the fs... bits of lib/common/tools.h (bold 1, italic 2, underline 4, strike-out 8).
using TFontStyles = unsigned;
TFontStyles fontStylesOf(const QFont& font);
void setFontStyles(QFont& font, TFontStyles styles);

// A control's horizontal text alignment.
enum TAlignment : uint8_t { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };

// number × numerator / denominator through a 64-bit product, rounded half away from zero; -1 when the
// denominator is 0 (as the system's MulDiv answers).
int MulDiv(int number, int numerator, int denominator);

}  // namespace vd

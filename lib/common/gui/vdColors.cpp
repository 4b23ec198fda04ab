/*
 * Turns the class library's colour values into plain $00BBGGRR ones and into QColor, and back.
 * ColorToRGB does the resolving: it settles the special values, passes plain colours through, and
 * looks a system colour up in the palette and then in the fixed scheme. toQColor resolves through
 * it first, while fromQColor serves both callers and the palette branch.
 */
#include "lib/common/gui/vdColors.h"

#include <QGuiApplication>
#include <QPalette>

#include <array>
#include <optional>

namespace vd {

namespace {

// The classic Windows scheme, as red, green, blue; used without an application palette and for the
// system colours that have no palette role.
constexpr std::array<uint32_t, 31> kClassicScheme = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000, 0xB4B4B4,
    0xF4F7FC, 0xABABAB, 0x3399FF, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x434E54, 0xFFFFFF, 0x696969,
    0xE3E3E3, 0x000000, 0xFFFFE1, 0xB5B5B5, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0};

// No role means that ColorToRGB takes the classic scheme even while an application exists, as for
// the caption colours 2 and 3.
std::optional<QPalette::ColorRole> paletteRole(int index) {
  switch (index) {
    case 4: case 30: return QPalette::Window;  // menu, menu bar
    case 5: return QPalette::Base;
    case 6: case 21: return QPalette::Shadow;
    case 7: case 8: return QPalette::Text;
    case 13: case 29: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 15: return QPalette::Button;
    case 16: return QPalette::Dark;
    case 17: return QPalette::PlaceholderText;
    case 18: return QPalette::ButtonText;
    case 20: return QPalette::Light;
    case 22: return QPalette::Midlight;
    case 23: return QPalette::ToolTipText;
    case 24: return QPalette::ToolTipBase;
    case 26: return QPalette::Link;
    default: return std::nullopt;
  }
}

}  // namespace

TColor ColorToRGB(TColor color) {
  // clDefault has the high byte $20, so without this test it would pass as a plain colour.
  if (color == clNone || color == clDefault) return clBlack;
  if (!isSystemColor(color)) return color & 0xFFFFFF;
  const int index = color & 0xFF;
  if (qGuiApp != nullptr) {
    if (auto role = paletteRole(index)) return fromQColor(QGuiApplication::palette().color(*role));
  }
  if (index < 0 || index >= static_cast<int>(kClassicScheme.size())) return clBlack;
  const uint32_t rgb = kClassicScheme[index];
  // The scheme is written $RRGGBB, so the bytes change places: entry 2, 0x99B4D1, comes out as
  // 0xD1B499.
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

QColor toQColor(TColor color, int alpha) {
  const TColor rgb = ColorToRGB(color);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb), alpha);
}

// The alpha is dropped, as a TColor built by RGB has no place for it.
TColor fromQColor(const QColor& color) {
  const QColor rgb = color.toRgb();
  return RGB(rgb.red(), rgb.green(), rgb.blue());
}

}  // namespace vd

// Reading-ordered UTF-16 texts on screen, in widgets and on the clipboard: drawing with the text's reading
// direction, the reading order of a widget, and copy and paste that keep the reading-order prefix within the
// system while other programs get the plain text.
#pragma once

#include <QRect>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/text/vdBiDiString.h"

class QObject;
class QPainter;

namespace vd {

// DrawText flags understood by vdBiDiDrawText.
inline constexpr uint32_t DT_LEFT = 0x0;
inline constexpr uint32_t DT_CENTER = 0x1;
inline constexpr uint32_t DT_RIGHT = 0x2;
inline constexpr uint32_t DT_VCENTER = 0x4;
inline constexpr uint32_t DT_BOTTOM = 0x8;
inline constexpr uint32_t DT_WORDBREAK = 0x10;
inline constexpr uint32_t DT_SINGLELINE = 0x20;
inline constexpr uint32_t DT_EXPANDTABS = 0x40;
inline constexpr uint32_t DT_NOCLIP = 0x100;
inline constexpr uint32_t DT_CALCRECT = 0x400;
inline constexpr uint32_t DT_NOPREFIX = 0x800;
inline constexpr uint32_t DT_RTLREADING = 0x20000;

// Draws a text that may begin with a reading-order prefix into the rectangle, in the painter's font and pen,
// reading right to left when the text does. Answers the height of the drawn text, 0 when nothing is drawn;
// with DT_CALCRECT nothing is drawn and the rectangle becomes the text's bounds. `length` -1 means up to
// the terminating NUL.
int vdBiDiDrawTextEx(QPainter& painter, const char16_t* buffer, int64_t length, uint32_t flags, QRect& rect);
void vdBiDiDrawText(QPainter& painter, std::u16string_view text, const QRect& rect, uint32_t flags);

// A canvas (a painter) writing one line from (x, y) as its top left corner, in its font, pen and reading
// direction (its layout direction); '&' is drawn as it is. The TextOut forms answer x plus the text's
// width, where the canvas's pen would stand after it. vdBiDiCanvasTextOut reads the text in its own reading
// direction and leaves the painter's direction as it was; the reading-order prefix is not drawn.
int vdBiDiCanvasTextOut(QPainter& canvas, int x, int y, std::u16string_view text);
int vdCanvasTextOut(QPainter& canvas, int x, int y, std::u16string_view text);
// Like vdCanvasTextOut, clipped to the rectangle, which is first filled with the brush unless it is clear.
void vdCanvasTextRect(QPainter& canvas, const QRect& rect, int x, int y, std::u16string_view text);

// A widget's reading order: its "inputOrder" property (0 or "eioLeftToRight", 1 or "eioRightToLeft"),
// else IvdInputOrderControl, else the interface's right-to-left default; no widget gives
// roLeftToRightNatural.
TvdBiDiReadingOrder vdBiDiGetComponentReadingOrder(const QObject* control);
void vdBiDiSetComponentReadingOrder(QObject* control, TvdBiDiReadingOrder order);
std::u16string vdBiDiStringWithReadingOrder(std::u16string_view text, const QObject* control);
TvdBiDiReadingOrder vdBiDiStringSetToControl(std::u16string_view text, QObject* control, std::u16string& shown);

// Copies the text: CF_TEXT (prefix included, system code page), CF_UNICODETEXT (without the prefix) and,
// when it has a prefix, "Vendalore BiDi Text". False when the clipboard cannot be opened or a write failed.
bool vdBiDiStringSetClipboardText(std::u16string_view text);
// Reads the first available of "Vendalore BiDi Text", CF_UNICODETEXT and CF_TEXT; trailing NULs are cut.
// False when none is there or the text is empty.
bool vdBiDiStringGetClipboardText(std::u16string& text);

}  // namespace vd

// The installer's pictures, drawn in code: the product logo of the welcome page, the product's icon that every
// window of the program carries (and the program's resource "FORM_ICO" holds), the frames of the
// notification-area animation and the 32-pixel picture of the hint window's question.
#pragma once

#include <QIcon>
#include <QPixmap>

#include <cstdint>
#include <vector>

namespace vd {

// The logo: the product's mark and name, about 200 by 48 pixels.
QPixmap installerLogo();
// The product's icon: its mark, drawn at each size a desktop asks for (16 to 256 pixels), so that no size is
// scaled from another.
QIcon installerIcon();
// The bytes of the program's resource "FORM_ICO": the mark as a PNG picture of 256 by 256 pixels.
std::vector<std::uint8_t> installerIconResource();
// A window icon from an icon resource's bytes (a picture any Qt image reader reads), with the smaller sizes a
// desktop asks for made from it; a null icon when the bytes hold no picture.
QIcon iconFromResource(const std::vector<std::uint8_t>& bytes);

// The notification-area icon's frames (16 by 16); the first is the still picture.
std::vector<QPixmap> trayAnimationFrames();
// The hint window's picture (32 by 32): the product's mark with a downward arrow.
QPixmap hintPicture();

}  // namespace vd

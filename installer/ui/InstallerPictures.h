// The installer's pictures, drawn in code: the product logo of the welcome page, the frames of the
// notification-area animation and the 32-pixel picture of the hint window's question.
#pragma once

#include <QPixmap>

#include <vector>

namespace vd {

// The logo: the product's mark and name, about 200 by 48 pixels.
QPixmap installerLogo();
// The notification-area icon's frames (16 by 16); the first is the still picture.
std::vector<QPixmap> trayAnimationFrames();
// The hint window's picture (32 by 32): the product's mark with a downward arrow.
QPixmap hintPicture();

}  // namespace vd

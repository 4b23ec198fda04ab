// Right-to-left mirroring of a widget tree: the base forms call MirrorControl when a form changes its reading
// direction. Widgets in layouts follow their layout direction; widgets placed by hand are moved to the
// mirrored position, so that mirroring twice gives the first layout back.
#pragma once

#include "lib/common/vdStrUtils.h"  // bdLeftToRight, bdRightToLeft

class QStatusBar;
class QWidget;

namespace vd {

// A control's reading direction, as the class library names it. bdRightToLeftReadingOnly reads right to
// left but keeps its layout (and everything inside it) left to right, and mirroring leaves it alone.
// The first two share their numbers with the line directions of the text routines.
using TBiDiMode = int;
inline constexpr TBiDiMode bdRightToLeftNoAlign = 2;
inline constexpr TBiDiMode bdRightToLeftReadingOnly = 3;

// The mode last set with SetBiDiMode, else the one the widget's layout direction gives.
TBiDiMode BiDiModeOf(const QWidget* control);
// Sets the mode and the widget's own layout direction (right to left for bdRightToLeft and
// bdRightToLeftNoAlign). Nothing for nil.
void SetBiDiMode(QWidget* control, TBiDiMode mode);

// Mirrors the control and the widgets inside it toward the wanted direction (see MirrorControls.cpp).
void MirrorControl(QWidget* control, bool rightToLeft);
// Reverses the order of the status bar's panels (its layout direction). Nothing for nil.
void MirrorStatusBar(QStatusBar* statusBar);

}  // namespace vd

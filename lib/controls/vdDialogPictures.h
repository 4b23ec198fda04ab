// The pictures of the question dialogs, drawn in code under their resource names: the mascot beside the
// speech bubble ("VDL_DIALOG_QUESTION", ... 81 × 98), the 32-pixel dialog icons ("DIALOG_QUESTION", ...) and the
// 16-pixel button pictures ("DIALOG_MROK", ...). The question dialogs load them into their picture lists.
#pragma once

#include <QImage>
#include <string_view>

namespace vd {

inline constexpr int kMascotWidth = 81;
inline constexpr int kMascotHeight = 98;

// The picture of that resource name; a null image for a name that names none.
QImage drawDialogPicture(std::string_view name);

}  // namespace vd

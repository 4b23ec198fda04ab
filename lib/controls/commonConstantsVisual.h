// Globals that the base forms and the dialogs share: the innermost form shown modally, the hook that gives
// the dialog buttons their images, the modal-result numbers of forms and dialogs, and the drag cursors.
// Call loadDragCursors once at start, after the application object exists.
#pragma once

#include <QCursor>
#include <qwindowdefs.h>

#include <functional>

#include "lib/common/vdQuestionHandler.h"  // TModalResult, mrNone .. mrYesToAll

namespace vd {

class TvdCustomForm;
class TvdImageList;

// A form's modal result: the class library's numbers of vdQuestionHandler.h and this one.
inline constexpr TModalResult mrClose = 11;

// The innermost base form shown modally and its window; nil and 0 when none.
extern TvdCustomForm* ModalForm;
extern WId ModalFormHandle;

// When set, the dialog buttons show the image of this list at their image index. Nothing sets it here.
using TDialogButtonImages = std::function<TvdImageList*()>;
extern TDialogButtonImages DialogButtonImages;

// The drag cursors, numbered as the screen's cursor table numbers them.
enum TDragCursor : int {
  crDragWhite = 1,
  crDragWhitePlus = 2,
  crDragBlack = 3,
  crDragBlackPlus = 4,
  crNoDrop2 = 5,
};
// Builds the five drag cursors ("DRAG_WHITE", "DRAG_WHITE_PLUS", "DRAG_BLACK", "DRAG_BLACK_PLUS",
// "NODROP2"); a later call keeps those already built.
void loadDragCursors();
// The cursor of that number; the arrow for a number that names none or before loadDragCursors.
QCursor dragCursor(int cursor);

}  // namespace vd

#include "lib/controls/commonConstantsVisual.h"

#include <array>
#include <optional>

namespace vd {

TvdCustomForm* ModalForm = nullptr;
WId ModalFormHandle = 0;
TDialogButtonImages DialogButtonImages;

namespace {

// The program's own drag pictures are Windows cursor resources; Qt's drag cursors show the same things
// (move, copy and no-drop) in the look of the desktop.
std::array<std::optional<QCursor>, 6>& cursorTable() {
  static std::array<std::optional<QCursor>, 6> table;
  return table;
}

}  // namespace

void loadDragCursors() {
  auto& table = cursorTable();
  const std::array<Qt::CursorShape, 6> shapes{Qt::ArrowCursor,    Qt::DragMoveCursor, Qt::DragCopyCursor,
                                              Qt::DragMoveCursor, Qt::DragCopyCursor, Qt::ForbiddenCursor};
  for (int cursor = crDragWhite; cursor <= crNoDrop2; ++cursor) {
    if (!table[cursor]) table[cursor] = QCursor(shapes[cursor]);
  }
}

QCursor dragCursor(int cursor) {
  if (cursor < crDragWhite || cursor > crNoDrop2 || !cursorTable()[cursor]) return QCursor(Qt::ArrowCursor);
  return *cursorTable()[cursor];
}

}  // namespace vd

// Finding the widget behind a native window or under a screen point, as drag and drop and the hint and
// help code ask for it. Only this process's widgets are found; disabled widgets are passed over unless a
// caller says that they count.
#pragma once

#include <QPoint>
#include <qwindowdefs.h>

class QWidget;

namespace vd {

// The widget of this process whose native window that is; nil for a window of another process.
QWidget* vdObjectFromHWnd(WId window);
// As vdObjectFromHWnd; nil for 0. A failure is reported and gives nil.
QWidget* vdFindControl(WId window);
// The innermost enabled, visible widget under the screen point; nil when no window of this process is there.
QWidget* vdFindVCLWindow(const QPoint& screenPoint);
// The innermost visible widget under the screen point, disabled ones included when allowDisabled is set;
// nil when none. A failure is reported and gives nil.
QWidget* vdFindDragTarget(const QPoint& screenPoint, bool allowDisabled);

}  // namespace vd

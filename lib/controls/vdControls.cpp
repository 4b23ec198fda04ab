#include "lib/controls/vdControls.h"

#include <QApplication>
#include <QWidget>

#include "lib/common/vdExceptionHooks.h"

namespace vd {

namespace {

// Walks down from the widget to the child under the point (in the widget's coordinates), the topmost
// child first, as far as visible widgets (and enabled ones unless disabled ones count) reach.
QWidget* innermostAt(QWidget* widget, QPoint point, bool allowDisabled) {
  const QObjectList& children = widget->children();
  for (auto it = children.crbegin(); it != children.crend(); ++it) {
    auto* child = qobject_cast<QWidget*>(*it);
    if (child == nullptr || child->isWindow() || !child->isVisible()) continue;
    if (!allowDisabled && !child->isEnabled()) continue;
    if (child->geometry().contains(point)) return innermostAt(child, point - child->pos(), allowDisabled);
  }
  return widget;
}

QWidget* widgetAt(const QPoint& screenPoint, bool allowDisabled) {
  QWidget* window = QApplication::topLevelAt(screenPoint);
  if (window == nullptr || (!allowDisabled && !window->isEnabled())) return nullptr;
  return innermostAt(window, window->mapFromGlobal(screenPoint), allowDisabled);
}

}  // namespace

QWidget* vdObjectFromHWnd(WId window) { return window == 0 ? nullptr : QWidget::find(window); }

QWidget* vdFindControl(WId window) {
  if (window == 0) return nullptr;
  try {
    return vdObjectFromHWnd(window);
  } catch (...) {
    reportExceptionTakeCurrent();
    return nullptr;
  }
}

QWidget* vdFindVCLWindow(const QPoint& screenPoint) { return widgetAt(screenPoint, false); }

QWidget* vdFindDragTarget(const QPoint& screenPoint, bool allowDisabled) {
  try {
    return widgetAt(screenPoint, allowDisabled);
  } catch (...) {
    reportExceptionTakeCurrent();
    return nullptr;
  }
}

}  // namespace vd

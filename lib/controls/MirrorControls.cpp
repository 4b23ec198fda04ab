#include "lib/controls/MirrorControls.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

namespace vd {

namespace {

constexpr const char* kBiDiModeProperty = "BiDiMode";

// Edit controls and item views lay out their insides themselves.
bool keepsItsChildren(const QWidget* control) {
  return qobject_cast<const QLineEdit*>(control) != nullptr || qobject_cast<const QTextEdit*>(control) != nullptr ||
         qobject_cast<const QPlainTextEdit*>(control) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(control) != nullptr ||
         qobject_cast<const QComboBox*>(control) != nullptr ||
         qobject_cast<const QAbstractItemView*>(control) != nullptr;
}

bool layoutHolds(const QLayout* layout, const QWidget* widget) {
  if (layout == nullptr) return false;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item == nullptr) continue;
    if (item->widget() == widget) return true;
    if (layoutHolds(item->layout(), widget)) return true;
  }
  return false;
}

}  // namespace

TBiDiMode BiDiModeOf(const QWidget* control) {
  if (control == nullptr) return bdLeftToRight;
  const QVariant stored = control->property(kBiDiModeProperty);
  if (stored.isValid()) return stored.toInt();
  return control->layoutDirection() == Qt::RightToLeft ? bdRightToLeft : bdLeftToRight;
}

void SetBiDiMode(QWidget* control, TBiDiMode mode) {
  if (control == nullptr) return;
  control->setProperty(kBiDiModeProperty, mode);
  const bool rightToLeft = mode == bdRightToLeft || mode == bdRightToLeftNoAlign;
  control->setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

void MirrorStatusBar(QStatusBar* statusBar) {
  if (statusBar == nullptr) return;
  statusBar->setLayoutDirection(statusBar->layoutDirection() == Qt::RightToLeft ? Qt::LeftToRight
                                                                                : Qt::RightToLeft);
}

// The control takes the direction; unless it keeps its insides, every widget inside it that its layout does
// not place moves to the mirrored position (client width - left - width), a status bar reverses its panels
// and every other widget is mirrored in turn. A bdRightToLeftReadingOnly control is left alone with all it
// holds.
void MirrorControl(QWidget* control, bool rightToLeft) {
  if (control == nullptr || BiDiModeOf(control) == bdRightToLeftReadingOnly) return;
  SetBiDiMode(control, rightToLeft ? bdRightToLeft : bdLeftToRight);
  if (keepsItsChildren(control)) return;
  const Qt::LayoutDirection wanted = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
  for (QObject* object : control->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (child == nullptr || child->isWindow()) continue;
    if (!layoutHolds(control->layout(), child)) {
      child->move(control->width() - child->x() - child->width(), child->y());
    }
    if (auto* statusBar = qobject_cast<QStatusBar*>(child)) {
      if (statusBar->layoutDirection() != wanted) MirrorStatusBar(statusBar);
    } else {
      MirrorControl(child, rightToLeft);
    }
  }
}

}  // namespace vd

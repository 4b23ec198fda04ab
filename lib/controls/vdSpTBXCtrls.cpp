/*
 * Paints a layout panel whose colour is worked out anew at each paint, by climbing through nested
 * panels to one with its own colour or to another kind of parent.
 */
#include "lib/controls/vdSpTBXCtrls.h"

#include <QPainter>

namespace vd {

TSpTBXAlignmentPanel::TSpTBXAlignmentPanel(QWidget* owner) : QWidget(owner) {
  setFocusPolicy(Qt::NoFocus);
  // Whatever is not painted below shows the parent's background, which Qt draws first.
  setAutoFillBackground(false);
}

TColor TSpTBXAlignmentPanel::Color() const {
  if (!parentColor_) return color_;
  const QWidget* parent = parentWidget();
  // Asks the panel itself, since its colour is never written to its palette; a parent answering
  // clNone leaves this panel unpainted too.
  if (const auto* panel = qobject_cast<const TSpTBXAlignmentPanel*>(parent)) return panel->Color();
  if (parent == nullptr) return clBtnFace;
  return fromQColor(parent->palette().color(parent->backgroundRole()));
}

void TSpTBXAlignmentPanel::SetColor(TColor color) {
  parentColor_ = false;
  color_ = color;
  update();
}

void TSpTBXAlignmentPanel::SetParentColor(bool parentColor) {
  // color_ survives this, so false brings back the last colour set, or clNone.
  parentColor_ = parentColor;
  update();
}

void TSpTBXAlignmentPanel::paintEvent(QPaintEvent*) {
  const TColor color = Color();
  if (color == clNone) return;
  QPainter(this).fillRect(rect(), toQColor(color));
}

void TSpTBXAlignmentPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Calling an empty std::function would throw.
  if (OnResize) OnResize(this);
}

}  // namespace vd
